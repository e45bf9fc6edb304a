// Stand-ins for the document items and property sheets until their page
// builders are written: each answers as a plug-in without that page does, so
// Unidrv shows its own items and pages. docprop.cpp replaces this file.
#include "docprop.h"

#include "ui_trace.h"
#include "win32/windows.h"

HRESULT hrDocumentPropertyPage(POEMCUIPPARAM pOemCUIPParam) {
    return E_NOTIMPL;
}

namespace {

// The sheet record is checked as the page builders will check it.
HRESULT NoPages(PPROPSHEETUI_INFO pPSUIInfo, PCWSTR pwszError) {
    if (pPSUIInfo == nullptr || pPSUIInfo->Version != PROPSHEETUI_INFO_VERSION) {
        UITraceW(pwszError);
        SetLastError(ERROR_INVALID_PARAMETER);
        return E_FAIL;
    }
    return E_NOTIMPL;
}

} // namespace

HRESULT hrOEMDocumentPropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam) {
    return NoPages(pPSUIInfo, u"ERROR UI:  OEMDocumentPropertySheets() ERROR_INVALID_PARAMETER.\r\n");
}

HRESULT hrOEMDevicePropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam) {
    return NoPages(pPSUIInfo, u"ERROR UI:  hrOEMDevicePropertySheets() ERROR_INVALID_PARAMETER.\r\n");
}
