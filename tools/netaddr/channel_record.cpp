// The address tool's channel routines on a ChannelRecord.
#include "channel_record.h"

#include <cstring>

#include "win32/windows.h"

namespace {

// Both nullptr and INVALID_HANDLE_VALUE count as closed. CreateFileA reports failure with
// INVALID_HANDLE_VALUE, while the record uses nullptr for "no handle".
BOOL IsOpen(HANDLE h) {
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}

// Resetting to nullptr makes a second call a no-op, so CloseChannelRecord can safely follow
// SendToPrinter or ReceiveFromPrinter.
void CloseIfOpen(HANDLE* ph) {
    if (IsOpen(*ph)) CloseHandle(*ph);
    *ph = nullptr;
}

// A socket is open exactly while its start-up stands.
void CloseConnection(ChannelRecord* r) {
    // A fresh or already closed record returns here, so WSACleanup runs once for each WSAStartup
    // that ConnectNetPrinter made.
    if (r->socket == INVALID_SOCKET) return;
    closesocket(r->socket);
    r->socket = INVALID_SOCKET;
    WSACleanup();
}

} // namespace

void InitChannelRecord(ChannelRecord* r) {
    // INVALID_SOCKET is not zero, so the memset alone would leave a socket value that
    // CloseConnection would try to close.
    memset(r, 0, sizeof(*r));
    r->socket = INVALID_SOCKET;
    r->hWrite = nullptr;
    r->hRead = nullptr;
}

void CloseChannelRecord(ChannelRecord* r) {
    CloseIfOpen(&r->hWrite);
    CloseIfOpen(&r->hRead);
    CloseConnection(r);
}

int FindUsbPrinter(ChannelRecord* r) {
    char szPath[SERVICE_PATH_SIZE];
    // A device that does not open, or whose pipe names do not fit, is not
    // this tool's printer: the press goes on to TCP.
    if (!FindPrinterDevicePath(szPath, sizeof(szPath)) || !TestOpenDevice(szPath) ||
        !FormatPipeNames(szPath, r->szWritePipe, r->szReadPipe))
        return 0;
    r->bUsb = 1;
    r->bConnected = 1;
    return 1;
}

int ConnectNetPrinter(ChannelRecord* r) {
    // Any connection left from an earlier request is ended first, so the record never holds more
    // than one socket or Winsock start-up.
    CloseConnection(r);
    r->bConnected = 0;
    if (WSAStartup(MAKEWORD(2, 2), &r->wsaData) != 0) return 0;
    r->socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // No socket exists yet, so CloseConnection would return early; the start-up is undone here
    // instead.
    if (r->socket == INVALID_SOCKET) {
        WSACleanup();
        return 0;
    }
    char szAddress[SERVICE_ADDRESS_SIZE];
    ReadPrinterAddress(szAddress, TRUE);
    memset(&r->addr, 0, sizeof(r->addr));
    r->addr.sin_family = AF_INET;
    r->addr.sin_port = htons(SERVICE_TCP_PORT);
    r->addr.sin_addr.s_addr = inet_addr(szAddress);
    // Without the Windows folder there is no win.ini for Connect: no attempt.
    char szWindows[MAX_PATH];
    // GetWindowsDirectoryA returns 0 on failure, or the size it needs when the buffer is too
    // small; both cases abandon the attempt.
    const UINT cchWindows = GetWindowsDirectoryA(szWindows, sizeof(szWindows));
    if (cchWindows == 0 || cchWindows >= sizeof(szWindows)) {
        CloseConnection(r);
        return 0;
    }
    if (connect(r->socket, reinterpret_cast<const sockaddr*>(&r->addr), sizeof(r->addr)) != 0) {
        CloseConnection(r);
        // A failed connect stores FALSE under the Connect key. The TCP tests read this back as
        // "0".
        WriteConnectKey(szWindows, FALSE);
        return 0;
    }
    r->bConnected = 1;
    WriteConnectKey(szWindows, TRUE);
    // The timeouts are set only after a successful connect, so every later send and recv on this
    // socket blocks at most SERVICE_TIMEOUT_MS.
    const DWORD dwTimeout = SERVICE_TIMEOUT_MS;
    setsockopt(r->socket, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&dwTimeout),
               sizeof(dwTimeout));
    setsockopt(r->socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&dwTimeout),
               sizeof(dwTimeout));
    return 1;
}

int ProbeNetPrinter(ChannelRecord* r) {
    // Clearing the USB flag first sends later Send and Receive calls down the TCP path.
    r->bUsb = 0;
    if (ConnectNetPrinter(r)) {
        send(r->socket, ServiceNetProbe.A(), static_cast<int>(ServiceNetProbe.Length()), 0);
        // The probe's socket is closed at once, but bConnected stays 1, so the search succeeds
        // without holding a connection open.
        CloseConnection(r);
    }
    return r->bConnected;
}

int FindPrinter(ChannelRecord* r) {
    // A USB printer is always taken before any TCP attempt.
    if (FindUsbPrinter(r)) return 1;
    return ProbeNetPrinter(r);
}

int WriteCommand(ChannelRecord* r, const BYTE* pData, int cbData) {
    // Empty or oversized requests are refused before any event, pipe or socket is touched.
    if (cbData <= 0 || cbData > SERVICE_MAX_REQUEST) return 0;
    if (r->bUsb) {
        HANDLE hEvent = CreateEventA(nullptr, TRUE, FALSE, WRITE_EVENT_NAME);
        if (hEvent == nullptr) return 0;
        int cbLeft = cbData;
        BOOL bFailed = FALSE;
        // The loop ends on whichever comes first: all bytes written, a timed-out write, or
        // SERVICE_WRITE_TRIES tries. With three tries, two failed writes still let the third send
        // everything; three failures return 0.
        for (int nTry = 0; nTry < SERVICE_WRITE_TRIES && cbLeft > 0 && !bFailed; nTry++) {
            OVERLAPPED ov;
            memset(&ov, 0, sizeof(ov));
            ov.hEvent = hEvent;
            DWORD cbWritten = 0;
            // The offset resumes after bytes already sent. For example, with 19 bytes of which 8
            // went out, the next try starts at offset 8 with 11 left.
            if (!WriteFile(r->hWrite, pData + (cbData - cbLeft), static_cast<DWORD>(cbLeft), &cbWritten,
                           &ov)) {
                cbWritten = 0;
                if (GetLastError() != ERROR_IO_PENDING) {
                    // Nothing went out on this try.
                } else if (WaitForSingleObject(hEvent, WRITE_WAIT_MS) != WAIT_OBJECT_0 ||
                           !GetOverlappedResult(r->hWrite, &ov, &cbWritten, FALSE)) {
                    // A write that did not end in time is cancelled before its OVERLAPPED goes.
                    CancelIo(r->hWrite);
                    GetOverlappedResult(r->hWrite, &ov, &cbWritten, TRUE);
                    bFailed = TRUE;
                    cbWritten = 0;
                }
            }
            // The count is clamped so that a reported size larger than what remained cannot drive
            // cbLeft below zero.
            cbLeft -= cbWritten > static_cast<DWORD>(cbLeft) ? cbLeft : static_cast<int>(cbWritten);
        }
        CloseHandle(hEvent);
        // Every byte went out within the tries, on whichever try: it was sent.
        return cbLeft == 0;
    }
    char abPacket[SERVICE_PATH_SIZE];
    // The packet is built once and resent whole on each new connection.
    const int cbPacket =
        BuildNetRequest(abPacket, sizeof(abPacket), reinterpret_cast<const char*>(pData), cbData);
    for (int nTry = 0; nTry < SERVICE_WRITE_TRIES; nTry++) {
        // Each try opens a fresh connection. On success the socket stays open for ReadReply.
        if (!ConnectNetPrinter(r)) return 0; // connected stays 0 for this press
        if (send(r->socket, abPacket, cbPacket, 0) == cbPacket) return 1;
        CloseConnection(r);
    }
    return 0;
}

int ReadReply(ChannelRecord* r, BYTE* pBuffer, int cbBuffer) {
    if (cbBuffer <= 0) return 0;
    if (!r->bUsb) {
        // One reply per connection; a closed socket is never read.
        if (r->socket == INVALID_SOCKET) return 0;
        const int n = recv(r->socket, reinterpret_cast<char*>(pBuffer), cbBuffer, 0);
        // The connection closes after the single recv, so a second read of the same request finds
        // no socket and returns 0.
        CloseConnection(r);
        return n > 0 ? n : 0;
    }
    HANDLE hEvent = CreateEventA(nullptr, TRUE, FALSE, READ_EVENT_NAME);
    if (hEvent == nullptr) return 0;
    OVERLAPPED ov;
    memset(&ov, 0, sizeof(ov));
    ov.hEvent = hEvent;
    DWORD cbRead = 0;
    int nResult = 0;
    if (ReadFile(r->hRead, pBuffer, static_cast<DWORD>(cbBuffer), &cbRead, &ov)) {
        nResult = static_cast<int>(cbRead);
    } else if (GetLastError() == ERROR_IO_PENDING) {
        // A reply that does not arrive within READ_WAIT_MS gives 0 bytes; the USB test measures
        // exactly this 100 ms.
        if (WaitForSingleObject(hEvent, READ_WAIT_MS) == WAIT_OBJECT_0 &&
            GetOverlappedResult(r->hRead, &ov, &cbRead, FALSE)) {
            nResult = static_cast<int>(cbRead);
        } else {
            CancelIo(r->hRead);
            // The read has ended before its buffer and OVERLAPPED go away.
            GetOverlappedResult(r->hRead, &ov, &cbRead, TRUE);
        }
    }
    CloseHandle(hEvent);
    return nResult;
}

int SendToPrinter(ChannelRecord* r, const BYTE* pData, int cbData) {
    // Until a search has succeeded, nothing is opened or sent.
    if (!r->bConnected) return 0;
    if (!r->bUsb) return WriteCommand(r, pData, cbData);
    // The write pipe is opened for this one write and closed right after, so no handle outlives
    // the call.
    r->hWrite =
        CreateFileA(r->szWritePipe, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (!IsOpen(r->hWrite)) {
        // A failed open is normalised to nullptr, keeping the record's "closed" value consistent.
        r->hWrite = nullptr;
        return 0;
    }
    const int bSent = WriteCommand(r, pData, cbData);
    CloseIfOpen(&r->hWrite);
    return bSent;
}

int ReceiveFromPrinter(ChannelRecord* r, BYTE* pBuffer, int cbBuffer) {
    if (!r->bConnected) return 0;
    if (!r->bUsb) return ReadReply(r, pBuffer, cbBuffer);
    // The read pipe is opened for overlapped I/O, which ReadReply needs so that its wait can time
    // out.
    r->hRead = CreateFileA(r->szReadPipe, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    if (!IsOpen(r->hRead)) {
        r->hRead = nullptr;
        return 0;
    }
    const int n = ReadReply(r, pBuffer, cbBuffer);
    CloseIfOpen(&r->hRead);
    return n;
}
