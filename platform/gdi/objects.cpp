// Device contexts, bitmaps, brushes and fonts as handles; fills, bounds and
// read-back of the sparse 24-bit raster; StretchBlt into a window's device
// context notes the bitmap for the owner-drawn control that shows it.
#include <algorithm>
#include <cstring>
#include <utility>

#include "gdi/gdi_internal.h"
#include "machine/machine.h"
#include "ui/window_dc.h"
#include "ui/winuser.h"
#include "win32/windows.h"

namespace vmk::gdi::detail {

namespace {

// Lies below 0x7E000004, the first handle NewHandle gives, and has no entry in the object table,
// so DcRaster finds no raster and drawing into a fresh memory DC paints nothing.
constexpr uintptr_t kStockBitmap = 0x7CFFFFF0u; // the 1 x 1 bitmap of a fresh memory DC
constexpr COLORREF kWhite = 0x00FFFFFFu;

// Stores the colour in the B, G, R byte order of a 24-bit DIB row, the layout the tiles and
// ReadRow use.
void PutBgr(BYTE* p, COLORREF c) {
    p[0] = GetBValue(c);
    p[1] = GetGValue(c);
    p[2] = GetRValue(c);
}

COLORREF GetBgr(const BYTE* p) {
    return RGB(p[2], p[1], p[0]);
}

HGDIOBJ NewHandle(State& s, Object o) {
    // next is advanced before use, so the first handle is 0x7E000004, and later handles are 4
    // apart.
    HGDIOBJ h = reinterpret_cast<HGDIOBJ>(s.next += 4);
    s.objects.emplace(h, std::move(o));
    return h;
}

HGDIOBJ Stock(int i) {
    // Caches one handle for each index up to SYSTEM_FONT; created on first request.
    static HGDIOBJ handles[SYSTEM_FONT + 1] = {};
    if (i < 0 || i > SYSTEM_FONT) return nullptr;
    auto& s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    // The cached handle is returned only while its object is still in the table; otherwise a new
    // stock object is made.
    if (handles[i] && s.objects.count(handles[i])) return handles[i];
    Object o;
    o.stock = true;
    switch (i) {
    case WHITE_BRUSH:
    case 1: // LTGRAY_BRUSH
    case 2: // GRAY_BRUSH
    case 3: // DKGRAY_BRUSH
    case BLACK_BRUSH:
        o.kind = Kind::Brush;
        o.color = StockBrushColor(i);
        break;
    case SYSTEM_FONT:
        o.kind = Kind::Font;
        o.font.lfHeight = 16;
        o.font.lfWeight = FW_BOLD;
        break;
    // Indices between BLACK_BRUSH and SYSTEM_FONT have no stock object here and give null.
    default:
        return nullptr;
    }
    handles[i] = NewHandle(s, std::move(o));
    return handles[i];
}

// On a machine reset, every DC and every non-stock object is dropped; stock objects stay, released
// from any DC, so their cached handles stay valid.
bool RegisterResetOnce() {
    vmk::machine::RegisterReset([] {
        auto& s = S();
        std::lock_guard<std::recursive_mutex> lock(s.mu);
        s.dcs.clear();
        for (auto it = s.objects.begin(); it != s.objects.end();) {
            if (it->second.stock) {
                it->second.selectedIn = nullptr;
                ++it;
            } else {
                // erase returns the next entry, so the loop continues without an invalidated
                // iterator.
                it = s.objects.erase(it);
            }
        }
    });
    return true;
}

HDC NewDc(bool display) {
    // A function-local static, so the reset callback is registered once, on the first DC made.
    static const bool registered = RegisterResetOnce();
    (void)registered;
    // The window manager's colour calls serve our DCs too: it holds their colours.
    HDC h = vmk::ui::NewWindowDc(nullptr);
    // Fresh DCs start with black text on an opaque white background.
    SetTextColor(h, 0);
    SetBkColor(h, kWhite);
    SetBkMode(h, OPAQUE);
    auto& s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    Dc dc;
    dc.display = display;
    // A display DC holds no bitmap; a memory DC starts with the stock 1 x 1 placeholder, which
    // SelectObject hands back when a real bitmap replaces it.
    dc.bitmap = display ? nullptr : reinterpret_cast<HGDIOBJ>(kStockBitmap);
    s.dcs[h] = dc;
    return h;
}

// Clamps the rectangle to the raster in place; false when nothing is left: (-5, 0, 3, 2) on a 2 x
// 2 raster becomes (0, 0, 2, 2).
bool ClipRect(const Raster& r, int& x0, int& y0, int& x1, int& y1) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, r.Width());
    y1 = std::min(y1, r.Height());
    return x0 < x1 && y0 < y1;
}

void FillRectangle(Dc& dc, Raster& r, int x0, int y0, int x1, int y1, COLORREF c) {
    // Corners given in either order: (10, 10)-(5, 5) fills [5, 10) x [5, 10).
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    if (!ClipRect(r, x0, y0, x1, y1)) return;
    for (int y = y0; y < y1; ++y) r.FillSpan(y, x0, x1, c);
    // Only the clipped area counts toward the DC's bounds.
    AddBounds(dc, x0, y0, x1, y1);
}

// GetDIBits of a bitmap file: its own format, its colour table after the header.
int DibBits(const vmk::gdi::Dib& d, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi) {
    // The caller's BITMAPINFO must be at least a 40-byte header; any larger size is kept.
    BITMAPINFOHEADER& bi = lpbmi->bmiHeader;
    if (bi.biSize < sizeof(BITMAPINFOHEADER)) return 0;
    const int height = d.Height();
    // A null buffer asks for the format: the file's header with a positive height, the caller's
    // biSize kept, and biSizeImage = stride * height.
    if (!lpvBits) {
        const DWORD size = bi.biSize;
        bi = d.header;
        bi.biSize = size;
        bi.biHeight = height;
        bi.biSizeImage = static_cast<DWORD>(d.Stride() * static_cast<size_t>(height));
        return height;
    }
    // The caller must ask for the file's own bit count and width; either row order is served, with
    // no conversion of format.
    if (bi.biBitCount != d.header.biBitCount || bi.biCompression != BI_RGB ||
        bi.biWidth != d.header.biWidth || (bi.biHeight != height && bi.biHeight != -height))
        return 0;
    if (start >= static_cast<UINT>(height)) return 0;
    // bmiColors must have room for every entry of the file's table: up to 256 RGBQUADs at 8 bits.
    if (!d.colors.empty()) std::memcpy(lpbmi->bmiColors, d.colors.data(), d.colors.size() * sizeof(RGBQUAD));
    bi.biClrUsed = static_cast<DWORD>(d.colors.size());
    // Scan lines count from the bottom (positive biHeight) or the top; the
    // file's rows lie bottom first when its own biHeight is positive.
    const bool wantTopDown = bi.biHeight < 0, fileTopDown = d.header.biHeight < 0;
    const size_t stride = d.Stride();
    // Lines past the bottom are cut: height 100, start 90 and cLines 20 give 10 lines.
    const UINT n = std::min<UINT>(cLines, static_cast<UINT>(height) - start);
    auto* out = static_cast<BYTE*>(lpvBits);
    for (UINT i = 0; i < n; ++i) {
        const int scan = static_cast<int>(start + i);
        // Rows are swapped only when the orders differ: with height 4, a bottom-up file and a
        // top-down request, scan 0 reads file row 3.
        const int row = wantTopDown == fileTopDown ? scan : height - 1 - scan;
        std::memcpy(out + i * stride, d.bits.data() + static_cast<size_t>(row) * stride, stride);
    }
    return static_cast<int>(n);
}

} // namespace

// The object has no raster, and SelectObject refuses Dib objects, so such bitmaps are read only
// through GetObjectW and GetDIBits.
HBITMAP NewDibObject(std::shared_ptr<vmk::gdi::Dib> dib) {
    auto& s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    Object o;
    o.kind = Kind::Dib;
    o.dib = std::move(dib);
    return static_cast<HBITMAP>(NewHandle(s, std::move(o)));
}

// ---- Raster ----------------------------------------------------------------

Raster::Raster(int cx, int cy, COLORREF fill) : cx_(cx), cy_(cy), rows_(static_cast<size_t>(cy)) {
    // The high byte of a COLORREF is masked off so that equal colours compare equal in the fill
    // shortcuts.
    for (auto& row : rows_) row.fill = fill & 0xFFFFFFu;
}

BYTE* Raster::Tile(Row& row, int tile) {
    // Tiles per row, rounded up: a width of 600 needs 3 tiles, the last one only partly used.
    const int nTiles = (cx_ + kTile - 1) / kTile;
    // The slot vector of a row is made on the row's first tile, with every slot empty.
    if (row.tiles.empty()) row.tiles.resize(static_cast<size_t>(nTiles));
    auto& t = row.tiles[static_cast<size_t>(tile)];
    if (!t) {
        t = std::make_unique<BYTE[]>(kTile * 3);
        // A new tile starts as the row's fill colour, so the pixels not written keep their colour.
        for (int i = 0; i < kTile; ++i) PutBgr(t.get() + i * 3, row.fill);
    }
    return t.get();
}

void Raster::FillSpan(int y, int x0, int x1, COLORREF color) {
    color &= 0xFFFFFFu;
    if (y < 0 || y >= cy_) return;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, cx_);
    if (x0 >= x1) return;
    Row& row = rows_[static_cast<size_t>(y)];
    // A fill of the whole row frees its tiles and makes the row uniform again.
    if (x0 == 0 && x1 == cx_) {
        row.tiles.clear();
        row.fill = color;
        return;
    }
    // Walks every tile the span touches: [300, 700) visits tiles 1 and 2.
    for (int t = x0 / kTile; t * kTile < x1; ++t) {
        const bool untouched = row.tiles.empty() || !row.tiles[static_cast<size_t>(t)];
        // A tile not yet made that already shows this colour needs no allocation.
        if (untouched && row.fill == color) continue;
        BYTE* p = Tile(row, t);
        // The span is clipped to this tile's own [t * 256, (t + 1) * 256) range.
        const int a = std::max(x0, t * kTile), b = std::min(x1, (t + 1) * kTile);
        for (int x = a; x < b; ++x) PutBgr(p + (x - t * kTile) * 3, color);
    }
}

void Raster::Blend(int x, int y, COLORREF color, int coverage) {
    if (x < 0 || y < 0 || x >= cx_ || y >= cy_ || coverage <= 0) return;
    color &= 0xFFFFFFu;
    Row& row = rows_[static_cast<size_t>(y)];
    const int t = x / kTile;
    const bool untouched = row.tiles.empty() || !row.tiles[static_cast<size_t>(t)];
    // Drawing a pixel its unallocated tile already shows makes no tile.
    if (untouched && row.fill == color) return;
    BYTE* p = Tile(row, t) + (x - t * kTile) * 3;
    if (coverage >= 255) {
        PutBgr(p, color);
        return;
    }
    const BYTE src[3] = {GetBValue(color), GetGValue(color), GetRValue(color)};
    // Moves each channel toward the colour by coverage / 255, rounded: 0 toward 255 at coverage
    // 128 gives 0 + (32640 + 127) / 255 = 128.
    for (int i = 0; i < 3; ++i) p[i] = static_cast<BYTE>(p[i] + ((src[i] - p[i]) * coverage + 127) / 255);
}

COLORREF Raster::Pixel(int x, int y) const {
    // Out of range answers CLR_INVALID, as GetPixel passes on.
    if (x < 0 || y < 0 || x >= cx_ || y >= cy_) return CLR_INVALID;
    const Row& row = rows_[static_cast<size_t>(y)];
    const int t = x / kTile;
    if (row.tiles.empty() || !row.tiles[static_cast<size_t>(t)]) return row.fill;
    return GetBgr(row.tiles[static_cast<size_t>(t)].get() + (x - t * kTile) * 3);
}

// y must be within the raster, and pBgr must have room for Width() * 3 bytes; the last tile copies
// only its used pixels.
void Raster::ReadRow(int y, BYTE* pBgr) const {
    const Row& row = rows_[static_cast<size_t>(y)];
    for (int t = 0; t * kTile < cx_; ++t) {
        const int n = std::min(kTile, cx_ - t * kTile);
        BYTE* d = pBgr + static_cast<size_t>(t) * kTile * 3;
        if (!row.tiles.empty() && row.tiles[static_cast<size_t>(t)]) {
            std::memcpy(d, row.tiles[static_cast<size_t>(t)].get(), static_cast<size_t>(n) * 3);
        } else if (row.fill == 0 || row.fill == kWhite) {
            std::memset(d, row.fill ? 0xFF : 0, static_cast<size_t>(n) * 3);
        } else {
            for (int i = 0; i < n; ++i) PutBgr(d + i * 3, row.fill);
        }
    }
}

// Judged by allocation, not by pixel values: a row whose tiles happen to hold one colour still
// answers false.
bool Raster::RowUniform(int y, COLORREF* color) const {
    const Row& row = rows_[static_cast<size_t>(y)];
    for (const auto& t : row.tiles)
        if (t) return false;
    if (color) *color = row.fill;
    return true;
}

size_t Raster::TilesAllocated() const {
    size_t n = 0;
    for (const auto& row : rows_)
        for (const auto& t : row.tiles) n += t ? 1 : 0;
    return n;
}

// ---- tables ----------------------------------------------------------------

State& S() {
    static State* s = new State; // outlives every static user
    return *s;
}

// The caller holds S().mu; the pointer stays valid until that DC's map entry is erased.
Dc* FindDc(HDC hdc) {
    auto& s = S();
    auto it = s.dcs.find(hdc);
    return it == s.dcs.end() ? nullptr : &it->second;
}

Object* FindObject(HGDIOBJ h) {
    auto& s = S();
    auto it = s.objects.find(h);
    return it == s.objects.end() ? nullptr : &it->second;
}

Raster* DcRaster(Dc& dc) {
    // Null for the stock placeholder, for Dib objects and for handles from elsewhere.
    Object* o = FindObject(dc.bitmap);
    return o && o->kind == Kind::Bitmap ? o->raster.get() : nullptr;
}

void AddBounds(Dc& dc, int x0, int y0, int x1, int y1) {
    // Ignored while accumulation is off or the rectangle is empty.
    if (!dc.boundsOn || x0 >= x1 || y0 >= y1) return;
    RECT& b = dc.bounds;
    if (b.left >= b.right || b.top >= b.bottom) {
        b = RECT{x0, y0, x1, y1};
        return;
    }
    // Widens to the union: bounds (0, 0, 10, 10) with (5, 5, 20, 8) give (0, 0, 20, 10).
    b.left = std::min<LONG>(b.left, x0);
    b.top = std::min<LONG>(b.top, y0);
    b.right = std::max<LONG>(b.right, x1);
    b.bottom = std::max<LONG>(b.bottom, y1);
}

COLORREF StockBrushColor(int i) {
    // Indexed by stock id 0 to 4: white, light grey, grey, dark grey, black; any other index gives
    // black.
    static const COLORREF kColors[] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128),
                                       RGB(64, 64, 64), RGB(0, 0, 0)};
    return i >= 0 && i <= BLACK_BRUSH ? kColors[i] : 0;
}

} // namespace vmk::gdi::detail

using namespace vmk::gdi::detail;

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
}

extern "C" {

HDC WINAPI CreateDCW(LPCWSTR pwszDriver, LPCWSTR pwszDevice, LPCWSTR, const void*) {
    static const WCHAR kDisplay[] = u"DISPLAY";
    // The driver name is looked at first, the device name only when it is null; only "DISPLAY" in
    // any case is taken.
    LPCWSTR name = pwszDriver ? pwszDriver : pwszDevice;
    if (!name || lstrcmpiW(name, kDisplay) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return NewDc(true);
}

HDC WINAPI CreateCompatibleDC(HDC) {
    // The given DC is ignored: every memory DC starts the same.
    return NewDc(false);
}

BOOL WINAPI DeleteDC(HDC hdc) {
    auto& s = S();
    {
        Lock lock(s.mu);
        auto it = s.dcs.find(hdc);
        if (it == s.dcs.end()) return FALSE;
        // Releases the selected bitmap so it can be deleted or selected elsewhere.
        if (Object* o = FindObject(it->second.bitmap)) o->selectedIn = nullptr;
        s.dcs.erase(it);
    }
    // Runs after the table entry is gone and the lock is released.
    vmk::ui::FreeWindowDc(hdc);
    return TRUE;
}

HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
    auto& s = S();
    Lock lock(s.mu);
    Dc* dc = FindOrAdoptDc(hdc);
    if (!dc || !h) return nullptr;
    Object* o = FindObject(h);
    if (o && o->kind == Kind::Font) {
        // With no font yet chosen, the stock system font is handed back as the previous one.
        HGDIOBJ old = dc->font ? dc->font : GetStockObject(SYSTEM_FONT);
        dc->font = h;
        return old;
    }
    if (o && o->kind == Kind::Brush) {
        HGDIOBJ old = dc->brush ? dc->brush : GetStockObject(WHITE_BRUSH);
        dc->brush = h;
        return old;
    }
    // A bitmap, ours or another part's (a loaded resource: kept for StretchBlt).
    if (dc->display || dc->window || (o && o->kind == Kind::Dib)) return nullptr;
    // Reselecting the bitmap already in this DC is allowed.
    if (o && o->selectedIn && o->selectedIn != hdc) return nullptr; // in one DC at a time
    HGDIOBJ old = dc->bitmap;
    // The old bitmap is released before the new one is recorded, so it can go into another DC.
    if (Object* prev = FindObject(old)) prev->selectedIn = nullptr;
    // A handle with no object of ours is still stored, and StretchBlt passes it on.
    dc->bitmap = h;
    if (o) o->selectedIn = hdc;
    return old;
}

BOOL WINAPI DeleteObject(HGDIOBJ ho) {
    if (!ho) return FALSE;
    auto& s = S();
    Lock lock(s.mu);
    auto it = s.objects.find(ho);
    // Handles we never made are reported as freed.
    if (it == s.objects.end()) return TRUE; // another part's handle: nothing of ours to free
    if (it->second.stock) return TRUE;
    // A bitmap still selected in a DC cannot be deleted.
    if (it->second.selectedIn) return FALSE;
    for (auto& [h, dc] : s.dcs) {
        // A window's device context lasts one paint; what it still holds is let go.
        if (!dc.window && (dc.font == ho || dc.brush == ho)) return FALSE;
    }
    s.objects.erase(it);
    return TRUE;
}

BOOL WINAPI StretchBlt(HDC hdcDest, int, int, int wDest, int hDest, HDC hdcSrc, int, int, int wSrc, int hSrc,
                       DWORD) {
    // Only negative sizes are refused; coordinates and raster operation are not used.
    if (wDest < 0 || hDest < 0 || wSrc < 0 || hSrc < 0) return FALSE;
    HGDIOBJ bitmap = nullptr;
    {
        auto& s = S();
        Lock lock(s.mu);
        Dc* src = FindDc(hdcSrc);
        if (!src) return FALSE;
        // The source DC's bitmap handle is all that is taken; no pixels are copied.
        bitmap = src->bitmap;
    }
    // Called after the lock is released; a display DC's null bitmap records nothing.
    if (bitmap != nullptr) vmk::ui::RecordDrawnImage(hdcDest, static_cast<HANDLE>(bitmap));
    return TRUE;
}

HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
    // Bounded like the system's: no side over 2^16 rows of about 2 GB.
    if (cx <= 0 || cy <= 0 || cx > 0x10000 || cy > 0x10000 ||
        static_cast<int64_t>(cx) * cy * 3 > (1ll << 31)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto& s = S();
    Lock lock(s.mu);
    if (!FindDc(hdc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    Object o;
    o.kind = Kind::Bitmap;
    // The bitmap starts black; its memory grows only with the rows written.
    o.raster = std::make_shared<Raster>(cx, cy, 0);
    return static_cast<HBITMAP>(NewHandle(s, std::move(o)));
}

int WINAPI GetObjectW(HANDLE h, int c, LPVOID pv) {
    auto& s = S();
    Lock lock(s.mu);
    Object* o = FindObject(h);
    if (!o) return 0;
    if (o->kind == Kind::Bitmap) {
        if (!pv) return sizeof(BITMAP);
        if (c < static_cast<int>(sizeof(BITMAP))) return 0;
        BITMAP bm{};
        bm.bmWidth = o->raster->Width();
        bm.bmHeight = o->raster->Height();
        // 24-bit rows rounded up to an even byte count: width 3 gives (72 + 15) / 16 * 2 = 10.
        bm.bmWidthBytes = ((bm.bmWidth * 24 + 15) / 16) * 2;
        bm.bmPlanes = 1;
        bm.bmBitsPixel = 24;
        std::memcpy(pv, &bm, sizeof bm);
        return sizeof(BITMAP);
    }
    if (o->kind == Kind::Dib) {
        if (!pv) return sizeof(BITMAP);
        if (c < static_cast<int>(sizeof(BITMAP))) return 0;
        const vmk::gdi::Dib& d = *o->dib;
        BITMAP bm{};
        bm.bmWidth = d.header.biWidth;
        bm.bmHeight = d.Height();
        bm.bmWidthBytes = static_cast<LONG>(d.Stride());
        bm.bmPlanes = 1;
        bm.bmBitsPixel = d.header.biBitCount;
        // Points into the Dib's pixel vector, valid while the object lives.
        bm.bmBits = o->dib->bits.data();
        std::memcpy(pv, &bm, sizeof bm);
        return sizeof(BITMAP);
    }
    if (o->kind == Kind::Font) {
        if (!pv) return sizeof(LOGFONTW);
        // A short buffer gets the first c bytes of the LOGFONTW, and that count is returned.
        const int n = std::min<int>(c, sizeof(LOGFONTW));
        if (n <= 0) return 0;
        std::memcpy(pv, &o->font, static_cast<size_t>(n));
        return n;
    }
    return 0;
}

HGDIOBJ WINAPI GetStockObject(int i) {
    return Stock(i);
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
    auto& s = S();
    Lock lock(s.mu);
    Object o;
    o.kind = Kind::Brush;
    // The high byte is masked off, so brush colours are always plain RGB.
    o.color = color & 0xFFFFFFu;
    return static_cast<HBRUSH>(NewHandle(s, std::move(o)));
}

HFONT WINAPI CreateFontIndirectW(const LOGFONTW* lplf) {
    if (!lplf) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto& s = S();
    Lock lock(s.mu);
    Object o;
    o.kind = Kind::Font;
    o.font = *lplf;
    // The face name is cut at its last slot, so a name without a terminator stays terminated.
    o.font.lfFaceName[LF_FACESIZE - 1] = 0;
    return static_cast<HFONT>(NewHandle(s, std::move(o)));
}

BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
    auto& s = S();
    Lock lock(s.mu);
    Dc* dc = FindDc(hdc);
    if (!dc) return FALSE;
    COLORREF c;
    if (rop == WHITENESS) {
        c = 0xFFFFFF;
    } else if (rop == BLACKNESS) {
        c = 0;
    } else if (rop == PATCOPY) {
        // With no brush selected, PATCOPY uses the stock white brush.
        Object* b = FindObject(dc->brush ? dc->brush : GetStockObject(WHITE_BRUSH));
        if (!b || b->kind != Kind::Brush) return FALSE;
        c = b->color;
    } else {
        return FALSE; // no other raster operation is drawn here
    }
    // Known DC but no bitmap of ours: TRUE without drawing; negative w or h fill to the left or
    // above, as FillRectangle swaps corners.
    Raster* r = DcRaster(*dc);
    if (r) FillRectangle(*dc, *r, x, y, x + w, y + h, c);
    return TRUE;
}

int WINAPI FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
    if (!lprc) return 0;
    auto& s = S();
    Lock lock(s.mu);
    Dc* dc = FindOrAdoptDc(hDC);
    if (!dc) return 0;
    COLORREF c;
    const uintptr_t sys = reinterpret_cast<uintptr_t>(hbr);
    if (Object* b = FindObject(hbr); b && b->kind == Kind::Brush) {
        c = b->color;
    } else if (sys >= 1 && sys <= 31) { // a system colour index + 1, as Windows takes it
        c = GetSysColor(static_cast<int>(sys - 1));
    } else {
        return 0;
    }
    // FillRect leaves out the right and bottom edges, as on Windows.
    if (lprc->right <= lprc->left || lprc->bottom <= lprc->top) return 1;
    // A window's DC is recorded as what the window shows, not painted into a raster.
    if (dc->window) {
        vmk::gdi::DrawnOp op;
        op.kind = vmk::gdi::DrawnOp::Kind::Fill;
        op.rect = *lprc;
        op.color = c;
        RecordDrawn(hDC, *dc, std::move(op));
        return 1;
    }
    if (Raster* r = DcRaster(*dc))
        FillRectangle(*dc, *r, lprc->left, lprc->top, lprc->right, lprc->bottom, c);
    return 1;
}

UINT WINAPI SetTextAlign(HDC hdc, UINT align) {
    auto& s = S();
    Lock lock(s.mu);
    Dc* dc = FindOrAdoptDc(hdc);
    if (!dc) return GDI_ERROR;
    // Returns the previous alignment; any value is stored.
    return std::exchange(dc->align, align);
}

UINT WINAPI GetTextAlign(HDC hdc) {
    auto& s = S();
    Lock lock(s.mu);
    Dc* dc = FindOrAdoptDc(hdc);
    return dc ? dc->align : GDI_ERROR;
}

BOOL WINAPI TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c) {
    // A count of 0 with a null string is allowed and records or draws nothing.
    if (c < 0 || (c > 0 && !lpString)) return FALSE;
    auto& s = S();
    Lock lock(s.mu);
    Dc* dc = FindOrAdoptDc(hdc);
    if (!dc) return FALSE;
    if (dc->window) {
        vmk::gdi::DrawnOp op;
        op.kind = vmk::gdi::DrawnOp::Kind::Text;
        op.at = POINT{x, y};
        op.align = dc->align;
        op.text.assign(lpString, lpString + c);
        // The font is copied only when the DC holds a font object; otherwise op.font keeps its
        // default.
        if (Object* f = FindObject(dc->font); f && f->kind == Kind::Font) op.font = f->font;
        op.color = GetTextColor(hdc);
        op.background = GetBkColor(hdc);
        op.bkMode = GetBkMode(hdc);
        RecordDrawn(hdc, *dc, std::move(op));
        return TRUE;
    }
    // A DC of ours is drawn into its raster with the selected font and colours.
    return DrawTextOut(hdc, *dc, x, y, lpString, c);
}

BOOL WINAPI GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl) {
    if (c < 0 || !psizl || (c > 0 && !lpString)) return FALSE;
    auto& s = S();
    Lock lock(s.mu);
    Dc* dc = FindOrAdoptDc(hdc);
    // Measured with the DC's selected font, as TextOutW would draw it.
    return dc ? MeasureText(*dc, lpString, c, psizl) : FALSE;
}

BOOL WINAPI GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm) {
    if (!lptm) return FALSE;
    auto& s = S();
    Lock lock(s.mu);
    Dc* dc = FindOrAdoptDc(hdc);
    // Answers for the DC's selected font.
    return dc ? FontMetrics(*dc, lptm) : FALSE;
}

COLORREF WINAPI GetPixel(HDC hdc, int x, int y) {
    auto& s = S();
    Lock lock(s.mu);
    Dc* dc = FindDc(hdc);
    Raster* r = dc ? DcRaster(*dc) : nullptr;
    // CLR_INVALID when the DC is unknown, holds no raster of ours, or the point is outside.
    return r ? r->Pixel(x, y) : CLR_INVALID;
}

UINT WINAPI SetBoundsRect(HDC hdc, const RECT* lprect, UINT flags) {
    auto& s = S();
    Lock lock(s.mu);
    Dc* dc = FindDc(hdc);
    if (!dc) return 0;
    // The old state is taken before any flag acts; DCB_SET looks at the horizontal extent only.
    const UINT old = (dc->boundsOn ? DCB_ENABLE : DCB_DISABLE) |
                     (dc->bounds.left < dc->bounds.right ? DCB_SET : DCB_RESET);
    if (flags & DCB_RESET) dc->bounds = RECT{0, 0, 0, 0};
    if (flags & DCB_ENABLE) dc->boundsOn = true;
    if (flags & DCB_DISABLE) dc->boundsOn = false;
    if ((flags & DCB_ACCUMULATE) && lprect) {
        const bool on = dc->boundsOn;
        // Accumulation is switched on only for this call, then its previous state is restored.
        dc->boundsOn = true;
        AddBounds(*dc, lprect->left, lprect->top, lprect->right, lprect->bottom);
        dc->boundsOn = on;
    }
    return old;
}

UINT WINAPI GetBoundsRect(HDC hdc, LPRECT lprect, UINT flags) {
    auto& s = S();
    Lock lock(s.mu);
    Dc* dc = FindDc(hdc);
    if (!dc || !lprect) return 0;
    const bool set = dc->bounds.left < dc->bounds.right && dc->bounds.top < dc->bounds.bottom;
    *lprect = set ? dc->bounds : RECT{0, 0, 0, 0};
    // The rectangle is copied out before DCB_RESET clears it.
    if (flags & DCB_RESET) dc->bounds = RECT{0, 0, 0, 0};
    return set ? DCB_SET : DCB_RESET;
}

int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi,
                     UINT usage) {
    if (!lpbmi || usage != DIB_RGB_COLORS) return 0;
    auto& s = S();
    Lock lock(s.mu);
    if (!FindDc(hdc)) return 0;
    Object* o = FindObject(hbm);
    if (o && o->kind == Kind::Dib) return DibBits(*o->dib, start, cLines, lpvBits, lpbmi);
    if (!o || o->kind != Kind::Bitmap) return 0;
    const Raster& r = *o->raster;
    BITMAPINFOHEADER& bi = lpbmi->bmiHeader;
    if (bi.biSize < sizeof(BITMAPINFOHEADER)) return 0;
    if (!lpvBits) { // the bitmap's format, as Windows answers a null buffer
        bi.biWidth = r.Width();
        bi.biHeight = r.Height();
        bi.biPlanes = 1;
        bi.biBitCount = 24;
        bi.biCompression = BI_RGB;
        // Rows padded to 4 bytes: width 5 gives (15 + 3) & ~3 = 16 bytes per row.
        bi.biSizeImage = static_cast<DWORD>(((r.Width() * 3 + 3) & ~3) * r.Height());
        return r.Height();
    }
    if (bi.biBitCount != 24 || bi.biCompression != BI_RGB || bi.biWidth != r.Width() ||
        (bi.biHeight != r.Height() && bi.biHeight != -r.Height()))
        return 0;
    const bool topDown = bi.biHeight < 0;
    const size_t stride = (static_cast<size_t>(r.Width()) * 3 + 3) & ~size_t{3};
    if (start >= static_cast<UINT>(r.Height())) return 0;
    const UINT n = std::min<UINT>(cLines, static_cast<UINT>(r.Height()) - start);
    auto* out = static_cast<BYTE*>(lpvBits);
    for (UINT i = 0; i < n; ++i) {
        const UINT scan = start + i;
        // With a positive biHeight, scan 0 is the bottom row: scan 0 of a 10-row bitmap reads row
        // 9.
        const int y = topDown ? static_cast<int>(scan) : r.Height() - 1 - static_cast<int>(scan);
        BYTE* row = out + i * stride;
        r.ReadRow(y, row);
        // The padding bytes after Width() * 3 are zeroed, since ReadRow fills only the pixels.
        std::memset(row + r.Width() * 3, 0, stride - static_cast<size_t>(r.Width()) * 3);
    }
    return static_cast<int>(n);
}

} // extern "C"
