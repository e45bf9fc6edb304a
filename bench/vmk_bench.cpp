// Times A4 pages through the loaded rendering plug-in (banded colour, banded
// monochrome and the whole-page path, 600 and 1200 dpi) against the bare
// JBIG-KIT encoding of the same planes, reports the peak memory of printing
// them, and times the UI plug-in's six watermark bitmaps.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <jbig.h>
}

#include "devmode/devmode.h"
#include "drv2kui-colormode/watermark_bmp.h"
#include "machine/machine.h"
#include "machine/machine_setup.h"
#include "machine_guard.h"
#include "print/render_document.h"
#include "printer/job_sink.h"
#include "unidrv/render_plugin.h"
#include "whole_process.h"
#include "win32/files.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kUsage =
    "usage: vmk-bench [--detail] [--pages N] [--runs N] [--case KEY] [--keep]\n"
    "\n"
    "Times A4 pages through the rendering plug-in against the bare JBIG-KIT\n"
    "encoding of the same planes, in one run; vmk-print's whole process against\n"
    "pbmtojbg and foo2zjs on the same pages, when they are installed; and the\n"
    "watermark bitmaps.\n"
    "\n"
    "Options:\n"
    "  --case KEY    one case: colour, mono, whole, zoom, toner or poster followed\n"
    "                by 600 or 1200 (colour600 ...), process (the whole-process\n"
    "                table) or watermark\n"
    "  --pages N     pages of each timed document (default 7 at 600 dpi, 3 at 1200)\n"
    "  --runs N      paired whole-process runs of each case (default 5)\n"
    "  --detail      where each case's time goes\n"
    "  --keep        keep the temporary machine (for a profiler)\n"
    "  -h, --help    show this help\n";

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

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void Discard(unsigned char*, size_t, void*) {}

// The bare library encoding of one plane with its defaults, the median of a
// few runs.
double EncodeMs(const vmk::printer::Plane& plane, int runs) {
    if (plane.width == 0) return 0;
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        std::vector<unsigned char> bits = plane.bits;
        unsigned char* planes[1] = {bits.data()};
        const auto t0 = Clock::now();
        jbg_enc_state s;
        jbg_enc_init(&s, plane.width, plane.height, 1, planes, &Discard, nullptr);
        jbg_enc_out(&s);
        jbg_enc_free(&s);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return Median(ms);
}

enum class Kind { kBandedColour, kBandedMono, kWhole, kWholeZoom, kWholeTonerTurn, kWholePoster4 };

struct Case {
    Kind kind;
    int dpi;
    int pages; // pages of the timed document
    bool Banded() const { return kind == Kind::kBandedColour || kind == Kind::kBandedMono; }
    bool Colour() const { return kind == Kind::kBandedColour; }
    // For --case.
    std::string Key() const {
        static const char* const kKeys[] = {"colour", "mono", "whole", "zoom", "toner", "poster"};
        return kKeys[static_cast<int>(kind)] + std::to_string(dpi);
    }
    std::string Label() const {
        static const char* const kLabels[] = {"banded colour",  "banded mono",     "whole page",
                                              "whole zoom 75%", "whole toner+180", "whole poster 4"};
        return std::string(kLabels[static_cast<int>(kind)]) + " " + std::to_string(dpi) + " dpi";
    }
};

// The printing dialogs' settings of a whole-page case, as vmk-print sets them.
void AdjustDevmode(Kind kind, DEVMODEW& dm, OEMDEV& oem) {
    switch (kind) {
    case Kind::kWholeZoom:
        oem.ZoomOptions = 1;
        oem.ZoomTo = 1;
        oem.ZoomRatio = 75;
        oem.ZoomPaperSize = dm.dmPaperSize;
        break;
    case Kind::kWholeTonerTurn:
        oem.TonerSave = 1;
        oem.Rotate180 = 1;
        break;
    case Kind::kWholePoster4:
        oem.Poster = 2; // four tiles
        break;
    default:
        break;
    }
}

// Where each page's time went, over the pages of a document.
struct RenderTimes {
    std::vector<double> hookMs, hostMs, startPageMs, startBandingMs, finishMs;
    void Add(const vmk::print::PageTimes& t) {
        hookMs.push_back(t.hookMs);
        hostMs.push_back(t.hostMs);
        startPageMs.push_back(t.startPageMs);
        startBandingMs.push_back(t.startBandingMs);
        finishMs.push_back(t.finishMs);
    }
    double PluginMs(size_t i) const { return hookMs[i] - hostMs[i]; }
};

bool Render(vmk::unidrv::RenderPlugin& plugin, const Case& c, const std::vector<vmk::print::PageImage>& pages,
            bool prerender, RenderTimes* times, std::string* stream, std::string* error,
            std::function<void()> afterPage = {}) {
    vmk::print::RenderOptions o;
    o.colour = c.Colour();
    o.dpi = c.dpi;
    o.banded = c.Banded();
    o.prerenderBands = prerender;
    o.afterPage = [times, afterPage = std::move(afterPage)](const vmk::print::PageTimes& t) {
        if (times) times->Add(t);
        if (afterPage) afterPage();
    };
    const Kind kind = c.kind;
    if (!c.Banded()) o.adjustDevmode = [kind](DEVMODEW& dm, OEMDEV& oem) { AdjustDevmode(kind, dm, oem); };
    vmk::print::SpoolSink sink = [&](std::span<const uint8_t> b) -> uint32_t {
        stream->append(reinterpret_cast<const char*>(b.data()), b.size());
        return static_cast<uint32_t>(b.size());
    };
    return vmk::print::RenderDocument(plugin, pages, o, sink, error);
}

bool SamePlane(const vmk::printer::Plane& a, const vmk::printer::Plane& b) {
    return a.width == b.width && a.height == b.height && a.bits == b.bits;
}

// The six watermark bitmaps as the watermark dialog's OK writes them, for a
// realistic mark; the total milliseconds, or -1 when a row's file is missing.
double WaterMarkBitmapsMs(std::vector<double>* rowMs) {
    OEMDEV dm{};
    InitMarkSettings(&dm, nullptr, MARK_WATERMARK);
    MARKSETTINGS& wm = dm.wm;
    wm.printing = 1;
    wm.placement = 0;
    wm.intensity = 50;
    wm.fontsize = 72;
    wm.fontcolor = 0x000000;
    wm.angle = 45;
    wm.bold = 1;
    const std::u16string text = u"CONFIDENTIAL";
    std::fill(std::begin(wm.text), std::end(wm.text), u'\0');
    text.copy(wm.text, text.size());
    rowMs->clear();
    double total = 0;
    for (INT row = 0; row < WMBMP_ROWS; ++row) {
        const auto t0 = Clock::now();
        SaveWaterMarkBmp(row, &wm);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        rowMs->push_back(ms);
        total += ms;
        char path[MAX_PATH] = {};
        if (!GetWaterMarkBmpPath(row, path, MAX_PATH) || GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES)
            return -1;
    }
    return total;
}

// The peak memory of printing one page the universal driver's way (bands
// painted from the page image), in a child process of its own so that
// neither the other cases nor the timed runs' band copies count. -1 on
// failure.
long PeakMbOfOnePage(vmk::unidrv::RenderPlugin& plugin, const Case& c, const vmk::print::PageImage& page) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        close(fds[0]);
        std::string stream, error;
        long mb = -1;
        if (Render(plugin, c, {page}, false, nullptr, &stream, &error)) {
            rusage ru{};
            getrusage(RUSAGE_SELF, &ru);
            mb = ru.ru_maxrss / 1024;
        }
        ssize_t n = write(fds[1], &mb, sizeof mb);
        (void)n;
        _exit(0);
    }
    close(fds[1]);
    long mb = -1;
    if (read(fds[0], &mb, sizeof mb) != static_cast<ssize_t>(sizeof mb)) mb = -1;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return mb;
}

// The whole bench on the machine at root, which it makes.
int Bench(const std::filesystem::path& root, const std::string& only, bool detail, int runs, int pagesAt600,
          int pagesAt1200);

} // namespace

int main(int argc, char** argv) {
    bool keep = false;
    bool detail = false; // where each case's time goes
    std::string only;    // one case, by its key (colour600, whole600, poster1200, watermark ...)
    int pagesAt600 = 7, pagesAt1200 = 3;
    int runs = 5; // paired whole-process runs
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (std::strcmp(argv[i], "--keep") == 0) {
            keep = true; // the machine stays, so that a profiler finds the plug-in's symbols
        } else if (std::strcmp(argv[i], "--detail") == 0) {
            detail = true;
        } else if (std::strcmp(argv[i], "--case") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else if (std::strcmp(argv[i], "--pages") == 0 && i + 1 < argc) {
            pagesAt600 = pagesAt1200 = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "vmk-bench: unknown argument %s\n\n%s", argv[i], kUsage);
            return 2;
        }
    }
    const auto root = std::filesystem::temp_directory_path() / ("vmk-bench-" + std::to_string(::getpid()));
    return vmk::bench::RunWithMachine(
        root, keep, [&] { return Bench(root, only, detail, runs, pagesAt600, pagesAt1200); });
}

namespace {

int Bench(const std::filesystem::path& root, const std::string& only, bool detail, int runs, int pagesAt600,
          int pagesAt1200) {
    std::string error;
    if (!vmk::host::InitMachine(root, {}, &error)) {
        std::fprintf(stderr, "vmk-bench: %s\n", error.c_str());
        return 1;
    }
    vmk::machine::SetRoot(root);
    std::vector<Case> cases;
    for (int dpi : {600, 1200})
        for (Kind kind : {Kind::kBandedColour, Kind::kBandedMono, Kind::kWhole, Kind::kWholeZoom,
                          Kind::kWholeTonerTurn, Kind::kWholePoster4}) {
            const Case c{kind, dpi, dpi == 600 ? pagesAt600 : pagesAt1200};
            if (only.empty() || only == c.Key()) cases.push_back(c);
        }
    const bool watermark = only.empty() || only == "watermark";
    const bool process = only.empty() || only == "process";
    if (cases.empty() && !watermark && !process) {
        std::fprintf(stderr, "vmk-bench: no case %s\n", only.c_str());
        return 2;
    }
    // The whole processes first, forked while this process is small: a child's
    // peak counts what it shared of its parent when it started.
    if (process && !vmk::bench::RunWholeProcess(root, runs, detail)) return 1;
    auto plugin = vmk::unidrv::RenderPlugin::Load(vmk::unidrv::kUsbRenderPlugin, &error);
    if (!plugin) {
        std::fprintf(stderr, "vmk-bench: %s\n", error.c_str());
        return 1;
    }
    const vmk::print::PageImage page = RealisticPage();

    // Memory first, each case in a fresh child of this small process.
    std::vector<long> peak;
    for (const Case& c : cases) peak.push_back(PeakMbOfOnePage(*plugin, c, page));

    if (!cases.empty())
        std::printf("%s%-26s %9s %12s %7s %11s %8s %10s\n", process ? "\n" : "", "page (A4)", "ms/page",
                    "bare JBIG ms", "ratio", "overhead ms", "peak MB", "band copy");
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        // The planes the printer gets, from a first page printed and decoded
        // (a poster: its four pages). The whole page is painted by the host
        // here, so that the timed pages drawn ahead are checked against it.
        std::string stream;
        if (!Render(*plugin, c, {page}, c.Banded(), nullptr, &stream, &error)) {
            std::fprintf(stderr, "vmk-bench: %s\n", error.c_str());
            return 1;
        }
        const auto job = vmk::printer::PrintJob(stream, {});
        const size_t sheets = c.kind == Kind::kWholePoster4 ? 4 : 1;
        if (!job.ok || job.pages.size() != sheets) {
            std::fprintf(stderr, "vmk-bench: %s: the stream does not print: %s\n", c.Label().c_str(),
                         job.report.c_str());
            return 1;
        }
        // The timed document; after each page (outside its time) the bare
        // encoding of its planes, so that both see the same load of a shared
        // machine.
        std::vector<double> bareBlackMs, bareColourMs;
        auto bareAfterPage = [&] {
            double black = 0, colour = 0;
            for (const auto& p : job.pages) {
                black += EncodeMs(p.black, 1);
                if (c.Colour() || (!c.Banded() && p.hasColour)) colour += EncodeMs(p.colour, 1);
            }
            bareBlackMs.push_back(black);
            bareColourMs.push_back(colour);
        };
        RenderTimes times;
        std::string timedStream;
        if (!Render(*plugin, c, std::vector<vmk::print::PageImage>(size_t(c.pages), page), true, &times,
                    &timedStream, &error, bareAfterPage)) {
            std::fprintf(stderr, "vmk-bench: %s\n", error.c_str());
            return 1;
        }
        if (!c.Banded()) {
            const auto timed = vmk::printer::PrintJob(timedStream, {});
            bool same = timed.ok && timed.pages.size() == sheets * size_t(c.pages);
            for (size_t i = 0; same && i < timed.pages.size(); ++i)
                same = SamePlane(timed.pages[i].black, job.pages[i % sheets].black) &&
                       SamePlane(timed.pages[i].colour, job.pages[i % sheets].colour);
            if (!same) {
                std::fprintf(stderr, "vmk-bench: %s: the pages drawn ahead print otherwise\n",
                             c.Label().c_str());
                return 1;
            }
        }
        std::vector<double> pluginMs, hostMs, ratios;
        for (size_t i = 0; i < times.hookMs.size(); ++i) {
            pluginMs.push_back(times.PluginMs(i));
            hostMs.push_back(times.hostMs[i]);
            const double pageBare = bareBlackMs[i] + bareColourMs[i];
            ratios.push_back(pageBare > 0 ? times.PluginMs(i) / pageBare : 0);
        }
        const double bareBlack = Median(bareBlackMs);
        const double bareColour = Median(bareColourMs);
        const double bare = bareBlack + bareColour;
        const double ms = Median(pluginMs);
        std::printf("%-26s %9.1f %12.1f %7.2f %11.1f %8ld %10.1f\n", c.Label().c_str(), ms, bare,
                    Median(ratios), ms - bare, peak[k], Median(hostMs));
        if (detail) {
            const auto [lo, hi] = std::minmax_element(pluginMs.begin(), pluginMs.end());
            if (c.Banded()) {
                std::vector<double> bands;
                for (size_t i = 0; i < times.hookMs.size(); ++i)
                    bands.push_back(pluginMs[i] - times.startPageMs[i] - times.startBandingMs[i] -
                                    times.finishMs[i]);
                std::printf("    %d pages: plug-in %.1f .. %.1f ms; StartPage %.1f, StartBanding %.1f, the "
                            "other bands %.1f, last band and finish %.1f; bare black %.1f, colour %.1f\n",
                            c.pages, *lo, *hi, Median(times.startPageMs), Median(times.startBandingMs),
                            Median(bands), Median(times.finishMs), bareBlack, bareColour);
            } else {
                std::printf("    %d pages: plug-in %.1f .. %.1f ms; StartPage %.1f, SendPage %.1f; bare %.1f "
                            "(%zu page%s)\n",
                            c.pages, *lo, *hi, Median(times.startPageMs), Median(times.finishMs), bare,
                            sheets, sheets > 1 ? "s" : "");
            }
        }
        std::fflush(stdout);
    }
    plugin.reset();

    if (watermark) {
        // A few runs; the median of the totals.
        std::vector<double> totals, rowMs, firstRowMs;
        for (int run = 0; run < 3; ++run) {
            const double total = WaterMarkBitmapsMs(&rowMs);
            if (total < 0) {
                std::fprintf(stderr, "vmk-bench: a watermark bitmap was not written\n");
                return 1;
            }
            if (run == 0) firstRowMs = rowMs;
            totals.push_back(total);
        }
        // The first run is the dialog's OK in a fresh process (fonts not yet
        // loaded); the later ones show the drawing alone.
        double first = 0;
        for (double v : firstRowMs) first += v;
        std::printf("%-26s %12s %12s\n", "watermark bitmaps", "first run ms", "later runs ms");
        std::printf("%-26s %12.1f %12.1f\n", "CONFIDENTIAL 72pt 45 bold", first,
                    Median(std::vector<double>(totals.begin() + 1, totals.end())));
        if (detail) {
            std::printf("    first run by row:");
            for (double v : firstRowMs) std::printf(" %.1f", v);
            std::printf("\n");
        }
    }
    return 0;
}

} // namespace
