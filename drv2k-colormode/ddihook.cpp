// The hooks that only pass through to Unidrv: each traces its entry and calls
// Unidrv's own entry point with the same arguments. A function that Unidrv
// did not offer answers the DDI's failure value without a call. Those that can
// draw on the band first take the text snapshot that OEMTextOut left pending.
#include "enable.h"
#include "oempdev.h"
#include "trace.h"

// Unlike the other hooks, it neither takes the pending text snapshot nor looks up a Unidrv entry.
// Every argument goes unread and success is reported whatever brush or pattern is asked for.
BOOL OEMRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask, XLATEOBJ* pxlo,
                     ULONG iHatch) {
    VERBOSE(u"OEMUNI:  OEMRealizeBrush() entry.\r\n");
    // Answered here, so Unidrv never realises a brush for this device.
    return TRUE;
}

ULONG OEMDitherColor(DHPDEV dhpdev, ULONG iMode, ULONG rgb, ULONG* pul) {
    VERBOSE(u"OEMUNI:  OEMDitherColor() entry.\r\n");
    // The DHPDEV handed to this hook is treated as the device object itself and cast straight to
    // PDEVOBJ to reach the OEM device for the lookup. The same cast serves every hook below that
    // receives a dhpdev rather than a surface.
    auto pfnUnidrv =
        UnidrvEntry<PFN_DrvDitherColor>(OemPdev(reinterpret_cast<PDEVOBJ>(dhpdev)), UD_DrvDitherColor);
    // When Unidrv has no DrvDitherColor entry, the hook answers 0 and pul is left as the caller
    // passed it.
    if (pfnUnidrv == nullptr) return 0;
    return pfnUnidrv(dhpdev, iMode, rgb, pul);
}

BOOL OEMCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                 POINTL* pptlSrc) {
    VERBOSE(u"OEMUNI:  OEMCopyBits() entry.\r\n");
    // The snapshot is taken before the entry lookup, so it happens even when Unidrv lacks
    // DrvCopyBits and the hook answers FALSE. The device object is reached through the destination
    // surface, not the source.
    TakeTextSnapshot(OemPdev(DevObjOf(psoDest)));
    auto pfnUnidrv = UnidrvEntry<PFN_DrvCopyBits>(OemPdev(DevObjOf(psoDest)), UD_DrvCopyBits);
    if (pfnUnidrv == nullptr) return FALSE;
    return pfnUnidrv(psoDest, psoSrc, pco, pxlo, prclDest, pptlSrc);
}

BOOL OEMBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
               RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
               ROP4 rop4) {
    VERBOSE(u"OEMUNI:  OEMBitBlt() entry.\r\n");
    // The device is found from the target surface psoTrg, the one drawn on. psoSrc and psoMask may
    // belong to other surfaces and play no part in the lookup.
    TakeTextSnapshot(OemPdev(DevObjOf(psoTrg)));
    auto pfnUnidrv = UnidrvEntry<PFN_DrvBitBlt>(OemPdev(DevObjOf(psoTrg)), UD_DrvBitBlt);
    if (pfnUnidrv == nullptr) return FALSE;
    return pfnUnidrv(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
}

BOOL OEMStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                   ULONG iMode) {
    // The colour adjustment, halftone origin and stretch mode are forwarded unchanged, so every
    // stretching and halftoning choice stays with Unidrv.
    VERBOSE(u"OEMUNI:  OEMStretchBlt() entry.\r\n");
    TakeTextSnapshot(OemPdev(DevObjOf(psoDest)));
    auto pfnUnidrv = UnidrvEntry<PFN_DrvStretchBlt>(OemPdev(DevObjOf(psoDest)), UD_DrvStretchBlt);
    if (pfnUnidrv == nullptr) return FALSE;
    return pfnUnidrv(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode);
}

BOOL OEMStokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                  POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix) {
    // Forwards to Unidrv's stroke entry, UD_DrvStrokePath, with the arguments in the same order
    // they arrive.
    VERBOSE(u"OEMUNI:  OEMStokePath() entry.\r\n");
    TakeTextSnapshot(OemPdev(DevObjOf(pso)));
    auto pfnUnidrv = UnidrvEntry<PFN_DrvStrokePath>(OemPdev(DevObjOf(pso)), UD_DrvStrokePath);
    if (pfnUnidrv == nullptr) return FALSE;
    return pfnUnidrv(pso, ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix);
}

BOOL OEMFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                 FLONG flOptions) {
    VERBOSE(u"OEMUNI:  OEMFillPath() entry.\r\n");
    // flOptions carries the DDI fill mode (alternate or winding) and is forwarded unchanged.
    TakeTextSnapshot(OemPdev(DevObjOf(pso)));
    auto pfnUnidrv = UnidrvEntry<PFN_DrvFillPath>(OemPdev(DevObjOf(pso)), UD_DrvFillPath);
    if (pfnUnidrv == nullptr) return FALSE;
    return pfnUnidrv(pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions);
}

BOOL OEMStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                          LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                          FLONG flOptions) {
    // The stroke brush and the fill brush are both forwarded, and only pso is used to find the
    // device, so one snapshot covers the whole call.
    VERBOSE(u"OEMUNI:  OEMStrokeAndFillPath() entry.\r\n");
    TakeTextSnapshot(OemPdev(DevObjOf(pso)));
    auto pfnUnidrv = UnidrvEntry<PFN_DrvStrokeAndFillPath>(OemPdev(DevObjOf(pso)), UD_DrvStrokeAndFillPath);
    if (pfnUnidrv == nullptr) return FALSE;
    return pfnUnidrv(pso, ppo, pco, pxo, pboStroke, plineattrs, pboFill, pptlBrushOrg, mixFill, flOptions);
}

BOOL OEMPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
    VERBOSE(u"OEMUNI:  OEMPaint() entry.\r\n");
    // Paint has no source surface, so the clip region and brush are the only drawing inputs
    // forwarded.
    TakeTextSnapshot(OemPdev(DevObjOf(pso)));
    auto pfnUnidrv = UnidrvEntry<PFN_DrvPaint>(OemPdev(DevObjOf(pso)), UD_DrvPaint);
    if (pfnUnidrv == nullptr) return FALSE;
    return pfnUnidrv(pso, pco, pbo, pptlBrushOrg, mix);
}

BOOL OEMLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
               RECTL* prclBounds, MIX mix) {
    // prclBounds, the line's bounding rectangle, is forwarded unchanged for Unidrv's own clipping.
    VERBOSE(u"OEMUNI:  OEMLineTo() entry.\r\n");
    TakeTextSnapshot(OemPdev(DevObjOf(pso)));
    auto pfnUnidrv = UnidrvEntry<PFN_DrvLineTo>(OemPdev(DevObjOf(pso)), UD_DrvLineTo);
    if (pfnUnidrv == nullptr) return FALSE;
    return pfnUnidrv(pso, pco, pbo, x1, y1, x2, y2, prclBounds, mix);
}

ULONG OEMEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    VERBOSE(u"OEMUNI:  OEMEscape() entry.\r\n");
    // The snapshot is taken for every escape code, whatever iEsc asks. When Unidrv offers no
    // DrvEscape, the hook answers 0, the DDI's answer for an escape that is not supported.
    TakeTextSnapshot(OemPdev(DevObjOf(pso)));
    auto pfnUnidrv = UnidrvEntry<PFN_DrvEscape>(OemPdev(DevObjOf(pso)), UD_DrvEscape);
    if (pfnUnidrv == nullptr) return 0;
    return pfnUnidrv(pso, iEsc, cjIn, pvIn, cjOut, pvOut);
}

PIFIMETRICS OEMQueryFont(DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace, ULONG_PTR* pid) {
    // Font queries receive a dhpdev and no surface, so they cannot reach the band and take no
    // snapshot. A null answer means no IFIMETRICS is returned.
    VERBOSE(u"OEMUNI:  OEMQueryFont() entry.\r\n");
    auto pfnUnidrv =
        UnidrvEntry<PFN_DrvQueryFont>(OemPdev(reinterpret_cast<PDEVOBJ>(dhpdev)), UD_DrvQueryFont);
    if (pfnUnidrv == nullptr) return nullptr;
    return pfnUnidrv(dhpdev, iFile, iFace, pid);
}

PVOID OEMQueryFontTree(DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace, ULONG iMode, ULONG_PTR* pid) {
    // iMode, which selects the kind of font tree, is forwarded unchanged, and so is pid.
    VERBOSE(u"OEMUNI:  OEMQueryFontTree() entry.\r\n");
    auto pfnUnidrv =
        UnidrvEntry<PFN_DrvQueryFontTree>(OemPdev(reinterpret_cast<PDEVOBJ>(dhpdev)), UD_DrvQueryFontTree);
    if (pfnUnidrv == nullptr) return nullptr;
    return pfnUnidrv(dhpdev, iFile, iFace, iMode, pid);
}

LONG OEMQueryFontData(DHPDEV dhpdev, FONTOBJ* pfo, ULONG iMode, HGLYPH hg, GLYPHDATA* pgd, PVOID pv,
                      ULONG cjSize) {
    // When Unidrv has no entry, the hook answers 0, and neither pgd nor pv is written.
    VERBOSE(u"OEMUNI:  OEMQueryFontData() entry.\r\n");
    auto pfnUnidrv =
        UnidrvEntry<PFN_DrvQueryFontData>(OemPdev(reinterpret_cast<PDEVOBJ>(dhpdev)), UD_DrvQueryFontData);
    if (pfnUnidrv == nullptr) return 0;
    return pfnUnidrv(dhpdev, pfo, iMode, hg, pgd, pv, cjSize);
}

BOOL OEMQueryAdvanceWidths(DHPDEV dhpdev, FONTOBJ* pfo, ULONG iMode, HGLYPH* phg, PVOID pvWidths,
                           ULONG cGlyphs) {
    // When Unidrv has no entry, the widths buffer pvWidths is left unfilled and FALSE is returned.
    VERBOSE(u"OEMUNI:  OEMQueryAdvanceWidths() entry.\r\n");
    auto pfnUnidrv = UnidrvEntry<PFN_DrvQueryAdvanceWidths>(OemPdev(reinterpret_cast<PDEVOBJ>(dhpdev)),
                                                            UD_DrvQueryAdvanceWidths);
    if (pfnUnidrv == nullptr) return FALSE;
    return pfnUnidrv(dhpdev, pfo, iMode, phg, pvWidths, cGlyphs);
}

ULONG OEMFontManagement(SURFOBJ* pso, FONTOBJ* pfo, ULONG iMode, ULONG cjIn, PVOID pvIn, ULONG cjOut,
                        PVOID pvOut) {
    // Font management arrives with a surface, so unlike the other font hooks it takes the pending
    // snapshot first.
    VERBOSE(u"OEMUNI:  OEMFontManagement() entry.\r\n");
    TakeTextSnapshot(OemPdev(DevObjOf(pso)));
    auto pfnUnidrv = UnidrvEntry<PFN_DrvFontManagement>(OemPdev(DevObjOf(pso)), UD_DrvFontManagement);
    if (pfnUnidrv == nullptr) return 0;
    return pfnUnidrv(pso, pfo, iMode, cjIn, pvIn, cjOut, pvOut);
}

ULONG OEMGetGlyphMode(DHPDEV dhpdev, FONTOBJ* pfo) {
    // When Unidrv has no entry, the hook answers 0 without touching pfo.
    VERBOSE(u"OEMUNI:  OEMGetGlyphMode() entry.\r\n");
    auto pfnUnidrv =
        UnidrvEntry<PFN_DrvGetGlyphMode>(OemPdev(reinterpret_cast<PDEVOBJ>(dhpdev)), UD_DrvGetGlyphMode);
    if (pfnUnidrv == nullptr) return 0;
    return pfnUnidrv(dhpdev, pfo);
}

BOOL OEMStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                      COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                      POINTL* pptlMask, ULONG iMode, BRUSHOBJ* pbo, DWORD rop4) {
    // The ROP comes in as a DWORD here and is forwarded as it is, together with the brush pbo, to
    // Unidrv's entry.
    VERBOSE(u"OEMUNI:  OEMStretchBltROP() entry.\r\n");
    TakeTextSnapshot(OemPdev(DevObjOf(psoDest)));
    auto pfnUnidrv = UnidrvEntry<PFN_DrvStretchBltROP>(OemPdev(DevObjOf(psoDest)), UD_DrvStretchBltROP);
    if (pfnUnidrv == nullptr) return FALSE;
    return pfnUnidrv(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode,
                     pbo, rop4);
}

BOOL OEMPlgBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMsk, CLIPOBJ* pco, XLATEOBJ* pxlo,
               COLORADJUSTMENT* pca, POINTL* pptlBrushOrg, POINTFIX* pptfx, RECTL* prcl, POINTL* pptl,
               ULONG iMode) {
    // The destination parallelogram's three points in pptfx, along with prcl and pptl, are
    // forwarded unchanged.
    VERBOSE(u"OEMUNI:  OEMPlgBlt() entry.\r\n");
    TakeTextSnapshot(OemPdev(DevObjOf(psoTrg)));
    auto pfnUnidrv = UnidrvEntry<PFN_DrvPlgBlt>(OemPdev(DevObjOf(psoTrg)), UD_DrvPlgBlt);
    if (pfnUnidrv == nullptr) return FALSE;
    return pfnUnidrv(psoTrg, psoSrc, psoMsk, pco, pxlo, pca, pptlBrushOrg, pptfx, prcl, pptl, iMode);
}

BOOL OEMTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                       RECTL* prclSrc, ULONG iTransColor, ULONG ulReserved) {
    // iTransColor, the source colour treated as transparent, and the reserved value are forwarded
    // as given.
    VERBOSE(u"OEMUNI:  OEMTransparentBlt() entry.\r\n");
    TakeTextSnapshot(OemPdev(DevObjOf(psoDst)));
    auto pfnUnidrv = UnidrvEntry<PFN_DrvTransparentBlt>(OemPdev(DevObjOf(psoDst)), UD_DrvTransparentBlt);
    if (pfnUnidrv == nullptr) return FALSE;
    return pfnUnidrv(psoDst, psoSrc, pco, pxlo, prclDst, prclSrc, iTransColor, ulReserved);
}

BOOL OEMAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                   RECTL* prclSrc, BLENDOBJ* pBlendObj) {
    // The blend settings in pBlendObj are forwarded unchanged, and the device is found from the
    // destination.
    VERBOSE(u"OEMUNI:  OEMAlphaBlend() entry.\r\n");
    TakeTextSnapshot(OemPdev(DevObjOf(psoDest)));
    auto pfnUnidrv = UnidrvEntry<PFN_DrvAlphaBlend>(OemPdev(DevObjOf(psoDest)), UD_DrvAlphaBlend);
    if (pfnUnidrv == nullptr) return FALSE;
    return pfnUnidrv(psoDest, psoSrc, pco, pxlo, prclDest, prclSrc, pBlendObj);
}

BOOL OEMGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex, ULONG nVertex,
                     PVOID pMesh, ULONG nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg, ULONG ulMode) {
    // The vertex and mesh arrays and their counts are forwarded together. ulMode selects
    // rectangles or triangles and decides how Unidrv reads pMesh.
    VERBOSE(u"OEMUNI:  OEMGradientFill() entry.\r\n");
    TakeTextSnapshot(OemPdev(DevObjOf(psoDest)));
    auto pfnUnidrv = UnidrvEntry<PFN_DrvGradientFill>(OemPdev(DevObjOf(psoDest)), UD_DrvGradientFill);
    if (pfnUnidrv == nullptr) return FALSE;
    return pfnUnidrv(psoDest, pco, pxlo, pVertex, nVertex, pMesh, nMesh, prclExtents, pptlDitherOrg, ulMode);
}
