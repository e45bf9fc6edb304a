// The status dialog and tray of the monitor (both builds).
#include "monitor_dlg.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "gdi/wingdi.h"
#include "win32/process.h"
#include "win32/registry.h"

#include "shared/smd_names.h"
#include "shared/variant.h"

#include "qcl_y5.h"
#include "quil_usb.h"
#include "status_table.h"
#include "ui/resource.h"

namespace {

// The caption and the tray tip: the printer's name and "状态监视".
#define MONITOR_CAPTION (std::string(vmk::kThisBuild.printer.A()) + "状态监视")
// The tip copy in OnInitDialog keeps at most 127 characters of this wide caption.
#define MONITOR_CAPTION_W (std::u16string(vmk::kThisBuild.printer.W()) + u"状态监视")

using namespace vmk::ui;

// Dialog units throughout. IDC_BTN_CONTINUE and IDC_BTN_RETRY share one place at 7,168, and the
// consumables row is created without WS_VISIBLE at y 150, so only the items the refresh shows
// through ShowStatusItem appear.
const ResourceRegistration kDialog140(DialogTemplate{
    IDD_MONITOR,
    MONITOR_CAPTION,
    0,
    0,
    300,
    190,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_SETFONT,
    0,
    "MS Shell Dlg",
    8,
    {
        OwnerDrawButton(IDC_STATUS_PICTURE, "image", 7, 7, 60, 60),
        LText(IDC_STATUS_TITLE, "Paper Jam", 75, 7, 218, 20),
        LText(IDC_STATUS_TEXT, "Remove jammed paper and close top cover.", 75, 30, 218, 40),
        GroupBox(IDC_CONSUMABLES, "耗材", 7, 150, 286, 12).Without(WS_VISIBLE),
        PushButton(IDC_ORDER, "订购&O", 236, 150, 50, 12).Without(WS_VISIBLE),
        LText(1406, "剩余墨粉:", 15, 150, 45, 10).Without(WS_VISIBLE),
        LText(IDC_TONER_REMAIN, "100", 60, 150, 20, 10).Without(WS_VISIBLE),
        LText(1408, "%", 80, 150, 10, 10).Without(WS_VISIBLE),
        LText(1409, "剩余硒鼓:", 110, 150, 45, 10).Without(WS_VISIBLE),
        LText(IDC_DRUM_REMAIN, "100", 155, 150, 20, 10).Without(WS_VISIBLE),
        LText(1411, "%", 175, 150, 10, 10).Without(WS_VISIBLE),
        GroupBox(1412, "打印机信息", 7, 74, 286, 74),
        LText(1413, "份数:", 15, 86, 50, 10),
        LText(IDC_JOB_COPIES, "1", 70, 86, 30, 10),
        LText(IDC_JOB_COLLATED, "(Collated)", 105, 86, 60, 10),
        LText(1416, "打印质量:", 15, 98, 50, 10),
        LText(IDC_JOB_QUALITY, "600x600dpi", 70, 98, 100, 10),
        LText(1418, "纸张尺寸:", 15, 110, 50, 10),
        LText(IDC_JOB_PAPERSIZE, "A4", 70, 110, 100, 10),
        LText(1420, "纸张来源:", 15, 122, 50, 10),
        LText(IDC_JOB_SOURCE, "Auto", 70, 122, 100, 10),
        LText(1422, "纸张类型:", 15, 134, 50, 10),
        LText(IDC_JOB_TYPE, "Plain Paper", 70, 134, 100, 10),
        PushButton(IDC_BTN_CONTINUE, "继续打印&t", 7, 168, 60, 16),
        PushButton(IDC_BTN_RETRY, "继续打印&R", 7, 168, 60, 16),
        PushButton(IDC_BTN_CANCEL, "取消打印&l", 75, 168, 60, 16),
        DefPushButton(IDC_BTN_CLOSE, "关闭&C", 233, 168, 60, 16),
    }});

// OnTrayNotify opens submenu 0 of this menu. Its two items reach OnTrayOpen and OnTrayQuit through
// the message map as WM_COMMAND.
const ResourceRegistration kMenu841(MenuTemplate{
    IDR_TRAY_MENU,
    {MenuItemTemplate{"状态窗口",
                      0,
                      MF_STRING,
                      {MenuItemTemplate{"打开", IDM_TRAY_OPEN}, MenuItemTemplate{"退出", IDM_TRAY_QUIT}}}}});

// A tick that comes while one runs (a script's error box lets timers through) is skipped.
BOOL g_bTickBusy = FALSE;

// The job's paper-size value is an index into these 22 names, 0 to 21. FillJobLines shows 22 and
// above as a custom size and anything negative as an empty line.
const char16_t* const kPaperNames[] = {u"A4",          u"A3",    u"A5",      u"B4",     u"B5",     u"LETTER",
                                       u"Half LETTER", u"LEGAL", u"GLT",     u"GLG",    u"B",      u"EXE",
                                       u"F4",          u"C16K",  u"ENV_MON", u"ENV_10", u"ENV_DL", u"ENV_C5",
                                       u"ENV_C6",      u"IB5",   u"A3F",     u"A3W"};
// The job's source value 0 to 2 is an index here. FillJobLines shows an empty line for any other
// value.
const char16_t* const kPaperSources[] = {u"自动", u"纸仓", u"手动进纸"};
// The job's PaperType value 0 to 2 is an index here, as with the sources.
const char16_t* const kPaperTypes[] = {u"普通纸", u"Thick-Wide", u"Thick-Narrow"};

// TRUE when the status facts for the code name that answer. The button handlers test these in a
// fixed order to choose which command, if any, goes to the printer.
BOOL IsAnswer(int nCode, vmk::status::Answer answer) {
    return vmk::status::Facts(nCode).answer == answer;
}
BOOL IsSizeMismatch(int nCode) {
    return IsAnswer(nCode, vmk::status::Answer::SizeMismatch);
}
BOOL IsRetryable(int nCode) {
    return IsAnswer(nCode, vmk::status::Answer::RetryPage);
}

// HKLM App Paths\<exe> "Path", without a trailing ";" (Windows keeps it as a
// search list); empty when absent.
std::string AppPathFolder(const char* pszExe) {
    char szKey[128];
    snprintf(szKey, sizeof(szKey), "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\%s", pszExe);
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, szKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return {};
    char szPath[261] = "";
    // cb is one byte short of the 261-byte buffer, so there is always room for the terminator
    // written below.
    DWORD cb = 260;
    DWORD dwType = 0;
    LSTATUS ls = RegQueryValueExA(hKey, "Path", nullptr, &dwType, reinterpret_cast<LPBYTE>(szPath), &cb);
    RegCloseKey(hKey);
    if (ls != ERROR_SUCCESS || (dwType != REG_SZ && dwType != REG_EXPAND_SZ)) return {};
    // A registry string need not end in a terminator, so one is placed at the byte count read. For
    // example, a full 260-byte value without one ends at index 260.
    szPath[cb < 260 ? cb : 260] = '\0';
    std::string folder(szPath);
    // Only one trailing ';' is removed: "C:\Dir;;" becomes "C:\Dir;".
    if (!folder.empty() && folder.back() == ';') folder.pop_back();
    return folder;
}

} // namespace

BOOL IsSafeWebAddress(const char* pszAddress) {
    if (pszAddress == nullptr) return FALSE;
    size_t cchScheme = 0;
    if (_strnicmp(pszAddress, "http://", 7) == 0)
        cchScheme = 7;
    else if (_strnicmp(pszAddress, "https://", 8) == 0)
        cchScheme = 8;
    else
        return FALSE;
    if (pszAddress[cchScheme] == '\0') return FALSE;
    // The scan covers the whole string, scheme included. Any control byte, blank, byte 0x7F or
    // above, or quote refuses the address, and LaunchBrowser relies on this to pass it as one
    // argument.
    for (const char* p = pszAddress; *p; p++) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '\'') return FALSE;
    }
    // Lengths up to 2047 characters pass; 2048 and more are refused.
    return strlen(pszAddress) < 2048;
}

BOOL LaunchBrowser(const char* pszAddress) {
    if (!IsSafeWebAddress(pszAddress)) return FALSE;
    std::string browser;
    // The browser is chosen in this order: IEXPLORE.EXE's App Paths folder, then Netscape's, then
    // the fixed path. The fixed path is taken even when no file is there, and CreateProcessA then
    // fails so FALSE is returned.
    std::string folder = AppPathFolder("IEXPLORE.EXE");
    if (!folder.empty()) {
        browser = folder + "\\Iexplore.exe";
    } else if (!(folder = AppPathFolder("Netscape.exe")).empty()) {
        browser = folder + "\\Netscape.exe";
    } else {
        browser = "C:\\Program Files\\Internet Explorer\\Iexplore.exe";
    }
    // The address holds no blank or quote, so it stays one argument.
    std::string command = "\"" + browser + "\" " + pszAddress;
    STARTUPINFOA si;
    memset(&si, 0, sizeof(si));
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION pi;
    memset(&pi, 0, sizeof(pi));
    // With the program path given as the first argument, CreateProcessA runs that file without
    // searching. The command line must be writable, which command.data() gives.
    if (!CreateProcessA(browser.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
        return FALSE;
    // The monitor keeps neither handle: the browser runs on its own and nothing waits for it.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return TRUE;
}

// The Close button and WM_CLOSE both reach OnClose, so the title-bar close hides the dialog just
// as the button does instead of ending it.
BEGIN_MESSAGE_MAP(CMonitorDlg, CDialog)
ON_WM_TIMER()
ON_WM_DESTROY()
ON_WM_CTLCOLOR()
ON_WM_DRAWITEM()
ON_BN_CLICKED(IDC_BTN_CONTINUE, &CMonitorDlg::OnContinue)
ON_BN_CLICKED(IDC_BTN_RETRY, &CMonitorDlg::OnRetry)
ON_BN_CLICKED(IDC_BTN_CANCEL, &CMonitorDlg::OnCancelPrint)
ON_BN_CLICKED(IDC_BTN_CLOSE, &CMonitorDlg::OnClose)
ON_WM_CLOSE()
ON_BN_CLICKED(IDC_ORDER, &CMonitorDlg::OnOrder)
ON_MESSAGE(WM_TRAY_NOTIFY, &CMonitorDlg::OnTrayNotify)
ON_WM_SIZE()
ON_COMMAND(IDM_TRAY_OPEN, &CMonitorDlg::OnTrayOpen)
ON_COMMAND(IDM_TRAY_QUIT, &CMonitorDlg::OnTrayQuit)
END_MESSAGE_MAP()

CMonitorDlg::CMonitorDlg(CQuilUsb* pChannel, CQCL_Y5* pQcl, BYTE bAlertMode, WORD wPort, CWnd* pParent)
    : CDialog(IDD_MONITOR, pParent), CStatusRefresh(pChannel, pQcl, bAlertMode, wPort), m_bAnswered(FALSE),
      m_wMonitorTime(static_cast<WORD>(vmk::smd::Option(vmk::smd::DrvOption::MonitorTime).value)),
      m_nNoOrderAuto(vmk::smd::Option(vmk::smd::DrvOption::NoOrderAuto).value) {}

CMonitorDlg::~CMonitorDlg() {}

// Each call reads the data file again. nDefault comes back when the section or key is absent.
int CMonitorDlg::ReadInt(const char* pszSection, const char* pszKey, int nDefault) const {
    return static_cast<int>(GetPrivateProfileIntA(pszSection, pszKey, nDefault, m_pQcl->DataFilePath()));
}

// Reads a driver option from the kDrvDrv section, falling back to the default in the option table.
int CMonitorDlg::ReadOption(vmk::smd::DrvOption o) const {
    const vmk::smd::OptionDefault& opt = vmk::smd::Option(o);
    return ReadInt(vmk::smd::kDrvDrv, opt.key, opt.value);
}

// Every answer record the dialog makes goes to the kDrvMsg section of the shared data file.
void CMonitorDlg::WriteMsg(const char* pszKey, const char* pszValue) {
    WritePrivateProfileStringA(vmk::smd::kDrvMsg, pszKey, pszValue, m_pQcl->DataFilePath());
}

// The title and instructions live in fixed char arrays, so the exchange goes through std::string
// copies. When reading from the controls, snprintf copies them back cut to the array size and
// terminated.
void CMonitorDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_ORDER, m_btnOrder);
    DDX_Control(pDX, IDC_BTN_CONTINUE, m_btnContinue);
    DDX_Control(pDX, IDC_BTN_RETRY, m_btnRetry);
    DDX_Control(pDX, IDC_BTN_CANCEL, m_btnCancel);
    DDX_Control(pDX, IDC_BTN_CLOSE, m_btnClose);
    std::string strTitle = m_szTitle;
    std::string strText = m_szInstructions;
    DDX_Text(pDX, IDC_STATUS_TITLE, strTitle);
    DDX_Text(pDX, IDC_STATUS_TEXT, strText);
    if (pDX->m_bSaveAndValidate) {
        snprintf(m_szTitle, sizeof(m_szTitle), "%s", strTitle.c_str());
        snprintf(m_szInstructions, sizeof(m_szInstructions), "%s", strText.c_str());
    }
}

BOOL CMonitorDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // When there is no application object, the icon is loaded straight from the module's
    // resources.
    HICON hIcon = AfxGetApp() ? AfxGetApp()->LoadIcon(IDI_MONITOR)
                              : ::LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(IDI_MONITOR));
    SetIcon(hIcon, TRUE);
    SetIcon(hIcon, FALSE);

    // m_bPrinting is taken from the data file before CheckDailyReset and the first refresh run.
    m_bPrinting = ReadInt(vmk::smd::kDrvSpa, vmk::smd::kPrinting, 0) != 0;
    CheckDailyReset(1);

    NOTIFYICONDATAW nid;
    memset(&nid, 0, sizeof(nid));
    nid.cbSize = sizeof(nid);
    nid.hWnd = m_hWnd;
    nid.uID = IDI_TRAY;
    nid.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
    nid.uCallbackMessage = WM_TRAY_NOTIFY;
    nid.hIcon = ::LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(IDI_TRAY));
    std::u16string tip = MONITOR_CAPTION_W;
    // szTip has room for 128 wide characters. Copying at most 127 leaves the last one zero from
    // the memset, and copy adds no terminator of its own, so the tip stays terminated.
    tip.copy(nid.szTip, 127);
    Shell_NotifyIconW(NIM_ADD, &nid);

    // The value read from the file replaces the table default the constructor stored.
    m_nNoOrderAuto = ReadOption(vmk::smd::DrvOption::NoOrderAuto);
    // The order popup is on when the no-order-auto option is set, when the dialog runs in alert
    // mode, or when the set section asks for it.
    m_bOrderPopup =
        m_nNoOrderAuto != 0 || m_bAlertMode || ReadInt(vmk::smd::kDrvSet, vmk::smd::kPopupOrder, 0) != 0;

    m_bAnswered = FALSE;
    // Working stays "1" while the dialog runs. OnClose, OnOK and OnCancel set it back to "0".
    WriteMsg(vmk::smd::kMsgWorking, "1");
#if defined(VMK_NETWORK_BUILD)
    m_cCloseCount = 0;
#endif
    // m_bPopped records whether the dialog started out visible rather than minimized.
    m_bPopped = IsIconic() ? FALSE : TRUE;

    UpdateInformation();
    // UpdateData(FALSE) pushes m_szTitle and m_szInstructions into the two status text controls.
    UpdateData(FALSE);

#if !defined(VMK_NETWORK_BUILD)
    char szSite[260] = "";
    GetPrivateProfileStringA("WEBSITE", "current", "", szSite, sizeof(szSite), m_pQcl->ResourceFilePath());
    // The Order button is enabled only when the resource file names a current site, even though
    // OpenOrderWebSite itself falls back to the built-in address.
    if (CWnd* pOrder = GetDlgItem(IDC_ORDER)) pOrder->EnableWindow(szSite[0] != '\0');
#endif

    m_wMonitorTime = static_cast<WORD>(ReadOption(vmk::smd::DrvOption::MonitorTime));
    // Both timers start here and OnDestroy kills both.
    SetTimer(TIMER_REFRESH, REFRESH_PERIOD_MS);
    SetTimer(TIMER_IDLE, 1000);
    return TRUE;
}

void CMonitorDlg::OnTimer(UINT_PTR nIDEvent) {
    // OnTimer acts only on TIMER_REFRESH; other ids do nothing here.
    if (nIDEvent == TIMER_REFRESH) RefreshTick();
}

void CMonitorDlg::RefreshTick() {
    // The busy flag is process-wide and is cleared only after the whole tick, including the
    // message pumping inside LoadDataFileAnswering.
    if (!g_bTickBusy) {
        g_bTickBusy = TRUE;
#if !defined(VMK_NETWORK_BUILD)
        // While no device has been found, each tick tries to open it again, so a printer connected
        // later is picked up.
        if (!m_pChannel->m_bDeviceFound) m_pChannel->OpenDevice(m_wPort);
#endif
        // This call pumps messages, so button handlers such as FinishAnswer or OnOK may run before
        // it returns.
        LoadDataFileAnswering();
        // A click answered meanwhile may have ended the dialog.
        if (::IsWindow(m_hWnd)) UpdateInformation();
        // The alert mode may have ended the dialog in the refresh.
        if (::IsWindow(m_hWnd)) {
            FillJobLines();
            UpdateData(FALSE);
            Invalidate();
        }
        // The flag is cleared even when the window is gone, so later ticks are never blocked by
        // it.
        g_bTickBusy = FALSE;
    }
    // The option is checked even on ticks skipped as busy.
    const WORD wTime = static_cast<WORD>(ReadOption(vmk::smd::DrvOption::MonitorTime));
    if (wTime != m_wMonitorTime && ::IsWindow(m_hWnd)) {
        m_wMonitorTime = wTime;
        // The setting only restarts the period; the period stays 3000 ms.
        KillTimer(TIMER_REFRESH);
        SetTimer(TIMER_REFRESH, REFRESH_PERIOD_MS);
    }
}

void CMonitorDlg::LoadDataFileAnswering() {
    // The event is manual-reset and starts unsignaled. Only the reader thread sets it.
    HANDLE hRead = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (hRead == nullptr) return; // the refresh's own reads wait for the file
    // The lambda captures its own copy of the path and the event handle, so the thread touches no
    // member of the dialog.
    std::thread reader([strPath = std::string(m_pQcl->DataFilePath()), hRead] {
        GetPrivateProfileIntA(vmk::smd::kDrvSpa, vmk::smd::kPrinting, 0, strPath.c_str());
        SetEvent(hRead);
    });
    BOOL bQuit = FALSE;
    // The wait runs in 10 ms slices, emptying the queue between them. After a WM_QUIT the pumping
    // stops, but the wait goes on until the read ends.
    while (WaitForSingleObject(hRead, 10) == WAIT_TIMEOUT) {
        MSG msg;
        while (!bQuit && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // The quit belongs to the loop outside: it gets it after the read.
                PostQuitMessage(static_cast<int>(msg.wParam));
                bQuit = TRUE;
            } else if (!::IsWindow(m_hWnd) || !IsDialogMessageA(m_hWnd, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
    }
    // The thread must be joined before it goes out of scope, since a joinable std::thread calls
    // std::terminate when destroyed. Joining first also means the thread is done with the handle
    // before it is closed.
    reader.join();
    CloseHandle(hRead);
}

void CMonitorDlg::FillJobLines() {
    const char* const pszJob = vmk::smd::kJobInfo;
    const int nXRes = ReadInt(pszJob, "xResolution", 0);
    const int nYRes = ReadInt(pszJob, "yResolution", 600);
    const int nCopies = ReadInt(pszJob, vmk::smd::kCopies, 1);
    const int nZoom = ReadInt(pszJob, "ZoomOptions", 0);
    // When ZoomOptions is nonzero, the zoomed paper size is shown instead of the plain one.
    const int nPaper = ReadInt(pszJob, nZoom != 0 ? "ZoomPaperSize" : "PaperSize", 0);
    const int nSource = ReadInt(pszJob, vmk::smd::kPaperSource, 0);
    const int nType = ReadInt(pszJob, "PaperType", 0);

    char sz[64];
    // xResolution is a step, not a dpi value: 0 gives 600 and 1 gives 1200. For example,
    // xResolution 1 with yResolution 600 shows "1200x600 dpi".
    snprintf(sz, sizeof(sz), "%dx%d dpi", 600 + 600 * nXRes, nYRes);
    SetDlgItemTextA(m_hWnd, IDC_JOB_QUALITY, sz);
    snprintf(sz, sizeof(sz), "%d", nCopies);
    SetDlgItemTextA(m_hWnd, IDC_JOB_COPIES, sz);
    SetDlgItemTextW(m_hWnd, IDC_JOB_SOURCE, nSource >= 0 && nSource <= 2 ? kPaperSources[nSource] : u"");
    SetDlgItemTextW(m_hWnd, IDC_JOB_TYPE, nType >= 0 && nType <= 2 ? kPaperTypes[nType] : u"");
    const char16_t* pszPaper = u"";
    // Negative values keep the empty text.
    if (nPaper >= 0 && nPaper <= 21)
        pszPaper = kPaperNames[nPaper];
    else if (nPaper >= 22)
        pszPaper = u"自定义纸张尺寸";
    SetDlgItemTextW(m_hWnd, IDC_JOB_PAPERSIZE, pszPaper);
}

void CMonitorDlg::OnDestroy() {
    CDialog::OnDestroy();
    KillTimer(TIMER_REFRESH);
    KillTimer(TIMER_IDLE);
}

HBRUSH CMonitorDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    HBRUSH hbr = CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    // Only the status text control gets blue text. The base class's brush is returned unchanged
    // for every control.
    if (pWnd != nullptr && pWnd->GetDlgCtrlID() == IDC_STATUS_TEXT &&
        (nCtlColor == CTLCOLOR_STATIC || nCtlColor == CTLCOLOR_EDIT))
        pDC->SetTextColor(RGB(0, 0, 255));
    return hbr;
}

void CMonitorDlg::OnDrawItem(int nIDCtl, LPDRAWITEMSTRUCT lpDrawItemStruct) {
    if (nIDCtl == IDC_STATUS_PICTURE && lpDrawItemStruct != nullptr) {
        // A row number beyond the table falls back to row 0. Icon 1 picks the error bitmap, 2 the
        // warning bitmap, and any other value the OK bitmap.
        const BYTE bIcon = StatusTable[m_wShownRow < STATUS_TABLE_ROWS ? m_wShownRow : 0].bIcon;
        const int nBitmap = bIcon == 1 ? IDB_STATUS_ERROR : bIcon == 2 ? IDB_STATUS_WARNING : IDB_STATUS_OK;
        // The bitmap and memory DC are made and freed on every paint, so no GDI object outlives
        // the call.
        HBITMAP hBitmap = LoadBitmapA(AfxGetResourceHandle(), MAKEINTRESOURCEA(nBitmap));
        HDC hMem = CreateCompatibleDC(lpDrawItemStruct->hDC);
        if (hBitmap != nullptr && hMem != nullptr) {
            HGDIOBJ hOld = SelectObject(hMem, hBitmap);
            const RECT& rc = lpDrawItemStruct->rcItem;
            // The stand-in bitmaps carry no size of their own: they fill the item.
            const int cx = rc.right - rc.left;
            const int cy = rc.bottom - rc.top;
            // Source and destination are given the same size, so the bitmap's area of the item's
            // size is copied one to one.
            StretchBlt(lpDrawItemStruct->hDC, rc.left, rc.top, cx, cy, hMem, 0, 0, cx, cy, SRCCOPY);
            // The old bitmap is selected back so both the DC and the bitmap can be deleted below.
            SelectObject(hMem, hOld);
        }
        if (hMem != nullptr) DeleteDC(hMem);
        if (hBitmap != nullptr) DeleteObject(hBitmap);
    }
    CDialog::OnDrawItem(nIDCtl, lpDrawItemStruct);
}

void CMonitorDlg::OnSize(UINT nType, int cx, int cy) {
    CDialog::OnSize(nType, cx, cy);
    // Minimizing hides the dialog, leaving only the tray icon, from which OnTrayOpen brings it
    // back.
    if (nType == SIZE_MINIMIZED) ShowWindow(SW_HIDE);
}

WORD CMonitorDlg::ShownCode() const {
    // The same clamp as in OnDrawItem: an out-of-range row shows row 0's code.
    return StatusTable[m_wShownRow < STATUS_TABLE_ROWS ? m_wShownRow : 0].wCode;
}

void CMonitorDlg::MarkTonerLowSeen() {
    const int nCode = ShownCode();
    // Nothing is recorded unless the toner-low setting is 2 and the shown code carries the
    // toner-low flag.
    if (m_Settings.nTonerLow != 2 || !vmk::status::Has(nCode, vmk::status::kTonerLow)) return;
    // The set key is written to "1" only while it still reads 0, so repeat answers leave it alone.
    if (ReadInt(vmk::smd::kDrvSet, vmk::smd::kTonerLow, 0) == 0)
        WritePrivateProfileStringA(vmk::smd::kDrvSet, vmk::smd::kTonerLow, "1", m_pQcl->DataFilePath());
}

void CMonitorDlg::FinishAnswer(const char* pszResult) {
    // Result is written before Run goes to "0".
    WriteMsg(vmk::smd::kMsgResult, pszResult);
    WriteMsg(vmk::smd::kMsgRun, "0");
    m_bAnswered = TRUE;
    // In alert mode the dialog ends through OnOK, which sees m_bAnswered already TRUE and keeps
    // the result just written.
    if (m_bAlertMode) {
        OnOK();
        return;
    }
    WriteMsg(vmk::smd::kMsgCode, "1001");
    // Outside alert mode the refresh runs at once instead of waiting up to 3000 ms for the next
    // tick.
    OnTimer(TIMER_REFRESH);
}

void CMonitorDlg::OnContinue() {
    const int nCode = ShownCode();
    const char* pszResult = "0";
    // The tests run in order, so a code that is both a size mismatch and retryable only sends the
    // mismatch-page-add command.
    if (IsSizeMismatch(nCode)) {
        m_pQcl->SendMismatchPageAdd();
        pszResult = "1";
    } else if (IsAnswer(nCode, vmk::status::Answer::ContinuePrint)) {
        m_pQcl->SendContinuePrint();
        pszResult = "1";
    } else if (IsRetryable(nCode)) {
        // A retried page still reports result "0"; only the mismatch and continue cases report
        // "1".
        m_pQcl->SendRetryCurrentPage();
    }
    FinishAnswer(pszResult);
}

void CMonitorDlg::OnRetry() {
    const int nCode = ShownCode();
    const char* pszResult = "0";
    // For a partly printed job nothing is sent to the printer; only result "2" is recorded.
    if (IsAnswer(nCode, vmk::status::Answer::PartlyPrinted))
        pszResult = "2";
    else if (IsRetryable(nCode))
        m_pQcl->SendRetryCurrentPage();
    FinishAnswer(pszResult);
}

void CMonitorDlg::OnCancelPrint() {
    // The toner-low mark is recorded before any cancel command, whichever branch follows.
    MarkTonerLowSeen();
    const int nCode = ShownCode();
    const char* pszResult;
    if (IsSizeMismatch(nCode)) {
        m_pQcl->SendMismatchPageDelete();
        pszResult = "8";
    } else if (ReadInt(vmk::smd::kDrvMsg, vmk::smd::kMsgSending, 0) != 0) {
        pszResult = "4"; // a fingerprint command holds the channel
    } else {
        m_pQcl->SendCancelJob();
        pszResult = "68";
    }
    FinishAnswer(pszResult);
}

void CMonitorDlg::OnClose() {
#if !defined(VMK_NETWORK_BUILD)
    const signed char cBefore = m_cCloseCount;
    // The counter runs 0, 1, … 11 and then back to 0.
    m_cCloseCount = cBefore > 10 ? 0 : static_cast<signed char>(cBefore + 1);
#endif
    // A close only records result "0" when no button has answered yet, so an earlier answer is
    // kept.
    if (!m_bAnswered) {
        WriteMsg(vmk::smd::kMsgResult, "0");
        m_bAnswered = TRUE;
    }
    WriteMsg(vmk::smd::kMsgWorking, "0");
    WriteMsg(vmk::smd::kMsgRun, "0");
    MarkTonerLowSeen();
    // The dialog is only hidden, not ended; its timers and tray icon stay.
    ShowWindow(SW_HIDE);
}

void CMonitorDlg::OnOK() {
    // As in OnClose, an earlier answer is kept. OnOK differs in that it ends the dialog with IDOK.
    if (!m_bAnswered) {
        WriteMsg(vmk::smd::kMsgResult, "0");
        m_bAnswered = TRUE;
    }
    WriteMsg(vmk::smd::kMsgWorking, "0");
    WriteMsg(vmk::smd::kMsgRun, "0");
    EndDialog(IDOK);
}

void CMonitorDlg::OnCancel() {
    // Esc writes Result whether or not an answer was already given. A size-mismatch code also
    // deletes the mismatched page and records "8".
    if (IsSizeMismatch(ShownCode())) {
        m_pQcl->SendMismatchPageDelete();
        WriteMsg(vmk::smd::kMsgResult, "8");
    } else {
        WriteMsg(vmk::smd::kMsgResult, "0");
    }
    WriteMsg(vmk::smd::kMsgRun, "0");
    WriteMsg(vmk::smd::kMsgWorking, "0");
    EndDialog(IDCANCEL);
}

void CMonitorDlg::OnOrder() {
    OpenOrderWebSite();
}

void CMonitorDlg::OpenOrderWebSite() {
    // One byte more than an address may take: a longer one comes back cut,
    // and a cut address is never opened.
    char szSite[MAX_PATH + 1];
    const DWORD cch = GetPrivateProfileStringA("WEBSITE", "current", VMK_ORDER_WEB_ADDRESS, szSite,
                                               sizeof(szSite), m_pQcl->ResourceFilePath());
    // GetPrivateProfileStringA returns at most the buffer size minus one, which is MAX_PATH here.
    // A return of MAX_PATH therefore means the value filled the buffer, while for example 259
    // characters pass.
    if (cch >= MAX_PATH) return;
    // The return is not checked; LaunchBrowser still applies IsSafeWebAddress to the site read.
    LaunchBrowser(szSite);
}

LRESULT CMonitorDlg::OnTrayNotify(WPARAM, LPARAM lParam) {
    if (lParam == WM_LBUTTONDBLCLK) {
        OnTrayOpen();
    } else if (lParam == WM_RBUTTONUP) {
        // The dialog is brought to the foreground first, so the popup menu closes when the user
        // clicks elsewhere.
        SetForegroundWindow();
        HMENU hMenu = LoadMenuA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDR_TRAY_MENU));
        if (hMenu != nullptr) {
            POINT pt{0, 0};
            GetCursorPos(&pt);
            if (HMENU hPopup = GetSubMenu(hMenu, 0))
                TrackPopupMenu(hPopup, TPM_RIGHTBUTTON, pt.x, pt.y, 0, m_hWnd, nullptr);
            // The whole loaded menu is destroyed, which also frees its submenu.
            DestroyMenu(hMenu);
        }
    }
    return 0;
}

void CMonitorDlg::OnTrayOpen() {
    ShowWindow(SW_SHOWNORMAL);
    // The dialog is shown first and then placed in the corner, so the window size MoveToCorner
    // reads is that of the visible window.
    MoveToCorner();
}

void CMonitorDlg::OnTrayQuit() {
    NOTIFYICONDATAW nid;
    memset(&nid, 0, sizeof(nid));
    nid.cbSize = sizeof(nid);
    nid.hWnd = m_hWnd;
    nid.uID = IDI_TRAY;
    // The icon is removed before the quit, so no icon is left in the tray after the message loop
    // ends.
    Shell_NotifyIconW(NIM_DELETE, &nid);
    PostQuitMessage(0);
}

void CMonitorDlg::ShowStatusWindow() {
    ShowWindow(SW_SHOWNORMAL);
}

void CMonitorDlg::HideStatusWindow() {
    ShowWindow(SW_HIDE);
}

void CMonitorDlg::MoveToCorner() {
    RECT rcClient;
    GetClientRect(&rcClient);
    RECT rcWork{0, 0, 0, 0};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &rcWork, 0);
    // The taskbar height is the screen height minus the work area's bottom, which assumes the
    // taskbar sits at the bottom.
    const int nTaskbar = GetSystemMetrics(SM_CYSCREEN) - rcWork.bottom;
    HDC hdc = ::GetDC(m_hWnd);
    const int nWidth = GetDeviceCaps(hdc, HORZRES);
    const int nHeight = GetDeviceCaps(hdc, VERTRES);
    ::ReleaseDC(m_hWnd, hdc);
    // For example, a 1024x768 screen, a 450x310 client area and a 30-pixel taskbar give x 574 and
    // y 768 - 310 - 30 - 30 = 398, before the clamp below.
    int x = nWidth - (rcClient.right - rcClient.left);
    int y = nHeight - (rcClient.bottom - rcClient.top) - nTaskbar - 30;
    // The place is reckoned from the client area, so the frame would stand
    // past the screen's right edge: keep the whole window on the work area.
    RECT rcWindow;
    ::GetWindowRect(m_hWnd, &rcWindow);
    const int cxWindow = rcWindow.right - rcWindow.left;
    const int cyWindow = rcWindow.bottom - rcWindow.top;
    // The clamp applies only when SystemParametersInfoA filled in a non-empty work area. Otherwise
    // x and y stay as computed.
    if (rcWork.right > rcWork.left && rcWork.bottom > rcWork.top) {
        if (x + cxWindow > rcWork.right) x = rcWork.right - cxWindow;
        if (y + cyWindow > rcWork.bottom) y = rcWork.bottom - cyWindow;
        if (x < rcWork.left) x = rcWork.left;
        if (y < rcWork.top) y = rcWork.top;
    }
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CMonitorDlg::BringStatusToTop() {
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow();
}

void CMonitorDlg::SetStatusTopmost(BOOL bTopmost) {
    ::SetWindowPos(m_hWnd, bTopmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void CMonitorDlg::ShowStatusItem(int nId, BOOL bShow) {
    if (HWND h = ::GetDlgItem(m_hWnd, nId)) ::ShowWindow(h, bShow ? SW_SHOW : SW_HIDE);
}

void CMonitorDlg::SetStatusItemText(int nId, const char* pszText) {
    SetDlgItemTextA(m_hWnd, nId, pszText);
}

void CMonitorDlg::EndAlertMode() {
    // Both timers stop before OnOK ends the dialog, so no refresh tick runs while it closes.
    KillTimer(TIMER_REFRESH);
    KillTimer(TIMER_IDLE);
    OnOK();
}
