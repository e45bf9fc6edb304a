// The whole-page path: a page that the universal driver does not band reaches
// OEMSendPage as one 1-bit surface; these compose the printed page from it
// (paper size, landscape turn, zoom, toner save, 180-degree turn, poster
// tiles, watermark) and JBIG-encode each resulting page.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "ddi/devmode.h"
#include "ddi/winddi.h"
#include "gdi/wingdi.h"
#include "win32/wintypes.h"

// The headers that travel with the page: the BMP file header (14 bytes),
// information header (40 bytes) and a two-entry palette (8 bytes).
using PAGEFILEHEADER = BITMAPFILEHEADER;
using PAGEINFOHEADER = BITMAPINFOHEADER;
struct PAGEPALETTE {
    DWORD adwColor[2];
};
static_assert(sizeof(PAGEFILEHEADER) == 14 && sizeof(PAGEINFOHEADER) == 40 && sizeof(PAGEPALETTE) == 8);

// The printer's range for a user-defined size (0.1 mm); larger or smaller
// sizes from the DEVMODE are held to it.
inline constexpr SHORT kUserSizeMinWidth = 980;
inline constexpr SHORT kUserSizeMinLength = 1480;
inline constexpr SHORT kUserSizeMaxWidth = 2160;
inline constexpr SHORT kUserSizeMaxLength = 3556;

// A page of the path: 1 bit per pixel, 1 = white, lWidth x lHeight pixels,
// rows of cjRow = ((lWidth + 31) / 32) * 4 bytes.
struct WHOLEPAGESIZE {
    LONG lWidth = 0;
    LONG lHeight = 0;
    DWORD cjRow = 0;
    size_t Bytes() const { return static_cast<size_t>(cjRow) * static_cast<size_t>(lHeight); }
};
struct WHOLEPAGE {
    WHOLEPAGESIZE size;
    std::unique_ptr<BYTE[]> pBits;
};

// The DEVMODE resolution as the path takes it: 300, 600 or 1200; anything
// else counts as 600.
SHORT WholePageResolution(SHORT sDpi);

// The page size of an internal paper code on the device's public DEVMODE:
// user-defined sizes (code 40) and user forms (22..39) from dmPaperWidth x
// dmPaperLength held to the printer's range, less the two 5-mm margins;
// every other code from PrintableSizeTable. FALSE for a code outside 0..40,
// no DEVMODE or a page of no area.
BOOL GetWholePageSize(const DEVMODEW* pPublicDM, SHORT sPaperCode, WHOLEPAGESIZE* pSize);

// Prepares the surface: fills the headers and, for a 1-bit bitmap, thickens
// its rows by the private Brightness (a byte whose result is all toner keeps
// its old value) and mirrors each row in place (the row padding becomes
// white). Returns the surface's bits, or null for no surface, a surface that
// is not a bitmap (traced) or not 1 bit per pixel (24-bit surfaces get their
// headers filled).
PBYTE Save_Bitmap2(SURFOBJ* pso, PAGEFILEHEADER* pFileHeader, PAGEINFOHEADER* pInfoHeader,
                   PAGEPALETTE* pPalette);

// The source page of the paper code: a new white page with the surface's
// rows (pBits, at most pso->cjBits bytes, rows of ((biWidth + 31) / 32) * 4
// bytes) copied in reverse order, centred by rows and cut or padded by bytes;
// a landscape page (dmOrientation 2) is turned by 90 degrees onto the page.
// FALSE (traced when out of memory) when there is no page.
BOOL LoadBitmapImage(SURFOBJ* pso, SHORT sPaperCode, const PAGEINFOHEADER& infoHeader, const BYTE* pBits,
                     WHOLEPAGE* pPage);

// The target page's size for the paper code (FALSE as GetWholePageSize).
BOOL LoadImageDst(SURFOBJ* pso, SHORT sPaperCode, WHOLEPAGESIZE* pSize);

// One page or tile (W x H, rows of S bytes, 1 = white, rows reversed):
// refills the headers, lays the watermark on, turns it into the encoded
// plane in place (inverted, rows in surface order) and JBIG-encodes it into
// pStream. FALSE when it cannot be encoded (pStream is then empty).
BOOL SaveBitmap(SURFOBJ* pso, LONG lWidth, LONG lHeight, LONG lRowBytes, BYTE* pPage,
                PAGEFILEHEADER* pFileHeader, PAGEINFOHEADER* pInfoHeader, PAGEPALETTE* pPalette,
                std::vector<BYTE>* pStream);

// Composes the page: source, zoom or plain copy onto the target, toner save,
// 180-degree turn, then either the page's stream into pStream (poster count
// below 2) or, for a poster, each tile encoded and written as a page of its
// own (Send_JBIG_File) in tile order. *pwWidth is the target's row length in
// pixels, *pwHeight its height. 1 done, 0 nothing composed (traced).
INT ImageProcessing(SURFOBJ* pso, SHORT sPaperCode, SHORT sZoomPaperCode, PAGEFILEHEADER* pFileHeader,
                    PAGEINFOHEADER* pInfoHeader, PAGEPALETTE* pPalette, const BYTE* pBits, PWORD pwWidth,
                    PWORD pwHeight, SHORT sPagesPerSheet, SHORT sLayout, INT iPosterCount,
                    std::vector<BYTE>* pStream);
