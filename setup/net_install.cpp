// The network printer's install and uninstall: the port of the local port
// monitor named by the printer's address, the language monitor and driver,
// the printer queue and what completes the install, and their removal.
#include <cstdio>
#include <cstring>
#include <string>

#include "driver.h"
#include "os_code.h"
#include "port_recorder.h"
#include "setup_names.h"
#include "shared/variant.h"
#include "shared/winini_names.h"
#include "ui/winuser.h"
#include "win32/process.h"

namespace {

constexpr const char* kNetPrinter = "VMK731LN Printer";
constexpr const char* kNetVendorMonitor = "VMK731LN_PSM.EXE"; // the vendor setup library's name for it

// The port name widened unit by unit (it is ASCII: an address).
std::u16string WidePort(const char* pszPort) {
    std::u16string out;
    for (const char* p = pszPort; *p; ++p) out += static_cast<char16_t>(static_cast<unsigned char>(*p));
    return out;
}

// Runs one command of the local port monitor on the port: FALSE from a
// failing OpenPrinter or XcvData (its error in the last error), else the
// monitor's own answer in *pdwStatus.
BOOL PortCommand(LPCWSTR pszCommand, const char* pszPort, DWORD* pdwStatus) {
    HANDLE hXcv = nullptr;
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
    if (!OpenPrinterA(const_cast<LPSTR>(",XcvMonitor Local Port"), &hXcv, &defaults)) return FALSE;
    std::u16string port = WidePort(pszPort);
    DWORD cbOutput = 0;
    *pdwStatus = ERROR_SUCCESS;
    const BOOL bOk =
        XcvDataW(hXcv, pszCommand, reinterpret_cast<PBYTE>(port.data()),
                 static_cast<DWORD>((port.size() + 1) * sizeof(char16_t)), nullptr, 0, &cbOutput, pdwStatus);
    const DWORD dwError = GetLastError();
    ClosePrinter(hXcv);
    SetLastError(dwError);
    return bOk;
}

void Warn(LPCSTR pszText, LPCSTR pszCaption) {
    MessageBoxA(nullptr, pszText, pszCaption, MB_ICONWARNING | MB_OK);
}

} // namespace

DWORD CPrintDriver::SetPortFromIp(BYTE b0, BYTE b1, BYTE b2, BYTE b3) {
    snprintf(m_szPortName, sizeof(m_szPortName), "%u.%u.%u.%u", static_cast<unsigned>(b0),
             static_cast<unsigned>(b1), static_cast<unsigned>(b2), static_cast<unsigned>(b3));
    return 0;
}

DWORD CPrintDriver::AddIpPort() {
    SetStatusText(u"网络打印驱动安装中,正在添加网络端口...");
    DWORD dwStatus = ERROR_SUCCESS;
    if (!PortCommand(u"AddPort", m_szPortName, &dwStatus)) return GetLastError();
    // A port that exists already counts as added; any other answer is the monitor's refusal.
    if (dwStatus != ERROR_SUCCESS && dwStatus != ERROR_ALREADY_EXISTS) return dwStatus;
    SetStatusText(u"网络打印驱动安装中,添加网络端口成功!");
    return 0;
}

DWORD CPrintDriver::DeleteIpPort() {
    HANDLE hXcv = nullptr;
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
    if (!OpenPrinterA(const_cast<LPSTR>(",XcvMonitor Local Port"), &hXcv, &defaults)) return GetLastError();
    ClosePrinter(hXcv);
    // Only a failing open is reported; the key is emptied whatever the removal did.
    // The name comes from win.ini, which every user may write: only a port named
    // by an address is this printer's, any other port named there stays.
    DWORD dwStatus = ERROR_SUCCESS;
    if (IsAddressPort(m_szPortName)) PortCommand(u"DeletePort", m_szPortName, &dwStatus);
    WriteProfileStringA(STM_SECTION_NET, STM_KEY_PRINTPORTINUSE, "");
    return 0;
}

// Slot 4: the network build's language monitor and driver.
DWORD CPrintDriver::InstallNet() {
    BuildDriverInfo(1);
    SetProgress(5);
    CopyDriverFiles(1);
    SetStatusText(u"正在安装网络打印驱动...");
    SetDetailText1(u"");
    SetDetailText2(u"");
    WaitPumping(500);
    BuildDriverInfo(1);
    SetProgress(80);
    WaitPumping(500);

    char szDll[MAX_PATH] = "";
    const BOOL bDll = GetDriverFileName_NET(m_byOsCode, FILEKIND_LANGMON_DLL, szDll) && szDll[0];
    MONITOR_INFO_2A monitor = {m_DriverInfo.pMonitorName, m_DriverInfo.pEnvironment, bDll ? szDll : nullptr};
    if (!AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&monitor))) {
        const DWORD dwError = GetLastError();
        Warn("AddMonitor err!", "WARNING!");
        if (dwError != ERROR_PRINT_MONITOR_ALREADY_INSTALLED) return dwError;
    }
    if (!AddPrinterDriverA(nullptr, 3, reinterpret_cast<LPBYTE>(&m_DriverInfo))) {
        const DWORD dwError = GetLastError();
        Warn("AddPrinterDriver err!", "WARNING!");
        return dwError;
    }
    return 0;
}

// Slot 6: the printer on the port, and everything that completes the install.
DWORD CPrintDriver::FinishNetInstall() {
    SetProgress(80);
    SelectSubFolder();

    PRINTER_INFO_2A info{};
    info.pPrinterName = m_szPrinterName;
    info.pPortName = m_szPortName;
    info.pDriverName = m_szDriverName;
    info.pComment = m_szDriverName;
    info.pPrintProcessor = const_cast<LPSTR>("winprint");
    HANDLE hPrinter = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    if (!hPrinter) {
        const DWORD dwError = GetLastError();
        Warn("AddPrinter_ERROR!", "ERROR!");
        return dwError;
    }
    ClosePrinter(hPrinter);

    // From here on only the source folder's query can fail.
    char szSource[MAX_PATH];
    std::string database;
    if (DWORD dwError = PlaceDatabase(1, szSource, &database)) return dwError;

    WriteProfileStringA(SETUP_SECTION_NET, SETUP_KEY_STM, "1");
    WriteProfileStringA(SETUP_SECTION_NET, SETUP_KEY_DRIVER, "0");
    WriteProfileStringA(SETUP_SECTION_JN, SETUP_KEY_INI_DRVRES, "VMK731LN_RES.DAT");
    WriteProfileStringA(STM_SECTION_NET, StmKeys[STM_KEY_STMINUSE], "0");
    WriteProfileStringA(STM_SECTION_NET, StmKeys[STM_KEY_CONNECT], "1");
    WriteProfileStringA(STM_SECTION_NET, StmKeys[STM_KEY_PGMCODE], "0");
    WriteProfileStringA(STM_SECTION_NET, STM_KEY_PRINTPORTINUSE, m_szPortName);
    PlaceDataFolder(1, szSource, database);

    // The USB printer installed in the same run stays the default printer.
    if (BothDriversSelected)
        BothDriversSelected = 0;
    else
        SetDefaultPrinterA(m_szPrinterName);

    RestartSpoolerOfInstall();

    CreateNetMonitorShortcut();
    if (IsLocalPrinterInstalled() == 0) CreateToolShortcuts();
    return 0;
}

// Slot 7: every printer of the network driver, its jobs cancelled first.
DWORD CPrintDriver::DeleteNetDevices() {
    SetProgress(66);
    WaitPumping(500);
    return DeletePrintersOfDriver(kNetPrinter);
}

// Slot 5: the driver, the monitor, the running status monitor, its icons,
// its Run value and the shortcuts.
DWORD CPrintDriver::UninstallNet() {
    char szSource[MAX_PATH];
    char szDriverDir[MAX_PATH];
    if (DWORD dwError = GetSetupDirs(szSource, szDriverDir)) return dwError;
    DWORD dwNoted = RemoveDriverAndMonitor();
    if (DWORD dwError = ::EndStatusMonitor(m_szMonitorFile, kNetVendorMonitor)) return dwError;
    if (DWORD dwError = RemoveTrayIcons(u"VMK731LN Printer状态监视", m_szMonitorFile, m_byOsCode))
        dwNoted = dwError;
    DeleteRunValue(vmk::kNetRunValueA);
    RemoveNetMonitorShortcut();
    if (IsLocalPrinterInstalled() == 0) RemoveToolShortcuts();
    return dwNoted;
}
