// A small program in the class library's style (dialog, tray icon and menu,
// timer, message box, a password box, a window, a tray icon and buttons that
// come or become usable late, a button that ends the program) that the vmk-ui
// tests run as a separate process.
#include <string>

#include "ui/afxwin.h"
#include "ui/resource.h"
#include "win32/windows.h"

namespace {

using namespace vmk::ui;

// Shows one dialog that the vmk-ui tests drive from another process, and ends with an exit code
// that tells them how it was closed. The resource registrations run at static initialisation, so
// the dialog template, the small second dialog and the tray menu are known before the dialog is
// built from kDemoDlg. CDemoDlg receives control clicks, timer ticks and tray-icon mouse events
// through its message map, and writes what happened into label 10, where a test can read it. One
// timer runs for as long as the dialog lives; the other two run only for a few steps each and stop
// themselves.
constexpr int kDemoDlg = 7401;
constexpr int kTrayMenu = 7402;
constexpr int kLaterDlg = 7403;
constexpr UINT_PTR kLaterTimer = 2;
constexpr UINT_PTR kEnableTimer = 3;
constexpr UINT kTrayMsg = WM_USER + 5;

const ResourceRegistration kTemplate(DialogTemplate{
    .id = kDemoDlg,
    .caption = "UI demo",
    .cx = 180,
    .cy = 90,
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    .controls =
        {
            LText(10, "ready", 5, 5, 150, 8),
            PushButton(11, "&Hello", 5, 20, 40, 14),
            EditText(12, 50, 20, 60, 12),
            ComboBox(13, 115, 20, 60, 50, CBS_DROPDOWNLIST),
            PushButton(14, "Ask", 5, 40, 40, 14),
            EditText(15, 50, 40, 60, 12, ES_PASSWORD | ES_AUTOHSCROLL),
            PushButton(16, "Reveal", 115, 40, 40, 14),
            PushButton(17, "Later", 5, 55, 40, 14),
            PushButton(18, "Exit", 50, 55, 40, 14),
            PushButton(19, "Enabled later", 95, 55, 40, 14, WS_DISABLED),
            PushButton(20, "Shown later", 140, 55, 40, 14).Without(WS_VISIBLE),
            DefPushButton(IDOK, "OK", 80, 70, 40, 14),
            PushButton(IDCANCEL, "Cancel", 130, 70, 40, 14),
        },
});

const ResourceRegistration kLater(DialogTemplate{
    .id = kLaterDlg,
    .caption = "UI demo later",
    .cx = 120,
    .cy = 40,
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_SETFONT,
    .controls = {LText(10, "late", 5, 5, 100, 8)},
});

// One popup, "Tray", holding the items 100 and 101; OnTray opens its submenu 0, and
// ON_COMMAND(100/101) handle the chosen item.
const ResourceRegistration kMenu(MenuTemplate{kTrayMenu,
                                              {{"Tray", 0, MF_STRING, {{"&Open", 100}, {"&Quit", 101}}}}});

class CDemoDlg : public CDialog {
public:
    CDemoDlg() : CDialog(kDemoDlg) {}

protected:
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        auto* combo = static_cast<CComboBox*>(GetDlgItem(13));
        combo->AddString("A4");
        combo->AddString("B5");
        // Index 0 selects "A4", so the combo box never starts empty.
        combo->SetCurSel(0);
        AddTrayIcon(1, "UI demo");
        // Timer 1 fires every 1000 ms; OnTimer treats any id other than the two staged timers as
        // this one and counts it in the label.
        SetTimer(1, 1000);
        return TRUE;
    }
    afx_msg void OnHello() {
        std::string name;
        // The label shows "hello " plus the edit box's text: typing abc gives "hello abc".
        GetDlgItemText(12, name);
        SetDlgItemText(10, ("hello " + name).c_str());
    }
    afx_msg void OnAsk() {
        const int answer = MessageBox("Continue?", "Demo", MB_YESNO | MB_ICONQUESTION);
        // Any answer other than Yes is reported as "answer no".
        SetDlgItemText(10, answer == IDYES ? "answer yes" : "answer no");
    }
    afx_msg void OnReveal() {
        std::string text;
        // The password box hides its text on screen, so this echo is how a test sees what typing
        // into it produced.
        GetDlgItemText(15, text);
        SetDlgItemText(10, ("password " + text).c_str());
    }
    // What a program brings once some work is done, each half a second of
    // real time after the one before: a dialog, a second tray icon, button 20
    // shown; a click on 20 enables button 19 half a second later.
    afx_msg void OnLater() {
        // Resetting the stage makes each click start again from the first step.
        stage_ = 0;
        SetTimer(kLaterTimer, 500);
    }
    afx_msg void OnShownLater() {
        SetDlgItemText(10, "shown later clicked");
        SetTimer(kEnableTimer, 500);
    }
    afx_msg void OnEnabledLater() { SetDlgItemText(10, "enabled later clicked"); }
    afx_msg void OnExit() { ExitProcess(13); }
    afx_msg void OnTimer(UINT_PTR id) {
        if (id == kLaterTimer) {
            // Clicking Later at time 0 gives: the dialog at 0.5 s (stage 1), tray icon 2 at 1.0 s
            // (stage 2), and button 20 shown at 1.5 s (stage 3), when the timer stops.
            if (++stage_ == 1) {
                later_.Create(kLaterDlg, this);
            } else if (stage_ == 2) {
                AddTrayIcon(2, "UI demo later");
            } else {
                KillTimer(kLaterTimer);
                GetDlgItem(20)->ShowWindow(SW_SHOW);
            }
            return;
        }
        if (id == kEnableTimer) {
            // Killed on its first tick, so button 19 is enabled only once, 500 ms after button 20
            // is clicked.
            KillTimer(kEnableTimer);
            GetDlgItem(19)->EnableWindow(TRUE);
            return;
        }
        ++ticks_;
        SetDlgItemText(10, ("tick " + std::to_string(ticks_)).c_str());
    }
    afx_msg LRESULT OnTray(WPARAM, LPARAM lp) {
        // Both tray icons use kTrayMsg, and lParam carries the mouse message, so a right click on
        // either icon opens the same menu.
        if (lp == WM_RBUTTONUP) {
            HMENU menu = LoadMenuA(AfxGetResourceHandle(), MAKEINTRESOURCEA(kTrayMenu));
            POINT pt;
            GetCursorPos(&pt);
            // Bringing the window to the front before TrackPopupMenu lets the popup close when the
            // user clicks elsewhere.
            SetForegroundWindow();
            TrackPopupMenu(GetSubMenu(menu, 0), TPM_RIGHTBUTTON, pt.x, pt.y, 0, m_hWnd, nullptr);
            // TrackPopupMenu returns only after the menu is dismissed, so the loaded menu can be
            // destroyed right away.
            DestroyMenu(menu);
        }
        return 0;
    }
    afx_msg void OnOpen() { ShowWindow(SW_SHOWNORMAL); }
    afx_msg void OnQuit() {
        NOTIFYICONDATAA nid{};
        nid.cbSize = sizeof nid;
        nid.hWnd = m_hWnd;
        // Only icon 1 is removed here.
        nid.uID = 1;
        Shell_NotifyIconA(NIM_DELETE, &nid);
        PostQuitMessage(0);
    }
    DECLARE_MESSAGE_MAP()

private:
    void AddTrayIcon(UINT id, const char* tip) {
        // Zero-initialising the struct leaves every field that is not set below at zero.
        NOTIFYICONDATAA nid{};
        nid.cbSize = sizeof nid;
        nid.hWnd = m_hWnd;
        nid.uID = id;
        nid.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
        nid.uCallbackMessage = kTrayMsg;
        nid.hIcon = AfxGetApp()->LoadIcon(840);
        // The length limit is the size of szTip, so a longer tip is cut short and still ends in a
        // NUL.
        lstrcpynA(nid.szTip, tip, sizeof nid.szTip);
        Shell_NotifyIconA(NIM_ADD, &nid);
    }

    int ticks_ = 0;
    int stage_ = 0;
    CDialog later_;
};

BEGIN_MESSAGE_MAP(CDemoDlg, CDialog)
ON_BN_CLICKED(11, &CDemoDlg::OnHello)
ON_BN_CLICKED(14, &CDemoDlg::OnAsk)
ON_BN_CLICKED(16, &CDemoDlg::OnReveal)
ON_BN_CLICKED(17, &CDemoDlg::OnLater)
ON_BN_CLICKED(18, &CDemoDlg::OnExit)
ON_BN_CLICKED(19, &CDemoDlg::OnEnabledLater)
ON_BN_CLICKED(20, &CDemoDlg::OnShownLater)
ON_WM_TIMER()
ON_MESSAGE(kTrayMsg, &CDemoDlg::OnTray)
ON_COMMAND(100, &CDemoDlg::OnOpen)
ON_COMMAND(101, &CDemoDlg::OnQuit)
END_MESSAGE_MAP()

// The exit code tells how the dialog ended: 11 OK, 12 Cancel, 10 quit (13: Exit).
class CDemoApp : public CWinApp {
public:
    BOOL InitInstance() override {
        CDemoDlg dlg;
        // m_pMainWnd points at the local dialog only while DoModal runs, and is cleared before dlg
        // goes out of scope.
        m_pMainWnd = &dlg;
        result_ = static_cast<int>(dlg.DoModal());
        m_pMainWnd = nullptr;
        return FALSE;
    }
    // With IDOK as 1 and IDCANCEL as 2, OK returns 11 and Cancel returns 12.
    int ExitInstance() override { return 10 + result_; }

private:
    int result_ = 0;
};

CDemoApp theApp;

} // namespace
