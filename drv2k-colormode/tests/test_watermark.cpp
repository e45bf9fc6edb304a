// Tests of the watermark: the first-page rule, the bitmap choice, the visible
// overlay from small hand-made bitmaps, the hidden bar code on both paths, and
// banded pages with a watermark decoded as the printer sees them.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <jbig.h>
}

#include "band_capture.h"
#include "band_separation.h"
#include "banded_page.h"
#include "devmode/devmode.h"
#include "enable.h"
#include "job_test_support.h"
#include "jobstate.h"
#include "machine/testing.h"
#include "oempdev.h"
#include "temp_files.h"
#include "watermark.h"
#include "win32/convert.h"
#include "spool/spool_admin.h"
#include "win32/windows.h"

namespace {

using Bytes = std::vector<BYTE>;

constexpr char kFolder[] = "C:\\Program Files (x86)\\ZEKA\\VMK731L";
constexpr char kOpenErrorTrace[] = "OEMUNI:  (ImageManage) CreatFile Error \r\n";

bool GetBit(const Bytes& b, size_t cjRow, LONG x, LONG y) {
    return (b[static_cast<size_t>(y) * cjRow + static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1;
}

void PutLe(Bytes& b, size_t at, DWORD v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
}

// A BMP as the UI plug-in writes it: headers, white/black palette, then the
// stored rows, byte i of stored row j being byteAt(j, i).
Bytes MakeBmp(LONG w, LONG rows, const std::function<BYTE(LONG, DWORD)>& byteAt, WORD bitCount = 1) {
    const DWORD cj = static_cast<DWORD>((w * bitCount + 31) / 32) * 4;
    Bytes f(62 + static_cast<size_t>(cj) * rows, 0);
    f[0] = 'B', f[1] = 'M';
    PutLe(f, 2, static_cast<DWORD>(f.size()), 4);
    PutLe(f, 10, 62, 4);
    PutLe(f, 14, 40, 4);
    PutLe(f, 18, static_cast<DWORD>(w), 4);
    PutLe(f, 22, static_cast<DWORD>(rows), 4);
    PutLe(f, 26, 1, 2);
    PutLe(f, 28, bitCount, 2);
    f[54] = f[55] = f[56] = 0xFF;
    for (LONG j = 0; j < rows; ++j)
        for (DWORD i = 0; i < cj; ++i) f[62 + static_cast<size_t>(j) * cj + i] = byteAt(j, i);
    return f;
}

BYTE Pattern(LONG j, DWORD i) {
    return static_cast<BYTE>(j * 37 + i * 11 + 5);
}

DWORD RowBytes(LONG w) {
    return static_cast<DWORD>((w + 31) / 32) * 4;
}

// The banded page's device, with the watermark switched on.
struct Device : jobtest::BandedDevice {
    using BandedDevice::BandedDevice;
    void Hidden(const char16_t* text) {
        oem.wm.printing = 1;
        oem.wm.placement = 1;
        std::u16string s(text);
        std::memcpy(oem.wm.text, s.c_str(), (s.size() + 1) * sizeof(WCHAR));
    }
    void Visible() {
        oem.wm.printing = 1;
        oem.wm.placement = 0;
    }
};

class WaterMark : public vmk::testing::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        ResetJobState();
        std::filesystem::create_directories(MachinePath(kFolder));
    }
    void TearDown() override {
        ResetJobState();
        vmk::win32::SetAnsiCodePage(936);
        MachineTest::TearDown();
    }
    void WriteBitmap(const std::string& name, const Bytes& b) {
        std::ofstream f(MachinePath(std::string(kFolder) + "\\" + name), std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
};

// ---- When and which ---------------------------------------------------------

TEST_F(WaterMark, FirstPageRule) {
    struct Case {
        BYTE printing, firstonly;
        SHORT page;
        bool on;
    } cases[] = {
        {0, 0, 0, false}, {1, 0, 0, true},  {1, 0, 5, true},
        {1, 1, 0, true},  {1, 1, 1, false}, {1, 2, 1, true}, // only 1 means first page only
    };
    for (const Case& c : cases) {
        Device dev(false);
        dev.Hidden(u"");
        dev.oem.wm.printing = c.printing;
        dev.oem.wm.firstonly = c.firstonly;
        EXPECT_EQ(WaterMarkOnPage(dev.oem, c.page), c.on ? TRUE : FALSE) << int(c.firstonly) << " " << c.page;
        // The overlay follows the rule: a page without it is left as it is.
        PAGEGEOMETRY page{};
        ASSERT_TRUE(GetBandedPageGeometry(3200, 350, 2, &page));
        Bytes plane(page.PlaneBytes(), 0x5A);
        dev.pdev.Job.sPageNum = c.page;
        WaterMark_BandedPage(&dev.devobj, plane.data(), page, FALSE);
        EXPECT_EQ(plane != Bytes(page.PlaneBytes(), 0x5A), c.on) << int(c.firstonly) << " " << c.page;
    }
}

TEST_F(WaterMark, BitmapChoiceByPaperAndResolution) {
    struct Case {
        SHORT quality, paper;
        const char* name;
    } cases[] = {
        {600, DMPAPER_A4, "WaterMarkA4.bmp"},
        {600, DMPAPER_B5, "WaterMarkB5.bmp"},
        {600, 374, "WaterMarkC16K.bmp"},
        {600, DMPAPER_LETTER, "WaterMarkC16K.bmp"},
        {600, DMPAPER_LEGAL, "WaterMarkC16K.bmp"},
        {1200, DMPAPER_A4, "WaterMarkA4_1200.bmp"},
        {1200, DMPAPER_B5, "WaterMarkB5_1200.bmp"},
        {1200, DMPAPER_LETTER, "WaterMarkC16K_1200.bmp"},
        {300, DMPAPER_A4, nullptr},
        {0, DMPAPER_A4, nullptr},
    };
    // Each file carries its own byte, so the overlay shows which one it read.
    std::map<std::string, BYTE> fileByte;
    for (const Case& c : cases)
        if (c.name && !fileByte.count(c.name)) {
            const BYTE b = static_cast<BYTE>(fileByte.size() + 1);
            fileByte[c.name] = b;
            WriteBitmap(c.name, MakeBmp(32, 1, [b](LONG, DWORD) { return b; }));
        }
    char szFolder[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, 0, szFolder)));
    for (const Case& c : cases) {
        const LPCSTR pszName = WaterMarkBitmapName(c.quality, c.paper);
        char szPath[MAX_PATH] = {};
        if (!c.name) {
            EXPECT_EQ(pszName, nullptr) << c.quality;
            EXPECT_FALSE(GetWaterMarkBitmapPath(c.quality, c.paper, szPath, MAX_PATH));
            Bytes plane(4, 0);
            EXPECT_FALSE(ApplyVisibleWaterMark(c.quality, c.paper, plane.data(), 32, 1, 4, FALSE));
            EXPECT_EQ(plane, Bytes(4, 0));
            continue;
        }
        ASSERT_NE(pszName, nullptr);
        EXPECT_STREQ(pszName, c.name);
        ASSERT_TRUE(GetWaterMarkBitmapPath(c.quality, c.paper, szPath, MAX_PATH));
        EXPECT_EQ(std::string(szPath), std::string(szFolder) + "\\ZEKA\\VMK731L\\" + c.name);
        Bytes plane(4, 0);
        ASSERT_TRUE(ApplyVisibleWaterMark(c.quality, c.paper, plane.data(), 32, 1, 4, FALSE));
        EXPECT_EQ(plane, Bytes(4, fileByte[c.name])) << c.name;
    }
    char szShort[8];
    EXPECT_FALSE(GetWaterMarkBitmapPath(600, DMPAPER_A4, szShort, sizeof szShort));
}

// ---- The visible overlay ------------------------------------------------------

TEST_F(WaterMark, OverlayAppliesRowByRowClippedToThePage) {
    struct Case {
        const char* what;
        LONG bmpW, bmpRows, pageW, pageH;
        bool whole;
    } cases[] = {
        {"same row length", 32, 4, 32, 4, false},
        {"shorter bitmap rows than the page's", 40, 3, 70, 5, false},
        {"page narrower than the bitmap", 40, 3, 20, 3, false},
        {"bitmap taller than the page", 16, 8, 16, 3, false},
        {"whole page, other row length", 40, 3, 70, 5, true},
        {"whole page, narrower page", 70, 4, 33, 3, true},
    };
    for (const Case& c : cases) {
        const Bytes file = MakeBmp(c.bmpW, c.bmpRows, Pattern);
        WriteBitmap("WaterMarkA4.bmp", file);
        const DWORD cjBmp = RowBytes(c.bmpW), cjPage = RowBytes(c.pageW);
        const BYTE bStart = c.whole ? 0xFF : 0x00;
        Bytes plane(static_cast<size_t>(cjPage) * c.pageH, bStart);
        ASSERT_TRUE(ApplyVisibleWaterMark(600, DMPAPER_A4, plane.data(), c.pageW, c.pageH, cjPage, c.whole))
            << c.what;
        const Bytes bmp(file.begin() + 62, file.end());
        for (LONG y = 0; y < c.pageH; ++y)
            for (LONG x = 0; x < static_cast<LONG>(cjPage) * 8; ++x) {
                // Stored row j lands on plane row j (the whole page's row H - 1 - j).
                const LONG j = c.whole ? c.pageH - 1 - y : y;
                const bool ink = j < c.bmpRows && x < c.bmpW && x < c.pageW && GetBit(bmp, cjBmp, x, j);
                ASSERT_EQ(GetBit(plane, cjPage, x, y), c.whole ? !ink : ink)
                    << c.what << " " << x << "," << y;
            }
    }
}

TEST_F(WaterMark, OverlayKeepsThePlanesInk) {
    WriteBitmap("WaterMarkB5.bmp", MakeBmp(32, 2, [](LONG, DWORD i) { return BYTE(i == 0 ? 0x0F : 0); }));
    Bytes plane(8, 0xA0);
    ASSERT_TRUE(ApplyVisibleWaterMark(600, DMPAPER_B5, plane.data(), 32, 2, 4, FALSE));
    EXPECT_EQ(plane, (Bytes{0xAF, 0xA0, 0xA0, 0xA0, 0xAF, 0xA0, 0xA0, 0xA0}));
}

TEST_F(WaterMark, WholePageTakesItsSettingsFromTheSurfacesDevice) {
    // B5 at 1200 dpi; stored row 0 lands on the working page's last row.
    WriteBitmap("WaterMarkB5_1200.bmp",
                MakeBmp(32, 2, [](LONG j, DWORD) { return BYTE(j == 0 ? 0xF0 : 0x01); }));
    Device dev(false);
    dev.Visible();
    dev.dm.dmPaperSize = DMPAPER_B5;
    dev.oem.PrintQuality = 1200;
    SURFOBJ so{};
    so.dhpdev = reinterpret_cast<DHPDEV>(&dev.devobj);
    Bytes page(12, 0xFF); // 32 x 3, 1 = white
    Save_Bitmap2_WaterMark(&so, page.data(), 32, 3);
    EXPECT_EQ(page, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFE, 0xFE, 0xFE, 0x0F, 0x0F, 0x0F, 0x0F}));
    // Not on the job's second page when it is first-page-only.
    dev.oem.wm.firstonly = 1;
    dev.pdev.Job.sPageNum = 1;
    std::fill(page.begin(), page.end(), 0xFF);
    Save_Bitmap2_WaterMark(&so, page.data(), 32, 3);
    EXPECT_EQ(page, Bytes(12, 0xFF));
    // No device behind the surface: nothing happens.
    Save_Bitmap2_WaterMark(nullptr, page.data(), 32, 3);
    EXPECT_EQ(page, Bytes(12, 0xFF));
}

TEST_F(WaterMark, NotAOneBitBitmapIsSkippedWithTheTrace) {
    struct Case {
        const char* what;
        std::function<void(Bytes&)> spoil;
    } cases[] = {
        {"24 bits", [](Bytes& f) { PutLe(f, 28, 24, 2); }},
        {"8 bits", [](Bytes& f) { PutLe(f, 28, 8, 2); }},
        {"not BM", [](Bytes& f) { f[1] = 'A'; }},
        {"compressed", [](Bytes& f) { PutLe(f, 30, 1, 4); }},
        {"no width", [](Bytes& f) { PutLe(f, 18, 0, 4); }},
        {"no rows", [](Bytes& f) { PutLe(f, 22, 0, 4); }},
        {"huge width", [](Bytes& f) { PutLe(f, 18, 0x7FFFFFF0, 4); }},
        {"rows past the end", [](Bytes& f) { PutLe(f, 10, 0x10000, 4); }},
        {"cut in the header", [](Bytes& f) { f.resize(30); }},
        {"empty", [](Bytes& f) { f.clear(); }},
    };
    for (const Case& c : cases) {
        Bytes file = MakeBmp(32, 2, Pattern);
        c.spoil(file);
        WriteBitmap("WaterMarkA4.bmp", file);
        vmk::testing::DebugCapture trace;
        Bytes plane(8, 0x11);
        EXPECT_FALSE(ApplyVisibleWaterMark(600, DMPAPER_A4, plane.data(), 32, 2, 4, FALSE)) << c.what;
        EXPECT_EQ(plane, Bytes(8, 0x11)) << c.what;
        EXPECT_NE(trace.Text().find(kOpenErrorTrace), std::string::npos) << c.what;
    }
    // A missing file: the same trace, the page goes on.
    std::filesystem::remove(MachinePath(std::string(kFolder) + "\\WaterMarkA4.bmp"));
    vmk::testing::DebugCapture trace;
    Bytes plane(8, 0x11);
    EXPECT_FALSE(ApplyVisibleWaterMark(600, DMPAPER_A4, plane.data(), 32, 2, 4, FALSE));
    EXPECT_EQ(plane, Bytes(8, 0x11));
    EXPECT_EQ(trace.Text(), kOpenErrorTrace);
}

TEST_F(WaterMark, TruncatedBitmapAppliesOnlyTheBytesPresent) {
    Bytes file = MakeBmp(32, 4, [](LONG, DWORD) { return BYTE(0xFF); });
    file.resize(62 + 4 * 2 + 3); // two rows and three bytes of the third
    WriteBitmap("WaterMarkA4.bmp", file);
    Bytes plane(16, 0);
    ASSERT_TRUE(ApplyVisibleWaterMark(600, DMPAPER_A4, plane.data(), 32, 4, 4, FALSE));
    Bytes want(16, 0);
    std::fill(want.begin(), want.begin() + 11, 0xFF);
    EXPECT_EQ(plane, want);
    // Headers only: nothing to apply, nothing changed.
    file.resize(62);
    WriteBitmap("WaterMarkA4.bmp", file);
    std::fill(plane.begin(), plane.end(), 0);
    EXPECT_TRUE(ApplyVisibleWaterMark(600, DMPAPER_A4, plane.data(), 32, 4, 4, FALSE));
    EXPECT_EQ(plane, Bytes(16, 0));
}

// ---- The hidden bar code -----------------------------------------------------

struct Mark {
    LONG fromEnd; // the mark's first byte: S - fromEnd
    LONG bytes;
};

// The plane a hidden watermark should leave: the region cleared, the marks
// in both bar rows, every other row as it was.
Bytes ExpectedBarPlane(LONG h, DWORD cj, bool whole, BYTE bOther, const std::vector<Mark>& marks) {
    Bytes p(static_cast<size_t>(h) * cj, bOther);
    const LONG rows = std::min<LONG>(h, 600), first = whole ? 0 : h - rows;
    std::fill(p.begin() + static_cast<ptrdiff_t>(first) * cj,
              p.begin() + static_cast<ptrdiff_t>(first + rows) * cj, whole ? 0xFF : 0x00);
    for (const LONG r : {whole ? 300L : h - 300L, whole ? 299L : h - 299L}) {
        if (r < 0 || r >= h) continue;
        for (const Mark& m : marks)
            std::fill_n(p.begin() + static_cast<ptrdiff_t>(r) * cj + (cj - m.fromEnd), m.bytes,
                        whole ? 0x00 : 0xFF);
    }
    return p;
}

const std::vector<Mark> kA1200 = {{306, 4}, {310, 2}, {316, 4}, {320, 2}, {324, 2},
                                  {328, 2}, {332, 2}, {336, 2}, {342, 4}};
const std::vector<Mark> kA600 = {{153, 2}, {155, 1}, {158, 2}, {160, 1}, {162, 1},
                                 {164, 1}, {166, 1}, {168, 1}, {171, 2}};

TEST_F(WaterMark, BarCodeOfAInEveryGeometry) {
    struct Case {
        const char* what;
        bool whole, color;
        SHORT quality;
        const std::vector<Mark>* marks;
    } cases[] = {
        {"colour page at 1200 dpi", false, true, 1200, &kA1200},
        {"monochrome page at 600 dpi", false, false, 600, &kA1200},
        {"monochrome page at 1200 dpi", false, false, 1200, &kA1200},
        {"monochrome page at 300 dpi", false, false, 300, &kA1200},
        {"colour page at 600 dpi", false, true, 600, &kA600},
        {"whole page at 600 dpi", true, false, 600, &kA600},
        {"whole page at 1200 dpi", true, false, 1200, &kA600},
        {"whole page at 300 dpi", true, false, 300, &kA600},
    };
    for (const Case& c : cases) {
        Device dev(c.color);
        dev.oem.PrintQuality = c.quality;
        dev.Hidden(u"A");
        const LONG w = 3200, h = 700; // S = 400
        Bytes plane(static_cast<size_t>(h) * 400, 0x5A);
        if (c.whole) {
            SURFOBJ so{};
            so.dhpdev = reinterpret_cast<DHPDEV>(&dev.devobj);
            Save_Bitmap2_WaterMark(&so, plane.data(), w, h);
        } else {
            PAGEGEOMETRY page{};
            ASSERT_TRUE(GetBandedPageGeometry(w, 70, 10, &page));
            WaterMark_BandedPage(&dev.devobj, plane.data(), page, c.color);
        }
        EXPECT_EQ(plane, ExpectedBarPlane(h, 400, c.whole, 0x5A, *c.marks)) << c.what;
    }
    // A colour page at another resolution gets no bars and keeps every row.
    EXPECT_EQ(BandedBarCodeGeometry(TRUE, 300), nullptr);
    Device dev(true);
    dev.oem.PrintQuality = 300;
    dev.Hidden(u"A");
    PAGEGEOMETRY page{};
    ASSERT_TRUE(GetBandedPageGeometry(3200, 70, 10, &page));
    Bytes plane(page.PlaneBytes(), 0x5A);
    WaterMark_BandedPage(&dev.devobj, plane.data(), page, TRUE);
    EXPECT_EQ(plane, Bytes(page.PlaneBytes(), 0x5A));
}

TEST_F(WaterMark, BarCodeOfAnEmptyTextIsTheStartMark) {
    for (bool whole : {false, true}) {
        Bytes plane(700 * 400, 0x33);
        const BARCODEGEOMETRY& g = whole ? kBarCode600 : kBarCode1200;
        EXPECT_EQ(WriteHiddenBarCode(plane.data(), 700, 400, g, nullptr, 0, whole), 1);
        const std::vector<Mark> start = {whole ? Mark{153, 2} : Mark{306, 4}};
        EXPECT_EQ(plane, ExpectedBarPlane(700, 400, whole, 0x33, start)) << whole;
    }
}

TEST_F(WaterMark, BarCodeTooLongForItsRowStopsAtTheRowStart) {
    // S 340: the 1200-dpi start index is 40; the ninth mark of "A" would
    // start at byte -2 and is left out, nothing runs into the row before.
    const BYTE a = 'A';
    Bytes plane(700 * 340, 0x33);
    EXPECT_EQ(WriteHiddenBarCode(plane.data(), 700, 340, kBarCode1200, &a, 1, FALSE), 8);
    const std::vector<Mark> marks(kA1200.begin(), kA1200.end() - 1);
    EXPECT_EQ(plane, ExpectedBarPlane(700, 340, false, 0x33, marks));

    // A whole page's 120 characters: its two bar rows are neighbours, so a
    // wrap would show in row 299's end and row 298's.
    const std::string text(120, 'z');
    for (bool whole : {false, true}) {
        Bytes p(700 * 200, 0x33);
        const LONG n = WriteHiddenBarCode(p.data(), 700, 200, whole ? kBarCode600 : kBarCode1200,
                                          reinterpret_cast<const BYTE*>(text.data()), text.size(), whole);
        EXPECT_GE(n, whole ? 1 : 0);
        EXPECT_LT(n, 1 + 8 * 120);
        const LONG barRows[2] = {whole ? 299 : 400, whole ? 300 : 401};
        const BYTE clear = whole ? 0xFF : 0x00;
        for (LONG r = 0; r < 700; ++r) {
            const bool bar = r == barRows[0] || r == barRows[1];
            const bool region = whole ? r < 600 : r >= 100;
            for (DWORD i = 0; i < 200; ++i) {
                const BYTE b = p[static_cast<size_t>(r) * 200 + i];
                if (!region) {
                    ASSERT_EQ(b, 0x33) << r;
                } else if (!bar || i >= 200 - (whole ? 150u : 300u)) {
                    ASSERT_EQ(b, clear) << whole << " row " << r << " byte " << i;
                }
            }
        }
    }
    // A row shorter than the start index: the rows are cleared, no mark.
    Bytes p(700 * 100, 0x33);
    EXPECT_EQ(WriteHiddenBarCode(p.data(), 700, 100, kBarCode600, &a, 1, TRUE), 0);
    EXPECT_EQ(p, ExpectedBarPlane(700, 100, true, 0x33, {}));
}

TEST_F(WaterMark, ClearedRowsAreClampedOnAShortPage) {
    struct Case {
        LONG h;
        bool whole;
        LONG marks;
    } cases[] = {
        {250, false, 0},                                 // both bar rows above the page
        {299, false, 1},                                 // row H - 299 = 0 only
        {300, false, 1}, {250, true, 0}, {300, true, 1}, // row 299 only
        {301, true, 1},
    };
    for (const Case& c : cases) {
        Bytes plane(static_cast<size_t>(c.h) * 400, 0x33);
        EXPECT_EQ(WriteHiddenBarCode(plane.data(), c.h, 400, c.whole ? kBarCode600 : kBarCode1200, nullptr, 0,
                                     c.whole),
                  c.marks)
            << c.h;
        const std::vector<Mark> start = {c.whole ? Mark{153, 2} : Mark{306, 4}};
        EXPECT_EQ(plane, ExpectedBarPlane(c.h, 400, c.whole, 0x33, start)) << c.h << " " << c.whole;
    }
}

TEST_F(WaterMark, TextIsConvertedWithABound) {
    Device dev(false);
    // 121 units with no terminator: only 120 are coded.
    for (WCHAR& ch : dev.oem.wm.text) ch = u'Q';
    BYTE ab[kWaterMarkTextBytes];
    std::memset(ab, 0x77, sizeof ab);
    EXPECT_EQ(WaterMarkTextBytes(dev.oem, ab), 120u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ab), 121), std::string(120, 'Q') + '\0');
    EXPECT_EQ(Bytes(ab + 120, ab + sizeof ab), Bytes(sizeof ab - 120, 0));
    // The ANSI code page (GBK): two bytes a character.
    dev.Hidden(u"\u4E2DA");
    EXPECT_EQ(WaterMarkTextBytes(dev.oem, ab), 3u);
    EXPECT_EQ(Bytes(ab, ab + 4), (Bytes{0xD6, 0xD0, 'A', 0}));
    // A code page of three bytes a character: the text that fits, whole characters.
    vmk::win32::SetAnsiCodePage(CP_UTF8);
    for (WCHAR& ch : dev.oem.wm.text) ch = u'\u4E2D';
    dev.oem.wm.text[120] = 0;
    EXPECT_EQ(WaterMarkTextBytes(dev.oem, ab), 240u);
    EXPECT_EQ(Bytes(ab + 237, ab + 242), (Bytes{0xE4, 0xB8, 0xAD, 0, 0}));
}

// ---- Pages through the banded finish, decoded --------------------------------

std::string PlaneStream(const std::string& s, const std::string& key) {
    // Records: "<key>=<value>;" or "<key>#<n>=<n bytes>;".
    std::string all;
    size_t pos = 0;
    while (pos < s.size()) {
        const size_t i = s.find_first_of("#=", pos);
        if (i == std::string::npos) break;
        const std::string k = s.substr(pos, i - pos);
        if (s[i] == '#') {
            const size_t eq = s.find('=', i);
            const size_t n = std::stoul(s.substr(i + 1, eq - i - 1));
            if (k == key) all += s.substr(eq + 1, n);
            pos = eq + 2 + n;
        } else {
            pos = s.find(';', i) + 1;
        }
    }
    return all;
}

using Plane = jobtest::Plane;
constexpr auto& DecodeJbig = jobtest::DecodePlane;

// Runs a page whose bands are all white (colour: all red) through the band
// capture and the finish; its records are left in dev.spool.
void RunBlankPage(Device& dev, bool color, LONG w, LONG rows, INT nBands) {
    dev.spool.clear();
    SURFOBJ so{};
    so.dhpdev = reinterpret_cast<DHPDEV>(&dev.devobj);
    so.sizlBitmap = {w, rows};
    so.iBitmapFormat = color ? BMF_24BPP : BMF_1BPP;
    so.iType = STYPE_BITMAP;
    Bytes bits;
    if (color) {
        const DWORD cj = ColorBandRowBytes(w);
        bits.assign(static_cast<size_t>(cj) * rows, 0);
        for (LONG y = 0; y < rows; ++y)
            for (LONG x = 0; x < w; ++x) bits[static_cast<size_t>(y) * cj + x * 3] = 255; // R
    } else {
        bits.assign(static_cast<size_t>(MonoBandRowBytes(w)) * rows, 0xFF);
    }
    so.pvBits = so.pvScan0 = bits.data();
    so.cjBits = static_cast<ULONG>(bits.size());
    EXPECT_TRUE(StartBandedPage(&dev.devobj, &so));
    for (INT k = 0; k < nBands; ++k) (color ? SaveColorBmp_Color : SaveColorBmp_Mono)(&so);
    EXPECT_EQ(color ? ImageManage_Color(&so) : ImageManage_Mono(&so), 1);
}

// The same, and the decoded black and colour planes of the page.
std::pair<Plane, Plane> PrintBlankPage(Device& dev, bool color, LONG w, LONG rows, INT nBands) {
    RunBlankPage(dev, color, w, rows, nBands);
    return {DecodeJbig(PlaneStream(dev.spool, "RasterObject.Data")),
            color ? DecodeJbig(PlaneStream(dev.spool, "RasterObject.RedData")) : Plane{}};
}

TEST_F(WaterMark, VisibleWatermarkOnABandedPageOnTheFirstPageOnly) {
    const LONG w = 70, rows = 5; // W 70, S 12, H 15
    const Bytes file = MakeBmp(40, 20, Pattern);
    WriteBitmap("WaterMarkC16K.bmp", file);
    const Bytes bmp(file.begin() + 62, file.end());
    Device dev(false);
    dev.Visible();
    dev.oem.wm.firstonly = 1;
    const Plane first = PrintBlankPage(dev, false, w, rows, 3).first;
    ASSERT_EQ(first.width, 96);
    ASSERT_EQ(first.height, 15);
    for (LONG y = 0; y < 15; ++y)
        for (LONG x = 0; x < 96; ++x)
            ASSERT_EQ(GetBit(first.bits, 12, x, y), x < 40 && GetBit(bmp, 8, x, y)) << x << "," << y;
    EXPECT_EQ(dev.pdev.Job.sPageNum, 1);
    const Plane second = PrintBlankPage(dev, false, w, rows, 3).first;
    EXPECT_EQ(second.bits, Bytes(second.bits.size(), 0));
}

TEST_F(WaterMark, HiddenWatermarkOnABandedColourPage) {
    // A red page of 1400 x 700 (14 bands of 50 rows, S 176). At 600 dpi the
    // last 600 rows are white in both planes but for the bars of "A"; at
    // 300 dpi there is no bar code, and no row of either plane is cleared.
    for (const SHORT quality : {600, 300}) {
        SCOPED_TRACE(quality);
        Device dev(true);
        dev.oem.PrintQuality = quality;
        dev.Hidden(u"A");
        const auto [black, red] = PrintBlankPage(dev, true, 1400, 50, 14);
        ASSERT_EQ(black.height, 700);
        ASSERT_EQ(black.width, 1408);
        const bool barCode = quality == 600;
        const Bytes want = barCode ? ExpectedBarPlane(700, 176, false, 0x00, kA600) : Bytes(700 * 176, 0);
        EXPECT_EQ(black.bits, want);
        ASSERT_EQ(red.bits.size(), want.size());
        for (LONG r = 0; r < 700; ++r) {
            const bool cleared = barCode && r >= 100;
            for (LONG x = 0; x < 1400; x += 97)
                ASSERT_EQ(GetBit(red.bits, 176, x, r), !cleared) << x << "," << r;
        }
    }
}

// Two devices of one process print their jobs at once, a page of each in
// turn: each job has its first-page-only watermark on its own first page, its
// own manual-duplex parity and its own blank back page, as if it were alone.
TEST_F(WaterMark, TwoDevicesInterleavingPagesEachPrintAsIfAlone) {
    const Bytes file = MakeBmp(40, 20, Pattern);
    WriteBitmap("WaterMarkC16K.bmp", file);
    const Bytes bmp(file.begin() + 62, file.end());
    ASSERT_TRUE(vmk::spool::AddPrinter({"Office", "VMK731L Printer", "USB001"}));
    vmk::spool::Job job;
    job.status = JOB_STATUS_PRINTING;
    job.totalPages = 3;
    const auto jobA = vmk::spool::AddJob("Office", job);
    job.totalPages = 2;
    const auto jobB = vmk::spool::AddJob("Office", job);
    ASSERT_TRUE(jobA && jobB);

    // A: monochrome, 70 x 15, three pages; B: colour (all red), 70 x 70, two.
    struct Job {
        Device dev;
        bool color;
        LONG rows;
        INT nBands;
        std::vector<std::string> events; // page events of every page, blank back pages too
    };
    Job a{Device(false), false, 5, 3, {}};
    Job b{Device(true), true, 5, 14, {}};
    for (Job* j : {&a, &b}) {
        j->dev.Visible();
        j->dev.oem.wm.firstonly = 1;
        j->dev.oem.ManuDblPrtFlag = 1;
    }
    SURFOBJ soA{}, soB{};
    soA.dhpdev = reinterpret_cast<DHPDEV>(&a.dev.devobj);
    soB.dhpdev = reinterpret_cast<DHPDEV>(&b.dev.devobj);
    OEMStartDoc(&soA, nullptr, jobA->id);
    OEMStartDoc(&soB, nullptr, jobB->id);

    Job* const order[] = {&a, &b, &a, &b, &a};
    int pageOf[2] = {0, 0};
    for (Job* pj : order) {
        Job& j = *pj;
        const int page = pageOf[&j == &b]++;
        SCOPED_TRACE(testing::Message() << (&j == &a ? "A" : "B") << " page " << page + 1);
        RunBlankPage(j.dev, j.color, 70, j.rows, j.nBands);
        // The page's own records end before a blank back page's event.
        const std::string& spool = j.dev.spool;
        std::vector<size_t> starts;
        for (const char* ev : {"Event=OddPage;", "Event=EvenPage;"})
            for (size_t at = spool.find(ev); at != std::string::npos; at = spool.find(ev, at + 1))
                starts.push_back(at);
        std::sort(starts.begin(), starts.end());
        ASSERT_FALSE(starts.empty());
        for (size_t at : starts) j.events.push_back(spool.substr(at, spool.find(';', at) - at));
        const std::string own = spool.substr(0, starts.size() > 1 ? starts[1] : std::string::npos);
        const Plane black = DecodeJbig(PlaneStream(own, "RasterObject.Data"));
        ASSERT_TRUE(black.ok);
        ASSERT_EQ(black.width, 96);
        ASSERT_EQ(black.height, j.rows * j.nBands);
        const bool watermark = page == 0;
        for (LONG y = 0; y < black.height; ++y)
            for (LONG x = 0; x < 96; ++x)
                ASSERT_EQ(GetBit(black.bits, 12, x, y), watermark && x < 40 && y < 20 && GetBit(bmp, 8, x, y))
                    << x << "," << y;
        if (j.color) {
            const Plane red = DecodeJbig(PlaneStream(own, "RasterObject.RedData"));
            ASSERT_TRUE(red.ok);
            ASSERT_EQ(red.height, 70);
            for (LONG y = 0; y < 70; ++y)
                for (LONG x = 0; x < 70; ++x) ASSERT_TRUE(GetBit(red.bits, 12, x, y)) << x << "," << y;
        }
    }
    // Three pages and a blank back for A, two pages for B.
    EXPECT_EQ(a.events, (std::vector<std::string>{"Event=OddPage", "Event=EvenPage", "Event=OddPage",
                                                  "Event=EvenPage"}));
    EXPECT_EQ(b.events, (std::vector<std::string>{"Event=OddPage", "Event=EvenPage"}));
    EXPECT_EQ(a.dev.pdev.Job.sPageNum, 3);
    EXPECT_EQ(b.dev.pdev.Job.sPageNum, 2);
}

} // namespace
