// The network monitor's start-up and dialog: its own mutex and win.ini
// section, only the dialog modes run, no start-up writes, the caption and
// tray tip of the network printer, close that does not count and the order
// button left as the template has it.
#include <string>
#include <vector>

#include "../dialog_fixture.h"

#include "win32/testsupport.h"

namespace drv = vmk::ui::driver;

namespace {

constexpr const char* kCaption = "VMK731LN Printer状态监视";

class NetworkAppTest : public monitor_test::DialogTest {
protected:
    // Runs InitInstance with the command line; a dialog it opens is ended with
    // Esc at once. Tells whether a dialog window was still there to end.
    bool Start(CStmApp& app, const char* line) {
        vmk::win32::SetCommandLine(line);
        bool sawWindow = false;
        drv::SetIdleHandler([&] {
            for (const auto& w : drv::ListWindows()) {
                sawWindow = true;
                PostMessageW(w.hwnd, WM_COMMAND, IDCANCEL, 0);
            }
        });
        EXPECT_FALSE(app.InitInstance());
        drv::SetIdleHandler(nullptr);
        return sawWindow;
    }
};

// Only modes 0 and 3 open the dialog (3 in alert mode, which ends by itself on
// the ready status); start-up writes no StmInUse, Connect or msgCmd, and the
// USB build's section stays untouched.
TEST_F(NetworkAppTest, OnlyTheDialogModesRunAndStartUpWritesNothing) {
    const struct {
        const char* line;
        int mode;
        bool dialog;
        bool windowLeft; // false: alert mode ended the dialog on the ready status
    } cases[] = {
        {"VMK731LN_PSM.EXE ", STM_MODE_DIALOG, true, true}, // empty word: no msgCmd all the same
        {"psm STM", STM_MODE_DIALOG, true, true},
        {"psm ALE", STM_MODE_ALERT, true, false},
        {"psm CMD", STM_MODE_CMD, false, false},
        {"psm INI", STM_MODE_INI, false, false},
        {"psm DRV", STM_MODE_DRV, false, false},
        {"psm JBG", STM_MODE_JBG, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        WriteProfileStringA("DRVSTM_VMK731LN", nullptr, nullptr);
        WriteProfileStringA("DRVSTM_VMK731LN", "Connect", "1");
        SetData("DRVMSG", "msgCode", "1"); // ready
        SetData("DRVMSG", "msgCmd", nullptr);
        SetData("DRVSPA", "zPort", "USB003");
        CStmApp app(channel_.get(), qcl_.get());
        EXPECT_EQ(Start(app, c.line), c.windowLeft);
        EXPECT_EQ(app.m_nMode, c.mode);
        EXPECT_EQ(app.m_bDialogRan != 0, c.dialog);
        if (c.dialog) {
            EXPECT_EQ(app.m_wPort, 1); // no port name is read
        }
        EXPECT_EQ(Ini("StmInUse"), "<none>");
        EXPECT_EQ(Ini("Connect"), "1");
        EXPECT_EQ(Data("DRVMSG", "msgCmd"), "<none>");
        app.ExitInstance();
        EXPECT_EQ(Ini("StmInUse"), "0");
        EXPECT_EQ(Ini("PgmCode"), "0");
        for (const char* key : {"StmInUse", "PgmCode", "Connect"})
            EXPECT_EQ(Ini(key, "DRVSTM"), "<none>") << key;
    }
}

// The single instance is kept by the network build's own mutex: the USB
// monitor running beside it does not stop it.
TEST_F(NetworkAppTest, SingleInstanceByItsOwnMutex) {
    WriteProfileStringA("DRVSTM_VMK731LN", "Connect", "1");
    const struct {
        const char* held;
        bool dialog;
    } cases[] = {{"VMK731LN_PSM_1.EXE", false}, {"VMK731L_PSM_1.EXE", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held);
        HANDLE held = CreateMutexA(nullptr, FALSE, c.held);
        ASSERT_NE(held, nullptr);
        {
            CStmApp app(channel_.get(), qcl_.get());
            Start(app, "psm STM");
            EXPECT_EQ(app.m_bDialogRan != 0, c.dialog);
            app.ExitInstance();
            EXPECT_EQ(Ini("StmInUse"), "0");
        }
        CloseHandle(held);
    }
}

// The caption and the tray tip name the network printer; the job lines come
// from the network build's data file.
TEST_F(NetworkAppTest, CaptionTrayTipAndJobLinesOfTheNetworkBuild) {
    WriteProfileStringA("DRVSTM_VMK731LN", "Connect", "1");
    SetData("JobInfo", "Copies", "4");
    WritePrivateProfileStringA("JobInfo", "Copies", "7",
                               "C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731L_SMD.DAT");
    CMonitorDlg dlg(channel_.get(), qcl_.get(), 0, 1);
    std::string caption, tip;
    WCHAR copies[16] = {};
    Modal(dlg, [&](HWND h) {
        caption = drv::ReadWindow(h)->caption;
        const auto icons = drv::ListTrayIcons();
        if (icons.size() == 1) tip = icons[0].tip;
        SendMessageW(h, WM_TIMER, TIMER_REFRESH, 0);
        GetDlgItemTextW(h, IDC_JOB_COPIES, copies, 16);
        PostMessageW(h, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(caption, kCaption);
    EXPECT_EQ(tip, kCaption);
    EXPECT_EQ(std::u16string(copies), u"4");
}

// Close does not count, and the dialog's start sets the counter to 0: while
// printing with an error that stays, a closed window stays hidden.
TEST_F(NetworkAppTest, CloseDoesNotCountAndTheStartZeroesTheCounter) {
    WriteProfileStringA("DRVSTM_VMK731LN", "Connect", "1");
    SetData("DRVSPA", "Printing", "1");
    SetData("DRVMSG", "msgCode", "3004");
    auto dlg = std::make_unique<CMonitorDlg>(channel_.get(), qcl_.get(), 0, 1);
    dlg->m_cCloseCount = 5;
    ASSERT_TRUE(dlg->Create(IDD_MONITOR));
    const HWND h = dlg->m_hWnd;
    EXPECT_EQ(dlg->m_cCloseCount, 0);
    ASSERT_TRUE(IsWindowVisible(h));
    std::vector<int> counts;
    for (int i = 0; i < 3; i++) {
        Click(h, IDC_BTN_CLOSE);
        counts.push_back(dlg->m_cCloseCount);
    }
    EXPECT_EQ(counts, (std::vector<int>{0, 0, 0}));
    EXPECT_FALSE(IsWindowVisible(h));
    drv::RunFor(12 * REFRESH_PERIOD_MS);
    EXPECT_FALSE(IsWindowVisible(h)) << "the same error does not bring the window back";
    EXPECT_EQ(dlg->m_cCloseCount, 0);
    dlg->DestroyWindow();
}

// The order button (1405) is neither enabled nor disabled by [WEBSITE]
// current: without an address it stays as the template has it.
TEST_F(NetworkAppTest, OrderButtonIsLeftAsTheTemplateHasIt) {
    WriteProfileStringA("DRVSTM_VMK731LN", "Connect", "1");
    WritePrivateProfileStringA("WEBSITE", "current", nullptr, qcl_->ResourceFilePath());
    auto dlg = Modeless();
    const HWND order = GetDlgItem(dlg->m_hWnd, IDC_ORDER);
    ASSERT_NE(order, nullptr);
    EXPECT_TRUE(IsWindowEnabled(order));
    EXPECT_FALSE(Shown(dlg->m_hWnd, IDC_ORDER));
    dlg->DestroyWindow();
}

} // namespace
