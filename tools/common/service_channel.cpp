// The service tools' shared channel pieces: the printer's address and the
// Connect key in win.ini, the "NET." request.
#include "common/service_channel.h"

#include <cstdio>
#include <cstring>

#include "shared/winini_names.h"
#include "win32/windows.h"

#ifndef VMK_FACTORY_PRINTER_ADDRESS
#error "VMK_FACTORY_PRINTER_ADDRESS must come from the build"
#endif

const char FactoryPrinterAddress[] = VMK_FACTORY_PRINTER_ADDRESS;

// GetProfileStringA puts the factory address in only when the key is missing. A key that is
// present but empty leaves an empty buffer, and the snprintf below fills it only when
// bEmptyIsDefault is set. In both cases at most 15 characters plus the NUL fit
// SERVICE_ADDRESS_SIZE.
void ReadPrinterAddress(char* pszAddress, BOOL bEmptyIsDefault) {
    GetProfileStringA(STM_SECTION_NET, STM_KEY_PRINTPORTINUSE, FactoryPrinterAddress, pszAddress,
                      SERVICE_ADDRESS_SIZE);
    if (bEmptyIsDefault && pszAddress[0] == '\0')
        snprintf(pszAddress, SERVICE_ADDRESS_SIZE, "%s", FactoryPrinterAddress);
}

BOOL WriteConnectKey(const char* pszWindowsDir, BOOL bConnected) {
    char szWinIni[MAX_PATH];
    // snprintf returns the length it would have written, so a result of MAX_PATH or more means the
    // path was cut and nothing is written.
    if (snprintf(szWinIni, sizeof(szWinIni), "%s\\win.ini", pszWindowsDir) >=
        static_cast<int>(sizeof(szWinIni)))
        return FALSE;
    return WritePrivateProfileStringA(STM_SECTION_NET, StmKeys[STM_KEY_CONNECT], bConnected ? "1" : "0",
                                      szWinIni);
}

int BuildNetRequest(char* pOut, DWORD cbOut, const char* pRequest, int cbRequest) {
    // Accepts 0 to 255 request bytes whose prefixed length fits cbOut: 255 + 4 = 259 fits a
    // 260-byte buffer. No NUL is appended, and the result counts only the bytes written.
    if (cbRequest < 0 || cbRequest > SERVICE_MAX_REQUEST ||
        static_cast<DWORD>(cbRequest + SERVICE_NET_PREFIX_LEN) > cbOut)
        return -1;
    memcpy(pOut, SERVICE_NET_PREFIX, SERVICE_NET_PREFIX_LEN);
    memcpy(pOut + SERVICE_NET_PREFIX_LEN, pRequest, static_cast<size_t>(cbRequest));
    return cbRequest + SERVICE_NET_PREFIX_LEN;
}
