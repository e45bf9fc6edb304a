// The monitor's printer command language: the name table, the requests and
// settings built from it, the value-reading sequences into [DRVGET] and
// [DRVSET], the command-script runner, the status poll and the job cancel.
#pragma once

#include <array>

#include "win32/wintypes.h"

class CQuilUsb;

#define QCL_NAME_COUNT 70

// Request ids: indices into the name table.
#define RQ_OSVERSION 43
#define RQ_FEATURES 44
#define RQ_VERSION 45
#define RQ_CANCELJOB 46
#define RQ_LOCKPRINTER 47
#define RQ_UNLOCKPRINTER 48
#define RQ_STATUS 49
#define RQ_SER_FEATURES 50
#define RQ_CSICVALUES 51
#define RQ_OPCVALUES 52
#define RQ_MONITOR 53
#define RQ_USBINFO 54
#define RQ_MISMATCHPAGEADD 55
#define RQ_MISMATCHPAGEDELETE 56
#define RQ_CONTINUEPRINT 57
#define RQ_GONEXTPAGE 58
#define RQ_RETRYCURRENTPAGE 59
#define RQ_FIRST_OSWORD 64

// Attempts per request: the status poll tries once, every other request thrice.
#define POLL_ATTEMPTS 1
#define REQUEST_ATTEMPTS 3
#define SCRIPT_TRIES 3
#define SCRIPT_MAX_COMMANDS 10
#define SCRIPT_CMD_CHARS 63

// The name table; the names up to entry 63 carry the build's key prefix.
extern const std::array<const char*, QCL_NAME_COUNT> QclNames;

// The data file's key table of the monitor, in the order it is held.
#define QCL_KEY_COUNT 43
#define QCL_KEY_CMD1 29 // Cmd1 to Cmd10 of the script follow
extern const char* const QclDataKeys[QCL_KEY_COUNT];

// Value rules of the reply codes, exposed for the tests of the reply table.
// [DRVSET] SleepMode for a SleepMode reply text.
const char* SleepModeSetting(const char* pszText);
// Offset in tenths for a text "+d.d" / "-d.d"; FALSE for any other form.
BOOL ParseOffsetTenths(const char* pszText, int* pnTenths);

class CQCL_Y5 {
public:
    explicit CQCL_Y5(CQuilUsb* pChannel);
    virtual ~CQCL_Y5();
    CQCL_Y5(const CQCL_Y5&) = delete;
    CQCL_Y5& operator=(const CQCL_Y5&) = delete;

    BOOL ReadFirmwareVersion();
    BOOL QueryValues(WORD wRequestId);
    BOOL RunDrvInit();
    BOOL RunDrvDrv();
    BOOL RunDrvCmdScript();
    BOOL SendScriptCommand(const char* pszRecord);
    BOOL WaitStatus(WORD wCount, BOOL bAcceptAny);
    BOOL PollStatusOnce();
    BOOL PollStatusWithPortLock();
    BOOL CancelPrintingJob();

    // The job-control queries; their answers are not examined.
    BOOL SendCancelJob();
    BOOL SendMismatchPageAdd();
    BOOL SendMismatchPageDelete();
    BOOL SendContinuePrint();
    BOOL SendGoNextPage();
    BOOL SendRetryCurrentPage();

    const char* DataFilePath() const { return m_szDataFile; }
    const char* ResourceFilePath() const { return m_szResFile; }
    CQuilUsb* Channel() const { return m_pChannel; }

    WORD m_wOsIndex;
    char m_szRequest[128];
    WORD m_wCurrentRow;
    WORD m_wPaperSource;
    WORD m_wPaperSize;
    LONG m_lTonerRemain;
    LONG m_lDrumRemain;
    WORD m_wGenuineToner;
    WORD m_wCassette;
    WORD m_wTonerOut;
    char m_szDataFile[260];
    char m_szResFile[260];

private:
    BOOL SendJobQuery(WORD wRequestId);
    void ShowScriptError();
    void WriteDataFile(const char* pszSection, const char* pszKey, const char* pszValue);

    CQuilUsb* m_pChannel;
};
