// The document and printer property-sheet entries (their pages, the printer's
// name and port in the shared data file) and PageNotify, the notification
// handler of the plug-in's pages.
#include <iterator>

#include "devpages.h"
#include "docprop.h"
#include "intrface.h"
#include "otheropts.h"
#include "resfile.h"
#include "shared/variant.h"
#include "spool/winspool.h"
#include "ui/commdlg.h"
#include "ui/prsht.h"
#include "ui_trace.h"
#include "uiglue.h"
#include "vmk_build_settings.h"
#include "win32/windows.h"

// The port a printer is taken to be on when the spooler cannot say.
#if defined(VMK_NETWORK_BUILD)
#define DEFAULT_PORT_W u"" VMK_FACTORY_PRINTER_ADDRESS
#else
#define DEFAULT_PORT_W u"USB001"
#endif

namespace {

// Room for PRINTER_INFO_5W and the strings it points at. When the printer's data needs more,
// GetPrinterW fails and the default port is written instead.
constexpr DWORD kPortInfoBytes = 1024;

enum class SheetKind { Document, Device };

PCWSTR Name(SheetKind k, PCWSTR pwszDocument, PCWSTR pwszDevice) {
    return k == SheetKind::Document ? pwszDocument : pwszDevice;
}

// One page through the sheet's page-adding function; what it returned.
LONG_PTR AddPage(PPROPSHEETUI_INFO pPSUIInfo, POEMUIPSPARAM pParam, WORD wTemplate, DLGPROC pfnDlgProc,
                 PCWSTR pwszTitle) {
    PROPSHEETPAGEW psp{};
    psp.dwSize = sizeof psp;
    // PSP_USETITLE makes the sheet use pszTitle. PSP_HASHELP gives the page the Help button whose
    // PSN_HELP PageNotify answers.
    psp.dwFlags = PSP_USETITLE | PSP_HASHELP;
    psp.hInstance = ghInstance;
    psp.pszTemplate = MAKEINTRESOURCEW(wTemplate);
    psp.pszTitle = pwszTitle;
    psp.pfnDlgProc = pfnDlgProc;
    // The page's WM_INITDIALOG receives this PROPSHEETPAGEW and reads the parameter block back
    // from lParam.
    psp.lParam = reinterpret_cast<LPARAM>(pParam);
    // Without the common UI's function, no page is added and 0 is returned.
    if (pPSUIInfo->pfnComPropSheet == nullptr) return 0;
    return pPSUIInfo->pfnComPropSheet(pPSUIInfo->hComPropSheet, CPSFUNC_ADD_PROPSHEETPAGEW,
                                      reinterpret_cast<LPARAM>(&psp), 0);
}

// INIT: the private devmode's shadows and user forms, the resource file, the
// printer's name and port in the shared data file, then the pages. Returns
// what the last page addition returned (0 when none was added).
LONG_PTR InitSheet(PPROPSHEETUI_INFO pPSUIInfo, SheetKind kind) {
    // lParamInit carries the OEMUIPSPARAM; each read from it is guarded against null.
    auto* pParam = reinterpret_cast<POEMUIPSPARAM>(pPSUIInfo->lParamInit);
    PDEVMODEW pdm = pParam ? pParam->pPublicDM : nullptr;
    auto* pOemDev = pParam ? static_cast<POEMDEV>(pParam->pOEMDM) : nullptr;
    UITraceW(Name(kind, u"UI:  hrOEMDocumentPropertySheets() - PROPSHEETUI_REASON_INIT\r\n",
                  u"UI:  hrOEMDevicePropertySheets() - PROPSHEETUI_REASON_INIT\r\n"));
    UITraceW(u"UI:  pPrinterName is %s \r\n", pParam && pParam->pPrinterName ? pParam->pPrinterName : u"");
    if (pdm)
        UITraceW(u"UI:  dmDeviceName is %s \r\n", pdm->dmDeviceName);
    else
        UITraceW(u"UI:  lpdm is NULL.\r\n");
    if (pOemDev)
        UITraceW(u"UI:  ZoomPaperSize is %d \r\n", pOemDev->ZoomPaperSize);
    else
        UITraceW(u"UI:  pOEMDev is NULL.\r\n");

    if (pdm) {
        UITraceW(u"UI:  lpdm - Copies:%d, Collate:%d\r\n", pdm->dmCopies, pdm->dmCollate);
        if (pOemDev) {
            UITraceW(u"UI:  Updating... lpoemdev <- lpdm \r\n");
            // The private devmode is refreshed from the public one before any page is made, so the
            // pages start from the current settings.
            CopyDevmodeFields(pdm, pOemDev, COPY_DM_TO_MY);
            if (kind == SheetKind::Document)
                UITraceW(
                    u"UI:  lpdm - dmPrintQuality:%d,dmYResolution:%d,Orient:%d,Size:%d,Tray:%d,Copies:%d,"
                    u"Collate:%d \r\n",
                    pdm->dmPrintQuality, pdm->dmYResolution, pdm->dmOrientation, pdm->dmPaperSize,
                    pdm->dmDefaultSource, pdm->dmCopies, pdm->dmCollate);
            else
                UITraceW(u"UI:  lpdm - Orient:%d,Size:%d,Tray:%d,Copies:%d,Collate:%d \r\n",
                         pdm->dmOrientation, pdm->dmPaperSize, pdm->dmDefaultSource, pdm->dmCopies,
                         pdm->dmCollate);
        }
    }
    HANDLE hPrinter = pParam ? pParam->hPrinter : nullptr;
    if (pOemDev) pOemDev->UserFormCount = EnumUserForms(pOemDev, hPrinter);
    EnsureSettingFiles();
    GetItemValues();

    const PCWSTR pwszPrinter = pParam && pParam->pPrinterName ? pParam->pPrinterName : u"";
    // The printer name is written only when the shared data file's path is known; the port follows
    // through WritePortName.
    if (g_wszSmdFile[0]) WritePrivateProfileStringW(u"DRVDRV", u"MDL", pwszPrinter, g_wszSmdFile);
    UITraceW(u"UI:  Write [DRVSPA] MDL=%s\r\n", pwszPrinter);
    WritePortName(hPrinter);

    HANDLE hHeap = pParam ? pParam->hOEMHeap : nullptr;
    // The document sheet gets only the Other Options page and returns that single addition's
    // result.
    if (kind == SheetKind::Document)
        return AddPage(pPSUIInfo, pParam, IDD_OTHER_OPTIONS, &OtherOptionsDlgProc,
                       GetStringResource(hHeap, ghInstance, DLGMSG_ROW_OTHER_OPTIONS, IDS_OTHER_OPTIONS));
    LONG_PTR lastAdded = 0;
    // Device pages go in table order. A page without a procedure is skipped and leaves lastAdded
    // as it was, so with both pages present the result is the About page's.
    for (const DEVICEPAGE& page : g_DevicePages) {
        if (page.pfnDlgProc == nullptr) continue;
        PCWSTR pwszTitle = page.pwszTitle
                               ? page.pwszTitle
                               : GetStringResource(hHeap, ghInstance, page.uTitleRow, page.uTitleId);
        lastAdded = AddPage(pPSUIInfo, pParam, page.wTemplate, page.pfnDlgProc, pwszTitle);
    }
    return lastAdded;
}

HRESULT PropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam, SheetKind kind) {
    // Both sheets reject a missing record, or one of another structure version, before Reason is
    // read.
    if (pPSUIInfo == nullptr || pPSUIInfo->Version != PROPSHEETUI_INFO_VERSION) {
        UITraceW(Name(kind, u"ERROR UI:  OEMDocumentPropertySheets() ERROR_INVALID_PARAMETER.\r\n",
                      u"ERROR UI:  hrOEMDevicePropertySheets() ERROR_INVALID_PARAMETER.\r\n"));
        SetLastError(ERROR_INVALID_PARAMETER);
        return E_FAIL;
    }
    switch (pPSUIInfo->Reason) {
    case PROPSHEETUI_REASON_INIT:
        pPSUIInfo->Result = static_cast<ULONG_PTR>(InitSheet(pPSUIInfo, kind));
        break;
    case PROPSHEETUI_REASON_GET_INFO_HEADER:
        // Only the title is set; a null header still reports TRUE.
        if (auto* pHeader = reinterpret_cast<PPROPSHEETUI_INFO_HEADER>(lParam))
            pHeader->pTitle = OEM_SHEET_TITLE;
        pPSUIInfo->Result = TRUE;
        break;
    case PROPSHEETUI_REASON_DESTROY:
        pPSUIInfo->Result = TRUE;
        break;
    case PROPSHEETUI_REASON_SET_RESULT: {
        const auto* pInfo = reinterpret_cast<PSETRESULT_INFO>(lParam);
        // The result is passed on unchanged, or 0 when no result record came.
        pPSUIInfo->Result = pInfo ? static_cast<ULONG_PTR>(pInfo->Result) : 0;
        break;
    }
    default:
        pPSUIInfo->Result = 0;
        break;
    }
    return S_OK;
}

} // namespace

HRESULT hrOEMDocumentPropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam) {
    return PropertySheets(pPSUIInfo, lParam, SheetKind::Document);
}

HRESULT hrOEMDevicePropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam) {
    return PropertySheets(pPSUIInfo, lParam, SheetKind::Device);
}

void WritePortName(HANDLE hPrinter) {
    alignas(PRINTER_INFO_5W) BYTE info[kPortInfoBytes];
    DWORD cbNeeded = 0;
    // Level 5 is asked for only for its port name; the call's result decides between that name and
    // DEFAULT_PORT_W.
    const BOOL bOk = GetPrinterW(hPrinter, 5, info, sizeof info, &cbNeeded);
    UITraceW(u"UI:  GetPrinter(), R:%d\r\n", bOk);
    const auto* pInfo = reinterpret_cast<const PRINTER_INFO_5W*>(info);
    WCHAR wszPort[MAX_PATH];
    // lstrcpynW copies at most MAX_PATH - 1 characters and always terminates, so a longer port
    // name is cut.
    lstrcpynW(wszPort, bOk && pInfo->pPortName ? pInfo->pPortName : DEFAULT_PORT_W,
              static_cast<int>(std::size(wszPort)));
    EnsureSettingFiles();
    if (g_wszSmdFile[0]) WritePrivateProfileStringW(u"DRVSPA", u"zPort", wszPort, g_wszSmdFile);
    UITraceW(u"UI:  Write [DRVSPA] zPort=%s\r\n", wszPort);
}

LONG_PTR PageNotify(HWND hDlg, UINT uCode, INT iKind) {
    // The block comes from DWLP_USER, which the page's WM_INITDIALOG sets. Without a block, the
    // devmode steps below are skipped.
    auto* pParam = reinterpret_cast<POEMUIPSPARAM>(GetWindowLongPtrW(hDlg, DWLP_USER));
    PDEVMODEW pdm = pParam ? pParam->pPublicDM : nullptr;
    auto* pOemDev = pParam ? static_cast<POEMDEV>(pParam->pOEMDM) : nullptr;
    LONG_PTR lResult = 0;
    switch (uCode) {
    case PSN_SETACTIVE:
        UITraceW(u"UI:  %d:NOTIFY...PSN_SETACTIVE \r\n", iKind);
        if (pdm && pOemDev) {
            TraceDevmodeFields(pdm, pOemDev);
            // Only the Other Options page pushes its private settings into the public devmode on
            // activation, and then repaints; every other page pulls the public devmode into the
            // private one.
            if (iKind == PAGE_OTHER_OPTIONS) {
                CopyDevmodeFields(pdm, pOemDev, COPY_MY_TO_DM);
                InvalidateRect(hDlg, nullptr, TRUE);
            } else {
                CopyDevmodeFields(pdm, pOemDev, COPY_DM_TO_MY);
            }
        }
        break;
    case PSN_KILLACTIVE:
        UITraceW(u"UI:  %d:NOTIFY...PSN_KILLACTIVE \r\n", iKind);
        // FALSE lets the page be left.
        lResult = FALSE;
        break;
    case PSN_APPLY:
        UITraceW(u"UI:  %d:NOTIFY...PSN_APPLY \r\n", iKind);
        if (iKind == PAGE_OTHER_OPTIONS) {
            if (pOemDev) {
                UITraceW(u"UI:  ---Poster = %d \r\n", pOemDev->Poster);
                UITraceW(u"UI:  ---DSided = %d \r\n", pOemDev->DSided);
                UITraceW(u"UI:  ---LetterHead = %d \r\n", pOemDev->lh.printing);
                UITraceW(u"UI:  ---WaterMark = %d \r\n", pOemDev->wm.printing);
            }
        } else {
            // Other pages only trace on apply; nothing is copied here.
            TraceDevmodeFields(pdm, pOemDev);
        }
        lResult = PSNRET_NOERROR;
        break;
    case PSN_RESET:
        UITraceW(u"UI:  %d:NOTIFY...PSN_RESET \r\n", iKind);
        break;
    case PSN_HELP:
        UITraceW(u"UI:  %d:NOTIFY...PSN_HELP \r\n", iKind);
        // Every page opens the same help topic.
        WinHelpW(hDlg, g_wszHelpFile, HELP_CONTEXT, HELP_PAGE_TOPIC);
        lResult = TRUE;
        break;
    default:
        break;
    }
    // Dialog procedures report notification results through DWLP_MSGRESULT, so the result is
    // stored there as well as returned.
    SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, lResult);
    return lResult;
}
