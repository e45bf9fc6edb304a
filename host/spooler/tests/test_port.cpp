// The spooler's port and its language-monitor flag: a job's bytes reach the
// printer unchanged, and [DRVSPA] Printing is "1" exactly while they go out;
// a job is printed only when the printer took it all, and one that could not
// be sent waits in the queue with its error and goes first later.
#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "machine/machine.h"
#include "machine/testing.h"
#include "setupapi/devices.h"
#include "setupapi/usb_transport.h"
#include "spool/spool_admin.h"
#include "spool/winspool.h"
#include "spooler/language_monitor.h"
#include "spooler/port.h"
#include "spooler/tests/recording_printer.h"
#include "win32/windows.h"

namespace {

using namespace vmk::spooler::testing;

class PortTest : public vmk::testing::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        std::filesystem::create_directories(MachinePath("C:\\Program Files (x86)\\ZEKA\\VMK731L"));
        ASSERT_TRUE(vmk::spool::AddPrinter({"VMK731L Printer", "VMK731L Printer", "USB001"}));
        ASSERT_TRUE(vmk::spool::AddPrinter({"Other", "Other Driver", "USB001"}));
        ASSERT_TRUE(vmk::setupapi::AddDevice(vmk::setupapi::MakePrinterDevice("vmk731l", 0x2B17)));
    }
    // A finished job of the printer holding bytes.
    uint32_t Spool(const char* printer, const std::string& bytes) {
        std::u16string name(printer, printer + std::char_traits<char>::length(printer));
        HANDLE h = nullptr;
        EXPECT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
        std::u16string doc = u"page";
        DOC_INFO_1W info{doc.data(), nullptr, nullptr};
        const DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info));
        EXPECT_NE(id, 0u);
        DWORD written = 0;
        EXPECT_TRUE(
            WritePrinter(h, const_cast<char*>(bytes.data()), static_cast<DWORD>(bytes.size()), &written));
        EXPECT_TRUE(EndDocPrinter(h));
        ClosePrinter(h);
        return id;
    }
    static vmk::spool::Job Job(const char* printer, uint32_t id) {
        const auto p = vmk::spool::FindPrinter(printer);
        for (const auto& j : p ? p->jobs : std::vector<vmk::spool::Job>{})
            if (j.id == id) return j;
        ADD_FAILURE() << "no job " << id;
        return {};
    }
};

TEST_F(PortTest, PrintingIsSetWhileTheJobIsSentAndClearedAfter) {
    RecordingPrinter device;
    vmk::setupapi::UsbDeviceServer server(vmk::setupapi::SocketPath("vmk731l"), device);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    // Larger than one message, so the flag is seen on several chunks.
    std::string job(3 * vmk::setupapi::kMaxMessage + 17, 'x');
    for (size_t i = 0; i < job.size(); i += 7) job[i] = static_cast<char>('a' + i % 26);
    const uint32_t id = Spool("VMK731L Printer", job);

    ASSERT_TRUE(vmk::spooler::SendJob("VMK731L Printer", id, &error)) << error;
    server.Stop();
    EXPECT_EQ(device.bytes, job);
    ASSERT_FALSE(device.flags.empty());
    for (const auto& f : device.flags) EXPECT_EQ(f, "1");
    EXPECT_EQ(Printing(kUsbDataFile), "0");
    EXPECT_EQ(Printing(kNetDataFile), "<none>"); // the other build's file is not touched
}

TEST_F(PortTest, PrintingIsClearedWhenThePrinterCannotBeReached) {
    // No device serves the socket: the job fails with a reason, the flag ends "0".
    const uint32_t id = Spool("VMK731L Printer", "Job=1;");
    std::string error;
    EXPECT_FALSE(vmk::spooler::SendJob("VMK731L Printer", id, &error));
    EXPECT_NE(error.find("USB001"), std::string::npos) << error;
    EXPECT_EQ(Printing(kUsbDataFile), "0");
}

TEST_F(PortTest, DataFileByDriver) {
    const struct {
        const char* driver;
        std::string file;
    } cases[] = {{"VMK731L Printer", kUsbDataFile},
                 {"vmk731l printer", kUsbDataFile},
                 {"VMK731LN Printer", kNetDataFile},
                 {"Other Driver", ""},
                 {"VMK731L Printer2", ""}};
    for (const auto& c : cases) EXPECT_EQ(vmk::spooler::DataFileForDriver(c.driver), c.file) << c.driver;

    // A printer of another driver leaves the data files alone.
    RecordingPrinter device;
    vmk::setupapi::UsbDeviceServer server(vmk::setupapi::SocketPath("vmk731l"), device);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    ASSERT_TRUE(vmk::spooler::SendJob("Other", Spool("Other", "Job=2;"), &error)) << error;
    server.Stop();
    EXPECT_EQ(device.flags, std::vector<std::string>{"<none>"});
    EXPECT_EQ(Printing(kUsbDataFile), "<none>");
}

TEST_F(PortTest, AFailedJobWaitsWithItsErrorAndGoesFirstWhenThePrinterAnswers) {
    // The printer is off: the job stays in the queue, marked with the reason.
    const uint32_t first = Spool("VMK731L Printer", "Job=A;");
    std::string error;
    EXPECT_FALSE(vmk::spooler::SendJob("VMK731L Printer", first, &error));
    auto job = Job("VMK731L Printer", first);
    EXPECT_EQ(job.status & (JOB_STATUS_ERROR | JOB_STATUS_PRINTED | JOB_STATUS_PRINTING), JOB_STATUS_ERROR);
    EXPECT_EQ(job.statusText, error);
    EXPECT_NE(error.find("does not answer"), std::string::npos) << error;

    // A held job waits on; the next job goes after the failed one.
    const uint32_t held = Spool("VMK731L Printer", "Job=H;");
    HANDLE h = nullptr;
    std::u16string name = u"VMK731L Printer";
    ASSERT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
    ASSERT_TRUE(SetJobW(h, held, 0, nullptr, JOB_CONTROL_PAUSE));
    ClosePrinter(h);
    const uint32_t second = Spool("VMK731L Printer", "Job=B;");
    RecordingPrinter device;
    vmk::setupapi::UsbDeviceServer server(vmk::setupapi::SocketPath("vmk731l"), device);
    ASSERT_TRUE(server.Start(&error)) << error;
    ASSERT_TRUE(vmk::spooler::SendJob("VMK731L Printer", second, &error)) << error;
    // The first job's own sender finds it printed and sends nothing again.
    ASSERT_TRUE(vmk::spooler::SendJob("VMK731L Printer", first, &error)) << error;
    server.Stop();
    EXPECT_EQ(device.jobs, (std::vector<std::string>{"Job=A;", "Job=B;"}));
    for (uint32_t id : {first, second}) {
        job = Job("VMK731L Printer", id);
        EXPECT_EQ(job.status & (JOB_STATUS_ERROR | JOB_STATUS_PRINTED | JOB_STATUS_PRINTING),
                  JOB_STATUS_PRINTED)
            << id;
        EXPECT_EQ(job.statusText, "") << id;
    }
    EXPECT_EQ(Job("VMK731L Printer", held).status, static_cast<uint32_t>(JOB_STATUS_PAUSED));
}

// Another process that holds the port (its lock in the machine) keeps the
// job waiting; the job goes out once the port is free.
TEST_F(PortTest, AJobWaitsWhileAnotherProcessHoldsThePort) {
    RecordingPrinter device;
    vmk::setupapi::UsbDeviceServer server(vmk::setupapi::SocketPath("vmk731l"), device);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    const uint32_t id = Spool("VMK731L Printer", "Job=W;");
    std::filesystem::create_directories(root_ / "spool" / "ports");
    const int other =
        ::open((root_ / "spool" / "ports" / "usb001.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        std::string why;
        sent = vmk::spooler::SendJob("VMK731L Printer", id, &why);
    });
    // Real time: the sender is held by a lock, not by the machine clock.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
        std::lock_guard lock(device.mutex);
        EXPECT_TRUE(device.jobs.empty()) << "sent while another process held the port";
    }
    EXPECT_FALSE(sent);
    ::close(other); // releases the port
    sender.join();
    server.Stop();
    EXPECT_TRUE(sent);
    EXPECT_EQ(device.jobs, std::vector<std::string>{"Job=W;"});
}

// A printer slow to acknowledge (its page files first) that says it is still
// working is waited for, three times the sender's patience on the machine
// clock here: the job goes out once, whole, and is printed.
TEST_F(PortTest, APrinterSlowToAcknowledgeGetsTheJobOnceAndWhole) {
    RecordingPrinter device;
    device.hold = true;
    vmk::setupapi::UsbDeviceServer server(vmk::setupapi::SocketPath("vmk731l"), device);
    server.SetProgressInterval(10);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    const std::string job(2 * vmk::setupapi::kMaxMessage + 5, 'j');
    const uint32_t id = Spool("VMK731L Printer", job);
    bool sent = false;
    std::thread sender([&] { sent = vmk::spooler::SendJob("VMK731L Printer", id, &error); });
    EXPECT_TRUE(device.WaitHeld());
    // Each step of the clock waits for a progress message sent after it.
    bool heard = true;
    for (int step = 0; step < 6 && heard; ++step) {
        vmk::machine::AdvanceMs(vmk::setupapi::kLinkPatienceMs / 2);
        const size_t progress = server.ProgressSent();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (server.ProgressSent() == progress && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        heard = server.ProgressSent() > progress;
    }
    EXPECT_TRUE(heard);
    device.Release();
    sender.join();
    server.Stop();
    EXPECT_TRUE(sent) << error;
    EXPECT_EQ(device.jobs, std::vector<std::string>{job});
    EXPECT_EQ(Job("VMK731L Printer", id).status & (JOB_STATUS_ERROR | JOB_STATUS_PRINTED),
              static_cast<uint32_t>(JOB_STATUS_PRINTED));
}

// A printer that holds an acknowledgement in silence is given up after the
// sender's patience on the machine clock: the job keeps its place with the error.
TEST_F(PortTest, APrinterSilentPastThePatienceFailsTheJob) {
    RecordingPrinter device;
    device.hold = true;
    vmk::setupapi::UsbDeviceServer server(vmk::setupapi::SocketPath("vmk731l"), device);
    server.SetProgressInterval(0);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    const uint32_t id = Spool("VMK731L Printer", "Job=1;");
    bool sent = true;
    std::thread sender([&] { sent = vmk::spooler::SendJob("VMK731L Printer", id, &error); });
    EXPECT_TRUE(device.WaitHeld());
    vmk::machine::AdvanceMs(vmk::setupapi::kLinkPatienceMs);
    sender.join();
    device.Release();
    server.Stop();
    EXPECT_FALSE(sent);
    EXPECT_EQ(error, "USB001: the USB printer stopped answering");
    const auto job = Job("VMK731L Printer", id);
    EXPECT_EQ(job.status & (JOB_STATUS_ERROR | JOB_STATUS_PRINTED), static_cast<uint32_t>(JOB_STATUS_ERROR));
    EXPECT_EQ(job.statusText, error);
}

// A link planted at the port's lock file is not followed: the port cannot be
// locked, nothing is sent and the link's target is never made.
TEST_F(PortTest, ALinkPlantedAtThePortsLockIsNotFollowed) {
    RecordingPrinter device;
    vmk::setupapi::UsbDeviceServer server(vmk::setupapi::SocketPath("vmk731l"), device);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    const auto ports = root_ / "spool" / "ports";
    std::filesystem::create_directories(ports);
    const auto target = root_ / "elsewhere.txt";
    std::filesystem::create_symlink(target, ports / "usb001.lock");
    const uint32_t id = Spool("VMK731L Printer", "Job=L;");
    EXPECT_FALSE(vmk::spooler::SendJob("VMK731L Printer", id, &error));
    server.Stop();
    EXPECT_EQ(error, "USB001: the port cannot be locked");
    EXPECT_TRUE(device.jobs.empty());
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(Job("VMK731L Printer", id).status & (JOB_STATUS_PRINTED | JOB_STATUS_PRINTING), 0u);
}

TEST_F(PortTest, AJobThePrinterDidNotTakeWholeIsNotPrinted) {
    RecordingPrinter device;
    device.takes = 5;
    vmk::setupapi::UsbDeviceServer server(vmk::setupapi::SocketPath("vmk731l"), device);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    const uint32_t id = Spool("VMK731L Printer", "Job=12345;");
    EXPECT_FALSE(vmk::spooler::SendJob("VMK731L Printer", id, &error));
    server.Stop();
    EXPECT_NE(error.find("stopped taking"), std::string::npos) << error;
    EXPECT_EQ(Job("VMK731L Printer", id).status & (JOB_STATUS_ERROR | JOB_STATUS_PRINTED),
              static_cast<uint32_t>(JOB_STATUS_ERROR));
}

// A TCP printer's listening socket on a free loopback port; -1 when none.
int LoopbackListener(uint16_t* pPort) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    *pPort = ntohs(sa.sin_port);
    return fd;
}

// A TCP printer: the job is printed when the printer read it to its end and
// closed; a printer that closes before it read everything fails the job.
TEST_F(PortTest, ATcpJobIsPrintedOnlyWhenThePrinterReadItAll) {
    ASSERT_TRUE(vmk::spool::AddPrinter({"VMK731LN Printer", "VMK731LN Printer", "127.0.0.1"}));
    // The failed case last: a failed job would go first in the next one.
    for (const bool readsAll : {true, false}) {
        SCOPED_TRACE(readsAll);
        uint16_t port = 0;
        const int listener = LoopbackListener(&port);
        ASSERT_GE(listener, 0);
        std::string received;
        std::thread printer([&] {
            const int fd = ::accept(listener, nullptr, nullptr);
            char buf[4096];
            ssize_t n;
            while ((n = ::read(fd, buf, readsAll ? sizeof buf : 1)) > 0) {
                received.append(buf, static_cast<size_t>(n));
                if (!readsAll) break;
            }
            ::close(fd);
        });
        const std::string bytes(256 * 1024, 'j');
        const uint32_t id = Spool("VMK731LN Printer", bytes);
        std::string error;
        EXPECT_EQ(vmk::spooler::SendJob("VMK731LN Printer", id, &error, port), readsAll) << error;
        printer.join();
        ::close(listener);
        EXPECT_EQ(received.size(), readsAll ? bytes.size() : 1u);
        EXPECT_EQ((Job("VMK731LN Printer", id).status & JOB_STATUS_PRINTED) != 0, readsAll);
    }
}

// A stand-in recorder: notes each run, and which machine it was given, in the
// machine folder.
void InstallRecorder(const std::filesystem::path& dataFolder, const char* name) {
    const auto file = dataFolder / name;
    std::ofstream(file) << "#!/bin/sh\necho \"$VMK731L_MACHINE\" >> \"$VMK731L_MACHINE/recorder-runs\"\n";
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}

TEST_F(PortTest, TheRecorderRunsOnceAfterAJobWasTakenWhole) {
    const auto folder = MachinePath("C:\\Program Files (x86)\\ZEKA\\VMK731L");
    InstallRecorder(folder, "VMK731L_EXEPrintLog.DLL");
    InstallRecorder(folder, "VMK731LN_EXEPrintLog.DLL");
    const auto runs = root_ / "recorder-runs";
    auto lines = [&] {
        std::ifstream in(runs);
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    };
    std::string error;
    // The printer cannot be reached: no finished job, no record.
    EXPECT_FALSE(vmk::spooler::SendJob("VMK731L Printer", Spool("VMK731L Printer", "Job=1;"), &error));
    EXPECT_TRUE(lines().empty());

    RecordingPrinter device;
    vmk::setupapi::UsbDeviceServer server(vmk::setupapi::SocketPath("vmk731l"), device);
    ASSERT_TRUE(server.Start(&error)) << error;
    ASSERT_TRUE(vmk::spooler::SendJob("VMK731L Printer", Spool("VMK731L Printer", "Job=2;"), &error))
        << error;
    // The job that waited went first: one run for each job taken.
    EXPECT_EQ(lines(), (std::vector<std::string>{root_.string(), root_.string()}));
    // Another suite's printer has no recorder.
    ASSERT_TRUE(vmk::spooler::SendJob("Other", Spool("Other", "Job=3;"), &error)) << error;
    server.Stop();
    EXPECT_EQ(lines().size(), 2u);
}

// A job of the network printer runs the network build's recorder.
TEST_F(PortTest, TheNetworkPrintersJobRunsTheNetworkRecorder) {
    InstallRecorder(MachinePath("C:\\Program Files (x86)\\ZEKA\\VMK731L"), "VMK731LN_EXEPrintLog.DLL");
    ASSERT_TRUE(vmk::spool::AddPrinter({"VMK731LN Printer", "VMK731LN Printer", "127.0.0.1"}));
    uint16_t port = 0;
    const int listener = LoopbackListener(&port);
    ASSERT_GE(listener, 0);
    std::thread printer([&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        char buf[256];
        while (::read(fd, buf, sizeof buf) > 0) {
        }
        ::close(fd);
    });
    std::string error;
    const uint32_t id = Spool("VMK731LN Printer", "Job=1;");
    EXPECT_TRUE(vmk::spooler::SendJob("VMK731LN Printer", id, &error, port)) << error;
    ::shutdown(listener, SHUT_RDWR); // a job that never connected leaves no wait behind
    printer.join();
    ::close(listener);
    std::ifstream in(root_ / "recorder-runs");
    std::string line;
    EXPECT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, root_.string());
}

// A stand-in recorder that notes the document name and pages of [PRINT] of
// the data file as it finds it, one line per run.
void InstallRecordReader(const std::filesystem::path& dataFolder, const std::filesystem::path& dataFile) {
    const auto file = dataFolder / "VMK731L_EXEPrintLog.DLL";
    std::ofstream(file) << "#!/bin/sh\nf='" << dataFile.string()
                        << "'\nkey() { sed -n \"s/^$1=//p\" \"$f\" | tr -d '\\r'; }\n"
                           "echo \"$(key strDocmentName) $(key PageNum)\" >> \"$VMK731L_MACHINE/recorded\"\n";
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}

// A job that waited (the printer was off) is recorded under its own name and
// pages when it goes out ahead of the next one, not under the next one's,
// which the data file holds by then; a name in the ANSI code page comes back
// byte for byte.
TEST_F(PortTest, AJobSentLaterIsRecordedAsItself) {
    InstallRecordReader(MachinePath("C:\\Program Files (x86)\\ZEKA\\VMK731L"), MachinePath(kUsbDataFile));
    const std::string chinese = "\xB1\xA8\xB8\xE6.png"; // 报告.png in code page 936
    const auto rendered = [&](const std::string& name, const char* pages) {
        WritePrivateProfileStringA("PRINT", "strDocmentName", name.c_str(), kUsbDataFile);
        WritePrivateProfileStringA("PRINT", "PageNum", pages, kUsbDataFile);
        const uint32_t id = Spool("VMK731L Printer", "Job=" + std::string(pages) + ";");
        std::string why;
        EXPECT_TRUE(vmk::spooler::KeepLogRecord("VMK731L Printer", id, &why)) << why;
        return id;
    };
    std::string error;
    EXPECT_FALSE(vmk::spooler::SendJob("VMK731L Printer", rendered(chinese, "3"), &error));
    const uint32_t second = rendered("second.png", "1");
    RecordingPrinter device;
    vmk::setupapi::UsbDeviceServer server(vmk::setupapi::SocketPath("vmk731l"), device);
    ASSERT_TRUE(server.Start(&error)) << error;
    ASSERT_TRUE(vmk::spooler::SendJob("VMK731L Printer", second, &error)) << error;
    server.Stop();
    std::ifstream in(root_ / "recorded");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    EXPECT_EQ(lines, (std::vector<std::string>{chinese + " 3", "second.png 1"}));
}

// The client of a process that has ended.
std::string EndedClient() {
    const pid_t child = fork();
    if (child == 0) {
        for (;;) pause();
    }
    const std::string client = vmk::spool::ClientOf(static_cast<uint32_t>(child));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return client;
}

// A sender that ended in the middle of a job: the job waits again, and the
// data file's Printing goes back to "0" unless another job of that data file
// is being sent (by a live sender, of another printer of the driver).
TEST_F(PortTest, ThePrintingFlagOfASenderThatEndedIsCleared) {
    ASSERT_TRUE(vmk::spool::AddPrinter({"Second", "VMK731L Printer", "USB002"}));
    const std::string ended = EndedClient();
    ASSERT_FALSE(ended.empty());
    const struct {
        const char* what;
        const char* printer; // of the job whose sender ended
        bool anotherSends;   // a live sender sends a job of "Second"
        std::string usbFlag; // after
    } cases[] = {
        {"the last sender of the data file", "VMK731L Printer", false, "0"},
        {"another printer of the driver still sending", "VMK731L Printer", true, "1"},
        {"a printer of another driver", "Other", false, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WritePrivateProfileStringA("DRVSPA", "Printing", "1", kUsbDataFile);
        const uint32_t id = Spool(c.printer, "Job=E;");
        vmk::spool::Job job = Job(c.printer, id);
        job.status = JOB_STATUS_PRINTING;
        job.client = ended;
        ASSERT_TRUE(vmk::spool::UpdateJob(c.printer, job));
        const uint32_t live = c.anotherSends ? Spool("Second", "Job=S;") : 0;
        if (live) {
            ASSERT_TRUE(vmk::spool::SetJobStatus("Second", live, JOB_STATUS_PRINTING, 0, ""));
        }
        const auto back = vmk::spooler::PutBackJobsOfEndedSenders();
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0].id, id);
        EXPECT_EQ(Printing(kUsbDataFile), c.usbFlag);
        EXPECT_EQ(Job(c.printer, id).status & (JOB_STATUS_PRINTING | JOB_STATUS_ERROR),
                  static_cast<uint32_t>(JOB_STATUS_ERROR));
        EXPECT_TRUE(vmk::spooler::PutBackJobsOfEndedSenders().empty()); // dealt with once
        vmk::spool::RemoveJob(c.printer, id);
        if (live) vmk::spool::RemoveJob("Second", live);
    }
    EXPECT_EQ(Printing(kNetDataFile), "<none>");
}

// A TCP printer on the machine clock: one that has taken the job and goes
// silent (neither closes nor sends anything) fails it after the USB sender's
// patience; one that says it is still working, with a byte now and then, is
// waited for as long as it does. On a clock that nobody moves the silent one
// fails it after the real-time backstop (shortened here), as on USB.
TEST_F(PortTest, ATcpPrinterIsWaitedForWhileItAnswersAndGivenUpAfterThePatience) {
    ASSERT_TRUE(vmk::spool::AddPrinter({"VMK731LN Printer", "VMK731LN Printer", "127.0.0.1"}));
    const struct {
        const char* label;
        bool answers;
        bool clockMoves;
    } cases[] = {
        {"answering", true, true}, {"silent", false, true}, {"silent, the clock standing", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const bool answers = c.answers;
        vmk::setupapi::SetLinkRealBackstopMs(c.clockMoves ? vmk::setupapi::kLinkRealBackstopMs : 200);
        uint16_t port = 0;
        const int listener = LoopbackListener(&port);
        ASSERT_GE(listener, 0);
        const uint32_t id = Spool("VMK731LN Printer", "Job=T;");
        std::string error;
        bool sent = !answers;
        const uint64_t t0 = vmk::machine::NowMs();
        std::thread sender([&] { sent = vmk::spooler::SendJob("VMK731LN Printer", id, &error, port); });
        const int fd = ::accept(listener, nullptr, nullptr);
        ASSERT_GE(fd, 0);
        // The whole job is in once the sender has shut its side: it waits for the close.
        std::string received;
        char buf[256];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0) received.append(buf, static_cast<size_t>(n));
        EXPECT_EQ(received, "Job=T;");
        if (answers) {
            // Three times the patience, a sign of work before each step of the clock.
            for (int step = 0; step < 6; ++step) {
                EXPECT_EQ(::send(fd, "", 1, MSG_NOSIGNAL), 1);
                vmk::machine::AdvanceMs(vmk::setupapi::kLinkPatienceMs / 2);
            }
            ::close(fd);
        } else if (c.clockMoves) {
            vmk::machine::AdvanceMs(vmk::setupapi::kLinkPatienceMs);
        }
        sender.join();
        if (!answers) ::close(fd);
        ::close(listener);
        EXPECT_EQ(sent, answers) << error;
        if (!answers) {
            EXPECT_EQ(error, "127.0.0.1: the printer stopped answering (nothing from it for 10 s)");
        }
        if (!c.clockMoves) {
            EXPECT_EQ(vmk::machine::NowMs(), t0);
        }
        EXPECT_EQ((Job("VMK731LN Printer", id).status & JOB_STATUS_PRINTED) != 0, answers);
        vmk::spool::RemoveJob("VMK731LN Printer", id);
    }
}

} // namespace
