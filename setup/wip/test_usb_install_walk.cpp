// The USB install and uninstall as a user runs them: on a bare Windows 7 x64
// machine with the printer plugged in, the built setup program from its
// medium, driven on its control socket; a page printed through the installed
// printer; the uninstall leaves the machine as it was, but for the print log.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "machine/bare_machine.h"
#include "machine/machine_state.h"
#include "machine/pnp.h"
#include "setup_fixture.h"
#include "setupapi/devices.h"
#include "spool/spool_admin.h"
#include "vmk_ui.h"
#include "win32/toolhelp.h"

// The process's own environment, which Spawn copies into each child after dropping every VMK731L_
// variable.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using setup_test::SetupTest;

// The wizard's caption, the name vmk-ui is given to find the window it shows or clicks in, so it
// must match the caption exactly.
constexpr const char* kWizard = "VMK731L Printer驱动安装/卸载向导";

// SetUp builds a bare machine beside the test root and makes it the machine root; every Spawn
// records its pid, so TearDown can end whatever a failed walk leaves running.
class UsbInstallWalk : public SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        // The bare machine sits next to root_, not inside it: root "/tmp/t1" gives "/tmp/t1-bare",
        // so removing it never touches root_.
        bare_ = root_.parent_path() / (root_.filename().string() + "-bare");
        vmk::host::BareOptions options;
        options.windows = "7";
        options.arch = "x64";
        options.built = vmk::host::BuiltPrograms();
        std::string error;
        ASSERT_TRUE(vmk::host::InitBareMachine(bare_, options, &error)) << error;
        // From here on the machine calls in the test (CreateDirectoryA, the profile read, the
        // process snapshots) go to the bare machine until TearDown sets root_ back.
        vmk::machine::SetRoot(bare_);
    }
    void TearDown() override {
        // Whatever the walk started on the machine ends with it.
        for (pid_t pid : started_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        // Runs while the bare machine is still the root, before it is set back and removed.
        StopMachinePrograms();
        vmk::machine::SetRoot(root_);
        std::error_code ec;
        // The error_code form, so a failed removal does not throw during teardown.
        fs::remove_all(bare_, ec);
        SetupTest::TearDown();
    }
    // The programs of the machine that the setup program started (the status monitor).
    void StopMachinePrograms() {
        HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        // No snapshot means nothing is stopped.
        if (snap == INVALID_HANDLE_VALUE) return;
        PROCESSENTRY32 pe{};
        pe.dwSize = sizeof(pe);
        for (BOOL b = Process32First(snap, &pe); b; b = Process32Next(snap, &pe)) {
            // Ids up to 4 and the test's own process are skipped; every other process in the
            // snapshot is terminated, not only the status monitor.
            if (pe.th32ProcessID <= 4 || pe.th32ProcessID == static_cast<DWORD>(getpid())) continue;
            if (HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, pe.th32ProcessID)) {
                TerminateProcess(h, 0);
                CloseHandle(h);
            }
        }
        CloseHandle(snap);
    }
    // Returns -1 when posix_spawn fails, and only a started pid goes into started_; argv[0] is the
    // program path, and extra comes after VMK731L_MACHINE.
    pid_t Spawn(const std::string& program, std::vector<std::string> args, const std::vector<std::string>& extra) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "VMK731L_", 8) != 0) env.emplace_back(*e);
        env.push_back("VMK731L_MACHINE=" + bare_.string());
        env.insert(env.end(), extra.begin(), extra.end());
        std::vector<char*> envp, argv;
        // envp and argv point into the strings of env and args, which stay alive until posix_spawn
        // returns.
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        args.insert(args.begin(), program);
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
        started_.push_back(pid);
        return pid;
    }
    // The exit code, or -1 when it did not end in time (a real process: real time).
    int WaitEnd(pid_t pid, int seconds = 120) {
        // Polls with WNOHANG every 20 ms until the deadline.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // A reaped pid leaves started_, so TearDown does not kill or wait for it again; on a
        // timeout it stays, and TearDown kills it.
        started_.erase(std::remove(started_.begin(), started_.end(), pid), started_.end());
        // -3 when the process ended without exiting (by a signal), apart from the -1 of a timeout.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
    }
    // Runs vmk-ui in this process with the bare machine and the setup program put first:
    // Ui({"click", kWizard, "Finish"}) runs "vmk-ui --machine <bare> --program VMK731LSetup click
    // <caption> Finish"; stdout then stderr go to *out, and true means exit code 0.
    bool Ui(std::vector<std::string> args, std::string* out = nullptr) {
        args.insert(args.begin(), {"vmk-ui", "--machine", bare_.string(), "--program", "VMK731LSetup"});
        std::vector<const char*> argv;
        for (const auto& a : args) argv.push_back(a.c_str());
        std::ostringstream o, e;
        const int code = vmk::hostui::RunVmkUi(static_cast<int>(argv.size()), argv.data(), o, e);
        if (out) *out = o.str() + e.str();
        return code == 0;
    }
    // Polls the window until its text holds what is wanted (generous real time).
    bool WaitFor(const std::string& window, const std::string& text, int seconds = 120) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        std::string out;
        while (std::chrono::steady_clock::now() < until) {
            // A failing show is simply retried until the deadline.
            if (Ui({"show", window}, &out) && out.find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // The last output of show goes into the failure, so a timeout shows what the window did
        // hold.
        ADD_FAILURE() << "no \"" << text << "\" in " << window << ":\n" << out;
        return false;
    }
    pid_t StartSetup() {
        // Each run starts the program from the medium's Setup folder, with VMK731L_SETUP_WIZARD=1
        // added to its environment.
        return Spawn((bare_ / "drive_c" / "Setup" / "VMK731LSetup.exe").string(), {}, {"VMK731L_SETUP_WIZARD=1"});
    }
    // Finish with the restart box cleared ends the program.
    void Finish(pid_t pid) {
        ASSERT_TRUE(Ui({"click", kWizard, "&Next >"}));
        // The Finish page has to be up before its controls are clicked.
        ASSERT_TRUE(WaitFor(kWizard, "Finish"));
        ASSERT_TRUE(Ui({"click", kWizard, "1034"})); // the restart box
        ASSERT_TRUE(Ui({"click", kWizard, "Finish"}));
        EXPECT_EQ(WaitEnd(pid), 0);
    }
    std::string State() {
        std::string text, error;
        // EXPECT rather than ASSERT: on failure the text is empty, and the checks that use it fail
        // in turn.
        EXPECT_TRUE(vmk::host::DescribeState(bare_, &text, &error)) << error;
        return text;
    }
    bool MonitorRuns() {
        bool found = false;
        HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        PROCESSENTRY32 pe{};
        pe.dwSize = sizeof(pe);
        for (BOOL b = Process32First(snap, &pe); b; b = Process32Next(snap, &pe))
            found = found || std::strcmp(pe.szExeFile, "VMK731L_PSM_6.EXE") == 0;
        CloseHandle(snap);
        return found;
    }
    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        // Splits on '\n'; a final newline adds no empty line.
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
    fs::path bare_;
    // Pids spawned and not yet reaped by WaitEnd.
    std::vector<pid_t> started_;
};

TEST_F(UsbInstallWalk, InstallPrintAndUninstallLeaveOnlyThePrintLog) {
    std::string error;
    // Plugged before the baseline is taken, so what plugging changes is in before and is not
    // counted against the install or the uninstall.
    ASSERT_TRUE(vmk::host::PlugPrinter(bare_, &error)) << error;
    // C:\Logs is on the bare machine before the baseline and is the folder the walk chooses for
    // the print log.
    ASSERT_TRUE(CreateDirectoryA("C:\\Logs", nullptr));
    const std::string before = State();

    // Install: Next, the local printer, Next; the print-log folder; the run.
    pid_t setup = StartSetup();
    ASSERT_GT(setup, 0);
    ASSERT_TRUE(Ui({"wait"}));
    ASSERT_TRUE(Ui({"click", kWizard, "&Next >"}));
    ASSERT_TRUE(WaitFor(kWizard, "安装本地打印驱动"));
    ASSERT_TRUE(Ui({"click", kWizard, "1025"}));
    // Written before the Next that leads to the folder dialog, where the folder is chosen.
    std::ofstream(bare_ / "ui" / "commdlg-script") << "folder C:\\Logs\n";
    ASSERT_TRUE(Ui({"click", kWizard, "&Next >"}));
    const std::string folderDialog = "设置本地打印日志保存路径";
    ASSERT_TRUE(WaitFor(folderDialog, "浏览"));
    ASSERT_TRUE(Ui({"click", folderDialog, "1038"}));
    ASSERT_TRUE(Ui({"click", folderDialog, "1"}));
    // The install run gets 240 s, twice the default wait.
    ASSERT_TRUE(WaitFor(kWizard, "本地打印驱动安装成功!", 240));
    Finish(setup);

    const std::string installed = State();
    for (const std::string& want : {
             // Each line is looked for as a substring of the state; the space after a file name
             // keeps "...MDB" from matching a longer name that begins with it.
             std::string("printer \"VMK731L Printer\" driver=\"VMK731L Printer\" port=USB001"),
             std::string("VMK731L Language Monitor"),
             std::string("\"VMK731LPrinterState\" REG_SZ \"\\\"C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731L_PSM_6.EXE\\\"\""),
             std::string("file C:\\Logs\\VMK731L_PLg.MDB "),
             std::string("file C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731L_PSM_6.EXE "),
             std::string("entry [K4Setup] AUTOSELECT=0"),
             std::string("entry [DRVSTM] Connect=1"),
         })
        EXPECT_NE(installed.find(want), std::string::npos) << want;
    char value[MAX_PATH] = "";
    // The shared data file's [FAX] PrintLog must name the database in the chosen folder.
    GetPrivateProfileStringA("FAX", "PrintLog", "", value, MAX_PATH,
                             "C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731L_SMD.DAT");
    EXPECT_STREQ(value, "C:\\Logs\\VMK731L_PLg.MDB");
    char defaultPrinter[MAX_PATH] = "";
    // In and out: the buffer's size in characters.
    DWORD size = MAX_PATH;
    EXPECT_TRUE(GetDefaultPrinterA(defaultPrinter, &size));
    EXPECT_STREQ(defaultPrinter, "VMK731L Printer");
    EXPECT_TRUE(MonitorRuns());
    for (const auto& d : vmk::setupapi::ListDevices()) {
        EXPECT_EQ(d.composite.problem, 0u); // the printer's driver
        for (const auto& f : d.functions) EXPECT_EQ(f.problem, 0u) << f.number; // and the scanner's
    }

    // A page through the installed printer.
    const fs::path printed = root_.parent_path() / (root_.filename().string() + "-printed");
    // The printer tool starts first and is asked for one job; the print tool then sends the sample
    // page, and both must exit with 0.
    const pid_t printer = Spawn(VMK_PRINTER_TOOL, {"--machine", bare_.string(), "-o", printed.string(), "--jobs", "1", "-q"}, {});
    ASSERT_GT(printer, 0);
    const pid_t print = Spawn(VMK_PRINT_TOOL, {"--machine", bare_.string(), "--mono", VMK_SAMPLE_PAGE}, {});
    EXPECT_EQ(WaitEnd(print), 0);
    EXPECT_EQ(WaitEnd(printer), 0);
    // The first page of the first job.
    EXPECT_TRUE(fs::exists(printed / "job-0001" / "page-0001.png"));
    std::error_code ec;
    fs::remove_all(printed, ec);

    // Uninstall: the local printer is installed alone, so page 2 asks first.
    setup = StartSetup();
    ASSERT_GT(setup, 0);
    ASSERT_TRUE(Ui({"wait"}));
    ASSERT_TRUE(Ui({"click", kWizard, "&Next >"}));
    ASSERT_TRUE(WaitFor(kWizard, "1024"));
    ASSERT_TRUE(Ui({"click", kWizard, "1024"}));
    ASSERT_TRUE(Ui({"click", kWizard, "&Next >"}));
    ASSERT_TRUE(WaitFor(kWizard, "卸载本地打印驱动"));
    ASSERT_TRUE(Ui({"click", kWizard, "1025"}));
    ASSERT_TRUE(Ui({"click", kWizard, "&Next >"}));
    ASSERT_TRUE(WaitFor(kWizard, "本地打印驱动卸载成功!", 240));
    Finish(setup);
    // The uninstall also stopped the status monitor.
    EXPECT_FALSE(MonitorRuns());

    // What differs is the print log and what the Parts leave in win.ini.
    auto a = Lines(before), b = Lines(State());
    // Sorting lets set_difference compare the line lists as multisets: a line held twice before
    // and once after counts once as gone.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::vector<std::string> gone, added;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(gone));
    std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(added));
    std::ostringstream diff;
    for (const auto& l : gone) diff << "- " << l << "\n";
    for (const auto& l : added) diff << "+ " << l << "\n";
    // Any lost line fails, and each failure carries the whole diff.
    for (const auto& l : gone) ADD_FAILURE() << "lost: " << l << "\n" << diff.str();
    for (const auto& l : added) {
        // An added line passes only if it names the print-log database anywhere or starts with one
        // of the two entry prefixes; rfind(prefix, 0) == 0 is a prefix test.
        const bool log = l.find("C:\\Logs\\VMK731L_PLg.MDB") != std::string::npos ||
                         l.rfind("entry [K4Setup] ", 0) == 0 || l.rfind("entry [DRVSTM] ", 0) == 0;
        EXPECT_TRUE(log) << l << "\n" << diff.str();
    }
}

} // namespace
