// SetupUsbPnp: after Plug and Play installed the driver, puts the print-log
// database where the user wants it and records it, registers and starts the
// status monitor, opens the suite's files to every user, makes the printer
// the default and resets the monitor's win.ini flags. No step stops another.
#include <cstdio>
#include <cstring>

#include "get_path_dlg.h"
#include "shared/grant_everyone.h"
#include "k4setvnd.h"
#include "os_code.h"
#include "shared/variant.h"
#include "shared/winini_names.h"
#include "spool/winspool.h"
#include "win32/process.h"
#include "win32/registry.h"
#include "win32/windows.h"

namespace {

// A path in the data folder ("%s\%s\%s\%s" of Program Files, the data
// folder's two parts and the file name).
void DataFolderFile(const char* pszProgramFiles, const char* pszFile, char* pszOut) {
    std::snprintf(pszOut, MAX_PATH, "%s\\%s\\%s\\%s", pszProgramFiles, vmk::kThisBuild.vendorFolder.A(),
                  vmk::kThisBuild.modelFolder.A(), pszFile);
}

} // namespace

extern "C" void WINAPI SetupUsbPnp(HWND, HINSTANCE, LPSTR, int) {
    // The setup program's own Plug and Play install does the work itself.
    char szAutoSelect[MAX_PATH] = "";
    GetProfileStringA(vmk::kThisBuild.setupSection.A(), SETUP_KEY_AUTOSELECT, "0", szAutoSelect, MAX_PATH);
    if (std::strcmp(szAutoSelect, "1") == 0) return;

    char szProgramFiles[MAX_PATH] = "";
    SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, SHGFP_TYPE_CURRENT, szProgramFiles);
    char szTemplate[MAX_PATH], szDataFile[MAX_PATH], szMonitor[MAX_PATH];
    DataFolderFile(szProgramFiles, vmk::kThisBuild.printLogDatabase.A(), szTemplate);
    DataFolderFile(szProgramFiles, vmk::kThisBuild.smdFile.A(), szDataFile);
    DataFolderFile(szProgramFiles, vmk::kThisBuild.monitorProgram.A(), szMonitor);

    CGetPath dlg;
    char szDatabase[MAX_PATH];
    if (dlg.DoModal() == IDOK) {
        // The dialog takes only a folder whose database path fits.
        std::snprintf(szDatabase, MAX_PATH, "%s",
                      DatabasePathIn(dlg.m_szFolder, vmk::kThisBuild.printLogDatabase.A()).c_str());
        GrantEveryoneModify(szTemplate);
        // A database already in the folder keeps its rows.
        CopyFileA(szTemplate, szDatabase, TRUE);
        SetFileAttributesA(szDatabase, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
        GrantEveryoneModify(szDatabase);
    } else {
        std::snprintf(szDatabase, MAX_PATH, "%s", szTemplate);
        SetFileAttributesA(szDatabase, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
        GrantEveryoneModify(szDatabase);
    }
    GrantEveryoneModify(szDataFile);
    WritePrivateProfileStringA("FAX", "PrintLog", szDatabase, szDataFile);

    // Quoted: the path has blanks, and the Run value and WinExec both take
    // the first word as the program.
    char szCommand[MAX_PATH + 2];
    std::snprintf(szCommand, sizeof szCommand, "\"%s\"", szMonitor);
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, vmk::kRunKeyA, 0, KEY_ALL_ACCESS, &hKey) == ERROR_SUCCESS) {
        RegSetValueExA(hKey, vmk::kThisBuild.runValue.A(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(szCommand), static_cast<DWORD>(std::strlen(szCommand)));
        RegCloseKey(hKey);
    }
    WinExec(szCommand, SW_SHOWNORMAL);

    SetDefaultPrinterA(vmk::kThisBuild.printer.A());
    WriteProfileStringA(vmk::kThisBuild.stmSection.A(), StmKeys[STM_KEY_STMINUSE], "0");
    WriteProfileStringA(vmk::kThisBuild.stmSection.A(), StmKeys[STM_KEY_CONNECT], "1");
    WriteProfileStringA(vmk::kThisBuild.stmSection.A(), StmKeys[STM_KEY_PGMCODE], "0");
}
