// The GDI stand-in: bitmaps and their read-back, fills and bounds, and text
// drawn with the shipped Liberation Sans faces (cell, rotation, width, bold,
// italic, underline, strike-out, centring on the reference point).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gdi/fonts.h"
#include "gdi/gdi_internal.h"
#include "gdi/wingdi.h"
#include "machine/testing.h"
#include "win32/windows.h"

namespace {

// Each test runs with fonts taken from the test font folder, loaded once for the suite. A test
// that switches to the system's fonts has to switch back.
class GdiTest : public vmk::testing::MachineTest {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(vmk::gdi::UseFontFolder(VMK_GDI_TEST_FONTS)); }
};

// A white W x H raster in a memory DC, read back whole through GetDIBits.
struct Canvas {
    // A bitmap compatible with the display DC starts black, so the WHITENESS blit is what makes
    // every pixel white before a test draws.
    Canvas(int w, int h) : w(w), h(h) {
        screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
        dc = CreateCompatibleDC(screen);
        bmp = CreateCompatibleBitmap(screen, w, h);
        old = SelectObject(dc, bmp);
        PatBlt(dc, 0, 0, w, h, WHITENESS);
    }
    // The original bitmap is selected back first because a bitmap still selected into a DC is not
    // deleted, as the first test checks.
    ~Canvas() {
        SelectObject(dc, old);
        if (font) DeleteObject(font);
        DeleteObject(bmp);
        DeleteDC(dc);
        DeleteDC(screen);
    }
    // Selects the new font before deleting the previous one, so the DC never holds a deleted font.
    // The Canvas owns whichever font was chosen last.
    void Font(LOGFONTW lf) {
        HFONT f = CreateFontIndirectW(&lf);
        SelectObject(dc, f);
        if (font) DeleteObject(font);
        font = f;
    }
    // Rows top down, B, G, R.
    std::vector<BYTE> Pixels() const {
        // Each 24-bit row is padded to a multiple of four bytes: a width of 5 gives 15 bytes,
        // rounded up to 16.
        const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
        std::vector<BYTE> px(stride * h);
        BITMAPINFO bi{};
        // The negative height asks for rows top down, which At relies on when it indexes row y
        // directly.
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        EXPECT_EQ(GetDIBits(dc, bmp, 0, h, px.data(), &bi, DIB_RGB_COLORS), h);
        return px;
    }
    // Turns the B, G, R bytes back into a COLORREF so predicates can compare against RGB values.
    COLORREF At(const std::vector<BYTE>& px, int x, int y) const {
        const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
        const BYTE* p = &px[y * stride + x * 3];
        return RGB(p[2], p[1], p[0]);
    }
    // The box of pixels matching pred, and their count.
    template <typename P> RECT Box(P pred, long* count = nullptr) const {
        const auto px = Pixels();
        // Starts inverted (left at w, right at 0) so the first match sets every edge; right and
        // bottom are exclusive. With no match the box stays inverted, with right below left.
        RECT r{w, h, 0, 0};
        long n = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (pred(At(px, x, y))) {
                    ++n;
                    r.left = std::min<LONG>(r.left, x), r.right = std::max<LONG>(r.right, x + 1);
                    r.top = std::min<LONG>(r.top, y), r.bottom = std::max<LONG>(r.bottom, y + 1);
                }
        if (count) *count = n;
        return r;
    }
    RECT Ink(long* count = nullptr) const {
        // Ink is any pixel whose red byte is below half. Black text and edges darker than mid-grey
        // count; a red background (red 255) does not.
        return Box([](COLORREF c) { return (c & 0xFF) < 128; }, count);
    }
    RECT NotWhite() const {
        // Anything drawn at all, text or background, counts here.
        return Box([](COLORREF c) { return c != RGB(255, 255, 255); });
    }

    int w, h;
    HDC screen, dc;
    HBITMAP bmp;
    HGDIOBJ old;
    HFONT font = nullptr;
};

// Builds a LOGFONTW for the face named Arial. The zeroed struct supplies the name's terminator and
// leaves italic, underline and strike-out off.
LOGFONTW Arial(LONG height, LONG width = 0, LONG escapement = 0, LONG weight = FW_NORMAL) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfWeight = weight;
    lf.lfCharSet = DEFAULT_CHARSET;
    std::u16string face = u"Arial";
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    return lf;
}

// The string's width in pixels as measured by the text code, which the tests compare with where
// ink and cell boxes land.
int TextWidth(HDC dc, std::u16string_view s) {
    SIZE sz{};
    EXPECT_TRUE(GetTextExtentPoint32W(dc, s.data(), static_cast<int>(s.size()), &sz));
    return sz.cx;
}

// An ASSERT in a void helper ends only this helper, not the calling test.
void Draw(Canvas& c, int x, int y, std::u16string_view s) {
    ASSERT_TRUE(TextOutW(c.dc, x, y, s.data(), static_cast<int>(s.size())));
}

// ---- bitmaps, fills, read-back -----------------------------------------

TEST_F(GdiTest, BitmapStartsBlackFillsAndReadsBackInBothRowOrders) {
    HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    ASSERT_NE(screen, nullptr);
    // A printer device name yields no DC.
    EXPECT_EQ(CreateDCW(u"PRINTER", nullptr, nullptr, nullptr), nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, 5, 3);
    ASSERT_NE(bmp, nullptr);
    HGDIOBJ old = SelectObject(dc, bmp);
    // A new compatible bitmap is black until something is drawn on it.
    EXPECT_EQ(GetPixel(dc, 4, 2), RGB(0, 0, 0));
    EXPECT_TRUE(PatBlt(dc, 0, 0, 5, 3, WHITENESS));
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    const RECT rc{1, 1, 3, 2}; // right and bottom edges excluded
    EXPECT_TRUE(FillRect(dc, &rc, red));
    EXPECT_FALSE(DeleteObject(bmp)) << "a selected bitmap is not deleted";

    BITMAPINFO bi{};
    // A positive height asks for rows bottom up; the second call, with -3, asks for them top down.
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 5, 3, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<BYTE> bottomUp(16 * 3), topDown(16 * 3);
    ASSERT_EQ(GetDIBits(dc, bmp, 0, 3, bottomUp.data(), &bi, DIB_RGB_COLORS), 3);
    bi.bmiHeader.biHeight = -3;
    ASSERT_EQ(GetDIBits(dc, bmp, 0, 3, topDown.data(), &bi, DIB_RGB_COLORS), 3);
    // Rows of 16 bytes (15 padded to 4); red is B=0, G=0, R=255.
    const std::vector<BYTE> white(15, 0xFF);
    std::vector<BYTE> middle = white;
    // Pixels x = 1 and 2 of row 1 are red. Their B and G bytes, at offsets 3, 4 and 6, 7, drop to
    // zero while R stays 255.
    middle[3] = middle[4] = 0, middle[6] = middle[7] = 0;
    for (int y = 0; y < 3; ++y) {
        const std::vector<BYTE> want = y == 1 ? middle : white;
        EXPECT_EQ(std::vector<BYTE>(topDown.begin() + y * 16, topDown.begin() + y * 16 + 15), want) << y;
        // The bottom-up copy holds row y at row 2 - y.
        EXPECT_EQ(std::vector<BYTE>(bottomUp.begin() + (2 - y) * 16, bottomUp.begin() + (2 - y) * 16 + 15),
                  want)
            << y;
    }
    bi.bmiHeader.biWidth = 4; // not the bitmap's format
    // A width other than the bitmap's makes GetDIBits copy no rows.
    EXPECT_EQ(GetDIBits(dc, bmp, 0, 3, topDown.data(), &bi, DIB_RGB_COLORS), 0);

    SelectObject(dc, old);
    EXPECT_TRUE(DeleteObject(bmp));
    EXPECT_TRUE(DeleteObject(red));
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_TRUE(DeleteDC(screen));
}

TEST_F(GdiTest, BoundsCollectWhatIsDrawnAfterEnabling) {
    Canvas c(300, 200);
    RECT r{};
    // SetBoundsRect returns the previous state, in which collection was off. This call both clears
    // and enables it.
    EXPECT_EQ(SetBoundsRect(c.dc, nullptr, DCB_RESET | DCB_ENABLE) & DCB_ENABLE, 0u);
    // Nothing has been drawn since the reset, so the bounds report DCB_RESET, meaning empty.
    EXPECT_EQ(GetBoundsRect(c.dc, &r, 0), static_cast<UINT>(DCB_RESET));
    HBRUSH b = CreateSolidBrush(RGB(0, 0, 0));
    const RECT a{10, 20, 30, 40}, d{100, 5, 120, 15};
    FillRect(c.dc, &a, b);
    FillRect(c.dc, &d, b);
    // The two fills union into {10, 5, 120, 40}: left and bottom come from a, top and right from
    // d. Passing DCB_RESET clears the bounds after reading them.
    EXPECT_EQ(GetBoundsRect(c.dc, &r, DCB_RESET), static_cast<UINT>(DCB_SET));
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 5);
    EXPECT_EQ(r.right, 120);
    EXPECT_EQ(r.bottom, 40);
    EXPECT_EQ(GetBoundsRect(c.dc, &r, 0), static_cast<UINT>(DCB_RESET));
    DeleteObject(b);
}

// A page-sized raster keeps only what text touched: the A4 1200-dpi size
// would be 420 MB whole.
TEST_F(GdiTest, LargeWhiteRasterStaysSparse) {
    // 9920 x 14144 pixels at 3 bytes each is about 420 MB; the check below allows less than 40 MiB
    // of allocated tiles.
    Canvas c(9920, 14144);
    // Cell 390, width 195 and escapement 550 (55 degrees), centred on the middle of the page.
    c.Font(Arial(390, 195, 550));
    SetTextAlign(c.dc, TA_CENTER | TA_TOP);
    Draw(c, 4772, 6872, u"Confidential");
    auto* o = vmk::gdi::detail::FindObject(c.bmp);
    ASSERT_NE(o, nullptr);
    const size_t tileBytes = vmk::gdi::detail::Raster::kTile * 3;
    EXPECT_LT(o->raster->TilesAllocated() * tileBytes, 40u << 20);
    // Pixels in tiles the text never touched still read back: they are in range, and white where
    // nothing drew.
    EXPECT_NE(GetPixel(c.dc, 4772, 6872 + 3000), CLR_INVALID);
    EXPECT_EQ(GetPixel(c.dc, 10, 10), RGB(255, 255, 255));
}

// ---- text ----------------------------------------------------------------

// The opaque cell box shows where the text lies: red background, black text.
struct CellCase {
    // In tenths of a degree, counter-clockwise.
    LONG escapement;
    // Expected box of the cell from the reference point (x, y), the text width w
    // and the cell height h.
    RECT (*box)(int x, int y, int w, int h);
};

TEST_F(GdiTest, CellBoxTurnsCounterClockwiseAboutTheTopCentre) {
    // Each box follows from the text frame, which maps (u, v) to (x + u*cos + v*sin, y - u*sin +
    // v*cos), with u from -(w/2) to w - w/2 and v from 0 to h. With w = 101 at escapement 0 the
    // box is {150, 200, 251, 260}.
    const CellCase cases[] = {
        {0,
         [](int x, int y, int w, int h) {
             return RECT{x - w / 2, y, x + (w - w / 2), y + h};
         }},
        {900,
         [](int x, int y, int w, int h) {
             // At 900 the baseline points up the screen: u moves y by -u, and v moves x by +v.
             return RECT{x, y - (w - w / 2), x + h, y + w / 2};
         }},
        {1800,
         [](int x, int y, int w, int h) {
             return RECT{x - (w - w / 2), y - h, x + w / 2, y};
         }},
        {2700,
         [](int x, int y, int w, int h) {
             return RECT{x - h, y - w / 2, x, y + (w - w / 2)};
         }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.escapement);
        Canvas c(400, 400);
        c.Font(Arial(60, 0, k.escapement));
        TEXTMETRICW tm{};
        ASSERT_TRUE(GetTextMetricsW(c.dc, &tm));
        // A positive lfHeight is the cell, so ascent and descent together come to exactly 60.
        EXPECT_EQ(tm.tmHeight, 60);
        EXPECT_EQ(tm.tmAscent + tm.tmDescent, 60);
        const int w = TextWidth(c.dc, u"Hello");
        EXPECT_GT(w, 100);
        SetTextAlign(c.dc, TA_CENTER | TA_TOP);
        SetBkMode(c.dc, OPAQUE);
        SetBkColor(c.dc, RGB(255, 0, 0));
        SetTextColor(c.dc, RGB(0, 0, 0));
        Draw(c, 200, 200, u"Hello");
        // Each edge may be one pixel off, since rotated box edges land on rounded pixel positions.
        const RECT got = c.NotWhite(), want = k.box(200, 200, w, 60);
        EXPECT_NEAR(got.left, want.left, 1);
        EXPECT_NEAR(got.top, want.top, 1);
        EXPECT_NEAR(got.right, want.right, 1);
        EXPECT_NEAR(got.bottom, want.bottom, 1);
    }
}

// The text runs from its start along the escapement: the ink of "I" followed
// by spaces lies at the start end of the cell.
TEST_F(GdiTest, TextRunsAlongTheEscapement) {
    struct Case {
        LONG escapement;
        int dx, dy; // direction of the ink from the reference point
    } const cases[] = {{0, -1, 0}, {900, 0, 1}, {1800, 1, 0}, {2700, 0, -1}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.escapement);
        Canvas c(400, 400);
        c.Font(Arial(60, 0, k.escapement));
        SetTextAlign(c.dc, TA_CENTER | TA_TOP);
        SetBkMode(c.dc, TRANSPARENT);
        Draw(c, 200, 200, u"I         ");
        const RECT ink = c.Ink();
        // cx and cy are the ink centre relative to the reference point. Multiplied by the expected
        // direction, the offset must exceed 50 pixels.
        const int cx = (ink.left + ink.right) / 2 - 200, cy = (ink.top + ink.bottom) / 2 - 200;
        if (k.dx) {
            EXPECT_GT(cx * k.dx, 50);
        }
        if (k.dy) {
            EXPECT_GT(cy * k.dy, 50);
        }
    }
}

TEST_F(GdiTest, NegativeHeightIsTheCharacterHeight) {
    Canvas c(10, 10);
    c.Font(Arial(-100));
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(c.dc, &tm));
    // A negative lfHeight makes the em 100 pixels, and internal leading is the cell minus the em,
    // so this difference is exactly 100. The cell itself is about 112 pixels.
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 100);
    EXPECT_GT(tm.tmHeight, 105); // Liberation Sans: 2288 units of cell per 2048 of em
}

// "Arial" averages like Arial (904 units of 2048), not like its stand-in's
// table (1187), so an lfWidth gives Windows' glyph widths.
TEST_F(GdiTest, ArialAverageWidthIsArials) {
    Canvas c(10, 10);
    // An lfHeight of -2048 makes the em equal to the 2048 units per em, so the average width reads
    // directly in font units.
    c.Font(Arial(-2048));
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(c.dc, &tm));
    EXPECT_EQ(tm.tmAveCharWidth, 904);
    // A cell of 390 gives an em of 390 * 2048 / 2288 = 349.1 pixels. The 904-unit average is then
    // 154.1 pixels, so an lfWidth of 195 scales glyphs by 1.265.
    c.Font(Arial(390, 195));
    const int scaled = TextWidth(c.dc, u"Confidential");
    c.Font(Arial(390));
    const int natural = TextWidth(c.dc, u"Confidential");
    // 195 over Arial's 154-pixel average at a 390-pixel cell.
    EXPECT_NEAR(static_cast<double>(scaled) / natural, 195.0 / 154.1, 0.02);
}

TEST_F(GdiTest, WidthScalesGlyphsHorizontally) {
    Canvas c(900, 200);
    c.Font(Arial(100, 25));
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(c.dc, &tm));
    // A given lfWidth is reported back unchanged as the average width.
    EXPECT_EQ(tm.tmAveCharWidth, 25);
    const int narrow = TextWidth(c.dc, u"Watermark");
    SetBkMode(c.dc, TRANSPARENT);
    Draw(c, 10, 10, u"Watermark");
    const RECT inkNarrow = c.Ink();
    Canvas d(900, 200);
    d.Font(Arial(100, 50));
    const int wide = TextWidth(d.dc, u"Watermark");
    SetBkMode(d.dc, TRANSPARENT);
    Draw(d, 10, 10, u"Watermark");
    const RECT inkWide = d.Ink();
    // Doubling lfWidth doubles the horizontal scale, so measured and inked widths double within
    // 5%. Heights, set by lfHeight alone, do not change.
    EXPECT_NEAR(wide, 2 * narrow, narrow / 20);
    EXPECT_NEAR(inkWide.right - inkWide.left, 2 * (inkNarrow.right - inkNarrow.left), narrow / 20);
    EXPECT_EQ(inkWide.bottom - inkWide.top, inkNarrow.bottom - inkNarrow.top) << "heights stay";
}

TEST_F(GdiTest, BoldIsDarkerAndWider) {
    long regular = 0, bold = 0;
    int wRegular = 0, wBold = 0;
    // FW_BOLD crosses the 600 threshold, so the text code picks a bold face or emboldens the
    // regular one. Either way the test wants over 25% more ink pixels and a wider string.
    for (LONG weight : {FW_NORMAL, FW_BOLD}) {
        Canvas c(600, 150);
        c.Font(Arial(80, 0, 0, weight));
        SetBkMode(c.dc, TRANSPARENT);
        Draw(c, 5, 5, u"Confidential");
        long n = 0;
        c.Ink(&n);
        (weight == FW_BOLD ? bold : regular) = n;
        (weight == FW_BOLD ? wBold : wRegular) = TextWidth(c.dc, u"Confidential");
    }
    EXPECT_GT(bold, regular * 5 / 4);
    EXPECT_GT(wBold, wRegular);
}

// No italic face is shipped: the upright face is slanted, its top to the right.
TEST_F(GdiTest, ItalicWithoutAnItalicFaceSlants) {
    Canvas c(200, 200);
    LOGFONTW lf = Arial(120);
    lf.lfItalic = 1;
    c.Font(lf);
    SetBkMode(c.dc, TRANSPARENT);
    Draw(c, 60, 20, u"l");
    const auto px = c.Pixels();
    const RECT ink = c.Ink();
    // The mean x of ink pixels in row y, or 0 for a row without ink.
    auto centre = [&](int y) {
        int sum = 0, n = 0;
        for (int x = 0; x < c.w; ++x)
            if ((c.At(px, x, y) & 0xFF) < 128) sum += x, ++n;
        return n ? static_cast<double>(sum) / n : 0.0;
    };
    // These rows lie just inside the ink's top and bottom. The 0.2 shear moves the top about 0.2
    // of the height to the right of the bottom, and the test asks for half of that.
    const double top = centre(ink.top + 3), bottom = centre(ink.bottom - 4);
    EXPECT_GT(top - bottom, 0.1 * (ink.bottom - ink.top));
}

// Underline below the baseline, strike-out above it: rows dark across the text.
TEST_F(GdiTest, UnderlineAndStrikeOutRows) {
    struct Case {
        bool underline, strikeout;
    } const cases[] = {{false, false}, {true, false}, {false, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.underline << k.strikeout);
        Canvas c(500, 150);
        LOGFONTW lf = Arial(100);
        lf.lfUnderline = k.underline;
        lf.lfStrikeOut = k.strikeout;
        c.Font(lf);
        TEXTMETRICW tm{};
        GetTextMetricsW(c.dc, &tm);
        // The spaces between letters mean no glyph ink spans the whole width, so only an underline
        // or strike-out can darken a full row.
        const int w = TextWidth(c.dc, u"a a a");
        SetBkMode(c.dc, TRANSPARENT);
        Draw(c, 20, 20, u"a a a");
        const auto px = c.Pixels();
        std::vector<int> fullRows;
        for (int y = 0; y < c.h; ++y) {
            int n = 0;
            for (int x = 20; x < 20 + w; ++x) n += (c.At(px, x, y) & 0xFF) < 128;
            // A row counts as full when at most two of its pixels across the text width are not
            // dark.
            if (n >= w - 2) fullRows.push_back(y);
        }
        // The baseline of text drawn with its top at y = 20.
        const int baseline = 20 + tm.tmAscent;
        if (!k.underline && !k.strikeout) {
            EXPECT_TRUE(fullRows.empty());
            continue;
        }
        ASSERT_FALSE(fullRows.empty());
        // Underline rows must lie between the baseline and the bottom of the cell; strike-out rows
        // must lie in the upper half of the ascent, above the baseline.
        for (int y : fullRows) {
            if (k.underline) {
                EXPECT_GE(y, baseline);
                EXPECT_LT(y, 20 + tm.tmHeight);
            } else {
                EXPECT_LT(y, baseline);
                EXPECT_GT(y, baseline - tm.tmAscent / 2);
            }
        }
    }
}

// Characters the face lacks come from a CJK face; needs the system's fonts.
TEST_F(GdiTest, MissingCharactersFallBackToACjkFace) {
    // An empty path switches to the system's fonts through fontconfig. The Restore guard switches
    // back to the test folder even when an ASSERT below returns early.
    ASSERT_TRUE(vmk::gdi::UseFontFolder({}));
    struct Restore {
        ~Restore() { vmk::gdi::UseFontFolder(VMK_GDI_TEST_FONTS); }
    } restore;
    Canvas c(300, 150);
    c.Font(Arial(100));
    SetBkMode(c.dc, TRANSPARENT);
    const int w = TextWidth(c.dc, u"水印");
    Draw(c, 10, 10, u"水印");
    const RECT ink = c.Ink();
    // Two full-width glyphs of an em (89 pixels) each, wider than two empty boxes.
    EXPECT_GT(w, 160);
    EXPECT_GT(ink.right - ink.left, 120);
}

} // namespace
