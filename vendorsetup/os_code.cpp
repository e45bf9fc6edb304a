// The library's OS-code table and the print-log folder checks.
#include "os_code.h"

#include <cstring>

#include "win32/windows.h"

// Maps the read flag, the major and minor version and the processor to a code. A failed read gives
// 5, the same code as 5.2 on INTEL, and any combination not listed gives 0.
int VndOsCode(BOOL bVersionRead, DWORD dwMajor, DWORD dwMinor, WORD wProcessor) {
    if (!bVersionRead) return 5;
    if (dwMajor == 4) {
        if (dwMinor == 0) return 1;
        if (dwMinor == 10) return 2;
        if (dwMinor == 90) return 3;
        return 0;
    }
    if (dwMajor == 5) {
        if (dwMinor == 0) return 4;
        if (dwMinor == 1) return 6;
        if (dwMinor == 2) {
            if (wProcessor == PROCESSOR_ARCHITECTURE_INTEL) return 5;
            if (wProcessor == PROCESSOR_ARCHITECTURE_AMD64) return 13;
        }
        return 0;
    }
    // Starts at 7 or 10 and adds 0, 1 or 2 for INTEL, AMD64 or IA64, so 6.1 on AMD64 gives 11.
    if (dwMajor == 6 && (dwMinor == 0 || dwMinor == 1)) {
        const int nBase = dwMinor == 0 ? 7 : 10;
        if (wProcessor == PROCESSOR_ARCHITECTURE_INTEL) return nBase;
        if (wProcessor == PROCESSOR_ARCHITECTURE_AMD64) return nBase + 1;
        if (wProcessor == PROCESSOR_ARCHITECTURE_IA64) return nBase + 2;
    }
    return 0;
}

int GetVndOsCode() {
    SYSTEM_INFO si{};
    using GetNativeSystemInfoProc = void(WINAPI*)(LPSYSTEM_INFO);
    // Falls back to GetSystemInfo where kernel32 has no GetNativeSystemInfo.
    auto pfn = reinterpret_cast<GetNativeSystemInfoProc>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetNativeSystemInfo")));
    if (pfn)
        pfn(&si);
    else
        GetSystemInfo(&si);
    OSVERSIONINFOA vi{};
    vi.dwOSVersionInfoSize = sizeof vi;
    const BOOL bRead = GetVersionExA(&vi);
    return VndOsCode(bRead, vi.dwMajorVersion, vi.dwMinorVersion, si.wProcessorArchitecture);
}

// A three-character folder such as a drive root "C:\" gets no added backslash. A result of
// MAX_PATH characters or more comes back empty, which the folder dialog treats as unusable.
std::string DatabasePathIn(const char* pszFolder, const char* pszFile) {
    std::string strPath = pszFolder;
    if (std::strlen(pszFolder) != 3) strPath += "\\";
    strPath += pszFile;
    if (strPath.size() >= MAX_PATH) return {};
    return strPath;
}
