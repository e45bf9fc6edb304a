// The document sheet the page and dialog tests run: the universal driver's
// own page first, then the plug-in's pages added by its sheet entry.
#include "dialog_fixture.h"

#include "ui/compstui.h"
#include "ui/resource.h"

namespace ui_test {

namespace {

// The driver's own page, registered at load so that DriverSheet can add it by its id.
constexpr int kLayoutPage = 7901;
const vmk::ui::ResourceRegistration kLayout(vmk::ui::DialogTemplate{
    .id = kLayoutPage,
    .caption = "Layout",
    .cx = 200,
    .cy = 100,
    .style = WS_CHILD | DS_SETFONT,
    .controls = {vmk::ui::AutoCheckBox(1001, "Check", 10, 10, 60, 10)},
});

// The stand-in of the Other Options page for the mark dialogs: a window of its own.
constexpr int kPageHost = 7902;
// No controls: MakePage creates it as a modeless window to hold the record.
const vmk::ui::ResourceRegistration kPageHostTemplate(vmk::ui::DialogTemplate{
    .id = kPageHost,
    .caption = "Page",
    .cx = 100,
    .cy = 50,
});

// The record that DriverSheet hands to the plug-in's sheet; it is set only while RunDocumentSheet
// runs.
OEMUIPSPARAM* g_param = nullptr;

// Answers every WM_NOTIFY with result 0 and TRUE, so the sheet's notifications are accepted;
// otherwise only WM_INITDIALOG returns TRUE.
INT_PTR CALLBACK LayoutProc(HWND h, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_NOTIFY) {
        SetWindowLongPtrW(h, DWLP_MSGRESULT, 0);
        return TRUE;
    }
    return msg == WM_INITDIALOG;
}

// Turns the plug-in's HRESULT into the sheet callback's result: 1 on success, -1 on failure.
LONG CALLBACK PluginSheet(PPROPSHEETUI_INFO info, LPARAM lParam) {
    return SUCCEEDED(hrOEMDocumentPropertySheets(info, lParam)) ? 1 : -1;
}

// Gives the header its title, builds the pages only on init, and returns 1 for every other reason.
LONG CALLBACK DriverSheet(PPROPSHEETUI_INFO info, LPARAM lParam) {
    if (info->Reason == PROPSHEETUI_REASON_GET_INFO_HEADER) {
        reinterpret_cast<PPROPSHEETUI_INFO_HEADER>(lParam)->pTitle = u"Printing Preferences";
        return 1;
    }
    if (info->Reason != PROPSHEETUI_REASON_INIT) return 1;
    PROPSHEETPAGEW psp{};
    psp.dwSize = sizeof psp;
    psp.pszTemplate = MAKEINTRESOURCEW(kLayoutPage);
    psp.pfnDlgProc = &LayoutProc;
    info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PROPSHEETPAGEW, reinterpret_cast<LPARAM>(&psp), 0);
    // Added after Layout, so the plug-in's pages follow the driver's own page.
    info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PFNPROPSHEETUIW,
                          reinterpret_cast<LPARAM>(&PluginSheet), reinterpret_cast<LPARAM>(g_param));
    return 1;
}

} // namespace

HWND MakePage(OEMUIPSPARAM* param) {
    HWND page = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kPageHost), nullptr, &LayoutProc, 0);
    // The mark dialogs read the record from their parent page's DWLP_USER.
    SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(param));
    return page;
}

INT_PTR RunMarkDialog(int templateId, DLGPROC proc, OEMUIPSPARAM* param) {
    HWND page = MakePage(param);
    // The page is both the dialog's owner and its init parameter.
    const INT_PTR result =
        DialogBoxParamW(nullptr, MAKEINTRESOURCEW(templateId), page, proc, reinterpret_cast<LPARAM>(page));
    DestroyWindow(page);
    return result;
}

LONG RunDocumentSheet(OEMUIPSPARAM* param) {
    g_param = param;
    DWORD result = 0;
    CommonPropertySheetUIW(nullptr, &DriverSheet, 0, &result);
    // Cleared so that a later sheet never sees this record.
    g_param = nullptr;
    return static_cast<LONG>(result);
}

} // namespace ui_test
