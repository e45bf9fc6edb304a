// The OS code table, the rule that picks the code of the running Windows, and
// the driver file names of both builds by kind and file index.
#include "os_code.h"

#include <cstdio>

#include "shared/build_record.h"

namespace {

// Stem and extension of each kind; the two data files carry no index.
struct FILE_KIND {
    LPCSTR pszStem;
    LPCSTR pszExtension;
    BOOL bIndexed;
};
// Indexed by the FILEKIND_ value, so the rows must stay in the order of those constants; for
// example, kind 1 with file index 6 and a prefix X gives "X_DRV_6.DLL".
const FILE_KIND FileKinds[FILEKIND_LAST + 1] = {
    {"DRV", "INI", TRUE}, {"DRV", "DLL", TRUE},  {"PUI", "DLL", TRUE},
    {"DRV", "GPD", TRUE}, {"PLM", "DLL", TRUE},  {"PSM", "EXE", TRUE},
    {"VND", "DLL", TRUE}, {"SMD", "DAT", FALSE}, {"RES", "DAT", FALSE},
};

// The UNIDRV files in the order of GetUnidrvFileName's nFile, from 0 to 4.
const FILE_KIND UnidrvFiles[] = {
    {"UNIDRV", "DLL", TRUE},   {"UNIDRVUI", "DLL", TRUE}, {"UNIRES", "DLL", TRUE},
    {"STDNAMES", "GPD", TRUE}, {"UNIDRV", "HLP", TRUE},
};

// Writes at most MAX_PATH bytes, so pszFile must hold MAX_PATH; unindexed kinds drop the "_index"
// part, so kind 7 gives "X_SMD.DAT".
void FormatName(LPCSTR pszPrefix, const FILE_KIND& kind, int nIndex, LPSTR pszFile) {
    if (kind.bIndexed)
        snprintf(pszFile, MAX_PATH, "%s_%s_%d.%s", pszPrefix, kind.pszStem, nIndex, kind.pszExtension);
    else
        snprintf(pszFile, MAX_PATH, "%s_%s.%s", pszPrefix, kind.pszStem, kind.pszExtension);
}

BOOL DriverFileName(LPCSTR pszPrefix, BYTE byOsCode, int nKind, LPSTR pszFile) {
    // Rejects codes without driver files, unknown kinds and a null buffer, and leaves the buffer
    // untouched.
    if (byOsCode < OSCODE_FIRST_WITH_FILES || byOsCode > OSCODE_LAST || nKind < 0 || nKind > FILEKIND_LAST ||
        !pszFile)
        return FALSE;
    FormatName(pszPrefix, FileKinds[nKind], OsCodeTable[byOsCode].nFileIndex, pszFile);
    return TRUE;
}

} // namespace

// The row's position equals its code, so FindOsCodeRow can index directly; codes 0 to 3 have no
// folder, file index or environment.
const OS_CODE_ROW OsCodeTable[OSCODE_LAST + 1] = {
    {0, nullptr, 0, nullptr},
    {1, nullptr, 0, nullptr},
    {2, nullptr, 0, nullptr},
    {3, nullptr, 0, nullptr},
    {4, "Setup_XP", 1, "Windows NT x86"},
    {5, "Setup_XP", 1, "Windows NT x86"},
    {6, "Setup_XP", 1, "Windows NT x86"},
    {7, "Setup_vista_x86", 2, "Windows NT x86"},
    {8, "Setup_vista_x64", 3, "Windows x64"},
    {9, "Setup_vista_IA64", 4, "Windows IA64"},
    {10, "Setup_win7_x86", 5, "Windows NT x86"},
    {11, "Setup_win7_x64", 6, "Windows x64"},
    {12, "Setup_win7_IA64", 7, "Windows IA64"},
};

const OS_CODE_ROW* FindOsCodeRow(BYTE byOsCode) {
    return byOsCode <= OSCODE_LAST ? &OsCodeTable[byOsCode] : nullptr;
}

BYTE DetectOsCode() {
    SYSTEM_INFO si = {};
    typedef void(WINAPI * PFN_GETNATIVESYSTEMINFO)(LPSYSTEM_INFO);
    // Looked up at run time, so a 32-bit setup on 64-bit Windows sees the real processor; where
    // the function is missing, GetSystemInfo answers instead.
    FARPROC pfn = GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetNativeSystemInfo");
    if (pfn)
        reinterpret_cast<PFN_GETNATIVESYSTEMINFO>(reinterpret_cast<void (*)()>(pfn))(&si);
    else
        GetSystemInfo(&si);
    const WORD wArch = si.wProcessorArchitecture;

    OSVERSIONINFOA vi = {};
    vi.dwOSVersionInfoSize = sizeof(vi);
    // A failing version query gives code 5, an XP row using "Setup_XP" and file index 1.
    if (!GetVersionExA(&vi)) return 5;

    // The three processors in the order of the table's columns.
    const auto byProcessor = [wArch](BYTE x86, BYTE x64, BYTE ia64) -> BYTE {
        switch (wArch) {
        case PROCESSOR_ARCHITECTURE_INTEL:
            return x86;
        case PROCESSOR_ARCHITECTURE_AMD64:
            return x64;
        case PROCESSOR_ARCHITECTURE_IA64:
            return ia64;
        // An unknown processor gives code 0, which has no driver files.
        default:
            return 0;
        }
    };
    switch (vi.dwMajorVersion) {
    case 4:
        // Versions 4.0, 4.10 and 4.90 give codes 1 to 3, which all lack driver files.
        return vi.dwMinorVersion == 0 ? 1 : vi.dwMinorVersion == 10 ? 2 : vi.dwMinorVersion == 90 ? 3 : 0;
    case 5:
        // 5.2 (Server 2003, XP x64) takes the x86 set on every processor.
        return vi.dwMinorVersion == 0 ? 4 : vi.dwMinorVersion == 1 ? 6 : vi.dwMinorVersion == 2 ? 5 : 0;
    case 6:
        // For example, 6.1 on AMD64 gives code 11: folder "Setup_win7_x64", file index 6,
        // environment "Windows x64".
        if (vi.dwMinorVersion == 0) return byProcessor(7, 8, 9);
        if (vi.dwMinorVersion == 1) return byProcessor(10, 11, 12);
        // Any other 6.x version or major version gives 0.
        return 0;
    default:
        return 0;
    }
}

BOOL GetDriverFileName_USB(BYTE byOsCode, int nKind, LPSTR pszFile) {
    return DriverFileName(vmk::BuildOf(vmk::BuildId::Usb).filePrefix.A(), byOsCode, nKind, pszFile);
}

BOOL GetDriverFileName_NET(BYTE byOsCode, int nKind, LPSTR pszFile) {
    return DriverFileName(vmk::BuildOf(vmk::BuildId::Network).filePrefix.A(), byOsCode, nKind, pszFile);
}

// nFile is bounded by the UnidrvFiles table size, and bNetwork picks which build's prefix the name
// carries.
BOOL GetUnidrvFileName(BYTE byOsCode, BOOL bNetwork, int nFile, LPSTR pszFile) {
    if (byOsCode < OSCODE_FIRST_WITH_FILES || byOsCode > OSCODE_LAST || nFile < 0 ||
        nFile >= static_cast<int>(sizeof(UnidrvFiles) / sizeof(UnidrvFiles[0])) || !pszFile)
        return FALSE;
    FormatName(vmk::BuildOf(bNetwork != FALSE).filePrefix.A(), UnidrvFiles[nFile],
               OsCodeTable[byOsCode].nFileIndex, pszFile);
    return TRUE;
}
