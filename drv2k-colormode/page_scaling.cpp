// Page scaling: the integer zoom analyser in both bit conventions, and the
// plain page copy.
#include "page_scaling.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace {

// The source pixels (or rows) first..last that one target pixel (or row) takes.
struct Cover {
    LONG first;
    LONG last;
};

// The analyser on one axis, in hundredths: the source position advances while
// its accumulated ratio is behind the target's; when shrinking, the positions
// passed over are merged, except the one that catches up, which starts the
// next target position. Ends after nTarget positions or with the source.
LONG BuildCover(LONG lRatio, LONG nSource, LONG nTarget, Cover* pOut) {
    int64_t a = lRatio, o = 100;
    LONG k = 0, n = 0;
    for (LONG l = 0; l < nTarget; ++l) {
        Cover c{k, k};
        if (lRatio >= 100) {
            if (a < o) {
                ++k;
                a += lRatio;
            }
        } else {
            while (a < o) {
                ++k;
                a += lRatio;
                if (k < nSource && a < o) c.last = k;
            }
        }
        pOut[n++] = c;
        if (k >= nSource) break;
        o += 100;
    }
    return n;
}

template <bool kInk> inline bool IsInk(const BYTE* pRow, LONG k) {
    const bool bBit = (pRow[k >> 3] >> (7 - (k & 7))) & 1;
    return kInk ? bBit : !bBit;
}

template <bool kInk>
INT ZoomingPage(const BYTE* pSrc, LONG sw, LONG sh, LONG ss, BYTE* pDst, LONG zw, LONG zh, LONG ts, LONG tw,
                LONG th, LONG rx, LONG ry, BOOL bCentring, INT iPosterCount) {
    constexpr BYTE F = kInk ? 0x00 : 0xFF;
    if (!pDst || ts <= 0 || th <= 0) return 1;
    const size_t cjRow = static_cast<size_t>(ts);
    auto fillRows = [&](LONG from, LONG to) {
        if (to > from)
            std::memset(pDst + static_cast<size_t>(from) * cjRow, F, static_cast<size_t>(to - from) * cjRow);
    };
    rx = std::max<LONG>(rx, 1);
    ry = std::max<LONG>(ry, 1);
    if (ss > 0 && static_cast<int64_t>(sw) > static_cast<int64_t>(ss) * 8) sw = ss * 8; // never past a row
    if (!pSrc || sw <= 0 || sh <= 0 || ss <= 0) {
        fillRows(0, th);
        return 1;
    }

    const LONG e = std::max<LONG>(0, std::min<LONG>((tw + 7) / 8, ts));
    LONG bx = 0, by = 0;
    if (bCentring) {
        bx = std::max<LONG>(0, ((tw - zw) / 2) / 8);
        by = std::max<LONG>(0, (th - zh) / 2);
    } else if (!kInk && zh < th) {
        by = th - zh; // the whole page runs bottom-up: this is the page's start
    }
    by = std::min(by, th);
    zw = std::max<LONG>(0, zw) / 8 * 8;
    zh = std::max<LONG>(0, std::min(zh, th - by));
    const LONG cImageBytes = zw / 8;

    std::unique_ptr<Cover[]> cols(new (std::nothrow) Cover[static_cast<size_t>(zw) + 1]);
    std::unique_ptr<Cover[]> rows(new (std::nothrow) Cover[static_cast<size_t>(zh) + 1]);
    std::unique_ptr<BYTE[]> work(new (std::nothrow) BYTE[static_cast<size_t>(ss)]);
    if (!cols || !rows || !work) {
        fillRows(0, th);
        return 1;
    }
    const LONG nCols = BuildCover(rx, sw, zw, cols.get());
    const LONG nRows = BuildCover(ry, sh, zh, rows.get());

    fillRows(0, by);
    for (LONG yy = 0; yy < nRows; ++yy) {
        BYTE* pRow = pDst + static_cast<size_t>(by + yy) * cjRow;
        std::memset(pRow, F, static_cast<size_t>(std::min(bx, ts)));

        // Rows merged when shrinking: ink of any of them wins.
        const Cover& rc = rows[yy];
        const BYTE* pSrcRow = pSrc + static_cast<size_t>(rc.first) * static_cast<size_t>(ss);
        if (rc.last > rc.first) {
            std::memcpy(work.get(), pSrcRow, static_cast<size_t>(ss));
            for (LONG sy = rc.first + 1; sy <= rc.last; ++sy) {
                const BYTE* p = pSrc + static_cast<size_t>(sy) * static_cast<size_t>(ss);
                for (LONG i = 0; i < ss; ++i) {
                    work[i] = kInk ? static_cast<BYTE>(work[i] | p[i]) : static_cast<BYTE>(work[i] & p[i]);
                }
            }
            pSrcRow = work.get();
        }

        for (LONG jb = 0; jb < cImageBytes && bx + jb < e; ++jb) {
            BYTE v = F;
            for (LONG bit = 0; bit < 8; ++bit) {
                const LONG l = jb * 8 + bit;
                if (l >= nCols) break; // the source row ended: the rest is white
                const Cover& cc = cols[l];
                bool bInk = IsInk<kInk>(pSrcRow, cc.first);
                for (LONG k = cc.first + 1; !bInk && k <= cc.last; ++k) bInk = IsInk<kInk>(pSrcRow, k);
                if (bInk) {
                    const BYTE m = static_cast<BYTE>(0x80 >> bit);
                    v = kInk ? static_cast<BYTE>(v | m) : static_cast<BYTE>(v & ~m);
                }
            }
            pRow[bx + jb] = v;
        }
        if (iPosterCount > 1) {
            const LONG from = std::min(bx + cImageBytes, e);
            std::memset(pRow + from, F, static_cast<size_t>(ts - from));
        }
    }
    fillRows(by + nRows, th);

    // Shrunk without centring: the image goes to the end of each stored row,
    // which is the page's left side once the rows are mirrored.
    if (ry < 100 && !bCentring) {
        const LONG n = std::min(cImageBytes, ts);
        for (LONG yy = 0; yy < nRows; ++yy) {
            BYTE* pRow = pDst + static_cast<size_t>(by + yy) * cjRow;
            std::memmove(pRow + (ts - n), pRow, static_cast<size_t>(n));
            std::memset(pRow, F, static_cast<size_t>(ts - n));
        }
    }
    return 1;
}

} // namespace

INT Zooming_Page_Ink(const BYTE* pSrc, LONG sw, LONG sh, LONG ss, BYTE* pDst, LONG zw, LONG zh, LONG ts,
                     LONG tw, LONG th, LONG rx, LONG ry, BOOL bCentring, INT iPosterCount) {
    return ZoomingPage<true>(pSrc, sw, sh, ss, pDst, zw, zh, ts, tw, th, rx, ry, bCentring, iPosterCount);
}

INT Zooming_Page_White(const BYTE* pSrc, LONG sw, LONG sh, LONG ss, BYTE* pDst, LONG zw, LONG zh, LONG ts,
                       LONG tw, LONG th, LONG rx, LONG ry, BOOL bCentring, INT iPosterCount) {
    return ZoomingPage<false>(pSrc, sw, sh, ss, pDst, zw, zh, ts, tw, th, rx, ry, bCentring, iPosterCount);
}

INT Zooming_Page_100(const BYTE* pSrc, LONG sw, LONG sh, LONG ss, BYTE* pDst, LONG tw, LONG th, LONG ts,
                     BOOL bCentring) {
    if (!pDst || ts <= 0 || th <= 0) return 1;
    const size_t cjRow = static_cast<size_t>(ts);
    if (!pSrc || ss <= 0 || sh < 0) sh = 0;
    LONG bx = 0, by = 0;
    if (bCentring) {
        bx = sw < tw ? (tw - sw) / 16 : 0;
        by = sh < th ? (th - sh) / 2 : 0;
    }
    bx = std::min(std::max<LONG>(bx, 0), ts);
    by = std::min(std::max<LONG>(by, 0), th);
    std::memset(pDst, 0xFF, static_cast<size_t>(by) * cjRow);
    LONG yt = by;
    const LONG n = std::min(ss, ts - bx);
    for (LONG ys = 0; ys < sh && yt < th; ++ys, ++yt) {
        BYTE* pRow = pDst + static_cast<size_t>(yt) * cjRow;
        std::memset(pRow, 0xFF, static_cast<size_t>(bx));
        std::memcpy(pRow + bx, pSrc + static_cast<size_t>(ys) * static_cast<size_t>(ss),
                    static_cast<size_t>(n));
        std::memset(pRow + bx + n, 0xFF, static_cast<size_t>(ts - bx - n));
    }
    if (yt < th)
        std::memset(pDst + static_cast<size_t>(yt) * cjRow, 0xFF, static_cast<size_t>(th - yt) * cjRow);
    return 1;
}
