// Tests of the page scaling: the analyser's phase, ink winning when shrinking,
// the placement of the image, and the plain copy.
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "page_scaling.h"

namespace {

using Bytes = std::vector<BYTE>;

bool GetBit(const Bytes& b, LONG cjRow, LONG x, LONG y) {
    return (b[static_cast<size_t>(y * cjRow + x / 8)] >> (7 - x % 8)) & 1;
}
void SetBit(Bytes& b, LONG cjRow, LONG x, LONG y, bool v) {
    BYTE& by = b[static_cast<size_t>(y * cjRow + x / 8)];
    const BYTE m = static_cast<BYTE>(0x80 >> (x % 8));
    by = v ? static_cast<BYTE>(by | m) : static_cast<BYTE>(by & ~m);
}

using Zoom = INT (*)(const BYTE*, LONG, LONG, LONG, BYTE*, LONG, LONG, LONG, LONG, LONG, LONG, LONG, BOOL,
                     INT);

// Which source pixels (horizontal) or rows (vertical) each target pixel or row
// takes: scale a source that has ink only at position k, for every k.
std::vector<std::set<LONG>> Phase(LONG ratio, bool vertical, LONG n) {
    const LONG s = 32; // source and target are n x n within 32 x 32
    std::vector<std::set<LONG>> taken(static_cast<size_t>(n));
    for (LONG k = 0; k < s; ++k) {
        Bytes src(4 * s, 0), dst(4 * s, 0);
        for (LONG i = 0; i < s; ++i) SetBit(src, 4, vertical ? i : k, vertical ? k : i, true);
        EXPECT_EQ(Zooming_Page_Ink(src.data(), s, s, 4, dst.data(), s, s, 4, s, s, vertical ? 100 : ratio,
                                   vertical ? ratio : 100, TRUE, 1),
                  1);
        for (LONG t = 0; t < n; ++t) {
            if (GetBit(dst, 4, vertical ? 5 : t, vertical ? t : 5)) taken[static_cast<size_t>(t)].insert(k);
        }
    }
    return taken;
}

TEST(ZoomingPage, PhaseTable) {
    using S = std::set<LONG>;
    struct Case {
        LONG ratio;
        std::vector<S> taken;
    } cases[] = {
        {200, {{0}, {0}, {0}, {1}, {1}, {2}, {2}, {3}}},
        {141, {{0}, {0}, {1}, {2}, {2}, {3}, {4}, {4}, {5}, {6}}},
        {100, {{0}, {0}, {1}, {2}, {3}, {4}}},
        {75, {{0}, {1}, {2}, {3, 4}, {5}, {6}, {7, 8}, {9}}},
        {50, {{0}, {1, 2}, {3, 4}, {5, 6}}},
    };
    for (const Case& c : cases) {
        for (bool vertical : {false, true}) {
            const auto got = Phase(c.ratio, vertical, static_cast<LONG>(c.taken.size()));
            for (size_t t = 0; t < c.taken.size(); ++t) {
                EXPECT_EQ(got[t], c.taken[t]) << "ratio " << c.ratio << (vertical ? " row " : " pixel ") << t;
            }
        }
    }
}

TEST(ZoomingPage, ShrinkingKeepsThinLinesInBothConventions) {
    struct Case {
        Zoom zoom;
        BYTE white;
    } cases[] = {{Zooming_Page_Ink, 0x00}, {Zooming_Page_White, 0xFF}};
    for (const Case& c : cases) {
        for (LONG x : {0, 1, 2, 13, 30}) {
            Bytes src(4 * 16, c.white), dst(4 * 16, c.white);
            for (LONG y = 0; y < 16; ++y) SetBit(src, 4, x, y, c.white == 0); // a one-pixel column of ink
            c.zoom(src.data(), 32, 16, 4, dst.data(), 16, 8, 4, 32, 16, 50, 50, TRUE, 1);
            int inkRows = 0;
            for (LONG y = 0; y < 16; ++y) {
                int n = 0;
                for (LONG xx = 0; xx < 32; ++xx) n += GetBit(dst, 4, xx, y) == (c.white == 0);
                EXPECT_LE(n, 1);
                inkRows += n;
            }
            EXPECT_EQ(inkRows, 8) << "column " << x;
        }
    }
}

// Where the image lands: a black source scaled into a white target; the
// bounding box of the ink.
struct Box {
    LONG x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    bool operator==(const Box&) const = default;
};
Box InkBox(const Bytes& b, LONG cjRow, LONG rows, bool inkIsOne) {
    Box box;
    for (LONG y = 0; y < rows; ++y)
        for (LONG x = 0; x < cjRow * 8; ++x)
            if (GetBit(b, cjRow, x, y) == inkIsOne) {
                box.x0 = std::min(box.x0, x), box.y0 = std::min(box.y0, y);
                box.x1 = std::max(box.x1, x), box.y1 = std::max(box.y1, y);
            }
    return box;
}

TEST(ZoomingPage, PlacementOfTheImage) {
    // Source and target pages of 64 x 40 (8-byte rows) unless said otherwise.
    struct Case {
        const char* what;
        bool ink;
        LONG sw, zw, zh, r;
        BOOL centring;
        Box box;
    } cases[] = {
        // Shrunk, not centred: the image ends at the row end (ink), with the
        // pixel and row lost to the phase at the far side.
        {"ink 50 corner", true, 64, 32, 20, 50, FALSE, {32, 0, 63, 19}},
        {"ink 50 centred", true, 64, 32, 20, 50, TRUE, {16, 10, 47, 29}},
        // The whole page's convention puts a lower image on the last rows.
        {"white 50 corner", false, 64, 32, 20, 50, FALSE, {32, 20, 63, 39}},
        {"white 50 centred", false, 64, 32, 20, 50, TRUE, {16, 10, 47, 29}},
        // Same size fills the page (pixel and row 0 are taken twice).
        {"ink 100", true, 64, 64, 40, 100, FALSE, {0, 0, 63, 39}},
        // Larger than the target: offsets of 0, not negative.
        {"ink 200 centred", true, 64, 128, 80, 200, TRUE, {0, 0, 63, 39}},
        // A narrow source leaves the rest of the zoomed width white.
        {"ink narrow", true, 20, 64, 40, 100, FALSE, {0, 0, 20, 39}},
    };
    for (const Case& c : cases) {
        const BYTE white = c.ink ? 0x00 : 0xFF;
        Bytes src(8 * 40, static_cast<BYTE>(~white)), dst(8 * 40, white);
        const Zoom zoom = c.ink ? Zooming_Page_Ink : Zooming_Page_White;
        EXPECT_EQ(zoom(src.data(), c.sw, 40, 8, dst.data(), c.zw, c.zh, 8, 64, 40, c.r, c.r, c.centring, 1),
                  1);
        EXPECT_EQ(InkBox(dst, 8, 40, c.ink), c.box) << c.what;
    }
}

TEST(ZoomingPage, PosterCountWhitensTheRestOfEachRow) {
    for (INT poster : {1, 2}) {
        Bytes src(8 * 8, 0xFF), dst(8 * 8, 0xFF); // the target is not white: shows what is written
        Zooming_Page_Ink(src.data(), 64, 8, 8, dst.data(), 32, 8, 8, 64, 8, 100, 100, TRUE, poster);
        // Centring puts the 32 pixels at byte 2; the image is bytes 2..5.
        EXPECT_EQ(dst[0], 0x00);
        EXPECT_EQ(dst[3], 0xFF);
        EXPECT_EQ(dst[7], poster > 1 ? 0x00 : 0xFF) << "poster " << poster;
    }
}

TEST(ZoomingPage, DegenerateArgumentsStayInBounds) {
    Bytes src(8 * 8, 0xFF), dst(8 * 8, 0x55);
    // Ratios below 1, a zoomed size past the target, an empty source.
    EXPECT_EQ(Zooming_Page_Ink(src.data(), 64, 8, 8, dst.data(), 64, 8, 8, 64, 8, 0, -5, FALSE, 1), 1);
    EXPECT_EQ(Zooming_Page_Ink(src.data(), 64, 8, 8, dst.data(), 4096, 4096, 8, 64, 8, 300, 300, FALSE, 1),
              1);
    EXPECT_EQ(Zooming_Page_White(src.data(), 0, 0, 8, dst.data(), 64, 8, 8, 64, 8, 100, 100, TRUE, 1), 1);
    EXPECT_EQ(dst, Bytes(8 * 8, 0xFF));
    EXPECT_EQ(Zooming_Page_White(nullptr, 64, 8, 8, dst.data(), 64, 8, 8, 64, 8, 100, 100, TRUE, 1), 1);
}

TEST(ZoomingPage100, CopyCutAndCentre) {
    // Source 3 rows of 4 bytes, all ink (0).
    Bytes src(4 * 3, 0x00);
    struct Case {
        const char* what;
        LONG sw, ss, tw, th, ts;
        BOOL centring;
        Box box;
    } cases[] = {
        {"plain", 32, 4, 64, 6, 8, FALSE, {0, 0, 31, 2}},
        {"centred", 32, 4, 64, 6, 8, TRUE, {16, 1, 47, 3}},
        {"cut at ts", 32, 4, 16, 6, 2, FALSE, {0, 0, 15, 2}},
        {"shorter target", 32, 4, 32, 2, 4, FALSE, {0, 0, 31, 1}},
    };
    for (const Case& c : cases) {
        Bytes dst(static_cast<size_t>(c.ts * c.th), 0x00);
        EXPECT_EQ(Zooming_Page_100(src.data(), c.sw, 3, c.ss, dst.data(), c.tw, c.th, c.ts, c.centring), 1);
        EXPECT_EQ(InkBox(dst, c.ts, c.th, false), c.box) << c.what;
    }
}

} // namespace
