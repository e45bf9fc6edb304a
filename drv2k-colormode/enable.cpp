// Driver and device enable: the DDI hook table, the device record with
// Unidrv's own entry points, and the sizes noted in the private devmode.
#include "enable.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "banded_page.h"
#include "devmode/devmode.h"
#include "jobstate.h"
#include "temp_files.h"
#include "trace.h"
#include "win32/windows.h"

#define HOOK(index, fn)                                                                                      \
    { index, DdiFnCast<PFN>(&fn) }

const DRVFN DdiHookTable[MAX_DDI_HOOKS] = {
    HOOK(INDEX_DrvRealizeBrush, OEMRealizeBrush),
    HOOK(INDEX_DrvDitherColor, OEMDitherColor),
    HOOK(INDEX_DrvCopyBits, OEMCopyBits),
    HOOK(INDEX_DrvBitBlt, OEMBitBlt),
    HOOK(INDEX_DrvStretchBlt, OEMStretchBlt),
    HOOK(INDEX_DrvTextOut, OEMTextOut),
    HOOK(INDEX_DrvStrokePath, OEMStokePath),
    HOOK(INDEX_DrvFillPath, OEMFillPath),
    HOOK(INDEX_DrvStrokeAndFillPath, OEMStrokeAndFillPath),
    HOOK(INDEX_DrvPaint, OEMPaint),
    HOOK(INDEX_DrvLineTo, OEMLineTo),
    HOOK(INDEX_DrvStartPage, OEMStartPage),
    HOOK(INDEX_DrvSendPage, OEMSendPage),
    HOOK(INDEX_DrvEscape, OEMEscape),
    HOOK(INDEX_DrvStartDoc, OEMStartDoc),
    HOOK(INDEX_DrvEndDoc, OEMEndDoc),
    HOOK(INDEX_DrvNextBand, OEMNextBand),
    HOOK(INDEX_DrvStartBanding, OEMStartBanding),
    HOOK(INDEX_DrvQueryFont, OEMQueryFont),
    HOOK(INDEX_DrvQueryFontTree, OEMQueryFontTree),
    HOOK(INDEX_DrvQueryFontData, OEMQueryFontData),
    HOOK(INDEX_DrvQueryAdvanceWidths, OEMQueryAdvanceWidths),
    HOOK(INDEX_DrvFontManagement, OEMFontManagement),
    HOOK(INDEX_DrvGetGlyphMode, OEMGetGlyphMode),
    HOOK(INDEX_DrvStretchBltROP, OEMStretchBltROP),
    HOOK(INDEX_DrvPlgBlt, OEMPlgBlt),
    HOOK(INDEX_DrvTransparentBlt, OEMTransparentBlt),
    HOOK(INDEX_DrvAlphaBlend, OEMAlphaBlend),
    HOOK(INDEX_DrvGradientFill, OEMGradientFill),
};

#undef HOOK

PBYTE AllocTextSnapshot() {
    // calloc rather than a zero-filled new[]: a block this size comes as the
    // system's fresh zero pages, which are only touched where a band is
    // copied in (a monochrome page never reads or writes it).
    return static_cast<PBYTE>(std::calloc(TEXT_SNAPSHOT_BYTES, 1));
}

void FreeTextSnapshot(POEMPDEV poempdev) {
    if (poempdev == nullptr) return;
    std::free(poempdev->TextSnapshot);
    poempdev->TextSnapshot = nullptr;
    poempdev->pvTextPending = nullptr;
    poempdev->cjTextPending = 0;
}

void TakeTextSnapshot(POEMPDEV poempdev) {
    if (poempdev == nullptr || poempdev->pvTextPending == nullptr) return;
    if (poempdev->TextSnapshot != nullptr) {
        std::memcpy(poempdev->TextSnapshot, poempdev->pvTextPending,
                    std::min<size_t>(poempdev->cjTextPending, TEXT_SNAPSHOT_BYTES));
    }
    poempdev->pvTextPending = nullptr;
    poempdev->cjTextPending = 0;
}

BOOL OEMEnableDriver(DWORD dwOEMintfVersion, DWORD dwSize, PDRVENABLEDATA pded) {
    VERBOSE(u"OEMUNI:  OEMEnableDriver() entry.\r\n");
    if (pded == nullptr) return FALSE;
    pded->iDriverVersion = PRINTER_OEMINTF_VERSION;
    pded->c = MAX_DDI_HOOKS;
    // Unidrv reads the table only; the record's field is not const.
    pded->pdrvfn = const_cast<DRVFN*>(DdiHookTable);
    return TRUE;
}

void OEMDisableDriver() {
    VERBOSE(u"OEMUNI:  OEMDisableDriver() entry.\r\n");
}

PDEVOEM OEMEnablePDEV(PDEVOBJ pdevobj, PWSTR pPrinterName, ULONG cPatterns, HSURF* phsurfPatterns,
                      ULONG cjGdiInfo, GDIINFO* pGdiInfo, ULONG cjDevInfo, DEVINFO* pDevInfo,
                      DRVENABLEDATA* pded) {
    VERBOSE(u"OEMUNI:  OEMEnablePDEV() entry.\r\n");
    POEMPDEV poempdev = new (std::nothrow) OEMPDEV{};
    if (poempdev == nullptr) return nullptr;

    // Every device counts its own job from 0 (the first device after a
    // finished job starts again, and so does one beside another's job).
    poempdev->Job = JOBSTATE{};
    EndDocSeen = 0;
    poempdev->TextSnapshot = nullptr;
    poempdev->pvTextPending = nullptr;
    poempdev->cjTextPending = 0;
    poempdev->TextDrawn = 0;
    poempdev->BandingActive = 0;

    // Unidrv's own entry point of each hooked function, found by its index.
    for (int i = 0; i < MAX_DDI_HOOKS; ++i) {
        poempdev->pfnUnidrv[i] = nullptr;
        if (pded == nullptr || pded->pdrvfn == nullptr) continue;
        for (ULONG j = 0; j < pded->c; ++j) {
            if (pded->pdrvfn[j].iFunc == DdiHookTable[i].iFunc) {
                poempdev->pfnUnidrv[i] = pded->pdrvfn[j].pfn;
                break;
            }
        }
    }

    POEMDEV pOemDM = pdevobj != nullptr ? static_cast<POEMDEV>(pdevobj->pOEMDM) : nullptr;
    PDEVMODEW pPublicDM = pdevobj != nullptr ? pdevobj->pPublicDM : nullptr;
    if (pPublicDM != nullptr && pOemDM != nullptr) {
        VERBOSE(u"OEMUNI:  <<< pPublicDM >>> \r\n");
        VERBOSE(u"OEMUNI:  -->Orient:%d, Copies:%d, Collate:%d \r\n", pPublicDM->dmOrientation,
                pPublicDM->dmCopies, pPublicDM->dmCollate);
        VERBOSE(u"OEMUNI:  -->Tray:%d, Size:%d (%4dx%4dmm) \r\n", pPublicDM->dmDefaultSource,
                pPublicDM->dmPaperSize, pPublicDM->dmPaperWidth / 10, pPublicDM->dmPaperLength / 10);
        pOemDM->UserWidth = pPublicDM->dmPaperWidth;
        pOemDM->UserLength = pPublicDM->dmPaperLength;
    }

    if (pGdiInfo == nullptr) {
        VERBOSE(u"OEMUNI:  pGdiInfo is NULL\r\n");
        if (pOemDM != nullptr) {
            pOemDM->ulHorzRes = 0;
            pOemDM->ulVertRes = 0;
        }
    } else {
        VERBOSE(u"OEMUNI:  <<< pGdiInfo >>> \r\n");
        VERBOSE(u"OEMUNI:  -->ulHorzSize=%d, ulVertSize=%d \r\n", static_cast<INT>(pGdiInfo->ulHorzSize),
                static_cast<INT>(pGdiInfo->ulVertSize));
        VERBOSE(u"OEMUNI:  -->ulHorzRes=%d, ulVertRes=%d \r\n", static_cast<INT>(pGdiInfo->ulHorzRes),
                static_cast<INT>(pGdiInfo->ulVertRes));
        VERBOSE(u"OEMUNI:  -->ulLogPixelsX=%d, ulLogPixelsY=%d \r\n",
                static_cast<INT>(pGdiInfo->ulLogPixelsX), static_cast<INT>(pGdiInfo->ulLogPixelsY));
        if (pOemDM != nullptr) {
            pOemDM->ulHorzRes = pGdiInfo->ulHorzRes;
            pOemDM->ulVertRes = pGdiInfo->ulVertRes;
            VERBOSE(u"OEMUNI:  -->ulHorzRes=%d, ulVertRes=%d (pOemDM)\r\n",
                    static_cast<INT>(pOemDM->ulHorzRes), static_cast<INT>(pOemDM->ulVertRes));
        }
    }
    return poempdev;
}

void OEMDisablePDEV(PDEVOBJ pdevobj) {
    VERBOSE(u"OEMUNI:  OEMDisablePDEV() entry.\r\n");
    POEMPDEV poempdev = OemPdev(pdevobj);
    if (poempdev == nullptr) {
        OEM_ASSERT_FAILED("enable", "NULL != pdevobj->pdevOEM");
        return;
    }
    // A job aborted in the middle of a banded page never reached its finish:
    // its snapshot and temporary page files go with the device.
    EndBandedPage(pdevobj);
    ReleaseDeviceTempFiles(pdevobj);
    delete poempdev;
    pdevobj->pdevOEM = nullptr;
}

BOOL OEMResetPDEV(PDEVOBJ pdevobjOld, PDEVOBJ pdevobjNew) {
    VERBOSE(u"OEMUNI:  OEMResetPDEV() entry.\r\n");
    // The job goes on in the new device: its pages and total go with it.
    const JOBSTATE* pOld = JobStateOf(pdevobjOld);
    JOBSTATE* pNew = JobStateOf(pdevobjNew);
    if (pOld != nullptr && pNew != nullptr && pOld != pNew) *pNew = *pOld;
    return TRUE;
}
