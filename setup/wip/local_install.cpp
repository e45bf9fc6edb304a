// The USB printer's install and uninstall: the language monitor and the
// driver, the Plug and Play install from the printer INF and everything that
// completes it, the removal of the printers, the driver, the monitor, the
// running status monitor, the Run value and the device's registry keys.
#include <cstring>
#include <string>

#include "device_keys.h"
#include "driver.h"
#include "os_code.h"
#include "setupapi/cfgmgr32.h"
#include "shared/winini_names.h"
#include "ui/winuser.h"
#include "win32/process.h"
#include "win32/toolhelp.h"

namespace {

constexpr const char* kPrinterName = "VMK731L Printer";
constexpr const char* kMonitorName = "VMK731L Language Monitor";
constexpr const char* kPrinterInf = "VMK731L_PrinterINF.INF";
constexpr const char* kDatabase = "VMK731L_PLg.MDB";
constexpr const char* kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kRunValue = "VMK731LPrinterState";
constexpr const char* kUsbPrintClasses =
    "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

// The detail record of the driver nodes InstallLocalPnp enumerates.
alignas(SP_DRVINFO_DETAIL_DATA_A) BYTE g_PrinterDetail[1024];

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

// "folder\name", or "folder" + name when the folder is a drive root ("D:\").
std::string JoinFolder(const char* pszFolder, const char* pszName) {
    return strlen(pszFolder) == 3 ? std::string(pszFolder) + pszName
                                  : std::string(pszFolder) + "\\" + pszName;
}

bool FileExists(const std::string& path) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(path.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return false;
    FindClose(h);
    return true;
}

void SetNormalAndGrant(const std::string& path) {
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    GrantEveryoneModify(path.c_str());
}

} // namespace

// Compares only the first string of the device's hardware-ID list, because std::string stops at
// the first NUL of the multi-string; asking for two bytes less than the buffer keeps at least two
// zero bytes at its end even when the list is cut off. The match is exact, so it must be the
// "&mi_01" interface of the USB device and not its composite parent.
BOOL CPrintDriver::FindPrinterDevice() {
    BuildDriverInfo(0);
    WaitPumping(500);
    HDEVINFO hDevInfo =
        SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES | DIGCF_PROFILE);
    if (hDevInfo == INVALID_HANDLE_VALUE) return FALSE;
    const std::string wanted = "usb\\" + std::string(m_szVendorId) + "&" + m_szProductId + "&rev_0001&mi_01";
    BOOL bFound = FALSE;
    SP_DEVINFO_DATA did = {};
    did.cbSize = sizeof(did);
    for (DWORD i = 0; !bFound && SetupDiEnumDeviceInfo(hDevInfo, i, &did); i++) {
        char szIds[1024] = {};
        if (!SetupDiGetDeviceRegistryPropertyA(hDevInfo, &did, SPDRP_HARDWAREID, nullptr,
                                               reinterpret_cast<PBYTE>(szIds), sizeof(szIds) - 2, nullptr))
            continue;
        bFound = Lower(szIds) == wanted;
    }
    SetupDiDestroyDeviceInfoList(hDevInfo);
    return bFound;
}

DWORD CPrintDriver::AddLocalMonitorAndDriver() {
    SetProgress(0);
    SetStatusText(u"正在准备安装本地打印驱动...");
    if (!FindPrinterDevice()) {
        // Ask the device tree to look again, as page 3 does for new hardware.
        DEVINST devRoot = 0;
        // With a null device ID the locate call returns the root of the device tree, and
        // re-enumerating from there makes the system search every bus again; the two waits that
        // follow give it 12 seconds in all.
        if (CM_Locate_DevNodeA(&devRoot, nullptr, CM_LOCATE_DEVNODE_CANCELREMOVE) == CR_SUCCESS)
            CM_Reenumerate_DevNode(devRoot, 0);
        WaitPumping(6000);
        WaitPumping(6000);
    }
    BuildDriverInfo(0);
    CopyDriverFiles(0);
    SetProgress(70);
    BuildDriverInfo(0);
    SetStatusText(u"正在安装本地打印驱动...");
    SetDetailText1(u"");
    SetDetailText2(u"");
    char szMonitorDll[MAX_PATH] = "";
    GetDriverFileName_USB(m_byOsCode, FILEKIND_LANGMON_DLL, szMonitorDll);
    char szMonitorName[64];
    // MONITOR_INFO_2A takes non-const strings, so the constant name is copied into a writable
    // buffer first.
    snprintf(szMonitorName, sizeof(szMonitorName), "%s", kMonitorName);
    MONITOR_INFO_2A monitor = {szMonitorName, m_DriverInfo.pEnvironment,
                               szMonitorDll[0] ? szMonitorDll : nullptr};
    // The results of both spooler calls are ignored, and the method returns 0 whatever they
    // report.
    AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&monitor)); // one already there is fine
    AddPrinterDriverA(nullptr, 3, reinterpret_cast<LPBYTE>(&m_DriverInfo));
    return 0;
}

DWORD CPrintDriver::InstallLocalPnp() {
    SetProgress(80);
    const OS_CODE_ROW* pRow = FindOsCodeRow(m_byOsCode);
    // With no row for the OS code, or a row without a subfolder, the files come from "Setup_XP".
    snprintf(m_szSubFolder, sizeof(m_szSubFolder), "%s",
             pRow && pRow->pszSubFolder ? pRow->pszSubFolder : "Setup_XP");
    WriteProfileStringA(SETUP_SECTION_USB, SETUP_KEY_AUTOSELECT, "1");
    // Every way out sets AUTOSELECT back, so the vendor setup works again.
    struct AutoSelectOff {
        // Runs when the function returns, so AUTOSELECT goes back to "0" on every early error
        // return as well as at the end.
        ~AutoSelectOff() { WriteProfileStringA(SETUP_SECTION_USB, SETUP_KEY_AUTOSELECT, "0"); }
    } autoSelectOff;

    char szSource[MAX_PATH], szDriverDir[MAX_PATH];
    const DWORD dwDirs = GetSetupDirs(szSource, szDriverDir);
    if (dwDirs != 0) return dwDirs;
    // For example a source folder "C:\Setup" gives "C:\Setup\VMK731L_PrinterINF.INF".
    snprintf(m_szInfPath, sizeof(m_szInfPath), "%s", (std::string(szSource) + "\\" + kPrinterInf).c_str());
    GUID classGuid = {};
    char szClassName[MAX_PATH];
    if (!SetupDiGetINFClassA(m_szInfPath, &classGuid, szClassName, sizeof(szClassName), nullptr))
        return GetLastError();
    // Any set left in the member by an earlier call is released before the member is overwritten.
    if (m_hDevInfo != INVALID_HANDLE_VALUE && m_hDevInfo != nullptr) SetupDiDestroyDeviceInfoList(m_hDevInfo);
    m_hDevInfo =
        SetupDiGetClassDevsA(&classGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES | DIGCF_PROFILE);
    if (m_hDevInfo == INVALID_HANDLE_VALUE) return GetLastError();
    // The set goes on every way out.
    struct SetCloser {
        HDEVINFO* phSet;
        // Besides destroying the set, it puts INVALID_HANDLE_VALUE back into the member, so the
        // check before SetupDiGetClassDevsA on a later call finds no set to free.
        ~SetCloser() {
            if (*phSet != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(*phSet);
            *phSet = INVALID_HANDLE_VALUE;
        }
    } setCloser{&m_hDevInfo};
    m_InstallParams.cbSize = sizeof(m_InstallParams);
    if (!SetupDiGetDeviceInstallParamsA(m_hDevInfo, nullptr, &m_InstallParams)) return GetLastError();
    // DI_ENUMSINGLEINF together with DriverPath limits the driver list to the one INF file. The
    // assignments replace any flags the set had, and the extra flag keeps drivers that are
    // excluded from selection in the list.
    m_InstallParams.Flags = DI_ENUMSINGLEINF;
    m_InstallParams.FlagsEx = DI_FLAGSEX_ALLOWEXCLUDEDDRVS;
    snprintf(m_InstallParams.DriverPath, sizeof(m_InstallParams.DriverPath), "%s", m_szInfPath);
    if (!SetupDiSetDeviceInstallParamsA(m_hDevInfo, nullptr, &m_InstallParams)) return GetLastError();
    if (!SetupDiBuildDriverInfoList(m_hDevInfo, nullptr, SPDIT_CLASSDRIVER)) {
        const DWORD dwError = GetLastError();
        SetupDiDestroyDriverInfoList(m_hDevInfo, nullptr, SPDIT_CLASSDRIVER);
        return dwError;
    }
    // The detail record has a variable-length tail. Pointing it at the 1024-byte static buffer and
    // passing that size leaves room for the hardware IDs.
    m_pDriverDetail = reinterpret_cast<PSP_DRVINFO_DETAIL_DATA_A>(g_PrinterDetail);
    m_DriverRecord.cbSize = sizeof(m_DriverRecord);
    for (DWORD i = 0; SetupDiEnumDriverInfoA(m_hDevInfo, nullptr, SPDIT_CLASSDRIVER, i, &m_DriverRecord);
         i++) {
        // cbSize must be the fixed structure size and not the buffer size, or the call rejects the
        // record.
        m_pDriverDetail->cbSize = sizeof(SP_DRVINFO_DETAIL_DATA_A);
        if (!SetupDiGetDriverInfoDetailA(m_hDevInfo, nullptr, &m_DriverRecord, m_pDriverDetail,
                                         sizeof(g_PrinterDetail), nullptr)) {
            const DWORD dwError = GetLastError();
            SetupDiDestroyDriverInfoList(m_hDevInfo, nullptr, SPDIT_CLASSDRIVER);
            return dwError;
        }
    }
    // The list can go now because the detail needed later was copied into g_PrinterDetail.
    SetupDiDestroyDriverInfoList(m_hDevInfo, nullptr, SPDIT_CLASSDRIVER);

    DWORD dwResult = 0;
    // The composite parent's ID, without "&mi_01". For example vendor "vid_aaaa" and product
    // "pid_0032" give "usb\vid_aaaa&pid_0032&rev_0001".
    const std::string composite = "usb\\" + std::string(m_szVendorId) + "&" + m_szProductId + "&rev_0001";
    SP_DEVINFO_DATA did = {};
    did.cbSize = sizeof(did);
    for (DWORD i = 0; SetupDiEnumDeviceInfo(m_hDevInfo, i, &did); i++) {
        char szIds[1024] = {};
        if (!SetupDiGetDeviceRegistryPropertyA(m_hDevInfo, &did, SPDRP_HARDWAREID, nullptr,
                                               reinterpret_cast<PBYTE>(szIds), sizeof(szIds) - 2, nullptr) ||
            Lower(szIds) != composite)
            continue;
        // The INF is checked again just before the update. If it is gone, the error left by
        // FindFirstFileA, such as ERROR_FILE_NOT_FOUND, is returned and the finishing steps are
        // skipped.
        if (!FileExists(m_szInfPath)) return GetLastError();
        BOOL bReboot = FALSE;
        // INSTALLFLAG_FORCE installs this INF's driver even when the device already has one that
        // ranks better. The hardware ID comes from the last driver node read above.
        if (!UpdateDriverForPlugAndPlayDevicesA(nullptr, m_pDriverDetail->HardwareID, m_szInfPath,
                                                INSTALLFLAG_FORCE, &bReboot)) {
            const DWORD dwError = GetLastError();
            // A 32-bit process on 64-bit Windows gets ERROR_IN_WOW64 from this call. It then
            // starts the separate installer instead, and only a failure to start it ends the
            // method before the finishing steps.
            if (dwError == ERROR_IN_WOW64) {
                const DWORD dwStart = RunFallbackInstaller(m_szFallbackPath);
                if (dwStart != 0) return dwStart;
            } else {
                dwResult = dwError; // reported once the finishing steps ran
            }
        }
        // Only the first matching device is handled. If no device matches, dwResult stays 0 and
        // the finishing steps still run.
        break;
    }
    WriteProfileStringA(SETUP_SECTION_USB, SETUP_KEY_AUTOSELECT, "0");
    const DWORD dwFinish = FinishLocalFiles(szDriverDir);
    // An error from the finishing steps takes the place of an update error noted earlier.
    return dwFinish != 0 ? dwFinish : dwResult;
}

DWORD CPrintDriver::FinishLocalFiles(LPCSTR pszDriverDir) {
    // One path per file kind, indexed by the FILEKIND_ values up to and including FILEKIND_LAST.
    char szKind[FILEKIND_LAST + 1][MAX_PATH] = {};
    for (int nKind = 0; nKind <= FILEKIND_LAST; nKind++)
        GetDriverFileName_USB(m_byOsCode, nKind, szKind[nKind]);
    // The data files in the driver directory's 3 folder.
    const std::string three = std::string(pszDriverDir) + "\\3\\";
    // For example a driver directory "...\W32X86" gives "...\W32X86\3\VMK731L_SMD.DAT".
    const std::string driverSmd = three + szKind[FILEKIND_SMD_FILE];
    SetNormalAndGrant(three + szKind[FILEKIND_RES_FILE]);
    SetNormalAndGrant(driverSmd);

    // With no print-log folder the folder is "", which is not 3 characters long, so the path
    // becomes "\VMK731L_PLg.MDB".
    const std::string database = JoinFolder(m_pszPrintLogFolder ? m_pszPrintLogFolder : "", kDatabase);
    // The driver's SMD file is written as an INI file: section FAX, key PrintLog, holding the
    // database path.
    WritePrivateProfileStringA("FAX", "PrintLog", database.c_str(), driverSmd.c_str());
    char szSource[MAX_PATH], szIgnored[MAX_PATH];
    const DWORD dwDirs = GetSetupDirs(szSource, szIgnored);
    if (dwDirs != 0) return dwDirs;
    // A database already in the folder stays as it is.
    const std::string tmpl = std::string(szSource) + "\\Setup_XP\\" + kDatabase;
    CopyFileA(tmpl.c_str(), database.c_str(), TRUE);
    // The attributes and the access grant are applied even when the copy was skipped because a
    // database was already there.
    SetFileAttributesA(database.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    GrantEveryoneModify(database.c_str());

    char szVendor[MAX_PATH], szData[MAX_PATH];
    // Without the data folders the method returns success here, so the Run value, the monitor
    // start, the default printer, the win.ini flags and the spooler restart are all skipped.
    if (!GetDataFolders(szVendor, szData)) return 0;
    CreateDirectoryA(szVendor, nullptr);
    CreateDirectoryA(szData, nullptr);
    // The data folder itself is not opened to every user: it holds the
    // status monitor that runs at every logon.
    const std::string data = szData;
    const auto place = [&](LPCSTR pszSubFolder, LPCSTR pszFile) {
        const std::string from =
            std::string(szSource) + (*pszSubFolder ? "\\" : "") + pszSubFolder + "\\" + pszFile;
        const std::string to = data + "\\" + pszFile;
        CopyFileA(from.c_str(), to.c_str(), TRUE);
        return to;
    };
    ProtectProgramFile(place(m_szSubFolder, "VMK731L_EXEPrintLog.DLL").c_str());
    for (const char* pszBitmap : {"WaterMarkA4.bmp", "WaterMarkB5.bmp"})
        SetNormalAndGrant(place(m_szSubFolder, pszBitmap));
    for (const char* pszTool : {"VMK731L_精度校准工具.exe", "VMK731L_精度校准样张.pdf",
                                "VMK731L_使用说明书.pdf", "VMK731L_IP_Set.exe"}) {
        const std::string placed = place("", SetupAnsi(pszTool).c_str());
        // The check ignores case, so "VMK731L_IP_Set.exe" is protected while the two PDF files
        // keep the state they were copied with.
        if (Lower(placed).ends_with(".exe")) ProtectProgramFile(placed.c_str());
    }
    place(m_szSubFolder, szKind[FILEKIND_RES_FILE]);
    // The SMD file is not copied into the data folder; WritePrivateProfileStringA creates the file
    // if it is missing and points it at the same database.
    const std::string dataSmd = data + "\\" + szKind[FILEKIND_SMD_FILE];
    WritePrivateProfileStringA("FAX", "PrintLog", database.c_str(), dataSmd.c_str());
    const std::string monitor = place(m_szSubFolder, szKind[FILEKIND_MONITOR_EXE]);
    ProtectProgramFile(monitor.c_str());

    // Quoted: the path has blanks, and the Run value and WinExec both take
    // the first word as the program.
    const std::string command = "\"" + monitor + "\"";
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_ALL_ACCESS, &hKey) == ERROR_SUCCESS) {
        RegSetValueExA(hKey, kRunValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                       static_cast<DWORD>(command.size()));
        RegCloseKey(hKey);
    }
    // Besides registering it for every logon, the monitor is started now with the same quoted
    // command.
    WinExec(command.c_str(), SW_SHOWNORMAL);
    SetDefaultPrinterA(kPrinterName);
    WriteProfileStringA(SETUP_SECTION_USB, SETUP_KEY_STM, "1");
    WriteProfileStringA(SETUP_SECTION_USB, SETUP_KEY_DRIVER, "0");
    WriteProfileStringA(STM_SECTION_USB, StmKeys[STM_KEY_STMINUSE], "0");
    WriteProfileStringA(STM_SECTION_USB, StmKeys[STM_KEY_CONNECT], "1");
    WriteProfileStringA(STM_SECTION_USB, StmKeys[STM_KEY_PGMCODE], "0");

    SetProgress(90);
    SetStatusText(u"正在重新启动打印服务...");
    SetDetailText1(u"");
    SetDetailText2(u"");
    // Stopping the spooler, waiting five seconds and starting it again makes it load the newly
    // installed driver and monitor.
    StopServiceAndWait(SPOOLER_SERVICE);
    WaitPumping(5000);
    StartServiceAndWait(SPOOLER_SERVICE);
    SetProgress(100);
    ClearStatusLines();
    LocalShortcuts(TRUE);
    return 0;
}

DWORD CPrintDriver::CancelAllJobs(HANDLE hPrinter) {
    DWORD cbNeeded = 0, dwCount = 0;
    // The first call only measures: job 0 onward, up to 0xFFFFFFFF jobs, level 1, with no buffer.
    // A zero size means the queue is empty.
    if (!EnumJobsA(hPrinter, 0, 0xFFFFFFFF, 1, nullptr, 0, &cbNeeded, &dwCount) &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return GetLastError();
    if (cbNeeded == 0) return 0;
    BYTE* pJobs = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, cbNeeded));
    if (!pJobs) return ERROR_NOT_ENOUGH_MEMORY;
    DWORD dwResult = 0;
    if (!EnumJobsA(hPrinter, 0, 0xFFFFFFFF, 1, pJobs, cbNeeded, &cbNeeded, &dwCount)) {
        dwResult = GetLastError();
    } else {
        const auto* pInfo = reinterpret_cast<const JOB_INFO_1A*>(pJobs);
        // Stops at the first cancel that fails and returns its error, leaving the later jobs in
        // the queue.
        for (DWORD i = 0; i < dwCount && dwResult == 0; i++)
            if (!SetJobW(hPrinter, pInfo[i].JobId, 0, nullptr, JOB_CONTROL_CANCEL)) dwResult = GetLastError();
    }
    HeapFree(GetProcessHeap(), 0, pJobs);
    return dwResult;
}

DWORD CPrintDriver::DeleteLocalPrinters() {
    DWORD cbNeeded = 0, dwCount = 0;
    // Enumerates the local printers at level 2 (a null name with PRINTER_ENUM_NAME). An error from
    // this sizing call is not checked, and a zero size is treated as having no printers.
    EnumPrintersA(PRINTER_ENUM_NAME, nullptr, 2, nullptr, 0, &cbNeeded, &dwCount);
    if (cbNeeded == 0) return 0;
    BYTE* pBuffer = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, cbNeeded));
    if (!pBuffer) return ERROR_NOT_ENOUGH_MEMORY;
    DWORD dwResult = 0;
    if (!EnumPrintersA(PRINTER_ENUM_NAME, nullptr, 2, pBuffer, cbNeeded, &cbNeeded, &dwCount)) {
        dwResult = GetLastError();
    } else {
        const auto* pInfo = reinterpret_cast<const PRINTER_INFO_2A*>(pBuffer);
        for (DWORD i = 0; i < dwCount && dwResult == 0; i++) {
            // A queue is picked by its driver name, which must equal kPrinterName exactly, so a
            // renamed queue using this driver is still removed.
            if (!pInfo[i].pDriverName || strcmp(pInfo[i].pDriverName, kPrinterName) != 0) continue;
            HANDLE hPrinter = nullptr;
            PRINTER_DEFAULTSA defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
            if (!OpenPrinterA(pInfo[i].pPrinterName, &hPrinter, &defaults)) {
                dwResult = GetLastError();
                break;
            }
            // The result of cancelling is ignored, and the deletion is tried even when some jobs
            // remain.
            CancelAllJobs(hPrinter);
            if (!DeletePrinter(hPrinter)) {
                dwResult = GetLastError();
                ClosePrinter(hPrinter);
                break;
            }
            // A failed close is recorded, and the loop condition then ends the loop.
            if (!ClosePrinter(hPrinter)) dwResult = GetLastError();
        }
    }
    HeapFree(GetProcessHeap(), 0, pBuffer);
    return dwResult;
}

DWORD CPrintDriver::UninstallLocal() {
    char szSource[MAX_PATH], szDriverDir[MAX_PATH];
    const DWORD dwDirs = GetSetupDirs(szSource, szDriverDir);
    // If the setup folders cannot be found, nothing is removed at all.
    if (dwDirs != 0) return dwDirs;
    DWORD dwNoted = 0;
    if (!DeletePrinterDriverA(nullptr, m_DriverInfo.pEnvironment, m_DriverInfo.pName)) {
        dwNoted = GetLastError();
        // Removed by force through its key, in the environment of its own record.
        char szKey[3 * MAX_PATH];
        // For example environment "Windows x64" and driver "VMK731L Printer" give
        // "...\Environments\Windows x64\Drivers\Version-3\VMK731L Printer".
        snprintf(szKey, sizeof(szKey),
                 "SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\%s\\Drivers\\Version-3\\%s",
                 m_DriverInfo.pEnvironment ? m_DriverInfo.pEnvironment : "",
                 m_DriverInfo.pName ? m_DriverInfo.pName : "");
        SetKeyTreeAccess(szKey);
        SHDeleteKeyA(HKEY_LOCAL_MACHINE, szKey);
    }
    WaitPumping(3000);
    // The spooler is restarted between the driver removal and the monitor removal.
    StopServiceAndWait(SPOOLER_SERVICE);
    WaitPumping(3000);
    StartServiceAndWait(SPOOLER_SERVICE);
    if (!DeleteMonitorA(nullptr, m_DriverInfo.pEnvironment, m_DriverInfo.pMonitorName))
        dwNoted = GetLastError();

    const DWORD dwEnd = EndStatusMonitor(m_szMonitorFile);
    // If the running monitor cannot be ended, the method returns here, and the Run value, device
    // keys and shortcuts are left in place.
    if (dwEnd != 0) return dwEnd;
    RemoveMonitorIcons();

    HKEY hKey = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_ALL_ACCESS, &hKey) == ERROR_SUCCESS) {
        RegDeleteValueA(hKey, kRunValue);
        RegCloseKey(hKey);
    }

    // The vendor ID is upper-cased to fit the Enum key's form, for example
    // "VID_AAAA&PID_0032&MI_01". The product part here is fixed rather than taken from
    // m_szProductId.
    const std::string keyName = Upper(m_szVendorId) + "&PID_0032&MI_01";
    const std::string instances = "SYSTEM\\CurrentControlSet\\Enum\\USB\\" + keyName;
    DeleteDeviceInstanceKeys(this, instances.c_str());
    // What was noted before is cleared: the interface keys decide the result.
    dwNoted = static_cast<DWORD>(DeleteInterfaceKeys(this, kUsbPrintClasses, keyName.c_str()));
    LocalShortcuts(FALSE);
    return dwNoted;
}

DWORD CPrintDriver::EndStatusMonitor(LPCSTR pszMonitorFile) {
    // Without a monitor file name (an OS code without a file set) nothing is looked for.
    if (!pszMonitorFile || !*pszMonitorFile) return 0;
    HANDLE hSnapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (hSnapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32 pe = {};
    pe.dwSize = sizeof(pe);
    DWORD dwResult = 0;
    for (BOOL b = Process32First(hSnapshot, &pe); b; b = Process32Next(hSnapshot, &pe)) {
        // The match is a case-sensitive substring of the executable name, so it also hits any
        // other process whose name contains the monitor file name.
        if (!strstr(pe.szExeFile, pszMonitorFile)) continue;
        // Only the first one found is ended.
        HANDLE hProcess = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION, FALSE, pe.th32ProcessID);
        // The error is recorded when the process cannot be opened or cannot be ended; the handle
        // is closed in either case.
        if (!hProcess || !TerminateProcess(hProcess, 0)) dwResult = GetLastError();
        if (hProcess) CloseHandle(hProcess);
        break;
    }
    CloseHandle(hSnapshot);
    return dwResult;
}

void CPrintDriver::RemoveMonitorIcons() {
    // The icons live in the taskbar's notification area; a machine without
    // the taskbar window has none to clean up.
    if (!FindWindowA("Shell_TrayWnd", nullptr)) return;
}

void CPrintDriver::LocalShortcuts(BOOL bCreate) {
    (void)bCreate;
}
