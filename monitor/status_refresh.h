// The status refresh of the monitor's dialog: settings and flags from the
// shared data file, the status codes from the printer or the data file, their
// remap, filter and choice, the table row and its texts, and what the window
// does. The dialog derives from CStatusRefresh and supplies the window actions.
#pragma once

#include "win32/wintypes.h"

class CQuilUsb;
class CQCL_Y5;

// Controls of the status dialog that the refresh writes.
#define IDC_STATUS_PICTURE 1401
#define IDC_STATUS_TITLE 1402
#define IDC_STATUS_TEXT 1403
#define IDC_TONER_REMAIN 1407
#define IDC_DRUM_REMAIN 1410
#define IDC_JOB_COPIES 1414
#define IDC_JOB_COLLATED 1415
#define IDC_JOB_QUALITY 1417
#define IDC_JOB_PAPERSIZE 1419
#define IDC_JOB_SOURCE 1421
#define IDC_JOB_TYPE 1423
#define IDC_BTN_CONTINUE 1424
#define IDC_BTN_RETRY 1425
#define IDC_BTN_CANCEL 1426
#define IDC_BTN_CLOSE 1427

#define STATUS_TITLE_SIZE 272
#define STATUS_TEXT_SIZE (9 * (127 + 2) + 1)

// The [DRVDRV] options the refresh obeys.
struct MONITOR_SETTINGS {
    int nCommErr;
    int nConfErr;
    int nWarnErr;
    int nTonerLow;
    int nOtherLow;
    int nOrderOnline;
    int nOtherErrors;
};

class CStatusRefresh {
public:
    CStatusRefresh(CQuilUsb* pChannel, CQCL_Y5* pQcl, BYTE bAlertMode, WORD wPort);
    virtual ~CStatusRefresh();
    CStatusRefresh(const CStatusRefresh&) = delete;
    CStatusRefresh& operator=(const CStatusRefresh&) = delete;

    void UpdateInformation();
    void ReadMonitorSettings();
    int EvaluateStatus();
    void RemapStatusCodes();
    void FilterStatusBySettings();
    // Choosers: the index of the chosen entry, or -1.
    int FindServiceError() const;
    int FindTopPriorityError() const;
    int FindFixedOrderStatus() const;
    int FindFallbackStatus() const;
    BOOL IsOperatorStatus(int nCode) const;
    void LoadStatusTexts(int nRow);
    // 0: [DRVSET] TonerLow as a flag; 1: the daily reset, then the flag.
    BOOL CheckDailyReset(int nMode);

    // Window actions of the dialog.
    virtual void ShowStatusWindow() = 0; // shown normally
    virtual void HideStatusWindow() = 0;
    virtual void MoveToCorner() = 0;
    virtual void BringStatusToTop() = 0;              // above all other windows now
    virtual void SetStatusTopmost(BOOL bTopmost) = 0; // in or out of the topmost order, no move or size
    virtual void ShowStatusItem(int nId, BOOL bShow) = 0;
    virtual void SetStatusItemText(int nId, const char* pszText) = 0;
    virtual void EndAlertMode() = 0; // stop both timers and close as OK does
    virtual void OpenOrderWebSite() = 0;

    CQuilUsb* m_pChannel;
    CQCL_Y5* m_pQcl;

    BYTE m_bAlertMode;
    WORD m_wPort;
    MONITOR_SETTINGS m_Settings;
    int m_nSending;
    int m_nConnect; // network build: win.ini Connect as last read
    WORD m_wShownRow;
    WORD m_wShownPaperSource;
    WORD m_wShownPaperSize;
    LONG m_lShownToner;
    LONG m_lShownDrum;
    WORD m_wChosenCode;
    WORD m_wLastPopupCode;
    BOOL m_bPopped;
    signed char m_cCloseCount;
    BOOL m_bOrderPopup;
    BOOL m_bPrinting;
    BOOL m_bOtherHost; // nothing sets it: no other host is known to this monitor
    BOOL m_bTopmost;

    char m_szTitle[STATUS_TITLE_SIZE];
    char m_szInstructions[STATUS_TEXT_SIZE];

private:
    BOOL ChooseStatus(int* pnEntry);
    // Shown normally in the corner and on top; the status has popped.
    void PopUp();
    void ShowRow(int nRow);
    int ReadDataInt(const char* pszSection, const char* pszKey, int nDefault) const;
    void WriteDataString(const char* pszSection, const char* pszKey, const char* pszValue) const;
};

// V_FATAL_ERRORc2 is outside text: its first "%s" takes the code as "%04d",
// everything else is copied as it is.
void FormatFatalCodeLine(const char* pszPattern, int nCode, char* pszOut, size_t cbOut);
