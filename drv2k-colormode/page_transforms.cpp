// Page transforms of the whole-page path: toner save, the three turns (8 x 8
// bit blocks and word-wise row mirrors instead of bit-by-bit walks), the
// poster tiles and the n-up frame that is never drawn.
#include "page_transforms.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "band_separation.h"
#include "bit_block.h"
#include "oempdev.h"
#include "page_scaling.h"
#include "trace.h"

namespace {

constexpr BYTE kWhite = 0xFF;

// The pixels of a row that a page of s bytes per row can hold.
LONG RowPixels(LONG s) {
    return s > 0 ? (s > (1L << 27) ? (1L << 30) : s * 8) : 0;
}

size_t PageBytes(LONG s, LONG h) {
    return s > 0 && h > 0 ? static_cast<size_t>(s) * static_cast<size_t>(h) : 0;
}

BYTE ReverseBits(BYTE b) {
    b = static_cast<BYTE>(((b & 0xF0) >> 4) | ((b & 0x0F) << 4));
    b = static_cast<BYTE>(((b & 0xCC) >> 2) | ((b & 0x33) << 2));
    return static_cast<BYTE>(((b & 0xAA) >> 1) | ((b & 0x55) << 1));
}

// 8 pixels of a row from pixel lFirst on, the first in bit 7; pixels before
// the row's start are white. The caller keeps lFirst + 7 inside the row.
BYTE EightPixels(const BYTE* pRow, LONG lFirst) {
    if (lFirst >= 0) {
        const LONG b = lFirst >> 3;
        const unsigned r = static_cast<unsigned>(lFirst & 7);
        if (r == 0) return pRow[b];
        return static_cast<BYTE>((pRow[b] << r) | (pRow[b + 1] >> (8 - r)));
    }
    if (lFirst <= -8) return kWhite;
    const unsigned n = static_cast<unsigned>(-lFirst);
    return static_cast<BYTE>((kWhite << (8 - n)) | (pRow[0] >> n));
}

// The quarter turns, in 8 x 8 blocks: target byte (row 8 rb + j, column byte
// cb) gathers one source byte from each of the 8 source rows behind its 8
// columns. Columns from R on and rows from P on stay white.
template <bool kTurn270>
INT QuarterTurn(const BYTE* pSrc, LONG sw, LONG sh, LONG ss, BYTE* pDst, LONG th, LONG ts, LONG tw) {
    if (pSrc == nullptr || pDst == nullptr) return 0;
    const size_t cbTarget = PageBytes(ts, th);
    if (cbTarget == 0) return 1;
    std::memset(pDst, kWhite, cbTarget);
    const LONG R = std::min({sh, tw, RowPixels(ts)});
    const LONG P = std::min({sw, th, RowPixels(ss)});
    if (R <= 0 || P <= 0) return 1;
    const LONG nColBytes = (R + 7) / 8;
    const LONG nRowBlocks = (P + 7) / 8;
    for (LONG rb = 0; rb < nRowBlocks; ++rb) {
        const LONG nRows = std::min<LONG>(8, P - 8 * rb);
        BYTE* pOut = pDst + static_cast<size_t>(8 * rb) * static_cast<size_t>(ts);
        for (LONG cb = 0; cb < nColBytes; ++cb) {
            BYTE in[8];
            for (int k = 0; k < 8; ++k) {
                if constexpr (!kTurn270) {
                    // Column c = 8 cb + k holds source row R - 1 - c.
                    const LONG y = R - 1 - 8 * cb - k;
                    in[k] = y >= 0 ? pSrc[static_cast<size_t>(y) * static_cast<size_t>(ss) + rb] : kWhite;
                } else {
                    // Column c holds source row c; row r holds source pixel P - 1 - r.
                    const LONG y = 8 * cb + k;
                    in[k] = y < R
                                ? ReverseBits(EightPixels(pSrc + static_cast<size_t>(y) * ss, P - 8 - 8 * rb))
                                : kWhite;
                }
            }
            BYTE out[8];
            Transpose8(in, out);
            for (LONG j = 0; j < nRows; ++j) pOut[static_cast<size_t>(j) * ts + cb] = out[j];
        }
    }
    return 1;
}

} // namespace

void TonerSaveMode(INT iLevel, LONG w, LONG h, LONG s, BYTE* pPage) {
    (void)w; // whole rows are thinned; the padding is white and stays so
    if (iLevel != kTonerSaveLevel || pPage == nullptr || s <= 0 || h <= 0) return;
    for (LONG y = 0; y < h; ++y) {
        BYTE* pRow = pPage + static_cast<size_t>(y) * static_cast<size_t>(s);
        if (y % 2 != 0) {
            std::memset(pRow, kWhite, static_cast<size_t>(s));
        } else {
            for (LONG i = 0; i < s; ++i) pRow[i] |= 0x55;
        }
    }
}

INT Rotate_090_do(const BYTE* pSrc, LONG sw, LONG sh, LONG ss, BYTE* pDst, LONG tw, LONG th, LONG ts,
                  INT iMode) {
    (void)iMode;
    return QuarterTurn<false>(pSrc, sw, sh, ss, pDst, th, ts, tw);
}

INT Rotate_270_do(const BYTE* pSrc, LONG sw, LONG sh, LONG ss, BYTE* pDst, LONG tw, LONG th, LONG ts,
                  INT iMode) {
    (void)iMode;
    return QuarterTurn<true>(pSrc, sw, sh, ss, pDst, th, ts, tw);
}

INT Rotate_180_do(const BYTE* pSrc, LONG sw, LONG sh, LONG ss, BYTE* pDst, LONG tw, LONG th, LONG ts,
                  INT iMode) {
    (void)iMode;
    if (pSrc == nullptr || pDst == nullptr) return 0;
    if (PageBytes(ts, th) == 0) return 1;
    const LONG R = std::max<LONG>(0, std::min(sh, th));
    const LONG P = std::max<LONG>(0, std::min({sw, tw, RowPixels(ss), RowPixels(ts)}));
    // Row y lands mirrored on row R - 1 - y, white from pixel P on.
    for (LONG y = 0; y < R; ++y) {
        BYTE* pOut = pDst + static_cast<size_t>(R - 1 - y) * static_cast<size_t>(ts);
        if (P == 0) {
            std::memset(pOut, kWhite, static_cast<size_t>(ts));
        } else {
            MirrorPlaneRow(pSrc + static_cast<size_t>(y) * static_cast<size_t>(ss), pOut,
                           static_cast<DWORD>(ts), P, kWhite);
        }
    }
    std::memset(pDst + static_cast<size_t>(R) * static_cast<size_t>(ts), kWhite, PageBytes(ts, th - R));
    return 1;
}

BOOL GetPosterTile(LONG sw, LONG sh, LONG ss, INT iTile, INT iPosterCount, BOOL bLandscape,
                   POSTERTILE* pTile) {
    if (pTile == nullptr || (iPosterCount != 2 && iPosterCount != 4) || iTile < 1 || iTile > iPosterCount)
        return FALSE;
    const LONG u = ((sw / 2) + 7) / 8;
    const LONG lLeft = 8 * u;
    const LONG lRight = sw - lLeft;
    const LONG g = (lRight + 7) / 8;
    POSTERTILE t{};
    if (iPosterCount == 2) {
        const bool bRightPart = bLandscape ? iTile == 2 : iTile == 1;
        t = bRightPart ? POSTERTILE{u, 0, lRight, sh} : POSTERTILE{0, 0, lLeft, sh};
    } else {
        const LONG hh = sh / 2;
        // By tile: second half or first, right part or left.
        static const bool kSecondHalf[2][4] = {{true, true, false, false}, {true, false, true, false}};
        static const bool kRightPart[2][4] = {{false, true, false, true}, {true, true, false, false}};
        const int o = bLandscape ? 1 : 0;
        const bool bSecond = kSecondHalf[o][iTile - 1];
        const bool bRight = kRightPart[o][iTile - 1];
        t.lFirstRow = bSecond ? hh : 0;
        t.lHeight = bSecond ? sh - hh : hh;
        t.lFirstByte = bRight ? ss - g : 0;
        t.lWidth = bRight ? lRight : lLeft;
    }
    *pTile = t;
    return TRUE;
}

INT PosterImage(SURFOBJ* pso, LONG sw, LONG sh, LONG ss, const BYTE* pSrc, LONG tw, LONG th, LONG ts,
                BYTE* pDst, INT iTile, BOOL bCentring, INT iPosterCount) {
    if (iPosterCount != 2 && iPosterCount != 4) {
        VERBOSE(u"OEMUNI:  (PosterImage) not defined poster page \r\n");
        return 0;
    }
    const PDEVOBJ pdevobj = DevObjOf(pso);
    const BOOL bLandscape = pdevobj != nullptr && pdevobj->pPublicDM != nullptr &&
                            pdevobj->pPublicDM->dmOrientation == DMORIENT_LANDSCAPE;
    POSTERTILE tile{};
    // The tile must lie inside the source rows and make a page.
    if (pSrc == nullptr || pDst == nullptr || tw <= 0 || th <= 0 || ts <= 0 || sw <= 0 || sh <= 0 ||
        ss < (sw + 7) / 8 || !GetPosterTile(sw, sh, ss, iTile, iPosterCount, bLandscape, &tile) ||
        tile.lWidth <= 0 || tile.lHeight <= 0 || tile.lFirstByte < 0 ||
        tile.lFirstByte + (tile.lWidth + 7) / 8 > ss) {
        OEMDBG(DBG_ERROR, u"ERROR OEMUNI:  (PosterImage) tile %d of %d makes no page\r\n", iTile,
               iPosterCount);
        return 0;
    }
    const LONG rx = static_cast<LONG>(std::min<int64_t>(int64_t{tw} * 100 / tile.lWidth, 1L << 30));
    const LONG ry = static_cast<LONG>(std::min<int64_t>(int64_t{th} * 100 / tile.lHeight, 1L << 30));
    const BYTE* pTile = pSrc + static_cast<size_t>(tile.lFirstRow) * static_cast<size_t>(ss) +
                        static_cast<size_t>(tile.lFirstByte);
    Zooming_Page_White(pTile, tile.lWidth, tile.lHeight, ss, pDst, tw, th, ts, tw, th, rx, ry, bCentring,
                       iPosterCount);
    return 1;
}

void BorderLine_nUP(BYTE* pPage, LONG w, LONG h, LONG s, INT iPagesPerSheet, INT iLayout) {
    // Pages are composed 1-up on every path, so no frame is ever drawn.
    (void)pPage;
    (void)w;
    (void)h;
    (void)s;
    (void)iPagesPerSheet;
    (void)iLayout;
}
