// The network printer's install and uninstall: the port named by the
// address, the monitor and driver with their warning boxes, the printer and
// what completes the install, the removal, and the shortcuts both share.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "com/objbase.h"
#include "driver.h"
#include "services/services_admin.h"
#include "setup_fixture.h"
#include "shell/shell_links.h"
#include "ui/commctrl.h"
#include "ui/msgbox.h"
#include "win32/process.h"
#include "win32/convert.h"
#include "win32/handles.h"
#include "win32/testsupport.h"

// Declared by hand because posix_spawn takes the environment to pass, and the two tests that start
// real processes hand it the test's own.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using setup_test::SetupTest;
using vmk::win32::Arch;

// Data folder the install fills. Tests read placed files here and build the expected shortcut
// targets and the Run value from it.
constexpr const char* kData = "C:\\Program Files\\ZEKA\\VMK731L";
// These four tools are written twice in SetUp with different contents, so a later read shows which
// copy was placed. The medium's root holds the bare name and the sub-folder holds "sub " plus the
// name.
constexpr const char* kTools[] = {"VMK731L_精度校准工具.exe", "VMK731L_精度校准样张.pdf",
                                  "VMK731L_使用说明书.pdf", "VMK731L_IP_Set.exe"};

// Windows 7 (32-bit) with the network build's medium in C:\Setup, the user's
// shell folders, and every program start recorded instead of run.
class NetInstallTest : public SetupTest {
protected:
    // The base fixture's machine comes first, then Windows 7 x86, then the medium is written under
    // it. The driver object is bound last, once the log folder it is given exists.
    void SetUp() override {
        SetupTest::SetUp();
        Windows("7", Arch::X86);
        ASSERT_TRUE(vmk::shell::RecordShellFolders());
        // The key is only created and closed. RunValue later opens it read-only, and the tests
        // tell "set" from "unset" by whether it returns the quoted monitor path or "(none)".
        HKEY run = nullptr; // Windows has it
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", 0,
                                  nullptr, 0, KEY_ALL_ACCESS, nullptr, &run, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(run);
        // Each medium file is named "VMK731LN_" plus its short name and holds only that short
        // name. For example, VMK731LN_RES.DAT contains "RES.DAT", so a read of the placed copy
        // proves it came from this sub-folder.
        const std::string sub = "C:\\Setup\\Setup_win7_x86\\";
        for (const char* f : {"UNIDRV_5.DLL", "UNIDRVUI_5.DLL", "UNIDRV_5.HLP", "UNIRES_5.DLL",
                              "STDNAMES_5.GPD", "DRV_5.INI", "DRV_5.DLL", "PUI_5.DLL", "DRV_5.GPD",
                              "PLM_5.DLL", "PSM_5.EXE", "VND_5.DLL", "SMD.DAT", "RES.DAT", "EXEPrintLog.DLL"})
            Write(sub + "VMK731LN_" + f, f);
        for (const std::string& f : setup_test::kWaterMarkBitmaps) Write(sub + f, f);
        for (const char* t : kTools) {
            Write(std::string("C:\\Setup\\") + t, t);
            Write(sub + t, std::string("sub ") + t); // the root's are the ones placed
        }
        // The print-log template sits in a different sub-folder. The install tests expect the
        // database made from it in the log folder, with hidden and system attributes.
        Write("C:\\Setup\\Setup_XP\\VMK731LN_PLg.MDB", "template");
        ASSERT_TRUE(SetCurrentDirectoryA("C:\\Setup"));
        // The log folder is created on the machine, then copied into the fixed MAX_PATH buffer.
        // snprintf bounds the copy, and net_ and page_ are both bound to this buffer.
        fs::create_directories(MachinePath("C:\\Logs"));
        std::snprintf(logFolder_, sizeof logFolder_, "%s", "C:\\Logs");
        // Every process start is answered with 0 and only its application path is kept. So the
        // install's launch of the status monitor shows up as exactly one entry in starts_, and
        // nothing runs.
        vmk::win32::SetProcessStartHook([this](const vmk::win32::ProcessStart& s) {
            starts_.push_back(s.application);
            return DWORD{0};
        });
        net_.Bind(nullptr, nullptr, nullptr, nullptr, logFolder_);
        net_.SetPortFromIp(127, 0, 0, 200);
    }
    // Parent folders are made first and the text is written in binary, replacing any existing file
    // of that name.
    void Write(const std::string& windowsPath, const std::string& text) {
        const auto p = MachinePath(windowsPath);
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    bool Exists(const std::string& windowsPath) const { return fs::exists(MachinePath(windowsPath)); }
    // An unreadable or absent file reads as "(missing)", so an expected content comparison fails
    // instead of matching an empty string.
    std::string Read(const std::string& windowsPath) const {
        std::ifstream in(MachinePath(windowsPath), std::ios::binary);
        return in ? std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())
                  : "(missing)";
    }
    // The start-menu group the shortcuts go into, resolved through the shell folders recorded in
    // SetUp. The removal tests expect the whole folder gone once it is empty.
    static std::string Group() { return vmk::win32::KnownFolderPath(CSIDL_PROGRAMS) + "\\VMK731L Printer"; }
    // The buffer starts as "(none)". If the key or the value is absent, the query leaves it
    // unchanged, so that text is what the uninstall tests compare against.
    static std::string RunValue(const char* name) {
        HKEY key = nullptr;
        char value[MAX_PATH] = "(none)";
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", 0,
                          KEY_READ, &key) == ERROR_SUCCESS) {
            // cb gives the query the buffer's full size. The result is converted from the ANSI
            // code page to UTF-8 for comparison with the tests' literals.
            DWORD cb = sizeof value;
            RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(value), &cb);
            RegCloseKey(key);
        }
        return vmk::win32::AnsiToUtf8(value);
    }
    // The three install steps run in order. Each runs only if the previous one returned 0, and the
    // first nonzero error is returned unchanged.
    DWORD Install() {
        DWORD r = net_.AddIpPort();
        if (r == 0) r = net_.InstallNet();
        if (r == 0) r = net_.FinishNetInstall();
        return r;
    }
    // The devices are removed before the driver and monitor, and the second step is skipped when
    // the first fails.
    DWORD Uninstall() {
        DWORD r = net_.DeleteNetDevices();
        if (r == 0) r = net_.UninstallNet();
        return r;
    }
    // Each recorded box becomes its caption and text joined by one space, which is the form the
    // tests compare.
    std::vector<std::string> Boxes() const {
        std::vector<std::string> out;
        for (const auto& b : vmk::ui::MessageBoxHistory())
            out.push_back(b.request.caption + " " + b.request.text);
        return out;
    }
    // The installer's lines and bar become recording windows.
    void RecordThePage() {
        // A fresh record replaces any earlier one. Its shown list collects entries such as "line1
        // <text>" and "bar <position>" in the order the installer sets them.
        page_.emplace();
        page_->Bind(net_, logFolder_);
    }
    void TearDown() override {
        // The page record is dropped before the base fixture's teardown runs.
        page_.reset();
        SetupTest::TearDown();
    }
    std::optional<setup_test::PageRecord> page_;
    // Starts empty. SetUp fills it, and net_ and page_ are bound to this buffer.
    char logFolder_[MAX_PATH] = "";
    std::vector<std::string> starts_;
    // The third argument is the printer name the tests look up in the spooler. The two empty
    // strings are passed as they are.
    CPrintDriver net_{"", "", "VMK731LN Printer"};
};

TEST_F(NetInstallTest, ThePortNameIsTheAddressInDecimal) {
    const struct {
        BYTE b[4];
        const char* port;
    } cases[] = {{{127, 0, 0, 200}, "127.0.0.200"},
                 {{192, 168, 255, 1}, "192.168.255.1"},
                 {{0, 9, 10, 128}, "0.9.10.128"}};
    for (const auto& c : cases) {
        EXPECT_EQ(net_.SetPortFromIp(c.b[0], c.b[1], c.b[2], c.b[3]), 0u);
        EXPECT_STREQ(net_.m_szPortName, c.port);
    }
}

TEST_F(NetInstallTest, APortIsAddedOnceAndAPortThereCountsAsAdded) {
    // A second add of the same port returns 0 and leaves one port. A failed XcvData is still
    // returned with the port already present, so that call is made before presence counts as
    // success. A stopped spooler gives RPC_S_SERVER_UNAVAILABLE.
    EXPECT_EQ(net_.AddIpPort(), 0u);
    EXPECT_EQ(vmk::spool::ListPorts(), std::vector<std::string>{"127.0.0.200"});
    EXPECT_EQ(net_.AddIpPort(), 0u);
    EXPECT_EQ(vmk::spool::ListPorts().size(), 1u);
    vmk::spool::FailCall(vmk::spool::Call::XcvData, ERROR_ACCESS_DENIED);
    EXPECT_EQ(net_.AddIpPort(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ASSERT_TRUE(vmk::services::SetServiceState("Spooler", SERVICE_STOPPED));
    EXPECT_EQ(net_.AddIpPort(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
}

TEST_F(NetInstallTest, APortTheMonitorRefusesIsReportedAndNeverShownAsAdded) {
    RecordThePage();
    const size_t handles = vmk::win32::OpenHandleCount();
    // The page records only the "adding" line, and the success line never appears. No port is
    // listed, and the open-handle count matches the one taken before the call.
    net_.m_szPortName[0] = '\0'; // no name: the monitor answers ERROR_INVALID_PARAMETER
    EXPECT_EQ(net_.AddIpPort(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(page_->shown, std::vector<std::string>{"line1 网络打印驱动安装中,正在添加网络端口..."});
    EXPECT_TRUE(vmk::spool::ListPorts().empty());
    EXPECT_EQ(vmk::win32::OpenHandleCount(), handles); // the monitor's handle is closed
}

// Only a dotted address is deleted, alone or after an "IP_" prefix in any letter case. Device
// names, a prefixed device name and an address with a trailing space stay. PrintPortInUse is
// emptied in every case.
TEST_F(NetInstallTest, TheUninstallDeletesOnlyAnAddressPortThatWinIniNames) {
    struct Case {
        const char* port;
        bool deleted;
    } cases[] = {
        {"127.0.0.9", true}, {"IP_127.0.0.9", true}, {"ip_127.0.0.9", true}, {"Ip_127.0.0.9", true},
        {"LPT1:", false},    {"FILE:", false},       {"IP_LPT1:", false},    {"127.0.0.9 ", false},
    };
    const size_t handles = vmk::win32::OpenHandleCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        // The name is copied within m_szPortName's size, and the port is added under exactly that
        // name, "LPT1:" included, before win.ini is pointed at it.
        std::snprintf(net_.m_szPortName, sizeof net_.m_szPortName, "%s", c.port);
        ASSERT_EQ(net_.AddIpPort(), 0u);
        // The uninstall takes the name from win.ini, which every user may write.
        WriteProfileStringA("DRVSTM_VMK731LN", "PrintPortInUse", c.port);
        EXPECT_EQ(net_.DeleteIpPort(), 0u);
        const auto ports = vmk::spool::ListPorts();
        // True when the name is no longer listed, which must match the case's expected deletion.
        EXPECT_EQ(std::find(ports.begin(), ports.end(), c.port) == ports.end(), c.deleted);
        EXPECT_EQ(WinIni("DRVSTM_VMK731LN", "PrintPortInUse"), "");
    }
    EXPECT_EQ(vmk::win32::OpenHandleCount(), handles); // each monitor handle is closed
}

TEST_F(NetInstallTest, DeletingThePortEmptiesThePortInUseWhateverTheRemovalDid) {
    ASSERT_EQ(net_.AddIpPort(), 0u);
    WriteProfileStringA("DRVSTM_VMK731LN", "PrintPortInUse", "127.0.0.200");
    EXPECT_EQ(net_.DeleteIpPort(), 0u);
    EXPECT_TRUE(vmk::spool::ListPorts().empty());
    EXPECT_EQ(WinIni("DRVSTM_VMK731LN", "PrintPortInUse"), "");
    WriteProfileStringA("DRVSTM_VMK731LN", "PrintPortInUse", "127.0.0.200");
    EXPECT_EQ(net_.DeleteIpPort(), 0u); // no such port: not looked at
    EXPECT_EQ(WinIni("DRVSTM_VMK731LN", "PrintPortInUse"), "");
    WriteProfileStringA("DRVSTM_VMK731LN", "PrintPortInUse", "127.0.0.200");
    vmk::spool::FailCall(vmk::spool::Call::OpenPrinter, ERROR_ACCESS_DENIED);
    EXPECT_EQ(net_.DeleteIpPort(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(WinIni("DRVSTM_VMK731LN", "PrintPortInUse"), "127.0.0.200");
}

TEST_F(NetInstallTest, TheInstallLeavesEverythingAWindowsInstallWould) {
    // A clean install raises no message box. It leaves exactly one driver and one monitor, with
    // the printer's port, driver and comment as below.
    ASSERT_EQ(Install(), 0u);
    EXPECT_TRUE(Boxes().empty());
    const auto drivers = vmk::spool::ListDrivers();
    ASSERT_EQ(drivers.size(), 1u);
    EXPECT_EQ(drivers[0].name, "VMK731LN Printer");
    EXPECT_EQ(drivers[0].environment, "Windows NT x86");
    EXPECT_EQ(drivers[0].monitor, "VMK731LN MONITOR Language Monitor");
    ASSERT_EQ(vmk::spool::ListMonitors().size(), 1u);
    EXPECT_EQ(vmk::spool::ListMonitors()[0].dll, "VMK731LN_PLM_5.DLL");
    const auto printer = vmk::spool::FindPrinter("VMK731LN Printer");
    ASSERT_TRUE(printer);
    EXPECT_EQ(printer->port, "127.0.0.200");
    EXPECT_EQ(printer->driver, "VMK731LN Printer");
    EXPECT_EQ(printer->comment, "VMK731LN Printer");
    EXPECT_EQ(WinIni("windows", "device"), "VMK731LN Printer,winspool,127.0.0.200");

    // The x86 driver folder. The "3" sub-folder holds the version-3 driver files.
    const std::string driverDir = "C:\\Windows\\System32\\spool\\drivers\\W32X86";
    EXPECT_TRUE(Exists(driverDir + "\\3\\VMK731LN_DRV_5.GPD"));
    // [FAX] PrintLog in both copies of SMD.DAT, the driver folder's and the data folder's, is the
    // log folder plus the database name.
    char entry[MAX_PATH];
    GetPrivateProfileStringA("FAX", "PrintLog", "", entry, MAX_PATH,
                             (driverDir + "\\3\\VMK731LN_SMD.DAT").c_str());
    EXPECT_STREQ(entry, "C:\\Logs\\VMK731LN_PLg.MDB");
    GetPrivateProfileStringA("FAX", "PrintLog", "", entry, MAX_PATH,
                             (std::string(kData) + "\\VMK731LN_SMD.DAT").c_str());
    EXPECT_STREQ(entry, "C:\\Logs\\VMK731LN_PLg.MDB");
    // The database must carry exactly hidden and system, with no other attribute bits.
    EXPECT_EQ(GetFileAttributesA("C:\\Logs\\VMK731LN_PLg.MDB"),
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));

    // The recorder and the resource file come from the sub-folder, the tools from the medium's root.
    EXPECT_EQ(Read(std::string(kData) + "\\VMK731LN_EXEPrintLog.DLL"), "EXEPrintLog.DLL");
    EXPECT_EQ(Read(std::string(kData) + "\\VMK731LN_RES.DAT"), "RES.DAT");
    for (const char* t : kTools) EXPECT_EQ(Read(std::string(kData) + "\\" + t), t) << t;
    // The Run value is the monitor's path in quotes. The hook recorded exactly one start, that
    // same unquoted path.
    const std::string monitor = std::string(kData) + "\\VMK731LN_PSM_5.EXE";
    EXPECT_EQ(RunValue("VMK731LNPrinterState"), "\"" + monitor + "\"");
    EXPECT_EQ(starts_, std::vector<std::string>{monitor});
    // Each flag below is written to win.ini by the install, and PrintPortInUse records the port
    // just added.
    EXPECT_EQ(WinIni("VMK731LNSetup", "STM"), "1");
    EXPECT_EQ(WinIni("VMK731LNSetup", "Driver"), "0");
    EXPECT_EQ(WinIni("VMK731JNSetup", "ini_drvres"), "VMK731LN_RES.DAT");
    EXPECT_EQ(WinIni("DRVSTM_VMK731LN", "StmInUse"), "0");
    EXPECT_EQ(WinIni("DRVSTM_VMK731LN", "Connect"), "1");
    EXPECT_EQ(WinIni("DRVSTM_VMK731LN", "PgmCode"), "0");
    EXPECT_EQ(WinIni("DRVSTM_VMK731LN", "PrintPortInUse"), "127.0.0.200");
    EXPECT_TRUE(vmk::services::IsServiceRunning("Spooler"));

    // The network monitor's shortcut, and the tools' with no USB printer installed.
    const auto link = vmk::shell::ReadLinkFile(MachinePath(Group() + "\\VMK731LN Printer状态监视.lnk"));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->target, monitor);
    EXPECT_EQ(link->description, "VMK731LN Printer状态监视");
    for (const char* t : kTools) {
        const auto tool = vmk::shell::ReadLinkFile(MachinePath(Group() + "\\" + t + ".lnk"));
        ASSERT_TRUE(tool) << t;
        EXPECT_EQ(tool->target, std::string(kData) + "\\" + t);
        EXPECT_EQ(tool->description, t);
    }
}

TEST_F(NetInstallTest, TheProgressPageShowsEachStep) {
    RecordThePage();
    // Adding the port shows two first-line messages: adding, then success.
    ASSERT_EQ(net_.AddIpPort(), 0u);
    EXPECT_EQ(page_->shown, (std::vector<std::string>{"line1 网络打印驱动安装中,正在添加网络端口...",
                                                      "line1 网络打印驱动安装中,添加网络端口成功!"}));
    page_->shown.clear();
    ASSERT_EQ(net_.InstallNet(), 0u);
    // The file copy's own steps come between the first position and the driver's line.
    ASSERT_GE(page_->shown.size(), 5u);
    EXPECT_EQ(page_->shown.front(), "bar 5");
    EXPECT_EQ(std::vector<std::string>(page_->shown.end() - 4, page_->shown.end()),
              (std::vector<std::string>{"line1 正在安装网络打印驱动...", "line3 ", "line4 ", "bar 80"}));
    page_->shown.clear();
    ASSERT_EQ(net_.FinishNetInstall(), 0u);
    // The finishing step moves from 80 to 90, names the service restart, reaches 100 and then
    // blanks all three lines.
    EXPECT_EQ(page_->shown,
              (std::vector<std::string>{"bar 80", "bar 90", "line1 正在重新启动打印服务...", "line3 ",
                                        "line4 ", "bar 100", "line1 ", "line3 ", "line4 "}));
}

TEST_F(NetInstallTest, ThePrinterStepPlacesTheDataFolderItselfWhenTheCopyLeftNothing) {
    ASSERT_EQ(net_.AddIpPort(), 0u);
    ASSERT_EQ(net_.InstallNet(), 0u);
    // The data folder is deleted between the two steps, so whatever FinishNetInstall leaves there
    // it placed itself.
    fs::remove_all(MachinePath(kData));
    ASSERT_EQ(net_.FinishNetInstall(), 0u);
    // The recorder and the resource file from the sub-folder, the tools from the medium's root.
    EXPECT_EQ(Read(std::string(kData) + "\\VMK731LN_EXEPrintLog.DLL"), "EXEPrintLog.DLL");
    EXPECT_EQ(Read(std::string(kData) + "\\VMK731LN_RES.DAT"), "RES.DAT");
    // The six watermark bitmaps are also placed by the finishing step, each holding its own name.
    for (const std::string& f : setup_test::kWaterMarkBitmaps)
        EXPECT_EQ(Read(std::string(kData) + "\\" + f), f);
    for (const char* t : kTools) EXPECT_EQ(Read(std::string(kData) + "\\" + t), t) << t;
}

// The printer step alone places the six bitmaps for every user to rewrite,
// though the folder, under Windows's own list of Program Files, stays closed;
// the programs get their protected list, the documents, the resource file and
// the data file (made by its first write) none of their own.
TEST_F(NetInstallTest, ThePrinterStepLetsEveryUserRewriteEachWatermarkBitmap) {
    std::string error;
    // The standard Windows permissions are applied first, so the lists compared below are the ones
    // the install's own steps produce. On failure, error holds the reason.
    ASSERT_TRUE(vmk::security::ApplyWindowsDefaults(&error)) << error;
    ASSERT_EQ(net_.AddIpPort(), 0u);
    ASSERT_EQ(net_.InstallNet(), 0u);
    fs::remove_all(MachinePath(kData));
    ASSERT_EQ(net_.FinishNetInstall(), 0u);
    // The expected kind of permission list for every file in the data folder. ListsIn is compared
    // as a whole map, so an extra or missing file fails too.
    std::map<std::string, std::string> lists = {{"VMK731LN_EXEPrintLog.DLL", "protected"},
                                                {kTools[0], "protected"},
                                                {kTools[1], "folder's"},
                                                {kTools[2], "folder's"},
                                                {kTools[3], "protected"},
                                                {"VMK731LN_RES.DAT", "folder's"},
                                                {"VMK731LN_SMD.DAT", "folder's"},
                                                {"VMK731LN_PSM_5.EXE", "protected"}};
    // All watermark bitmaps get the everyone list that lets a standard user rewrite them, which
    // the next check exercises.
    for (const std::string& f : setup_test::kWaterMarkBitmaps) lists[f] = "everyone";
    EXPECT_EQ(setup_test::ListsIn(MachinePath(kData)), lists);
    setup_test::ExpectAStandardUserRewritesEachBitmap(kData);
}

TEST_F(NetInstallTest, TheUsbPrinterInstalledInTheSameRunStaysTheDefault) {
    AddPrinter("VMK731L Printer", "VMK731L Printer", "USB001");
    ASSERT_TRUE(SetDefaultPrinterA("VMK731L Printer"));
    // The flag marks a run that installs both printers. The install clears it back to 0, and the
    // USB printer stays the default.
    BothDriversSelected = 1;
    ASSERT_EQ(Install(), 0u);
    EXPECT_EQ(BothDriversSelected, 0);
    EXPECT_EQ(WinIni("windows", "device"), "VMK731L Printer,winspool,USB001");
    // The tools' shortcuts came with the USB printer: none here.
    EXPECT_TRUE(vmk::shell::ReadLinkFile(MachinePath(Group() + "\\VMK731LN Printer状态监视.lnk")));
    EXPECT_FALSE(Exists(Group() + "\\VMK731L_IP_Set.exe.lnk"));
}

TEST_F(NetInstallTest, AnInstalledMonitorIsWarnedAboutAndTheInstallGoesOn) {
    // A second InstallNet finds the monitor installed. It shows one warning box with a warning
    // icon and an OK button, yet returns 0.
    ASSERT_EQ(Install(), 0u);
    vmk::ui::ClearMessageBoxHistory();
    ASSERT_EQ(net_.InstallNet(), 0u);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"WARNING! AddMonitor err!"});
    EXPECT_EQ(vmk::ui::MessageBoxHistory()[0].request.type, static_cast<UINT>(MB_ICONWARNING | MB_OK));
}

TEST_F(NetInstallTest, EachRefusalShowsItsBoxAndEndsTheStepWithItsError) {
    // A monitor whose DLL is not there.
    fs::remove(MachinePath("C:\\Setup\\Setup_win7_x86\\VMK731LN_PLM_5.DLL"));
    EXPECT_EQ(net_.InstallNet(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(Boxes(), std::vector<std::string>{"WARNING! AddMonitor err!"});
    EXPECT_TRUE(vmk::spool::ListDrivers().empty());
    // A driver the spooler refuses.
    Write("C:\\Setup\\Setup_win7_x86\\VMK731LN_PLM_5.DLL", "PLM");
    vmk::ui::ClearMessageBoxHistory();
    // With the DLL restored, a refused AddPrinterDriver returns the spooler's error under its own
    // warning.
    vmk::spool::FailCall(vmk::spool::Call::AddPrinterDriver, ERROR_ACCESS_DENIED);
    EXPECT_EQ(net_.InstallNet(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(Boxes(), std::vector<std::string>{"WARNING! AddPrinterDriver err!"});
    // A printer on a port that was never added.
    vmk::ui::ClearMessageBoxHistory();
    // This third InstallNet succeeds, so the injected AddPrinterDriver failure has been spent.
    ASSERT_EQ(net_.InstallNet(), 0u);
    vmk::ui::ClearMessageBoxHistory();
    // AddIpPort was never called, so the printer's port is unknown. An error box appears, no
    // printer exists and PrintPortInUse stays unwritten.
    EXPECT_EQ(net_.FinishNetInstall(), static_cast<DWORD>(ERROR_UNKNOWN_PORT));
    EXPECT_EQ(Boxes(), std::vector<std::string>{"ERROR! AddPrinter_ERROR!"});
    EXPECT_FALSE(vmk::spool::FindPrinter("VMK731LN Printer"));
    EXPECT_EQ(WinIni("DRVSTM_VMK731LN", "PrintPortInUse"), "(none)");
}

TEST_F(NetInstallTest, TheUninstallRemovesWhatTheInstallPlaced) {
    ASSERT_EQ(Install(), 0u);
    vmk::spool::Job job;
    // The printer still has a queued job when the uninstall runs, and the queue is removed all the
    // same.
    ASSERT_TRUE(vmk::spool::AddJob("VMK731LN Printer", job));
    ASSERT_EQ(Uninstall(), 0u);
    EXPECT_TRUE(vmk::spool::ListPrinters().empty());
    EXPECT_TRUE(vmk::spool::ListDrivers().empty());
    EXPECT_TRUE(vmk::spool::ListMonitors().empty());
    EXPECT_EQ(RunValue("VMK731LNPrinterState"), "(none)");
    EXPECT_TRUE(vmk::services::IsServiceRunning("Spooler"));
    EXPECT_FALSE(Exists(Group()));
    // The bitmaps and the address tool, all placed by the install, must be gone from the data
    // folder afterwards.
    std::vector<std::string> placed = setup_test::kWaterMarkBitmaps;
    placed.push_back("VMK731L_IP_Set.exe");
    for (const std::string& f : placed) EXPECT_FALSE(Exists(std::string(kData) + "\\" + f)) << f;
    EXPECT_EQ(WinIni("windows", "device"), "(none)");
}

TEST_F(NetInstallTest, WithNoPortRecordedTheUninstallDeletesTheFactoryAddressPort) {
    // The printer on its factory address, a build setting.
    std::snprintf(net_.m_szPortName, sizeof net_.m_szPortName, "%s", SetupNetDefaultAddress());
    ASSERT_EQ(Install(), 0u);
    WriteProfileStringA("DRVSTM_VMK731LN", "PrintPortInUse", nullptr); // win.ini records no port
    // The wizard's address bytes name another port: that one is not the one deleted.
    net_.SetPortFromIp(127, 0, 0, 200);
    ASSERT_EQ(net_.AddIpPort(), 0u);
    ASSERT_EQ(vmk::spool::ListPorts().size(), 2u);
    // With no recorded port, the sequence falls back to the factory address: m_szPortName is reset
    // to it, and only that port is deleted.
    EXPECT_EQ(net_.UninstallDriverSequence(1), 0u);
    EXPECT_STREQ(net_.m_szPortName, SetupNetDefaultAddress());
    EXPECT_EQ(vmk::spool::ListPorts(), std::vector<std::string>{"127.0.0.200"});
    EXPECT_EQ(WinIni("DRVSTM_VMK731LN", "PrintPortInUse"), "");
}

TEST_F(NetInstallTest, TheNetworkSequencesInstallAndRemoveThePrinterStepByStep) {
    {
        // FolderChoice(1) is held only for the install sequence and released before the uninstall
        // runs.
        setup_test::FolderChoice choice(1);
        ASSERT_EQ(net_.AddIpPort(), 0u);
        ASSERT_EQ(net_.InstallDriverSequence(1), 0u);
    }
    ASSERT_TRUE(vmk::spool::FindPrinter("VMK731LN Printer"));
    EXPECT_EQ(WinIni("DRVSTM_VMK731LN", "PrintPortInUse"), "127.0.0.200");
    const std::string driverDir = "C:\\Windows\\System32\\spool\\drivers\\W32X86";
    ASSERT_TRUE(Exists(driverDir + "\\VMK731LN_DRV_5.DLL"));
    RecordThePage();
    ASSERT_EQ(net_.UninstallDriverSequence(1), 0u);
    EXPECT_FALSE(vmk::spool::FindPrinter("VMK731LN Printer"));
    EXPECT_TRUE(vmk::spool::ListPorts().empty());
    EXPECT_FALSE(Exists(driverDir + "\\VMK731LN_DRV_5.DLL")); // the files went with it
    // The buffer fits the "(none)" default. Reading "" means the NetFax key exists with an empty
    // value after the uninstall.
    char fax[16] = "";
    GetPrivateProfileStringA("Fax", "NetFax", "(none)", fax, sizeof fax, (driverDir + "\\OEMF.ini").c_str());
    EXPECT_STREQ(fax, "");
    // Each step's line and the bar's positions, in order (the steps' own lines between them).
    const std::vector<std::string> expected = {
        "line1 正在卸载网络打印机设备...",   "bar 66", "bar 33",
        "line1 正在重新启动打印服务...",     "bar 66", "line1 正在删除网络打印驱动...",
        "line1 正在删除网络打印相关文件...", "bar 100"};
    // Each expected entry is searched from the previous match onward, so other entries may lie
    // between them but the order must hold. "bar 66" is listed twice and must appear twice, with
    // the service restart line between.
    auto at = page_->shown.begin();
    for (const std::string& step : expected) {
        at = std::find(at, page_->shown.end(), step);
        ASSERT_NE(at, page_->shown.end()) << step;
    }
    // The uninstall's last three entries blank the page's lines.
    EXPECT_EQ(std::vector<std::string>(page_->shown.end() - 3, page_->shown.end()),
              (std::vector<std::string>{"line1 ", "line3 ", "line4 "}));
}

TEST_F(NetInstallTest, WithTheUsbPrinterThereTheToolsStay) {
    ASSERT_EQ(Install(), 0u);
    // A USB printer added after the network install keeps the tools. The shortcut and the address
    // tool's file survive, while the status-monitor shortcut goes.
    AddPrinter("VMK731L Printer", "VMK731L Printer", "USB001");
    ASSERT_EQ(Uninstall(), 0u);
    EXPECT_FALSE(Exists(Group() + "\\VMK731LN Printer状态监视.lnk"));
    EXPECT_TRUE(Exists(Group() + "\\VMK731L_IP_Set.exe.lnk"));
    EXPECT_TRUE(Exists(std::string(kData) + "\\VMK731L_IP_Set.exe"));
}

TEST_F(NetInstallTest, ADriverInUseIsRemovedByItsKeyAndReported) {
    ASSERT_EQ(Install(), 0u);
    // Another queue of the driver the printers' removal did not take.
    HANDLE other = nullptr;
    // The second queue is zero-initialized apart from name, port, driver and print processor. It
    // is added at level 2 and its handle closed at once.
    PRINTER_INFO_2A info{};
    info.pPrinterName = const_cast<LPSTR>("Second");
    info.pPortName = const_cast<LPSTR>("127.0.0.200");
    info.pDriverName = const_cast<LPSTR>("VMK731LN Printer");
    info.pPrintProcessor = const_cast<LPSTR>("winprint");
    other = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    ASSERT_NE(other, nullptr);
    ClosePrinter(other);
    // Only the first printer is removed, so the driver still serves "Second".
    ASSERT_TRUE(vmk::spool::RemovePrinter("VMK731LN Printer"));
    // The in-use error is returned, yet afterwards the driver and the monitor are both gone and
    // the Run value is unset.
    EXPECT_EQ(net_.UninstallNet(), static_cast<DWORD>(ERROR_PRINTER_DRIVER_IN_USE));
    EXPECT_TRUE(vmk::spool::ListDrivers().empty());  // its key went by force
    EXPECT_TRUE(vmk::spool::ListMonitors().empty()); // then no driver named the monitor
    EXPECT_EQ(RunValue("VMK731LNPrinterState"), "(none)");
}

TEST_F(NetInstallTest, NothingInstalledUninstallsWithTheSpoolersErrors) {
    // Nothing is installed here. Removing the devices returns 0, the driver removal returns the
    // spooler's unknown-monitor error, and the spooler is left running.
    net_.BuildDriverInfo(1);
    EXPECT_EQ(net_.DeleteNetDevices(), 0u);
    EXPECT_EQ(net_.UninstallNet(), static_cast<DWORD>(ERROR_UNKNOWN_PRINT_MONITOR));
    EXPECT_TRUE(vmk::services::IsServiceRunning("Spooler"));
    // The spooler's restart there has three seconds of pumping on either side.
    uint64_t t0 = vmk::machine::NowMs();
    net_.StopServiceAndWait(SPOOLER_SERVICE);
    net_.StartServiceAndWait(SPOOLER_SERVICE);
    const uint64_t restart = vmk::machine::NowMs() - t0;
    t0 = vmk::machine::NowMs();
    net_.RemoveDriverAndMonitor();
    EXPECT_EQ(vmk::machine::NowMs() - t0, restart + 6000);
}

TEST_F(NetInstallTest, TheRunningStatusMonitorIsEndedFirstFound) {
    const size_t handles = vmk::win32::OpenHandleCount();
    // No process of that name: nothing to end.
    EXPECT_EQ(EndStatusMonitor("VMK731LN_PSM_5.EXE", "VMK731LN_PSM.EXE"), 0u);
    EXPECT_EQ(EndStatusMonitor("", nullptr), 0u);
    EXPECT_EQ(vmk::win32::OpenHandleCount(), handles);
    // A monitor running from the data folder (a real process) is ended, its name's case ignored.
    const fs::path exe = MachinePath(std::string(kData) + "\\VMK731LN_PSM.EXE");
    fs::create_directories(exe.parent_path());
    // A copy of sleep named after the monitor is run from the data folder for 120 seconds, so
    // there is a live process to end.
    fs::copy_file("/bin/sleep", exe);
    std::string program = exe.string(), seconds = "120";
    char* argv[] = {program.data(), seconds.data(), nullptr};
    // pid is set to 0 once the child is reaped, so the destructor neither kills nor waits again.
    // If the test stops early, the destructor kills and reaps the child so it does not sleep on.
    struct Child {
        pid_t pid = 0;
        int status = -1;
        // Whether it ended within the bound (real time: a process); it is stopped either way.
        bool Ended() {
            // The child is polled without blocking every 10 ms, for up to 30 seconds.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (std::chrono::steady_clock::now() < deadline) {
                if (::waitpid(pid, &status, WNOHANG) == pid) {
                    pid = 0;
                    return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return false;
        }
        ~Child() {
            if (pid > 0 && ::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
        }
    } child;
    ASSERT_EQ(posix_spawn(&child.pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    // The lowercase name still matches the running file, and the child must end by a signal.
    EXPECT_EQ(EndStatusMonitor("VMK731LN_PSM_5.EXE", "vmk731ln_psm.exe"), 0u);
    ASSERT_TRUE(child.Ended());
    EXPECT_TRUE(WIFSIGNALED(child.status));
    EXPECT_EQ(vmk::win32::OpenHandleCount(), handles);
}

// 癡 is B0 56 in code page 936: its trail byte is a 'V'. A process named
// 癡MK731LN_PSM.EXE holds "VMK731LN_PSM.EXE" byte for byte, yet it is another
// program, and the uninstall leaves it running.
TEST_F(NetInstallTest, AProcessWhoseNameHoldsTheMonitorsOnlyInATrailByteIsLeftRunning) {
    const fs::path exe = MachinePath(std::string(kData) + "\\癡MK731LN_PSM.EXE");
    fs::create_directories(exe.parent_path());
    fs::copy_file("/bin/sleep", exe);
    std::string program = exe.string(), seconds = "120";
    char* argv[] = {program.data(), seconds.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    // The call returns 0 while the process is still alive. The test's own SIGTERM succeeds, and
    // the reaped status shows that signal.
    EXPECT_EQ(EndStatusMonitor("VMK731LN_PSM_5.EXE", "VMK731LN_PSM.EXE"), 0u);
    // Ended by the test's own signal, so the uninstall had not ended it.
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST_F(NetInstallTest, ACancelledPrinterHasNoJobsLeft) {
    // Two jobs are queued on a printer using the network driver, and the cancel empties the queue.
    AddPrinter("P", "VMK731LN Printer", "USB001");
    AddJob("P");
    AddJob("P");
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("P"), &h, nullptr));
    // The live heap block count is taken before any listing, and compared again after the failing
    // calls.
    const size_t blocks = vmk::win32::LiveHeapBlocks(); // each listing's buffer is given back
    EXPECT_EQ(net_.CancelAllJobs(h), 0u);
    EXPECT_TRUE(vmk::spool::FindPrinter("P")->jobs.empty());
    // A second cancel on an empty queue still returns 0.
    EXPECT_EQ(net_.CancelAllJobs(h), 0u); // an empty queue
    vmk::spool::FailCall(vmk::spool::Call::EnumJobs, ERROR_ACCESS_DENIED);
    // A failed job listing returns the spooler's error.
    EXPECT_EQ(net_.CancelAllJobs(h), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    AddJob("P");
    // The listing after the size query (each ANSI call lists the wide jobs twice: size, then data).
    vmk::spool::FailCall(vmk::spool::Call::EnumJobs, ERROR_ACCESS_DENIED, 2);
    // A failure on the second listing also returns its error, and the buffer from the size query
    // is still freed.
    EXPECT_EQ(net_.CancelAllJobs(h), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(vmk::win32::LiveHeapBlocks(), blocks);
    ClosePrinter(h);
    AddPrinter("Q", "VMK731LN Printer", "USB001");
    // With one DeletePrinter call made to fail, the error is returned. P has been deleted while Q
    // remains.
    vmk::spool::FailCall(vmk::spool::Call::DeletePrinter, ERROR_ACCESS_DENIED, 1);
    EXPECT_EQ(net_.DeletePrintersOfDriver("VMK731LN Printer"), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(vmk::spool::FindPrinter("P"));
    EXPECT_TRUE(vmk::spool::FindPrinter("Q"));
    EXPECT_EQ(vmk::win32::LiveHeapBlocks(), blocks);
}

TEST_F(NetInstallTest, AShortcutNeedsItsTargetAndTheGroupGoesWhenEmpty) {
    fs::create_directories(MachinePath(kData));
    Write(std::string(kData) + "\\VMK731L_IP_Set.exe", "tool");
    // A shortcut is made only for a tool present in the data folder: the address tool gets one,
    // and the absent manual gets none.
    net_.CreateToolShortcuts();
    EXPECT_TRUE(Exists(Group() + "\\VMK731L_IP_Set.exe.lnk"));
    EXPECT_FALSE(Exists(Group() + "\\VMK731L_使用说明书.pdf.lnk"));
    net_.BuildDriverInfo(1);
    net_.CreateNetMonitorShortcut(); // its monitor is not in the data folder
    EXPECT_FALSE(Exists(Group() + "\\VMK731LN Printer状态监视.lnk"));
    Write(Group() + "\\other.lnk", "x");
    // The tool removal deletes the tool's link and the tool's file. The group stays while another
    // link is in it and goes once it is empty.
    net_.RemoveToolShortcuts();
    EXPECT_TRUE(Exists(Group()));
    EXPECT_FALSE(Exists(Group() + "\\VMK731L_IP_Set.exe.lnk"));
    EXPECT_FALSE(Exists(std::string(kData) + "\\VMK731L_IP_Set.exe"));
    fs::remove(MachinePath(Group() + "\\other.lnk"));
    net_.RemoveToolShortcuts();
    EXPECT_FALSE(Exists(Group()));
}

TEST_F(NetInstallTest, TheToolRemovalTakesTheDataFoldersFilesButNeverTheDrivesRoot) {
    // Every tool and bitmap exists twice: a user's copy at the drive's root and a read-only
    // installed copy in the data folder.
    std::vector<std::string> named = {kTools[0], kTools[1], kTools[2], kTools[3]};
    named.insert(named.end(), setup_test::kWaterMarkBitmaps.begin(), setup_test::kWaterMarkBitmaps.end());
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\Setup"));
    for (const std::string& f : named) {
        Write("C:\\" + f, "the user's");
        Write(std::string(kData) + "\\" + f, "installed");
        SetFileAttributesA((std::string(kData) + "\\" + f).c_str(), FILE_ATTRIBUTE_READONLY);
    }
    // The installed copies are deleted despite being read-only, and the root copies keep the
    // user's text.
    net_.RemoveToolShortcuts();
    for (const std::string& f : named) {
        EXPECT_FALSE(Exists(std::string(kData) + "\\" + f)) << f; // read-only ones too
        EXPECT_EQ(Read("C:\\" + f), "the user's") << f;
    }
    fs::remove_all(MachinePath("C:\\Program Files")); // the shell cannot give its path
    // With Program Files gone, a second removal still leaves the root copies untouched.
    net_.RemoveToolShortcuts();
    for (const std::string& f : named) EXPECT_EQ(Read("C:\\" + f), "the user's") << f;
}

TEST_F(NetInstallTest, CreateShortcutAnswersWithTheShellsResult) {
    // A link into a missing folder returns the path error as an HRESULT, and a link into an
    // existing folder returns S_OK and points at the target.
    EXPECT_EQ(CreateShortcut("C:\\x.exe", "C:\\Missing\\x.lnk", "x"),
              HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(CreateShortcut("C:\\x.exe", "C:\\x.lnk", "x"), S_OK);
    EXPECT_EQ(vmk::shell::ReadLinkFile(MachinePath("C:\\x.lnk"))->target, "C:\\x.exe");
    // A link path of MAX_PATH - 1 characters fits; one more is refused, not saved cut short.
    std::string folder = "C:";
    while (folder.size() < MAX_PATH - 60) folder += "\\" + std::string(40, 'd');
    fs::create_directories(MachinePath(folder));
    // With 47 letters, the path is 207 + 1 + 47 + 4 = 259 characters, which is MAX_PATH - 1. With
    // 48 letters it reaches 260 and is refused with the buffer error.
    const std::string fits = folder + "\\" + std::string(MAX_PATH - 1 - folder.size() - 5, 'l') + ".lnk";
    ASSERT_EQ(fits.size(), MAX_PATH - 1u);
    EXPECT_EQ(CreateShortcut("C:\\x.exe", fits.c_str(), "x"), S_OK);
    EXPECT_TRUE(vmk::shell::ReadLinkFile(MachinePath(fits)));
    const std::string tooLong = folder + "\\" + std::string(MAX_PATH - folder.size() - 5, 'l') + ".lnk";
    EXPECT_EQ(CreateShortcut("C:\\x.exe", tooLong.c_str(), "x"),
              HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
    size_t links = 0;
    // Exactly one link file exists, the one that fit, so the long one was not saved cut short.
    for (const auto& e : fs::directory_iterator(MachinePath(folder))) links += e.is_regular_file();
    EXPECT_EQ(links, 1u); // only the one that fits
    // Each call leaves the thread's COM as it found it.
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
}

} // namespace
