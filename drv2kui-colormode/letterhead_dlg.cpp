// LetterHeadDlgProc and its template: the letterhead dialog (127), editing the letterhead
// record in place. The Other Options page has no button for it.
#include <algorithm>
#include <iterator>

#include "resfile.h"
#include "shared/variant.h"
#include "ui/resource.h"
#include "ui_trace.h"
#include "watermark_dlg.h"
#include "win32/windows.h"

namespace {

// The dialog's template.
const vmk::ui::ResourceRegistration
    kLetterHead(
        vmk::ui::DialogTemplate{
            .id = IDD_LETTERHEAD,
            .caption = "Letterhead",
            .cx = 300,
            .cy = 140,
            .controls =
                {
                    vmk::ui::LText(IDC_LH_TEXT_LABEL, "Text:", 7, 9, 30, 8),
                    vmk::ui::EditText(IDC_LH_TEXT, 40, 7, 253, 12, ES_AUTOHSCROLL),
                    vmk::ui::LText(IDC_LH_FONT_LABEL, "Font:", 7, 27, 30, 8),
                    vmk::ui::LText(IDC_LH_FONTNAME, "Arial", 40, 27, 100, 8),
                    vmk::ui::LText(IDC_LH_SIZE_LABEL, "Size:", 7, 45, 30, 8),
                    vmk::ui::EditText(IDC_LH_SIZE, 40, 43, 30, 12, ES_NUMBER),
                    vmk::ui::ScrollBar(IDC_LH_SIZE_SPIN, 70, 43, 10, 12, SBS_VERT),
                    vmk::ui::LText(IDC_LH_POINTS, "Points", 84, 45, 30, 8),
                    vmk::ui::GroupBox(IDC_LH_STYLE, "Style", 7, 62, 200, 40),
                    vmk::ui::AutoCheckBox(IDC_LH_UNDERLINE, "Underline", 14, 74, 60, 10),
                    vmk::ui::AutoCheckBox(IDC_LH_BOLD, "Bold", 80, 74, 40, 10),
                    vmk::ui::AutoCheckBox(IDC_LH_ITALIC, "Italic", 14, 87, 60, 10),
                    vmk::ui::AutoCheckBox(IDC_LH_STRIKEOUT, "Strikeout", 80, 87, 60, 10),
                    vmk::ui::PushButton(IDC_LH_FONT, "&Font Select", 215, 62, 78, 14),
                    vmk::ui::PushButton(IDC_LH_DEFAULTS, "&Default", 215, 82, 78, 14),
                    vmk::ui::DefPushButton(IDOK, "&OK", 160, 118, 64, 14),
                    vmk::ui::PushButton(IDCANCEL, "&Cancel", 229, 118, 64, 14),
                },
        });

// The letterhead being edited, for the dialog's lifetime.
PMARKSETTINGS g_plh = nullptr;

// The text is copied into a local buffer of the same size N. A field that fills its array without
// a terminator is cut to N-1 characters and terminated before it is shown.
template <size_t N> void ShowText(HWND hDlg, int iControl, const WCHAR (&text)[N]) {
    WCHAR wsz[N];
    lstrcpynW(wsz, text, static_cast<int>(N));
    SetDlgItemTextW(hDlg, iControl, wsz);
}

// Only the font name, size and the four style boxes are shown. This runs again after the font
// dialog and after Default, so the controls match the record.
void ShowFont(HWND hDlg, const MARKSETTINGS& lh) {
    ShowText(hDlg, IDC_LH_FONTNAME, lh.fontname);
    SetDlgItemInt(hDlg, IDC_LH_SIZE, static_cast<UINT>(lh.fontsize), FALSE);
    CheckMarkBox(hDlg, IDC_LH_UNDERLINE, lh.underline);
    CheckMarkBox(hDlg, IDC_LH_BOLD, lh.bold);
    CheckMarkBox(hDlg, IDC_LH_ITALIC, lh.italic);
    CheckMarkBox(hDlg, IDC_LH_STRIKEOUT, lh.strikeout);
}

void Fill(HWND hDlg, const MARKSETTINGS& lh) {
    ShowText(hDlg, IDC_LH_TEXT, lh.text);
    // The size box takes at most three characters, so anything typed there stays a three-digit
    // number.
    SendDlgItemMessageW(hDlg, IDC_LH_SIZE, EM_LIMITTEXT, 3, 0);
    ShowFont(hDlg, lh);
}

// The record is reset in place, not just the controls. Printing goes off, the text comes from the
// build's printer name, the font becomes Arial at 10 with the first colour of MarkColorTable, and
// all styles are cleared. Fields without a control on this dialog change silently.
void Defaults(HWND hDlg, MARKSETTINGS& lh) {
    lh.printing = 0;
    lh.placement = 1;
    lh.firstonly = 0;
    lstrcpynW(lh.text, vmk::kThisBuild.printer.W(), CCH_MARKTEXT);
    lstrcpynW(lh.fontname, u"Arial", CCH_MARKFONTNAME);
    lh.fontsize = 10;
    lh.fontcolor = MarkColorTable[0].crColor;
    lh.underline = lh.bold = lh.italic = lh.strikeout = 0;
    ShowText(hDlg, IDC_LH_TEXT, lh.text);
    ShowFont(hDlg, lh);
}

// OK: a leftover picture of the letterhead goes; an empty text asks whether
// to give the letterhead up.
void Confirm(HWND hDlg, MARKSETTINGS& lh) {
    WCHAR wszWindows[MAX_PATH] = {};
    WCHAR wszPicture[MAX_PATH] = {};
    // A return of 0 means failure, and a return of MAX_PATH or more means the buffer was too
    // small. Either way the picture is left alone. The attribute check limits deletion to a file
    // that exists.
    const UINT cch = GetWindowsDirectoryW(wszWindows, MAX_PATH);
    if (cch > 0 && cch < MAX_PATH &&
        SUCCEEDED(StringCchPrintfW(wszPicture, MAX_PATH, u"%s\\Temp\\k4_lh.bmp", wszWindows)) &&
        GetFileAttributesW(wszPicture) != INVALID_FILE_ATTRIBUTES) {
        UITraceW(u"deleting %s \r\n", wszPicture);
        DeleteFileW(wszPicture);
    }
    // With an empty text, any answer but Yes keeps the dialog open for more editing. Yes turns
    // printing off and closes with IDOK.
    if (lh.text[0] == 0) {
        if (ShowDlgMsg(DLGMSG_LETTERHEAD) != IDYES) return;
        lh.printing = 0;
    }
    EndDialog(hDlg, IDOK);
}

void Command(HWND hDlg, int iControl) {
    // If WM_INITDIALOG found no devmode, there is nothing to edit. Only OK and Cancel act, and
    // they close with IDOK or 0.
    if (g_plh == nullptr) {
        if (iControl == IDOK || iControl == IDCANCEL) EndDialog(hDlg, iControl == IDOK ? IDOK : 0);
        return;
    }
    MARKSETTINGS& lh = *g_plh;
    switch (iControl) {
    case IDOK:
        Confirm(hDlg, lh);
        break;
    case IDCANCEL:
        // Cancel only turns printing off. Text, size and style edits are already in the record and
        // stay there.
        lh.printing = 0;
        EndDialog(hDlg, 0);
        break;
    // Only the control ID is passed in, so this runs for every notification from the text box. The
    // record is rewritten each time, keeping at most CCH_MARKTEXT-1 characters.
    case IDC_LH_TEXT: {
        WCHAR wszText[MARK_TEXT_READ + 1] = {};
        GetDlgItemTextW(hDlg, IDC_LH_TEXT, wszText, static_cast<int>(std::size(wszText)));
        lstrcpynW(lh.text, wszText, CCH_MARKTEXT);
        break;
    }
    case IDC_LH_SIZE:
        lh.fontsize = ReadFontSize(hDlg, IDC_LH_SIZE);
        break;
    case IDC_LH_UNDERLINE:
        ToggleMarkBox(hDlg, iControl, &lh.underline);
        break;
    case IDC_LH_BOLD:
        ToggleMarkBox(hDlg, iControl, &lh.bold);
        break;
    case IDC_LH_ITALIC:
        ToggleMarkBox(hDlg, iControl, &lh.italic);
        break;
    case IDC_LH_STRIKEOUT:
        ToggleMarkBox(hDlg, iControl, &lh.strikeout);
        break;
    case IDC_LH_FONT:
        // The typed size is read first, so the font dialog starts from it. The display is
        // refreshed afterwards with what ChooseMarkFont left in the record.
        lh.fontsize = ReadFontSize(hDlg, IDC_LH_SIZE);
        ChooseMarkFont(hDlg, &lh);
        ShowFont(hDlg, lh);
        break;
    case IDC_LH_DEFAULTS:
        Defaults(hDlg, lh);
        break;
    default:
        break;
    }
}

} // namespace

INT_PTR CALLBACK LetterHeadDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    case WM_INITDIALOG: {
        // lParam is taken as the page's window and used to find its devmode. g_plh points into
        // that devmode, so every edit lands directly in the letterhead record. A single global
        // means only one such dialog can be open at a time.
        POEMDEV pOemDev = MarkDevmodeOfPage(hDlg, reinterpret_cast<HWND>(lParam));
        g_plh = pOemDev ? &pOemDev->lh : nullptr;
        if (g_plh) Fill(hDlg, *g_plh);
        return TRUE;
    }
    case WM_COMMAND:
        Command(hDlg, LOWORD(wParam));
        return TRUE;
    case WM_VSCROLL: {
        // Only the size scroll bar is handled, and only while a record is loaded.
        if (g_plh == nullptr || GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) != IDC_LH_SIZE_SPIN) return TRUE;
        UITraceA("IDD_LH_SIZE_SCROLLBAR ... wParam:%d, ID:xx \n", static_cast<int>(wParam));
        int iSize = g_plh->fontsize;
        // SB_ENDSCROLL is ignored. The record and the box change only when SpinStep succeeds with
        // a size different from the current one, stepping within MARK_FONTSIZE_MIN to
        // MARK_FONTSIZE_MAX.
        if (LOWORD(wParam) != SB_ENDSCROLL &&
            SpinStep(LOWORD(wParam), MARK_FONTSIZE_MIN, MARK_FONTSIZE_MAX, &iSize) &&
            iSize != g_plh->fontsize) {
            g_plh->fontsize = static_cast<SHORT>(iSize);
            SetDlgItemInt(hDlg, IDC_LH_SIZE, static_cast<UINT>(iSize), FALSE);
        }
        return TRUE;
    }
    case WM_CLOSE: // the close box leaves the letterhead as it is
        EndDialog(hDlg, 0);
        return TRUE;
    case WM_DESTROY:
        // Clearing the pointer keeps later messages, or a later dialog, from writing through a
        // record that belongs to a closed dialog. FALSE leaves default handling in place.
        g_plh = nullptr;
        return FALSE;
    default:
        return FALSE;
    }
}
