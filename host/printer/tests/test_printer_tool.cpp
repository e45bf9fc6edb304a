// vmk-printer as a user runs it: a saved job from standard input, the planes
// left out, a line per printed page on standard error (none with -q), and on
// a TCP port its labelled messages with the printer's own job count, which
// goes on after a restart.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "jbig_encoder.h"
#include "job_stream.h"
#include "machine/testing.h"
#include "setupapi/devices.h"
#include "setupapi/usb_transport.h"

namespace fs = std::filesystem;

extern char** environ;

namespace {

#ifdef VMK_PRINTER_TOOL

std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A job of `pages` small monochrome pages, as the plug-in writes them.
std::string Job(int pages) {
    constexpr LONG kW = 40, kH = 8;
    std::vector<BYTE> plane(JbigPlaneRowBytes(kW) * kH, 0);
    plane[0] = 0x80;
    std::vector<BYTE> s;
    EXPECT_TRUE(EncodeJbigPlane(plane.data(), kW, kH, &s));
    PAGERECORDINFO info;
    info.lWidth = kW;
    info.lHeight = kH;
    info.JobTotalPages = 1;
    std::string job;
    for (int p = 0; p < pages; ++p)
        job += JoinJobRecords(BuildBandedMonoPage(FALSE, info, std::span<const BYTE>(s.data(), s.size())));
    return job;
}

class PrinterTool : public vmk::testing::MachineTest {
protected:
    // Runs vmk-printer with args, stdin from a file, stdout and stderr to files.
    pid_t Start(std::vector<std::string> args, const fs::path& in = "/dev/null") {
        args.insert(args.begin(), VMK_PRINTER_TOOL);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 0, in.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, 1, Out().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&files, 2, Err().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&files);
        return pid;
    }
    // Its exit code; killed after 60 s.
    int Wait(pid_t pid) {
        int status = 0;
        for (int i = 0; i < 3000 && waitpid(pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (waitpid(pid, &status, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The port it took on the loopback address, from its first line (0: none in time).
    uint16_t ListeningPort(const std::string& address = "127.0.0.1") {
        const std::string head = "vmk-printer: listening on " + address + ":";
        for (int i = 0; i < 1500; ++i) {
            const std::string text = Read(Out());
            const size_t at = text.find(head);
            if (at != std::string::npos && text.find(',', at) != std::string::npos)
                return static_cast<uint16_t>(std::stoi(text.substr(at + head.size())));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }
    // A connection to the port that sends the bytes and closes.
    static void Send(uint16_t port, const std::string& bytes, const char* address = "127.0.0.1") {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        ASSERT_EQ(inet_pton(AF_INET, address, &addr.sin_addr), 1);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
    }
    fs::path Out() const { return root_ / "tool.out"; }
    fs::path Err() const { return root_ / "tool.err"; }
};

TEST_F(PrinterTool, ASavedJobFromStandardInputWithoutPlanesAndItsProgress) {
    std::ofstream(root_ / "two.job", std::ios::binary) << Job(2);
    const fs::path pages = root_ / "pages";
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "-q" : "progress");
        std::vector<std::string> args = {"--input", "-", "-o", pages.string(), "--no-planes"};
        if (quiet) args.push_back("-q");
        ASSERT_EQ(Wait(Start(args, root_ / "two.job")), 0) << Read(Err());
        EXPECT_EQ(Read(Err()), quiet ? "" : "vmk-printer: page 1 printed\nvmk-printer: page 2 printed\n");
        EXPECT_NE(Read(Out()).find("pages 2, errors 0"), std::string::npos) << Read(Out());
        EXPECT_TRUE(fs::exists(pages / "page-0002.png"));
        EXPECT_FALSE(fs::exists(pages / "page-0001-black.pbm"));
    }
}

TEST_F(PrinterTool, ItsMessagesAreLabelledAndCountItsOwnJobsAcrossARestart) {
    const fs::path out = root_ / "printed";
    const std::string job = Job(1);
    for (const int expected : {1, 2}) {
        SCOPED_TRACE(expected);
        const pid_t pid =
            Start({"--machine", root_.string(), "--tcp-port", "0", "--jobs", "1", "-o", out.string()});
        const uint16_t port = ListeningPort();
        ASSERT_NE(port, 0) << Read(Out()) << Read(Err());
        ASSERT_NO_FATAL_FAILURE(Send(port, job));
        ASSERT_EQ(Wait(pid), 0) << Read(Out()) << Read(Err());
        const std::string n = std::to_string(expected);
        EXPECT_NE(Read(Out()).find("vmk-printer: printer job " + n + ": 1 page(s), " +
                                   std::to_string(job.size()) + " bytes, 0 error(s), in " +
                                   (out / ("job-000" + n)).string()),
                  std::string::npos)
            << Read(Out());
        EXPECT_EQ(Read(Err()), "vmk-printer: printer job " + n + ": page 1 printed\n");
    }
    // --tcp is the same option; both at once are refused.
    EXPECT_EQ(Wait(Start({"--machine", root_.string(), "--tcp", "0", "--tcp-port", "0"})), 2);
}

// A connection that ends before it sends anything is an empty job; the
// printer listens on the loopback address given, and shows the network
// settings given at the start.
TEST_F(PrinterTool, AConnectionWithoutBytesIsAnEmptyJob) {
    const fs::path out = root_ / "printed";
    const pid_t pid = Start({"--machine", root_.string(), "--tcp-port", "0", "--tcp-address", "127.1.2.3",
                             "--jobs", "1", "-o", out.string(), "--ip", "10.1.2.3", "--mask", "255.255.0.0",
                             "--gateway", "10.1.0.1", "--mac", "00:11:22:33:44:55"});
    const uint16_t port = ListeningPort("127.1.2.3");
    ASSERT_NE(port, 0) << Read(Out()) << Read(Err());
    ASSERT_NO_FATAL_FAILURE(Send(port, "", "127.1.2.3"));
    EXPECT_EQ(Wait(pid), 1) << Read(Out()) << Read(Err()); // a faulty job
    const std::string text = Read(Out());
    EXPECT_NE(text.find("vmk-printer: network ip 10.1.2.3 mask 255.255.0.0 gateway 10.1.0.1 mac "
                        "00:11:22:33:44:55\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("vmk-printer: printer job 1: empty (no bytes), in " + (out / "job-0001").string() +
                        "\nvmk-printer:   error at offset 0: empty job: no bytes\n"),
              std::string::npos)
        << text;
}

// What it refuses, and the words that say why (its first line on standard error).
TEST_F(PrinterTool, ItsRefusalsSayWhatIsWrong) {
    const std::string machine = root_.string();
    const struct {
        std::vector<std::string> args;
        int code;
        std::string first;
    } cases[] = {
        {{"--machine", machine, "extra"}, 2, "vmk-printer: unexpected argument \"extra\""},
        {{"--machine", machine, "--colour", "blue"}, 2, "vmk-printer: --colour is red or green"},
        {{"--machine", machine, "--color", "blue"}, 2, "vmk-printer: --colour is red or green"},
        {{"--input", "-", "--jobs", "1"},
         2,
         "vmk-printer: --input takes only --output, --colour, --no-planes and --quiet"},
        {{"--machine", machine, "--jobs", "0"}, 2, "vmk-printer: --jobs needs a count above 0"},
        {{"--machine", machine, "--page-time", "60001"},
         2,
         "vmk-printer: --page-time needs milliseconds 0..60000"},
        {{"--machine", machine, "--usb", "USB001", "--tcp-port", "0"},
         2,
         "vmk-printer: give --usb or --tcp-port, not both"},
        {{"--machine", machine, "--log", "log.txt", "--tcp-port", "0"},
         2,
         "vmk-printer: --log belongs to the USB device's command channel"},
        {{"--machine", machine, "--tcp-address", "127.0.0.2"},
         2,
         "vmk-printer: --tcp-address goes with --tcp-port"},
        {{"--machine", machine, "--offset", "Nope=1"},
         2,
         "vmk-printer: --offset takes KEY=VALUE items: a setting key and -99..99, not \"Nope=1\""},
        {{"--machine", machine, "--ip", "1.2.3"}, 2, "vmk-printer: --ip needs an address a.b.c.d"},
        {{"--machine", machine, "--tcp-port", "0", "--tcp-address", "10.0.0.1"},
         2,
         "vmk-printer: --tcp-address needs a loopback address 127.x.y.z"},
        {{"status", "--machine", machine, "printing"}, 0, ""},
        // No printer driver installed: no data file for the flag.
        {{"status", "--machine", machine, "--printing"},
         1,
         "vmk-printer: cannot write [DRVSPA] Printing of the data file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(Wait(Start(c.args)), c.code);
        const std::string err = Read(Err());
        EXPECT_EQ(err.substr(0, err.find('\n')), c.first);
    }
}

// A port name (USB001, in any case) means the machine's printer device.
TEST_F(PrinterTool, APortNameMeansThePrintersDevice) {
    ASSERT_TRUE(vmk::setupapi::AddDevice(vmk::setupapi::MakePrinterDevice("vmk731l", 0x2B17)));
    const std::string line =
        "vmk-printer: listening on " + vmk::setupapi::SocketPath("vmk731l").string() + ",";
    for (const char* name : {"USB001", "usb001"}) {
        SCOPED_TRACE(name);
        const pid_t pid =
            Start({"--machine", root_.string(), "--usb", name, "-o", (root_ / "printed").string()});
        for (int i = 0; i < 1500 && Read(Out()).find("listening on") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(Read(Out()).rfind(line, 0), 0u) << Read(Out()) << Read(Err());
        kill(pid, SIGTERM);
        EXPECT_EQ(Wait(pid), 0) << Read(Err());
    }
}

// --page-time: once the job is in, its page takes that long to print, and the
// printer reports printing (1001) all that time, after the sender has gone;
// the job ends after it; a stop ends the wait at once. Bad values are refused.
TEST_F(PrinterTool, APageTimeKeepsThePrinterPrintingAfterThePage) {
    for (const char* bad : {"-1", "60001", "5s", ""})
        EXPECT_EQ(Wait(Start({"--machine", root_.string(), "--page-time", bad})), 2) << bad;
    EXPECT_EQ(Wait(Start({"--input", "-", "--page-time", "10"})), 2);

    ASSERT_TRUE(vmk::setupapi::AddDevice(vmk::setupapi::MakePrinterDevice("vmk731l", 0x2B17)));
    const pid_t pid =
        Start({"--machine", root_.string(), "--page-time", "60000", "-o", (root_ / "printed").string()});
    struct Reap {
        pid_t pid;
        ~Reap() {
            if (pid > 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
        }
    } reap{pid};
    const auto socket = vmk::setupapi::SocketPath("vmk731l");
    // The socket's file appears at bind, a moment before the printer listens.
    std::string error;
    auto job = vmk::setupapi::UsbChannelClient::Connect(socket, vmk::setupapi::kChannelPrint, &error);
    for (int i = 0; i < 1500 && !job; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        job = vmk::setupapi::UsbChannelClient::Connect(socket, vmk::setupapi::kChannelPrint, &error);
    }
    ASSERT_TRUE(job) << error << Read(Err());
    ASSERT_TRUE(job->Write(Job(1)));
    job.reset();
    for (int i = 0; i < 1500 && Read(Err()).find("page 1 printed") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(Read(Err()), "vmk-printer: printer job 1: page 1 printed\n");
    auto out = vmk::setupapi::UsbChannelClient::Connect(socket, vmk::setupapi::kChannelCommand);
    auto in = vmk::setupapi::UsbChannelClient::Connect(socket, vmk::setupapi::kChannelReply);
    ASSERT_TRUE(out && in);
    ASSERT_TRUE(out->Write("Status?"));
    EXPECT_EQ(in->Read(511).value_or("<fail>"), "1001,Status,;");
    EXPECT_EQ(Read(Out()).find("printer job 1: 1 page(s)"), std::string::npos); // not finished yet
    out.reset();
    in.reset();
    // Well inside the page's minute: the stop does not wait for it.
    const auto t0 = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    reap.pid = -1;
    EXPECT_EQ(Wait(pid), 0) << Read(Err());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
}

#endif

} // namespace
