// The installer family of the setup wizard: CDriver with its thirteen
// operations in slot order, the printer installer CPrintDriver and the
// companion-scanner installer CScanDriver, the install and uninstall
// sequences, the spooler service control and the message-pumping wait.
#pragma once

#include <functional>
#include <string>

#include "services/winsvc.h"
#include "shared/ansi_text.h"
#include "shared/build_record.h"
#include "shared/grant_everyone.h" // every user's access to the files the installs place
#include "setupapi/setupapi.h"
#include "spool/winspool.h"
#include "win32/registry.h"
#include "win32/windows.h"

// Results of the sequences besides 0 and the system's error codes.
#define SETUP_UNSUPPORTED_OS 0xFFFF
#define SETUP_DEVICE_NOT_FOUND 0xEEEE
#define SETUP_DIALOG_CANCELLED 0xE000
#define SETUP_NOT_RUN 0xFFFFFFFF
#ifndef ERROR_PRINTER_DRIVER_IN_USE
#define ERROR_PRINTER_DRIVER_IN_USE 3001L
#endif

// The spooler's service name.
#define SPOOLER_SERVICE "Spooler"

// Set when an install run handles both printers, once the local printer is
// installed; the network printer's install reads and clears it.
extern int BothDriversSelected;

class CDriver {
public:
    CDriver(LPCSTR pszVendorId, LPCSTR pszProductId, LPCSTR pszPrinterName);

    // The slots, in their order.
    virtual DWORD InstallLocal() = 0;                           // 0
    virtual DWORD UninstallLocal() = 0;                         // 1
    virtual DWORD FinishLocalInstall() = 0;                     // 2
    virtual DWORD DeleteLocalDevices() = 0;                     // 3
    virtual DWORD InstallNet() = 0;                             // 4
    virtual DWORD UninstallNet() = 0;                           // 5
    virtual DWORD FinishNetInstall() = 0;                       // 6
    virtual DWORD DeleteNetDevices() = 0;                       // 7
    virtual DWORD CopyFiles(int nNetwork) = 0;                  // 8
    virtual BOOL BuildFileSet(int nNetwork) = 0;                // 9
    virtual DWORD GetDirs(LPSTR pszFirst, LPSTR pszSecond) = 0; // 10
    // Slots 11 and 12 (SetKeyAccess, SetKeyTreeAccess) are declared by each class.

    // The binding step: the progress page's controls (line 1, lines 3 and 4,
    // the progress bar) and the sheet's print-log folder.
    void Bind(HWND hStatusText, HWND hDetailText1, HWND hDetailText2, HWND hProgress,
              LPSTR pszPrintLogFolder);

    // 0 on Windows 2000 to 7 (major 5 or 6 with an OS code of the table),
    // 0xFFFF on any other, the system's error when the version cannot be read.
    DWORD CheckOsSupported();
    // Waits ms milliseconds while the window messages of the thread are dispatched.
    BOOL WaitPumping(DWORD dwMilliseconds);
    void StartServiceAndWait(LPCSTR pszServiceName);
    void StopServiceAndWait(LPCSTR pszServiceName);
    // Stops the spooler, pumps the messages for the pause, starts it again.
    void RestartSpooler(DWORD dwPauseMs);
    BOOL StopDependentServices(SC_HANDLE hManager, SC_HANDLE hService);
    // TRUE when the printer's USB interface 0 (the companion scanner) is present.
    BOOL FindCompanionDevice();
    // The folder of the setup program (its medium), "C:" for a drive root;
    // 0 or the system's error.
    static DWORD GetSourceFolder(LPSTR pszFolder);
    // Starts a fallback installer by its path (no command interpreter, no
    // arguments) and waits for its end; 0, or the error when it cannot start.
    static DWORD RunFallbackInstaller(LPCSTR pszPath);

    DWORD InstallDriverSequence(int nNetwork);
    DWORD UninstallDriverSequence(int nNetwork);
    DWORD InstallCompanionSequence(int nNetwork);
    DWORD UninstallCompanionSequence(int nNetwork);

    // Copies source\sub-folder\file to target\file unless it is there, shows
    // both paths on the progress page's detail lines and moves the bar to nPos.
    void CopySetupFile(LPCSTR pszSourceFolder, LPCSTR pszSubFolder, LPCSTR pszFile, LPCSTR pszTargetFolder,
                       int nPos);
    // Clears the file's attributes and deletes it; the delete's answer.
    static BOOL DeleteInstalledFile(LPCSTR pszPath);

    // The progress page's lines and bar (nothing happens while unbound).
    void SetStatusText(LPCWSTR pszText);
    void SetDetailText1(LPCWSTR pszText);
    void SetDetailText2(LPCWSTR pszText);
    void SetProgress(int nPos);
    void ClearStatusLines(); // lines 1, 3 and 4

    HWND m_hStatusText = nullptr;
    HWND m_hDetailText1 = nullptr;
    HWND m_hDetailText2 = nullptr;
    HWND m_hProgress = nullptr;

    char m_szVendorId[MAX_PATH];
    char m_szProductId[MAX_PATH];
    char m_szPrinterName[MAX_PATH];
    char m_szDriverName[MAX_PATH]; // the scanner: its first data-source file
    char m_szRenderFile[MAX_PATH]; // the scanner: its second data-source file
    char m_szUiFile[MAX_PATH];
    char m_szGpdFile[MAX_PATH];
    char m_szIniFile[MAX_PATH];
    char m_szUniresFile[MAX_PATH];
    char m_szSpare[MAX_PATH];
    char m_szScanFallbackPath[MAX_PATH];

    // The device set a scanner installer's slot 9 builds (walked by FindCompanionDevice).
    HDEVINFO m_hDevInfo = INVALID_HANDLE_VALUE;

protected:
    ~CDriver() = default; // never deleted through the base
    LPSTR m_pszPrintLogFolder = nullptr;

private:
    // Shows the print-log folder dialog; FALSE unless it ended with OK.
    BOOL ChoosePrintLogFolder(BOOL bNetwork);
};

class CPrintDriver : public CDriver {
public:
    CPrintDriver(LPCSTR pszVendorId, LPCSTR pszProductId, LPCSTR pszPrinterName);
    ~CPrintDriver();

    DWORD InstallLocal() override;
    DWORD UninstallLocal() override;
    DWORD FinishLocalInstall() override;
    DWORD DeleteLocalDevices() override;
    DWORD InstallNet() override;
    DWORD UninstallNet() override;
    DWORD FinishNetInstall() override;
    DWORD DeleteNetDevices() override;
    DWORD CopyFiles(int nNetwork) override;
    BOOL BuildFileSet(int nNetwork) override;
    DWORD GetDirs(LPSTR pszSourceFolder, LPSTR pszDriverDirectory) override;
    virtual DWORD SetKeyAccess(HKEY hKey);         // 11
    virtual BOOL SetKeyTreeAccess(LPCSTR pszPath); // 12

    // The bodies behind the slots, by their own names.
    BOOL BuildDriverInfo(int nNetwork);
    DWORD GetSetupDirs(LPSTR pszSourceFolder, LPSTR pszDriverDirectory);

    // 1 when a printer uses the local printer's driver, 0 when none does, the
    // system's error when the printer list cannot be read.
    DWORD IsLocalPrinterInstalled();
    // TRUE when the network printer can be opened.
    BOOL IsNetPrinterInstalled();
    DWORD AddIpPort();
    DWORD DeleteIpPort();
    // Slot 8's body: the whole file set of the USB (0) or the network (1) printer.
    DWORD CopyDriverFiles(int nNetwork);
    DWORD DeleteDriverFiles(int nNetwork);

    // The network printer's port name: "%d.%d.%d.%d" of the bytes, first octet first.
    DWORD SetPortFromIp(BYTE b0, BYTE b1, BYTE b2, BYTE b3);
    // Cancels every job of an open printer: 0 or the system's error.
    DWORD CancelAllJobs(HANDLE hPrinter);
    // Cancels the jobs of and deletes every printer whose driver is pszDriver
    // (exact): 0, or the error of the printer list or of the first printer
    // that cannot be opened, deleted or closed.
    DWORD DeletePrintersOfDriver(LPCSTR pszDriver);
    // Reads the printer list (level 2) and hands each printer to visit until
    // it answers nonzero: that answer, 0 after the last, or the list's error.
    static DWORD ForEachPrinter(const std::function<DWORD(const PRINTER_INFO_2A&)>& visit);
    // The uninstalls' common steps on the filled driver record: the driver
    // (its registry key removed by force when the spooler refuses), a spooler
    // restart, the monitor. The error noted last, else 0.
    DWORD RemoveDriverAndMonitor();

    // The Start-menu shortcuts of the installs and their removal.
    void CreateToolShortcuts();
    void RemoveToolShortcuts();
    void CreateLocalMonitorShortcut();
    void RemoveLocalMonitorShortcut();
    void CreateNetMonitorShortcut();
    void RemoveNetMonitorShortcut();

    // The USB printer's install and uninstall (slots 0 to 3).
    // TRUE when the printer's USB interface 1 is present.
    BOOL FindPrinterDevice();
    DWORD AddLocalMonitorAndDriver();
    DWORD InstallLocalPnp();
    DWORD DeleteLocalPrinters();

    char m_szInfPath[MAX_PATH];
    SP_DEVINSTALL_PARAMS_A m_InstallParams;
    SP_DRVINFO_DATA_A m_DriverRecord;
    PSP_DRVINFO_DETAIL_DATA_A m_pDriverDetail = nullptr;

    char m_szSubFolder[50];
    char m_szMonitorFile[100];
    char m_szUnidrvFile[100];
    char m_szUnidrvUiFile[100];
    char m_szUnidrvHelpFile[100];
    char m_szStdNamesFile[100];
    BYTE m_byOsCode = 0;
    char m_szPortName[261];
    DRIVER_INFO_3A m_DriverInfo;
    char m_szFallbackPath[MAX_PATH];

private:
    // What both printers' installs finish with (the USB printer with
    // nNetwork 0, the network printer with 1). The resource and shared data
    // files of the driver directory's 3 folder opened to every user, the
    // database path written into the latter, the database placed from its
    // template (one already there stays): 0 or the error of the source
    // folder's query, the source folder and the database path filled.
    DWORD PlaceDatabase(int nNetwork, LPSTR pszSource, std::string* pDatabase);
    // The data folder's files, the database path in its shared data file, the
    // status monitor with its Run value, started.
    void PlaceDataFolder(int nNetwork, LPCSTR pszSource, const std::string& database);
    // The file set's sub-folder of the OS code's row ("Setup_XP" when the row names none).
    void SelectSubFolder();
    // The installs' spooler restart on the progress page: 90, its status
    // line, the restart, 100 and the lines cleared.
    void RestartSpoolerOfInstall();
    // IsNetPrinterInstalled, with this installer's USB record built again after it.
    BOOL NetPrinterPresent();

    // What the driver info record points at; each installer has its own.
    char m_szEnvironment[32];
    char m_szMonitorName[64];
    char m_szDriverPath[MAX_PATH];
    char m_szDataFile[MAX_PATH];
    char m_szConfigFile[MAX_PATH];
    char m_szHelpFile[MAX_PATH];
    char m_szDependentFiles[6 * MAX_PATH + 1];
};

class CScanDriver : public CDriver {
public:
    CScanDriver(LPCSTR pszVendorId, LPCSTR pszProductId, LPCSTR pszPrinterName);
    ~CScanDriver();

    DWORD InstallLocal() override;
    DWORD UninstallLocal() override;
    DWORD FinishLocalInstall() override;
    DWORD DeleteLocalDevices() override;
    DWORD InstallNet() override;
    DWORD UninstallNet() override;
    DWORD FinishNetInstall() override;
    DWORD DeleteNetDevices() override;
    DWORD CopyFiles(int nNetwork) override;
    BOOL BuildFileSet(int nNetwork) override;
    DWORD GetDirs(LPSTR pszSourceFolder, LPSTR pszWindowsFolder) override;
    virtual DWORD SetKeyAccess(HKEY hKey);         // 11
    virtual BOOL SetKeyTreeAccess(LPCSTR pszPath); // 12

    // The bodies behind the slots, by their own names.
    DWORD InstallCompanionPnp();
    DWORD UninstallCompanion();
    DWORD CopyTwainFiles();
    DWORD RemoveTwainFiles();
    BOOL BuildScanDeviceList();
    DWORD GetScanDirs(LPSTR pszSourceFolder, LPSTR pszWindowsFolder);

    char m_szScanInfPath[MAX_PATH];
    GUID m_InfClass;
    char m_szInfClassName[MAX_PATH];
    SP_DEVINSTALL_PARAMS_A m_InstallParams;
    SP_DRVINFO_DATA_V1_A m_DriverRecord;
    // The detail of the last enumerated driver (a buffer all scanner installers share).
    PSP_DRVINFO_DETAIL_DATA_A m_pDriverDetail;

private:
    void DestroyDeviceSet();
    // BuildScanDeviceList's steps on the device set: its install parameters
    // for the scanner INF, the INF's class drivers and the last one's detail.
    BOOL ReadScanDriver();
    // "从:path" or "到:path" on detail line 3 or 4.
    void ShowPath(int nLine, const char* pszLabelUtf8, LPCSTR pszPath);
};

// The printer's vendor id text ("vid_" and four lower-case hex digits, a
// setting of the build) and product id text.
LPCSTR SetupVendorIdText();
#define SETUP_PRODUCT_ID_TEXT "pid_0032"
// The network printer's factory address, a setting of the build (the one
// value the UI plug-in and the service tools fall back to as well).
LPCSTR SetupNetDefaultAddress();

// A shell link at pszLink to pszTarget with the description: the HRESULT of
// the last shell call.
HRESULT CreateShortcut(LPCSTR pszTarget, LPCSTR pszLink, LPCSTR pszDescription);
// Ends the first running process whose program name contains pszFile or
// pszOtherFile (case ignored; empty names match nothing): 0 when none runs
// or it was ended, else the system's error.
DWORD EndStatusMonitor(LPCSTR pszFile, LPCSTR pszOtherFile);
// Removes the status monitor's icons from the notification area (none when
// the machine shows no taskbar); the error of a failed text read, else 0.
DWORD RemoveTrayIcons(LPCWSTR pszTip, LPCSTR pszFile, BYTE byOsCode);
// Deletes a value of HKLM's Run key.
void DeleteRunValue(LPCSTR pszValue);

// UTF-8 text (the sources') in the ANSI code page, for the A calls.
inline std::string SetupAnsi(const char* pszUtf8) {
    return AnsiText(pszUtf8);
}

// A program placed where users may write keeps a list of its own: the
// administrators and the system every right, users read and run.
void ProtectProgramFile(LPCSTR pszPath);
// "<Program Files>\<vendor folder>" and the data folder below it (MAX_PATH each);
// FALSE when the Program Files folder cannot be read.
BOOL GetDataFolders(LPSTR pszVendorFolder, LPSTR pszDataFolder);
// A file an install places in the data folder: from the source sub-folder or
// the source folder itself; a data file every user may write, or a program
// that gets the protected list once copied. A null or empty name is no file.
struct DataFolderFile {
    LPCSTR pszName;
    bool bFromSubFolder;
    bool bGrant;
    bool bProgram;
};
