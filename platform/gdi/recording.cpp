// Drawing into the window manager's window device contexts, recorded for the
// tests instead of painted (the owner-drawn previews), and the calls that
// draw DIBs and frames, which also paint into our own bitmaps.
#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "gdi/gdi_internal.h"
#include "machine/machine.h"
#include "ui/window_dc.h"
#include "win32/windows.h"

namespace vmk::gdi::detail {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Pixel bytes of a stretched DIB beyond this size (4 MiB) are not copied into the record; the op
// is still recorded with its header, colours and rectangles but with empty bits.
constexpr size_t kMaxRecordedBits = 4u << 20;

// Per window: the device context of its last paint and what that paint drew.
struct Paint {
    HDC dc = nullptr;
    std::vector<DrawnOp> ops;
};

// Built once on first use and never freed. A machine reset clears every window's recorded paint
// under the same lock the drawing calls hold. Since the key is the window, each window keeps only
// the ops of one paint.
std::map<HWND, Paint>& Paints() {
    static auto* paints = [] {
        auto* p = new std::map<HWND, Paint>;
        vmk::machine::RegisterReset([p] {
            Lock lock(S().mu);
            p->clear();
        });
        return p;
    }();
    return *paints;
}

// Window device contexts end with their paint: their state here goes too.
void ForgetEndedWindowDcs(State& s) {
    // Only entries tied to a window whose handle the ui layer no longer reports as a window DC are
    // dropped; memory DCs (window null) stay. erase returns the next iterator, so the loop
    // advances only when nothing was erased.
    for (auto it = s.dcs.begin(); it != s.dcs.end();) {
        if (it->second.window && !vmk::ui::IsWindowDc(it->first))
            it = s.dcs.erase(it);
        else
            ++it;
    }
}

// Rows are padded to whole 32-bit words: 3 pixels at 24 bits are 72 bits, which is 3 words or 12
// bytes; 33 pixels at 1 bit are 2 words or 8 bytes.
size_t DibStride(const BITMAPINFOHEADER& h) {
    return ((static_cast<size_t>(h.biWidth) * h.biBitCount + 31) / 32) * 4;
}

// The colour of DIB pixel (x, y), y counted from the top.
COLORREF DibPixel(const BITMAPINFOHEADER& h, const RGBQUAD* colors, DWORD nColors, const BYTE* bits, int x,
                  int y) {
    const int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    // A positive height means the rows are stored bottom up, so with height 2 the top row y = 0 is
    // stored as row 1.
    const int row = h.biHeight < 0 ? y : height - 1 - y;
    const BYTE* p = bits + static_cast<size_t>(row) * DibStride(h);
    // 24-bit pixels are stored as blue, green, red.
    if (h.biBitCount == 24) return RGB(p[x * 3 + 2], p[x * 3 + 1], p[x * 3]);
    DWORD index = 0;
    switch (h.biBitCount) {
    case 1:
        // The most significant bit is the leftmost pixel: x = 2 reads byte 0 shifted right by 5.
        index = (p[x / 8] >> (7 - x % 8)) & 1;
        break;
    case 4:
        // An even x is in the high nibble and an odd x in the low one.
        index = (p[x / 2] >> (x % 2 ? 0 : 4)) & 15;
        break;
    default:
        // StretchDIBits admits only 1, 4, 8 and 24 bits, so this branch reads 8-bit indices.
        index = p[x];
        break;
    }
    // An index past the colour table gives black instead of reading beyond it.
    if (index >= nColors) return 0;
    return RGB(colors[index].rgbRed, colors[index].rgbGreen, colors[index].rgbBlue);
}

} // namespace

// A DC not yet known but owned by a window gets a fresh entry with no bitmap, so drawing into it
// is recorded rather than painted. Stale window DCs are swept first so ended paints do not pile
// up. A handle that is neither known nor a window DC gives null. The caller must hold S().mu, as
// every caller in this file does.
Dc* FindOrAdoptDc(HDC hdc) {
    if (Dc* dc = FindDc(hdc)) return dc;
    HWND window = vmk::ui::WindowOfDc(hdc);
    if (!window) return nullptr;
    auto& s = S();
    ForgetEndedWindowDcs(s);
    Dc dc;
    dc.window = window;
    dc.bitmap = nullptr;
    return &(s.dcs[hdc] = dc);
}

// A different hdc for the same window marks a new paint, so the earlier ops are dropped; ops drawn
// through the same DC append in order.
void RecordDrawn(HDC hdc, Dc& dc, DrawnOp op) {
    Paint& p = Paints()[dc.window];
    if (p.dc != hdc) { // a new paint of the window
        p.dc = hdc;
        p.ops.clear();
    }
    p.ops.push_back(std::move(op));
}

} // namespace vmk::gdi::detail

namespace vmk::gdi {

std::vector<DrawnOp> DrawnInto(HWND window) {
    using namespace detail;
    // The ops are copied under the lock, so the caller's vector does not change with later paints;
    // an unknown window gives an empty one.
    Lock lock(S().mu);
    auto it = Paints().find(window);
    return it == Paints().end() ? std::vector<DrawnOp>() : it->second.ops;
}

} // namespace vmk::gdi

using namespace vmk::gdi::detail;

extern "C" {

int WINAPI FrameRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
    // A null rectangle, an unknown DC or a handle that is not a brush fails with 0. An empty
    // rectangle succeeds without drawing or recording anything.
    if (!lprc) return 0;
    Lock lock(S().mu);
    Dc* dc = FindOrAdoptDc(hDC);
    Object* b = FindObject(hbr);
    if (!dc || !b || b->kind != Kind::Brush) return 0;
    if (lprc->right <= lprc->left || lprc->bottom <= lprc->top) return 1;
    if (dc->window) {
        vmk::gdi::DrawnOp op;
        op.kind = vmk::gdi::DrawnOp::Kind::Frame;
        op.rect = *lprc;
        op.color = b->color;
        RecordDrawn(hDC, *dc, std::move(op));
        return 1;
    }
    // The four one-pixel edges lie inside the rectangle: {1, 1, 5, 4} paints rows 1 and 3 and
    // columns 1 and 4, and leaves (5, 4) alone. A DC without a raster succeeds with nothing
    // painted.
    if (Raster* r = DcRaster(*dc)) {
        const RECT& rc = *lprc;
        for (int x = rc.left; x < rc.right; ++x) {
            r->Blend(x, rc.top, b->color, 255);
            r->Blend(x, rc.bottom - 1, b->color, 255);
        }
        for (int y = rc.top; y < rc.bottom; ++y) {
            r->Blend(rc.left, y, b->color, 255);
            r->Blend(rc.right - 1, y, b->color, 255);
        }
        AddBounds(*dc, rc.left, rc.top, rc.right, rc.bottom);
    }
    return 1;
}

int WINAPI SetStretchBltMode(HDC hdc, int mode) {
    // An out-of-range mode is refused before the lock is taken. std::exchange returns the previous
    // mode.
    if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
    Lock lock(S().mu);
    Dc* dc = FindOrAdoptDc(hdc);
    if (!dc) return 0;
    return std::exchange(dc->stretchMode, mode);
}

int WINAPI GetStretchBltMode(HDC hdc) {
    Lock lock(S().mu);
    Dc* dc = FindOrAdoptDc(hdc);
    return dc ? dc->stretchMode : 0;
}

int WINAPI StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc,
                         int SrcWidth, int SrcHeight, const void* lpBits, const BITMAPINFO* lpbmi,
                         UINT iUsage, DWORD rop) {
    // Only uncompressed, single-plane 1, 4, 8 or 24-bit DIBs drawn with SRCCOPY from RGB colour
    // tables are handled. Success returns the DIB's row count and refusal returns 0.
    if (!lpbmi || !lpBits || iUsage != DIB_RGB_COLORS || rop != SRCCOPY) return 0;
    const BITMAPINFOHEADER& h = lpbmi->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biCompression != BI_RGB || h.biPlanes != 1 ||
        h.biWidth <= 0 || h.biHeight == 0 || h.biWidth > vmk::gdi::kMaxBmpSide ||
        h.biHeight > vmk::gdi::kMaxBmpSide || h.biHeight < -vmk::gdi::kMaxBmpSide ||
        (h.biBitCount != 1 && h.biBitCount != 4 && h.biBitCount != 8 && h.biBitCount != 24))
        return 0;
    if (DestWidth <= 0 || DestHeight <= 0 || SrcWidth <= 0 || SrcHeight <= 0) return 0;
    const int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    // The source rectangle must lie inside the DIB: xSrc 2 with width 2 in a DIB 3 wide gives 4 >
    // 3 and returns 0.
    if (xSrc < 0 || ySrc < 0 || xSrc + SrcWidth > h.biWidth || ySrc + SrcHeight > height) return 0;
    // A 24-bit DIB has no table. Otherwise biClrUsed is capped at 2^bits, and 0 means the full
    // 2^bits: 8 bits with biClrUsed 5 gives 5, and 1 bit with 3 gives 2.
    const DWORD nColors = h.biBitCount == 24 ? 0
                                             : (h.biClrUsed ? std::min<DWORD>(h.biClrUsed, 1u << h.biBitCount)
                                                            : 1u << h.biBitCount);
    Lock lock(S().mu);
    Dc* dc = FindOrAdoptDc(hdc);
    if (!dc) return 0;
    if (dc->window) {
        vmk::gdi::DrawnOp op;
        op.kind = vmk::gdi::DrawnOp::Kind::StretchDib;
        op.rect = RECT{xDest, yDest, xDest + DestWidth, yDest + DestHeight};
        op.source = RECT{xSrc, ySrc, xSrc + SrcWidth, ySrc + SrcHeight};
        op.stretchMode = dc->stretchMode;
        op.header = h;
        op.colors.assign(lpbmi->bmiColors, lpbmi->bmiColors + nColors);
        // Bytes the caller's pixels span, e.g. 12-byte rows times 2 rows is 24.
        const size_t bytes = DibStride(h) * static_cast<size_t>(height);
        if (bytes <= kMaxRecordedBits)
            op.bits.assign(static_cast<const BYTE*>(lpBits), static_cast<const BYTE*>(lpBits) + bytes);
        op.background = GetBkColor(hdc);
        op.bkMode = GetBkMode(hdc);
        RecordDrawn(hdc, *dc, std::move(op));
        return height;
    }
    // A DC with no raster still reports success with the row count.
    Raster* r = DcRaster(*dc);
    if (!r) return height;
    // The destination is clipped to the raster, so negative or overhanging coordinates paint only
    // the visible part.
    const int x0 = std::max(xDest, 0), x1 = std::min(xDest + DestWidth, r->Width());
    const int y0 = std::max(yDest, 0), y1 = std::min(yDest + DestHeight, r->Height());
    const auto* bits = static_cast<const BYTE*>(lpBits);
    for (int y = y0; y < y1; ++y) {
        // Nearest-neighbour mapping, truncating, computed in 64 bits so large sides cannot
        // overflow. With a destination height of 4 and a source height of 2, y offsets 0 and 1
        // read source row 0, and 2 and 3 read row 1. sy counts from the DIB's top; DibPixel
        // handles the stored row order.
        const int sy = ySrc + static_cast<int>(static_cast<int64_t>(y - yDest) * SrcHeight / DestHeight);
        for (int x = x0; x < x1; ++x) {
            const int sx = xSrc + static_cast<int>(static_cast<int64_t>(x - xDest) * SrcWidth / DestWidth);
            r->Blend(x, y, DibPixel(h, lpbmi->bmiColors, nColors, bits, sx, sy), 255);
        }
    }
    // Bounds grow only when some pixel survived the clipping.
    if (x0 < x1 && y0 < y1) AddBounds(*dc, x0, y0, x1, y1);
    return height;
}

} // extern "C"
