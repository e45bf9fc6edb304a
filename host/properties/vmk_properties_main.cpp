// vmk-properties: opens the printing preferences (the document sheet) or the
// printer's properties of an installed printer, headless, with its windows on
// the control socket for vmk-ui; OK saves the result.
#include <iostream>
#include <string>

#include "common/cli.h"
#include "common/conventions.h"
#include "machine/machine.h"
#include "spool/spool_admin.h"
#include "spooler/fingerprint_monitor.h"
#include "ui/compstui.h"
#include "ui/control_socket.h"
#include "unidrv/installed_plugin.h"
#include "unidrv/ui_sheets.h"
#include "win32/convert.h"

namespace {

// The usage states the observable contract: OK saves (per user, or the printer's own settings with
// --printer-sheet) and Cancel keeps what was saved.
const std::string kUsage = std::string() +
                           "usage: vmk-properties [--machine DIR] [--printer NAME] [--printer-sheet]\n"
                           "\n"
                           "Opens the printing preferences of an installed printer (with --printer-sheet\n"
                           "its properties) as the printer driver does, through the driver's UI plug-in.\n"
                           "No window is drawn: drive it with vmk-ui (program vmk-properties). OK saves\n"
                           "the settings (the preferences for the current user; the printer's own\n"
                           "settings with --printer-sheet); Cancel keeps what was saved. The printer's\n"
                           "properties reach the printer (vmk-printer) for the fingerprint page.\n"
                           "\n"
                           "Options:\n"
                           "  --machine DIR     the machine (default: $VMK731L_MACHINE)\n"
                           "  --printer NAME    " +
                           vmk::cli::PrinterChoices() +
                           "\n"
                           "  --printer-sheet   the printer's properties instead of the preferences\n"
                           "  -h, --help        show this help\n";

// Usage mistakes exit with 2 and run-time failures with 1. The tests check both codes and the
// reason texts.
int Usage(const std::string& why) {
    std::cerr << "vmk-properties: " << why << "\n\n" << kUsage;
    return 2;
}

int Error(const std::string& why) {
    std::cerr << "vmk-properties: " << why << "\n";
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    std::string error;
    auto parsed = vmk::cli::Parse(
        argc, argv, 1, {{"machine"}, {"printer"}, {"printer-sheet", false}, vmk::cli::HelpOption()}, &error);
    if (!parsed) return Usage(error);
    if (parsed->Has("help")) {
        std::cout << kUsage;
        return 0;
    }
    // No positional arguments are accepted. The first one is named in the error, as in: unexpected
    // argument "extra".
    if (!parsed->positional.empty()) return Usage("unexpected argument \"" + parsed->positional[0] + "\"");
    const auto machine = vmk::cli::ChooseMachine(*parsed);
    if (machine.exitCode != 0) return machine.exitCode == 2 ? Usage(machine.error) : Error(machine.error);
    vmk::machine::SetRoot(machine.dir);

    const std::string printer =
        parsed->Value("printer").value_or(vmk::BuildOf(vmk::BuildId::Usb).printer.A());
    const auto info = vmk::spool::FindPrinter(printer);
    // An unknown printer is a run-time error (exit 1), not a usage error.
    if (!info) return Error(printer + ": no such printer on this machine");
    const vmk::BuildRecord* build = nullptr;
    // The installed printer's driver name is matched against each build record's printer name. If
    // several match, the last one wins. With no match, the printer belongs to no VMK731L build and
    // the tool stops.
    for (const vmk::BuildRecord& b : vmk::kBuilds)
        if (info->driver == b.printer.A()) build = &b;
    if (!build) return Error(printer + ": not a VMK731L printer");
    const bool network = build->network;

    // The installed driver's plug-in (the setup program's file set), else the deliverable in place.
    std::string pluginPath = vmk::unidrv::InstalledPluginPath(info->driver, vmk::unidrv::kUiPluginKey);
    // When the installed driver has no UI plug-in registered under kUiPluginKey, the deliverable
    // for the printer's own build (network or USB) is loaded instead.
    if (pluginPath.empty()) pluginPath = network ? vmk::unidrv::kNetUiPlugin : vmk::unidrv::kUsbUiPlugin;
    auto plugin = vmk::unidrv::UiPlugin::Load(pluginPath, &error);
    // Load's error text is printed unchanged after the program name. The tests expect it to begin
    // with the plug-in's path.
    if (!plugin) return Error(error);
    // The control server must run before the sheet opens, so vmk-ui can find and drive its
    // windows.
    if (!vmk::ui::StartControlServer("vmk-properties", &error))
        return Error("cannot serve the windows: " + error);
    const std::u16string name = vmk::win32::FromUtf8(info->name); // the spooler keeps names in UTF-8
    const auto sheet = parsed->Has("printer-sheet") ? vmk::unidrv::PrinterSheet::kPrinter
                                                    : vmk::unidrv::PrinterSheet::kDocument;
    // The fingerprint page's commands are answered by the language monitor
    // behind the printer handle, as the spooler holds it on Windows.
    if (sheet == vmk::unidrv::PrinterSheet::kPrinter) vmk::spooler::InstallLanguageMonitor();
    // ShowPrinterSheet returns only once the sheet is closed. A negative result is a failure
    // explained in error.
    const LONG result = vmk::unidrv::ShowPrinterSheet(*plugin, name, sheet, &error);
    // The server is stopped whatever the result, before anything is reported.
    vmk::ui::StopControlServer();
    if (result < 0) return Error(error);
    // Only CPSUI_OK counts as saved; any other non-negative result is reported as cancelled. Both
    // exit with 0.
    std::cout << (result == CPSUI_OK ? "saved" : "cancelled") << "\n";
    return 0;
}
