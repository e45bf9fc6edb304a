// The universal driver's side of printing a document through a rendering
// plug-in: image pages, band and page surfaces, the hooked DDI calls.
#include "print/render_document.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include <png.h>

#include "ddi/devmode.h"
#include "ddi/devobj.h"
#include "ddi/winddi.h"
#include "devmode/devmode.h"
#include "shared/dither.h"

namespace vmk::print {

namespace {

// ---- Images -----------------------------------------------------------------

bool Fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
}

bool LoadPng(const std::filesystem::path& file, PageImage* image, std::string* error) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, file.c_str()))
        return Fail(error, file.string() + ": " + png.message);
    if (png.width == 0 || png.height == 0 || png.width > kMaxImageSide || png.height > kMaxImageSide) {
        png_image_free(&png);
        return Fail(error, file.string() + ": image size out of range");
    }
    png.format = PNG_FORMAT_RGB;
    image->width = png.width;
    image->height = png.height;
    image->rgb.assign(PNG_IMAGE_SIZE(png), 0);
    // Transparent parts are laid on white paper.
    png_color white{255, 255, 255};
    if (!png_image_finish_read(&png, &white, image->rgb.data(), 0, nullptr)) {
        std::string why = png.message;
        png_image_free(&png);
        return Fail(error, file.string() + ": " + why);
    }
    return true;
}

// PNM: P1..P3 plain, P4..P6 raw; comments and maxval up to 65535.
bool LoadPnm(const std::string& data, const std::filesystem::path& file, PageImage* image,
             std::string* error) {
    size_t pos = 2;
    auto skip = [&] {
        while (pos < data.size()) {
            if (data[pos] == '#') {
                while (pos < data.size() && data[pos] != '\n') ++pos;
            } else if (std::isspace(static_cast<unsigned char>(data[pos]))) {
                ++pos;
            } else {
                break;
            }
        }
    };
    auto number = [&](uint32_t* v) {
        skip();
        uint64_t n = 0;
        size_t start = pos;
        while (pos < data.size() && std::isdigit(static_cast<unsigned char>(data[pos])) && pos - start < 9)
            n = n * 10 + (data[pos++] - '0');
        if (pos == start) return false;
        *v = static_cast<uint32_t>(n);
        return true;
    };
    const char kind = data[1];
    uint32_t w = 0, h = 0, maxval = 1;
    if (!number(&w) || !number(&h)) return Fail(error, file.string() + ": bad PNM header");
    if (kind != '1' && kind != '4' && (!number(&maxval) || maxval == 0 || maxval > 65535))
        return Fail(error, file.string() + ": bad PNM maximum value");
    if (w == 0 || h == 0 || w > kMaxImageSide || h > kMaxImageSide)
        return Fail(error, file.string() + ": image size out of range");
    image->width = w;
    image->height = h;
    image->rgb.assign(size_t{w} * h * 3, 255);
    const bool raw = kind >= '4';
    if (raw) ++pos; // the one white space after the header
    const int channels = (kind == '3' || kind == '6') ? 3 : 1;
    const int bytesPer = maxval > 255 ? 2 : 1;
    auto put = [&](size_t px, int c, uint32_t v) {
        const uint8_t b = static_cast<uint8_t>(std::min<uint32_t>(v, maxval) * 255 / maxval);
        if (channels == 3)
            image->rgb[px * 3 + c] = b;
        else
            image->rgb[px * 3] = image->rgb[px * 3 + 1] = image->rgb[px * 3 + 2] = b;
    };
    const size_t pixels = size_t{w} * h;
    if (kind == '4') {
        const size_t row = (w + 7) / 8;
        if (data.size() - std::min(pos, data.size()) < row * h)
            return Fail(error, file.string() + ": PNM cut short");
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const bool black = (static_cast<uint8_t>(data[pos + y * row + x / 8]) >> (7 - x % 8)) & 1;
                const size_t px = size_t{y} * w + x;
                const uint8_t v = black ? 0 : 255;
                image->rgb[px * 3] = image->rgb[px * 3 + 1] = image->rgb[px * 3 + 2] = v;
            }
        return true;
    }
    for (size_t px = 0; px < pixels; ++px) {
        for (int c = 0; c < channels; ++c) {
            uint32_t v = 0;
            if (raw) {
                if (pos + bytesPer > data.size()) return Fail(error, file.string() + ": PNM cut short");
                v = static_cast<uint8_t>(data[pos++]);
                if (bytesPer == 2) v = (v << 8) | static_cast<uint8_t>(data[pos++]);
            } else if (!number(&v)) {
                return Fail(error, file.string() + ": PNM cut short");
            }
            if (kind == '1') v = v ? 0 : 1; // 1 = black
            put(px, c, v);
        }
    }
    return true;
}

// ---- Pages on the device ----------------------------------------------------

struct Paper {
    int16_t code;
    int widthTenthMm;
    int lengthTenthMm;
};
constexpr Paper kPapers[] = {
    {9, 2100, 2970}, {13, 1820, 2570}, {374, 1840, 2600}, {1, 2159, 2794}, {11, 1480, 2100}, {8, 2970, 4200},
};

bool IsText(const uint8_t* p) {
    const int hi = std::max({p[0], p[1], p[2]});
    const int lo = std::min({p[0], p[1], p[2]});
    return hi < 96 && hi - lo < 32;
}

// One document on one device: the device object the plug-in sees first, so
// that the helper table's calls find the rest.
struct Device {
    DEVOBJ devobj{};
    DRVPROCS procs{};
    DEVMODEW dm{};
    std::vector<BYTE> oemdm;
    const SpoolSink* sink = nullptr;
    uint64_t spooled = 0;

    // The page being drawn: image fitted onto W x H.
    const PageImage* image = nullptr;
    uint32_t pageW = 0, pageH = 0;
    std::vector<int32_t> colMap, rowMap; // page -> image, -1 outside
    // The band being drawn.
    int bandIndex = 0;
    int bandCount = 0;
    LONG bandRows = 0;
    bool tall = false;
    bool colour = true;
    // Time of the universal driver's own work called from the plug-in's hooks:
    // drawing into the band, taking the spooled bytes.
    double hostMs = 0;

    // Bands drawn ahead: per band, what BitBlt and what TextOut change in a
    // white band surface, as runs of bytes.
    struct Layer {
        std::vector<std::pair<uint32_t, uint32_t>> runs; // offset, length
        std::vector<uint8_t> bytes;                      // the runs' bytes, one after the other
        void ApplyTo(BYTE* bits) const {
            const uint8_t* p = bytes.data();
            for (const auto& [off, len] : runs) {
                std::memcpy(bits + off, p, len);
                p += len;
            }
        }
    };
    struct DrawnBand {
        Layer bitBlt, textOut;
    };
    std::vector<DrawnBand> drawn; // empty: the hooks paint from the page image

    static DWORD WriteSpoolBuf(PDEVOBJ pdevobj, PVOID buffer, DWORD size) {
        auto* self = reinterpret_cast<Device*>(pdevobj);
        if (!self->sink || !*self->sink || !buffer) return 0;
        // The spooler's taking of the bytes is the host's time, not the plug-in's.
        const auto t0 = std::chrono::steady_clock::now();
        const DWORD n = (*self->sink)(std::span<const uint8_t>(static_cast<const uint8_t*>(buffer), size));
        self->hostMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        self->spooled += n;
        return n;
    }

    void FitImage(const PageImage& img, uint32_t w, uint32_t h) {
        image = &img;
        pageW = w;
        pageH = h;
        const double s = std::min(double(w) / img.width, double(h) / img.height);
        const double offX = (w - img.width * s) / 2, offY = (h - img.height * s) / 2;
        colMap.assign(w, -1);
        rowMap.assign(h, -1);
        for (uint32_t x = 0; x < w; ++x) {
            const double ix = (x + 0.5 - offX) / s;
            if (ix >= 0 && ix < img.width) colMap[x] = static_cast<int32_t>(ix);
        }
        for (uint32_t y = 0; y < h; ++y) {
            const double iy = (y + 0.5 - offY) / s;
            if (iy >= 0 && iy < img.height) rowMap[y] = static_cast<int32_t>(iy);
        }
    }
    // Page pixel, or null for white paper.
    const uint8_t* PagePixel(int64_t x, int64_t y) const {
        if (x < 0 || y < 0 || x >= pageW || y >= pageH) return nullptr;
        const int32_t ix = colMap[x], iy = rowMap[y];
        if (ix < 0 || iy < 0) return nullptr;
        return &image->rgb[(size_t(iy) * image->width + ix) * 3];
    }

    // Draws the band's (or the whole page's) pixels of one kind into the surface.
    void Paint(SURFOBJ* pso, bool text) const {
        const LONG cx = pso->sizlBitmap.cx, cy = pso->sizlBitmap.cy;
        BYTE* bits = static_cast<BYTE*>(pso->pvBits);
        const bool rgb = pso->iBitmapFormat == BMF_24BPP;
        const size_t stride = rgb ? ((3 * size_t(cx) + 3) / 4) * 4 : ((size_t(cx) + 31) / 32) * 4;
        const int64_t row0 = int64_t(bandIndex) * bandRows;
        for (LONG y = 0; y < cy; ++y) {
            BYTE* line = bits + size_t(y) * stride;
            for (LONG x = 0; x < cx; ++x) {
                // Wide: band (x, y) is page (x, row0 + y); tall: page (W - 1 - y, row0 + x).
                const int64_t px = tall ? int64_t(pageW) - 1 - y : x;
                const int64_t py = tall ? row0 + x : row0 + y;
                const uint8_t* p = PagePixel(px, py);
                if (!p || IsText(p) != text) continue;
                if (rgb) {
                    std::memcpy(line + size_t(x) * 3, p, 3);
                } else {
                    const int lum = (p[0] * 30 + p[1] * 59 + p[2] * 11) / 100;
                    if (lum < vmk::DitherThreshold(LONG(px), LONG(py)))
                        line[x / 8] = static_cast<BYTE>(line[x / 8] & ~(0x80 >> (x % 8)));
                }
            }
        }
    }

    // The bytes where `now` differs from `before`, as runs; runs closer than
    // a few bytes are joined (the bytes between are the same in both).
    static Layer Difference(const std::vector<BYTE>& before, const std::vector<BYTE>& now) {
        constexpr size_t kJoin = 32;
        Layer layer;
        const size_t n = now.size();
        size_t i = 0;
        while (i < n) {
            if (before[i] == now[i]) {
                ++i;
                continue;
            }
            const size_t start = i;
            size_t end = i + 1; // one past the last differing byte
            for (size_t j = end; j < n && j - end < kJoin; ++j)
                if (before[j] != now[j]) end = j + 1;
            layer.runs.emplace_back(static_cast<uint32_t>(start), static_cast<uint32_t>(end - start));
            layer.bytes.insert(layer.bytes.end(), now.begin() + static_cast<ptrdiff_t>(start),
                               now.begin() + static_cast<ptrdiff_t>(end));
            i = end;
        }
        return layer;
    }

    // Draws every band of the page once, on a white surface of the band's
    // geometry, as the hooks would.
    void DrawBandsAhead(const SURFOBJ& band, size_t cbBand) {
        drawn.assign(size_t(bandCount), {});
        SURFOBJ so = band;
        std::vector<BYTE> white(cbBand, 0xFF), afterBlt, afterText;
        for (int k = 0; k < bandCount; ++k) {
            bandIndex = k;
            afterBlt = white;
            so.pvBits = so.pvScan0 = afterBlt.data();
            Paint(&so, false);
            afterText = afterBlt;
            so.pvBits = so.pvScan0 = afterText.data();
            Paint(&so, true);
            drawn[size_t(k)].bitBlt = Difference(white, afterBlt);
            drawn[size_t(k)].textOut = Difference(afterBlt, afterText);
        }
        bandIndex = 0;
    }

    // BitBlt's and TextOut's drawing into the surface.
    void Draw(SURFOBJ* pso, bool text) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!drawn.empty() && bandIndex >= 0 && size_t(bandIndex) < drawn.size()) {
            const DrawnBand& b = drawn[size_t(bandIndex)];
            (text ? b.textOut : b.bitBlt).ApplyTo(static_cast<BYTE*>(pso->pvBits));
        } else {
            Paint(pso, text);
        }
        hostMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
};

Device* DeviceOf(SURFOBJ* pso) {
    return pso ? reinterpret_cast<Device*>(pso->dhpdev) : nullptr;
}

// The universal driver's own entry points, which the plug-in's hooks call.
BOOL UniStartDoc(SURFOBJ*, LPWSTR, DWORD) {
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
    if (Device* d = DeviceOf(pso)) d->bandIndex = 0;
    if (pptl) *pptl = {0, 0};
    return TRUE;
}
BOOL UniNextBand(SURFOBJ* pso, POINTL* pptl) {
    Device* d = DeviceOf(pso);
    if (!d || !pptl) return FALSE;
    ++d->bandIndex;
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
    if (Device* d = DeviceOf(psoTrg)) d->Draw(psoTrg, false);
    return TRUE;
}
BOOL UniTextOut(SURFOBJ* pso, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*,
                MIX) {
    if (Device* d = DeviceOf(pso)) d->Draw(pso, true);
    return TRUE;
}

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

PFN Hook(const DRVENABLEDATA& ded, ULONG index) {
    for (ULONG i = 0; i < ded.c; ++i)
        if (ded.pdrvfn[i].iFunc == index) return ded.pdrvfn[i].pfn;
    return nullptr;
}

} // namespace

bool LoadPageImage(const std::filesystem::path& file, PageImage* image, std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return Fail(error, file.string() + ": cannot be read");
    char magic[8] = {};
    in.read(magic, sizeof magic);
    if (in.gcount() >= 8 && png_sig_cmp(reinterpret_cast<png_const_bytep>(magic), 0, 8) == 0) {
        in.close();
        return LoadPng(file, image, error);
    }
    if (in.gcount() >= 2 && magic[0] == 'P' && magic[1] >= '1' && magic[1] <= '6') {
        in.clear();
        in.seekg(0);
        std::string data((std::istreambuf_iterator<char>(in)), {});
        return LoadPnm(data, file, image, error);
    }
    return Fail(error, file.string() + ": not a PNG or PNM image");
}

bool SavePagePng(const std::filesystem::path& file, const PageImage& image, std::string* error) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&png, file.c_str(), 0, image.rgb.data(), 0, nullptr))
        return Fail(error, file.string() + ": " + png.message);
    return true;
}

bool PagePixels(int16_t paper, int dpi, uint32_t* width, uint32_t* height) {
    for (const Paper& p : kPapers) {
        if (p.code != paper) continue;
        *width = static_cast<uint32_t>((int64_t(p.widthTenthMm) * dpi + 127) / 254);
        *height = static_cast<uint32_t>((int64_t(p.lengthTenthMm) * dpi + 127) / 254);
        return true;
    }
    return false;
}

int BandCount(bool colour, int dpi, int16_t paper) {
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

bool RenderDocument(vmk::unidrv::RenderPlugin& plugin, const std::vector<PageImage>& pages,
                    const RenderOptions& options, const SpoolSink& sink, std::string* error) {
    using vmk::unidrv::HResultText;
    IPrintOemUni* object = plugin.Object();
    if (!object) return Fail(error, "the plug-in is not loaded");
    uint32_t pageW = 0, pageH = 0;
    if (!PagePixels(options.paper, options.dpi, &pageW, &pageH))
        return Fail(error, "paper " + std::to_string(options.paper) + " is not offered");
    if (options.dpi != 300 && options.dpi != 600 && options.dpi != 1200)
        return Fail(error, "resolution must be 300, 600 or 1200 dpi");

    DRVENABLEDATA hooks{};
    HRESULT hr = plugin.EnableDriver(&hooks);
    if (FAILED(hr) || !hooks.pdrvfn) return Fail(error, "EnableDriver failed with " + HResultText(hr));

    auto device = std::make_unique<Device>();
    Device& d = *device;
    d.sink = &sink;
    d.colour = options.colour;
    d.tall = options.shape == BandShape::kTall;
    d.procs.DrvWriteSpoolBuf = &Device::WriteSpoolBuf;
    d.dm.dmSize = sizeof(DEVMODEW);
    d.dm.dmOrientation = DMORIENT_PORTRAIT;
    d.dm.dmPaperSize = options.paper;
    for (const Paper& p : kPapers)
        if (p.code == options.paper) {
            d.dm.dmPaperWidth = static_cast<SHORT>(p.widthTenthMm);
            d.dm.dmPaperLength = static_cast<SHORT>(p.lengthTenthMm);
        }
    d.dm.dmCopies = 1;
    d.dm.dmPrintQuality = static_cast<SHORT>(options.dpi);
    d.dm.dmYResolution = static_cast<SHORT>(options.dpi);
    d.dm.dmColor = options.colour ? DMCOLOR_COLOR : DMCOLOR_MONOCHROME;

    // The private devmode: its size, then the plug-in's defaults.
    vmk::unidrv::DevModeBuffers b;
    b.printer = options.printerHandle;
    b.publicIn = &d.dm;
    hr = plugin.DevMode(OEMDM_SIZE, b);
    if (FAILED(hr) || b.bufSize < sizeof(OEMDEV))
        return Fail(error, "DevMode(size) failed with " + HResultText(hr));
    d.oemdm.assign(b.bufSize, 0);
    b.oemOut = d.oemdm.data();
    b.publicOut = &d.dm;
    hr = plugin.DevMode(OEMDM_DEFAULT, b);
    if (FAILED(hr)) return Fail(error, "DevMode(default) failed with " + HResultText(hr));
    auto* oem = reinterpret_cast<OEMDEV*>(d.oemdm.data());
    oem->PrintQuality = static_cast<SHORT>(options.dpi);
    oem->xResolution = options.dpi == 1200 ? 1 : 0;
    oem->yResolution = static_cast<SHORT>(options.dpi);
    if (options.adjustDevmode) options.adjustDevmode(d.dm, *oem);

    d.devobj.dwSize = sizeof(DEVOBJ);
    d.devobj.hPrinter = options.printerHandle;
    d.devobj.pPublicDM = &d.dm;
    d.devobj.pOEMDM = d.oemdm.data();
    d.devobj.pDrvProcs = &d.procs;

    GDIINFO gdi{};
    gdi.ulHorzRes = pageW;
    gdi.ulVertRes = pageH;
    gdi.ulLogPixelsX = gdi.ulLogPixelsY = static_cast<ULONG>(options.dpi);
    DEVINFO devinfo{};
    DRVENABLEDATA unidrv{};
    unidrv.c = sizeof kUnidrvFunctions / sizeof kUnidrvFunctions[0];
    unidrv.pdrvfn = const_cast<DRVFN*>(kUnidrvFunctions);
    std::u16string printerName = options.printerName;
    PDEVOEM pdevOem = nullptr;
    hr = object->EnablePDEV(&d.devobj, printerName.data(), 0, nullptr, sizeof gdi, &gdi, sizeof devinfo,
                            &devinfo, &unidrv, &pdevOem);
    if (FAILED(hr) || !pdevOem) {
        plugin.DisableDriver();
        return Fail(error, "EnablePDEV failed with " + HResultText(hr));
    }
    d.devobj.pdevOEM = pdevOem;

    auto startDoc = DdiFnCast<PFN_DrvStartDoc>(Hook(hooks, INDEX_DrvStartDoc));
    auto endDoc = DdiFnCast<PFN_DrvEndDoc>(Hook(hooks, INDEX_DrvEndDoc));
    auto startPage = DdiFnCast<PFN_DrvStartPage>(Hook(hooks, INDEX_DrvStartPage));
    auto sendPage = DdiFnCast<PFN_DrvSendPage>(Hook(hooks, INDEX_DrvSendPage));
    auto startBanding = DdiFnCast<PFN_DrvStartBanding>(Hook(hooks, INDEX_DrvStartBanding));
    auto nextBand = DdiFnCast<PFN_DrvNextBand>(Hook(hooks, INDEX_DrvNextBand));
    auto bitBlt = DdiFnCast<PFN_DrvBitBlt>(Hook(hooks, INDEX_DrvBitBlt));
    auto textOut = DdiFnCast<PFN_DrvTextOut>(Hook(hooks, INDEX_DrvTextOut));
    bool ok = startDoc && endDoc && startPage && sendPage && startBanding && nextBand && bitBlt && textOut;
    std::string why = ok ? "" : "the plug-in does not hook the page events";

    SURFOBJ so{};
    so.dhpdev = reinterpret_cast<DHPDEV>(&d.devobj);
    so.iType = STYPE_BITMAP;
    std::vector<BYTE> bits;
    auto surface = [&](LONG cx, LONG cy, ULONG format) {
        so.sizlBitmap = {cx, cy};
        so.iBitmapFormat = format;
        const size_t stride =
            format == BMF_24BPP ? ((3 * size_t(cx) + 3) / 4) * 4 : ((size_t(cx) + 31) / 32) * 4;
        bits.assign(stride * size_t(cy), 0xFF);
        so.pvBits = so.pvScan0 = bits.data();
        so.lDelta = static_cast<LONG>(stride);
        so.cjBits = static_cast<ULONG>(bits.size());
    };

    std::u16string docName = options.documentName;
    if (ok) {
        // The document surface: the first band's (banded) or the page's size.
        d.bandCount = options.banded ? BandCount(options.colour, options.dpi, options.paper) : 1;
        d.bandRows = static_cast<LONG>((pageH + d.bandCount - 1) / d.bandCount);
        const bool rgb = options.banded && options.colour;
        const LONG cx = options.banded ? (d.tall ? d.bandRows : LONG(pageW)) : LONG(pageW);
        const LONG cy = options.banded ? (d.tall ? LONG(pageW) : d.bandRows) : LONG(pageH);
        surface(cx, cy, rgb ? BMF_24BPP : BMF_1BPP);
        if (!startDoc(&so, docName.data(), options.jobId)) ok = false, why = "StartDoc failed";
    }
    using Clock = std::chrono::steady_clock;
    auto msSince = [](Clock::time_point t0) {
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    RenderTimes* times = options.times;
    for (size_t i = 0; ok && i < pages.size(); ++i) {
        d.FitImage(pages[i], pageW, pageH);
        d.bandIndex = 0;
        d.drawn.clear();
        if (!options.banded) { // the whole page is one band of the page's rows
            d.tall = false;
            d.bandRows = static_cast<LONG>(pageH);
        }
        if (options.prerenderBands) {
            const auto t0 = Clock::now();
            d.DrawBandsAhead(so, bits.size());
            if (times) times->prerenderMs += msSince(t0);
        }
        // Every hook of the page is timed, and the host's drawing within them.
        double hookMs = 0;
        d.hostMs = 0;
        auto timed = [&](auto&& call) {
            const auto t0 = Clock::now();
            const auto result = call();
            hookMs += msSince(t0);
            return result;
        };
        if (!timed([&] { return startPage(&so); })) {
            ok = false, why = "StartPage failed";
            break;
        }
        const double startPageMs = hookMs;
        double startBandingMs = 0, finishMs = 0;
        if (!options.banded) {
            std::fill(bits.begin(), bits.end(), 0xFF);
            timed([&] {
                return bitBlt(&so, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, 0xCCCC);
            });
            timed([&] {
                return textOut(&so, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               0x0D0D);
            });
            const double before = hookMs;
            if (!timed([&] { return sendPage(&so); })) ok = false, why = "SendPage failed";
            finishMs = hookMs - before;
        } else {
            POINTL origin{};
            if (!timed([&] { return startBanding(&so, &origin); })) {
                ok = false, why = "StartBanding failed";
                break;
            }
            startBandingMs = hookMs - startPageMs;
            for (int band = 0; band <= d.bandCount; ++band) {
                timed([&] {
                    return bitBlt(&so, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, 0xCCCC);
                });
                timed([&] {
                    return textOut(&so, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, 0x0D0D);
                });
                const double before = hookMs;
                if (!timed([&] { return nextBand(&so, &origin); })) {
                    ok = false, why = "NextBand failed";
                    break;
                }
                if (origin.x == -1 && origin.y == -1) {
                    finishMs = hookMs - before;
                    break;
                }
            }
        }
        if (times) {
            times->hookMs.push_back(hookMs);
            times->hostMs.push_back(d.hostMs);
            times->startPageMs.push_back(startPageMs);
            times->startBandingMs.push_back(startBandingMs);
            times->finishMs.push_back(finishMs);
        }
        if (ok && options.afterPage) options.afterPage();
    }
    d.drawn.clear();
    if (ok && !endDoc(&so, 0)) ok = false, why = "EndDoc failed";
    object->DisablePDEV(&d.devobj);
    plugin.DisableDriver();
    if (!ok) return Fail(error, why);
    return true;
}

} // namespace vmk::print
