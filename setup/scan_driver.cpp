// The companion-scanner installer: the device set and the driver of the
// scanner INF, the Plug and Play install of the companion (or its fallback
// installer), its removal with its registry traces, and the TWAIN files.
#include <cstring>
#include <string>

#include "device_keys.h"
#include "driver.h"
#include "os_code.h"
#include "setupapi/cfgmgr32.h"
#include "win32/process.h"

namespace {

// The INF is looked for directly in the source folder, and the fallback installer in the OS code's
// sub-folder below it.
constexpr const char* kScanInf = "VMK731L_ScanINF.INF";
constexpr const char* kScanFallback = "ScanInstall.exe";
// The two TWAIN data-source files of the companion (its source and the
// TWAIN_32\VMK731L folder): the setup program gives them no names, so these are ours.
constexpr const char* kDataSourceFirst = "VMK731L_Scan.ds";
constexpr const char* kDataSourceSecond = "VMK731L_ScanUI.dll";
// These device class keys are searched when cleaning up: the first for the MI_00 interface, the
// second for MI_01.
constexpr const char* kStillImageClasses =
    "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
constexpr const char* kUsbPrintClasses =
    "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

// The detail of the last enumerated driver, shared by every scanner installer.
alignas(SP_DRVINFO_DETAIL_DATA_A) BYTE g_DetailBuffer[1024];

// Every CScanDriver points m_pDriverDetail at this one buffer. A ReadScanDriver run by any
// instance therefore overwrites the detail that another instance reads.
PSP_DRVINFO_DETAIL_DATA_A Detail() {
    return reinterpret_cast<PSP_DRVINFO_DETAIL_DATA_A>(g_DetailBuffer);
}

// Returns an uppercased copy, byte by byte through toupper; the input is not changed.
std::string Upper(const char* psz) {
    std::string s(psz);
    for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

// The driver name and render file fields hold the two TWAIN data-source names, which
// CopyTwainFiles and RemoveTwainFiles read from there.
CScanDriver::CScanDriver(LPCSTR pszVendorId, LPCSTR pszProductId, LPCSTR pszPrinterName)
    : CDriver(pszVendorId, pszProductId, pszPrinterName) {
    m_szScanInfPath[0] = '\0';
    m_szInfClassName[0] = '\0';
    std::memset(&m_InfClass, 0, sizeof(m_InfClass));
    std::memset(&m_InstallParams, 0, sizeof(m_InstallParams));
    std::memset(&m_DriverRecord, 0, sizeof(m_DriverRecord));
    m_pDriverDetail = Detail();
    snprintf(m_szDriverName, sizeof(m_szDriverName), "%s", kDataSourceFirst);
    snprintf(m_szRenderFile, sizeof(m_szRenderFile), "%s", kDataSourceSecond);
}

CScanDriver::~CScanDriver() {
    DestroyDeviceSet();
}

// Resetting the handle to INVALID_HANDLE_VALUE makes a second call do nothing, and lets callers
// test the handle for a set.
void CScanDriver::DestroyDeviceSet() {
    if (m_hDevInfo != INVALID_HANDLE_VALUE && m_hDevInfo != nullptr) SetupDiDestroyDeviceInfoList(m_hDevInfo);
    m_hDevInfo = INVALID_HANDLE_VALUE;
}

void CScanDriver::ShowPath(int nLine, const char* pszLabelUtf8, LPCSTR pszPath) {
    char szLine[4 * MAX_PATH];
    WCHAR wszLine[4 * MAX_PATH];
    snprintf(szLine, sizeof(szLine), "%s%s", SetupAnsi(pszLabelUtf8).c_str(), pszPath);
    MultiByteToWideChar(CP_ACP, 0, szLine, -1, wszLine, 4 * MAX_PATH);
    if (nLine == 3)
        SetDetailText1(wszLine);
    else
        SetDetailText2(wszLine);
}

DWORD CScanDriver::GetScanDirs(LPSTR pszSourceFolder, LPSTR pszWindowsFolder) {
    const DWORD dwSource = GetSourceFolder(pszSourceFolder);
    if (dwSource != 0) return dwSource;
    if (GetWindowsDirectoryA(pszWindowsFolder, MAX_PATH) == 0) return GetLastError();
    return 0;
}

BOOL CScanDriver::BuildScanDeviceList() {
    // A failure leaves no set behind, so the walks after it find nothing.
    DestroyDeviceSet();
    char szSource[MAX_PATH], szWindows[MAX_PATH];
    if (GetScanDirs(szSource, szWindows) != 0) return FALSE;
    snprintf(m_szVendorId, sizeof(m_szVendorId), "%s", SetupVendorIdText());
    snprintf(m_szProductId, sizeof(m_szProductId), "%s", SETUP_PRODUCT_ID_TEXT);
    // The sub-folder of the version and the native processor: the OS code's.
    const OS_CODE_ROW* pRow = FindOsCodeRow(DetectOsCode());
    const char* pszSubFolder = pRow && pRow->pszSubFolder ? pRow->pszSubFolder : "";
    m_szScanInfPath[0] = '\0';
    const std::string inf = std::string(szSource) + "\\" + kScanInf;
    const std::string fallback = std::string(szSource) + "\\" + pszSubFolder + "\\" + kScanFallback;
    // Without a sub-folder the INF path stays empty, although the INF lies in the source folder
    // itself. The fallback path then gets two backslashes in a row.
    if (*pszSubFolder) snprintf(m_szScanInfPath, sizeof(m_szScanInfPath), "%s", inf.c_str());
    snprintf(m_szScanFallbackPath, sizeof(m_szScanFallbackPath), "%s", fallback.c_str());
    if (!SetupDiGetINFClassA(m_szScanInfPath, &m_InfClass, m_szInfClassName, sizeof(m_szInfClassName),
                             nullptr))
        return FALSE;
    // The set holds every present device of every class in the current hardware profile. The
    // install and uninstall walks search it by hardware ID.
    m_hDevInfo =
        SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES | DIGCF_PROFILE);
    if (m_hDevInfo == INVALID_HANDLE_VALUE) return FALSE;
    // From here on a failing step takes the set with it: a walk must never
    // find the companion without a driver of the INF to update it with.
    if (!ReadScanDriver()) {
        DestroyDeviceSet();
        return FALSE;
    }
    return TRUE;
}

// Limits the set's class driver list to the one INF in m_szScanInfPath, with excluded drivers
// allowed; assigning Flags replaces any earlier flags. Each driver's detail is read into the
// shared buffer, so after the loop it holds the last driver's detail, whose hardware ID
// InstallCompanionPnp uses. An INF with no driver still returns TRUE and leaves the buffer as it
// was.
BOOL CScanDriver::ReadScanDriver() {
    m_InstallParams.cbSize = sizeof(m_InstallParams);
    if (!SetupDiGetDeviceInstallParamsA(m_hDevInfo, nullptr, &m_InstallParams)) return FALSE;
    m_InstallParams.Flags = DI_ENUMSINGLEINF;
    m_InstallParams.FlagsEx = DI_FLAGSEX_ALLOWEXCLUDEDDRVS;
    snprintf(m_InstallParams.DriverPath, sizeof(m_InstallParams.DriverPath), "%s", m_szScanInfPath);
    if (!SetupDiSetDeviceInstallParamsA(m_hDevInfo, nullptr, &m_InstallParams)) return FALSE;
    if (!SetupDiBuildDriverInfoList(m_hDevInfo, nullptr, SPDIT_CLASSDRIVER)) return FALSE;
    m_DriverRecord.cbSize = sizeof(m_DriverRecord);
    for (DWORD i = 0; SetupDiEnumDriverInfoA(m_hDevInfo, nullptr, SPDIT_CLASSDRIVER, i,
                                             reinterpret_cast<PSP_DRVINFO_DATA_A>(&m_DriverRecord));
         i++) {
        // cbSize takes the fixed structure's size, while the buffer size is passed as its own
        // argument. A detail larger than 1024 bytes fails, and the list is dropped.
        m_pDriverDetail->cbSize = sizeof(SP_DRVINFO_DETAIL_DATA_A);
        if (!SetupDiGetDriverInfoDetailA(m_hDevInfo, nullptr,
                                         reinterpret_cast<PSP_DRVINFO_DATA_A>(&m_DriverRecord),
                                         m_pDriverDetail, sizeof(g_DetailBuffer), nullptr)) {
            SetupDiDestroyDriverInfoList(m_hDevInfo, nullptr, SPDIT_CLASSDRIVER);
            return FALSE;
        }
    }
    SetupDiDestroyDriverInfoList(m_hDevInfo, nullptr, SPDIT_CLASSDRIVER);
    return TRUE;
}

// The result of BuildFileSet is not checked, because any failure leaves m_hDevInfo at
// INVALID_HANDLE_VALUE, which is reported below as SETUP_DEVICE_NOT_FOUND.
DWORD CScanDriver::InstallCompanionPnp() {
    SetStatusText(u"正在安装打印配套软件...");
    SetDetailText1(u"");
    SetDetailText2(u"");
    SetProgress(60);
    WaitPumping(500);
    BuildFileSet(0);
    SetProgress(80);
    WaitPumping(500);
    if (m_hDevInfo == INVALID_HANDLE_VALUE) return SETUP_DEVICE_NOT_FOUND;
    char szWanted[MAX_PATH];
    // The vendor id is cut to 64 characters. The loop ends at the first device whose first
    // hardware ID matches, whatever the outcome.
    snprintf(szWanted, sizeof(szWanted), "usb\\%.64s&pid_0032&rev_0001&mi_00", m_szVendorId);
    DWORD dwResult = SETUP_DEVICE_NOT_FOUND;
    SP_DEVINFO_DATA did = {};
    did.cbSize = sizeof(did);
    for (DWORD i = 0; SetupDiEnumDeviceInfo(m_hDevInfo, i, &did); i++) {
        if (FirstHardwareId(m_hDevInfo, &did) != szWanted) continue;
        char szDescription[MAX_PATH];
        SetupDiGetDeviceRegistryPropertyA(m_hDevInfo, &did, SPDRP_DEVICEDESC, nullptr,
                                          reinterpret_cast<PBYTE>(szDescription), sizeof(szDescription),
                                          nullptr);
        ULONG ulStatus = 0, ulProblem = 0;
        // A working companion stays untouched.
        if (CM_Get_DevNode_Status(&ulStatus, &ulProblem, did.DevInst, 0) == CR_SUCCESS && ulProblem == 0) {
            dwResult = 0;
        } else if (GetFileAttributesA(m_szScanInfPath) == INVALID_FILE_ATTRIBUTES) {
            dwResult = GetLastError();
        } else {
            BOOL bReboot = FALSE;
            dwResult = 0;
            // The hardware ID comes from the last driver that ReadScanDriver read, not from the
            // device. INSTALLFLAG_FORCE installs that driver even when it is not a better match,
            // and bReboot is not acted on.
            if (!UpdateDriverForPlugAndPlayDevicesA(nullptr, m_pDriverDetail->HardwareID, m_szScanInfPath,
                                                    INSTALLFLAG_FORCE, &bReboot)) {
                dwResult = GetLastError();
                // UpdateDriverForPlugAndPlayDevices gives ERROR_IN_WOW64 to a 32-bit process on
                // 64-bit Windows. In that case the fallback installer runs, and its result
                // replaces the error.
                if (dwResult == ERROR_IN_WOW64) dwResult = RunFallbackInstaller(m_szScanFallbackPath);
            }
        }
        break;
    }
    // The set is gone after every call, so any later walk needs BuildFileSet first.
    DestroyDeviceSet();
    return dwResult;
}

// The quoted path is the whole command line. Passing the path as the application name too means
// the program is not searched for. The call waits without a time limit and returns 0 once the
// process has started, whatever its exit code.
DWORD CDriver::RunFallbackInstaller(LPCSTR pszPath) {
    // Run by its path, no command interpreter, no arguments of its own.
    char szCommand[MAX_PATH + 2];
    snprintf(szCommand, sizeof(szCommand), "\"%s\"", pszPath);
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(pszPath, szCommand, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return GetLastError();
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return 0;
}

DWORD CScanDriver::UninstallCompanion() {
    SetStatusText(u"正在卸载打印配套软件...");
    SetProgress(5);
    WaitPumping(500);
    DWORD dwResult = 0;
    BuildFileSet(0);
    char szComposite[MAX_PATH];
    // The composite device's ID is the interface ID without &mi_00. Only the first match is
    // removed, and the walk is skipped when no set was built.
    snprintf(szComposite, sizeof(szComposite), "usb\\%.64s&pid_0032&rev_0001", m_szVendorId);
    SP_DEVINFO_DATA did = {};
    did.cbSize = sizeof(did);
    for (DWORD i = 0; m_hDevInfo != INVALID_HANDLE_VALUE && SetupDiEnumDeviceInfo(m_hDevInfo, i, &did); i++) {
        if (FirstHardwareId(m_hDevInfo, &did) != szComposite) continue;
        // The composite takes the printer and the companion interface with it.
        SetupDiRemoveDevice(m_hDevInfo, &did);
        dwResult = GetLastError();
        break;
    }
    DestroyDeviceSet();

    // Enum key names here are uppercase: a vendor id vid_abcd gives VID_ABCD&PID_0032&MI_00 under
    // Enum\USB.
    const std::string vid = Upper(m_szVendorId);
    const auto cleanInterface = [&](const char* pszInterface, const char* pszClasses) {
        char szKeyName[MAX_PATH], szEnum[2 * MAX_PATH];
        snprintf(szKeyName, sizeof(szKeyName), "%s&PID_0032&%s", vid.c_str(), pszInterface);
        snprintf(szEnum, sizeof(szEnum), "SYSTEM\\CurrentControlSet\\Enum\\USB\\%s", szKeyName);
        DeleteDeviceInstanceKeys(this, szEnum);
        DeleteInterfaceKeys(this, pszClasses, szKeyName);
    };
    cleanInterface("MI_00", kStillImageClasses);
    // The printer interface's keys stay while the printer does.
    HANDLE hPrinter = nullptr;
    char szPrinter[] = "VMK731L Printer";
    // Any failure to open the printer, access refusal included, counts as no printer, and the
    // MI_01 keys are deleted.
    if (OpenPrinterA(szPrinter, &hPrinter, nullptr))
        ClosePrinter(hPrinter);
    else
        cleanInterface("MI_01", kUsbPrintClasses);

    char szKey[2 * MAX_PATH];
    std::string vidLower = m_szVendorId;
    // The first four characters become Vid_, so vid_abcd gives Vid_abcd&Pid_0032. An id shorter
    // than four characters is used as it is.
    if (vidLower.size() >= 4) vidLower.replace(0, 4, "Vid_");
    snprintf(szKey, sizeof(szKey), "SYSTEM\\CurrentControlSet\\Enum\\USB\\%s&Pid_0032", vidLower.c_str());
    // Access on each tree is changed first, then the tree and all its subkeys are deleted. Neither
    // result affects the return value, which comes from the device removal alone.
    SetKeyTreeAccess(szKey);
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, szKey);
    snprintf(szKey, sizeof(szKey), "SYSTEM\\CurrentControlSet\\Enum\\USBPRINT\\%s", "ZEKA_VMK731L");
    SetKeyTreeAccess(szKey);
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, szKey);
    return dwResult;
}

// Returns 0 once both folders are known; the results of the copies and of creating the folders are
// not checked.
DWORD CScanDriver::CopyTwainFiles() {
    SetStatusText(u"正在复制驱动文件...");
    SetProgress(10);
    WaitPumping(500);
    char szSource[MAX_PATH], szWindows[MAX_PATH];
    const DWORD dwDirs = GetScanDirs(szSource, szWindows);
    if (dwDirs != 0) return dwDirs;
    const struct {
        const char* pszFile;
        const char* pszTargetFolder; // below the Windows folder
        int nPos;
    } runtime[] = {
        {"twain.DLL", "", 15},    {"twain_32.DLL", "", 20},           {"twunk_16.exe", "", 25},
        {"twunk_32.exe", "", 30}, {"comctl32.DLL", "\\SYSTEM32", 35}, {"comctl32.OCX", "\\SYSTEM32", 40},
    };
    // Every file comes from the SCAN folder of the source. For example, comctl32.DLL goes to
    // <Windows>\SYSTEM32\comctl32.DLL, and the progress bar then moves to that file's position.
    const auto copy = [&](const char* pszFile, const std::string& targetFolder, int nPos) {
        char szFrom[3 * MAX_PATH], szTo[3 * MAX_PATH];
        snprintf(szFrom, sizeof(szFrom), "%s\\SCAN\\%s", szSource, pszFile);
        snprintf(szTo, sizeof(szTo), "%s\\%s", targetFolder.c_str(), pszFile);
        // Shared system components: one already there stays.
        CopyFileA(szFrom, szTo, TRUE);
        ShowPath(3, "从:", szFrom);
        ShowPath(4, "到:", szTo);
        SetProgress(nPos);
        WaitPumping(500);
    };
    for (const auto& f : runtime) copy(f.pszFile, std::string(szWindows) + f.pszTargetFolder, f.nPos);
    const std::string twain = std::string(szWindows) + "\\TWAIN_32", own = twain + "\\VMK731L";
    // The parent is created before the product folder inside it. Both results are ignored, so a
    // folder that already exists does not stop the copy.
    CreateDirectoryA(twain.c_str(), nullptr);
    CreateDirectoryA(own.c_str(), nullptr);
    SetProgress(45);
    WaitPumping(500);
    copy(m_szRenderFile, own, 50);
    copy(m_szDriverName, own, 55);
    return 0;
}

DWORD CScanDriver::RemoveTwainFiles() {
    char szSource[MAX_PATH], szWindows[MAX_PATH];
    // Without the Windows folder there is no path to build: nothing is touched.
    if (const DWORD dwDirs = GetScanDirs(szSource, szWindows)) return dwDirs;
    const std::string own = std::string(szWindows) + "\\twain_32\\VMK731L";
    const struct {
        LPCSTR pszFile;
        int nPos;
    } files[] = {{m_szRenderFile, 25}, {m_szDriverName, 30}};
    for (const auto& f : files) {
        const std::string path = own + "\\" + f.pszFile;
        DeleteInstalledFile(path.c_str());
        ShowPath(4, "从:", path.c_str());
        SetProgress(f.nPos);
        WaitPumping(500);
    }
    // RemoveDirectoryA removes only an empty folder, so a folder still holding other files stays.
    // TWAIN_32 itself is never removed.
    RemoveDirectoryA((std::string(szWindows) + "\\TWAIN_32\\VMK731L").c_str());
    SetProgress(40);
    WaitPumping(500);
    return 0;
}

DWORD CScanDriver::InstallLocal() {
    return InstallCompanionPnp();
}
DWORD CScanDriver::UninstallLocal() {
    return UninstallCompanion();
}
// The copy's result is dropped, so finishing always reports 0.
DWORD CScanDriver::FinishLocalInstall() {
    CopyTwainFiles();
    return 0;
}
DWORD CScanDriver::DeleteLocalDevices() {
    SetStatusText(u"正在删除打印配套软件文件...");
    SetProgress(10);
    WaitPumping(500);
    RemoveTwainFiles();
    return 0;
}
// Only the status, detail texts and progress change; no device is installed on the network path.
DWORD CScanDriver::InstallNet() {
    SetStatusText(u"正在安装打印配套软件...");
    SetDetailText1(u"");
    SetDetailText2(u"");
    SetProgress(60);
    WaitPumping(500);
    return 0;
}
DWORD CScanDriver::UninstallNet() {
    SetStatusText(u"正在卸载打印配套软件...");
    WaitPumping(500);
    return 0;
}
DWORD CScanDriver::FinishNetInstall() {
    return FinishLocalInstall();
}
DWORD CScanDriver::DeleteNetDevices() {
    return DeleteLocalDevices();
}
// The network flag is ignored, because the TWAIN files are the same for both builds.
DWORD CScanDriver::CopyFiles(int) {
    return CopyTwainFiles();
}
BOOL CScanDriver::BuildFileSet(int) {
    return BuildScanDeviceList();
}
DWORD CScanDriver::GetDirs(LPSTR pszSourceFolder, LPSTR pszWindowsFolder) {
    return GetScanDirs(pszSourceFolder, pszWindowsFolder);
}
