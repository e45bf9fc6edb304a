// The network build of the UI plug-in: its resource and data file names and
// the printer it opens for user forms.
#include "../ui_fixture.h"
#include "win32/windows.h"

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
