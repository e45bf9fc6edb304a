// Plug and Play's last step for a printer of this suite: the build's vendor
// setup library, loaded from the driver folder, runs SetupUsbPnp while a
// control socket serves its dialog.
#include "machine/pnp.h"

#include <dlfcn.h>

#include "machine/machine.h"
#include "machine/machine_setup.h"
#include "setupapi/devices.h"
#include "shared/variant.h"
#include "spool/spool_admin.h"
#include "ui/control_socket.h"
#include "ui/winuser.h"
#include "win32/convert.h"
#include "win32/windows.h"

namespace vmk::host {

namespace fs = std::filesystem;

namespace {

// Stores the message only when error is non-null and always returns false, so callers can write
// "return Fail(...)" or "ok || Fail(...)".
bool Fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

// The class installer's call: arguments the entry does not read, no result.
using SetupUsbPnpFn = void (*)(HWND, HINSTANCE, LPSTR, int);

} // namespace

// The build is chosen by exact, case-sensitive equality with its printer name; if several matched,
// the last one in kBuilds would win. The machine root is set with SetRoot and never restored, so
// the process stays on dir after the call. The library is the build's vendor library name plus
// ".DLL" in the driver folder. RTLD_NOW makes an unresolved symbol fail at dlopen rather than in
// the middle of the entry.
bool RunVendorSetup(const fs::path& dir, const std::string& printer, PnpReport* report, std::string* error) {
    const BuildRecord* pBuild = nullptr;
    for (const BuildRecord& b : kBuilds)
        if (printer == b.printer.A()) pBuild = &b;
    if (!pBuild)
        return Fail(error, "no vendor setup for \"" + printer +
                               "\" (this suite's printers: " + BuildOf(BuildId::Usb).printer.A() + ", " +
                               BuildOf(BuildId::Network).printer.A() + ")");
    std::error_code ec;
    if (!fs::is_directory(dir / "drive_c", ec)) return Fail(error, "no machine in " + dir.string());
    machine::SetRoot(fs::absolute(dir, ec));
    if (!spool::FindPrinter(printer))
        return Fail(error, "\"" + printer + "\" is not installed on the machine");
    const std::string name = pBuild->vendorLibrary.A();
    const std::string library = std::string(kDriverFolder) + "\\" + name + ".DLL";
    const fs::path file = machine::MapWindowsPath(library);
    if (file.empty() || !fs::is_regular_file(file, ec))
        return Fail(error, library + " is not installed (vmk-machine install)");
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        return Fail(error, "cannot load " + library + ": " + (why ? why : "?"));
    }
    auto entry = reinterpret_cast<SetupUsbPnpFn>(::dlsym(handle, "SetupUsbPnp"));
    if (!entry) return Fail(error, library + " exports no SetupUsbPnp");
    std::string why;
    // The control server is named after the library and runs only for the length of the entry
    // call, so the entry's dialog has a socket to wait on.
    if (!ui::StartControlServer(name, &why)) return Fail(error, "cannot serve the dialog: " + why);
    // The entry takes a writable LPSTR, so the empty command line is a char array rather than a
    // string literal.
    char cmdLine[] = "";
    entry(nullptr, nullptr, cmdLine, SW_SHOWNORMAL);
    ui::StopControlServer();
    // The library stays loaded: its application object lives until the process ends.
    if (report) {
        // PrintLog is read from the build's data file only after the entry returns, so it shows
        // what the setup wrote; a missing key gives "", and the MAX_PATH buffer cuts a longer
        // value.
        report->library = library;
        char value[MAX_PATH] = "";
        const std::string dataFile = std::string(kDataFolder) + "\\" + pBuild->smdFile.A();
        GetPrivateProfileStringA("FAX", "PrintLog", "", value, sizeof value, dataFile.c_str());
        report->printLog = win32::AnsiToUtf8(value);
    }
    return true;
}

namespace {

constexpr const char* kPrinterDevice = "vmk731l";

// The same drive_c check as RunVendorSetup's. The root is set for the rest of the process, not
// scoped.
bool OpenMachine(const fs::path& dir, std::string* error) {
    std::error_code ec;
    if (!fs::is_directory(dir / "drive_c", ec)) return Fail(error, "no machine in " + dir.string());
    machine::SetRoot(fs::absolute(dir, ec));
    return true;
}

} // namespace

// A control server that fails to start does not stop the plug, and the server is stopped only if
// it started. On failure, error receives whatever text why holds after PlugDevice.
bool PlugPrinter(const fs::path& dir, std::string* error) {
    if (!OpenMachine(dir, error)) return false;
    std::string why;
    // A package's vendor setup shows its dialog: served while Plug and Play runs.
    const bool serving = ui::StartControlServer(BuildOf(BuildId::Usb).vendorLibrary.A(), &why);
    const bool ok =
        setupapi::PlugDevice(setupapi::MakePrinterDevice(kPrinterDevice, setupapi::BuildVendorId()), &why);
    if (serving) ui::StopControlServer();
    return ok || Fail(error, why);
}

bool UnplugPrinter(const fs::path& dir, std::string* error) {
    if (!OpenMachine(dir, error)) return false;
    // Any false result from UnplugDevice is reported as the printer not being plugged in.
    if (!setupapi::UnplugDevice(kPrinterDevice)) return Fail(error, "the printer is not plugged in");
    return true;
}

} // namespace vmk::host
