// Times whole A4 pages through the loaded rendering plug-in (banded colour
// and banded monochrome, 600 and 1200 dpi) against the bare JBIG-KIT encoding
// of the same planes, and reports peak memory.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <jbig.h>
}

#include "machine/machine.h"
#include "machine/machine_setup.h"
#include "print/render_document.h"
#include "printer/job_sink.h"
#include "unidrv/render_plugin.h"

namespace {

using Clock = std::chrono::steady_clock;

// A realistic page: lines of text, a grey ramp, red graphics.
vmk::print::PageImage RealisticPage() {
    vmk::print::PageImage p;
    p.width = 1240;
    p.height = 1754;
    p.rgb.assign(size_t{p.width} * p.height * 3, 255);
    auto rect = [&](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint8_t r, uint8_t g, uint8_t b) {
        for (uint32_t y = y0; y < y1 && y < p.height; ++y)
            for (uint32_t x = x0; x < x1 && x < p.width; ++x) {
                uint8_t* px = &p.rgb[(size_t{y} * p.width + x) * 3];
                px[0] = r, px[1] = g, px[2] = b;
            }
    };
    for (uint32_t line = 0; line < 60; ++line) // text: words on lines
        for (uint32_t word = 0; word < 12; ++word)
            for (uint32_t ch = 0; ch < 5; ++ch)
                if ((line * 7 + word * 3 + ch) % 4 != 0)
                    rect(100 + word * 85 + ch * 14, 120 + line * 22, 110 + word * 85 + ch * 14,
                         136 + line * 22, 0, 0, 0);
    for (uint32_t x = 100; x < 1140; ++x) { // grey ramp
        const uint8_t v = static_cast<uint8_t>((x - 100) * 255 / 1040);
        rect(x, 1480, x + 1, 1560, v, v, v);
    }
    rect(100, 1600, 600, 1700, 220, 20, 20); // red graphics
    for (uint32_t y = 1580; y < 1720; ++y)
        for (uint32_t x = 700; x < 1140; ++x)
            if ((x - 920) * (x - 920) + (y - 1650) * (y - 1650) < 70 * 70)
                rect(x, y, x + 1, y + 1, 200, 0, 0);
    return p;
}

void Discard(unsigned char*, size_t, void*) {}

double EncodeMs(const vmk::printer::Plane& plane) {
    if (plane.width == 0) return 0;
    std::vector<unsigned char> bits = plane.bits;
    unsigned char* planes[1] = {bits.data()};
    const auto t0 = Clock::now();
    jbg_enc_state s;
    jbg_enc_init(&s, plane.width, plane.height, 1, planes, &Discard, nullptr);
    jbg_enc_out(&s);
    jbg_enc_free(&s);
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

long PeakMb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss / 1024;
}

} // namespace

int main() {
    const auto root = std::filesystem::temp_directory_path() / ("vmk-bench-" + std::to_string(::getpid()));
    std::string error;
    if (!vmk::host::InitMachine(root, {}, &error)) {
        std::fprintf(stderr, "vmk-bench: %s\n", error.c_str());
        return 1;
    }
    vmk::machine::SetRoot(root);
    auto plugin = vmk::unidrv::RenderPlugin::Load(vmk::unidrv::kUsbRenderPlugin, &error);
    if (!plugin) {
        std::fprintf(stderr, "vmk-bench: %s\n", error.c_str());
        return 1;
    }
    const std::vector<vmk::print::PageImage> pages = {RealisticPage()};
    std::printf("%-22s %10s %12s %8s %10s %10s\n", "page (A4)", "ms/page", "bare JBIG ms", "ratio", "peak MB",
                "host draw");
    for (int dpi : {600, 1200}) {
        for (bool colour : {true, false}) {
            vmk::print::RenderOptions o;
            o.colour = colour;
            o.dpi = dpi;
            double paintMs = 0;
            o.paintMs = &paintMs;
            std::string stream;
            vmk::print::SpoolSink sink = [&](std::span<const uint8_t> b) -> uint32_t {
                stream.append(reinterpret_cast<const char*>(b.data()), b.size());
                return static_cast<uint32_t>(b.size());
            };
            const auto t0 = Clock::now();
            if (!vmk::print::RenderDocument(*plugin, pages, o, sink, &error)) {
                std::fprintf(stderr, "vmk-bench: %s\n", error.c_str());
                return 1;
            }
            // The plug-in's share: the host's drawing of the bands is not counted.
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() - paintMs;
            const long peak = PeakMb();
            const auto job = vmk::printer::PrintJob(stream, {});
            if (!job.ok || job.pages.empty()) {
                std::fprintf(stderr, "vmk-bench: the stream does not print: %s\n", job.report.c_str());
                return 1;
            }
            double bare = EncodeMs(job.pages[0].black);
            if (colour) bare += EncodeMs(job.pages[0].colour);
            char name[64];
            std::snprintf(name, sizeof name, "banded %s %d dpi", colour ? "colour" : "mono", dpi);
            std::printf("%-22s %10.1f %12.1f %8.2f %10ld %10.1f\n", name, ms, bare,
                        bare > 0 ? ms / bare : 0.0, peak, paintMs);
        }
    }
    plugin.reset();
    std::filesystem::remove_all(root);
    return 0;
}
