// Tests of the page scaling: the analyser's phase, ink winning when shrinking,
// the placement of the image, and the plain copy.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "page_scaling.h"

namespace {

using Bytes = std::vector<BYTE>;

// An independent model of the zoom, pixel by pixel, for the fast paths to
// match bit for bit. In target hundredths, source pixel k spans (r k, r (k+1)]
// and target pixel l starts at 100 l. Target pixel l takes the source pixel
// whose span holds its start (pixel 0 takes pixel 0); when shrinking it also
// takes every later source pixel whose span ends before the next target pixel
// starts. Rows follow the same rule with ry. Ink of any pixel taken wins.
struct Span {
    int64_t first, last; // source pixels (or rows) first..last
};

Span Covered(int64_t r, int64_t l) {
    // ceil(100 l / r) - 1: the source pixel with r k < 100 l <= r (k+1).
    auto holding = [r](int64_t t) { return t == 0 ? int64_t{0} : (100 * t + r - 1) / r - 1; };
    const int64_t first = holding(l);
    // Shrinking: source pixels whose end r (k+1) lies below 100 (l+1).
    const int64_t last = r < 100 ? holding(l + 1) - 1 : first;
    return {first, std::max(first, last)};
}

// Whether source pixel (x, y) is ink, in the convention given.
bool ModelInk(bool ink, const BYTE* pSrc, LONG ss, int64_t x, int64_t y) {
    const bool bit = (pSrc[y * ss + x / 8] >> (7 - x % 8)) & 1;
    return ink ? bit : !bit;
}

// Writes what the zoom writes into pDst (th rows of ts bytes, left as it was
// where the zoom writes nothing).
void ModelZoom(bool ink, const BYTE* pSrc, LONG sw, LONG sh, LONG ss, BYTE* pDst, LONG zw, LONG zh, LONG ts,
               LONG tw, LONG th, LONG rx, LONG ry, BOOL centring, INT poster) {
    const BYTE F = ink ? 0x00 : 0xFF;
    if (ts <= 0 || th <= 0) return;
    auto put = [&](LONG row, LONG byte, bool bInk, LONG bit) {
        BYTE& v = pDst[static_cast<size_t>(row) * ts + byte];
        const BYTE m = static_cast<BYTE>(0x80 >> bit);
        v = bInk == ink ? static_cast<BYTE>(v | m) : static_cast<BYTE>(v & ~m);
    };
    auto white = [&](LONG row, LONG from, LONG to) {
        for (LONG i = from; i < to; ++i) pDst[static_cast<size_t>(row) * ts + i] = F;
    };
    rx = std::max<LONG>(rx, 1);
    ry = std::max<LONG>(ry, 1);
    sw = std::min<LONG>(sw, ss * 8);
    if (!pSrc || sw <= 0 || sh <= 0 || ss <= 0) {
        for (LONG y = 0; y < th; ++y) white(y, 0, ts);
        return;
    }
    const LONG e = std::max<LONG>(0, std::min<LONG>((tw + 7) / 8, ts));
    LONG bx = 0, by = 0;
    if (centring) {
        bx = std::max<LONG>(0, (tw - zw) / 2 / 8);
        by = std::max<LONG>(0, (th - zh) / 2);
    } else if (!ink && zh < th) {
        by = th - zh;
    }
    by = std::min(by, th);
    const LONG cImage = std::max<LONG>(zw, 0) / 8; // whole bytes of image
    zh = std::min(zh, th - by);

    for (LONG y = 0; y < th; ++y) {
        const LONG yy = y - by;
        if (yy < 0 || yy >= zh || Covered(ry, yy).first >= sh) {
            white(y, 0, ts);
            continue;
        }
        const Span rs = Covered(ry, yy);
        white(y, 0, std::min(bx, ts));
        for (LONG j = 0; j < cImage && bx + j < e; ++j)
            for (LONG bit = 0; bit < 8; ++bit) {
                const Span cs = Covered(rx, j * 8 + bit);
                bool bInk = false;
                for (int64_t sy = rs.first; sy <= std::min<int64_t>(rs.last, sh - 1); ++sy)
                    for (int64_t sx = cs.first; sx <= std::min<int64_t>(cs.last, sw - 1); ++sx)
                        bInk = bInk || ModelInk(ink, pSrc, ss, sx, sy);
                put(y, bx + j, bInk, bit);
            }
        if (poster > 1) white(y, std::min(bx + cImage, e), ts);
    }
    // Shrunk and not centred: each image row moves to the end of its row.
    if (ry < 100 && !centring) {
        const LONG n = std::min(cImage, ts);
        for (LONG y = by; y < by + zh; ++y) {
            BYTE* pRow = pDst + static_cast<size_t>(y) * ts;
            const Bytes head(pRow, pRow + n);
            white(y, 0, ts - n);
            std::copy(head.begin(), head.end(), pRow + (ts - n));
        }
    }
}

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
        // The model the fast paths are checked against takes the same pixels.
        for (size_t t = 0; t < c.taken.size(); ++t) {
            const Span sp = Covered(c.ratio, static_cast<int64_t>(t));
            S model;
            for (int64_t k = sp.first; k <= sp.last; ++k) model.insert(static_cast<LONG>(k));
            EXPECT_EQ(model, c.taken[t]) << "model, ratio " << c.ratio << " pixel " << t;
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
    // No target, or one of no rows or bytes: nothing is written, still 1.
    EXPECT_EQ(Zooming_Page_Ink(src.data(), 64, 8, 8, nullptr, 64, 8, 8, 64, 8, 100, 100, TRUE, 1), 1);
    EXPECT_EQ(Zooming_Page_White(src.data(), 64, 8, 8, dst.data(), 64, 8, 0, 64, 8, 100, 100, TRUE, 1), 1);
    EXPECT_EQ(Zooming_Page_100(src.data(), 64, 8, 8, nullptr, 64, 8, 8, TRUE), 1);
    EXPECT_EQ(Zooming_Page_100(src.data(), 64, 8, 8, dst.data(), 64, 0, 8, TRUE), 1);
    EXPECT_EQ(dst, Bytes(8 * 8, 0xFF));
    // The plain copy of no source: a white target.
    Bytes blank(8 * 8, 0x00);
    EXPECT_EQ(Zooming_Page_100(nullptr, 64, 8, 8, blank.data(), 64, 8, 8, TRUE), 1);
    EXPECT_EQ(blank, Bytes(8 * 8, 0xFF));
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
        {"one target row", 32, 4, 64, 1, 8, FALSE, {0, 0, 31, 0}},
        {"one-byte target rows", 32, 4, 8, 6, 1, FALSE, {0, 0, 7, 2}},
        {"one-byte source rows", 8, 1, 64, 6, 8, FALSE, {0, 0, 7, 2}},
    };
    for (const Case& c : cases) {
        Bytes dst(static_cast<size_t>(c.ts * c.th), 0x00);
        EXPECT_EQ(Zooming_Page_100(src.data(), c.sw, 3, c.ss, dst.data(), c.tw, c.th, c.ts, c.centring), 1);
        EXPECT_EQ(InkBox(dst, c.ts, c.th, false), c.box) << c.what;
    }
}

// Equivalence of the fast paths with the pixel-by-pixel model.

enum class Pattern { Random, Sparse, White, Ink, Columns, Rows, Checker };

// A source page of rows of ss bytes in the given convention (padding bits
// included, so that they are shown never to leak into the target).
Bytes MakePage(Pattern pat, LONG sw, LONG sh, LONG ss, bool inkIsOne, std::mt19937& rng) {
    Bytes b(static_cast<size_t>(ss * sh));
    for (LONG y = 0; y < sh; ++y)
        for (LONG x = 0; x < ss * 8; ++x) {
            bool ink = false;
            switch (pat) {
            case Pattern::Random:
                ink = rng() & 1;
                break;
            case Pattern::Sparse:
                ink = rng() % 50 == 0;
                break;
            case Pattern::White:
                ink = x >= sw;
                break; // padding of ink
            case Pattern::Ink:
                ink = true;
                break;
            case Pattern::Columns:
                ink = x % 3 == 0;
                break;
            case Pattern::Rows:
                ink = y % 2 == 0;
                break;
            case Pattern::Checker:
                ink = (x / 5 + y / 3) % 2 == 0;
                break;
            }
            SetBit(b, ss, x, y, ink == inkIsOne);
        }
    return b;
}

struct ZoomArgs {
    LONG sw, sh, ss, zw, zh, ts, tw, th, rx, ry;
    BOOL centring;
    INT poster;
};

// Runs both on the same source and a target prefilled with noise (what is not
// written stays visible), with spare bytes after the target; true when equal.
::testing::AssertionResult SameAsModel(bool ink, const BYTE* pSrc, const ZoomArgs& a, std::mt19937& rng) {
    const size_t cb = static_cast<size_t>(a.ts) * static_cast<size_t>(a.th) + 16;
    Bytes want(cb), got;
    for (BYTE& v : want) v = static_cast<BYTE>(rng());
    got = want;
    ModelZoom(ink, pSrc, a.sw, a.sh, a.ss, want.data(), a.zw, a.zh, a.ts, a.tw, a.th, a.rx, a.ry, a.centring,
              a.poster);
    if (ink) {
        Zooming_Page_Ink(pSrc, a.sw, a.sh, a.ss, got.data(), a.zw, a.zh, a.ts, a.tw, a.th, a.rx, a.ry,
                         a.centring, a.poster);
    } else {
        Zooming_Page_White(pSrc, a.sw, a.sh, a.ss, got.data(), a.zw, a.zh, a.ts, a.tw, a.th, a.rx, a.ry,
                           a.centring, a.poster);
    }
    if (got == want) return ::testing::AssertionSuccess();
    const size_t i =
        static_cast<size_t>(std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin());
    return ::testing::AssertionFailure()
           << (ink ? "ink" : "white") << " sw " << a.sw << " sh " << a.sh << " ss " << a.ss << " zw " << a.zw
           << " zh " << a.zh << " ts " << a.ts << " tw " << a.tw << " th " << a.th << " rx " << a.rx << " ry "
           << a.ry << " centring " << a.centring << " poster " << a.poster << ": first difference at byte "
           << i << " (row " << i / a.ts << ", byte " << i % a.ts << ")";
}

TEST(ZoomingPageFast, SameBitsAsModelOverSizesRatiosAndPages) {
    std::mt19937 rng(731);
    // Source sizes: tiny, one row, widths not a multiple of 8, rows with
    // spare bytes; wide enough that at 13 % a target byte takes 64 and then
    // 65 source pixels (bytes 2 and 5).
    struct Size {
        LONG sw, sh, ss;
    } sizes[] = {{1, 1, 4},   {7, 3, 1},    {8, 1, 1},     {13, 5, 4},  {31, 17, 4},
                 {64, 40, 8}, {100, 9, 16}, {257, 12, 36}, {400, 3, 52}};
    const LONG ratios[] = {1, 13, 25, 50, 75, 99, 100, 101, 141, 150, 200, 400};
    const Pattern pats[] = {Pattern::Random,  Pattern::Sparse, Pattern::White,  Pattern::Ink,
                            Pattern::Columns, Pattern::Rows,   Pattern::Checker};
    for (const Size& s : sizes)
        for (Pattern pat : pats)
            for (bool ink : {true, false}) {
                const Bytes src = MakePage(pat, s.sw, s.sh, s.ss, ink, rng);
                for (size_t ir = 0; ir < std::size(ratios); ++ir)
                    for (BOOL centring : {FALSE, TRUE}) {
                        const LONG r = ratios[ir];
                        const LONG zw = s.sw * r / 100, zh = s.sh * r / 100;
                        // Zoom onto the source's page; and, with rx and ry apart, onto a
                        // page of the zoomed size as a poster tile is, its rows whitened.
                        const ZoomArgs onPage{s.sw, s.sh, s.ss, zw, zh, s.ss, s.sw, s.sh, r, r, centring, 1};
                        ASSERT_TRUE(SameAsModel(ink, src.data(), onPage, rng));
                        const LONG ry = ratios[(ir + 3) % std::size(ratios)];
                        const LONG tw = std::max<LONG>(zw, 1), th = std::max<LONG>(s.sh * ry / 100, 1);
                        const ZoomArgs tile{s.sw, s.sh, s.ss, tw, th,       (tw + 31) / 32 * 4,
                                            tw,   th,   r,    ry, centring, 2};
                        ASSERT_TRUE(SameAsModel(ink, src.data(), tile, rng));
                        // A zoomed width past what the source reaches: its rest stays white.
                        const LONG wide = zw + 24;
                        const ZoomArgs narrow{s.sw, s.sh, s.ss, wide, zh,       (wide + 7) / 8,
                                              wide, s.sh, r,    r,    centring, 1};
                        ASSERT_TRUE(SameAsModel(ink, src.data(), narrow, rng));
                    }
            }
}

// The four tiles of a poster, as the poster cuts a page: the tile's first byte
// inside the source row, its ratios the target page over the tile.
TEST(ZoomingPageFast, SameBitsAsModelForPosterTiles) {
    std::mt19937 rng(4);
    struct Page {
        LONG sw, sh;
    } pages[] = {{203, 150}, {61, 9}, {17, 2}};
    for (const Page& p : pages) {
        const LONG ss = (p.sw + 31) / 32 * 4;
        for (Pattern pat : {Pattern::Random, Pattern::Checker, Pattern::Sparse}) {
            const Bytes src = MakePage(pat, p.sw, p.sh, ss, false, rng);
            const LONG u = ((p.sw / 2) + 7) / 8, lRight = p.sw - 8 * u, g = (lRight + 7) / 8;
            const LONG hh = p.sh / 2;
            struct Tile {
                LONG row, byte, w, h;
            } tiles[] = {{0, 0, 8 * u, hh},         {0, ss - g, lRight, hh},
                         {hh, 0, 8 * u, p.sh - hh}, {hh, ss - g, lRight, p.sh - hh},
                         {0, 0, 8 * u, p.sh},       {0, u, lRight, p.sh}};
            for (const Tile& t : tiles)
                for (BOOL centring : {FALSE, TRUE})
                    for (INT count : {2, 4}) {
                        const ZoomArgs a{t.w,
                                         t.h,
                                         ss,
                                         p.sw,
                                         p.sh,
                                         ss,
                                         p.sw,
                                         p.sh,
                                         p.sw * 100 / t.w,
                                         p.sh * 100 / t.h,
                                         centring,
                                         count};
                        ASSERT_TRUE(SameAsModel(false, src.data() + t.row * ss + t.byte, a, rng));
                    }
        }
    }
}

// A right-hand poster tile starts inside its rows, so its last row has fewer
// than ss bytes left in the page: rows merged when shrinking must read only the
// tile's own bytes (the sanitizer build sees any read past the buffer).
TEST(ZoomingPageFast, ReadsOnlyTheBytesOfTheSourcePixels) {
    std::mt19937 rng(9);
    const LONG sw = 21, sh = 12, ss = 8, cjLast = (sw + 7) / 8;
    const Bytes page = MakePage(Pattern::Random, 64, sh, ss, false, rng);
    for (bool ink : {true, false}) {
        const size_t cb = static_cast<size_t>((sh - 1) * ss + cjLast);
        std::unique_ptr<BYTE[]> exact(new BYTE[cb]); // ends right after the last row's pixels
        std::memcpy(exact.get(), page.data(), cb);
        Bytes padded(page); // the same rows with the page's bytes after them, for the model
        for (LONG r : {50, 75, 33}) {
            const ZoomArgs a{sw, sh, ss, 16, 8, 4, 32, 8, r, r, FALSE, 2};
            Bytes want(static_cast<size_t>(a.ts * a.th), 0x5A), got(want);
            ModelZoom(ink, padded.data(), a.sw, a.sh, a.ss, want.data(), a.zw, a.zh, a.ts, a.tw, a.th, a.rx,
                      a.ry, a.centring, a.poster);
            if (ink) {
                Zooming_Page_Ink(exact.get(), a.sw, a.sh, a.ss, got.data(), a.zw, a.zh, a.ts, a.tw, a.th,
                                 a.rx, a.ry, a.centring, a.poster);
            } else {
                Zooming_Page_White(exact.get(), a.sw, a.sh, a.ss, got.data(), a.zw, a.zh, a.ts, a.tw, a.th,
                                   a.rx, a.ry, a.centring, a.poster);
            }
            EXPECT_EQ(got, want) << (ink ? "ink " : "white ") << r;
        }
    }
}

// One medium page at the whole-page path's zoom ratios and a poster ratio.
TEST(ZoomingPageFast, SameBitsAsModelOnAMediumPage) {
    std::mt19937 rng(75);
    const LONG sw = 1203, sh = 181, ss = (sw + 31) / 32 * 4;
    // Text-like: white with short random runs of ink.
    Bytes src(static_cast<size_t>(ss * sh), 0xFF);
    for (int i = 0; i < 3000; ++i) {
        const LONG x = static_cast<LONG>(rng() % static_cast<unsigned>(sw - 20)),
                   y = static_cast<LONG>(rng() % sh);
        for (LONG k = 0; k < static_cast<LONG>(rng() % 20); ++k) SetBit(src, ss, x + k, y, false);
    }
    for (LONG r : {50, 75, 99, 100, 141, 200, 237}) {
        const ZoomArgs a{sw,
                         sh,
                         ss,
                         std::min(sw * r / 100, sw),
                         std::min((sh * r / 100 + 7) / 8 * 8, sh),
                         ss,
                         sw,
                         sh,
                         r,
                         r,
                         FALSE,
                         1};
        ASSERT_TRUE(SameAsModel(false, src.data(), a, rng));
        ASSERT_TRUE(SameAsModel(true, src.data(),
                                ZoomArgs{a.sw, a.sh, a.ss, a.zw, a.zh, a.ts, a.tw, a.th, a.rx, a.ry, TRUE, 1},
                                rng));
    }
}

// Shrunk between 50 % and 100 % at a ratio prime to 100, a wide row has more
// byte patterns of pairs than the gathering keeps tables for: the rest are
// gathered another way, still the same bits (the sanitizer build sees a table
// written past the ones kept).
TEST(ZoomingPageFast, SameBitsAsModelWhenThePairTablesAreFull) {
    std::mt19937 rng(67);
    const LONG sw = 6400, sh = 3, ss = sw / 8;
    for (bool ink : {true, false}) {
        const Bytes src = MakePage(Pattern::Random, sw, sh, ss, ink, rng);
        for (LONG r : {67, 77, 83, 89}) {
            const LONG zw = sw * r / 100;
            const ZoomArgs a{sw, sh, ss, zw, sh, (zw + 7) / 8, zw, sh, r, 100, FALSE, 1};
            ASSERT_TRUE(SameAsModel(ink, src.data(), a, rng));
        }
    }
}

} // namespace
