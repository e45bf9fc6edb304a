// The printer installer: its file set and driver record for the OS code, its
// two directories, the tests whether the printers are installed, and the
// slots whose bodies come with the file copy, the local and the network
// printer's install.
#include <cstring>
#include <initializer_list>
#include <string>

#include "driver.h"
#include "os_code.h"

namespace {

// "first\second" (or "first\second\third") into a field, cut to its size.
void JoinPath(LPSTR pszField, size_t cch, std::initializer_list<LPCSTR> parts) {
    // Each part after the first gets a backslash in front, so {"C:\\Src", "Win7",
    // "PrintInstall.exe"} gives C:\Src\Win7\PrintInstall.exe. An empty middle part still adds its
    // backslash, which puts two in a row. snprintf cuts the result to cch - 1 characters and ends
    // it with a zero.
    std::string path;
    for (LPCSTR p : parts) path += (path.empty() ? "" : "\\") + std::string(p);
    snprintf(pszField, cch, "%s", path.c_str());
}

} // namespace

CPrintDriver::CPrintDriver(LPCSTR pszVendorId, LPCSTR pszProductId, LPCSTR pszPrinterName)
    : CDriver(pszVendorId, pszProductId, pszPrinterName) {
    m_szSubFolder[0] = m_szMonitorFile[0] = m_szUnidrvFile[0] = m_szUnidrvUiFile[0] = m_szUnidrvHelpFile[0] =
        m_szStdNamesFile[0] = '\0';
    std::memset(m_szPortName, 0, sizeof(m_szPortName));
    std::memset(&m_DriverInfo, 0, sizeof(m_DriverInfo));
    m_szFallbackPath[0] = m_szEnvironment[0] = m_szMonitorName[0] = '\0';
    m_szDriverPath[0] = m_szDataFile[0] = m_szConfigFile[0] = m_szHelpFile[0] = '\0';
    std::memset(m_szDependentFiles, 0, sizeof(m_szDependentFiles));
    m_szInfPath[0] = '\0';
    std::memset(&m_InstallParams, 0, sizeof(m_InstallParams));
    std::memset(&m_DriverRecord, 0, sizeof(m_DriverRecord));
}

// The device set is destroyed only when the handle is neither INVALID_HANDLE_VALUE nor null.
CPrintDriver::~CPrintDriver() {
    if (m_hDevInfo != INVALID_HANDLE_VALUE && m_hDevInfo != nullptr) SetupDiDestroyDeviceInfoList(m_hDevInfo);
}

// If the source folder fails, its code is returned at once and the driver directory is not read.
// The driver directory is asked for the local machine and the default environment, into MAX_PATH
// bytes. The method returns 0 when both are filled.
DWORD CPrintDriver::GetSetupDirs(LPSTR pszSourceFolder, LPSTR pszDriverDirectory) {
    const DWORD dwSource = GetSourceFolder(pszSourceFolder);
    if (dwSource != 0) return dwSource;
    DWORD cbNeeded = 0;
    if (!GetPrinterDriverDirectoryA(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(pszDriverDirectory),
                                    MAX_PATH, &cbNeeded))
        return GetLastError();
    return 0;
}

// Builds the file names and the spooler driver record for the USB build (nNetwork 0) or the
// network build (nNetwork 1). Any other value returns TRUE with only the vendor and product ids
// set, so TRUE does not mean the record is complete. A directory failure returns FALSE before any
// field changes.
BOOL CPrintDriver::BuildDriverInfo(int nNetwork) {
    char szSource[MAX_PATH];
    char szDriverDir[MAX_PATH];
    if (GetSetupDirs(szSource, szDriverDir) != 0) return FALSE;
    std::memset(&m_DriverInfo, 0, sizeof(m_DriverInfo));
    m_DriverInfo.cVersion = 3;
    snprintf(m_szVendorId, sizeof(m_szVendorId), "%s", SetupVendorIdText());
    snprintf(m_szProductId, sizeof(m_szProductId), "%s", SETUP_PRODUCT_ID_TEXT);
    if (nNetwork != 0 && nNetwork != 1) return TRUE;
    const BOOL bNetwork = nNetwork == 1;
    const vmk::BuildRecord& build = vmk::BuildOf(bNetwork != FALSE);
    snprintf(m_szPrinterName, sizeof(m_szPrinterName), "%s", build.printer.A());
    snprintf(m_szDriverName, sizeof(m_szDriverName), "%s", m_szPrinterName);
    m_DriverInfo.pName = m_szDriverName;
    m_szSpare[0] = '\0';

    // This second zeroing also clears the pName set above; pName is set again to the printer name
    // further down.
    m_byOsCode = DetectOsCode();
    std::memset(&m_DriverInfo, 0, sizeof(m_DriverInfo));
    m_szEnvironment[0] = '\0';
    const OS_CODE_ROW* pRow = FindOsCodeRow(m_byOsCode);
    // Only a code that has a row and a sub-folder gets file names. For any other code the
    // environment stays empty and the name fields keep what they held before.
    if (pRow && pRow->pszSubFolder) {
        // Both name functions take the same arguments, so this one pointer picks the USB or
        // network table for every kind.
        BOOL (*pfnName)(BYTE, int, LPSTR) = bNetwork ? GetDriverFileName_NET : GetDriverFileName_USB;
        snprintf(m_szSubFolder, sizeof(m_szSubFolder), "%s", pRow->pszSubFolder);
        pfnName(m_byOsCode, FILEKIND_GPD, m_szGpdFile);
        pfnName(m_byOsCode, FILEKIND_UI_DLL, m_szUiFile);
        pfnName(m_byOsCode, FILEKIND_RENDER_DLL, m_szRenderFile);
        pfnName(m_byOsCode, FILEKIND_PLUGIN_INI, m_szIniFile);
        char szName[MAX_PATH];
        pfnName(m_byOsCode, FILEKIND_MONITOR_EXE, szName);
        JoinPath(m_szMonitorFile, sizeof(m_szMonitorFile), {szName});
        GetUnidrvFileName(m_byOsCode, bNetwork, UNIFILE_RESOURCE, m_szUniresFile);
        const struct {
            int nFile;
            LPSTR pszField;
            size_t cch;
        } unidrv[] = {
            {UNIFILE_DRIVER, m_szUnidrvFile, sizeof(m_szUnidrvFile)},
            {UNIFILE_UI, m_szUnidrvUiFile, sizeof(m_szUnidrvUiFile)},
            {UNIFILE_STDNAMES, m_szStdNamesFile, sizeof(m_szStdNamesFile)},
            {UNIFILE_HELP, m_szUnidrvHelpFile, sizeof(m_szUnidrvHelpFile)},
        };
        for (const auto& u : unidrv) {
            GetUnidrvFileName(m_byOsCode, bNetwork, u.nFile, szName);
            JoinPath(u.pszField, u.cch, {szName});
        }
        snprintf(m_szEnvironment, sizeof(m_szEnvironment), "%s", pRow->pszEnvironment);
    }
    m_DriverInfo.pEnvironment = m_szEnvironment;

    // The fallback installer lies in the OS sub-folder of the source. With no sub-folder, two
    // backslashes come before PrintInstall.exe.
    JoinPath(m_szFallbackPath, sizeof(m_szFallbackPath), {szSource, m_szSubFolder, "PrintInstall.exe"});
    m_DriverInfo.cVersion = 3;
    m_DriverInfo.pName = m_szPrinterName;
    // These four files are full paths in the spooler's driver directory, while the dependent files
    // below are bare names.
    JoinPath(m_szDriverPath, sizeof(m_szDriverPath), {szDriverDir, m_szUnidrvFile});
    JoinPath(m_szDataFile, sizeof(m_szDataFile), {szDriverDir, m_szGpdFile});
    JoinPath(m_szConfigFile, sizeof(m_szConfigFile), {szDriverDir, m_szUnidrvUiFile});
    JoinPath(m_szHelpFile, sizeof(m_szHelpFile), {szDriverDir, m_szUnidrvHelpFile});
    m_DriverInfo.pDriverPath = m_szDriverPath;
    m_DriverInfo.pDataFile = m_szDataFile;
    m_DriverInfo.pConfigFile = m_szConfigFile;
    m_DriverInfo.pHelpFile = m_szHelpFile;

    // Each name ends with its zero; the list ends with an empty name.
    const LPCSTR dependents[] = {m_szUniresFile, m_szStdNamesFile, build.resFile.A(),
                                 m_szRenderFile, m_szUiFile,       m_szIniFile};
    std::memset(m_szDependentFiles, 0, sizeof(m_szDependentFiles));
    size_t nAt = 0;
    for (LPCSTR pszName : dependents) {
        const size_t n = strlen(pszName);
        // Each name needs room for itself, its zero and the list's closing zero, hence n + 2; the
        // zeros come from the memset. In a 10-byte buffer, "ABC" fits (0 + 3 + 2 = 5) and moves
        // nAt to 4. "DEFGH" then needs 4 + 5 + 2 = 11, so the copy stops and drops it and every
        // later name. An empty name adds a lone zero, and a reader sees the list end there.
        if (nAt + n + 2 > sizeof(m_szDependentFiles)) break;
        std::memcpy(m_szDependentFiles + nAt, pszName, n);
        nAt += n + 1;
    }
    m_DriverInfo.pDependentFiles = m_szDependentFiles;
    snprintf(m_szMonitorName, sizeof(m_szMonitorName), "%s", build.languageMonitor.A());
    m_DriverInfo.pMonitorName = m_szMonitorName;
    m_DriverInfo.pDefaultDataType = nullptr;
    return TRUE;
}

// The first call only asks for the size, and a size of 0 returns 0 without visiting anything. The
// walk stops at the first printer whose visitor returns nonzero, and that value becomes the
// result. A failed allocation returns ERROR_NOT_ENOUGH_MEMORY, and a failed enumeration returns
// its error code.
DWORD CPrintDriver::ForEachPrinter(const std::function<DWORD(const PRINTER_INFO_2A&)>& visit) {
    DWORD cbNeeded = 0;
    DWORD dwCount = 0;
    EnumPrintersA(PRINTER_ENUM_NAME, nullptr, 2, nullptr, 0, &cbNeeded, &dwCount);
    if (cbNeeded == 0) return 0;
    BYTE* pBuffer = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, cbNeeded));
    if (!pBuffer) return ERROR_NOT_ENOUGH_MEMORY;
    DWORD dwResult = 0;
    if (!EnumPrintersA(PRINTER_ENUM_NAME, nullptr, 2, pBuffer, cbNeeded, &cbNeeded, &dwCount)) {
        dwResult = GetLastError();
    } else {
        const auto* pInfo = reinterpret_cast<const PRINTER_INFO_2A*>(pBuffer);
        for (DWORD i = 0; i < dwCount && dwResult == 0; i++) dwResult = visit(pInfo[i]);
    }
    HeapFree(GetProcessHeap(), 0, pBuffer);
    return dwResult;
}

// Returns 1 when a printer's driver name equals the USB build's printer name, and 0 when none
// does. An enumeration or allocation error is also nonzero, so a true result alone does not prove
// the printer is there.
DWORD CPrintDriver::IsLocalPrinterInstalled() {
    return ForEachPrinter([](const PRINTER_INFO_2A& printer) -> DWORD {
        return printer.pDriverName &&
                       strcmp(printer.pDriverName, vmk::BuildOf(vmk::BuildId::Usb).printer.A()) == 0
                   ? 1
                   : 0;
    });
}

// Rebuilds the network driver record as a side effect, then opens the printer under that build's
// name with full access. Any failure to open, access refusal included, reads as not installed.
BOOL CPrintDriver::IsNetPrinterInstalled() {
    BuildDriverInfo(1);
    HANDLE hPrinter = nullptr;
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!m_DriverInfo.pName || !OpenPrinterA(m_DriverInfo.pName, &hPrinter, &defaults)) return FALSE;
    ClosePrinter(hPrinter);
    return TRUE;
}

DWORD CPrintDriver::InstallLocal() {
    return AddLocalMonitorAndDriver();
}
DWORD CPrintDriver::FinishLocalInstall() {
    return InstallLocalPnp();
}
DWORD CPrintDriver::DeleteLocalDevices() {
    return DeleteLocalPrinters();
}
DWORD CPrintDriver::CopyFiles(int nNetwork) {
    return CopyDriverFiles(nNetwork);
}
BOOL CPrintDriver::BuildFileSet(int nNetwork) {
    return BuildDriverInfo(nNetwork);
}
DWORD CPrintDriver::GetDirs(LPSTR pszSourceFolder, LPSTR pszDriverDirectory) {
    return GetSetupDirs(pszSourceFolder, pszDriverDirectory);
}
