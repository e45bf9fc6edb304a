// The band capture of OEMNextBand: the device's band separated into its
// planes, straight into the page held in memory where it can be, and stored
// in the page bitmaps at the band's place.
#include "band_capture.h"

#include <algorithm>
#include <span>

#include "band_separation.h"
#include "banded_page.h"
#include "devmode/devmode.h"
#include "jobstate.h"
#include "oempdev.h"
#include "temp_files.h"
#include "trace.h"
#include "win32/windows.h"

namespace {

// The contrast curve of the job's exponent, made once per exponent.
const BYTE* ContrastCurve(double dGamma) {
    thread_local double dCurveGamma = 0.0;
    thread_local bool bCurveMade = false;
    thread_local BYTE abCurve[256];
    if (!bCurveMade || dCurveGamma != dGamma) {
        BuildContrastTable(dGamma, abCurve);
        dCurveGamma = dGamma;
        bCurveMade = true;
    }
    return abCurve;
}

// The band's device and its place in the page; FALSE (traced) for a surface
// that cannot be a band of this page: the band is dropped, its index used.
BOOL BandOf(SURFOBJ* pso, BOOL bColor, PDEVOBJ* ppdevobj, LONG* plBandIndex, BANDPLANE* pPlane) {
    if (!pso) {
        OEMDBG(DBG_ERROR, u"OEMUNI:  (SaveColorBmp) pso = NULL \r\n");
        return FALSE;
    }
    const PDEVOBJ pdevobj = DevObjOf(pso);
    if (!pdevobj || !pdevobj->pOEMDM || !OemPdev(pdevobj)) {
        OEMDBG(DBG_ERROR, u"ERROR OEMUNI:  (SaveColorBmp) no device.\r\n");
        return FALSE;
    }
    *ppdevobj = pdevobj;
    *plBandIndex = TakeBandIndex(pdevobj);
    const LONG cx = pso->sizlBitmap.cx, cy = pso->sizlBitmap.cy;
    PAGEGEOMETRY page{};
    const INT nBands = bColor ? BandsPerPage(pdevobj) : BandsPerPage(FALSE, 0, 0);
    if (!GetBandPlane(cx, cy, pPlane) || !GetBandedPageGeometry(cx, cy, nBands, &page)) {
        OEMDBG(DBG_ERROR, u"ERROR OEMUNI:  (SaveColorBmp) band of %d x %d dropped.\r\n", static_cast<int>(cx),
               static_cast<int>(cy));
        return FALSE;
    }
    if (*plBandIndex >= page.nBands) {
        // The page has all its rows: the page finish would not read this band.
        OEMDBG(DBG_WARNING, u"OEMUNI:  (SaveColorBmp) band %d beyond the page's %d.\r\n",
               static_cast<int>(*plBandIndex), static_cast<int>(page.nBands));
        return FALSE;
    }
    const size_t cjBand =
        static_cast<size_t>(bColor ? ColorBandRowBytes(cx) : MonoBandRowBytes(cx)) * static_cast<size_t>(cy);
    const ULONG iFormat = bColor ? BMF_24BPP : BMF_1BPP;
    if (!pso->pvBits || pso->iBitmapFormat != iFormat || pso->cjBits < cjBand) {
        OEMDBG(DBG_ERROR, u"ERROR OEMUNI:  (SaveColorBmp) band surface of format %d, %d bytes dropped.\r\n",
               static_cast<int>(pso->iBitmapFormat), static_cast<int>(pso->cjBits));
        return FALSE;
    }
    return TRUE;
}

void TraceStoreError(LONG lBandIndex) {
    OEMDBG(DBG_ERROR, u"ERROR OEMUNI:  (SaveColorBmp) band %d not stored (%d).\r\n",
           static_cast<int>(lBandIndex), static_cast<int>(GetLastError()));
}

} // namespace

void SaveColorBmp_Mono(SURFOBJ* pso) {
    PDEVOBJ pdevobj = nullptr;
    LONG lBand = 0;
    BANDPLANE bp{};
    if (!BandOf(pso, FALSE, &pdevobj, &lBand, &bp)) return;
    const LONG cx = pso->sizlBitmap.cx, cy = pso->sizlBitmap.cy;
    // Straight into the page held in memory, where the band fits it.
    BYTE* pPlane = BandPlaneInPage(pdevobj, TEMPFILE_BLACK_BMP, lBand, bp);
    if (!pPlane) pPlane = GetDevicePageBuffer(pdevobj, PAGEBUF_BAND_PLANES, bp.Bytes());
    if (!pPlane) {
        OEMDBG(DBG_ERROR, u"ERROR OEMUNI:  (SaveColorBmp) no memory for band %d.\r\n",
               static_cast<int>(lBand));
        return;
    }
    const std::span<const BYTE> band(static_cast<const BYTE*>(pso->pvBits), pso->cjBits);
    const POEMDEV pOemDev = static_cast<POEMDEV>(pdevobj->pOEMDM);
    const std::span<BYTE> plane(pPlane, bp.Bytes());
    SeparateMonoBand(band, cx, cy, pOemDev->Brightness, plane);
    if (!WriteBandPlane(pdevobj, TEMPFILE_BLACK_BMP, lBand, plane)) TraceStoreError(lBand);
}

void SaveColorBmp_Color(SURFOBJ* pso) {
    PDEVOBJ pdevobj = nullptr;
    LONG lBand = 0;
    BANDPLANE bp{};
    const BOOL bBand = BandOf(pso, TRUE, &pdevobj, &lBand, &bp);
    const POEMPDEV poempdev = OemPdev(pdevobj);
    if (bBand) {
        const LONG cx = pso->sizlBitmap.cx, cy = pso->sizlBitmap.cy;
        // Straight into the page held in memory, where the band fits it.
        BYTE* pBlack = BandPlaneInPage(pdevobj, TEMPFILE_BLACK_BMP, lBand, bp);
        BYTE* pColor = BandPlaneInPage(pdevobj, TEMPFILE_COLOR_BMP, lBand, bp);
        if (!pBlack || !pColor) {
            pBlack = GetDevicePageBuffer(pdevobj, PAGEBUF_BAND_PLANES, 2 * bp.Bytes());
            pColor = pBlack ? pBlack + bp.Bytes() : nullptr;
        }
        if (pBlack) {
            const std::span<BYTE> black(pBlack, bp.Bytes());
            const std::span<BYTE> color(pColor, bp.Bytes());
            const POEMDEV pOemDev = static_cast<POEMDEV>(pdevobj->pOEMDM);
            const COLORSEPARATION sep{pOemDev->ColorMode, pOemDev->ContrastOn
                                                              ? ContrastCurve(poempdev->Job.ContrastGamma)
                                                              : nullptr};
            // The snapshot holds at most TEXT_SNAPSHOT_BYTES of the band.
            const std::span<const BYTE> band(static_cast<const BYTE*>(pso->pvBits), pso->cjBits);
            std::span<const BYTE> snapshot;
            if (poempdev->TextDrawn && poempdev->TextSnapshot) {
                if (poempdev->pvTextPending == pso->pvBits) {
                    // Nothing was drawn after the last text: the snapshot
                    // would be the band itself.
                    snapshot = band.first(std::min<size_t>(band.size(), TEXT_SNAPSHOT_BYTES));
                } else {
                    TakeTextSnapshot(poempdev);
                    snapshot = std::span<const BYTE>(poempdev->TextSnapshot, TEXT_SNAPSHOT_BYTES);
                }
            }
            if (SeparateColorBand(band, cx, cy, sep, snapshot, black, color)) {
                if (!WriteBandPlane(pdevobj, TEMPFILE_COLOR_BMP, lBand, color)) TraceStoreError(lBand);
                if (!WriteBandPlane(pdevobj, TEMPFILE_BLACK_BMP, lBand, black)) TraceStoreError(lBand);
            }
        } else {
            OEMDBG(DBG_ERROR, u"ERROR OEMUNI:  (SaveColorBmp) no memory for band %d.\r\n",
                   static_cast<int>(lBand));
        }
    }
    if (poempdev) poempdev->TextDrawn = 0;
}
