// The status monitor's dialog (template 140) and tray icon: its start, the
// 3000 ms refresh and job lines, the operator's answers and their [DRVMSG]
// records, close, OK and Esc, the corner placement, the status picture and the
// order web site.
#pragma once

#include "shared/smd_names.h"
#include "ui/afxwin.h"
#include "win32/windows.h"

#include "status_refresh.h"

#define IDD_MONITOR 140
#define IDI_MONITOR 105
#define IDI_TRAY 840
#define IDR_TRAY_MENU 841
#define IDB_STATUS_OK 328
#define IDB_STATUS_ERROR 329
#define IDB_STATUS_WARNING 330
#define IDC_CONSUMABLES 1404
#define IDC_ORDER 1405
#define IDM_TRAY_OPEN 32776
#define IDM_TRAY_QUIT 32774
#define WM_TRAY_NOTIFY (WM_USER + 5)
#define TIMER_REFRESH 101
#define TIMER_IDLE 102
#define REFRESH_PERIOD_MS 3000

#ifndef VMK_ORDER_WEB_ADDRESS
#define VMK_ORDER_WEB_ADDRESS "https://order.example.com/vmk731l"
#endif

// The order address comes from a file every user can write: only an http or
// https address of printable characters without blanks or quotes is opened.
BOOL IsSafeWebAddress(const char* pszAddress);
// Starts the browser (from App Paths, else the fixed Internet Explorer path)
// with the address as its one argument, without a shell. TRUE when it started.
BOOL LaunchBrowser(const char* pszAddress);

class CMonitorDlg : public CDialog, public CStatusRefresh {
public:
    CMonitorDlg(CQuilUsb* pChannel, CQCL_Y5* pQcl, BYTE bAlertMode, WORD wPort, CWnd* pParent = nullptr);
    ~CMonitorDlg() override;

    // Window actions of the refresh.
    void ShowStatusWindow() override;
    void HideStatusWindow() override;
    void MoveToCorner() override;
    void BringStatusToTop() override;
    void SetStatusTopmost(BOOL bTopmost) override;
    void ShowStatusItem(int nId, BOOL bShow) override;
    void SetStatusItemText(int nId, const char* pszText) override;
    void EndAlertMode() override;
    void OpenOrderWebSite() override;

    BOOL m_bAnswered;
    WORD m_wMonitorTime;
    int m_nNoOrderAuto;

    CButton m_btnOrder;
    CButton m_btnContinue;
    CButton m_btnRetry;
    CButton m_btnCancel;
    CButton m_btnClose;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnDestroy();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnDrawItem(int nIDCtl, LPDRAWITEMSTRUCT lpDrawItemStruct);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnClose();
    afx_msg void OnContinue();
    afx_msg void OnRetry();
    afx_msg void OnCancelPrint();
    afx_msg void OnOrder();
    afx_msg LRESULT OnTrayNotify(WPARAM wParam, LPARAM lParam);
    afx_msg void OnTrayOpen();
    afx_msg void OnTrayQuit();

    DECLARE_MESSAGE_MAP()

private:
    void RefreshTick();
    // Reads the data file on a helper thread, so that the profile layer holds
    // it parsed for the refresh, while this thread answers the window: a large
    // file, or one being rewritten, would else hold the window still for as
    // long as its read takes. A quit that comes meanwhile is left for the loop
    // outside.
    void LoadDataFileAnswering();
    void FillJobLines();
    void FinishAnswer(const char* pszResult);
    void MarkTonerLowSeen();
    WORD ShownCode() const;
    void WriteMsg(const char* pszKey, const char* pszValue);
    int ReadInt(const char* pszSection, const char* pszKey, int nDefault) const;
    int ReadOption(vmk::smd::DrvOption o) const;
};
