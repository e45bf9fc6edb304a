// The built VMK731LSetup as a user starts it: it records the port in use and
// ends with exit code 0 without showing anything; a second copy ends at once.
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "e2e_fixture.h"
#include "setup_fixture.h"

namespace {

using setup_test::SetupTest;

class StartPathTest : public SetupTest {
protected:
    // Starts the program on this machine with extra environment entries.
    pid_t StartSetup(const std::vector<std::string>& extra = {}) {
        return setup_test::Spawn({VMK_SETUP_PROGRAM}, setup_test::MachineEnvironment(root_, extra));
    }
    // Its exit code, or -1 when it did not end in time (a real process: a
    // generous limit of real time).
    static int WaitEnd(pid_t pid) { return setup_test::WaitExit(pid, 60); }
    int RunSetup() {
        const pid_t pid = StartSetup();
        return pid > 0 ? WaitEnd(pid) : -2;
    }
    bool Ui(std::vector<std::string> args, std::string* out = nullptr) {
        return setup_test::SetupUi(root_, std::move(args), out);
    }
    std::vector<std::string> UiFiles() {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(root_ / "ui", ec))
            out.push_back(e.path().filename().string());
        return out;
    }
};

TEST_F(StartPathTest, AStartRecordsThePortInUseAndEndsWithoutAWord) {
    AddPrinter("VMK731LN Printer", "VMK731LN Printer", "IP_192.168.0.20");
    AddJob("VMK731LN Printer");
    EXPECT_EQ(RunSetup(), 0);
    EXPECT_EQ(WinIni("DRVSTM_VMK731LN", "PrintPortInUse"), "192.168.0.20");
    for (const auto& f : UiFiles()) EXPECT_EQ(f.find(".sock"), std::string::npos) << f; // its socket is gone
}

TEST_F(StartPathTest, ASecondCopyEndsAtOnceAndChangesNothing) {
    AddPrinter("VMK731LN Printer", "VMK731LN Printer", "IP_192.168.0.20");
    AddJob("VMK731LN Printer");
    HANDLE running = CreateMutexA(nullptr, FALSE, "H/QX4519Setup.exe"); // the first copy
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(RunSetup(), 0);
    EXPECT_EQ(WinIni("DRVSTM_VMK731LN", "PrintPortInUse"), "(none)");
    CloseHandle(running);
}

// The README's walk: the wizard of the program on a machine with nothing
// installed, driven on its control socket, to the install step; Cancel in the
// address dialog ends the program with exit code 0 and closes its socket.
TEST_F(StartPathTest, TheWizardIsWalkedToTheInstallStepOnItsControlSocket) {
    const pid_t pid = StartSetup({"VMK731L_SETUP_WIZARD=1"});
    ASSERT_GT(pid, 0);
    const std::string wizard = "VMK731L Printer驱动安装/卸载向导";
    std::string out;
    EXPECT_TRUE(Ui({"wait"}));
    EXPECT_TRUE(Ui({"show", wizard}, &out));
    EXPECT_NE(out.find("text=\"&Next >\" visible=1 enabled=1"), std::string::npos);
    EXPECT_TRUE(Ui({"click", wizard, "&Next >"}));
    EXPECT_TRUE(Ui({"show", wizard}, &out));
    EXPECT_NE(out.find("text=\"安装网络打印驱动\""), std::string::npos);
    EXPECT_TRUE(Ui({"click", wizard, "1026"}));
    EXPECT_TRUE(Ui({"click", wizard, "&Next >"}));
    bool asked = false;
    for (int i = 0; i < 200 && !asked; ++i) {
        asked = Ui({"show", "设置网络打印机"}, &out);
        if (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(asked);
    EXPECT_NE(out.find("class=\"SysIPAddress32\""), std::string::npos);
    Ui({"click", "设置网络打印机", "2"});
    EXPECT_EQ(WaitEnd(pid), 0);
    for (const auto& f : UiFiles()) EXPECT_EQ(f.find(".sock"), std::string::npos) << f;
}

} // namespace
