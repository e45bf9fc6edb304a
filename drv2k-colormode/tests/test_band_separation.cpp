// Tests of the band separation: plane mapping, thickening, the colour
// decisions and the text re-test, against straightforward per-pixel models.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "band_separation.h"
#include "shared/dither.h"

namespace {

using Bytes = std::vector<BYTE>;

bool GetBit(const Bytes& b, size_t cjRow, LONG x, LONG y) {
    return (b[static_cast<size_t>(y) * cjRow + static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1;
}
void SetBit(Bytes& b, size_t cjRow, LONG x, LONG y, bool v) {
    BYTE& by = b[static_cast<size_t>(y) * cjRow + static_cast<size_t>(x / 8)];
    const BYTE m = static_cast<BYTE>(0x80 >> (x % 8));
    by = v ? static_cast<BYTE>(by | m) : static_cast<BYTE>(by & ~m);
}

// A monochrome band (1 = white) with random black pixels and random padding.
Bytes RandomMonoBand(LONG cx, LONG cy, unsigned seed, int blackPercent) {
    std::mt19937 rng(seed);
    Bytes band(MonoBandRowBytes(cx) * static_cast<size_t>(cy));
    for (auto& b : band) b = static_cast<BYTE>(rng());
    for (LONG y = 0; y < cy; ++y)
        for (LONG x = 0; x < cx; ++x)
            SetBit(band, MonoBandRowBytes(cx), x, y, static_cast<int>(rng() % 100) >= blackPercent);
    return band;
}

// A model of a monochrome band's mapping and its thickening written apart from
// the code, pixel by pixel in
// the sense of the stored plane.
Bytes ModelMonoPlane(const Bytes& band, LONG cx, LONG cy, int level) {
    BANDPLANE bp{};
    EXPECT_TRUE(GetBandPlane(cx, cy, &bp));
    auto black = [&](LONG c, LONG r) {
        if (c < 0 || r < 0) return false;
        const LONG x = bp.bTall ? r : cx - 1 - c;
        const LONG y = bp.bTall ? c : r;
        return !GetBit(band, MonoBandRowBytes(cx), x, y);
    };
    Bytes plane(bp.Bytes(), 0);
    for (LONG r = 0; r < bp.lRows; ++r) {
        for (LONG c = 0; c < bp.lWidth; ++c) {
            bool t = black(c, r);
            if (level >= 1) t = t || black(c - 1, r) || black(c, r - 1);
            if (level == 2)
                t = t || black(c - 2, r) || black(c, r - 2) || (c % 8 != 0 && black(c - 1, r - 1));
            SetBit(plane, bp.cjRow, c, r, t);
        }
    }
    return plane;
}

TEST(MonoBand, MatchesThePixelModelInBothOrientationsAndAllLevels) {
    struct Case {
        LONG cx, cy;
    } cases[] = {{37, 5}, {64, 8}, {100, 33}, {5, 37}, {8, 64}, {33, 100}, {1, 1}, {7, 7}, {9, 2}};
    unsigned seed = 1;
    for (const Case& c : cases) {
        for (int level = 0; level <= 2; ++level) {
            const Bytes band = RandomMonoBand(c.cx, c.cy, seed++, 10);
            BANDPLANE bp{};
            ASSERT_TRUE(GetBandPlane(c.cx, c.cy, &bp));
            Bytes plane(bp.Bytes(), 0xAA);
            ASSERT_TRUE(SeparateMonoBand(band, c.cx, c.cy, level, plane));
            EXPECT_EQ(plane, ModelMonoPlane(band, c.cx, c.cy, level))
                << c.cx << " x " << c.cy << " level " << level;
        }
    }
}

TEST(MonoBand, SingleBlackPixelThickensByLevel) {
    // A wide band of 64 x 4; plane column c = band column 63 - c.
    struct Case {
        int level;
        LONG c; // plane column of the black pixel, row 1
        int toner;
    } cases[] = {{0, 10, 1}, {1, 10, 3}, {2, 10, 6}, {2, 15, 5}, {7, 10, 1}, {-1, 10, 1}};
    for (const Case& k : cases) {
        Bytes band(8 * 4, 0xFF);
        SetBit(band, 8, 63 - k.c, 1, false);
        Bytes plane(8 * 4);
        ASSERT_TRUE(SeparateMonoBand(band, 64, 4, k.level, plane));
        int n = 0;
        for (BYTE b : plane) n += __builtin_popcount(b);
        EXPECT_EQ(n, k.toner) << "level " << k.level << " column " << k.c;
        EXPECT_TRUE(GetBit(plane, 8, k.c, 1));
    }
}

TEST(MonoBand, LastRowAndLastColumnDoNotSpreadOutOfTheBand) {
    // 36 x 3: plane rows of 8 bytes with 28 bits of padding.
    Bytes band(8 * 3, 0xFF);
    SetBit(band, 8, 0, 2, false); // band column 0 = plane column 35, the last
    Bytes plane(8 * 3);
    ASSERT_TRUE(SeparateMonoBand(band, 36, 3, 2, plane));
    int n = 0;
    for (BYTE b : plane) n += __builtin_popcount(b);
    EXPECT_EQ(n, 1); // nothing into the padding, nothing below the band
    EXPECT_TRUE(GetBit(plane, 8, 35, 2));
    // The next band starts afresh.
    Bytes next(8 * 3, 0xFF);
    ASSERT_TRUE(SeparateMonoBand(next, 36, 3, 2, plane));
    for (BYTE b : plane) EXPECT_EQ(b, 0);
}

TEST(MonoBand, MissingRowsAreWhiteAndBadGeometryIsRefused) {
    const Bytes band = RandomMonoBand(40, 6, 7, 50);
    Bytes plane(8 * 6);
    ASSERT_TRUE(SeparateMonoBand(std::span(band).first(8 * 2 + 3), 40, 6, 0, plane));
    for (LONG r = 2; r < 6; ++r)
        for (size_t i = 0; i < 8; ++i) EXPECT_EQ(plane[r * 8 + i], 0);
    EXPECT_FALSE(SeparateMonoBand(band, 0, 6, 0, plane));
    EXPECT_FALSE(SeparateMonoBand(band, 40, -1, 0, plane));
    EXPECT_FALSE(SeparateMonoBand(band, 40, 6, 0, std::span(plane).first(47)));
    EXPECT_FALSE(SeparateMonoBand(band, kMaxBandSide + 1, 6, 0, plane));
}

// Colour bands: R, G, B bytes, rows padded to 4 bytes.
Bytes UniformColorBand(LONG cx, LONG cy, BYTE r, BYTE g, BYTE b) {
    const DWORD cj = ColorBandRowBytes(cx);
    Bytes band(cj * static_cast<size_t>(cy), 0x5A);
    for (LONG y = 0; y < cy; ++y)
        for (LONG x = 0; x < cx; ++x) {
            BYTE* p = &band[y * cj + x * 3];
            p[0] = r, p[1] = g, p[2] = b;
        }
    return band;
}

struct Dots {
    int black = 0, color = 0;
};
Dots CountDots(const Bytes& black, const Bytes& color) {
    Dots d;
    for (BYTE b : black) d.black += __builtin_popcount(b);
    for (BYTE b : color) d.color += __builtin_popcount(b);
    return d;
}

// Toner dots of one 4 x 4 dither cell of a uniform colour.
Dots CellDots(BYTE r, BYTE g, BYTE b, const COLORSEPARATION& sep) {
    const Bytes band = UniformColorBand(4, 4, r, g, b);
    Bytes black(4 * 4), color(4 * 4);
    EXPECT_TRUE(SeparateColorBand(band, 4, 4, sep, {}, black, color));
    return CountDots(black, color);
}

TEST(ColorBand, DecisionTable) {
    BYTE curve05[256], curve2[256], curve1[256], curve0[256];
    BuildContrastTable(0.5, curve05);
    BuildContrastTable(2.0, curve2);
    BuildContrastTable(1.0, curve1);
    BuildContrastTable(0.0, curve0);
    struct Case {
        INT mode;
        const BYTE* curve;
        BYTE r, g, b;
        int black, color;
    } cases[] = {
        // Red mode, contrast off.
        {0, nullptr, 255, 255, 255, 0, 0},
        {0, nullptr, 0, 0, 0, 16, 0},
        {0, nullptr, 128, 128, 128, 8, 0},
        {0, nullptr, 255, 0, 0, 0, 16},
        {0, nullptr, 128, 0, 0, 0, 8},
        {0, nullptr, 60, 0, 0, 15, 0},
        {0, nullptr, 255, 128, 0, 0, 16},
        {0, nullptr, 255, 140, 0, 6, 0},
        {0, nullptr, 255, 0, 255, 9, 0},
        {0, nullptr, 255, 200, 200, 0, 3},
        {0, nullptr, 200, 180, 180, 0, 1},
        {0, nullptr, 240, 200, 220, 3, 0},
        // Green mode.
        {1, nullptr, 0, 255, 0, 0, 16},
        {1, nullptr, 255, 0, 0, 11, 0},
        {1, nullptr, 0, 0, 0, 16, 0},
        // The curve: 1.0 changes nothing, 0.0 whitens everything, white stays
        // white; below 1 lightens (128 -> 180), above 1 darkens (128 -> 64).
        {0, curve1, 128, 128, 128, 8, 0},
        {0, curve1, 128, 0, 0, 0, 8},
        {0, curve0, 0, 0, 0, 0, 0},
        {0, curve0, 255, 0, 0, 0, 0},
        {0, curve2, 255, 255, 255, 0, 0},
        {0, curve05, 128, 128, 128, 5, 0},
        {0, curve2, 128, 128, 128, 12, 0},
    };
    for (const Case& c : cases) {
        const Dots d = CellDots(c.r, c.g, c.b, COLORSEPARATION{c.mode, c.curve});
        EXPECT_EQ(d.black, c.black) << "mode " << c.mode << " " << int(c.r) << "," << int(c.g) << ","
                                    << int(c.b);
        EXPECT_EQ(d.color, c.color) << "mode " << c.mode << " " << int(c.r) << "," << int(c.g) << ","
                                    << int(c.b);
    }
}

TEST(ColorBand, ContrastCurveValues) {
    BYTE t[256];
    BuildContrastTable(0.5, t);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[128], 180); // sqrt(128/255) * 255 = 180.6
    EXPECT_EQ(t[255], 255);
    BuildContrastTable(0.0, t);
    EXPECT_EQ(t[0], 255);
    BuildContrastTable(3.0, t);
    EXPECT_EQ(t[128], 32); // (128/255)^3 * 255 = 32.25
}

// A model of a colour band's mapping written apart from the code, pixel by
// pixel, with the decisions and
// the dither of DecideColorPixel.
void ModelColorPlanes(const Bytes& band, LONG cx, LONG cy, const COLORSEPARATION& sep, Bytes& black,
                      Bytes& color) {
    BANDPLANE bp{};
    ASSERT_TRUE(GetBandPlane(cx, cy, &bp));
    black.assign(bp.Bytes(), 0);
    color.assign(bp.Bytes(), 0);
    const DWORD cj = ColorBandRowBytes(cx);
    for (LONG y = 0; y < cy; ++y)
        for (LONG x = 0; x < cx; ++x) {
            const BYTE* p = &band[y * cj + x * 3];
            const PIXELDECISION d = DecideColorPixel(p[0], p[1], p[2], sep);
            const BYTE t = vmk::DitherThreshold(x, y);
            const LONG c = bp.bTall ? cy - 1 - y : x;
            const LONG r = bp.bTall ? x : y;
            if (d.ink == PixelInk::Black && d.bValue <= t) SetBit(black, bp.cjRow, c, r, true);
            if (d.ink == PixelInk::Color && d.bValue >= t) SetBit(color, bp.cjRow, c, r, true);
        }
}

TEST(ColorBand, MatchesThePixelModelInBothOrientations) {
    const BYTE palette[][3] = {{255, 255, 255}, {255, 255, 255}, {0, 0, 0},     {255, 0, 0},
                               {128, 128, 128}, {200, 180, 180}, {255, 140, 0}, {0, 255, 0},
                               {30, 200, 40},   {240, 200, 220}, {128, 0, 0},   {90, 90, 250}};
    struct Case {
        LONG cx, cy;
        INT mode;
    } cases[] = {{37, 5, 0}, {37, 5, 1}, {5, 37, 0}, {5, 37, 1}, {16, 16, 0}, {9, 1, 0}, {1, 9, 1}};
    std::mt19937 rng(42);
    for (const Case& c : cases) {
        const DWORD cj = ColorBandRowBytes(c.cx);
        Bytes band(cj * static_cast<size_t>(c.cy), 0);
        for (LONG y = 0; y < c.cy; ++y)
            for (LONG x = 0; x < c.cx; ++x) {
                // Runs of a colour, as on real pages, with changes between them.
                const auto& col = palette[rng() % 3 == 0 ? rng() % 12 : (x / 3 + y) % 12];
                std::copy(col, col + 3, &band[y * cj + x * 3]);
            }
        const COLORSEPARATION sep{c.mode, nullptr};
        Bytes black, color, wantBlack, wantColor;
        ModelColorPlanes(band, c.cx, c.cy, sep, wantBlack, wantColor);
        black.assign(wantBlack.size(), 0xEE);
        color.assign(wantColor.size(), 0xEE);
        ASSERT_TRUE(SeparateColorBand(band, c.cx, c.cy, sep, {}, black, color));
        EXPECT_EQ(black, wantBlack) << c.cx << " x " << c.cy << " mode " << c.mode;
        EXPECT_EQ(color, wantColor) << c.cx << " x " << c.cy << " mode " << c.mode;
    }
}

// The text re-test of the model: a colour pixel whose snapshot pixel (at the
// same byte offset, when the snapshot reaches it) is not colour-hued gets
// black by the snapshot pixel's luminance.
void ModelReTest(const Bytes& band, LONG cx, LONG cy, const COLORSEPARATION& sep, std::span<const BYTE> snap,
                 Bytes& black) {
    BANDPLANE bp{};
    ASSERT_TRUE(GetBandPlane(cx, cy, &bp));
    const DWORD cj = ColorBandRowBytes(cx);
    for (LONG y = 0; y < cy; ++y)
        for (LONG x = 0; x < cx; ++x) {
            const size_t off = static_cast<size_t>(y) * cj + static_cast<size_t>(x) * 3;
            const BYTE* p = &band[off];
            if (DecideColorPixel(p[0], p[1], p[2], sep).ink != PixelInk::Color || off + 3 > snap.size())
                continue;
            int v[3];
            for (int i = 0; i < 3; ++i) v[i] = sep.pbContrast ? sep.pbContrast[snap[off + i]] : snap[off + i];
            const int r = v[0], g = v[1], b = v[2];
            const int c = sep.iColorMode == 1 ? g : r;
            const int o1 = sep.iColorMode == 1 ? r : g; // the other two channels
            const int mx = std::max(o1, b), mn = std::min(o1, b);
            bool hued = false;
            if (c > mx) {
                const int h = ((mx - mn) * 60) / (c - mn);
                hued = sep.iColorMode == 1 ? h <= 50 : (h <= 30 || (h <= 50 && b >= g));
            }
            const int lum = (r * 76 + g * 150 + b * 30) >> 8;
            if (!hued && lum <= vmk::DitherThreshold(x, y))
                SetBit(black, bp.cjRow, bp.bTall ? cy - 1 - y : x, bp.bTall ? x : y, true);
        }
}

TEST(ColorBand, ShortcutsForWhiteRunsAndUnchangedTextGiveThePixelModelsPlanes) {
    // Rows of runs as pages have them: long white runs at every alignment,
    // text, colour, single pixels; a snapshot that is the band itself, the
    // band with text under its colour, or cut short inside a row.
    const BYTE palette[][3] = {{255, 255, 255}, {0, 0, 0},       {255, 0, 0},
                               {220, 20, 20},   {128, 128, 128}, {0, 255, 0},
                               {255, 200, 200}, {60, 60, 60},    {255, 254, 255}};
    const LONG runs[] = {1, 3, 7, 8, 9, 31, 32, 33, 40, 64, 97};
    enum Snap { kNone, kSame, kTextUnder, kCut };
    struct Case {
        LONG cx, cy;
        INT mode;
        bool contrast;
        Snap snap;
    } cases[] = {
        {200, 6, 0, false, kNone}, {200, 6, 0, false, kSame},      {200, 6, 0, false, kTextUnder},
        {129, 5, 1, false, kSame}, {129, 5, 0, true, kTextUnder},  {96, 4, 0, false, kCut},
        {64, 3, 1, true, kSame},   {70, 90, 0, false, kTextUnder}, {41, 41, 0, true, kSame},
    };
    BYTE curve[256];
    BuildContrastTable(2.0, curve);
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        const DWORD cj = ColorBandRowBytes(c.cx);
        Bytes band(cj * static_cast<size_t>(c.cy), 0x5A); // row padding is not white
        for (LONG y = 0; y < c.cy; ++y) {
            for (LONG x = 0; x < c.cx;) {
                const LONG n = runs[rng() % std::size(runs)];
                const size_t col = rng() % 2 ? 0 : rng() % std::size(palette);
                for (LONG i = 0; i < n && x < c.cx; ++i, ++x)
                    std::copy(palette[col], palette[col] + 3, &band[y * cj + x * 3]);
            }
        }
        Bytes snap;
        if (c.snap != kNone) snap = band;
        if (c.snap == kTextUnder) {
            // Every other colour run was dark text when the text was drawn.
            for (size_t i = 0; i + 3 <= snap.size(); i += 3)
                if (snap[i] > 200 && snap[i + 1] < 50 && (i / 3 / 16) % 2 == 0)
                    snap[i] = snap[i + 1] = snap[i + 2] = 30;
        }
        if (c.snap == kCut) snap.resize(cj * 2 + 3 * 45 + 1);
        const COLORSEPARATION sep{c.mode, c.contrast ? curve : nullptr};
        Bytes black, color, wantBlack, wantColor;
        ModelColorPlanes(band, c.cx, c.cy, sep, wantBlack, wantColor);
        ModelReTest(band, c.cx, c.cy, sep, snap, wantBlack);
        black.assign(wantBlack.size(), 0xEE);
        color.assign(wantColor.size(), 0xEE);
        ASSERT_TRUE(SeparateColorBand(band, c.cx, c.cy, sep, snap, black, color));
        EXPECT_EQ(black, wantBlack) << c.cx << " x " << c.cy << " snapshot " << c.snap;
        EXPECT_EQ(color, wantColor) << c.cx << " x " << c.cy << " snapshot " << c.snap;
    }
}

TEST(ColorBand, DitherPhaseRestartsWithEveryBand) {
    // Grey 128 (luminance 128): black where the threshold is 128 or more.
    const Bytes band = UniformColorBand(8, 3, 128, 128, 128);
    for (int i = 0; i < 2; ++i) {
        Bytes black(4 * 3), color(4 * 3);
        ASSERT_TRUE(SeparateColorBand(band, 8, 3, {0, nullptr}, {}, black, color));
        EXPECT_EQ(black[0], 0x44); // thresholds 56 168 104 40, twice
        EXPECT_EQ(black[4], 0x77); // 120 200 248 184
    }
}

TEST(ColorBand, TextReTestKeepsBlackUnderColour) {
    // Red over text: where the snapshot was black, black toner is added under
    // the red; where it was red or white, nothing; past its end, nothing.
    const LONG cx = 8, cy = 2;
    const Bytes band = UniformColorBand(cx, cy, 255, 0, 0);
    Bytes snap = UniformColorBand(cx, cy, 255, 255, 255);
    const DWORD cj = ColorBandRowBytes(cx);
    auto put = [&](LONG x, LONG y, BYTE r, BYTE g, BYTE b) {
        snap[y * cj + x * 3] = r, snap[y * cj + x * 3 + 1] = g, snap[y * cj + x * 3 + 2] = b;
    };
    put(0, 0, 0, 0, 0);       // dark text
    put(1, 0, 200, 0, 0);     // red text: hued, no black
    put(2, 0, 100, 100, 100); // grey text: black where lum 100 <= threshold 104
    put(1, 1, 0, 0, 0);       // row 1, in the part of the snapshot that is cut off below
    Bytes black(4 * 2), color(4 * 2);
    ASSERT_TRUE(SeparateColorBand(band, cx, cy, {0, nullptr}, std::span(snap).first(cj + 2), black, color));
    EXPECT_EQ(color[0], 0xFF);
    EXPECT_EQ(color[4], 0xFF);
    EXPECT_EQ(black[0], 0xA0); // pixels 0 and 2
    EXPECT_EQ(black[4], 0x00);
    // Without a snapshot nothing is re-tested.
    ASSERT_TRUE(SeparateColorBand(band, cx, cy, {0, nullptr}, {}, black, color));
    EXPECT_EQ(black[0], 0x00);
}

TEST(ColorBand, AllWhiteBandGivesEmptyPlanesAndShortBandsAreWhite) {
    const Bytes white = UniformColorBand(50, 7, 255, 255, 255);
    BANDPLANE bp{};
    ASSERT_TRUE(GetBandPlane(50, 7, &bp));
    Bytes black(bp.Bytes(), 0x11), color(bp.Bytes(), 0x22);
    ASSERT_TRUE(SeparateColorBand(white, 50, 7, {0, nullptr}, {}, black, color));
    EXPECT_EQ(black, Bytes(bp.Bytes(), 0));
    EXPECT_EQ(color, Bytes(bp.Bytes(), 0));

    // Only the first row is there: the others stay white.
    const Bytes dark = UniformColorBand(50, 7, 0, 0, 0);
    ASSERT_TRUE(SeparateColorBand(std::span(dark).first(ColorBandRowBytes(50)), 50, 7, {0, nullptr}, {},
                                  black, color));
    EXPECT_EQ(black[0], 0xFF);
    for (size_t i = bp.cjRow; i < black.size(); ++i) EXPECT_EQ(black[i], 0);
    EXPECT_FALSE(SeparateColorBand(dark, 50, 7, {0, nullptr}, {}, std::span(black).first(3), color));
}

TEST(PlaneRow, MirrorKeepsWidthAndFillsPadding) {
    struct Case {
        LONG width;
        BYTE fill;
    } cases[] = {{1, 0}, {7, 0xFF}, {8, 0}, {31, 0}, {32, 0xFF}, {33, 0}, {70, 0xFF}};
    std::mt19937 rng(3);
    for (const Case& c : cases) {
        const DWORD cj = PlaneRowBytes(c.width);
        Bytes src(cj), dst(cj);
        for (auto& b : src) b = static_cast<BYTE>(rng());
        MirrorPlaneRow(src.data(), dst.data(), cj, c.width, c.fill);
        for (LONG x = 0; x < static_cast<LONG>(cj * 8); ++x) {
            const bool want = x < c.width ? GetBit(src, cj, c.width - 1 - x, 0) : c.fill != 0;
            EXPECT_EQ(GetBit(dst, cj, x, 0), want) << "width " << c.width << " pixel " << x;
        }
    }
}

} // namespace
