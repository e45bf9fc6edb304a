// The output-paper list's index maps and the shadowed DEVMODE fields.
#include "uiglue.h"

#include "devmode/paper.h"
#include "ui_trace.h"

namespace {

// List index -> paper-table row; indexes 17 and up are rows 22 to 42.
constexpr SHORT kComboRows[PAPER_COMBO_ENTRIES] = {0,  2,  4,  5,  6,  7,  8,  9,  11, 12, 13, 14, 15,
                                                   16, 17, 18, 19, 22, 23, 24, 25, 26, 27, 28, 29, 30,
                                                   31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42};
// Ties the table to the paper module: index 17 must be its first free row and the last index its
// largest user row, or the build fails.
static_assert(kComboRows[17] == PAPER_FIRST_FREE_ROW &&
              kComboRows[PAPER_COMBO_ENTRIES - 1] == PAPER_USER_MAX);

} // namespace

// The code is first turned into its table row, then searched for linearly. Rows the list leaves
// out, such as 1, 3 or 10, give index 0. A code whose row is 22 gives 17.
SHORT ComboIndexFromCode(SHORT sDmPaperSize) {
    const SHORT sRow = PaperRowFromCode(sDmPaperSize);
    for (SHORT i = 0; i < PAPER_COMBO_ENTRIES; ++i) {
        if (kComboRows[i] == sRow) return i;
    }
    return 0;
}

SHORT CodeFromComboIndex(SHORT sIndex) {
    // Index 0 and any index outside 1..37 both take row 0. Index 17 takes row 22.
    SHORT sRow = (sIndex >= 1 && sIndex < PAPER_COMBO_ENTRIES) ? kComboRows[sIndex] : 0;
    // Only rows 0..40 are looked up; the smallest and largest user sizes are not.
    if (sRow >= PAPER_SEARCH_ROWS) sRow = 0;
    return PaperSizeTable[sRow].sDmPaperSize;
}

// Only COPY_MY_TO_DM copies private to public; every other direction value copies the public
// fields into the private record.
void CopyDevmodeFields(PDEVMODEW pdm, POEMDEV pOemDev, DWORD dwDirection) {
    if (pdm == nullptr || pOemDev == nullptr) return;
    if (dwDirection == COPY_MY_TO_DM) {
        pdm->dmOrientation = pOemDev->Orientation;
        pdm->dmPrintQuality = pOemDev->PrintQuality;
        pdm->dmYResolution = pOemDev->yResolution;
        pdm->dmPaperSize = pOemDev->PaperSize;
        pdm->dmDefaultSource = pOemDev->PaperSource;
        pdm->dmCopies = pOemDev->Copies;
        pdm->dmCollate = pOemDev->Collate;
        UITraceW(u"UI:  MY2DM Copies:%d, Collate:%d, PS:%d\r\n", pOemDev->Copies, pOemDev->Collate,
                 pOemDev->PaperSize);
    } else {
        pOemDev->Orientation = pdm->dmOrientation;
        pOemDev->PrintQuality = pdm->dmPrintQuality;
        pOemDev->yResolution = pdm->dmYResolution;
        pOemDev->PaperSize = pdm->dmPaperSize;
        pOemDev->PaperSource = pdm->dmDefaultSource;
        pOemDev->Copies = pdm->dmCopies;
        pOemDev->Collate = pdm->dmCollate;
        UITraceW(u"UI:  DM2MY Copies:%d, Collate:%d, PS:%d\r\n", pdm->dmCopies, pdm->dmCollate,
                 pdm->dmPaperSize);
    }
}

// Either record may be null on its own; only the one that is present is traced.
void TraceDevmodeFields(PDEVMODEW pdm, PCOEMDEV pOemDev) {
    if (pdm != nullptr) {
        UITraceW(u"UI:  lpdm Orient:%d,Size:%d,Tray:%d,Copies:%d,Collate:%d \r\n", pdm->dmOrientation,
                 pdm->dmPaperSize, pdm->dmDefaultSource, pdm->dmCopies, pdm->dmCollate);
    }
    if (pOemDev != nullptr) {
        UITraceW(u"UI:  lpmy Orient:%d,Size:%d,Tray:%d,Copies:%d,Collate:%d \r\n", pOemDev->Orientation,
                 pOemDev->PaperSize, pOemDev->PaperSource, pOemDev->Copies, pOemDev->Collate);
    }
}
