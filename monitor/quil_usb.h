// The monitor's command channel to the printer: the USB device search, the two
// pipes, the timed exchange with its retries, and the parser of reply records.
// The network build has no transport; its exchange leaves the entries alone.
#pragma once

#include "shared/usb_device_search.h"
#include "win32/wintypes.h"

#define MAX_REPLY_ENTRIES 30
#define REPLY_NAME_SIZE 16
#define REPLY_VALUE_SIZE 32
#define RECEIVE_BUFFER_SIZE 512

// Timings of the exchange (milliseconds) and its poll limit.
#define READ_WAIT_MS 100
#define POLL_SLEEP_MS 500
#define DRAIN_SLEEP_MS 50
#define MAX_POLLS 10
#define WRITE_TRIES 3

// CheckResponse kind of a setting record sent by the command-script runner.
#define CHECK_SETTING_RECORD 23

struct StatusReplyEntry {
    SHORT sCode;
    char szName[REPLY_NAME_SIZE];
    char szValue[REPLY_VALUE_SIZE];
};

// The reply codes after which the printer accepts nothing more.
extern const WORD FatalReplyCodes[];
extern const int FatalReplyCodeCount;
BOOL IsFatalReplyCode(int nCode);

class CQuilUsb {
public:
    CQuilUsb();
    virtual ~CQuilUsb();
    CQuilUsb(const CQuilUsb&) = delete;
    CQuilUsb& operator=(const CQuilUsb&) = delete;

#if !defined(VMK_NETWORK_BUILD)
    BOOL FindDevicePath(char* pszPath, DWORD cchPath);
    BOOL OpenDevice(WORD wPort);
    BOOL OpenPipes(int nWhich);
    void ClosePipes();
    BOOL WritePipe(const char* pData, DWORD cbData, int nTries);
    DWORD ReadPipe(char* pBuffer, DWORD cbBuffer);
    BOOL SendOnly(const char* pszText, int nTries);
#endif
    BOOL SendAndReceive(const char* pszText, int nAttempts);
    void ParseResponse(const char* pText, DWORD cbText);
    BOOL HasFatalCode() const;
    BOOL CheckResponse(BYTE bKind);

    // The status refresh puts a code it took from elsewhere in as the only entry.
    void SetSingleEntry(SHORT sCode);

    BOOL m_bDeviceFound;
    int m_nPortNumber;
    HANDLE m_hWrite;
    HANDLE m_hRead;
    HANDLE m_hReadEvent;
    char m_szWritePipe[USB_DEVICE_PATH_SIZE];
    char m_szReadPipe[USB_DEVICE_PATH_SIZE];
    signed char m_cEntries;
    StatusReplyEntry m_Entries[MAX_REPLY_ENTRIES];
    char m_szReceive[RECEIVE_BUFFER_SIZE];
};

#define PIPE_WRITE 1
#define PIPE_READ 2
#define PIPE_BOTH 3
