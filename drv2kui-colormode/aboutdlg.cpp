// VersionDlgProc and its template (122): the About page. It reads and writes
// nothing; the picture is loaded and released on every paint.
#include "aboutdlg.h"

#include <vector>

#include "docprop.h"
#include "gdi/wingdi.h"
#include "intrface.h"
#include "pagehelp.h"
#include "shared/variant.h"
#include "ui/resource.h"
#include "ui_trace.h"
#include "win32/windows.h"

namespace {

// A child page with a caption whose font comes from the template; these are the only styles it
// gets.
constexpr DWORD kPageStyle = WS_CHILD | WS_CAPTION | DS_SETFONT;

// The page's template, sized and placed in dialog units; the picture is an owner-drawn button, so
// WM_DRAWITEM paints it.
const vmk::ui::ResourceRegistration kAboutPage(vmk::ui::DialogTemplate{
    .id = IDD_ABOUT,
    .caption = "关于",
    .cx = 320,
    .cy = 200,
    .style = kPageStyle,
    .controls =
        {
            vmk::ui::OwnerDrawButton(IDC_ABOUT_IMAGE, "image", 15, 15, 30, 30),
            vmk::ui::LText(IDC_ABOUT_NAME, std::string(vmk::kThisBuild.printer.A()) + "驱动", 60, 15, 150, 8),
            vmk::ui::LText(IDC_ABOUT_VERSION, "版本1.4.3.0", 60, 30, 150, 8),
            vmk::ui::LText(IDC_ABOUT_NOTICE1, "版权所有 (C) 打印机驱动程序开发组", 60, 50, 150, 8),
            vmk::ui::LText(IDC_ABOUT_NOTICE2, "保留所有权利。", 60, 65, 150, 8),
        },
});

// Bitmap 328: the driver's picture, 75 x 60 pixels of 24 bits, a printer
// with a sheet coming out, written as the BMP file a resource script holds.
std::vector<unsigned char> AboutPicture() {
    // Each row rounds 3 bytes per pixel up to a multiple of 4: 75 * 3 = 225 becomes 228, so the
    // pixels take 228 * 60 = 13680 bytes after the 54 bytes of the file (14) and information (40)
    // headers.
    constexpr int kWidth = 75, kHeight = 60, kStride = (kWidth * 3 + 3) & ~3;
    constexpr int kPixels = kStride * kHeight, kOffset = 54;
    // Zero-filled, so header fields that are never written (compression, resolution, colour
    // counts) and each row's padding bytes stay 0.
    std::vector<unsigned char> bmp(kOffset + kPixels, 0);
    // Values are stored little-endian, low byte first, as the BMP headers require.
    const auto put16 = [&](size_t at, unsigned v) {
        bmp[at] = static_cast<unsigned char>(v);
        bmp[at + 1] = static_cast<unsigned char>(v >> 8);
    };
    const auto put32 = [&](size_t at, unsigned v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    // The whole file size: 54 + 13680 = 13734.
    put32(2, static_cast<unsigned>(bmp.size()));
    put32(10, kOffset);
    put32(14, 40);
    put32(18, kWidth);
    put32(22, kHeight);
    put16(26, 1);
    put16(28, 24);
    put32(34, kPixels);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // Rows bottom up: y counted from the picture's top.
            const int top = kHeight - 1 - y;
            // Later rectangles overwrite earlier ones, so the order sets the layering: the sheet
            // over the body, the print over the sheet.
            unsigned char r = 255, g = 255, b = 255;
            if (top >= 24 && top < 48 && x >= 6 && x < 69) r = g = b = 96;         // the body
            if (top >= 8 && top < 30 && x >= 18 && x < 57) r = g = b = 250;        // the sheet
            if (top >= 14 && top < 18 && x >= 22 && x < 53) g = b = 0, r = 210;    // red print
            if (top >= 20 && top < 23 && x >= 22 && x < 46) r = g = b = 0;         // black print
            if (top >= 40 && top < 43 && x >= 56 && x < 62) r = 0, g = 200, b = 0; // the lamp
            // BMP pixels are stored blue, green, red.
            unsigned char* px = &bmp[kOffset + y * kStride + x * 3];
            px[0] = b;
            px[1] = g;
            px[2] = r;
        }
    }
    return bmp;
}

// Built once, when statics are initialised, from AboutPicture's bytes.
const vmk::ui::ResourceRegistration kAboutPicture(vmk::ui::BitmapTemplate{IDB_ABOUT, AboutPicture()});

void DrawPicture(const DRAWITEMSTRUCT* pDis) {
    // Loaded on every paint and deleted at the end; when loading fails, bm stays zeroed and the
    // item is filled dark grey instead.
    HBITMAP hBitmap = LoadBitmapW(ghInstance, MAKEINTRESOURCEW(IDB_ABOUT));
    HDC hdc = GetDC(pDis->hwndItem);
    BITMAP bm{};
    const int r = hBitmap ? GetObjectW(hBitmap, sizeof bm, &bm) : 0;
    UITraceA("GetObjet(BITMAP), R:%d\n", r);
    UITraceA("Bitm W:%d,H:%d,WB:%d,P:%d,BP:%d\n", bm.bmWidth, bm.bmHeight, bm.bmWidthBytes, bm.bmPlanes,
             bm.bmBitsPixel);
    UITraceA("Bitm W:%d, H:%d, S:%d\n", bm.bmWidth, bm.bmHeight, bm.bmWidthBytes * bm.bmHeight);
    const RECT& rc = pDis->rcItem;
    UITraceA("Rect L:%d, T:%d, R:%d, B:%d \n", rc.left, rc.top, rc.right, rc.bottom);
    // bmWidth is positive only when GetObjectW filled bm from a loaded bitmap.
    if (bm.bmWidth > 0) {
        HDC hMem = CreateCompatibleDC(hdc);
        // The old object is selected back before DeleteDC, so the bitmap is no longer selected
        // when it is deleted.
        HGDIOBJ hOld = SelectObject(hMem, hBitmap);
        UITraceA("Draw %d,%d,%d,%d \n", rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
        // The whole bitmap is stretched over the item's rectangle on the paint DC; hdc only serves
        // as the model for the memory DC.
        StretchBlt(pDis->hDC, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, hMem, 0, 0, bm.bmWidth,
                   bm.bmHeight, SRCCOPY);
        SelectObject(hMem, hOld);
        DeleteDC(hMem);
    } else {
        FillRect(pDis->hDC, &rc, static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH)));
    }
    // Pairs with GetDC above.
    ReleaseDC(pDis->hwndItem, hdc);
    if (hBitmap) DeleteObject(hBitmap);
}

} // namespace

INT_PTR CALLBACK VersionDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    // TRUE lets the system set the default focus.
    case WM_INITDIALOG:
        UITraceA("VersionDlgProc\n");
        return TRUE;
    case WM_DRAWITEM: {
        const auto* pDis = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        // Other items or types are left to default handling.
        if (!pDis || pDis->CtlID != IDC_ABOUT_IMAGE || pDis->CtlType != ODT_BUTTON) return FALSE;
        // Only full redraws paint; focus or selection changes draw nothing but still count as
        // handled.
        if (pDis->itemAction & ODA_DRAWENTIRE) DrawPicture(pDis);
        return TRUE;
    }
    case WM_NOTIFY: {
        const auto* pHdr = reinterpret_cast<const NMHDR*>(lParam);
        // Page notifications go to the shared handler tagged as the About page.
        return pHdr ? PageNotify(hDlg, pHdr->code, PAGE_ABOUT) : FALSE;
    }
    case WM_HELP:
    case WM_CONTEXTMENU:
        return PageContextHelp(uMsg, wParam, lParam);
    case WM_COMMAND:
        // OK and Cancel are reported as handled; the page keeps no settings to save.
        return LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL;
    default:
        return FALSE;
    }
}
