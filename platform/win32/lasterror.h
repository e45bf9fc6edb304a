// The calling thread's last-error value, one slot per thread for the whole process.
#pragma once

#include "win32/wintypes.h"

extern "C" {
DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD dwErrCode);
}
