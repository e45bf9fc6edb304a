// vmk-printlog-template: the build's tool that makes the template print-log
// database (PRINTDOC, encrypted with the build's initial password).
#include <iostream>

#include "printlog/print_log_store.h"

int main(int argc, char** argv) {
    if (argc != 2 || std::string(argv[1]).empty() || argv[1][0] == '-') {
        std::cerr << "usage: vmk-printlog-template OUTPUT.MDB\n";
        return 2;
    }
    std::string error;
    if (!vmk::host::MakeTemplateDatabase(argv[1], &error)) {
        std::cerr << "vmk-printlog-template: " << error << "\n";
        return 1;
    }
    return 0;
}
