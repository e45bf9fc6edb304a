// A library's own module handle (GetModuleHandleEx by address) and the
// reasons of a library entry's calls.
#pragma once

#include "win32/wintypes.h"

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004

extern "C" {
// Only the address form is offered: lpModuleName is an address inside the
// module, whose handle is the module's load address as on Windows. Any other
// form fails with ERROR_INVALID_PARAMETER; an address in no module with
// ERROR_MOD_NOT_FOUND.
BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule);
}
