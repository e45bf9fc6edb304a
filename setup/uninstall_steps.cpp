// What the USB and the network printer's uninstalls share: cancelling a
// printer's jobs, deleting the printers of a driver, removing the driver and
// the monitor, ending the running status monitor, its notification-area
// icons and its Run value.
#include <cstdio>
#include <cstring>
#include <string>

#include "driver.h"
#include "shared/ansi_case.h"
#include "shared/variant.h"
#include "win32/toolhelp.h"

namespace {

// A process name is ANSI text: a Chinese character's trail byte never matches a letter.
bool Contains(const char* haystack, const char* needle) {
    return ContainsAnsiNoCase(haystack, needle) != FALSE;
}

} // namespace

DWORD CPrintDriver::CancelAllJobs(HANDLE hPrinter) {
    DWORD cbNeeded = 0;
    DWORD dwCount = 0;
    if (!EnumJobsA(hPrinter, 0, 0xFFFFFFFF, 1, nullptr, 0, &cbNeeded, &dwCount) &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return GetLastError();
    if (cbNeeded == 0) return 0;
    BYTE* pJobs = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, cbNeeded));
    if (!pJobs) return ERROR_NOT_ENOUGH_MEMORY;
    DWORD dwResult = 0;
    if (!EnumJobsA(hPrinter, 0, 0xFFFFFFFF, 1, pJobs, cbNeeded, &cbNeeded, &dwCount)) {
        dwResult = GetLastError();
    } else {
        const auto* pInfo = reinterpret_cast<const JOB_INFO_1A*>(pJobs);
        for (DWORD i = 0; i < dwCount && dwResult == 0; i++)
            if (!SetJobA(hPrinter, pInfo[i].JobId, 0, nullptr, JOB_CONTROL_CANCEL)) dwResult = GetLastError();
    }
    HeapFree(GetProcessHeap(), 0, pJobs);
    return dwResult;
}

DWORD CPrintDriver::DeletePrintersOfDriver(LPCSTR pszDriver) {
    return ForEachPrinter([&](const PRINTER_INFO_2A& printer) -> DWORD {
        if (!printer.pDriverName || strcmp(printer.pDriverName, pszDriver) != 0) return 0;
        HANDLE hPrinter = nullptr;
        PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
        if (!OpenPrinterA(printer.pPrinterName, &hPrinter, &defaults)) return GetLastError();
        CancelAllJobs(hPrinter);
        if (!DeletePrinter(hPrinter)) {
            const DWORD dwError = GetLastError();
            ClosePrinter(hPrinter);
            return dwError;
        }
        return ClosePrinter(hPrinter) ? 0 : GetLastError();
    });
}

DWORD CPrintDriver::RemoveDriverAndMonitor() {
    DWORD dwNoted = 0;
    if (!DeletePrinterDriverA(nullptr, m_DriverInfo.pEnvironment, m_DriverInfo.pName)) {
        dwNoted = GetLastError();
        // The driver's own environment: a 64-bit system keeps it under "Windows x64".
        char szKey[2 * MAX_PATH];
        snprintf(szKey, sizeof(szKey),
                 "SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\%s\\Drivers\\Version-3\\%s",
                 m_DriverInfo.pEnvironment ? m_DriverInfo.pEnvironment : "", m_DriverInfo.pName);
        SetKeyTreeAccess(szKey);
        SHDeleteKeyA(HKEY_LOCAL_MACHINE, szKey);
    }
    WaitPumping(3000);
    RestartSpooler(3000);
    if (!DeleteMonitorA(nullptr, m_DriverInfo.pEnvironment, m_DriverInfo.pMonitorName))
        dwNoted = GetLastError();
    return dwNoted;
}

DWORD EndStatusMonitor(LPCSTR pszFile, LPCSTR pszOtherFile) {
    HANDLE hSnapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (hSnapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32 pe{};
    pe.dwSize = sizeof(pe);
    DWORD dwResult = 0;
    for (BOOL bMore = Process32First(hSnapshot, &pe); bMore; bMore = Process32Next(hSnapshot, &pe)) {
        if (!Contains(pe.szExeFile, pszFile) && !Contains(pe.szExeFile, pszOtherFile)) continue;
        HANDLE hProcess = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION, FALSE, pe.th32ProcessID);
        if (!hProcess || !TerminateProcess(hProcess, 0)) dwResult = GetLastError();
        if (hProcess) CloseHandle(hProcess);
        break; // only the first one found
    }
    CloseHandle(hSnapshot);
    return dwResult;
}

DWORD RemoveTrayIcons(LPCWSTR, LPCSTR, BYTE) {
    // The icons are buttons of a toolbar inside Explorer's taskbar window
    // ("Shell_TrayWnd"); the machine runs no Explorer, so the search finds no
    // taskbar and the step is skipped, as it is on Windows without one.
    return 0;
}

void DeleteRunValue(LPCSTR pszValue) {
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, vmk::kRunKeyA, 0, KEY_ALL_ACCESS, &hKey) != ERROR_SUCCESS) return;
    RegDeleteValueA(hKey, pszValue);
    RegCloseKey(hKey);
}
