// Load: eight vmk-print processes at once, five pages each, to the USB printer
// and to the network printer: every page printed in a whole job, each job's
// pages in order, every job the spooler marks printed taken by the printer,
// one print-log row per job naming its own document, pages and copies,
// nothing left in the Windows Temp folder.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "machine/machine_setup.h"
#include "machine/testing.h"
#include "print/render_document.h"
#include "printer/printer_server.h"
#include "printlog/print_log_store.h"
#include "setupapi/devices.h"
#include "setupapi/usb_transport.h"
#include "spool/spool_admin.h"
#include "spool/winspool.h"
#include "win32/windows.h"

extern char** environ;

namespace {

constexpr int kProcesses = 8;
constexpr int kPages = 5;
constexpr int kMarks = kProcesses * kPages;
// Real time for the whole run; the processes are killed after it.
constexpr auto kPatience = std::chrono::seconds(240);

// A page that says who printed it: a 1 x kMarks image, pixel row `mark` black.
vmk::print::PageImage MarkedPage(int mark) {
    vmk::print::PageImage image;
    image.width = 1;
    image.height = kMarks;
    image.rgb.assign(kMarks * 3, 255);
    for (int c = 0; c < 3; ++c) image.rgb[mark * 3 + c] = 0;
    return image;
}

// The mark of a printed page from its black plane as received: the middle of
// its inked rows in kMarks bands of the page's height; -1 when it has none.
int MarkOf(const vmk::printer::Plane& plane) {
    if (plane.width == 0 || plane.height == 0) return -1;
    const size_t rowBytes = plane.RowBytes();
    long first = -1, last = -1;
    for (unsigned long y = 0; y < plane.height && (y + 1) * rowBytes <= plane.bits.size(); ++y) {
        const auto row = plane.bits.begin() + static_cast<std::ptrdiff_t>(y * rowBytes);
        if (std::none_of(row, row + static_cast<std::ptrdiff_t>(rowBytes), [](uint8_t b) { return b != 0; }))
            continue;
        if (first < 0) first = static_cast<long>(y);
        last = static_cast<long>(y);
    }
    if (first < 0) return -1;
    return static_cast<int>((first + last) / 2 * kMarks / static_cast<long>(plane.height));
}

class LoadTest : public vmk::testing::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        std::string error;
        ASSERT_TRUE(vmk::host::InitMachine(root_, {}, &error)) << error;
        for (int mark = 0; mark < kMarks; ++mark)
            ASSERT_TRUE(vmk::print::SavePagePng(Image(mark), MarkedPage(mark), &error)) << error;
        // Each build's print log: the template the data folder holds.
        for (const char* build : {"VMK731L", "VMK731LN"}) {
            const std::string folder = "C:\\Program Files (x86)\\ZEKA\\VMK731L\\";
            ASSERT_TRUE(WritePrivateProfileStringA("FAX", "PrintLog", (folder + build + "_PLg.MDB").c_str(),
                                                   (folder + build + "_SMD.DAT").c_str()));
        }
        tempBefore_ = TempEntries();
    }
    // Everything in the Windows Temp folder, folders too: a private folder
    // left empty is left all the same.
    std::vector<std::string> TempEntries() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e :
             std::filesystem::recursive_directory_iterator(root_ / "drive_c" / "Windows" / "Temp", ec))
            out.push_back(e.path().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> tempBefore_;
    std::filesystem::path Image(int mark) const { return root_ / ("mark-" + std::to_string(mark) + ".png"); }

    // Runs the processes at once and waits for them, within kPatience.
    void PrintFromProcesses(const std::string& printer, uint16_t tcpPort) {
        std::vector<pid_t> pids;
        for (int p = 0; p < kProcesses; ++p) {
            std::vector<std::string> args = {VMK_PRINT_TOOL, "--machine", root_.string(), "--printer",
                                             printer,        "--mono",    "--dpi",        "300",
                                             "--paper",      "A5"};
            if (tcpPort) args.insert(args.end(), {"--tcp-port", std::to_string(tcpPort)});
            for (int page = 0; page < kPages; ++page) args.push_back(Image(p * kPages + page).string());
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            posix_spawn_file_actions_t files;
            posix_spawn_file_actions_init(&files);
            const std::string log = (root_ / ("print-" + std::to_string(p) + ".log")).string();
            posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawn_file_actions_adddup2(&files, 1, 2);
            pid_t pid = 0;
            EXPECT_EQ(posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ), 0);
            posix_spawn_file_actions_destroy(&files);
            if (pid > 0) pids.push_back(pid);
        }
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        std::vector<int> codes;
        while (!pids.empty()) {
            for (auto it = pids.begin(); it != pids.end();) {
                int status = 0;
                if (waitpid(*it, &status, WNOHANG) == *it) {
                    codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
                    it = pids.erase(it);
                } else {
                    ++it;
                }
            }
            if (std::chrono::steady_clock::now() > deadline) {
                for (pid_t pid : pids) kill(pid, SIGKILL);
                for (pid_t pid : pids) waitpid(pid, nullptr, 0);
                FAIL() << pids.size() << " print processes did not end in time";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (int p = 0; p < kProcesses; ++p) {
            std::ifstream in(root_ / ("print-" + std::to_string(p) + ".log"));
            const std::string log((std::istreambuf_iterator<char>(in)), {});
            // The job's own line, not a page's ("page 5 of 5 sent"): the job went out.
            EXPECT_NE(log.find(" pages) sent to "), std::string::npos) << "process " << p << ": " << log;
        }
        EXPECT_EQ(codes, std::vector<int>(kProcesses, 0));
    }

    void ExpectEveryPagePrintedInWholeJobs(const vmk::printer::JobSpool& spool, const std::string& printer) {
        ASSERT_TRUE(spool.WaitForJobs(kProcesses, 30000));
        const auto jobs = spool.Jobs();
        ASSERT_EQ(jobs.size(), static_cast<size_t>(kProcesses));
        std::set<int> senders;
        std::multiset<uint64_t> printedBytes, spooledBytes;
        for (const auto& job : jobs) {
            SCOPED_TRACE("printer job " + std::to_string(job.number));
            EXPECT_TRUE(job.errors.empty()) << job.errors.front().message;
            ASSERT_EQ(job.pages.size(), static_cast<size_t>(kPages));
            const int first = MarkOf(job.pages[0].black);
            ASSERT_GE(first, 0);
            EXPECT_EQ(first % kPages, 0);
            for (int page = 0; page < kPages; ++page) EXPECT_EQ(MarkOf(job.pages[page].black), first + page);
            senders.insert(first / kPages);
            printedBytes.insert(job.bytes);
        }
        EXPECT_EQ(senders.size(), static_cast<size_t>(kProcesses));
        // Every job the spooler marked printed is one the printer took whole.
        const auto queue = vmk::spool::FindPrinter(printer);
        ASSERT_TRUE(queue);
        for (const auto& j : queue->jobs) {
            EXPECT_EQ(j.status & (JOB_STATUS_PRINTED | JOB_STATUS_ERROR),
                      static_cast<uint32_t>(JOB_STATUS_PRINTED))
                << "job " << j.id << ": " << j.statusText;
            spooledBytes.insert(j.size);
        }
        EXPECT_EQ(spooledBytes, printedBytes);
        EXPECT_EQ(TempEntries(), tempBefore_);
        ExpectARowOfItsOwnPerJob(printer);
    }

    // The print log: one row per job, each naming the job's own document (a
    // process's first page) with its pages and copies.
    static void ExpectARowOfItsOwnPerJob(const std::string& printer) {
        vmk::host::PrintLog log;
        std::string error;
        ASSERT_TRUE(vmk::host::ReadPrintLog(printer, &log, &error)) << error;
        const auto column = [&](const std::string& name) {
            const auto it = std::find(log.columns.begin(), log.columns.end(), name);
            return static_cast<size_t>(it - log.columns.begin());
        };
        const size_t document = column("文件名"), pages = column("打印页数"), copies = column("打印份数");
        ASSERT_LT(std::max({document, pages, copies}), log.columns.size());
        std::multiset<std::string> documents, expected;
        for (int p = 0; p < kProcesses; ++p) expected.insert("mark-" + std::to_string(p * kPages) + ".png");
        for (const auto& row : log.rows) {
            documents.insert(row[document]);
            EXPECT_EQ(row[pages], std::to_string(kPages)) << row[document];
            EXPECT_EQ(row[copies], "1") << row[document];
        }
        EXPECT_EQ(documents, expected);
    }
};

TEST_F(LoadTest, EightProcessesToTheUsbPrinter) {
    vmk::printer::JobSpool spool(root_ / "printed", vmk::printer::SecondColour::kRed);
    // The pages are checked as received: the printer writes no page files,
    // which under a loaded sanitizer build made its answers late.
    spool.SetWritePages(false);
    vmk::printer::UsbPrintHandler handler(spool);
    vmk::setupapi::UsbDeviceServer server(vmk::setupapi::SocketPath(vmk::host::kUsbDeviceName), handler);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    PrintFromProcesses("VMK731L Printer", 0);
    ExpectEveryPagePrintedInWholeJobs(spool, "VMK731L Printer");
    server.Stop();
}

TEST_F(LoadTest, EightProcessesToTheNetworkPrinter) {
    vmk::printer::JobSpool spool(root_ / "printed", vmk::printer::SecondColour::kRed);
    // The pages are checked as received: the printer writes no page files,
    // which under a loaded sanitizer build made its answers late.
    spool.SetWritePages(false);
    vmk::printer::TcpJobServer server(spool);
    std::string error;
    ASSERT_TRUE(server.Start(0, &error)) << error;
    PrintFromProcesses("VMK731LN Printer", server.Port());
    ExpectEveryPagePrintedInWholeJobs(spool, "VMK731LN Printer");
    server.Stop();
}

} // namespace
