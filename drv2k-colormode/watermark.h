// The watermark of a page: the visible watermark bitmap and the hidden bar
// code, on the banded page's black plane and on the whole page.
#pragma once

#include <cstddef>

#include "ddi/devobj.h"
#include "ddi/winddi.h"
#include "win32/wintypes.h"

struct OEMDEV;
struct PAGEGEOMETRY;

// The banded page's overlay: the visible watermark bitmap or the hidden bar
// code on the black plane (1 = toner) of the page the device is making, before
// the zoom; the first-page rule from the device's sPageNum. A page without a
// watermark is left as it is.
void WaterMark_BandedPage(PDEVOBJ pdevobj, BYTE* pPlane, const PAGEGEOMETRY& page, BOOL bColorPage);

// The whole page's overlay: the visible watermark bitmap or the hidden bar
// code on the working page (1 = white, rows in reverse order, lWidth x lHeight
// pixels, rows of ((lWidth + 31) / 32) * 4 bytes), for the page the surface's
// device is making; called once per page or poster tile before the page is
// inverted. The settings come from the surface's device (pso->dhpdev), the
// first-page rule from the device's sPageNum.
void Save_Bitmap2_WaterMark(SURFOBJ* pso, BYTE* pPage, LONG lWidth, LONG lHeight);

// ---- Pieces, for the two overlays and their tests ----------------------------

// TRUE when the watermark goes on the page being made: it is on, and the page
// is the job's first (sPage 0) or it is not first-page-only.
BOOL WaterMarkOnPage(const OEMDEV& oemDev, SHORT sPage);

// The watermark bitmap's file name for a resolution and public paper code
// ("WaterMarkA4.bmp" ...); null at a resolution other than 600 or 1200.
LPCSTR WaterMarkBitmapName(SHORT sPrintQuality, SHORT dmPaperSize);

// The bitmap's full ANSI path, "<Program Files (x86)>\<data folder>\<name>";
// FALSE when there is no bitmap for the resolution or the path does not fit.
BOOL GetWaterMarkBitmapPath(SHORT sPrintQuality, SHORT dmPaperSize, LPSTR pszPath, DWORD cchPath);

// The bar code's geometry along a stored row, in bytes.
struct BARCODEGEOMETRY {
    DWORD cjStartBack; // start index = row bytes - this
    LONG lStartStep, lStartBytes;
    LONG lLongStep, lLongBytes;   // bit 1
    LONG lShortStep, lShortBytes; // bit 0
};
inline constexpr BARCODEGEOMETRY kBarCode600 = {150, 3, 2, 3, 2, 2, 1};
inline constexpr BARCODEGEOMETRY kBarCode1200 = {300, 6, 4, 6, 4, 4, 2};

// The geometry of a banded page: colour pages by resolution (null for a
// colour page at neither 600 nor 1200 dpi: no bar code), monochrome pages the
// 1200-dpi one at every resolution.
const BARCODEGEOMETRY* BandedBarCodeGeometry(BOOL bColorPage, SHORT sPrintQuality);

// The text's bytes as coded: wm.text (at most 120 code units, to its first
// zero) in the ANSI code page into abText (zeroed first); the count of bytes.
inline constexpr size_t kWaterMarkTextBytes = 242;
size_t WaterMarkTextBytes(const OEMDEV& oemDev, BYTE abText[kWaterMarkTextBytes]);

// Writes the bar code of the cbText bytes into a plane of lHeight rows of
// cjRow bytes. Banded (bWholePage FALSE): the last 600 rows become 0 and the
// bars 0xFF in rows H - 300 and H - 299; whole page: the first 600 rows become
// 0xFF and the bars 0x00 in rows 300 and 299. The cleared rows are clamped to
// the page; a bar row that is not on the page gets no bars. The marks stop
// before the first that would pass the start of its row. Answers the count of
// marks written (the start mark included).
LONG WriteHiddenBarCode(BYTE* pPlane, LONG lHeight, DWORD cjRow, const BARCODEGEOMETRY& geometry,
                        const BYTE* pText, size_t cbText, BOOL bWholePage);

// A watermark bitmap's layout from its headers: where its rows start and
// how long they are.
struct WATERMARKBITMAP {
    DWORD dwOffBits; // the first stored row, from the start of the file
    LONG lWidth;     // pixels
    LONG lRows;      // stored rows
    DWORD cjRow;     // bytes per stored row, ((lWidth + 31) / 32) * 4
};
// The smallest file part that holds the headers a layout is read from.
inline constexpr size_t kBmpHeaderBytes = 54;
// Reads the layout from the first cbHeader bytes of a file; FALSE when they
// are not the headers of an uncompressed 1-bit BMP of a sane size.
BOOL ParseWaterMarkBitmap(const BYTE* pHeader, size_t cbHeader, DWORD cbFile, WATERMARKBITMAP* pBitmap);

// Lays stored rows of the bitmap over the plane: pBits holds cbBits bytes
// (possibly short) from stored row lFirstRow on; stored row j goes on plane
// row j, clipped to the plane's lWidth x lHeight and to the bytes present.
// Banded (1 = toner): ORs the bits in; whole page (1 = white, rows reversed):
// clears them in row lHeight - 1 - j.
void ApplyWaterMarkBitmap(const WATERMARKBITMAP& bitmap, LONG lFirstRow, const BYTE* pBits, size_t cbBits,
                          BYTE* pPlane, LONG lWidth, LONG lHeight, DWORD cjRow, BOOL bWholePage);

// Reads the bitmap for the resolution and paper anew (one open, a few large
// reads of only the rows the plane can use) and lays it over the plane;
// FALSE when there is no bitmap for the resolution, or the file cannot be
// opened or is not a 1-bit BMP (traced, the plane unchanged).
BOOL ApplyVisibleWaterMark(SHORT sPrintQuality, SHORT dmPaperSize, BYTE* pPlane, LONG lWidth, LONG lHeight,
                           DWORD cjRow, BOOL bWholePage);
