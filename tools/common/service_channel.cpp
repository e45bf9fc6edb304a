// The service tools' shared channel pieces: the printer's address and the
// Connect key in win.ini, the request on TCP.
#include "common/service_channel.h"

#include <cstdio>
#include <cstring>

#include "shared/winini_names.h"
#include "vmk_build_settings.h"
#include "win32/windows.h"

const char FactoryPrinterAddress[] = VMK_FACTORY_PRINTER_ADDRESS;

void ReadPrinterAddress(char* pszAddress, BOOL bEmptyIsDefault) {
    GetProfileStringA(ServiceNetBuild.stmSection.A(), STM_KEY_PRINTPORTINUSE, FactoryPrinterAddress,
                      pszAddress, SERVICE_ADDRESS_SIZE);
    if (bEmptyIsDefault && pszAddress[0] == '\0')
        snprintf(pszAddress, SERVICE_ADDRESS_SIZE, "%s", FactoryPrinterAddress);
}

BOOL WriteConnectKey(const char* pszWindowsDir, BOOL bConnected) {
    char szWinIni[MAX_PATH];
    if (snprintf(szWinIni, sizeof(szWinIni), "%s\\win.ini", pszWindowsDir) >=
        static_cast<int>(sizeof(szWinIni)))
        return FALSE;
    return WritePrivateProfileStringA(ServiceNetBuild.stmSection.A(), StmKeys[STM_KEY_CONNECT],
                                      bConnected ? "1" : "0", szWinIni);
}

int BuildNetRequest(char* pOut, DWORD cbOut, const char* pRequest, int cbRequest) {
    if (cbRequest < 0 || cbRequest > SERVICE_MAX_REQUEST ||
        static_cast<DWORD>(cbRequest + SERVICE_NET_PREFIX_LEN) > cbOut)
        return -1;
    memcpy(pOut, SERVICE_NET_PREFIX, SERVICE_NET_PREFIX_LEN);
    memcpy(pOut + SERVICE_NET_PREFIX_LEN, pRequest, static_cast<size_t>(cbRequest));
    return cbRequest + SERVICE_NET_PREFIX_LEN;
}
