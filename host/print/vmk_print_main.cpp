// vmk-print: prints image files through the installed rendering plug-in, as
// an application printing to the VMK731L would.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "common/cli.h"
#include "devmode/devmode.h"
#include "drv2kui-colormode/watermark_bmp.h"
#include "machine/machine.h"
#include "print/render_document.h"
#include "spool/spool_admin.h"
#include "spool/winspool.h"
#include "spooler/port.h"
#include "unidrv/render_plugin.h"

namespace {

constexpr const char* kUsage =
    "usage: vmk-print [--machine DIR] [--printer NAME] [--color|--mono] [--dpi 300|600|1200]\n"
    "                 [--paper A4|B5|16K|Letter|A5|A3] [--tall] [--whole-page] [--tcp-port N]\n"
    "                 [--zoom PERCENT] [--toner-save] [--rotate180] [--poster 2|4]\n"
    "                 [--watermark TEXT | --hidden-watermark TEXT] [-o FILE] FILE...\n"
    "Prints PNG or PNM images through the printer's installed rendering plug-in.\n"
    "  --machine DIR   the machine (default: $VMK731L_MACHINE)\n"
    "  --printer NAME  default \"VMK731L Printer\"\n"
    "  --color/--mono  colour job (24-bit bands) or monochrome job (1-bit bands); default colour\n"
    "  --tall          tall bands instead of wide ones; --whole-page: one 1-bit page surface\n"
    "  --tcp-port N    the network printer's TCP port instead of 9100\n"
    "  --zoom PERCENT  zoom the page, 50 .. 200\n"
    "  --toner-save, --rotate180, --poster 2|4\n"
    "                  toner save, the 180-degree turn, a poster of 2 or 4 pages; these exist on\n"
    "                  the whole page only, so they select --whole-page\n"
    "  --watermark TEXT         a visible text watermark (its bitmaps are written first)\n"
    "  --hidden-watermark TEXT  the text as the hidden bar code\n"
    "  -o FILE         write the job stream to FILE instead of the printer\n";

int Error(const std::string& text, int code = 1) {
    std::cerr << "vmk-print: " << text << "\n";
    return code;
}

int16_t PaperCode(const std::string& name) {
    struct {
        const char* name;
        int16_t code;
    } const papers[] = {{"A4", 9}, {"B5", 13}, {"16K", 374}, {"LETTER", 1}, {"A5", 11}, {"A3", 8}};
    std::string upper;
    for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const auto& p : papers)
        if (upper == p.name) return p.code;
    return 0;
}

// The page options of the command line, as the private devmode holds them.
struct PageOptions {
    std::optional<SHORT> zoomRatio;
    bool tonerSave = false;
    bool rotate180 = false;
    SHORT poster = 0; // devmode value: 0 none, 1 two tiles, 2 four tiles
    bool watermark = false;
    BYTE placement = 0; // 0 visible, 1 hidden
    std::u16string text;
    bool Any() const { return zoomRatio || tonerSave || rotate180 || poster != 0 || watermark; }
    bool WholePageOnly() const { return tonerSave || rotate180 || poster != 0; }
};

// UTF-8 to UTF-16 (bad bytes become U+FFFD), at most cchMax code units.
std::u16string Utf16(const std::string& in, size_t cchMax) {
    std::u16string out;
    for (size_t i = 0; i < in.size();) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        const int n = c < 0x80             ? 0
                      : (c & 0xE0) == 0xC0 ? 1
                      : (c & 0xF0) == 0xE0 ? 2
                      : (c & 0xF8) == 0xF0 ? 3
                                           : -1;
        char32_t cp = n == 0 ? c : n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
        bool ok = n >= 0 && i + static_cast<size_t>(n) < in.size();
        for (int k = 1; ok && k <= n; ++k) {
            const unsigned char d = static_cast<unsigned char>(in[i + k]);
            if ((d & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (d & 0x3F);
        }
        static const char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        if (!ok || cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            cp = 0xFFFD;
            i += 1;
        } else {
            i += static_cast<size_t>(n) + 1;
        }
        const size_t units = cp >= 0x10000 ? 2 : 1;
        if (out.size() + units > cchMax) break;
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

// The watermark record as the watermark dialog leaves it for a text
// watermark: on every page, the devmode's font (Arial), 72 points, black at
// half intensity, at 45 degrees.
void SetWaterMark(MARKSETTINGS* wm, BYTE placement, const std::u16string& text) {
    wm->printing = 1;
    wm->placement = placement;
    wm->type = 0;
    wm->firstonly = 0;
    wm->intensity = 50;
    wm->fontsize = 72;
    wm->fontcolor = 0x000000;
    wm->angle = 45;
    std::fill(std::begin(wm->text), std::end(wm->text), u'\0');
    text.copy(wm->text, std::min(text.size(), size_t{CCH_MARKTEXT - 1}));
}

void ApplyPageOptions(const PageOptions& o, DEVMODEW& dm, OEMDEV& oem) {
    if (o.zoomRatio) {
        oem.ZoomOptions = 1;
        oem.ZoomTo = 1; // the ratio as given, not held to the paper
        oem.ZoomRatio = *o.zoomRatio;
        oem.ZoomPaperSize = dm.dmPaperSize;
    }
    if (o.tonerSave) oem.TonerSave = 1;
    if (o.rotate180) oem.Rotate180 = 1;
    if (o.poster != 0) oem.Poster = o.poster;
    if (o.watermark) SetWaterMark(&oem.wm, o.placement, o.text);
}

// The page options from the command line; false with *error for a bad value.
bool ParsePageOptions(const vmk::cli::Parsed& parsed, PageOptions* o, std::string* error) {
    if (auto z = parsed.Value("zoom")) {
        char* end = nullptr;
        const long v = std::strtol(z->c_str(), &end, 10);
        if (z->empty() || *end != '\0' || v < 50 || v > 200)
            return *error = "--zoom: 50 .. 200 (percent)", false;
        o->zoomRatio = static_cast<SHORT>(v);
    }
    o->tonerSave = parsed.Has("toner-save");
    o->rotate180 = parsed.Has("rotate180");
    if (auto p = parsed.Value("poster")) {
        if (*p != "2" && *p != "4") return *error = "--poster: 2 or 4", false;
        o->poster = *p == "2" ? 1 : 2;
    }
    const auto visible = parsed.Value("watermark");
    const auto hidden = parsed.Value("hidden-watermark");
    if (visible && hidden) return *error = "--watermark and --hidden-watermark exclude each other", false;
    if (visible || hidden) {
        o->watermark = true;
        o->placement = hidden ? 1 : 0;
        o->text = Utf16(visible ? *visible : *hidden, CCH_MARKTEXT - 1);
        if (o->text.empty()) return *error = "the watermark needs a text", false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // "-o FILE" is the one short option; the rest are long options.
    std::vector<const char*> args(argv, argv + argc);
    std::string output;
    for (size_t i = 1; i < args.size(); ++i) {
        if (std::string(args[i]) == "-o") {
            if (i + 1 >= args.size()) return Error("-o needs a file", 2);
            output = args[i + 1];
            args.erase(args.begin() + i, args.begin() + i + 2);
            break;
        }
    }
    std::string error;
    auto parsed = vmk::cli::Parse(static_cast<int>(args.size()), args.data(), 1,
                                  {{"machine"},
                                   {"printer"},
                                   {"color", false},
                                   {"mono", false},
                                   {"dpi"},
                                   {"paper"},
                                   {"tall", false},
                                   {"whole-page", false},
                                   {"tcp-port"},
                                   {"zoom"},
                                   {"toner-save", false},
                                   {"rotate180", false},
                                   {"poster"},
                                   {"watermark"},
                                   {"hidden-watermark"},
                                   {"help", false}},
                                  &error);
    if (!parsed) return Error(error + "\n" + kUsage, 2);
    if (parsed->Has("help")) {
        std::cout << kUsage;
        return 0;
    }
    if (parsed->positional.empty()) return Error(std::string("no image given\n") + kUsage, 2);
    if (parsed->Has("color") && parsed->Has("mono")) return Error("--color and --mono exclude each other", 2);
    if (auto dir = parsed->Value("machine")) vmk::machine::SetRoot(*dir);
    if (vmk::machine::Root().empty())
        return Error("no machine: give --machine DIR or set VMK731L_MACHINE", 2);

    vmk::print::RenderOptions options;
    options.colour = !parsed->Has("mono");
    options.dpi = std::atoi(parsed->Value("dpi").value_or("600").c_str());
    if (options.dpi != 300 && options.dpi != 600 && options.dpi != 1200)
        return Error("--dpi: 300, 600 or 1200", 2);
    options.paper = PaperCode(parsed->Value("paper").value_or("A4"));
    if (options.paper == 0) return Error("--paper: A4, B5, 16K, Letter, A5 or A3", 2);
    options.shape = parsed->Has("tall") ? vmk::print::BandShape::kTall : vmk::print::BandShape::kWide;
    PageOptions page;
    if (!ParsePageOptions(*parsed, &page, &error)) return Error(error, 2);
    options.banded = !parsed->Has("whole-page") && !page.WholePageOnly();
    if (page.Any())
        options.adjustDevmode = [page](DEVMODEW& dm, OEMDEV& oem) { ApplyPageOptions(page, dm, oem); };
    const int tcpPort = std::atoi(parsed->Value("tcp-port").value_or("0").c_str());
    if (tcpPort < 0 || tcpPort > 65535) return Error("--tcp-port: 1 .. 65535", 2);

    const std::string printer = parsed->Value("printer").value_or("VMK731L Printer");
    const auto info = vmk::spool::FindPrinter(printer);
    if (!info) return Error(printer + ": no such printer on this machine");
    options.printerName = std::u16string(info->name.begin(), info->name.end());
    const bool network = info->driver == "VMK731LN Printer";
    if (!network && info->driver != "VMK731L Printer") return Error(printer + ": not a VMK731L printer");

    std::vector<vmk::print::PageImage> pages;
    for (const auto& file : parsed->positional) {
        vmk::print::PageImage image;
        if (!vmk::print::LoadPageImage(file, &image, &error)) return Error(error);
        pages.push_back(std::move(image));
    }
    std::string doc = parsed->positional.front();
    if (auto slash = doc.find_last_of('/'); slash != std::string::npos) doc = doc.substr(slash + 1);
    options.documentName = std::u16string(doc.begin(), doc.end());

    // As the watermark dialog's OK does: the six bitmaps the plug-in prints.
    if (page.watermark && page.placement == 0) {
        OEMDEV defaults{};
        InitMarkSettings(&defaults, nullptr, MARK_WATERMARK);
        SetWaterMark(&defaults.wm, 0, page.text);
        for (INT row = 0; row < WMBMP_ROWS; ++row) SaveWaterMarkBmp(row, &defaults.wm);
    }

    auto plugin = vmk::unidrv::RenderPlugin::Load(
        network ? vmk::unidrv::kNetRenderPlugin : vmk::unidrv::kUsbRenderPlugin, &error);
    if (!plugin) return Error(error);

    if (!output.empty()) {
        std::ofstream out(output, std::ios::binary | std::ios::trunc);
        if (!out) return Error(output + ": cannot be written");
        vmk::print::SpoolSink sink = [&](std::span<const uint8_t> b) -> uint32_t {
            out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
            return out ? static_cast<uint32_t>(b.size()) : 0;
        };
        if (!vmk::print::RenderDocument(*plugin, pages, options, sink, &error)) return Error(error);
        out.close();
        if (!out) return Error(output + ": write failed");
        std::cout << "job stream written to " << output << "\n";
        return 0;
    }

    HANDLE h = nullptr;
    if (!OpenPrinterW(options.printerName.data(), &h, nullptr)) return Error(printer + ": cannot be opened");
    DOC_INFO_1W di{options.documentName.data(), nullptr, nullptr};
    const DWORD jobId = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&di));
    if (jobId == 0) {
        ClosePrinter(h);
        return Error("StartDocPrinter failed");
    }
    // The spooler knows the document's page count, as with a spooled EMF job.
    if (auto p = vmk::spool::FindPrinter(printer)) {
        for (auto job : p->jobs)
            if (job.id == jobId) {
                job.totalPages = static_cast<uint32_t>(pages.size());
                vmk::spool::UpdateJob(printer, job);
            }
    }
    options.printerHandle = h;
    options.jobId = jobId;
    vmk::print::SpoolSink sink = [&](std::span<const uint8_t> b) -> uint32_t {
        DWORD written = 0;
        WritePrinter(h, const_cast<uint8_t*>(b.data()), static_cast<DWORD>(b.size()), &written);
        return written;
    };
    const bool rendered = vmk::print::RenderDocument(*plugin, pages, options, sink, &error);
    if (!rendered) {
        AbortPrinter(h);
        ClosePrinter(h);
        return Error(error);
    }
    EndDocPrinter(h);
    ClosePrinter(h);
    if (!vmk::spooler::SendJob(printer, jobId, &error, static_cast<uint16_t>(tcpPort))) return Error(error);
    std::cout << "job " << jobId << " (" << pages.size() << " page" << (pages.size() == 1 ? "" : "s")
              << ") sent to " << printer << " on " << info->port << "\n";
    return 0;
}
