// The end-to-end runs of the built setup program: a test folder with a bare
// machine, programs started with their output in files and stopped on every
// path (with what they started on the machine), vmk-ui on the wizard's
// control socket, and the machine's state listings.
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
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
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
            const pid_t pid = static_cast<pid_t>(std::stol(name));
            if (pid != getpid()) kill(pid, SIGKILL);
        }
        fs::remove_all(root_, ec);
    }
    // Starts a program with stdout and stderr into files of the test folder.
    pid_t Start(const std::vector<std::string>& args, const std::string& name,
                const std::vector<std::string>& env = {}) {
        std::vector<std::string> envs;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "VMK731L_", 8) != 0) envs.emplace_back(*e);
        envs.push_back("VMK731L_MACHINE=" + machine_.string());
        envs.insert(envs.end(), env.begin(), env.end());
        std::vector<char*> envp;
        for (auto& e : envs) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> copy = args;
        std::vector<char*> argv;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, (root_ / (name + ".out")).c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&files, 2, (root_ / (name + ".err")).c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&files);
        if (rc != 0) return -1;
        started_.push_back(pid);
        return pid;
    }
    // Its exit code; a real process gets a generous limit of real time.
    int Wait(pid_t pid, int seconds = 120) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                status = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        started_.erase(std::remove(started_.begin(), started_.end(), pid), started_.end());
        return status == -1 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : -3;
    }
    int Run(const std::vector<std::string>& args, const std::string& name) { return Wait(Start(args, name)); }
    std::string Out(const std::string& name) { return Read(root_ / (name + ".out")); }
    std::string Err(const std::string& name) { return Read(root_ / (name + ".err")); }

    bool Ui(std::vector<std::string> args, std::string* out = nullptr) {
        args.insert(args.begin(), {"vmk-ui", "--machine", machine_.string(), "--program", "VMK731LSetup"});
        std::vector<const char*> argv;
        for (const auto& a : args) argv.push_back(a.c_str());
        std::ostringstream o, e;
        const int code = vmk::hostui::RunVmkUi(static_cast<int>(argv.size()), argv.data(), o, e);
        if (out) *out = o.str();
        return code == 0;
    }
    // Waits (real time, a real process) until the window shows the text.
    bool Shows(const std::string& window, const std::string& text, int seconds = 120) {
        std::string out;
        for (int i = 0; i < seconds * 20; ++i) {
            if (Ui({"show", window}, &out) && out.find(text) != std::string::npos) return true;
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
    pid_t StartSetup() {
        return Start({(machine_ / "drive_c" / "Setup" / "VMK731LSetup.exe").string()}, "setup",
                     {"VMK731L_SETUP_WIZARD=1"});
    }

    // Page 5: the restart box cleared, then Finish.
    void Finish() {
        ASSERT_TRUE(Shows(kWizard, "立即重新启动计算机"));
        ASSERT_TRUE(Ui({"click", kWizard, "1034"}));
        ASSERT_TRUE(Ui({"click", kWizard, "Finish"}));
    }
    fs::path root_, machine_;
    std::vector<pid_t> started_;
};

} // namespace setup_test
