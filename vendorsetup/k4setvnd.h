// The vendor setup library's application object and its exports.
#pragma once

#include "ui/afxwin.h"

class CK4SETVNDApp : public CWinApp {
public:
    CK4SETVNDApp();
    BOOL InitInstance() override;
};

extern CK4SETVNDApp theApp;

extern "C" {
// Exported by name. Reads none of its arguments (the class installer's);
// finishes the suite's install after Plug and Play installed the driver.
void WINAPI SetupUsbPnp(HWND hwnd, HINSTANCE hInstance, LPSTR lpszCmdLine, int nCmdShow);
// Exported by name; nothing in the suite calls it. Returns TRUE.
BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved);
}
