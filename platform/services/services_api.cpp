// The service control manager's functions over the machine's service table:
// manager and service handles with their access rights, status queries,
// start, stop, configuration and the dependents.
#include <cctype>
#include <cstring>
#include <memory>
#include <string>

#include "services/services_store.h"
#include "services/winsvc.h"
#include "win32/handles.h"
#include "win32/lasterror.h"

namespace {

using vmk::services::Service;
using vmk::services::store::Record;

// Created by OpenSCManagerA with the requested access stored exactly as passed.
class ManagerHandle : public vmk::win32::HandleObject {
public:
    explicit ManagerHandle(DWORD access) : access(access) {}
    DWORD access;
};

// Refers to its service by the name stored in the table, not by a pointer, so every call looks the
// service up again and meets a removed service as ERROR_SERVICE_MARKED_FOR_DELETE. access holds
// the rights asked for at open, and Open checks them on each call.
class ServiceHandle : public vmk::win32::HandleObject {
public:
    ServiceHandle(std::string name, DWORD access) : name(std::move(name)), access(access) {}
    std::string name;
    DWORD access;
};

// A process id per running service, for SERVICE_STATUS_PROCESS.
DWORD FakePid(const std::string& name) {
    // Hashes the lower-cased name, so any casing gives the same id, then maps it to 1000..20996 in
    // steps of 4: h % 5000 of 0 gives 1000, of 4999 gives 1000 + 19996.
    DWORD h = 2166136261u;
    for (char c : name)
        h = (h ^ static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)))) * 16777619u;
    return 1000 + (h % 5000) * 4;
}

// Sets the last error and returns FALSE so an API can fail in one return statement.
BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

void FillStatus(const Service& s, SERVICE_STATUS* st) {
    // The structure is zeroed first so fields not set below read 0. Only a running service accepts
    // stop and shutdown, and ControlService refuses controls in pending states to match. The wait
    // hint shows only while pending.
    std::memset(st, 0, sizeof(*st));
    st->dwServiceType = s.type;
    st->dwCurrentState = s.state;
    st->dwControlsAccepted = s.state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    st->dwCheckPoint = s.checkPoint;
    const bool pending = s.state == SERVICE_START_PENDING || s.state == SERVICE_STOP_PENDING;
    st->dwWaitHint = pending ? s.behaviour.waitHint : 0;
}

// The service behind a handle with the right, or null with the last error set.
std::shared_ptr<ServiceHandle> Open(SC_HANDLE h, DWORD right) {
    // A manager handle, a closed handle or any other kind fails with ERROR_INVALID_HANDLE. Every
    // bit of right must be among the rights asked for at open: a handle opened with
    // SERVICE_QUERY_STATUS that asks for SERVICE_STOP gets ERROR_ACCESS_DENIED.
    auto s = vmk::win32::LookupHandle<ServiceHandle>(reinterpret_cast<HANDLE>(h));
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if ((s->access & right) != right) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return s;
}

// Services that depend on name, directly or not, deepest first (the order
// they are stopped in).
void Dependents(const std::vector<Record>& table, const std::string& name, std::vector<const Service*>* out) {
    // Each record listing name as a dependency (case-insensitively) has its own dependents
    // collected before it is added itself. With Fax depending on Spooler and FaxExt on Fax, asking
    // for Spooler gives FaxExt, then Fax.
    for (const auto& r : table) {
        bool depends = false;
        for (const auto& d : r.service.dependsOn) depends |= vmk::services::store::NameEquals(d, name);
        if (!depends) continue;
        bool seen = false;
        for (const Service* o : *out) seen |= o == &r.service;
        if (seen) continue;
        Dependents(table, r.service.name, out);
        // The recursion may already have added this record through another chain, so it is
        // searched for again to keep each service in the list once.
        bool added = false;
        for (const Service* o : *out) added |= o == &r.service;
        if (!added) out->push_back(&r.service);
    }
}

// Starts a stopped service (and its stopped dependencies, at once). An error, or 0.
DWORD StartRecord(std::vector<Record>& table, Record& r, int depth) {
    Service& s = r.service;
    // depth is 0 for the service asked for. A service that is running or pending is an error only
    // there; as a dependency it is left alone and counts as success.
    if (s.state != SERVICE_STOPPED) return depth == 0 ? ERROR_SERVICE_ALREADY_RUNNING : 0;
    if (s.startType == SERVICE_DISABLED)
        return depth == 0 ? ERROR_SERVICE_DISABLED : ERROR_SERVICE_DEPENDENCY_FAIL;
    // This bounds the recursion even when dependencies form a loop, because a dependency's state
    // changes only after its recursive call returns.
    if (depth > 16) return ERROR_SERVICE_DEPENDENCY_FAIL;
    for (const auto& d : s.dependsOn) {
        Record* dep = vmk::services::store::Find(table, d);
        if (!dep) return ERROR_SERVICE_DEPENDENCY_FAIL;
        if (dep->service.state == SERVICE_RUNNING || dep->service.state == SERVICE_START_PENDING) continue;
        if (StartRecord(table, *dep, depth + 1) != 0) return ERROR_SERVICE_DEPENDENCY_FAIL;
        // The recursive call left the dependency START_PENDING. Forcing RUNNING lets this service
        // start now instead of waiting out the dependency's startMs.
        dep->service.state = SERVICE_RUNNING; // a dependency is taken to be up before this one starts
    }
    // This check runs after the dependencies were changed. A non-zero result makes the caller's
    // callback return false, so Update writes none of those changes.
    if (s.behaviour.startError) return depth == 0 ? s.behaviour.startError : ERROR_SERVICE_DEPENDENCY_FAIL;
    // Only a start that goes ahead is counted. Settle at the same instant sees 0 ms spent, so a
    // startMs of 0 reaches RUNNING at once; otherwise the check point becomes 1.
    r.counters.starts++;
    s.state = SERVICE_START_PENDING;
    r.since = vmk::services::store::NowMs();
    vmk::services::store::Settle(r, r.since);
    return 0;
}

} // namespace

extern "C" {

SC_HANDLE WINAPI OpenSCManagerA(LPCSTR lpMachineName, LPCSTR lpDatabaseName, DWORD dwDesiredAccess) {
    // Null and the empty string both mean this machine.
    if (lpMachineName && lpMachineName[0]) {
        SetLastError(1722); // RPC_S_SERVER_UNAVAILABLE: only this machine is reachable
        return nullptr;
    }
    // A null database name is accepted as the default.
    if (lpDatabaseName && std::strcmp(lpDatabaseName, "ServicesActive") != 0) {
        SetLastError(1065); // ERROR_DATABASE_DOES_NOT_EXIST
        return nullptr;
    }
    return reinterpret_cast<SC_HANDLE>(
        vmk::win32::RegisterHandle(std::make_shared<ManagerHandle>(dwDesiredAccess)));
}

SC_HANDLE WINAPI OpenServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, DWORD dwDesiredAccess) {
    // No access check happens here; Open checks the rights on each later call. The handle keeps
    // the table's spelling, so opening "spooler" gives a handle named Spooler.
    if (!vmk::win32::LookupHandle<ManagerHandle>(reinterpret_cast<HANDLE>(hSCManager))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!lpServiceName || !lpServiceName[0]) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    auto table = vmk::services::store::Load();
    Record* r = vmk::services::store::Find(table, lpServiceName);
    if (!r) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    return reinterpret_cast<SC_HANDLE>(
        vmk::win32::RegisterHandle(std::make_shared<ServiceHandle>(r->service.name, dwDesiredAccess)));
}

BOOL WINAPI CloseServiceHandle(SC_HANDLE hSCObject) {
    auto h = reinterpret_cast<HANDLE>(hSCObject);
    auto obj = vmk::win32::LookupHandleObject(h);
    // Only manager and service handles are closed. Null or a handle of any other kind fails
    // without being closed.
    if (!std::dynamic_pointer_cast<ManagerHandle>(obj) && !std::dynamic_pointer_cast<ServiceHandle>(obj))
        return Fail(ERROR_INVALID_HANDLE);
    return CloseHandle(h);
}

BOOL WINAPI QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus) {
    auto h = Open(hService, SERVICE_QUERY_STATUS);
    if (!h) return FALSE;
    if (!lpServiceStatus) return Fail(ERROR_INVALID_PARAMETER);
    // RemoveService can drop the service after the handle was opened.
    auto s = vmk::services::FindService(h->name);
    if (!s) return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    FillStatus(*s, lpServiceStatus);
    return TRUE;
}

BOOL WINAPI QueryServiceStatusEx(SC_HANDLE hService, DWORD InfoLevel, LPBYTE lpBuffer, DWORD cbBufSize,
                                 LPDWORD pcbBytesNeeded) {
    auto h = Open(hService, SERVICE_QUERY_STATUS);
    if (!h) return FALSE;
    if (InfoLevel != SC_STATUS_PROCESS_INFO) return Fail(ERROR_INVALID_LEVEL);
    if (!pcbBytesNeeded) return Fail(ERROR_INVALID_PARAMETER);
    *pcbBytesNeeded = sizeof(SERVICE_STATUS_PROCESS);
    if (cbBufSize < sizeof(SERVICE_STATUS_PROCESS) || !lpBuffer) return Fail(ERROR_INSUFFICIENT_BUFFER);
    auto s = vmk::services::FindService(h->name);
    if (!s) return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    SERVICE_STATUS st;
    FillStatus(*s, &st);
    SERVICE_STATUS_PROCESS p{};
    // SERVICE_STATUS_PROCESS begins with the fields of SERVICE_STATUS, so the filled status is
    // copied over its head. A stopped service reports process id 0.
    std::memcpy(&p, &st, sizeof st);
    p.dwProcessId = s->state == SERVICE_STOPPED ? 0 : FakePid(s->name);
    std::memcpy(lpBuffer, &p, sizeof p);
    return TRUE;
}

BOOL WINAPI ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus) {
    // Rights are checked before the control, so a handle without SERVICE_PAUSE_CONTINUE sending
    // pause gets ERROR_ACCESS_DENIED rather than ERROR_INVALID_SERVICE_CONTROL.
    const DWORD right = dwControl == SERVICE_CONTROL_STOP          ? SERVICE_STOP
                        : dwControl == SERVICE_CONTROL_INTERROGATE ? SERVICE_INTERROGATE
                                                                   : SERVICE_PAUSE_CONTINUE;
    auto h = Open(hService, right);
    if (!h) return FALSE;
    if (!lpServiceStatus) return Fail(ERROR_INVALID_PARAMETER);
    if (dwControl != SERVICE_CONTROL_STOP && dwControl != SERVICE_CONTROL_INTERROGATE)
        return Fail(ERROR_INVALID_SERVICE_CONTROL);
    DWORD error = 0;
    Service result;
    // The check and the change run inside one locked read-modify-write, so two callers stopping at
    // once cannot both see RUNNING.
    const bool written = vmk::services::store::Update(
        [&](std::vector<Record>& table) {
            Record* r = vmk::services::store::Find(table, h->name);
            if (!r) {
                error = ERROR_SERVICE_MARKED_FOR_DELETE;
                return false;
            }
            Service& s = r->service;
            // The status before any change is kept so that a refused control still fills
            // lpServiceStatus with the current state.
            result = s;
            if (s.state == SERVICE_STOPPED) {
                error = ERROR_SERVICE_NOT_ACTIVE;
                return false;
            }
            // Interrogate only reads and returns false so nothing is written. For that reason a
            // false from Update counts as a locked table only for a stop.
            if (dwControl == SERVICE_CONTROL_INTERROGATE) return false;
            if (s.state != SERVICE_RUNNING) {
                error = ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
                return false;
            }
            std::vector<const Service*> dependents;
            // Every dependent not fully stopped blocks the stop, including a pending one.
            // Dependents are never stopped along with it.
            Dependents(table, s.name, &dependents);
            for (const Service* d : dependents)
                if (d->state != SERVICE_STOPPED) {
                    error = ERROR_DEPENDENT_SERVICES_RUNNING;
                    return false;
                }
            if (s.behaviour.stopError) {
                error = s.behaviour.stopError;
                return false;
            }
            // Settle at the same instant moves a stopMs of 0 straight to STOPPED and otherwise
            // sets check point 1. result is copied again so the caller sees the new state.
            r->counters.stops++;
            s.state = SERVICE_STOP_PENDING;
            r->since = vmk::services::store::NowMs();
            vmk::services::store::Settle(*r, r->since);
            result = s;
            return true;
        },
        nullptr);
    FillStatus(result, lpServiceStatus);
    if (error) return Fail(error);
    if (!written && dwControl == SERVICE_CONTROL_STOP) return Fail(ERROR_SERVICE_DATABASE_LOCKED);
    return TRUE;
}

// The argument count and vector are ignored. A failed start makes the callback return false, so
// dependencies started on the way are not written.
BOOL WINAPI StartServiceA(SC_HANDLE hService, DWORD, LPCSTR*) {
    auto h = Open(hService, SERVICE_START);
    if (!h) return FALSE;
    DWORD error = 0;
    const bool written = vmk::services::store::Update(
        [&](std::vector<Record>& table) {
            Record* r = vmk::services::store::Find(table, h->name);
            error = r ? StartRecord(table, *r, 0) : ERROR_SERVICE_MARKED_FOR_DELETE;
            return error == 0;
        },
        nullptr);
    if (error) return Fail(error);
    if (!written) return Fail(ERROR_SERVICE_DATABASE_LOCKED);
    return TRUE;
}

BOOL WINAPI ChangeServiceConfigA(SC_HANDLE hService, DWORD, DWORD dwStartType, DWORD, LPCSTR, LPCSTR, LPDWORD,
                                 LPCSTR, LPCSTR, LPCSTR, LPCSTR lpDisplayName) {
    auto h = Open(hService, SERVICE_CHANGE_CONFIG);
    if (!h) return FALSE;
    // Only the start type and the display name are applied; the other arguments are ignored. A
    // null display name leaves the name as it is.
    if (dwStartType != SERVICE_NO_CHANGE && dwStartType > SERVICE_DISABLED)
        return Fail(ERROR_INVALID_PARAMETER);
    DWORD error = 0;
    const bool written = vmk::services::store::Update(
        [&](std::vector<Record>& table) {
            Record* r = vmk::services::store::Find(table, h->name);
            if (!r) {
                error = ERROR_SERVICE_MARKED_FOR_DELETE;
                return false;
            }
            if (dwStartType != SERVICE_NO_CHANGE) r->service.startType = dwStartType;
            if (lpDisplayName) r->service.displayName = lpDisplayName;
            return true;
        },
        nullptr);
    if (error) return Fail(error);
    if (!written) return Fail(ERROR_SERVICE_DATABASE_LOCKED);
    return TRUE;
}

BOOL WINAPI EnumDependentServicesA(SC_HANDLE hService, DWORD dwServiceState,
                                   LPENUM_SERVICE_STATUSA lpServices, DWORD cbBufSize, LPDWORD pcbBytesNeeded,
                                   LPDWORD lpServicesReturned) {
    auto h = Open(hService, SERVICE_ENUMERATE_DEPENDENTS);
    if (!h) return FALSE;
    if (!pcbBytesNeeded || !lpServicesReturned) return Fail(ERROR_INVALID_PARAMETER);
    // Active means any state except STOPPED, so a pending dependent is listed under
    // SERVICE_ACTIVE.
    if (dwServiceState < SERVICE_ACTIVE || dwServiceState > SERVICE_STATE_ALL)
        return Fail(ERROR_INVALID_PARAMETER);
    const auto table = vmk::services::store::Load();
    std::vector<const Service*> all, chosen;
    Dependents(table, h->name, &all);
    for (const Service* s : all) {
        const bool active = s->state != SERVICE_STOPPED;
        if ((active && (dwServiceState & SERVICE_ACTIVE)) || (!active && (dwServiceState & SERVICE_INACTIVE)))
            chosen.push_back(s);
    }
    // Already in stop order: the deepest dependent first.
    DWORD needed = static_cast<DWORD>(chosen.size() * sizeof(ENUM_SERVICE_STATUSA));
    // The structures come first, followed by each name and display name with its terminator.
    // Fax/Fax and FaxExt/Fax Extension need two structures plus 4+4+7+14 = 29 bytes.
    for (const Service* s : chosen)
        needed += static_cast<DWORD>(s->name.size() + 1 + s->displayName.size() + 1);
    *lpServicesReturned = 0;
    // When nothing is chosen, needed is 0, so a null buffer of size 0 succeeds with a count of 0.
    if (needed > cbBufSize || (needed && !lpServices)) {
        *pcbBytesNeeded = needed;
        return Fail(ERROR_MORE_DATA);
    }
    *pcbBytesNeeded = 0;
    auto* base = reinterpret_cast<char*>(lpServices);
    // The name pointers point into the caller's buffer just after the structures.
    char* text = base + chosen.size() * sizeof(ENUM_SERVICE_STATUSA);
    for (size_t i = 0; i < chosen.size(); ++i) {
        ENUM_SERVICE_STATUSA& e = lpServices[i];
        std::memcpy(text, chosen[i]->name.c_str(), chosen[i]->name.size() + 1);
        e.lpServiceName = text;
        text += chosen[i]->name.size() + 1;
        std::memcpy(text, chosen[i]->displayName.c_str(), chosen[i]->displayName.size() + 1);
        e.lpDisplayName = text;
        text += chosen[i]->displayName.size() + 1;
        FillStatus(*chosen[i], &e.ServiceStatus);
    }
    *lpServicesReturned = static_cast<DWORD>(chosen.size());
    return TRUE;
}
}
