// The registration tool's channel to the printer: one object for the whole
// run, USB through the printer's two pipes or TCP port 9100 (one connection
// per request), the exchange with its retries, polls and drains, and the
// parser of the comma-separated reply items.
#pragma once

#include "net/winsock2.h"
#include "win32/wintypes.h"

#define REPLY_BUFFER_SIZE 512
#define MAX_REPLY_ITEMS 30
#define REPLY_ITEM_SIZE 48
// Commas of one record that separate items; later ones stay inside the token.
#define MAX_ITEMS_PER_RECORD 20
#define EXCHANGE_ATTEMPTS 3
#define MAX_POLLS 10
#define READ_WAIT_MS 100
#define POLL_SLEEP_MS 500
#define DRAIN_SLEEP_MS 50

class CQuilUsb {
public:
    CQuilUsb();
    virtual ~CQuilUsb();
    CQuilUsb(const CQuilUsb&) = delete;
    CQuilUsb& operator=(const CQuilUsb&) = delete;

    BOOL OpenDevice();
    BOOL FindDevicePath(char* pszPath, DWORD cchPath);
    BOOL OpenPipes();
    BOOL ConnectNetPrinter();
    int WriteCommand(const char* pszRequest, int cbRequest);
    int ReadReply(char* pBuffer);
    int SendAndReceive(const char* pszRequest);
    void ParseResponse(const char* pBytes, int cbBytes);

    int m_bConnected;
    HANDLE m_hWrite;
    HANDLE m_hRead;
    HANDLE m_hReadEvent;
    char m_szWritePipe[260];
    char m_szReadPipe[260];
    signed char m_cItems;
    char m_szReply[REPLY_BUFFER_SIZE + 1];
    char m_szItems[MAX_REPLY_ITEMS][REPLY_ITEM_SIZE];
    SOCKET m_socket;
    sockaddr_in m_addr;
    WSADATA m_wsaData;
    int m_bUsb;

private:
    void ClosePipes();
    // Closes the connection and ends its Winsock start-up; a socket is open
    // exactly while its start-up stands.
    void CloseConnection();
};
