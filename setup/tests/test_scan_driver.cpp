// The companion-scanner installer: its device set and driver from the
// scanner INF, the Plug and Play install (a working companion untouched, the
// fallback installer on 64-bit Windows), the removal with the registry
// clean-up, and the TWAIN files.
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "driver.h"
#include "setup_fixture.h"
#include "setupapi/cfgmgr32.h"
#include "setupapi/devices.h"
#include "win32/handles.h"
#include "win32/process.h"
#include "vmk_build_settings.h"
#include "win32/testsupport.h"

namespace {

using setup_test::SetupTest;
using vmk::win32::Arch;

// The hardware ids in the INF and the registry paths use an upper-case VID_ part. toupper is given
// an unsigned char so that bytes above 127 stay defined.
const std::string kVid = [] {
    std::string v = VMK_USB_VENDOR_ID_TEXT;
    for (char& c : v) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return v;
}();

// The scanner INF of the medium, for 32-bit and 64-bit Windows 7.
std::string ScanInf() {
    // Only Windows 7 model sections exist, one for x86 and one for amd64. Both name the same
    // hardware id for function MI_00, which is the function CompanionProblem inspects.
    return "[Version]\r\nClass=Image\r\nClassGuid={6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\r\nProvider=ZEKA\r\n"
           "[Manufacturer]\r\nZEKA=Models,NTx86.6.1,NTamd64.6.1\r\n"
           "[Models.NTx86.6.1]\r\n\"ZEKA VMK731L SCAN\"=Scan,USB\\VID_" +
           kVid +
           "&PID_0032&REV_0001&MI_00\r\n"
           "[Models.NTamd64.6.1]\r\n\"ZEKA VMK731L SCAN\"=Scan,USB\\VID_" +
           kVid +
           "&PID_0032&REV_0001&MI_00\r\n"
           "[Scan]\r\nSubClass=StillImage\r\n";
}

// Each test starts on 32-bit Windows 7 with the INF in C:\Setup and the working directory moved
// away. Source paths must therefore come from the setup program's location.
class ScanDriverTest : public SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        Windows("7", Arch::X86);
        Write("C:\\Setup\\VMK731L_ScanINF.INF", ScanInf());
        ASSERT_TRUE(SetCurrentDirectoryA("C:\\Windows")); // not where the sources are
    }
    void TearDown() override {
        // The start hook applies to the whole process. Its lambda captures one test's locals by
        // reference, so it must be cleared before the next test runs.
        vmk::win32::SetProcessStartHook(nullptr);
        SetupTest::TearDown();
    }
    void Write(const std::string& windowsPath, const std::string& text) {
        // MachinePath maps a Windows path onto the emulated machine's files. Parent folders are
        // created first because ofstream does not create them.
        const auto p = MachinePath(windowsPath);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    static void Plug() {
        // This plugs a composite printer device with the build's vendor id. Its function 00 then
        // appears in ListDevices with a failed-install problem until a driver is installed.
        ASSERT_TRUE(vmk::setupapi::PlugDevice(
            vmk::setupapi::MakePrinterDevice("vmk731l", vmk::setupapi::BuildVendorId())));
    }
    // The companion's node problem (0: working).
    static uint32_t CompanionProblem() {
        // The problem of the first function numbered 00 on any device is returned. When nothing is
        // plugged, 0xFFFFFFFF is returned, so a missing device never reads as working (0).
        for (const auto& d : vmk::setupapi::ListDevices())
            for (const auto& f : d.functions)
                if (f.number == "00") return f.problem;
        return 0xFFFFFFFF;
    }
    static bool KeyExists(const std::string& path) {
        HKEY key = nullptr;
        // Any failure to open, not only a missing key, counts as absent.
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        RegCloseKey(key);
        return true;
    }
    static void CreateKey(const std::string& path, const char* driver = nullptr) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        // The size passed includes the terminating zero, as REG_SZ data needs.
        if (driver)
            RegSetValueExA(key, "Driver", 0, REG_SZ, reinterpret_cast<const BYTE*>(driver),
                           static_cast<DWORD>(strlen(driver) + 1));
        RegCloseKey(key);
    }
};

TEST_F(ScanDriverTest, TheDeviceListReadsTheInfOfTheSystem) {
    Plug();
    CScanDriver scan("", "", "");
    // BuildFileSet fills the INF path, the fallback path, the class, the hardware id and the
    // install parameters from the sub-folder of the current OS code.
    ASSERT_TRUE(scan.BuildFileSet(1)); // the network flag changes nothing
    EXPECT_STREQ(scan.m_szScanInfPath, "C:\\Setup\\VMK731L_ScanINF.INF");
    EXPECT_STREQ(scan.m_szScanFallbackPath, "C:\\Setup\\Setup_win7_x86\\ScanInstall.exe");
    EXPECT_STREQ(scan.m_szInfClassName, "Image");
    EXPECT_EQ(scan.m_InfClass.Data1, 0x6BDD1FC6u);
    EXPECT_EQ(std::string(scan.m_pDriverDetail->HardwareID), "USB\\VID_" + kVid + "&PID_0032&REV_0001&MI_00");
    // DI_ENUMSINGLEINF limits the driver search to the single INF named in DriverPath.
    EXPECT_EQ(scan.m_InstallParams.Flags, static_cast<DWORD>(DI_ENUMSINGLEINF));
    EXPECT_EQ(scan.m_InstallParams.FlagsEx, static_cast<DWORD>(DI_FLAGSEX_ALLOWEXCLUDEDDRVS));
    EXPECT_STREQ(scan.m_InstallParams.DriverPath, "C:\\Setup\\VMK731L_ScanINF.INF");
    EXPECT_EQ(std::string(scan.m_szVendorId), std::string("vid_") + VMK_USB_VENDOR_ID_TEXT);
    EXPECT_TRUE(scan.FindCompanionDevice());
    char source[MAX_PATH], windows[MAX_PATH];
    // 0 means success. The first folder is the setup program's own folder and the second is the
    // Windows folder.
    ASSERT_EQ(scan.GetDirs(source, windows), 0u);
    EXPECT_STREQ(source, "C:\\Setup");
    EXPECT_STREQ(windows, "C:\\Windows");
}

TEST_F(ScanDriverTest, WithoutAFileSetNothingIsFound) {
    Plug();
    Windows("8", Arch::X64); // no sub-folder, no INF path, no class
    CScanDriver scan("", "", "");
    EXPECT_FALSE(scan.BuildFileSet(0));
    EXPECT_STREQ(scan.m_szScanInfPath, "");
    // With an empty sub-folder the fallback path is still joined, so two backslashes appear in a
    // row.
    EXPECT_STREQ(scan.m_szScanFallbackPath, "C:\\Setup\\\\ScanInstall.exe");
    EXPECT_FALSE(scan.FindCompanionDevice());
    // With no file set, InstallLocal reports SETUP_DEVICE_NOT_FOUND and leaves no device set open.
    EXPECT_EQ(scan.InstallLocal(), static_cast<DWORD>(SETUP_DEVICE_NOT_FOUND));
    EXPECT_EQ(scan.m_hDevInfo, INVALID_HANDLE_VALUE);
    // A medium at a drive's root: the source folder is the drive alone.
    vmk::win32::SetModuleFileName("C:\\VMK731LSetup.exe");
    char source[MAX_PATH], windows[MAX_PATH];
    ASSERT_EQ(scan.GetDirs(source, windows), 0u);
    // The drive is returned alone, with no trailing backslash.
    EXPECT_STREQ(source, "C:");
}

TEST_F(ScanDriverTest, ADriverThatCannotBeReadTakesTheDeviceSetWithIt) {
    Plug();
    // The model's ids do not fit the driver detail's buffer: the INF's driver cannot be read.
    std::string inf = ScanInf();
    const std::string model = "&PID_0032&REV_0001&MI_00";
    std::string ids;
    // Forty extra compatible ids are added so the id list no longer fits the driver detail buffer.
    for (int i = 0; i < 40; i++) ids += ",USB\\VID_" + kVid + "&PID_0032&COMPATIBLE_" + std::to_string(i);
    // The ids go right after the first copy of the model id, which is in the x86 section this
    // 32-bit test reads.
    inf.insert(inf.find(model) + model.size(), ids);
    Write("C:\\Setup\\VMK731L_ScanINF.INF", inf);
    CScanDriver scan("", "", "");
    EXPECT_FALSE(scan.BuildFileSet(0));
    // When the driver cannot be read, the device set is destroyed as well.
    EXPECT_EQ(scan.m_hDevInfo, INVALID_HANDLE_VALUE);
    // So the companion is not found, and its driver is never updated.
    EXPECT_FALSE(scan.FindCompanionDevice());
    EXPECT_EQ(scan.InstallLocal(), static_cast<DWORD>(SETUP_DEVICE_NOT_FOUND));
    // The companion keeps its failed-install problem because nothing updated its driver.
    EXPECT_EQ(CompanionProblem(), static_cast<uint32_t>(CM_PROB_FAILED_INSTALL));
}

TEST_F(ScanDriverTest, TheInstallUpdatesAMissingDriverAndLeavesAWorkingOne) {
    CScanDriver scan("", "", "");
    EXPECT_EQ(scan.InstallLocal(), static_cast<DWORD>(SETUP_DEVICE_NOT_FOUND)); // not plugged
    Plug();
    EXPECT_EQ(CompanionProblem(), static_cast<uint32_t>(CM_PROB_FAILED_INSTALL));
    // Once plugged, the companion starts with a failed install. InstallLocal updates its driver
    // and the problem drops to 0.
    ASSERT_EQ(scan.InstallLocal(), 0u);
    EXPECT_EQ(CompanionProblem(), 0u);
    EXPECT_EQ(scan.m_hDevInfo, INVALID_HANDLE_VALUE); // the set is destroyed
    // A working companion is not touched: on 64-bit Windows no fallback runs for it.
    Windows("7", Arch::X64);
    std::vector<std::string> started;
    // The hook records each start and reports exit code 0. An empty list afterwards shows the
    // fallback installer was skipped.
    vmk::win32::SetProcessStartHook([&](const vmk::win32::ProcessStart& s) {
        started.push_back(s.application);
        return DWORD(0);
    });
    EXPECT_EQ(scan.InstallLocal(), 0u);
    EXPECT_TRUE(started.empty());
}

TEST_F(ScanDriverTest, TheCompanionSequencesInstallAndRemoveTheCompanion) {
    Plug();
    char folder[MAX_PATH] = "";
    CScanDriver scan("", "", "");
    setup_test::PageRecord page;
    page.Bind(scan, folder);
    // Machine time is emulated, so the pauses can be compared exactly instead of being waited out.
    uint64_t t0 = vmk::machine::NowMs();
    {
        // The choice lives only inside this block, so it covers this install alone.
        setup_test::FolderChoice choice(1);
        ASSERT_EQ(scan.InstallCompanionSequence(0), 0u);
    }
    EXPECT_EQ(CompanionProblem(), 0u);
    // The companion's install (its two half-second pauses), then the bar full and half a second more.
    EXPECT_EQ(vmk::machine::NowMs() - t0, 1500u);
    EXPECT_EQ(std::vector<std::string>(page.shown.end() - 4, page.shown.end()),
              (std::vector<std::string>{"bar 100", "line1 ", "line3 ", "line4 "}));
    t0 = vmk::machine::NowMs();
    ASSERT_EQ(scan.UninstallCompanionSequence(0), 0u);
    EXPECT_EQ(CompanionProblem(), static_cast<uint32_t>(CM_PROB_FAILED_INSTALL)); // the composite went
    EXPECT_EQ(vmk::machine::NowMs() - t0, 1000u);
    // The network flag: the TWAIN files (slot 6) and the status line (slot 4), no device.
    Write("C:\\Setup\\SCAN\\VMK731L_Scan.ds", "ds");
    ASSERT_EQ(scan.InstallCompanionSequence(1), 0u);
    EXPECT_TRUE(std::filesystem::exists(MachinePath("C:\\Windows\\TWAIN_32\\VMK731L\\VMK731L_Scan.ds")));
    EXPECT_NE(std::find(page.shown.begin(), page.shown.end(), "line1 正在安装打印配套软件..."),
              page.shown.end());
    t0 = vmk::machine::NowMs();
    EXPECT_EQ(scan.UninstallCompanionSequence(1), 0u);
    // The network removal's own line and pause, then the bar full and half a second more.
    EXPECT_NE(std::find(page.shown.begin(), page.shown.end(), "line1 正在卸载打印配套软件..."),
              page.shown.end());
    EXPECT_EQ(vmk::machine::NowMs() - t0, 1000u);
}

TEST_F(ScanDriverTest, On64BitWindowsTheFallbackInstallerRunsAndIsWaitedFor) {
    // On 64-bit Windows 7, InstallLocal starts the fallback installer from the x64 sub-folder with
    // one argument and returns its exit code.
    Windows("7", Arch::X64);
    Plug();
    std::vector<std::string> started;
    DWORD answer = 0;
    vmk::win32::SetProcessStartHook([&](const vmk::win32::ProcessStart& s) {
        // Each start is recorded as its application path, a bar and its argument count.
        started.push_back(s.application + "|" + std::to_string(s.args.size()));
        return answer;
    });
    CScanDriver scan("", "", "");
    EXPECT_EQ(scan.InstallLocal(), 0u);
    EXPECT_EQ(started, (std::vector<std::string>{"C:\\Setup\\Setup_win7_x64\\ScanInstall.exe|1"}));
    EXPECT_EQ(CompanionProblem(), static_cast<uint32_t>(CM_PROB_FAILED_INSTALL)); // the stand-in did nothing
    // A non-zero exit code from the installer becomes InstallLocal's result.
    answer = ERROR_FILE_NOT_FOUND;
    EXPECT_EQ(scan.InstallLocal(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(ScanDriverTest, TheUninstallRemovesTheDeviceAndItsTraces) {
    Plug();
    CScanDriver scan("", "", "");
    ASSERT_EQ(scan.InstallLocal(), 0u);
    const std::string usb = "SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_" + kVid;
    const std::string cls = "SYSTEM\\CurrentControlSet\\Control\\Class\\";
    const std::string sti =
        "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
    const std::string prn =
        "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
    // What an earlier install of the printer left, and a trace with a driver
    // value that is no class key.
    CreateKey(usb + "&PID_0032&MI_01\\old", "{4D36E979-E325-11CE-BFC1-08002BE10318}\\0007");
    // This class key pairs with the Driver value of the MI_01 trace. It must survive while the
    // printer exists and go once the printer is removed.
    CreateKey(cls + "{4D36E979-E325-11CE-BFC1-08002BE10318}\\0007");
    // This trace sits under the companion's own instance, and its Driver value is not a class key
    // name. The Services key beside it must never be removed.
    CreateKey(usb + "&PID_0032&MI_00\\odd", "..\\..\\Services");
    CreateKey(cls + "..\\..\\Services");
    CreateKey("SYSTEM\\CurrentControlSet\\Services\\Keep");
    // Interface keys for this vendor's MI_00 go whatever their instance part. The next line adds
    // another vendor's key, which must stay.
    CreateKey(sti + "\\##?#USB#VID_" + kVid + "&PID_0032&MI_00#second#{x}");
    CreateKey(sti + "\\##?#USB#VID_FFFF&PID_0001&MI_00#other#{x}");
    CreateKey(prn + "\\##?#usb#vid_" + VMK_USB_VENDOR_ID_TEXT + "&pid_0032&mi_01#old#{x}");
    CreateKey("SYSTEM\\CurrentControlSet\\Enum\\USBPRINT\\ZEKA_VMK731L\\old");
    // With the printer still there its interface's keys stay.
    AddPrinter("VMK731L Printer", "VMK731L Printer", "USB001");
    // Counting open handles before and after shows that every handle opened to look at the printer
    // is closed again.
    const size_t handles = vmk::win32::OpenHandleCount();
    EXPECT_EQ(scan.UninstallLocal(), 0u);
    EXPECT_EQ(vmk::win32::OpenHandleCount(), handles); // the printer was only looked at
    EXPECT_EQ(CompanionProblem(), static_cast<uint32_t>(CM_PROB_FAILED_INSTALL)); // the composite went
    // The companion's instance key goes, together with the trace under it.
    EXPECT_FALSE(KeyExists(usb + "&PID_0032&MI_00"));
    EXPECT_FALSE(KeyExists(cls + "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000"));
    EXPECT_TRUE(KeyExists("SYSTEM\\CurrentControlSet\\Services\\Keep")); // never aimed at
    EXPECT_FALSE(KeyExists(sti + "\\##?#USB#VID_" + kVid +
                           "&PID_0032&MI_00#VMK731L#{6bdd1fc6-810f-11d0-bec7-08002be2092f}"));
    EXPECT_FALSE(KeyExists(sti + "\\##?#USB#VID_" + kVid + "&PID_0032&MI_00#second#{x}"));
    EXPECT_TRUE(KeyExists(sti + "\\##?#USB#VID_FFFF&PID_0001&MI_00#other#{x}"));
    EXPECT_TRUE(KeyExists(usb + "&PID_0032&MI_01\\old"));
    EXPECT_TRUE(KeyExists(prn + "\\##?#usb#vid_" + VMK_USB_VENDOR_ID_TEXT + "&pid_0032&mi_01#old#{x}"));
    EXPECT_FALSE(KeyExists("SYSTEM\\CurrentControlSet\\Enum\\USBPRINT\\ZEKA_VMK731L"));
    // The composite's key, holding the vendor and product only, also goes while the printer is
    // still installed.
    EXPECT_FALSE(KeyExists(usb + "&PID_0032"));
    // Once the printer is gone they go too; nothing to remove is no error.
    ASSERT_TRUE(vmk::spool::RemovePrinter("VMK731L Printer"));
    // The second call finds nothing left for the companion and still returns 0.
    EXPECT_EQ(scan.UninstallLocal(), 0u);
    EXPECT_FALSE(KeyExists(usb + "&PID_0032&MI_01"));
    EXPECT_FALSE(KeyExists(cls + "{4D36E979-E325-11CE-BFC1-08002BE10318}\\0007"));
    EXPECT_FALSE(KeyExists(prn + "\\##?#usb#vid_" + VMK_USB_VENDOR_ID_TEXT + "&pid_0032&mi_01#old#{x}"));
    // Only this vendor's entries go. The printer interface class key itself stays.
    EXPECT_TRUE(KeyExists(prn));
}

TEST_F(ScanDriverTest, TheTwainFilesArePlacedAndRemoved) {
    for (const char* f : {"twain.DLL", "twain_32.DLL", "twunk_16.exe", "twunk_32.exe", "comctl32.DLL",
                          "comctl32.OCX", "VMK731L_Scan.ds", "VMK731L_ScanUI.dll"})
        Write(std::string("C:\\Setup\\SCAN\\") + f, std::string("new ") + f);
    // A comctl32.DLL already in SYSTEM32 must not be overwritten by the copy from the medium.
    Write("C:\\Windows\\SYSTEM32\\comctl32.DLL", "the system's own");
    HWND line3 = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND line4 = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    const auto shown = [](HWND line) {
        char text[2 * MAX_PATH] = "";
        GetWindowTextA(line, text, sizeof text);
        return std::string(text);
    };
    char folder[MAX_PATH] = "";
    CScanDriver scan("", "", "");
    scan.Bind(nullptr, line3, line4, nullptr, folder);
    // CopyFiles(0) places the TWAIN runtime in the Windows folder, the shared controls in
    // SYSTEM32, and the data source and its UI in their own folder under TWAIN_32.
    ASSERT_EQ(scan.CopyFiles(0), 0u);
    // The detail lines name the last file's way.
    EXPECT_EQ(shown(line3), SetupAnsi("从:") + "C:\\Setup\\SCAN\\VMK731L_Scan.ds");
    EXPECT_EQ(shown(line4), SetupAnsi("到:") + "C:\\Windows\\TWAIN_32\\VMK731L\\VMK731L_Scan.ds");
    const auto read = [&](const char* path) {
        std::ifstream in(MachinePath(path), std::ios::binary);
        return in ? std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())
                  : "(missing)";
    };
    const struct {
        const char* path;
        const char* text;
    } placed[] = {
        {"C:\\Windows\\twain.DLL", "new twain.DLL"},
        {"C:\\Windows\\twain_32.DLL", "new twain_32.DLL"},
        {"C:\\Windows\\twunk_16.exe", "new twunk_16.exe"},
        {"C:\\Windows\\twunk_32.exe", "new twunk_32.exe"},
        {"C:\\Windows\\SYSTEM32\\comctl32.DLL", "the system's own"}, // shared components stay
        {"C:\\Windows\\SYSTEM32\\comctl32.OCX", "new comctl32.OCX"},
        {"C:\\Windows\\TWAIN_32\\VMK731L\\VMK731L_Scan.ds", "new VMK731L_Scan.ds"},
        {"C:\\Windows\\TWAIN_32\\VMK731L\\VMK731L_ScanUI.dll", "new VMK731L_ScanUI.dll"},
    };
    for (const auto& p : placed) EXPECT_EQ(read(p.path), p.text) << p.path;
    SetWindowTextA(line4, "");
    // Removal clears only the product's folder under TWAIN_32 and leaves the shared runtime alone.
    ASSERT_EQ(scan.DeleteLocalDevices(), 0u);
    EXPECT_EQ(shown(line4), SetupAnsi("从:") + "C:\\Windows\\twain_32\\VMK731L\\VMK731L_Scan.ds");
    EXPECT_FALSE(std::filesystem::exists(MachinePath("C:\\Windows\\TWAIN_32\\VMK731L")));
    EXPECT_TRUE(std::filesystem::exists(MachinePath("C:\\Windows\\TWAIN_32")));
    EXPECT_EQ(read("C:\\Windows\\twain.DLL"), "new twain.DLL"); // the runtime stays for other scanners
    // The network slots only show their lines.
    EXPECT_EQ(scan.InstallNet(), 0u);
    EXPECT_EQ(scan.UninstallNet(), 0u);
    DestroyWindow(line3);
    DestroyWindow(line4);
}

TEST_F(ScanDriverTest, WithoutItsFoldersTheTwainRemovalTouchesNothing) {
    const std::string own = "C:\\Windows\\TWAIN_32\\VMK731L\\";
    for (const char* f : {"VMK731L_Scan.ds", "VMK731L_ScanUI.dll"}) Write(own + f, f);
    HWND line4 =
        CreateWindowExA(0, "Static", "old", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    char folder[MAX_PATH] = "";
    CScanDriver scan("", "", "");
    scan.Bind(nullptr, nullptr, line4, nullptr, folder);
    vmk::win32::SetModuleFileName("VMK731LSetup.exe"); // no folder: the source folder cannot be read
    const uint64_t t0 = vmk::machine::NowMs();
    // The source folder is read first. When that fails, the call stops with ERROR_PATH_NOT_FOUND
    // before any pause, line update or deletion.
    EXPECT_EQ(scan.RemoveTwainFiles(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(vmk::machine::NowMs(), t0); // no step ran
    char text[2 * MAX_PATH];
    GetWindowTextA(line4, text, sizeof text);
    EXPECT_STREQ(text, "old");
    for (const char* f : {"VMK731L_Scan.ds", "VMK731L_ScanUI.dll"})
        EXPECT_TRUE(std::filesystem::exists(MachinePath(own + f))) << f;
    DestroyWindow(line4);
}

TEST_F(ScanDriverTest, EachSlotShowsItsStepOnTheProgressPage) {
    HWND line1 = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND line3 =
        CreateWindowExA(0, "Static", "old", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    char folder[MAX_PATH] = "";
    CScanDriver scan("", "", "");
    scan.Bind(line1, line3, nullptr, nullptr, folder);
    const std::string copied = SetupAnsi("从:") + "C:\\Setup\\SCAN\\VMK731L_Scan.ds";
    // Each slot's half-second pauses, in machine time: the page shows every step.
    const struct {
        // A pointer to a CScanDriver slot that takes no arguments and returns a DWORD. The loop
        // calls it through .*.
        DWORD (CScanDriver::*slot)();
        const char* line1;
        std::string line3;
        uint64_t ms;
    } cases[] = {
        {&CScanDriver::InstallLocal, "正在安装打印配套软件...", "", 1000},
        {&CScanDriver::UninstallLocal, "正在卸载打印配套软件...", "old", 500},
        {&CScanDriver::DeleteLocalDevices, "正在删除打印配套软件文件...", "old", 2000},
        {&CScanDriver::FinishLocalInstall, "正在复制驱动文件...", copied, 5000},
        {&CScanDriver::InstallNet, "正在安装打印配套软件...", "", 500},
        {&CScanDriver::UninstallNet, "正在卸载打印配套软件...", "old", 500},
    };
    for (const auto& c : cases) {
        SetWindowTextA(line1, "");
        SetWindowTextA(line3, "old");
        const uint64_t t0 = vmk::machine::NowMs();
        (scan.*c.slot)();
        // The elapsed machine time must match the slot's pauses exactly. InstallLocal takes 1000
        // ms even with no device plugged.
        EXPECT_EQ(vmk::machine::NowMs() - t0, c.ms) << c.line1;
        char text[2 * MAX_PATH];
        GetWindowTextA(line1, text, sizeof text);
        EXPECT_EQ(std::string(text), SetupAnsi(c.line1)) << c.line1;
        GetWindowTextA(line3, text, sizeof text);
        EXPECT_EQ(std::string(text), c.line3) << c.line1;
    }
    DestroyWindow(line1);
    DestroyWindow(line3);
}

TEST_F(ScanDriverTest, EachSlotMovesTheBarAndShowsItsFilesOnTheLastLine) {
    for (const char* f : {"twain.DLL", "twain_32.DLL", "twunk_16.exe", "twunk_32.exe", "comctl32.DLL",
                          "comctl32.OCX", "VMK731L_Scan.ds", "VMK731L_ScanUI.dll"})
        Write(std::string("C:\\Setup\\SCAN\\") + f, f);
    char folder[MAX_PATH] = "";
    CScanDriver scan("", "", "");
    setup_test::PageRecord page;
    // Copy paths use TWAIN_32 and removal paths twain_32, so each gets its own prefix.
    const std::string own = "C:\\Windows\\TWAIN_32\\VMK731L\\", removed = "C:\\Windows\\twain_32\\VMK731L\\";
    const struct {
        DWORD (CScanDriver::*slot)();
        // The bar positions are listed in the order they are set. An empty list means the slot
        // never moves the bar.
        std::vector<int> bar;
        std::vector<std::string> line4;
    } cases[] = {
        {&CScanDriver::InstallLocal, {60, 80}, {""}},
        {&CScanDriver::UninstallLocal, {5}, {}},
        {&CScanDriver::FinishLocalInstall,
         {10, 15, 20, 25, 30, 35, 40, 45, 50, 55},
         {"到:C:\\Windows\\twain.DLL", "到:C:\\Windows\\twain_32.DLL", "到:C:\\Windows\\twunk_16.exe",
          "到:C:\\Windows\\twunk_32.exe", "到:C:\\Windows\\SYSTEM32\\comctl32.DLL",
          "到:C:\\Windows\\SYSTEM32\\comctl32.OCX", "到:" + own + "VMK731L_ScanUI.dll",
          "到:" + own + "VMK731L_Scan.ds"}},
        {&CScanDriver::DeleteLocalDevices,
         {10, 25, 30, 40},
         {"从:" + removed + "VMK731L_ScanUI.dll", "从:" + removed + "VMK731L_Scan.ds"}},
        {&CScanDriver::InstallNet, {60}, {""}},
        {&CScanDriver::UninstallNet, {}, {}},
    };
    for (const auto& c : cases) {
        // Binding again starts a fresh record, so each case sees only the updates from its own
        // slot.
        page.Bind(scan, folder);
        (scan.*c.slot)();
        std::vector<int> bar;
        std::vector<std::string> line4;
        for (const auto& s : page.shown) {
            // rfind from position 0 tests for a prefix. The text after "bar " is the position, and
            // the text after "line4 " is the line's content.
            if (s.rfind("bar ", 0) == 0) bar.push_back(std::stoi(s.substr(4)));
            if (s.rfind("line4 ", 0) == 0) line4.push_back(s.substr(6));
        }
        // The case's index is taken from its address within the array and labels any failure.
        const size_t i = static_cast<size_t>(&c - cases);
        EXPECT_EQ(bar, c.bar) << "slot case " << i;
        EXPECT_EQ(line4, c.line4) << "slot case " << i;
    }
}

} // namespace
