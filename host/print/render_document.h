// The universal driver's rendering of a document for a loaded rendering
// plug-in: the device enabled, each page drawn into bands (24-bit R,G,B for
// colour jobs, 1-bit for monochrome) or a whole 1-bit page and handed to the
// plug-in's hooks in the universal driver's call order, pages read one at a
// time as they print.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ddi/devmode.h"
#include "print/page_image.h"
#include "unidrv/render_plugin.h"

struct OEMDEV;

namespace vmk::print {

enum class BandShape { kWide, kTall };

// Where one page's time went, in milliseconds of the steady clock.
struct PageTimes {
    size_t page = 0;           // the page's index in the document
    double hookMs = 0;         // inside the plug-in's page hooks (StartPage ... last NextBand or SendPage)
    double hostMs = 0;         // of that, the universal driver's own work called from the hooks
                               // (drawing into the band, the spooler taking the written bytes)
    double startPageMs = 0;    // of the hooks' time, StartPage's (the page's shared data records)
    double startBandingMs = 0; // of the hooks' time, StartBanding's
    double finishMs = 0;       // of the hooks' time, the last NextBand's or SendPage's (the page finish)
    double prerenderMs = 0;    // drawing the bands ahead, outside the hooks
    double PluginMs() const { return hookMs - hostMs; }
};

struct RenderOptions {
    bool colour = true;
    int dpi = 600;      // 300, 600 or 1200
    int16_t paper = 9;  // Windows paper code (9 A4, 13 B5, 374 16K, 1 Letter, 11 A5, 8 A3)
    bool banded = true; // false: the whole-page path (1-bit surface, SendPage)
    BandShape shape = BandShape::kWide;
    std::u16string documentName = u"Document";
    std::u16string printerName = BuildOf(BuildId::Usb).printer.W();
    uint32_t jobId = 1;
    void* printerHandle = nullptr; // DEVOBJ hPrinter
    // Draw every band of a page (or the whole page) once before its
    // StartPage, so that BitBlt and TextOut only copy the changed pixels into
    // the surface (for timing the plug-in's hooks without the host's painting).
    bool prerenderBands = false;
    // When given: called after each page's hooks, outside their time.
    std::function<void(const PageTimes&)> afterPage;
    // When given and true: the document stops before the next band or page,
    // and the device is disabled as for a cancelled job.
    std::function<bool()> cancelled;
    // When given: changes the job's devmodes once the private one has its
    // defaults and the resolution (the printing dialogs' settings).
    std::function<void(DEVMODEW&, OEMDEV&)> adjustDevmode;
    // When it has the plug-in's size: the private devmode the job starts
    // from (the printer's saved preferences), converted over the defaults by
    // the plug-in's DevMode before the resolution and adjustDevmode apply.
    std::vector<uint8_t> savedPrivateDevmode;
};

// The document's pages, opened one at a time as they print.
struct PageSource {
    size_t count = 0;
    std::function<std::unique_ptr<PageRows>(size_t index, std::string* error)> open;
};
// Pages held in memory; the images must outlive the source.
PageSource PagesOf(const std::vector<PageImage>& images);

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
// fails, a page cannot be read or the document was cancelled; the device is
// disabled on every path.
bool RenderDocument(vmk::unidrv::RenderPlugin& plugin, const PageSource& pages, const RenderOptions& options,
                    const SpoolSink& sink, std::string* error);
bool RenderDocument(vmk::unidrv::RenderPlugin& plugin, const std::vector<PageImage>& pages,
                    const RenderOptions& options, const SpoolSink& sink, std::string* error);

} // namespace vmk::print
