// The status monitor's application object: single instance, the mode word of
// the command line, the port and the first device test, the dispatch to the
// status dialog or a request sequence, and the win.ini writes at exit.
#pragma once

#include "shared/variant.h"
#include "ui/afxwin.h"
#include "win32/windows.h"

class CQuilUsb;
class CQCL_Y5;

// Start-up modes.
#define STM_MODE_DIALOG 0
#define STM_MODE_CMD 1
#define STM_MODE_INI 2
#define STM_MODE_ALERT 3
#define STM_MODE_JBG 5
#define STM_MODE_DRV 7

#define STM_MUTEX_NAME (vmk::kThisBuild.monitorMutex.A())

// The mode of a command line (upper-cased first): the up to three characters
// after its last blank, or its first three without a blank. *pbEmptyWord tells
// whether that word was empty.
int ParseModeWord(const char* pszCommandLine, BOOL* pbEmptyWord);
// The port number of a [DRVSPA] zPort name that contains "USB": the decimal
// digits right after "USB" (at most three); none, or the value 0, give 1.
WORD ParseUsbPortNumber(const char* pszPort);
// WriteProfileString of the monitor's section, key of the index, "%d".
void WriteDrvstmKey(int nKeyIndex, int nValue);

class CStmApp : public CWinApp {
public:
    CStmApp(CQuilUsb* pChannel, CQCL_Y5* pQcl);
    ~CStmApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;

    BOOL m_bDeviceFound;
    int m_nMode;
    WORD m_wPort;

    // Where the last start-up went: the dialog ran (for tests and traces).
    BOOL m_bDialogRan;

private:
    BOOL TakeInstanceLock();
    void ReleaseInstanceLock();

    CQuilUsb* m_pChannel;
    CQCL_Y5* m_pQcl;
    HANDLE m_hMutex;
    HANDLE m_hLockFile;

    DECLARE_MESSAGE_MAP()
};
