// The universal driver's side of printing a document through a rendering
// plug-in: enabling the device, the banded page, the whole page, and the
// hooked DDI calls that draw into their surfaces.
#include "print/render_document.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>

#include "ddi/devmode.h"
#include "ddi/devobj.h"
#include "ddi/winddi.h"
#include "devmode/devmode.h"
#include "print/page_painter.h"
#include "win32/memoryapi.h"

namespace vmk::print {

namespace {

using Clock = std::chrono::steady_clock;

// Fractional milliseconds from t0 to now on the steady clock.
double MsSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Always returns false, so callers can write return Fail(...) or ok = step() || Fail(...); a null
// error just drops the reason.
bool Fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
}

// code is the paper size in the form DEVMODE's dmPaperSize takes, and the sizes are in tenths of a
// millimetre.
struct Paper {
    int16_t code;
    int widthTenthMm;
    int lengthTenthMm;
};
// Only these codes are accepted: PagePixels refuses any other, which stops EnableDevice.
constexpr Paper kPapers[] = {
    {9, 2100, 2970}, {13, 1820, 2570}, {374, 1949, 2699}, {1, 2159, 2794}, {11, 1480, 2100}, {8, 2970, 4200},
};

const Paper* FindPaper(int16_t code) {
    for (const Paper& p : kPapers)
        if (p.code == code) return &p;
    return nullptr;
}

// One document on one device: the device object the plug-in sees first, so
// that the helper table's calls find the rest.
struct Device {
    // devobj must stay the first member, because WriteSpoolBuf and DeviceOf turn the DEVOBJ
    // pointer the plug-in holds back into the Device.
    DEVOBJ devobj{};
    DRVPROCS procs{};
    DEVMODEW dm{};
    std::vector<BYTE> oemdm;
    // Not owned; it points at the sink passed to RenderDocument, which outlives the Device built
    // inside that call.
    const SpoolSink* sink = nullptr;

    // The page being drawn, and the band within it.
    PagePainter* painter = nullptr;
    // bandIndex counts from 0 and reaches bandCount after the last NextBand; bandRows is the
    // number of page rows per band.
    int bandIndex = 0;
    int bandCount = 0;
    LONG bandRows = 0;
    bool tall = false;
    // The first fault of drawing the page (its image could not be read).
    std::string drawError;
    // Time of the universal driver's own work called from the plug-in's hooks:
    // drawing into the band, taking the spooled bytes.
    double hostMs = 0;

    // Bands drawn ahead: per band, what BitBlt and what TextOut change in a
    // white band surface.
    struct DrawnBand {
        Layer bitBlt, textOut;
    };
    // Filled only by DrawBandsAhead, and cleared before and after each page.
    std::vector<DrawnBand> drawn; // empty: the hooks paint from the page image

    static DWORD WriteSpoolBuf(PDEVOBJ pdevobj, PVOID buffer, DWORD size) {
        auto* self = reinterpret_cast<Device*>(pdevobj);
        // Returns 0 bytes written when there is no sink, the sink is empty or the buffer is null;
        // otherwise it returns what the sink reports.
        if (!self->sink || !*self->sink || !buffer) return 0;
        // The spooler's taking of the bytes is the host's time, not the plug-in's.
        const auto t0 = Clock::now();
        const DWORD n = (*self->sink)(std::span<const uint8_t>(static_cast<const uint8_t*>(buffer), size));
        self->hostMs += MsSince(t0);
        return n;
    }

    // Only the fields the painter reads; lDelta is positive because MakeSurface sets it so.
    static SurfaceBits Bits(const SURFOBJ* pso) {
        SurfaceBits s;
        s.bits = static_cast<uint8_t*>(pso->pvBits);
        s.cx = static_cast<uint32_t>(pso->sizlBitmap.cx);
        s.cy = static_cast<uint32_t>(pso->sizlBitmap.cy);
        s.stride = static_cast<size_t>(pso->lDelta);
        s.rgb = pso->iBitmapFormat == BMF_24BPP;
        return s;
    }

    void SetBand() {
        // Gives a band's first page row: band 2 with bandRows 1170 starts at page row 2340.
        if (painter) painter->SetBand(int64_t(bandIndex) * bandRows, tall);
    }

    // BitBlt's and TextOut's drawing into the surface.
    bool Draw(SURFOBJ* pso, bool text) {
        const auto t0 = Clock::now();
        bool ok = true;
        // Prerendered layers take precedence over the painter. A bandIndex outside the table, as
        // after the last NextBand, draws nothing.
        if (!drawn.empty()) {
            if (bandIndex >= 0 && size_t(bandIndex) < drawn.size()) {
                const DrawnBand& b = drawn[size_t(bandIndex)];
                (text ? b.textOut : b.bitBlt).ApplyTo(static_cast<BYTE*>(pso->pvBits));
            }
        } else if (painter && drawError.empty()) {
            // After the first failure, later calls skip drawing and return true; DrawBand picks
            // the failure up from drawError.
            ok = painter->Draw(Bits(pso), text);
            if (!ok) drawError = painter->Error();
        }
        hostMs += MsSince(t0);
        return ok;
    }

    // Draws every band of the page once, on a white surface of the band's
    // geometry, as the hooks would.
    bool DrawBandsAhead(const SURFOBJ& band) {
        // Every band starts from fresh white, since 0xFF is white in both the 1-bit and the 24-bit
        // format. The layers' offsets follow the real surface's cjBits and lDelta, so the hooks
        // can apply them to that surface.
        drawn.assign(size_t(bandCount), {});
        SURFOBJ so = band;
        const std::vector<BYTE> white(so.cjBits, 0xFF);
        std::vector<BYTE> afterBlt, afterText;
        for (int k = 0; k < bandCount; ++k) {
            bandIndex = k;
            SetBand();
            afterBlt = white;
            so.pvBits = so.pvScan0 = afterBlt.data();
            if (!painter->Draw(Bits(&so), false)) return false;
            afterText = afterBlt;
            // TextOut draws into a copy, a different buffer from afterBlt, so the painter's text
            // shortcut does not fire and the text is drawn from the image; the text layer is then
            // the change from BitBlt's result.
            so.pvBits = so.pvScan0 = afterText.data();
            if (!painter->Draw(Bits(&so), true)) return false;
            // bitBlt is measured from white and textOut from BitBlt's result, so applying them in
            // that order rebuilds the drawn band.
            drawn[size_t(k)].bitBlt = Layer::Difference(white, afterBlt);
            drawn[size_t(k)].textOut = Layer::Difference(afterBlt, afterText);
        }
        // Back to the first band, so the real pass starts as StartBanding would leave it.
        bandIndex = 0;
        SetBand();
        return true;
    }
};

Device* DeviceOf(SURFOBJ* pso) {
    // dhpdev holds the address of devobj, the first member of a Device, as EnableDevice sets it.
    return pso ? reinterpret_cast<Device*>(pso->dhpdev) : nullptr;
}

// The universal driver's own entry points, which the plug-in's hooks call.
BOOL UniStartDoc(SURFOBJ*, LPWSTR, DWORD) {
    // The document and page steps need nothing from the universal driver here; each one just
    // succeeds.
    return TRUE;
}
BOOL UniEndDoc(SURFOBJ*, FLONG) {
    return TRUE;
}
BOOL UniStartPage(SURFOBJ*) {
    return TRUE;
}
BOOL UniSendPage(SURFOBJ*) {
    return TRUE;
}
BOOL UniStartBanding(SURFOBJ* pso, POINTL* pptl) {
    // Restarts at band 0 and reports origin (0, 0) for the first band.
    if (Device* d = DeviceOf(pso)) {
        d->bandIndex = 0;
        d->SetBand();
    }
    if (pptl) *pptl = {0, 0};
    return TRUE;
}
BOOL UniNextBand(SURFOBJ* pso, POINTL* pptl) {
    Device* d = DeviceOf(pso);
    if (!d || !pptl) return FALSE;
    // The index moves before the origin is reported. With bandCount 3 and bandRows 1170, the first
    // call gives (0, 1170), the second (0, 2340) and the third (-1, -1), which ends the page. Tall
    // bands put the offset in x.
    ++d->bandIndex;
    d->SetBand();
    if (d->bandIndex >= d->bandCount) {
        *pptl = {-1, -1};
    } else if (d->tall) {
        *pptl = {LONG(d->bandIndex * d->bandRows), 0};
    } else {
        *pptl = {0, LONG(d->bandIndex * d->bandRows)};
    }
    return TRUE;
}
BOOL UniBitBlt(SURFOBJ* psoTrg, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*, BRUSHOBJ*,
               POINTL*, ROP4) {
    // Every argument but the target surface is ignored, because the page image alone decides what
    // is drawn. The result is FALSE when there is no device or drawing failed.
    Device* d = DeviceOf(psoTrg);
    return d && d->Draw(psoTrg, false) ? TRUE : FALSE;
}
BOOL UniTextOut(SURFOBJ* pso, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*,
                MIX) {
    Device* d = DeviceOf(pso);
    return d && d->Draw(pso, true) ? TRUE : FALSE;
}

// The universal driver's entry points, handed to EnablePDEV, through which the plug-in's hooks
// call back into this code.
const DRVFN kUnidrvFunctions[] = {
    {INDEX_DrvStartDoc, DdiFnCast<PFN>(&UniStartDoc)},
    {INDEX_DrvEndDoc, DdiFnCast<PFN>(&UniEndDoc)},
    {INDEX_DrvStartPage, DdiFnCast<PFN>(&UniStartPage)},
    {INDEX_DrvSendPage, DdiFnCast<PFN>(&UniSendPage)},
    {INDEX_DrvStartBanding, DdiFnCast<PFN>(&UniStartBanding)},
    {INDEX_DrvNextBand, DdiFnCast<PFN>(&UniNextBand)},
    {INDEX_DrvBitBlt, DdiFnCast<PFN>(&UniBitBlt)},
    {INDEX_DrvTextOut, DdiFnCast<PFN>(&UniTextOut)},
};

// Null when the plug-in's table does not list index.
PFN Hook(const DRVENABLEDATA& ded, ULONG index) {
    for (ULONG i = 0; i < ded.c; ++i)
        if (ded.pdrvfn[i].iFunc == index) return ded.pdrvfn[i].pfn;
    return nullptr;
}

// The plug-in's hooks that a document calls.
struct Hooks {
    PFN_DrvStartDoc startDoc = nullptr;
    PFN_DrvEndDoc endDoc = nullptr;
    PFN_DrvStartPage startPage = nullptr;
    PFN_DrvSendPage sendPage = nullptr;
    PFN_DrvStartBanding startBanding = nullptr;
    PFN_DrvNextBand nextBand = nullptr;
    PFN_DrvBitBlt bitBlt = nullptr;
    PFN_DrvTextOut textOut = nullptr;
};

// The enabled device with its document surface: the first band's size
// (banded) or the page's.
struct Document {
    // plugin and options point at RenderDocument's arguments and stay valid for that call.
    vmk::unidrv::RenderPlugin* plugin = nullptr;
    const RenderOptions* options = nullptr;
    std::unique_ptr<Device> device;
    Hooks hooks;
    bool pdevEnabled = false;
    uint32_t pageW = 0, pageH = 0;
    // One surface serves every band and the whole page; its dhpdev points at the device.
    SURFOBJ so{};
    // The surface's bits: a region of their own, which the system can back
    // with large pages (a fresh band is megabytes, faulted in 4 KB at a time otherwise).
    struct RegionFree {
        // MEM_RELEASE takes a size of 0 and frees the whole region.
        void operator()(BYTE* p) const { VirtualFree(p, 0, MEM_RELEASE); }
    };
    std::unique_ptr<BYTE, RegionFree> bits;
    size_t cbBits = 0;

    bool MakeSurface(LONG cx, LONG cy, ULONG format) {
        so.sizlBitmap = {cx, cy};
        so.iBitmapFormat = format;
        // Strides round up to 4 bytes: 4961 pixels take 14884 bytes a row at 24 bits (14883
        // rounded up) and 624 at 1 bit.
        const size_t stride =
            format == BMF_24BPP ? ((3 * size_t(cx) + 3) / 4) * 4 : ((size_t(cx) + 31) / 32) * 4;
        cbBits = stride * size_t(cy);
        bits.reset(
            static_cast<BYTE*>(VirtualAlloc(nullptr, cbBits, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)));
        if (!bits) return false;
        // ClearSurface relies on cbBits, which is already set above.
        ClearSurface();
        so.pvBits = so.pvScan0 = bits.get();
        so.lDelta = static_cast<LONG>(stride);
        so.cjBits = static_cast<ULONG>(cbBits);
        return true;
    }
    // 0xFF is white in both formats.
    void ClearSurface() { std::memset(bits.get(), 0xFF, cbBits); }
};

// The job's devmodes as the printing dialogs leave them: the public one for
// the paper, resolution and colour, the private one with the plug-in's defaults.
bool MakeDevmodes(Document& doc, std::string* error) {
    using vmk::unidrv::HResultText;
    const RenderOptions& options = *doc.options;
    Device& d = *doc.device;
    d.dm.dmSize = sizeof(DEVMODEW);
    d.dm.dmOrientation = DMORIENT_PORTRAIT;
    d.dm.dmPaperSize = options.paper;
    // Paper width and length are filled only for codes found in kPapers.
    if (const Paper* p = FindPaper(options.paper)) {
        d.dm.dmPaperWidth = static_cast<SHORT>(p->widthTenthMm);
        d.dm.dmPaperLength = static_cast<SHORT>(p->lengthTenthMm);
    }
    d.dm.dmCopies = 1;
    // Print quality and Y resolution both carry the dpi.
    d.dm.dmPrintQuality = static_cast<SHORT>(options.dpi);
    d.dm.dmYResolution = static_cast<SHORT>(options.dpi);
    d.dm.dmColor = options.colour ? DMCOLOR_COLOR : DMCOLOR_MONOCHROME;

    vmk::unidrv::DevModeBuffers b;
    b.printer = options.printerHandle;
    b.publicIn = &d.dm;
    // The first call only asks for the private devmode's size; anything smaller than OEMDEV is
    // refused, because its fields are written below.
    HRESULT hr = doc.plugin->DevMode(OEMDM_SIZE, b);
    if (FAILED(hr) || b.bufSize < sizeof(OEMDEV))
        return Fail(error, "DevMode(size) failed with " + HResultText(hr));
    d.oemdm.assign(b.bufSize, 0);
    b.oemOut = d.oemdm.data();
    b.publicOut = &d.dm;
    // Fills the private devmode with the plug-in's defaults and passes the public one out as well.
    hr = doc.plugin->DevMode(OEMDM_DEFAULT, b);
    if (FAILED(hr)) return Fail(error, "DevMode(default) failed with " + HResultText(hr));
    // A saved private devmode is converted only when its size matches exactly; otherwise the
    // defaults stand and no message is given. The copy gives the call a buffer of its own.
    if (options.savedPrivateDevmode.size() == d.oemdm.size()) {
        std::vector<uint8_t> saved = options.savedPrivateDevmode;
        b.oemIn = saved.data();
        hr = doc.plugin->DevMode(OEMDM_CONVERT, b);
        if (FAILED(hr)) return Fail(error, "DevMode(convert) failed with " + HResultText(hr));
    }
    auto* oem = reinterpret_cast<OEMDEV*>(d.oemdm.data());
    // These fields are written after the defaults and any saved settings, so the requested dpi
    // always wins; xResolution is 1 only at 1200 dpi. adjustDevmode runs last and may change any
    // field.
    oem->PrintQuality = static_cast<SHORT>(options.dpi);
    oem->xResolution = options.dpi == 1200 ? 1 : 0;
    oem->yResolution = static_cast<SHORT>(options.dpi);
    if (options.adjustDevmode) options.adjustDevmode(d.dm, *oem);
    return true;
}

// EnableDriver, the devmodes, EnablePDEV with the universal driver's own
// entry points, the hooks and the document surface. On failure the driver is
// disabled again.
bool EnableDevice(Document& doc, const SpoolSink& sink, std::string* error) {
    using vmk::unidrv::HResultText;
    const RenderOptions& options = *doc.options;
    IPrintOemUni* object = doc.plugin->Object();
    // Checks that need no cleanup come before EnableDriver.
    if (!object) return Fail(error, "the plug-in is not loaded");
    // pageW and pageH are filled here and used later by GDIINFO, the painters and the surface.
    if (!PagePixels(options.paper, options.dpi, &doc.pageW, &doc.pageH))
        return Fail(error, "paper " + std::to_string(options.paper) + " is not offered");
    if (options.dpi != 300 && options.dpi != 600 && options.dpi != 1200)
        return Fail(error, "resolution must be 300, 600 or 1200 dpi");

    DRVENABLEDATA ded{};
    // From here on, a failure must undo EnableDriver.
    HRESULT hr = doc.plugin->EnableDriver(&ded);
    if (FAILED(hr) || !ded.pdrvfn) return Fail(error, "EnableDriver failed with " + HResultText(hr));

    // The Device lives on the heap, so its address, given to the plug-in through devobj, stays
    // fixed.
    doc.device = std::make_unique<Device>();
    Device& d = *doc.device;
    d.sink = &sink;
    d.tall = options.banded && options.shape == BandShape::kTall;
    // Only the spooler write is offered to the plug-in through the helper table.
    d.procs.DrvWriteSpoolBuf = &Device::WriteSpoolBuf;
    if (!MakeDevmodes(doc, error)) {
        doc.plugin->DisableDriver();
        return false;
    }
    d.devobj.dwSize = sizeof(DEVOBJ);
    d.devobj.hPrinter = options.printerHandle;
    d.devobj.pPublicDM = &d.dm;
    d.devobj.pOEMDM = d.oemdm.data();
    d.devobj.pDrvProcs = &d.procs;

    GDIINFO gdi{};
    gdi.ulHorzRes = doc.pageW;
    gdi.ulVertRes = doc.pageH;
    gdi.ulLogPixelsX = gdi.ulLogPixelsY = static_cast<ULONG>(options.dpi);
    DEVINFO devinfo{};
    DRVENABLEDATA unidrv{};
    unidrv.c = sizeof kUnidrvFunctions / sizeof kUnidrvFunctions[0];
    unidrv.pdrvfn = const_cast<DRVFN*>(kUnidrvFunctions);
    std::u16string printerName = options.printerName;
    PDEVOEM pdevOem = nullptr;
    // The plug-in receives this code's entry points and returns its own PDEV.
    hr = object->EnablePDEV(&d.devobj, printerName.data(), 0, nullptr, sizeof gdi, &gdi, sizeof devinfo,
                            &devinfo, &unidrv, &pdevOem);
    if (FAILED(hr) || !pdevOem) {
        doc.plugin->DisableDriver();
        return Fail(error, "EnablePDEV failed with " + HResultText(hr));
    }
    d.devobj.pdevOEM = pdevOem;
    // From here on, failures are left to the caller, which calls DisableDevice when pdevEnabled is
    // set.
    doc.pdevEnabled = true;

    Hooks& h = doc.hooks;
    h.startDoc = DdiFnCast<PFN_DrvStartDoc>(Hook(ded, INDEX_DrvStartDoc));
    h.endDoc = DdiFnCast<PFN_DrvEndDoc>(Hook(ded, INDEX_DrvEndDoc));
    h.startPage = DdiFnCast<PFN_DrvStartPage>(Hook(ded, INDEX_DrvStartPage));
    h.sendPage = DdiFnCast<PFN_DrvSendPage>(Hook(ded, INDEX_DrvSendPage));
    h.startBanding = DdiFnCast<PFN_DrvStartBanding>(Hook(ded, INDEX_DrvStartBanding));
    h.nextBand = DdiFnCast<PFN_DrvNextBand>(Hook(ded, INDEX_DrvNextBand));
    h.bitBlt = DdiFnCast<PFN_DrvBitBlt>(Hook(ded, INDEX_DrvBitBlt));
    h.textOut = DdiFnCast<PFN_DrvTextOut>(Hook(ded, INDEX_DrvTextOut));
    // All eight hooks are required, because DrawBand and the page loops call them without checks.
    if (!h.startDoc || !h.endDoc || !h.startPage || !h.sendPage || !h.startBanding || !h.nextBand ||
        !h.bitBlt || !h.textOut)
        return Fail(error, "the plug-in does not hook the page events");

    // DeviceOf reads this address back as the Device.
    doc.so.dhpdev = reinterpret_cast<DHPDEV>(&d.devobj);
    doc.so.iType = STYPE_BITMAP;
    // bandRows rounds up: a page 3508 rows tall in 3 bands gives 1170 rows a band, so the last
    // band runs 2 rows past the page, and the painter skips those rows.
    d.bandCount = options.banded ? BandCount(options.colour, options.dpi, options.paper) : 1;
    d.bandRows = options.banded ? static_cast<LONG>((doc.pageH + d.bandCount - 1) / d.bandCount)
                                : static_cast<LONG>(doc.pageH);
    // The surface is 24-bit only for colour bands; a whole page is 1-bit even in colour.
    const bool rgb = options.banded && options.colour;
    // Tall bands are rotated: bandRows wide and the page width tall.
    const LONG cx = d.tall ? d.bandRows : LONG(doc.pageW);
    const LONG cy = d.tall ? LONG(doc.pageW) : d.bandRows;
    if (!doc.MakeSurface(cx, cy, rgb ? BMF_24BPP : BMF_1BPP))
        return Fail(error, "no memory for the " + std::string(options.banded ? "band" : "page") + " surface");
    return true;
}

// DisablePDEV (which ends an unfinished page) and DisableDriver.
void DisableDevice(Document& doc) {
    // DisablePDEV runs only after a successful EnablePDEV, and DisableDriver always follows.
    if (doc.pdevEnabled) doc.plugin->Object()->DisablePDEV(&doc.device->devobj);
    doc.pdevEnabled = false;
    doc.plugin->DisableDriver();
}

// Times each hook of a page, and the host's drawing within them.
struct PageClock {
    PageTimes* times;
    // hookMs includes the host's drawing inside the hook, which Device::hostMs counts separately;
    // the hook's result passes through.
    template <class F> auto operator()(F&& call) {
        const auto t0 = Clock::now();
        const auto result = call();
        times->hookMs += MsSince(t0);
        return result;
    }
};

bool Cancelled(const RenderOptions& o) {
    // An empty callback means the job is never cancelled.
    return o.cancelled && o.cancelled();
}

// The drawing calls of one band: BitBlt for the pictures, TextOut for the text.
bool DrawBand(Document& doc, PageClock& timed) {
    SURFOBJ* so = &doc.so;
    // The hooks' own results are not checked; only a failure to read the image, left in drawError,
    // fails the band.
    timed([&] {
        return doc.hooks.bitBlt(so, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, 0xCCCC);
    });
    timed([&] {
        return doc.hooks.textOut(so, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 0x0D0D);
    });
    return doc.device->drawError.empty();
}

// StartBanding, each band drawn and handed on with NextBand until the last
// (-1, -1), which finishes the page.
bool BandedPage(Document& doc, PageTimes* times, std::string* why) {
    PageClock timed{times};
    POINTL origin{};
    // startBandingMs is the growth of hookMs across the StartBanding call alone.
    const double before = times->hookMs;
    if (!timed([&] { return doc.hooks.startBanding(&doc.so, &origin); }))
        return Fail(why, "StartBanding failed");
    times->startBandingMs = times->hookMs - before;
    // Each pass draws the current band and calls NextBand, so a plug-in that returns (-1, -1)
    // after the last band finishes within bandCount passes. The one extra pass stops a plug-in
    // that never ends the page.
    for (int band = 0; band <= doc.device->bandCount; ++band) {
        if (Cancelled(*doc.options)) return Fail(why, "interrupted");
        if (!DrawBand(doc, timed)) return Fail(why, doc.device->drawError);
        const double start = times->hookMs;
        if (!timed([&] { return doc.hooks.nextBand(&doc.so, &origin); })) return Fail(why, "NextBand failed");
        if (origin.x == -1 && origin.y == -1) {
            // finishMs is the time of the final NextBand, which completes the page.
            times->finishMs = times->hookMs - start;
            return true;
        }
    }
    return Fail(why, "NextBand never ended the page");
}

// The whole page: one white 1-bit surface of the page, drawn, then SendPage.
bool WholePage(Document& doc, PageTimes* times, std::string* why) {
    PageClock timed{times};
    // The one page surface is reused page after page, so it is whitened before each.
    doc.ClearSurface();
    if (!DrawBand(doc, timed)) return Fail(why, doc.device->drawError);
    const double before = times->hookMs;
    if (!timed([&] { return doc.hooks.sendPage(&doc.so); })) return Fail(why, "SendPage failed");
    times->finishMs = times->hookMs - before;
    return true;
}

// One page: its image opened and fitted, StartPage, the banded or whole page.
bool PrintPage(Document& doc, const PageSource& pages, size_t index, std::string* why) {
    const RenderOptions& options = *doc.options;
    Device& d = *doc.device;
    auto image = pages.open(index, why);
    if (!image) return false;
    PagePainter painter(*image, doc.pageW, doc.pageH);
    // The painter lives in this frame, and d.painter is reset before returning, so no hook can
    // reach it afterwards.
    d.painter = &painter;
    d.drawError.clear();
    d.drawn.clear();
    d.bandIndex = 0;
    d.SetBand();
    PageTimes times;
    times.page = index;
    bool ok = true;
    // Prerendering draws every band into layers before StartPage, so the hooks only apply bytes;
    // its time is kept apart in prerenderMs.
    if (options.prerenderBands) {
        const auto t0 = Clock::now();
        // DrawBandsAhead fails only when the painter does, so painter.Error() holds the reason.
        ok = d.DrawBandsAhead(doc.so) || Fail(why, painter.Error());
        times.prerenderMs = MsSince(t0);
    }
    // Reset after prerendering, so hostMs counts only the work done inside the hooks.
    d.hostMs = 0;
    if (ok) {
        PageClock timed{&times};
        ok = timed([&] { return doc.hooks.startPage(&doc.so); }) || Fail(why, "StartPage failed");
        // times is fresh, so hookMs here is the StartPage call alone.
        times.startPageMs = times.hookMs;
    }
    if (ok) ok = options.banded ? BandedPage(doc, &times, why) : WholePage(doc, &times, why);
    times.hostMs = d.hostMs;
    d.painter = nullptr;
    d.drawn.clear();
    // afterPage is called only for pages that printed.
    if (ok && options.afterPage) options.afterPage(times);
    return ok;
}

} // namespace

PageSource PagesOf(const std::vector<PageImage>& images) {
    PageSource source;
    source.count = images.size();
    // Captures images by reference, so the vector must outlive the PageSource; the error argument
    // is unused.
    source.open = [&images](size_t i, std::string*) { return RowsOf(images[i]); };
    return source;
}

// Rounds to the nearest pixel at 254 tenths of a millimetre to the inch: a 2100 side at 600 dpi
// gives (1260000 + 127) / 254 = 4961.
bool PagePixels(int16_t paper, int dpi, uint32_t* width, uint32_t* height) {
    const Paper* p = FindPaper(paper);
    if (!p) return false;
    *width = static_cast<uint32_t>((int64_t(p->widthTenthMm) * dpi + 127) / 254);
    *height = static_cast<uint32_t>((int64_t(p->lengthTenthMm) * dpi + 127) / 254);
    return true;
}

int BandCount(bool colour, int dpi, int16_t paper) {
    // Monochrome always uses 3 bands. Colour counts depend on the paper code and on whether the
    // resolution is 1200 dpi, with 55 or 14 for codes not listed.
    if (!colour) return 3;
    const bool b1200 = dpi == 1200;
    switch (paper) {
    case 9:
        return b1200 ? 65 : 17;
    case 13:
        return b1200 ? 49 : 13;
    case 374:
        return b1200 ? 56 : 14;
    default:
        return b1200 ? 55 : 14;
    }
}

bool RenderDocument(vmk::unidrv::RenderPlugin& plugin, const PageSource& pages, const RenderOptions& options,
                    const SpoolSink& sink, std::string* error) {
    Document doc;
    doc.plugin = &plugin;
    doc.options = &options;
    if (!EnableDevice(doc, sink, error)) {
        // EnableDevice disables the driver itself on failures before EnablePDEV succeeds; after
        // that point the cleanup is left here.
        if (doc.pdevEnabled) DisableDevice(doc);
        return false;
    }
    std::u16string docName = options.documentName;
    std::string why;
    // Pages start only after a successful StartDoc; the loop stops at the first page that fails or
    // at a cancel.
    bool ok = doc.hooks.startDoc(&doc.so, docName.data(), options.jobId) || Fail(&why, "StartDoc failed");
    for (size_t i = 0; ok && i < pages.count; ++i) {
        if (Cancelled(options)) {
            ok = Fail(&why, "interrupted");
            break;
        }
        ok = PrintPage(doc, pages, i, &why);
    }
    // EndDoc is skipped after a failure, while DisableDevice runs in every case and ends any
    // unfinished page.
    if (ok && !doc.hooks.endDoc(&doc.so, 0)) ok = Fail(&why, "EndDoc failed");
    DisableDevice(doc);
    // error is written only on failure.
    return ok || Fail(error, why);
}

bool RenderDocument(vmk::unidrv::RenderPlugin& plugin, const std::vector<PageImage>& pages,
                    const RenderOptions& options, const SpoolSink& sink, std::string* error) {
    // pages lives through the call, so the PageSource's reference to it stays valid.
    return RenderDocument(plugin, PagesOf(pages), options, sink, error);
}

} // namespace vmk::print
