// Tests of the banded page assembly: band count, geometry, page bitmap format,
// zoom step, and wide and tall bands giving the same page.
#include <cstring>
#include <random>
#include <vector>

#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

// JBIG-KIT's header has no C++ linkage block of its own.
extern "C" {
#include <jbig.h>
}

#include "band_capture.h"
#include "band_separation.h"
#include "banded_page.h"
#include "devmode/devmode.h"
#include "job_stream.h"
#include "job_test_support.h"
#include "jobstate.h"
#include "machine/testing.h"
#include "oempdev.h"
#include "temp_files.h"
#include "win32/windows.h"

namespace {

using Bytes = std::vector<BYTE>;

// Reads pixel (x, y) of a packed 1-bit buffer, leftmost pixel in the high bit: x = 9 is byte 1,
// mask 0x40.
bool GetBit(const Bytes& b, size_t cjRow, LONG x, LONG y) {
    return (b[static_cast<size_t>(y) * cjRow + static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1;
}
// Sets or clears one pixel with the same bit order as GetBit, leaving the other seven bits of the
// byte as they were.
void SetBit(Bytes& b, size_t cjRow, LONG x, LONG y, bool v) {
    BYTE& by = b[static_cast<size_t>(y) * cjRow + static_cast<size_t>(x / 8)];
    const BYTE m = static_cast<BYTE>(0x80 >> (x % 8));
    by = v ? static_cast<BYTE>(by | m) : static_cast<BYTE>(by & ~m);
}

// The cases show monochrome at 3 bands for every quality and paper listed, while colour depends on
// both.
TEST(BandedPage, BandCountRule) {
    struct Case {
        SHORT color, quality, paper;
        INT bands;
    } cases[] = {
        {DMCOLOR_MONOCHROME, 600, 9, 3},
        {DMCOLOR_MONOCHROME, 1200, 13, 3},
        {DMCOLOR_MONOCHROME, 300, 9, 3},
        {DMCOLOR_COLOR, 600, 9, 17},
        {DMCOLOR_COLOR, 600, 13, 13},
        {DMCOLOR_COLOR, 600, 374, 14},
        {DMCOLOR_COLOR, 600, 1, 14},
        {DMCOLOR_COLOR, 1200, 9, 65},
        {DMCOLOR_COLOR, 1200, 13, 49},
        {DMCOLOR_COLOR, 1200, 374, 56},
        {DMCOLOR_COLOR, 1200, 8, 55},
        // 300 dpi (and any other resolution) counts as 600.
        {DMCOLOR_COLOR, 300, 9, 17},
        {DMCOLOR_COLOR, 300, 13, 13},
        {DMCOLOR_COLOR, 0, 374, 14},
    };
    for (const Case& c : cases) {
        OEMDEV dev{};
        dev.PrintQuality = c.quality;
        // The device-based and the flag-based overloads must give the same count for every case.
        EXPECT_EQ(BandsPerPage(c.color, c.paper, dev), c.bands)
            << c.color << " " << c.quality << " " << c.paper;
        EXPECT_EQ(BandsPerPage(c.color == DMCOLOR_COLOR, c.quality, c.paper), c.bands);
    }
    // With the zoom on, the zoom paper decides.
    OEMDEV dev{};
    dev.PrintQuality = 600;
    dev.ZoomOptions = 1;
    dev.ZoomPaperSize = 13;
    EXPECT_EQ(BandsPerPage(DMCOLOR_COLOR, 9, dev), 13);
    // Only ZoomOptions 1 switches to the zoom paper; with 2 the page's own paper 9 gives its 17
    // bands again.
    dev.ZoomOptions = 2; // only 1 means the zoom paper
    EXPECT_EQ(BandsPerPage(DMCOLOR_COLOR, 9, dev), 17);
}

// Geometry follows the band's orientation: a wide band of 4736 x 232 gives a page 4736 wide and
// 232 * 17 = 3944 high, while a tall band of 232 x 4736 gives the same width and 232 * 14 = 3248
// rows. The row stride is rounded up to 4 bytes: 33 pixels need 5 bytes, so 8.
TEST(BandedPage, GeometryFromTheBandAndTheCount) {
    struct Case {
        LONG cx, cy;
        INT bands;
        LONG w, h;
        DWORD s;
    } cases[] = {
        {4960, 2339, 3, 4960, 7017, 620}, // monochrome A4 at 600 dpi
        {4736, 232, 17, 4736, 3944, 592}, // colour A4 at 600 dpi
        {232, 4736, 14, 4736, 3248, 592}, // portrait colour band on 16K
        {33, 2, 2, 33, 4, 8},
    };
    for (const Case& c : cases) {
        PAGEGEOMETRY g{};
        ASSERT_TRUE(GetBandedPageGeometry(c.cx, c.cy, c.bands, &g));
        EXPECT_EQ(g.lWidth, c.w);
        EXPECT_EQ(g.lHeight, c.h);
        EXPECT_EQ(g.cjRow, c.s);
        // Bands tile the plane exactly: band k starts at k * BandBytes with no gap or overlap.
        EXPECT_EQ(g.BandBytes() * static_cast<size_t>(c.bands), g.PlaneBytes());
    }
    PAGEGEOMETRY g{};
    // Zero width, zero bands and a page too large are refused rather than given a zero or
    // overflowing size.
    EXPECT_FALSE(GetBandedPageGeometry(0, 10, 3, &g));
    EXPECT_FALSE(GetBandedPageGeometry(10, 20, 0, &g));
    EXPECT_FALSE(GetBandedPageGeometry(60000, 60000, 65, &g));
}

TEST(BandedPage, PageFileHeaderBytes) {
    BYTE h[kPageFileHeaderBytes];
    BuildPageFileHeader(4736, 3944, h);
    // A BMP file header, a 40-byte info header for a 1-bit bitmap and a two-entry colour table;
    // the pixel offset of 62 puts the rows straight after them.
    const BYTE want[kPageFileHeaderBytes] = {
        'B', 'M', 0xBE, 0xA0, 0x23, 0x00, 0, 0, 0,    0,    62,   0,    0,    0, // 592 * 3944 + 62 = 2334910
        40,  0,   0,    0,    0x80, 0x12, 0, 0, 0x68, 0x0F, 0,    0,    1,    0,    1,    0, // 4736, 3944
        0,   0,   0,    0,    0,    0,    0, 0, 0,    0,    0,    0,    0,    0,    0,    0,
        0,   0,   0,    0,    0,    0,    0, 0, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(Bytes(h, h + sizeof h), Bytes(want, want + sizeof want));
}

// Ratios are clamped to 50..200 and heights rounded up by 8 only when that fits: 1000 at 50
// percent is 500, rounded up to 504, while 1001 at 100 percent would round to 1008 and so stays
// 1001. At 150 percent the start row 333 is 999 - 999 * 100 / 150.
TEST(BandedPage, ZoomStep) {
    struct Case {
        SHORT options, ratio, to, location;
        LONG w, h; // page
        BOOL zoom;
        ZOOMSTEP step;
    } cases[] = {
        {0, 150, 0, 1, 800, 1000, FALSE, {}},
        {1, 100, 0, 0, 800, 1000, TRUE, {100, FALSE, 800, 1000, 0}},
        {1, 40, 0, 1, 800, 1000, TRUE, {50, TRUE, 400, 504, 0}},       // limited to 50; 500 rounds up to 504
        {1, 250, 0, 0, 800, 1000, TRUE, {200, FALSE, 800, 1000, 500}}, // limited to 200
        {1, 150, 1, 1, 800, 999, TRUE, {150, FALSE, 800, 999, 333}},   // centring ignored with ZoomTo
        {1, 100, 0, 0, 800, 1001, TRUE, {100, FALSE, 800, 1001, 0}},   // 1008 > 1001: height kept
    };
    for (const Case& c : cases) {
        OEMDEV dev{};
        dev.ZoomOptions = c.options, dev.ZoomRatio = c.ratio, dev.ZoomTo = c.to,
        dev.ZoomLocation = c.location;
        ZOOMSTEP z{};
        // Options 0 gives FALSE and the step is not looked at.
        ASSERT_EQ(GetZoomStep(dev, c.w, c.h, &z), c.zoom);
        if (!c.zoom) continue;
        EXPECT_EQ(z.lRatio, c.step.lRatio);
        EXPECT_EQ(z.bCentring, c.step.bCentring);
        EXPECT_EQ(z.lZoomWidth, c.step.lZoomWidth);
        EXPECT_EQ(z.lZoomHeight, c.step.lZoomHeight);
        EXPECT_EQ(z.lStartRow, c.step.lStartRow) << "ratio " << c.ratio;
    }
}

TEST(BandedPage, ZoomInUsesTheLowerHalfOfThePage) {
    // 200 percent: rows H - H / 2 on, scaled to the full page; the rows above
    // are dropped. A page of 32 x 16 with ink on rows 0..7 only gives nothing.
    PAGEGEOMETRY g{};
    // 32 x 8 in 2 bands: a page 32 wide and 16 high with 4-byte rows, 64 bytes in all.
    ASSERT_TRUE(GetBandedPageGeometry(32, 8, 2, &g));
    OEMDEV dev{};
    dev.ZoomOptions = 1, dev.ZoomRatio = 200;
    ZOOMSTEP z{};
    ASSERT_TRUE(GetZoomStep(dev, g.lWidth, g.lHeight, &z));
    // The output starts as 0x77 so every byte the zoom leaves unwritten shows up as a mismatch.
    Bytes plane(g.PlaneBytes(), 0), out(g.PlaneBytes(), 0x77);
    // The first half of the buffer is rows 0..7, the half a 200 percent zoom drops.
    std::memset(plane.data(), 0xFF, g.PlaneBytes() / 2);
    ZoomPagePlane(plane.data(), out.data(), g, z);
    EXPECT_EQ(out, Bytes(g.PlaneBytes(), 0));
    // Ink on the lower half fills the page.
    std::memset(plane.data(), 0, g.PlaneBytes());
    std::memset(plane.data() + g.PlaneBytes() / 2, 0xFF, g.PlaneBytes() / 2);
    ZoomPagePlane(plane.data(), out.data(), g, z);
    EXPECT_EQ(out, Bytes(g.PlaneBytes(), 0xFF));
}

// W 36 gives 5 bytes of pixels rounded to 8, and 2 bands of 2 rows give H 4.
TEST(BandedPage, ReadBackFillsMissingRowsWhiteAndMirrorsColourRows) {
    PAGEGEOMETRY g{};
    ASSERT_TRUE(GetBandedPageGeometry(36, 2, 2, &g)); // W 36, S 8, H 4
    Bytes plane(g.PlaneBytes(), 0xEE);                // past the bytes read: not from the file
    std::fill(plane.begin(), plane.begin() + 8, 0);
    plane[0] = 0x80; // pixel 0 of row 0
    // Only 8 bytes, one row, were read: the rest must be cleared, and with mirroring on, pixel 0
    // ends up at pixel 35.
    ASSERT_TRUE(CompletePagePlane(plane.data(), 8, g, TRUE));
    EXPECT_TRUE(GetBit(plane, 8, 35, 0));
    int n = 0;
    for (BYTE b : plane) n += __builtin_popcount(b);
    // A count of 1 shows the 0xEE rows and the row padding were all cleared, not just ignored.
    EXPECT_EQ(n, 1);
}

TEST(BandedPage, HiddenWatermarkClearsTheLastRows) {
    // One band of 4 rows is shorter than the cleared stretch, so the clamp to row 0 clears the
    // whole page; 200 bands give 800 rows.
    for (INT bands : {1, 200}) {
        PAGEGEOMETRY g{};
        ASSERT_TRUE(GetBandedPageGeometry(64, 4, bands, &g));
        Bytes plane(g.PlaneBytes(), 0xFF);
        ClearHiddenWatermarkRows(plane.data(), g);
        const LONG lFirst = std::max<LONG>(0, g.lHeight - kHiddenWatermarkRows);
        for (LONG r = 0; r < g.lHeight; ++r)
            EXPECT_EQ(plane[static_cast<size_t>(r) * g.cjRow], r < lFirst ? 0xFF : 0x00) << r;
    }
}

// A page made of bands and read back as the page finish does: each band's
// plane at its own place, colour planes mirrored on the way back.
struct PageImage {
    LONG w, h;
    // Row-major RGB of the page, no row padding; At returns the 3 bytes of column c, row r.
    std::vector<BYTE> rgb; // w x h x 3, page pixel (c, r)
    const BYTE* At(LONG c, LONG r) const { return &rgb[(static_cast<size_t>(r) * w + c) * 3]; }
};

// Stripes five columns wide and three rows high cycle white, black and red; about one pixel in
// seven is shifted one colour on. Column 7, row 4 with no shift gives index (1 + 1) % 3 = 2, red.
PageImage TestPage(LONG w, LONG h, unsigned seed) {
    // Black, red and white areas only: those decide the same at every dither
    // phase, so the band orientation cannot show through the dither.
    static const BYTE kInks[3][3] = {{255, 255, 255}, {0, 0, 0}, {255, 0, 0}};
    std::mt19937 rng(seed);
    // w * h * 3 is computed as LONG before the cast.
    PageImage p{w, h, std::vector<BYTE>(static_cast<size_t>(w * h * 3))};
    for (LONG r = 0; r < h; ++r)
        for (LONG c = 0; c < w; ++c) {
            const BYTE* ink = kInks[(c / 5 + r / 3 + (rng() % 7 == 0)) % 3];
            std::memcpy(&p.rgb[(static_cast<size_t>(r) * w + c) * 3], ink, 3);
        }
    return p;
}

// Cuts the page into bands as the driver renders them: wide bands of h rows,
// or tall bands whose columns are page rows. Returns band (x, y) of band k.
Bytes ColorBandOf(const PageImage& p, bool tall, LONG rows, INT k, LONG* pcx, LONG* pcy) {
    // A tall band swaps the sides: it is rows pixels wide and as high as the page is wide.
    const LONG cx = tall ? rows : p.w, cy = tall ? p.w : rows;
    const DWORD cj = ColorBandRowBytes(cx);
    // Row padding is left at 0.
    Bytes band(cj * static_cast<size_t>(cy), 0);
    for (LONG y = 0; y < cy; ++y)
        for (LONG x = 0; x < cx; ++x) {
            // wide: band (x, y) = page (W - 1 - x, k rows + y); tall: page (y, k rows + x)
            const BYTE* s = tall ? p.At(y, k * rows + x) : p.At(p.w - 1 - x, k * rows + y);
            std::memcpy(&band[y * cj + x * 3], s, 3);
        }
    *pcx = cx, *pcy = cy;
    return band;
}

Bytes MonoBandOf(const PageImage& p, bool tall, LONG rows, INT k, LONG* pcx, LONG* pcy) {
    const LONG cx = tall ? rows : p.w, cy = tall ? p.w : rows;
    const DWORD cj = MonoBandRowBytes(cx);
    // The band starts all white (set bits), and only pixels whose red byte is 0, the black areas,
    // are cleared; red areas stay white.
    Bytes band(cj * static_cast<size_t>(cy), 0xFF);
    for (LONG y = 0; y < cy; ++y)
        for (LONG x = 0; x < cx; ++x) {
            const BYTE* s = tall ? p.At(y, k * rows + x) : p.At(p.w - 1 - x, k * rows + y);
            if (s[0] == 0) SetBit(band, cj, x, y, false); // black
        }
    *pcx = cx, *pcy = cy;
    return band;
}

// Three bands of 6 rows over a 45-pixel page, separated as wide and as tall bands, in monochrome
// and in colour.
TEST(BandedPage, WideAndTallBandsGiveTheSamePage) {
    const LONG w = 45, rows = 6;
    const INT nBands = 3;
    const PageImage page = TestPage(w, rows * nBands, 9);
    for (bool color : {false, true}) {
        Bytes pages[2][2]; // [tall][plane]
        for (bool tall : {false, true}) {
            PAGEGEOMETRY g{};
            Bytes black, red;
            for (INT k = 0; k < nBands; ++k) {
                LONG cx = 0, cy = 0;
                const Bytes band = color ? ColorBandOf(page, tall, rows, k, &cx, &cy)
                                         : MonoBandOf(page, tall, rows, k, &cx, &cy);
                // The geometry comes from the first band's size, as the page start does; each band
                // then fills its own slice.
                if (k == 0) {
                    ASSERT_TRUE(GetBandedPageGeometry(cx, cy, nBands, &g));
                    black.assign(g.PlaneBytes(), 0);
                    red.assign(g.PlaneBytes(), 0);
                }
                // Band k's planes go at k * BandBytes of the page planes, the layout
                // GetBandedPageGeometry promises.
                std::span<BYTE> b(black.data() + k * g.BandBytes(), g.BandBytes());
                std::span<BYTE> r(red.data() + k * g.BandBytes(), g.BandBytes());
                if (color) {
                    ASSERT_TRUE(SeparateColorBand(band, cx, cy, {0, nullptr}, {}, b, r));
                } else {
                    ASSERT_TRUE(SeparateMonoBand(band, cx, cy, 0, b));
                }
            }
            // The colour flag doubles as the mirror switch, so only colour planes are mirrored on
            // the read back.
            ASSERT_TRUE(CompletePagePlane(black.data(), black.size(), g, color));
            ASSERT_TRUE(CompletePagePlane(red.data(), red.size(), g, color));
            pages[tall][0] = black;
            pages[tall][1] = red;
            // Against the page itself: plane column c is page column c.
            for (LONG r = 0; r < page.h; ++r)
                for (LONG c = 0; c < w; ++c) {
                    const BYTE* s = page.At(c, r);
                    // After completion plane column c is page column c in both orientations, black
                    // where the page is black.
                    EXPECT_EQ(GetBit(black, g.cjRow, c, r), s[0] == 0) << c << "," << r;
                    EXPECT_EQ(GetBit(red, g.cjRow, c, r), color && s[1] == 0 && s[0] == 255) << c << "," << r;
                }
        }
        // The two orientations must give identical bytes, padding included.
        EXPECT_EQ(pages[0][0], pages[1][0]);
        EXPECT_EQ(pages[0][1], pages[1][1]);
    }
}

// ---- Pages through the device: page bitmaps, records, decoded planes ---------

// One record of the job stream: a setting or event, or a payload.
struct Record {
    // key is the text before '#' or '='; value is the setting or the payload bytes.
    std::string key, value;
    bool payload = false;
};

// Reads records of the form key=value; or key#n= followed by n raw bytes and ';'. The payload
// length is taken from n, so a payload may hold ';': "A#3=x;y;B=1;" gives A with "x;y", then B
// with "1".
std::vector<Record> ParseRecords(const std::string& s) {
    std::vector<Record> out;
    size_t pos = 0;
    while (pos < s.size()) {
        const size_t i = s.find_first_of("#=", pos);
        // No '#' or '=' left means trailing bytes that are not a record: the test fails and
        // parsing stops.
        if (i == std::string::npos) {
            ADD_FAILURE() << "no record at " << pos;
            break;
        }
        Record r;
        r.key = s.substr(pos, i - pos);
        if (s[i] == '#') {
            const size_t eq = s.find('=', i);
            const size_t n = std::stoul(s.substr(i + 1, eq - i - 1));
            r.value = s.substr(eq + 1, n);
            r.payload = true;
            // A payload must be followed at once by ';', so a wrong length shows here instead of
            // garbling later records.
            EXPECT_EQ(s[eq + 1 + n], ';');
            pos = eq + 2 + n;
        } else {
            const size_t end = s.find(';', i);
            r.value = s.substr(i + 1, end - i - 1);
            pos = end + 1;
        }
        out.push_back(r);
    }
    return out;
}

// The records' keys in order, payloads once per plane: a page's shape.
std::vector<std::string> Shape(const std::vector<Record>& records) {
    // Settings keep only their key, so sizes and offsets do not change the shape; event records
    // keep their value too, since the event name is what matters.
    std::vector<std::string> keys;
    for (const Record& r : records) {
        const std::string k =
            r.payload ? r.key + "#" : r.key + "=" + (r.key.rfind("Event", 0) == 0 ? r.value : "");
        // Consecutive payloads of one key collapse: a plane sent as Data#, Data#, Data# shows as
        // one Data#.
        if (!keys.empty() && r.payload && keys.back() == k) continue;
        keys.push_back(k);
    }
    return keys;
}

// Joins all payloads of one key in order, giving back the whole compressed plane however it was
// split.
std::string PlaneStream(const std::vector<Record>& records, const std::string& key) {
    std::string all;
    for (const Record& r : records)
        if (r.payload && r.key == key) all += r.value;
    return all;
}

using Plane = jobtest::Plane;
constexpr auto& DecodeJbig = jobtest::DecodePlane;

using Device = jobtest::BandedDevice;

// A band surface of the device, refilled for every band.
struct Band {
    // A band surface as the capture functions see it: 24-bit for colour, 1-bit for monochrome.
    SURFOBJ so{};
    Bytes bits;
    Band(Device& dev, LONG cx, LONG cy, bool color) {
        // dhpdev points at the device's devobj, the object the tests pass to StartBandedPage.
        so.dhpdev = reinterpret_cast<DHPDEV>(&dev.devobj);
        so.sizlBitmap = {cx, cy};
        so.iBitmapFormat = color ? BMF_24BPP : BMF_1BPP;
        so.iType = STYPE_BITMAP;
    }
    // The pointers are set after the copy, as assigning the vector can move its storage; cjBits
    // follows the new size.
    void Fill(const Bytes& b) {
        bits = b;
        so.pvBits = bits.data();
        so.pvScan0 = bits.data();
        so.cjBits = static_cast<ULONG>(bits.size());
    }
};

// A colour band of cx x cy pixels, all red.
Bytes RedBand(LONG cx, LONG cy) {
    // Red is 255, 0, 0 in the band's R, G, B order.
    Bytes red(ColorBandRowBytes(cx) * cy);
    for (size_t i = 0; i < red.size(); i += 3) red[i] = 255, red[i + 1] = 0, red[i + 2] = 0;
    return red;
}

class BandedPageDevice : public vmk::testing::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        ResetJobState();
    }
    void TearDown() override {
        ResetJobState();
        MachineTest::TearDown();
    }
    // Files left below the Windows Temp folder.
    std::vector<std::string> TempFiles() const {
        // Names of all files under the machine's Windows Temp, with no folders; tests expect it
        // empty after a finished page.
        std::vector<std::string> files;
        const auto temp = MachinePath("C:\\Windows\\Temp");
        if (!std::filesystem::exists(temp)) return files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(temp))
            if (!e.is_directory()) files.push_back(e.path().filename().string());
        return files;
    }
    // Prints a page of the test image through the band capture and the page
    // finish; band lockedBand finds its black page bitmap held open by someone
    // else. Returns the finish's result.
    INT PrintPage(Device& dev, const PageImage& page, bool color, bool tall, LONG rows, INT nBands,
                  INT lockedBand = -1) {
        // The first band is filled before StartBandedPage, which is given the surface to start the
        // page with.
        LONG cx = 0, cy = 0;
        Bytes first =
            color ? ColorBandOf(page, tall, rows, 0, &cx, &cy) : MonoBandOf(page, tall, rows, 0, &cx, &cy);
        Band band(dev, cx, cy, color);
        band.Fill(first);
        EXPECT_TRUE(StartBandedPage(&dev.devobj, &band.so));
        for (INT k = 0; k < nBands; ++k) {
            band.Fill(color ? ColorBandOf(page, tall, rows, k, &cx, &cy)
                            : MonoBandOf(page, tall, rows, k, &cx, &cy));
            // For band lockedBand the black page bitmap is opened with share mode 0, so the save
            // of that band cannot open it.
            HANDLE hHeld = INVALID_HANDLE_VALUE;
            if (k == lockedBand) {
                char szPath[MAX_PATH];
                EXPECT_TRUE(GetDeviceTempPath(&dev.devobj, TEMPFILE_BLACK_BMP, szPath, MAX_PATH));
                hHeld = CreateFileA(szPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
                EXPECT_NE(hHeld, INVALID_HANDLE_VALUE);
            }
            if (color) {
                SaveColorBmp_Color(&band.so);
            } else {
                SaveColorBmp_Mono(&band.so);
            }
            // The handle is closed right after the save, so only that one band is lost.
            if (hHeld != INVALID_HANDLE_VALUE) CloseHandle(hHeld);
        }
        // Returns 1 or 0 from the page finish; the tests use 1 for a finished page.
        return color ? ImageManage_Color(&band.so) : ImageManage_Mono(&band.so);
    }
};

// The page's plane as the printer decodes it, checked against the test image.
void ExpectPlane(const Plane& got, const PageImage& page, bool red, LONG skipFrom = -1, LONG skipTo = -1) {
    // The decoded plane is as wide as its padded rows: 16 pixels take 4 bytes, so 32.
    const DWORD cj = PlaneRowBytes(page.w);
    ASSERT_EQ(got.width, static_cast<LONG>(cj * 8));
    ASSERT_EQ(got.height, page.h);
    for (LONG r = 0; r < page.h; ++r)
        for (LONG c = 0; c < page.w; ++c) {
            const BYTE* s = page.At(c, r);
            bool want = red ? (s[0] == 255 && s[1] == 0) : s[0] == 0;
            // Rows of a lost band, skipFrom up to but not including skipTo, must be white.
            if (r >= skipFrom && r < skipTo) want = false; // a band that was lost: white
            // ASSERT stops at the first wrong pixel rather than reporting thousands.
            ASSERT_EQ(GetBit(got.bits, cj, c, r), want) << (red ? "red " : "black ") << c << "," << r;
        }
}

TEST_F(BandedPageDevice, MonochromePageRecordsAndPlane) {
    Device dev(false);
    const PageImage page = TestPage(70, 15, 1);
    // 70 x 15 in three wide bands of 5 rows.
    ASSERT_EQ(PrintPage(dev, page, false, false, 5, 3), 1);
    const auto records = ParseRecords(dev.spool);
    // In monochrome NumberOfDots comes before the end of the black plane, and a red plane still
    // follows.
    const std::vector<std::string> want = {"Sides=",
                                           "Origin.Top=",
                                           "Origin.Left=",
                                           "RasterObject.Width=",
                                           "RasterObject.Height=",
                                           "RasterObject.Data#",
                                           "NumberOfDots=",
                                           "Event=EndofPlane",
                                           "RasterObject.RedData#",
                                           "Event=EndOfPage"};
    EXPECT_EQ(Shape(records), want);
    // Records 3 and 4 are the width and the height: 70 and 3 * 5 = 15.
    EXPECT_EQ(records[3].value, "70");
    EXPECT_EQ(records[4].value, "15");
    ExpectPlane(DecodeJbig(PlaneStream(records, "RasterObject.Data")), page, false);
    // A monochrome page sends the fixed blank stream as its red plane.
    EXPECT_EQ(PlaneStream(records, "RasterObject.RedData"),
              std::string(reinterpret_cast<const char*>(BlankPlaneJbig), kBlankPlaneJbigBytes));
    // A finished page moves the page counter from 0 to 1.
    EXPECT_EQ(dev.pdev.Job.sPageNum, 1);
    EXPECT_TRUE(TempFiles().empty());
}

// Each orientation gets its own device, so nothing carries over between the two pages.
TEST_F(BandedPageDevice, WideAndTallColourBandsPrintTheSamePage) {
    const PageImage page = TestPage(70, 70, 2); // 14 bands of 5 rows
    std::string planes[2];
    for (bool tall : {false, true}) {
        Device dev(true);
        ASSERT_EQ(PrintPage(dev, page, true, tall, 5, 14), 1) << tall;
        const auto records = ParseRecords(dev.spool);
        const std::vector<std::string> want = {"Sides=",
                                               "Origin.Top=",
                                               "Origin.Left=",
                                               "RasterObject.Width=",
                                               "RasterObject.Height=",
                                               "RasterObject.Data#",
                                               "Event=EndofPlane",
                                               "RasterObject.RedData#",
                                               "NumberOfDots=",
                                               "Event=EndOfPage"};
        EXPECT_EQ(Shape(records), want);
        ExpectPlane(DecodeJbig(PlaneStream(records, "RasterObject.Data")), page, false);
        ExpectPlane(DecodeJbig(PlaneStream(records, "RasterObject.RedData")), page, true);
        planes[tall] =
            PlaneStream(records, "RasterObject.Data") + PlaneStream(records, "RasterObject.RedData");
        EXPECT_TRUE(TempFiles().empty());
    }
    // The compressed streams themselves must be equal, not just the decoded pixels.
    EXPECT_EQ(planes[0], planes[1]);
}

TEST_F(BandedPageDevice, LostBandLeavesWhiteRowsAndShiftsNothing) {
    for (bool color : {false, true}) {
        Device dev(color);
        const INT nBands = color ? 14 : 3;
        const PageImage page = TestPage(70, 5 * nBands, 3);
        // Band 1 is lost, so rows 5..9 are white while the other bands stay at their own rows.
        ASSERT_EQ(PrintPage(dev, page, color, false, 5, nBands, 1), 1);
        const auto records = ParseRecords(dev.spool);
        ExpectPlane(DecodeJbig(PlaneStream(records, "RasterObject.Data")), page, false, 5, 10);
        EXPECT_TRUE(TempFiles().empty());
    }
}

// With 3 bands the read page is 6 rows: rows 0..3 come from page rows 0..3, and rows 4 and 5 from
// page rows 8 and 9, the last band's 2 rows.
TEST_F(BandedPageDevice, BandOfAnotherSizeSendsThePageBackToItsBitmaps) {
    // The last band comes in a surface of 2 rows instead of 4. The page is
    // then what its bitmap holds: the bands so far at their places, the last
    // one at its own offset (over the rows of the band before it), read with
    // the last surface's geometry.
    for (bool color : {false, true}) {
        Device dev(color);
        const INT nBands = color ? 14 : 3;
        const PageImage page = TestPage(40, 4 * nBands, 11);
        LONG cx = 0, cy = 0;
        Band band(dev, 40, 4, color);
        auto bandOf = [&](LONG rows, INT k) {
            return color ? ColorBandOf(page, false, rows, k, &cx, &cy)
                         : MonoBandOf(page, false, rows, k, &cx, &cy);
        };
        band.Fill(bandOf(4, 0));
        ASSERT_TRUE(StartBandedPage(&dev.devobj, &band.so));
        for (INT k = 0; k < nBands; ++k) {
            const bool last = k == nBands - 1;
            // The height changes before Fill, so the surface is already 2 rows high when the last
            // band is saved.
            band.so.sizlBitmap.cy = last ? 2 : 4;
            // bandOf(2, 2 * k) takes page rows 4k and 4k + 1, the top of what band k would hold.
            band.Fill(last ? bandOf(2, 2 * k) : bandOf(4, k));
            color ? SaveColorBmp_Color(&band.so) : SaveColorBmp_Mono(&band.so);
        }
        ASSERT_EQ(color ? ImageManage_Color(&band.so) : ImageManage_Mono(&band.so), 1);
        const LONG h = 2 * nBands;
        PageImage want{page.w, h, {}};
        for (LONG r = 0; r < h; ++r) {
            // Page row r for the rows before the last band; the last band's rows come from 4 *
            // (nBands - 1) on.
            const LONG from = r < h - 2 ? r : 4 * (nBands - 1) + (r - (h - 2));
            want.rgb.insert(want.rgb.end(), page.At(0, from), page.At(0, from) + 3 * page.w);
        }
        const auto records = ParseRecords(dev.spool);
        ExpectPlane(DecodeJbig(PlaneStream(records, "RasterObject.Data")), want, false);
        if (color) ExpectPlane(DecodeJbig(PlaneStream(records, "RasterObject.RedData")), want, true);
        EXPECT_TRUE(TempFiles().empty());
    }
}

// The monochrome page finishes after band 2 while the colour page is still half made, so each
// device must keep its own page state and files.
TEST_F(BandedPageDevice, TwoDevicesInterleavingTheirBandsKeepTheirPages) {
    // A colour page and a monochrome page made band by band in turn.
    Device devColor(true), devMono(false);
    const PageImage pageColor = TestPage(60, 4 * 14, 5), pageMono = TestPage(60, 4 * 3, 6);
    LONG cx = 0, cy = 0;
    Band bandColor(devColor, 60, 4, true), bandMono(devMono, 60, 4, false);
    bandColor.Fill(ColorBandOf(pageColor, false, 4, 0, &cx, &cy));
    bandMono.Fill(MonoBandOf(pageMono, false, 4, 0, &cx, &cy));
    ASSERT_TRUE(StartBandedPage(&devColor.devobj, &bandColor.so));
    ASSERT_TRUE(StartBandedPage(&devMono.devobj, &bandMono.so));
    for (INT k = 0; k < 14; ++k) {
        bandColor.Fill(ColorBandOf(pageColor, false, 4, k, &cx, &cy));
        SaveColorBmp_Color(&bandColor.so);
        if (k < 3) {
            bandMono.Fill(MonoBandOf(pageMono, false, 4, k, &cx, &cy));
            SaveColorBmp_Mono(&bandMono.so);
        }
        if (k == 2) {
            ASSERT_EQ(ImageManage_Mono(&bandMono.so), 1);
        }
    }
    ASSERT_EQ(ImageManage_Color(&bandColor.so), 1);
    const auto colorRecords = ParseRecords(devColor.spool), monoRecords = ParseRecords(devMono.spool);
    ExpectPlane(DecodeJbig(PlaneStream(colorRecords, "RasterObject.Data")), pageColor, false);
    ExpectPlane(DecodeJbig(PlaneStream(colorRecords, "RasterObject.RedData")), pageColor, true);
    ExpectPlane(DecodeJbig(PlaneStream(monoRecords, "RasterObject.Data")), pageMono, false);
    EXPECT_TRUE(TempFiles().empty());
}

// A 300 dpi colour A4 page must get the 17 bands of 600 dpi both at the start and at the finish.
TEST_F(BandedPageDevice, BandCountOfStartBandingIsTheFinishsCount) {
    // 300 dpi takes 600 dpi's counts: a colour A4 page of 17 bands.
    Device dev(true);
    dev.dm.dmPaperSize = DMPAPER_A4;
    dev.oem.PrintQuality = 300;
    Band band(dev, 64, 4, true);
    // All-white bands of 64 x 4; only the counts and sizes are checked here.
    band.Fill(Bytes(ColorBandRowBytes(64) * 4, 0xFF));
    ASSERT_TRUE(StartBandedPage(&dev.devobj, &band.so));
    char szPath[MAX_PATH];
    ASSERT_TRUE(GetDeviceTempPath(&dev.devobj, TEMPFILE_COLOR_BMP, szPath, MAX_PATH));
    const HANDLE h =
        CreateFileA(szPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    BYTE header[kPageFileHeaderBytes] = {};
    DWORD cb = 0;
    // The header is read right after the start, before any band, so the start writes it with the
    // full page height.
    ASSERT_TRUE(ReadFile(h, header, sizeof header, &cb, nullptr));
    CloseHandle(h);
    BYTE want[kPageFileHeaderBytes];
    BuildPageFileHeader(64, 4 * 17, want);
    EXPECT_EQ(Bytes(header, header + cb), Bytes(want, want + sizeof want));
    for (int k = 0; k < 17; ++k) SaveColorBmp_Color(&band.so);
    ASSERT_EQ(ImageManage_Color(&band.so), 1);
    const auto records = ParseRecords(dev.spool);
    EXPECT_EQ(records[4].key, "RasterObject.Height");
    // The height record is 4 * 17 = 68, the height the header was built with.
    EXPECT_EQ(records[4].value, "68");
}

TEST_F(BandedPageDevice, PageBitmapHeldOpenEndsThePageAfterItsOpeningRecords) {
    for (bool color : {false, true}) {
        for (TEMPFILEKIND held : {TEMPFILE_BLACK_BMP, TEMPFILE_COLOR_BMP}) {
            // A monochrome page is not expected to open a colour bitmap, so that pair is skipped.
            if (!color && held == TEMPFILE_COLOR_BMP) continue;
            Device dev(color);
            const INT nBands = color ? 14 : 3;
            const PageImage page = TestPage(40, 4 * nBands, 4);
            LONG cx = 0, cy = 0;
            Band band(dev, 40, 4, color);
            band.Fill(color ? ColorBandOf(page, false, 4, 0, &cx, &cy)
                            : MonoBandOf(page, false, 4, 0, &cx, &cy));
            ASSERT_TRUE(StartBandedPage(&dev.devobj, &band.so));
            for (INT k = 0; k < nBands; ++k)
                color ? SaveColorBmp_Color(&band.so) : SaveColorBmp_Mono(&band.so);
            char szPath[MAX_PATH];
            ASSERT_TRUE(GetDeviceTempPath(&dev.devobj, held, szPath, MAX_PATH));
            // Share mode 0 keeps the finish from opening this file while the handle is held.
            const HANDLE h =
                CreateFileA(szPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            vmk::testing::DebugCapture debug;
            // The finish returns 0 and traces the open failure.
            EXPECT_EQ(color ? ImageManage_Color(&band.so) : ImageManage_Mono(&band.so), 0);
            CloseHandle(h);
            EXPECT_NE(debug.Text().find("OEMUNI:  (ImageManage) CreatFile Error \r\n"), std::string::npos);
            std::vector<std::string> want = {
                "Sides=", "Origin.Top=", "Origin.Left=", "RasterObject.Width=", "RasterObject.Height="};
            // Holding the colour bitmap lets the black plane go out whole first; holding the black
            // one stops the page before any plane.
            if (held == TEMPFILE_COLOR_BMP) {
                want.push_back("RasterObject.Data#");
                want.push_back("Event=EndofPlane");
            }
            EXPECT_EQ(Shape(ParseRecords(dev.spool)), want);
            // A failed page does not count, and its text snapshot is released all the same.
            EXPECT_EQ(dev.pdev.Job.sPageNum, 0);
            EXPECT_EQ(dev.pdev.TextSnapshot, nullptr);
            // Only the file held open could not be deleted; the next page replaces it.
            const std::vector<std::string> left = TempFiles();
            // Only the held file is left, matched by its name in the held path.
            ASSERT_EQ(left.size(), 1u);
            EXPECT_NE(std::string(szPath).find(left[0]), std::string::npos);

            // The next page prints normally.
            dev.spool.clear();
            ASSERT_EQ(PrintPage(dev, page, color, false, 4, nBands), 1);
            ExpectPlane(DecodeJbig(PlaneStream(ParseRecords(dev.spool), "RasterObject.Data")), page, false);
            EXPECT_EQ(dev.pdev.Job.sPageNum, 1);
            // The next page also deletes the file left over from the failed one.
            EXPECT_TRUE(TempFiles().empty());
        }
    }
}

TEST_F(BandedPageDevice, TextSnapshotKeepsBlackUnderRedAndIsReleased) {
    Device dev(true);
    const LONG cx = 16, cy = 2;
    Band band(dev, cx, cy, true);
    const Bytes red = RedBand(cx, cy);
    band.Fill(red);
    ASSERT_TRUE(StartBandedPage(&dev.devobj, &band.so));
    // The snapshot is zero-filled, so every pixel of it reads as black text.
    dev.pdev.TextSnapshot = AllocTextSnapshot(); // black text everywhere (zero-filled)
    ASSERT_NE(dev.pdev.TextSnapshot, nullptr);
    dev.pdev.TextDrawn = 1;
    SaveColorBmp_Color(&band.so);
    // The save takes the drawn-text flag back to 0, so later bands are not re-tested.
    EXPECT_EQ(dev.pdev.TextDrawn, 0);
    for (int k = 1; k < 14; ++k) SaveColorBmp_Color(&band.so); // not re-tested: no text in these
    ASSERT_EQ(ImageManage_Color(&band.so), 1);
    EXPECT_EQ(dev.pdev.TextSnapshot, nullptr);
    const auto records = ParseRecords(dev.spool);
    const Plane black = DecodeJbig(PlaneStream(records, "RasterObject.Data"));
    const Plane color = DecodeJbig(PlaneStream(records, "RasterObject.RedData"));
    // 14 bands of 2 rows make 28; only rows 0 and 1, the re-tested band, get black under the red,
    // while every row stays red.
    for (LONG r = 0; r < 28; ++r) {
        EXPECT_EQ(black.bits[static_cast<size_t>(r) * 4], r < 2 ? 0xFF : 0x00) << r;
        EXPECT_EQ(black.bits[static_cast<size_t>(r) * 4 + 1], r < 2 ? 0xFF : 0x00) << r;
        EXPECT_EQ(color.bits[static_cast<size_t>(r) * 4], 0xFF) << r;
    }
}

TEST_F(BandedPageDevice, TextLeftPendingOnOtherBitsIsTakenBeforeTheBandIsSeparated) {
    Device dev(true);
    const LONG cx = 16, cy = 2;
    Band band(dev, cx, cy, true);
    const Bytes red = RedBand(cx, cy);
    band.Fill(red);
    ASSERT_TRUE(StartBandedPage(&dev.devobj, &band.so));
    dev.pdev.TextSnapshot = AllocTextSnapshot();
    ASSERT_NE(dev.pdev.TextSnapshot, nullptr);
    // The older snapshot is white, so black in the band's plane can only come from the pending
    // text.
    std::memset(dev.pdev.TextSnapshot, 0xFF, TEXT_SNAPSHOT_BYTES); // an older, white snapshot
    // Black text of the band's size, drawn on other bits and not yet copied into the snapshot.
    Bytes text(red.size(), 0); // black text, drawn on other bits, not copied yet
    dev.pdev.pvTextPending = text.data();
    dev.pdev.cjTextPending = static_cast<ULONG>(text.size());
    dev.pdev.TextDrawn = 1;
    SaveColorBmp_Color(&band.so);
    // The save takes the pending text and clears the pointer.
    EXPECT_EQ(dev.pdev.pvTextPending, nullptr);
    BANDPLANE bp{};
    ASSERT_TRUE(GetBandPlane(cx, cy, &bp));
    Bytes black(bp.Bytes()), color(bp.Bytes());
    // The expected planes are separated with the pending text itself as the snapshot; a match
    // below shows the text was taken before this band was separated.
    ASSERT_TRUE(SeparateColorBand(red, cx, cy, {dev.oem.ColorMode, nullptr}, text, black, color));
    EXPECT_NE(black, Bytes(bp.Bytes(), 0)); // black kept under the red where the text was
    // Band 0's black plane as it lies in the page bitmap.
    const BYTE* pBlack = BandPlaneInPage(&dev.devobj, TEMPFILE_BLACK_BMP, 0, bp);
    ASSERT_NE(pBlack, nullptr);
    EXPECT_EQ(Bytes(pBlack, pBlack + bp.Bytes()), black);
}

TEST_F(BandedPageDevice, EachBandIsSeparatedWithItsJobsContrastCurve) {
    // Bands of every kind of pixel, captured with the contrast on at one
    // exponent and then at another: each band is what the separation gives
    // with the curve of the exponent it was captured at.
    Device dev(true);
    const LONG cx = 64, cy = 4;
    Band band(dev, cx, cy, true);
    Bytes pixels(ColorBandRowBytes(cx) * cy);
    std::mt19937 rng(5);
    for (BYTE& b : pixels) b = static_cast<BYTE>(rng());
    band.Fill(pixels);
    ASSERT_TRUE(StartBandedPage(&dev.devobj, &band.so));
    BANDPLANE bp{};
    ASSERT_TRUE(GetBandPlane(cx, cy, &bp));
    dev.oem.ContrastOn = 1;
    std::vector<Bytes> colorPlanes;
    LONG lBand = 0;
    for (double dGamma : {0.5, 2.0}) {
        // The curve is read from the job for each band, so the two bands are captured at different
        // exponents.
        dev.pdev.Job.ContrastGamma = dGamma;
        SaveColorBmp_Color(&band.so);
        BYTE abCurve[256];
        BuildContrastTable(dGamma, abCurve);
        Bytes black(bp.Bytes()), color(bp.Bytes());
        ASSERT_TRUE(SeparateColorBand(pixels, cx, cy, {dev.oem.ColorMode, abCurve}, {}, black, color));
        // lBand counts the saves, so each capture is compared with its own slot in the page
        // bitmaps.
        const BYTE* pBlack = BandPlaneInPage(&dev.devobj, TEMPFILE_BLACK_BMP, lBand, bp);
        const BYTE* pColor = BandPlaneInPage(&dev.devobj, TEMPFILE_COLOR_BMP, lBand, bp);
        ASSERT_TRUE(pBlack && pColor);
        EXPECT_EQ(Bytes(pBlack, pBlack + bp.Bytes()), black) << dGamma;
        EXPECT_EQ(Bytes(pColor, pColor + bp.Bytes()), color) << dGamma;
        colorPlanes.push_back(color);
        ++lBand;
    }
    // The random pixels include values the two curves map differently, so this check shows both
    // curves were used.
    EXPECT_NE(colorPlanes[0], colorPlanes[1]); // the two curves tell these pixels apart
}

TEST_F(BandedPageDevice, NoBandSurfaceIsTracedAndLeftAlone) {
    vmk::testing::DebugCapture debug;
    // Both capture functions trace a null surface and return; the line must appear twice, once for
    // each.
    SaveColorBmp_Mono(nullptr);
    SaveColorBmp_Color(nullptr);
    const std::string text = debug.Text();
    const std::string line = "OEMUNI:  (SaveColorBmp) pso = NULL \r\n";
    const size_t first = text.find(line);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(text.find(line, first + line.size()), std::string::npos);
}

TEST_F(BandedPageDevice, HiddenWatermarkClearsColourRowsAndZoomActsOnThePage) {
    Device dev(true);
    dev.oem.wm.printing = 1;
    dev.oem.wm.placement = 1;
    // The watermark clears the last 600 rows, so only rows 0..79 keep their red.
    dev.dm.dmPaperSize = DMPAPER_A4; // 17 bands of 40 rows: H = 680, the last 600 cleared
    const LONG cx = 48, cy = 40;
    Band band(dev, cx, cy, true);
    const Bytes red = RedBand(cx, cy);
    band.Fill(red);
    ASSERT_TRUE(StartBandedPage(&dev.devobj, &band.so));
    for (int k = 0; k < 17; ++k) SaveColorBmp_Color(&band.so);
    ASSERT_EQ(ImageManage_Color(&band.so), 1);
    const Plane color = DecodeJbig(PlaneStream(ParseRecords(dev.spool), "RasterObject.RedData"));
    ASSERT_EQ(color.height, 680);
    for (LONG r = 0; r < 680; ++r)
        EXPECT_EQ(color.bits[static_cast<size_t>(r) * 8], r < 80 ? 0xFF : 0x00) << r;

    // With the zoom at 50 percent, centred, the page shrinks into the middle.
    dev.spool.clear();
    dev.oem.wm.printing = 0;
    dev.oem.ZoomOptions = 1;
    dev.oem.ZoomRatio = 50;
    dev.oem.ZoomLocation = 1;
    // With the zoom on, the bands are counted from the zoom paper, so it is set to A4 to keep 17
    // bands.
    dev.oem.ZoomPaperSize = DMPAPER_A4; // with the zoom on, the zoom paper counts the bands
    ASSERT_TRUE(StartBandedPage(&dev.devobj, &band.so));
    for (int k = 0; k < 17; ++k) SaveColorBmp_Color(&band.so);
    ASSERT_EQ(ImageManage_Color(&band.so), 1);
    const Plane zoomed = DecodeJbig(PlaneStream(ParseRecords(dev.spool), "RasterObject.RedData"));
    // The zoom keeps the page's size; only its content shrinks.
    ASSERT_EQ(zoomed.height, 680);
    EXPECT_EQ(zoomed.bits[0], 0x00);                                        // above the image
    EXPECT_EQ(zoomed.bits[340 * 8 + 0], 0x00);                              // left of it
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(zoomed.bits[340 * 8 + i], 0xFF); // its 24 pixels in the middle
    EXPECT_TRUE(TempFiles().empty());
}

} // namespace
