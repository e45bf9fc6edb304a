// The registration tool's channel: device search and test, the pipes, the TCP
// connection with its Connect key, write with tries, the timed read, the
// exchange, and the reply parser.
#include "quil_usb.h"

#include <cstring>

#include "common/service_channel.h"
#include "win32/windows.h"

namespace {

BOOL IsOpen(HANDLE h) {
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}

void CloseIfOpen(HANDLE* ph) {
    if (IsOpen(*ph)) CloseHandle(*ph);
    *ph = nullptr;
}

} // namespace

CQuilUsb::CQuilUsb()
    : m_bConnected(0), m_hWrite(nullptr), m_hRead(nullptr), m_hReadEvent(nullptr), m_cItems(0),
      m_socket(INVALID_SOCKET), m_bUsb(0) {
    m_szWritePipe[0] = '\0';
    m_szReadPipe[0] = '\0';
    memset(m_szReply, 0, sizeof(m_szReply));
    memset(m_szItems, 0, sizeof(m_szItems));
    memset(&m_addr, 0, sizeof(m_addr));
    memset(&m_wsaData, 0, sizeof(m_wsaData));
}

CQuilUsb::~CQuilUsb() {
    ClosePipes();
    CloseConnection();
}

BOOL CQuilUsb::FindDevicePath(char* pszPath, DWORD cchPath) {
    return FindPrinterDevicePath(pszPath, cchPath);
}

BOOL CQuilUsb::OpenDevice() {
    char szPath[SERVICE_PATH_SIZE];
    if (FindDevicePath(szPath, sizeof(szPath))) {
        // A USB printer that does not open leaves the channel unusable: TCP is
        // not tried. Nor is a path whose pipe names do not fit.
        m_bUsb = 1;
        m_bConnected = FormatPipeNames(szPath, m_szWritePipe, m_szReadPipe) && TestOpenDevice(szPath);
        return m_bConnected;
    }
    // The probe: the channel is usable when a connection can be made.
    m_bUsb = 0;
    if (ConnectNetPrinter()) {
        send(m_socket, ServiceNetProbe.A(), static_cast<int>(ServiceNetProbe.Length()), 0);
        CloseConnection();
    }
    return m_bConnected;
}

BOOL CQuilUsb::OpenPipes() {
    ClosePipes();
    m_hWrite =
        CreateFileA(m_szWritePipe, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (!IsOpen(m_hWrite)) m_hWrite = nullptr;
    m_hRead = CreateFileA(m_szReadPipe, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OVERLAPPED, nullptr);
    if (!IsOpen(m_hRead)) {
        m_hRead = nullptr;
        return FALSE;
    }
    m_hReadEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    // No event, no timed read.
    return m_hReadEvent != nullptr;
}

void CQuilUsb::ClosePipes() {
    CloseIfOpen(&m_hWrite);
    CloseIfOpen(&m_hRead);
    CloseIfOpen(&m_hReadEvent);
}

void CQuilUsb::CloseConnection() {
    if (m_socket == INVALID_SOCKET) return;
    closesocket(m_socket);
    m_socket = INVALID_SOCKET;
    WSACleanup();
}

BOOL CQuilUsb::ConnectNetPrinter() {
    CloseConnection();
    m_bConnected = 0;
    if (WSAStartup(MAKEWORD(2, 2), &m_wsaData) != 0) return m_bConnected;
    m_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (m_socket == INVALID_SOCKET) {
        WSACleanup();
        return m_bConnected;
    }
    // The value is used as it is: an empty one names no printer.
    char szAddress[SERVICE_ADDRESS_SIZE];
    ReadPrinterAddress(szAddress, FALSE);
    memset(&m_addr, 0, sizeof(m_addr));
    m_addr.sin_family = AF_INET;
    m_addr.sin_port = htons(SERVICE_TCP_PORT);
    m_addr.sin_addr.s_addr = inet_addr(szAddress);

    char szWindows[MAX_PATH];
    const UINT cchWindows = GetWindowsDirectoryA(szWindows, sizeof(szWindows));
    if (connect(m_socket, reinterpret_cast<const sockaddr*>(&m_addr), sizeof(m_addr)) != 0) {
        CloseConnection();
        if (cchWindows > 0 && cchWindows < sizeof(szWindows)) WriteConnectKey(szWindows, FALSE);
        return m_bConnected;
    }
    m_bConnected = 1;
    if (cchWindows > 0 && cchWindows < sizeof(szWindows)) WriteConnectKey(szWindows, TRUE);
    const DWORD dwTimeout = SERVICE_TIMEOUT_MS;
    setsockopt(m_socket, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&dwTimeout),
               sizeof(dwTimeout));
    setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&dwTimeout),
               sizeof(dwTimeout));
    return m_bConnected;
}

int CQuilUsb::WriteCommand(const char* pszRequest, int cbRequest) {
    if (cbRequest <= 0 || cbRequest > SERVICE_MAX_REQUEST) return 0;
    BOOL bSent = FALSE;
    if (m_bUsb) {
        int cbLeft = cbRequest;
        for (int nTry = 0; nTry < SERVICE_WRITE_TRIES && cbLeft > 0; nTry++) {
            DWORD cbWritten = 0;
            if (!WriteFile(m_hWrite, pszRequest + (cbRequest - cbLeft), static_cast<DWORD>(cbLeft),
                           &cbWritten, nullptr))
                cbWritten = 0;
            cbLeft -= cbWritten > static_cast<DWORD>(cbLeft) ? cbLeft : static_cast<int>(cbWritten);
        }
        // Every byte went out within the tries, on whichever try: it was sent.
        bSent = cbLeft == 0;
    } else {
        char abPacket[SERVICE_PATH_SIZE];
        const int cbPacket = BuildNetRequest(abPacket, sizeof(abPacket), pszRequest, cbRequest);
        for (int nTry = 0; nTry < SERVICE_WRITE_TRIES && !bSent; nTry++) {
            if (!ConnectNetPrinter()) break; // the printer is gone: connected stays 0
            bSent = send(m_socket, abPacket, cbPacket, 0) == cbPacket;
            if (!bSent) CloseConnection();
        }
    }
    // From now on every exchange of this run fails at once.
    if (!bSent) m_bConnected = 0;
    return bSent;
}

int CQuilUsb::ReadReply(char* pBuffer) {
    memset(pBuffer, 0, REPLY_BUFFER_SIZE);
    if (!m_bUsb) {
        // One reply per connection: a second read finds none, and a closed
        // socket is never read.
        if (m_socket == INVALID_SOCKET) return SOCKET_ERROR;
        const int n = recv(m_socket, pBuffer, REPLY_BUFFER_SIZE, 0);
        CloseConnection();
        return n;
    }
    if (!IsOpen(m_hRead) || m_hReadEvent == nullptr) return 0;
    OVERLAPPED ov;
    memset(&ov, 0, sizeof(ov));
    ov.hEvent = m_hReadEvent;
    DWORD cbRead = 0;
    if (!ReadFile(m_hRead, pBuffer, REPLY_BUFFER_SIZE, &cbRead, &ov) && GetLastError() != ERROR_IO_PENDING) {
        ResetEvent(m_hReadEvent);
        return 0;
    }
    const DWORD dwWait = WaitForSingleObject(m_hReadEvent, READ_WAIT_MS);
    if (dwWait == WAIT_OBJECT_0) {
        ResetEvent(m_hReadEvent);
        return static_cast<int>(strnlen(pBuffer, REPLY_BUFFER_SIZE));
    }
    if (dwWait == WAIT_TIMEOUT) {
        CancelIo(m_hRead);
        // The read has ended before its buffer and OVERLAPPED go away.
        DWORD cbDone = 0;
        GetOverlappedResult(m_hRead, &ov, &cbDone, TRUE);
        memset(pBuffer, 0, REPLY_BUFFER_SIZE);
    }
    ResetEvent(m_hReadEvent);
    return 0;
}

int CQuilUsb::SendAndReceive(const char* pszRequest) {
    if (!m_bConnected) return 0;
    if (m_bUsb && !OpenPipes()) {
        ClosePipes();
        return 0;
    }
    m_cItems = 0;
    const int cbRequest = static_cast<int>(strlen(pszRequest));
    for (int nAttempt = 1; nAttempt <= EXCHANGE_ATTEMPTS; nAttempt++) {
        if (WriteCommand(pszRequest, cbRequest)) {
            ParseResponse(m_szReply, ReadReply(m_szReply));
            for (int nPoll = 0; m_cItems == 0 && nPoll < MAX_POLLS; nPoll++) {
                Sleep(POLL_SLEEP_MS);
                ParseResponse(m_szReply, ReadReply(m_szReply));
            }
        }
        if (m_cItems > 0) {
            // Each earlier attempt may still be answered: take those answers
            // off the channel so that the next exchange reads its own.
            for (int nLate = 1; nLate < nAttempt; nLate++) {
                char szScratch[REPLY_BUFFER_SIZE + 1];
                Sleep(DRAIN_SLEEP_MS);
                int n = ReadReply(szScratch);
                for (int nPoll = 0; n == 0 && nPoll < MAX_POLLS; nPoll++) {
                    Sleep(POLL_SLEEP_MS);
                    n = ReadReply(szScratch);
                }
            }
            break;
        }
        // A channel that took the request only in part is gone for this run.
        if (!m_bConnected) break;
    }
    if (m_bUsb) ClosePipes();
    return m_cItems > 0;
}

void CQuilUsb::ParseResponse(const char* pBytes, int cbBytes) {
    memset(m_szItems, 0, sizeof(m_szItems));
    m_cItems = 0;
    if (pBytes == nullptr || cbBytes <= 0) return;
    if (cbBytes > REPLY_BUFFER_SIZE) cbBytes = REPLY_BUFFER_SIZE;
    int nCount = 0;
    int nCommas = 0; // tokens of the current record closed by ","
    int nStart = 0;
    auto store = [&](int nSlot, int nEnd) {
        const int cch = nEnd - nStart;
        if (cch <= 0 || nSlot >= MAX_REPLY_ITEMS) return FALSE;
        memset(m_szItems[nSlot], 0, REPLY_ITEM_SIZE);
        memcpy(m_szItems[nSlot], pBytes + nStart,
               static_cast<size_t>(cch < REPLY_ITEM_SIZE ? cch : REPLY_ITEM_SIZE - 1));
        return TRUE;
    };
    for (int i = 0; i < cbBytes; i++) {
        if (pBytes[i] == ',' && nCommas < MAX_ITEMS_PER_RECORD) {
            nCommas++;
            if (store(nCount, i)) nCount++;
            nStart = i + 1;
        } else if (pBytes[i] == ';') {
            // The record's last token is kept after the counted items, uncounted;
            // the next record's first item takes its place.
            store(nCount, i);
            nStart = i + 1;
            nCommas = 0;
            if (nCount >= MAX_REPLY_ITEMS) break;
        }
    }
    m_cItems = static_cast<signed char>(nCount);
}
