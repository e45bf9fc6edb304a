// vmk-printer: the simulated VMK731L as a job sink, on the machine's USB
// endpoint or a TCP port of 127.0.0.1, or on a saved job stream.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "common/cli.h"
#include "machine/machine.h"
#include "printer/printer_server.h"
#include "setupapi/devices.h"

namespace {

constexpr const char* kUsage =
    "usage: vmk-printer [options]\n"
    "       vmk-printer --input FILE [-o DIR]\n"
    "\n"
    "Runs the printer: every job it receives is printed into DIR/job-NNNN/ as\n"
    "page-NNNN.png (the page as printed), page-NNNN-black.pbm and\n"
    "page-NNNN-colour.pbm (the planes as received) and report.txt.\n"
    "\n"
    "Options:\n"
    "  --machine DIR        the machine (default: $VMK731L_MACHINE)\n"
    "  --usb NAME           listen on the USB endpoint of device NAME,\n"
    "                       <machine>/devices/usb/NAME.sock (default: the\n"
    "                       machine's first printer device)\n"
    "  --tcp PORT           listen on 127.0.0.1:PORT instead (9100 is the printer's)\n"
    "  --colour red|green   the second toner (default red)\n"
    "  --jobs N             stop after N jobs (default: run until stopped)\n"
    "  --input FILE         print a saved job stream and exit (1 when it is faulty)\n"
    "  -o, --output DIR     where the printed jobs go (default: <machine>/printer/out,\n"
    "                       or . with --input)\n"
    "  -h, --help           show this help\n";

int Usage(const std::string& why) {
    std::cerr << "vmk-printer: " << why << "\n\n" << kUsage;
    return 2;
}

int Error(const std::string& why) {
    std::cerr << "vmk-printer: " << why << "\n";
    return 1;
}

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) {
    g_stop = 1;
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
    std::string error;
    auto parsed = vmk::cli::Parse(argc, argv, 1,
                                  {{"machine", true},
                                   {"usb", true},
                                   {"tcp", true},
                                   {"colour", true},
                                   {"color", true},
                                   {"jobs", true},
                                   {"input", true},
                                   {"output", true}},
                                  &error);
    if (!parsed) return Usage(error);
    if (!parsed->positional.empty()) return Usage("unexpected argument \"" + parsed->positional[0] + "\"");

    vmk::printer::SecondColour colour = vmk::printer::SecondColour::kRed;
    if (auto c = parsed->Value("colour").value_or(parsed->Value("color").value_or("red")); c == "green")
        colour = vmk::printer::SecondColour::kGreen;
    else if (c != "red")
        return Usage("--colour is red or green");

    if (auto input = parsed->Value("input")) {
        if (parsed->Has("usb") || parsed->Has("tcp") || parsed->Has("jobs"))
            return Usage("--input takes only --output and --colour");
        std::ifstream in(*input, std::ios::binary);
        if (!in) return Error("cannot read " + *input);
        const std::string stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        vmk::printer::SinkOptions options;
        options.outDir = parsed->Value("output").value_or(".");
        options.colour = colour;
        options.keepPlanes = false;
        std::error_code ec;
        std::filesystem::create_directories(options.outDir, ec);
        const auto result = vmk::printer::PrintJob(stream, options);
        std::cout << result.report;
        return result.ok ? 0 : 1;
    }

    if (auto m = parsed->Value("machine")) vmk::machine::SetRoot(*m);
    if (vmk::machine::Root().empty()) return Usage("no machine: give --machine DIR or set VMK731L_MACHINE");
    const std::filesystem::path out = parsed->Value("output")
                                          ? std::filesystem::path(*parsed->Value("output"))
                                          : vmk::machine::Root() / "printer" / "out";
    int jobs = 0;
    if (auto j = parsed->Value("jobs")) {
        try {
            jobs = std::stoi(*j);
        } catch (...) {
            jobs = -1;
        }
        if (jobs <= 0) return Usage("--jobs needs a count above 0");
    }
    if (parsed->Has("usb") && parsed->Has("tcp")) return Usage("give --usb or --tcp, not both");

    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    vmk::printer::JobSpool spool(out, colour);
    spool.OnJob([](const vmk::printer::PrintedJob& job) {
        std::cout << "job " << job.number << ": " << job.pages.size() << " page(s), " << job.bytes
                  << " bytes, " << job.errors.size() << " error(s), in " << job.folder.string() << std::endl;
        for (const auto& e : job.errors)
            std::cout << "  error at offset " << e.offset << ": " << e.message << std::endl;
    });

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::unique_ptr<vmk::printer::TcpJobServer> tcp;
    std::unique_ptr<vmk::printer::UsbPrintHandler> usbHandler;
    std::unique_ptr<vmk::setupapi::UsbDeviceServer> usb;
    if (auto portText = parsed->Value("tcp")) {
        int port = -1;
        try {
            port = std::stoi(*portText);
        } catch (...) {
        }
        if (port <= 0 || port > 65535) return Usage("--tcp needs a port 1..65535");
        tcp = std::make_unique<vmk::printer::TcpJobServer>(spool);
        if (!tcp->Start(static_cast<uint16_t>(port), &error)) return Error(error);
        std::cout << "printer listening on 127.0.0.1:" << tcp->Port() << ", jobs into " << out.string()
                  << std::endl;
    } else {
        std::string device = parsed->Value("usb").value_or("");
        if (device.empty()) {
            for (const auto& d : vmk::setupapi::ListDevices()) {
                for (const auto& f : d.functions)
                    if (f.role == "printer" && device.empty()) device = d.name;
            }
        }
        if (device.empty()) return Error("the machine has no USB printer device; give --usb NAME");
        usbHandler = std::make_unique<vmk::printer::UsbPrintHandler>(spool);
        usb =
            std::make_unique<vmk::setupapi::UsbDeviceServer>(vmk::printer::UsbEndpoint(device), *usbHandler);
        if (!usb->Start(&error)) return Error(error);
        std::cout << "printer listening on " << usb->Socket().string() << ", jobs into " << out.string()
                  << std::endl;
    }
    while (!g_stop) {
        if (jobs > 0 && spool.Jobs().size() >= static_cast<size_t>(jobs)) break;
        spool.WaitForJobs(jobs > 0 ? static_cast<size_t>(jobs) : SIZE_MAX, 200);
    }
    if (tcp) tcp->Stop();
    if (usb) usb->Stop();
    size_t faulty = 0;
    for (const auto& job : spool.Jobs()) faulty += job.errors.empty() ? 0 : 1;
    return faulty == 0 ? 0 : 1;
}
