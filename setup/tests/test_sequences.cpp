// The install and uninstall sequences' results: an unsupported Windows, the
// print-log folder not confirmed, a step that did not run, the code of the
// first failing slot; and the progress page's lines they leave.
#include "driver.h"
#include "setup_fixture.h"
#include "ui/winuser.h"

namespace {

using setup_test::SetupTest;
using vmk::win32::Arch;

using SequenceTest = SetupTest;

TEST_F(SequenceTest, EachSequenceEndsWithTheCodeOfWhatStoppedIt) {
    CPrintDriver printer(SetupVendorIdText(), SETUP_PRODUCT_ID_TEXT, "VMK731L Printer");
    CScanDriver scanner(SetupVendorIdText(), SETUP_PRODUCT_ID_TEXT, "VMK731L Printer");
    const DWORD notBuilt = ERROR_CALL_NOT_IMPLEMENTED;
    struct Case {
        const char* what;
        DWORD result;
        DWORD expected;
    } cases[] = {
        {"local install", printer.InstallDriverSequence(0), notBuilt},
        {"network install: the folder is not confirmed", printer.InstallDriverSequence(1),
         SETUP_DIALOG_CANCELLED},
        {"another flag runs nothing", printer.InstallDriverSequence(2), SETUP_NOT_RUN},
        {"local uninstall", printer.UninstallDriverSequence(0), notBuilt},
        {"network uninstall", printer.UninstallDriverSequence(1), notBuilt},
        {"uninstall, another flag", printer.UninstallDriverSequence(7), SETUP_NOT_RUN},
        {"companion install: the folder is not confirmed", scanner.InstallCompanionSequence(0),
         SETUP_DIALOG_CANCELLED},
        {"companion network install", scanner.InstallCompanionSequence(1), notBuilt},
        {"companion removal: its directories", scanner.UninstallCompanionSequence(0), notBuilt},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
}

TEST_F(SequenceTest, AnUnsupportedWindowsIsRefusedBeforeAnyStep) {
    CPrintDriver printer("", "", "");
    CScanDriver scanner("", "", "");
    for (const char* release : {"98", "8"}) {
        SCOPED_TRACE(release);
        Windows(release, Arch::X86);
        EXPECT_EQ(printer.InstallDriverSequence(0), static_cast<DWORD>(SETUP_UNSUPPORTED_OS));
        EXPECT_EQ(printer.InstallDriverSequence(1), static_cast<DWORD>(SETUP_UNSUPPORTED_OS));
        EXPECT_EQ(scanner.InstallCompanionSequence(0), static_cast<DWORD>(SETUP_UNSUPPORTED_OS));
    }
}

TEST_F(SequenceTest, TheSequencesClearTheirLinesAndTheUninstallReadsTheFileSetFirst) {
    HWND line1 =
        CreateWindowExA(0, "Static", "old 1", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND line3 =
        CreateWindowExA(0, "Static", "old 3", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND line4 =
        CreateWindowExA(0, "Static", "old 4", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    char folder[MAX_PATH] = "";
    CPrintDriver printer("", "", "");
    printer.Bind(line1, line3, line4, nullptr, folder);
    printer.UninstallDriverSequence(1);
    char text[64];
    for (HWND h : {line1, line3, line4}) {
        GetWindowTextA(h, text, sizeof text);
        EXPECT_STREQ(text, "");
    }
    EXPECT_STREQ(printer.m_szPrinterName, "VMK731LN Printer"); // slot 9 ran with the network flag
    EXPECT_STREQ(printer.m_szMonitorFile, "VMK731LN_PSM_6.EXE");
    for (HWND h : {line1, line3, line4}) DestroyWindow(h);
}

} // namespace
