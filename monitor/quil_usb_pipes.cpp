// The USB build's transport of the command channel: the device search by
// hardware id, the device test, the two pipes, the write with its tries, the
// 100 ms overlapped read, and the exchange with its polls and drains.
#include "quil_usb.h"

#if !defined(VMK_NETWORK_BUILD)

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "win32/windows.h"
#include "setupapi/setupapi.h"

namespace {

const DWORD kHardwareIdBufferSize = 1024;
const DWORD kDetailBufferSize = 4096;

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
    if (pszPath == nullptr || cchPath == 0) return FALSE;
    memset(pszPath, 0, cchPath);
    HDEVINFO hDevInfo = SetupDiGetClassDevsA(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr,
                                             DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (hDevInfo == INVALID_HANDLE_VALUE || hDevInfo == nullptr) return FALSE;

    BOOL bResult = FALSE;
    BOOL bMatch = FALSE;
    SP_DEVINFO_DATA devInfo;
    memset(&devInfo, 0, sizeof(devInfo));
    devInfo.cbSize = sizeof(devInfo);
    for (DWORD dwIndex = 0; SetupDiEnumDeviceInfo(hDevInfo, dwIndex, &devInfo); dwIndex++) {
        char szId[kHardwareIdBufferSize];
        memset(szId, 0, sizeof(szId));
        DWORD dwType = 0;
        DWORD cbNeeded = 0;
        // Room is kept for the list's terminators whatever the device reports.
        if (!SetupDiGetDeviceRegistryPropertyA(hDevInfo, &devInfo, SPDRP_HARDWAREID, &dwType,
                                               reinterpret_cast<PBYTE>(szId), sizeof(szId) - 2, &cbNeeded))
            szId[0] = '\0';
        for (char* p = szId; *p; p++) {
            if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
        }
        // The first id must be the printer interface's id itself: a shorter id
        // that only starts it names some other device.
        if (szId[0] != '\0' && strcmp(szId, UsbHardwareIdPrefix) == 0) {
            bMatch = TRUE;
            break;
        }
    }

    if (bMatch) {
        SP_DEVICE_INTERFACE_DATA ifData;
        memset(&ifData, 0, sizeof(ifData));
        ifData.cbSize = sizeof(ifData);
        if (SetupDiEnumDeviceInterfaces(hDevInfo, &devInfo, &GUID_DEVINTERFACE_USBPRINT, 0, &ifData)) {
            alignas(8) BYTE abDetail[kDetailBufferSize];
            memset(abDetail, 0, sizeof(abDetail));
            PSP_DEVICE_INTERFACE_DETAIL_DATA_A pDetail =
                reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(abDetail);
            pDetail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
            if (SetupDiGetDeviceInterfaceDetailA(hDevInfo, &ifData, pDetail, sizeof(abDetail) - 1, nullptr,
                                                 nullptr)) {
                const size_t cchMax =
                    sizeof(abDetail) - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
                const size_t cch = strnlen(pDetail->DevicePath, cchMax);
                if (cch < cchPath) {
                    memcpy(pszPath, pDetail->DevicePath, cch);
                    pszPath[cch] = '\0';
                    bResult = TRUE;
                }
            }
        }
    }
    SetupDiDestroyDeviceInfoList(hDevInfo);
    return bResult;
}

BOOL CQuilUsb::OpenDevice(WORD wPort) {
    char szPath[260];
    if (!FindDevicePath(szPath, sizeof(szPath))) {
        m_bDeviceFound = 0;
        return m_bDeviceFound;
    }
    // A path that leaves no room for the pipe names cannot be used: a cut
    // pipe path would open something else.
    char szWrite[sizeof(m_szWritePipe)];
    char szRead[sizeof(m_szReadPipe)];
    int nWrite = snprintf(szWrite, sizeof(szWrite), "%s\\PIPE00", szPath);
    int nRead = snprintf(szRead, sizeof(szRead), "%s\\PIPE01", szPath);
    if (nWrite < 0 || nRead < 0 || static_cast<size_t>(nWrite) >= sizeof(szWrite) ||
        static_cast<size_t>(nRead) >= sizeof(szRead)) {
        m_bDeviceFound = 0;
        return m_bDeviceFound;
    }
    memcpy(m_szWritePipe, szWrite, sizeof(szWrite));
    memcpy(m_szReadPipe, szRead, sizeof(szRead));

    HANDLE hDevice = CreateFileA(szPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (IsOpen(hDevice)) {
        CloseHandle(hDevice);
        m_bDeviceFound = 1;
    } else {
        m_bDeviceFound = 0;
    }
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
