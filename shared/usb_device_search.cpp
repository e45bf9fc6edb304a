// The printer's USB device search by hardware id, its pipe names and the device
// test, compiled once for the status monitor and the service tools.
#include "shared/usb_device_search.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "setupapi/setupapi.h"
#include "win32/windows.h"

#ifndef VMK_USB_VID
#error "VMK_USB_VID (four lower-case hex digits) must come from the build"
#endif

// Adjacent string literals join at compile time. Every part of the prefix is lower case, so it can
// be compared with the lower-cased id in MatchesPrefix.
const char UsbHardwareIdPrefix[] = "usb\\vid_" VMK_USB_VID "&pid_0032&rev_0001&mi_01";

namespace {

// The hardware id is read into 2 bytes fewer than this, so its final two zero bytes always remain.
const DWORD kHardwareIdBufferSize = 1024;
// This buffer holds the detail structure with the path in it. The path's length is measured only
// within what is left after DevicePath's offset.
const DWORD kDetailBufferSize = 4096;

// The device's first hardware id, lower-cased, must be the prefix or a leading
// part of it. An empty id would be a leading part of anything: it never matches.
BOOL MatchesPrefix(char* pszId) {
    // This lower-cases the id in place, ASCII letters only, so the caller's buffer is changed.
    for (char* p = pszId; *p; p++) {
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    }
    const size_t cch = strlen(pszId);
    // Only the first string of the id list is compared, because strlen stops at its terminator.
    // For example, "USB\VID_xxxx&PID_0032" becomes 21 lower-case characters, a leading part of the
    // 36-character prefix, so it matches. Any id longer than the prefix never matches.
    return cch > 0 && cch <= strlen(UsbHardwareIdPrefix) && strncmp(UsbHardwareIdPrefix, pszId, cch) == 0;
}

} // namespace

BOOL FindPrinterDevicePath(char* pszPath, DWORD cchPath) {
    if (pszPath == nullptr || cchPath == 0) return FALSE;
    // From here on the buffer is all zeros, so every FALSE leaves an empty string, and the copy
    // below gets its terminator from these zeros.
    memset(pszPath, 0, cchPath);
    HDEVINFO hDevInfo = SetupDiGetClassDevsA(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr,
                                             DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    // Both INVALID_HANDLE_VALUE and null count as failure.
    if (hDevInfo == INVALID_HANDLE_VALUE || hDevInfo == nullptr) return FALSE;

    BOOL bFound = FALSE;
    // A match is kept apart from a found path: a matching device whose path does not fit still
    // returns FALSE.
    BOOL bMatch = FALSE;
    SP_DEVINFO_DATA devInfo;
    memset(&devInfo, 0, sizeof(devInfo));
    devInfo.cbSize = sizeof(devInfo);
    // The loop ends when enumeration fails at the end of the list. After the break, devInfo still
    // holds the matching device, which the interface lookup below uses.
    for (DWORD dwIndex = 0; SetupDiEnumDeviceInfo(hDevInfo, dwIndex, &devInfo); dwIndex++) {
        char szId[kHardwareIdBufferSize];
        memset(szId, 0, sizeof(szId));
        // Two bytes stay zero: the list is terminated whatever the device reports.
        if (!SetupDiGetDeviceRegistryPropertyA(hDevInfo, &devInfo, SPDRP_HARDWAREID, nullptr,
                                               reinterpret_cast<PBYTE>(szId), sizeof(szId) - 2, nullptr))
            szId[0] = '\0';
        if (MatchesPrefix(szId)) {
            bMatch = TRUE;
            break;
        }
    }
    if (bMatch) {
        SP_DEVICE_INTERFACE_DATA ifData;
        memset(&ifData, 0, sizeof(ifData));
        ifData.cbSize = sizeof(ifData);
        // The buffer is aligned to 8 so it can be cast to the detail structure.
        alignas(8) BYTE abDetail[kDetailBufferSize];
        memset(abDetail, 0, sizeof(abDetail));
        PSP_DEVICE_INTERFACE_DETAIL_DATA_A pDetail =
            reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(abDetail);
        pDetail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (SetupDiEnumDeviceInterfaces(hDevInfo, &devInfo, &GUID_DEVINTERFACE_USBPRINT, 0, &ifData) &&
            SetupDiGetDeviceInterfaceDetailA(hDevInfo, &ifData, pDetail, sizeof(abDetail) - 1, nullptr,
                                             nullptr)) {
            const size_t cchMax = sizeof(abDetail) - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
            const size_t cch = strnlen(pDetail->DevicePath, cchMax);
            // The check is strict, so at least one zero byte follows the copy. For example, a
            // cchPath of 260 accepts paths of up to 259 characters.
            if (cch < cchPath) {
                memcpy(pszPath, pDetail->DevicePath, cch);
                bFound = TRUE;
            }
        }
    }
    // The device list is released on every path once it has been created.
    SetupDiDestroyDeviceInfoList(hDevInfo);
    return bFound;
}

BOOL FormatPipeNames(const char* pszDevicePath, char* pszWritePipe, char* pszReadPipe) {
    // A cut pipe name would open something else.
    char szWrite[USB_DEVICE_PATH_SIZE];
    char szRead[USB_DEVICE_PATH_SIZE];
    const int nWrite = snprintf(szWrite, sizeof(szWrite), "%s\\PIPE00", pszDevicePath);
    const int nRead = snprintf(szRead, sizeof(szRead), "%s\\PIPE01", pszDevicePath);
    // snprintf returns the full length it wanted to write. A device path of 253 characters plus
    // the 7 characters of "\PIPE00" makes 260, which does not fit in 260, so the longest accepted
    // device path is 252 characters.
    if (nWrite < 0 || nRead < 0 || nWrite >= USB_DEVICE_PATH_SIZE || nRead >= USB_DEVICE_PATH_SIZE)
        return FALSE;
    // The full USB_DEVICE_PATH_SIZE bytes are copied, so each output buffer must be at least that
    // large.
    memcpy(pszWritePipe, szWrite, sizeof(szWrite));
    memcpy(pszReadPipe, szRead, sizeof(szRead));
    return TRUE;
}

BOOL TestOpenDevice(const char* pszDevicePath) {
    HANDLE h = CreateFileA(pszDevicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    // Both a null handle and INVALID_HANDLE_VALUE count as a failed open.
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return FALSE;
    CloseHandle(h);
    return TRUE;
}
