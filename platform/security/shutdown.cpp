// The process token's shutdown privilege and the restart request kept in the
// machine's power.txt.
#include "security/shutdown.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "machine/machine.h"
#include "machine/state_file.h"
#include "win32/handles.h"
#include "win32/paths.h"
#include "win32/windows.h"

namespace {

// LookupPrivilegeValueA hands out this value, and AdjustTokenPrivileges recognizes only a LUID
// with this low part and a zero high part.
constexpr DWORD kShutdownLuid = 19; // SE_SHUTDOWN_PRIVILEGE

// One flag for the whole process, not one per token: enabling the privilege through any token
// handle lets every later ExitWindowsEx shut down. The machine's reset hook clears it.
std::atomic<bool> g_shutdownEnabled{false};

// A token keeps only the access asked for when it was opened; AdjustTokenPrivileges checks that
// access, and the privilege state lives in g_shutdownEnabled.
struct TokenObject : vmk::win32::HandleObject {
    explicit TokenObject(DWORD access) : access(access) {}
    DWORD access;
};

// The function-local static registers the reset hook exactly once, even across threads.
// OpenProcessToken calls it, so the hook is in place before any token can enable the flag.
bool Registered() {
    static const bool once = [] {
        vmk::machine::RegisterReset([] { g_shutdownEnabled = false; });
        return true;
    }();
    return once;
}

// An empty machine root yields an empty path. ExitWindowsEx then fails with EACCES, and
// LastShutdownRequest gets no open stream and returns nullopt.
std::filesystem::path PowerFile() {
    const auto root = vmk::machine::Root();
    return root.empty() ? root : root / "power.txt";
}

} // namespace

extern "C" {

// DesiredAccess is recorded as given, not checked against the user, so any access asked for is
// granted.
BOOL WINAPI OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, PHANDLE TokenHandle) {
    Registered();
    if (!TokenHandle) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *TokenHandle = nullptr;
    if (ProcessHandle != GetCurrentProcess()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *TokenHandle = vmk::win32::RegisterHandle(std::make_shared<TokenObject>(DesiredAccess));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// A system name is refused unless it is null or empty. The name comparison ignores case, so
// "seshutdownprivilege" also yields the shutdown LUID.
BOOL WINAPI LookupPrivilegeValueA(LPCSTR lpSystemName, LPCSTR lpName, PLUID lpLuid) {
    if (!lpName || !lpLuid || (lpSystemName && *lpSystemName)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (_stricmp(lpName, SE_SHUTDOWN_NAME) != 0) {
        SetLastError(ERROR_NO_SUCH_PRIVILEGE);
        return FALSE;
    }
    lpLuid->LowPart = kShutdownLuid;
    lpLuid->HighPart = 0;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI AdjustTokenPrivileges(HANDLE TokenHandle, BOOL DisableAllPrivileges, PTOKEN_PRIVILEGES NewState,
                                  DWORD, PTOKEN_PRIVILEGES PreviousState, PDWORD ReturnLength) {
    auto token = vmk::win32::LookupHandle<TokenObject>(TokenHandle);
    if (!token) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Asking for the previous state also needs TOKEN_QUERY, even when the adjustment itself is
    // allowed.
    if (!(token->access & TOKEN_ADJUST_PRIVILEGES) || (PreviousState && !(token->access & TOKEN_QUERY))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (ReturnLength) *ReturnLength = 0;
    // Disabling all privileges ignores NewState entirely, so a null NewState is accepted here.
    if (DisableAllPrivileges) {
        g_shutdownEnabled = false;
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    if (!NewState) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Every interactive user holds the shutdown privilege; no other is held.
    DWORD error = ERROR_SUCCESS;
    // Each entry for the shutdown LUID overwrites the flag, so the last one wins; attributes
    // without SE_PRIVILEGE_ENABLED disable it. Example: {shutdown enabled, LUID 7} enables
    // shutdown, sets the last error to ERROR_NOT_ALL_ASSIGNED, and still returns TRUE.
    for (DWORD i = 0; i < NewState->PrivilegeCount; i++) {
        const LUID_AND_ATTRIBUTES& p = NewState->Privileges[i];
        if (p.Luid.LowPart != kShutdownLuid || p.Luid.HighPart != 0) {
            error = ERROR_NOT_ALL_ASSIGNED;
            continue;
        }
        g_shutdownEnabled = (p.Attributes & SE_PRIVILEGE_ENABLED) != 0;
    }
    SetLastError(error);
    return TRUE;
}

// A logoff, or EWX_FORCE alone, has no kind bit and needs no privilege. The word written picks
// reboot over poweroff over shutdown: EWX_REBOOT|EWX_FORCE with reason 0x10000 writes "reboot
// force reason=0x00010000".
BOOL WINAPI ExitWindowsEx(UINT uFlags, DWORD dwReason) {
    Registered();
    const UINT kind = uFlags & (EWX_SHUTDOWN | EWX_REBOOT | EWX_POWEROFF);
    if (kind != 0 && !g_shutdownEnabled) {
        SetLastError(ERROR_PRIVILEGE_NOT_HELD);
        return FALSE;
    }
    const auto file = PowerFile();
    char line[96];
    snprintf(line, sizeof line, "%s%s reason=0x%08X\n",
             (uFlags & EWX_REBOOT)     ? "reboot"
             : (uFlags & EWX_POWEROFF) ? "poweroff"
             : (uFlags & EWX_SHUTDOWN) ? "shutdown"
                                       : "logoff",
             (uFlags & EWX_FORCE) ? " force" : "", static_cast<unsigned>(dwReason));
    // Replaced whole, never through a link at its name.
    const int e = file.empty() ? EACCES : vmk::machine::ReplaceFileContents(file, line);
    // The errno from the file replacement is turned into the matching Win32 error for the caller.
    if (e != 0) {
        SetLastError(vmk::win32::Win32ErrorFromErrno(e));
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

} // extern "C"

namespace vmk::security {

// Each request replaces the file, so this is the most recent one; trailing newlines are stripped
// so it compares equal to the line without "\n".
std::optional<std::string> LastShutdownRequest() {
    std::ifstream in(PowerFile(), std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

} // namespace vmk::security
