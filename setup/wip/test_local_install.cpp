// The USB printer's install and uninstall: the monitor and driver, the Plug
// and Play install from the printer INF with everything that completes it,
// the fallback installer on 64-bit Windows, the removal of the printers (their
// jobs cancelled), the driver (by force when in use), the monitor, the Run
// value and the device's keys.
#include <fstream>
#include <string>
#include <vector>

#include "driver.h"
#include "setup_fixture.h"
#include "setupapi/devices.h"
#include "spool/spool_admin.h"
#include "win32/process.h"

namespace {

using setup_test::SetupTest;
using vmk::win32::Arch;

constexpr const char* kData = "C:\\Program Files\\ZEKA\\VMK731L";
// Upper-cased because the Enum and DeviceClasses key names checked below spell the vendor ID in
// capitals.
const std::string kVid = [] {
    std::string v = VMK_USB_VID;
    for (char& c : v) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return v;
}();

// The printer INF of the medium for 32-bit and 64-bit Windows 7 (file sets 5 and 6).
std::string PrinterInf() {
    // Both model sections map the printer to the composite device's ID (REV_0001, without MI_01),
    // which is the ID InstallLocalPnp looks for.
    std::string s = "[Version]\r\nClass=Printer\r\nClassGuid={4D36E979-E325-11CE-BFC1-08002BE10318}\r\n"
                    "Provider=ZEKA\r\n[Manufacturer]\r\nZEKA=Models,NTx86.6.1,NTamd64.6.1\r\n";
    for (const char* d : {"NTx86.6.1", "NTamd64.6.1"})
        s += std::string("[Models.") + d + "]\r\n\"VMK731L Printer\"=VMK731L,USB\\VID_" + kVid +
             "&PID_0032&REV_0001\r\n[VMK731L." + d + "]\r\nVendorSetup=VMK731L_VND_5.DLL,SetupUsbPnp\r\n";
    return s;
}

class LocalInstallTest : public SetupTest {
protected:
    // Sets up a 32-bit Windows 7 machine. Each driver file in the medium's subfolder holds "sub
    // <name>" and each root tool holds "root", so a test can tell from the contents which folder a
    // copy came from.
    void SetUp() override {
        SetupTest::SetUp();
        Windows("7", Arch::X86);
        Write("C:\\Setup\\VMK731L_PrinterINF.INF", PrinterInf());
        const std::string sub = "C:\\Setup\\Setup_win7_x86\\";
        for (const char* f : {"VMK731L_UNIDRV_5.DLL", "VMK731L_UNIDRVUI_5.DLL", "VMK731L_UNIDRV_5.HLP",
                              "VMK731L_UNIRES_5.DLL", "VMK731L_STDNAMES_5.GPD", "VMK731L_DRV_5.INI",
                              "VMK731L_DRV_5.DLL", "VMK731L_PUI_5.DLL", "VMK731L_DRV_5.GPD", "VMK731L_PLM_5.DLL",
                              "VMK731L_PSM_5.EXE", "VMK731L_VND_5.DLL", "VMK731L_SMD.DAT", "VMK731L_RES.DAT",
                              "VMK731L_EXEPrintLog.DLL", "WaterMarkA4.bmp", "WaterMarkB5.bmp"})
            Write(sub + f, std::string("sub ") + f);
        Write("C:\\Setup\\Setup_XP\\VMK731L_PLg.MDB", "template");
        for (const char* t : {"VMK731L_精度校准工具.exe", "VMK731L_精度校准样张.pdf", "VMK731L_使用说明书.pdf",
                              "VMK731L_IP_Set.exe"})
            Write(SetupAnsi(("C:\\Setup\\" + std::string(t)).c_str()), "root");
        std::filesystem::create_directories(MachinePath("C:\\Logs"));
        // Every process start is recorded by its application path and answered with startAnswer_,
        // so a test can make a start fail.
        vmk::win32::SetProcessStartHook([this](const vmk::win32::ProcessStart& s) {
            started_.push_back(s.application);
            return startAnswer_;
        });
    }
    void TearDown() override {
        vmk::win32::SetProcessStartHook(nullptr);
        SetupTest::TearDown();
    }
    void Write(const std::string& windowsPath, const std::string& text) {
        const auto p = MachinePath(windowsPath);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    std::string Read(const std::string& windowsPath) {
        std::ifstream in(MachinePath(windowsPath), std::ios::binary);
        // "(missing)" tells a file that is absent apart from an empty one.
        return in ? std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) : "(missing)";
    }
    static void Plug() {
        ASSERT_TRUE(vmk::setupapi::PlugDevice(
            vmk::setupapi::MakePrinterDevice("vmk731l", vmk::setupapi::BuildVendorId())));
    }
    static uint32_t PrinterProblem() {
        // Reports the problem code of the first device listed, or 0xFFFFFFFF when none is plugged.
        for (const auto& d : vmk::setupapi::ListDevices()) return d.composite.problem;
        return 0xFFFFFFFF;
    }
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
    static std::string RunValue() {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", 0, KEY_READ,
                          &key) != ERROR_SUCCESS)
            return "(no key)";
        char data[MAX_PATH] = "";
        // One byte is held back so the buffer always ends in a NUL.
        DWORD size = sizeof(data) - 1;
        const LSTATUS s = RegQueryValueExA(key, "VMK731LPrinterState", nullptr, nullptr,
                                           reinterpret_cast<BYTE*>(data), &size);
        RegCloseKey(key);
        return s == ERROR_SUCCESS ? std::string(data, size) : "(none)";
    }
    static bool KeyExists(const std::string& path) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        RegCloseKey(key);
        return true;
    }
    // Slot 0 then slot 2, as the install sequence runs them, with the print-log folder.
    DWORD Install(CPrintDriver& d) {
        d.Bind(nullptr, nullptr, nullptr, nullptr, folder_);
        const DWORD r = d.InstallLocal();
        EXPECT_EQ(r, 0u); // slot 0 never fails
        return d.FinishLocalInstall();
    }
    char folder_[MAX_PATH] = "C:\\Logs";
    std::vector<std::string> started_;
    DWORD startAnswer_ = 0;
};

TEST_F(LocalInstallTest, TheInstallLeavesEverythingAWindowsInstallWould) {
    Plug();
    // Code 28 is the device-manager code for a device whose driver is not installed; after the
    // install the expected code is 0.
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
    // The attributes must be exactly hidden and system, with no normal or archive bit.
    EXPECT_EQ(GetFileAttributesA("C:\\Logs\\VMK731L_PLg.MDB"),
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    char value[MAX_PATH];
    const std::string data = kData;
    // Both SMD files, the one in the data folder and the one in the driver's "3" folder, must
    // point at the database.
    for (const std::string smd : {data + "\\VMK731L_SMD.DAT",
                                  std::string("C:\\Windows\\System32\\spool\\drivers\\W32X86\\3\\VMK731L_SMD.DAT")}) {
        GetPrivateProfileStringA("FAX", "PrintLog", "", value, MAX_PATH, smd.c_str());
        EXPECT_STREQ(value, "C:\\Logs\\VMK731L_PLg.MDB") << smd;
    }
    for (const char* f : {"VMK731L_EXEPrintLog.DLL", "WaterMarkA4.bmp", "VMK731L_RES.DAT", "VMK731L_PSM_5.EXE"})
        EXPECT_EQ(Read(data + "\\" + f), std::string("sub ") + f);
    EXPECT_EQ(Read(data + "\\VMK731L_IP_Set.exe"), "root");
    // The monitor at every logon and now, its path quoted.
    const std::string monitor = "\"" + data + "\\VMK731L_PSM_5.EXE\"";
    EXPECT_EQ(RunValue(), monitor);
    // The hook records the application without quotes, so the unquoted path is what is looked for.
    EXPECT_NE(std::find(started_.begin(), started_.end(), data + "\\VMK731L_PSM_5.EXE"), started_.end());
    char name[MAX_PATH];
    DWORD size = MAX_PATH;
    ASSERT_TRUE(GetDefaultPrinterA(name, &size));
    EXPECT_STREQ(name, "VMK731L Printer");
}

TEST_F(LocalInstallTest, ADatabaseAlreadyThereStaysAndANotAttachedPrinterGetsNoDriver) {
    Write("C:\\Logs\\VMK731L_PLg.MDB", "rows");
    CPrintDriver d("", "", "");
    // With nothing plugged, no device matches, but the finishing steps still run and the existing
    // database keeps its contents.
    ASSERT_EQ(Install(d), 0u); // nothing plugged: the finishing steps all the same
    EXPECT_FALSE(vmk::spool::FindPrinter("VMK731L Printer"));
    EXPECT_EQ(Read("C:\\Logs\\VMK731L_PLg.MDB"), "rows");
    // folder_ is reused here as the output buffer for the value read back.
    GetPrivateProfileStringA("FAX", "PrintLog", "", folder_, MAX_PATH,
                             "C:\\Program Files\\ZEKA\\VMK731L\\VMK731L_SMD.DAT");
    EXPECT_STREQ(folder_, "C:\\Logs\\VMK731L_PLg.MDB");
    EXPECT_EQ(WinIni("K4Setup", "AUTOSELECT"), "0");
}

TEST_F(LocalInstallTest, On64BitWindowsTheFallbackInstallerRunsAndItsFailureToStartIsTheResult) {
    Windows("7", Arch::X64);
    Plug();
    CPrintDriver d("", "", "");
    ASSERT_EQ(Install(d), 0u);
    ASSERT_FALSE(started_.empty());
    // The fallback comes from the 64-bit subfolder of the medium.
    EXPECT_EQ(started_[0], "C:\\Setup\\Setup_win7_x64\\PrintInstall.exe");
    EXPECT_EQ(WinIni("K4Setup", "AUTOSELECT"), "0");
    started_.clear();
    // The second run makes the fallback fail to start. The STM flag set to "x" must survive, which
    // shows the finishing steps did not run, while AUTOSELECT is still put back.
    startAnswer_ = ERROR_ACCESS_DENIED;
    WriteProfileStringA("K4Setup", "STM", "x");
    EXPECT_EQ(d.FinishLocalInstall(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(WinIni("K4Setup", "STM"), "x"); // stopped before the finishing steps
    EXPECT_EQ(WinIni("K4Setup", "AUTOSELECT"), "0");
}

TEST_F(LocalInstallTest, AFailedUpdateIsReportedAfterTheFinishingSteps) {
    Plug();
    // An INF without a model for this system: the update finds no driver.
    Write("C:\\Setup\\VMK731L_PrinterINF.INF",
          "[Version]\r\nClass=Printer\r\nClassGuid={4D36E979-E325-11CE-BFC1-08002BE10318}\r\n");
    CPrintDriver d("", "", "");
    d.Bind(nullptr, nullptr, nullptr, nullptr, folder_);
    // Without a model, no driver node is read and the hardware ID stays empty, so the update
    // fails. The finishing steps still run (STM becomes "1") before the error is returned.
    EXPECT_EQ(d.FinishLocalInstall(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)); // no hardware id to update
    EXPECT_EQ(WinIni("K4Setup", "STM"), "1");
    EXPECT_EQ(WinIni("K4Setup", "AUTOSELECT"), "0");
    std::filesystem::remove(MachinePath("C:\\Setup\\VMK731L_PrinterINF.INF"));
    // Once the INF is removed, the class lookup from the INF fails first and its error is
    // returned.
    EXPECT_EQ(d.FinishLocalInstall(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(WinIni("K4Setup", "AUTOSELECT"), "0");
}

TEST_F(LocalInstallTest, EveryPrinterOfTheDriverGoesWithItsJobs) {
    CPrintDriver d("", "", "");
    EXPECT_EQ(d.DeleteLocalDevices(), 0u); // no printers at all
    d.Bind(nullptr, nullptr, nullptr, nullptr, folder_);
    ASSERT_EQ(d.InstallLocal(), 0u); // the driver, for the queues below
    AddPrinter("VMK731L Printer", "VMK731L Printer", "USB001");
    AddPrinter("Office copy", "VMK731L Printer", "USB002");
    // A queue with another driver must stay, and "Office copy" must go even though it still holds
    // two jobs.
    AddPrinter("Other", "Other Driver", "LPT1:");
    AddJob("Office copy");
    AddJob("Office copy");
    EXPECT_EQ(d.DeleteLocalDevices(), 0u);
    EXPECT_FALSE(vmk::spool::FindPrinter("VMK731L Printer"));
    EXPECT_FALSE(vmk::spool::FindPrinter("Office copy"));
    EXPECT_TRUE(vmk::spool::FindPrinter("Other"));
}

TEST_F(LocalInstallTest, TheUninstallRemovesDriverMonitorRunValueAndDeviceKeys) {
    Plug();
    CPrintDriver d("", "", "");
    ASSERT_EQ(Install(d), 0u);
    const std::string usb = "SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_" + kVid + "&PID_0032&MI_01";
    const std::string prn = "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
    EXPECT_TRUE(KeyExists(usb + "\\vmk731l"));
    ASSERT_EQ(d.DeleteLocalDevices(), 0u);
    d.BuildFileSet(0);
    ASSERT_EQ(d.UninstallLocal(), 0u);
    EXPECT_FALSE(HasDriver("Windows NT x86"));
    EXPECT_FALSE(HasMonitor());
    EXPECT_EQ(RunValue(), "(none)");
    EXPECT_FALSE(KeyExists(usb));
    // Only this device's entry is removed from the interface class key; the class key itself must
    // stay.
    EXPECT_TRUE(KeyExists(prn));
    EXPECT_FALSE(KeyExists(prn + "\\##?#USB#VID_" + kVid + "&PID_0032&MI_01#VMK731L#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}"));
}

TEST_F(LocalInstallTest, ADriverInUseIsRemovedThroughItsKeyInItsOwnEnvironment) {
    Windows("7", Arch::X64);
    CPrintDriver d("", "", "");
    d.Bind(nullptr, nullptr, nullptr, nullptr, folder_);
    ASSERT_EQ(d.InstallLocal(), 0u);
    ASSERT_TRUE(HasDriver("Windows x64"));
    // A printer still using the driver makes DeletePrinterDriverA fail, so the removal must go
    // through the driver's registry key under "Windows x64".
    AddPrinter("Still here", "VMK731L Printer", "USB001"); // keeps the spooler from deleting it
    d.BuildFileSet(0);
    EXPECT_EQ(d.UninstallLocal(), 0u);
    EXPECT_FALSE(HasDriver("Windows x64"));
}

} // namespace
