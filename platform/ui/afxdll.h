// The class library's entry of a regular DLL (a library with an application
// object of its own, built on the framework).
#pragma once

#include "ui/afxwin.h"

// Called by the library's loader: on DLL_PROCESS_ATTACH the application
// object takes the library's instance handle and runs InitInstance, whose
// result is the entry's; on DLL_PROCESS_DETACH ExitInstance runs. TRUE when
// the library has no application object.
BOOL AFXAPI AfxDllMain(HINSTANCE hInstance, DWORD dwReason);
