// GetVersionEx and the system information record from the machine's version.
#include "win32/sysversion.h"

#include <cstring>
#include <mutex>

#include "machine/machine.h"
#include "win32/lasterror.h"

namespace {

// Every read, write and reset of g_version takes g_mutex, so callers always get a whole record.
std::mutex g_mutex;
vmk::win32::WindowsVersion g_version;

// Hooks a machine reset at static initialization; each reset restores the default-constructed
// record, which is 6.1.7601 on AMD64.
const bool g_registered = [] {
    vmk::machine::RegisterReset([] {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_version = {};
    });
    return true;
}();

// Both system-info calls share this fill; fields not set below stay zero from the memset, and a
// null pointer is ignored.
void Fill(LPSYSTEM_INFO info) {
    if (!info) return;
    std::memset(info, 0, sizeof *info);
    info->wProcessorArchitecture = vmk::win32::CurrentWindowsVersion().processor;
    info->dwPageSize = 4096;
    info->dwNumberOfProcessors = 1;
    info->dwActiveProcessorMask = 1;
    info->dwAllocationGranularity = 65536;
}

} // namespace

namespace vmk::win32 {
void SetWindowsVersion(const WindowsVersion& version) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_version = version;
}
WindowsVersion CurrentWindowsVersion() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_version;
}
} // namespace vmk::win32

// A null pointer or a wrong size fails before the record is read; an unreadable record fails and
// leaves info untouched.
extern "C" BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) {
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    const auto v = vmk::win32::CurrentWindowsVersion();
    if (!v.readable) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    info->dwMajorVersion = v.major;
    info->dwMinorVersion = v.minor;
    info->dwBuildNumber = v.build;
    // Major 5 or above counts as NT: the default 6 gives NT, and a major of 4 gives WIN32_WINDOWS.
    info->dwPlatformId = v.major >= 5 ? VER_PLATFORM_WIN32_NT : VER_PLATFORM_WIN32_WINDOWS;
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    return TRUE;
}

extern "C" void WINAPI GetSystemInfo(LPSYSTEM_INFO info) {
    Fill(info);
}
extern "C" void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO info) {
    Fill(info);
}
