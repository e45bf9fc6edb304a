// vmk-print as a user runs it, timed whole (start to exit) in pairs with its
// peers on the same input: pbmtojbg of the planes it sent, foo2zjs of the
// same bitmap; its peak memory for PNM and PNG pages; its cost per page.
#include "whole_process.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <png.h>

#include "print/render_document.h"
#include "printer/job_sink.h"
#include "shared/dither.h"

namespace vmk::bench {

namespace {

namespace fs = std::filesystem;

// One child's outcome. ok is true only for a normal exit with status 0. seconds is wall time from
// just before fork to the return of wait4. peakMb is ru_maxrss divided by 1024, truncated, so a
// child under one megabyte counts as 0.
struct Run {
    bool ok = false;
    double seconds = 0;
    double cpuSeconds = 0; // user and system time of the child
    long peakMb = 0;
};

// Runs argv with standard input and output from and to files (empty: the
// null device), timed from fork to exit.
Run Spawn(const std::vector<std::string>& argv, const fs::path& in = {}, const fs::path& out = {}) {
    std::fflush(nullptr); // the child must not write our buffered output again
    // The clock starts before fork, so the cost of forking this process counts against the program
    // being timed.
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // An empty path means the null device, so a program that reads or writes no file still
        // gets a valid stdin and stdout.
        const std::string inPath = in.empty() ? "/dev/null" : in.string();
        const std::string outPath = out.empty() ? "/dev/null" : out.string();
        // A failed redirection exits 126 and a failed exec exits 127. Either way the parent sees a
        // nonzero status and reports ok false, just as for a program that failed on its own.
        if (!std::freopen(inPath.c_str(), "rb", stdin) || !std::freopen(outPath.c_str(), "wb", stdout))
            _exit(126);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    Run r;
    if (pid < 0) return r;
    int status = 0;
    rusage ru{};
    // wait4 returns the resource use of this child alone. Any other return leaves r at its
    // defaults: ok false, zero times.
    if (wait4(pid, &status, 0, &ru) != pid) return r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.peakMb = ru.ru_maxrss / 1024;
    // Microseconds are summed before dividing, so a carry is handled: utime {1, 700000} plus stime
    // {0, 400000} gives 1 + 1.1 = 2.1 s.
    r.cpuSeconds = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                   double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

// Searches PATH in order for an executable name, falling back to /usr/bin:/bin when PATH is unset.
// An empty entry makes the candidate the bare name, which access resolves in the current
// directory. With "a::b" it tries a/name, name, b/name. The <= in the loop test is what tries the
// trailing empty entry in "a:".
std::optional<std::string> FindProgram(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    return std::nullopt;
}

// Sorts a copy of the values. An even count averages the two middle values, and an empty vector
// gives 0.
double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The page of the host-tools measurements at any resolution: text-like
// blocks, a grey block and a red block, in the same place on the sheet.
void PagePixel(uint32_t x, uint32_t y, int dpi, uint8_t* rgb) {
    // The page is laid out in millimetres, so the shapes sit in the same place at any dpi. At 600
    // dpi, x=354 is 14.99 mm (outside the text block) and x=355 is 15.03 mm (inside).
    const double mm = 25.4 / dpi;
    const double xm = x * mm, ym = y * mm;
    rgb[0] = rgb[1] = rgb[2] = 255;
    if (xm >= 15 && xm < 195 && ym >= 15 && ym < 230) { // lines of words
        // Lines are 4.5 mm apart and words 7.5 mm apart. Ink covers the first 60% of a line and
        // 80% of a word. A word is blank where (l*7+w*3)%11 is 0: l=0,w=0 is blank, while l=0,w=1
        // gives 3 and is inked.
        const double line = (ym - 15) / 4.5, word = (xm - 15) / 7.5;
        const int l = static_cast<int>(line), w = static_cast<int>(word);
        if (line - l < 0.6 && word - w < 0.8 && (l * 7 + w * 3) % 11 != 0) rgb[0] = rgb[1] = rgb[2] = 0;
    } else if (ym >= 240 && ym < 275) {
        if (xm >= 15 && xm < 100) rgb[0] = rgb[1] = rgb[2] = 128;      // grey
        if (xm >= 110 && xm < 195) rgb[0] = 220, rgb[1] = rgb[2] = 20; // red
    }
}

// The same page as a PPM, a PBM (the grey and the red dithered as a
// monochrome driver would) and a PNG, row by row.
bool WritePages(uint32_t w, uint32_t h, int dpi, const fs::path& ppm, const fs::path* pbm,
                const fs::path* png) {
    std::ofstream p(ppm, std::ios::binary), b;
    p << "P6\n" << w << " " << h << "\n255\n";
    if (pbm) {
        b.open(*pbm, std::ios::binary);
        b << "P4\n" << w << " " << h << "\n";
    }
    // Each PBM row is (w+7)/8 bytes, most significant bit first, with 1 meaning black; w=4960
    // gives 620 bytes.
    std::vector<uint8_t> row(size_t(w) * 3), bits((w + 7) / 8), whole;
    // libpng's simplified writer takes the whole image at once, so the rows are collected only
    // when a PNG is asked for.
    if (png) whole.reserve(size_t(w) * h * 3);
    for (uint32_t y = 0; y < h; ++y) {
        std::fill(bits.begin(), bits.end(), 0);
        for (uint32_t x = 0; x < w; ++x) {
            PagePixel(x, y, dpi, &row[size_t(x) * 3]);
            // The weights are integer percentages. For the red block, (220*30 + 20*59 + 20*11)/100
            // = 80. That pixel is black wherever 80 is below the dither threshold for its
            // position. The bits are computed even without a PBM and then left unused.
            const int lum = (row[x * 3] * 30 + row[x * 3 + 1] * 59 + row[x * 3 + 2] * 11) / 100;
            if (lum < vmk::DitherThreshold(LONG(x), LONG(y)))
                bits[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        p.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size()));
        if (pbm) b.write(reinterpret_cast<const char*>(bits.data()), std::streamsize(bits.size()));
        if (png) whole.insert(whole.end(), row.begin(), row.end());
    }
    if (png) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = w;
        image.height = h;
        image.format = PNG_FORMAT_RGB;
        // A row stride of 0 lets libpng take the rows as packed, width times three bytes.
        if (!png_image_write_to_file(&image, png->c_str(), 0, whole.data(), 0, nullptr)) return false;
    }
    return bool(p) && (!pbm || bool(b));
}

// The planes vmk-print sent, as PBMs for pbmtojbg.
bool WritePlanes(const fs::path& job, const fs::path& dir, std::vector<fs::path>* planes) {
    // Only the first page of the job is split into planes. A plane without ink is skipped, so a
    // job without colour yields just the black file. Each call overwrites the same two file names.
    std::ifstream in(job, std::ios::binary);
    const std::string stream((std::istreambuf_iterator<char>(in)), {});
    const auto result = vmk::printer::PrintJob(stream, {});
    if (!result.ok || result.pages.empty()) return false;
    planes->clear();
    const auto& page = result.pages[0];
    for (const auto* plane : {&page.black, &page.colour}) {
        if (!plane->HasInk()) continue;
        const fs::path f = dir / (plane == &page.black ? "plane-black.pbm" : "plane-colour.pbm");
        std::ofstream o(f, std::ios::binary);
        o << "P4\n" << plane->width << " " << plane->height << "\n";
        o.write(reinterpret_cast<const char*>(plane->bits.data()), std::streamsize(plane->bits.size()));
        planes->push_back(f);
    }
    return true;
}

// One table row. ratios hold ours over peer wall time, one per paired run. cpuRatios may have
// fewer entries, and peakMb is the largest over the runs.
struct Row {
    std::string label;
    std::vector<double> ours, peer, ratios, cpuRatios;
    long peakMb = 0;
};

// Without the peer, only vmk-print's time and peak are shown. The flush puts the row out before
// the next fork.
void PrintRow(const Row& r, const char* peerName, bool peerThere) {
    if (peerThere)
        std::printf("%-34s %9.3f %9.3f %7.2f %7.2f %8ld  %s\n", r.label.c_str(), Median(r.ours),
                    Median(r.peer), Median(r.ratios), Median(r.cpuRatios), r.peakMb, peerName);
    else
        std::printf("%-34s %9.3f %9s %7s %7s %8ld  %s not installed\n", r.label.c_str(), Median(r.ours), "-",
                    "-", "-", r.peakMb, peerName);
    std::fflush(stdout);
}

} // namespace

bool RunWholeProcess(const fs::path& machine, int runs, bool detail) {
    // The pages and jobs live under the machine folder, so they go when the machine is removed.
    const fs::path dir = machine / "bench-pages";
    fs::create_directories(dir);
    uint32_t w600 = 0, h600 = 0, w1200 = 0, h1200 = 0;
    vmk::print::PagePixels(9, 600, &w600, &h600);
    vmk::print::PagePixels(9, 1200, &w1200, &h1200);
    // foo2zjs is given the size it is told (-g4960x7016), the same bitmap for both.
    const uint32_t wPeer = 4960;
    const fs::path ppm600 = dir / "a4-600.ppm", pbm600 = dir / "a4-600.pbm", png600 = dir / "a4-600.png";
    const fs::path ppm1200 = dir / "a4-1200.ppm";
    // Only the 600 dpi page also gets a PBM and a PNG; the 1200 dpi page is a PPM alone.
    if (!WritePages(wPeer, h600, 600, ppm600, &pbm600, &png600) ||
        !WritePages(w1200, h1200, 1200, ppm1200, nullptr, nullptr)) {
        std::fprintf(stderr, "vmk-bench: cannot write the pages in %s\n", dir.c_str());
        return false;
    }
    (void)w600;
    const auto pbmtojbg = FindProgram("pbmtojbg");
    const auto foo2zjs = FindProgram("foo2zjs");
    const std::string print = VMK_PRINT_TOOL;
    const fs::path job = dir / "out.job";
    // Every run writes the same out.job, so the job read afterwards is the latest run's.
    auto vmkPrint = [&](std::vector<std::string> args) {
        std::vector<std::string> argv = {print, "--machine", machine.string(), "-q", "-o", job.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    };
    // One run of pbmtojbg per plane that vmk-print sent, timed one after the other.
    auto bareEncoding = [&](const std::vector<fs::path>& planes) {
        Run all;
        all.ok = true;
        for (const auto& p : planes) {
            const Run r = Spawn({*pbmtojbg, p.string(), (dir / "plane.jbg").string()});
            if (!r.ok) return Run{};
            all.seconds += r.seconds;
            all.cpuSeconds += r.cpuSeconds;
        }
        return all;
    };

    std::printf("%-34s %9s %9s %7s %7s %8s  %s\n", "whole process (A4)", "ours s", "peer s", "ratio", "cpu",
                "peak MB", "peer");
    struct Case {
        std::string label;
        std::vector<std::string> args;
        bool againstFoo2zjs;
    };
    const std::vector<Case> cases = {
        {"colour 600 dpi PPM", {"--color", ppm600.string()}, false},
        {"mono 600 dpi PBM", {"--mono", pbm600.string()}, true},
        {"colour 1200 dpi PPM", {"--color", "--dpi", "1200", ppm1200.string()}, false},
    };
    bool ok = true;
    for (const Case& c : cases) {
        Row row{c.label, {}, {}, {}, {}, 0};
        const bool peerThere = c.againstFoo2zjs ? bool(foo2zjs) : bool(pbmtojbg);
        std::vector<fs::path> planes;
        // Each vmk-print run is followed at once by its peer, so both see the same load on the
        // machine.
        for (int i = 0; i < runs; ++i) {
            const Run ours = Spawn(vmkPrint(c.args));
            if (!ours.ok) {
                std::fprintf(stderr, "vmk-bench: vmk-print failed on %s\n", c.label.c_str());
                return false;
            }
            row.ours.push_back(ours.seconds);
            row.peakMb = std::max(row.peakMb, ours.peakMb);
            if (!peerThere) continue;
            Run peer;
            if (c.againstFoo2zjs) {
                peer = Spawn({*foo2zjs, "-r600x600", "-g4960x7016", "-p9"}, pbm600, dir / "out.zjs");
            } else {
                // The planes are extracted once per case, from the job of its first run; planes
                // starts empty for each case.
                if (planes.empty() && !WritePlanes(job, dir, &planes)) return false;
                peer = bareEncoding(planes);
            }
            // A zero peer time would make the ratio divide by zero, so it counts as a failure.
            if (!peer.ok || peer.seconds <= 0) {
                std::fprintf(stderr, "vmk-bench: the peer failed on %s\n", c.label.c_str());
                return false;
            }
            row.peer.push_back(peer.seconds);
            row.ratios.push_back(ours.seconds / peer.seconds);
            // A peer whose CPU time rounds to zero adds no CPU ratio; Median then gives 0 for an
            // empty list.
            if (peer.cpuSeconds > 0) row.cpuRatios.push_back(ours.cpuSeconds / peer.cpuSeconds);
        }
        PrintRow(row, c.againstFoo2zjs ? "foo2zjs -r600x600 -g4960x7016 -p9" : "pbmtojbg of its planes",
                 peerThere);
    }

    // Peak memory of the whole process for PNM and PNG pages at 600 dpi.
    for (const auto& [label, args] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"peak, colour 600 dpi PNG", {"--color", png600.string()}},
             {"peak, mono 600 dpi PNG", {"--mono", png600.string()}}}) {
        const Run r = Spawn(vmkPrint(args));
        ok = ok && r.ok;
        std::printf("%-34s %9.3f %9s %7s %7s %8ld\n", label.c_str(), r.seconds, "", "", "", r.peakMb);
    }

    // The cost per page: 1, 2 and 4 pages of the colour page.
    std::vector<double> perPages;
    for (int pages : {1, 2, 4}) {
        std::vector<std::string> args = {"--color"};
        for (int k = 0; k < pages; ++k) args.push_back(ppm600.string());
        std::vector<double> s;
        long peak = 0;
        // Half as many runs as the paired cases, but at least one: runs 5 gives 2, and runs 1
        // gives 1.
        for (int i = 0; i < std::max(1, runs / 2); ++i) {
            const Run r = Spawn(vmkPrint(args));
            ok = ok && r.ok;
            s.push_back(r.seconds);
            peak = std::max(peak, r.peakMb);
        }
        perPages.push_back(Median(s));
        std::printf("%-34s %9.3f %9s %7s %7s %8ld\n",
                    ("colour 600 dpi, " + std::to_string(pages) + " page" + (pages > 1 ? "s" : "")).c_str(),
                    Median(s), "", "", "", peak);
    }
    // With medians of 1.0, 1.3 and 1.9 s, each added page costs 0.3 s at 2 pages and (1.9-1.3)/2 =
    // 0.3 s at 4 pages.
    std::printf("each added page: %.3f s (2 pages), %.3f s (4 pages); the first: %.3f s\n",
                perPages[1] - perPages[0], (perPages[2] - perPages[1]) / 2, perPages[0]);
    if (!pbmtojbg || !foo2zjs)
        std::printf("(make bench installs the peers: jbigkit-bin for pbmtojbg, printer-driver-foo2zjs for "
                    "foo2zjs)\n");
    if (detail) std::printf("    pages and jobs in %s\n", dir.c_str());
    std::fflush(stdout);
    // Failures in the paired cases have already returned false; this reports failures in the peak
    // and per-page runs.
    return ok;
}

} // namespace vmk::bench
