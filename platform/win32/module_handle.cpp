// GetModuleHandleEx by address: the load address of the library holding it.
#include "win32/module_handle.h"

#include <dlfcn.h>

#include "win32/lasterror.h"

extern "C" BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule) {
    if (!phModule) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *phModule = nullptr;
    if (!(dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) || !lpModuleName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Dl_info info{};
    if (!::dladdr(static_cast<const void*>(lpModuleName), &info) || !info.dli_fbase) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    // The reference count is not kept: a library is not pinned by asking.
    *phModule = static_cast<HMODULE>(info.dli_fbase);
    return TRUE;
}
