// The pages' context help: WinHelp on the driver's help file with AboutHelpIds.
#include "pagehelp.h"

#include "resfile.h"
#include "ui/commdlg.h"

// Control and topic pairs; the trailing 0, 0 ends the table.
const DWORD AboutHelpIds[] = {1111, 1021, 1112, 1021, 1113, 1021, 0, 0};

BOOL PageContextHelp(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    const auto ids = reinterpret_cast<ULONG_PTR>(AboutHelpIds);
    if (uMsg == WM_HELP) {
        const auto* pInfo = reinterpret_cast<const HELPINFO*>(lParam);
        // The window is the item handle of the control that asked; a null lParam gives a null
        // window.
        WinHelpW(pInfo ? static_cast<HWND>(pInfo->hItemHandle) : nullptr, g_wszHelpFile, HELP_WM_HELP, ids);
    } else {
        WinHelpW(reinterpret_cast<HWND>(wParam), g_wszHelpFile, HELP_CONTEXTMENU, ids);
    }
    // Both messages count as handled.
    return TRUE;
}
