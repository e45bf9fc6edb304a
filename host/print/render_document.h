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

#include "unidrv/render_plugin.h"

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
    double* paintMs = nullptr;     // when given: time spent drawing the bands (the host's, not the plug-in's)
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
