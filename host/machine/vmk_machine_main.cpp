// vmk-machine: makes, completes and shows simulated Windows machines with the
// VMK731L suite installed.
#include <cstdio>
#include <iostream>
#include <optional>

#include "common/cli.h"
#include "common/conventions.h"
#include "machine/bare_machine.h"
#include "machine/machine_setup.h"
#include "machine/machine_state.h"
#include "machine/pnp.h"

namespace {

const vmk::BuildRecord& kUsb = vmk::BuildOf(vmk::BuildId::Usb);
const vmk::BuildRecord& kNet = vmk::BuildOf(vmk::BuildId::Network);

const std::string kUsage =
    std::string() +
    "usage: vmk-machine COMMAND DIR [options]\n"
    "\n"
    "Commands:\n"
    "  init DIR      make a machine in DIR with \"" +
    kUsb.printer.A() +
    "\" (USB001) and\n"
    "                \"" +
    kNet.printer.A() +
    "\" installed, the built deliverables in the\n"
    "                driver folder, the data folder and win.ini; an existing\n"
    "                machine is completed, its files and printers kept\n"
    "  install DIR   copy the built deliverables into the machine in DIR again\n"
    "  show DIR      print the machine's printers, ports, forms, jobs and files\n"
    "  init --bare DIR  make a Windows install without the suite, with the\n"
    "                setup program's install medium in C:\\Setup\n"
    "  state DIR     list everything the machine holds, sorted, to compare with diff\n"
    "  pnp DIR       run the printer's vendor setup entry as Plug and Play does after\n"
    "                it installed the driver; its folder dialog waits for vmk-ui\n"
    "                (program " +
    kUsb.vendorLibrary.A() + " or " + kNet.vendorLibrary.A() +
    ")\n"
    "  plug DIR      plug the USB printer in: its composite device with the printer\n"
    "                and the scanner interface appears; Plug and Play installs a\n"
    "                driver whose package is in C:\\Windows\\inf\n"
    "  unplug DIR    pull the USB printer out (its installed drivers are kept)\n"
    "\n"
    "Options:\n"
    "  --deliverables DIR   where the built deliverables are (default: the build's)\n"
    "  --net-address ADDR   IPv4 address of the network printer (default 127.0.0.1)\n"
    "  --windows RELEASE    init: 95, 98, me, nt4, 2000, xp, 2003, vista, 2008, 7,\n"
    "                       2008r2, 8, 8.1 or 10 (default 7); the suite's machine\n"
    "                       is 64-bit, a bare one any processor\n"
    "  --arch ARCH          init: x86, x64 or ia64 (default x64)\n"
    "  --printer NAME       pnp: " +
    vmk::cli::PrinterChoices() +
    "\n"
    "  -o, --output FILE    write what show or state prints to FILE (- for standard output)\n"
    "  -h, --help           show this help\n";

int Usage(const std::string& why) {
    std::cerr << "vmk-machine: " << why << "\n\n" << kUsage;
    return 2;
}

int Error(const std::string& why) {
    std::cerr << "vmk-machine: " << why << "\n";
    return 1;
}

// What show or state prints: to the -o file, or to standard output (none or "-").
int Emit(const std::string& text, const std::optional<std::string>& output) {
    std::string error;
    return vmk::cli::WriteOutput(output, text, std::cout, &error) ? 0 : Error(error);
}

} // namespace

int main(int argc, char** argv) {
    // Help is looked for in every argument before any parsing, so -h or --help anywhere prints the
    // usage and exits with status 0, even next to options that would fail to parse; "-o" is
    // rewritten in place because the option table handed to Parse below lists only the name
    // "output".
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (a == "-o") argv[i] = const_cast<char*>("--output");
    }
    // Without a command there is nothing to dispatch on: usage error, exit status 2.
    if (argc < 2) return Usage("no command given");
    std::string command = argv[1];
    std::string error;
    // Parsing starts at index 2, past the program name and the command; the second member of each
    // entry marks whether the option takes a value, so --bare is the only flag.
    auto parsed = vmk::cli::Parse(argc, argv, 2,
                                  {{"deliverables", true},
                                   {"net-address", true},
                                   {"output", true},
                                   {"bare", false},
                                   {"windows", true},
                                   {"arch", true},
                                   {"printer", true}},
                                  &error);
    if (!parsed) return Usage(error);
    // Every command, init --bare included, takes exactly one machine folder.
    if (parsed->positional.size() != 1) return Usage("expected one machine folder DIR");
    std::filesystem::path dir = parsed->positional[0];

    // The option checks come before any command runs, so a misplaced option is rejected before the
    // machine folder is touched.
    if (command != "init" && (parsed->Has("bare") || parsed->Has("windows") || parsed->Has("arch")))
        return Usage("--bare, --windows and --arch belong to init");
    // A bare machine is handled first and returns on its own; a missing --windows or --arch keeps
    // the default already set in BareOptions through value_or.
    if (command == "init" && parsed->Has("bare")) {
        if (parsed->Has("output") || parsed->Has("net-address") || parsed->Has("deliverables"))
            return Usage("init --bare takes only --windows and --arch");
        vmk::host::BareOptions options;
        options.windows = parsed->Value("windows").value_or(options.windows);
        options.arch = parsed->Value("arch").value_or(options.arch);
        // The install medium is filled from the programs that were built; those not built end up
        // in report.missing, are printed and still give exit status 0.
        options.built = vmk::host::BuiltPrograms();
        vmk::host::BareReport report;
        if (!vmk::host::InitBareMachine(dir, options, &error, &report)) return Error(error);
        std::cout << "placed " << report.placed.size() << " files of the install medium in "
                  << vmk::host::kSetupFolder << "\n";
        for (const auto& f : report.missing) std::cout << "not built, left out: " << f << "\n";
        return 0;
    }
    // A suite machine accepts only x64 or its other name amd64; any other --arch is sent to
    // --bare. The comparisons are between an optional and a string, so an option given without a
    // value would also fail them.
    if (command == "init" && parsed->Has("arch") && parsed->Value("arch") != "x64" &&
        parsed->Value("arch") != "amd64")
        return Usage("the suite's machine is 64-bit: --arch x86 or ia64 goes with --bare");
    if (command != "pnp" && parsed->Has("printer")) return Usage("--printer belongs to pnp");
    // pnp runs the vendor setup entry for one printer, by default the USB build's printer name.
    if (command == "pnp") {
        if (parsed->Has("deliverables") || parsed->Has("net-address") || parsed->Has("output"))
            return Usage("pnp takes only --printer");
        vmk::host::PnpReport report;
        if (!vmk::host::RunVendorSetup(
                dir, parsed->Value("printer").value_or(vmk::BuildOf(vmk::BuildId::Usb).printer.A()), &report,
                &error))
            return Error(error);
        std::cout << "ran SetupUsbPnp of " << report.library
                  << "\nprint log: " << (report.printLog.empty() ? "(none)" : report.printLog) << "\n";
        return 0;
    }
    // plug and unplug share their option check and their message and differ only in which call is
    // made.
    if (command == "plug" || command == "unplug") {
        if (parsed->Has("deliverables") || parsed->Has("net-address") || parsed->Has("output"))
            return Usage(command + " takes no options");
        if (!(command == "plug" ? vmk::host::PlugPrinter(dir, &error)
                                : vmk::host::UnplugPrinter(dir, &error)))
            return Error(error);
        std::cout << (command == "plug" ? "plugged in" : "pulled out") << " the USB printer vmk731l\n";
        return 0;
    }
    // state and show both end in Emit, so -o works the same for both.
    if (command == "state") {
        if (parsed->Has("deliverables") || parsed->Has("net-address"))
            return Usage("state takes only --output");
        std::string text;
        if (!vmk::host::DescribeState(dir, &text, &error)) return Error(error);
        return Emit(text, parsed->Value("output"));
    }
    // init and install fill the same InitReport, so their output lines are printed by one shared
    // block.
    if (command == "init" || command == "install") {
        if (parsed->Has("output")) return Usage("--output belongs to show");
        vmk::host::InitReport report;
        bool ok;
        if (command == "init") {
            // Only init rejects an empty folder; install passes it on as given.
            if (dir.empty()) return Usage("empty machine folder");
            vmk::host::InitOptions options;
            if (auto d = parsed->Value("deliverables")) options.deliverables = *d;
            if (auto a = parsed->Value("net-address")) options.netAddress = *a;
            ok = vmk::host::InitMachine(dir, options, &error, &report);
            // The Windows release is set only after InitMachine succeeded, and only when --windows
            // or --arch was given; the one left out defaults to "7" or "x64", the defaults the
            // help names.
            if (ok && (parsed->Has("windows") || parsed->Has("arch")))
                ok = vmk::host::SetWindowsRelease(dir, parsed->Value("windows").value_or("7"),
                                                  parsed->Value("arch").value_or("x64"), &error);
        } else {
            if (parsed->Has("net-address")) return Usage("--net-address belongs to init");
            // An absent --deliverables is passed as an empty string.
            ok = vmk::host::InstallDeliverables(dir, parsed->Value("deliverables").value_or(""), &error,
                                                &report);
        }
        if (!ok) return Error(error);
        for (const auto& f : report.installed) std::cout << "installed " << f << "\n";
        for (const auto& f : report.missing) std::cout << "not built, skipped: " << f << "\n";
        return 0;
    }
    if (command == "show") {
        if (parsed->Has("deliverables") || parsed->Has("net-address"))
            return Usage("show takes only --output");
        std::string text;
        if (!vmk::host::DescribeMachine(dir, &text, &error)) return Error(error);
        return Emit(text, parsed->Value("output"));
    }
    // Reached by any command none of the branches above took.
    return Usage("unknown command \"" + command + "\"");
}
