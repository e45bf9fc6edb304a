// The printer sheet of the built programs as a person runs it: a fresh machine
// (vmk-machine init, Plug and Play's last step for the print log), the printer
// as its own process, vmk-properties --printer-sheet driven with vmk-ui: the
// fingerprint page unlocked with the build's initial password, a fingerprint
// registered and listed, the lock password changed; then a printed job's row
// is still recorded, in a print log that opens only with the new password.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "db/store.h"
#include "machine/machine.h"
#include "machine/testing.h"
#include "vmk_ui.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A child process that is stopped and reaped on every path.
class Child {
public:
    Child(const std::string& program, const std::vector<std::string>& args,
          const std::vector<std::string>& env, const std::filesystem::path& output) {
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(127);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
            }
            execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        if (fd >= 0) ::close(fd);
    }
    ~Child() { Stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool Running() {
        if (pid_ <= 0 || exited_) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            status_ = status;
        }
        return !exited_;
    }
    int WaitExit(int timeoutMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Running() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!exited_) return -1;
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    }
    void Stop() {
        if (!Running()) return;
        kill(pid_, SIGTERM);
        if (WaitExit(5000) >= 0) return;
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        exited_ = true;
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
};

std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (done()) return true;
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

class PrinterSheetEndToEnd : public vmk::testing::MachineTest {
protected:
    std::vector<std::string> Env() const {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            if (v.rfind("VMK731L_MACHINE=", 0) == 0 || v.rfind("VMK731L_CLOCK=", 0) == 0) continue;
            env.push_back(v);
        }
        env.push_back("VMK731L_MACHINE=" + root_.string());
        return env;
    }
    int Run(const std::string& program, const std::vector<std::string>& args, std::string* out = nullptr) {
        Child c(program, args, Env(), root_ / "tool.out");
        const int code = c.WaitExit(60000);
        if (out) *out = ReadFile(root_ / "tool.out");
        return code;
    }
    // vmk-ui against one program, through the tool's own code.
    bool Ui(const std::string& program, std::vector<std::string> args, std::string* out = nullptr) {
        args.insert(args.begin(),
                    {"vmk-ui", "--machine", root_.string(), "--program", program, "--timeout", "30000"});
        std::vector<const char*> argv;
        for (const auto& a : args) argv.push_back(a.c_str());
        std::ostringstream o, e;
        const int code = vmk::hostui::RunVmkUi(static_cast<int>(argv.size()), argv.data(), o, e);
        if (out) *out = o.str() + e.str();
        if (code != 0) ADD_FAILURE() << "vmk-ui " << args[6] << ": " << e.str();
        return code == 0;
    }
    bool Sheet(std::vector<std::string> args, std::string* out = nullptr) {
        return Ui("vmk-properties", std::move(args), out);
    }
};

TEST_F(PrinterSheetEndToEnd, TheLockGuardsTheFingerprintsAndItsPasswordBecomesThePrintLogs) {
    const std::string root = root_.string();
    std::string out;
    ASSERT_EQ(Run(VMK_MACHINE_TOOL, {"init", root, "--deliverables", VMK_DELIVERABLE_DIR}, &out), 0) << out;
    Child printer(VMK_PRINTER_TOOL, {"--machine", root, "-o", (root_ / "printed").string()}, Env(),
                  root_ / "printer.out");
    ASSERT_TRUE(
        WaitFor([&] { return std::filesystem::exists(root_ / "devices" / "usb" / "vmk731l.sock"); }, 20000))
        << ReadFile(root_ / "printer.out");

    // Plug and Play's last step puts the print log in C:\PrintLog.
    std::filesystem::create_directories(root_ / "drive_c" / "PrintLog");
    std::ofstream(root_ / "ui" / "commdlg-script") << "folder C:\\PrintLog\n";
    {
        Child pnp(VMK_MACHINE_TOOL, {"pnp", root}, Env(), root_ / "pnp.out");
        ASSERT_TRUE(Ui("VMK731L_VND_6", {"wait"}));
        ASSERT_TRUE(Ui("VMK731L_VND_6", {"click", "设置打印日志保存路径", "浏览"}));
        ASSERT_TRUE(Ui("VMK731L_VND_6", {"click", "设置打印日志保存路径", "确定"}));
        ASSERT_EQ(pnp.WaitExit(60000), 0) << ReadFile(root_ / "pnp.out");
    }
    const auto database = root_ / "drive_c" / "PrintLog" / "VMK731L_PLg.MDB";
    ASSERT_TRUE(std::filesystem::exists(database));

    Child sheet(VMK_PROPERTIES_TOOL, {"--machine", root, "--printer-sheet"}, Env(), root_ / "sheet.out");
    ASSERT_TRUE(Sheet({"wait"})) << ReadFile(root_ / "sheet.out");
    std::string list;
    ASSERT_TRUE(Sheet({"list"}, &list));
    ASSERT_TRUE(Sheet({"tab", "VMK731L Printer Properties", "指纹识别"})) << list;
    ASSERT_TRUE(Sheet({"click", "Paper/Quality", "1126"}));
    ASSERT_TRUE(Sheet({"type", "管理员权限认证", "1530", "8062"}));
    ASSERT_TRUE(Sheet({"click", "管理员权限认证", "1531"}));
    ASSERT_TRUE(Sheet({"type", "Paper/Quality", "1526", "Tom"}));
    ASSERT_TRUE(Sheet({"click", "Paper/Quality", "1520"}));
    ASSERT_TRUE(Sheet({"click", "Paper/Quality", "1538"}));
    std::string page;
    ASSERT_TRUE(Sheet({"show", "Paper/Quality"}, &page));
    EXPECT_NE(page.find("items=[\"Tom\"]"), std::string::npos) << page;
    ASSERT_TRUE(Sheet({"click", "Paper/Quality", "1539"}));
    ASSERT_TRUE(Sheet({"type", "更改密码", "1533", "8062"}));
    ASSERT_TRUE(Sheet({"type", "更改密码", "1534", "Neu2027"}));
    ASSERT_TRUE(Sheet({"type", "更改密码", "1535", "Neu2027"}));
    ASSERT_TRUE(Sheet({"click", "更改密码", "1536"}));
    ASSERT_TRUE(Sheet({"click", "VMK731L Printer Properties", "ok"}));
    ASSERT_EQ(sheet.WaitExit(30000), 0) << ReadFile(root_ / "sheet.out");
    EXPECT_NE(ReadFile(root_ / "ui" / "msgbox.log").find("密码修改成功"), std::string::npos);

    // A job printed afterwards is recorded, in a print log only the new password opens.
    ASSERT_EQ(Run(VMK_PRINT_TOOL, {"--machine", root, "-q", "--mono", VMK_SAMPLE_PAGE}, &out), 0) << out;
    ASSERT_EQ(Run(VMK_PRINTLOG_TOOL, {"--machine", root, "show"}, &out), 0) << out;
    EXPECT_NE(out.find("(1 rows)"), std::string::npos) << out;
    EXPECT_NE(out.find("mono-page.png"), std::string::npos) << out;
    vmk::db::Error error;
    EXPECT_TRUE(vmk::db::Store::Open(database, "Neu2027", {}, &error)) << error.text;
    EXPECT_FALSE(vmk::db::Store::Open(database, "40719373", {}, &error));
}

} // namespace
