// vmk-machine pnp: the vendor setup entry of the built library runs in the
// tool, its dialog answered over the control socket as vmk-ui does; init
// gives the machine Windows' lists and the Run key.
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

#include <gtest/gtest.h>

#include "machine/machine_setup.h"
#include "machine/testing.h"
#include "security/access_check.h"
#include "security/aclapi.h"
#include "ui/control_socket.h"
#include "win32/registry.h"
#include "win32/testsupport.h"
#include "win32/windows.h"

// Declared here so that the spawned tool inherits the test's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kDataFolder = "C:\\Program Files (x86)\\ZEKA\\VMK731L";
// Title of the vendor setup dialog, used both to wait for it with "show" and to click its buttons.
constexpr const char* kDialog = "设置打印日志保存路径";

class PnpToolTest : public vmk::testing::MachineTest {
protected:
    // Each test starts on a machine initialised with default options.
    void SetUp() override {
        MachineTest::SetUp();
        std::string error;
        ASSERT_TRUE(vmk::host::InitMachine(root_, {}, &error)) << error;
    }
    // A tool still running (pid_ > 0) is killed and reaped so that no process outlives the test.
    // Finish sets pid_ to 0 once the tool has exited.
    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        MachineTest::TearDown();
    }
    // Starts `vmk-machine pnp` on the machine; its output goes to a file.
    void StartPnp(const std::string& printer) {
        out_ = root_ / "pnp.out";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Opens stdout on out_, truncating it, then duplicates stdout onto stderr, so both streams
        // land in one file.
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::string tool = VMK_MACHINE_TOOL, command = "pnp", dir = root_.string(), option = "--printer";
        std::string name = printer;
        // argv needs non-const char pointers, so each argument is a local string that lives until
        // posix_spawn returns.
        char* argv[] = {tool.data(), command.data(), dir.data(), option.data(), name.data(), nullptr};
        ASSERT_EQ(posix_spawn(&pid_, tool.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    // The socket of the dialog's program once the dialog itself is up: the
    // socket is served before the entry makes its window (real time: a process).
    fs::path WaitForDialog(const std::string& program) {
        // Polls every 20 ms for up to 60 s. An endpoint counts only when it belongs to the given
        // program and answers "show" of the dialog with OK. An empty path means the wait timed
        // out.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            for (const auto& e : vmk::ui::FindControlEndpoints(root_))
                if (e.program == program && Send(e.socket, "show " + vmk::ui::QuoteWord(kDialog)) == "OK")
                    return e.socket;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return {};
    }
    // Turns a reply into "OK", "ERR <error>" or "no answer: <error>" so tests can compare plain
    // strings.
    static std::string Send(const fs::path& socket, const std::string& line) {
        vmk::ui::ControlReply reply;
        std::string error;
        if (!vmk::ui::SendControlCommand(socket, line, reply, error)) return "no answer: " + error;
        return reply.ok ? "OK" : "ERR " + reply.error;
    }
    // The tool's exit status (-1 when it did not end in time) and output.
    std::pair<int, std::string> Finish() {
        int status = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            // WNOHANG makes waitpid poll without blocking, and status is only meaningful once the
            // tool is reaped. On timeout the result is -1, but the output written so far is still
            // returned.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::ifstream in(out_);
        std::stringstream text;
        text << in.rdbuf();
        return {pid_ == 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
    }
    static std::string PrintLog(const char* dataFile) {
        char value[MAX_PATH] = "";
        GetPrivateProfileStringA("FAX", "PrintLog", "<none>", value, sizeof value,
                                 (std::string(kDataFolder) + "\\" + dataFile).c_str());
        return value;
    }

    pid_t pid_ = 0;
    fs::path out_;
};

TEST_F(PnpToolTest, TheFolderDialogIsAnsweredOverTheControlSocket) {
    // No monitor in the data folder here: the entry passes over its start.
    fs::remove(MachinePath(std::string(kDataFolder) + "\\VMK731L_PSM.EXE"));
    fs::create_directories(MachinePath("C:\\Logs"));
    // The script answers the folder dialog with C:\Logs. After the browse and confirm clicks, the
    // log path becomes that folder plus VMK731L_PLg.MDB, and the log file must be hidden and
    // system.
    std::ofstream(root_ / "ui" / "commdlg-script") << "folder C:\\Logs\n";
    StartPnp("VMK731L Printer");
    const fs::path socket = WaitForDialog("VMK731L_VND_6");
    ASSERT_FALSE(socket.empty());
    EXPECT_EQ(Send(socket, "click 设置打印日志保存路径 浏览"), "OK");
    EXPECT_EQ(Send(socket, "click 设置打印日志保存路径 确定"), "OK");
    const auto [status, out] = Finish();
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("print log: C:\\Logs\\VMK731L_PLg.MDB"), std::string::npos) << out;
    EXPECT_EQ(PrintLog("VMK731L_SMD.DAT"), "C:\\Logs\\VMK731L_PLg.MDB");
    EXPECT_EQ(GetFileAttributesA("C:\\Logs\\VMK731L_PLg.MDB"),
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
}

TEST_F(PnpToolTest, TheNetworkPrinterRunsItsOwnBuildsLibrary) {
    fs::remove(MachinePath(std::string(kDataFolder) + "\\VMK731LN_PSM.EXE"));
    StartPnp("VMK731LN Printer");
    const fs::path socket = WaitForDialog("VMK731LN_VND_6");
    ASSERT_FALSE(socket.empty());
    // Cancelling leaves the default path in the data folder in the network printer's own SMD.DAT.
    // The USB printer's SMD.DAT never gains the key.
    EXPECT_EQ(Send(socket, "click 设置打印日志保存路径 取消"), "OK");
    const auto [status, out] = Finish();
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(PrintLog("VMK731LN_SMD.DAT"), std::string(kDataFolder) + "\\VMK731LN_PLg.MDB");
    EXPECT_EQ(PrintLog("VMK731L_SMD.DAT"), "<none>");
}

TEST_F(PnpToolTest, RequestsItCannotRunFailWithAReason) {
    // With the USB vendor library removed, running pnp without --printer reports that library as
    // not installed. Failures to run exit 1, while misused options exit 2.
    fs::remove(MachinePath("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\VMK731L_VND_6.DLL"));
    struct Case {
        std::string args;
        int status;
        const char* says;
    } cases[] = {
        {"pnp '" + root_.string() + "' --printer 'Other Printer'", 1,
         "no vendor setup for \"Other Printer\""},
        {"pnp '" + root_.string() + "'", 1, "VMK731L_VND_6.DLL is not installed"},
        {"pnp /nonexistent/machine", 1, "no machine in /nonexistent/machine"},
        {"pnp '" + root_.string() + "' --output x", 2, "pnp takes only --printer"},
        {"show '" + root_.string() + "' --printer x", 2, "--printer belongs to pnp"},
    };
    for (const auto& c : cases) {
        const std::string command = std::string("'") + VMK_MACHINE_TOOL + "' " + c.args + " 2>&1";
        FILE* p = popen(command.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char buf[512];
        while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        const int status = pclose(p);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.status) << c.args << "\n" << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.args << "\n" << out;
    }
}

TEST_F(PnpToolTest, InitGivesTheFoldersWindowsListsAndTheProgramsTheirOwn) {
    HKEY key = nullptr;
    // The Run key must exist and open with full access before the test switches to the guest user.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", 0,
                            KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_TRUE(vmk::security::SetStandardUser("guest", true));
    vmk::win32::SetUserName("guest");
    EXPECT_FALSE(
        WritePrivateProfileStringA("a", "b", "c", (std::string(kDataFolder) + "\\VMK731L_SMD.DAT").c_str()));
    // As guest, each program must be readable but not deletable.
    for (const char* program : {"VMK731L_PSM.EXE", "VMK731L_EXEPrintLog.DLL"}) {
        const std::string path = std::string(kDataFolder) + "\\" + program;
        HANDLE h =
            CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << program;
        CloseHandle(h);
        EXPECT_FALSE(DeleteFileA(path.c_str())) << program;
        // A list of its own, which no grant on the folder reaches.
        PACL dacl = nullptr;
        PSECURITY_DESCRIPTOR sd = nullptr;
        ASSERT_EQ(GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                        nullptr, &dacl, nullptr, &sd),
                  static_cast<DWORD>(ERROR_SUCCESS));
        // GetNamedSecurityInfoA returns a self-relative descriptor. SE_DACL_PROTECTED in its
        // control bits means the file's list takes nothing inherited from the folder.
        EXPECT_TRUE(static_cast<SECURITY_DESCRIPTOR_RELATIVE*>(sd)->Control & SE_DACL_PROTECTED) << program;
        LocalFree(sd);
    }
    // Even as guest, win.ini stays writable.
    EXPECT_TRUE(WriteProfileStringA("DRVSTM", "StmInUse", "0"));
}

} // namespace
