// RecordPortInUse: the first "VMK731LN Printer" queue with jobs names the
// network printer in use; its port, without the standard TCP/IP monitor's
// "IP_" prefix, becomes win.ini [DRVSTM_VMK731LN] PrintPortInUse.
#include "port_recorder.h"

#include <cctype>
#include <cstring>

#include "shared/winini_names.h"
#include "spool/winspool.h"

BOOL IsDottedIpv4(LPCSTR pszText) {
    if (!pszText) return FALSE;
    const char* p = pszText;
    for (int nPart = 0; nPart < 4; nPart++) {
        if (nPart > 0 && *p++ != '.') return FALSE;
        int nDigits = 0;
        int nValue = 0;
        while (isdigit(static_cast<unsigned char>(*p)) && nDigits < 4) {
            nValue = nValue * 10 + (*p++ - '0');
            nDigits++;
        }
        if (nDigits == 0 || nDigits > 3 || nValue > 255) return FALSE;
    }
    return *p == '\0';
}

BOOL IsAddressPort(LPCSTR pszPort) {
    if (!pszPort) return FALSE;
    if (_strnicmp(pszPort, "IP_", 3) == 0) pszPort += 3;
    return IsDottedIpv4(pszPort);
}

void RecordPortInUse() {
    DWORD cbNeeded = 0;
    DWORD dwCount = 0;
    EnumPrintersA(PRINTER_ENUM_NAME, nullptr, 2, nullptr, 0, &cbNeeded, &dwCount);
    if (cbNeeded == 0) return;
    BYTE* pPrinters = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, cbNeeded));
    if (!pPrinters) return;
    if (!EnumPrintersA(PRINTER_ENUM_NAME, nullptr, 2, pPrinters, cbNeeded, &cbNeeded, &dwCount)) {
        HeapFree(GetProcessHeap(), 0, pPrinters);
        return;
    }
    const auto* pInfo = reinterpret_cast<const PRINTER_INFO_2A*>(pPrinters);
    BOOL bRecorded = FALSE;
    for (DWORD i = 0; i < dwCount && !bRecorded; i++) {
        if (!pInfo[i].pDriverName || strcmp(pInfo[i].pDriverName, "VMK731LN Printer") != 0) continue;
        HANDLE hPrinter = nullptr;
        PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
        if (!OpenPrinterA(pInfo[i].pPrinterName, &hPrinter, &defaults)) continue;

        DWORD dwJobs = 0;
        DWORD cbInfo = 0;
        GetPrinterA(hPrinter, 2, nullptr, 0, &cbInfo);
        BYTE* pPrinter =
            cbInfo ? static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, cbInfo)) : nullptr;
        if (pPrinter && GetPrinterA(hPrinter, 2, pPrinter, cbInfo, &cbInfo)) {
            dwJobs = reinterpret_cast<const PRINTER_INFO_2A*>(pPrinter)->cJobs;
            // The queue is read as the spooler reports it; only its count matters here.
            DWORD cbJobs = 0;
            DWORD dwReturned = 0;
            EnumJobsA(hPrinter, 0, dwJobs, 2, nullptr, 0, &cbJobs, &dwReturned);
            if (cbJobs) {
                BYTE* pJobs = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, cbJobs));
                if (pJobs) {
                    EnumJobsA(hPrinter, 0, dwJobs, 2, pJobs, cbJobs, &cbJobs, &dwReturned);
                    HeapFree(GetProcessHeap(), 0, pJobs);
                }
            }
        }
        if (pPrinter) HeapFree(GetProcessHeap(), 0, pPrinter);

        if (dwJobs != 0 && pInfo[i].pPortName) {
            LPCSTR pszPort = pInfo[i].pPortName;
            // A port of the standard TCP/IP monitor is "IP_" and the address;
            // only that exact prefix is taken off ("ip_..." is recorded whole).
            if (strncmp(pszPort, "IP_", 3) == 0) pszPort += 3;
            // Only an address port is recorded: the service tools connect to
            // it and the network uninstall deletes it.
            if (IsAddressPort(pszPort)) {
                WriteProfileStringA(STM_SECTION_NET, STM_KEY_PRINTPORTINUSE, pszPort);
                bRecorded = TRUE;
            }
        }
        ClosePrinter(hPrinter);
    }
    HeapFree(GetProcessHeap(), 0, pPrinters);
}
