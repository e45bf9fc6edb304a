// Banded page assembly: band count, page geometry, page bitmap format, zoom
// step and plane read-back.
#include "banded_page.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "band_separation.h"
#include "devmode/devmode.h"
#include "gdi/bmp_header.h"
#include "jbig_encoder.h"
#include "job_stream.h"
#include "oempdev.h"
#include "page_scaling.h"
#include "trace.h"
#include "watermark.h"
#include "win32/windows.h"

namespace {

// A page taller than this is a malformed band surface, not a page.
constexpr LONG kMaxPageRows = 1 << 18;
constexpr size_t kMaxPlaneBytes = size_t{512} << 20;

static_assert(kPageFileHeaderBytes == vmk::gdi::kBmp1HeaderBytes);

} // namespace

INT BandsPerPage(BOOL bColor, SHORT sPrintQuality, SHORT sPaperCode) {
    if (!bColor) return 3;
    // Only 600 and 1200 dpi have counts of their own; 300 dpi takes 600's.
    const bool b1200 = sPrintQuality == 1200;
    switch (sPaperCode) {
    case DMPAPER_A4:
        return b1200 ? 65 : 17;
    case DMPAPER_B5:
        return b1200 ? 49 : 13;
    case 374: // 16K
        return b1200 ? 56 : 14;
    default:
        return b1200 ? 55 : 14;
    }
}

INT BandsPerPage(SHORT dmColor, SHORT dmPaperSize, const OEMDEV& oemDev) {
    const SHORT sPaper = oemDev.ZoomOptions == 1 ? oemDev.ZoomPaperSize : dmPaperSize;
    return BandsPerPage(dmColor == DMCOLOR_COLOR, oemDev.PrintQuality, sPaper);
}

BOOL GetBandedPageGeometry(LONG cx, LONG cy, INT nBands, PAGEGEOMETRY* pGeometry) {
    BANDPLANE bp{};
    if (!pGeometry || nBands <= 0 || !GetBandPlane(cx, cy, &bp)) return FALSE;
    if (static_cast<int64_t>(bp.lRows) * nBands > kMaxPageRows) return FALSE;
    PAGEGEOMETRY g{};
    g.lWidth = bp.lWidth;
    g.lBandRows = bp.lRows;
    g.nBands = nBands;
    g.lHeight = bp.lRows * nBands;
    g.cjRow = bp.cjRow;
    if (g.PlaneBytes() > kMaxPlaneBytes) return FALSE;
    *pGeometry = g;
    return TRUE;
}

void BuildPageFileHeader(LONG lWidth, LONG lHeight, BYTE abHeader[kPageFileHeaderBytes]) {
    vmk::gdi::WriteBmp1Header(lWidth, lHeight, abHeader);
}

BOOL GetZoomStep(const OEMDEV& oemDev, LONG lWidth, LONG lHeight, ZOOMSTEP* pZoom) {
    if (!pZoom || oemDev.ZoomOptions == 0) return FALSE;
    ZOOMSTEP z{};
    z.lRatio = std::clamp<LONG>(oemDev.ZoomRatio, 50, 200);
    z.bCentring = oemDev.ZoomTo == 0 && oemDev.ZoomLocation != 0;
    z.lZoomWidth = std::min<LONG>(lWidth * z.lRatio / 100, lWidth);
    z.lZoomHeight = (lHeight * z.lRatio / 100 + 7) / 8 * 8;
    if (z.lZoomHeight > lHeight) {
        z.lStartRow = lHeight - lHeight * 100 / z.lRatio;
        z.lZoomHeight = lHeight;
    }
    *pZoom = z;
    return TRUE;
}

void ZoomPagePlane(const BYTE* pPlane, BYTE* pTarget, const PAGEGEOMETRY& page, const ZOOMSTEP& zoom) {
    std::memset(pTarget, 0, page.PlaneBytes());
    const LONG lStart = std::clamp<LONG>(zoom.lStartRow, 0, page.lHeight);
    const LONG ss = static_cast<LONG>(page.cjRow);
    // Only the rows from the start row on are the source: never past the plane.
    Zooming_Page_Ink(pPlane + static_cast<size_t>(lStart) * page.cjRow, page.lWidth, page.lHeight - lStart,
                     ss, pTarget, zoom.lZoomWidth, zoom.lZoomHeight, ss, page.lWidth, page.lHeight,
                     zoom.lRatio, zoom.lRatio, zoom.bCentring, 1);
}

BOOL CompletePagePlane(BYTE* pPlane, size_t cbRead, const PAGEGEOMETRY& page, BOOL bMirror) {
    const size_t cb = page.PlaneBytes();
    if (cbRead < cb) std::memset(pPlane + cbRead, 0, cb - cbRead);
    if (!bMirror) return TRUE;
    std::unique_ptr<BYTE[]> row(new (std::nothrow) BYTE[page.cjRow]);
    if (!row) return FALSE;
    for (LONG r = 0; r < page.lHeight; ++r) {
        BYTE* p = pPlane + static_cast<size_t>(r) * page.cjRow;
        std::memcpy(row.get(), p, page.cjRow);
        MirrorPlaneRow(row.get(), p, page.cjRow, page.lWidth, 0);
    }
    return TRUE;
}

void ClearHiddenWatermarkRows(BYTE* pPlane, const PAGEGEOMETRY& page) {
    const LONG lFirst = std::max<LONG>(0, page.lHeight - kHiddenWatermarkRows);
    std::memset(pPlane + static_cast<size_t>(lFirst) * page.cjRow, 0,
                static_cast<size_t>(page.lHeight - lFirst) * page.cjRow);
}

// ---- The page on the device ---------------------------------------------------

namespace {

// The page's planes held in memory instead of in its page bitmaps: each band
// is separated straight into its place, its bitmap is opened for it as if it
// took the bytes (a band whose bitmap cannot be opened is white), and the
// finish takes the planes from here. Only bands of the page's own geometry go
// there; any other band sends the page back to its bitmaps.
struct PAGEMEMORY {
    BOOL bValid;
    PAGEGEOMETRY page;
    BYTE* apPlane[2];              // TEMPFILE_BLACK_BMP, TEMPFILE_COLOR_BMP (null: no such plane)
    std::vector<BYTE> abStored[2]; // per band: 1 once stored in its bitmap
};

// The band count of each device's current page. A page's bands share one
// surface, whose size does not say which band it holds; the count does.
struct BANDCOUNT {
    const void* pOwner;
    LONG lNext;
    unsigned uAge;
    PAGEMEMORY mem;
};
constexpr size_t kBandCountSlots = 64;
std::mutex g_bandCountLock;
BANDCOUNT g_bandCounts[kBandCountSlots];
unsigned g_uBandCountAge;

// The device's slot, made when missing (the oldest page's slot is reused
// when all are taken). Called with the lock held.
BANDCOUNT& BandCountSlot(const void* pOwner) {
    BANDCOUNT* pFree = nullptr;
    BANDCOUNT* pOldest = &g_bandCounts[0];
    for (BANDCOUNT& c : g_bandCounts) {
        if (c.pOwner == pOwner) return c;
        if (!c.pOwner && !pFree) pFree = &c;
        if (c.uAge < pOldest->uAge) pOldest = &c;
    }
    BANDCOUNT& c = pFree ? *pFree : *pOldest;
    c = BANDCOUNT{pOwner, 0, ++g_uBandCountAge};
    return c;
}

void ForgetBandCount(const void* pOwner) {
    std::lock_guard<std::mutex> lock(g_bandCountLock);
    for (BANDCOUNT& c : g_bandCounts) {
        if (c.pOwner == pOwner) c = BANDCOUNT{};
    }
}

// The device's slot when it has one. Called with the lock held.
BANDCOUNT* FindBandCountSlot(const void* pOwner) {
    for (BANDCOUNT& c : g_bandCounts)
        if (c.pOwner == pOwner) return &c;
    return nullptr;
}

bool SameGeometry(const PAGEGEOMETRY& a, const PAGEGEOMETRY& b) {
    return a.lWidth == b.lWidth && a.lHeight == b.lHeight && a.cjRow == b.cjRow &&
           a.lBandRows == b.lBandRows && a.nBands == b.nBands;
}

bool IsPlaneFile(TEMPFILEKIND eKind) {
    return eKind == TEMPFILE_BLACK_BMP || eKind == TEMPFILE_COLOR_BMP;
}

POEMDEV OemDevOf(PDEVOBJ pdevobj) {
    return pdevobj ? static_cast<POEMDEV>(pdevobj->pOEMDM) : nullptr;
}

bool IsColorPage(PDEVOBJ pdevobj) {
    return pdevobj->pPublicDM && pdevobj->pPublicDM->dmColor == DMCOLOR_COLOR;
}

BOOL WriteAll(HANDLE h, const BYTE* pb, size_t cb) {
    while (cb > 0) {
        const DWORD cbChunk = cb > 0x40000000u ? 0x40000000u : static_cast<DWORD>(cb);
        DWORD cbWritten = 0;
        if (!WriteFile(h, pb, cbChunk, &cbWritten, nullptr) || cbWritten == 0) return FALSE;
        pb += cbWritten;
        cb -= cbWritten;
    }
    return TRUE;
}

// Reads up to cb bytes; returns how many were there.
size_t ReadUpTo(HANDLE h, BYTE* pb, size_t cb) {
    size_t cbDone = 0;
    while (cbDone < cb) {
        const size_t cbLeft = cb - cbDone;
        const DWORD cbChunk = cbLeft > 0x40000000u ? 0x40000000u : static_cast<DWORD>(cbLeft);
        DWORD cbRead = 0;
        if (!ReadFile(h, pb + cbDone, cbChunk, &cbRead, nullptr) || cbRead == 0) break;
        cbDone += cbRead;
    }
    return cbDone;
}

// Stores one band in a page bitmap at its own place: one that could not be
// stored leaves a gap of white rows instead of moving the bands after it.
BOOL WriteBandToFile(PDEVOBJ pdevobj, TEMPFILEKIND eKind, LONG lBandIndex, std::span<const BYTE> plane) {
    const HANDLE h = OpenDeviceTempFile(pdevobj, eKind, GENERIC_READ | GENERIC_WRITE);
    if (h == INVALID_HANDLE_VALUE) return FALSE;
    const int64_t off =
        kPageFileHeaderBytes + static_cast<int64_t>(lBandIndex) * static_cast<int64_t>(plane.size());
    LONG lHigh = static_cast<LONG>(off >> 32);
    SetLastError(NO_ERROR);
    BOOL bOk = SetFilePointer(h, static_cast<LONG>(off & 0xFFFFFFFF), &lHigh, FILE_BEGIN) !=
                   INVALID_SET_FILE_POINTER ||
               GetLastError() == NO_ERROR;
    if (bOk) bOk = WriteAll(h, plane.data(), plane.size());
    CloseHandle(h);
    return bOk;
}

BOOL CreatePageFile(PDEVOBJ pdevobj, TEMPFILEKIND eKind, const BYTE* pHeader) {
    const HANDLE h = CreateDeviceTempFile(pdevobj, eKind);
    if (h == INVALID_HANDLE_VALUE) return FALSE;
    const BOOL bOk = WriteAll(h, pHeader, kPageFileHeaderBytes);
    CloseHandle(h);
    return bOk;
}

// One page plane (S x H bytes) of a page bitmap: the rows the bitmap lacks
// are white, colour planes are mirrored. It is the plane held in memory when
// that holds the bitmap's bands for this page, else the bitmap is read back
// into pReadBuffer (the header passed over: the geometry is the page's own,
// not the file's). Either way the bitmap is opened first, as the page's own
// files must still be there and not taken by anyone else. Null when it
// cannot be opened.
BYTE* LoadPagePlane(PDEVOBJ pdevobj, TEMPFILEKIND eKind, BYTE* pReadBuffer, const PAGEGEOMETRY& page,
                    BOOL bMirror) {
    const HANDLE h = OpenDeviceTempFile(pdevobj, eKind, GENERIC_READ | GENERIC_WRITE);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    BYTE* pPlane = nullptr;
    std::vector<BYTE> abStored;
    {
        std::lock_guard<std::mutex> lock(g_bandCountLock);
        const BANDCOUNT* pSlot = FindBandCountSlot(pdevobj);
        if (pSlot && pSlot->mem.bValid && IsPlaneFile(eKind) && SameGeometry(pSlot->mem.page, page) &&
            pSlot->mem.apPlane[eKind]) {
            pPlane = pSlot->mem.apPlane[eKind];
            abStored = pSlot->mem.abStored[eKind];
        }
    }
    if (!pPlane && !pReadBuffer) {
        CloseHandle(h);
        return nullptr;
    }
    size_t cbRead = 0;
    if (pPlane) {
        // A band that did not reach its bitmap is white there, so here too.
        for (INT k = 0; k < page.nBands; ++k) {
            if (static_cast<size_t>(k) >= abStored.size() || !abStored[static_cast<size_t>(k)])
                std::memset(pPlane + static_cast<size_t>(k) * page.BandBytes(), 0, page.BandBytes());
        }
        cbRead = page.PlaneBytes();
    } else {
        pPlane = pReadBuffer;
        BYTE abHeader[kPageFileHeaderBytes];
        if (ReadUpTo(h, abHeader, sizeof abHeader) == sizeof abHeader) {
            cbRead = ReadUpTo(h, pPlane, page.PlaneBytes());
        }
    }
    CloseHandle(h);
    if (!CompletePagePlane(pPlane, cbRead, page, bMirror)) {
        // No row buffer for the mirror: better a white plane than a mirrored page.
        std::memset(pPlane, 0, page.PlaneBytes());
    }
    return pPlane;
}

// Whether the page's plane of that bitmap is held in memory for this page.
bool HeldInMemory(PDEVOBJ pdevobj, TEMPFILEKIND eKind, const PAGEGEOMETRY& page) {
    std::lock_guard<std::mutex> lock(g_bandCountLock);
    const BANDCOUNT* pSlot = FindBandCountSlot(pdevobj);
    return pSlot && pSlot->mem.bValid && IsPlaneFile(eKind) && pSlot->mem.apPlane[eKind] &&
           SameGeometry(pSlot->mem.page, page);
}

// The colour plane of a page held in memory, made ready (mirrored, a hidden
// watermark's rows cleared) and encoded on a thread of its own while the
// black plane is sent: the records and their order stay those of one thread.
struct COLORPLANEWORK {
    PDEVOBJ pdevobj;
    PAGEGEOMETRY page;
    BOOL bClearHidden;
    BOOL bOpened = FALSE;
    BOOL bEncoded = FALSE;
    std::vector<BYTE> stream;
    void Run() {
        BYTE* pPlane = LoadPagePlane(pdevobj, TEMPFILE_COLOR_BMP, nullptr, page, TRUE);
        if (!pPlane) return;
        bOpened = TRUE;
        if (bClearHidden) ClearHiddenWatermarkRows(pPlane, page);
        bEncoded = EncodeJbigPlane(pPlane, page.lWidth, page.lHeight, &stream);
    }
};

void TraceOpenError() {
    OEMDBG(DBG_ERROR, u"OEMUNI:  (ImageManage) CreatFile Error \r\n");
}

// The zoom step on a page plane: the plane to send from here on, the zoomed
// one or, without a zoom (or memory for it), the page plane itself.
const BYTE* ZoomStep(PDEVOBJ pdevobj, const BYTE* pPlane, const PAGEGEOMETRY& page) {
    ZOOMSTEP zoom{};
    if (!GetZoomStep(*OemDevOf(pdevobj), page.lWidth, page.lHeight, &zoom)) return pPlane;
    BYTE* pZoomed = GetDevicePageBuffer(pdevobj, PAGEBUF_ZOOM_PLANE, page.PlaneBytes());
    if (!pZoomed) {
        OEMDBG(DBG_ERROR, u"ERROR OEMUNI:  (ImageManage) no memory for the zoom.\r\n");
        return pPlane;
    }
    ZoomPagePlane(pPlane, pZoomed, page, zoom);
    return pZoomed;
}

// The page plane of the device (kept from page to page); null, traced, when
// there is no memory for it.
BYTE* PagePlaneOf(PDEVOBJ pdevobj, const PAGEGEOMETRY& page) {
    BYTE* pPlane = GetDevicePageBuffer(pdevobj, PAGEBUF_PAGE_PLANE, page.PlaneBytes());
    if (!pPlane) OEMDBG(DBG_ERROR, u"ERROR OEMUNI:  (ImageManage) no memory for the page.\r\n");
    return pPlane;
}

// The page's geometry from the last band's surface and the band count; FALSE
// (traced) when the device or surface cannot make a page.
BOOL PageOf(SURFOBJ* pso, BOOL bColor, PDEVOBJ* ppdevobj, PAGEGEOMETRY* pPage) {
    const PDEVOBJ pdevobj = DevObjOf(pso);
    *ppdevobj = pdevobj;
    if (!pdevobj || !OemDevOf(pdevobj) || !OemPdev(pdevobj)) {
        OEMDBG(DBG_ERROR, u"ERROR OEMUNI:  (ImageManage) no device.\r\n");
        return FALSE;
    }
    // The monochrome finish counts 3 bands whatever the devmode says.
    const INT nBands = bColor ? BandsPerPage(pdevobj) : BandsPerPage(FALSE, 0, 0);
    if (!GetBandedPageGeometry(pso->sizlBitmap.cx, pso->sizlBitmap.cy, nBands, pPage)) {
        OEMDBG(DBG_ERROR, u"ERROR OEMUNI:  (ImageManage) band of %d x %d makes no page.\r\n",
               static_cast<int>(pso->sizlBitmap.cx), static_cast<int>(pso->sizlBitmap.cy));
        return FALSE;
    }
    return TRUE;
}

} // namespace

INT BandsPerPage(PDEVOBJ pdevobj) {
    const POEMDEV pOemDev = OemDevOf(pdevobj);
    if (!pOemDev || !pdevobj->pPublicDM) return BandsPerPage(FALSE, 0, 0);
    return BandsPerPage(pdevobj->pPublicDM->dmColor, pdevobj->pPublicDM->dmPaperSize, *pOemDev);
}

BOOL StartBandedPage(PDEVOBJ pdevobj, SURFOBJ* pso) {
    if (!pdevobj || !pso) return FALSE;
    {
        std::lock_guard<std::mutex> lock(g_bandCountLock);
        BandCountSlot(pdevobj).lNext = 0;
    }
    PAGEGEOMETRY page{};
    if (!GetBandedPageGeometry(pso->sizlBitmap.cx, pso->sizlBitmap.cy, BandsPerPage(pdevobj), &page)) {
        OEMDBG(DBG_ERROR, u"ERROR OEMUNI:  (StartBanding) band of %d x %d makes no page.\r\n",
               static_cast<int>(pso->sizlBitmap.cx), static_cast<int>(pso->sizlBitmap.cy));
        DeleteDeviceTempFiles(pdevobj);
        return FALSE;
    }
    BYTE abHeader[kPageFileHeaderBytes];
    BuildPageFileHeader(page.lWidth, page.lHeight, abHeader);
    BOOL bOk = CreatePageFile(pdevobj, TEMPFILE_BLACK_BMP, abHeader);
    if (bOk && IsColorPage(pdevobj)) bOk = CreatePageFile(pdevobj, TEMPFILE_COLOR_BMP, abHeader);
    if (!bOk) {
        OEMDBG(DBG_ERROR, u"ERROR OEMUNI:  (StartBanding) page bitmap not made (%d).\r\n",
               static_cast<int>(GetLastError()));
        DeleteDeviceTempFiles(pdevobj);
        return FALSE;
    }
    // The planes in memory beside the bitmaps; without the memory the finish
    // reads the bitmaps.
    PAGEMEMORY mem{};
    mem.page = page;
    mem.apPlane[TEMPFILE_BLACK_BMP] = GetDevicePageBuffer(pdevobj, PAGEBUF_PAGE_PLANE, page.PlaneBytes());
    if (IsColorPage(pdevobj))
        mem.apPlane[TEMPFILE_COLOR_BMP] =
            GetDevicePageBuffer(pdevobj, PAGEBUF_COLOR_PLANE, page.PlaneBytes());
    mem.bValid =
        mem.apPlane[TEMPFILE_BLACK_BMP] && (!IsColorPage(pdevobj) || mem.apPlane[TEMPFILE_COLOR_BMP]);
    try {
        for (auto& stored : mem.abStored) stored.assign(static_cast<size_t>(page.nBands), 0);
    } catch (...) {
        mem.bValid = FALSE;
    }
    std::lock_guard<std::mutex> lock(g_bandCountLock);
    BandCountSlot(pdevobj).mem = std::move(mem);
    return TRUE;
}

LONG TakeBandIndex(PDEVOBJ pdevobj) {
    std::lock_guard<std::mutex> lock(g_bandCountLock);
    return BandCountSlot(pdevobj).lNext++;
}

BYTE* BandPlaneInPage(PDEVOBJ pdevobj, TEMPFILEKIND eKind, LONG lBandIndex, const BANDPLANE& band) {
    if (!IsPlaneFile(eKind) || lBandIndex < 0) return nullptr;
    std::lock_guard<std::mutex> lock(g_bandCountLock);
    const BANDCOUNT* pSlot = FindBandCountSlot(pdevobj);
    if (!pSlot || !pSlot->mem.bValid || !pSlot->mem.apPlane[eKind]) return nullptr;
    const PAGEGEOMETRY& page = pSlot->mem.page;
    if (band.lWidth != page.lWidth || band.lRows != page.lBandRows || band.cjRow != page.cjRow ||
        lBandIndex >= page.nBands)
        return nullptr;
    return pSlot->mem.apPlane[eKind] + static_cast<size_t>(lBandIndex) * page.BandBytes();
}

BOOL WriteBandPlane(PDEVOBJ pdevobj, TEMPFILEKIND eKind, LONG lBandIndex, std::span<const BYTE> plane) {
    if (!IsPlaneFile(eKind)) return WriteBandToFile(pdevobj, eKind, lBandIndex, plane);
    bool bInPage = false;
    bool bFlush = false;
    PAGEMEMORY held{};
    {
        std::lock_guard<std::mutex> lock(g_bandCountLock);
        if (BANDCOUNT* pSlot = FindBandCountSlot(pdevobj); pSlot && pSlot->mem.bValid) {
            const PAGEMEMORY& mem = pSlot->mem;
            const size_t k = static_cast<size_t>(lBandIndex);
            bInPage = lBandIndex >= 0 && k < mem.abStored[eKind].size() && mem.apPlane[eKind] &&
                      plane.data() == mem.apPlane[eKind] + k * mem.page.BandBytes() &&
                      plane.size() == mem.page.BandBytes();
            if (!bInPage) {
                // A band that does not fit the page: from here on the page
                // lives in its bitmaps alone, which get the bands held so far.
                held = mem;
                pSlot->mem.bValid = FALSE;
                bFlush = true;
            }
        }
    }
    if (bFlush) {
        for (INT i = 0; i < 2; ++i) {
            if (!held.apPlane[i]) continue;
            for (size_t k = 0; k < held.abStored[i].size(); ++k) {
                if (!held.abStored[i][k]) continue;
                const std::span<const BYTE> band(held.apPlane[i] + k * held.page.BandBytes(),
                                                 held.page.BandBytes());
                WriteBandToFile(pdevobj, static_cast<TEMPFILEKIND>(i), static_cast<LONG>(k), band);
            }
        }
    }
    if (!bInPage) return WriteBandToFile(pdevobj, eKind, lBandIndex, plane);

    // The band is at its place in memory already. The bitmap is still opened
    // for it, without sharing: a bitmap that someone else holds loses the
    // band, as it would its bytes.
    const HANDLE h = OpenDeviceTempFile(pdevobj, eKind, GENERIC_READ | GENERIC_WRITE);
    const BOOL bOk = h != INVALID_HANDLE_VALUE;
    if (bOk) CloseHandle(h);
    std::lock_guard<std::mutex> lock(g_bandCountLock);
    if (BANDCOUNT* pSlot = FindBandCountSlot(pdevobj); pSlot && pSlot->mem.bValid) {
        const size_t k = static_cast<size_t>(lBandIndex);
        if (k < pSlot->mem.abStored[eKind].size()) pSlot->mem.abStored[eKind][k] = bOk ? 1 : 0;
    }
    return bOk;
}

void EndBandedPage(PDEVOBJ pdevobj) {
    if (!pdevobj) return;
    FreeTextSnapshot(OemPdev(pdevobj));
    DeleteDeviceTempFiles(pdevobj);
    ForgetBandCount(pdevobj);
}

INT ImageManage_Mono(SURFOBJ* pso) {
    PDEVOBJ pdevobj = nullptr;
    PAGEGEOMETRY page{};
    if (!PageOf(pso, FALSE, &pdevobj, &page)) {
        if (pdevobj) EndBandedPage(pdevobj);
        return 0;
    }
    BYTE* pPlane = PagePlaneOf(pdevobj, page);
    if (!pPlane) {
        EndBandedPage(pdevobj);
        return 0;
    }

    SendBandedPageOpening(pdevobj, page.lWidth, page.lHeight);
    pPlane = LoadPagePlane(pdevobj, TEMPFILE_BLACK_BMP, pPlane, page, FALSE);
    if (!pPlane) {
        TraceOpenError();
        EndBandedPage(pdevobj);
        return 0;
    }
    WaterMark_BandedPage(pdevobj, pPlane, page, FALSE);
    SendJbigPlane(pdevobj, JOBPLANE_BLACK, ZoomStep(pdevobj, pPlane, page), page.lWidth, page.lHeight);
    DeleteDeviceTempFile(pdevobj, TEMPFILE_BLACK_BMP);
    SendMonoPageClosing(pdevobj);

    EndBandedPage(pdevobj);
    FinishBandedPage(pdevobj, page.lWidth, page.lHeight);
    return 1;
}

INT ImageManage_Color(SURFOBJ* pso) {
    PDEVOBJ pdevobj = nullptr;
    PAGEGEOMETRY page{};
    if (!PageOf(pso, TRUE, &pdevobj, &page)) {
        if (pdevobj) EndBandedPage(pdevobj);
        return 0;
    }
    BYTE* pPlane = PagePlaneOf(pdevobj, page);
    if (!pPlane) {
        EndBandedPage(pdevobj);
        return 0;
    }

    SendBandedPageOpening(pdevobj, page.lWidth, page.lHeight);
    BYTE* const pReadBuffer = pPlane;
    pPlane = LoadPagePlane(pdevobj, TEMPFILE_BLACK_BMP, pReadBuffer, page, TRUE);
    if (!pPlane) {
        TraceOpenError();
        EndBandedPage(pdevobj);
        return 0;
    }
    const POEMDEV pOemDev = OemDevOf(pdevobj);
    // A hidden watermark's rows carry no colour, on every page; where no bar
    // code can be drawn (a resolution without its geometry) nothing is cleared.
    const BOOL bClearHidden = pOemDev->wm.printing && pOemDev->wm.placement == 1 &&
                              BandedBarCodeGeometry(TRUE, pOemDev->PrintQuality) != nullptr;

    // The colour plane goes to a second thread when it needs nothing of the
    // black plane's buffers: held in memory and not zoomed (the zoom has one
    // output buffer).
    std::optional<COLORPLANEWORK> work;
    std::thread worker;
    ZOOMSTEP zoom{};
    if (HeldInMemory(pdevobj, TEMPFILE_COLOR_BMP, page) &&
        !GetZoomStep(*pOemDev, page.lWidth, page.lHeight, &zoom)) {
        work.emplace(COLORPLANEWORK{pdevobj, page, bClearHidden});
        try {
            worker = std::thread([&work] { work->Run(); });
        } catch (...) {
            work.reset(); // no thread: the colour plane follows on this one
        }
    }

    WaterMark_BandedPage(pdevobj, pPlane, page, TRUE);
    SendJbigPlane(pdevobj, JOBPLANE_BLACK, ZoomStep(pdevobj, pPlane, page), page.lWidth, page.lHeight);
    SendColorPageEndOfPlane(pdevobj);
    DeleteDeviceTempFile(pdevobj, TEMPFILE_BLACK_BMP);

    if (work) {
        worker.join();
        if (!work->bOpened) {
            TraceOpenError();
            EndBandedPage(pdevobj);
            return 0;
        }
        if (work->bEncoded) {
            SendPlaneStream(pdevobj, JOBPLANE_COLOR, work->stream);
        } else if (DebugLevel <= DBG_ERROR) {
            UniTraceA("ERROR OEMUNI:  (SendJbigPlane) plane %d of %d x %d not encoded, no payload sent\r\n",
                      static_cast<int>(JOBPLANE_COLOR), static_cast<int>(page.lWidth),
                      static_cast<int>(page.lHeight));
        }
    } else {
        // Read back, the black plane's buffer takes the colour plane.
        pPlane = LoadPagePlane(pdevobj, TEMPFILE_COLOR_BMP, pReadBuffer, page, TRUE);
        if (!pPlane) {
            TraceOpenError();
            EndBandedPage(pdevobj);
            return 0;
        }
        if (bClearHidden) ClearHiddenWatermarkRows(pPlane, page);
        SendJbigPlane(pdevobj, JOBPLANE_COLOR, ZoomStep(pdevobj, pPlane, page), page.lWidth, page.lHeight);
    }
    SendColorPageClosing(pdevobj);

    EndBandedPage(pdevobj);
    FinishBandedPage(pdevobj, page.lWidth, page.lHeight);
    return 1;
}
