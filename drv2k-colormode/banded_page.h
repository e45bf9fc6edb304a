// Banded page assembly: the page's band count and geometry, the temporary page
// bitmaps' format, and the page finish that reads the planes back, zooms them,
// JBIG-encodes them and writes the page's records into the job.
#pragma once

#include <cstddef>
#include <span>

#include "ddi/devobj.h"
#include "ddi/winddi.h"
#include "temp_files.h"
#include "win32/wintypes.h"

struct OEMDEV;
struct BANDPLANE;

// The temporary page bitmap: a 1-bit BMP header (file header, information
// header, white/black palette) and then the planes of the page's bands in band
// order, 1 = toner, each band at 62 + band index * band bytes. While the page
// is held in memory (see BandPlaneInPage) the bitmap keeps only its header and
// is opened, without sharing, for every band as if it took the band's bytes.
inline constexpr DWORD kPageFileHeaderBytes = 62;

// Rows of the colour plane that a hidden watermark clears on colour pages.
inline constexpr LONG kHiddenWatermarkRows = 600;

// The band count of a page, shared by StartBanding (which sizes the page
// bitmaps) and the page finish (which reads them): monochrome pages 3 at every
// resolution; colour pages by resolution and paper code (A4 9, B5 13, 16K 374,
// any other), 1200 dpi with its own counts, every other resolution (300 dpi)
// with those of 600 dpi.
INT BandsPerPage(BOOL bColor, SHORT sPrintQuality, SHORT sPaperCode);
// The same from a job's settings: dmColor, PrintQuality, and ZoomPaperSize
// when ZoomOptions is 1, else dmPaperSize.
INT BandsPerPage(SHORT dmColor, SHORT dmPaperSize, const OEMDEV& oemDev);

struct PAGEGEOMETRY {
    LONG lWidth;    // W: the band's longer side
    LONG lHeight;   // H: the band's shorter side x the band count
    DWORD cjRow;    // S: bytes per plane row
    LONG lBandRows; // plane rows per band
    INT nBands;
    size_t PlaneBytes() const { return static_cast<size_t>(cjRow) * static_cast<size_t>(lHeight); }
    size_t BandBytes() const { return static_cast<size_t>(cjRow) * static_cast<size_t>(lBandRows); }
};

// The page of nBands bands of cx x cy; FALSE for an empty or oversized band or
// page.
BOOL GetBandedPageGeometry(LONG cx, LONG cy, INT nBands, PAGEGEOMETRY* pGeometry);

// The 62 header bytes of a page bitmap of lWidth x lHeight.
void BuildPageFileHeader(LONG lWidth, LONG lHeight, BYTE abHeader[kPageFileHeaderBytes]);

// The zoom of a banded page: the ratio limited to 50..200, centring when
// ZoomTo is 0 and ZoomLocation is set, the zoomed size (the height rounded up
// to a multiple of 8), and, when that height would pass the page, the source
// row the zoom starts from (the rows above it are dropped).
struct ZOOMSTEP {
    LONG lRatio;
    BOOL bCentring;
    LONG lZoomWidth;
    LONG lZoomHeight;
    LONG lStartRow;
};
// FALSE when ZoomOptions is 0 (no zoom).
BOOL GetZoomStep(const OEMDEV& oemDev, LONG lWidth, LONG lHeight, ZOOMSTEP* pZoom);

// Zooms the page plane (1 = toner) into pTarget, which must hold the same
// geometry; the rows from the start row on are the source.
void ZoomPagePlane(const BYTE* pPlane, BYTE* pTarget, const PAGEGEOMETRY& page, const ZOOMSTEP& zoom);

// A plane read back from a page bitmap: the first cbRead bytes of pPlane came
// from the file, the rest is white; with bMirror each row is then mirrored
// (colour planes are stored unmirrored). FALSE when the row buffer cannot be had.
BOOL CompletePagePlane(BYTE* pPlane, size_t cbRead, const PAGEGEOMETRY& page, BOOL bMirror);

// The hidden watermark's clearing of the colour plane's last rows.
void ClearHiddenWatermarkRows(BYTE* pPlane, const PAGEGEOMETRY& page);

// ---- The page on the device ---------------------------------------------------
//
// The page bitmaps are the device's private temporary files (temp_files.h):
// TEMPFILE_BLACK_BMP, and TEMPFILE_COLOR_BMP on colour pages.

// The band count of the device's current page (its devmodes).
INT BandsPerPage(PDEVOBJ pdevobj);

// For OEMStartBanding: creates the page bitmaps of the page whose bands are
// the surface's size and writes their headers; the first band captured next
// is band 0 of the page. FALSE (traced) when the geometry is bad or a file
// cannot be made; the page finish then reports the page as failed.
BOOL StartBandedPage(PDEVOBJ pdevobj, SURFOBJ* pso);

// The index of the band being captured within its page (0 for the first band
// after StartBandedPage), counting every band, also those that could not be
// stored, so that no band shifts the ones after it.
LONG TakeBandIndex(PDEVOBJ pdevobj);

// Stores one band's plane in a page bitmap at the band's own place. FALSE when
// the file cannot be opened or written (the band's rows stay white).
BOOL WriteBandPlane(PDEVOBJ pdevobj, TEMPFILEKIND eKind, LONG lBandIndex, std::span<const BYTE> plane);

// The page's planes are also held in memory while its bands are captured, so
// that the finish need not read the bitmaps back: the place of band
// lBandIndex's plane of that bitmap within them, for the band capture to
// separate into before it stores the band with WriteBandPlane. Null when the
// band is not of the page's geometry or the page has no planes in memory;
// the band then goes through a buffer of its own.
BYTE* BandPlaneInPage(PDEVOBJ pdevobj, TEMPFILEKIND eKind, LONG lBandIndex, const BANDPLANE& band);

// The end of a banded page on every path, also a page that was never finished
// (for OEMDisablePDEV): frees the snapshot, deletes the page's temporary files
// and forgets the band count.
void EndBandedPage(PDEVOBJ pdevobj);

// The page finish after the last band: reads the planes back, applies the
// watermark and the zoom, and writes the page's records. 1 when the page was
// finished, 0 when a page bitmap cannot be opened (the records written before
// stay in the job) or the page cannot be made.
INT ImageManage_Mono(SURFOBJ* pso);
INT ImageManage_Color(SURFOBJ* pso);
