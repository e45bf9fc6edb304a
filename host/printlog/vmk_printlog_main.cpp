// vmk-printlog: shows a machine's print log, opening the database with the
// password the suite holds.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "common/cli.h"
#include "machine/machine.h"
#include "printlog/print_log_store.h"
#include "shared/variant.h"

namespace {

constexpr const char* kUsage =
    "usage: vmk-printlog [--machine DIR] [--printer NAME] show [-o FILE]\n"
    "\n"
    "  show                 list the rows of the printer's print log (table PRINTDOC),\n"
    "                       tab-separated, after a line naming the database\n"
    "\n"
    "Options:\n"
    "  --machine DIR        the machine (default: $VMK731L_MACHINE)\n"
    "  --printer NAME       \"VMK731L Printer\" (default) or \"VMK731LN Printer\"\n"
    "  -o, --output FILE    write the list to FILE\n"
    "  -h, --help           show this help\n";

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
    if (parsed->positional.size() != 1 || parsed->positional[0] != "show")
        return Usage(parsed->positional.empty() ? "no command given"
                                                : "unknown command \"" + parsed->positional[0] + "\"");
    std::filesystem::path machine;
    if (auto m = parsed->Value("machine"))
        machine = *m;
    else if (const char* env = std::getenv("VMK731L_MACHINE"))
        machine = env;
    std::error_code ec;
    if (machine.empty() || !std::filesystem::is_directory(machine / "drive_c", ec))
        return Error(machine.empty() ? "no machine: give --machine DIR or set VMK731L_MACHINE"
                                     : "no machine in " + machine.string());
    vmk::machine::SetRoot(std::filesystem::absolute(machine, ec));
    vmk::host::PrintLog log;
    if (!vmk::host::ReadPrintLog(
            parsed->Value("printer").value_or(vmk::BuildOf(vmk::BuildId::Usb).printer.A()), &log, &error))
        return Error(error);
    const std::string text = vmk::host::FormatPrintLog(log);
    if (auto out = parsed->Value("output")) {
        std::FILE* f = std::fopen(out->c_str(), "wb");
        if (!f) return Error("cannot write " + *out);
        const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        if (std::fclose(f) != 0 || !written) return Error("cannot write " + *out);
    } else {
        std::cout << text;
    }
    return 0;
}
