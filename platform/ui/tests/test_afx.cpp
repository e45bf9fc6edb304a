// The MFC-style classes: data exchange both ways, message maps reaching the
// handlers (timer, button, close, user message, size, colours), modal dialogs
// ending through OnOK and OnCancel, and the application object's start.
#include <gtest/gtest.h>

#include "machine/testing.h"
#include "ui/afxwin.h"
#include "ui/automation.h"
#include "ui/msgbox.h"
#include "ui/resource.h"

namespace {

namespace drv = vmk::ui::driver;
using namespace vmk::ui;

constexpr int kAfxDlg = 7201;
constexpr UINT kUserMsg = WM_USER + 5;

const ResourceRegistration kTemplate(DialogTemplate{
    .id = kAfxDlg,
    .caption = "Afx dialog",
    .cx = 200,
    .cy = 120,
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    .controls =
        {
            LText(10, "Title", 5, 5, 100, 8),
            EditText(11, 5, 15, 80, 12),
            EditText(12, 5, 30, 40, 12),
            AutoCheckBox(13, "Check", 5, 45, 50, 10),
            AutoRadioButton(14, "R0", 5, 60, 30, 10, WS_GROUP),
            AutoRadioButton(15, "R1", 40, 60, 30, 10),
            AutoRadioButton(16, "R2", 75, 60, 30, 10),
            PushButton(17, "Answer", 5, 75, 50, 14, WS_GROUP),
            ComboBox(18, 60, 75, 60, 60, CBS_DROPDOWNLIST),
            DefPushButton(IDOK, "OK", 100, 100, 40, 14),
            PushButton(IDCANCEL, "Cancel", 150, 100, 40, 14),
        },
});

class CTestDlg : public CDialog {
public:
    CTestDlg() : CDialog(kAfxDlg) {}
    std::string m_name = "\xB3\xF5\xCA\xBC"; // "初始" in CP936, as the programs keep their texts
    int m_count = 5;
    int m_check = 1;
    // m_radio = 2 checks R2 (id 16) on the first fill, and m_paper = 1 selects the combo's second
    // string, "B5".
    int m_radio = 2;
    int m_paper = 1;
    CButton m_answer;
    // Counters and records the handlers below fill in, so a test can see which message-map entries
    // were reached and how often.
    int timers = 0, answers = 0, closes = 0, userMessages = 0, destroys = 0;
    std::vector<UINT> sizes;
    bool cancelled = false;
    LPARAM lastUserParam = 0;

protected:
    // Each DDX call moves one value in the direction UpdateData picked: control to member when
    // reading back, member to control when filling. DDX_Radio counts from control 14 through the
    // group that WS_GROUP on 17 closes, so R0, R1 and R2 are 0, 1 and 2. DDX_Control binds control
    // 17 to m_answer on the first exchange.
    void DoDataExchange(CDataExchange* pDX) override {
        CDialog::DoDataExchange(pDX);
        DDX_Text(pDX, 11, m_name);
        DDX_Text(pDX, 12, m_count);
        DDX_Check(pDX, 13, m_check);
        DDX_Radio(pDX, 14, m_radio);
        DDX_Control(pDX, 17, m_answer);
        DDX_CBIndex(pDX, 18, m_paper);
    }
    // The strings go in before the base call because that call runs the first exchange, and
    // DDX_CBIndex can select index 1 only once two items exist. Timer 101 fires every 3000 ms, so
    // 9000 ms of run time gives exactly 3 ticks.
    BOOL OnInitDialog() override {
        auto* combo = static_cast<CComboBox*>(GetDlgItem(18));
        combo->AddString("A4");
        combo->AddString("B5");
        CDialog::OnInitDialog();
        SetTimer(101, 3000);
        return TRUE;
    }
    // The flag shows the cancel path ran; the base then ends the dialog with IDCANCEL without
    // reading the controls back, which is why m_count stays 5 in the modal cases.
    void OnCancel() override {
        cancelled = true;
        CDialog::OnCancel();
    }
    afx_msg void OnTimer(UINT_PTR id) {
        if (id == 101) ++timers;
        CDialog::OnTimer(id);
    }
    afx_msg void OnAnswer() { ++answers; }
    // The base handler is not called, so WM_CLOSE never destroys the window and the test can still
    // find it with IsWindow.
    afx_msg void OnClose() {
        ++closes;
        ShowWindow(SW_HIDE); // closing only hides, as the status window does
    }
    // The value returned here is what SendMessage hands back to the caller; the test expects 1 and
    // the lParam it sent.
    afx_msg LRESULT OnUser(WPARAM, LPARAM lp) {
        ++userMessages;
        lastUserParam = lp;
        return 1;
    }
    afx_msg void OnSize(UINT type, int cx, int cy) {
        CDialog::OnSize(type, cx, cy);
        sizes.push_back(type);
    }
    // Only the static with id 10 is coloured blue, and only for CTLCOLOR_STATIC; every other
    // control keeps the base's choice, which the test reads as black for the check box.
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
        HBRUSH brush = CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
        if (pWnd->GetDlgCtrlID() == 10 && nCtlColor == CTLCOLOR_STATIC) pDC->SetTextColor(RGB(0, 0, 255));
        return brush;
    }
    // Each test expects exactly one destroy. Timer 101, started in OnInitDialog, is stopped here
    // so it cannot tick into a dead dialog.
    afx_msg void OnDestroy() {
        ++destroys;
        CDialog::OnDestroy();
        KillTimer(101);
    }
    DECLARE_MESSAGE_MAP()
};

// ON_BN_CLICKED routes button 17's click to OnAnswer, and ON_MESSAGE sends kUserMsg with its raw
// WPARAM and LPARAM to OnUser; the other entries use the standard handler signatures.
BEGIN_MESSAGE_MAP(CTestDlg, CDialog)
ON_WM_TIMER()
ON_BN_CLICKED(17, &CTestDlg::OnAnswer)
ON_WM_CLOSE()
ON_MESSAGE(kUserMsg, &CTestDlg::OnUser)
ON_WM_SIZE()
ON_WM_CTLCOLOR()
ON_WM_DESTROY()
END_MESSAGE_MAP()

std::string TextOf(HWND dlg, int id) {
    // The text comes from the driver's snapshot of the controls; an id that is not present yields
    // "?", so a missing control fails the comparison instead of crashing.
    for (const auto& c : drv::ReadControls(dlg))
        if (c.id == id) return c.text;
    return "?";
}

class AfxTest : public vmk::testing::MachineTest {};

TEST_F(AfxTest, DataExchangeFillsTheControlsAndReadsThemBack) {
    CTestDlg dlg;
    ASSERT_TRUE(dlg.Create(kAfxDlg));
    HWND h = dlg.m_hWnd;
    // Create does not show the window because the template has no WS_VISIBLE, so the driver
    // refuses to type into it until ShowWindow.
    EXPECT_NE(drv::TypeText(h, "11", "x").error.find("hidden"), std::string::npos); // not shown yet
    dlg.ShowWindow(SW_SHOW);
    // TextOf gives back the text as written in the source, while m_name holds code-page bytes; the
    // fill converts between the two.
    EXPECT_EQ(TextOf(h, 11), "初始");
    EXPECT_EQ(TextOf(h, 12), "5");
    EXPECT_EQ(IsDlgButtonChecked(h, 13), 1u);
    EXPECT_EQ(IsDlgButtonChecked(h, 16), 1u);
    EXPECT_EQ(TextOf(h, 18), "B5");
    // After DDX_Control, m_answer owns the control's handle and is the permanent object that
    // CWnd::FromHandlePermanent maps it to.
    EXPECT_EQ(dlg.m_answer.m_hWnd, GetDlgItem(h, 17));
    EXPECT_EQ(CWnd::FromHandlePermanent(GetDlgItem(h, 17)), &dlg.m_answer);

    ASSERT_TRUE(drv::TypeText(h, "11", "新名字"));
    ASSERT_TRUE(drv::TypeText(h, "12", "17"));
    // Clicking the auto check box toggles it from the filled 1 to 0; clicking R0 moves the radio
    // group to index 0.
    ASSERT_TRUE(drv::Click(h, "Check"));
    ASSERT_TRUE(drv::Click(h, "R0"));
    ASSERT_TRUE(drv::Select(h, "18", "A4"));
    ASSERT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_EQ(dlg.m_name, "\xD0\xC2\xC3\xFB\xD7\xD6"); // CP936 bytes of "新名字"
    EXPECT_EQ(dlg.m_count, 17);
    EXPECT_EQ(dlg.m_check, 0);
    EXPECT_EQ(dlg.m_radio, 0);
    EXPECT_EQ(dlg.m_paper, 0);

    // A number that does not parse fails the exchange with the library's box.
    ASSERT_TRUE(drv::TypeText(h, "12", "12a"));
    // A failed read-back leaves m_count at its last good value (17), shows the library's message
    // box and puts the focus on the offending edit.
    EXPECT_FALSE(dlg.UpdateData(TRUE));
    EXPECT_EQ(dlg.m_count, 17);
    ASSERT_FALSE(MessageBoxHistory().empty());
    EXPECT_EQ(MessageBoxHistory().back().request.text, "Please enter an integer.");
    EXPECT_EQ(GetFocus(), GetDlgItem(h, 12));
}

TEST_F(AfxTest, MessageMapsReachTheHandlers) {
    CTestDlg dlg;
    ASSERT_TRUE(dlg.Create(kAfxDlg));
    dlg.ShowWindow(SW_SHOWNORMAL);
    HWND h = dlg.m_hWnd;
    // At 3000 ms a tick, 9000 ms gives 3 timer messages.
    drv::RunFor(9000);
    EXPECT_EQ(dlg.timers, 3);
    EXPECT_TRUE(drv::Click(h, "Answer"));
    EXPECT_EQ(dlg.answers, 1);
    EXPECT_TRUE(drv::Close(h));
    EXPECT_EQ(dlg.closes, 1);
    EXPECT_FALSE(IsWindowVisible(h));
    EXPECT_TRUE(IsWindow(h)); // hidden, not ended
    EXPECT_EQ(dlg.SendMessage(kUserMsg, 840, WM_RBUTTONUP), 1);
    EXPECT_EQ(dlg.lastUserParam, WM_RBUTTONUP);
    dlg.ShowWindow(SW_SHOWNORMAL);
    // The driver's minimize reaches OnSize, whose last recorded type must then be SIZE_MINIMIZED.
    EXPECT_TRUE(drv::Minimize(h));
    ASSERT_FALSE(dlg.sizes.empty());
    EXPECT_EQ(dlg.sizes.back(), static_cast<UINT>(SIZE_MINIMIZED));
    dlg.ShowWindow(SW_RESTORE);
    const auto controls = drv::ReadControls(h);
    for (const auto& c : controls) {
        if (c.id == 10) {
            EXPECT_EQ(c.textColor, std::optional<COLORREF>(RGB(0, 0, 255)));
        }
        if (c.id == 13) {
            EXPECT_EQ(c.textColor, std::optional<COLORREF>(RGB(0, 0, 0)));
        }
    }
    EXPECT_TRUE(dlg.DestroyWindow());
    EXPECT_EQ(dlg.destroys, 1);
    // DestroyWindow detaches both the dialog object and the subclassed m_answer from their
    // handles.
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    EXPECT_EQ(dlg.m_answer.m_hWnd, nullptr); // the control's object let go of it too
}

TEST_F(AfxTest, ModalDialogsEndThroughOnOKAndOnCancel) {
    struct Case {
        const char* name;
        std::function<void(HWND)> play;
        INT_PTR result;
        bool cancelled;
    };
    const Case cases[] = {
        {"OK", [](HWND d) { drv::TypeText(d, "12", "99") && drv::Click(d, "OK"); }, IDOK, false},
        {"Esc", [](HWND d) { drv::PressKey(d, "esc"); }, IDCANCEL, true},
        {"Cancel", [](HWND d) { drv::Click(d, "Cancel"); }, IDCANCEL, true},
    };
    for (const auto& c : cases) {
        CTestDlg dlg;
        // DoModal blocks in its own loop, so the steps run from the idle handler, which plays the
        // case on every visible window each time the loop is idle. The lambda captures c and dlg
        // by reference, so it is cleared at once after DoModal returns.
        drv::SetIdleHandler([&] {
            for (const auto& w : drv::ListWindows())
                if (w.visible) c.play(w.hwnd);
        });
        EXPECT_EQ(dlg.DoModal(), c.result) << c.name;
        drv::SetIdleHandler(nullptr);
        EXPECT_EQ(dlg.cancelled, c.cancelled) << c.name;
        // OK runs the read-back, so "99" lands in m_count; Esc and Cancel skip it, leaving the
        // initial 5.
        EXPECT_EQ(dlg.m_count, c.cancelled ? 5 : 99) << c.name;
        EXPECT_EQ(dlg.m_hWnd, nullptr) << c.name;
        EXPECT_EQ(dlg.destroys, 1) << c.name;
        EXPECT_TRUE(drv::ListWindows().empty()) << c.name;
    }
}

class CTestApp : public CWinApp {
public:
    // The name passed here becomes the caption of AfxMessageBox; the last test checks "TestApp".
    CTestApp() : CWinApp("TestApp") {}
    int inits = 0, exits = 0;
    INT_PTR modal = 0;
    BOOL InitInstance() override {
        ++inits;
        AfxEnableControlContainer();
        CTestDlg dlg;
        // m_pMainWnd points at a stack dialog only while it lives, and it is reset before dlg goes
        // out of scope.
        m_pMainWnd = &dlg;
        drv::SetIdleHandler([] {
            if (HWND d = FindWindowW(nullptr, u"Afx dialog"); d && IsWindowVisible(d)) drv::Click(d, "OK");
        });
        modal = dlg.DoModal();
        drv::SetIdleHandler(nullptr);
        m_pMainWnd = nullptr;
        return FALSE; // a dialog program ends when its dialog ends
    }
    // Because InitInstance returned FALSE, AfxWinMain returns this value, which is why the test
    // expects 3.
    int ExitInstance() override {
        ++exits;
        return 3;
    }
};

TEST_F(AfxTest, TheApplicationRunsInitInstanceThenExitInstance) {
    CTestApp app;
    EXPECT_EQ(AfxGetApp(), &app);
    // One AfxWinMain call runs InitInstance once and ExitInstance once; the idle handler clicks
    // OK, so the modal result is IDOK.
    EXPECT_EQ(AfxWinMain(AfxGetInstanceHandle(), nullptr, const_cast<LPSTR>(""), SW_SHOWNORMAL), 3);
    EXPECT_EQ(app.inits, 1);
    EXPECT_EQ(app.exits, 1);
    EXPECT_EQ(app.modal, IDOK);
    EXPECT_EQ(AfxMessageBox("hello"), IDOK);
    EXPECT_EQ(MessageBoxHistory().back().request.caption, "TestApp");
}

} // namespace
