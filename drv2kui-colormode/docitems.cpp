// The printer's own items in the document's option tree (Brightness and
// Rotate180), the callback that keeps the private devmode in step with the
// universal driver's items, and the item helpers.
#include <cstring>

#include "docprop.h"
#include "resfile.h"
#include "ui_trace.h"
#include "win32/windows.h"

// Indexes into the driver's item list of its advanced-printing and halftone items.
// hrDocumentPropertyPage resets and searches for them on each filling call. ApplyOptItem reads
// them to give those items, which carry DMPUB_NONE, a public field of their own.
INT opt_advanced = OPT_ADVANCED_DEFAULT;
INT opt_dither = OPT_DITHER_DEFAULT;

namespace {

// Unidrv asks for this many slots; the first two are filled, the rest handed
// back zeroed but for their size (nothing reads them).
constexpr DWORD kOemItemSlots = 7;
// The two filled slots are OEM_ITEM_BRIGHTNESS and OEM_ITEM_ROTATE180; when Unidrv hands back
// fewer slots than this, the builder fills none of them.
constexpr DWORD kOemItemsFilled = 2;
constexpr DWORD kItemsBuilt = 0x00000001; // bit 0 of OEMCUIPPARAM::dwFlags

constexpr LONG kCopiesMax = 999;

// Null when there is no parameter block; callers then skip every write to the private devmode.
POEMDEV OemDevOf(POEMCUIPPARAM p) {
    return p ? static_cast<POEMDEV>(p->pOEMDM) : nullptr;
}

// Stepping up from 999 wraps to 1, a step down at 1 wraps to 999, anything
// else above 999 is held to it.
void CopiesRule(POPTITEM pItem, LONG lOldSel) {
    UITraceW(u"UI:  DMPUB_COPIES_COLLATE\n");
    // Worked cases: old 999 and new 1000 gives 1; old 5 and a typed 1200 gives 999; old 1 and new
    // 1 (the control held at its floor) gives 999; old 2 and new 1 stays 1.
    LONG lSel = pItem->Sel;
    if (lSel > kCopiesMax) {
        UITraceW(u"UI:  DocUICB2...DMPUB_COPIES_COLLATE...Out of Range \r\n");
        lSel = (lOldSel == kCopiesMax && lSel == kCopiesMax + 1) ? 1 : kCopiesMax;
    } else if (lSel == 1 && lOldSel == 1) {
        UITraceW(u"UI:  DocUICB2...DMPUB_COPIES_COLLATE...Min->Max \r\n");
        lSel = kCopiesMax;
    }
    pItem->Sel = lSel;
}

// Runs ApplyOptItem over every item the common UI passed, in list order, so each position i is the
// index compared against opt_advanced and opt_dither.
void ApplyAll(PCPSUICBPARAM pCallbackParam, POEMCUIPPARAM pOemCUIPParam) {
    for (WORD i = 0; i < pCallbackParam->cOptItem; ++i)
        ApplyOptItem(&pCallbackParam->pOptItem[i], i, pOemCUIPParam);
}

// One of the two items: its name, selection, values and help.
void FillItem(POEMCUIPPARAM p, POPTITEM pItem, BYTE bDMPubID, UINT uRow, UINT uId, LONG lSel, BYTE bType,
              WORD wCount, const WCHAR* const* ppwszValues, DWORD dwHelp) {
    // OPTIF_CALLBACK routes the item's changes to DocUICB2. HelpIndex starts at 0 and stays 0 when
    // AddCustomUIHelp_Y5 cannot allocate the extension.
    pItem->Level = 1;
    pItem->DMPubID = bDMPubID;
    pItem->HelpIndex = 0;
    pItem->Flags = OPTIF_CALLBACK;
    pItem->pName = GetStringResource(p->hOEMHeap, static_cast<HMODULE>(p->hModule), uRow, uId);
    pItem->Sel = lSel;
    // Without a type the item shows nothing; it keeps its selection.
    pItem->pOptType = CreateOptType(p->hOEMHeap, wCount);
    if (pItem->pOptType) {
        pItem->pOptType->Type = bType;
        // pData takes each string pointer itself, not a copy. The caller's local arrays only carry
        // the pointers, and those point at the global value tables, so the arrays may end with the
        // caller.
        for (WORD k = 0; k < wCount; ++k)
            pItem->pOptType->pOptParam[k].pData = const_cast<LPWSTR>(ppwszValues[k]);
    }
    AddCustomUIHelp_Y5(p->hPrinter, p->hOEMHeap, p->hModule, pItem, dwHelp);
}

} // namespace

POPTTYPE CreateOptType(HANDLE hHeap, WORD wOptParams) {
    // Both blocks come from hHeap and are not freed here on success. Zeroing leaves every OPTPARAM
    // field but cbSize at zero.
    auto* pType = static_cast<POPTTYPE>(HeapAlloc(hHeap, HEAP_ZERO_MEMORY, sizeof(OPTTYPE)));
    if (pType == nullptr) {
        UITraceW(u"ERROR UI:  CreateOptType() failed to allocated memory for OPTTYPE!\r\n");
        return nullptr;
    }
    pType->cbSize = sizeof(OPTTYPE);
    pType->Count = wOptParams;
    pType->pOptParam = static_cast<POPTPARAM>(
        HeapAlloc(hHeap, HEAP_ZERO_MEMORY, sizeof(OPTPARAM) * (wOptParams ? wOptParams : 1)));
    if (pType->pOptParam == nullptr) {
        UITraceW(u"ERROR UI:  CreateOptType() failed to allocated memory for OPTPARAMs!\r\n");
        // On the second failure the OPTTYPE is freed, so the caller gets either a complete type or
        // null.
        HeapFree(hHeap, 0, pType);
        return nullptr;
    }
    for (WORD k = 0; k < wOptParams; ++k) pType->pOptParam[k].cbSize = sizeof(OPTPARAM);
    return pType;
}

BOOL AddCustomUIHelp_Y5(HANDLE hPrinter, HANDLE hHeap, HANDLE hModule, POPTITEM pOptItem, DWORD dwHelpIndex) {
    // An existing extension is reused, so a second call only replaces the help file and the topic.
    if (pOptItem->pOIExt == nullptr) {
        pOptItem->pOIExt = static_cast<POIEXT>(HeapAlloc(hHeap, HEAP_ZERO_MEMORY, sizeof(OIEXT)));
        if (pOptItem->pOIExt == nullptr) {
            UITraceW(u"ERROR UI:  AddCustomUIHelp_Y5() Error Allocation Failed.\r\n");
            return FALSE;
        }
        pOptItem->pOIExt->cbSize = sizeof(OIEXT);
    }
    pOptItem->pOIExt->pHelpFile = g_wszHelpFile;
    pOptItem->Flags |= OPTIF_HAS_POIEXT;
    pOptItem->HelpIndex = dwHelpIndex;
    return TRUE;
}

// Unidrv calls this twice. With no slots yet, it only asks for kOemItemSlots. With slots, it
// records the callback, locates the driver's unnamed items, zeroes every slot and fills the first
// two from the private devmode.
HRESULT hrDocumentPropertyPage(POEMCUIPPARAM pOemCUIPParam) {
    if (pOemCUIPParam == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return E_FAIL;
    }
    POEMCUIPPARAM p = pOemCUIPParam;
    if (p->pOEMOptItems == nullptr) {
        p->cOEMOptItems = kOemItemSlots;
        UITraceW(u"UI:  hrDocumentPropertyPage() requesting %d number of items.\r\n", p->cOEMOptItems);
        return S_OK;
    }

    UITraceW(u"UI:  hrDocumentPropertyPage() fill out %d items.\r\n", p->cOEMOptItems);
    p->OEMCUIPCallback = &DocUICB2;
    UITraceW(u"UI:  dwFlags = 0x%x \r\n", p->dwFlags);
    UITraceW(u"UI:  cDrvOptItems = %d \r\n", p->cDrvOptItems);
    UITraceW(u"UI:  cOEMOptItems = %d \r\n", p->cOEMOptItems);

    // The advanced-printing item and the halftone item come first with no public field.
    opt_advanced = OPT_ADVANCED_DEFAULT;
    opt_dither = OPT_DITHER_DEFAULT;
    // Worked example: driver items with DMPUB_NONE at positions 5 and 8 give opt_advanced 5 and
    // opt_dither 8. With only one such item, at 3, opt_advanced is 3 and opt_dither keeps its
    // default. With none, i ends at cDrvOptItems and the second search starts past the end.
    DWORD i = 0;
    for (; p->pDrvOptItems && i < p->cDrvOptItems; ++i) {
        if (p->pDrvOptItems[i].DMPubID == DMPUB_NONE) {
            opt_advanced = static_cast<INT>(i);
            break;
        }
    }
    // Starts one past the first match, so the same item is not taken twice.
    for (++i; p->pDrvOptItems && i < p->cDrvOptItems; ++i) {
        if (p->pDrvOptItems[i].DMPubID == DMPUB_NONE) {
            opt_dither = static_cast<INT>(i);
            break;
        }
    }
    UITraceW(u"UI:  opt_advanced = %d \r\n", opt_advanced);
    UITraceW(u"UI:  opt_dither = %d \r\n", opt_dither);

    POEMDEV pOemDev = OemDevOf(p);
    if (pOemDev) pOemDev->UserFormCount = EnumUserForms(pOemDev, p->hPrinter);

    for (DWORD k = 0; k < p->cOEMOptItems; ++k) {
        // Every requested slot becomes a bare OPTITEM, so the slots after the first two reach
        // Unidrv empty but with their size set.
        std::memset(&p->pOEMOptItems[k], 0, sizeof(OPTITEM));
        p->pOEMOptItems[k].cbSize = sizeof(OPTITEM);
    }
    // Set before the early return below, so the flag is also set when no item gets filled.
    p->dwFlags |= kItemsBuilt;

    EnsureSettingFiles();
    UITraceW(u"UI:  ~~~~ get string idsString ~~~~\r\n");
    // ReadHelpFile runs before FillItem, which hands g_wszHelpFile to each item through
    // AddCustomUIHelp_Y5.
    ReadHelpFile();

    // The paper size is copied only while ZoomOptions is 0; otherwise ZoomPaperSize keeps its
    // stored value.
    if (pOemDev && pOemDev->ZoomOptions == 0 && p->pPublicDM)
        pOemDev->ZoomPaperSize = p->pPublicDM->dmPaperSize;
    if (pOemDev == nullptr || p->cOEMOptItems < kOemItemsFilled) return S_OK;

    UITraceW(u"UI:  initialize Advanced items\r\n");
    UITraceW(u"UI:  --- init [%02d] Brightness=%d %d %d\r\n", 0, pOemDev->Brightness, pOemDev->PrintQuality,
             p->pPublicDM ? p->pPublicDM->dmPrintQuality : 0);
    const WCHAR* brightness[ITEM_BRIGHTNESS_VALUES] = {g_wszBrightnessValues[0], g_wszBrightnessValues[1],
                                                       g_wszBrightnessValues[2]};
    // Brightness is a listbox of three values, and its selection is the stored index.
    FillItem(p, &p->pOEMOptItems[OEM_ITEM_BRIGHTNESS], DMPUB_BRIGHTNESS, DLGMSG_ROW_BRIGHTNESS,
             IDS_BRIGHTNESS, pOemDev->Brightness, TVOT_LISTBOX, ITEM_BRIGHTNESS_VALUES, brightness,
             HELP_BRIGHTNESS);

    UITraceW(u"UI:  --- init [%02d] Rotate180=%d \r\n", 1, pOemDev->Rotate180);
    const WCHAR* rotate[ITEM_ROTATE_VALUES] = {g_wszRotate180Values[0], g_wszRotate180Values[1]};
    POPTITEM pRotate = &p->pOEMOptItems[OEM_ITEM_ROTATE180];
    FillItem(p, pRotate, DMPUB_ROTATE180, DLGMSG_ROW_ROTATE180, IDS_ROTATE180, pOemDev->Rotate180,
             TVOT_2STATES, ITEM_ROTATE_VALUES, rotate, HELP_ROTATE180);
    // The icons are set only when the type was allocated; value 0 is the off state and value 1 the
    // on state.
    if (pRotate->pOptType) {
        pRotate->pOptType->pOptParam[0].IconID = ICON_ROTATE180_OFF;
        pRotate->pOptType->pOptParam[1].IconID = ICON_ROTATE180_ON;
    }
    UITraceW(u"UI:  add %d items.\r\n", kOemItemsFilled);
    return S_OK;
}

// APPLYNOW, SETACTIVE and KILLACTIVE copy all items into the private devmode through ApplyAll.
// UNDO_CHANGES, ABOUT, OPTITEM_SETFOCUS and unknown reasons change nothing.
LONG DocUICB2(PCPSUICBPARAM pCallbackParam, POEMCUIPPARAM pOemCUIPParam) {
    if (pCallbackParam == nullptr) return CPSUICB_ACTION_NONE;
    POPTITEM pCur = pCallbackParam->pCurItem;
    POEMDEV pOemDev = OemDevOf(pOemCUIPParam);
    switch (pCallbackParam->Reason) {
    case CPSUICB_REASON_SEL_CHANGED:
        UITraceW(u"UI:  DocUICB2...CPSUICB_REASON_SEL_CHANGED\r\n");
        if (pCur == nullptr) return CPSUICB_ACTION_OPTIF_CHANGED;
        pCur->Flags |= OPTIF_CHANGED;
        if (pCur->DMPubID == DMPUB_FORMNAME) UITraceW(u"UI:  DMPUB_FORMNAME Sel is %d\n", pCur->Sel);
        if (pCur->DMPubID == DMPUB_COPIES_COLLATE) CopiesRule(pCur, pCallbackParam->OldSel);
        return CPSUICB_ACTION_OPTIF_CHANGED;
    case CPSUICB_REASON_ECB_CHANGED:
        UITraceW(u"UI:  DocUICB2...CPSUICB_REASON_ECB_CHANGED\r\n");
        if (pCur == nullptr) return CPSUICB_ACTION_OPTIF_CHANGED;
        pCur->Flags |= OPTIF_CHANGED;
        // The collate box on the copies item writes Collate at once, 1 when checked and 0 when
        // not, without waiting for an apply.
        if (pCur->DMPubID == DMPUB_COPIES_COLLATE && pOemDev) {
            if (pCur->Flags & OPTIF_ECB_CHECKED) {
                pOemDev->Collate = 1;
                UITraceW(u"UI:       Collate = 1 (ECB_CHANGED)\r\n");
            } else {
                pOemDev->Collate = 0;
                UITraceW(u"UI:       Collate = 0 (ECB_CHANGED)\r\n");
            }
        }
        return CPSUICB_ACTION_OPTIF_CHANGED;
    case CPSUICB_REASON_UNDO_CHANGES:
        UITraceW(u"UI:  DocUICB2...CPSUICB_REASON_UNDO_CHANGES\r\n");
        return CPSUICB_ACTION_NONE;
    case CPSUICB_REASON_APPLYNOW:
        UITraceW(u"UI:  DocUICB2...CPSUICB_REASON_APPLYNOW\r\n");
        ApplyAll(pCallbackParam, pOemCUIPParam);
        return CPSUICB_ACTION_ITEMS_APPLIED;
    case CPSUICB_REASON_OPTITEM_SETFOCUS:
        UITraceW(u"UI:  DocUICB2...CPSUICB_REASON_OPTITEM_SETFOCUS\r\n");
        UITraceW(u"UI:  ZoomPaperSize is  %d\n", pOemDev ? pOemDev->ZoomPaperSize : 0);
        return CPSUICB_ACTION_NONE;
    case CPSUICB_REASON_ABOUT:
        UITraceW(u"UI:  DocUICB2...CPSUICB_REASON_ABOUT\r\n");
        return CPSUICB_ACTION_NONE;
    case CPSUICB_REASON_SETACTIVE:
        UITraceW(u"UI:  DocUICB2...CPSUICB_REASON_SETACTIVE\r\n");
        // ApplyAll runs first, so the plug-in items' own selections have already been written to
        // Brightness and Rotate180 before they are read back.
        ApplyAll(pCallbackParam, pOemCUIPParam);
        // The two items show what the devmode holds, also after another page changed it.
        if (pOemDev && pOemCUIPParam->pOEMOptItems && pOemCUIPParam->cOEMOptItems >= kOemItemsFilled) {
            POPTITEM pOem = pOemCUIPParam->pOEMOptItems;
            pOem[OEM_ITEM_BRIGHTNESS].Sel = pOemDev->Brightness;
            pOem[OEM_ITEM_BRIGHTNESS].Flags |= OPTIF_CHANGED;
            pOem[OEM_ITEM_ROTATE180].Sel = pOemDev->Rotate180;
            pOem[OEM_ITEM_ROTATE180].Flags |= OPTIF_CHANGED;
        }
        return CPSUICB_ACTION_OPTIF_CHANGED;
    case CPSUICB_REASON_KILLACTIVE:
        UITraceW(u"UI:  DocUICB2...CPSUICB_REASON_KILLACTIVE\r\n");
        ApplyAll(pCallbackParam, pOemCUIPParam);
        return CPSUICB_ACTION_ITEMS_APPLIED;
    default:
        return CPSUICB_ACTION_NONE;
    }
}

BOOL ApplyOptItem(POPTITEM pOptItem, INT iIndex, POEMCUIPPARAM pOemCUIPParam) {
    POEMDEV pOemDev = OemDevOf(pOemCUIPParam);
    if (pOptItem == nullptr || pOemDev == nullptr) return TRUE;
    PDEVMODEW pdm = pOemCUIPParam->pPublicDM;
    // Only the low 16 bits of Sel are kept, as a signed value: a Sel of 3 stays 3, while
    // 0x00010002 becomes 2.
    const SHORT sSel = static_cast<SHORT>(LOWORD(static_cast<DWORD>(pOptItem->Sel)));
    int iDMPubID = pOptItem->DMPubID;
    // Items without a public field are told apart by position alone, so whatever item sits at
    // opt_advanced or opt_dither is treated as that item.
    if (iDMPubID == DMPUB_NONE) {
        if (iIndex == opt_advanced)
            iDMPubID = DMPUB_ADVANCED;
        else if (iIndex == opt_dither)
            iDMPubID = DMPUB_DITHERTYPE;
    }
    switch (iDMPubID) {
    case DMPUB_ORIENTATION:
        // Selection 0 is portrait; every other value is landscape.
        pOemDev->Orientation = sSel == 0 ? DMORIENT_PORTRAIT : DMORIENT_LANDSCAPE;
        UITraceW(u"UI:  Orientation = %d \r\n", pOemDev->Orientation);
        break;
    case DMPUB_COPIES_COLLATE:
        // Copies go into both devmodes. Collate is then taken from the public dmCollate, replacing
        // what ECB_CHANGED set.
        if (pdm) pdm->dmCopies = sSel;
        pOemDev->Copies = sSel;
        if (pdm) pOemDev->Collate = pdm->dmCollate;
        UITraceW(u"UI:  UIxS Copies:%d, Collate:%d\r\n", pOemDev->Copies, pOemDev->Collate);
        break;
    case DMPUB_DEFSOURCE:
        // The tray index is shifted down by one with a floor of 0: selection 3 gives 2, and
        // selections 0 and 1 both give 0.
        pOemDev->PaperSource = sSel > 0 ? static_cast<SHORT>(sSel - 1) : 0;
        break;
    case DMPUB_PRINTQUALITY:
        // Selections 2 and 3 leave xResolution as it was; the default case also covers selection
        // 0.
        switch (sSel) {
        case 1:
            pOemDev->xResolution = 1;
            pOemDev->PrintQuality = 1200;
            pOemDev->yResolution = 1200;
            break;
        case 2:
            pOemDev->PrintQuality = 1200;
            pOemDev->yResolution = 600;
            break;
        case 3:
            pOemDev->PrintQuality = 300;
            pOemDev->yResolution = 300;
            break;
        default:
            pOemDev->xResolution = 0;
            pOemDev->PrintQuality = 600;
            pOemDev->yResolution = 600;
            break;
        }
        break;
    case DMPUB_COLOR:
        UITraceW(u"UI:  DMPUB_COLOR = %d \r\n", sSel);
        break;
    case DMPUB_MEDIATYPE:
        // Selections 1 to 3 map to the media codes after MEDIA_PLAIN, so 2 gives MEDIA_PLAIN + 2.
        // Any other selection is plain paper.
        pOemDev->PaperType = (sSel >= 1 && sSel <= 3) ? static_cast<SHORT>(MEDIA_PLAIN + sSel) : MEDIA_PLAIN;
        break;
    case DMPUB_DITHERTYPE:
        // Selection 0 turns dithering off with DitherType 2. Otherwise the type is the selection
        // less one, so selection 3 also gives DitherType 2, but with Dithering on.
        if (sSel == 0) {
            pOemDev->Dithering = 0;
            pOemDev->DitherType = 2;
        } else {
            pOemDev->Dithering = 1;
            pOemDev->DitherType = static_cast<SHORT>(sSel - 1);
        }
        break;
    case DMPUB_NUP:
        pOemDev->NupOrder = 0;
        // NupOrder is always reset to 0. Selection 0 turns page layout off. Any other selection is
        // stored as the page count itself, with frames on.
        if (sSel == 0) {
            pOemDev->PrintLayout = 0;
            pOemDev->NupPages = 0;
            pOemDev->NupFrame = 0;
        } else {
            pOemDev->PrintLayout = 1;
            pOemDev->NupPages = sSel;
            pOemDev->NupFrame = 1;
        }
        break;
    case DMPUB_PAGEORDER:
        pOemDev->PageOrder = sSel;
        break;
    case DMPUB_BRIGHTNESS:
        pOemDev->Brightness = sSel;
        break;
    case DMPUB_ROTATE180:
        pOemDev->Rotate180 = sSel;
        break;
    case DMPUB_ADVANCED:
        // Inverted: selection 0 sets AdvancedFlag to 1, and any other selection clears it.
        pOemDev->AdvancedFlag = sSel == 0 ? 1 : 0;
        break;
    default:
        break;
    }
    return TRUE;
}
