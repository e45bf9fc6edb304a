// OtherOptionsDlgProc and its template (113): the Other Options page. Every control writes straight
// into the document's private devmode; the sheet's OK or Cancel keeps or drops it.
#include "otheropts.h"

#include <algorithm>
#include <iterator>

#include "devmode/paper.h"
#include "docprop.h"
#include "intrface.h"
#include "pagehelp.h"
#include "resfile.h"
#include "ui/prsht.h"
#include "ui/resource.h"
#include "ui_trace.h"
#include "uiglue.h"
#include "watermark_dlg.h"
#include "win32/windows.h"

namespace {

// The page's template.
constexpr DWORD kPageStyle = WS_CHILD | WS_CAPTION | DS_SETFONT;

// Template of the Other Options page. The output-paper label and list start hidden, and the IDs
// here are the ones kOptionGroups enables and disables.
const vmk::ui::ResourceRegistration
    kOtherOptions(
        vmk::ui::DialogTemplate{
            .id = IDD_OTHER_OPTIONS,
            .caption = "其他选项",
            .cx = 252,
            .cy = 230,
            .style = kPageStyle,
            .controls =
                {
                    vmk::ui::AutoCheckBox(IDC_ZOOM_OPTIONS, "缩放选项", 7, 7, 80, 10, WS_GROUP),
                    vmk::ui::LText(IDC_ZOOM_PAPER_LABEL, "输出纸张尺寸", 17, 22, 60, 8).Without(WS_VISIBLE),
                    vmk::ui::ComboBox(IDC_ZOOM_PAPER, 80, 20, 150, 120, CBS_DROPDOWNLIST | WS_VSCROLL)
                        .Without(WS_VISIBLE),
                    vmk::ui::LText(IDC_ZOOM_RATIO_LABEL, "缩放比:", 17, 40, 40, 8),
                    vmk::ui::EditText(IDC_ZOOM_RATIO, 60, 38, 28, 12, ES_NUMBER),
                    vmk::ui::ScrollBar(IDC_ZOOM_RATIO_BAR, 88, 38, 10, 12, SBS_VERT),
                    vmk::ui::LText(IDC_ZOOM_PERCENT, "%", 101, 40, 10, 8),
                    vmk::ui::LText(IDC_ZOOM_LOCATION_LABEL, "页面中位置:", 120, 40, 48, 8),
                    vmk::ui::AutoRadioButton(IDC_ZOOM_UPPER_LEFT, "左上", 170, 39, 34, 10, WS_GROUP),
                    vmk::ui::AutoRadioButton(IDC_ZOOM_CENTRE, "中间", 206, 39, 34, 10),
                    vmk::ui::GroupBox(IDC_COLOR_GROUP, "选择颜色", 7, 56, 238, 26, WS_GROUP),
                    vmk::ui::AutoRadioButton(IDC_COLOR_RED, "红黑打印", 17, 67, 70, 10, WS_GROUP),
                    vmk::ui::AutoRadioButton(IDC_COLOR_GREEN, "绿黑打印", 100, 67, 70, 10),
                    vmk::ui::GroupBox(IDC_CONTRAST_GROUP, "对比度", 7, 86, 238, 42, WS_GROUP),
                    vmk::ui::AutoCheckBox(IDC_CONTRAST_ON, "调整对比度", 17, 97, 70, 10, WS_GROUP),
                    vmk::ui::LText(IDC_CONTRAST_LABEL, "对比度值：", 100, 98, 44, 8),
                    vmk::ui::EditText(IDC_CONTRAST_TEXT, 146, 96, 40, 12),
                    vmk::ui::LText(-1, "对比度值范围为0~3,数值越小打印越浅", 17, 112, 220, 8),
                    vmk::ui::AutoCheckBox(IDC_MANUAL_DUPLEX, "手动双面打印", 7, 134, 80, 10, WS_GROUP),
                    vmk::ui::GroupBox(IDC_WATERMARK_GROUP, "水印", 7, 148, 238, 42, WS_GROUP),
                    vmk::ui::AutoCheckBox(IDC_WATERMARK_ON, "水印打印", 17, 160, 60, 10, WS_GROUP),
                    vmk::ui::PushButton(IDC_WATERMARK_EDIT, "编辑(&E)", 190, 158, 48, 14),
                    vmk::ui::LText(IDC_WATERMARK_TYPE_LABEL, "水印类型:", 17, 176, 40, 8),
                    vmk::ui::AutoRadioButton(IDC_WATERMARK_VISIBLE, "明水印", 60, 175, 44, 10, WS_GROUP),
                    vmk::ui::AutoRadioButton(IDC_WATERMARK_HIDDEN, "暗水印", 106, 175, 44, 10),
                    vmk::ui::Control(IDC_PICTURE, "", "Static", SS_OWNERDRAW | WS_GROUP, 7, 196, 60, 24),
                    vmk::ui::PushButton(IDC_DEFAULTS, "&默认", 190, 206, 48, 14),
                },
        });

// The page's state, for the process: one Other Options page at a time.
struct OtherOptionsPage {
    // Taken from the PROPSHEETPAGE's lParam in InitPage.
    POEMUIPSPARAM pParam = nullptr;
    PDEVMODEW pdm = nullptr;
    // Null whenever either devmode is missing, and Command and Scroll then do nothing.
    POEMDEV pOemDev = nullptr;
    // Set from the public devmode's dmPaperSize in InitPage; ZoomRatioFor scales from it.
    SHORT sInputPaper = DMPAPER_A4; // the zoom rule's input paper
    // Once set, each later WM_COMMAND that Command does not finish itself sends PSM_CHANGED. Only
    // the watermark editor's result can clear it again.
    BOOL bChanged = FALSE;
};
// Reset on every WM_INITDIALOG, so a second page open at the same time would share and overwrite
// it.
OtherOptionsPage g_page;

// The option groups and the controls each one switches.
struct OptionGroup {
    // The check box whose state switches the group.
    int iGroup;
    // Zero entries pad out the eight slots and are skipped by EnableOptionGroup.
    int aiControls[8];
};
// The ratio scroll bar is not listed, so switching zoom off leaves it enabled.
constexpr OptionGroup kOptionGroups[] = {
    {IDC_ZOOM_OPTIONS,
     {IDC_ZOOM_PAPER_LABEL, IDC_ZOOM_PAPER, IDC_ZOOM_RATIO_LABEL, IDC_ZOOM_RATIO, IDC_ZOOM_PERCENT,
      IDC_ZOOM_LOCATION_LABEL, IDC_ZOOM_UPPER_LEFT, IDC_ZOOM_CENTRE}},
    {IDC_WATERMARK_ON,
     {IDC_WATERMARK_EDIT, IDC_WATERMARK_TYPE_LABEL, IDC_WATERMARK_VISIBLE, IDC_WATERMARK_HIDDEN}},
    {IDC_CONTRAST_ON, {IDC_CONTRAST_TEXT}},
};

// Rows of the paper table that the output-paper list leaves out: papers wider
// than the printer feeds.
bool WideRow(int iRow) {
    // Because these rows are skipped, list positions are not table rows: row 0 is entry 0, row 2
    // is entry 1 and row 4 is entry 2. ComboIndexFromCode and CodeFromComboIndex are what map
    // between codes and list positions.
    return iRow == 1 || iRow == 3 || iRow == 10 || iRow == 20 || iRow == 21;
}

// Any nonzero value checks the box.
void Check(HWND hDlg, int iControl, int iValue) {
    CheckDlgButton(hDlg, iControl, iValue ? BST_CHECKED : BST_UNCHECKED);
}

void ShowRatio(HWND hDlg, SHORT sRatio) {
    SetDlgItemInt(hDlg, IDC_ZOOM_RATIO, static_cast<UINT>(sRatio), FALSE);
}

// Brings each group's enabled state into line with its flag.
void EnableGroups(HWND hDlg, PCOEMDEV pOemDev) {
    EnableOptionGroup(hDlg, IDC_ZOOM_OPTIONS, pOemDev->ZoomOptions);
    EnableOptionGroup(hDlg, IDC_WATERMARK_ON, pOemDev->wm.printing);
    EnableOptionGroup(hDlg, IDC_CONTRAST_ON, pOemDev->ContrastOn);
}

// Every control from the private devmode.
void ShowAll(HWND hDlg, POEMDEV pOemDev) {
    Check(hDlg, IDC_ZOOM_OPTIONS, pOemDev->ZoomOptions);
    SendDlgItemMessageW(hDlg, IDC_ZOOM_PAPER, CB_SETCURSEL,
                        static_cast<WPARAM>(ComboIndexFromCode(pOemDev->ZoomPaperSize)), 0);
    ShowRatio(hDlg, pOemDev->ZoomRatio);
    // Any nonzero ZoomLocation selects centre.
    CheckRadioButton(hDlg, IDC_ZOOM_UPPER_LEFT, IDC_ZOOM_CENTRE,
                     pOemDev->ZoomLocation ? IDC_ZOOM_CENTRE : IDC_ZOOM_UPPER_LEFT);
    Check(hDlg, IDC_MANUAL_DUPLEX, pOemDev->ManuDblPrtFlag);
    Check(hDlg, IDC_WATERMARK_ON, pOemDev->wm.printing);
    Check(hDlg, IDC_CONTRAST_ON, pOemDev->ContrastOn);
    // Only placement 1 selects hidden; any other value shows visible.
    CheckRadioButton(hDlg, IDC_WATERMARK_VISIBLE, IDC_WATERMARK_HIDDEN,
                     pOemDev->wm.placement == 1 ? IDC_WATERMARK_HIDDEN : IDC_WATERMARK_VISIBLE);
    // Only ColorMode 1 selects green; any other value selects red.
    CheckRadioButton(hDlg, IDC_COLOR_RED, IDC_COLOR_GREEN,
                     pOemDev->ColorMode == 1 ? IDC_COLOR_GREEN : IDC_COLOR_RED);
    SetDlgItemTextW(hDlg, IDC_CONTRAST_TEXT, pOemDev->ContrastText);
    // Runs after the check boxes are set, so each group's controls match its flag.
    EnableGroups(hDlg, pOemDev);
}

// lParam is the PROPSHEETPAGEW, whose own lParam carries the OEMUIPSPARAM. That block is also put
// on the page's DWLP_USER, where code holding the page's window can read it. Returning FALSE
// leaves the page without devmodes, so its controls do nothing.
BOOL InitPage(HWND hDlg, LPARAM lParam) {
    UITraceW(u"UI:  OtherOptionsDlgProc - WM_INITDIALOG() \r\n");
    const auto* psp = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
    // Clears every field so nothing from an earlier page survives.
    g_page = OtherOptionsPage{};
    g_page.pParam = psp ? reinterpret_cast<POEMUIPSPARAM>(psp->lParam) : nullptr;
    if (g_page.pParam) {
        SetWindowLongPtrW(hDlg, DWLP_USER, reinterpret_cast<LONG_PTR>(g_page.pParam));
        g_page.pdm = g_page.pParam->pPublicDM;
        g_page.pOemDev = static_cast<POEMDEV>(g_page.pParam->pOEMDM);
    }
    if (g_page.pdm == nullptr) {
        UITraceW(u"UI:  lpdm = NULL A\r\n");
        // Cleared so that Command and Scroll see no devmode when the public one is missing.
        g_page.pOemDev = nullptr;
        return FALSE;
    }
    if (g_page.pOemDev == nullptr) {
        UITraceW(u"UI:  lpmy = NULL A\r\n");
        return FALSE;
    }
    POEMDEV p = g_page.pOemDev;
    ReadHelpFile();
    g_page.sInputPaper = g_page.pdm->dmPaperSize;

    UITraceA("ZoomOptions : %d \n", p->ZoomOptions);
    FillOutputPaperCombo(hDlg);
    UITraceA("ZoomPaperSize : %d \n", p->ZoomPaperSize);
    // Three digits cap the typed ratio at 999 before it is clamped.
    SendDlgItemMessageW(hDlg, IDC_ZOOM_RATIO, EM_LIMITTEXT, 3, 0);
    UITraceA("ZoomRatio : %d (old)\n", p->ZoomRatio);
    // With zoom off, the devmode itself is reset to 100, not only the display.
    if (p->ZoomOptions == 0 && p->ZoomRatio != 100) p->ZoomRatio = 100;
    UITraceA("ZoomRatio : %d (new)\n", p->ZoomRatio);
    UITraceA("ZoomLocation : %d \n", p->ZoomLocation);
    UITraceA("wm.printing : %d \n", p->wm.printing);
    UITraceA("wm.placement : %d \n", p->wm.placement);
    ShowAll(hDlg, p);
    return TRUE;
}

// The defaults of the page's own fields, and the controls refilled from them.
void Defaults(HWND hDlg, POEMDEV p) {
    p->ZoomPaperSize = DMPAPER_A4;
    p->ZoomOptions = 0;
    p->ZoomTo = 0;
    p->ZoomLocation = 0;
    p->Poster = 0;
    p->ZoomRatio = 100;
    p->DSided = 0;
    p->ds_edge = 0;
    p->lh.printing = 0;
    p->lh.placement = 1;
    p->wm.printing = 0;
    p->wm.placement = 0;
    p->xResolution = 0;
    p->ColorMode = 0;
    p->ContrastOn = 0;
    p->ManuDblPrtFlag = 0;
    lstrcpynW(p->ContrastText, u"1.0", CCH_CONTRASTTEXT);
    ShowAll(hDlg, p);
}

// A radio button pair: the field takes the button's value; TRUE when it changed.
BOOL Choose(HWND hDlg, SHORT* psField, SHORT sValue, int iFirst, int iLast, int iButton) {
    // When the value is already chosen, nothing is written and FALSE is returned.
    if (*psField == sValue) return FALSE;
    *psField = sValue;
    CheckRadioButton(hDlg, iFirst, iLast, iButton);
    return TRUE;
}

void Changed(HWND hDlg) {
    // Tells the property sheet that this page has changes, which enables its Apply button.
    SendMessageW(GetParent(hDlg), PSM_CHANGED, reinterpret_cast<WPARAM>(hDlg), 0);
}

void Repaint(HWND hDlg) {
    InvalidateRect(hDlg, nullptr, TRUE);
}

// WM_COMMAND; TRUE when the control's handling ends there (no PSM_CHANGED after it).
bool Command(HWND hDlg, int iControl, UINT uCode) {
    // Returning true makes the dialog procedure stop there. Returning false lets it send
    // PSM_CHANGED if bChanged is set.
    POEMDEV p = g_page.pOemDev;
    if (p == nullptr) return true;
    const bool clicked = uCode == BN_CLICKED;
    switch (iControl) {
    case IDC_ZOOM_OPTIONS:
        // Notifications other than a click are ignored.
        if (!clicked) return true;
        p->ZoomOptions = p->ZoomOptions ? 0 : 1;
        Check(hDlg, IDC_ZOOM_OPTIONS, p->ZoomOptions);
        EnableOptionGroup(hDlg, IDC_ZOOM_OPTIONS, p->ZoomOptions);
        g_page.bChanged = TRUE;
        Repaint(hDlg);
        return false;
    case IDC_ZOOM_PAPER: {
        if (uCode != CBN_SELCHANGE) return true;
        const LRESULT iIndex = SendDlgItemMessageW(hDlg, IDC_ZOOM_PAPER, CB_GETCURSEL, 0, 0);
        // Picking the entry already stored changes nothing.
        if (iIndex != ComboIndexFromCode(p->ZoomPaperSize)) {
            p->ZoomPaperSize = CodeFromComboIndex(static_cast<SHORT>(iIndex));
            // The ratio is recomputed from the page's input paper and the new output paper.
            const SHORT sRatio = ZoomRatioFor(g_page.sInputPaper, p->ZoomPaperSize);
            p->ZoomRatio = sRatio;
            ShowRatio(hDlg, sRatio);
            // Showing it made the edit clamp it; the rule's ratio stands, below 50 too.
            p->ZoomRatio = sRatio;
            g_page.bChanged = TRUE;
        }
        return false;
    }
    case IDC_ZOOM_RATIO: {
        BOOL bNumber = FALSE;
        // Every notification from this edit lands here, including the EN_CHANGE that ShowRatio's
        // SetDlgItemInt raises. Text that is no number leaves the ratio as it was; 999 is clamped
        // to ZOOM_RATIO_MAX.
        const UINT uRatio = GetDlgItemInt(hDlg, IDC_ZOOM_RATIO, &bNumber, FALSE);
        if (!bNumber) return false;
        p->ZoomRatio = static_cast<SHORT>(std::clamp<UINT>(uRatio, ZOOM_RATIO_MIN, ZOOM_RATIO_MAX));
        g_page.bChanged = TRUE;
        Changed(hDlg);
        return true;
    }
    case IDC_ZOOM_UPPER_LEFT:
    case IDC_ZOOM_CENTRE:
        if (!clicked) return true;
        if (Choose(hDlg, &p->ZoomLocation, iControl == IDC_ZOOM_CENTRE ? 1 : 0, IDC_ZOOM_UPPER_LEFT,
                   IDC_ZOOM_CENTRE, iControl))
            g_page.bChanged = TRUE;
        // Returns true while no change has been recorded, so nothing is sent; once any control has
        // set bChanged, this click lets PSM_CHANGED go out.
        return !g_page.bChanged;
    case IDC_WATERMARK_ON:
        if (!clicked) return true;
        p->wm.printing = p->wm.printing ? 0 : 1;
        Check(hDlg, IDC_WATERMARK_ON, p->wm.printing);
        EnableOptionGroup(hDlg, IDC_WATERMARK_ON, p->wm.printing);
        g_page.bChanged = TRUE;
        p->lh.printing = 0; // the letterhead goes whatever the watermark does
        Repaint(hDlg);
        return false;
    case IDC_WATERMARK_EDIT: {
        if (!clicked) return true;
        // Modal watermark editor; it receives the page's window as its lParam.
        const INT_PTR iResult = DialogBoxParamW(ghInstance, MAKEINTRESOURCEW(IDD_WATERMARK), hDlg,
                                                &WaterMarkDlgProc, reinterpret_cast<LPARAM>(hDlg));
        // Overwrites the flag, so Cancel also clears a change made earlier on this page.
        g_page.bChanged = iResult == IDOK ? TRUE : FALSE;
        // The editor may have changed wm.printing, so the check box and its group are refreshed.
        Check(hDlg, IDC_WATERMARK_ON, p->wm.printing);
        EnableOptionGroup(hDlg, IDC_WATERMARK_ON, p->wm.printing);
        if (iResult == IDOK) Repaint(hDlg);
        return false;
    }
    case IDC_WATERMARK_VISIBLE:
    case IDC_WATERMARK_HIDDEN: {
        if (!clicked) return true;
        BYTE bPlacement = iControl == IDC_WATERMARK_HIDDEN ? 1 : 0;
        // This runs even when the placement was already hidden.
        if (bPlacement == 1) p->wm.type = 0; // a hidden watermark is a text watermark
        if (p->wm.placement != bPlacement) {
            p->wm.placement = bPlacement;
            CheckRadioButton(hDlg, IDC_WATERMARK_VISIBLE, IDC_WATERMARK_HIDDEN, iControl);
            g_page.bChanged = TRUE;
        }
        return !g_page.bChanged;
    }
    case IDC_COLOR_RED:
    case IDC_COLOR_GREEN:
        if (!clicked) return true;
        if (Choose(hDlg, &p->ColorMode, iControl == IDC_COLOR_GREEN ? 1 : 0, IDC_COLOR_RED, IDC_COLOR_GREEN,
                   iControl))
            g_page.bChanged = TRUE;
        return !g_page.bChanged;
    case IDC_MANUAL_DUPLEX:
        if (!clicked) return true;
        // The toggle sends PSM_CHANGED itself and returns true, so it is not sent twice.
        p->ManuDblPrtFlag = p->ManuDblPrtFlag ? 0 : 1;
        Check(hDlg, IDC_MANUAL_DUPLEX, p->ManuDblPrtFlag);
        g_page.bChanged = TRUE;
        Changed(hDlg);
        return true;
    case IDC_CONTRAST_ON:
        if (!clicked) return true;
        p->ContrastOn = p->ContrastOn ? 0 : 1;
        Check(hDlg, IDC_CONTRAST_ON, p->ContrastOn);
        EnableOptionGroup(hDlg, IDC_CONTRAST_ON, p->ContrastOn);
        g_page.bChanged = TRUE;
        Changed(hDlg);
        return true;
    case IDC_CONTRAST_TEXT:
        // Kept as typed: the page states the range 0 to 3 but does not hold the text to it.
        GetDlgItemTextW(hDlg, IDC_CONTRAST_TEXT, p->ContrastText, CCH_CONTRASTTEXT);
        // Traces only the text's length.
        UITraceA("angle : %d\n", lstrlenW(p->ContrastText));
        return false;
    case IDC_DEFAULTS:
        if (!clicked) return true;
        // Resets the page through Defaults; see there for what it sends.
        Defaults(hDlg, p);
        return false;
    default:
        return false;
    }
}

// Clamps rather than wraps, unlike SpinStep. It sets no flag itself: ShowRatio's text change comes
// back as the edit's EN_CHANGE, and that path records the change and sends PSM_CHANGED.
BOOL Scroll(HWND hDlg, HWND hBar, int iCode) {
    POEMDEV p = g_page.pOemDev;
    if (p == nullptr || GetDlgCtrlID(hBar) != IDC_ZOOM_RATIO_BAR) return FALSE;
    int iRatio = p->ZoomRatio;
    switch (iCode) {
    case SB_LINEUP:
        iRatio += 1;
        break;
    case SB_LINEDOWN:
        iRatio -= 1;
        break;
    case SB_PAGEUP:
        iRatio += 10;
        break;
    case SB_PAGEDOWN:
        iRatio -= 10;
        break;
    default:
        // Returning TRUE marks the message as handled for the ratio bar.
        return TRUE; // SB_ENDSCROLL and the rest leave the ratio
    }
    iRatio = std::clamp(iRatio, ZOOM_RATIO_MIN, ZOOM_RATIO_MAX);
    // A step that hits the clamp leaves the ratio unchanged, so the edit is not rewritten.
    if (iRatio != p->ZoomRatio) {
        p->ZoomRatio = static_cast<SHORT>(iRatio);
        ShowRatio(hDlg, p->ZoomRatio);
    }
    return TRUE;
}

} // namespace

// Scales each side separately and keeps the smaller share, so both sides of the output fit. Widths
// 2100 and 1480 give 70, lengths 2970 and 2100 give 70, so the result is 70; integer division
// truncates.
SHORT ZoomRatioFor(SHORT sInputPaper, SHORT sOutputPaper) {
    const PAPERSIZEINFO& in = PaperSizeTable[PaperRowFromCode(sInputPaper)];
    const PAPERSIZEINFO& out = PaperSizeTable[PaperRowFromCode(sOutputPaper)];
    // A paper without a size (a user form never stored) would divide by zero.
    if (in.sWidth <= 0 || in.sLength <= 0) return 100;
    const int iWidth = 100 * out.sWidth / in.sWidth;
    const int iLength = 100 * out.sLength / in.sLength;
    return static_cast<SHORT>(std::min(iWidth, iLength));
}

// A group ID not in the table changes nothing.
void EnableOptionGroup(HWND hDlg, int iGroupControl, BOOL bOn) {
    for (const OptionGroup& group : kOptionGroups) {
        if (group.iGroup != iGroupControl) continue;
        for (int iControl : group.aiControls)
            if (iControl) EnableWindow(GetDlgItem(hDlg, iControl), bOn ? TRUE : FALSE);
    }
}

// The list is rebuilt from empty: table rows first, then named user forms. It reads g_page, so it
// must run after InitPage has set the devmode.
void FillOutputPaperCombo(HWND hDlg) {
    POEMDEV p = g_page.pOemDev;
    const SHORT sForms = p ? p->UserFormCount : 0;
    UITraceA("display ZoomPaperSize:%d, USER index:%d, last:%d \r\n", p ? p->ZoomPaperSize : 0,
             p ? ComboIndexFromCode(p->ZoomPaperSize) : 0, sForms);
    SendDlgItemMessageW(hDlg, IDC_ZOOM_PAPER, CB_RESETCONTENT, 0, 0);
    int iEntries = 0;
    // Stops at OUTPUT_PAPER_ROWS entries even if table rows remain.
    for (int iRow = 0; iRow < ITEM_PAPER_NAMES && iEntries < OUTPUT_PAPER_ROWS; ++iRow) {
        if (WideRow(iRow)) continue;
        SendDlgItemMessageW(hDlg, IDC_ZOOM_PAPER, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(g_wszPaperNames[iRow]));
        ++iEntries;
    }
    // The count may reach 18, but only six forms are kept by name.
    const int iNamed = p ? std::clamp<int>(sForms, 0, OUTPUT_PAPER_USER_FORMS) : 0;
    for (int n = 0; n < iNamed; ++n)
        SendDlgItemMessageW(hDlg, IDC_ZOOM_PAPER, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(p->UserForms[n].szName));
}

INT_PTR CALLBACK OtherOptionsDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    case WM_INITDIALOG:
        return InitPage(hDlg, lParam);
    case WM_COMMAND:
        // Any notification that Command leaves unfinished is told to the sheet while bChanged is
        // set; the message counts as handled either way.
        if (Command(hDlg, LOWORD(wParam), HIWORD(wParam))) return TRUE;
        if (g_page.bChanged) Changed(hDlg);
        return TRUE;
    case WM_VSCROLL:
        // Scroll returns FALSE for any bar other than the ratio bar.
        return Scroll(hDlg, reinterpret_cast<HWND>(lParam), LOWORD(wParam));
    case WM_NOTIFY: {
        const auto* pHdr = reinterpret_cast<const NMHDR*>(lParam);
        if (pHdr == nullptr) return FALSE;
        UITraceA("WM_NOTIFY - w:%d, l.h:%d, l.id:%d, l.c:%d [%d]\r\n", static_cast<int>(wParam),
                 static_cast<int>(reinterpret_cast<INT_PTR>(pHdr->hwndFrom)), static_cast<int>(pHdr->idFrom),
                 static_cast<int>(pHdr->code), PAGE_OTHER_OPTIONS);
        // Sheet notifications are passed to PageNotify with this page's number.
        return PageNotify(hDlg, pHdr->code, PAGE_OTHER_OPTIONS);
    }
    case WM_HELP:
    case WM_CONTEXTMENU:
        // Both help messages go to the shared context-help handler.
        return PageContextHelp(uMsg, wParam, lParam);
    default:
        return FALSE;
    }
}
