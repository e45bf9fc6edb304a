// Starting and stopping a Windows service (the spooler) and waiting until it
// has reached the wanted state: the start wait keeps the wizard's messages
// flowing, the stop waits sleep for the service's wait hint.
#include "driver.h"

namespace {

// Every stop wait gives up once 30 s have passed since the calling function began.
constexpr DWORD kStopBudgetMs = 30000;

BOOL QueryStatus(SC_HANDLE hService, SERVICE_STATUS_PROCESS* pStatus) {
    DWORD cbNeeded = 0;
    return QueryServiceStatusEx(hService, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(pStatus),
                                sizeof(*pStatus), &cbNeeded);
}

} // namespace

// Failing to open the manager or the service returns silently. The service is set to start
// automatically, and the result of that change is not checked.
void CDriver::StartServiceAndWait(LPCSTR pszServiceName) {
    SC_HANDLE hManager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!hManager) return;
    SC_HANDLE hService = OpenServiceA(hManager, pszServiceName, SERVICE_ALL_ACCESS);
    if (!hService) {
        CloseServiceHandle(hManager);
        return;
    }
    ChangeServiceConfigA(hService, SERVICE_NO_CHANGE, SERVICE_AUTO_START, SERVICE_NO_CHANGE, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr);
    SERVICE_STATUS_PROCESS ssp = {};
    // A service that runs already refuses the start: nothing to wait for.
    if (StartServiceA(hService, 0, nullptr) && QueryStatus(hService, &ssp)) {
        DWORD dwStartTick = GetTickCount();
        DWORD dwOldCheckPoint = ssp.dwCheckPoint;
        while (ssp.dwCurrentState == SERVICE_START_PENDING) {
            // The wait is a tenth of the hint, kept between 1 s and 10 s. A 30000 ms hint waits
            // 3000 ms, a 2000 ms hint waits 1000 ms, and a 200000 ms hint waits 10000 ms.
            DWORD dwWaitTime = ssp.dwWaitHint / 10;
            if (dwWaitTime < 1000)
                dwWaitTime = 1000;
            else if (dwWaitTime > 10000)
                dwWaitTime = 10000;
            WaitPumping(dwWaitTime);
            if (!QueryStatus(hService, &ssp)) break;
            // Any check-point advance restarts the timer. Unsigned tick arithmetic keeps the
            // difference right when GetTickCount wraps.
            if (ssp.dwCheckPoint > dwOldCheckPoint) {
                dwStartTick = GetTickCount();
                dwOldCheckPoint = ssp.dwCheckPoint;
            } else if (GetTickCount() - dwStartTick > ssp.dwWaitHint) {
                break; // the check point stopped moving for longer than a wait hint
            }
        }
    }
    CloseServiceHandle(hService);
    CloseServiceHandle(hManager);
}

void CDriver::StopServiceAndWait(LPCSTR pszServiceName) {
    const DWORD dwStartTime = GetTickCount();
    SC_HANDLE hManager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!hManager) return;
    // The service handle gets only stop, query and dependent-enumeration rights, which is all this
    // function and StopDependentServices use.
    SC_HANDLE hService = OpenServiceA(hManager, pszServiceName,
                                      SERVICE_STOP | SERVICE_QUERY_STATUS | SERVICE_ENUMERATE_DEPENDENTS);
    if (!hService) {
        CloseServiceHandle(hManager);
        return;
    }
    auto done = [&] {
        CloseServiceHandle(hService);
        CloseServiceHandle(hManager);
    };
    SERVICE_STATUS_PROCESS ssp = {};
    if (!QueryStatus(hService, &ssp) || ssp.dwCurrentState == SERVICE_STOPPED) return done();
    // A stop already under way is waited out instead of sending another. If the service leaves
    // STOP_PENDING without stopping, the code falls through to a fresh stop.
    while (ssp.dwCurrentState == SERVICE_STOP_PENDING) {
        Sleep(ssp.dwWaitHint);
        if (!QueryStatus(hService, &ssp) || ssp.dwCurrentState == SERVICE_STOPPED ||
            GetTickCount() - dwStartTime > kStopBudgetMs)
            return done();
    }
    // The service control manager refuses to stop a service whose dependents are still active.
    // This result is ignored; a refused stop ends the function in the next step.
    StopDependentServices(hManager, hService);
    SERVICE_STATUS status = {};
    if (!ControlService(hService, SERVICE_CONTROL_STOP, &status)) return done();
    // The loop is seeded with the state and wait hint that the stop reply returned.
    ssp.dwCurrentState = status.dwCurrentState;
    ssp.dwWaitHint = status.dwWaitHint;
    while (ssp.dwCurrentState != SERVICE_STOPPED) {
        Sleep(ssp.dwWaitHint);
        if (!QueryStatus(hService, &ssp) || ssp.dwCurrentState == SERVICE_STOPPED ||
            GetTickCount() - dwStartTime > kStopBudgetMs)
            break;
    }
    done();
}

void CDriver::RestartSpooler(DWORD dwPauseMs) {
    StopServiceAndWait(SPOOLER_SERVICE);
    // The pause pumps messages so the wizard keeps responding between the stop and the start.
    WaitPumping(dwPauseMs);
    StartServiceAndWait(SPOOLER_SERVICE);
}

BOOL CDriver::StopDependentServices(SC_HANDLE hManager, SC_HANDLE hService) {
    const DWORD dwStartTime = GetTickCount();
    DWORD cbNeeded = 0;
    DWORD dwCount = 0;
    // The first call passes no buffer to learn the size needed. Success there means there are no
    // active dependents, and any error other than ERROR_MORE_DATA fails.
    if (EnumDependentServicesA(hService, SERVICE_ACTIVE, nullptr, 0, &cbNeeded, &dwCount)) return TRUE;
    if (GetLastError() != ERROR_MORE_DATA) return FALSE;
    auto* pDependencies =
        static_cast<LPENUM_SERVICE_STATUSA>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, cbNeeded));
    if (!pDependencies) return FALSE;
    BOOL bResult =
        EnumDependentServicesA(hService, SERVICE_ACTIVE, pDependencies, cbNeeded, &cbNeeded, &dwCount);
    // The loop stops at the first failure, so later dependents are not tried. The heap block is
    // freed on every path after allocation.
    for (DWORD i = 0; bResult && i < dwCount; i++) {
        SC_HANDLE hDep =
            OpenServiceA(hManager, pDependencies[i].lpServiceName, SERVICE_STOP | SERVICE_QUERY_STATUS);
        if (!hDep) {
            bResult = FALSE;
            break;
        }
        SERVICE_STATUS status = {};
        // A refused stop clears bResult, which skips the wait and ends the loop once the handle is
        // closed.
        if (!ControlService(hDep, SERVICE_CONTROL_STOP, &status)) bResult = FALSE;
        SERVICE_STATUS_PROCESS ssp = {};
        ssp.dwCurrentState = status.dwCurrentState;
        ssp.dwWaitHint = status.dwWaitHint;
        while (bResult && ssp.dwCurrentState != SERVICE_STOPPED) {
            Sleep(ssp.dwWaitHint);
            if (!QueryStatus(hDep, &ssp))
                bResult = FALSE;
            else if (ssp.dwCurrentState != SERVICE_STOPPED && GetTickCount() - dwStartTime > kStopBudgetMs)
                bResult = FALSE;
        }
        CloseServiceHandle(hDep);
    }
    HeapFree(GetProcessHeap(), 0, pDependencies);
    return bResult;
}
