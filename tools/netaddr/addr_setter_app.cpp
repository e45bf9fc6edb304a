// The address tool's start-up.
#include "addr_setter_app.h"

#include "ui/commctrl.h"

#include "addr_setter_dlg.h"

// Registers the common control classes before the dialog creates its SysIPAddress32 fields.
// Returning FALSE ends the application once the modal dialog closes.
BOOL Caddr_setterApp::InitInstance() {
    INITCOMMONCONTROLSEX icc{};
    icc.dwSize = sizeof(icc);
    icc.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&icc);
    CWinApp::InitInstance();
    Caddr_setterDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return FALSE;
}
