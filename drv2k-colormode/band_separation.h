// Band separation: turns a band as the universal driver renders it into 1-bit
// page planes (black, and the second colour on colour pages). Pure pixel work:
// the band capture (band_capture.h) hands it the device's bands and stores
// the planes in the page.
#pragma once

#include <cstddef>
#include <span>

#include "win32/wintypes.h"

// Bands as the universal driver hands them over (cjBits bytes at pvBits, top
// row first):
// - monochrome: 1 bit per pixel, rows of ((cx + 31) / 32) * 4 bytes, bit 7 of
//   a byte its leftmost pixel, 1 = white, 0 = black;
// - colour: 24 bits per pixel in the byte order red, green, blue (byte 0 of a
//   pixel is red; not the blue-first order of a Windows DIB), rows of
//   ((3 * cx + 3) / 4) * 4 bytes.
// A wide band (cy < cx) gives a plane of W = cx columns and cy rows, a tall
// band (cy >= cx) a transposed plane of W = cy columns and cx rows. Plane rows
// are ((W + 31) / 32) * 4 bytes, bit 7 first, 1 = toner; padding bits are 0.
//
// Mapping (plane column c, row r):
//   monochrome, wide: band (cx - 1 - c, r)   tall: band (r, c)
//   colour, wide:     band (c, r)            tall: band (r, cy - 1 - c)
// The colour planes are mirrored once more when the page is read back, so
// that both kinds of page end up alike.

// Longest band side taken; anything longer is a malformed surface.
inline constexpr LONG kMaxBandSide = 65536;

struct BANDPLANE {
    LONG lWidth; // W, plane columns
    LONG lRows;  // plane rows
    DWORD cjRow; // S, bytes per plane row
    BOOL bTall;  // cy >= cx: the plane is the band transposed
    size_t Bytes() const { return static_cast<size_t>(cjRow) * static_cast<size_t>(lRows); }
};

inline DWORD PlaneRowBytes(LONG lWidth) {
    return static_cast<DWORD>((lWidth + 31) / 32) * 4;
}
inline DWORD MonoBandRowBytes(LONG cx) {
    return PlaneRowBytes(cx);
}
inline DWORD ColorBandRowBytes(LONG cx) {
    return static_cast<DWORD>((3 * cx + 3) / 4) * 4;
}

// The plane of a band of cx x cy pixels; FALSE for an empty or oversized band.
BOOL GetBandPlane(LONG cx, LONG cy, BANDPLANE* pPlane);

// Row mirror of a 1-bit row of cjRow bytes: pDst pixel c = pSrc pixel
// lWidth - 1 - c for c < lWidth; the bits from lWidth on become bFill's bits.
void MirrorPlaneRow(const BYTE* pSrc, BYTE* pDst, DWORD cjRow, LONG lWidth, BYTE bFill);

// Monochrome band -> black plane (1 = toner): mirrored (wide) or transposed
// (tall), thickened by iBrightness (0 none, 1 one step, 2 two steps; other
// values act as 0). Band rows missing from the span are white. FALSE when the
// band has no plane or the plane span is shorter than its Bytes().
BOOL SeparateMonoBand(std::span<const BYTE> band, LONG cx, LONG cy, INT iBrightness, std::span<BYTE> plane);

// The contrast curve v -> trunc((v / 255) ^ dGamma * 255) as a table.
void BuildContrastTable(double dGamma, BYTE abTable[256]);

struct COLORSEPARATION {
    INT iColorMode;         // second colour: 0 red, 1 green
    const BYTE* pbContrast; // 256-entry contrast curve, null when the contrast is off
};

// What one colour pixel becomes before the dither: white (nothing), black with
// its luminance as the value, or the colour plane with C - min as the value.
enum class PixelInk : BYTE { White, Black, Color };
struct PIXELDECISION {
    PixelInk ink;
    BYTE bValue;
};
PIXELDECISION DecideColorPixel(BYTE bRed, BYTE bGreen, BYTE bBlue, const COLORSEPARATION& sep);

// Colour band -> black and colour planes (both 1 = toner, each BANDPLANE.Bytes()
// long), dithered with the suite's 4 x 4 matrix from the band's own row 0.
// snapshot: the band surface as it was after the last text output in this band
// (empty when no text was drawn); pixels that go to the colour plane are
// re-tested against it, and a pixel that was dark and not colour-hued there
// keeps its black toner. Offsets past the snapshot are not re-tested. Band
// rows missing from the span are white.
BOOL SeparateColorBand(std::span<const BYTE> band, LONG cx, LONG cy, const COLORSEPARATION& sep,
                       std::span<const BYTE> snapshot, std::span<BYTE> blackPlane,
                       std::span<BYTE> colorPlane);
