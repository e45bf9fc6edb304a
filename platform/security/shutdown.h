// A process's access token with the privilege to shut the machine down, and
// the restart request (ExitWindowsEx), which the machine keeps as its state
// in <machine>/power.txt: the simulated machine does not restart by itself.
#pragma once

#include <optional>
#include <string>

#include "win32/wintypes.h"

#define TOKEN_QUERY 0x0008
#define TOKEN_ADJUST_PRIVILEGES 0x0020
#define SE_PRIVILEGE_ENABLED 0x00000002L
#define SE_SHUTDOWN_NAME "SeShutdownPrivilege"

#define EWX_LOGOFF 0x00000000
#define EWX_SHUTDOWN 0x00000001
#define EWX_REBOOT 0x00000002
#define EWX_FORCE 0x00000004
#define EWX_POWEROFF 0x00000008
#define SHTDN_REASON_MAJOR_HARDWARE 0x00010000

#ifndef ERROR_NOT_ALL_ASSIGNED
#define ERROR_NOT_ALL_ASSIGNED 1300L
#endif
#ifndef ERROR_NO_SUCH_PRIVILEGE
#define ERROR_NO_SUCH_PRIVILEGE 1313L
#endif
#ifndef ERROR_PRIVILEGE_NOT_HELD
#define ERROR_PRIVILEGE_NOT_HELD 1314L
#endif

struct LUID {
    DWORD LowPart;
    LONG HighPart;
};
using PLUID = LUID*;

struct LUID_AND_ATTRIBUTES {
    LUID Luid;
    DWORD Attributes;
};

struct TOKEN_PRIVILEGES {
    DWORD PrivilegeCount;
    LUID_AND_ATTRIBUTES Privileges[1];
};
using PTOKEN_PRIVILEGES = TOKEN_PRIVILEGES*;

extern "C" {
// Only this process's token (GetCurrentProcess()); the handle is closed with CloseHandle.
BOOL WINAPI OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, PHANDLE TokenHandle);
// Only the shutdown privilege is known (else ERROR_NO_SUCH_PRIVILEGE).
BOOL WINAPI LookupPrivilegeValueA(LPCSTR lpSystemName, LPCSTR lpName, PLUID lpLuid);
// Needs TOKEN_ADJUST_PRIVILEGES. Succeeds with the last error ERROR_SUCCESS,
// or ERROR_NOT_ALL_ASSIGNED for a privilege the user does not hold.
BOOL WINAPI AdjustTokenPrivileges(HANDLE TokenHandle, BOOL DisableAllPrivileges, PTOKEN_PRIVILEGES NewState,
                                  DWORD BufferLength, PTOKEN_PRIVILEGES PreviousState, PDWORD ReturnLength);
// A shutdown or restart needs the shutdown privilege enabled in this
// process's token (else ERROR_PRIVILEGE_NOT_HELD); the request is recorded.
BOOL WINAPI ExitWindowsEx(UINT uFlags, DWORD dwReason);
}

namespace vmk::security {

// The last request recorded on the machine: "reboot force reason=0x00010000"
// and the like; nullopt when none was made.
std::optional<std::string> LastShutdownRequest();

} // namespace vmk::security
