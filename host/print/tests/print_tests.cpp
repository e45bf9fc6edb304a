// End to end: image pages rendered through the loaded plug-ins of a fresh
// machine, the job stream decoded by the printer, in both builds; two devices
// in one process and two vmk-print processes at once.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "machine/machine.h"
#include "machine/machine_setup.h"
#include "machine/testing.h"
#include "print/render_document.h"
#include "printer/job_sink.h"
#include "unidrv/render_plugin.h"

namespace {

using vmk::print::PageImage;

// A 40 x 40 image: a red square on the left, a black bar on the right, white elsewhere.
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
                   bool drawAhead = false) {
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

} // namespace
