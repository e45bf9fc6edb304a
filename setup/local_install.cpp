// The USB printer's install and uninstall (slots 0 to 3): the language
// monitor and the driver, the Plug and Play install from the printer INF and
// everything that completes it, the removal of the printers, the driver, the
// monitor, the running status monitor, the Run value and the device's keys;
// and the data files both printers' installs finish with.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device_keys.h"
#include "driver.h"
#include "os_code.h"
#include "setup_names.h"
#include "setupapi/cfgmgr32.h"
#include "shared/variant.h"
#include "shared/winini_names.h"
#include "ui/winuser.h"
#include "win32/process.h"

namespace {

constexpr const char* kPrinterInf = "VMK731L_PrinterINF.INF";
// The local printer's names.
constexpr const vmk::BuildRecord& kLocal = vmk::BuildOf(vmk::BuildId::Usb);
constexpr const char* kUsbPrintClasses =
    "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

// The detail record of the printer INF's last driver node.
alignas(SP_DRVINFO_DETAIL_DATA_A) BYTE g_PrinterDetail[1024];

// "folder\name", or "folder" + name for a drive root of three characters ("C:\").
std::string DatabasePath(LPCSTR pszFolder, LPCSTR pszName) {
    return std::string(pszFolder) + (strlen(pszFolder) == 3 ? "" : "\\") + pszName;
}

void SetNormalAndGrant(const std::string& path) {
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    GrantEveryoneModify(path.c_str());
}

// Back to "0" on every way out of the Plug and Play install, so the vendor
// setup library works again.
struct AutoSelectOff {
    ~AutoSelectOff() { WriteProfileStringA(kLocal.setupSection.A(), SETUP_KEY_AUTOSELECT, "0"); }
};

} // namespace

DWORD CPrintDriver::PlaceDatabase(int nNetwork, LPSTR pszSource, std::string* pDatabase) {
    const BOOL bNetwork = nNetwork == 1;
    char szDriverDir[MAX_PATH];
    DWORD cbNeeded = 0;
    if (!GetPrinterDriverDirectoryA(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(szDriverDir), MAX_PATH,
                                    &cbNeeded))
        szDriverDir[0] = '\0';
    char szRes[MAX_PATH] = "", szSmd[MAX_PATH] = "";
    BOOL (*pfnName)(BYTE, int, LPSTR) = bNetwork ? GetDriverFileName_NET : GetDriverFileName_USB;
    pfnName(m_byOsCode, FILEKIND_RES_FILE, szRes);
    pfnName(m_byOsCode, FILEKIND_SMD_FILE, szSmd);
    const std::string three = std::string(szDriverDir) + "\\3\\";
    SetNormalAndGrant(three + szRes);
    SetNormalAndGrant(three + szSmd);
    const LPCSTR pszDatabase = vmk::BuildOf(bNetwork != FALSE).printLogDatabase.A();
    *pDatabase = DatabasePath(m_pszPrintLogFolder ? m_pszPrintLogFolder : "", pszDatabase);
    WritePrivateProfileStringA("FAX", "PrintLog", pDatabase->c_str(), (three + szSmd).c_str());

    char szDummy[MAX_PATH];
    if (DWORD dwError = GetSetupDirs(pszSource, szDummy)) return dwError;
    const std::string dbTemplate = std::string(pszSource) + "\\Setup_XP\\" + pszDatabase;
    CopyFileA(dbTemplate.c_str(), pDatabase->c_str(), TRUE); // a database there stays as it is
    SetFileAttributesA(pDatabase->c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    GrantEveryoneModify(pDatabase->c_str());
    return 0;
}

void CPrintDriver::PlaceDataFolder(int nNetwork, LPCSTR pszSource, const std::string& database) {
    const BOOL bNetwork = nNetwork == 1;
    char szVendorFolder[MAX_PATH] = "";
    char szDataFolder[MAX_PATH] = "";
    if (!GetDataFolders(szVendorFolder, szDataFolder)) return;
    char szKind[FILEKIND_LAST + 1][MAX_PATH] = {};
    BOOL (*pfnName)(BYTE, int, LPSTR) = bNetwork ? GetDriverFileName_NET : GetDriverFileName_USB;
    for (int nKind = 0; nKind <= FILEKIND_LAST; nKind++) pfnName(m_byOsCode, nKind, szKind[nKind]);
    // The folder is not granted to every user: it holds the status monitor,
    // which runs at every user's logon (its data files are granted one by one).
    CreateDirectoryA(szVendorFolder, nullptr);
    CreateDirectoryA(szDataFolder, nullptr);
    const std::string registrationTool = SetupAnsi(kRegistrationTool), sampleSheet = SetupAnsi(kSampleSheet),
                      userManual = SetupAnsi(kUserManual);
    std::vector<DataFolderFile> files = {
        {vmk::BuildOf(bNetwork != FALSE).printLogProgram.A(), true, false, true}};
    // Every user rewrites the watermark bitmaps in place: none may be created here.
    for (LPCSTR pszBitmap : vmk::kWaterMarkBitmaps) files.push_back({pszBitmap, true, true, false});
    files.insert(files.end(), {
                                  {registrationTool.c_str(), false, false, true},
                                  {sampleSheet.c_str(), false, false, false},
                                  {userManual.c_str(), false, false, false},
                                  {kAddressTool, false, false, true},
                                  {szKind[FILEKIND_RES_FILE], true, false, false},
                              });
    for (const auto& f : files) {
        if (!f.pszName[0]) continue;
        const std::string from = std::string(pszSource) + "\\" +
                                 (f.bFromSubFolder ? m_szSubFolder + std::string("\\") : "") + f.pszName;
        const std::string to = std::string(szDataFolder) + "\\" + f.pszName;
        const BOOL bCopied = CopyFileA(from.c_str(), to.c_str(), TRUE);
        if (f.bGrant) SetNormalAndGrant(to);
        if (f.bProgram && bCopied) ProtectProgramFile(to.c_str());
    }
    const std::string smd = std::string(szDataFolder) + "\\" + szKind[FILEKIND_SMD_FILE];
    WritePrivateProfileStringA("FAX", "PrintLog", database.c_str(), smd.c_str());
    if (!szKind[FILEKIND_MONITOR_EXE][0]) return;
    const std::string monitor = std::string(szDataFolder) + "\\" + szKind[FILEKIND_MONITOR_EXE];
    const std::string source =
        std::string(pszSource) + "\\" + m_szSubFolder + "\\" + szKind[FILEKIND_MONITOR_EXE];
    if (CopyFileA(source.c_str(), monitor.c_str(), TRUE)) ProtectProgramFile(monitor.c_str());
    // Quoted: the path has blanks, and both the Run value and WinExec read a command line.
    const std::string command = "\"" + monitor + "\"";
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, vmk::kRunKeyA, 0, KEY_ALL_ACCESS, &hKey) == ERROR_SUCCESS) {
        RegSetValueExA(hKey, vmk::BuildOf(bNetwork != FALSE).runValue.A(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(command.c_str()), static_cast<DWORD>(command.size()));
        RegCloseKey(hKey);
    }
    WinExec(command.c_str(), SW_SHOWNORMAL);
}

void CPrintDriver::SelectSubFolder() {
    const OS_CODE_ROW* pRow = FindOsCodeRow(m_byOsCode);
    snprintf(m_szSubFolder, sizeof(m_szSubFolder), "%s",
             pRow && pRow->pszSubFolder ? pRow->pszSubFolder : "Setup_XP");
}

void CPrintDriver::RestartSpoolerOfInstall() {
    SetProgress(90);
    SetStatusText(u"正在重新启动打印服务...");
    SetDetailText1(u"");
    SetDetailText2(u"");
    RestartSpooler(5000);
    SetProgress(100);
    ClearStatusLines();
}

BOOL CPrintDriver::FindPrinterDevice() {
    BuildDriverInfo(0);
    WaitPumping(500);
    HDEVINFO hDevInfo =
        SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES | DIGCF_PROFILE);
    if (hDevInfo == INVALID_HANDLE_VALUE) return FALSE;
    char szWanted[MAX_PATH];
    snprintf(szWanted, sizeof(szWanted), "usb\\%.64s&pid_0032&rev_0001&mi_01", m_szVendorId);
    BOOL bFound = FALSE;
    SP_DEVINFO_DATA did = {};
    did.cbSize = sizeof(did);
    for (DWORD i = 0; !bFound && SetupDiEnumDeviceInfo(hDevInfo, i, &did); i++)
        bFound = FirstHardwareId(hDevInfo, &did) == szWanted;
    SetupDiDestroyDeviceInfoList(hDevInfo);
    return bFound;
}

// Slot 0: the language monitor and the driver; never fails.
DWORD CPrintDriver::AddLocalMonitorAndDriver() {
    SetProgress(0);
    SetStatusText(u"正在准备安装本地打印驱动...");
    if (!FindPrinterDevice()) {
        // Ask the device tree to look again, as page 3 does for new hardware.
        DEVINST devRoot = 0;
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
    char szDll[MAX_PATH] = "";
    const BOOL bDll = GetDriverFileName_USB(m_byOsCode, FILEKIND_LANGMON_DLL, szDll) && szDll[0];
    MONITOR_INFO_2A monitor = {m_DriverInfo.pMonitorName, m_DriverInfo.pEnvironment, bDll ? szDll : nullptr};
    // Neither answer is looked at: a monitor or driver already there serves,
    // and on 64-bit Windows the driver package installs the monitor.
    AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&monitor));
    AddPrinterDriverA(nullptr, 3, reinterpret_cast<LPBYTE>(&m_DriverInfo));
    return 0;
}

// Slot 2: the Plug and Play install from the printer INF, and what completes it.
DWORD CPrintDriver::InstallLocalPnp() {
    SetProgress(80);
    SelectSubFolder();
    // While it is "1" the vendor setup library, which the update may run, does nothing.
    WriteProfileStringA(kLocal.setupSection.A(), SETUP_KEY_AUTOSELECT, "1");
    const AutoSelectOff autoSelectOff;

    char szSource[MAX_PATH];
    char szDriverDir[MAX_PATH];
    if (DWORD dwError = GetSetupDirs(szSource, szDriverDir)) return dwError;
    const std::string inf = std::string(szSource) + "\\" + kPrinterInf;
    snprintf(m_szInfPath, sizeof(m_szInfPath), "%s", inf.c_str());
    GUID classGuid = {};
    char szClassName[MAX_PATH];
    if (!SetupDiGetINFClassA(m_szInfPath, &classGuid, szClassName, sizeof(szClassName), nullptr))
        return GetLastError();
    if (m_hDevInfo != INVALID_HANDLE_VALUE && m_hDevInfo != nullptr) SetupDiDestroyDeviceInfoList(m_hDevInfo);
    m_hDevInfo =
        SetupDiGetClassDevsA(&classGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES | DIGCF_PROFILE);
    if (m_hDevInfo == INVALID_HANDLE_VALUE) return GetLastError();
    // The set goes on every way out.
    struct SetCloser {
        HDEVINFO* phSet;
        ~SetCloser() {
            if (*phSet != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(*phSet);
            *phSet = INVALID_HANDLE_VALUE;
        }
    } const setCloser{&m_hDevInfo};
    m_InstallParams.cbSize = sizeof(m_InstallParams);
    if (!SetupDiGetDeviceInstallParamsA(m_hDevInfo, nullptr, &m_InstallParams)) return GetLastError();
    m_InstallParams.Flags = DI_ENUMSINGLEINF;
    m_InstallParams.FlagsEx = DI_FLAGSEX_ALLOWEXCLUDEDDRVS;
    snprintf(m_InstallParams.DriverPath, sizeof(m_InstallParams.DriverPath), "%s", m_szInfPath);
    if (!SetupDiSetDeviceInstallParamsA(m_hDevInfo, nullptr, &m_InstallParams)) return GetLastError();
    if (!SetupDiBuildDriverInfoList(m_hDevInfo, nullptr, SPDIT_CLASSDRIVER)) {
        const DWORD dwError = GetLastError();
        SetupDiDestroyDriverInfoList(m_hDevInfo, nullptr, SPDIT_CLASSDRIVER);
        return dwError;
    }
    m_pDriverDetail = reinterpret_cast<PSP_DRVINFO_DETAIL_DATA_A>(g_PrinterDetail);
    m_pDriverDetail->HardwareID[0] = '\0';
    m_DriverRecord.cbSize = sizeof(m_DriverRecord);
    for (DWORD i = 0; SetupDiEnumDriverInfoA(m_hDevInfo, nullptr, SPDIT_CLASSDRIVER, i, &m_DriverRecord);
         i++) {
        m_pDriverDetail->cbSize = sizeof(SP_DRVINFO_DETAIL_DATA_A);
        if (!SetupDiGetDriverInfoDetailA(m_hDevInfo, nullptr, &m_DriverRecord, m_pDriverDetail,
                                         sizeof(g_PrinterDetail), nullptr)) {
            const DWORD dwError = GetLastError();
            SetupDiDestroyDriverInfoList(m_hDevInfo, nullptr, SPDIT_CLASSDRIVER);
            return dwError;
        }
    }
    SetupDiDestroyDriverInfoList(m_hDevInfo, nullptr, SPDIT_CLASSDRIVER);

    DWORD dwResult = 0;
    char szComposite[MAX_PATH];
    snprintf(szComposite, sizeof(szComposite), "usb\\%.64s&pid_0032&rev_0001", m_szVendorId);
    SP_DEVINFO_DATA did = {};
    did.cbSize = sizeof(did);
    for (DWORD i = 0; SetupDiEnumDeviceInfo(m_hDevInfo, i, &did); i++) {
        if (FirstHardwareId(m_hDevInfo, &did) != szComposite) continue;
        WIN32_FIND_DATAA fd;
        HANDLE hFind = FindFirstFileA(m_szInfPath, &fd);
        if (hFind == INVALID_HANDLE_VALUE) return GetLastError();
        FindClose(hFind);
        BOOL bReboot = FALSE;
        if (!UpdateDriverForPlugAndPlayDevicesA(nullptr, m_pDriverDetail->HardwareID, m_szInfPath,
                                                INSTALLFLAG_FORCE, &bReboot)) {
            const DWORD dwError = GetLastError();
            if (dwError == ERROR_IN_WOW64) {
                // A 32-bit program on 64-bit Windows: the package's own installer does it.
                if (DWORD dwStart = RunFallbackInstaller(m_szFallbackPath)) return dwStart;
            } else {
                dwResult = dwError; // reported once the finishing steps ran
            }
        }
        break;
    }
    SetupDiDestroyDeviceInfoList(m_hDevInfo);
    m_hDevInfo = INVALID_HANDLE_VALUE;
    WriteProfileStringA(kLocal.setupSection.A(), SETUP_KEY_AUTOSELECT, "0");

    std::string database;
    if (DWORD dwError = PlaceDatabase(0, szSource, &database)) return dwError;
    PlaceDataFolder(0, szSource, database);
    SetDefaultPrinterA(kLocal.printer.A());
    WriteProfileStringA(kLocal.setupSection.A(), SETUP_KEY_STM, "1");
    WriteProfileStringA(kLocal.setupSection.A(), SETUP_KEY_DRIVER, "0");
    WriteProfileStringA(kLocal.stmSection.A(), StmKeys[STM_KEY_STMINUSE], "0");
    WriteProfileStringA(kLocal.stmSection.A(), StmKeys[STM_KEY_CONNECT], "1");
    WriteProfileStringA(kLocal.stmSection.A(), StmKeys[STM_KEY_PGMCODE], "0");

    RestartSpoolerOfInstall();

    CreateLocalMonitorShortcut();
    if (!NetPrinterPresent()) CreateToolShortcuts();
    return dwResult;
}

BOOL CPrintDriver::NetPrinterPresent() {
    // The question rebuilds the record for the network printer: this one's comes back.
    const BOOL bPresent = IsNetPrinterInstalled();
    BuildDriverInfo(0);
    return bPresent;
}

// Slot 3: every printer of the USB driver, its jobs cancelled first.
DWORD CPrintDriver::DeleteLocalPrinters() {
    return DeletePrintersOfDriver(kLocal.printer.A());
}

// Slot 1: the driver, the monitor, the running status monitor, its icons,
// its Run value, the device's keys and the shortcuts.
DWORD CPrintDriver::UninstallLocal() {
    char szSource[MAX_PATH];
    char szDriverDir[MAX_PATH];
    if (DWORD dwError = GetSetupDirs(szSource, szDriverDir)) return dwError;
    RemoveDriverAndMonitor();
    if (DWORD dwError = ::EndStatusMonitor(m_szMonitorFile, kLocal.monitorProgram.A())) return dwError;
    RemoveTrayIcons(vmk::MonitorTitleW(kLocal).c_str(), m_szMonitorFile, m_byOsCode);
    DeleteRunValue(kLocal.runValue.A());

    char szKeyName[MAX_PATH];
    char szEnum[2 * MAX_PATH];
    std::string vid = m_szVendorId;
    for (char& c : vid) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    snprintf(szKeyName, sizeof(szKeyName), "%s&PID_0032&MI_01", vid.c_str());
    snprintf(szEnum, sizeof(szEnum), "SYSTEM\\CurrentControlSet\\Enum\\USB\\%s", szKeyName);
    DeleteDeviceInstanceKeys(this, szEnum);
    // What was noted before is cleared: the interface keys decide the result.
    const DWORD dwResult = static_cast<DWORD>(DeleteInterfaceKeys(this, kUsbPrintClasses, szKeyName));

    RemoveLocalMonitorShortcut();
    if (!NetPrinterPresent()) RemoveToolShortcuts();
    return dwResult;
}
