// The built VMK731L_PSM as a person runs it: a fresh machine from vmk-machine,
// the printer as its own process (vmk-printer) scripted from the shell, the
// monitor driven through its control socket with vmk-ui's client, on the real
// clock (one refresh every 3000 ms).
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "machine/machine.h"
#include "machine/testing.h"
#include "setupapi/devices.h"
#include "vmk_ui.h"
#include "win32/convert.h"
#include "win32/windows.h"

#include "qcl_y5.h"
#include "quil_usb.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kCaption = "VMK731L Printer状态监视";
constexpr int kRefreshWaitMs = 20000; // several 3000 ms refreshes, with room for a loaded machine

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
            // Ends with the test process too, should that die before it can stop the child.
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

    pid_t Pid() const { return pid_; }
    bool Running() {
        if (pid_ <= 0 || exited_) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            status_ = status;
        }
        return !exited_;
    }
    // The exit code once the process ended within timeoutMs, else -1.
    int WaitExit(int timeoutMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Running() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!exited_) return -1;
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    }
    // SIGTERM, then SIGKILL when it does not end.
    void Stop() {
        if (!Running()) return;
        kill(pid_, SIGTERM);
        if (WaitExit(5000) >= 0) return;
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        exited_ = true;
        status_ = status;
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
};

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (done()) return true;
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The attributes of one "control" line of vmk-ui show: id -> key -> value.
using Controls = std::map<int, std::map<std::string, std::string>>;

Controls ParseShow(const std::string& text) {
    Controls controls;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("control ", 0) != 0) continue;
        const int id = std::atoi(line.c_str() + 8);
        auto& attrs = controls[id];
        size_t i = 0;
        while ((i = line.find('=', i)) != std::string::npos) {
            size_t k = line.rfind(' ', i);
            const std::string key = line.substr(k + 1, i - k - 1);
            std::string value;
            size_t j = i + 1;
            if (j < line.size() && line[j] == '"') {
                for (++j; j < line.size() && line[j] != '"'; ++j) {
                    if (line[j] == '\\' && j + 1 < line.size()) {
                        const char e = line[++j];
                        value += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
                    } else {
                        value += line[j];
                    }
                }
                ++j;
            } else {
                while (j < line.size() && line[j] != ' ') value += line[j++];
            }
            attrs[key] = value;
            i = j;
        }
    }
    return controls;
}

class MonitorEndToEnd : public vmk::testing::MachineTest {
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
    // A tool that runs to its end.
    int Run(const std::string& program, const std::vector<std::string>& args) {
        Child c(program, args, Env(), root_ / "tool.out");
        const int code = c.WaitExit(30000);
        if (code != 0) ADD_FAILURE() << program << ": " << ReadFile(root_ / "tool.out");
        return code;
    }
    // vmk-ui against the monitor, through the client code of the tool.
    bool Ui(std::vector<std::string> args, std::string* out = nullptr) {
        args.insert(args.begin(), {"vmk-ui", "--machine", root_.string(), "--program", "VMK731L_PSM"});
        std::vector<const char*> argv;
        for (const auto& a : args) argv.push_back(a.c_str());
        std::ostringstream o, e;
        const int code = vmk::hostui::RunVmkUi(static_cast<int>(argv.size()), argv.data(), o, e);
        if (out) *out = o.str();
        return code == 0;
    }
    Controls Window() {
        std::string out;
        return Ui({"show", kCaption}, &out) ? ParseShow(out) : Controls{};
    }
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

    std::unique_ptr<CQuilUsb> channel_;
    std::unique_ptr<CQCL_Y5> qcl_;
};

TEST_F(MonitorEndToEnd, OperatorAnswersAPaperProblemOfTheRunningPrinter) {
    const std::filesystem::path none = root_ / "no-deliverables";
    std::filesystem::create_directories(none);
    ASSERT_EQ(Run(VMK_MACHINE_TOOL, {"init", root_.string(), "--deliverables", none.string()}), 0);
    channel_ = std::make_unique<CQuilUsb>();
    qcl_ = std::make_unique<CQCL_Y5>(channel_.get());
    const std::string mismatch = StatusText("V_SIZE_TYPE_ERR"), jam = StatusText("V_FEED_JAM"),
                      printing = StatusText("V_PRINTING");
    ASSERT_NE(mismatch, "<none>");

    // A job is held in the printer (the language monitor's flag) and it stops on the paper size.
    ASSERT_EQ(Run(VMK_PRINTER_TOOL, {"status", "--machine", root_.string(), "--printing", "mismatch"}), 0);
    ASSERT_EQ(Data("DRVSPA", "Printing"), "1");
    Child printer(VMK_PRINTER_TOOL, {"--machine", root_.string(), "--log", (root_ / "commands.log").string()},
                  Env(), root_ / "printer.out");
    ASSERT_GT(printer.Pid(), 0);
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(vmk::setupapi::SocketPath("vmk731l")); }, 10000))
        << ReadFile(root_ / "printer.out");

    Child monitor(VMK_PSM_PROGRAM, {}, Env(), root_ / "monitor.out");
    ASSERT_GT(monitor.Pid(), 0);
    ASSERT_TRUE(Ui({"--timeout", "20000", "wait"})) << ReadFile(root_ / "monitor.out");

    Controls w;
    ASSERT_TRUE(WaitForTitle(mismatch, &w)) << "title: " << w[1402]["text"];
    EXPECT_EQ(w[1403]["text"].rfind(StatusText("V_SIZE_TYPE_ERRi1"), 0), 0u) << w[1403]["text"];
    EXPECT_EQ(w[1403]["color"], "#0000FF");
    EXPECT_EQ(Buttons(w), "1010"); // continue and cancel while printing
    EXPECT_EQ(Data("DRVMSG", "msgWorking"), "1");

    // A second start of the same user leaves at once; the first keeps watching.
    {
        Child second(VMK_PSM_PROGRAM, {}, Env(), root_ / "second.out");
        EXPECT_EQ(second.WaitExit(10000), 0) << ReadFile(root_ / "second.out");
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
    EXPECT_EQ(monitor.WaitExit(10000), 0) << ReadFile(root_ / "monitor.out");
    EXPECT_EQ(Data("DRVMSG", "msgWorking"), "1");
    EXPECT_EQ(Ini("PgmCode"), "0");
    printer.Stop();
}

} // namespace
