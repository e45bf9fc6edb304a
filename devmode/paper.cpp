// The paper table, the printable sizes and the paper lookups.
#include "devmode/paper.h"

#include <cstring>

#include "devmode/devmode.h"
#include "devmode/dm_trace.h"

namespace {

// The load image, kept for the reset.
constexpr PAPERSIZEINFO kInitialPaperSizeTable[PAPER_TABLE_ROWS] = {
#include "devmode/paper_rows.inc"
};

// Size rules of ChangedPaperSize, first match wins; kAnyWidth stands for any
// width other than 0 (envelopes whose width drivers round differently).
constexpr SHORT kAnyWidth = -1;
// One size rule: a width and length in 0.1 mm and the internal code they map to. kAnyWidth in
// sWidth matches any non-zero width.
struct SizeRule {
    SHORT sWidth;
    SHORT sLength;
    SHORT sPaperIndex;
};
// The order matters, because the first matching rule wins. For example, 1000 x 2413 reaches
// {kAnyWidth, 2413, 15} and gives 15. 0 x 2413 matches no rule here, because a wildcard width
// never matches 0. Both 1759 x 2500 and 1760 x 2501 give 19, so sizes that drivers round either
// way land on the same code.
constexpr SizeRule kChangedSizeRules[] = {
    {1397, 2159, 6},       {2032, 2667, 8},       {2159, 3302, 9},  {2099, 3299, 12},      {1949, 2699, 13},
    {1950, 2700, 13},      {1760, 2501, 19},      {1759, 2500, 19}, {kAnyWidth, 2413, 15}, {1099, 2199, 16},
    {kAnyWidth, 2289, 17}, {kAnyWidth, 1619, 18}, {1759, 2499, 19}, {2794, 4318, 10},      {3279, 4529, 21},
    {3280, 4530, 21},      {3111, 4572, 20},      {3112, 4572, 20},
};

// Sizes that refine a user-defined page on the whole-page path.
constexpr SizeRule kCurrentPageRules[] = {
    {1760, 2501, 19}, {2032, 2667, 8},  {2159, 3302, 9},  {2099, 3299, 12},
    {1949, 2699, 13}, {1950, 2700, 13}, {2794, 4318, 10}, {3279, 4529, 21},
    {3280, 4530, 21}, {3111, 4572, 20}, {3112, 4572, 20},
};

// The length must be equal. The width must either be equal or, for a kAnyWidth rule, be non-zero.
bool RuleMatches(const SizeRule& rule, SHORT sWidth, SHORT sLength) {
    if (rule.sLength != sLength) return false;
    return rule.sWidth == kAnyWidth ? sWidth != 0 : rule.sWidth == sWidth;
}

// Linear scan of rows 0..40 of the live table. When a code appears twice, the lowest row wins.
// Rows 41 and 42 are never found. -1 means the code is absent.
SHORT FindTableRow(SHORT sDmPaperSize) {
    for (SHORT i = 0; i < PAPER_SEARCH_ROWS; ++i) {
        if (PaperSizeTable[i].sDmPaperSize == sDmPaperSize) return i;
    }
    return -1;
}

} // namespace

// The live table. It starts from the same rows as kInitialPaperSizeTable, and EnumUserForms
// overwrites the width, length and code of rows 22..39 with the printer's forms.
PAPERSIZEINFO PaperSizeTable[PAPER_TABLE_ROWS] = {
#include "devmode/paper_rows.inc"
};

// Indexed by the same row as PaperSizeTable, so an internal code from the lookups below selects
// its printable size directly.
const PRINTABLESIZE PrintableSizeTable[PAPER_TABLE_ROWS] = {
    {9920, 14032}, {13552, 19360}, {6708, 9636},   {11664, 16720}, {8576, 12142},  {9916, 12916},
    {6120, 9720},  {9720, 16320},  {9120, 12120},  {10010, 15316}, {12720, 19920}, {8416, 12316},
    {9636, 15306}, {9070, 12566},  {4460, 8716},   {4760, 11116},  {4912, 10010},  {7370, 10534},
    {5102, 7370},  {7832, 11330},  {14220, 21120}, {15016, 20920}, {9440, 13552},  {9440, 13552},
    {9440, 13552}, {9440, 13552},  {9440, 13552},  {9440, 13552},  {9440, 13552},  {9440, 13552},
    {9440, 13552}, {9440, 13552},  {9440, 13552},  {9440, 13552},  {9440, 13552},  {9440, 13552},
    {9440, 13552}, {9440, 13552},  {9440, 13552},  {9440, 13552},  {9440, 13552},  {4148, 6512},
    {9724, 16320},
};

// Copies the whole load image back, which undoes the user forms written into rows 22..39. Both
// arrays have PAPER_TABLE_ROWS elements of the same type, so the sizes agree.
void ResetPaperSizeTable() {
    std::memcpy(PaperSizeTable, kInitialPaperSizeTable, sizeof(PaperSizeTable));
}

// A null DEVMODE is treated as 0 x 0. That size matches no rule, so the result is a free row only
// if one is 0 x 0, otherwise 40.
SHORT ChangedPaperSize(PDEVMODEW pPublicDM) {
    const SHORT sWidth = pPublicDM ? pPublicDM->dmPaperWidth : 0;
    const SHORT sLength = pPublicDM ? pPublicDM->dmPaperLength : 0;
    DM_TRACE("ChangedPaperSize W:%d, L:%d \r\n", sWidth, sLength);

    SHORT sIndex = -1;
    for (const SizeRule& rule : kChangedSizeRules) {
        if (RuleMatches(rule, sWidth, sLength)) {
            sIndex = rule.sPaperIndex;
            break;
        }
    }
    // This runs only when no rule matched. Setting sIndex ends the loop, so the first free row
    // with an equal size wins.
    for (SHORT i = PAPER_FIRST_FREE_ROW; sIndex < 0 && i < PAPER_FIRST_FREE_ROW + PAPER_FREE_ROWS; ++i) {
        if (PaperSizeTable[i].sWidth == sWidth && PaperSizeTable[i].sLength == sLength) sIndex = i;
    }
    if (sIndex < 0) {
        DM_TRACE("no match ... V_USE \r\n");
        sIndex = PAPER_USER_DEFINED;
    }
    DM_TRACE("ChangedPaperSize W:%d, L:%d \r\n", sWidth, sLength);
    return sIndex;
}

// The code lookup is tried first. The size match is used only when the code is absent from rows
// 0..40.
SHORT GetPaperIndex(PDEVMODEW pPublicDM, SHORT sDmPaperSize) {
    const SHORT sRow = FindTableRow(sDmPaperSize);
    return sRow >= 0 ? sRow : ChangedPaperSize(pPublicDM);
}

// The user-defined row 40 is not listed here. Oversized user sizes are caught by the maximum-size
// check in GetCurrentPage instead.
BOOL IsZoomRequiredPaper(SHORT sPaperIndex) {
    switch (sPaperIndex) {
    case 1:  // A3
    case 3:  // B4
    case 10: // B 11 x 17 in
    case 20: // A3F
    case 21: // A3Wide
        return TRUE;
    default:
        return FALSE;
    }
}

#if defined(VMK_DEVMODE_UI) && VMK_DEVMODE_UI

// An unknown code gives row 0, not PAPER_USER_DEFINED, unlike the rendering build's size fallback.
SHORT PaperRowFromCode(SHORT sDmPaperSize) {
    const SHORT sRow = FindTableRow(sDmPaperSize);
    if (sRow >= 0) return sRow;
    switch (sDmPaperSize) {
    case 121:
        return 15;
    case 122:
        return 16;
    case 123:
        return 17;
    case 124:
        return 18;
    case 126:
        return 13;
    case 131:
        return 12;
    case 132:
        return 19;
    default:
        return 0;
    }
}

#else

// A null device passes a null DEVMODE on, so a code absent from the table ends in
// ChangedPaperSize's 0 x 0 case.
SHORT GetPaperIndex(PDEVOBJ pdevobj, SHORT sDmPaperSize) {
    return GetPaperIndex(pdevobj ? pdevobj->pPublicDM : nullptr, sDmPaperSize);
}

SHORT ChangedPaperSize(PDEVOBJ pdevobj) {
    return ChangedPaperSize(pdevobj ? pdevobj->pPublicDM : nullptr);
}

BOOL GetCurrentPage(PDEVOBJ pdevobj, PSHORT psPaperIndex, PSHORT psZoomPaper, PSHORT psPrintLayout,
                    PSHORT psNupPages) {
    DM_TRACE("(GetCurrentPage)Enter GetCurrentPage \r\n");
    PDEVMODEW pdm = pdevobj ? pdevobj->pPublicDM : nullptr;
    POEMDEV pOemDev = pdevobj ? static_cast<POEMDEV>(pdevobj->pOEMDM) : nullptr;

    // A user-defined page may still be one of the sizes the table lacks a code for.
    if (psPaperIndex && *psPaperIndex == PAPER_USER_DEFINED && pdm) {
        // These rules are narrower than kChangedSizeRules: there are no wildcard envelope widths,
        // no 1397 x 2159 and no 1759-wide sizes.
        for (const SizeRule& rule : kCurrentPageRules) {
            if (RuleMatches(rule, pdm->dmPaperWidth, pdm->dmPaperLength)) {
                *psPaperIndex = rule.sPaperIndex;
                break;
            }
        }
    }

    // Two and six pages per sheet turn a portrait page; kept in the record, so
    // the turn is taken again on every page.
    if (pdm && pOemDev && psNupPages && pdm->dmOrientation == DMORIENT_PORTRAIT &&
        (*psNupPages == 2 || *psNupPages == 6)) {
        // This check reads the caller's pages-per-sheet value, so it has to come before that value
        // is overwritten with 1 below.
        pOemDev->Rotate180 = pOemDev->Rotate180 == 0 ? 1 : 0;
    }

    // Pages per sheet are not composed on this path.
    if (psPrintLayout) *psPrintLayout = 0;
    if (psNupPages) *psNupPages = 1;

    // ZoomOptions is raised from 0 to 1 but never lowered, so a setting the caller already made is
    // kept. For example, A3 (index 1) gives 1, and a 2200-wide page exceeds 2160 and also gives 1.
    if (pOemDev && pOemDev->ZoomOptions == 0) {
        const bool bTooLarge = psPaperIndex && IsZoomRequiredPaper(*psPaperIndex);
        const bool bOverMax =
            pdm && (pdm->dmPaperWidth > PAPER_MAX_WIDTH || pdm->dmPaperLength > PAPER_MAX_LENGTH);
        if (bTooLarge || bOverMax) pOemDev->ZoomOptions = 1;
    }

    // The page is always zoomed to its own paper here.
    if (psZoomPaper && psPaperIndex) *psZoomPaper = *psPaperIndex;
    if (psNupPages && *psNupPages > 16) *psNupPages = 16;

    DM_TRACE("(GetCurrentPage)Leave GetCurrentPage \r\n");
    return TRUE;
}

#endif
