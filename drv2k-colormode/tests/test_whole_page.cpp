// The whole-page path: the page-size rule, the surface's preparation, and
// whole pages through OEMSendPage decoded with JBIG-KIT (plain, landscape,
// toner save with the 180-degree turn, posters, the hidden watermark on the
// first tile only), with the surface and the Temp folder left as they were.
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devmode/devmode.h"
#include "devmode/paper.h"
#include "enable.h"
#include "job_test_support.h"
#include "jobstate.h"
#include "machine/testing.h"
#include "oempdev.h"
#include "whole_page.h"

namespace {

struct SizeCase {
    SHORT code;
    SHORT width, length; // public DEVMODE, 0.1 mm
    SHORT dpiX, dpiY;
    LONG wantW, wantH;
    const char* what;
};

TEST(WholePageSize, FollowsThePaperAndTheDevmode) {
    const SizeCase cases[] = {
        {0, 2100, 2970, 600, 600, 4960, 7016, "A4 at 600 dpi"},
        {0, 2100, 2970, 300, 300, 2480, 3508, "A4 at 300 dpi"},
        {0, 2100, 2970, 1200, 1200, 9920, 14032, "A4 at 1200 dpi"},
        {0, 2100, 2970, 1200, 600, 9920, 7016, "resolutions per axis"},
        {13, 1949, 2699, 600, 600, 4535, 6283, "16K from the printable table"},
        {PAPER_USER_DEFINED, 2100, 2970, 600, 600, 4724, 6779, "user size"},
        {22, 1000, 1500, 600, 600, 2125, 3307, "user form"},
        {PAPER_USER_DEFINED, 3000, 5000, 600, 600, 4866, 8163, "user size held to the largest"},
        {PAPER_USER_DEFINED, 10, -5, 600, 600, 2078, 3259, "user size held to the smallest"},
        {0, 2100, 2970, 0, 0, 4960, 7016, "no resolution counts as 600"},
        {0, 2100, 2970, -4, 450, 4960, 7016, "other resolutions count as 600"},
        {PAPER_USER_DEFINED, 2100, 2970, 7, 32767, 4724, 6779, "user size, bad resolutions"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DEVMODEW dm{};
        dm.dmPaperWidth = c.width;
        dm.dmPaperLength = c.length;
        dm.dmPrintQuality = c.dpiX;
        dm.dmYResolution = c.dpiY;
        WHOLEPAGESIZE s;
        ASSERT_TRUE(GetWholePageSize(&dm, c.code, &s));
        EXPECT_EQ(s.lWidth, c.wantW);
        EXPECT_EQ(s.lHeight, c.wantH);
        EXPECT_EQ(s.cjRow, DWORD((c.wantW + 31) / 32 * 4));
    }
    DEVMODEW dm{};
    WHOLEPAGESIZE s;
    EXPECT_FALSE(GetWholePageSize(&dm, PAPER_USER_MIN, &s));
    EXPECT_FALSE(GetWholePageSize(&dm, -1, &s));
    EXPECT_FALSE(GetWholePageSize(nullptr, 0, &s));
}

// The stand-in universal driver's device for one whole page: the public and
// private devmodes, a device record that is not banding, and a 1-bit surface
// followed by guard bytes that nothing may write.
struct WholeDevice {
    static constexpr size_t kGuard = 64;
    jobtest::FakeDevice dev;
    DEVMODEW dm{};
    OEMPDEV pdev{};
    SURFOBJ so{};
    std::vector<BYTE> bits;
    DWORD cjRow = 0;

    // A user-sized page of the printer's smallest size: 2078 x 3259 at 600 dpi.
    WholeDevice() {
        SetDefault_OemDev(&dev.oemDev, nullptr, nullptr);
        dm.dmSize = sizeof(DEVMODEW);
        dm.dmOrientation = DMORIENT_PORTRAIT;
        dm.dmPaperSize = DMPAPER_USER;
        dm.dmPaperWidth = 980;
        dm.dmPaperLength = 1480;
        dm.dmPrintQuality = 600;
        dm.dmYResolution = 600;
        dm.dmColor = DMCOLOR_MONOCHROME;
        dm.dmCopies = 1;
        dev.oemDev.PrintQuality = 600;
        dev.devobj.pPublicDM = &dm;
        dev.devobj.pdevOEM = &pdev;
        so.dhpdev = reinterpret_cast<DHPDEV>(&dev.devobj);
        so.iType = STYPE_BITMAP;
        so.iBitmapFormat = BMF_1BPP;
    }
    WholeDevice(const WholeDevice&) = delete;
    WholeDevice& operator=(const WholeDevice&) = delete;

    void Surface(LONG cx, LONG cy, BYTE fill = 0xFF) {
        cjRow = (cx + 31) / 32 * 4;
        so.sizlBitmap = {cx, cy};
        bits.assign(size_t(cjRow) * cy + kGuard, 0xA5);
        std::memset(bits.data(), fill, size_t(cjRow) * cy);
        so.pvBits = so.pvScan0 = bits.data();
        so.lDelta = LONG(cjRow);
        so.cjBits = ULONG(size_t(cjRow) * cy);
    }
    void Black(LONG x, LONG y) { bits[size_t(y) * cjRow + x / 8] &= BYTE(~(0x80 >> (x % 8))); }
    bool GuardIntact() const {
        for (size_t i = bits.size() - kGuard; i < bits.size(); ++i)
            if (bits[i] != 0xA5) return false;
        return true;
    }

    struct SentPage {
        LONG width = 0, height = 0;
        jobtest::Decoded plane;
        bool Toner(LONG x, LONG y) const {
            const size_t s = size_t(width) / 8;
            return (plane.bits[size_t(y) * s + x / 8] >> (7 - x % 8)) & 1;
        }
        size_t TonerCount() const {
            size_t n = 0;
            for (BYTE b : plane.bits) n += size_t(__builtin_popcount(b));
            return n;
        }
    };
    // The pages of the job so far, their black planes decoded.
    std::vector<SentPage> Pages() const {
        std::vector<SentPage> pages;
        SentPage page;
        std::string stream;
        const std::string data = "RasterObject.Data#";
        for (const std::string& w : dev.writes) {
            if (w.rfind("RasterObject.Width=", 0) == 0) page.width = std::stol(w.substr(19));
            if (w.rfind("RasterObject.Height=", 0) == 0) page.height = std::stol(w.substr(20));
            if (w.rfind(data, 0) == 0) stream += w.substr(w.find('=') + 1, std::stoul(w.substr(data.size())));
            if (w == "Event=EndOfPage;") {
                page.plane = jobtest::DecodeJbig(stream);
                pages.push_back(page);
                page = SentPage{};
                stream.clear();
            }
        }
        return pages;
    }
};

class WholePageTest : public vmk::testing::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        ResetJobState();
    }
    void TearDown() override {
        ResetJobState();
        MachineTest::TearDown();
    }
    size_t TempFiles() {
        size_t n = 0;
        const auto temp = MachinePath("C:\\Windows\\Temp");
        if (!std::filesystem::exists(temp)) return 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(temp))
            n += e.is_directory() ? 0 : 1;
        return n;
    }
};

constexpr LONG kW = 2078, kH = 3259; // the page of WholeDevice
constexpr LONG kRowPixels = 2080;

// A surface of the page's size with every option off: the encoded plane is
// the surface mirrored and inverted, row for row; the surface and what lies
// after it are left as they were (white), nothing stays in the Temp folder.
TEST_F(WholePageTest, PlainPageIsTheMirroredInvertedSurface) {
    WholeDevice d;
    d.Surface(kW, kH);
    const std::pair<LONG, LONG> marks[] = {{0, 0},       {kW - 1, 0},      {5, 7},
                                           {1000, 1500}, {kW - 1, kH - 1}, {0, kH - 1}};
    for (auto [x, y] : marks) d.Black(x, y);
    const ULONG cjBits = d.so.cjBits;
    ASSERT_TRUE(OEMSendPage(&d.so));

    const auto pages = d.Pages();
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_TRUE(pages[0].plane.ok);
    EXPECT_EQ(pages[0].width, kRowPixels);
    EXPECT_EQ(pages[0].height, kH);
    EXPECT_EQ(pages[0].plane.width, ULONG(kRowPixels));
    EXPECT_EQ(pages[0].plane.height, ULONG(kH));
    EXPECT_EQ(pages[0].TonerCount(), std::size(marks));
    for (auto [x, y] : marks) EXPECT_TRUE(pages[0].Toner(kW - 1 - x, y)) << x << "," << y;
    EXPECT_EQ(d.pdev.Job.sPageNum, 1);

    EXPECT_EQ(d.so.cjBits, cjBits);
    EXPECT_EQ(d.so.pvBits, d.bits.data());
    EXPECT_TRUE(d.GuardIntact());
    EXPECT_EQ(d.bits[0], 0xFF);
    EXPECT_EQ(TempFiles(), 0u);
}

// A surface larger than the page loses rows at both ends (the odd one at the
// start) and whole bytes at both ends of each row.
TEST_F(WholePageTest, SurfaceLargerThanThePageIsCutAtBothEnds) {
    WholeDevice d;
    d.Surface(2200, kH + 41); // 276 bytes a row: 8 skipped; rows 0..20 and the last 20 dropped
    const std::pair<LONG, LONG> kept[] = {{100, 21}, {2135, kH + 20}};
    const std::pair<LONG, LONG> cut[] = {{0, 0}, {2199, kH + 40}, {100, 20}, {2136, 100}};
    for (auto [x, y] : kept) d.Black(x, y);
    for (auto [x, y] : cut) d.Black(x, y);
    ASSERT_TRUE(OEMSendPage(&d.so));
    const auto pages = d.Pages();
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_TRUE(pages[0].plane.ok);
    EXPECT_EQ(pages[0].height, kH);
    EXPECT_EQ(pages[0].TonerCount(), std::size(kept));
    for (auto [x, y] : kept) EXPECT_TRUE(pages[0].Toner(2135 - x, y - 21)) << x << "," << y;
}

// The 180-degree turn of the working page (rows reversed, mirrored) undoes
// the mirror and turns the rows: surface pixel (x, y) lands on (x, H - 1 - y).
TEST_F(WholePageTest, Rotate180TurnsThePage) {
    WholeDevice d;
    d.dev.oemDev.Rotate180 = 1;
    d.Surface(kW, kH);
    const std::pair<LONG, LONG> marks[] = {{0, 0}, {kW - 1, 0}, {5, 7}, {1000, 1500}, {kW - 1, kH - 1}};
    for (auto [x, y] : marks) d.Black(x, y);
    ASSERT_TRUE(OEMSendPage(&d.so));
    const auto pages = d.Pages();
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_TRUE(pages[0].plane.ok);
    EXPECT_EQ(pages[0].TonerCount(), std::size(marks));
    for (auto [x, y] : marks) EXPECT_TRUE(pages[0].Toner(x, kH - 1 - y)) << x << "," << y;
}

// A landscape surface (the page turned) is turned back onto the portrait
// page: surface column i becomes encoded row i.
TEST_F(WholePageTest, LandscapePageIsTurnedOntoThePortraitPage) {
    WholeDevice d;
    d.dm.dmOrientation = DMORIENT_LANDSCAPE;
    d.Surface(kH, kW);
    const std::pair<LONG, LONG> marks[] = {{0, 0}, {2, 5}, {kH - 1, 0}, {100, kW - 1}};
    for (auto [x, y] : marks) d.Black(x, y);
    ASSERT_TRUE(OEMSendPage(&d.so));
    const auto pages = d.Pages();
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_TRUE(pages[0].plane.ok);
    EXPECT_EQ(pages[0].height, kH);
    EXPECT_EQ(pages[0].TonerCount(), std::size(marks));
    for (auto [x, y] : marks) EXPECT_TRUE(pages[0].Toner(y, x)) << x << "," << y;
}

// The zoom on the same paper: without ZoomTo the ratio is held at the base of
// 100 (which moves the image by a pixel and a row), with ZoomTo it is taken
// as given (200: one surface pixel becomes 2 x 2, from the rows the zoom
// starts at).
TEST_F(WholePageTest, ZoomFollowsTheDevmode) {
    struct Case {
        SHORT zoomTo, ratio;
        size_t toner;
        LONG x, y; // one encoded toner pixel
    } const cases[] = {
        {0, 100, 1, 78, 1499},
        {0, 200, 1, 78, 1499},
        {1, 200, 4, 155, 3001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "ZoomTo " << c.zoomTo << " ratio " << c.ratio);
        ResetJobState();
        WholeDevice d;
        d.dev.oemDev.ZoomOptions = 1;
        d.dev.oemDev.ZoomTo = c.zoomTo;
        d.dev.oemDev.ZoomRatio = c.ratio;
        d.Surface(kW, kH);
        d.Black(2000, 1500);
        ASSERT_TRUE(OEMSendPage(&d.so));
        const auto pages = d.Pages();
        ASSERT_EQ(pages.size(), 1u);
        ASSERT_TRUE(pages[0].plane.ok);
        EXPECT_EQ(pages[0].TonerCount(), c.toner);
        EXPECT_TRUE(pages[0].Toner(c.x, c.y));
    }
}

// Toner save comes before the 180-degree turn, so its pattern is turned with
// the page: on a page of even width the toner left is in the odd columns.
TEST_F(WholePageTest, TonerSaveIsTurnedWithThePage) {
    WholeDevice d;
    d.dev.oemDev.TonerSave = 1;
    d.dev.oemDev.Rotate180 = 1;
    d.Surface(kW, kH, 0x00);
    ASSERT_TRUE(OEMSendPage(&d.so));
    const auto pages = d.Pages();
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_TRUE(pages[0].plane.ok);
    for (LONG y : {LONG{0}, LONG{1}, LONG{2}, kH - 2, kH - 1})
        for (LONG x = 0; x < kRowPixels; ++x)
            ASSERT_EQ(pages[0].Toner(x, y), x < kW && x % 2 == 1 && y % 2 == 0) << x << "," << y;
    EXPECT_EQ(pages[0].TonerCount(), size_t(kW / 2) * ((kH + 1) / 2));
}

// Brightness on the whole page thickens the surface as it is (1 = white,
// not inverted) before the mirror; a byte that would become all toner keeps
// its old value.
TEST_F(WholePageTest, BrightnessThickensAndKeepsAByteThatWouldTurnAllToner) {
    WholeDevice d;
    d.dev.oemDev.Brightness = 1;
    d.Surface(64, 4);
    d.bits[0] = 0x7F;     // row 0: pixel 0 black
    d.bits[8 + 4] = 0x01; // row 1, byte 4: pixels 32..38 black, 39 white
    PAGEFILEHEADER fh{};
    PAGEINFOHEADER ih{};
    PAGEPALETTE pal{};
    ASSERT_EQ(Save_Bitmap2(&d.so, &fh, &ih, &pal), d.bits.data());
    // Row 0: pixels 0 and 1 black, mirrored to 63 and 62.
    EXPECT_EQ(d.bits[7], 0xFC);
    // Row 1: pixel 0 black from the row above; byte 4 (result all toner) kept
    // as 0x01, which the mirror puts at byte 3 as 0x80.
    EXPECT_EQ(d.bits[8 + 7], 0xFE);
    EXPECT_EQ(d.bits[8 + 3], 0x80);
    // Row 2: below row 1's old byte 4, one row down.
    EXPECT_EQ(d.bits[16 + 3], 0x80);
    const DWORD dwOffBits = fh.bfOffBits, dwSize = fh.bfSize; // packed fields
    EXPECT_EQ(dwOffBits, 62u);
    EXPECT_EQ(dwSize, 8u * 4 + 62);
    EXPECT_EQ(ih.biBitCount, 1);
    EXPECT_EQ(pal.adwColor[0], 0x00FFFFFFu);
}

// A 24-bit surface is no page to send, but its header still says its size:
// rows of three bytes a pixel, each padded to four bytes.
TEST_F(WholePageTest, TwentyFourBitHeaderCountsPaddedRows) {
    struct Case {
        LONG cx, cy;
        DWORD image; // biSizeImage
    } const cases[] = {{4, 3, 12 * 3}, {5, 3, 16 * 3}, {7, 2, 24 * 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cx << " x " << c.cy);
        WholeDevice d;
        d.Surface(c.cx, c.cy);
        d.so.iBitmapFormat = BMF_24BPP;
        PAGEFILEHEADER fh{};
        PAGEINFOHEADER ih{};
        PAGEPALETTE pal{};
        EXPECT_EQ(Save_Bitmap2(&d.so, &fh, &ih, &pal), nullptr);
        const DWORD dwOffBits = fh.bfOffBits, dwSize = fh.bfSize, dwImage = ih.biSizeImage; // packed fields
        EXPECT_EQ(dwOffBits, 54u);
        EXPECT_EQ(dwSize, c.image + 54);
        EXPECT_EQ(dwImage, c.image);
        EXPECT_EQ(ih.biBitCount, 24);
    }
}

TEST_F(WholePageTest, SurfacesThatAreNoPageSendNothing) {
    struct Case {
        LONG cx, cy;
        ULONG format;
        USHORT type;
        const char* what;
    } const cases[] = {
        {0, 0, BMF_1BPP, STYPE_BITMAP, "no area"},
        {64, 0, BMF_1BPP, STYPE_BITMAP, "no rows"},
        {64, 4, BMF_24BPP, STYPE_BITMAP, "24 bits per pixel"},
        {64, 4, BMF_1BPP, 1, "not a bitmap"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WholeDevice d;
        d.Surface(c.cx, c.cy);
        d.so.iBitmapFormat = c.format;
        d.so.iType = c.type;
        ASSERT_TRUE(OEMSendPage(&d.so));
        EXPECT_TRUE(d.dev.writes.empty());
        EXPECT_EQ(d.pdev.Job.sPageNum, 0);
        EXPECT_TRUE(d.GuardIntact());
    }
}

// A poster prints as poster-count pages in tile order; a mark on the surface
// shows on one tile's page only. Portrait tiles: 2 tiles top then bottom; 4
// tiles top right, top left, bottom right, bottom left (the surface as it is).
TEST_F(WholePageTest, PosterGivesOnePagePerTileInTileOrder) {
    // At 300 dpi the smallest user size is 1039 x 1629 (rows of 1056 pixels).
    constexpr LONG w = 1039, h = 1629;
    struct Case {
        SHORT poster; // 1: 2 tiles, 2: 4 tiles
        LONG x, y;    // the mark's corner on the surface
        size_t page;  // the page that shows it, from 0
    } const cases[] = {
        {1, 50, 50, 0}, {1, w - 100, h - 100, 1}, {2, 750, 50, 0},
        {2, 50, 50, 1}, {2, 750, h - 100, 2},     {2, 50, h - 100, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "Poster " << c.poster << " mark " << c.x << "," << c.y);
        ResetJobState();
        WholeDevice d;
        d.dm.dmPrintQuality = d.dm.dmYResolution = 300;
        d.dev.oemDev.Poster = c.poster;
        d.Surface(w, h);
        for (LONG y = c.y; y < c.y + 32; ++y)
            for (LONG x = c.x; x < c.x + 32; ++x) d.Black(x, y);
        ASSERT_TRUE(OEMSendPage(&d.so));
        const auto pages = d.Pages();
        const size_t count = c.poster == 1 ? 2 : 4;
        ASSERT_EQ(pages.size(), count);
        EXPECT_EQ(d.pdev.Job.sPageNum, SHORT(count));
        for (size_t i = 0; i < count; ++i) {
            ASSERT_TRUE(pages[i].plane.ok);
            EXPECT_EQ(pages[i].width, 1056);
            EXPECT_EQ(pages[i].height, h);
            EXPECT_EQ(pages[i].TonerCount() > 0, i == c.page) << "page " << i;
        }
        EXPECT_TRUE(d.GuardIntact());
        EXPECT_EQ(TempFiles(), 0u);
    }
}

// Each tile counts as a page: a first-page-only hidden watermark goes on the
// first tile alone, its start mark at byte S - 153 of encoded row H - 301.
TEST_F(WholePageTest, FirstPageOnlyWatermarkIsOnTheFirstTileAlone) {
    WholeDevice d;
    d.dev.oemDev.Poster = 1;
    d.dev.oemDev.wm.printing = 1;
    d.dev.oemDev.wm.placement = 1;
    d.dev.oemDev.wm.firstonly = 1;
    d.dev.oemDev.wm.text[0] = u'A';
    d.dev.oemDev.wm.text[1] = 0;
    d.Surface(kW, kH);
    ASSERT_TRUE(OEMSendPage(&d.so));
    const auto pages = d.Pages();
    ASSERT_EQ(pages.size(), 2u);
    const size_t s = kRowPixels / 8;
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(pages[i].plane.ok);
        const BYTE start = pages[i].plane.bits[size_t(kH - 301) * s + s - 153];
        EXPECT_EQ(start, i == 0 ? 0xFF : 0x00) << "page " << i;
    }
    EXPECT_GT(pages[0].TonerCount(), 0u);
    EXPECT_EQ(pages[1].TonerCount(), 0u);
}

} // namespace
