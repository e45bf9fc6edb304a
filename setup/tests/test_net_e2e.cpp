// The network printer's install and uninstall by the built programs, as the
// README walks them: a bare Windows 7 machine, the wizard driven with vmk-ui
// on its control socket, a page printed through the installed printer to
// vmk-printer on the printer's loopback address, and the uninstall that
// leaves the machine as it was but for what the install keeps.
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
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vmk_ui.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> Lines(const std::string& text) {
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '[') out.insert(line);
    return out;
}

class NetInstallEndToEnd : public ::testing::Test {
protected:
    static constexpr const char* kWizard = "VMK731L Printer驱动安装/卸载向导";

    void SetUp() override {
        root_ = fs::temp_directory_path() / ("vmk-net-e2e-" + std::to_string(getpid()));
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

constexpr const char* kWizard = "VMK731L Printer驱动安装/卸载向导";

TEST_F(NetInstallEndToEnd, TheNetworkPrinterIsInstalledPrintsAPageAndIsRemovedAgain) {
    ASSERT_EQ(
        Run({VMK_MACHINE_PROGRAM, "init", "--bare", "--windows", "7", "--arch", "x86", machine_.string()},
            "init"),
        0)
        << Err("init");
    // The user's folder for the print logs, there before the install.
    fs::create_directories(machine_ / "drive_c" / "PrintLogs");
    const std::string before = State("before.txt");
    // The printer on a loopback address of its own, a free port.
    const std::string address = "127.0.0." + std::to_string(20 + getpid() % 200);
    const pid_t printer = Start({VMK_PRINTER_PROGRAM, "--machine", machine_.string(), "--tcp-port", "0",
                                 "--tcp-address", address, "--jobs", "1", "-o", (root_ / "printed").string()},
                                "printer");
    int port = 0;
    for (int i = 0; i < 3000 && port == 0; ++i) {
        const std::string text = Out("printer");
        const std::string head = "listening on " + address + ":";
        const size_t at = text.find(head);
        if (at != std::string::npos && text.find(',', at) != std::string::npos)
            port = std::stoi(text.substr(at + head.size()));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(port, 0) << Out("printer") << Err("printer");

    // The install: page 1, the network box of page 3, the address, the print-log folder.
    fs::create_directories(machine_ / "ui");
    std::ofstream(machine_ / "ui" / "commdlg-script") << "folder C:\\PrintLogs\n";
    pid_t setup = StartSetup();
    ASSERT_GT(setup, 0);
    ASSERT_TRUE(Ui({"wait"}));
    ASSERT_TRUE(Shows(kWizard, "&Next >"));
    ASSERT_TRUE(Ui({"click", kWizard, "&Next >"}));
    ASSERT_TRUE(Shows(kWizard, "安装网络打印驱动"));
    ASSERT_TRUE(Ui({"click", kWizard, "1026"}));
    ASSERT_TRUE(Ui({"click", kWizard, "&Next >"}));
    ASSERT_TRUE(Shows("设置网络打印机", "SysIPAddress32"));
    ASSERT_TRUE(Ui({"type", "设置网络打印机", "1031", address}));
    ASSERT_TRUE(Ui({"click", "设置网络打印机", "1"}));
    ASSERT_TRUE(Shows("设置网络打印日志保存路径", "1038"));
    ASSERT_TRUE(Ui({"click", "设置网络打印日志保存路径", "1038"}));
    ASSERT_TRUE(Ui({"click", "设置网络打印日志保存路径", "1"}));
    ASSERT_TRUE(Shows(kWizard, "网络打印驱动安装成功!"));
    ASSERT_TRUE(Ui({"click", kWizard, "&Next >"}));
    Finish();
    EXPECT_EQ(Wait(setup), 0) << Err("setup");

    const std::string installed = State("installed.txt");
    for (const std::string& fact :
         {"printer \"VMK731LN Printer\" driver=\"VMK731LN Printer\" port=\"" + address + "\"",
          std::string("Environments\\Windows NT x86\\Drivers\\Version-3\\VMK731LN Printer"),
          std::string(
              "Print\\Monitors\\VMK731LN MONITOR Language Monitor \"Driver\" REG_SZ \"VMK731LN_PLM_5.DLL\""),
          "Windows NT\\CurrentVersion\\Ports \"" + address + "\" REG_SZ",
          std::string("Run \"VMK731LNPrinterState\" REG_SZ \"\"C:\\Program "
                      "Files\\ZEKA\\VMK731L\\VMK731LN_PSM_5.EXE\"\""),
          "entry [windows] device=VMK731LN Printer,winspool," + address,
          "entry [DRVSTM_VMK731LN] PrintPortInUse=" + address,
          std::string("file C:\\PrintLogs\\VMK731LN_PLg.MDB"),
          std::string("VMK731LN Printer状态监视.lnk -> C:\\Program Files\\ZEKA\\VMK731L\\VMK731LN_PSM_5.EXE"),
          std::string("VMK731L_IP_Set.exe.lnk -> C:\\Program Files\\ZEKA\\VMK731L\\VMK731L_IP_Set.exe"),
          std::string("file-list C:\\Program Files\\ZEKA\\VMK731L\\WaterMarkA4.bmp")})
        EXPECT_NE(installed.find(fact), std::string::npos) << fact;
    EXPECT_NE(Read(machine_ / "drive_c/Program Files/ZEKA/VMK731L/VMK731LN_SMD.DAT")
                  .find("PrintLog=c:\\printlogs\\VMK731LN_PLg.MDB"),
              std::string::npos);

    // A page through the installed printer, its port the printer's address.
    const pid_t print = Start({VMK_PRINT_PROGRAM, "--machine", machine_.string(), "--printer",
                               "VMK731LN Printer", "--tcp-port", std::to_string(port), VMK_SAMPLE_PAGE},
                              "print");
    EXPECT_EQ(Wait(print), 0) << Err("print");
    EXPECT_EQ(Wait(printer), 0) << Out("printer") << Err("printer");
    EXPECT_NE(Out("printer").find("printer job 1: 1 page(s)"), std::string::npos) << Out("printer");

    // The uninstall: page 1 finds the printer, page 3 its box.
    setup = StartSetup();
    ASSERT_GT(setup, 0);
    ASSERT_TRUE(Ui({"wait"}));
    ASSERT_TRUE(Shows(kWizard, "&Next >"));
    ASSERT_TRUE(Ui({"click", kWizard, "&Next >"}));
    ASSERT_TRUE(Shows(kWizard, "卸载"));
    ASSERT_TRUE(Ui({"click", kWizard, "1024"}));
    ASSERT_TRUE(Ui({"click", kWizard, "&Next >"}));
    ASSERT_TRUE(Shows(kWizard, "1026"));
    ASSERT_TRUE(Ui({"click", kWizard, "1026"}));
    ASSERT_TRUE(Ui({"click", kWizard, "&Next >"}));
    ASSERT_TRUE(Shows(kWizard, "网络打印驱动卸载成功!"));
    ASSERT_TRUE(Ui({"click", kWizard, "&Next >"}));
    Finish();
    EXPECT_EQ(Wait(setup), 0) << Err("setup");

    // What differs is what the software keeps by design: the print-log database, the flags
    // of win.ini (so win.ini itself), the empty port-in-use key, the fax entry
    // of the uninstall, the data folder the installs made (empty), the status
    // monitor's instance lock in the user's folder.
    const std::set<std::string> was = Lines(before), is = Lines(State("after.txt"));
    std::vector<std::string> gone, added;
    std::set_difference(was.begin(), was.end(), is.begin(), is.end(), std::back_inserter(gone));
    std::set_difference(is.begin(), is.end(), was.begin(), was.end(), std::back_inserter(added));
    const auto winIni = [](const std::string& line) {
        return line.rfind("file C:\\Windows\\win.ini ", 0) == 0;
    };
    gone.erase(std::remove_if(gone.begin(), gone.end(), winIni), gone.end());
    EXPECT_EQ(gone, std::vector<std::string>{});
    std::vector<std::string> unexpected;
    for (const auto& a : added) {
        const bool kept = a.rfind("file C:\\PrintLogs\\VMK731LN_PLg.MDB", 0) == 0 ||
                          a.rfind("file-list C:\\PrintLogs\\VMK731LN_PLg.MDB", 0) == 0 ||
                          a.rfind("entry [VMK731LNSetup] ", 0) == 0 ||
                          a.rfind("entry [VMK731JNSetup] ", 0) == 0 ||
                          a.rfind("entry [DRVSTM_VMK731LN] ", 0) == 0 || a.rfind("section [", 0) == 0 ||
                          a.find("OEMF.ini") != std::string::npos || winIni(a) ||
                          a == "folder C:\\Program Files\\ZEKA attributes=-" ||
                          a == "folder C:\\Program Files\\ZEKA\\VMK731L attributes=-" ||
                          a.rfind("file C:\\Users\\user\\AppData\\Local\\VMK731LN_PSM_", 0) == 0;
        if (!kept) unexpected.push_back(a);
    }
    EXPECT_EQ(unexpected, std::vector<std::string>{});
}

} // namespace
