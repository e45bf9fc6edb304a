// Print monitors: AddMonitor records a monitor whose DLL lies in the system
// folder, DeleteMonitor removes one no driver names.
#include <filesystem>
#include <system_error>

#include "machine/machine.h"
#include "spool/spool_store.h"
#include "spool/spool_system.h"
#include "spool/spool_win32.h"
#include "spool/winspool.h"
#include "win32/convert.h"
#include "win32/paths.h"

using namespace vmk::spool;
namespace fs = std::filesystem;

namespace {

// Sets the thread's last error and gives FALSE, so each refusal below is one return, and the
// caller reads the Win32 code through GetLastError.
BOOL Failed(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// The monitor's environment is the machine's own (none: the same).
bool OwnEnvironment(const std::u16string* env) {
    // A null environment counts as the machine's own. A given one is narrowed and compared with
    // the native environment's name through NameEquals, which ignores case only for ASCII letters.
    return !env || store::NameEquals(store::Narrow(*env), sys::NativeEnvironment().name);
}

BOOL Add(const std::u16string* server, DWORD level, const std::u16string* name, const std::u16string* env,
         const std::u16string* dll) {
    store::EnsureResetRegistered();
    // The checks run in this order: the failure that store::TakeFailure hands out for AddMonitor,
    // the spooler being unavailable, then the admin check on the server. All three come before the
    // level or any argument is examined.
    if (auto e = store::TakeFailure(Call::AddMonitor)) return Failed(*e);
    if (DWORD e = sys::Unavailable()) return Failed(e);
    if (DWORD e = sys::AdminRefusal(server)) return Failed(e);
    // Only a level 2 record carries the name, environment and DLL that the checks below use.
    if (level != 2) return Failed(ERROR_INVALID_LEVEL);
    // The DLL is a file of the system folder: a bare name.
    if (!name || name->empty() || name->size() > store::kMaxPrinterName || !dll ||
        !vmk::win32::IsBareFileName(store::Narrow(*dll)))
        return Failed(ERROR_INVALID_PARAMETER);
    if (!OwnEnvironment(env)) return Failed(ERROR_INVALID_ENVIRONMENT);
    const Monitor m{store::Narrow(*name), store::Narrow(*dll)};
    // The test runs on the narrowed UTF-8 text. A backslash byte there can only come from a
    // backslash character, because multi-byte UTF-8 sequences use only bytes of 0x80 and above.
    if (m.name.find('\\') != std::string::npos) return Failed(ERROR_INVALID_PARAMETER);
    // Duplicates are refused before the file check, so an installed monitor reports
    // ERROR_PRINT_MONITOR_ALREADY_INSTALLED even when its DLL is gone.
    if (sys::FindMonitor(m.name)) return Failed(ERROR_PRINT_MONITOR_ALREADY_INSTALLED);
    // The spooler loads the monitor from its own (the machine's native) system folder.
    std::error_code ec;
    // For example, a dll of "x.dll" maps "C:\Windows\System32\x.dll" into the host file system.
    // Passing ec keeps a lookup error from throwing, so a missing file, a directory or an error
    // all give ERROR_MOD_NOT_FOUND.
    if (!fs::is_regular_file(vmk::machine::MapWindowsPath("C:\\Windows\\System32\\" + m.dll), ec))
        return Failed(ERROR_MOD_NOT_FOUND);
    // This is the only step that writes anything; its nonzero error code goes back to the caller
    // unchanged.
    if (DWORD e = sys::WriteMonitor(m)) return Failed(e);
    return TRUE;
}

BOOL Delete(const std::u16string* server, const std::u16string* env, const std::u16string& name) {
    store::EnsureResetRegistered();
    if (auto e = store::TakeFailure(Call::DeleteMonitor)) return Failed(*e);
    if (DWORD e = sys::Unavailable()) return Failed(e);
    if (DWORD e = sys::AdminRefusal(server)) return Failed(e);
    if (!OwnEnvironment(env)) return Failed(ERROR_INVALID_ENVIRONMENT);
    const std::string monitor = store::Narrow(name);
    // An empty name skips the lookup and fails as an unknown monitor. A null pMonitorName arrives
    // this way too, because the wrappers pass values[2], which then stays empty.
    const auto m = monitor.empty() ? std::nullopt : sys::FindMonitor(monitor);
    if (!m) return Failed(ERROR_UNKNOWN_PRINT_MONITOR);
    // FindDrivers is called with two empty arguments, and each driver it returns is checked. A
    // driver that names this monitor (compared case-insensitively) keeps it installed.
    for (const auto& d : sys::FindDrivers("", ""))
        if (store::NameEquals(d.monitor, m->name)) return Failed(ERROR_PRINT_MONITOR_IN_USE);
    // The key tree is built from the stored monitor name, not from the caller's spelling of it.
    if (DWORD e = sys::DeleteKeyTree(sys::MonitorKey(m->name))) return Failed(e);
    return TRUE;
}

// Optional texts: null stays null.
struct Texts {
    // values owns the converted texts, and ptr points into it only for texts that were given, so a
    // null argument stays distinguishable from an empty one. A copy of a Texts would keep pointers
    // into the original's values.
    std::u16string values[4];
    const std::u16string* ptr[4] = {};
    // i selects slot 0 to 3 and is not range-checked. A null s leaves both values[i] and ptr[i]
    // untouched.
    template <typename Ch> void Set(int i, const Ch* s) {
        if (!s) return;
        // ANSI text is converted with AnsiToWide. Wide text is read for at most kMaxText+1 units,
        // so a longer text is cut at that length.
        if constexpr (sizeof(Ch) == 1)
            values[i] = vmk::win32::AnsiToWide(s);
        else
            values[i] = store::ReadWide(s, store::kMaxText + 1);
        ptr[i] = &values[i];
    }
};

// AddMonitorA and AddMonitorW: the record's texts in either character set.
template <class Info, class Ch> BOOL AddOf(Ch* pName, DWORD Level, LPBYTE pMonitors) {
    Texts t;
    t.Set(0, pName);
    // The buffer is read as the A or W MONITOR_INFO_2 record, and its fields are touched only at
    // level 2, so a record of another level is never read.
    const auto* info = reinterpret_cast<const Info*>(pMonitors);
    if (info && Level == 2) {
        t.Set(1, info->pName);
        t.Set(2, info->pEnvironment);
        t.Set(3, info->pDLLName);
    }
    // With no record, the level is forced to 2, so Add fails on the missing name with
    // ERROR_INVALID_PARAMETER rather than ERROR_INVALID_LEVEL. With a record, the caller's level
    // is passed on and checked in Add.
    return Add(t.ptr[0], info ? Level : 2, t.ptr[1], t.ptr[2], t.ptr[3]);
}

} // namespace

extern "C" {

BOOL AddMonitorW(LPWSTR pName, DWORD Level, LPBYTE pMonitors) {
    return AddOf<MONITOR_INFO_2W>(pName, Level, pMonitors);
}

BOOL AddMonitorA(LPSTR pName, DWORD Level, LPBYTE pMonitors) {
    return AddOf<MONITOR_INFO_2A>(pName, Level, pMonitors);
}

BOOL DeleteMonitorW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pMonitorName) {
    Texts t;
    t.Set(0, pName);
    t.Set(1, pEnvironment);
    t.Set(2, pMonitorName);
    // values[2] is passed rather than ptr[2]: a null monitor name becomes an empty string, which
    // Delete refuses as an unknown monitor.
    return Delete(t.ptr[0], t.ptr[1], t.values[2]);
}

BOOL DeleteMonitorA(LPSTR pName, LPSTR pEnvironment, LPSTR pMonitorName) {
    Texts t;
    t.Set(0, pName);
    t.Set(1, pEnvironment);
    t.Set(2, pMonitorName);
    return Delete(t.ptr[0], t.ptr[1], t.values[2]);
}

} // extern "C"
