// The USB printer's install and uninstall: the monitor and driver, the Plug
// and Play install from the printer INF with everything that completes it,
// the fallback installer on 64-bit Windows, the removal of the printers (their
// jobs cancelled), the driver (by force when in use), the monitor, the Run
// value and the device's keys.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "driver.h"
#include "security/access_check.h"
#include "services/services_admin.h"
#include "setup_fixture.h"
#include "shell/shell_links.h"
#include "setupapi/devices.h"
#include "spool/spool_admin.h"
#include "win32/convert.h"
#include "win32/process.h"
#include "win32/testsupport.h"
#include "vmk_build_settings.h"

namespace {

using setup_test::SetupTest;
using vmk::win32::Arch;

// The 32-bit data folder that the tests check files, Run values and access lists against. The
// 64-bit tests expect the Program Files (x86) path instead, so this constant only fits the x86
// setups.
constexpr const char* kData = "C:\\Program Files\\ZEKA\\VMK731L";
// Upper-cases the build's vendor id one character at a time, so the INF's hardware ids and the
// device key paths the tests build use the same spelling. The cast to unsigned char keeps toupper
// defined for bytes above 127.
const std::string kVid = [] {
    std::string v = VMK_USB_VENDOR_ID_TEXT;
    for (char& c : v) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return v;
}();

// The printer INF of the medium for 32-bit and 64-bit Windows 7 (file sets 5
// and 6), each model's files on its sub-folder.
std::string PrinterInf() {
    // Builds one model section and one install section per platform, both pointing at file set n's
    // driver, data, config, language monitor and vendor setup files. The disk and file lists are
    // collected separately and appended once at the end, so each of those sections appears only
    // once.
    std::string s = "[Version]\r\nClass=Printer\r\nClassGuid={4D36E979-E325-11CE-BFC1-08002BE10318}\r\n"
                    "Provider=ZEKA\r\n[Manufacturer]\r\nZEKA=Models,NTx86.6.1,NTamd64.6.1\r\n";
    // disks maps each set number to its sub-folder; files maps every file to the disk it comes
    // from.
    std::string disks, files;
    // Example: the first entry gives decoration NTx86.6.1, set 5 and folder Setup_win7_x86, so
    // that section's driver file ends in UNIDRV_5.DLL and its data file in DRV_5.GPD.
    for (const auto& [d, n, folder] :
         {std::tuple{"NTx86.6.1", "5", "Setup_win7_x86"}, std::tuple{"NTamd64.6.1", "6", "Setup_win7_x64"}}) {
        // x is a std::string copy of the set number, so the + chains below have a string on at
        // least one side of each concatenation.
        const std::string p = std::string("VMK731L_"), x = n;
        // Every file name carries the set number, so the x86 and x64 files never share a name
        // within the one INF. The hardware id is the same one the start hook passes to
        // UpdateDriverForPlugAndPlayDevicesA.
        s += std::string("[Models.") + d + "]\r\n\"VMK731L Printer\"=VMK731L,USB\\VID_" + kVid +
             "&PID_0032&REV_0001\r\n[VMK731L." + d + "]\r\nCopyFiles=Files_" + x + "\r\nDriverFile=" + p +
             "UNIDRV_" + x + ".DLL\r\nDataFile=" + p + "DRV_" + x + ".GPD\r\nConfigFile=" + p + "UNIDRVUI_" +
             x + ".DLL\r\nLanguageMonitor=\"VMK731L Language Monitor\"," + p + "PLM_" + x +
             ".DLL\r\nVendorSetup=" + p + "VND_" + x + ".DLL,SetupUsbPnp\r\n[Files_" + x + "]\r\n";
        // These five files are listed under the set's CopyFiles section and mapped to its disk.
        // The language monitor DLL gets only the disk mapping below.
        for (const std::string& f : {"UNIDRV_" + x + ".DLL", "UNIDRVUI_" + x + ".DLL", "DRV_" + x + ".GPD",
                                     "DRV_" + x + ".DLL", "PUI_" + x + ".DLL"}) {
            s += p + f + "\r\n";
            files += p + f + "=" + x + "\r\n";
        }
        files += p + "PLM_" + x + ".DLL=" + x + "\r\n";
        // The disk path is relative to the INF's folder, so disk 5 resolves to
        // C:\Setup\Setup_win7_x86.
        disks += x + "=disk,,,\\" + folder + "\r\n";
    }
    return s + "[SourceDisksNames]\r\n" + disks + "[SourceDisksFiles]\r\n" + files;
}

// Builds an install medium under C:\Setup on the emulated machine and records every process the
// code under test starts. Through the start hook, it also performs the driver update that the
// package's own installer would perform.
class LocalInstallTest : public SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        // Every test starts on 32-bit Windows 7; tests that need x64 call Windows again before
        // they plug or install.
        Windows("7", Arch::X86);
        Write("C:\\Setup\\VMK731L_PrinterINF.INF", PrinterInf());
        // File sets 5 and 6: 32-bit and 64-bit Windows 7.
        for (const auto& [folder, n] : {std::pair{"Setup_win7_x86", "5"}, std::pair{"Setup_win7_x64", "6"}}) {
            const std::string sub = std::string("C:\\Setup\\") + folder + "\\";
            // Each file's content is "sub " plus its name stem without the set number, so a test
            // can read a copy and tell which source it came from.
            for (const std::string f : {"UNIDRV_", "UNIDRVUI_", "UNIRES_", "DRV_", "PUI_", "PLM_", "VND_"})
                Write(sub + "VMK731L_" + f + n + ".DLL", "sub " + f);
            for (const std::string f :
                 {"UNIDRV_%.HLP", "STDNAMES_%.GPD", "DRV_%.INI", "DRV_%.GPD", "PSM_%.EXE"}) {
                std::string name = "VMK731L_" + f;
                // The '%' stands for the set number, so DRV_%.GPD becomes ..._DRV_5.GPD for set 5;
                // every pattern here holds exactly one '%'.
                name.replace(name.find('%'), 1, n);
                Write(sub + name, "sub " + name);
            }
            for (const char* f : {"VMK731L_SMD.DAT", "VMK731L_RES.DAT", "VMK731L_EXEPrintLog.DLL"})
                Write(sub + f, std::string("sub ") + f);
            // The watermark bitmaps from the fixture get the same "sub " content, which is checked
            // for WaterMarkA4.bmp after the install.
            for (const std::string& f : setup_test::kWaterMarkBitmaps) Write(sub + f, "sub " + f);
        }
        // The database template exists only under Setup_XP; the install copies it into the log
        // folder, where it is expected to read "template".
        Write("C:\\Setup\\Setup_XP\\VMK731L_PLg.MDB", "template");
        // The root files read "root", which tells them apart from the per-set copies whose content
        // starts with "sub ".
        for (const char* t : {"VMK731L_精度校准工具.exe", "VMK731L_精度校准样张.pdf",
                              "VMK731L_使用说明书.pdf", "VMK731L_IP_Set.exe"})
            Write("C:\\Setup\\" + std::string(t), "root");
        // C:\Logs is the print-log folder that folder_ names, so it has to exist before any
        // install.
        std::filesystem::create_directories(MachinePath("C:\\Logs"));
        ASSERT_TRUE(vmk::shell::RecordShellFolders());
        // The Run key is created up front because the install only adds a value to it, and
        // RunValue reads that value.
        HKEY run = nullptr; // Windows has it
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", 0,
                                  nullptr, 0, KEY_ALL_ACCESS, nullptr, &run, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(run);
        // Records each started application together with win.ini's AUTOSELECT value at that
        // moment, then returns startAnswer_ as the start's result. A non-zero answer makes the
        // start fail with that code, and the driver update below is skipped.
        vmk::win32::SetProcessStartHook([this](const vmk::win32::ProcessStart& s) {
            started_.push_back(s.application);
            autoSelectAtStart_.push_back(WinIni("K4Setup", "AUTOSELECT"));
            // The package's installer, a native program: the driver update from the INF.
            if (startAnswer_ == 0 && s.application.ends_with("\\PrintInstall.exe")) {
                // The update runs as a native process: on x64, the monitor DLL then lands in
                // System32 rather than the SysWOW64 that 32-bit redirection gives. The process is
                // set back to 32-bit afterwards for the code under test.
                vmk::win32::SetProcess32Bit(false);
                UpdateDriverForPlugAndPlayDevicesA(
                    nullptr, ("USB\\VID_" + kVid + "&PID_0032&REV_0001").c_str(),
                    "C:\\Setup\\VMK731L_PrinterINF.INF", INSTALLFLAG_FORCE, nullptr);
                vmk::win32::SetProcess32Bit(true);
            }
            return startAnswer_;
        });
    }
    void TearDown() override {
        // Clearing the hook first means no later call can reach a hook that captured this fixture
        // after it is destroyed.
        vmk::win32::SetProcessStartHook(nullptr);
        SetupTest::TearDown();
    }
    // Maps a Windows path onto the emulated machine, creates its parent folders, and writes in
    // binary so the INF's \r\n line ends stay unchanged.
    void Write(const std::string& windowsPath, const std::string& text) {
        const auto p = MachinePath(windowsPath);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    // An absent file reads as "(missing)", so a failed comparison shows that, rather than an empty
    // string.
    std::string Read(const std::string& windowsPath) {
        std::ifstream in(MachinePath(windowsPath), std::ios::binary);
        return in ? std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())
                  : "(missing)";
    }
    // Attaches the emulated USB printer with the build's vendor id; until a driver is installed,
    // its problem code is 28.
    static void Plug() {
        ASSERT_TRUE(vmk::setupapi::PlugDevice(
            vmk::setupapi::MakePrinterDevice("vmk731l", vmk::setupapi::BuildVendorId())));
    }
    // Returns the first listed device's composite problem code. When no device is listed it
    // returns 0xFFFFFFFF, so a missing device never reads as problem 0.
    static uint32_t PrinterProblem() {
        for (const auto& d : vmk::setupapi::ListDevices()) return d.composite.problem;
        return 0xFFFFFFFF;
    }
    // The environment tells the 32-bit driver ("Windows NT x86") from the x64 one ("Windows x64").
    static bool HasDriver(const char* environment) {
        for (const auto& d : vmk::spool::ListDrivers())
            if (d.name == "VMK731L Printer" && d.environment == environment) return true;
        return false;
    }
    static bool HasMonitor() {
        for (const auto& m : vmk::spool::ListMonitors())
            if (m.name == "VMK731L Language Monitor") return true;
        return false;
    }
    // Returns "(no key)" when the Run key cannot be opened and "(none)" when the value is absent.
    // The size leaves the buffer's last zero byte untouched, so even data stored without a
    // terminator ends in one.
    static std::string RunValue() {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", 0,
                          KEY_READ, &key) != ERROR_SUCCESS)
            return "(no key)";
        char data[MAX_PATH] = "";
        DWORD size = sizeof(data) - 1;
        const LSTATUS s = RegQueryValueExA(key, "VMK731LPrinterState", nullptr, nullptr,
                                           reinterpret_cast<BYTE*>(data), &size);
        RegCloseKey(key);
        return s == ERROR_SUCCESS ? std::string(data) : "(none)";
    }
    // Opens the key for reading only, so a key that cannot be read counts as missing.
    static bool KeyExists(const std::string& path) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        RegCloseKey(key);
        return true;
    }
    bool Exists(const std::string& windowsPath) const {
        return std::filesystem::exists(MachinePath(windowsPath));
    }
    // The program group folder under the Programs known folder, where the install puts its
    // shortcuts.
    static std::string Group() { return vmk::win32::KnownFolderPath(CSIDL_PROGRAMS) + "\\VMK731L Printer"; }
    // The object's own access list in words ("" when it has none of its own).
    std::string List(const std::string& windowsPath) const {
        return vmk::security::DescribeFileList(MachinePath(windowsPath)).value_or("");
    }
    // Slot 0 then slot 2, as the install sequence runs them, with the print-log folder.
    DWORD Install(CPrintDriver& d) {
        // Only the log folder is bound. folder_ is a buffer, so a test can change it before
        // calling Install.
        d.Bind(nullptr, nullptr, nullptr, nullptr, folder_);
        const DWORD r = d.InstallLocal();
        // Slot 0's result is only checked here; Install returns slot 2's result, so a caller sees
        // whether the finishing steps succeeded.
        EXPECT_EQ(r, 0u); // slot 0 never fails
        return d.FinishLocalInstall();
    }
    char folder_[MAX_PATH] = "C:\\Logs";
    std::vector<std::string> started_;
    std::vector<std::string> autoSelectAtStart_; // win.ini's AUTOSELECT at each start
    // With 0, every start succeeds, and a start of PrintInstall.exe performs the driver update.
    DWORD startAnswer_ = 0;
};

TEST_F(LocalInstallTest, TheInstallLeavesEverythingAWindowsInstallWould) {
    Plug();
    // This is the device's problem code before the install; after the update it is compared with
    // 0.
    EXPECT_EQ(PrinterProblem(), static_cast<uint32_t>(28));
    CPrintDriver d("", "", "");
    ASSERT_EQ(Install(d), 0u);
    EXPECT_TRUE(HasDriver("Windows NT x86"));
    EXPECT_TRUE(HasMonitor());
    auto printer = vmk::spool::FindPrinter("VMK731L Printer");
    ASSERT_TRUE(printer);
    EXPECT_EQ(printer->driver, "VMK731L Printer");
    EXPECT_EQ(printer->port, "USB001");
    EXPECT_EQ(PrinterProblem(), 0u);
    EXPECT_EQ(WinIni("K4Setup", "AUTOSELECT"), "0");
    EXPECT_EQ(WinIni("K4Setup", "STM"), "1");
    EXPECT_EQ(WinIni("K4Setup", "Driver"), "0");
    EXPECT_EQ(WinIni("DRVSTM", "StmInUse"), "0");
    EXPECT_EQ(WinIni("DRVSTM", "Connect"), "1");
    EXPECT_EQ(WinIni("DRVSTM", "PgmCode"), "0");
    EXPECT_EQ(Read("C:\\Logs\\VMK731L_PLg.MDB"), "template");
    // The database copy is expected to carry exactly the hidden and system attributes.
    EXPECT_EQ(GetFileAttributesA("C:\\Logs\\VMK731L_PLg.MDB"),
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    char value[MAX_PATH];
    const std::string data = kData;
    // Both copies of the data file, the one in the data folder and the one in the driver folder
    // W32X86\3, have to point PrintLog at the database in the log folder.
    for (const std::string& smd :
         {data + "\\VMK731L_SMD.DAT",
          std::string("C:\\Windows\\System32\\spool\\drivers\\W32X86\\3\\VMK731L_SMD.DAT")}) {
        GetPrivateProfileStringA("FAX", "PrintLog", "", value, MAX_PATH, smd.c_str());
        EXPECT_STREQ(value, "C:\\Logs\\VMK731L_PLg.MDB") << smd;
    }
    for (const char* f :
         {"VMK731L_EXEPrintLog.DLL", "WaterMarkA4.bmp", "VMK731L_RES.DAT", "VMK731L_PSM_5.EXE"})
        EXPECT_EQ(Read(data + "\\" + f), std::string("sub ") + f);
    EXPECT_EQ(Read(data + "\\VMK731L_IP_Set.exe"), "root");
    // The monitor at every logon and now, its path quoted.
    const std::string monitor = "\"" + data + "\\VMK731L_PSM_5.EXE\"";
    EXPECT_EQ(RunValue(), monitor);
    // started_ shows the status monitor was also launched during the install, not only registered
    // for logon.
    EXPECT_NE(std::find(started_.begin(), started_.end(), data + "\\VMK731L_PSM_5.EXE"), started_.end());
    char name[MAX_PATH];
    DWORD size = MAX_PATH;
    ASSERT_TRUE(GetDefaultPrinterA(name, &size));
    EXPECT_STREQ(name, "VMK731L Printer");
    EXPECT_TRUE(vmk::services::IsServiceRunning("Spooler"));
    // The monitor and driver of slot 0: the DLL is in the native system folder.
    ASSERT_EQ(vmk::spool::ListMonitors().size(), 1u);
    EXPECT_EQ(vmk::spool::ListMonitors()[0].dll, "VMK731L_PLM_5.DLL");
    // The USB monitor's shortcut, and the tools' without the network printer.
    const auto link = vmk::shell::ReadLinkFile(MachinePath(Group() + "\\VMK731L Printer状态监视.lnk"));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->target, data + "\\VMK731L_PSM_5.EXE");
    EXPECT_TRUE(Exists(Group() + "\\VMK731L_IP_Set.exe.lnk"));
    // Every user may write the database and the watermarks, not the folder of the programs.
    EXPECT_NE(List("C:\\Logs\\VMK731L_PLg.MDB").find("allow Everyone"), std::string::npos);
    EXPECT_NE(List(data + "\\WaterMarkA4.bmp").find("allow Everyone"), std::string::npos);
    // The data folder keeps no list of its own, while the programs in it get a protected one.
    EXPECT_EQ(List(data), "");
    EXPECT_EQ(List(data + "\\VMK731L_PSM_5.EXE"),
              "protected allow Administrators 0x001F01FF allow SYSTEM 0x001F01FF allow Users 0x001200A9");
}

TEST_F(LocalInstallTest, WithoutThePrinterNoQueueIsMadeAndTheFinishingStepsRunAllTheSame) {
    // A database already in the log folder has to survive the install unchanged.
    Write("C:\\Logs\\VMK731L_PLg.MDB", "rows");
    CPrintDriver d("", "", "");
    ASSERT_EQ(Install(d), 0u);
    EXPECT_FALSE(vmk::spool::FindPrinter("VMK731L Printer"));
    EXPECT_TRUE(HasDriver("Windows NT x86"));             // slot 0's
    EXPECT_EQ(Read("C:\\Logs\\VMK731L_PLg.MDB"), "rows"); // a database there stays
    char entry[MAX_PATH];
    GetPrivateProfileStringA("FAX", "PrintLog", "", entry, MAX_PATH,
                             (std::string(kData) + "\\VMK731L_SMD.DAT").c_str());
    EXPECT_STREQ(entry, "C:\\Logs\\VMK731L_PLg.MDB");
    EXPECT_EQ(WinIni("K4Setup", "AUTOSELECT"), "0");
    EXPECT_EQ(WinIni("K4Setup", "STM"), "1");
}

TEST_F(LocalInstallTest, ADriveRootTakesTheDatabaseWithoutASecondSeparator) {
    // snprintf keeps folder_ terminated within its MAX_PATH bytes.
    std::snprintf(folder_, sizeof folder_, "%s", "C:\\");
    CPrintDriver d("", "", "");
    ASSERT_EQ(Install(d), 0u);
    char entry[MAX_PATH];
    GetPrivateProfileStringA("FAX", "PrintLog", "", entry, MAX_PATH,
                             (std::string(kData) + "\\VMK731L_SMD.DAT").c_str());
    // "C:\" already ends in a separator, so the join gives C:\VMK731L_PLg.MDB rather than a
    // doubled backslash.
    EXPECT_STREQ(entry, "C:\\VMK731L_PLg.MDB");
    EXPECT_EQ(Read("C:\\VMK731L_PLg.MDB"), "template");
}

TEST_F(LocalInstallTest, On64BitWindowsThePackagesInstallerDoesTheUpdate) {
    Windows("7", Arch::X64);
    Plug();
    CPrintDriver d("", "", "");
    d.Bind(nullptr, nullptr, nullptr, nullptr, folder_);
    // Slot 0 cannot add the x64 driver from the 32-bit driver folder, nor the
    // monitor whose DLL the 32-bit copy put into SysWOW64.
    startAnswer_ = ERROR_ACCESS_DENIED;
    ASSERT_EQ(d.InstallLocal(), 0u);
    EXPECT_FALSE(HasDriver("Windows x64"));
    EXPECT_FALSE(HasMonitor());
    // The 32-bit copy is redirected into SysWOW64; only the native update puts the DLL into
    // System32.
    EXPECT_TRUE(Exists("C:\\Windows\\SysWOW64\\VMK731L_PLM_6.DLL"));
    // A fallback installer that cannot start is the result, before the finishing steps.
    EXPECT_EQ(d.FinishLocalInstall(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(started_, std::vector<std::string>{"C:\\Setup\\Setup_win7_x64\\PrintInstall.exe"});
    // STM stays unwritten, which shows the failure returned before the finishing steps; AUTOSELECT
    // is still set back to "0".
    EXPECT_EQ(WinIni("K4Setup", "STM"), "(none)");
    EXPECT_EQ(WinIni("K4Setup", "AUTOSELECT"), "0");
    // It runs: the driver, the monitor (in the native folder) and the queue are the package's.
    started_.clear();
    startAnswer_ = 0;
    ASSERT_EQ(d.FinishLocalInstall(), 0u);
    ASSERT_FALSE(started_.empty());
    EXPECT_EQ(started_[0], "C:\\Setup\\Setup_win7_x64\\PrintInstall.exe");
    EXPECT_TRUE(HasDriver("Windows x64"));
    EXPECT_TRUE(HasMonitor());
    EXPECT_TRUE(Exists("C:\\Windows\\System32\\VMK731L_PLM_6.DLL"));
    const auto printer = vmk::spool::FindPrinter("VMK731L Printer");
    ASSERT_TRUE(printer);
    EXPECT_EQ(printer->port, "USB001");
    EXPECT_EQ(WinIni("K4Setup", "STM"), "1");
    // On x64 the data folder is under Program Files (x86), and the monitor is file set 6's.
    EXPECT_EQ(RunValue(), "\"C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731L_PSM_6.EXE\"");
}

TEST_F(LocalInstallTest, AStoppedSpoolerOrAFailedUpdateEndsTheInstallWithItsError) {
    Plug();
    CPrintDriver d("", "", "");
    d.Bind(nullptr, nullptr, nullptr, nullptr, folder_);
    // A stopped spooler: slot 0 goes on, the driver directory's query ends slot 2.
    ASSERT_TRUE(vmk::services::SetServiceState("Spooler", SERVICE_STOPPED));
    EXPECT_EQ(d.InstallLocal(), 0u);
    EXPECT_EQ(d.FinishLocalInstall(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
    EXPECT_EQ(WinIni("K4Setup", "AUTOSELECT"), "0");
    EXPECT_EQ(WinIni("K4Setup", "STM"), "(none)");
    ASSERT_TRUE(vmk::services::SetServiceState("Spooler", SERVICE_RUNNING));
    ASSERT_EQ(d.InstallLocal(), 0u); // a new run, with the file set read

    // An INF without a model for this system: no driver node to update with;
    // the error comes after the finishing steps.
    Write("C:\\Setup\\VMK731L_PrinterINF.INF",
          "[Version]\r\nClass=Printer\r\nClassGuid={4D36E979-E325-11CE-BFC1-08002BE10318}\r\n");
    EXPECT_EQ(d.FinishLocalInstall(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(vmk::spool::FindPrinter("VMK731L Printer"));
    // STM and the Run value show the finishing steps ran even though no driver node existed, and
    // no queue was made.
    EXPECT_EQ(WinIni("K4Setup", "STM"), "1");
    EXPECT_EQ(RunValue(), "\"" + std::string(kData) + "\\VMK731L_PSM_5.EXE\"");
    EXPECT_EQ(WinIni("K4Setup", "AUTOSELECT"), "0");
    // No INF at all: the class query ends it before anything.
    std::filesystem::remove(MachinePath("C:\\Setup\\VMK731L_PrinterINF.INF"));
    // STM is set to "x", so finding it unchanged afterwards proves the finishing steps never ran.
    WriteProfileStringA("K4Setup", "STM", "x");
    EXPECT_EQ(d.FinishLocalInstall(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(WinIni("K4Setup", "STM"), "x");
    EXPECT_EQ(WinIni("K4Setup", "AUTOSELECT"), "0");
}

TEST_F(LocalInstallTest, AMissingSourceFileLeavesTheRestInPlace) {
    Plug();
    // Each missing source file is skipped on its own; the other files, the queue and the Run value
    // are still expected.
    std::filesystem::remove(MachinePath("C:\\Setup\\Setup_win7_x86\\WaterMarkB5.bmp"));
    std::filesystem::remove(MachinePath("C:\\Setup\\Setup_XP\\VMK731L_PLg.MDB"));
    CPrintDriver d("", "", "");
    ASSERT_EQ(Install(d), 0u);
    EXPECT_FALSE(Exists(std::string(kData) + "\\WaterMarkB5.bmp"));
    EXPECT_TRUE(Exists(std::string(kData) + "\\WaterMarkA4.bmp"));
    EXPECT_FALSE(Exists("C:\\Logs\\VMK731L_PLg.MDB"));
    EXPECT_TRUE(vmk::spool::FindPrinter("VMK731L Printer"));
    EXPECT_EQ(RunValue(), "\"" + std::string(kData) + "\\VMK731L_PSM_5.EXE\"");
}

TEST_F(LocalInstallTest, EveryPrinterOfTheDriverGoesWithItsJobs) {
    CPrintDriver d("", "", "");
    // With no printers at all, the removal has nothing to do and returns 0.
    EXPECT_EQ(d.DeleteLocalDevices(), 0u); // no printers at all
    d.Bind(nullptr, nullptr, nullptr, nullptr, folder_);
    ASSERT_EQ(d.InstallLocal(), 0u); // the driver, for the queues below
    AddPrinter("VMK731L Printer", "VMK731L Printer", "USB001");
    AddPrinter("Office copy", "VMK731L Printer", "USB002");
    AddPrinter("Other", "Other Driver", "LPT1:");
    AddJob("Office copy");
    AddJob("Office copy");
    // A printer that cannot be opened stops the removal with the error.
    vmk::spool::FailCall(vmk::spool::Call::OpenPrinter, ERROR_ACCESS_DENIED);
    EXPECT_EQ(d.DeleteLocalDevices(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(vmk::spool::FindPrinter("Office copy"));
    vmk::spool::ClearFailures();
    // Once the failures are cleared, both queues of this driver go, even with "Office copy"'s two
    // jobs pending; the queue of another driver stays.
    EXPECT_EQ(d.DeleteLocalDevices(), 0u);
    EXPECT_FALSE(vmk::spool::FindPrinter("VMK731L Printer"));
    EXPECT_FALSE(vmk::spool::FindPrinter("Office copy"));
    EXPECT_TRUE(vmk::spool::FindPrinter("Other"));
}

TEST_F(LocalInstallTest, TheUninstallRemovesWhatTheInstallPlaced) {
    Plug();
    CPrintDriver d("", "", "");
    ASSERT_EQ(Install(d), 0u);
    // usb is the whole USB device key, prn the printer interface class key, and iface this
    // device's interface key under it.
    const std::string usb = "SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_" + kVid + "&PID_0032&MI_01";
    const std::string prn =
        "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
    const std::string iface =
        prn + "\\##?#USB#VID_" + kVid + "&PID_0032&MI_01#VMK731L#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
    EXPECT_TRUE(KeyExists(usb + "\\vmk731l"));
    EXPECT_TRUE(KeyExists(iface));
    ASSERT_EQ(d.DeleteLocalDevices(), 0u);
    d.BuildFileSet(0);
    ASSERT_EQ(d.UninstallLocal(), 0u);
    EXPECT_FALSE(HasDriver("Windows NT x86"));
    EXPECT_FALSE(HasMonitor());
    EXPECT_EQ(RunValue(), "(none)");
    EXPECT_FALSE(KeyExists(usb));
    // The class key itself stays; only this device's interface key and its USB key are removed.
    EXPECT_TRUE(KeyExists(prn));
    EXPECT_FALSE(KeyExists(iface));
    EXPECT_TRUE(vmk::services::IsServiceRunning("Spooler"));
    EXPECT_FALSE(Exists(Group()));
    std::vector<std::string> placed = setup_test::kWaterMarkBitmaps;
    placed.push_back("VMK731L_IP_Set.exe");
    for (const std::string& f : placed) EXPECT_FALSE(Exists(std::string(kData) + "\\" + f)) << f;
}

TEST_F(LocalInstallTest, TheUninstallSequenceShowsEachStepAndRemovesTheFiles) {
    Plug();
    CPrintDriver d("", "", "");
    ASSERT_EQ(Install(d), 0u);
    const std::string driverDir = "C:\\Windows\\System32\\spool\\drivers\\W32X86";
    ASSERT_TRUE(Exists(driverDir + "\\VMK731L_DRV_5.DLL"));
    // The record bound to d captures the status texts and progress bars the uninstall sequence
    // shows.
    setup_test::PageRecord page;
    page.Bind(d, folder_);
    ASSERT_EQ(d.UninstallDriverSequence(0), 0u);
    EXPECT_FALSE(vmk::spool::FindPrinter("VMK731L Printer"));
    EXPECT_FALSE(HasDriver("Windows NT x86"));
    EXPECT_FALSE(Exists(driverDir + "\\VMK731L_DRV_5.DLL"));
    EXPECT_EQ(page.StatusTexts(),
              (std::vector<std::string>{"正在卸载本地打印机设备...", "正在重新启动打印服务...",
                                        "正在删除本地打印驱动...", "正在删除本地打印相关文件..."}));
    std::vector<std::string> bars;
    // Only entries starting with "bar " are progress values; there are four status texts but only
    // three bar values.
    for (const auto& s : page.shown)
        if (s.rfind("bar ", 0) == 0) bars.push_back(s);
    EXPECT_EQ(bars, (std::vector<std::string>{"bar 33", "bar 66", "bar 100"}));
}

TEST_F(LocalInstallTest, WithTheNetworkPrinterTheToolsAndTheirShortcutsStay) {
    // A queue of the network printer makes the install leave the tool shortcuts to the network
    // install.
    AddPrinter("VMK731LN Printer", "VMK731LN Printer", "127.0.0.9");
    CPrintDriver d("", "", "");
    ASSERT_EQ(Install(d), 0u);
    EXPECT_TRUE(Exists(Group() + "\\VMK731L Printer状态监视.lnk"));
    EXPECT_FALSE(Exists(Group() + "\\VMK731L_IP_Set.exe.lnk")); // the network install made them
    CreateDirectoryA(Group().c_str(), nullptr);
    // A separate object, built with null arguments, creates the tool shortcuts the way the network
    // install would.
    CPrintDriver(nullptr, nullptr, nullptr).CreateToolShortcuts();
    d.BuildFileSet(0);
    // The result is ignored here; only the shortcuts and the tool file are checked.
    d.UninstallLocal();
    EXPECT_FALSE(Exists(Group() + "\\VMK731L Printer状态监视.lnk"));
    EXPECT_TRUE(Exists(Group() + "\\VMK731L_IP_Set.exe.lnk"));
    EXPECT_TRUE(Exists(std::string(kData) + "\\VMK731L_IP_Set.exe"));
}

TEST_F(LocalInstallTest, AnUninstallOfWhatIsNotInstalled) {
    CPrintDriver d("", "", "");
    d.BuildFileSet(0);
    EXPECT_EQ(d.DeleteLocalDevices(), 0u);
    // Never plugged: no printer interfaces to clean, which is the result.
    EXPECT_EQ(d.UninstallLocal(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(vmk::services::IsServiceRunning("Spooler"));
    // Plugged once: the keys are there, and the spooler's refusals are not the result.
    Plug();
    EXPECT_EQ(d.UninstallLocal(), 0u);
}

TEST_F(LocalInstallTest, ADriverInUseIsRemovedThroughItsKeyInItsOwnEnvironment) {
    Windows("7", Arch::X64);
    Plug();
    CPrintDriver d("", "", "");
    ASSERT_EQ(Install(d), 0u);
    ASSERT_TRUE(HasDriver("Windows x64"));
    AddPrinter("Still here", "VMK731L Printer", "USB002"); // keeps the spooler from deleting it
    d.BuildFileSet(0);
    // The queue keeps the driver in use, yet the uninstall still returns 0 and the x64 driver is
    // gone.
    EXPECT_EQ(d.UninstallLocal(), 0u);
    EXPECT_FALSE(HasDriver("Windows x64"));
    EXPECT_EQ(RunValue(), "(none)");
}

TEST_F(LocalInstallTest, TheVendorSetupIsQuietOnlyWhileTheDriverIsUpdated) {
    Windows("7", Arch::X64);
    Plug();
    CPrintDriver d("", "", "");
    ASSERT_EQ(Install(d), 0u);
    // The package's installer runs while AUTOSELECT is "1", the status monitor after it is "0" again.
    ASSERT_EQ(started_.size(), 2u);
    EXPECT_EQ(started_[1], "C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731L_PSM_6.EXE");
    EXPECT_EQ(autoSelectAtStart_, (std::vector<std::string>{"1", "0"}));
}

TEST_F(LocalInstallTest, ProgramsKeepTheirProtectedListsAlsoWhenInstalledOverAnInstall) {
    const std::string protectedList =
        "protected allow Administrators 0x001F01FF allow SYSTEM 0x001F01FF allow Users 0x001200A9";
    const std::string data = kData;
    // The second run installs over the files and lists that the first run left behind, and the
    // same protected lists are expected again.
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run);
        CPrintDriver d("", "", "");
        ASSERT_EQ(Install(d), 0u);
        for (const std::string& program :
             {std::string("VMK731L_EXEPrintLog.DLL"), std::string("VMK731L_PSM_5.EXE"),
              std::string("VMK731L_IP_Set.exe"), std::string("VMK731L_精度校准工具.exe")})
            EXPECT_EQ(List(data + "\\" + program), protectedList) << program;
    }
}

} // namespace
