// The end-to-end runs of the built setup program: a test folder with a bare
// machine, programs started with their output in files and stopped on every
// path (with what they started on the machine), vmk-ui on the wizard's
// control socket, walks of the wizard, and the machine's state listings.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "vmk_ui.h"

extern char** environ;

namespace setup_test {

namespace fs = std::filesystem;

inline std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::set<std::string> Lines(const std::string& text) {
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '[') out.insert(line);
    return out;
}

// The lines of one state listing that the other lacks.
inline std::vector<std::string> Missing(const std::set<std::string>& from, const std::set<std::string>& in) {
    std::vector<std::string> out;
    std::set_difference(from.begin(), from.end(), in.begin(), in.end(), std::back_inserter(out));
    return out;
}

// The environment of a program started on the machine: ours without the
// VMK731L_ entries, the machine's folder, then the extra entries.
inline std::vector<std::string> MachineEnvironment(const fs::path& machine,
                                                   const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "VMK731L_", 8) != 0) env.emplace_back(*e);
    env.push_back("VMK731L_MACHINE=" + machine.string());
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Starts a program; stdout and stderr into the files named (none: inherited).
inline pid_t Spawn(const std::vector<std::string>& args, std::vector<std::string> env,
                   const fs::path& out = {}, const fs::path& err = {}) {
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    if (!out.empty())
        posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!err.empty())
        posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    return rc == 0 ? pid : -1;
}

// A program's exit code, -1 when it did not end in time (a real process: a
// generous limit of real time; it is killed then), -3 when a signal ended it.
inline int WaitExit(pid_t pid, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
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

// vmk-ui against a program of the machine, through the tool's own client code.
inline bool ProgramUi(const fs::path& machine, const std::string& program, std::vector<std::string> args,
                      std::string* out = nullptr) {
    args.insert(args.begin(), {"vmk-ui", "--machine", machine.string(), "--program", program});
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    std::ostringstream o, e;
    const int code = vmk::hostui::RunVmkUi(static_cast<int>(argv.size()), argv.data(), o, e);
    if (out) *out = o.str();
    return code == 0;
}
inline bool SetupUi(const fs::path& machine, std::vector<std::string> args, std::string* out = nullptr) {
    return ProgramUi(machine, "VMK731LSetup", std::move(args), out);
}

// One step of a walk through the wizard: once the window shows the text (none:
// at once), a click on the control, or the text typed into it.
struct Step {
    std::string window, shows, control, typed = {};
};

class EndToEnd : public ::testing::Test {
protected:
    static constexpr const char* kWizard = "VMK731L Printer驱动安装/卸载向导";

    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("vmk-e2e-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                 "-" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        machine_ = root_ / "machine";
    }
    void TearDown() override {
        for (pid_t pid : started_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        // What the programs started on this machine (the status monitor) ends too.
        for (const auto& [pid, cmdline] : MachineProcesses())
            if (pid != getpid()) kill(pid, SIGKILL);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // The processes that run on this machine (its folder in their
    // environment), with their command lines.
    std::vector<std::pair<pid_t, std::string>> MachineProcesses() const {
        std::vector<std::pair<pid_t, std::string>> out;
        std::error_code ec;
        const std::string mark = "VMK731L_MACHINE=" + machine_.string();
        for (const auto& e : fs::directory_iterator("/proc", ec)) {
            const std::string name = e.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const std::string env = Read(e.path() / "environ");
            size_t at = env.find(mark);
            if (at == std::string::npos || (at > 0 && env[at - 1] != '\0') ||
                (at + mark.size() < env.size() && env[at + mark.size()] != '\0'))
                continue;
            out.emplace_back(static_cast<pid_t>(std::stol(name)), Read(e.path() / "cmdline"));
        }
        return out;
    }
    // Starts a program with stdout and stderr into files of the test folder.
    pid_t Start(const std::vector<std::string>& args, const std::string& name,
                const std::vector<std::string>& env = {}) {
        const pid_t pid =
            Spawn(args, MachineEnvironment(machine_, env), root_ / (name + ".out"), root_ / (name + ".err"));
        if (pid > 0) started_.push_back(pid);
        return pid;
    }
    // Its exit code; a real process gets a generous limit of real time.
    int Wait(pid_t pid, int seconds = 120) {
        const int code = WaitExit(pid, seconds);
        started_.erase(std::remove(started_.begin(), started_.end(), pid), started_.end());
        return code;
    }
    int Run(const std::vector<std::string>& args, const std::string& name) { return Wait(Start(args, name)); }
    std::string Out(const std::string& name) { return Read(root_ / (name + ".out")); }
    std::string Err(const std::string& name) { return Read(root_ / (name + ".err")); }

    bool Ui(std::vector<std::string> args, std::string* out = nullptr) {
        return SetupUi(machine_, std::move(args), out);
    }
    // Waits (real time, a real process) until the window shows the text.
    bool Shows(const std::string& window, const std::string& text, int seconds = 120) {
        std::string out;
        for (int i = 0; i < seconds * 20; ++i) {
            if (Ui({"show", window}, &out) && out.find(text) != std::string::npos) {
                shown_ = out;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << window << " never showed " << text << ":\n" << out;
        return false;
    }
    std::string State(const std::string& name) {
        EXPECT_EQ(Run({VMK_MACHINE_PROGRAM, "state", machine_.string(), "-o", (root_ / name).string()}, name),
                  0)
            << Err(name);
        return Read(root_ / name);
    }
    // A bare Windows 7 machine of the processor with the printer plugged in
    // and the user's folder for the print logs, C:\PrintLogs, which the
    // folder dialog is answered with.
    void PlugIntoBareMachine(const char* arch) {
        EXPECT_EQ(
            Run({VMK_MACHINE_PROGRAM, "init", "--bare", "--windows", "7", "--arch", arch, machine_.string()},
                "init"),
            0)
            << Err("init");
        EXPECT_EQ(Run({VMK_MACHINE_PROGRAM, "plug", machine_.string()}, "plug"), 0) << Err("plug");
        fs::create_directories(machine_ / "drive_c" / "PrintLogs");
        fs::create_directories(machine_ / "ui");
        std::ofstream(machine_ / "ui" / "commdlg-script") << "folder C:\\PrintLogs\n";
    }
    pid_t StartSetup() {
        return Start({(machine_ / "drive_c" / "Setup" / "VMK731LSetup.exe").string()}, "setup",
                     {"VMK731L_SETUP_WIZARD=1"});
    }

    // Starts the setup program's wizard, walks it step by step, clears the
    // restart box of page 5, finishes, and expects the program to end with 0.
    // walked_ holds what the window showed before each step (empty: not looked at).
    // The install walks: page 1, page 3's box, (the printer's address,) the
    // print-log folder, and the result on page 4.
    static std::vector<Step> LocalInstallWalk(const std::string& result = "本地打印驱动安装成功!") {
        const char* folderDialog = "设置本地打印日志保存路径";
        return {{kWizard, "&Next >", "&Next >"}, {kWizard, "安装本地打印驱动", "1025"},
                {kWizard, "", "&Next >"},        {folderDialog, "1038", "1038"},
                {folderDialog, "", "1"},         {kWizard, result, "&Next >"}};
    }
    static std::vector<Step> NetInstallWalk(const std::string& address) {
        const char* folderDialog = "设置网络打印日志保存路径";
        return {{kWizard, "&Next >", "&Next >"}, {kWizard, "安装网络打印驱动", "1026"},
                {kWizard, "", "&Next >"},        {"设置网络打印机", "SysIPAddress32", "1031", address},
                {"设置网络打印机", "", "1"},     {folderDialog, "1038", "1038"},
                {folderDialog, "", "1"},         {kWizard, "网络打印驱动安装成功!", "&Next >"}};
    }

    void Walk(const std::vector<Step>& steps) {
        walked_.clear();
        const pid_t setup = StartSetup();
        ASSERT_GT(setup, 0);
        ASSERT_TRUE(Ui({"wait"}));
        for (const Step& s : steps) {
            walked_.emplace_back();
            if (!s.shows.empty()) {
                ASSERT_TRUE(Shows(s.window, s.shows));
                walked_.back() = shown_;
            }
            const bool done = s.typed.empty() ? Ui({"click", s.window, s.control})
                                              : Ui({"type", s.window, s.control, s.typed});
            ASSERT_TRUE(done) << s.control;
        }
        ASSERT_TRUE(Shows(kWizard, "立即重新启动计算机"));
        ASSERT_TRUE(Ui({"click", kWizard, "1034"}));
        ASSERT_TRUE(Ui({"click", kWizard, "Finish"}));
        EXPECT_EQ(Wait(setup), 0) << Err("setup");
    }
    // The machine after the uninstall against its listing before the
    // install: nothing is gone (but for win.ini's own line, whose flags the
    // software keeps), and all that is new is what `kept` allows.
    void ExpectAsBefore(const std::string& before, const std::function<bool(const std::string&)>& kept) {
        const std::set<std::string> was = Lines(before), is = Lines(State("after.txt"));
        std::vector<std::string> gone = Missing(was, is), unexpected;
        const auto winIni = [](const std::string& line) {
            return line.rfind("file C:\\Windows\\win.ini ", 0) == 0;
        };
        gone.erase(std::remove_if(gone.begin(), gone.end(), winIni), gone.end());
        EXPECT_EQ(gone, std::vector<std::string>{});
        for (const auto& a : Missing(is, was))
            if (!winIni(a) && a.rfind("section [", 0) != 0 && !kept(a)) unexpected.push_back(a);
        EXPECT_EQ(unexpected, std::vector<std::string>{});
    }
    fs::path root_, machine_;
    std::vector<pid_t> started_;
    std::string shown_; // what the last Shows found
    std::vector<std::string> walked_;
};

} // namespace setup_test
