// The last-error slot: thread-local, in the one platform library of the process.
#include "win32/lasterror.h"

namespace {
thread_local DWORD t_lastError = 0;
}

extern "C" {
DWORD WINAPI GetLastError() {
    return t_lastError;
}
void WINAPI SetLastError(DWORD dwErrCode) {
    t_lastError = dwErrCode;
}
}
