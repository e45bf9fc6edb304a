// The library's application object, its unused DllEntryPoint export, and
// the loader's call of the framework's entry when the library is loaded.
#include "k4setvnd.h"

#include "ui/afxdll.h"
#include "win32/module_handle.h"

CK4SETVNDApp::CK4SETVNDApp() = default;

BOOL CK4SETVNDApp::InitInstance() {
    CWinApp::InitInstance();
    return TRUE;
}

// The one application object, made before the entry below runs.
CK4SETVNDApp theApp;

extern "C" BOOL WINAPI DllEntryPoint(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}

namespace {

// The loader here calls no entry point: the library calls the framework's
// own when it is loaded and unloaded, with its module handle.
struct LibraryEntry {
    HINSTANCE hModule = nullptr;
    LibraryEntry() {
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&theApp), &hModule);
        AfxDllMain(hModule, DLL_PROCESS_ATTACH);
    }
    ~LibraryEntry() { AfxDllMain(hModule, DLL_PROCESS_DETACH); }
};
const LibraryEntry g_libraryEntry;

} // namespace
