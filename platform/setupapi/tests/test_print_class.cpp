// The printer class installer behind the Plug and Play update: the model's
// driver from the INF's files, its language monitor in the native system
// folder (also when the driver was there without it), the print queue on the
// device's USB port, the failures that stop it, and the INF names that would
// reach outside their folders.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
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

// ---- names of the INF that leave their folder ------------------------------------

// A name of the INF that becomes a path, and the file today's path rules
// would take at its end (planted there first, so that only the name's
// refusal keeps it out).
struct HostileName {
    const char* what;
    const char* file = nullptr;       // an extra line of [Files]
    const char* driverFile = "D.DLL"; // the DriverFile value
    const char* configFile = "UI.DLL";
    const char* monitor = "\"VMK731L Language Monitor\",PLM.DLL";
    const char* vendor = nullptr;  // the VendorSetup value
    const char* source = nullptr;  // [SourceDisksFiles] gets this name too
    const char* planted = nullptr; // where the name leads (a Windows path)
};

// The package's files lie deep in the medium, so that ".." stays on it.
constexpr const char* kMedium = "C:\\Setup\\d1\\d2\\d3\\set6";

const HostileName kHostileNames[] = {
    {"CopyFiles ..\\evil.dll", "..\\evil.dll", "D.DLL", "UI.DLL", "\"VMK731L Language Monitor\",PLM.DLL",
     nullptr, "..\\evil.dll", "C:\\Setup\\d1\\d2\\d3\\evil.dll"},
    {"CopyFiles ..\\..\\x", "..\\..\\x", "D.DLL", "UI.DLL", "\"VMK731L Language Monitor\",PLM.DLL", nullptr,
     "..\\..\\x", "C:\\Setup\\d1\\d2\\x"},
    {"CopyFiles sub\\..\\..\\x", "sub\\..\\..\\x", "D.DLL", "UI.DLL", "\"VMK731L Language Monitor\",PLM.DLL",
     nullptr, "sub\\..\\..\\x", "C:\\Setup\\d1\\d2\\d3\\x"},
    {"CopyFiles C:\\x", "C:\\x", "D.DLL", "UI.DLL", "\"VMK731L Language Monitor\",PLM.DLL", nullptr, "C:\\x",
     "C:\\x"},
    {"CopyFiles \\x", "\\x", "D.DLL", "UI.DLL", "\"VMK731L Language Monitor\",PLM.DLL", nullptr, "\\x",
     "C:\\Setup\\d1\\d2\\d3\\set6\\x"},
    {"CopyFiles a source of ..\\..\\x", "RES.DAT,..\\..\\x", "D.DLL", "UI.DLL",
     "\"VMK731L Language Monitor\",PLM.DLL", nullptr, "..\\..\\x", "C:\\Setup\\d1\\d2\\x"},
    {"CopyFiles a keyed line ..\\..\\x = RES.DAT", "..\\..\\x = RES.DAT", "D.DLL", "UI.DLL",
     "\"VMK731L Language Monitor\",PLM.DLL", nullptr, "..\\..\\x", "C:\\Setup\\d1\\d2\\x"},
    {"LanguageMonitor EvilMon,..\\..\\evilmon.dll", nullptr, "D.DLL", "UI.DLL", "EvilMon,..\\..\\evilmon.dll",
     nullptr, "..\\..\\evilmon.dll", "C:\\Setup\\d1\\d2\\evilmon.dll"},
    {"DriverFile ..\\..\\..\\..\\Temp\\evil.dll", nullptr, "..\\..\\..\\..\\Temp\\evil.dll", "UI.DLL",
     "\"VMK731L Language Monitor\",PLM.DLL", nullptr, nullptr, "C:\\Windows\\Temp\\evil.dll"},
    {"ConfigFile C:\\Windows\\Temp\\UI.DLL", nullptr, "D.DLL", "C:\\Windows\\Temp\\UI.DLL",
     "\"VMK731L Language Monitor\",PLM.DLL", nullptr, nullptr, "C:\\Windows\\Temp\\UI.DLL"},
    {"VendorSetup ..\\..\\..\\..\\..\\Temp\\vnd.dll", nullptr, "D.DLL", "UI.DLL",
     "\"VMK731L Language Monitor\",PLM.DLL", "..\\..\\..\\..\\..\\Temp\\vnd.dll,SetupUsbPnp", nullptr,
     "C:\\Windows\\Temp\\vnd.dll"},
};

void PrintTo(const HostileName& row, std::ostream* os) {
    *os << row.what;
}

class HostileInfTest : public PrintClassTest, public ::testing::WithParamInterface<HostileName> {
protected:
    // The INF of the row; its package on the deep medium.
    void WriteInf(const HostileName& row) {
        std::string inf = "[Version]\r\nClass=Printer\r\nClassGuid={4D36E979-E325-11CE-BFC1-08002BE10318}\r\n"
                          "[Manufacturer]\r\nZEKA=Models,NTamd64.6.1\r\n"
                          "[Models.NTamd64.6.1]\r\n\"VMK731L Printer\"=P,USB\\VID_2B17&PID_0032&REV_0001\r\n"
                          "[P.NTamd64.6.1]\r\nCopyFiles=Files\r\nDataFile=D.GPD\r\n";
        inf += std::string("DriverFile=") + row.driverFile + "\r\nConfigFile=" + row.configFile +
               "\r\nLanguageMonitor=" + row.monitor + "\r\n";
        if (row.vendor) inf += std::string("VendorSetup=") + row.vendor + "\r\n";
        inf += "[Files]\r\nD.DLL\r\nD.GPD\r\nUI.DLL\r\nRES.DAT\r\n";
        if (row.file) inf += std::string(row.file) + "\r\n";
        inf += "[SourceDisksNames]\r\n1=disk,,,\\d1\\d2\\d3\\set6\r\n"
               "[SourceDisksFiles]\r\nD.DLL=1\r\nD.GPD=1\r\nUI.DLL=1\r\nRES.DAT=1\r\nPLM.DLL=1\r\n";
        if (row.source) inf += std::string(row.source) + "=1\r\n";
        Write("C:\\Setup\\printer.inf", inf);
        for (const char* f : {"D.DLL", "D.GPD", "UI.DLL", "RES.DAT", "PLM.DLL"})
            Write(std::string(kMedium) + "\\" + f, f);
        if (row.planted) Write(row.planted, "planted");
    }
    // Every file of the drive.
    std::set<std::string> DriveFiles() const {
        std::set<std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(root_ / "drive_c"))
            if (e.is_regular_file()) files.insert(e.path().lexically_relative(root_).string());
        return files;
    }
};

// Each name is refused as a file the package lacks: the update fails with
// ERROR_FILE_NOT_FOUND before anything is written, and no driver, monitor
// or queue comes of it.
TEST_P(HostileInfTest, ANameThatLeavesItsFolderFailsTheInstallAndWritesNothing) {
    WriteInf(GetParam());
    const std::set<std::string> before = DriveFiles();
    SetLastError(0);
    EXPECT_FALSE(Update());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(DriveFiles(), before);
    EXPECT_FALSE(FindDriver(vmk::spool::ListDrivers()));
    EXPECT_TRUE(vmk::spool::ListMonitors().empty());
    EXPECT_FALSE(vmk::spool::FindPrinter("VMK731L Printer"));
}

INSTANTIATE_TEST_SUITE_P(Names, HostileInfTest, ::testing::ValuesIn(kHostileNames),
                         [](const ::testing::TestParamInfo<HostileName>& info) {
                             std::string name;
                             for (const char* c = info.param.what; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// The same package with harmless names installs: a file of its own name, and
// one copied from a source of another name.
TEST_F(HostileInfTest, AHarmlessNameStillInstalls) {
    HostileName row{"harmless", "EXTRA.DAT,RES.DAT"};
    WriteInf(row);
    ASSERT_TRUE(Update()) << GetLastError();
    const auto drivers = vmk::spool::ListDrivers();
    const auto* driver = FindDriver(drivers);
    ASSERT_TRUE(driver);
    EXPECT_EQ(driver->driverPath, "D.DLL");
    std::ifstream in(MachinePath("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\EXTRA.DAT"),
                     std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "RES.DAT");
    EXPECT_TRUE(HasMonitor());
    EXPECT_TRUE(vmk::spool::FindPrinter("VMK731L Printer"));
}

} // namespace
