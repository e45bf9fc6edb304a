// vmk-print and its neighbours as a user runs them: "-" for standard input
// and output, progress on standard error, help on standard output, pages that
// start no job or cancel it, a small peak for a hostile header, and SIGTERM
// in the middle of a job or SIGINT and SIGTERM while it waits for the port.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "machine/machine.h"
#include "machine/machine_setup.h"
#include "machine/testing.h"
#include "print/page_image.h"
#include "spool/spool_admin.h"

namespace {

namespace fs = std::filesystem;

struct Result {
    int exit = -1; // the exit status, or 128 + the signal that ended it
    long peakKb = 0;
    std::string out, err;
};

std::string ReadFile(const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A PNG chunk: length, type, data, CRC-32 of type and data.
std::string Chunk(const std::string& type, const std::string& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : type + data) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc = ~crc;
    auto be = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    return be(static_cast<uint32_t>(data.size())) + type + data + be(crc);
}

// The wait status of a child once it ended, killed when it outlives the deadline.
int WaitOrKill(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    return status;
}

class PrintToolTest : public vmk::testing::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        std::string error;
        ASSERT_TRUE(vmk::host::InitMachine(root_, {}, &error)) << error;
        vmk::print::PageImage page{40, 40, std::vector<uint8_t>(40 * 40 * 3, 255)};
        for (uint32_t y = 10; y < 30; ++y)
            for (uint32_t x = 4; x < 36; ++x) {
                uint8_t* px = &page.rgb[(y * 40 + x) * 3];
                if (x < 16) px[1] = px[2] = 0;          // red on the left
                if (x >= 24) px[0] = px[1] = px[2] = 0; // black on the right
            }
        ASSERT_TRUE(vmk::print::SavePagePng(root_ / "page.png", page, &error)) << error;
    }

    std::string Print() const {
        return std::string(VMK_PRINT_TOOL) + " --machine '" + root_.string() + "' --dpi 300 --paper A5";
    }
    std::string File(const std::string& name) const { return "'" + (root_ / name).string() + "'"; }

    // Runs a shell command line (exec'd, so that the peak is the tool's own)
    // with its output in files of the machine folder.
    Result Run(const std::string& command) const {
        const fs::path out = root_ / "run.out", err = root_ / "run.err";
        const pid_t pid = fork();
        if (pid == 0) {
            const std::string line = command + " >'" + out.string() + "' 2>'" + err.string() + "'";
            execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        Result r;
        int status = 0;
        rusage ru{};
        wait4(pid, &status, 0, &ru);
        r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.peakKb = ru.ru_maxrss;
        r.out = ReadFile(out);
        r.err = ReadFile(err);
        return r;
    }

    // vmk-print on page.png started from a shell, its standard error into err.
    pid_t StartPrint(const fs::path& err) const {
        const pid_t pid = fork();
        if (pid == 0) {
            const std::string line = "exec " + Print() + " " + File("page.png") + " 2>'" + err.string() + "'";
            execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid;
    }
    // A lock of the machine as another process holds it (-1 when it cannot).
    static int HoldLock(const fs::path& file) {
        fs::create_directories(file.parent_path());
        const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd >= 0 && flock(fd, LOCK_EX) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    size_t QueuedJobs() const {
        const auto p = vmk::spool::FindPrinter("VMK731L Printer");
        return p ? p->jobs.size() : 0;
    }
    fs::path TempFolder() const { return vmk::machine::MapWindowsPath("C:\\Windows\\Temp"); }
    size_t TempEntries() const {
        size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(TempFolder())) ++n;
        return n;
    }
};

TEST_F(PrintToolTest, StandardInputAndOutputGiveTheJobOfFiles) {
    ASSERT_EQ(Run(Print() + " -q -o " + File("file.job") + " " + File("page.png")).exit, 0);
    const Result piped = Run(Print() + " -q -o - - < " + File("page.png"));
    ASSERT_EQ(piped.exit, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
    // The same job but for the document's name, which only the data file holds.
    EXPECT_EQ(piped.out, ReadFile(root_ / "file.job"));

    const std::string dump = std::string(VMK_JOBDUMP_TOOL);
    const Result fromFile = Run(dump + " " + File("file.job"));
    ASSERT_EQ(fromFile.exit, 0) << fromFile.err;
    const Result throughPipe = Run(Print() + " -q -o - " + File("page.png") + " | " + dump + " -");
    ASSERT_EQ(throughPipe.exit, 0) << throughPipe.err;
    EXPECT_EQ(throughPipe.out, fromFile.out);
    EXPECT_NE(fromFile.out.find("Event=EndOfPage;"), std::string::npos) << fromFile.out;
    const Result dumpedToFile = Run(dump + " -o " + File("list.txt") + " - < " + File("file.job"));
    ASSERT_EQ(dumpedToFile.exit, 0) << dumpedToFile.err;
    EXPECT_EQ(ReadFile(root_ / "list.txt"), fromFile.out);
}

// --watermark TEXT prints that text (at 600 dpi): its bitmaps are made from it
// before the job, so two texts give two jobs, either unlike the plain page.
TEST_F(PrintToolTest, AWatermarkPrintsItsOwnText) {
    const std::string print = std::string(VMK_PRINT_TOOL) + " --machine '" + root_.string() + "' --paper A5";
    std::vector<std::string> jobs;
    for (const std::string mark : {"", " --watermark ABC", " --watermark XYZ"}) {
        const Result r =
            Run(print + " --mono -q" + mark + " -o " + File("mark.job") + " " + File("page.png"));
        ASSERT_EQ(r.exit, 0) << r.err;
        jobs.push_back(ReadFile(root_ / "mark.job"));
    }
    EXPECT_TRUE(jobs[1] != jobs[0]);
    EXPECT_TRUE(jobs[2] != jobs[0]);
    EXPECT_TRUE(jobs[1] != jobs[2]);
}

// --zoom takes whole percents from 50 to 200, nothing else.
TEST_F(PrintToolTest, TheZoomTakesFiftyToTwoHundredPercent) {
    const struct {
        const char* value;
        int exit;
    } kCases[] = {{"49", 2}, {"50", 0}, {"200", 0}, {"201", 2}, {"1e2", 2}, {"''", 2}};
    for (const auto& c : kCases) {
        const Result r = Run(Print() + " --mono -q --zoom " + c.value + " -o " + File("zoom.job") + " " +
                             File("page.png"));
        EXPECT_EQ(r.exit, c.exit) << c.value << ": " << r.err;
        if (c.exit != 0) {
            EXPECT_NE(r.err.find("--zoom: 50 .. 200 (percent)"), std::string::npos)
                << c.value << ": " << r.err;
        }
    }
}

// The watermark text is read as UTF-8: a byte sequence that is not a
// character, an overlong form included, prints as U+FFFD, never as the
// character it would spell.
TEST_F(PrintToolTest, AWatermarkTextOfBadBytesPrintsReplacementCharacters) {
    const std::string print = std::string(VMK_PRINT_TOOL) + " --machine '" + root_.string() + "' --paper A5";
    auto job = [&](const std::string& text) {
        const Result r = Run(print + " --mono -q --watermark '" + text + "' -o " + File("mark.job") + " " +
                             File("page.png"));
        EXPECT_EQ(r.exit, 0) << r.err;
        return ReadFile(root_ / "mark.job");
    };
    const std::string one = job("X\xEF\xBF\xBDY"), two = job("X\xEF\xBF\xBD\xEF\xBF\xBDY");
    EXPECT_EQ(job("X\xEDY"), one) << "a cut sequence";
    EXPECT_EQ(job("X\xC1\x81Y"), two) << "an overlong A: a bad lead byte, then a lone continuation byte";
    EXPECT_NE(job("XAY"), two);
}

// At 300 dpi the visible watermark has no bitmap (they are made for 600 and
// 1200 dpi) and is not printed: the job is the plain page's, and vmk-print
// says so. The hidden one's bar code prints at any resolution.
TEST_F(PrintToolTest, At300DpiOnlyTheHiddenWatermarkPrints) {
    const std::string print = std::string(VMK_PRINT_TOOL) + " --machine '" + root_.string() + "' --dpi 300";
    std::vector<std::string> jobs, errors;
    for (const std::string mark : {"", " --watermark ABC", " --hidden-watermark ABC"}) {
        const Result r =
            Run(print + " --mono -q" + mark + " -o " + File("mark.job") + " " + File("page.png"));
        ASSERT_EQ(r.exit, 0) << r.err;
        jobs.push_back(ReadFile(root_ / "mark.job"));
        errors.push_back(r.err);
    }
    EXPECT_TRUE(jobs[1] == jobs[0]);
    EXPECT_TRUE(jobs[2] != jobs[0]);
    EXPECT_EQ(errors[1],
              "vmk-print: a visible watermark prints at 600 and 1200 dpi only; this 300 dpi job goes "
              "without it\n");
    EXPECT_EQ(errors[0], "");
    EXPECT_EQ(errors[2], "");
}

TEST_F(PrintToolTest, ProgressLinesGoToStandardErrorAndQuietWithQ) {
    const Result loud =
        Run(Print() + " --colour -o " + File("a.job") + " " + File("page.png") + " " + File("page.png"));
    ASSERT_EQ(loud.exit, 0) << loud.err;
    EXPECT_EQ(loud.out, "");
    EXPECT_EQ(loud.err, "vmk-print: page 1 of 2 sent\nvmk-print: page 2 of 2 sent\n"
                        "vmk-print: job stream written to " +
                            (root_ / "a.job").string() + "\n");
    const Result quiet =
        Run(Print() + " --color -q -o " + File("b.job") + " " + File("page.png") + " " + File("page.png"));
    ASSERT_EQ(quiet.exit, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    // --colour is --color.
    EXPECT_EQ(ReadFile(root_ / "a.job"), ReadFile(root_ / "b.job"));
    // A sample over the maximum is taken and said, quiet or not.
    std::ofstream(root_ / "over.pgm") << "P2 2 1 10 5 11\n";
    const Result clamped = Run(Print() + " -q -o " + File("c.job") + " " + File("over.pgm"));
    ASSERT_EQ(clamped.exit, 0) << clamped.err;
    EXPECT_NE(clamped.err.find("over.pgm: 1 sample above the maximum value 10 taken as 10"),
              std::string::npos)
        << clamped.err;
}

TEST_F(PrintToolTest, EveryHostProgramAnswersHelpOnStandardOutput) {
    for (const char* tool : {VMK_PRINT_TOOL, VMK_JOBDUMP_TOOL, VMK_MACHINE_TOOL, VMK_PRINTER_TOOL,
                             VMK_UI_TOOL, VMK_BENCH_TOOL}) {
        for (const char* flag : {"--help", "-h"}) {
            SCOPED_TRACE(std::string(tool) + " " + flag);
            const Result r = Run(std::string(tool) + " " + flag);
            EXPECT_EQ(r.exit, 0);
            EXPECT_EQ(r.out.rfind("usage: ", 0), 0u) << r.out;
            EXPECT_EQ(r.err, "");
        }
    }
}

TEST_F(PrintToolTest, AToolGivenNoFileSaysSo) {
    const Result print = Run(Print());
    EXPECT_EQ(print.exit, 2);
    EXPECT_NE(print.err.find("no image FILE given"), std::string::npos) << print.err;
    const Result dump = Run(std::string(VMK_JOBDUMP_TOOL));
    EXPECT_EQ(dump.exit, 2);
    EXPECT_NE(dump.err.find("no job stream FILE given (- reads it from standard input)"), std::string::npos)
        << dump.err;
    const Result twice = Run(Print() + " - - < " + File("page.png"));
    EXPECT_EQ(twice.exit, 2);
    EXPECT_NE(twice.err.find("standard input (-) holds one image only"), std::string::npos) << twice.err;
}

// A page that cannot be printed starts no job when its header shows it, and
// cancels the job when its rows do: nothing stays in the queue or in Temp,
// and -o leaves no file.
TEST_F(PrintToolTest, PagesThatCannotPrintLeaveNoJob) {
    fs::create_directory(root_ / "folder");
    // Long enough for its header, but ten samples and blanks.
    std::ofstream(root_ / "short.pgm") << "P2 40 40 255 " << std::string(10, '7') << std::string(4000, ' ');
    struct Case {
        std::string pages;
        const char* why;
    };
    const Case cases[] = {
        {File("page.png") + " " + File("folder"), "folder: is a folder, not an image"},
        {File("page.png") + " " + File("short.pgm"), "short.pgm: cut short at row 1 of 40"},
    };
    const size_t tempBefore = TempEntries();
    for (const Case& c : cases) {
        for (bool toFile : {false, true}) {
            SCOPED_TRACE(c.pages + (toFile ? " -o" : ""));
            const Result r = Run(Print() + (toFile ? " -o " + File("out.job") : "") + " " + c.pages);
            EXPECT_EQ(r.exit, 1);
            EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
            EXPECT_EQ(QueuedJobs(), 0u);
            EXPECT_FALSE(fs::exists(root_ / "out.job"));
            EXPECT_EQ(TempEntries(), tempBefore);
        }
    }
}

// A few bytes that claim a huge image allocate nothing of its size.
TEST_F(PrintToolTest, AHugeHeaderOnAFewBytesKeepsThePeakSmall) {
    // A PNG signature and header of 20000 x 20000 R,G,B, and its end.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) +
                            Chunk("IHDR", std::string("\0\0\x4e\x20\0\0\x4e\x20\x08\x02\0\0\0", 13)) +
                            Chunk("IEND", "");
    struct Case {
        const char* name;
        std::string bytes;
        const char* why;
    };
    const Case cases[] = {
        {"big.ppm", "P6\n32768 32768\n255\n" + std::string(55, '\0'), "each side must be 1 .. 23760"},
        {"short.ppm", "P6\n20000 20000\n255\n" + std::string(55, '\0'), "cut short: 20000 x 20000 pixels"},
        {"short.png", png, "short.png: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(root_ / c.name, std::ios::binary) << c.bytes;
        const Result r = Run("exec " + Print() + " -q " + File(c.name));
        EXPECT_EQ(r.exit, 1);
        EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
        // 20000 x 20000 R,G,B is 1.2 GB; the process stays far below.
        EXPECT_LT(r.peakKb, 200 * 1024);
        EXPECT_EQ(QueuedJobs(), 0u);
    }
}

// SIGTERM while the page waits for its rows on standard input: the job is
// cancelled as the spooler cancels one (deleted from the queue, nothing sent,
// no -o file left) and the plug-in's private Temp folder is gone.
TEST_F(PrintToolTest, SigtermInTheMiddleOfAJobCancelsIt) {
    for (bool toFile : {false, true}) {
        SCOPED_TRACE(toFile ? "-o FILE" : "to the printer");
        int in[2];
        ASSERT_EQ(pipe(in), 0);
        const fs::path err = root_ / "term.err";
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            close(in[0]);
            close(in[1]);
            const std::string line =
                "exec " + Print() + (toFile ? " -o " + File("out.job") : "") + " - 2>'" + err.string() + "'";
            execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        const std::string header = "P6 100 100 255\n";
        const std::string rows(300 * 10, '\x40'); // 10 of the 100 rows
        ASSERT_EQ(write(in[1], header.data(), header.size()), ssize_t(header.size()));
        ASSERT_EQ(write(in[1], rows.data(), rows.size()), ssize_t(rows.size()));
        // The page has begun once the plug-in's private folder exists.
        const fs::path privateFolder = TempFolder() / ("VMK731L-" + std::to_string(pid));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(privateFolder) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(fs::exists(privateFolder));
        EXPECT_EQ(QueuedJobs(), toFile ? 0u : 1u); // spooling
        kill(pid, SIGTERM);
        const int status = WaitOrKill(pid, deadline);
        close(in[1]);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
        EXPECT_NE(ReadFile(err).find("vmk-print: interrupted"), std::string::npos) << ReadFile(err);
        EXPECT_EQ(QueuedJobs(), 0u);
        EXPECT_FALSE(fs::exists(privateFolder));
        EXPECT_FALSE(fs::exists(root_ / "out.job"));
    }
}

// An interrupt while the finished job waits for the port that another process
// holds: the job is deleted from the queue, nothing is sent, the exit is the
// signal's, and the wait does not outlast the interrupt.
TEST_F(PrintToolTest, AnInterruptWhileTheJobWaitsForThePortCancelsIt) {
    const auto printer = vmk::spool::FindPrinter("VMK731L Printer");
    ASSERT_TRUE(printer);
    // The port's lock, as another process's port thread holds it.
    const fs::path lockFile = root_ / "spool" / "ports" / "usb001.lock";
    ASSERT_EQ(printer->port, "USB001");
    const int lock = HoldLock(lockFile);
    ASSERT_GE(lock, 0);
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        const fs::path err = root_ / "wait.err";
        fs::remove(err);
        const pid_t pid = StartPrint(err);
        // The page is in the queue once its progress line is out; then it waits.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (ReadFile(err).find("page 1 of 1 sent") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(QueuedJobs(), 1u);
        kill(pid, sig);
        const int status = WaitOrKill(pid, deadline);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
        EXPECT_NE(ReadFile(err).find("vmk-print: interrupted; job "), std::string::npos) << ReadFile(err);
        EXPECT_NE(ReadFile(err).find(" cancelled while it waited for USB001\n"), std::string::npos)
            << ReadFile(err);
        EXPECT_EQ(ReadFile(err).find(" sent to "), std::string::npos) << ReadFile(err);
        EXPECT_EQ(QueuedJobs(), 0u);
        EXPECT_EQ(TempEntries(), 0u);
    }
    close(lock);
}

// An interrupt while another process has the printer's turn (renders or
// sends a job of it): nothing was queued, nothing is left, the exit is the
// signal's.
TEST_F(PrintToolTest, AnInterruptWhileAnotherJobHasThePrintersTurnQueuesNothing) {
    const fs::path lockFile = root_ / "spool" / "printers" / "vmk731l_smd.dat.lock";
    const int lock = HoldLock(lockFile);
    ASSERT_GE(lock, 0);
    const fs::path err = root_ / "turn.err";
    const pid_t pid = StartPrint(err);
    // It waits once vmk-print (not the shell before it, which has the test's
    // descriptors) has the turn's lock file open.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto waiting = [&] {
        std::error_code ec;
        if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) != fs::canonical(VMK_PRINT_TOOL))
            return false;
        for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
            std::error_code link;
            if (fs::read_symlink(fd.path(), link) == lockFile) return true;
        }
        return false;
    };
    while (!waiting() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(pid, SIGINT);
    const int status = WaitOrKill(pid, deadline);
    close(lock);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
    EXPECT_EQ(ReadFile(err), "vmk-print: interrupted; nothing queued while it waited for VMK731L Printer\n");
    EXPECT_EQ(QueuedJobs(), 0u);
}

// A job that cannot be sent (no printer answers) stays in the queue, and
// vmk-print says which job and which queue; --queue lists it with the
// reason, --cancel takes it out with its bytes.
TEST_F(PrintToolTest, AFailedJobStaysQueuedAndIsListedAndCancelled) {
    const Result failed = Run(Print() + " -q " + File("page.png"));
    EXPECT_EQ(failed.exit, 1);
    EXPECT_NE(failed.err.find("vmk-print: job 1 is not printed: USB001: the USB printer does not answer"),
              std::string::npos)
        << failed.err;
    EXPECT_NE(
        failed.err.find("vmk-print: job 1 stays in the queue of VMK731L Printer: it prints, ahead of the "
                        "next job, once the printer answers again (vmk-print --queue lists the queue, "
                        "vmk-print --cancel 1 cancels the job)\n"),
        std::string::npos)
        << failed.err;
    const std::string queue = std::string(VMK_PRINT_TOOL) + " --machine '" + root_.string() + "'";
    const Result listed = Run(queue + " --queue");
    EXPECT_EQ(listed.exit, 0) << listed.err;
    const auto job = vmk::spool::FindPrinter("VMK731L Printer")->jobs.at(0);
    EXPECT_NE(
        listed.out.find("queue of VMK731L Printer on USB001: 1 job\n  1  error  \"page.png\"  1 page  " +
                        std::to_string(job.size) + " bytes  "),
        std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("\n      USB001: the USB printer does not answer"), std::string::npos)
        << listed.out;
    EXPECT_TRUE(fs::exists(root_ / "spool" / "jobs" / "1.spl"));

    const Result cancelled = Run(queue + " --cancel 1");
    EXPECT_EQ(cancelled.exit, 0) << cancelled.err;
    EXPECT_EQ(cancelled.err, "vmk-print: job 1 cancelled\n");
    EXPECT_EQ(QueuedJobs(), 0u);
    EXPECT_FALSE(fs::exists(root_ / "spool" / "jobs" / "1.spl"));
    EXPECT_EQ(Run(queue + " --queue").out, "queue of VMK731L Printer on USB001: 0 jobs\n");
}

TEST_F(PrintToolTest, TheQueueCommandsRefuseWhatTheyCannotDo) {
    const std::string tool = std::string(VMK_PRINT_TOOL) + " --machine '" + root_.string() + "' ";
    const struct {
        std::string args;
        int exit;
        std::string message;
    } kCases[] = {
        {"--queue " + File("page.png"), 2, "vmk-print: --queue and --cancel take no FILE\n"},
        {"--queue --cancel 1", 2, "vmk-print: --queue and --cancel exclude each other\n"},
        {"--cancel 1x", 2, "vmk-print: --cancel: a job number, as --queue lists it\n"},
        {"--cancel 0", 2, "vmk-print: --cancel: a job number, as --queue lists it\n"},
        {"--cancel 7", 1, "vmk-print: no job 7 in the queue of VMK731L Printer\n"},
        {"--printer Nope --queue", 1, "vmk-print: Nope: no such printer on this machine\n"},
    };
    for (const auto& c : kCases) {
        const Result r = Run(tool + c.args);
        EXPECT_EQ(r.exit, c.exit) << c.args;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.message) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
    }
}

} // namespace
