// The printer class installer behind the Plug and Play update: the model's
// driver from the INF's files, its language monitor in the native system
// folder (also when the driver was there without it), the print queue on the
// device's USB port, and the failures that stop it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "machine/testing.h"
#include "services/services_admin.h"
#include "setupapi/devices.h"
#include "setupapi/setupapi.h"
#include "spool/spool_admin.h"
#include "spool/winspool.h"
#include "win32/windows.h"
#include "win32/winver.h"

using namespace vmk::setupapi;

namespace {

namespace fs = std::filesystem;

constexpr const char* kPrinterId = "USB\\VID_2B17&PID_0032&REV_0001";

// One model for 64-bit Windows 7, its files on the disk "\set6".
constexpr const char* kPrinterInf =
    "[Version]\r\nClass=Printer\r\nClassGuid={4D36E979-E325-11CE-BFC1-08002BE10318}\r\nProvider=ZEKA\r\n"
    "[Manufacturer]\r\nZEKA=Models,NTamd64.6.1\r\n"
    "[Models.NTamd64.6.1]\r\n\"VMK731L Printer\"=P,USB\\VID_2B17&PID_0032&REV_0001\r\n"
    "[P.NTamd64.6.1]\r\nCopyFiles=Files\r\nDriverFile=D.DLL\r\nDataFile=D.GPD\r\nConfigFile=UI.DLL\r\n"
    "LanguageMonitor=\"VMK731L Language Monitor\",PLM.DLL\r\n"
    "[Files]\r\nD.DLL\r\nD.GPD\r\nUI.DLL\r\nRES.DAT\r\n"
    "[SourceDisksNames]\r\n1=disk,,,\\set6\r\n"
    "[SourceDisksFiles]\r\nD.DLL=1\r\nD.GPD=1\r\nUI.DLL=1\r\nRES.DAT=1\r\nPLM.DLL=1\r\n";

class PrintClassTest : public vmk::testing::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        auto v = vmk::win32::WindowsRelease("7", vmk::win32::Arch::X64);
        ASSERT_TRUE(v);
        ASSERT_TRUE(vmk::win32::SetMachineWindows(*v));
        Write("C:\\Setup\\printer.inf", kPrinterInf);
        for (const char* f : {"D.DLL", "D.GPD", "UI.DLL", "RES.DAT", "PLM.DLL"})
            Write(std::string("C:\\Setup\\set6\\") + f, f);
        ASSERT_TRUE(PlugDevice(MakePrinterDevice("vmk731l", 0x2B17)));
    }
    void Write(const std::string& windowsPath, const std::string& text) {
        const auto p = MachinePath(windowsPath);
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    static BOOL Update() {
        return UpdateDriverForPlugAndPlayDevicesA(nullptr, kPrinterId, "C:\\Setup\\printer.inf",
                                                  INSTALLFLAG_FORCE, nullptr);
    }
    static const vmk::spool::Driver* FindDriver(const std::vector<vmk::spool::Driver>& drivers) {
        for (const auto& d : drivers)
            if (d.name == "VMK731L Printer") return &d;
        return nullptr;
    }
    static bool HasMonitor() {
        for (const auto& m : vmk::spool::ListMonitors())
            if (m.name == "VMK731L Language Monitor") return m.dll == "PLM.DLL";
        return false;
    }
};

TEST_F(PrintClassTest, TheDriverMonitorAndQueueComeFromTheInf) {
    ASSERT_TRUE(Update()) << GetLastError();
    const auto drivers = vmk::spool::ListDrivers();
    const auto* driver = FindDriver(drivers);
    ASSERT_TRUE(driver);
    EXPECT_EQ(driver->environment, "Windows x64");
    EXPECT_EQ(driver->monitor, "VMK731L Language Monitor");
    EXPECT_TRUE(fs::exists(MachinePath("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\D.GPD")));
    EXPECT_TRUE(HasMonitor());
    // The native system folder, not the 32-bit programs' one.
    EXPECT_TRUE(fs::exists(MachinePath("C:\\Windows\\System32\\PLM.DLL")));
    EXPECT_FALSE(fs::exists(MachinePath("C:\\Windows\\SysWOW64\\PLM.DLL")));
    const auto printer = vmk::spool::FindPrinter("VMK731L Printer");
    ASSERT_TRUE(printer);
    EXPECT_EQ(printer->port, "USB001");
    EXPECT_EQ(printer->driver, "VMK731L Printer");
    // A second update keeps the one queue.
    ASSERT_TRUE(Update());
    EXPECT_EQ(vmk::spool::ListPrinters().size(), 1u);
}

// USB ports number the printers among the devices: a device without a
// printer function listed first takes no number.
TEST_F(PrintClassTest, TheQueuesPortCountsOnlyPrinterDevices) {
    ASSERT_TRUE(RemoveDevice("vmk731l"));
    UsbDevice camera = MakePrinterDevice("camera", 0x1234);
    camera.functions.pop_back(); // its scanner function alone
    ASSERT_TRUE(AddDevice(camera));
    ASSERT_TRUE(PlugDevice(MakePrinterDevice("vmk731l", 0x2B17)));
    ASSERT_EQ(ListDevices().front().name, "camera");
    ASSERT_TRUE(Update()) << GetLastError();
    const auto printer = vmk::spool::FindPrinter("VMK731L Printer");
    ASSERT_TRUE(printer);
    EXPECT_EQ(printer->port, "USB001");
}

TEST_F(PrintClassTest, ADriverAddedWithoutItsMonitorGetsTheMonitor) {
    // What a 32-bit setup program leaves on 64-bit Windows: the driver, no monitor.
    const std::string x64 = "C:\\Windows\\System32\\spool\\drivers\\x64\\";
    for (const char* f : {"D.DLL", "D.GPD", "UI.DLL"}) Write(x64 + f, f);
    DRIVER_INFO_3A info = {};
    info.cVersion = 3;
    info.pName = const_cast<LPSTR>("VMK731L Printer");
    info.pEnvironment = const_cast<LPSTR>("Windows x64");
    info.pDriverPath = const_cast<LPSTR>("D.DLL");
    info.pDataFile = const_cast<LPSTR>("D.GPD");
    info.pConfigFile = const_cast<LPSTR>("UI.DLL");
    info.pMonitorName = const_cast<LPSTR>("VMK731L Language Monitor");
    ASSERT_TRUE(AddPrinterDriverA(nullptr, 3, reinterpret_cast<LPBYTE>(&info))) << GetLastError();
    ASSERT_FALSE(HasMonitor());
    ASSERT_TRUE(Update()) << GetLastError();
    EXPECT_TRUE(HasMonitor());
    EXPECT_TRUE(vmk::spool::FindPrinter("VMK731L Printer"));
}

TEST_F(PrintClassTest, AMissingPackageFileOrAStoppedSpoolerFailsTheUpdate) {
    fs::remove(MachinePath("C:\\Setup\\set6\\UI.DLL"));
    EXPECT_FALSE(Update());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(vmk::spool::FindPrinter("VMK731L Printer"));
    EXPECT_FALSE(FindDriver(vmk::spool::ListDrivers()));

    Write("C:\\Setup\\set6\\UI.DLL", "UI.DLL");
    ASSERT_TRUE(vmk::services::SetServiceState("Spooler", SERVICE_STOPPED));
    EXPECT_FALSE(Update());
    EXPECT_NE(GetLastError(), 0u);
    ASSERT_TRUE(vmk::services::SetServiceState("Spooler", SERVICE_RUNNING));
    EXPECT_FALSE(vmk::spool::FindPrinter("VMK731L Printer"));
}

TEST_F(PrintClassTest, AMonitorThereKeepsItsDll) {
    Write("C:\\Windows\\System32\\PLM.DLL", "installed");
    MONITOR_INFO_2A info = {const_cast<LPSTR>("VMK731L Language Monitor"), const_cast<LPSTR>("Windows x64"),
                            const_cast<LPSTR>("PLM.DLL")};
    ASSERT_TRUE(AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&info))) << GetLastError();
    ASSERT_TRUE(Update()) << GetLastError();
    std::ifstream in(MachinePath("C:\\Windows\\System32\\PLM.DLL"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "installed");
}

} // namespace
