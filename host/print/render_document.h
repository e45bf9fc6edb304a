// The universal driver's rendering of a document for a loaded rendering
// plug-in: pages from PNG/PNM images, drawn into bands (24-bit R,G,B for
// colour jobs, 1-bit for monochrome) or a whole 1-bit page, handed to the
// plug-in's hooks in the universal driver's call order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "ddi/devmode.h"
#include "unidrv/render_plugin.h"

struct OEMDEV;

namespace vmk::print {

// An input page: 8-bit R,G,B, rows of 3 * width bytes.
struct PageImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;
};

// The largest image side taken (a 1200-dpi A3 page is below 20000).
inline constexpr uint32_t kMaxImageSide = 32768;

// Reads a PNG (any bit depth and colour type) or a PNM (P1 .. P6) file.
bool LoadPageImage(const std::filesystem::path& file, PageImage* image, std::string* error);
// Writes an RGB PNG (for the samples and tests).
bool SavePagePng(const std::filesystem::path& file, const PageImage& image, std::string* error);

enum class BandShape { kWide, kTall };

// Per page, in milliseconds of the steady clock.
struct RenderTimes {
    std::vector<double> hookMs; // inside the plug-in's page hooks (StartPage ... last NextBand or SendPage)
    std::vector<double> hostMs; // of that, the universal driver's own work called from the hooks
                                // (drawing into the band, the spooler taking the written bytes)
    std::vector<double> startPageMs;    // of the hooks' time, StartPage's (the page's shared data records)
    std::vector<double> startBandingMs; // of the hooks' time, StartBanding's
    std::vector<double> finishMs; // of the hooks' time, the last NextBand's or SendPage's (the page finish)
    double prerenderMs = 0;       // drawing the bands ahead, outside the hooks
    // The plug-in's own share of page i.
    double PluginMs(size_t i) const { return hookMs[i] - hostMs[i]; }
};

struct RenderOptions {
    bool colour = true;
    int dpi = 600;      // 300, 600 or 1200
    int16_t paper = 9;  // Windows paper code (9 A4, 13 B5, 374 16K, 1 Letter, 11 A5, 8 A3)
    bool banded = true; // false: the whole-page path (1-bit surface, SendPage)
    BandShape shape = BandShape::kWide;
    std::u16string documentName = u"Document";
    std::u16string printerName = u"VMK731L Printer";
    uint32_t jobId = 1;
    void* printerHandle = nullptr; // DEVOBJ hPrinter
    // Draw every band of a page (or the whole page) once before its
    // StartPage, so that BitBlt and TextOut only copy the changed pixels into
    // the surface (for timing the plug-in's hooks without the host's painting).
    bool prerenderBands = false;
    RenderTimes* times = nullptr;    // when given: where the time of each page went
    std::function<void()> afterPage; // when given: called after each page's hooks, outside their time
    // When given: changes the job's devmodes once the private one has its
    // defaults and the resolution (the printing dialogs' settings).
    std::function<void(DEVMODEW&, OEMDEV&)> adjustDevmode;
};

// Receives every DrvWriteSpoolBuf of the plug-in; returns the bytes taken.
using SpoolSink = std::function<uint32_t(std::span<const uint8_t> bytes)>;

// The page in device pixels for a paper and resolution (the full sheet).
bool PagePixels(int16_t paper, int dpi, uint32_t* width, uint32_t* height);
// The universal driver's band count for the plug-in: colour pages by paper
// and resolution (300 dpi as 600), monochrome pages 3.
int BandCount(bool colour, int dpi, int16_t paper);

// Renders the document through the plug-in: EnableDriver, EnablePDEV,
// StartDoc, per page StartPage and the bands (or SendPage), EndDoc,
// DisablePDEV, DisableDriver. Images are fitted onto the page (centred,
// aspect kept). Dark neutral pixels are drawn through the hooked TextOut,
// everything else through the hooked BitBlt. False with *error when a step
// fails.
bool RenderDocument(vmk::unidrv::RenderPlugin& plugin, const std::vector<PageImage>& pages,
                    const RenderOptions& options, const SpoolSink& sink, std::string* error);

} // namespace vmk::print
