// The library entry of the rendering plug-in: nothing to set up or tear down.
#include "win32/windows.h"

BOOL WINAPI DllMain(HINSTANCE hInst, DWORD dwReason, LPVOID lpReserved) {
    return TRUE;
}
