// The built VMK731L_PSM as a person runs it: a fresh machine from vmk-machine,
// the printer as its own process (vmk-printer) scripted from the shell, the
// monitor driven through its control socket with vmk-ui's client, on the real
// clock (one refresh every 3000 ms).
#include <signal.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/program_run.h"
#include "machine/machine.h"
#include "setupapi/devices.h"
#include "win32/convert.h"
#include "win32/windows.h"

#include "qcl_y5.h"
#include "quil_usb.h"
#include "status_table.h"

namespace {

using service_test::Child;
using service_test::ReadFile;
using service_test::WaitFor;
using Controls = service_test::ShownControls;

constexpr const char* kCaption = "VMK731L Printer状态监视";
constexpr const char* kProgram = "VMK731L_PSM";
// Real-time bounds around the real processes: several 3000 ms refreshes, or a
// start or an exit, with room for a machine loaded by other builds.
constexpr int kRefreshWaitMs = 60000;
constexpr int kProcessWaitMs = 60000;

class MonitorEndToEnd : public service_test::ProgramTest {
protected:
    // vmk-ui against the monitor.
    bool Ui(std::vector<std::string> args) { return ProgramTest::Ui(kProgram, std::move(args)); }
    Controls Window() { return Show(kProgram, kCaption); }
    // Polls the window until its title (1402) reads title; the last state seen.
    bool WaitForTitle(const std::string& title, Controls* seen) {
        return WaitFor(
            [&] {
                *seen = Window();
                return (*seen)[1402]["text"] == title;
            },
            kRefreshWaitMs);
    }
    // Buttons 1424..1427 as "1" shown, "0" hidden.
    static std::string Buttons(Controls& c) {
        std::string s;
        for (int id = 1424; id <= 1427; id++) s += c[id]["visible"] == "1" ? '1' : '0';
        return s;
    }
    std::string Data(const char* section, const char* key) {
        char buf[256];
        GetPrivateProfileStringA(section, key, "<none>", buf, sizeof buf, qcl_->DataFilePath());
        return buf;
    }
    std::string Ini(const char* key) {
        char buf[64];
        GetProfileStringA("DRVSTM", key, "<none>", buf, sizeof buf);
        return buf;
    }
    // The shipped status text, as the monitor shows it (UTF-8).
    std::string StatusText(const char* key) {
        char buf[512];
        GetPrivateProfileStringA("FW_MSG", key, "<none>", buf, sizeof buf, qcl_->ResourceFilePath());
        return vmk::win32::AnsiToUtf8(buf);
    }
    std::vector<std::string> Requests() {
        std::vector<std::string> out;
        std::istringstream lines(ReadFile(root_ / "commands.log"));
        for (std::string line; std::getline(lines, line);)
            if (line != "Status?") out.push_back(line);
        return out;
    }

    // A machine from vmk-machine init, with the monitor's objects to read it.
    void InitMonitorMachine() {
        ASSERT_NO_FATAL_FAILURE(InitMachine(VMK_MACHINE_TOOL));
        channel_ = std::make_unique<CQuilUsb>();
        qcl_ = std::make_unique<CQCL_Y5>(channel_.get());
    }
    // vmk-printer with printerArgs, then the monitor, each once it serves.
    void StartPrinterAndMonitor(std::vector<std::string> printerArgs) {
        printerArgs.insert(printerArgs.begin(), {"--machine", root_.string()});
        printer_ = std::make_unique<Child>(VMK_PRINTER_TOOL, printerArgs, Env(), root_ / "printer.out");
        ASSERT_GT(printer_->Pid(), 0);
        ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(vmk::setupapi::SocketPath("vmk731l")); },
                            kProcessWaitMs))
            << ReadFile(root_ / "printer.out");
        monitor_ = std::make_unique<Child>(VMK_PSM_PROGRAM, std::vector<std::string>{}, Env(),
                                           root_ / "monitor.out");
        ASSERT_GT(monitor_->Pid(), 0);
        ASSERT_TRUE(Ui({"--timeout", std::to_string(kProcessWaitMs), "wait"}))
            << ReadFile(root_ / "monitor.out");
    }
    void TearDown() override {
        monitor_.reset();
        printer_.reset();
        ProgramTest::TearDown();
    }

    std::unique_ptr<CQuilUsb> channel_;
    std::unique_ptr<CQCL_Y5> qcl_;
    std::unique_ptr<Child> printer_;
    std::unique_ptr<Child> monitor_;
};

TEST_F(MonitorEndToEnd, OperatorAnswersAPaperProblemOfTheRunningPrinter) {
    ASSERT_NO_FATAL_FAILURE(InitMonitorMachine());
    const std::string mismatch = StatusText("V_SIZE_TYPE_ERR"), jam = StatusText("V_FEED_JAM"),
                      printing = StatusText("V_PRINTING");
    ASSERT_NE(mismatch, "<none>");

    // A job is held in the printer (the language monitor's flag) and it stops on the paper size.
    ASSERT_EQ(Run(VMK_PRINTER_TOOL, {"status", "--machine", root_.string(), "--printing", "mismatch"}), 0);
    ASSERT_EQ(Data("DRVSPA", "Printing"), "1");
    ASSERT_NO_FATAL_FAILURE(StartPrinterAndMonitor({"--log", (root_ / "commands.log").string()}));
    Child& monitor = *monitor_;

    Controls w;
    ASSERT_TRUE(WaitForTitle(mismatch, &w)) << "title: " << w[1402]["text"];
    EXPECT_EQ(w[1403]["text"].rfind(StatusText("V_SIZE_TYPE_ERRi1"), 0), 0u) << w[1403]["text"];
    EXPECT_EQ(w[1403]["color"], "#0000FF");
    EXPECT_EQ(Buttons(w), "1010"); // continue and cancel while printing
    EXPECT_EQ(Data("DRVMSG", "msgWorking"), "1");

    // A second start of the same user leaves at once; the first keeps watching.
    {
        Child second(VMK_PSM_PROGRAM, {}, Env(), root_ / "second.out");
        EXPECT_EQ(second.WaitExit(kProcessWaitMs), 0) << ReadFile(root_ / "second.out");
        EXPECT_EQ(Ini("StmInUse"), "0");
        EXPECT_TRUE(monitor.Running());
    }

    // Continue: the printer is told to go on with the paper it has.
    ASSERT_TRUE(Ui({"click", kCaption, "1424"}));
    ASSERT_TRUE(WaitForTitle(printing, &w)) << "title: " << w[1402]["text"];
    EXPECT_EQ(Requests(), std::vector<std::string>{"MismatchPageAdd?"});
    EXPECT_EQ(Data("DRVMSG", "msgResult"), "1");
    EXPECT_EQ(Data("DRVMSG", "msgRun"), "0");
    EXPECT_EQ(Data("DRVMSG", "msgCode"), "1001");

    // The running printer is put into a paper jam from the shell; the next refresh shows it.
    ASSERT_EQ(Run(VMK_PRINTER_TOOL, {"status", "--machine", root_.string(), "jam"}), 0);
    ASSERT_TRUE(WaitForTitle(jam, &w)) << "title: " << w[1402]["text"];
    EXPECT_EQ(Buttons(w), "1010");
    ASSERT_TRUE(Ui({"click", kCaption, "1424"}));
    ASSERT_TRUE(WaitForTitle(printing, &w)) << "title: " << w[1402]["text"];
    EXPECT_EQ(Requests(), (std::vector<std::string>{"MismatchPageAdd?", "RetryCurrentPage?"}));
    EXPECT_EQ(Data("DRVMSG", "msgResult"), "0");
    EXPECT_EQ(Data("DRVMSG", "msgRun"), "0");

    // Quit from the tray menu: the monitor ends cleanly and leaves msgWorking as it was.
    ASSERT_TRUE(Ui({"menu", "退出"}));
    EXPECT_EQ(monitor.WaitExit(kProcessWaitMs), 0) << ReadFile(root_ / "monitor.out");
    EXPECT_EQ(Data("DRVMSG", "msgWorking"), "1");
    EXPECT_EQ(Ini("PgmCode"), "0");
}

// A printer whose process is stopped (kill -STOP): the window tells of the
// lost link within a refresh or two and answers every request meanwhile (each
// shows the window); the printer going on again is seen at a refresh after.
TEST_F(MonitorEndToEnd, AStoppedPrinterLeavesTheWindowAnswering) {
    ASSERT_NO_FATAL_FAILURE(InitMonitorMachine());
    const std::string jam = StatusText("V_FEED_JAM");
    const std::string lost = StatusText(StatusMessageKeys[StatusTable[FindStatusRow(5001)].sMsgIndex]);
    ASSERT_NE(lost, "<none>");
    ASSERT_EQ(Run(VMK_PRINTER_TOOL, {"status", "--machine", root_.string(), "--printing", "jam"}), 0);
    ASSERT_NO_FATAL_FAILURE(StartPrinterAndMonitor({}));
    Controls w;
    ASSERT_TRUE(WaitForTitle(jam, &w)) << "title: " << w[1402]["text"];

    ASSERT_EQ(kill(printer_->Pid(), SIGSTOP), 0);
    int unanswered = 0;
    const bool told = WaitFor(
        [&] {
            w = Window();
            unanswered += w.empty();
            return w[1402]["text"] == lost;
        },
        kRefreshWaitMs);
    kill(printer_->Pid(), SIGCONT);
    EXPECT_TRUE(told) << "title: " << w[1402]["text"];
    EXPECT_EQ(unanswered, 0);
    ASSERT_TRUE(WaitForTitle(jam, &w)) << "title: " << w[1402]["text"];

    ASSERT_TRUE(Ui({"menu", "退出"}));
    EXPECT_EQ(monitor_->WaitExit(kProcessWaitMs), 0) << ReadFile(root_ / "monitor.out");
}

} // namespace
