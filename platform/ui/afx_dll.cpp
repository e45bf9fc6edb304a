// The class library's entry of a regular DLL: the application object of the
// library is set up when the library is loaded, not by a WinMain.
#include "ui/afxdll.h"

#include "win32/module_handle.h"

BOOL AFXAPI AfxDllMain(HINSTANCE hInstance, DWORD dwReason) {
    CWinApp* app = AfxGetApp();
    if (!app) return TRUE;
    switch (dwReason) {
    case DLL_PROCESS_ATTACH:
        if (hInstance) app->m_hInstance = hInstance;
        return app->InitInstance();
    case DLL_PROCESS_DETACH:
        app->ExitInstance();
        return TRUE;
    default:
        return TRUE;
    }
}
