// Inside the GDI stand-in: the sparse raster behind a bitmap, the object and
// device-context tables, and the text rasteriser's entry points.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gdi/bmp_reader.h"
#include "gdi/recording.h"
#include "gdi/wingdi.h"

namespace vmk::gdi::detail {

// A 24-bit raster stored by tiles of one row: a tile is allocated on its first
// write that changes it; everything else reads as its row's uniform colour.
class Raster {
public:
    static constexpr int kTile = 256; // pixels per tile

    Raster(int cx, int cy, COLORREF fill);
    int Width() const { return cx_; }
    int Height() const { return cy_; }

    void FillSpan(int y, int x0, int x1, COLORREF color); // [x0, x1), clipped
    // Blends color over (x, y) with coverage 0..255.
    void Blend(int x, int y, COLORREF color, int coverage);
    COLORREF Pixel(int x, int y) const;
    // Row y as cx B, G, R triples.
    void ReadRow(int y, BYTE* pBgr) const;
    // Whether row y is one colour throughout (no tile allocated).
    bool RowUniform(int y, COLORREF* color) const;
    size_t TilesAllocated() const;

private:
    struct Row {
        COLORREF fill = 0;
        std::vector<std::unique_ptr<BYTE[]>> tiles; // empty, or one slot per tile
    };
    BYTE* Tile(Row& row, int tile);

    int cx_;
    int cy_;
    std::vector<Row> rows_;
};

enum class Kind { Bitmap, Brush, Font, Dib };

struct Object {
    Kind kind = Kind::Brush;
    bool stock = false;
    std::shared_ptr<Raster> raster;     // Bitmap
    std::shared_ptr<vmk::gdi::Dib> dib; // Dib: a bitmap file as read, in its own format
    COLORREF color = 0;                 // Brush
    LOGFONTW font{};                    // Font
    HDC selectedIn = nullptr;           // Bitmap: the DC holding it
};

struct Dc {
    bool display = false;
    HGDIOBJ bitmap = nullptr; // may be a handle from elsewhere (a loaded resource)
    HGDIOBJ font = nullptr;
    HGDIOBJ brush = nullptr;
    UINT align = TA_LEFT | TA_TOP;
    int stretchMode = BLACKONWHITE;
    bool boundsOn = false;
    RECT bounds{0, 0, 0, 0}; // empty when left >= right
    HWND window = nullptr;   // a window's device context, taken over from the window manager
};

struct State {
    std::recursive_mutex mu;
    std::map<HGDIOBJ, Object> objects;
    std::map<HDC, Dc> dcs;
    uintptr_t next = 0x7E000000u;
};

State& S(); // lock S().mu around every use

Dc* FindDc(HDC hdc);
// A new DIB object (LoadImage of a bitmap file).
HBITMAP NewDibObject(std::shared_ptr<vmk::gdi::Dib> dib);
// FindDc, or the state of one of the window manager's window device contexts,
// made on its first use here (what is drawn into it is recorded, not painted).
Dc* FindOrAdoptDc(HDC hdc);
// A drawing call on a window's device context: noted as what the window shows.
void RecordDrawn(HDC hdc, Dc& dc, vmk::gdi::DrawnOp op);
Object* FindObject(HGDIOBJ h);
Raster* DcRaster(Dc& dc); // null when the DC holds no bitmap of ours
void AddBounds(Dc& dc, int x0, int y0, int x1, int y1);
COLORREF StockBrushColor(int i);

// Text, in text.cpp. Draws with the DC's font, colours, mode and alignment.
BOOL DrawTextOut(HDC hdc, Dc& dc, int x, int y, const WCHAR* text, int count);
BOOL MeasureText(Dc& dc, const WCHAR* text, int count, SIZE* size);
BOOL FontMetrics(Dc& dc, TEXTMETRICW* tm);

} // namespace vmk::gdi::detail
