// The DDI hook table and the hooks of the rendering plug-in: driver and
// device enable and disable, the pass-through hooks and the job and page
// events.
#pragma once

#include "ddi/printoem.h"
#include "ddi/winddi.h"
#include "oempdev.h"
#include "win32/wintypes.h"

// {DDI function index, hook}, in hook-position order (DDI_HOOK_POS).
extern const DRVFN DdiHookTable[MAX_DDI_HOOKS];

// Hands Unidrv the hook table; FALSE only without enable data to fill.
BOOL OEMEnableDriver(DWORD dwOEMintfVersion, DWORD dwSize, PDRVENABLEDATA pded);
// Only traces its entry; the table handed out by OEMEnableDriver is a constant array, so nothing
// has to be released here.
void OEMDisableDriver();

// Makes the device record with Unidrv's entry points and notes the paper size
// and the device resolution in the private devmode; null when out of memory.
PDEVOEM OEMEnablePDEV(PDEVOBJ pdevobj, PWSTR pPrinterName, ULONG cPatterns, HSURF* phsurfPatterns,
                      ULONG cjGdiInfo, GDIINFO* pGdiInfo, ULONG cjDevInfo, DEVINFO* pDevInfo,
                      DRVENABLEDATA* pded);
// Finishes any banded page still open and releases the device's temporary page files, then deletes
// the record and clears pdevobj->pdevOEM; with no record it only reports a failed assertion and
// returns.
void OEMDisablePDEV(PDEVOBJ pdevobj);
// Copies the whole job state from the old device record to the new one, skipping the copy when
// either is missing or both are the same record, and always returns TRUE.
BOOL OEMResetPDEV(PDEVOBJ pdevobjOld, PDEVOBJ pdevobjNew);

// The hooks, in table order. Each has the DDI function's own signature.
BOOL OEMRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask, XLATEOBJ* pxlo,
                     ULONG iHatch);
ULONG OEMDitherColor(DHPDEV dhpdev, ULONG iMode, ULONG rgb, ULONG* pul);
BOOL OEMCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                 POINTL* pptlSrc);
BOOL OEMBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
               RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
               ROP4 rop4);
BOOL OEMStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                   ULONG iMode);
// Sets TextDrawn, draws through Unidrv and leaves the drawn surface's bits pending for the text
// snapshot, which a later text on other bits or the band capture consumes.
BOOL OEMTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);
// Registered in DdiHookTable under INDEX_DrvStrokePath; its name is used as it stands.
BOOL OEMStokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                  POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix);
BOOL OEMFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                 FLONG flOptions);
BOOL OEMStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                          LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                          FLONG flOptions);
BOOL OEMPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix);
BOOL OEMLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
               RECTL* prclBounds, MIX mix);
// Records the current page settings and clears BandingActive, so OEMSendPage composes the page
// whole unless OEMStartBanding follows and sets it again.
BOOL OEMStartPage(SURFOBJ* pso);
// Returns TRUE on every path: a banded page is already written by OEMNextBand, and a failed whole
// page is only traced.
BOOL OEMSendPage(SURFOBJ* pso);
ULONG OEMEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);
// Resets the job's work counters, contrast and job id, records the document name on alternate
// calls, clears the surface and then hands over to Unidrv's StartDoc.
BOOL OEMStartDoc(SURFOBJ* pso, PWSTR pwszDocName, DWORD dwJobId);
// Writes the job's shared data record, resets the page counters so the next document starts a new
// job, sets EndDocSeen and then hands over to Unidrv.
BOOL OEMEndDoc(SURFOBJ* pso, FLONG fl);
// Captures each band; when Unidrv reports the origin (-1, -1) the page is finished and its
// snapshot freed.
BOOL OEMNextBand(SURFOBJ* pso, POINTL* pptl);
// Allocates a fresh text snapshot and the page bitmaps before Unidrv's own StartBanding; its BOOL
// is Unidrv's.
BOOL OEMStartBanding(SURFOBJ* pso, POINTL* pptl);
PIFIMETRICS OEMQueryFont(DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace, ULONG_PTR* pid);
PVOID OEMQueryFontTree(DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace, ULONG iMode, ULONG_PTR* pid);
LONG OEMQueryFontData(DHPDEV dhpdev, FONTOBJ* pfo, ULONG iMode, HGLYPH hg, GLYPHDATA* pgd, PVOID pv,
                      ULONG cjSize);
BOOL OEMQueryAdvanceWidths(DHPDEV dhpdev, FONTOBJ* pfo, ULONG iMode, HGLYPH* phg, PVOID pvWidths,
                           ULONG cGlyphs);
ULONG OEMFontManagement(SURFOBJ* pso, FONTOBJ* pfo, ULONG iMode, ULONG cjIn, PVOID pvIn, ULONG cjOut,
                        PVOID pvOut);
ULONG OEMGetGlyphMode(DHPDEV dhpdev, FONTOBJ* pfo);
BOOL OEMStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                      COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                      POINTL* pptlMask, ULONG iMode, BRUSHOBJ* pbo, DWORD rop4);
BOOL OEMPlgBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMsk, CLIPOBJ* pco, XLATEOBJ* pxlo,
               COLORADJUSTMENT* pca, POINTL* pptlBrushOrg, POINTFIX* pptfx, RECTL* prcl, POINTL* pptl,
               ULONG iMode);
BOOL OEMTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                       RECTL* prclSrc, ULONG iTransColor, ULONG ulReserved);
BOOL OEMAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                   RECTL* prclSrc, BLENDOBJ* pBlendObj);
BOOL OEMGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex, ULONG nVertex,
                     PVOID pMesh, ULONG nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg, ULONG ulMode);
