// Page transforms of the whole-page path: toner save, the turns by 90, 180
// and 270 degrees, the poster tiles, and the n-up frame that is never drawn.
#pragma once

#include "ddi/winddi.h"
#include "win32/wintypes.h"

// All work on 1-bit pages in the white-is-1 convention (0 = toner), width w
// pixels, h rows of s bytes, bit 7 of a byte its first pixel. They work on the
// rows and columns as stored.

// The only toner-save level the path uses.
inline constexpr INT kTonerSaveLevel = 75;

// Level 75 keeps one toner pixel in four: even rows keep the even pixels of
// each byte (b | 0x55), odd rows become white. Other levels change nothing.
void TonerSaveMode(INT iLevel, LONG w, LONG h, LONG s, BYTE* pPage);

// The turns write the whole target (th rows of ts bytes) and never read the
// source beyond sh rows of ss bytes. With R source rows and P source pixels
// per row used:
//   90:  R = min(sh, tw), P = min(sw, th); source (x, y) -> column R-1-y, row x
//   270: R = min(sh, tw), P = min(sw, th); source (x, y) -> column y, row P-1-x
//   180: R = min(sh, th), P = min(sw, tw); source (x, y) -> column P-1-x, row R-1-y
// Every other target bit is white. iMode is always 0 (no other mode exists;
// any value turns alike). Return 1.
INT Rotate_090_do(const BYTE* pSrc, LONG sw, LONG sh, LONG ss, BYTE* pDst, LONG tw, LONG th, LONG ts,
                  INT iMode);
INT Rotate_180_do(const BYTE* pSrc, LONG sw, LONG sh, LONG ss, BYTE* pDst, LONG tw, LONG th, LONG ts,
                  INT iMode);
INT Rotate_270_do(const BYTE* pSrc, LONG sw, LONG sh, LONG ss, BYTE* pDst, LONG tw, LONG th, LONG ts,
                  INT iMode);

// Cuts tile iTile (1..iPosterCount) of a 2- or 4-tile poster out of the page
// pSrc (sw x sh, rows of ss bytes) and scales it onto the whole target page
// (tw x th, rows of ts bytes). The tile depends on the public dmOrientation of
// the surface's device (2 landscape, anything else portrait). 0 (traced,
// target untouched) for a poster count other than 2 or 4, a tile outside
// 1..count or a tile of no area.
INT PosterImage(SURFOBJ* pso, LONG sw, LONG sh, LONG ss, const BYTE* pSrc, LONG tw, LONG th, LONG ts,
                BYTE* pDst, INT iTile, BOOL bCentring, INT iPosterCount);

// The part of a poster page that tile iTile is cut from.
struct POSTERTILE {
    LONG lFirstByte; // byte of each source row where the tile starts
    LONG lFirstRow;
    LONG lWidth; // pixels
    LONG lHeight;
};
// FALSE for a count other than 2 or 4 or a tile outside 1..count.
BOOL GetPosterTile(LONG sw, LONG sh, LONG ss, INT iTile, INT iPosterCount, BOOL bLandscape,
                   POSTERTILE* pTile);

// N-up frame lines: the page is always composed 1-up, so nothing is drawn.
void BorderLine_nUP(BYTE* pPage, LONG w, LONG h, LONG s, INT iPagesPerSheet, INT iLayout);
