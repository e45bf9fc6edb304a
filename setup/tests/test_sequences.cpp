// The install and uninstall sequences' results: an unsupported Windows, the
// print-log folder asked first, a step that did not run, the code of the
// first failing slot; and the progress page's lines they leave.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "driver.h"
#include "install_sheet.h"
#include "setup_fixture.h"
#include "ui/commdlg_responder.h"
#include "ui/winuser.h"
#include "win32/testsupport.h"

namespace {

using setup_test::SetupTest;
using vmk::win32::Arch;

using SequenceTest = SetupTest;
using setup_test::FolderChoice;

TEST_F(SequenceTest, EachSequenceEndsWithTheCodeOfWhatStoppedIt) {
    CPrintDriver printer(SetupVendorIdText(), SETUP_PRODUCT_ID_TEXT, "VMK731L Printer");
    CScanDriver scanner(SetupVendorIdText(), SETUP_PRODUCT_ID_TEXT, "VMK731L Printer");
    FolderChoice choice(2);
    struct Case {
        const char* what;
        DWORD result;
        DWORD expected;
    } cases[] = {
        {"local install: no printer INF", printer.InstallDriverSequence(0), ERROR_FILE_NOT_FOUND},
        {"network install: after the folder, the monitor's DLL missing", printer.InstallDriverSequence(1),
         ERROR_MOD_NOT_FOUND},
        {"another flag runs nothing", printer.InstallDriverSequence(2), SETUP_NOT_RUN},
        {"local uninstall: no printer interfaces", printer.UninstallDriverSequence(0), ERROR_FILE_NOT_FOUND},
        {"network uninstall of nothing: the monitor's error", printer.UninstallDriverSequence(1),
         ERROR_UNKNOWN_PRINT_MONITOR},
        {"uninstall, another flag", printer.UninstallDriverSequence(7), SETUP_NOT_RUN},
        {"companion install: after the folder, no companion", scanner.InstallCompanionSequence(0),
         SETUP_DEVICE_NOT_FOUND},
        {"companion network install", scanner.InstallCompanionSequence(1), 0},
        {"companion removal: its directories", scanner.UninstallCompanionSequence(0), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
}

// A network printer installer whose steps all succeed but the directories,
// which fail as a step may: with its own code, the last error untouched.
class PrinterWithoutDirs : public CPrintDriver {
public:
    PrinterWithoutDirs() : CPrintDriver("", "", "") {}
    DWORD InstallNet() override { return 0; }
    DWORD FinishNetInstall() override { return 0; }
    DWORD DeleteNetDevices() override { return 0; }
    DWORD UninstallNet() override { return 0; }
    DWORD GetDirs(LPSTR, LPSTR) override {
        SetLastError(ERROR_SUCCESS);
        return ERROR_INSUFFICIENT_BUFFER;
    }
};

TEST_F(SequenceTest, AFailureOfTheDirectoriesEndsEachSequenceWithTheStepsOwnCode) {
    WriteProfileStringA("DRVSTM_VMK731LN", "PrintPortInUse", "127.0.0.9");
    PrinterWithoutDirs printer;
    CScanDriver scanner("", "", "");
    FolderChoice choice(1);
    const auto run = [](const std::function<DWORD()>& sequence) {
        SetLastError(ERROR_SUCCESS); // what a failure would come back as
        return sequence();
    };
    const DWORD printerInstall = run([&] { return printer.InstallDriverSequence(1); });
    const DWORD printerUninstall = run([&] { return printer.UninstallDriverSequence(1); });
    // The scanner's own directories: a medium path without a folder gives
    // ERROR_PATH_NOT_FOUND (steps before them pass over the failure).
    vmk::win32::SetModuleFileName("VMK731LSetup.exe");
    struct Case {
        const char* what;
        DWORD result;
        DWORD expected;
    } cases[] = {
        {"network install", printerInstall, ERROR_INSUFFICIENT_BUFFER},
        {"network uninstall", printerUninstall, ERROR_INSUFFICIENT_BUFFER},
        {"companion network install", run([&] { return scanner.InstallCompanionSequence(1); }),
         ERROR_PATH_NOT_FOUND},
        {"companion removal", run([&] { return scanner.UninstallCompanionSequence(0); }),
         ERROR_PATH_NOT_FOUND},
        {"companion network removal", run([&] { return scanner.UninstallCompanionSequence(1); }),
         ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
    // The uninstall stopped there: no port was looked up and deleted.
    EXPECT_EQ(WinIni("DRVSTM_VMK731LN", "PrintPortInUse"), "127.0.0.9");
}

TEST_F(SequenceTest, TheNetworkInstallAsksForThePrintLogFolderFirst) {
    char folder[MAX_PATH] = "old";
    CPrintDriver printer("", "", "");
    printer.Bind(nullptr, nullptr, nullptr, nullptr, folder);
    {
        FolderChoice choice(1);
        EXPECT_EQ(printer.InstallDriverSequence(1), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    }
    EXPECT_STREQ(folder, "c:\\logs"); // Windows 7: the dialog lowers it
    const auto asked = vmk::ui::CommonDialogHistory();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].request.title, "设置网络打印日志保存路径");
    // The local install takes the folder later (its companion's sequence asks): none here.
    EXPECT_EQ(printer.InstallDriverSequence(0), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(vmk::ui::CommonDialogHistory().size(), 1u);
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
