// The library entry of the UI plug-in: saves the module instance handle, from
// which the property pages and dialogs are loaded.
#include "intrface.h"
#include "win32/module_handle.h"
#include "win32/windows.h"

BOOL WINAPI DllMain(HINSTANCE hInst, DWORD dwReason, LPVOID lpReserved) {
    switch (dwReason) {
    case DLL_PROCESS_ATTACH:
        ghInstance = hInst;
        break;
    case DLL_PROCESS_DETACH:
        ghInstance = nullptr;
        break;
    default:
        break;
    }
    return TRUE;
}

namespace {

// The loader here has no entry-point call: the library calls its own entry
// when it is loaded and unloaded, with its own module handle.
struct LibraryEntry {
    LibraryEntry() {
        HMODULE hModule = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&ghInstance), &hModule);
        DllMain(hModule, DLL_PROCESS_ATTACH, nullptr);
    }
    ~LibraryEntry() { DllMain(ghInstance, DLL_PROCESS_DETACH, nullptr); }
};
const LibraryEntry g_libraryEntry;

} // namespace
