// vmk-printlog: shows a machine's print log, opening the database with the
// password the suite holds.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "common/cli.h"
#include "common/conventions.h"
#include "machine/machine.h"
#include "printlog/print_log_store.h"
#include "shared/variant.h"

namespace {

// The printer choices are filled in from the cli helpers when this string is built at startup.
const std::string kUsage =
    std::string() +
    "usage: vmk-printlog [--machine DIR] [--printer NAME] show [-o FILE]\n"
    "\n"
    "  show                 list the rows of the printer's print log (table PRINTDOC),\n"
    "                       tab-separated, after a line naming the database\n"
    "\n"
    "Options:\n"
    "  --machine DIR        the machine (default: $VMK731L_MACHINE)\n"
    "  --printer NAME       " +
    vmk::cli::PrinterChoices() +
    "\n"
    "  -o, --output FILE    write the list to FILE (- for standard output)\n"
    "  -h, --help           show this help\n";

// Command-line mistakes print the reason plus the usage and exit with 2. Run-time failures (Error
// below) print only the reason and exit with 1.
int Usage(const std::string& why) {
    std::cerr << "vmk-printlog: " << why << "\n\n" << kUsage;
    return 2;
}

int Error(const std::string& why) {
    std::cerr << "vmk-printlog: " << why << "\n";
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    // Help is honoured before parsing, so -h wins even beside otherwise invalid arguments. -o is
    // rewritten in argv to --output because Parse is given only the long option names here.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (a == "-o") argv[i] = const_cast<char*>("--output");
    }
    std::string error;
    auto parsed =
        vmk::cli::Parse(argc, argv, 1, {{"machine", true}, {"printer", true}, {"output", true}}, &error);
    if (!parsed) return Usage(error);
    // Exactly one positional word is accepted, and it must be "show".
    if (parsed->positional.size() != 1 || parsed->positional[0] != "show")
        return Usage(parsed->positional.empty() ? "no command given"
                                                : "unknown command \"" + parsed->positional[0] + "\"");
    const auto machine = vmk::cli::ChooseMachine(*parsed);
    // From ChooseMachine, exit code 2 means a usage problem and any other non-zero code a run-time
    // error.
    if (machine.exitCode != 0) return machine.exitCode == 2 ? Usage(machine.error) : Error(machine.error);
    // The root must be set before ReadPrintLog so the printer's files resolve inside the chosen
    // machine.
    vmk::machine::SetRoot(machine.dir);
    vmk::host::PrintLog log;
    if (!vmk::host::ReadPrintLog(
            parsed->Value("printer").value_or(vmk::BuildOf(vmk::BuildId::Usb).printer.A()), &log, &error))
        return Error(error);
    // When no --output is given, the formatted list goes to std::cout.
    if (!vmk::cli::WriteOutput(parsed->Value("output"), vmk::host::FormatPrintLog(log), std::cout, &error))
        return Error(error);
    return 0;
}
