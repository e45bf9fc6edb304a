// The watermark dialog's preview (the owner-drawn button 1294): the text in
// its font, turned and lightened, or the bitmap file toned by the intensity
// and placed by its layout, in a white field with a black frame.
#include <algorithm>
#include <vector>

#include "gdi/wingdi.h"
#include "ui_trace.h"
#include "watermark_bmp.h"
#include "watermark_dlg.h"
#include "win32/windows.h"

namespace {

constexpr int kMaxColors = 256;

// Scans at most cchMax characters for the terminator and returns cchMax when none is found, so a
// text buffer that fills its capacity is never read past it; for "AB" followed by a zero it
// returns 2.
int TextLength(const WCHAR* pwsz, int cchMax) {
    return static_cast<int>(std::find(pwsz, pwsz + cchMax, u'\0') - pwsz);
}

// Where the bitmap goes in a cw x ch field, by its layout.
void DrawLayout(HDC hdc, const MARKSETTINGS& wm, int cw, int ch, int W, int H, const void* pBits,
                const BITMAPINFO* pbmi) {
    // Every layout draws through this: the whole W x H source is stretched into the destination
    // rectangle, so a narrower or smaller rectangle squeezes the full bitmap rather than cropping
    // it.
    auto draw = [&](int x, int y, int w, int h) {
        StretchDIBits(hdc, x, y, w, h, 0, 0, W, H, pBits, pbmi, DIB_RGB_COLORS, SRCCOPY);
    };
    // A thirtieth of the bitmap, at least 2 x 3.
    const int tw = W / 30 < 1 ? 2 : W / 30;
    const int th = H / 30 < 2 ? 3 : H / 30;
    // Half the spare room, or 0 when the bitmap is larger than the field, so the centred origin
    // never starts left of or above the field: room 50 gives 25, room -10 gives 0.
    auto centred = [](int room) { return room <= 0 ? 0 : room / 2; };
    switch (wm.format) {
    case 1: // fit to paper
        draw(0, 0, cw, ch);
        break;
    case 2: // tile
        // Rows step down by th and each row is filled across; the last column is narrowed to what
        // is left, so with cw 100 and tw 30 the widths are 30, 30, 30 and 10.
        for (int y = 0; y < ch; y += th) {
            for (int x = 0; x < cw;) {
                const int w = x + tw > cw ? cw - x : tw;
                draw(x, y, w, th);
                x += w;
            }
        }
        break;
    case 3: { // zoom
        const int z = wm.imagesize;
        // At 100 the zoomed bitmap fills the field, the same as fit to paper.
        if (z == 100) {
            draw(0, 0, cw, ch);
            break;
        }
        // Below zero the size shrinks from the thumbnail by up to a third, and above zero it grows
        // by up to a third of the room left: tw 30 and z -30 give 30 + 10 * -30 / 30 = 20, while
        // tw 30, cw 300 and z 30 give 30 + 90 = 120.
        const int dw = z < 0 ? tw + (tw / 3) * z / 30 : tw + ((cw - tw) / 3) * z / 30;
        const int dh = z < 0 ? th + (th / 3) * z / 30 : th + ((ch - th) / 3) * z / 30;
        // Each offset moves the centred image by a sixth of the spare room per 30 units, with
        // right and down positive: spare 180 and xoffset 30 put x at 90 + 30 = 120.
        draw(centred(cw - dw) + wm.xoffset * ((cw - dw) / 6) / 30,
             centred(ch - dh) + wm.yoffset * ((ch - dh) / 6) / 30, dw, dh);
        break;
    }
    default: // actual size
        // Placed with the same centring and offset rule as zoom, drawn at a thirtieth of the
        // bitmap's size.
        draw(centred(cw - tw) + wm.xoffset * ((cw - tw) / 6) / 30,
             centred(ch - th) + wm.yoffset * ((ch - th) / 6) / 30, W / 30, H / 30);
        break;
    }
}

} // namespace

// Returns 1 on every path, including a null item or no edited watermark, in which case nothing is
// painted.
INT DrawWmTextPreview(const DRAWITEMSTRUCT* pdis) {
    const MARKSETTINGS* pwm = g_pEditedWaterMark;
    if (pdis == nullptr || pwm == nullptr) return 1;
    const MARKSETTINGS& wm = *pwm;
    HDC hdc = pdis->hDC;
    FillRect(hdc, &pdis->rcItem, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetBkMode(hdc, TRANSPARENT);

    // The new font takes its character set and pitch from the font already in the device context;
    // every other field comes from the watermark settings.
    TEXTMETRICW tm{};
    GetTextMetricsW(hdc, &tm);
    LOGFONTW lf{};
    lf.lfCharSet = tm.tmCharSet;
    lf.lfPitchAndFamily = tm.tmPitchAndFamily;
    // The point size is scaled down to fit the small preview: fontsize 360 gives a height of 36 +
    // 8 = 44 and a width of 18 + 4 = 22, and a fontsize of 5 still gives 1 + 8 = 9.
    lf.lfHeight = std::max(1, wm.fontsize / 10) + 8;
    lf.lfWidth = std::max(1, wm.fontsize / 20) + 4;
    // The escapement is in tenths of a degree, so an angle of 45 becomes 450.
    lf.lfEscapement = wm.angle * 10;
    lf.lfWeight = wm.bold ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = wm.italic ? TRUE : FALSE;
    lf.lfUnderline = wm.underline ? TRUE : FALSE;
    lf.lfStrikeOut = wm.strikeout ? TRUE : FALSE;
    lstrcpynW(lf.lfFaceName, wm.fontname, LF_FACESIZE);
    HFONT hFont = CreateFontIndirectW(&lf);
    // The old font is kept so it can be selected back before the new font is deleted.
    HGDIOBJ hOldFont = SelectObject(hdc, hFont);

    COLORREF crColor = wm.fontcolor;
    // The colour is toned only when the intensity is below 100; at 100 or above the font colour is
    // used as it is.
    if (wm.intensity < 100) {
        UITraceA("...In  Color = 0x%0x\n", crColor);
        crColor = ToneColor(crColor, wm.intensity);
        UITraceA("...Out Color = 0x%0x\n", crColor);
    }
    const COLORREF crOldText = SetTextColor(hdc, crColor);
    const COLORREF crOldBk = SetBkColor(hdc, RGB(255, 255, 255));

    RECT rc{};
    GetClientRect(pdis->hwndItem, &rc);
    // The rectangle grows by one pixel on every side, which leaves its centre where it was.
    rc.left -= 1;
    rc.top -= 1;
    rc.right += 1;
    rc.bottom += 1;
    const UINT uOldAlign = SetTextAlign(hdc, TA_CENTER);
    // With TA_CENTER, x is the horizontal middle of the string and y is the top of the text, so
    // the text's top edge starts at the centre; a positive yoffset moves it up and a positive
    // xoffset moves it right.
    const int x = wm.xoffset + rc.left + (rc.right - rc.left) / 2;
    const int y = rc.top + (rc.bottom - rc.top) / 2 - wm.yoffset;
    TextOutW(hdc, x, y, wm.text, TextLength(wm.text, CCH_MARKTEXT));

    SetTextAlign(hdc, uOldAlign);
    // The old font goes back into the context before DeleteObject, because a font still selected
    // must not be deleted.
    SelectObject(hdc, hOldFont);
    SetTextColor(hdc, crOldText);
    SetBkColor(hdc, crOldBk);
    if (hFont) DeleteObject(hFont);
    // The frame is drawn after the text so that turned text cannot cover it. The background mode
    // is set to OPAQUE rather than restored to its earlier value.
    FrameRect(hdc, &pdis->rcItem, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    SetBkMode(hdc, OPAQUE);
    return 1;
}

// Loads the file on every paint; when the load or either bit read fails, only the white field and
// the frame are drawn. Returns 1 always.
INT DrawWmBitmapPreview(const DRAWITEMSTRUCT* pdis) {
    const MARKSETTINGS* pwm = g_pEditedWaterMark;
    if (pdis == nullptr || pwm == nullptr) return 1;
    const MARKSETTINGS& wm = *pwm;
    HDC hdc = pdis->hDC;
    FillRect(hdc, &pdis->rcItem, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // HALFTONE gives a smoother result when stretching; the old stretch mode, background mode and
    // colour are restored at the end.
    const int iOldStretch = SetStretchBltMode(hdc, HALFTONE);
    const int iOldMode = SetBkMode(hdc, TRANSPARENT);
    const COLORREF crOldBk = SetBkColor(hdc, RGB(255, 255, 255));

    // The file's name comes from a devmode: bounded here, read by the checked reader.
    WCHAR wszFile[CCH_MARKFILE];
    lstrcpynW(wszFile, wm.file, CCH_MARKFILE);
    auto hBitmap = static_cast<HBITMAP>(
        LoadImageW(nullptr, wszFile, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    BITMAP bm{};
    if (hBitmap && GetObjectW(hBitmap, sizeof bm, &bm) == sizeof bm) {
        // Room for the header and a full 256-entry colour table, so GetDIBits can write the
        // palette of any bitmap of 8 bits or fewer.
        std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + kMaxColors * sizeof(RGBQUAD));
        auto* pbmi = reinterpret_cast<BITMAPINFO*>(info.data());
        pbmi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        std::vector<BYTE> bits;
        // The first call, with no bit buffer, fills the header including biSizeImage; the second
        // must return every scan line, otherwise the bits are dropped and nothing is drawn.
        if (GetDIBits(hdc, hBitmap, 0, static_cast<UINT>(bm.bmHeight), nullptr, pbmi, DIB_RGB_COLORS)) {
            bits.resize(pbmi->bmiHeader.biSizeImage);
            if (GetDIBits(hdc, hBitmap, 0, static_cast<UINT>(bm.bmHeight), bits.data(), pbmi,
                          DIB_RGB_COLORS) != bm.bmHeight)
                bits.clear();
        }
        if (!bits.empty()) {
            BYTE tone[256];
            for (int i = 0; i < 256; ++i) tone[i] = static_cast<BYTE>(i);
            // The identity table is reshaped by BuildToneTable with 2 * (50 - intensity):
            // intensity 50 gives 0, 100 gives -100, and 0 gives 100.
            const SHORT s = static_cast<SHORT>(2 * (50 - wm.intensity));
            BuildToneTable(tone, 256, s, s);
            const WORD wBits = pbmi->bmiHeader.biBitCount;
            if (wBits <= 8) {
                // Palette bitmaps are toned through their colour table rather than their pixels;
                // the count is biClrUsed or 2 to the bit count, so a 4-bit bitmap with biClrUsed 0
                // has 16, capped at the table's 256 entries.
                const DWORD nColors = pbmi->bmiHeader.biClrUsed ? pbmi->bmiHeader.biClrUsed : 1u << wBits;
                for (DWORD i = 0; i < nColors && i < kMaxColors; ++i) {
                    RGBQUAD& q = pbmi->bmiColors[i];
                    q.rgbBlue = tone[q.rgbBlue];
                    q.rgbGreen = tone[q.rgbGreen];
                    q.rgbRed = tone[q.rgbRed];
                }
            } else if (wBits == 24) {
                // At 24 bits every byte is one blue, green or red channel, so mapping each byte
                // tones every pixel; any other depth is drawn untoned.
                for (BYTE& b : bits) b = tone[b];
            }
            RECT rc{};
            GetClientRect(pdis->hwndItem, &rc);
            DrawLayout(hdc, wm, rc.right - rc.left, rc.bottom - rc.top, bm.bmWidth, bm.bmHeight, bits.data(),
                       pbmi);
        }
    }
    // The handle can go once drawing is done, because the bits were copied into the vector.
    if (hBitmap) DeleteObject(hBitmap);
    FrameRect(hdc, &pdis->rcItem, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    SetBkColor(hdc, crOldBk);
    SetBkMode(hdc, iOldMode);
    SetStretchBltMode(hdc, iOldStretch);
    return 1;
}
