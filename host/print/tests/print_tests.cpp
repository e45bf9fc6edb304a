// End to end: image pages rendered through the loaded plug-ins of a fresh
// machine, the job stream decoded by the printer, in both builds; two devices
// in one process and two vmk-print processes at once.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "devmode/devmode.h"
#include "machine/machine.h"
#include "machine/machine_setup.h"
#include "machine/testing.h"
#include "print/render_document.h"
#include "printer/job_sink.h"
#include "unidrv/render_plugin.h"

namespace {

using vmk::print::PageImage;

// A 40 x 40 image: a red square on the left, a black bar on the right, white
// elsewhere.
PageImage SamplePage() {
    PageImage p;
    p.width = p.height = 40;
    p.rgb.assign(40 * 40 * 3, 255);
    for (uint32_t y = 10; y < 30; ++y)
        for (uint32_t x = 0; x < 40; ++x) {
            uint8_t* px = &p.rgb[(y * 40 + x) * 3];
            if (x >= 4 && x < 16) px[1] = px[2] = 0;          // red
            if (x >= 24 && x < 36) px[0] = px[1] = px[2] = 0; // black
        }
    return p;
}

struct Variant {
    const char* plugin;
    const char16_t* printer;
};
const Variant kVariants[] = {{vmk::unidrv::kUsbRenderPlugin, u"VMK731L Printer"},
                             {vmk::unidrv::kNetRenderPlugin, u"VMK731LN Printer"}};

std::string Render(const Variant& v, bool colour, vmk::print::BandShape shape, bool banded = true,
                   bool drawAhead = false,
                   const std::function<void(vmk::print::RenderOptions&)>& adjust = {}) {
    std::string error;
    auto plugin = vmk::unidrv::RenderPlugin::Load(v.plugin, &error);
    EXPECT_TRUE(plugin) << error;
    if (!plugin) return {};
    vmk::print::RenderOptions o;
    o.colour = colour;
    o.dpi = 300;
    o.paper = 11; // A5: a small page
    o.shape = shape;
    o.banded = banded;
    o.prerenderBands = drawAhead;
    o.printerName = v.printer;
    if (adjust) adjust(o);
    std::string stream;
    vmk::print::SpoolSink sink = [&](std::span<const uint8_t> b) -> uint32_t {
        stream.append(reinterpret_cast<const char*>(b.data()), b.size());
        return static_cast<uint32_t>(b.size());
    };
    EXPECT_TRUE(vmk::print::RenderDocument(*plugin, {SamplePage()}, o, sink, &error)) << error;
    return stream;
}

// The printed page at the image's red square and black bar (page centre row).
void ExpectPrinted(const std::string& stream, bool colour) {
    const auto job = vmk::printer::PrintJob(stream, {});
    ASSERT_TRUE(job.ok) << job.report;
    ASSERT_EQ(job.pages.size(), 1u) << job.report;
    const auto& page = job.pages[0];
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(vmk::print::PagePixels(11, 300, &w, &h));
    // The image is fitted to the page width: 40 pixels -> w.
    const double s = double(w) / 40;
    const unsigned long y = h / 2;
    const auto red = vmk::printer::PrintedPixel(page, static_cast<unsigned long>(10 * s), y,
                                                vmk::printer::SecondColour::kRed);
    const auto black = vmk::printer::PrintedPixel(page, static_cast<unsigned long>(30 * s), y,
                                                  vmk::printer::SecondColour::kRed);
    const auto paper = vmk::printer::PrintedPixel(page, static_cast<unsigned long>(20 * s), y,
                                                  vmk::printer::SecondColour::kRed);
    EXPECT_EQ(black.r + black.g + black.b, 0);
    EXPECT_EQ(paper.r + paper.g + paper.b, 3 * 255);
    if (colour) {
        // The printer's red toner.
        EXPECT_GT(red.r, 200);
        EXPECT_LT(red.g, 64);
        EXPECT_LT(red.b, 64);
        EXPECT_TRUE(page.hasColour);
    } else {
        EXPECT_FALSE(page.hasColour);
        EXPECT_TRUE(page.hasBlack);
    }
}

class PrintTest : public vmk::testing::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        std::string error;
        ASSERT_TRUE(vmk::host::InitMachine(root_, {}, &error)) << error;
    }
};

TEST_F(PrintTest, ColourAndMonoPagesPrintAsTheyShowInBothBuilds) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.plugin);
        ExpectPrinted(Render(v, true, vmk::print::BandShape::kWide), true);
        ExpectPrinted(Render(v, false, vmk::print::BandShape::kWide), false);
    }
}

// A job starts from the printer's saved preferences: a private devmode
// saved with the 180-degree turn prints as a job that asks for the turn.
TEST_F(PrintTest, TheSavedPrivateDevmodeIsWhereTheJobStarts) {
    std::vector<uint8_t> saved;
    const std::string asked = Render(kVariants[0], false, vmk::print::BandShape::kWide, false, false,
                                     [&saved](vmk::print::RenderOptions& o) {
                                         o.adjustDevmode = [&saved](DEVMODEW&, OEMDEV& oem) {
                                             oem.Rotate180 = 1;
                                             const auto* b = reinterpret_cast<const uint8_t*>(&oem);
                                             saved.assign(b, b + oem.dwSize);
                                         };
                                     });
    ASSERT_GE(saved.size(), sizeof(OEMDEV));
    const std::string plain = Render(kVariants[0], false, vmk::print::BandShape::kWide, false);
    ASSERT_NE(asked, plain);
    EXPECT_EQ(Render(kVariants[0], false, vmk::print::BandShape::kWide, false, false,
                     [&saved](vmk::print::RenderOptions& o) { o.savedPrivateDevmode = saved; }),
              asked);
}

// The universal driver's bands: a monochrome A4 page at 600 dpi comes in
// three bands of 2339 rows, so the printer gets a page of 7017 rows.
TEST_F(PrintTest, AMonoA4PageComesInThreeBandsOf2339Rows) {
    const std::string stream = Render(kVariants[0], false, vmk::print::BandShape::kWide, true, false,
                                      [](vmk::print::RenderOptions& o) {
                                          o.dpi = 600;
                                          o.paper = 9;
                                      });
    const auto job = vmk::printer::PrintJob(stream, {});
    ASSERT_TRUE(job.ok) << job.report;
    ASSERT_EQ(job.pages.size(), 1u);
    EXPECT_EQ(job.pages[0].height, 3u * 2339u);
}

// What a page's times say: parts of the time inside its hooks, of the page it names.
TEST_F(PrintTest, APagesTimesArePartsOfItsHookTime) {
    for (const bool banded : {true, false}) {
        SCOPED_TRACE(banded ? "banded" : "whole page");
        std::vector<vmk::print::PageTimes> pages;
        Render(kVariants[0], true, vmk::print::BandShape::kWide, banded, false,
               [&pages](vmk::print::RenderOptions& o) {
                   o.afterPage = [&pages](const vmk::print::PageTimes& t) { pages.push_back(t); };
               });
        ASSERT_EQ(pages.size(), 1u);
        const vmk::print::PageTimes& t = pages[0];
        EXPECT_EQ(t.page, 0u);
        EXPECT_GT(t.hookMs, 0);
        for (const double part : {t.hostMs, t.startPageMs, t.startBandingMs, t.finishMs}) {
            EXPECT_GE(part, 0);
            EXPECT_LE(part, t.hookMs);
        }
        EXPECT_LE(t.startPageMs + t.startBandingMs + t.finishMs, t.hookMs);
    }
}

// A resolution the plug-in has no bands for starts no job.
TEST_F(PrintTest, AResolutionOtherThan300600Or1200StartsNoJob) {
    std::string error;
    auto plugin = vmk::unidrv::RenderPlugin::Load(kVariants[0].plugin, &error);
    ASSERT_TRUE(plugin) << error;
    vmk::print::RenderOptions o;
    o.dpi = 450;
    size_t written = 0;
    vmk::print::SpoolSink sink = [&written](std::span<const uint8_t> b) -> uint32_t {
        written += b.size();
        return static_cast<uint32_t>(b.size());
    };
    EXPECT_FALSE(vmk::print::RenderDocument(*plugin, {SamplePage()}, o, sink, &error));
    EXPECT_EQ(error, "resolution must be 300, 600 or 1200 dpi");
    EXPECT_EQ(written, 0u);
}

TEST_F(PrintTest, TallBandsGiveTheSameStreamAsWideBands) {
    const std::string wide = Render(kVariants[0], true, vmk::print::BandShape::kWide);
    EXPECT_EQ(Render(kVariants[0], true, vmk::print::BandShape::kTall), wide);
    const std::string wideMono = Render(kVariants[0], false, vmk::print::BandShape::kWide);
    EXPECT_EQ(Render(kVariants[0], false, vmk::print::BandShape::kTall), wideMono);
}

// The bench draws the bands (or the whole page) ahead and times the hooks
// alone; what the plug-in sends must be what it sends when the host paints
// inside the hooks.
TEST_F(PrintTest, BandsDrawnAheadGiveTheSameStream) {
    struct Case {
        bool colour, banded;
        vmk::print::BandShape shape;
    };
    const Case cases[] = {{true, true, vmk::print::BandShape::kWide},
                          {false, true, vmk::print::BandShape::kWide},
                          {true, true, vmk::print::BandShape::kTall},
                          {false, false, vmk::print::BandShape::kWide}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "colour " << c.colour << " banded " << c.banded);
        const std::string painted = Render(kVariants[0], c.colour, c.shape, c.banded);
        ASSERT_FALSE(painted.empty());
        EXPECT_EQ(Render(kVariants[0], c.colour, c.shape, c.banded, true), painted);
    }
}

// A bilevel page is drawn from its bits a byte at a time; the same page as
// R,G,B goes pixel by pixel. Both must hand the plug-in the same bands, at
// scale 1 (the image's rows shifted by whole bytes or by bits) and scaled.
TEST_F(PrintTest, ABilevelPageDrawsAsTheSamePageInColour) {
    struct Size {
        uint32_t w, h;
    };
    const Size sizes[] = {{1740, 2480}, {1747, 2480}, {37, 23}}; // A5 at 300 dpi is 1748 x 2480
    struct Mode {
        bool colour, banded;
        vmk::print::BandShape shape;
    };
    const Mode modes[] = {{true, true, vmk::print::BandShape::kWide},
                          {false, true, vmk::print::BandShape::kWide},
                          {true, true, vmk::print::BandShape::kTall},
                          {false, true, vmk::print::BandShape::kTall},
                          {false, false, vmk::print::BandShape::kWide}};
    std::string error;
    auto plugin = vmk::unidrv::RenderPlugin::Load(kVariants[0].plugin, &error);
    ASSERT_TRUE(plugin) << error;
    for (const Size& size : sizes) {
        // Blocks and single pixels, so that every shift of a byte shows.
        const size_t rowBytes = (size.w + 7) / 8;
        std::string pbm = "P4 " + std::to_string(size.w) + " " + std::to_string(size.h) + "\n";
        std::string ppm = "P6 " + std::to_string(size.w) + " " + std::to_string(size.h) + " 255\n";
        for (uint32_t y = 0; y < size.h; ++y) {
            std::string row(rowBytes, '\0');
            for (uint32_t x = 0; x < size.w; ++x) {
                const bool black = ((x / 5 + y / 3) % 4 == 0) || (x * 7 + y * 13) % 29 == 0;
                if (black) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
                ppm.append(3, black ? '\0' : '\xFF');
            }
            pbm += row;
        }
        std::ofstream(root_ / "page.pbm", std::ios::binary) << pbm;
        std::ofstream(root_ / "page.ppm", std::ios::binary) << ppm;
        for (const Mode& m : modes) {
            SCOPED_TRACE(testing::Message()
                         << size.w << " x " << size.h << " colour " << m.colour << " banded " << m.banded
                         << " tall " << (m.shape == vmk::print::BandShape::kTall));
            auto render = [&](const char* file) {
                vmk::print::RenderOptions o;
                o.colour = m.colour;
                o.dpi = 300;
                o.paper = 11;
                o.banded = m.banded;
                o.shape = m.shape;
                vmk::print::PageSource pages;
                pages.count = 1;
                pages.open = [&](size_t, std::string* why) {
                    return vmk::print::OpenPageImage((root_ / file).string(), why);
                };
                std::string stream;
                vmk::print::SpoolSink sink = [&](std::span<const uint8_t> b) -> uint32_t {
                    stream.append(reinterpret_cast<const char*>(b.data()), b.size());
                    return static_cast<uint32_t>(b.size());
                };
                EXPECT_TRUE(vmk::print::RenderDocument(*plugin, pages, o, sink, &error)) << error;
                return stream;
            };
            const std::string fromBits = render("page.pbm");
            const auto job = vmk::printer::PrintJob(fromBits, {});
            ASSERT_TRUE(job.ok) << job.report;
            ASSERT_EQ(job.pages.size(), 1u);
            EXPECT_TRUE(job.pages[0].hasBlack);
            EXPECT_EQ(fromBits, render("page.ppm"));
        }
    }
}

// A monochrome job of a coloured page: each pixel's luminance
// (30 R + 59 G + 11 B) / 100 against the ordered 4 x 4 dither, so a uniform
// colour inks the share of the sixteen thresholds above it; pictures through
// BitBlt, a dark neutral grey through TextOut.
TEST_F(PrintTest, AColouredPageInMonoInksByItsLuminance) {
    struct Case {
        uint8_t r, g, b;
        int inked; // of the 16 thresholds 56 168 104 40 120 200 248 184 152 216 232
                   // 136 8 72 88 24
    };
    const Case cases[] = {
        {255, 0, 0, 11}, // 76
        {0, 255, 0, 7},  // 150
        {0, 0, 255, 14}, // 28
        {60, 60, 60, 12} // 60, text
    };
    std::string error;
    auto plugin = vmk::unidrv::RenderPlugin::Load(kVariants[0].plugin, &error);
    ASSERT_TRUE(plugin) << error;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b));
        PageImage page{8, 8, {}};
        for (int i = 0; i < 64; ++i) page.rgb.insert(page.rgb.end(), {c.r, c.g, c.b});
        vmk::print::RenderOptions o;
        o.colour = false;
        o.dpi = 300;
        o.paper = 11;
        std::string stream;
        vmk::print::SpoolSink sink = [&](std::span<const uint8_t> b) -> uint32_t {
            stream.append(reinterpret_cast<const char*>(b.data()), b.size());
            return static_cast<uint32_t>(b.size());
        };
        ASSERT_TRUE(vmk::print::RenderDocument(*plugin, {page}, o, sink, &error)) << error;
        const auto job = vmk::printer::PrintJob(stream, {});
        ASSERT_TRUE(job.ok) << job.report;
        // A 400 x 400 window inside the square the image covers holds each
        // threshold 10000 times.
        int ink = 0;
        for (unsigned long y = 1000; y < 1400; ++y)
            for (unsigned long x = 500; x < 900; ++x) ink += job.pages[0].black.Bit(x, y) ? 1 : 0;
        EXPECT_EQ(ink, 10000 * c.inked);
    }
}

TEST_F(PrintTest, TwoDevicesPrintingAtOnceInOneProcess) {
    std::string colour, mono;
    std::thread a([&] { colour = Render(kVariants[0], true, vmk::print::BandShape::kWide); });
    std::thread b([&] { mono = Render(kVariants[0], false, vmk::print::BandShape::kWide); });
    a.join();
    b.join();
    ExpectPrinted(colour, true);
    ExpectPrinted(mono, false);
}

TEST_F(PrintTest, TwoPrintProcessesAtOnce) {
    std::string error;
    const auto image = root_ / "page.png";
    ASSERT_TRUE(vmk::print::SavePagePng(image, SamplePage(), &error)) << error;
    const std::string base = std::string(VMK_PRINT_TOOL) + " --machine '" + root_.string() +
                             "' --dpi 300 --paper A5 '" + image.string() + "'";
    const std::string cmd = "(" + base + " --color -o '" + (root_ / "c.job").string() + "' >/dev/null & " +
                            base + " --mono -o '" + (root_ / "m.job").string() + "' >/dev/null & wait)";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    auto read = [](const std::filesystem::path& f) {
        std::ifstream in(f, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    ExpectPrinted(read(root_ / "c.job"), true);
    ExpectPrinted(read(root_ / "m.job"), false);
}

// The sheet in device pixels: the paper's size (0.1 mm, from the printer's
// paper table) at the resolution, to the nearest pixel. Letter is 8.5 x 11 in.
TEST(PagePixelsTest, ThePaperTablesSheetsInDevicePixels) {
    const struct {
        int16_t paper;
        int dpi;
        uint32_t width, height;
    } sheets[] = {
        {9, 300, 2480, 3508},     {9, 600, 4961, 7016},  {9, 1200, 9921, 14031},  {8, 600, 7016, 9921},
        {8, 1200, 14031, 19843},  {11, 600, 3496, 4961}, {13, 600, 4299, 6071},   {13, 1200, 8598, 12142},
        {1, 300, 2550, 3300},     {1, 600, 5100, 6600},  {1, 1200, 10200, 13200}, {374, 600, 4604, 6376},
        {374, 1200, 9208, 12751}, // C16K, 194.9 x 269.9 mm
    };
    for (const auto& s : sheets) {
        SCOPED_TRACE(::testing::Message() << "paper " << s.paper << " at " << s.dpi << " dpi");
        uint32_t w = 0, h = 0;
        ASSERT_TRUE(vmk::print::PagePixels(s.paper, s.dpi, &w, &h));
        EXPECT_EQ(w, s.width);
        EXPECT_EQ(h, s.height);
    }
    uint32_t w = 0, h = 0;
    EXPECT_FALSE(vmk::print::PagePixels(5, 600, &w, &h)); // Legal is not offered
}

// The plug-in's band count of a page: colour by paper and resolution (300 dpi
// as 600), monochrome 3 at every resolution.
TEST(PagePixelsTest, TheBandCountsOfColourAndMonochromePages) {
    const struct {
        int16_t paper;
        int at600, at1200;
    } colour[] = {{9, 17, 65}, {13, 13, 49}, {374, 14, 56}, {11, 14, 55}, {8, 14, 55}, {1, 14, 55}};
    for (const auto& c : colour) {
        SCOPED_TRACE(::testing::Message() << "paper " << c.paper);
        EXPECT_EQ(vmk::print::BandCount(true, 300, c.paper), c.at600);
        EXPECT_EQ(vmk::print::BandCount(true, 600, c.paper), c.at600);
        EXPECT_EQ(vmk::print::BandCount(true, 1200, c.paper), c.at1200);
        for (const int dpi : {300, 600, 1200}) EXPECT_EQ(vmk::print::BandCount(false, dpi, c.paper), 3);
    }
}

} // namespace
