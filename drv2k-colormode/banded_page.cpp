// Banded page assembly: band count, page geometry, page bitmap format, zoom
// step and plane read-back.
#include "banded_page.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "band_separation.h"
#include "devmode/devmode.h"
#include "job_stream.h"
#include "oempdev.h"
#include "page_scaling.h"
#include "trace.h"
#include "win32/windows.h"

namespace {

// A page taller than this is a malformed band surface, not a page.
constexpr LONG kMaxPageRows = 1 << 18;
constexpr size_t kMaxPlaneBytes = size_t{512} << 20;

void PutWord(BYTE* p, WORD v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}
void PutDword(BYTE* p, DWORD v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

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
    std::memset(abHeader, 0, kPageFileHeaderBytes);
    const DWORD cjImage = PlaneRowBytes(lWidth) * static_cast<DWORD>(lHeight);
    abHeader[0] = 'B';
    abHeader[1] = 'M';
    PutDword(abHeader + 2, cjImage + kPageFileHeaderBytes); // bfSize
    PutDword(abHeader + 10, kPageFileHeaderBytes);          // bfOffBits
    PutDword(abHeader + 14, 40);                            // biSize
    PutDword(abHeader + 18, static_cast<DWORD>(lWidth));
    PutDword(abHeader + 22, static_cast<DWORD>(lHeight));
    PutWord(abHeader + 26, 1);           // biPlanes
    PutWord(abHeader + 28, 1);           // biBitCount
    PutDword(abHeader + 54, 0x00FFFFFF); // palette: 0 white, 1 black
    PutDword(abHeader + 58, 0x00000000);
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

// The band count of each device's current page. A page's bands share one
// surface, whose size does not say which band it holds; the count does.
struct BANDCOUNT {
    const void* pOwner;
    LONG lNext;
    unsigned uAge;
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

BOOL CreatePageFile(PDEVOBJ pdevobj, TEMPFILEKIND eKind, const BYTE* pHeader) {
    const HANDLE h = CreateDeviceTempFile(pdevobj, eKind);
    if (h == INVALID_HANDLE_VALUE) return FALSE;
    const BOOL bOk = WriteAll(h, pHeader, kPageFileHeaderBytes);
    CloseHandle(h);
    return bOk;
}

// Reads one page bitmap back into pPlane (S x H bytes): the header is passed
// over (the geometry is the page's own, not the file's), the rows the file
// lacks are white, colour planes are mirrored. FALSE when the file cannot be
// opened.
BOOL ReadPageFile(PDEVOBJ pdevobj, TEMPFILEKIND eKind, BYTE* pPlane, const PAGEGEOMETRY& page, BOOL bMirror) {
    const HANDLE h = OpenDeviceTempFile(pdevobj, eKind, GENERIC_READ | GENERIC_WRITE);
    if (h == INVALID_HANDLE_VALUE) return FALSE;
    BYTE abHeader[kPageFileHeaderBytes];
    size_t cbRead = 0;
    if (ReadUpTo(h, abHeader, sizeof abHeader) == sizeof abHeader) {
        cbRead = ReadUpTo(h, pPlane, page.PlaneBytes());
    }
    CloseHandle(h);
    if (!CompletePagePlane(pPlane, cbRead, page, bMirror)) {
        // No row buffer for the mirror: better a white plane than a mirrored page.
        std::memset(pPlane, 0, page.PlaneBytes());
    }
    return TRUE;
}

void TraceOpenError() {
    OEMDBG(DBG_ERROR, u"OEMUNI:  (ImageManage) CreatFile Error \r\n");
}

// The zoom step on a page plane; the zoomed plane replaces it. Without memory
// for the zoom the page goes out unzoomed.
void ZoomStep(PDEVOBJ pdevobj, std::unique_ptr<BYTE[]>& plane, const PAGEGEOMETRY& page) {
    ZOOMSTEP zoom{};
    if (!GetZoomStep(*OemDevOf(pdevobj), page.lWidth, page.lHeight, &zoom)) return;
    std::unique_ptr<BYTE[]> zoomed(new (std::nothrow) BYTE[page.PlaneBytes()]);
    if (!zoomed) {
        OEMDBG(DBG_ERROR, u"ERROR OEMUNI:  (ImageManage) no memory for the zoom.\r\n");
        return;
    }
    ZoomPagePlane(plane.get(), zoomed.get(), page, zoom);
    plane = std::move(zoomed);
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
    }
    return bOk;
}

LONG TakeBandIndex(PDEVOBJ pdevobj) {
    std::lock_guard<std::mutex> lock(g_bandCountLock);
    return BandCountSlot(pdevobj).lNext++;
}

BOOL WriteBandPlane(PDEVOBJ pdevobj, TEMPFILEKIND eKind, LONG lBandIndex, std::span<const BYTE> plane) {
    const HANDLE h = OpenDeviceTempFile(pdevobj, eKind, GENERIC_READ | GENERIC_WRITE);
    if (h == INVALID_HANDLE_VALUE) return FALSE;
    // Each band at its own place: one that could not be stored leaves a gap
    // of white rows instead of moving the bands after it.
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
    std::unique_ptr<BYTE[]> plane(new (std::nothrow) BYTE[page.PlaneBytes()]);
    if (!plane) {
        OEMDBG(DBG_ERROR, u"ERROR OEMUNI:  (ImageManage) no memory for the page.\r\n");
        EndBandedPage(pdevobj);
        return 0;
    }

    SendBandedPageOpening(pdevobj, page.lWidth, page.lHeight);
    if (!ReadPageFile(pdevobj, TEMPFILE_BLACK_BMP, plane.get(), page, FALSE)) {
        TraceOpenError();
        EndBandedPage(pdevobj);
        return 0;
    }
    WaterMark_BandedPage(pdevobj, plane.get(), page, FALSE);
    ZoomStep(pdevobj, plane, page);
    SendJbigPlane(pdevobj, JOBPLANE_BLACK, plane.get(), page.lWidth, page.lHeight);
    DeleteDeviceTempFile(pdevobj, TEMPFILE_BLACK_BMP);
    SendMonoPageClosing(pdevobj);

    plane.reset();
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
    std::unique_ptr<BYTE[]> plane(new (std::nothrow) BYTE[page.PlaneBytes()]);
    if (!plane) {
        OEMDBG(DBG_ERROR, u"ERROR OEMUNI:  (ImageManage) no memory for the page.\r\n");
        EndBandedPage(pdevobj);
        return 0;
    }

    SendBandedPageOpening(pdevobj, page.lWidth, page.lHeight);
    if (!ReadPageFile(pdevobj, TEMPFILE_BLACK_BMP, plane.get(), page, TRUE)) {
        TraceOpenError();
        EndBandedPage(pdevobj);
        return 0;
    }
    WaterMark_BandedPage(pdevobj, plane.get(), page, TRUE);
    ZoomStep(pdevobj, plane, page);
    SendJbigPlane(pdevobj, JOBPLANE_BLACK, plane.get(), page.lWidth, page.lHeight);
    SendColorPageEndOfPlane(pdevobj);
    DeleteDeviceTempFile(pdevobj, TEMPFILE_BLACK_BMP);

    // The black plane's buffer takes the colour plane.
    if (!ReadPageFile(pdevobj, TEMPFILE_COLOR_BMP, plane.get(), page, TRUE)) {
        TraceOpenError();
        EndBandedPage(pdevobj);
        return 0;
    }
    const POEMDEV pOemDev = OemDevOf(pdevobj);
    if (pOemDev->wm.printing && pOemDev->wm.placement == 1) {
        // A hidden watermark's rows carry no colour, on every page.
        ClearHiddenWatermarkRows(plane.get(), page);
    }
    ZoomStep(pdevobj, plane, page);
    SendJbigPlane(pdevobj, JOBPLANE_COLOR, plane.get(), page.lWidth, page.lHeight);
    SendColorPageClosing(pdevobj);

    plane.reset();
    EndBandedPage(pdevobj);
    FinishBandedPage(pdevobj, page.lWidth, page.lHeight);
    return 1;
}
