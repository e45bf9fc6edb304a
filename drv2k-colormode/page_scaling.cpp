// Page scaling: the integer zoom analyser in both bit conventions, gathered a
// target byte at a time, and the plain page copy.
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

// Spare bytes after a work row, so that a 64-bit window never reads past it.
constexpr size_t kPad = 8;

inline uint32_t Load32(const BYTE* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

inline uint64_t Load64(const BYTE* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}

// How one target byte is gathered from a work row (1 = ink): a 64-bit window
// from byte lByte holds all its source pixels, and eight masks pick each
// pixel's. With rx >= 100 every pixel takes one source pixel within the
// window's first byte, so a 256-entry table per pattern of advances makes
// the byte in one look-up; shrunk to 50 % or more, every pixel is one source
// pixel or a pair, and three look-ups over a 24-bit window make it. Bytes
// whose pixels span more than the window are gathered bit by bit.
enum class Gather : BYTE { White, Table, Pairs, Masks, Bits };
struct ByteMap {
    LONG lByte;
    BYTE shift;
    Gather how;
    BYTE pattern; // Table: bit b set when pixel b + 1 takes the next source
                  // pixel; Pairs: the index of its PairTable
};

// One pattern of a Pairs byte: pixel b takes window bit p[b] (0 = first) and,
// when len[b] is 2, the bit after it; len 0 is a pixel past the source's end.
// m2 marks the pairs' first bits, where the second is ORed in before the
// look-ups of the window's three bytes.
struct PairTable {
    BYTE p[8];
    BYTE len[8];
    uint32_t m2;
    BYTE t[3][256];
};
constexpr int kMaxPairTables = 64; // a ratio in percent repeats every 25 bytes

void BuildPairTable(PairTable* pt) {
    pt->m2 = 0;
    for (int b = 0; b < 8; ++b)
        if (pt->len[b] == 2) pt->m2 |= uint32_t{1} << (31 - pt->p[b]);
    for (int c = 0; c < 3; ++c)
        for (int x = 0; x < 256; ++x) {
            BYTE v = 0;
            for (int b = 0; b < 8; ++b)
                if (pt->len[b] != 0 && pt->p[b] / 8 == c && ((x >> (7 - pt->p[b] % 8)) & 1))
                    v |= static_cast<BYTE>(0x80 >> b);
            pt->t[c][x] = v;
        }
}

// The table of one Table pattern: pixel b takes window bit offs[b] (0 =
// first), each offset the one before it or the next.
void BuildPatternTable(BYTE pattern, BYTE* pTable) {
    int offs[8];
    offs[0] = 0;
    for (int b = 1; b < 8; ++b) offs[b] = offs[b - 1] + ((pattern >> (b - 1)) & 1);
    for (int w = 0; w < 256; ++w) {
        BYTE v = 0;
        for (int b = 0; b < 8; ++b)
            if ((w >> (7 - offs[b])) & 1) v |= static_cast<BYTE>(0x80 >> b);
        pTable[w] = v;
    }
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
    // Image bytes written per row: those inside both the zoomed width and E.
    const LONG nOut = std::max<LONG>(0, std::min(cImageBytes, e - bx));
    // Only the bytes holding the sw pixels are read (a poster tile's row may
    // end before ss bytes are left in its source).
    const size_t cjSrc = (static_cast<size_t>(sw) + 7) / 8;

    const size_t nPix = static_cast<size_t>(nOut) * 8;
    std::unique_ptr<Cover[]> cols(new (std::nothrow) Cover[nPix + 1]);
    std::unique_ptr<Cover[]> rows(new (std::nothrow) Cover[static_cast<size_t>(zh) + 1]);
    std::unique_ptr<BYTE[]> work(new (std::nothrow) BYTE[cjSrc + kPad]);
    std::unique_ptr<ByteMap[]> maps(new (std::nothrow) ByteMap[static_cast<size_t>(nOut) + 1]);
    std::unique_ptr<uint64_t[]> masks(new (std::nothrow) uint64_t[nPix + 1]);
    if (!cols || !rows || !work || !maps || !masks) {
        fillRows(0, th);
        return 1;
    }
    const LONG nCols = BuildCover(rx, sw, static_cast<LONG>(nPix), cols.get());
    const LONG nRows = BuildCover(ry, sh, zh, rows.get());

    // Per target byte: where its source pixels lie and how to gather them.
    std::unique_ptr<BYTE[]> tables;
    bool bPatternBuilt[128] = {};
    std::unique_ptr<PairTable[]> pairs;
    int nPairs = 0;
    for (LONG jb = 0; jb < nOut; ++jb) {
        ByteMap& m = maps[jb];
        m = ByteMap{0, 0, Gather::White, 0};
        const LONG l0 = jb * 8;
        if (l0 >= nCols) continue; // the source row ended: white
        const LONG lEnd = std::min<LONG>(l0 + 8, nCols);
        const LONG f = cols[l0].first;
        m.lByte = f >> 3;
        m.shift = static_cast<BYTE>(f & 7);
        const int64_t span = int64_t{m.shift} + cols[lEnd - 1].last - f + 1;
        if (span > 64) {
            m.how = Gather::Bits;
            continue;
        }
        bool bSingles = true, bPairs = true;
        BYTE pattern = 0;
        PairTable key{};
        for (LONG l = l0; l < l0 + 8; ++l) {
            uint64_t mask = 0;
            if (l < lEnd) {
                const int p0 = m.shift + static_cast<int>(cols[l].first - f);
                const int p1 = m.shift + static_cast<int>(cols[l].last - f);
                mask = (~uint64_t{0} >> p0) & (~uint64_t{0} << (63 - p1));
                if (p1 != p0) bSingles = false;
                if (p1 - p0 > 1 || p0 > 23) {
                    bPairs = false;
                } else {
                    key.p[l - l0] = static_cast<BYTE>(p0);
                    key.len[l - l0] = static_cast<BYTE>(p1 - p0 + 1);
                }
                if (l > l0) {
                    const LONG step = cols[l].first - cols[l - 1].first;
                    if (step > 1) bSingles = false;
                    if (step == 1) pattern |= static_cast<BYTE>(1 << (l - l0 - 1));
                }
            } else {
                bSingles = false; // pixels past the source's end stay white
            }
            masks[static_cast<size_t>(l)] = mask;
        }
        m.how = Gather::Masks;
        if (bSingles) { // eight pixels, each the same source pixel or the next
            if (!tables) tables.reset(new (std::nothrow) BYTE[128 * 256]);
            if (tables) {
                if (!bPatternBuilt[pattern]) {
                    BuildPatternTable(pattern, tables.get() + size_t{pattern} * 256);
                    bPatternBuilt[pattern] = true;
                }
                m.how = Gather::Table;
                m.pattern = pattern;
            }
        } else if (bPairs) {
            if (!pairs) pairs.reset(new (std::nothrow) PairTable[kMaxPairTables]);
            int i = 0;
            auto same = [&](const PairTable& t) {
                return std::memcmp(t.p, key.p, sizeof key.p) == 0 &&
                       std::memcmp(t.len, key.len, sizeof key.len) == 0;
            };
            while (pairs && i < nPairs && !same(pairs[i])) ++i;
            if (pairs && i == nPairs && nPairs < kMaxPairTables) {
                pairs[i] = key;
                BuildPairTable(&pairs[i]);
                ++nPairs;
            }
            if (pairs && i < nPairs) {
                m.how = Gather::Pairs;
                m.pattern = static_cast<BYTE>(i);
            }
        }
    }

    fillRows(0, by);
    for (LONG yy = 0; yy < nRows; ++yy) {
        BYTE* pRow = pDst + static_cast<size_t>(by + yy) * cjRow;
        std::memset(pRow, F, static_cast<size_t>(std::min(bx, ts)));
        BYTE* pOut = pRow + std::min(bx, ts);
        const Cover& rc = rows[yy];

        if (yy > 0 && rc.first == rows[yy - 1].first && rc.last == rows[yy - 1].last) {
            // Enlarged: the same source row again makes the same image bytes.
            if (nOut > 0) std::memcpy(pOut, pOut - cjRow, static_cast<size_t>(nOut));
        } else {
            // The work row: the source rows this target row covers, ink = 1,
            // ink of any of them wins.
            BYTE* w = work.get();
            const BYTE* p = pSrc + static_cast<size_t>(rc.first) * static_cast<size_t>(ss);
            BYTE any = 0;
            for (size_t i = 0; i < cjSrc; ++i) any |= w[i] = kInk ? p[i] : static_cast<BYTE>(~p[i]);
            for (LONG sy = rc.first + 1; sy <= rc.last; ++sy) {
                p = pSrc + static_cast<size_t>(sy) * static_cast<size_t>(ss);
                for (size_t i = 0; i < cjSrc; ++i) any |= w[i] |= kInk ? p[i] : static_cast<BYTE>(~p[i]);
            }
            std::memset(w + cjSrc, 0, kPad);

            if (any == 0) {
                if (nOut > 0) std::memset(pOut, F, static_cast<size_t>(nOut));
            } else {
                for (LONG jb = 0; jb < nOut; ++jb) {
                    const ByteMap& m = maps[jb];
                    BYTE v = 0;
                    switch (m.how) {
                    case Gather::White:
                        break;
                    case Gather::Table: {
                        const BYTE win =
                            static_cast<BYTE>(((w[m.lByte] << 8 | w[m.lByte + 1]) << m.shift) >> 8);
                        v = tables[size_t{m.pattern} * 256 + win];
                        break;
                    }
                    case Gather::Pairs: {
                        const uint32_t win = Load32(w + m.lByte);
                        if (win == 0) break;
                        const PairTable& pt = pairs[m.pattern];
                        const uint32_t z = win | ((win << 1) & pt.m2);
                        v = static_cast<BYTE>(pt.t[0][z >> 24] | pt.t[1][(z >> 16) & 0xFF] |
                                              pt.t[2][(z >> 8) & 0xFF]);
                        break;
                    }
                    case Gather::Masks: {
                        const uint64_t win = Load64(w + m.lByte);
                        if (win == 0) break;
                        const uint64_t* pm = &masks[static_cast<size_t>(jb) * 8];
                        for (int b = 0; b < 8; ++b) v |= static_cast<BYTE>(((win & pm[b]) != 0) << (7 - b));
                        break;
                    }
                    case Gather::Bits:
                        for (LONG b = 0; b < 8; ++b) {
                            const LONG l = jb * 8 + b;
                            if (l >= nCols) break;
                            for (LONG k = cols[l].first; k <= cols[l].last; ++k) {
                                if ((w[k >> 3] >> (7 - (k & 7))) & 1) {
                                    v |= static_cast<BYTE>(0x80 >> b);
                                    break;
                                }
                            }
                        }
                        break;
                    }
                    pOut[jb] = kInk ? v : static_cast<BYTE>(~v);
                }
            }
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
