// WaterMarkDlgProc and its template: the watermark dialog (129). Its controls edit the
// watermark record in place; OK on the text type writes the six bitmaps. The
// procedure also serves the bitmap, offset and colour controls that the
// layout lacks: messages to them change nothing.
#include <algorithm>
#include <iterator>

#include "resfile.h"
#include "ui/commdlg.h"
#include "ui/resource.h"
#include "ui_trace.h"
#include "watermark_bmp.h"
#include "watermark_dlg.h"
#include "win32/windows.h"

PMARKSETTINGS g_pEditedWaterMark = nullptr;

namespace {

// The dialog's template.
const vmk::ui::ResourceRegistration
    kWaterMark(
        vmk::ui::DialogTemplate{
            .id = IDD_WATERMARK,
            .caption = "Watermark",
            .cx = 290,
            .cy = 265,
            .controls =
                {
                    vmk::ui::LText(IDC_WM_TYPE_LABEL, "类型:", 7, 8, 30, 8),
                    vmk::ui::AutoRadioButton(IDC_WM_TYPE_TEXT, "文本", 40, 7, 40, 10, WS_GROUP),
                    vmk::ui::AutoRadioButton(IDC_WM_TYPE_BITMAP, "Bitmap", 85, 7, 50, 10).Without(WS_VISIBLE),
                    vmk::ui::Control(-1, "", "Static", SS_ETCHEDHORZ | WS_GROUP, 7, 21, 276, 1),
                    vmk::ui::OwnerDrawButton(IDC_WM_PREVIEW, "image", 173, 28, 110, 145),
                    vmk::ui::LText(IDC_WM_TEXT_LABEL, "内容:", 7, 30, 30, 8),
                    vmk::ui::EditText(IDC_WM_TEXT, 44, 28, 121, 12, ES_AUTOHSCROLL),
                    vmk::ui::LText(IDC_WM_FONT_LABEL, "字体:", 7, 48, 30, 8),
                    vmk::ui::LText(IDC_WM_FONTNAME, "Arial", 44, 48, 66, 8),
                    vmk::ui::PushButton(IDC_WM_FONT, "&字体设置", 115, 45, 50, 14),
                    vmk::ui::LText(IDC_WM_SIZE_LABEL, "字体大小:", 7, 66, 36, 8),
                    vmk::ui::EditText(IDC_WM_SIZE, 44, 64, 30, 12, ES_NUMBER),
                    vmk::ui::ScrollBar(IDC_WM_SIZE_SPIN, 74, 64, 10, 12, SBS_VERT),
                    vmk::ui::LText(IDC_WM_INTENSITY_LABEL, "亮度:", 7, 84, 36, 8),
                    vmk::ui::EditText(IDC_WM_INTENSITY, 44, 82, 30, 12, ES_NUMBER),
                    vmk::ui::ScrollBar(IDC_WM_INTENSITY_SPIN, 74, 82, 10, 12, SBS_VERT),
                    vmk::ui::GroupBox(IDC_WM_STYLE, "字形", 7, 100, 158, 30),
                    vmk::ui::AutoCheckBox(IDC_WM_UNDERLINE, "下划线", 14, 113, 45, 10),
                    vmk::ui::AutoCheckBox(IDC_WM_BOLD, "加粗", 62, 113, 45, 10),
                    vmk::ui::AutoCheckBox(IDC_WM_ITALIC, "斜体", 110, 113, 45, 10),
                    vmk::ui::GroupBox(IDC_WM_IMAGESIZE_GROUP, "Image Size", 7, 100, 158, 30)
                        .Without(WS_VISIBLE),
                    vmk::ui::LText(IDC_WM_IMAGESIZE_MINUS, "-", 14, 114, 10, 8).Without(WS_VISIBLE),
                    vmk::ui::LText(IDC_WM_IMAGESIZE_PLUS, "+", 150, 114, 10, 8).Without(WS_VISIBLE),
                    vmk::ui::LText(IDC_WM_ANGLE_LABEL, "旋转:", 7, 140, 36, 8),
                    vmk::ui::EditText(IDC_WM_ANGLE, 44, 138, 30, 12, ES_NUMBER),
                    vmk::ui::ScrollBar(IDC_WM_ANGLE_SPIN, 74, 138, 10, 12, SBS_VERT),
                    vmk::ui::LText(IDC_WM_DEGREES, "度", 88, 140, 20, 8),
                    vmk::ui::AutoCheckBox(IDC_WM_FIRSTONLY, "只在第一页打印水印", 7, 182, 150, 10),
                    vmk::ui::PushButton(IDC_WM_DEFAULTS, "&恢复默认值", 7, 244, 70, 14),
                    vmk::ui::DefPushButton(IDOK, "&确认", 160, 244, 58, 14),
                    vmk::ui::PushButton(IDCANCEL, "&取消", 225, 244, 58, 14),
                },
        });

PMARKSETTINGS& g_pwm = g_pEditedWaterMark;
// Set while the dialog itself puts the stored text back into its edit.
bool g_bRestoringText = false;

// Invalidates the whole client area with erase, so the owner-drawn preview button repaints through
// WM_DRAWITEM and shows the record's current state.
void Redraw(HWND hDlg) {
    InvalidateRect(hDlg, nullptr, TRUE);
}

// Shows the value as an unsigned number; only the size, intensity and angle fields come here, and
// the dialog holds each of them to a range starting at zero or above.
void SetNumber(HWND hDlg, int iControl, int iValue) {
    SetDlgItemInt(hDlg, iControl, static_cast<UINT>(iValue), FALSE);
}

// A record's text, bounded however the record came.
template <size_t N> int TextLength(const WCHAR (&text)[N]) {
    // Scans at most N characters, so an array with no terminator gives N instead of running past
    // its end; for example, "Confidential" in a longer array gives 12.
    return static_cast<int>(std::find(text, text + N, u'\0') - text);
}

// Bounds the copy to both cchMax and the local buffer. Because lstrcpynW copies at most count-1
// characters and then terminates, a record field that lacks its terminator still shows as a
// bounded string.
void SetText(HWND hDlg, int iControl, const WCHAR* pwsz, int cchMax) {
    WCHAR wsz[CCH_MARKFILE];
    lstrcpynW(wsz, pwsz, std::min<int>(cchMax, static_cast<int>(std::size(wsz))));
    SetDlgItemTextW(hDlg, iControl, wsz);
}

// The colour list's entry of a colour: the first that matches, else 0.
int ColorIndex(COLORREF crColor) {
    // A linear search over the 16 entries: a colour listed twice maps to its first entry, and a
    // colour not in the table shows as entry 0 rather than leaving the list unselected.
    for (int i = 0; i < MARK_COLORS; ++i)
        if (MarkColorTable[i].crColor == crColor) return i;
    return 0;
}

void ShowColor(HWND hDlg, const MARKSETTINGS& wm) {
    // ColorIndex always returns 0..15, so the selection is always a valid list entry.
    SendDlgItemMessageW(hDlg, IDC_WM_COLOR, CB_SETCURSEL, static_cast<WPARAM>(ColorIndex(wm.fontcolor)), 0);
}

void ShowStyle(HWND hDlg, const MARKSETTINGS& wm) {
    CheckMarkBox(hDlg, IDC_WM_UNDERLINE, wm.underline);
    CheckMarkBox(hDlg, IDC_WM_BOLD, wm.bold);
    CheckMarkBox(hDlg, IDC_WM_ITALIC, wm.italic);
}

// Type 0 is text; any nonzero type checks the bitmap radio.
void ShowType(HWND hDlg, const MARKSETTINGS& wm) {
    CheckMarkBox(hDlg, IDC_WM_TYPE_TEXT, wm.type == 0);
    CheckMarkBox(hDlg, IDC_WM_TYPE_BITMAP, wm.type != 0);
}

void SetBar(HWND hDlg, int iControl, int iPos) {
    HWND hBar = GetDlgItem(hDlg, iControl);
    // A layout without this bar leaves nothing to set.
    if (hBar == nullptr) return;
    // Every bar is given the offset range -100..100, the image-size bar included. The range is set
    // without redrawing, and the position then redraws once.
    SetScrollRange(hBar, SB_CTL, WM_OFFSET_MIN, WM_OFFSET_MAX, FALSE);
    SetScrollPos(hBar, SB_CTL, iPos, TRUE);
}

// Runs once, from WM_INITDIALOG. The combo lists are filled before their selections are set,
// because CB_SETCURSEL on an empty list selects nothing. Each edit is limited to three digits
// before its number is written.
void Fill(HWND hDlg, MARKSETTINGS& wm) {
    ShowType(hDlg, wm);
    // Placement 1 disables the bitmap radio, so that placement can only be given a text mark.
    EnableWindow(GetDlgItem(hDlg, IDC_WM_TYPE_BITMAP), wm.placement == 1 ? FALSE : TRUE);
    CheckMarkBox(hDlg, IDC_WM_FIRSTONLY, wm.firstonly);
    SetText(hDlg, IDC_WM_TEXT, wm.text, CCH_MARKTEXT);
    SetText(hDlg, IDC_WM_FONTNAME, wm.fontname, CCH_MARKFONTNAME);
    // Three digits still allow 999; ReadFontSize holds the value to 5..150 when it is read back.
    SendDlgItemMessageW(hDlg, IDC_WM_SIZE, EM_LIMITTEXT, 3, 0);
    SetNumber(hDlg, IDC_WM_SIZE, wm.fontsize);
    for (const MARKCOLOR& color : MarkColorTable)
        SendDlgItemMessageW(hDlg, IDC_WM_COLOR, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(color.pwszName));
    ShowColor(hDlg, wm);
    SendDlgItemMessageW(hDlg, IDC_WM_INTENSITY, EM_LIMITTEXT, 3, 0);
    SetNumber(hDlg, IDC_WM_INTENSITY, wm.intensity);
    ShowStyle(hDlg, wm);
    SetBar(hDlg, IDC_WM_XOFFSET, wm.xoffset);
    SetBar(hDlg, IDC_WM_YOFFSET, wm.yoffset);
    SendDlgItemMessageW(hDlg, IDC_WM_ANGLE, EM_LIMITTEXT, 3, 0);
    SetNumber(hDlg, IDC_WM_ANGLE, wm.angle);
    ShowBitmapFileName(hDlg, wm.file);
    for (PCWSTR pwszName : MarkLayoutNames)
        SendDlgItemMessageW(hDlg, IDC_WM_FORMAT, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(pwszName));
    SendDlgItemMessageW(hDlg, IDC_WM_FORMAT, CB_SETCURSEL, wm.format, 0);
    SetBar(hDlg, IDC_WM_IMAGESIZE, wm.imagesize);
    ShowMarkTypeControls(hDlg, wm.type);
    // A text mark keeps the template's enabling for the bitmap controls; a bitmap mark enables its
    // controls only when a file name is present.
    if (wm.type != 0) EnableBitmapControls(hDlg, TextLength(wm.file), wm.format);
}

// Rewrites the record's fields and then refreshes the controls that show them. The printing flag
// is left untouched, so Defaults never turns the watermark off.
void Defaults(HWND hDlg, MARKSETTINGS& wm) {
    wm.placement = 0;
    wm.type = 0;
    wm.firstonly = 0;
    wm.intensity = 50;
    wm.xoffset = 0;
    wm.yoffset = 0;
    wm.unit = 0;
    lstrcpynW(wm.text, u"Confidential", CCH_MARKTEXT);
    lstrcpynW(wm.fontname, u"Arial", CCH_MARKFONTNAME);
    wm.fontsize = 72;
    // Entry 7 of the colour table is the gray the defaults use.
    wm.fontcolor = MarkColorTable[MARK_COLOR_GRAY].crColor;
    wm.underline = wm.bold = wm.italic = wm.strikeout = 0;
    wm.angle = 55;
    wm.file[0] = 0;
    wm.format = 0;
    wm.imagesize = 0;
    ShowType(hDlg, wm);
    CheckMarkBox(hDlg, IDC_WM_FIRSTONLY, wm.firstonly);
    SetNumber(hDlg, IDC_WM_INTENSITY, wm.intensity);
    SetBar(hDlg, IDC_WM_XOFFSET, wm.xoffset);
    SetBar(hDlg, IDC_WM_YOFFSET, wm.yoffset);
    SetText(hDlg, IDC_WM_TEXT, wm.text, CCH_MARKTEXT);
    SetText(hDlg, IDC_WM_FONTNAME, wm.fontname, CCH_MARKFONTNAME);
    SetNumber(hDlg, IDC_WM_SIZE, wm.fontsize);
    ShowColor(hDlg, wm);
    SetNumber(hDlg, IDC_WM_ANGLE, wm.angle);
    ShowStyle(hDlg, wm);
    // Goes back to the text type's controls. The count of 1 enables the shared controls and the
    // layout controls for format 0, which turns the offsets on and the image size off.
    ShowMarkTypeControls(hDlg, 0);
    EnableBitmapControls(hDlg, 1, wm.format);
}

void BrowseBitmap(HWND hDlg, MARKSETTINGS& wm) {
    // The buffer starts empty, so the file dialog opens with no initial name.
    WCHAR wszSearch[CCH_MARKFILE] = {};
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    // The filter is a list of display/pattern pairs, each ending in a NUL, with the string literal
    // supplying the final terminator.
    ofn.lpstrFilter = u"BMP files (*.bmp)\0*.bmp\0All files (*.*)\0*.*\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = wszSearch;
    ofn.nMaxFile = static_cast<DWORD>(std::size(wszSearch));
    ofn.lpstrTitle = u"Select Bitmap File";
    ofn.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    // A cancelled dialog leaves wm.file unchanged; the label and the enabling are refreshed either
    // way.
    if (GetOpenFileNameW(&ofn)) {
        UITraceW(u"szSearch=%s \n", wszSearch);
        // A longer path is cut to CCH_MARKFILE-1 characters.
        lstrcpynW(wm.file, wszSearch, CCH_MARKFILE);
    }
    ShowBitmapFileName(hDlg, wm.file);
    EnableBitmapControls(hDlg, TextLength(wm.file), wm.format);
}

// OK: a text watermark gets its six bitmaps first; an empty text (or file)
// asks whether to give the watermark up.
void Confirm(HWND hDlg, MARKSETTINGS& wm) {
    // The six bitmaps are written before the empty check. They are therefore written even when the
    // text is empty, and even if the user then declines.
    if (wm.type == 0)
        for (INT iRow = WMBMP_ROW_A4; iRow < WMBMP_ROWS; ++iRow) SaveWaterMarkBmp(iRow, &wm);
    const bool empty = wm.type == 0 ? wm.text[0] == 0 : wm.file[0] == 0;
    if (empty) {
        // Any answer but Yes keeps the dialog open. Yes clears the printing flag and closes the
        // dialog with IDOK.
        if (ShowDlgMsg(DLGMSG_WATERMARK) != IDYES) return;
        wm.printing = 0;
    }
    EndDialog(hDlg, IDOK);
}

void FontButton(HWND hDlg, MARKSETTINGS& wm) {
    // Reads the typed size first, so the font chooser starts from what is in the edit rather than
    // the last stored value.
    wm.fontsize = ReadFontSize(hDlg, IDC_WM_SIZE);
    // The colour comes from the colour list only where the layout has one.
    if (HWND hList = GetDlgItem(hDlg, IDC_WM_COLOR)) {
        const LRESULT iSel = SendMessageW(hList, CB_GETCURSEL, 0, 0);
        // CB_ERR (-1), meaning nothing is selected, or any index outside 0..15 falls back to entry
        // 0.
        wm.fontcolor = MarkColorTable[iSel >= 0 && iSel < MARK_COLORS ? iSel : 0].crColor;
    }
    UITraceA("In Color = 0x%0x\n", wm.fontcolor);
    // After the chooser returns, the returned font name, size, colour and style are shown again,
    // because the chooser may have changed any of them.
    ChooseMarkFont(hDlg, &wm);
    SetText(hDlg, IDC_WM_FONTNAME, wm.fontname, CCH_MARKFONTNAME);
    SetNumber(hDlg, IDC_WM_SIZE, wm.fontsize);
    ShowColor(hDlg, wm);
    UITraceA("Out Color = 0x%0x\n", wm.fontcolor);
    ShowStyle(hDlg, wm);
}

void TextEdit(HWND hDlg, MARKSETTINGS& wm) {
    // Set only while this function restores the edit itself; the notification that restoring
    // raises is then ignored.
    if (g_bRestoringText) return;
    WCHAR wszText[MARK_TEXT_READ + 1] = {};
    // Reads up to 119 characters. This is enough to see that the text has passed the 20-character
    // limit, whatever was pasted.
    GetDlgItemTextW(hDlg, IDC_WM_TEXT, wszText, static_cast<int>(std::size(wszText)));
    // There is no notification-code check, so any notification from the edit comes here. For
    // example, typing a 21st character puts the stored 20-character text back into the edit.
    if (lstrlenW(wszText) > WM_TEXT_MAX) {
        // Putting the stored text back raises the edit's notification again.
        g_bRestoringText = true;
        SetText(hDlg, IDC_WM_TEXT, wm.text, CCH_MARKTEXT);
        g_bRestoringText = false;
        return;
    }
    lstrcpynW(wm.text, wszText, CCH_MARKTEXT);
}

void Command(HWND hDlg, int iControl, UINT uCode) {
    // Cancel closes with 0 even when no record is open. The edits made so far stay in the record,
    // because every change is written into it as it happens.
    if (iControl == IDCANCEL) {
        EndDialog(hDlg, 0);
        return;
    }
    // Without a record, only OK (closing with IDOK) and Cancel do anything.
    if (g_pwm == nullptr) {
        if (iControl == IDOK) EndDialog(hDlg, IDOK);
        return;
    }
    MARKSETTINGS& wm = *g_pwm;
    // Cases that break end with a redraw of the preview; cases that return do not.
    switch (iControl) {
    case IDOK:
        Confirm(hDlg, wm);
        return;
    case IDC_WM_TYPE_TEXT:
        // Clicking the radio that is already selected changes nothing.
        if (wm.type == 0) return;
        wm.type = 0;
        ShowType(hDlg, wm);
        ShowMarkTypeControls(hDlg, 0);
        EnableBitmapControls(hDlg, 1, wm.format);
        break;
    case IDC_WM_TYPE_BITMAP:
        if (wm.type == 1) return;
        wm.type = 1;
        ShowType(hDlg, wm);
        ShowMarkTypeControls(hDlg, 1);
        EnableBitmapControls(hDlg, TextLength(wm.file), wm.format);
        break;
    case IDC_WM_FIRSTONLY:
        // Flips the stored flag itself rather than reading the box, then shows the flag.
        wm.firstonly = wm.firstonly ? 0 : 1;
        CheckMarkBox(hDlg, IDC_WM_FIRSTONLY, wm.firstonly);
        return;
    case IDC_WM_TEXT:
        TextEdit(hDlg, wm);
        return;
    case IDC_WM_FONT:
        FontButton(hDlg, wm);
        return;
    case IDC_WM_SIZE:
        // Only EN_CHANGE updates the record; focus and other edit notifications are ignored.
        if (uCode != EN_CHANGE) return;
        wm.fontsize = ReadFontSize(hDlg, iControl);
        break;
    case IDC_WM_COLOR: {
        if (uCode != CBN_SELENDOK) return;
        const LRESULT iSel = SendDlgItemMessageW(hDlg, iControl, CB_GETCURSEL, 0, 0);
        wm.fontcolor = MarkColorTable[iSel >= 0 && iSel < MARK_COLORS ? iSel : 0].crColor;
        break;
    }
    case IDC_WM_INTENSITY:
        if (uCode != EN_CHANGE) return;
        // ReadNumber is unsigned, so only the upper end needs holding, here to 100.
        wm.intensity = static_cast<SHORT>(std::min<UINT>(ReadNumber(hDlg, iControl), WM_INTENSITY_MAX));
        break;
    case IDC_WM_UNDERLINE:
        ToggleMarkBox(hDlg, iControl, &wm.underline);
        break;
    case IDC_WM_BOLD:
        ToggleMarkBox(hDlg, iControl, &wm.bold);
        break;
    case IDC_WM_ITALIC:
        ToggleMarkBox(hDlg, iControl, &wm.italic);
        break;
    case IDC_WM_ANGLE:
        if (uCode != EN_CHANGE) return;
        // Holds the angle to 0..359.
        wm.angle = static_cast<SHORT>(std::min<UINT>(ReadNumber(hDlg, iControl), WM_ANGLE_MAX));
        UITraceA("angle : %d\n", wm.angle);
        break;
    case IDC_WM_BROWSE:
        BrowseBitmap(hDlg, wm);
        break;
    case IDC_WM_FORMAT: {
        if (uCode != CBN_SELENDOK) return;
        const LRESULT iSel = SendDlgItemMessageW(hDlg, iControl, CB_GETCURSEL, 0, 0);
        // An invalid selection falls back to layout 0. The layout controls are re-enabled only for
        // a bitmap mark, since only that type shows them.
        wm.format = static_cast<BYTE>(iSel >= 0 && iSel < WM_LAYOUTS ? iSel : 0);
        if (wm.type != 0) EnableLayoutControls(hDlg, wm.format);
        break;
    }
    case IDC_WM_DEFAULTS:
        Defaults(hDlg, wm);
        break;
    default:
        return;
    }
    Redraw(hDlg);
}

// The spins of the size, the intensity and the angle: a step wraps at either
// end; the edit then takes the value, and its handler holds and redraws.
void Spin(HWND hDlg, HWND hBar, WPARAM wParam) {
    // Spin does not redraw. It writes the new value into the edit, and the edit's EN_CHANGE
    // handler in Command re-reads it, holds it to range and redraws. For example, a size of 150
    // stepped up becomes 5.
    const int iBar = GetDlgCtrlID(hBar);
    const int iCode = LOWORD(wParam);
    // SB_ENDSCROLL follows every step, so it is ignored here to avoid acting twice.
    if (g_pwm == nullptr || iCode == SB_ENDSCROLL) return;
    MARKSETTINGS& wm = *g_pwm;
    SHORT* psValue = nullptr;
    int iMin = 0, iMax = 0, iEdit = 0;
    switch (iBar) {
    case IDC_WM_SIZE_SPIN:
        UITraceA("IDD_WM_SIZE_SCROLLBAR ... wParam:%d, ID:xx \n", static_cast<int>(wParam));
        psValue = &wm.fontsize, iMin = MARK_FONTSIZE_MIN, iMax = MARK_FONTSIZE_MAX, iEdit = IDC_WM_SIZE;
        break;
    case IDC_WM_INTENSITY_SPIN:
        UITraceA("IDD_WM_INTENSITY_SCROLLBAR ... wParam:%d, ID:xx \n", static_cast<int>(wParam));
        psValue = &wm.intensity, iMin = 0, iMax = WM_INTENSITY_MAX, iEdit = IDC_WM_INTENSITY;
        break;
    case IDC_WM_ANGLE_SPIN:
        UITraceA("IDD_WM_ANGLE_SCROLLBAR ... wParam:%d, ID:xx \n", static_cast<int>(wParam));
        psValue = &wm.angle, iMin = 0, iMax = WM_ANGLE_MAX, iEdit = IDC_WM_ANGLE;
        break;
    default:
        return;
    }
    int iValue = *psValue;
    // Nothing is written when SpinStep rejects the code or the value stays the same, so no
    // needless EN_CHANGE is raised.
    if (!SpinStep(iCode, iMin, iMax, &iValue) || iValue == *psValue) return;
    *psValue = static_cast<SHORT>(iValue);
    SetNumber(hDlg, iEdit, iValue);
}

// The offset and image-size bars: a value past either end becomes the other.
void Bar(HWND hDlg, HWND hBar, WPARAM wParam) {
    // Unlike the spins, these bars store the value and redraw directly. Lines move by 1 and pages
    // by 10.
    if (g_pwm == nullptr) return;
    MARKSETTINGS& wm = *g_pwm;
    SHORT* psValue = nullptr;
    switch (GetDlgCtrlID(hBar)) {
    case IDC_WM_XOFFSET:
        psValue = &wm.xoffset;
        break;
    case IDC_WM_YOFFSET:
        psValue = &wm.yoffset;
        break;
    case IDC_WM_IMAGESIZE:
        psValue = &wm.imagesize;
        break;
    default:
        return;
    }
    int v = *psValue;
    switch (LOWORD(wParam)) {
    case SB_LINELEFT:
        v -= 1;
        break;
    case SB_LINERIGHT:
        v += 1;
        break;
    case SB_PAGELEFT:
        v -= 10;
        break;
    case SB_PAGERIGHT:
        v += 10;
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        // The 16-bit thumb position is read as signed, so negative positions come through
        // correctly: -20 arrives as 0xFFEC and becomes -20 again.
        v = static_cast<SHORT>(HIWORD(wParam));
        break;
    default:
        return; // SB_ENDSCROLL and the rest
    }
    // Wraps at either end: 95 paged right gives 105, which becomes -100, and -100 stepped left
    // becomes 100. The image-size bar wraps at these same limits.
    if (v > WM_OFFSET_MAX) v = WM_OFFSET_MIN;
    if (v < WM_OFFSET_MIN) v = WM_OFFSET_MAX;
    if (v == *psValue) return;
    *psValue = static_cast<SHORT>(v);
    // A scroll-bar control does not move its own thumb, so the new position must be set here.
    SetScrollPos(hBar, SB_CTL, v, TRUE);
    Redraw(hDlg);
}

} // namespace

void ShowMarkTypeControls(HWND hDlg, INT iType) {
    // Controls that the layout lacks give a null handle from GetDlgItem and are skipped.
    auto show = [&](int iFirst, int iLast, bool bShow) {
        for (int i = iFirst; i <= iLast; ++i)
            if (HWND h = GetDlgItem(hDlg, i)) ShowWindow(h, bShow ? SW_SHOW : SW_HIDE);
    };
    const bool bText = iType == 0;
    // Covers ids 1296..1306: the text, the font and size controls, and the colour list. The
    // intensity controls (1307..1309), the first-page box and the type radios fall outside every
    // range, so they stay shown for both types.
    show(IDC_WM_TEXT_LABEL, IDC_WM_COLOR, bText);
    show(IDC_WM_STYLE, IDC_WM_ITALIC, bText);
    show(IDC_WM_ANGLE_LABEL, IDC_WM_DEGREES, bText);
    show(IDC_WM_BITMAP_FIRST, IDC_WM_IMAGESIZE, !bText);
}

void EnableBitmapControls(HWND hDlg, INT n, INT iFormat) {
    // Callers pass either the file name's length or 1. Disabling leaves the layout controls'
    // enabling as it was.
    const BOOL bOn = n >= 1 ? TRUE : FALSE;
    for (int iControl : {IDC_WM_FIRSTONLY, IDC_WM_FORMAT_LABEL, IDC_WM_FORMAT, IDC_WM_INTENSITY_LABEL,
                         IDC_WM_INTENSITY, IDC_WM_INTENSITY_SPIN})
        EnableWindow(GetDlgItem(hDlg, iControl), bOn);
    if (bOn) EnableLayoutControls(hDlg, iFormat);
}

void EnableLayoutControls(HWND hDlg, INT iFormat) {
    // Layouts 1 and 2 disable the offset controls 1314..1322; only layout 3 enables the image-size
    // controls 1332..1335.
    const BOOL bOffsets = iFormat != 1 && iFormat != 2 ? TRUE : FALSE;
    for (int i = IDC_WM_OFFSET_FIRST; i <= IDC_WM_YOFFSET; ++i) EnableWindow(GetDlgItem(hDlg, i), bOffsets);
    const BOOL bSize = iFormat == 3 ? TRUE : FALSE;
    for (int i = IDC_WM_IMAGESIZE_GROUP; i <= IDC_WM_IMAGESIZE; ++i) EnableWindow(GetDlgItem(hDlg, i), bSize);
}

void ShowBitmapFileName(HWND hDlg, PCWSTR pwszPath) {
    WCHAR wszPath[CCH_MARKFILE];
    // The copy is bounded, so an unterminated path still ends within the buffer.
    lstrcpynW(wszPath, pwszPath, CCH_MARKFILE);
    const WCHAR* pwszName = wszPath;
    // Only backslashes split the path: "C:\img\logo.bmp" shows "logo.bmp", a path with no
    // backslash shows whole, and a trailing backslash shows an empty name.
    for (const WCHAR* p = wszPath; *p; ++p)
        if (*p == u'\\') pwszName = p + 1;
    SetDlgItemTextW(hDlg, IDC_WM_FILENAME, pwszName);
}

INT_PTR CALLBACK WaterMarkDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    case WM_INITDIALOG: {
        // The dialog's init parameter is taken as the window of the page that opened it.
        POEMDEV pOemDev = MarkDevmodeOfPage(hDlg, reinterpret_cast<HWND>(lParam));
        // With no devmode the record stays null: the controls keep the template's contents, and
        // only OK and Cancel act.
        g_pwm = pOemDev ? &pOemDev->wm : nullptr;
        if (g_pwm) Fill(hDlg, *g_pwm);
        return TRUE;
    }
    case WM_COMMAND:
        Command(hDlg, LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_VSCROLL:
        Spin(hDlg, reinterpret_cast<HWND>(lParam), wParam);
        return TRUE;
    case WM_HSCROLL:
        Bar(hDlg, reinterpret_cast<HWND>(lParam), wParam);
        return TRUE;
    case WM_DRAWITEM: {
        const auto* pdis = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        // Draw requests for any other control return FALSE, leaving them to default handling.
        if (pdis == nullptr || pdis->CtlID != IDC_WM_PREVIEW) return FALSE;
        // Only full draws paint the preview; focus and selection changes are acknowledged without
        // drawing.
        if (g_pwm && pdis->itemAction == ODA_DRAWENTIRE) {
            if (g_pwm->type == 0)
                DrawWmTextPreview(pdis);
            else
                DrawWmBitmapPreview(pdis);
        }
        return TRUE;
    }
    case WM_CLOSE:
        EndDialog(hDlg, 0);
        return TRUE;
    case WM_DESTROY:
        // Clearing the pointer stops the previews and the handlers from reaching the record once
        // the dialog is gone. Returning FALSE lets default processing go on.
        g_pwm = nullptr;
        return FALSE;
    default:
        return FALSE;
    }
}
