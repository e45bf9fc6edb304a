// What the watermark and letterhead dialogs share: the colour and layout
// names, the font chooser on a mark record, the page's devmode, numbers typed
// into edits, spin steps, the style check boxes and the intensity's tone.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "gdi/wingdi.h"
#include "ui/commdlg.h"
#include "ui_trace.h"
#include "watermark_bmp.h"
#include "watermark_dlg.h"
#include "win32/windows.h"

// Sixteen named colours, each name paired with its RGB value and found by its position in the
// array.
const MARKCOLOR MarkColorTable[MARK_COLORS] = {
    {u"Black", RGB(0, 0, 0)},         {u"Maroon", RGB(128, 0, 0)},    {u"Green", RGB(0, 128, 0)},
    {u"Olive", RGB(128, 128, 0)},     {u"Navy", RGB(0, 0, 128)},      {u"Purple", RGB(128, 0, 128)},
    {u"Teal Blue", RGB(0, 128, 128)}, {u"Gray", RGB(128, 128, 128)},  {u"Silver", RGB(192, 192, 192)},
    {u"Red", RGB(255, 0, 0)},         {u"Lime", RGB(0, 255, 0)},      {u"Yellow", RGB(255, 255, 0)},
    {u"Blue", RGB(0, 0, 255)},        {u"Fuchsia", RGB(255, 0, 255)}, {u"Aqua", RGB(0, 255, 255)},
    {u"White", RGB(255, 255, 255)},
};

// The four layout names, held in the same order as the layout values that index them.
const PCWSTR MarkLayoutNames[WM_LAYOUTS] = {u"Actual Size", u"Fit to paper", u"Tile", u"Zoom"};

namespace {

// Used in ChooseMarkFont to turn a point size into device pixels.
constexpr int kPointsPerInch = 72;

// N is taken from the destination array, so at most N-1 characters are copied and a terminator
// always follows, even when the source is longer.
template <size_t N> void CopyText(WCHAR (&dst)[N], PCWSTR pwszSrc) {
    lstrcpynW(dst, pwszSrc, static_cast<int>(N));
}

} // namespace

// Copies the page's parameter block onto hDlg's DWLP_USER even when it is null, so the dialog sees
// the page's state. A null result means the caller has no devmode to edit.
POEMDEV MarkDevmodeOfPage(HWND hDlg, HWND hPage) {
    auto* pParam = reinterpret_cast<POEMUIPSPARAM>(GetWindowLongPtrW(hPage, DWLP_USER));
    SetWindowLongPtrW(hDlg, DWLP_USER, reinterpret_cast<LONG_PTR>(pParam));
    if (pParam == nullptr || pParam->pPublicDM == nullptr) {
        UITraceW(u"UI:  lpdm = NULL A\r\n");
        return nullptr;
    }
    if (pParam->pOEMDM == nullptr) {
        UITraceW(u"UI:  lpmy = NULL A\r\n");
        return nullptr;
    }
    return static_cast<POEMDEV>(pParam->pOEMDM);
}

// GetDlgItemInt is asked for an unsigned value, so a typed minus sign also fails the parse and
// reads as 0.
UINT ReadNumber(HWND hDlg, int iControl) {
    BOOL bNumber = FALSE;
    const UINT uValue = GetDlgItemInt(hDlg, iControl, &bNumber, FALSE);
    return bNumber ? uValue : 0; // text that is no number reads as 0
}

// Steps the value by 1 or 10 and wraps it rather than clamping. With iMin 0 and iMax 100, 95 plus
// a page up is 105, which becomes 0; 5 minus a page down is -5, which becomes 100. Any other code
// returns FALSE and leaves *piValue as it was.
BOOL SpinStep(int iCode, int iMin, int iMax, int* piValue) {
    int v = *piValue;
    switch (iCode) {
    case SB_LINEUP:
        v += 1;
        break;
    case SB_LINEDOWN:
        v -= 1;
        break;
    case SB_PAGEUP:
        v += 10;
        break;
    case SB_PAGEDOWN:
        v -= 10;
        break;
    default:
        return FALSE;
    }
    if (v > iMax) v = iMin;
    if (v < iMin) v = iMax;
    *piValue = v;
    return TRUE;
}

// Empty or non-numeric text reads as 0, which the clamp raises to MARK_FONTSIZE_MIN.
SHORT ReadFontSize(HWND hDlg, int iControl) {
    return static_cast<SHORT>(std::clamp<UINT>(ReadNumber(hDlg, iControl), MARK_FONTSIZE_MIN, MARK_FONTSIZE_MAX));
}

void CheckMarkBox(HWND hDlg, int iControl, int iValue) {
    CheckDlgButton(hDlg, iControl, iValue ? BST_CHECKED : BST_UNCHECKED);
}

// Any nonzero flag becomes 0 and zero becomes 1, so the check box always ends up showing the
// stored flag.
void ToggleMarkBox(HWND hDlg, int iControl, signed char* pFlag) {
    *pFlag = *pFlag ? 0 : 1;
    CheckMarkBox(hDlg, iControl, *pFlag);
}

// At full intensity the colour is returned as it is. Below that, each channel is looked up in a
// table that BuildToneTable builds from an identity ramp with the strength 100 minus the
// intensity; for example, intensity 70 passes 30.
COLORREF ToneColor(COLORREF crColor, SHORT sIntensity) {
    if (sIntensity >= 100) return crColor;
    BYTE table[256];
    for (int i = 0; i < 256; ++i) table[i] = static_cast<BYTE>(i);
    BuildToneTable(table, 256, 0, static_cast<SHORT>(100 - sIntensity));
    return RGB(table[GetRValue(crColor)], table[GetGValue(crColor)], table[GetBValue(crColor)]);
}

// The LOGFONT is first filled out from a real Arial font, then given the record's size, style and
// face. Only on OK are the results written back to the record; the function returns 1 either way.
INT ChooseMarkFont(HWND hOwner, PMARKSETTINGS pMark) {
    HDC hdc = GetDC(hOwner);
    LOGFONTW lf{};
    lf.lfHeight = pMark->fontsize;
    lf.lfCharSet = ANSI_CHARSET;
    lf.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    CopyText(lf.lfFaceName, u"Arial");
    HFONT hFont = CreateFontIndirectW(&lf);
    // When a font was created, this overwrites lf with that font's full attributes, so the dialog
    // starts from complete values.
    if (hFont) GetObjectW(hFont, sizeof lf, &lf);
    // Points become pixels for the screen DC: size 12 at 96 pixels per inch gives 12*96/72 = 16.
    lf.lfHeight = pMark->fontsize * GetDeviceCaps(hdc, LOGPIXELSY) / kPointsPerInch;
    lf.lfCharSet = ANSI_CHARSET;
    if (pMark->bold) lf.lfWeight = FW_BOLD;
    lf.lfItalic = pMark->italic ? TRUE : FALSE;
    lf.lfUnderline = pMark->underline ? TRUE : FALSE;
    lf.lfStrikeOut = pMark->strikeout ? TRUE : FALSE;
    WCHAR wszFace[CCH_MARKFONTNAME];
    CopyText(wszFace, pMark->fontname); // the record may hold no terminator
    // The face is first cut to CCH_MARKFONTNAME and then to LF_FACESIZE.
    CopyText(lf.lfFaceName, wszFace);

    CHOOSEFONTW cf{};
    cf.lStructSize = sizeof cf;
    cf.hwndOwner = hOwner;
    cf.hDC = hdc;
    cf.lpLogFont = &lf;
    cf.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT | CF_EFFECTS;
    cf.rgbColors = pMark->fontcolor;
    if (ChooseFontW(&cf)) {
        pMark->fontcolor = cf.rgbColors;
        // iPointSize is in tenths of a point and the division truncates, so 105 stores 10.
        pMark->fontsize = static_cast<SHORT>(cf.iPointSize / 10);
        // Only a weight of exactly FW_BOLD is stored as bold; 600 stores 0.
        pMark->bold = lf.lfWeight == FW_BOLD ? 1 : 0;
        pMark->italic = lf.lfItalic ? 1 : 0;
        pMark->underline = lf.lfUnderline ? 1 : 0;
        pMark->strikeout = lf.lfStrikeOut ? 1 : 0;
        lf.lfFaceName[LF_FACESIZE - 1] = 0;
        CopyText(pMark->fontname, lf.lfFaceName);
        UITraceA("ChooseFont...OK\n");
    } else {
        UITraceA("Not ChooseFont\n");
    }
    // The created font only served to fill lf, so it is deleted whatever the dialog returned.
    if (hFont) DeleteObject(hFont);
    ReleaseDC(hOwner, hdc);
    return 1;
}
