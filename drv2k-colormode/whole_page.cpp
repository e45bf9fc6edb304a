// The whole-page path: the surface prepared, copied onto a page of the
// paper's size, zoomed, thinned, turned and cut into poster tiles; each page
// watermarked and JBIG-encoded in memory, posters written tile by tile.
#include "whole_page.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "band_separation.h"
#include "devmode/devmode.h"
#include "devmode/paper.h"
#include "gdi/bmp_header.h"
#include "jbig_encoder.h"
#include "job_stream.h"
#include "oempdev.h"
#include "page_scaling.h"
#include "page_transforms.h"
#include "trace.h"
#include "watermark.h"

namespace {

constexpr DWORD kHeaderBytes = sizeof(PAGEFILEHEADER) + sizeof(PAGEINFOHEADER) + sizeof(PAGEPALETTE);
constexpr DWORD kHeaderBytes24 = sizeof(PAGEFILEHEADER) + sizeof(PAGEINFOHEADER);
static_assert(kHeaderBytes == vmk::gdi::kBmp1HeaderBytes);

const OEMDEV* OemDevOf(SURFOBJ* pso) {
    const PDEVOBJ pdevobj = DevObjOf(pso);
    return pdevobj != nullptr ? static_cast<const OEMDEV*>(pdevobj->pOEMDM) : nullptr;
}
const DEVMODEW* PublicDmOf(SURFOBJ* pso) {
    const PDEVOBJ pdevobj = DevObjOf(pso);
    return pdevobj != nullptr ? pdevobj->pPublicDM : nullptr;
}

DWORD Saturated(uint64_t v) {
    return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(v);
}

WHOLEPAGESIZE SizeOf(LONG lWidth, LONG lHeight) {
    WHOLEPAGESIZE s;
    s.lWidth = lWidth;
    s.lHeight = lHeight;
    s.cjRow = lWidth > 0 ? PlaneRowBytes(lWidth) : 0;
    return s;
}

// A page buffer, left as it comes (for pages written whole next); null when
// out of memory.
std::unique_ptr<BYTE[]> AllocPage(size_t cb) {
    return std::unique_ptr<BYTE[]>(new (std::nothrow) BYTE[cb == 0 ? 1 : cb]);
}
// A page buffer filled with one byte.
std::unique_ptr<BYTE[]> NewPage(size_t cb, BYTE bFill) {
    std::unique_ptr<BYTE[]> p = AllocPage(cb);
    if (p) std::memset(p.get(), bFill, cb);
    return p;
}

bool SameSize(const WHOLEPAGESIZE& a, const WHOLEPAGESIZE& b) {
    return a.lWidth == b.lWidth && a.lHeight == b.lHeight && a.cjRow == b.cjRow;
}

// The 180-degree turn of a page onto itself (the result of Rotate_180_do onto
// a page of the same size): rows swap ends, each mirrored over the width.
BOOL TurnPage180(BYTE* pPage, const WHOLEPAGESIZE& size) {
    const DWORD cj = size.cjRow;
    std::unique_ptr<BYTE[]> rows(new (std::nothrow) BYTE[2 * static_cast<size_t>(cj)]);
    if (!rows) return FALSE;
    BYTE* a = rows.get();
    BYTE* b = rows.get() + cj;
    for (LONG i = 0, j = size.lHeight - 1; i <= j; ++i, --j) {
        BYTE* pI = pPage + static_cast<size_t>(i) * cj;
        BYTE* pJ = pPage + static_cast<size_t>(j) * cj;
        MirrorPlaneRow(pI, a, cj, size.lWidth, 0xFF);
        if (i == j) {
            std::memcpy(pI, a, cj);
            break;
        }
        MirrorPlaneRow(pJ, b, cj, size.lWidth, 0xFF);
        std::memcpy(pI, b, cj);
        std::memcpy(pJ, a, cj);
    }
    return TRUE;
}

// The dilation of the monochrome band, on the surface's rows as they are (1 =
// white), for the whole page: row buffers white once for the page, the carry
// white at each row's start, the result not inverted, and a byte whose result
// is all toner keeping its old value.
void ThickenSurface(BYTE* pBits, DWORD cjRow, LONG lRows, INT iBrightness) {
    if (iBrightness != 1 && iBrightness != 2) return;
    std::unique_ptr<BYTE[]> prev(new (std::nothrow) BYTE[2 * static_cast<size_t>(cjRow)]);
    if (!prev) {
        OEMDBG(DBG_ERROR,
               u"ERROR OEMUNI:  (Save_Bitmap2) no memory for the brightness, page not thickened\r\n");
        return;
    }
    BYTE* p1 = prev.get();
    BYTE* p2 = prev.get() + cjRow;
    std::memset(prev.get(), 0xFF, 2 * static_cast<size_t>(cjRow));
    for (LONG y = 0; y < lRows; ++y) {
        BYTE* pRow = pBits + static_cast<size_t>(y) * cjRow;
        BYTE k = 0xFF;
        for (DWORD i = 0; i < cjRow; ++i) {
            const BYTE b = pRow[i];
            BYTE t;
            if (iBrightness == 1) {
                t = static_cast<BYTE>(b & k & ((b >> 1) | 0x80) & p1[i]);
                p1[i] = b;
                k = (b & 1) ? 0xFF : 0x7F;
            } else {
                t = static_cast<BYTE>(b & k & ((b >> 1) | 0x80) & ((b >> 2) | 0xC0) & p2[i] & p1[i] &
                                      ((p1[i] >> 1) | 0x80));
                p2[i] = p1[i];
                p1[i] = b;
                static const BYTE kCarry[4] = {0x3F, 0x7F, 0x3F, 0xFF};
                k = kCarry[b & 3];
            }
            if (t != 0) pRow[i] = t;
        }
    }
}

// The zoom of ImageProcessing between a source and a target page.
struct WHOLEZOOM {
    LONG lRatio;
    BOOL bCentring;
    LONG lZoomWidth;
    LONG lZoomHeight;
    LONG lStartRow;
};
WHOLEZOOM ZoomOf(const OEMDEV& oemDev, const WHOLEPAGESIZE& src, const WHOLEPAGESIZE& dst) {
    WHOLEZOOM z{};
    const int64_t base =
        std::min(int64_t{dst.lWidth} * 100 / src.lWidth, int64_t{dst.lHeight} * 100 / src.lHeight);
    int64_t r = oemDev.ZoomRatio;
    if (oemDev.ZoomTo == 0) {
        z.bCentring = oemDev.ZoomLocation != 0;
        r = std::min(r, base);
    }
    r = std::clamp<int64_t>(r, 50, 200);
    z.lRatio = static_cast<LONG>(r);
    z.lZoomWidth = static_cast<LONG>(std::min<int64_t>(int64_t{src.lWidth} * r / 100, dst.lWidth));
    int64_t h = (int64_t{src.lHeight} * r / 100 + 7) / 8 * 8;
    if (h > dst.lHeight) {
        z.lStartRow = static_cast<LONG>(src.lHeight - int64_t{src.lHeight} * 100 / r);
        h = dst.lHeight;
    }
    z.lZoomHeight = static_cast<LONG>(h);
    return z;
}

// Reverses the page's rows and inverts every byte, in place: the working
// page (1 = white, rows reversed) becomes the encoded plane.
void InvertAndReverseRows(BYTE* pPage, DWORD cjRow, LONG lHeight) {
    for (LONG i = 0, j = lHeight - 1; i <= j; ++i, --j) {
        BYTE* a = pPage + static_cast<size_t>(i) * cjRow;
        BYTE* b = pPage + static_cast<size_t>(j) * cjRow;
        if (i == j) {
            for (DWORD n = 0; n < cjRow; ++n) a[n] = static_cast<BYTE>(~a[n]);
            break;
        }
        for (DWORD n = 0; n < cjRow; ++n) {
            const BYTE t = a[n];
            a[n] = static_cast<BYTE>(~b[n]);
            b[n] = static_cast<BYTE>(~t);
        }
    }
}

} // namespace

SHORT WholePageResolution(SHORT sDpi) {
    return sDpi == 300 || sDpi == 600 || sDpi == 1200 ? sDpi : 600;
}

BOOL GetWholePageSize(const DEVMODEW* pPublicDM, SHORT sPaperCode, WHOLEPAGESIZE* pSize) {
    if (pPublicDM == nullptr || pSize == nullptr || sPaperCode < 0 || sPaperCode > PAPER_USER_DEFINED)
        return FALSE;
    const LONG lDpiX = WholePageResolution(pPublicDM->dmPrintQuality);
    const LONG lDpiY = WholePageResolution(pPublicDM->dmYResolution);
    LONG lWidth = 0;
    LONG lHeight = 0;
    if (sPaperCode >= PAPER_FIRST_FREE_ROW) {
        // Sizes from the DEVMODE are the application's: held to what the printer takes.
        const LONG lPaperW = std::clamp<LONG>(pPublicDM->dmPaperWidth, kUserSizeMinWidth, kUserSizeMaxWidth);
        const LONG lPaperL =
            std::clamp<LONG>(pPublicDM->dmPaperLength, kUserSizeMinLength, kUserSizeMaxLength);
        lWidth = (lPaperW - 100) * lDpiX / 254;
        lHeight = (lPaperL - 100) * lDpiY / 254;
    } else {
        const PRINTABLESIZE& ps = PrintableSizeTable[sPaperCode];
        lWidth = ps.wWidth / (1200 / lDpiX);
        lHeight = ps.wLength / (1200 / lDpiY);
    }
    if (lWidth <= 0 || lHeight <= 0) return FALSE;
    *pSize = SizeOf(lWidth, lHeight);
    return TRUE;
}

PBYTE Save_Bitmap2(SURFOBJ* pso, PAGEFILEHEADER* pFileHeader, PAGEINFOHEADER* pInfoHeader,
                   PAGEPALETTE* pPalette) {
    if (pso == nullptr || pFileHeader == nullptr || pInfoHeader == nullptr || pPalette == nullptr)
        return nullptr;
    if (pso->iType != STYPE_BITMAP) {
        VERBOSE(u"OEMUNI:  pso->iType != STYPE_BITMAP");
        return nullptr;
    }
    const LONG cx = pso->sizlBitmap.cx;
    const LONG cy = pso->sizlBitmap.cy;
    *pFileHeader = PAGEFILEHEADER{vmk::gdi::kBmpSignature, 0, 0, 0, 0};
    *pInfoHeader = PAGEINFOHEADER{sizeof(PAGEINFOHEADER), cx, cy, 1, 0, 0, 0, 0, 0, 0, 0};
    const uint64_t ucx = cx > 0 ? static_cast<uint64_t>(cx) : 0;
    const uint64_t ucy = cy > 0 ? static_cast<uint64_t>(cy) : 0;

    if (pso->iBitmapFormat == BMF_24BPP) {
        const uint64_t cbImage = ucy * ((3 * ucx + 3) / 4) * 4;
        pFileHeader->bfOffBits = kHeaderBytes24;
        pFileHeader->bfSize = Saturated(cbImage + kHeaderBytes24);
        pInfoHeader->biSizeImage = Saturated(cbImage);
        pInfoHeader->biBitCount = 24;
        return nullptr;
    }
    if (pso->iBitmapFormat != BMF_1BPP) return nullptr;

    const uint64_t cjRow = (ucx + 31) / 32 * 4;
    pFileHeader->bfOffBits = kHeaderBytes;
    pFileHeader->bfSize = Saturated(cjRow * ucy + kHeaderBytes);
    pInfoHeader->biSizeImage = Saturated(cjRow * ucy);
    pInfoHeader->biBitCount = 1;
    pInfoHeader->biClrUsed = 2;
    pInfoHeader->biClrImportant = 2;
    *pPalette = PAGEPALETTE{{0x00FFFFFF, 0}};
    if (pso->pvBits == nullptr || cx <= 0 || cy <= 0 || cx > kJbigMaxPlaneSide) return nullptr;

    // Only the rows the surface really holds are touched.
    BYTE* pBits = static_cast<BYTE*>(pso->pvBits);
    const LONG lRows = static_cast<LONG>(std::min<uint64_t>(ucy, pso->cjBits / cjRow));
    const OEMDEV* pOemDev = OemDevOf(pso);
    ThickenSurface(pBits, static_cast<DWORD>(cjRow), lRows, pOemDev != nullptr ? pOemDev->Brightness : 0);
    std::unique_ptr<BYTE[]> row(new (std::nothrow) BYTE[cjRow]);
    if (!row) {
        OEMDBG(DBG_ERROR, u"ERROR OEMUNI:  (Save_Bitmap2) no memory for a row\r\n");
        return nullptr;
    }
    for (LONG y = 0; y < lRows; ++y) {
        BYTE* pRow = pBits + static_cast<size_t>(y) * cjRow;
        std::memcpy(row.get(), pRow, cjRow);
        MirrorPlaneRow(row.get(), pRow, static_cast<DWORD>(cjRow), cx, 0xFF);
    }
    return pBits;
}

BOOL LoadImageDst(SURFOBJ* pso, SHORT sPaperCode, WHOLEPAGESIZE* pSize) {
    return GetWholePageSize(PublicDmOf(pso), sPaperCode, pSize);
}

BOOL LoadBitmapImage(SURFOBJ* pso, SHORT sPaperCode, const PAGEINFOHEADER& infoHeader, const BYTE* pBits,
                     WHOLEPAGE* pPage) {
    WHOLEPAGESIZE page;
    if (pso == nullptr || pBits == nullptr || pPage == nullptr ||
        !GetWholePageSize(PublicDmOf(pso), sPaperCode, &page))
        return FALSE;
    const LONG bw = infoHeader.biWidth;
    if (bw <= 0 || bw > kJbigMaxPlaneSide || infoHeader.biHeight <= 0) return FALSE;
    const DWORD bS = PlaneRowBytes(bw);
    // The surface holds at most cjBits bytes, whatever the header says.
    const LONG b =
        static_cast<LONG>(std::min<uint64_t>(static_cast<uint64_t>(infoHeader.biHeight), pso->cjBits / bS));
    if (b <= 0) return FALSE;

    std::unique_ptr<BYTE[]> pOne = AllocPage(page.Bytes());
    if (!pOne) {
        VERBOSE(u"OEMUNI:  hOne is NULL\r\n");
        return FALSE;
    }
    const DEVMODEW* pdm = PublicDmOf(pso);
    const bool bLandscape = pdm->dmOrientation == DMORIENT_LANDSCAPE;
    // Landscape pages are copied onto a page of their own shape, then turned.
    WHOLEPAGESIZE target = page;
    std::unique_ptr<BYTE[]> pTemp;
    if (bLandscape) {
        target = SizeOf(std::min(bw, page.lHeight), std::min(infoHeader.biHeight, page.lWidth));
        pTemp = AllocPage(target.Bytes());
        if (!pTemp) {
            VERBOSE(u"OEMUNI:  hOne is NULL\r\n");
            return FALSE;
        }
    }
    BYTE* pTarget = bLandscape ? pTemp.get() : pOne.get();
    const LONG th = target.lHeight;
    const DWORD ts = target.cjRow;

    // Rows: a short surface is centred with white rows, a tall one loses rows
    // at both ends; the first used row lands on the last target row used.
    LONG lFirstSrc = 0, lUsed = b, lLastDst = th - 1;
    if (b < th) {
        const LONG d = th - b;
        lLastDst = d / 2 + b - 1;
    } else {
        lFirstSrc = (b - th) - (b - th) / 2;
        lUsed = th;
    }
    // Bytes: a narrow row goes to the start, a wide one loses bytes at both ends.
    const DWORD cjSkip = bS < ts ? 0 : (bS - ts) / 2;
    const DWORD cjCopy = bS < ts ? bS : ts;
    // The page starts white: the rows and row ends no surface row covers are
    // painted, the rest is copied over (a landscape page's turn writes all).
    const LONG lFirstDst = lLastDst - lUsed + 1;
    std::memset(pTarget, 0xFF, static_cast<size_t>(lFirstDst) * ts);
    std::memset(pTarget + static_cast<size_t>(lLastDst + 1) * ts, 0xFF,
                static_cast<size_t>(th - 1 - lLastDst) * ts);
    for (LONG i = 0; i < lUsed; ++i) {
        const BYTE* pSrcRow = pBits + static_cast<size_t>(lFirstSrc + i) * bS + cjSkip;
        BYTE* pDstRow = pTarget + static_cast<size_t>(lLastDst - i) * ts;
        std::memcpy(pDstRow, pSrcRow, cjCopy);
        std::memset(pDstRow + cjCopy, 0xFF, ts - cjCopy);
    }

    if (bLandscape) {
        Rotate_090_do(pTemp.get(), target.lWidth, target.lHeight, static_cast<LONG>(target.cjRow), pOne.get(),
                      page.lWidth, page.lHeight, static_cast<LONG>(page.cjRow), 0);
    }
    pPage->size = page;
    pPage->pBits = std::move(pOne);
    return TRUE;
}

BOOL SaveBitmap(SURFOBJ* pso, LONG lWidth, LONG lHeight, LONG lRowBytes, BYTE* pPage,
                PAGEFILEHEADER* pFileHeader, PAGEINFOHEADER* pInfoHeader, PAGEPALETTE* pPalette,
                std::vector<BYTE>* pStream) {
    if (pStream == nullptr) return FALSE;
    pStream->clear();
    if (pPage == nullptr || lWidth <= 0 || lHeight <= 0 || lRowBytes <= 0 ||
        static_cast<DWORD>(lRowBytes) != PlaneRowBytes(lWidth))
        return FALSE;
    const uint64_t cbImage = static_cast<uint64_t>(lRowBytes) * static_cast<uint64_t>(lHeight);
    if (pFileHeader != nullptr) {
        pFileHeader->bfOffBits = kHeaderBytes;
        pFileHeader->bfSize = Saturated(cbImage + kHeaderBytes);
    }
    if (pInfoHeader != nullptr) {
        pInfoHeader->biWidth = lWidth;
        pInfoHeader->biHeight = lHeight;
        pInfoHeader->biSizeImage = Saturated(cbImage);
    }
    if (pPalette != nullptr) *pPalette = PAGEPALETTE{{0, 0x00FFFFFF}};

    Save_Bitmap2_WaterMark(pso, pPage, lWidth, lHeight);
    InvertAndReverseRows(pPage, static_cast<DWORD>(lRowBytes), lHeight);
    if (!EncodeJbigPlane(pPage, lWidth, lHeight, pStream)) {
        pStream->clear();
        OEMDBG(DBG_ERROR, u"ERROR OEMUNI:  (SaveBitmap) the page could not be encoded\r\n");
        return FALSE;
    }
    return TRUE;
}

INT ImageProcessing(SURFOBJ* pso, SHORT sPaperCode, SHORT sZoomPaperCode, PAGEFILEHEADER* pFileHeader,
                    PAGEINFOHEADER* pInfoHeader, PAGEPALETTE* pPalette, const BYTE* pBits, PWORD pwWidth,
                    PWORD pwHeight, SHORT sPagesPerSheet, SHORT sLayout, INT iPosterCount,
                    std::vector<BYTE>* pStream) {
    (void)sPagesPerSheet; // always 1 and 0 here: pages are composed 1-up
    (void)sLayout;
    if (pStream != nullptr) pStream->clear();
    const OEMDEV* pOemDev = OemDevOf(pso);
    const DEVMODEW* pdm = PublicDmOf(pso);
    WHOLEPAGE src;
    if (pOemDev == nullptr || pInfoHeader == nullptr ||
        !LoadBitmapImage(pso, sPaperCode, *pInfoHeader, pBits, &src)) {
        VERBOSE(u"OEMUNI:  (ImageProcessing) src is NULL\r\n");
        return 0;
    }
    WHOLEPAGESIZE dst;
    std::unique_ptr<BYTE[]> pDst;
    // Without zoom the plain copy onto a page of the same size gives the
    // source itself: it becomes the target.
    const bool bPlainSame = pOemDev->ZoomOptions == 0;
    if (LoadImageDst(pso, sZoomPaperCode, &dst))
        pDst = bPlainSame && SameSize(src.size, dst) ? std::move(src.pBits) : NewPage(dst.Bytes(), 0xFF);
    if (!pDst) {
        VERBOSE(u"OEMUNI:  (ImageProcessing) hDst is NULL\r\n");
        VERBOSE(u"OEMUNI:  (ImageProcessing) dst is NULL\r\n");
        return 0;
    }
    const LONG tw = dst.lWidth, th = dst.lHeight, ts = static_cast<LONG>(dst.cjRow);
    if (pwWidth != nullptr) *pwWidth = static_cast<WORD>(std::min<uint64_t>(uint64_t{dst.cjRow} * 8, 0xFFFF));
    if (pwHeight != nullptr) *pwHeight = static_cast<WORD>(std::min<LONG>(th, 0xFFFF));

    const LONG sw = src.size.lWidth, sh = src.size.lHeight, ss = static_cast<LONG>(src.size.cjRow);
    BOOL bCentring = FALSE;
    if (pOemDev->ZoomOptions != 0) {
        const WHOLEZOOM z = ZoomOf(*pOemDev, src.size, dst);
        bCentring = z.bCentring;
        const LONG lStart = std::clamp<LONG>(z.lStartRow, 0, sh - 1);
        Zooming_Page_White(src.pBits.get() + static_cast<size_t>(lStart) * src.size.cjRow, sw, sh - lStart,
                           ss, pDst.get(), z.lZoomWidth, z.lZoomHeight, ts, tw, th, z.lRatio, z.lRatio,
                           bCentring, iPosterCount);
    } else if (src.pBits) {
        Zooming_Page_100(src.pBits.get(), sw, sh, ss, pDst.get(), tw, th, ts, FALSE);
    }
    src.pBits.reset(); // at most three pages at once from here on

    if (pOemDev->TonerSave != 0) TonerSaveMode(kTonerSaveLevel, tw, th, ts, pDst.get());
    if (pOemDev->Rotate180 != 0 && !TurnPage180(pDst.get(), dst)) {
        OEMDBG(DBG_ERROR, u"ERROR OEMUNI:  (ImageProcessing) no memory for the turn, page not sent\r\n");
        return 0;
    }

    if (iPosterCount < 2) {
        if (pStream == nullptr) return 0;
        SaveBitmap(pso, tw, th, ts, pDst.get(), pFileHeader, pInfoHeader, pPalette, pStream);
        return 1;
    }
    if (iPosterCount != 2 && iPosterCount != 4) {
        VERBOSE(u"OEMUNI:  (PosterImage) not defined poster page \r\n");
        return 0;
    }

    // A 2-tile poster cuts the turned page's width in two: the turned page
    // has its own shape (th wide, tw high); the tiles are made in the page's
    // buffer. A 4-tile poster cuts the page itself into a new tile buffer.
    WHOLEPAGE cut;
    std::unique_ptr<BYTE[]> pTileBuf;
    if (iPosterCount == 2) {
        cut.size = SizeOf(th, tw);
        cut.pBits = NewPage(cut.size.Bytes(), 0);
        if (!cut.pBits) {
            OEMDBG(DBG_ERROR,
                   u"ERROR OEMUNI:  (ImageProcessing) no memory for the poster, page not sent\r\n");
            return 0;
        }
        const LONG cs = static_cast<LONG>(cut.size.cjRow);
        if (pdm != nullptr && pdm->dmOrientation == DMORIENT_LANDSCAPE)
            Rotate_090_do(pDst.get(), tw, th, ts, cut.pBits.get(), th, tw, cs, 0);
        else
            Rotate_270_do(pDst.get(), tw, th, ts, cut.pBits.get(), th, tw, cs, 0);
        pTileBuf = std::move(pDst);
    } else {
        cut.size = dst;
        cut.pBits = std::move(pDst);
        pTileBuf = NewPage(dst.Bytes(), 0);
        if (!pTileBuf) {
            OEMDBG(DBG_ERROR,
                   u"ERROR OEMUNI:  (ImageProcessing) no memory for the poster, page not sent\r\n");
            return 0;
        }
    }

    std::vector<BYTE> tileStream;
    for (INT t = 1; t <= iPosterCount; ++t) {
        std::memset(pTileBuf.get(), 0, dst.Bytes());
        if (!PosterImage(pso, cut.size.lWidth, cut.size.lHeight, static_cast<LONG>(cut.size.cjRow),
                         cut.pBits.get(), tw, th, ts, pTileBuf.get(), t, bCentring, iPosterCount))
            return 0;
        SaveBitmap(pso, tw, th, ts, pTileBuf.get(), pFileHeader, pInfoHeader, pPalette, &tileStream);
        Send_JBIG_File(DevObjOf(pso), tileStream, sPaperCode, sZoomPaperCode,
                       static_cast<LONG>(dst.cjRow) * 8, th);
    }
    return 1;
}
