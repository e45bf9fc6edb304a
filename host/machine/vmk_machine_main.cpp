// vmk-machine: makes, completes and shows simulated Windows machines with the
// VMK731L suite installed.
#include <cstdio>
#include <iostream>

#include "common/cli.h"
#include "machine/machine_setup.h"

namespace {

constexpr const char* kUsage =
    "usage: vmk-machine COMMAND DIR [options]\n"
    "\n"
    "Commands:\n"
    "  init DIR      make a machine in DIR with \"VMK731L Printer\" (USB001) and\n"
    "                \"VMK731LN Printer\" installed, the built deliverables in the\n"
    "                driver folder, the data folder and win.ini; an existing\n"
    "                machine is completed, its files and printers kept\n"
    "  install DIR   copy the built deliverables into the machine in DIR again\n"
    "  show DIR      print the machine's printers, ports, forms, jobs and files\n"
    "\n"
    "Options:\n"
    "  --deliverables DIR   where the built deliverables are (default: the build's)\n"
    "  --net-address ADDR   IPv4 address of the network printer (default 127.0.0.1)\n"
    "  -o, --output FILE    write what show prints to FILE\n"
    "  -h, --help           show this help\n";

int Usage(const std::string& why) {
    std::cerr << "vmk-machine: " << why << "\n\n" << kUsage;
    return 2;
}

int Error(const std::string& why) {
    std::cerr << "vmk-machine: " << why << "\n";
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (a == "-o") argv[i] = const_cast<char*>("--output");
    }
    if (argc < 2) return Usage("no command given");
    std::string command = argv[1];
    std::string error;
    auto parsed = vmk::cli::Parse(argc, argv, 2,
                                  {{"deliverables", true}, {"net-address", true}, {"output", true}}, &error);
    if (!parsed) return Usage(error);
    if (parsed->positional.size() != 1) return Usage("expected one machine folder DIR");
    std::filesystem::path dir = parsed->positional[0];

    if (command == "init" || command == "install") {
        if (parsed->Has("output")) return Usage("--output belongs to show");
        vmk::host::InitReport report;
        bool ok;
        if (command == "init") {
            if (dir.empty()) return Usage("empty machine folder");
            vmk::host::InitOptions options;
            if (auto d = parsed->Value("deliverables")) options.deliverables = *d;
            if (auto a = parsed->Value("net-address")) options.netAddress = *a;
            ok = vmk::host::InitMachine(dir, options, &error, &report);
        } else {
            if (parsed->Has("net-address")) return Usage("--net-address belongs to init");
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
        if (auto out = parsed->Value("output")) {
            std::FILE* f = std::fopen(out->c_str(), "wb");
            if (!f) return Error("cannot write " + *out);
            bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
            if (std::fclose(f) != 0 || !written) return Error("cannot write " + *out);
        } else {
            std::cout << text;
        }
        return 0;
    }
    return Usage("unknown command \"" + command + "\"");
}
