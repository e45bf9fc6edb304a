// vmk-printlog-template: the build's tool that makes the template print-log
// database (PRINTDOC, encrypted with the build's initial password).
#include <iostream>

#include "common/cli.h"
#include "printlog/print_log_store.h"
#include "shared/build_record.h"

namespace {

// Both database names come from the build records, so the help names the same files the build
// produces.
const std::string kUsage = std::string() +
                           "usage: vmk-printlog-template OUTPUT.MDB\n"
                           "\n"
                           "Makes the template print-log database in OUTPUT.MDB: table PRINTDOC with its\n"
                           "seven text columns, encrypted with the build's initial database password\n"
                           "(VMK_INITIAL_DATABASE_PASSWORD). The build makes " +
                           vmk::BuildOf(vmk::BuildId::Usb).printLogDatabase.A() + " and\n" +
                           vmk::BuildOf(vmk::BuildId::Network).printLogDatabase.A() +
                           " with it; vmk-machine init installs them.\n"
                           "\n"
                           "Options:\n"
                           "  -h, --help   show this help\n";

// Every argument problem exits with 2 after the usage. A failure to write the database exits with
// 1 in main.
int Usage(const std::string& why) {
    std::cerr << "vmk-printlog-template: " << why << "\n\n" << kUsage;
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string error;
    // Only the help option is known, so any other option makes Parse fail and leads to Usage.
    const auto parsed = vmk::cli::Parse(argc, argv, 1, {vmk::cli::HelpOption()}, &error);
    if (!parsed) return Usage(error);
    if (parsed->Has("help")) {
        std::cout << kUsage;
        return 0;
    }
    // Exactly one non-empty OUTPUT.MDB is required. A word starting with '-' is refused here
    // rather than being used as a file name.
    if (parsed->positional.size() != 1 || parsed->positional[0].empty() || parsed->positional[0][0] == '-')
        return Usage(parsed->positional.empty() ? "no OUTPUT.MDB given" : "expected one OUTPUT.MDB");
    // Any error MakeTemplateDatabase reports is printed as given, with exit code 1.
    if (!vmk::host::MakeTemplateDatabase(parsed->positional[0], &error)) {
        std::cerr << "vmk-printlog-template: " << error << "\n";
        return 1;
    }
    return 0;
}
