// The printer installer's file set and driver record, its directories, the
// tests whether the printers are installed, and the result of every slot.
#include <cstring>
#include <string>
#include <vector>

#include "driver.h"
#include "setup_fixture.h"
#include "vmk_build_settings.h"

namespace {

using setup_test::SetupTest;
using vmk::win32::Arch;

class DriverTest : public SetupTest {
protected:
    static std::vector<std::string> DependentFiles(const DRIVER_INFO_3A& info) {
        std::vector<std::string> out;
        for (const char* p = info.pDependentFiles; p && *p; p += strlen(p) + 1) out.emplace_back(p);
        return out;
    }
};

TEST_F(DriverTest, TheUsbBuildsRecordOnWindowsXp) {
    Windows("xp", Arch::X86);
    vmk::win32::SetModuleFileName("C:\\VMK731LSetup.exe"); // a medium at the drive's root
    CPrintDriver d("", "", "");
    ASSERT_TRUE(d.BuildDriverInfo(0));
    EXPECT_EQ(d.m_byOsCode, 6);
    EXPECT_STREQ(d.m_szVendorId, ("vid_" + std::string(VMK_USB_VENDOR_ID_TEXT)).c_str());
    EXPECT_STREQ(d.m_szProductId, "pid_0032");
    EXPECT_STREQ(d.m_szPrinterName, "VMK731L Printer");
    EXPECT_STREQ(d.m_szDriverName, "VMK731L Printer");
    EXPECT_STREQ(d.m_szSubFolder, "Setup_XP");
    EXPECT_STREQ(d.m_szMonitorFile, "VMK731L_PSM_1.EXE");
    const DRIVER_INFO_3A& r = d.m_DriverInfo;
    EXPECT_EQ(r.cVersion, 3u);
    EXPECT_STREQ(r.pName, "VMK731L Printer");
    EXPECT_STREQ(r.pEnvironment, "Windows NT x86");
    const std::string dir = "C:\\Windows\\System32\\spool\\drivers\\W32X86\\";
    EXPECT_EQ(std::string(r.pDriverPath), dir + "VMK731L_UNIDRV_1.DLL");
    EXPECT_EQ(std::string(r.pDataFile), dir + "VMK731L_DRV_1.GPD");
    EXPECT_EQ(std::string(r.pConfigFile), dir + "VMK731L_UNIDRVUI_1.DLL");
    EXPECT_EQ(std::string(r.pHelpFile), dir + "VMK731L_UNIDRV_1.HLP");
    EXPECT_EQ(DependentFiles(r),
              (std::vector<std::string>{"VMK731L_UNIRES_1.DLL", "VMK731L_STDNAMES_1.GPD", "VMK731L_RES.DAT",
                                        "VMK731L_DRV_1.DLL", "VMK731L_PUI_1.DLL", "VMK731L_DRV_1.INI"}));
    EXPECT_STREQ(r.pMonitorName, "VMK731L Language Monitor");
    EXPECT_EQ(r.pDefaultDataType, nullptr);
    // On the drive root: "C:\" becomes "C:" so that "%s\%s" is a path.
    EXPECT_STREQ(d.m_szFallbackPath, "C:\\Setup_XP\\PrintInstall.exe");
}

TEST_F(DriverTest, TheNetworkBuildsRecordOn64BitWindows7) {
    Windows("7", Arch::X64);
    // The sources are the program's folder, not the folder it was started from.
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\Windows"));
    CPrintDriver d("", "", "");
    ASSERT_TRUE(d.BuildDriverInfo(1));
    EXPECT_EQ(d.m_byOsCode, 11);
    EXPECT_STREQ(d.m_szPrinterName, "VMK731LN Printer");
    EXPECT_STREQ(d.m_szSubFolder, "Setup_win7_x64");
    EXPECT_STREQ(d.m_szUiFile, "VMK731LN_PUI_6.DLL");
    EXPECT_STREQ(d.m_szMonitorFile, "VMK731LN_PSM_6.EXE");
    EXPECT_STREQ(d.m_DriverInfo.pEnvironment, "Windows x64");
    // A 32-bit program's own environment is x86: so is its driver directory.
    EXPECT_STREQ(d.m_DriverInfo.pDataFile,
                 "C:\\Windows\\System32\\spool\\drivers\\W32X86\\VMK731LN_DRV_6.GPD");
    EXPECT_EQ(DependentFiles(d.m_DriverInfo)[2], "VMK731LN_RES.DAT");
    EXPECT_STREQ(d.m_DriverInfo.pMonitorName, "VMK731LN MONITOR Language Monitor");
    EXPECT_STREQ(d.m_szFallbackPath, "C:\\Setup\\Setup_win7_x64\\PrintInstall.exe");

    char source[MAX_PATH], drivers[MAX_PATH];
    ASSERT_EQ(d.GetDirs(source, drivers), 0u);
    EXPECT_STREQ(source, "C:\\Setup");
    EXPECT_STREQ(drivers, "C:\\Windows\\System32\\spool\\drivers\\W32X86");
}

TEST_F(DriverTest, AFlagOtherThanZeroOrOneStopsAfterTheHeader) {
    CPrintDriver d("vid_x", "pid_x", "Other");
    ASSERT_TRUE(d.BuildDriverInfo(2));
    EXPECT_STREQ(d.m_szPrinterName, "Other");
    EXPECT_EQ(d.m_DriverInfo.cVersion, 3u);
    EXPECT_EQ(d.m_DriverInfo.pName, nullptr);
    EXPECT_STREQ(d.m_szGpdFile, "");
}

TEST_F(DriverTest, WithoutAFileSetTheRecordHoldsBarePathsAndNoEnvironment) {
    Windows("8", Arch::X64);
    CPrintDriver d("", "", "");
    ASSERT_TRUE(d.BuildDriverInfo(0));
    EXPECT_EQ(d.m_byOsCode, 0);
    EXPECT_STREQ(d.m_DriverInfo.pEnvironment, "");
    EXPECT_STREQ(d.m_DriverInfo.pDriverPath, "C:\\Windows\\System32\\spool\\drivers\\W32X86\\");
    EXPECT_STREQ(d.m_szSubFolder, "");
}

TEST_F(DriverTest, ADirectoryThatCannotBeReadFailsTheRecord) {
    vmk::spool::FailCall(vmk::spool::Call::GetPrinterDriverDirectory, ERROR_ACCESS_DENIED);
    CPrintDriver d("vid_x", "", "");
    EXPECT_FALSE(d.BuildDriverInfo(0));
    EXPECT_STREQ(d.m_szVendorId, "vid_x"); // nothing else was filled
    EXPECT_EQ(d.m_DriverInfo.cVersion, 0u);
    vmk::spool::FailCall(vmk::spool::Call::GetPrinterDriverDirectory, ERROR_ACCESS_DENIED);
    char source[MAX_PATH], drivers[MAX_PATH];
    EXPECT_EQ(d.GetSetupDirs(source, drivers), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(DriverTest, EachInstallerKeepsItsOwnRecord) {
    CPrintDriver local("", "", ""), net("", "", "");
    ASSERT_TRUE(local.BuildDriverInfo(0));
    ASSERT_TRUE(net.BuildDriverInfo(1));
    EXPECT_NE(std::string(local.m_DriverInfo.pDataFile).find("VMK731L_DRV_6.GPD"), std::string::npos);
    EXPECT_EQ(DependentFiles(local.m_DriverInfo)[2], "VMK731L_RES.DAT");
}

TEST_F(DriverTest, ThePrintersAreFoundByTheirDriverNames) {
    CPrintDriver d("", "", "");
    EXPECT_EQ(d.IsLocalPrinterInstalled(), 0u);
    EXPECT_FALSE(d.IsNetPrinterInstalled());
    AddPrinter("Office", "vmk731l printer", "LPT1:"); // the driver name is compared exactly
    EXPECT_EQ(d.IsLocalPrinterInstalled(), 0u);
    AddPrinter("My VMK", "VMK731L Printer", "USB001");
    AddPrinter("VMK731LN Printer", "VMK731LN Printer", "192.168.0.20");
    EXPECT_EQ(d.IsLocalPrinterInstalled(), 1u);
    EXPECT_TRUE(d.IsNetPrinterInstalled());
    // Each ANSI call asks the wide one twice: the third wide call is the list.
    vmk::spool::FailCall(vmk::spool::Call::EnumPrinters, ERROR_ACCESS_DENIED, 2);
    EXPECT_EQ(d.IsLocalPrinterInstalled(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(DriverTest, TheSlotsAnswerOnAMachineWithoutTheSuite) {
    CPrintDriver p("", "", "");
    CScanDriver s("", "", "");
    char a[MAX_PATH], b[MAX_PATH];
    // Slot 0 never fails; slot 2 finds no printer INF; slot 3 no printer;
    // slot 1 no printer interfaces of a device never plugged in.
    EXPECT_EQ(p.InstallLocal(), 0u);
    EXPECT_EQ(p.FinishLocalInstall(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(p.DeleteLocalDevices(), 0u);
    EXPECT_EQ(p.UninstallLocal(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // The scanner installer's slots are built (its own tests): without the
    // scanner INF it builds no device list.
    EXPECT_FALSE(s.BuildFileSet(0));
    // The printer installer's slots 9 and 10 are its own.
    EXPECT_TRUE(p.BuildFileSet(1));
    EXPECT_STREQ(p.m_szPrinterName, "VMK731LN Printer");
    EXPECT_EQ(p.GetDirs(a, b), 0u);
    // Without a device set the companion is not found.
    EXPECT_FALSE(s.FindCompanionDevice());
}

} // namespace
