// The paper table (internal paper codes), the printable sizes and the paper
// lookups that both plug-ins use.
#pragma once

#include "ddi/devmode.h"
#include "ddi/devobj.h"
#include "win32/wintypes.h"

#define PAPER_TABLE_ROWS 43
#define PAPER_SEARCH_ROWS 41    // rows 0..40: the rows a Windows paper code is looked up in
#define PAPER_FIRST_FREE_ROW 22 // rows 22..39 carry the printer's user forms
#define PAPER_FREE_ROWS 18
#define PAPER_USER_DEFINED 40 // user-defined size, and the answer when nothing matches
#define PAPER_USER_MIN 41
#define PAPER_USER_MAX 42

// Largest size the printer feeds (0.1 mm); larger pages are zoomed down.
#define PAPER_MAX_WIDTH 2160
#define PAPER_MAX_LENGTH 3556

// One row: the internal code equals the row index; sizes in 0.1 mm.
struct PAPERSIZEINFO {
    SHORT sPaperIndex;
    SHORT sDmPaperSize; // Windows paper code (dmPaperSize)
    SHORT sWidth;
    SHORT sLength;
};

// Page size in dots at 1200 dpi; at another resolution divide by 1200 / dpi.
struct PRINTABLESIZE {
    WORD wWidth;
    WORD wLength;
};

// Process-wide per module; EnumUserForms writes the sizes of rows 22..39.
extern PAPERSIZEINFO PaperSizeTable[PAPER_TABLE_ROWS];
extern const PRINTABLESIZE PrintableSizeTable[PAPER_TABLE_ROWS];

// Restores PaperSizeTable to its initial contents.
void ResetPaperSizeTable();

// Windows paper code -> internal code: the first of rows 0..40 with that code,
// else the size match of the public DEVMODE.
SHORT GetPaperIndex(PDEVMODEW pPublicDM, SHORT sDmPaperSize);
// Internal code of the public DEVMODE's width x length (40 when nothing matches).
SHORT ChangedPaperSize(PDEVMODEW pPublicDM);
// TRUE for the papers wider than the printer takes (A3, B4, 11 x 17 in, A3F, A3Wide).
BOOL IsZoomRequiredPaper(SHORT sPaperIndex);

// UI build: Windows paper code -> row among 0..40, with the fixed fallbacks
// for the envelope and other codes not in the table, else row 0.
SHORT PaperRowFromCode(SHORT sDmPaperSize);

// Rendering build: the same lookups on the device's public DEVMODE.
SHORT GetPaperIndex(PDEVOBJ pdevobj, SHORT sDmPaperSize);
SHORT ChangedPaperSize(PDEVOBJ pdevobj);
// Settles paper, zoom paper, layout and pages per sheet of a page on the
// whole-page path; updates Rotate180 and ZoomOptions of the private devmode.
BOOL GetCurrentPage(PDEVOBJ pdevobj, PSHORT psPaperIndex, PSHORT psZoomPaper, PSHORT psPrintLayout,
                    PSHORT psNupPages);
