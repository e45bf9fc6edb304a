// Virtual memory (VirtualAlloc / VirtualFree): committed regions of zero pages.
#pragma once

#include "win32/wintypes.h"

#define MEM_COMMIT 0x00001000
#define MEM_RESERVE 0x00002000
#define MEM_RELEASE 0x00008000
#define PAGE_READWRITE 0x04
#ifndef ERROR_INVALID_ADDRESS
#define ERROR_INVALID_ADDRESS 487L
#endif

extern "C" {
// Only a new region (lpAddress null) committed and read-write is offered: the
// whole region is reserved and committed at once, as MEM_COMMIT | MEM_RESERVE.
LPVOID WINAPI VirtualAlloc(LPVOID lpAddress, SIZE_T dwSize, DWORD flAllocationType, DWORD flProtect);
// MEM_RELEASE of a whole region (dwSize 0) only.
BOOL WINAPI VirtualFree(LPVOID lpAddress, SIZE_T dwSize, DWORD dwFreeType);
}
