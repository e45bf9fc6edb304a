// The page transforms of the whole-page path: the three turns against their
// pixel mapping, toner save, and the poster's tiles.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_unidrv.h"
#include "machine/testing.h"
#include "page_transforms.h"

namespace {

// A white-is-1 page of w x h pixels with rows of s bytes.
struct Page {
    LONG w, h, s;
    std::vector<BYTE> bits;
    Page(LONG w_, LONG h_, LONG s_, BYTE fill = 0xFF) : w(w_), h(h_), s(s_), bits(size_t(s_) * h_, fill) {}
    bool White(LONG x, LONG y) const { return (bits[size_t(y) * s + x / 8] >> (7 - x % 8)) & 1; }
    void Set(LONG x, LONG y, bool white) {
        BYTE& b = bits[size_t(y) * s + x / 8];
        const BYTE m = BYTE(0x80 >> (x % 8));
        b = white ? BYTE(b | m) : BYTE(b & ~m);
    }
};

LONG RowBytes(LONG w) {
    return (w + 31) / 32 * 4;
}

enum class Turn { k90, k180, k270 };

// The turn as its mapping says, one pixel at a time.
Page ReferenceTurn(Turn turn, const Page& src, LONG tw, LONG th, LONG ts) {
    Page dst(tw, th, ts, 0xFF);
    const LONG R = turn == Turn::k180 ? std::min(src.h, th) : std::min(src.h, tw);
    const LONG P = turn == Turn::k180 ? std::min(src.w, tw) : std::min(src.w, th);
    for (LONG y = 0; y < R; ++y)
        for (LONG x = 0; x < P; ++x) {
            const bool white = src.White(x, y);
            switch (turn) {
            case Turn::k90:
                dst.Set(R - 1 - y, x, white);
                break;
            case Turn::k270:
                dst.Set(y, P - 1 - x, white);
                break;
            case Turn::k180:
                dst.Set(P - 1 - x, R - 1 - y, white);
                break;
            }
        }
    return dst;
}

INT DoTurn(Turn turn, const Page& src, Page* dst) {
    auto fn = turn == Turn::k90 ? &Rotate_090_do : turn == Turn::k180 ? &Rotate_180_do : &Rotate_270_do;
    return fn(src.bits.data(), src.w, src.h, src.s, dst->bits.data(), dst->w, dst->h, dst->s, 0);
}

struct TurnCase {
    Turn turn;
    LONG sw, sh; // source
    LONG tw, th; // target
    const char* what;
};

// Odd widths and heights, targets larger and smaller than the turned source:
// every target bit is the mapping's, white where no source pixel lands (the
// target starts as all toner, so old contents would show).
TEST(Rotate, EveryTargetBitFollowsTheMapping) {
    const TurnCase cases[] = {
        {Turn::k90, 37, 21, 21, 37, "90, exact"},           {Turn::k90, 37, 21, 45, 50, "90, larger target"},
        {Turn::k90, 100, 77, 30, 61, "90, smaller target"}, {Turn::k270, 37, 21, 21, 37, "270, exact"},
        {Turn::k270, 37, 21, 45, 50, "270, larger"},        {Turn::k270, 100, 77, 30, 61, "270, smaller"},
        {Turn::k180, 37, 21, 37, 21, "180, exact"},         {Turn::k180, 37, 21, 70, 30, "180, larger"},
        {Turn::k180, 100, 77, 61, 30, "180, smaller"},      {Turn::k180, 1, 1, 1, 1, "180, one pixel"},
        {Turn::k90, 1, 9, 9, 1, "90, one column"},          {Turn::k270, 9, 1, 1, 9, "270, one row"},
    };
    std::mt19937 rng(7);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Page src(c.sw, c.sh, RowBytes(c.sw));
        for (auto& b : src.bits) b = static_cast<BYTE>(rng());
        const std::vector<BYTE> before = src.bits;
        Page dst(c.tw, c.th, RowBytes(c.tw), 0x00);
        ASSERT_EQ(DoTurn(c.turn, src, &dst), 1);
        EXPECT_EQ(dst.bits, ReferenceTurn(c.turn, src, dst.w, dst.h, dst.s).bits);
        EXPECT_EQ(src.bits, before); // the source is not changed
    }
}

// The corners named for the turns, on a page whose width is not a multiple of 8.
TEST(Rotate, CornersLandWhereTheTurnSays) {
    const LONG w = 45, h = 19;
    Page src(w, h, RowBytes(w));
    src.Set(0, 0, false);
    src.Set(w - 1, 0, false);
    {
        Page dst(h, w, RowBytes(h));
        Rotate_090_do(src.bits.data(), w, h, src.s, dst.bits.data(), h, w, dst.s, 0);
        EXPECT_FALSE(dst.White(h - 1, 0));
        EXPECT_FALSE(dst.White(h - 1, w - 1));
    }
    {
        Page dst(h, w, RowBytes(h));
        Rotate_270_do(src.bits.data(), w, h, src.s, dst.bits.data(), h, w, dst.s, 0);
        EXPECT_FALSE(dst.White(0, w - 1));
        EXPECT_FALSE(dst.White(0, 0));
    }
    {
        Page dst(w, h, RowBytes(w));
        Rotate_180_do(src.bits.data(), w, h, src.s, dst.bits.data(), w, h, dst.s, 0);
        EXPECT_FALSE(dst.White(w - 1, h - 1));
        EXPECT_FALSE(dst.White(0, h - 1));
        for (LONG x = w; x < dst.s * 8; ++x) EXPECT_TRUE(dst.White(x, h - 1)); // padding stays white
    }
}

TEST(TonerSave, KeepsOneTonerPixelInFour) {
    const LONG w = 21, h = 5, s = RowBytes(w);
    Page black(w, h, s, 0x00);
    TonerSaveMode(kTonerSaveLevel, w, h, s, black.bits.data());
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < s * 8; ++x)
            EXPECT_EQ(black.White(x, y), x % 2 != 0 || y % 2 != 0) << x << "," << y;

    Page white(w, h, s, 0xFF);
    TonerSaveMode(kTonerSaveLevel, w, h, s, white.bits.data());
    EXPECT_EQ(white.bits, std::vector<BYTE>(size_t(s) * h, 0xFF));

    Page other(w, h, s, 0x00);
    TonerSaveMode(50, w, h, s, other.bits.data()); // only level 75 exists
    EXPECT_EQ(other.bits, std::vector<BYTE>(size_t(s) * h, 0x00));
}

// The tile by count, orientation and tile number, on the turned A4 page of a
// 2-tile poster (7016 x 4960) and the A4 page of a 4-tile poster (4960 x 7016).
TEST(Poster, TileSelection) {
    struct Case {
        INT count;
        BOOL landscape;
        INT tile;
        POSTERTILE want;
    } const cases[] = {
        // 7016 wide: u = 439, left 3512 pixels, right 3504 from byte 439.
        {2, FALSE, 1, {439, 0, 3504, 4960}},
        {2, FALSE, 2, {0, 0, 3512, 4960}},
        {2, TRUE, 1, {0, 0, 3512, 4960}},
        {2, TRUE, 2, {439, 0, 3504, 4960}},
        // 4960 wide, 620 bytes: halves of 2480 pixels (310 bytes), rows split at 3508.
        {4, FALSE, 1, {0, 3508, 2480, 3508}},
        {4, FALSE, 2, {310, 3508, 2480, 3508}},
        {4, FALSE, 3, {0, 0, 2480, 3508}},
        {4, FALSE, 4, {310, 0, 2480, 3508}},
        {4, TRUE, 1, {310, 3508, 2480, 3508}},
        {4, TRUE, 2, {310, 0, 2480, 3508}},
        {4, TRUE, 3, {0, 3508, 2480, 3508}},
        {4, TRUE, 4, {0, 0, 2480, 3508}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.count << " tiles, landscape " << c.landscape << ", tile " << c.tile);
        const LONG sw = c.count == 2 ? 7016 : 4960;
        const LONG sh = c.count == 2 ? 4960 : 7016;
        POSTERTILE t{};
        ASSERT_TRUE(GetPosterTile(sw, sh, RowBytes(sw), c.tile, c.count, c.landscape, &t));
        EXPECT_EQ(t.lFirstByte, c.want.lFirstByte);
        EXPECT_EQ(t.lFirstRow, c.want.lFirstRow);
        EXPECT_EQ(t.lWidth, c.want.lWidth);
        EXPECT_EQ(t.lHeight, c.want.lHeight);
    }
    POSTERTILE t{};
    EXPECT_FALSE(GetPosterTile(4960, 7016, 620, 1, 3, FALSE, &t));
    EXPECT_FALSE(GetPosterTile(4960, 7016, 620, 5, 4, FALSE, &t));
    EXPECT_FALSE(GetPosterTile(4960, 7016, 620, 0, 2, FALSE, &t));
}

class PosterImageTest : public vmk::testing::MachineTest {};

// Tile 2 of a portrait 2-tile poster (the left part) fills the whole target:
// its first pixel lands at the target's start, scaled on both axes; a count
// other than 2 or 4 leaves the target untouched, with the trace.
TEST_F(PosterImageTest, ScalesTheTileOntoTheWholeTarget) {
    drv2k_test::FakeDevice dev;
    const LONG sw = 64, sh = 16, ss = RowBytes(sw); // tiles of 32 x 16
    const LONG tw = 64, th = 32, ts = RowBytes(tw); // ratios 200 and 200
    Page src(sw, sh, ss);
    src.Set(0, 0, false);   // left part, first pixel
    src.Set(63, 15, false); // right part, last pixel
    Page dst(tw, th, ts, 0x00);
    ASSERT_EQ(PosterImage(&dev.surf, sw, sh, ss, src.bits.data(), tw, th, ts, dst.bits.data(), 2, FALSE, 2),
              1);
    // At 200 percent source pixel 0 fills target pixels 0..2 and rows 0..2.
    LONG toner = 0;
    for (LONG y = 0; y < th; ++y)
        for (LONG x = 0; x < tw; ++x) toner += dst.White(x, y) ? 0 : 1;
    EXPECT_EQ(toner, 9);
    EXPECT_FALSE(dst.White(2, 2));
    EXPECT_TRUE(dst.White(3, 3));

    Page untouched(tw, th, ts, 0x5A);
    vmk::testing::DebugCapture debug;
    EXPECT_EQ(
        PosterImage(&dev.surf, sw, sh, ss, src.bits.data(), tw, th, ts, untouched.bits.data(), 1, FALSE, 3),
        0);
    EXPECT_EQ(untouched.bits, std::vector<BYTE>(size_t(ts) * th, 0x5A));
    EXPECT_NE(debug.Text().find("OEMUNI:  (PosterImage) not defined poster page \r\n"), std::string::npos);
}

} // namespace
