// vmk-printer: the simulated VMK731L as a job sink and command-channel peer
// on the machine's USB device, as a job sink on a TCP port of 127.0.0.1, or on
// a saved job stream; `vmk-printer status` scripts the running printer's state.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

#include "cmdpeer/command_peer.h"
#include "cmdpeer/net_server.h"
#include "common/cli.h"
#include "common/conventions.h"
#include "machine/machine.h"
#include "printer/printer_server.h"
#include "printer/status_script.h"
#include "setupapi/devices.h"
#include "shared/smd_names.h"
#include "shared/variant.h"
#include "spooler/language_monitor.h"
#include "win32/windows.h"

namespace {

// Printed in full by --help and, after the reason, by Usage. It lists the options main's Parse
// table takes, except --color, which main accepts as another spelling of --colour, and -o and -q,
// which main rewrites to their long names before parsing.
constexpr const char* kUsage =
    "usage: vmk-printer [options]\n"
    "       vmk-printer --input FILE|- [-o DIR]\n"
    "       vmk-printer status [--machine DIR] [STATE ...]\n"
    "\n"
    "Runs the printer: every job it receives is printed into a folder of its\n"
    "own in the output folder (-o DIR; default <machine>/printer/out): there\n"
    "job-NNNN/ holds page-NNNN.png (the page as printed), page-NNNN-black.pbm\n"
    "and page-NNNN-colour.pbm (the planes as received) and report.txt. NNNN\n"
    "is the printer's own count of jobs (\"printer job N\"), going on after the\n"
    "highest job folder already there; it is not the spooler's job id that\n"
    "vmk-print reports. On its USB device it also answers the status monitor's\n"
    "command channel, with the status that `vmk-printer status` sets (see\n"
    "vmk-printer status --help), and reports printing (1001) while it receives\n"
    "a job. Each printed page is told on standard error (\"printer job 3:\n"
    "page 1 printed\"), each finished job on standard output.\n"
    "\n"
    "Options:\n"
    "  --machine DIR        the machine (default: $VMK731L_MACHINE)\n"
    "  --usb NAME           listen on the USB device NAME,\n"
    "                       <machine>/devices/usb/NAME.sock (default: the\n"
    "                       machine's first printer device, which the port\n"
    "                       USB001 reaches; --usb USB001 means that one too)\n"
    "  --log FILE           append every command-channel request to FILE\n"
    "  --tcp-port PORT      listen on 127.0.0.1:PORT instead (9100 is the printer's;\n"
    "                       0 picks a free port; --tcp PORT is the same);\n"
    "                       the port also answers the service tools' commands\n"
    "  --tcp-address ADDR   with --tcp-port: listen on this loopback address (127.x.y.z)\n"
    "  --offset KEY=V,...   the colour plane's offsets the printer starts with, by\n"
    "                       setting key (RedScanOffSet=-7,B5RedFeedOffSet=3)\n"
    "  --ip A, --mask M, --gateway G, --mac TEXT\n"
    "                       the network settings it starts with (a.b.c.d)\n"
    "  --colour red|green   the second toner (default red)\n"
    "  --jobs N             stop after N jobs (default: run until stopped)\n"
    "  --input FILE         print a saved job stream (- for standard input) and exit\n"
    "                       (1 when it is faulty)\n"
    "  -o, --output DIR     the output folder, where the printed jobs go (default:\n"
    "                       <machine>/printer/out; with --input the pages go\n"
    "                       straight into DIR, default .)\n"
    "  --no-planes          write no plane PBMs, only the page PNGs and the report\n"
    "  --page-time MS       each page takes MS milliseconds more to print, as a real\n"
    "                       printer's pace (0 .. 60000, default 0): once a job is\n"
    "                       in, the printer reports printing (1001) until its pages\n"
    "                       are out; a job sent meanwhile waits for it\n"
    "  -q, --quiet          no progress lines on standard error\n"
    "  -h, --help           show this help\n";

// Exit status 2 marks a bad command line and comes with the reason and the full usage text;
// Error's 1 marks a failure while running.
int Usage(const std::string& why) {
    std::cerr << "vmk-printer: " << why << "\n\n" << kUsage;
    return 2;
}

int Error(const std::string& why) {
    std::cerr << "vmk-printer: " << why << "\n";
    return 1;
}

// Ends on a colon because StatusHelp appends the table of named states after it.
constexpr const char* kStatusUsage =
    "usage: vmk-printer status [--machine DIR] [--printing | --idle] [STATE ...]\n"
    "\n"
    "Sets the status the running printer reports to the status monitor: one\n"
    "STATE per poll, the last one repeating. The printer takes it within a\n"
    "fraction of a second; the operator's answers in the monitor change it as\n"
    "the printer would (a jam retried becomes printing, and so on). Without\n"
    "STATE it shows what was set. The state is kept in\n"
    "<machine>/printer/status.txt.\n"
    "\n"
    "  --printing   a job is held in the printer: the data file's [DRVSPA]\n"
    "               Printing becomes 1, as the spooler's language monitor sets\n"
    "               it while it sends a job (the monitor then offers its answers)\n"
    "  --idle       Printing back to 0\n"
    "\n"
    "STATE is a name or status codes separated by commas (2006,3004):\n";

// Set only by OnSignal, for SIGINT and SIGTERM. The main loop and the page-time wait in OnJob poll
// it, so a stop takes effect within one of their waits.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) {
    g_stop = 1;
}

// Pads each name to at least 13 characters and each code to at least 6, so the three columns line
// up unless a name or code is longer. For example, code 1001 becomes "1001  " before its
// description.
std::string StatusHelp() {
    std::ostringstream s;
    s << kStatusUsage;
    for (const auto& n : vmk::printer::NamedStatuses()) {
        std::string name = n.name;
        name.resize(std::max<size_t>(name.size(), 13), ' ');
        std::string code = std::to_string(n.code);
        code.resize(std::max<size_t>(code.size(), 6), ' ');
        s << "  " << name << code << n.what << "\n";
    }
    return s.str();
}

// Arguments start at index 2, past the program and "status". A flag without states only writes
// [DRVSPA] Printing. No states and no flag prints the saved sequence. States are parsed and saved
// to the status file, and then the flag, if any, is written.
int StatusCommand(int argc, char** argv) {
    // Help is looked for before parsing, so --help works even beside arguments Parse would refuse.
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            std::cout << StatusHelp();
            return 0;
        }
    }
    std::string error;
    auto parsed =
        vmk::cli::Parse(argc, argv, 2, {{"machine", true}, {"printing", false}, {"idle", false}}, &error);
    if (!parsed) {
        std::cerr << "vmk-printer status: " << error << "\n\n" << StatusHelp();
        return 2;
    }
    const auto machine = vmk::cli::ChooseMachine(*parsed);
    if (machine.exitCode != 0) {
        std::cerr << "vmk-printer status: " << machine.error << "\n";
        return machine.exitCode;
    }
    // The root must be set before Root() is read below.
    vmk::machine::SetRoot(machine.dir);
    if (parsed->Has("printing") && parsed->Has("idle")) {
        std::cerr << "vmk-printer status: give --printing or --idle, not both\n";
        return 2;
    }
    const auto path = vmk::printer::StatusFilePath(vmk::machine::Root());
    const bool setFlag = parsed->Has("printing") || parsed->Has("idle");
    // What the language monitor says while a job is held in the printer, or after it.
    auto writeFlag = [&]() -> int {
        // Without --printing or --idle there is nothing to write, and returning 0 lets callers
        // return this result directly. An empty data file name or a failed profile write gives
        // exit 1.
        if (!setFlag) return 0;
        const std::string file = vmk::spooler::DataFileForDriver(vmk::kUsbPrinterNameA);
        if (file.empty() || !WritePrivateProfileStringA(vmk::smd::kDrvSpa, vmk::smd::kPrinting,
                                                        parsed->Has("printing") ? "1" : "0", file.c_str()))
            return Error("cannot write [DRVSPA] Printing of the data file");
        return 0;
    };
    if (parsed->positional.empty() && setFlag) return writeFlag();
    if (parsed->positional.empty()) {
        // A status file that cannot be opened means nothing was set, which is not an error.
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::cout << "ready (nothing set)\n";
            return 0;
        }
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto sequence = vmk::printer::ParseStatusFile(text, &error);
        if (!sequence) return Error(path.string() + ": " + error);
        // One line per poll, its codes joined by commas with no spaces.
        for (const auto& poll : *sequence) {
            for (size_t i = 0; i < poll.size(); ++i) std::cout << (i ? "," : "") << poll[i];
            std::cout << "\n";
        }
        return 0;
    }
    // Checked before any word is parsed. A parse failure on any word likewise returns before the
    // status file is touched.
    if (parsed->positional.size() > vmk::printer::kMaxStatusPolls) {
        std::cerr << "vmk-printer status: at most " << vmk::printer::kMaxStatusPolls << " states\n";
        return 2;
    }
    std::vector<std::vector<int>> sequence;
    for (const auto& word : parsed->positional) {
        auto codes = vmk::printer::ParseStatusWord(word, &error);
        if (!codes) {
            std::cerr << "vmk-printer status: " << error << "\n";
            return 2;
        }
        sequence.push_back(*codes);
    }
    // The system clock's tick count since its epoch, in that clock's own unit, given to
    // FormatStatusFile with the states.
    const auto stamp = std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
    // The status file is written before the flag, so a failed write leaves [DRVSPA] Printing as it
    // was and returns 1.
    if (!vmk::printer::WriteStatusFile(path, vmk::printer::FormatStatusFile(sequence, stamp), &error))
        return Error(error);
    return writeFlag();
}

// Accepts 4 to 8 characters: "USB" in either case, then only digits. Clearing bit 0x20 folds ASCII
// lower case to upper, so "usb001" passes, while "USB" (too short) and "USBA01" (a letter after
// the prefix) fail.
bool IsUsbPortName(const std::string& name) {
    if (name.size() < 4 || name.size() > 8) return false;
    for (size_t i = 0; i < 3; ++i)
        if ((name[i] & ~0x20) != "USB"[i]) return false;
    for (size_t i = 3; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

// The names of the codes that have one: " (printing)", " (paper jam at the feed ...)".
std::string StatusWords(const std::vector<int>& codes) {
    // Empty when no code has a name, so the status line then ends at the bare codes. A code that
    // appears under several table entries contributes each of their descriptions.
    std::string words;
    for (int code : codes)
        for (const auto& n : vmk::printer::NamedStatuses())
            if (n.code == code) words += (words.empty() ? "" : ", ") + std::string(n.what);
    return words.empty() ? "" : " (" + words + ")";
}

// Joins without spaces: {2006, 3004} gives "2006,3004". main compares this text with the last one
// shown, to print a status line only on change.
std::string Codes(const std::vector<int>& codes) {
    std::string s;
    for (size_t i = 0; i < codes.size(); ++i) s += (i ? "," : "") + std::to_string(codes[i]);
    return s;
}

} // namespace

int main(int argc, char** argv) {
    // The status subcommand is chosen before the help scan, so "vmk-printer status --help" reaches
    // the status help rather than this one.
    if (argc >= 2 && std::string(argv[1]) == "status") return StatusCommand(argc, argv);
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        }
        // The table given to Parse names only long options, so -o and -q are rewritten in place to
        // their long spellings first.
        if (a == "-o") argv[i] = const_cast<char*>("--output");
        if (a == "-q") argv[i] = const_cast<char*>("--quiet");
    }
    std::string error;
    // Parsing starts at index 1. The entries marked true take a value; --colour and --color both
    // exist and are merged below.
    auto parsed = vmk::cli::Parse(argc, argv, 1,
                                  {{"machine", true},
                                   {"usb", true},
                                   {"tcp", true},
                                   {"tcp-port", true},
                                   {"no-planes", false},
                                   {"page-time", true},
                                   {"quiet", false},
                                   {"colour", true},
                                   {"color", true},
                                   {"jobs", true},
                                   {"input", true},
                                   {"log", true},
                                   {"tcp-address", true},
                                   {"offset", true},
                                   {"ip", true},
                                   {"mask", true},
                                   {"gateway", true},
                                   {"mac", true},
                                   {"output", true}},
                                  &error);
    if (!parsed) return Usage(error);
    if (!parsed->positional.empty()) return Usage("unexpected argument \"" + parsed->positional[0] + "\"");
    // --tcp-port is the spelling of the other tools; --tcp stays.
    if (parsed->Has("tcp") && parsed->Has("tcp-port")) return Usage("give --tcp-port once");
    // --tcp-port wins the lookup, though the check above means both cannot be present. Whether
    // tcpPort is set is what selects the TCP mode everywhere below.
    const std::optional<std::string> tcpPort =
        parsed->Value("tcp-port") ? parsed->Value("tcp-port") : parsed->Value("tcp");
    const bool quiet = parsed->Has("quiet");
    // Progress on standard error, as filters tell it: one line per page.
    auto pageLine = [quiet](const std::string& job, const vmk::printer::PrintedPage& page) {
        if (!quiet)
            std::cerr << "vmk-printer: " << job << "page " << page.number << " printed"
                      << (page.png.empty() ? " (no image written)" : "") << std::endl;
    };

    vmk::printer::SecondColour colour = vmk::printer::SecondColour::kRed;
    // --colour is read first, then --color, then the default red. Only red and green pass;
    // anything else gives exit 2.
    if (auto c = parsed->Value("colour").value_or(parsed->Value("color").value_or("red")); c == "green")
        colour = vmk::printer::SecondColour::kGreen;
    else if (c != "red")
        return Usage("--colour is red or green");

    // With --input the printer prints one saved stream and exits without needing a machine:
    // ChooseMachine is never reached on this path. Options that only matter to a listening printer
    // are refused here.
    if (auto input = parsed->Value("input")) {
        if (parsed->Has("usb") || tcpPort || parsed->Has("jobs") || parsed->Has("log") ||
            parsed->Has("page-time"))
            return Usage("--input takes only --output, --colour, --no-planes and --quiet");
        std::string stream;
        if (*input == "-") {
            // The whole stream is read into memory before printing starts; for "-" that means
            // standard input up to its end.
            stream.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        } else {
            std::ifstream in(*input, std::ios::binary);
            if (!in) return Error("cannot read " + *input);
            stream.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        vmk::printer::SinkOptions options;
        // Defaults to ".", the current folder. keepPlanes is false on this path.
        options.outDir = parsed->Value("output").value_or(".");
        options.colour = colour;
        options.keepPlanes = false;
        options.writePlanes = !parsed->Has("no-planes");
        options.onPage = [&](const vmk::printer::PrintedPage& page) { pageLine("", page); };
        std::error_code ec;
        // Errors land in ec and are not checked, so an existing folder is no failure.
        std::filesystem::create_directories(options.outDir, ec);
        const auto result = vmk::printer::PrintJob(stream, options);
        std::cout << result.report;
        // The report goes to standard output whatever the result. Exit status is 1 when PrintJob
        // finds the stream faulty.
        return result.ok ? 0 : 1;
    }

    const auto machine = vmk::cli::ChooseMachine(*parsed);
    // ChooseMachine's exit code 2 is treated as a command-line fault and shown with the usage
    // text. Any other non-zero code is a plain error.
    if (machine.exitCode != 0) return machine.exitCode == 2 ? Usage(machine.error) : Error(machine.error);
    vmk::machine::SetRoot(machine.dir);
    const std::filesystem::path out = parsed->Value("output")
                                          ? std::filesystem::path(*parsed->Value("output"))
                                          : vmk::machine::Root() / "printer" / "out";
    // 0 means no limit. A value stoi cannot read is turned into -1, so it fails the same check as
    // zero or a negative count.
    int jobs = 0;
    if (auto j = parsed->Value("jobs")) {
        try {
            jobs = std::stoi(*j);
        } catch (...) {
            jobs = -1;
        }
        if (jobs <= 0) return Usage("--jobs needs a count above 0");
    }
    int pageTimeMs = 0;
    if (auto t = parsed->Value("page-time")) {
        try {
            size_t used = 0;
            pageTimeMs = std::stoi(*t, &used);
            // The whole text must be a number. "250ms" reads 250 but leaves 2 characters unused,
            // so it becomes -1 and is refused. Text out of int range throws and is refused as
            // well.
            if (used != t->size()) pageTimeMs = -1;
        } catch (...) {
            pageTimeMs = -1;
        }
        if (pageTimeMs < 0 || pageTimeMs > 60000) return Usage("--page-time needs milliseconds 0..60000");
    }
    if (parsed->Has("usb") && tcpPort) return Usage("give --usb or --tcp-port, not both");
    if (parsed->Has("log") && tcpPort) return Usage("--log belongs to the USB device's command channel");

    if (parsed->Has("tcp-address") && !tcpPort) return Usage("--tcp-address goes with --tcp-port");
    // The service tools' state the printer starts with, on either channel.
    vmk::cmdpeer::CommandPeer netPeer;
    // Collects the offsets from --offset first, so they are checked before any peer exists.
    // applyStart later copies them into the peer in use.
    vmk::cmdpeer::ServiceState start;
    if (auto offsets = parsed->Value("offset")) {
        std::istringstream items(*offsets);
        for (std::string item; std::getline(items, item, ',');) {
            const size_t eq = item.find('=');
            int value = 0;
            try {
                // A missing '=' or an unreadable number becomes 1000, outside the -99..99 that the
                // error text names. Without '=', substr(0, npos) makes the whole item the key.
                value = eq == std::string::npos ? 1000 : std::stoi(item.substr(eq + 1));
            } catch (...) {
                value = 1000;
            }
            if (!start.SetOffset(item.substr(0, eq), value))
                return Usage("--offset takes KEY=VALUE items: a setting key and -99..99, not \"" + item +
                             "\"");
        }
    }
    // Starts from the state's own network settings, so only the options given replace a field.
    vmk::cmdpeer::NetSettings net = start.Net();
    for (const char* name : {"ip", "mask", "gateway"}) {
        auto text = parsed->Value(name);
        if (!text) continue;
        auto octets = vmk::cmdpeer::ParseOctets(*text);
        if (!octets) return Usage(std::string("--") + name + " needs an address a.b.c.d");
        (std::string(name) == "ip" ? net.ip : std::string(name) == "mask" ? net.mask : net.gateway) = *octets;
    }
    // The MAC text is taken as given, with no check here.
    if (auto mac = parsed->Value("mac")) net.mac = *mac;
    // Copies every offset key and the network settings into a peer, so either channel starts from
    // the same state. It dereferences start.Offset for each key in kOffsetKeys, so each of those
    // keys needs a value in start.
    auto applyStart = [&](vmk::cmdpeer::CommandPeer& peer) {
        for (const auto& k : vmk::cmdpeer::kOffsetKeys) peer.SetOffset(k.setting, *start.Offset(k.setting));
        peer.SetNet(net);
    };

    std::error_code ec;
    // Errors are ignored here, as they are with --input.
    std::filesystem::create_directories(out, ec);
    // One spool collects the jobs from whichever channel is chosen below. Its Jobs() count drives
    // --jobs and the exit status.
    vmk::printer::JobSpool spool(out, colour);
    spool.SetWritePlanes(!parsed->Has("no-planes"));
    spool.OnPage([&](int job, const vmk::printer::PrintedPage& page) {
        pageLine("printer job " + std::to_string(job) + ": ", page);
    });
    // The wait is pageTimeMs times the page count, in 64 bits so 60000 ms times many pages cannot
    // overflow an int; 500 ms and 3 pages wait 1.5 s. The stop flag is checked every 20 ms.
    spool.OnJob([pageTimeMs](const vmk::printer::PrintedJob& job) {
        // The pages' printing time, once the job is in (the sender is never
        // kept waiting): the job ends only after it, so the printer reports
        // printing meanwhile. A stop ends the wait.
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(int64_t{pageTimeMs} * int64_t(job.pages.size()));
        while (!g_stop && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::cout << "vmk-printer: printer job " << job.number << ": ";
        // A job with no bytes at all is reported as empty instead of with page and error counts.
        if (job.bytes == 0)
            std::cout << "empty (no bytes)";
        else
            std::cout << job.pages.size() << " page(s), " << job.bytes << " bytes, " << job.errors.size()
                      << " error(s)";
        std::cout << ", in " << job.folder.string() << std::endl;
        // Each error follows on its own line with its offset.
        for (const auto& e : job.errors)
            std::cout << "vmk-printer:   error at offset " << e.offset << ": " << e.message << std::endl;
    });

    // The handlers go in before either channel starts, so a signal during startup sets g_stop and
    // the loop below exits at once.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // Only one channel is set up: tcp for TCP, or usbHandler and usb for USB, and watcher exists
    // only with USB. usbHandler is declared before usb, so usb, which holds its raw pointer, is
    // destroyed first.
    std::unique_ptr<vmk::printer::TcpJobServer> tcp;
    std::unique_ptr<vmk::printer::UsbPrintHandler> usbHandler;
    std::unique_ptr<vmk::cmdpeer::InProcessPrinter> usb;
    std::unique_ptr<vmk::printer::StatusFileWatcher> watcher;
    // The lock keeps two request lines from mixing if the hook is called from more than one
    // thread.
    std::mutex logMutex;
    std::ofstream log;
    if (const auto& portText = tcpPort) {
        // Stays -1 when stoi fails, so unreadable text hits the range check. 0 passes and lets the
        // server pick a free port, which Port() then reports.
        int port = -1;
        try {
            port = std::stoi(*portText);
        } catch (...) {
        }
        if (port < 0 || port > 65535) return Usage("--tcp-port needs a port 0..65535");
        const std::string address = parsed->Value("tcp-address").value_or("127.0.0.1");
        auto octets = vmk::cmdpeer::ParseOctets(address);
        // Only 127.x.y.z passes, so the listener stays on loopback whatever address is given.
        if (!octets || (*octets)[0] != 127) return Usage("--tcp-address needs a loopback address 127.x.y.z");
        const uint32_t host =
            (uint32_t{(*octets)[0]} << 24) | ((*octets)[1] << 16) | ((*octets)[2] << 8) | (*octets)[3];
        // Applied before the server starts, so the first command already sees the start state.
        applyStart(netPeer);
        tcp = std::make_unique<vmk::printer::TcpJobServer>(spool);
        // Port 9100 takes the service tools' commands as well as the jobs.
        tcp->SetCommandHook({[](std::string_view first) {
                                 switch (vmk::cmdpeer::ClassifyNetBytes(first)) {
                                 case vmk::cmdpeer::NetTraffic::kCommand:
                                     return 1;
                                 case vmk::cmdpeer::NetTraffic::kJob:
                                     return 0;
                                 default:
                                     return -1;
                                 }
                             },
                             [&](int fd, std::string first, int stopFd) {
                                 vmk::cmdpeer::ServeNetConnection(netPeer, fd, std::move(first), stopFd);
                             }});
        if (!tcp->Start(static_cast<uint16_t>(port), &error, host)) return Error(error);
        // The Chinese-names test reads the port back from this line, between "listening on ADDR:"
        // and the next comma, so keep that shape.
        std::cout << "vmk-printer: listening on " << address << ":" << tcp->Port() << ", jobs into "
                  << out.string() << std::endl;
    } else {
        // An empty --usb value, or a port name not listed as a device, is replaced by the first
        // present device with a printer function. If --usb named a port and no such device exists,
        // the port name itself is kept. If --usb was not given and none exists, the error below
        // follows.
        std::string device = parsed->Value("usb").value_or("");
        const auto devices = vmk::setupapi::ListDevices();
        bool listed = false;
        // listed is true only if some device has exactly this name.
        for (const auto& d : devices) listed = listed || d.name == device;
        // A port name (USB001) means the device that port reaches, as the spooler picks it.
        if (device.empty() || (!listed && IsUsbPortName(device))) {
            std::string printerDevice;
            for (const auto& d : devices) {
                for (const auto& f : d.functions)
                    if (f.role == "printer" && d.present && printerDevice.empty()) printerDevice = d.name;
            }
            if (!printerDevice.empty() || device.empty()) device = printerDevice;
        }
        if (device.empty()) return Error("the machine has no USB printer device; give --usb NAME");
        if (auto logFile = parsed->Value("log")) {
            // Opened for appending in binary mode, so earlier requests stay and line ends are
            // written as given.
            log.open(*logFile, std::ios::binary | std::ios::app);
            if (!log) return Error("cannot write " + *logFile);
        }
        // One device, two faces: the job sink on PRINT, the command peer on PIPE00/PIPE01.
        usbHandler = std::make_unique<vmk::printer::UsbPrintHandler>(spool);
        usb = std::make_unique<vmk::cmdpeer::InProcessPrinter>(device, usbHandler.get());
        if (log.is_open()) {
            // Each request is written as one line and flushed by endl, so the file is current
            // while the printer runs.
            usb->Peer().SetRequestHook([&](const std::string& request) {
                std::lock_guard lock(logMutex);
                log << request << std::endl;
            });
        }
        // Watches the file that vmk-printer status writes. The loop below polls it and hands each
        // new sequence to the USB peer.
        watcher = std::make_unique<vmk::printer::StatusFileWatcher>(
            vmk::printer::StatusFilePath(vmk::machine::Root()));
        // The start state goes into the peer before Start, so the first command sees it.
        applyStart(usb->Peer());
        if (!usb->Start(&error)) return Error(error);
        std::cout << "vmk-printer: listening on " << vmk::printer::UsbEndpoint(device).string()
                  << ", jobs into " << out.string() << std::endl;
    }
    // The last text printed for each, so a line appears only on change. Since each starts empty,
    // all are printed on the first pass.
    std::string shownStatus, shownOffsets, shownNet;
    // The peer whose offsets and network settings are shown: the USB device's own, or netPeer in
    // TCP mode.
    vmk::cmdpeer::CommandPeer& peer = usb ? usb->Peer() : netPeer;
    while (!g_stop) {
        // Every recorded job counts, faulty ones too, so --jobs 1 ends after the first job
        // whatever its errors.
        if (jobs > 0 && spool.Jobs().size() >= static_cast<size_t>(jobs)) break;
        // What the service tools read and set, as it changes.
        std::string offsets;
        for (const auto& k : vmk::cmdpeer::kOffsetKeys)
            offsets += (offsets.empty() ? "" : " ") + std::string(k.setting) + "=" +
                       std::to_string(peer.Offset(k.setting).value_or(0));
        const vmk::cmdpeer::NetSettings now = peer.Net();
        auto dotted = [](const std::array<uint8_t, 4>& a) {
            return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
                   std::to_string(a[3]);
        };
        const std::string netText = "ip " + dotted(now.ip) + " mask " + dotted(now.mask) + " gateway " +
                                    dotted(now.gateway) + " mac " + now.mac;
        if (offsets != shownOffsets)
            std::cout << "vmk-printer: offsets " << (shownOffsets = offsets) << std::endl;
        if (netText != shownNet) std::cout << "vmk-printer: network " << (shownNet = netText) << std::endl;
        if (watcher) {
            std::string why;
            // A poll with no new sequence and an empty reason is taken as nothing to report. A
            // reason means the file was refused, and the peer keeps its current sequence.
            if (auto sequence = watcher->Poll(&why))
                usb->Peer().SetStatusSequence(*sequence);
            else if (!why.empty())
                std::cerr << "vmk-printer: the state file is not used: " << why << std::endl;
            // What the monitor sees now, after the script and the operator's answers.
            const std::string now = Codes(usb->Peer().CurrentStatus());
            if (now != shownStatus) {
                std::cout << "vmk-printer: status " << now << StatusWords(usb->Peer().CurrentStatus())
                          << std::endl;
                shownStatus = now;
            }
        }
        // The 200 bounds the wait, so the stop flag, the state file and the peer's settings are
        // looked at again even when no job arrives. With no --jobs limit, the count aimed at is
        // SIZE_MAX, which is never reached.
        spool.WaitForJobs(jobs > 0 ? static_cast<size_t>(jobs) : SIZE_MAX, 200);
    }
    // Both channels are stopped before the exit status is worked out from the spool's jobs.
    if (tcp) tcp->Stop();
    if (usb) usb->Stop();
    size_t faulty = 0;
    for (const auto& job : spool.Jobs()) faulty += job.errors.empty() ? 0 : 1;
    // Exit 1 if any job had errors. A run stopped by a signal, with clean jobs or none at all,
    // exits 0.
    return faulty == 0 ? 0 : 1;
}
