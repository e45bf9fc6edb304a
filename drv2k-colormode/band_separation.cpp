// The pixel work of the monochrome and colour band separation: pure, it
// knows neither the device nor the page.
#include "band_separation.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "bit_block.h"
#include "shared/dither.h"

namespace {

constexpr uint64_t kAllOnes = ~uint64_t{0};

// Plane rows are bit 7 first: a row read as big-endian 64-bit words is one
// long bit string, first pixel in the most significant bit.
inline uint64_t LoadBE64(const BYTE* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}

inline void StoreBE64(BYTE* p, uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

// Word j of a row of cjRow bytes (the last word of a row whose length is not a
// multiple of 8 bytes is cut; its missing low bytes read as bFill).
inline uint64_t LoadRowWord(const BYTE* pRow, DWORD cjRow, DWORD j, BYTE bFill) {
    const DWORD off = j * 8;
    if (off + 8 <= cjRow) return LoadBE64(pRow + off);
    BYTE tmp[8];
    std::memset(tmp, bFill, 8);
    std::memcpy(tmp, pRow + off, cjRow - off);
    return LoadBE64(tmp);
}

inline void StoreRowWord(BYTE* pRow, DWORD cjRow, DWORD j, uint64_t v) {
    const DWORD off = j * 8;
    if (off + 8 <= cjRow) {
        StoreBE64(pRow + off, v);
        return;
    }
    BYTE tmp[8];
    StoreBE64(tmp, v);
    std::memcpy(pRow + off, tmp, cjRow - off);
}

inline uint64_t BitReverse64(uint64_t v) {
    v = __builtin_bswap64(v);
    v = ((v >> 1) & 0x5555555555555555ull) | ((v & 0x5555555555555555ull) << 1);
    v = ((v >> 2) & 0x3333333333333333ull) | ((v & 0x3333333333333333ull) << 2);
    v = ((v >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((v & 0x0F0F0F0F0F0F0F0Full) << 4);
    return v;
}

// 64 pixels of a row from pixel iFirst on, the first in the top bit; pixels
// outside 0 .. lWidth - 1 read as bFill.
inline uint64_t PixelsAt(const BYTE* pRow, LONG lWidth, int64_t iFirst, BYTE bFill) {
    if (iFirst >= 0 && iFirst + 64 <= lWidth) {
        const BYTE* p = pRow + (iFirst >> 3);
        const unsigned r = static_cast<unsigned>(iFirst & 7);
        if (r == 0) {
            uint64_t v;
            std::memcpy(&v, p, 8); // bytes up to pixel iFirst + 63 are in the row
            if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
            return v;
        }
        // 9 bytes cover the 64 pixels; the 9th is in the row as iFirst + 64 <= lWidth.
        return (LoadBE64(p) << r) | (static_cast<uint64_t>(p[8]) >> (8 - r));
    }
    if (iFirst < 0 && iFirst > -64 && lWidth >= 64) {
        // The row's first pixels, after 64 - n pixels of fill.
        const unsigned n = static_cast<unsigned>(iFirst + 64);
        const uint64_t fill = (bFill & 1) ? ~uint64_t{0} << n : 0;
        return (PixelsAt(pRow, lWidth, 0, bFill) >> (64 - n)) | fill;
    }
    uint64_t v = 0;
    for (int i = 0; i < 64; ++i) {
        const int64_t x = iFirst + i;
        const bool bit = (x >= 0 && x < lWidth) ? (pRow[x >> 3] >> (7 - (x & 7))) & 1 : (bFill & 1);
        v = (v << 1) | static_cast<uint64_t>(bit);
    }
    return v;
}

// Mask of the real pixels in the row's byte that holds pixel lWidth - 1.
inline BYTE LastByteMask(LONG lWidth) {
    const int n = static_cast<int>(lWidth & 7);
    return n == 0 ? 0xFF : static_cast<BYTE>(0xFF << (8 - n));
}

// The thickening rule over the stored plane, on band-sense bits (0 = black),
// writing plane-sense bits (1 = toner). Per byte the rule is
//   level 1: t = b & K & ((b >> 1) | 0x80) & P1
//   level 2: t = b & K & ((b >> 1) | 0x80) & ((b >> 2) | 0xC0) & P2 & P1 & ((P1 >> 1) | 0x80)
// with the carry K bringing the previous byte's last pixels in: that is the
// row shifted by one and two pixels, done here on 64-bit words; only the pixel
// above and to the left stays within its byte. P1 and P2 hold the previous
// rows' band-sense words, white at the start of every band.
template <int kLevel>
void ThickenRows(BYTE* pPlane, DWORD cjRow, LONG cRows, LONG lWidth, uint64_t* pP1, uint64_t* pP2) {
    const DWORD cWords = (cjRow + 7) / 8;
    const DWORD iLast = static_cast<DWORD>((lWidth - 1) / 8);
    const BYTE bLastMask = LastByteMask(lWidth);
    for (LONG r = 0; r < cRows; ++r) {
        BYTE* pRow = pPlane + static_cast<size_t>(r) * cjRow;
        uint64_t low2 = 3; // the previous word's last two pixels, white at the row start
        for (DWORD j = 0; j < cWords; ++j) {
            const uint64_t b = LoadRowWord(pRow, cjRow, j, 0xFF);
            uint64_t t = b;
            if constexpr (kLevel >= 1) {
                const uint64_t shr1 = (b >> 1) | ((low2 & 1) << 63);
                const uint64_t p1 = pP1[j];
                t = b & shr1 & p1;
                if constexpr (kLevel == 2) {
                    const uint64_t shr2 = (b >> 2) | (low2 << 62);
                    const uint64_t p1Left = ((p1 >> 1) & 0x7F7F7F7F7F7F7F7Full) | 0x8080808080808080ull;
                    t &= shr2 & pP2[j] & p1Left;
                    pP2[j] = p1;
                }
                pP1[j] = b;
                low2 = b & 3;
            }
            StoreRowWord(pRow, cjRow, j, ~t);
        }
        // Thickening must not spill toner into the row's padding.
        pRow[iLast] &= bLastMask;
        for (DWORD i = iLast + 1; i < cjRow; ++i) pRow[i] = 0;
    }
}

// Plane row r of a tall monochrome band is band column r: 8 x 8 blocks, 8
// band bytes across at a time, so that both sides are walked in cache lines.
void TransposeMonoBand(const BYTE* pBand, DWORD cjBandRow, LONG cx, LONG cRowsPresent, LONG cy, BYTE* pPlane,
                       DWORD cjRow) {
    const LONG cBandBytes = (cx + 7) / 8;
    for (LONG j0 = 0; j0 < cBandBytes; j0 += 8) {
        const LONG nj = cBandBytes - j0 < 8 ? cBandBytes - j0 : 8;
        for (LONG c0 = 0; c0 < cy; c0 += 8) {
            BYTE rows[8][8];
            for (LONG i = 0; i < 8; ++i) {
                const LONG y = c0 + i;
                if (y < cRowsPresent) {
                    std::memcpy(rows[i], pBand + static_cast<size_t>(y) * cjBandRow + j0,
                                static_cast<size_t>(nj));
                } else {
                    std::memset(rows[i], 0xFF, 8); // past the band: white
                }
            }
            for (LONG jj = 0; jj < nj; ++jj) {
                BYTE in[8], out[8];
                for (LONG i = 0; i < 8; ++i) in[i] = rows[i][jj];
                Transpose8(in, out);
                const LONG r0 = (j0 + jj) * 8;
                for (LONG k = 0; k < 8 && r0 + k < cx; ++k) {
                    pPlane[static_cast<size_t>(r0 + k) * cjRow + (c0 >> 3)] = out[k];
                }
            }
        }
    }
}

// Channels of a pixel named for the colour mode: the colour channel C, and the
// larger and smaller of the other two.
struct Channels {
    int c, mx, mn;
};

inline Channels NameChannels(int r, int g, int b, INT iColorMode) {
    if (iColorMode == 1) {
        return r > b ? Channels{g, r, b} : Channels{g, b, r};
    }
    return g > b ? Channels{r, g, b} : Channels{r, b, g};
}

inline bool IsColorHued(int g, int b, const Channels& ch, INT iColorMode) {
    if (ch.c <= ch.mx) return false;
    const int h = ((ch.mx - ch.mn) * 60) / (ch.c - ch.mn);
    if (iColorMode == 1) return h <= 50;
    return h <= 30 || (h <= 50 && b >= g);
}

inline int Luminance(int r, int g, int b) {
    return (r * 76 + g * 150 + b * 30) >> 8;
}

// Decision on contrast-adjusted channels.
inline PIXELDECISION Classify(int r, int g, int b, INT iColorMode) {
    const Channels ch = NameChannels(r, g, b, iColorMode);
    const BYTE bLum = static_cast<BYTE>(Luminance(r, g, b));
    if (!IsColorHued(g, b, ch, iColorMode)) return {PixelInk::Black, bLum};
    const int l = (((ch.c + ch.mn) >> 1) * 240) / 255;
    const int s =
        l < 120 ? ((ch.c - ch.mn) * 240) / (ch.c + ch.mn) : ((ch.c - ch.mn) * 240) / (510 - ch.c - ch.mn);
    if ((l >= 40 && l <= 200 && l + s >= 200) || (l > 120 && s - 90 >= l - 120)) {
        return {PixelInk::Color, static_cast<BYTE>(ch.c - ch.mn)};
    }
    return {PixelInk::Black, bLum};
}

inline uint32_t PixelKey(const BYTE* p) {
    return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}
constexpr uint32_t kNoKey = 0xFFFFFFFFu; // no pixel has it

inline bool AllWhite8(const BYTE* p) {
    uint64_t w[3];
    std::memcpy(w, p, 24);
    return (w[0] & w[1] & w[2]) == kAllOnes;
}

inline bool AllWhite32(const BYTE* p) {
    uint64_t w[12];
    std::memcpy(w, p, 96);
    uint64_t a = w[0];
    for (int i = 1; i < 12; ++i) a &= w[i];
    return a == kAllOnes;
}

// Eight pixels of one colour: the 24 bytes repeat with a period of 3.
inline bool SameColor8(const BYTE* p) {
    uint64_t a, b;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 3, 8);
    if (a != b) return false;
    std::memcpy(&a, p + 8, 8);
    std::memcpy(&b, p + 11, 8);
    if (a != b) return false;
    std::memcpy(&a, p + 13, 8);
    std::memcpy(&b, p + 16, 8);
    return a == b;
}

// The decisions of one band. Each colour's decision is worked out once and
// kept as its dither patterns: for each threshold row, the toner bits of a
// byte of eight pixels of that colour (pixels i and i + 4 of a byte share a
// threshold column, as every byte starts at a column that is a multiple of 8).
// A run of eight pixels of one colour then gets its two plane bytes at once,
// other pixels one bit each, with no comparison per pixel.
class RowDecider {
public:
    explicit RowDecider(const COLORSEPARATION& sep) : sep_(sep) {
        for (Entry& e : cache_) e.key = kNoKey;
        for (SnapEntry& e : snapCache_) e.key = kNoKey;
    }

    // Band row y (cx pixels at pRow) into cx bits of black and colour, bit 7
    // first, on rows that the caller cleared: white pixels are not written.
    // pSnapRow: the snapshot at the row's offset and the bytes of it that
    // exist from there (0: no re-test).
    void Row(const BYTE* pRow, LONG cx, LONG y, const BYTE* pSnapRow, size_t cjSnapRow, BYTE* pBlack,
             BYTE* pColor) {
        const int ty = static_cast<int>(y & 3);
        const bool bReTest = pSnapRow && cjSnapRow >= 3;
        for (LONG x0 = 0; x0 < cx; x0 += 8) {
            const LONG n = cx - x0 < 8 ? cx - x0 : 8;
            const BYTE* p = pRow + static_cast<size_t>(x0) * 3;
            if (n == 8) {
                if (AllWhite8(p)) {
                    // A white run costs little more than reading it.
                    LONG x1 = x0 + 8;
                    while (x1 + 32 <= cx && AllWhite32(pRow + static_cast<size_t>(x1) * 3)) x1 += 32;
                    while (x1 + 8 <= cx && AllWhite8(pRow + static_cast<size_t>(x1) * 3)) x1 += 8;
                    x0 = x1 - 8;
                    continue;
                }
                if (SameColor8(p)) {
                    const Entry& e = Lookup(p);
                    // Pixels still as they were when text was last drawn need
                    // no re-test: a colour pixel is colour-hued there too.
                    const size_t off = static_cast<size_t>(x0) * 3;
                    if (!(bReTest && e.bColor) ||
                        (off + 24 <= cjSnapRow && std::memcmp(pSnapRow + off, p, 24) == 0)) {
                        pBlack[x0 >> 3] = e.black[ty];
                        pColor[x0 >> 3] = e.color[ty];
                        // While the run of this colour goes on, each further
                        // byte is the same (no re-test to ask for).
                        if (!(bReTest && e.bColor)) {
                            while (x0 + 16 <= cx && std::memcmp(p + 24, p, 24) == 0) {
                                x0 += 8;
                                p += 24;
                                pBlack[x0 >> 3] = e.black[ty];
                                pColor[x0 >> 3] = e.color[ty];
                            }
                        }
                        continue;
                    }
                }
            }
            BYTE bBlack = 0, bColor = 0;
            for (LONG i = 0; i < n; ++i, p += 3) {
                const Entry& e = Lookup(p); // white has empty patterns: no branch for it
                const BYTE m = static_cast<BYTE>(0x80 >> i);
                bBlack |= e.black[ty] & m;
                bColor |= e.color[ty] & m;
                if (bReTest && e.bColor) {
                    // Where the pixel was dark and not colour-hued when text was
                    // last drawn, black toner stays under the colour.
                    const size_t off = static_cast<size_t>(x0 + i) * 3;
                    if (off + 3 <= cjSnapRow) {
                        const int lum = SnapshotLuminance(pSnapRow + off);
                        if (lum >= 0 && lum <= vmk::DitherMatrix4x4[ty][i & 3]) bBlack |= m;
                    }
                }
            }
            pBlack[x0 >> 3] = bBlack;
            pColor[x0 >> 3] = bColor;
        }
    }

private:
    struct Entry {
        uint32_t key;
        BYTE black[4];
        BYTE color[4];
        bool bColor;
    };
    struct SnapEntry {
        uint32_t key;
        int lum; // -1: colour-hued
    };

    static constexpr int kSlotBits = 10;
    static size_t Slot(uint32_t key) {
        return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits));
    }

    const Entry& Lookup(const BYTE* p) {
        const uint32_t key = PixelKey(p);
        Entry& e = cache_[Slot(key)];
        if (e.key != key) {
            e.key = key;
            const PIXELDECISION d = DecideColorPixel(p[0], p[1], p[2], sep_);
            e.bColor = d.ink == PixelInk::Color;
            for (int ty = 0; ty < 4; ++ty) {
                BYTE b4 = 0, c4 = 0;
                for (int i = 0; i < 4; ++i) {
                    const BYTE t = vmk::DitherMatrix4x4[ty][i];
                    const BYTE m = static_cast<BYTE>(0x8 >> i);
                    if (d.ink == PixelInk::Black && d.bValue <= t) b4 |= m;
                    if (d.ink == PixelInk::Color && d.bValue >= t) c4 |= m;
                }
                e.black[ty] = static_cast<BYTE>(b4 << 4 | b4);
                e.color[ty] = static_cast<BYTE>(c4 << 4 | c4);
            }
        }
        return e;
    }

    // The text re-test: the luminance of a snapshot pixel that is not
    // colour-hued, or -1 when it is hued.
    int SnapshotLuminance(const BYTE* p) {
        const uint32_t key = PixelKey(p);
        SnapEntry& e = snapCache_[Slot(key)];
        if (e.key != key) {
            e.key = key;
            int r = p[0], g = p[1], b = p[2];
            if (sep_.pbContrast) {
                r = sep_.pbContrast[r];
                g = sep_.pbContrast[g];
                b = sep_.pbContrast[b];
            }
            const Channels ch = NameChannels(r, g, b, sep_.iColorMode);
            e.lum = IsColorHued(g, b, ch, sep_.iColorMode) ? -1 : Luminance(r, g, b);
        }
        return e.lum;
    }

    const COLORSEPARATION& sep_;
    Entry cache_[1 << kSlotBits];
    SnapEntry snapCache_[1 << kSlotBits];
};

} // namespace

BOOL GetBandPlane(LONG cx, LONG cy, BANDPLANE* pPlane) {
    if (!pPlane || cx <= 0 || cy <= 0 || cx > kMaxBandSide || cy > kMaxBandSide) return FALSE;
    pPlane->bTall = cy >= cx;
    pPlane->lWidth = pPlane->bTall ? cy : cx;
    pPlane->lRows = pPlane->bTall ? cx : cy;
    pPlane->cjRow = PlaneRowBytes(pPlane->lWidth);
    return TRUE;
}

void MirrorPlaneRow(const BYTE* pSrc, BYTE* pDst, DWORD cjRow, LONG lWidth, BYTE bFill) {
    // Word j of the result is pixels lWidth - 64 (j + 1) .. lWidth - 1 - 64 j
    // of the source, bit-reversed; pixels before the row's start are the fill.
    const DWORD cWords = (cjRow + 7) / 8;
    for (DWORD j = 0; j < cWords; ++j) {
        const int64_t iFirst = static_cast<int64_t>(lWidth) - 64 * (static_cast<int64_t>(j) + 1);
        StoreRowWord(pDst, cjRow, j, BitReverse64(PixelsAt(pSrc, lWidth, iFirst, bFill)));
    }
}

BOOL SeparateMonoBand(std::span<const BYTE> band, LONG cx, LONG cy, INT iBrightness, std::span<BYTE> plane) {
    BANDPLANE bp{};
    if (!GetBandPlane(cx, cy, &bp) || plane.size() < bp.Bytes()) return FALSE;
    const DWORD cjBandRow = MonoBandRowBytes(cx);
    const size_t cRowsAvail = band.size() / cjBandRow;
    const LONG cRowsPresent = cRowsAvail < static_cast<size_t>(cy) ? static_cast<LONG>(cRowsAvail) : cy;
    BYTE* pPlane = plane.data();

    // Copy into the plane, still 1 = white; missing band rows stay white.
    if (!bp.bTall) {
        for (LONG r = 0; r < cy; ++r) {
            BYTE* pDst = pPlane + static_cast<size_t>(r) * bp.cjRow;
            if (r < cRowsPresent) {
                MirrorPlaneRow(band.data() + static_cast<size_t>(r) * cjBandRow, pDst, bp.cjRow, cx, 0xFF);
            } else {
                std::memset(pDst, 0xFF, bp.cjRow);
            }
        }
    } else {
        // Band rows past cy come in white; the plane's padding is cleared below.
        std::memset(pPlane, 0xFF, bp.Bytes());
        TransposeMonoBand(band.data(), cjBandRow, cx, cRowsPresent, cy, pPlane, bp.cjRow);
    }

    const size_t cWords = (bp.cjRow + 7) / 8;
    std::unique_ptr<uint64_t[]> prev(new (std::nothrow) uint64_t[2 * cWords]);
    if (!prev) return FALSE;
    for (size_t i = 0; i < 2 * cWords; ++i) prev[i] = kAllOnes;
    uint64_t* pP1 = prev.get();
    uint64_t* pP2 = prev.get() + cWords;
    switch (iBrightness) {
    case 1:
        ThickenRows<1>(pPlane, bp.cjRow, bp.lRows, bp.lWidth, pP1, pP2);
        break;
    case 2:
        ThickenRows<2>(pPlane, bp.cjRow, bp.lRows, bp.lWidth, pP1, pP2);
        break;
    default: // 0, and values the dialogs never offer: no thickening
        ThickenRows<0>(pPlane, bp.cjRow, bp.lRows, bp.lWidth, pP1, pP2);
        break;
    }
    return TRUE;
}

void BuildContrastTable(double dGamma, BYTE abTable[256]) {
    for (int v = 0; v < 256; ++v) {
        const double d = std::pow(v / 255.0, dGamma) * 255.0;
        // pow(0, 0) is 1: a gamma of 0 turns every channel white.
        abTable[v] = !(d > 0.0) ? 0 : d >= 255.0 ? 255 : static_cast<BYTE>(d);
    }
}

PIXELDECISION DecideColorPixel(BYTE bRed, BYTE bGreen, BYTE bBlue, const COLORSEPARATION& sep) {
    if (bRed == 255 && bGreen == 255 && bBlue == 255) return {PixelInk::White, 0};
    int r = bRed, g = bGreen, b = bBlue;
    if (sep.pbContrast) {
        r = sep.pbContrast[r];
        g = sep.pbContrast[g];
        b = sep.pbContrast[b];
    }
    return Classify(r, g, b, sep.iColorMode);
}

BOOL SeparateColorBand(std::span<const BYTE> band, LONG cx, LONG cy, const COLORSEPARATION& sep,
                       std::span<const BYTE> snapshot, std::span<BYTE> blackPlane,
                       std::span<BYTE> colorPlane) {
    BANDPLANE bp{};
    if (!GetBandPlane(cx, cy, &bp) || blackPlane.size() < bp.Bytes() || colorPlane.size() < bp.Bytes()) {
        return FALSE;
    }
    const DWORD cjBandRow = ColorBandRowBytes(cx);
    // A row counts when its pixels are all there (the row's padding may be cut).
    const size_t cjPixels = static_cast<size_t>(cx) * 3;
    size_t cRowsAvail = band.size() >= cjPixels ? (band.size() - cjPixels) / cjBandRow + 1 : 0;
    if (cRowsAvail > static_cast<size_t>(cy)) cRowsAvail = static_cast<size_t>(cy);
    const LONG cRowsPresent = static_cast<LONG>(cRowsAvail);

    RowDecider decider(sep);
    // The snapshot bytes from band row y's offset on (0 past its end).
    auto snapRow = [&](LONG y, size_t* pcj) -> const BYTE* {
        const size_t off = static_cast<size_t>(y) * cjBandRow;
        *pcj = off < snapshot.size() ? snapshot.size() - off : 0;
        return *pcj ? snapshot.data() + off : nullptr;
    };
    auto bandRow = [&](LONG y) { return band.data() + static_cast<size_t>(y) * cjBandRow; };

    if (!bp.bTall) {
        // Plane (c, r) = band (c, r). The planes start white (padding and
        // the rows the band lacks stay so); each row writes its inked bytes.
        std::memset(blackPlane.data(), 0, bp.Bytes());
        std::memset(colorPlane.data(), 0, bp.Bytes());
        for (LONG y = 0; y < cRowsPresent; ++y) {
            size_t cjSnap = 0;
            const BYTE* pSnap = snapRow(y, &cjSnap);
            decider.Row(bandRow(y), cx, y, pSnap, cjSnap,
                        blackPlane.data() + static_cast<size_t>(y) * bp.cjRow,
                        colorPlane.data() + static_cast<size_t>(y) * bp.cjRow);
        }
        return TRUE;
    }
    std::memset(blackPlane.data(), 0, bp.Bytes());
    std::memset(colorPlane.data(), 0, bp.Bytes());

    // Plane (cy - 1 - y, x) = band (x, y): the eight band rows that make plane
    // byte column jb are decided as rows, then turned by 8 x 8 blocks.
    const DWORD cjBits = (static_cast<DWORD>(cx) + 7) / 8;
    std::unique_ptr<BYTE[]> bits(new (std::nothrow) BYTE[16 * static_cast<size_t>(cjBits)]);
    if (!bits) return FALSE;
    BYTE* pBlackBits = bits.get();
    BYTE* pColorBits = bits.get() + 8 * static_cast<size_t>(cjBits);
    const LONG cByteColumns = (cy + 7) / 8;
    for (LONG jb = 0; jb < cByteColumns; ++jb) {
        // Bit 7 - i of the byte is plane column 8 jb + i, band row cy - 1 - 8 jb - i.
        for (LONG i = 0; i < 8; ++i) {
            const LONG y = cy - 1 - 8 * jb - i;
            BYTE* pB = pBlackBits + static_cast<size_t>(i) * cjBits;
            BYTE* pC = pColorBits + static_cast<size_t>(i) * cjBits;
            if (y < 0 || y >= cRowsPresent) {
                std::memset(pB, 0, cjBits);
                std::memset(pC, 0, cjBits);
                continue;
            }
            size_t cjSnap = 0;
            const BYTE* pSnap = snapRow(y, &cjSnap);
            std::memset(pB, 0, cjBits);
            std::memset(pC, 0, cjBits);
            decider.Row(bandRow(y), cx, y, pSnap, cjSnap, pB, pC);
        }
        for (DWORD xb = 0; xb < cjBits; ++xb) {
            BYTE inB[8], inC[8], outB[8], outC[8];
            for (LONG i = 0; i < 8; ++i) {
                inB[i] = pBlackBits[static_cast<size_t>(i) * cjBits + xb];
                inC[i] = pColorBits[static_cast<size_t>(i) * cjBits + xb];
            }
            if ((inB[0] | inB[1] | inB[2] | inB[3] | inB[4] | inB[5] | inB[6] | inB[7] | inC[0] | inC[1] |
                 inC[2] | inC[3] | inC[4] | inC[5] | inC[6] | inC[7]) == 0) {
                continue;
            }
            Transpose8(inB, outB);
            Transpose8(inC, outC);
            for (LONG k = 0; k < 8 && static_cast<LONG>(xb) * 8 + k < cx; ++k) {
                const size_t off = static_cast<size_t>(xb * 8 + k) * bp.cjRow + static_cast<size_t>(jb);
                blackPlane[off] = outB[k];
                colorPlane[off] = outC[k];
            }
        }
    }
    return TRUE;
}
