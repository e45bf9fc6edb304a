// Computer and user name, time and ticks through the machine clock, process
// and thread ids, command line, module file names and the environment.
#include "win32/sysinfo.h"

#include <cstdlib>
#include <dlfcn.h>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

#include "machine/machine.h"
#include "win32/convert.h"
#include "win32/identity.h"
#include "win32/lasterror.h"
#include "win32/paths.h"
#include "win32/strings.h"
#include "win32/testsupport.h"
#include "win32/winver.h"

namespace vmk::win32 {
namespace {

// Implements Win32 identity, time, process, command-line, module and environment calls. A lazily
// built Identity, guarded by its own mutex, holds the names, injected name failures, command-line
// and module overrides, registered module paths and the cached command-line buffers. Setters in
// vmk::win32 change it, and a machine reset restores the defaults. Text is kept as UTF-8 and
// converted per A or W entry point. CopyName, CopyModule and CopyEnv then copy it out under the
// respective Windows buffer-size rules. Time and ticks come from the machine clock, and the
// environment is the process's own.
constexpr const char* kDefaultComputer = "VMK-PC";
constexpr const char* kDefaultUser = "user";

struct Identity {
    std::mutex m;
    std::string computer = kDefaultComputer;
    std::string user = kDefaultUser;
    // Nonzero makes the computer-name calls fail with this error; userError does the same for the
    // user name.
    DWORD computerError = 0;
    DWORD userError = 0;
    std::string commandLine; // empty: from /proc
    std::string moduleFile;  // empty: from /proc
    // Explicit module paths, consulted before the loader. The reset hook leaves them in place.
    std::map<HMODULE, std::string> modules;
    // Buffers behind GetCommandLineA/W, stable until the command line changes.
    std::string cmdA;
    std::u16string cmdW;
    // False forces cmdA and cmdW to be rebuilt on the next GetCommandLine call.
    bool cmdValid = false;
};
// Function-local static, built on first use; C++ makes that first construction thread-safe.
Identity& Id() {
    static Identity id;
    return id;
}

// Restores defaults and invalidates the command-line cache. Registered modules are kept.
const bool g_registered = [] {
    machine::RegisterReset([] {
        Identity& id = Id();
        std::lock_guard<std::mutex> lock(id.m);
        id.computer = kDefaultComputer;
        id.user = kDefaultUser;
        id.computerError = 0;
        id.userError = 0;
        id.commandLine.clear();
        id.moduleFile.clear();
        id.cmdValid = false;
    });
    return true;
}();

// The Windows path of the running program: inside the machine when it runs
// from there, else under C:\Windows\System32 by its file name.
std::string ProgramWinPath() {
    char buf[4096];
    // readlink does not terminate the buffer, so n is used as the length, and one byte is left
    // spare.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return "C:\\Windows\\System32\\program.exe";
    const std::filesystem::path exe(std::string(buf, static_cast<size_t>(n)));
    // Example: an executable outside the machine, such as /usr/bin/foo, gets
    // C:\Windows\System32\foo.
    std::string win = UnmapPath(exe);
    if (!win.empty()) return win;
    return "C:\\Windows\\System32\\" + exe.filename().string();
}

// Rebuilds the Windows command line from the NUL-separated /proc/self/cmdline. argv[0] is replaced
// by the quoted program path. Each later argument is appended after a space, quoted when empty or
// containing a space or tab. Example: a, "b c" and "" give "<path>" a "b c" "".
std::string DefaultCommandLine() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string out = "\"" + ProgramWinPath() + "\"";
    size_t pos = all.find('\0');
    // No separator means there are no arguments after argv[0].
    if (pos == std::string::npos) return out;
    ++pos;
    while (pos < all.size()) {
        size_t end = all.find('\0', pos);
        // The last argument may lack a trailing NUL.
        if (end == std::string::npos) end = all.size();
        const std::string arg = all.substr(pos, end - pos);
        out += ' ';
        if (arg.find_first_of(" \t") != std::string::npos || arg.empty())
            out += "\"" + arg + "\"";
        else
            out += arg;
        pos = end + 1;
    }
    return out;
}

// Copies a name with the GetComputerName size protocol.
template <class Ch>
BOOL CopyName(const std::basic_string<Ch>& name, Ch* buffer, DWORD* size, bool countTerminator,
              DWORD tooSmall) {
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Example: "VMK-PC" needs 7. With *size 6 the call fails and sets *size to 7. With 7 it
    // succeeds and sets *size to 6, or to 7 when countTerminator is true.
    const DWORD needed = static_cast<DWORD>(name.size() + 1);
    // A null buffer acts as a size query.
    if (!buffer || *size < needed) {
        *size = needed;
        SetLastError(tooSmall);
        return FALSE;
    }
    std::memcpy(buffer, name.data(), name.size() * sizeof(Ch));
    buffer[name.size()] = 0;
    *size = countTerminator ? needed : needed - 1;
    return TRUE;
}

// The GetModuleFileName protocol: truncate with a terminator when too small.
template <class Ch> DWORD CopyModule(const std::basic_string<Ch>& path, Ch* buffer, DWORD size) {
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Example: a 10-character path needs size 11. With size 10 or 8 it copies size-1 characters
    // plus NUL and returns size with ERROR_INSUFFICIENT_BUFFER; with 11 it returns 10.
    if (path.size() >= size) {
        std::memcpy(buffer, path.data(), (size - 1) * sizeof(Ch));
        buffer[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buffer, path.data(), path.size() * sizeof(Ch));
    buffer[path.size()] = 0;
    return static_cast<DWORD>(path.size());
}

// Holds the identity lock throughout. An empty result means the module is unknown, and callers
// then report ERROR_MOD_NOT_FOUND. A null module gives the module-file override when one is set,
// else the program path.
std::string ModulePath(HMODULE module) {
    Identity& id = Id();
    std::lock_guard<std::mutex> lock(id.m);
    if (module) {
        auto it = id.modules.find(module);
        if (it != id.modules.end()) return it->second;
        // Not registered: a module handle is the library's load address, so
        // the loader knows its file; its machine path when it lies in the
        // machine, else a system-folder path by its name.
        Dl_info info{};
        if (::dladdr(static_cast<const void*>(module), &info)) {
            // An empty file name from the loader is treated as the running program.
            if (!info.dli_fname || !*info.dli_fname) return ProgramWinPath();
            const std::filesystem::path file(info.dli_fname);
            std::string win = UnmapPath(file);
            return win.empty() ? "C:\\Windows\\System32\\" + file.filename().string() : win;
        }
        // The loader knows no object at this address.
        return {};
    }
    if (!id.moduleFile.empty()) return id.moduleFile;
    return ProgramWinPath();
}

// Environment lookup with the GetEnvironmentVariable size protocol.
template <class Ch> DWORD CopyEnv(const std::basic_string<Ch>& value, Ch* buffer, DWORD size) {
    // Example: for "abc", size 3 returns 4 and copies nothing, while size 4 copies and returns 3.
    // A null buffer returns the needed size. No error code is set here.
    if (!buffer || value.size() >= size) return static_cast<DWORD>(value.size() + 1);
    std::memcpy(buffer, value.data(), value.size() * sizeof(Ch));
    buffer[value.size()] = 0;
    return static_cast<DWORD>(value.size());
}

} // namespace

std::string UserNameUtf8() {
    Identity& id = Id();
    std::lock_guard<std::mutex> lock(id.m);
    return id.user;
}

void SetComputerName(const std::string& utf8) {
    Identity& id = Id();
    std::lock_guard<std::mutex> lock(id.m);
    id.computer = utf8;
}
void SetUserName(const std::string& utf8) {
    Identity& id = Id();
    std::lock_guard<std::mutex> lock(id.m);
    id.user = utf8;
}
// Zero clears the injected failure; FailUserName works the same way.
void FailComputerName(DWORD error) {
    Identity& id = Id();
    std::lock_guard<std::mutex> lock(id.m);
    id.computerError = error;
}
void FailUserName(DWORD error) {
    Identity& id = Id();
    std::lock_guard<std::mutex> lock(id.m);
    id.userError = error;
}
// Invalidates the cache so the next GetCommandLine call rebuilds both buffers.
void SetCommandLine(const std::string& utf8) {
    Identity& id = Id();
    std::lock_guard<std::mutex> lock(id.m);
    id.commandLine = utf8;
    id.cmdValid = false;
}
// An empty path restores the default program path.
void SetModuleFileName(const std::string& utf8WindowsPath) {
    Identity& id = Id();
    std::lock_guard<std::mutex> lock(id.m);
    id.moduleFile = utf8WindowsPath;
}
void RegisterModulePath(HMODULE module, const std::string& utf8WindowsPath) {
    Identity& id = Id();
    std::lock_guard<std::mutex> lock(id.m);
    // An empty path removes the registration.
    if (utf8WindowsPath.empty())
        id.modules.erase(module);
    else
        id.modules[module] = utf8WindowsPath;
}

} // namespace vmk::win32

using namespace vmk::win32;

namespace {
// Name and failure hook of the computer (true) or the user (false).
bool NameOf(bool computer, std::string* name) {
    // An injected error takes precedence over the name. The name is copied out so callers convert
    // it without holding the lock.
    Identity& id = Id();
    std::lock_guard<std::mutex> lock(id.m);
    const DWORD err = computer ? id.computerError : id.userError;
    if (err) {
        SetLastError(err);
        return false;
    }
    *name = computer ? id.computer : id.user;
    return true;
}
} // namespace

extern "C" {

BOOL WINAPI GetComputerNameA(LPSTR lpBuffer, LPDWORD nSize) {
    std::string name;
    if (!NameOf(true, &name)) return FALSE;
    // Converted to ANSI before sizing, so sizes are in ANSI bytes; the W form counts UTF-16 units.
    return CopyName(Utf8ToAnsi(name), lpBuffer, nSize, false, ERROR_BUFFER_OVERFLOW);
}
BOOL WINAPI GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize) {
    std::string name;
    if (!NameOf(true, &name)) return FALSE;
    return CopyName(FromUtf8(name), lpBuffer, nSize, false, ERROR_BUFFER_OVERFLOW);
}
BOOL WINAPI GetUserNameA(LPSTR lpBuffer, LPDWORD pcbBuffer) {
    std::string name;
    if (!NameOf(false, &name)) return FALSE;
    // Unlike the computer name, the size on success includes the terminator.
    return CopyName(Utf8ToAnsi(name), lpBuffer, pcbBuffer, true, ERROR_INSUFFICIENT_BUFFER);
}
BOOL WINAPI GetUserNameW(LPWSTR lpBuffer, LPDWORD pcbBuffer) {
    std::string name;
    if (!NameOf(false, &name)) return FALSE;
    return CopyName(FromUtf8(name), lpBuffer, pcbBuffer, true, ERROR_INSUFFICIENT_BUFFER);
}

void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime) {
    vmk::machine::GetLocalTime(lpSystemTime);
}
void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime) {
    vmk::machine::GetUtcTime(lpSystemTime);
}

// FILETIME: 100 ns units since 1601-01-01.
constexpr int64_t kUnixTo1601Ms = 11644473600000LL;

// Checks field ranges only. The time is turned into milliseconds since 1601, multiplied by 10000
// into 100 ns units and split into two DWORDs. Example: the Unix epoch gives 116444736000000000.
// Times before 1601 fail.
BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft) {
    if (!st || !ft || st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 || st->wDay > 31 || st->wHour > 23 ||
        st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const int64_t ms = vmk::machine::SystemTimeToUnixMs(*st) + kUnixTo1601Ms;
    if (ms < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const uint64_t t = static_cast<uint64_t>(ms) * 10000;
    ft->dwLowDateTime = static_cast<DWORD>(t);
    ft->dwHighDateTime = static_cast<DWORD>(t >> 32);
    return TRUE;
}
BOOL WINAPI FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st) {
    if (!ft || !st) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const uint64_t t = (static_cast<uint64_t>(ft->dwHighDateTime) << 32) | ft->dwLowDateTime;
    // A set top bit is rejected so the signed cast below cannot go negative; t / 10000 drops the
    // sub-millisecond part.
    if (t >> 63) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *st = vmk::machine::UnixMsToSystemTime(static_cast<int64_t>(t / 10000) - kUnixTo1601Ms);
    return TRUE;
}
// Goes through SYSTEMTIME, so the result has millisecond resolution; a null ft is left alone.
void WINAPI GetSystemTimeAsFileTime(FILETIME* ft) {
    SYSTEMTIME st;
    GetSystemTime(&st);
    if (ft) SystemTimeToFileTime(&st, ft);
}

DWORD WINAPI GetTickCount() {
    // Truncated to 32 bits, so it wraps every 2^32 ms, about 49.7 days.
    return static_cast<DWORD>(vmk::machine::NowMs());
}
ULONGLONG WINAPI GetTickCount64() {
    return vmk::machine::NowMs();
}
void WINAPI Sleep(DWORD dwMilliseconds) {
    // pause() returns after a signal handler runs, so the loop keeps the thread asleep.
    if (dwMilliseconds == INFINITE) {
        // Sleeping forever: the thread only waits to be ended.
        for (;;) pause();
    }
    vmk::machine::SleepMs(dwMilliseconds);
}

DWORD WINAPI GetCurrentProcessId() {
    return static_cast<DWORD>(getpid());
}
// Linux kernel thread id; MutexObject also uses it to identify the owning thread.
DWORD WINAPI GetCurrentThreadId() {
    return static_cast<DWORD>(syscall(SYS_gettid));
}
// Fixed pseudo-handle values, not taken from the handle table.
HANDLE WINAPI GetCurrentProcess() {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
}
HANDLE WINAPI GetCurrentThread() {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));
}

// Both forms are built from the same UTF-8 text at once. The returned pointer stays valid until
// the cache is rebuilt.
LPSTR WINAPI GetCommandLineA() {
    Identity& id = Id();
    std::lock_guard<std::mutex> lock(id.m);
    if (!id.cmdValid) {
        const std::string utf8 = id.commandLine.empty() ? DefaultCommandLine() : id.commandLine;
        id.cmdA = Utf8ToAnsi(utf8);
        id.cmdW = FromUtf8(utf8);
        id.cmdValid = true;
    }
    return id.cmdA.data();
}
LPWSTR WINAPI GetCommandLineW() {
    // Ensures both buffers are built before cmdW is read.
    GetCommandLineA();
    Identity& id = Id();
    std::lock_guard<std::mutex> lock(id.m);
    return id.cmdW.data();
}

DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
    const std::string path = ModulePath(hModule);
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    return CopyModule(Utf8ToAnsi(path), lpFilename, nSize);
}
DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
    const std::string path = ModulePath(hModule);
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    return CopyModule(FromUtf8(path), lpFilename, nSize);
}
HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
    // Only kernel32, with or without .dll and matched case-insensitively, is known; any other name
    // fails.
    if (lpModuleName &&
        (_stricmp(lpModuleName, "kernel32.dll") == 0 || _stricmp(lpModuleName, "kernel32") == 0))
        return Kernel32Module();
    if (lpModuleName) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // The program's own module: a fixed non-null value.
    static char self;
    return reinterpret_cast<HMODULE>(&self);
}
HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName) {
    // The temporary string lives until the end of the full expression, so the pointer stays valid
    // through the call.
    return GetModuleHandleA(lpModuleName ? Utf8ToAnsi(ToUtf8(WideView(lpModuleName))).c_str() : nullptr);
}

DWORD WINAPI GetEnvironmentVariableA(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize) {
    // The name is converted to UTF-8 for getenv; a null name is reported as not found.
    const char* v = lpName ? std::getenv(AnsiToUtf8(lpName).c_str()) : nullptr;
    if (!v) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    return CopyEnv(Utf8ToAnsi(v), lpBuffer, nSize);
}
DWORD WINAPI GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize) {
    const char* v = lpName ? std::getenv(ToUtf8(WideView(lpName)).c_str()) : nullptr;
    if (!v) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    return CopyEnv(FromUtf8(v), lpBuffer, nSize);
}
BOOL WINAPI SetEnvironmentVariableA(LPCSTR lpName, LPCSTR lpValue) {
    // Rejects an empty name or one containing '='. A null value removes the variable, and a setenv
    // or unsetenv failure returns FALSE without setting an error.
    if (!lpName || !*lpName || std::strchr(lpName, '=')) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string name = AnsiToUtf8(lpName);
    const int r = lpValue ? setenv(name.c_str(), AnsiToUtf8(lpValue).c_str(), 1) : unsetenv(name.c_str());
    return r == 0 ? TRUE : FALSE;
}
BOOL WINAPI SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue) {
    if (!lpName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string name = ToUtf8(WideView(lpName));
    // The W form validates the name after converting it to UTF-8.
    if (name.empty() || name.find('=') != std::string::npos) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const int r =
        lpValue ? setenv(name.c_str(), ToUtf8(WideView(lpValue)).c_str(), 1) : unsetenv(name.c_str());
    return r == 0 ? TRUE : FALSE;
}
}
