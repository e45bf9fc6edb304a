// The rendering plug-in's per-device record OEMPDEV and the positions of the
// hooked DDI functions, which index both the hook table and the record's
// saved Unidrv entry points.
#pragma once

#include <cstddef>

#include "ddi/devobj.h"
#include "ddi/winddi.h"
#include "jobstate.h"
#include "win32/wintypes.h"

// Positions in DdiHookTable, in its fixed order.
enum DDI_HOOK_POS : int {
    UD_DrvRealizeBrush = 0,
    UD_DrvDitherColor,
    UD_DrvCopyBits,
    UD_DrvBitBlt,
    UD_DrvStretchBlt,
    UD_DrvTextOut,
    UD_DrvStrokePath,
    UD_DrvFillPath,
    UD_DrvStrokeAndFillPath,
    UD_DrvPaint,
    UD_DrvLineTo,
    UD_DrvStartPage,
    UD_DrvSendPage,
    UD_DrvEscape,
    UD_DrvStartDoc,
    UD_DrvEndDoc,
    UD_DrvNextBand,
    UD_DrvStartBanding,
    UD_DrvQueryFont,
    UD_DrvQueryFontTree,
    UD_DrvQueryFontData,
    UD_DrvQueryAdvanceWidths,
    UD_DrvFontManagement,
    UD_DrvGetGlyphMode,
    UD_DrvStretchBltROP,
    UD_DrvPlgBlt,
    UD_DrvTransparentBlt,
    UD_DrvAlphaBlend,
    UD_DrvGradientFill,
    MAX_DDI_HOOKS
};
static_assert(MAX_DDI_HOOKS == 29);

// Size of the band snapshot buffer; a band surface is copied into it after
// each text output, at most this many bytes.
#define TEXT_SNAPSHOT_BYTES 7000000

struct OEMPDEV {
    // Unidrv's own entry points, by hook position; null where Unidrv's enable
    // data does not offer the function.
    PFN pfnUnidrv[MAX_DDI_HOOKS];
    // Copy of the band surface after the last text output; null outside a
    // banded page or when it could not be allocated.
    PBYTE TextSnapshot;
    // The band bits the snapshot has not taken yet: OEMTextOut leaves the copy
    // to the next call that can draw (every one passes through a hook here)
    // or to the band's capture, which reads the band itself when nothing was
    // drawn after the text. Null when the snapshot is up to date.
    PVOID pvTextPending;
    ULONG cjTextPending;
    // 1 once text was drawn into the current band.
    BYTE TextDrawn;
    // 1 from OEMStartBanding until the page's last band is finished.
    BYTE BandingActive;
    // The device's job: its page counter, page total and contrast.
    JOBSTATE Job;
};
using POEMPDEV = OEMPDEV*;

// The band snapshot buffer is allocated and freed only through these two, so
// that every owner of a page frees it the same way.
PBYTE AllocTextSnapshot();                // zero-filled; null when out of memory
void FreeTextSnapshot(POEMPDEV poempdev); // frees and clears TextSnapshot
// Copies the band bits OEMTextOut left pending into TextSnapshot (at most
// TEXT_SNAPSHOT_BYTES); nothing when none are pending.
void TakeTextSnapshot(POEMPDEV poempdev);

// Unidrv's saved entry point at a hook position, typed by its DDI signature
// (PFN_DrvBitBlt for UD_DrvBitBlt ...); null when absent.
template <typename Fn> inline Fn UnidrvEntry(const OEMPDEV* poempdev, DDI_HOOK_POS pos) {
    return poempdev == nullptr ? nullptr : DdiFnCast<Fn>(poempdev->pfnUnidrv[pos]);
}

// The device record behind a device object; null when there is none.
inline POEMPDEV OemPdev(PDEVOBJ pdevobj) {
    return pdevobj == nullptr ? nullptr : static_cast<POEMPDEV>(pdevobj->pdevOEM);
}
// The job state of the device's record; null when there is no record.
inline JOBSTATE* JobStateOf(PDEVOBJ pdevobj) {
    const POEMPDEV poempdev = OemPdev(pdevobj);
    return poempdev == nullptr ? nullptr : &poempdev->Job;
}
// The pages the device has written in its job (0 without a record).
inline SHORT PagesWritten(PDEVOBJ pdevobj) {
    const JOBSTATE* pJob = JobStateOf(pdevobj);
    return pJob == nullptr ? 0 : pJob->sPageNum;
}
// The device object the universal driver puts into the surfaces it hands to
// the hooks.
inline PDEVOBJ DevObjOf(SURFOBJ* pso) {
    return pso == nullptr ? nullptr : reinterpret_cast<PDEVOBJ>(pso->dhpdev);
}
