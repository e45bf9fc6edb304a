// The built VMK731LSetup as a user starts it: it records the port in use and
// ends with exit code 0 without showing anything; a second copy ends at once.
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "setup_fixture.h"

extern char** environ;

namespace {

using setup_test::SetupTest;

class StartPathTest : public SetupTest {
protected:
    // Runs the program on this machine; its exit code, or -1 when it did not end in time.
    int RunSetup() {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "VMK731L_", 8) != 0) env.emplace_back(*e);
        env.push_back("VMK731L_MACHINE=" + root_.string());
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = VMK_SETUP_PROGRAM;
        char* argv[] = {program.data(), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -2;
        // A real process: a generous limit of real time.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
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

} // namespace
