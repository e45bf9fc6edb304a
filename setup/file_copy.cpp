// The printer installer's files: one copy shown on the progress page, the
// whole file set of a printer into the data folder, the driver directory and
// the system directory, the grants to every user and the protected lists of
// the programs, and the removal of what the installs put down.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver.h"
#include "os_code.h"
#include "security/aclapi.h"
#include "setup_names.h"

namespace {

using PFN_DISABLE = BOOL(WINAPI*)(PVOID*);
using PFN_REVERT = BOOL(WINAPI*)(PVOID);

// The file-system redirection of the 32-bit process switched off while alive
// (looked up at run time: older systems have no such call).
class RedirectionOff {
public:
    // With bWanted false nothing is looked up and the destructor does nothing. Otherwise both
    // calls are looked up by name, and redirection is switched off only when both are found, so a
    // system that has the disable call but not the revert call never ends up with redirection left
    // off.
    explicit RedirectionOff(bool bWanted) {
        if (!bWanted) return;
        HMODULE hKernel = GetModuleHandleA("Kernel32.dll");
        if (!hKernel) return;
        auto pfnDisable = reinterpret_cast<PFN_DISABLE>(
            reinterpret_cast<void*>(GetProcAddress(hKernel, "Wow64DisableWow64FsRedirection")));
        m_pfnRevert = reinterpret_cast<PFN_REVERT>(
            reinterpret_cast<void*>(GetProcAddress(hKernel, "Wow64RevertWow64FsRedirection")));
        // m_bOff is true only when the disable call itself succeeded, and m_pOld then holds the
        // value that the revert call needs to restore the earlier state.
        m_bOff = pfnDisable && m_pfnRevert && pfnDisable(&m_pOld);
    }
    // Redirection is restored when the object leaves its scope. The blocks that create one
    // therefore bound exactly which file operations go past it.
    ~RedirectionOff() {
        if (m_bOff) m_pfnRevert(m_pOld);
    }
    // A copy would hold the same saved value and revert a second time, so copying is ruled out.
    RedirectionOff(const RedirectionOff&) = delete;
    RedirectionOff& operator=(const RedirectionOff&) = delete;

private:
    PFN_REVERT m_pfnRevert = nullptr;
    PVOID m_pOld = nullptr;
    bool m_bOff = false;
};

// The network build's system-directory files are placed past the redirection
// on 64-bit Vista and 7 (codes 7 to 12), and removed the same way.
bool NativeSystemDirectory(int nNetwork, BYTE byOsCode) {
    // For example, the USB build (nNetwork 0) on code 9 gives false, so its RedirectionOff does
    // nothing and its system-directory files follow the normal redirection.
    return nNetwork == 1 && byOsCode >= 7 && byOsCode <= OSCODE_LAST;
}

// "folder\name" into a field of cch characters, cut to its size.
void Join(LPSTR pszOut, size_t cch, LPCSTR pszFolder, LPCSTR pszName) {
    // The whole path is built first and then cut, so a path longer than cch - 1 characters is
    // shortened and never written past the field.
    const std::string path = std::string(pszFolder) + "\\" + pszName;
    snprintf(pszOut, cch, "%s", path.c_str());
}

// The folder, and the folders above it that a fresh system may lack.
void CreateFolderPath(LPCSTR pszFolder) {
    char szPart[MAX_PATH];
    for (size_t i = 0; pszFolder[i] && i + 1 < sizeof(szPart); i++) {
        if (pszFolder[i] != '\\' || i == 0 || pszFolder[i - 1] == ':') continue;
        memcpy(szPart, pszFolder, i);
        szPart[i] = '\0';
        CreateDirectoryA(szPart, nullptr);
    }
    CreateDirectoryA(pszFolder, nullptr);
}

bool Exists(LPCSTR pszPath) {
    // Any readable attributes count as present, so a folder of that name counts too.
    return GetFileAttributesA(pszPath) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

void ProtectProgramFile(LPCSTR pszPath) {
    EXPLICIT_ACCESS_A ea[3] = {};
    char szAdmins[] = "Administrators", szSystem[] = "SYSTEM", szUsers[] = "Users";
    LPSTR names[3] = {szAdmins, szSystem, szUsers};
    for (int i = 0; i < 3; i++) {
        ea[i].grfAccessPermissions = i < 2 ? FILE_ALL_ACCESS : FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;
        ea[i].grfAccessMode = SET_ACCESS;
        ea[i].grfInheritance = NO_INHERITANCE;
        ea[i].Trustee.TrusteeForm = TRUSTEE_IS_NAME;
        ea[i].Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
        ea[i].Trustee.ptstrName = names[i];
    }
    PACL pDacl = nullptr;
    // If the list cannot be built, the file is left with its current list and no error is
    // reported.
    if (SetEntriesInAclA(3, ea, nullptr, &pDacl) != ERROR_SUCCESS) return;
    char szPath[MAX_PATH];
    // The path is copied because SetNamedSecurityInfoA takes a non-const string. That call's
    // result is ignored.
    snprintf(szPath, sizeof(szPath), "%s", pszPath);
    SetNamedSecurityInfoA(szPath, SE_FILE_OBJECT,
                          DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                          pDacl, nullptr);
    // SetEntriesInAclA allocates the new list, so it is freed here after use.
    LocalFree(pDacl);
}

// For example, the folders come out as "<Program Files>\<vendor folder>" and "<Program
// Files>\<vendor folder>\<model folder>", each cut to MAX_PATH.
BOOL GetDataFolders(LPSTR pszVendorFolder, LPSTR pszDataFolder) {
    char szProgramFiles[MAX_PATH];
    if (!SHGetSpecialFolderPathA(nullptr, szProgramFiles, CSIDL_PROGRAM_FILES, FALSE)) return FALSE;
    // The data folder is the same in both builds.
    Join(pszVendorFolder, MAX_PATH, szProgramFiles, vmk::BuildOf(vmk::BuildId::Usb).vendorFolder.A());
    Join(pszDataFolder, MAX_PATH, pszVendorFolder, vmk::BuildOf(vmk::BuildId::Usb).modelFolder.A());
    return TRUE;
}

void CDriver::CopySetupFile(LPCSTR pszSourceFolder, LPCSTR pszSubFolder, LPCSTR pszFile,
                            LPCSTR pszTargetFolder, int nPos) {
    char szSource[3 * MAX_PATH];
    char szTarget[2 * MAX_PATH];
    // The source path has three parts (folder, sub-folder, name), which is why its buffer is three
    // times MAX_PATH.
    snprintf(szSource, sizeof(szSource), "%s\\%s\\%s", pszSourceFolder, pszSubFolder, pszFile);
    Join(szTarget, sizeof(szTarget), pszTargetFolder, pszFile);
    // The copy's result is not checked. The detail lines and the bar move whether the file was
    // copied, already there, or missing at the source.
    CopyFileA(szSource, szTarget, TRUE); // an installed file stays as it is
    char szLine[4 * MAX_PATH];
    WCHAR wszLine[4 * MAX_PATH];
    snprintf(szLine, sizeof(szLine), "%s%s", SetupAnsi("从:").c_str(), szSource);
    // SetupAnsi gives ANSI text, so the line is widened with the ANSI code page before it goes to
    // the wide window call.
    MultiByteToWideChar(CP_ACP, 0, szLine, -1, wszLine, 4 * MAX_PATH);
    SetDetailText1(wszLine);
    snprintf(szLine, sizeof(szLine), "%s%s", SetupAnsi("到:").c_str(), szTarget);
    MultiByteToWideChar(CP_ACP, 0, szLine, -1, wszLine, 4 * MAX_PATH);
    SetDetailText2(wszLine);
    SetProgress(nPos);
    // The short pumping wait lets the progress page repaint between copies.
    WaitPumping(100);
}

BOOL CDriver::DeleteInstalledFile(LPCSTR pszPath) {
    // Attributes are cleared first, so a read-only file can still be deleted.
    SetFileAttributesA(pszPath, FILE_ATTRIBUTE_NORMAL);
    return DeleteFileA(pszPath);
}

DWORD CPrintDriver::CopyDriverFiles(int nNetwork) {
    SetStatusText(u"正在复制驱动文件...");
    // Any value besides 0 and 1 returns 0 with nothing copied, and only the status line changes.
    if (nNetwork != 0 && nNetwork != 1) return 0;
    BuildDriverInfo(nNetwork);
    char szSource[MAX_PATH];
    char szDriverDir[MAX_PATH];
    // An error in reading the folders is returned before anything is created or copied.
    if (DWORD dwError = GetSetupDirs(szSource, szDriverDir)) return dwError;
    CreateFolderPath(szDriverDir);

    BOOL (*pfnName)(BYTE, int, LPSTR) = nNetwork == 1 ? GetDriverFileName_NET : GetDriverFileName_USB;
    char szKind[FILEKIND_LAST + 1][MAX_PATH] = {};
    // The name function's answer is ignored. A kind it leaves unset stays "" from the zero fill.
    for (int nKind = 0; nKind <= FILEKIND_LAST; nKind++) pfnName(m_byOsCode, nKind, szKind[nKind]);
    const LPCSTR pszRecorder = vmk::BuildOf(nNetwork == 1).printLogProgram.A();
    const std::string registrationTool = SetupAnsi(kRegistrationTool), sampleSheet = SetupAnsi(kSampleSheet),
                      userManual = SetupAnsi(kUserManual);

    // The data folder is filled only for OS codes 6 through OSCODE_LAST. Other codes go straight
    // to the driver-directory copies.
    if (m_byOsCode >= 6 && m_byOsCode <= OSCODE_LAST) {
        char szVendorFolder[MAX_PATH];
        char szDataFolder[MAX_PATH];
        if (GetDataFolders(szVendorFolder, szDataFolder)) {
            CreateDirectoryA(szVendorFolder, nullptr);
            CreateDirectoryA(szDataFolder, nullptr);
            // The folder keeps its protected list: it holds the status monitor,
            // which runs at every user's logon. Only the data files are granted;
            // all six watermark bitmaps are, as no user may create one there.
            std::vector<DataFolderFile> data = {
                {szKind[FILEKIND_RES_FILE], true, true, false},
                {szKind[FILEKIND_SMD_FILE], true, true, false},
                {pszRecorder, true, false, true},
            };
            for (LPCSTR pszBitmap : vmk::kWaterMarkBitmaps) data.push_back({pszBitmap, true, true, false});
            data.insert(data.end(),
                        {
                            {registrationTool.c_str(), false, false, true},
                            {sampleSheet.c_str(), false, false, false},
                            {userManual.c_str(), false, false, false},
                            {kAddressTool, false, false, true},
                            {szKind[FILEKIND_MONITOR_EXE], true, false, true},
                            {nNetwork == 0 ? szKind[FILEKIND_PLUGIN_INI] : nullptr, true, true, false},
                        });
            for (const auto& d : data) {
                if (d.pszName == nullptr) continue;
                char szFrom[3 * MAX_PATH];
                char szTo[2 * MAX_PATH];
                if (d.bFromSubFolder)
                    snprintf(szFrom, sizeof(szFrom), "%s\\%s\\%s", szSource, m_szSubFolder, d.pszName);
                else
                    Join(szFrom, sizeof(szFrom), szSource, d.pszName);
                Join(szTo, sizeof(szTo), szDataFolder, d.pszName);
                // Here, unlike CopySetupFile, an existing file is overwritten.
                const BOOL bCopied = CopyFileA(szFrom, szTo, FALSE);
                WaitPumping(100);
                // The grant is applied even when the copy failed, so a file already there still
                // gets it. A program gets its protected list only after a successful copy.
                if (d.bGrant) GrantEveryoneModify(szTo);
                if (d.bProgram && bCopied) ProtectProgramFile(szTo);
            }
        }
    }

    // The driver-directory files go through CopySetupFile, so files already installed stay as they
    // are. Each position moves the bar, rising from 10 to 33.
    const struct {
        LPCSTR pszName;
        int nPos;
    } driverFiles[] = {
        {m_szUnidrvFile, 10},
        {m_szUnidrvUiFile, 12},
        {m_szUnidrvHelpFile, 14},
        {m_szUniresFile, 16},
        {m_szStdNamesFile, 18},
        {szKind[FILEKIND_MONITOR_EXE], 18},
        {szKind[FILEKIND_RES_FILE], 21},
        {szKind[FILEKIND_SMD_FILE], 24},
        {pszRecorder, 27},
        {registrationTool.c_str(), 30},
        {sampleSheet.c_str(), 33},
        {userManual.c_str(), 33},
        {kAddressTool, 33},
        // The driver directory has the A4 and B5 bitmaps only, as ever.
        {vmk::kWaterMarkBitmaps[0], 33},
        {vmk::kWaterMarkBitmaps[1], 33},
    };
    for (const auto& f : driverFiles) CopySetupFile(szSource, m_szSubFolder, f.pszName, szDriverDir, f.nPos);
    // Only codes from OSCODE_FIRST_WITH_FILES onward have the per-kind files. Their positions
    // carry the bar on from 33 to 48.
    const bool bFileSet = m_byOsCode >= OSCODE_FIRST_WITH_FILES && m_byOsCode <= OSCODE_LAST;
    if (bFileSet) {
        const struct {
            int nKind;
            int nPos;
        } kinds[] = {{FILEKIND_VENDOR_DLL, 33}, {FILEKIND_PLUGIN_INI, 36}, {FILEKIND_RENDER_DLL, 39},
                     {FILEKIND_UI_DLL, 42},     {FILEKIND_GPD, 45},        {FILEKIND_LANGMON_DLL, 48}};
        for (const auto& k : kinds)
            CopySetupFile(szSource, m_szSubFolder, szKind[k.nKind], szDriverDir, k.nPos);
    }

    char szSystemDir[MAX_PATH];
    // A failure here returns the error after all the driver-directory copies are done.
    if (GetSystemDirectoryA(szSystemDir, MAX_PATH) == 0) return GetLastError();
    if (bFileSet) {
        // Redirection is off only inside this block. Both system-directory copies use position 61,
        // and only the network build places the vendor DLL there.
        RedirectionOff native(NativeSystemDirectory(nNetwork, m_byOsCode));
        CopySetupFile(szSource, m_szSubFolder, szKind[FILEKIND_LANGMON_DLL], szSystemDir, 61);
        if (nNetwork == 1)
            CopySetupFile(szSource, m_szSubFolder, szKind[FILEKIND_VENDOR_DLL], szSystemDir, 61);
    }
    return 0;
}

DWORD CPrintDriver::DeleteDriverFiles(int nNetwork) {
    if (nNetwork != 0 && nNetwork != 1) return 0;
    // The file names come from the same tables as the copy, so the removal matches what that build
    // placed.
    BuildDriverInfo(nNetwork);
    BOOL (*pfnName)(BYTE, int, LPSTR) = nNetwork == 1 ? GetDriverFileName_NET : GetDriverFileName_USB;
    char szKind[FILEKIND_LAST + 1][MAX_PATH] = {};
    for (int nKind = 0; nKind <= FILEKIND_LAST; nKind++) pfnName(m_byOsCode, nKind, szKind[nKind]);
    char szPath[2 * MAX_PATH];
    // Only names the file set gives: "folder\" alone is no file to delete.
    auto remove = [&](LPCSTR pszFolder, LPCSTR pszName) {
        // A null or empty name is skipped, so no bare folder path ever reaches the delete.
        if (!pszName || !*pszName) return;
        Join(szPath, sizeof(szPath), pszFolder, pszName);
        DeleteInstalledFile(szPath);
    };

    char szSystemDir[MAX_PATH];
    if (GetSystemDirectoryA(szSystemDir, MAX_PATH) == 0) return GetLastError();
    {
        // Redirection is off only for these two deletes, and is back on before the driver
        // directory is queried. The vendor DLL is removed in both builds, even though only the
        // network build places it in the system directory.
        RedirectionOff native(NativeSystemDirectory(nNetwork, m_byOsCode));
        remove(szSystemDir, szKind[FILEKIND_LANGMON_DLL]);
        remove(szSystemDir, szKind[FILEKIND_VENDOR_DLL]);
    }

    char szDriverDir[MAX_PATH];
    DWORD cbNeeded = 0;
    // Level 1 on the local machine, with the default environment. A failure returns the error
    // after the system-directory files are already gone.
    if (!GetPrinterDriverDirectoryA(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(szDriverDir), MAX_PATH,
                                    &cbNeeded))
        return GetLastError();
    const LPCSTR pszRecorder = vmk::BuildOf(nNetwork == 1).printLogProgram.A();
    const std::string registrationTool = SetupAnsi(kRegistrationTool), sampleSheet = SetupAnsi(kSampleSheet),
                      userManual = SetupAnsi(kUserManual);
    const LPCSTR top[] = {m_szStdNamesFile, m_szUnidrvFile, m_szUnidrvHelpFile, m_szUnidrvUiFile,
                          m_szUniresFile, szKind[FILEKIND_VENDOR_DLL], szKind[FILEKIND_RENDER_DLL],
                          szKind[FILEKIND_GPD], szKind[FILEKIND_PLUGIN_INI], szKind[FILEKIND_SMD_FILE],
                          szKind[FILEKIND_RES_FILE], szKind[FILEKIND_LANGMON_DLL],
                          szKind[FILEKIND_MONITOR_EXE], szKind[FILEKIND_UI_DLL], pszRecorder,
                          registrationTool.c_str(), sampleSheet.c_str(), userManual.c_str(), kAddressTool,
                          // The install copies two bitmaps here too: they go with the rest.
                          vmk::kWaterMarkBitmaps[0], vmk::kWaterMarkBitmaps[1]};
    for (LPCSTR pszName : top) remove(szDriverDir, pszName);
    const LPCSTR versioned[] = {m_szStdNamesFile,
                                m_szUnidrvFile,
                                m_szUnidrvHelpFile,
                                m_szUnidrvUiFile,
                                m_szUniresFile,
                                szKind[FILEKIND_RENDER_DLL],
                                szKind[FILEKIND_GPD],
                                szKind[FILEKIND_PLUGIN_INI],
                                szKind[FILEKIND_SMD_FILE],
                                szKind[FILEKIND_RES_FILE],
                                szKind[FILEKIND_UI_DLL]};
    // The two sub-folders lose only the names of the versioned list. The vendor DLL, the language
    // monitor, the monitor program and the tools are removed at the top level only.
    for (LPCSTR pszSub : {"3", "zeka_vmk731l0829"}) {
        char szFolder[MAX_PATH + 32];
        Join(szFolder, sizeof(szFolder), szDriverDir, pszSub);
        for (LPCSTR pszName : versioned) remove(szFolder, pszName);
    }

    char szVendorFolder[MAX_PATH];
    char szDataFolder[MAX_PATH];
    if (GetDataFolders(szVendorFolder, szDataFolder)) {
        for (LPCSTR pszName : {static_cast<LPCSTR>(szKind[FILEKIND_MONITOR_EXE]),
                               static_cast<LPCSTR>(szKind[FILEKIND_VENDOR_DLL]),
                               static_cast<LPCSTR>(szKind[FILEKIND_PLUGIN_INI]),
                               static_cast<LPCSTR>(szKind[FILEKIND_SMD_FILE]),
                               static_cast<LPCSTR>(szKind[FILEKIND_RES_FILE]), pszRecorder}) {
            // Names the file set leaves empty are skipped here. Existing files are deleted, and
            // missing ones are passed over without a call.
            if (!*pszName) continue;
            Join(szPath, sizeof(szPath), szDataFolder, pszName);
            if (Exists(szPath)) DeleteInstalledFile(szPath);
        }
    }

    char szWindowsDir[MAX_PATH];
    if (GetWindowsDirectoryA(szWindowsDir, MAX_PATH) == 0) return GetLastError();
    // Each of OEM0.INF to OEM999.INF is opened only to learn whether it exists, so the numbering
    // may have gaps. A key that is missing reads as "Nothing" and never matches.
    for (int j = 0; j < 1000; j++) {
        char szInf[MAX_PATH + 32];
        snprintf(szInf, sizeof(szInf), "%s\\INF\\OEM%d.INF", szWindowsDir, j);
        HANDLE hInf = CreateFileA(szInf, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (hInf == INVALID_HANDLE_VALUE) continue;
        char szScan[MAX_PATH];
        char szPrint[MAX_PATH];
        bool bMatch;
        GetPrivateProfileStringA("Strings", "OEM_PRINT", "Nothing", szPrint, MAX_PATH, szInf);
        // The network build matches only on the printer string. The USB build also matches on the
        // scanner string, so the companion scanner's INF goes as well. Both comparisons ignore
        // case.
        if (nNetwork == 1) {
            bMatch = _stricmp(szPrint, vmk::BuildOf(vmk::BuildId::Network).printer.A()) == 0;
        } else {
            GetPrivateProfileStringA("Strings", "OEM_SCAN", "Nothing", szScan, MAX_PATH, szInf);
            bMatch = _stricmp(szScan, "ZEKA VMK731L SCAN") == 0 ||
                     _stricmp(szPrint, vmk::BuildOf(vmk::BuildId::Usb).printer.A()) == 0;
        }
        // The handle is closed before the delete, because it was opened without delete sharing and
        // would make the delete fail.
        CloseHandle(hInf);
        if (!bMatch) continue;
        // A matching INF goes together with its compiled PNF of the same number.
        DeleteInstalledFile(szInf);
        snprintf(szInf, sizeof(szInf), "%s\\INF\\OEM%d.PNF", szWindowsDir, j);
        DeleteInstalledFile(szInf);
    }
    // Failures of the individual deletes are not reported. Only the three folder queries return
    // errors.
    return 0;
}
