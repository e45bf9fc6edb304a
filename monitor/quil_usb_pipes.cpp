// The USB build's transport of the command channel: the device search (one
// with the service tools', shared/usb_device_search.h) and test, the two pipes,
// the write with its tries, the 100 ms overlapped read, and the exchange with
// its polls and drains.
#include "quil_usb.h"

#if !defined(VMK_NETWORK_BUILD)

#include <cstring>

#include "win32/windows.h"

namespace {

void CloseIfOpen(HANDLE* ph) {
    if (*ph != nullptr && *ph != INVALID_HANDLE_VALUE) CloseHandle(*ph);
    *ph = nullptr;
}

BOOL IsOpen(HANDLE h) {
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}

} // namespace

CQuilUsb::~CQuilUsb() {
    ClosePipes();
}

BOOL CQuilUsb::FindDevicePath(char* pszPath, DWORD cchPath) {
    return FindPrinterDevicePath(pszPath, cchPath);
}

BOOL CQuilUsb::OpenDevice(WORD wPort) {
    char szPath[USB_DEVICE_PATH_SIZE];
    // A path that leaves no room for the pipe names cannot be used: a cut
    // pipe path would open something else.
    if (!FindDevicePath(szPath, sizeof(szPath)) || !FormatPipeNames(szPath, m_szWritePipe, m_szReadPipe)) {
        m_bDeviceFound = 0;
        return m_bDeviceFound;
    }
    m_bDeviceFound = TestOpenDevice(szPath) ? 1 : 0;
    return m_bDeviceFound;
}

BOOL CQuilUsb::OpenPipes(int nWhich) {
    BOOL bResult = FALSE;
    if (nWhich & PIPE_WRITE) {
        if (IsOpen(m_hWrite)) ClosePipes();
        if (m_szWritePipe[0] != '\0')
            m_hWrite = CreateFileA(m_szWritePipe, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
        if (!IsOpen(m_hWrite)) m_hWrite = nullptr;
        bResult = IsOpen(m_hWrite);
    }
    if (nWhich & PIPE_READ) {
        if (IsOpen(m_hRead)) ClosePipes();
        if (m_szReadPipe[0] != '\0') {
            m_hRead = CreateFileA(m_szReadPipe, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OVERLAPPED, nullptr);
            if (!IsOpen(m_hRead)) m_hRead = nullptr;
            if (m_hRead != nullptr) {
                m_hReadEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
                // No event, no timed read: the pipe is of no use.
                if (m_hReadEvent == nullptr) CloseIfOpen(&m_hRead);
            }
        }
        bResult = IsOpen(m_hRead);
    }
    return bResult;
}

void CQuilUsb::ClosePipes() {
    CloseIfOpen(&m_hWrite);
    CloseIfOpen(&m_hRead);
    CloseIfOpen(&m_hReadEvent);
}

BOOL CQuilUsb::WritePipe(const char* pData, DWORD cbData, int nTries) {
    DWORD cbLeft = cbData;
    while (nTries > 0 && cbLeft > 0) {
        DWORD cbWritten = 0;
        if (!WriteFile(m_hWrite, pData + (cbData - cbLeft), cbLeft, &cbWritten, nullptr)) cbWritten = 0;
        if (cbWritten > cbLeft) cbWritten = cbLeft;
        cbLeft -= cbWritten;
        nTries--;
    }
    if (cbLeft > 0) m_bDeviceFound = 0;
    // Every byte went out, on whichever try: the request was sent once.
    return cbLeft == 0 ? m_bDeviceFound : FALSE;
}

DWORD CQuilUsb::ReadPipe(char* pBuffer, DWORD cbBuffer) {
    if (pBuffer == nullptr || cbBuffer == 0) return 0;
    memset(pBuffer, 0, cbBuffer);
    if (!IsOpen(m_hRead) || m_hReadEvent == nullptr) return 0;

    OVERLAPPED ov;
    memset(&ov, 0, sizeof(ov));
    ov.hEvent = m_hReadEvent;
    // One byte stays free: the text is always terminated.
    DWORD cbRead = 0;
    if (!ReadFile(m_hRead, pBuffer, cbBuffer - 1, &cbRead, &ov) && GetLastError() != ERROR_IO_PENDING) {
        ResetEvent(m_hReadEvent);
        return 0;
    }
    DWORD dwWait = WaitForSingleObject(m_hReadEvent, READ_WAIT_MS);
    if (dwWait == WAIT_OBJECT_0) {
        ResetEvent(m_hReadEvent);
        return static_cast<DWORD>(strnlen(pBuffer, cbBuffer - 1));
    }
    if (dwWait == WAIT_TIMEOUT) {
        CancelIo(m_hRead);
        // The read must have ended before its buffer and OVERLAPPED go away.
        DWORD cbDone = 0;
        GetOverlappedResult(m_hRead, &ov, &cbDone, TRUE);
        memset(pBuffer, 0, cbBuffer);
    }
    ResetEvent(m_hReadEvent);
    return 0;
}

BOOL CQuilUsb::SendOnly(const char* pszText, int nTries) {
    if (!m_bDeviceFound) return FALSE;
    if (!OpenPipes(PIPE_WRITE)) return FALSE;
    BOOL bResult = WritePipe(pszText, static_cast<DWORD>(strlen(pszText)), nTries);
    ClosePipes();
    return bResult;
}

BOOL CQuilUsb::SendAndReceive(const char* pszText, int nAttempts) {
    if (!m_bDeviceFound) return FALSE;
    // Both pipes must be there, not only the last one asked for.
    if (!OpenPipes(PIPE_BOTH) || !IsOpen(m_hWrite)) {
        ClosePipes();
        return FALSE;
    }
    m_cEntries = 0;

    const DWORD cbText = static_cast<DWORD>(strlen(pszText));
    BOOL bWritten = FALSE;
    int nUsed = 0;
    while (nUsed < nAttempts) {
        bWritten = WritePipe(pszText, cbText, WRITE_TRIES);
        // A device that took the request only in part is gone for now.
        if (!m_bDeviceFound) break;
        if (bWritten) {
            DWORD cb = ReadPipe(m_szReceive, sizeof(m_szReceive));
            ParseResponse(m_szReceive, cb);
            for (int nPolls = 0; m_cEntries == 0 && nPolls < MAX_POLLS; nPolls++) {
                Sleep(POLL_SLEEP_MS);
                cb = ReadPipe(m_szReceive, sizeof(m_szReceive));
                ParseResponse(m_szReceive, cb);
            }
        }
        if (m_cEntries > 0) {
            // Each earlier attempt may still be answered: take those answers
            // off the pipe so that the next exchange reads its own.
            for (int nLate = 0; nLate < nUsed; nLate++) {
                char szScratch[RECEIVE_BUFFER_SIZE];
                Sleep(DRAIN_SLEEP_MS);
                DWORD cb = ReadPipe(szScratch, sizeof(szScratch));
                for (int nPolls = 0; cb == 0 && nPolls < MAX_POLLS; nPolls++) {
                    Sleep(POLL_SLEEP_MS);
                    cb = ReadPipe(szScratch, sizeof(szScratch));
                }
            }
            break;
        }
        nUsed++;
    }
    ClosePipes();
    if (m_cEntries == 0) return FALSE;
    return bWritten;
}

#endif // !VMK_NETWORK_BUILD
