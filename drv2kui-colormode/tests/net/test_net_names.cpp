// The network build of the UI plug-in: its resource and data file names, the
// printer it opens for user forms, the name of its About page and the port it
// records when the spooler cannot say.
#include "../ui_fixture.h"
#include "aboutdlg.h"
#include "docprop.h"
#include "spool/spool_admin.h"
#include "lockdlg.h"
#include "ui/prsht.h"
#include "win32/windows.h"
#include "vmk_build_settings.h"

using namespace ui_test;

class UiNetBuild : public UiTest {};

TEST_F(UiNetBuild, FileNamesAndPrinterOfTheNetworkBuild) {
    WriteResFile("VMK731L_RES.DAT", "[COMMON]\r\nPRINTER_NAME=USB build's\r\n[DLG_MSG]\r\nT113=USB\r\n");
    AddPrinterWithForms("VMK731LN Printer", NumberedForms(2));
    EXPECT_TRUE(InitSettingFiles());
    EXPECT_EQ(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\VMK731LN_RES.DAT", Text(g_wszResFile));
    EXPECT_EQ(u"C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731LN_SMD.DAT", Text(g_wszSmdFile));
    EXPECT_EQ(u"VMK731LN Printer", Text(g_wszModulePrinterName));
    OEMDEV rec{};
    EXPECT_EQ(2, EnumUserFormsByName(&rec));

    WriteResFile("VMK731LN_RES.DAT", "[DLG_MSG]\r\nT113=NET\r\n");
    PWSTR p = GetStringResource(GetProcessHeap(), nullptr, 2, 113);
    EXPECT_EQ(u"NET", Text(p));
    HeapFree(GetProcessHeap(), 0, p);
}

// The lock dialogs' own path of the resource file, and the About page's name
// of the driver, are the network build's.
TEST_F(UiNetBuild, LockFileAndAboutNameOfTheNetworkBuild) {
    WCHAR wszPath[MAX_PATH] = {};
    ASSERT_TRUE(LockResFilePath(wszPath));
    EXPECT_EQ(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\VMK731LN_RES.DAT", Text(wszPath));

    OEMUIPSPARAM param{};
    PROPSHEETPAGEW psp{};
    psp.dwSize = sizeof psp;
    psp.lParam = reinterpret_cast<LPARAM>(&param);
    HWND sheet =
        CreateWindowExW(0, u"Static", u"sheet", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
    HWND page = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_ABOUT), sheet, VersionDlgProc,
                                   reinterpret_cast<LPARAM>(&psp));
    ASSERT_TRUE(page);
    WCHAR wszName[64] = {};
    GetDlgItemTextW(page, IDC_ABOUT_NAME, wszName, 64);
    EXPECT_EQ(u"VMK731LN Printer驱动", Text(wszName));
    DestroyWindow(page);
    DestroyWindow(sheet);
}

// When the spooler cannot give the port, the data file's zPort is the network
// printer's factory address (a build setting), not the USB build's port.
TEST_F(UiNetBuild, WithoutThePortsRecordThePortIsTheFactoryAddress) {
    AddPrinterWithForms("VMK731LN Printer", {});
    std::filesystem::create_directories(MachinePath("C:\\Program Files (x86)\\ZEKA\\VMK731L"));
    ASSERT_TRUE(InitSettingFiles());
    vmk::spool::FailCall(vmk::spool::Call::GetPrinter, ERROR_ACCESS_DENIED);
    HANDLE h = nullptr;
    WCHAR name[] = u"VMK731LN Printer";
    ASSERT_TRUE(OpenPrinterW(name, &h, nullptr));
    WritePortName(h);
    ClosePrinter(h);
    WCHAR port[64] = {};
    GetPrivateProfileStringW(u"DRVSPA", u"zPort", u"(none)", port, 64, g_wszSmdFile);
    EXPECT_EQ(u"" VMK_FACTORY_PRINTER_ADDRESS, Text(port));
}
