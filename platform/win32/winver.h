// The Windows version, edition and processor of the machine, and what a
// program sees of them: GetVersionEx, RtlGetVersion, GetSystemInfo,
// GetNativeSystemInfo, kernel32's exports by version, and the file-system
// redirection of a 32-bit program on 64-bit Windows.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win32/wintypes.h"

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

#define VER_NT_WORKSTATION 0x0000001
#define VER_NT_DOMAIN_CONTROLLER 0x0000002
#define VER_NT_SERVER 0x0000003

#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_IA64 6
#define PROCESSOR_ARCHITECTURE_AMD64 9
#define PROCESSOR_ARCHITECTURE_UNKNOWN 0xFFFF

#define STATUS_SUCCESS 0
#define STATUS_INVALID_PARAMETER (static_cast<NTSTATUS>(0xC000000DL))

using NTSTATUS = LONG;

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};
using LPOSVERSIONINFOA = OSVERSIONINFOA*;

struct OSVERSIONINFOEXA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
using LPOSVERSIONINFOEXA = OSVERSIONINFOEXA*;

struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};
using LPOSVERSIONINFOW = OSVERSIONINFOW*;
using RTL_OSVERSIONINFOW = OSVERSIONINFOW;
using PRTL_OSVERSIONINFOW = OSVERSIONINFOW*;

struct OSVERSIONINFOEXW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
using RTL_OSVERSIONINFOEXW = OSVERSIONINFOEXW;

static_assert(sizeof(OSVERSIONINFOA) == 148 && sizeof(OSVERSIONINFOEXA) == 156);
static_assert(sizeof(OSVERSIONINFOW) == 276 && sizeof(OSVERSIONINFOEXW) == 284);

struct SYSTEM_INFO {
    union {
        DWORD dwOemId;
        struct {
            WORD wProcessorArchitecture;
            WORD wReserved;
        };
    };
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};
using LPSYSTEM_INFO = SYSTEM_INFO*;

using FARPROC = INT_PTR(WINAPI*)();

extern "C" {
// dwOSVersionInfoSize must be the size of the plain or the EX record, else
// ERROR_INSUFFICIENT_BUFFER. Like Windows for a program whose manifest names no
// later system, Windows 8.1 and later report themselves as 6.2.9200.
BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA lpVersionInformation);
BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW lpVersionInformation);
// The true version, whatever the manifest says.
NTSTATUS WINAPI RtlGetVersion(PRTL_OSVERSIONINFOW lpVersionInformation);
// A 32-bit program on 64-bit Windows sees an x86 processor here...
void WINAPI GetSystemInfo(LPSYSTEM_INFO lpSystemInfo);
// ...and the machine's own here (kernel32 exports it from Windows XP on).
void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo);
// Only the modules of the system named below are known: "kernel32.dll" (any
// case, with or without ".dll"). Exports depend on the machine's version.
FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
// Per thread. Outside a 32-bit program on 64-bit Windows both fail with
// ERROR_INVALID_FUNCTION.
BOOL WINAPI Wow64DisableWow64FsRedirection(PVOID* OldValue);
BOOL WINAPI Wow64RevertWow64FsRedirection(PVOID OldValue);
}

namespace vmk::win32 {

enum class Arch { X86, X64, IA64 };

// The machine's Windows, as the registry of the machine records it.
struct WindowsVersion {
    DWORD platform = VER_PLATFORM_WIN32_NT;
    DWORD major = 6;
    DWORD minor = 1;
    DWORD build = 7601;
    std::string csd = "Service Pack 1"; // UTF-8
    BYTE productType = VER_NT_WORKSTATION;
    std::string productName = "Windows 7 Ultimate";
    std::string edition = "Ultimate";
    Arch arch = Arch::X64;
};

// The versions a machine can be made with: "95", "98", "me", "nt4", "2000",
// "xp", "2003", "vista", "2008", "7", "2008r2", "8", "8.1", "10". A processor the
// release never ran on is refused with a reason in *error.
std::optional<WindowsVersion> WindowsRelease(std::string_view name, Arch arch, std::string* error = nullptr);
// "x86", "x64" (or "amd64"), "ia64".
std::optional<Arch> ArchByName(std::string_view name);
const char* ArchName(Arch arch);

// Reads the machine's Windows; a machine that records none is Windows 7 SP1 x64.
WindowsVersion MachineWindows();
// Records it in the machine's registry. False when the registry cannot be written.
bool SetMachineWindows(const WindowsVersion& version);

// Whether this process is a 32-bit program (64-bit by default; reset per test).
void SetProcess32Bit(bool is32Bit);
bool IsProcess32Bit();
// A 32-bit program on 64-bit Windows.
bool IsWow64();

// The handle GetModuleHandle gives for kernel32 (GetProcAddress knows it).
HMODULE Kernel32Module();

// The file-system redirection of a 32-bit program on 64-bit Windows: the
// components of a path under Windows\System32 are moved to Windows\SysWOW64,
// except the folders Windows keeps shared, unless the thread switched it off.
void ApplyFsRedirection(std::vector<std::string>* components);

// Makes GetVersionEx fail with the error (0: succeed again). Reset per test.
void FailVersionQuery(DWORD error);

} // namespace vmk::win32
