// The service tools' end-to-end fixture: the built programs run as a person
// runs them on a fresh machine (vmk-machine init, vmk-printer as its own
// process, the tool driven through its control socket with vmk-ui's client),
// every child stopped and reaped on every path.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "machine/testing.h"
#include "vmk_ui.h"

// Env copies the test's own environment from here.
extern char** environ;

namespace service_test {

using Clock = std::chrono::steady_clock;

// A child process, stopped (SIGTERM, then SIGKILL) and reaped on every path.
class Child {
public:
    // argv[0] is the program path and both arrays end with nullptr. The output file is opened
    // before fork with O_CLOEXEC, and the child's dup2 makes it its stdout and stderr. If the open
    // fails, the child keeps the test's own output.
    Child(const std::string& program, const std::vector<std::string>& args,
          const std::vector<std::string>& env, const std::filesystem::path& output) {
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // Taken before fork so the child can tell whether its parent died before prctl took
        // effect.
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            // Ends with the test process too, should that die before it can stop the child.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            // A parent that died before this point would never send the death signal, so the child
            // gives up.
            if (getppid() != parent) _exit(127);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
            }
            execve(program.c_str(), argv.data(), envp.data());
            // An exec failure shows up in WaitExit as exit code 127.
            _exit(127);
        }
        // Only the child needs the file now.
        if (fd >= 0) ::close(fd);
    }
    ~Child() { Stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return pid_; }
    // Reaps without blocking and keeps the status, so the pid is never waited for twice. A pid_ of
    // -1 from a failed fork reads as not running.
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
        // Follows the shell's convention, e.g. a child ended by SIGTERM (15) gives 143.
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    }
    // SIGTERM first with 5 seconds to end, then SIGKILL and a blocking wait, so no zombie is left.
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

// done runs at least once even with a zero timeout, and is polled every 50 ms until it holds or a
// poll finds the deadline passed.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (done()) return true;
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// A missing file gives an empty string.
inline std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The attributes of the "control" lines of vmk-ui show: id -> key -> value.
using ShownControls = std::map<int, std::map<std::string, std::string>>;

// Takes only lines that begin with "control ". The id is read by atoi after those 8 characters,
// and each key is the word before an '='. A quoted value undoes \n, \r and \t, and keeps any other
// escaped character as itself. For example, 'control 1003 class=SysIPAddress32 text="a\"b"' gives
// 1003 -> {class: SysIPAddress32, text: a"b}.
inline ShownControls ParseShow(const std::string& text) {
    ShownControls controls;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("control ", 0) != 0) continue;
        auto& attrs = controls[std::atoi(line.c_str() + 8)];
        size_t i = 0;
        while ((i = line.find('=', i)) != std::string::npos) {
            // The key starts after the last space before the '='.
            const size_t k = line.rfind(' ', i);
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
                // Steps past the closing quote.
                ++j;
            } else {
                while (j < line.size() && line[j] != ' ') value += line[j++];
            }
            attrs[key] = value;
            // Resumes after the value, so an '=' inside a quoted value never starts a key.
            i = j;
        }
    }
    return controls;
}

class ProgramTest : public vmk::testing::MachineTest {
protected:
    // Drops any inherited VMK731L_MACHINE and VMK731L_CLOCK and points VMK731L_MACHINE at this
    // test's root_. The clock variable is not set again.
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
        // tool.out is truncated on each run, so a failure message holds only this run's output.
        Child c(program, args, Env(), root_ / "tool.out");
        // A tool still running after 30 s counts as a failure (-1), and the Child destructor then
        // stops it.
        const int code = c.WaitExit(30000);
        if (code != 0) ADD_FAILURE() << program << ": " << ReadFile(root_ / "tool.out");
        return code;
    }
    // A fresh machine from vmk-machine init, without deliverables.
    void InitMachine(const std::string& machineTool) {
        const std::filesystem::path none = root_ / "no-deliverables";
        std::filesystem::create_directories(none);
        // ASSERT_EQ returns from this function on failure, so callers should check
        // HasFatalFailure.
        ASSERT_EQ(Run(machineTool, {"init", root_.string(), "--deliverables", none.string()}), 0);
    }
    // vmk-ui against the named program, through the tool's client code.
    bool Ui(const std::string& program, std::vector<std::string> args, std::string* out = nullptr) {
        // The caller's args follow as the subcommand and its arguments.
        args.insert(args.begin(), {"vmk-ui", "--machine", root_.string(), "--program", program});
        std::vector<const char*> argv;
        for (const auto& a : args) argv.push_back(a.c_str());
        std::ostringstream o, e;
        // vmk-ui runs inside the test process, not as a Child.
        const int code = vmk::hostui::RunVmkUi(static_cast<int>(argv.size()), argv.data(), o, e);
        if (out) *out = o.str() + e.str();
        return code == 0;
    }
    ShownControls Show(const std::string& program, const std::string& window) {
        std::string out;
        // A failed show gives an empty map, so lookups find no controls.
        return Ui(program, {"show", window}, &out) ? ParseShow(out) : ShownControls{};
    }
};

} // namespace service_test
