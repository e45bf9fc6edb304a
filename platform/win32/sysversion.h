// The running Windows version and processor: GetVersionEx, GetSystemInfo and
// GetNativeSystemInfo. The machine is 64-bit Windows 7 (6.1.7601, x64) unless a
// test sets another (vmk::win32::SetWindowsVersion, reset between tests).
#pragma once

#include "win32/wintypes.h"

#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_IA64 6
#define PROCESSOR_ARCHITECTURE_AMD64 9
#define PROCESSOR_ARCHITECTURE_UNKNOWN 0xFFFF
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};
using LPOSVERSIONINFOA = OSVERSIONINFOA*;

struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    ULONG_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};
using LPSYSTEM_INFO = SYSTEM_INFO*;

extern "C" {
// dwOSVersionInfoSize must be sizeof(OSVERSIONINFOA), else ERROR_INSUFFICIENT_BUFFER.
BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA lpVersionInformation);
// The modules here are the 64-bit builds, so both give the native processor.
void WINAPI GetSystemInfo(LPSYSTEM_INFO lpSystemInfo);
void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo);
}

namespace vmk::win32 {
struct WindowsVersion {
    DWORD major = 6, minor = 1, build = 7601;
    WORD processor = PROCESSOR_ARCHITECTURE_AMD64;
    bool readable = true; // false: GetVersionEx fails
};
void SetWindowsVersion(const WindowsVersion& version);
WindowsVersion CurrentWindowsVersion();
} // namespace vmk::win32
