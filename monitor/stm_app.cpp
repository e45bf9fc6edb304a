// Start-up and end of the status monitor (both builds).
#include "stm_app.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "shared/smd_names.h"

#include "monitor_dlg.h"
#include "qcl_y5.h"
#include "quil_usb.h"
#include "shared/winini_names.h"

namespace {

const struct {
    const char* pszWord;
    int nMode;
} kModeWords[] = {{"STM", STM_MODE_DIALOG}, {"ALE", STM_MODE_ALERT}, {"INI", STM_MODE_INI},
                  {"CMD", STM_MODE_CMD},    {"DRV", STM_MODE_DRV},   {"JBG", STM_MODE_JBG}};

} // namespace

// Copies at most 1023 characters of the command line (a null line counts as empty), upper-cases
// them and matches the first three characters after the last blank. For example "stm.exe alert"
// gives "ALE" and so STM_MODE_ALERT, and an unknown word gives STM_MODE_DIALOG. An empty line, or
// one ending in a blank, sets *pbEmptyWord.
int ParseModeWord(const char* pszCommandLine, BOOL* pbEmptyWord) {
    char szLine[1024];
    snprintf(szLine, sizeof(szLine), "%s", pszCommandLine ? pszCommandLine : "");
    for (char* p = szLine; *p; p++) *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
    const char* pszBlank = strrchr(szLine, ' ');
    const char* pszWord = pszBlank ? pszBlank + 1 : szLine;
    char szWord[4];
    snprintf(szWord, sizeof(szWord), "%.3s", pszWord);
    if (pbEmptyWord) *pbEmptyWord = szWord[0] == '\0';
    for (const auto& w : kModeWords) {
        if (strcmp(szWord, w.pszWord) == 0) return w.nMode;
    }
    return STM_MODE_DIALOG;
}

// Reads up to three digits after the first "USB" in pszPort, which must not be null. For example
// "USB002" gives 2 and "USB1234" gives 123. With no "USB" at all, port 1 is returned.
WORD ParseUsbPortNumber(const char* pszPort) {
    const char* p = strstr(pszPort, "USB");
    if (p == nullptr) return 1;
    p += 3;
    int nPort = 0;
    int nDigits = 0;
    while (nDigits < 3 && isdigit(static_cast<unsigned char>(p[nDigits])))
        nPort = nPort * 10 + (p[nDigits++] - '0');
    // No digits (or "USB000") name no real port: the first one is meant.
    return nDigits == 0 || nPort == 0 ? 1 : static_cast<WORD>(nPort);
}

void WriteDrvstmKey(int nKeyIndex, int nValue) {
    // An index outside the StmKeys table writes nothing.
    if (nKeyIndex < 0 || nKeyIndex >= STM_KEY_COUNT) return;
    char szValue[16];
    snprintf(szValue, sizeof(szValue), "%d", nValue);
    // The value goes to the win.ini section of this build as decimal text.
    WriteProfileStringA(vmk::kThisBuild.stmSection.A(), StmKeys[nKeyIndex], szValue);
}

BEGIN_MESSAGE_MAP(CStmApp, CWinApp)
END_MESSAGE_MAP()

CStmApp::CStmApp(CQuilUsb* pChannel, CQCL_Y5* pQcl)
    : m_bDeviceFound(FALSE), m_nMode(STM_MODE_DIALOG), m_wPort(0), m_bDialogRan(FALSE), m_pChannel(pChannel),
      m_pQcl(pQcl), m_hMutex(nullptr), m_hLockFile(INVALID_HANDLE_VALUE) {}

// ReleaseInstanceLock resets both handles after closing them, so running it here after
// ExitInstance closes nothing twice.
CStmApp::~CStmApp() {
    ReleaseInstanceLock();
}

// Released at the program's last step (ExitInstance): the application object
// itself outlives the platform's handle table at process exit.
void CStmApp::ReleaseInstanceLock() {
    if (m_hLockFile != INVALID_HANDLE_VALUE) CloseHandle(m_hLockFile);
    m_hLockFile = INVALID_HANDLE_VALUE;
    if (m_hMutex) CloseHandle(m_hMutex);
    m_hMutex = nullptr;
}

namespace {

// The lock file itself, never what a link at its name points at: a link
// there is opened as a link, and replaced by the file.
HANDLE OpenLockFile(const char* pszLock, DWORD dwDisposition) {
    // Share mode 0 lets no other open of the file succeed while this handle lives. A second
    // process therefore gets ERROR_SHARING_VIOLATION, which TakeInstanceLock takes as a running
    // instance.
    HANDLE h = CreateFileA(pszLock, GENERIC_READ | GENERIC_WRITE, 0, nullptr, dwDisposition,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    BY_HANDLE_FILE_INFORMATION info;
    if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return h;
    CloseHandle(h);
    // If the link is still there after a CREATE_NEW open, the call stops here instead of recursing
    // again.
    if (dwDisposition == CREATE_NEW || !DeleteFileA(pszLock)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return OpenLockFile(pszLock, CREATE_NEW);
}

} // namespace

// One instance per build and user: the named mutex, and an exclusively opened
// file in the user's own local application-data folder, which no other user can
// create first and which another process of this user cannot open again.
BOOL CStmApp::TakeInstanceLock() {
    m_hMutex = CreateMutexA(nullptr, FALSE, STM_MUTEX_NAME);
    // If CreateMutexA fails and returns null, start-up goes on without the mutex.
    if (m_hMutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) return FALSE;

    char szFolder[MAX_PATH];
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, szFolder)))
        return TRUE;
    char szLock[MAX_PATH + 32];
    snprintf(szLock, sizeof(szLock), "%s\\%s.lock", szFolder, STM_MUTEX_NAME);
    m_hLockFile = OpenLockFile(szLock, OPEN_ALWAYS);
    // Only a sharing violation stops start-up; any other open failure lets this instance run
    // without the file lock.
    if (m_hLockFile == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION) return FALSE;
    return TRUE;
}

// Always returns FALSE, so the framework ends the program after the dialog or script run, and
// ExitInstance clears the keys.
BOOL CStmApp::InitInstance() {
    AfxEnableControlContainer();
    if (!TakeInstanceLock()) return FALSE;

    BOOL bEmptyWord = FALSE;
    m_nMode = ParseModeWord(GetCommandLineA(), &bEmptyWord);

#if defined(VMK_NETWORK_BUILD)
    // The network build runs only the dialog and alert modes, always on port 1.
    if (m_nMode != STM_MODE_DIALOG && m_nMode != STM_MODE_ALERT) return FALSE;
    m_wPort = 1;
    m_bDialogRan = TRUE;
    CMonitorDlg dlg(m_pChannel, m_pQcl, m_nMode == STM_MODE_ALERT, m_wPort);
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
#else
    // STMINUSE stays 1 until ExitInstance writes 0.
    WriteDrvstmKey(STM_KEY_STMINUSE, 1);

    char szPort[32];
    GetPrivateProfileStringA(vmk::smd::kDrvSpa, vmk::smd::kZPort, "NONE", szPort, sizeof(szPort),
                             m_pQcl->DataFilePath());
    m_wPort = 0;
    if (strstr(szPort, "USB") != nullptr) {
        m_wPort = ParseUsbPortNumber(szPort);
        m_pChannel->OpenDevice(m_wPort);
    } else if (strstr(szPort, "LPT") != nullptr) {
        m_pChannel->m_bDeviceFound = FALSE;
    } else {
        // With any other port value, the channel opens port 1 and the port the channel reports is
        // kept.
        m_pChannel->OpenDevice(1);
        m_wPort = static_cast<WORD>(m_pChannel->m_nPortNumber);
    }

    m_bDeviceFound = m_pChannel->m_bDeviceFound;
    // Without a device, every mode but INI shows the dialog.
    if (!m_bDeviceFound && m_nMode != STM_MODE_INI) m_nMode = STM_MODE_DIALOG;
    WriteDrvstmKey(STM_KEY_CONNECT, m_bDeviceFound ? 1 : 0);

    switch (m_nMode) {
    case STM_MODE_DIALOG:
    case STM_MODE_ALERT: {
        CMonitorDlg dlg(m_pChannel, m_pQcl, m_nMode == STM_MODE_ALERT, m_wPort);
        // A command line with no mode word stores msgCmd 49 in the data file before the dialog
        // starts.
        if (bEmptyWord)
            WritePrivateProfileStringA(vmk::smd::kDrvMsg, vmk::smd::kMsgCmd, "49", m_pQcl->DataFilePath());
        m_bDialogRan = TRUE;
        // m_pMainWnd points at the stack dialog only while DoModal runs and is cleared before dlg
        // goes out of scope.
        m_pMainWnd = &dlg;
        dlg.DoModal();
        m_pMainWnd = nullptr;
        break;
    }
    case STM_MODE_INI:
        m_pQcl->RunDrvInit();
        break;
    case STM_MODE_CMD:
        m_pQcl->RunDrvCmdScript();
        break;
    case STM_MODE_DRV:
        m_pQcl->RunDrvDrv();
        break;
    default:
        break;
    }
#endif
    return FALSE;
}

int CStmApp::ExitInstance() {
    WriteDrvstmKey(STM_KEY_STMINUSE, 0);
    WriteDrvstmKey(STM_KEY_PGMCODE, 0);
    ReleaseInstanceLock();
    return CWinApp::ExitInstance();
}
