// vmk-properties as run from a shell, driven over its control socket with
// vmk-ui: the watermark set on page 113 and in dialog 129 is saved, and
// vmk-print of a page without page options then prints it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "machine/machine_setup.h"
#include "machine/testing.h"
#include "printer/job_sink.h"
#include "properties/tests/watermark_steps.h"
#include "ui/control_socket.h"
#include "win32/windows.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

class PropertiesToolTest : public vmk::testing::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        std::string error;
        ASSERT_TRUE(vmk::host::InitMachine(root_, {}, &error)) << error;
        // A white A4-sized page: what prints on it is the watermark alone.
        page_ = root_ / "white.pbm";
        std::ofstream out(page_, std::ios::binary);
        out << "P4\n16 16\n" << std::string(2 * 16, '\0');
    }
    void TearDown() override {
        for (pid_t& pid : pids_)
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        MachineTest::TearDown();
    }
    // Starts a tool with its output in a file; the index of its process.
    size_t Start(std::vector<std::string> args, const fs::path& out) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        pids_.push_back(pid);
        return pids_.size() - 1;
    }
    // The tool's exit status (-1 when it did not end in time: a real process) and output.
    std::pair<int, std::string> Finish(size_t index, const fs::path& out) {
        int status = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(pids_[index], &status, WNOHANG) == pids_[index]) {
                pids_[index] = 0;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::ifstream in(out);
        std::stringstream text;
        text << in.rdbuf();
        return {pids_[index] == 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
    }
    // vmk-ui with the machine, as from a shell; its exit status and output.
    std::pair<int, std::string> Ui(std::vector<std::string> args) {
        const fs::path out = root_ / "ui.out";
        args.insert(args.begin(), {VMK_UI_TOOL, "--machine", root_.string(), "--program", "vmk-properties"});
        return Finish(Start(args, out), out);
    }
    // vmk-print of the white page into a file; the decoded job.
    vmk::printer::JobResult Print() {
        const fs::path out = root_ / "print.out", job = root_ / "job.bin";
        const auto [status, text] = Finish(
            Start({VMK_PRINT_TOOL, "--machine", root_.string(), "-q", "-o", job.string(), page_.string()},
                  out),
            out);
        EXPECT_EQ(status, 0) << text;
        std::ifstream in(job, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        vmk::printer::SinkOptions options;
        return vmk::printer::PrintJob(bytes.str(), options);
    }
    std::string Data(const char* section, const char* key) {
        char value[260] = "";
        GetPrivateProfileStringA(section, key, "(none)", value, sizeof value,
                                 "C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731L_SMD.DAT");
        return value;
    }

    fs::path page_;
    std::vector<pid_t> pids_;
};

TEST_F(PropertiesToolTest, AWatermarkSetInThePreferencesPrintsOnAPageWithoutPageOptions) {
    // Before: the white page prints no black.
    const auto before = Print();
    ASSERT_TRUE(before.ok) << before.report;
    ASSERT_EQ(before.pages.size(), 1u);
    EXPECT_FALSE(before.pages[0].hasBlack);

    const fs::path out = root_ / "properties.out";
    const size_t tool = Start({VMK_PROPERTIES_TOOL, "--machine", root_.string()}, out);
    EXPECT_EQ(Ui({"wait"}).first, 0);
    for (const std::vector<std::string>& step : vmk::testing::WatermarkSteps("TOP SECRET")) {
        const auto [status, text] = Ui(step);
        ASSERT_EQ(status, 0) << step[0] << " " << step.back() << ": " << text;
    }
    const auto [status, text] = Finish(tool, out);
    ASSERT_EQ(status, 0) << text;
    EXPECT_EQ(text, "saved\n");

    const auto after = Print();
    ASSERT_TRUE(after.ok) << after.report;
    ASSERT_EQ(after.pages.size(), 1u);
    EXPECT_TRUE(after.pages[0].hasBlack); // the watermark on the black plane
    EXPECT_TRUE(after.pages[0].black.HasInk());
    EXPECT_EQ(Data("WaterMark", "printing"), "1");
    EXPECT_EQ(Data("WaterMark", "text"), "TOP SECRET");
    EXPECT_EQ(Data("JobInfo", "WaterMark"), "1");
}

TEST_F(PropertiesToolTest, CancelSavesNothingAndBadRequestsFailWithAReason) {
    const fs::path out = root_ / "properties.out";
    const size_t tool = Start({VMK_PROPERTIES_TOOL, "--machine", root_.string(), "--printer-sheet"}, out);
    EXPECT_EQ(Ui({"wait"}).first, 0);
    EXPECT_EQ(Ui({"click", "VMK731L Printer Properties", "cancel"}).first, 0);
    const auto [status, text] = Finish(tool, out);
    EXPECT_EQ(status, 0) << text;
    EXPECT_EQ(text, "cancelled\n");

    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    } const cases[] = {
        {{"--printer", "Other Printer"}, 1, "Other Printer: no such printer on this machine"},
        {{"extra"}, 2, "unexpected argument \"extra\""},
        {{"--bogus"}, 2, "--bogus"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {VMK_PROPERTIES_TOOL, "--machine", root_.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const fs::path o = root_ / "bad.out";
        const auto [s, t] = Finish(Start(args, o), o);
        EXPECT_EQ(s, c.status) << t;
        EXPECT_NE(t.find(c.says), std::string::npos) << t;
    }
    // The printer's own build's plug-in, and a plug-in that is not there is named.
    fs::remove(MachinePath("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\VMK731LN_PUI.so"));
    const fs::path o = root_ / "missing.out";
    const auto [s, t] = Finish(
        Start({VMK_PROPERTIES_TOOL, "--machine", root_.string(), "--printer", "VMK731LN Printer"}, o), o);
    EXPECT_EQ(s, 1) << t;
    EXPECT_NE(t.find("vmk-properties: C:\\Windows\\System32\\spool\\drivers\\x64\\3\\VMK731LN_PUI.so: "),
              std::string::npos)
        << t;
}

} // namespace
