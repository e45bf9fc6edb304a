// vmk-print ended in the middle of a job, as the Windows spooler deals with a
// client that has gone: killed while it renders, the job and its bytes go;
// killed while it sends, the job is sent again whole and [DRVSPA] Printing
// goes back to "0"; a job the full disk left unfinished goes once vmk-print
// has ended. Nobody prints another job meanwhile.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "machine/machine_setup.h"
#include "machine/testing.h"
#include "print/page_image.h"
#include "setupapi/devices.h"
#include "setupapi/usb_transport.h"
#include "spool/spool_admin.h"
#include "spool/winspool.h"
#include "spooler/tests/recording_printer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace vmk::spooler::testing;

constexpr const char* kPrinter = "VMK731L Printer";

// Real time: the programs run on the real clock; each wait ends as soon as
// what it waits for holds.
bool WaitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::optional<vmk::spool::Job> OnlyJob() {
    const auto p = vmk::spool::FindPrinter(kPrinter);
    if (!p || p->jobs.size() != 1) return std::nullopt;
    return p->jobs.front();
}

size_t Jobs() {
    const auto p = vmk::spool::FindPrinter(kPrinter);
    return p ? p->jobs.size() : 0;
}

class EndedClientTest : public vmk::testing::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        std::string error;
        ASSERT_TRUE(vmk::host::InitMachine(root_, {}, &error)) << error;
        vmk::print::PageImage page{40, 40, std::vector<uint8_t>(40 * 40 * 3, 255)};
        for (size_t i = 0; i < 40 * 20 * 3; ++i) page.rgb[i] = 0;
        ASSERT_TRUE(vmk::print::SavePagePng(root_ / "page.png", page, &error)) << error;
    }
    void TearDown() override {
        if (pid_ > 0) End(SIGKILL);
        for (int fd : {stdin_, stderr_})
            if (fd >= 0) ::close(fd);
        MachineTest::TearDown();
    }
    // vmk-print on the page, or on a page it reads from stdin_ ("-").
    void Print(const std::string& file) {
        std::vector<std::string> args = {VMK_PRINT_TOOL, "--machine", root_.string(), "--mono", "--dpi",
                                         "300",          "--paper",   "A5",           file};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        int in[2] = {-1, -1};
        if (file == "-") {
            ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
            posix_spawn_file_actions_adddup2(&files, in[0], 0);
        }
        // Standard error through a pipe: a file-size limit stops no message.
        int err[2];
        ASSERT_EQ(::pipe2(err, O_CLOEXEC | O_NONBLOCK), 0);
        posix_spawn_file_actions_adddup2(&files, err[1], 2);
        ASSERT_EQ(posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&files);
        if (in[0] >= 0) ::close(in[0]);
        ::close(err[1]);
        stdin_ = in[1];
        stderr_ = err[0];
    }
    // A page whose rows come as the test writes them: the job starts once its
    // header is read and waits in the middle of the page for the rest.
    void StartPageOnStdin() {
        const std::string header = "P5\n40 40\n255\n" + std::string(40 * 10, '\0');
        ASSERT_EQ(::write(stdin_, header.data(), header.size()), static_cast<ssize_t>(header.size()));
        ASSERT_TRUE(WaitUntil([] {
            const auto job = OnlyJob();
            return job && (job->status & JOB_STATUS_SPOOLING);
        }));
    }
    // Ends vmk-print (a signal, or 0: waits for its end); its exit status.
    int End(int signo) {
        if (signo) ::kill(pid_, signo);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // What vmk-print wrote to standard error so far.
    std::string Log() {
        char buf[4096];
        ssize_t n;
        while (stderr_ >= 0 && (n = ::read(stderr_, buf, sizeof buf)) > 0)
            log_.append(buf, static_cast<size_t>(n));
        return log_;
    }
    bool NoJobFiles() const {
        std::error_code ec;
        return fs::is_empty(root_ / "spool" / "jobs", ec) || !fs::exists(root_ / "spool" / "jobs");
    }

    pid_t pid_ = -1;
    int stdin_ = -1;
    int stderr_ = -1;
    std::string log_;
};

TEST_F(EndedClientTest, KilledWhileRenderingItsJobGoesWithItsBytes) {
    Print("-");
    StartPageOnStdin();
    ASSERT_TRUE(WaitUntil([&] { return !NoJobFiles(); }));
    End(SIGKILL);
    // The job leaves the state first, then its file.
    EXPECT_TRUE(WaitUntil([&] { return Jobs() == 0 && NoJobFiles(); })) << "the job stays";
}

TEST_F(EndedClientTest, KilledWhileSendingItsJobIsSentAgainWholeAndPrintingIsCleared) {
    RecordingPrinter device;
    device.hold = true;
    vmk::setupapi::UsbDeviceServer server(vmk::setupapi::SocketPath(vmk::host::kUsbDeviceName), device);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    Print((root_ / "page.png").string());
    ASSERT_TRUE(device.WaitHeld()) << Log();
    const auto job = OnlyJob();
    ASSERT_TRUE(job);
    EXPECT_EQ(job->status & JOB_STATUS_PRINTING, static_cast<uint32_t>(JOB_STATUS_PRINTING));
    EXPECT_EQ(Printing(kUsbDataFile), "1");
    End(SIGKILL);
    device.Release();
    EXPECT_TRUE(WaitUntil([&] {
        const auto now = OnlyJob();
        std::lock_guard lock(device.mutex);
        return now && (now->status & JOB_STATUS_PRINTED) && device.jobs.size() == 2 &&
               Printing(kUsbDataFile) == "0";
    })) << "the job stays unsent";
    server.Stop();
    const auto bytes = vmk::spool::JobData(job->id);
    ASSERT_EQ(device.jobs.size(), 2u);
    EXPECT_EQ(device.jobs[1], std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(Printing(kUsbDataFile), "0");
}

// The disk fills while the job is written (a file-size limit of 0 bytes put
// on vmk-print): nothing of the job is left once vmk-print has ended, the
// next look at the queue finds it empty.
TEST_F(EndedClientTest, AJobTheFullDiskLeftUnfinishedGoesOnceItsProgramEnded) {
    // A write past the limit fails instead of ending the program.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    Print("-");
    sigaction(SIGXFSZ, &old, nullptr);
    StartPageOnStdin();
    const rlimit full{0, RLIM_INFINITY};
    ASSERT_EQ(prlimit(pid_, RLIMIT_FSIZE, &full, nullptr), 0);
    const std::string rest(40 * 30, '\0');
    EXPECT_EQ(::write(stdin_, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    ::close(stdin_);
    stdin_ = -1;
    EXPECT_EQ(End(0), 1) << Log();
    const std::string queue = root_ / "queue.txt";
    const std::string command =
        std::string(VMK_PRINT_TOOL) + " --machine '" + root_.string() + "' --queue >'" + queue + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(queue);
    std::string line;
    EXPECT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "queue of VMK731L Printer on USB001: 0 jobs") << Log();
    EXPECT_EQ(Jobs(), 0u);
    EXPECT_TRUE(NoJobFiles());
}

} // namespace
