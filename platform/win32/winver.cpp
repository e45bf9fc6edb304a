// The machine's Windows release as its registry records it, the version and
// processor queries, kernel32's exports by release, and the file-system
// redirection of 32-bit programs on 64-bit Windows.
#include "win32/winver.h"

#include <strings.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "machine/machine.h"
#include "win32/convert.h"
#include "win32/lasterror.h"
#include "win32/registry.h"

namespace vmk::win32 {
namespace {

// NT systems keep their version here. MachineWindows looks here before the 9x key, so a machine
// with both reads as NT.
constexpr const char* kNtKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr const char* k9xKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
constexpr const char* kProductKey = "SYSTEM\\CurrentControlSet\\Control\\ProductOptions";
// PROCESSOR_ARCHITECTURE is read from and written to this key.
constexpr const char* kEnvKey = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// Process-wide and atomic; it is false (a 64-bit program) until SetProcess32Bit is called.
std::atomic<bool> g_process32{false};
// A nonzero value makes GetVersionExA/W fail with it. RtlGetVersion ignores it.
std::atomic<DWORD> g_versionError{0};
// One flag per thread, so disabling redirection on one thread leaves the others redirected.
thread_local bool t_redirectionOff = false;

// Runs once during static initialisation so that each machine reset restores the three defaults
// above.
const bool g_registered = [] {
    machine::RegisterReset([] {
        g_process32 = false;
        g_versionError = 0;
        t_redirectionOff = false;
    });
    return true;
}();

// One row of kReleases. x86, x64 and ia64 say which processors the release accepts in
// WindowsRelease.
struct Release {
    const char* name;
    DWORD platform;
    DWORD major, minor, build;
    const char* csd;
    BYTE productType;
    const char* productName;
    const char* edition;
    bool x86, x64, ia64;
};

// Each release at its last service pack; the processors it shipped for.
constexpr Release kReleases[] = {
    {"95", VER_PLATFORM_WIN32_WINDOWS, 4, 0, 950, "", VER_NT_WORKSTATION, "Microsoft Windows 95", "", true,
     false, false},
    {"98", VER_PLATFORM_WIN32_WINDOWS, 4, 10, 2222, " A ", VER_NT_WORKSTATION, "Microsoft Windows 98", "",
     true, false, false},
    {"me", VER_PLATFORM_WIN32_WINDOWS, 4, 90, 3000, "", VER_NT_WORKSTATION, "Microsoft Windows ME", "", true,
     false, false},
    {"nt4", VER_PLATFORM_WIN32_NT, 4, 0, 1381, "Service Pack 6", VER_NT_WORKSTATION, "Microsoft Windows NT",
     "Workstation", true, false, false},
    {"2000", VER_PLATFORM_WIN32_NT, 5, 0, 2195, "Service Pack 4", VER_NT_WORKSTATION,
     "Microsoft Windows 2000", "Professional", true, false, false},
    // XP x64 and the 64-bit XP for Itanium are built on Windows Server 2003 (5.2).
    {"xp", VER_PLATFORM_WIN32_NT, 5, 1, 2600, "Service Pack 3", VER_NT_WORKSTATION, "Microsoft Windows XP",
     "Professional", true, false, false},
    {"xp", VER_PLATFORM_WIN32_NT, 5, 2, 3790, "Service Pack 2", VER_NT_WORKSTATION, "Microsoft Windows XP",
     "Professional", false, true, true},
    {"2003", VER_PLATFORM_WIN32_NT, 5, 2, 3790, "Service Pack 2", VER_NT_SERVER,
     "Microsoft Windows Server 2003", "Standard", true, true, true},
    {"vista", VER_PLATFORM_WIN32_NT, 6, 0, 6002, "Service Pack 2", VER_NT_WORKSTATION,
     "Windows Vista (TM) Ultimate", "Ultimate", true, true, false},
    {"2008", VER_PLATFORM_WIN32_NT, 6, 0, 6002, "Service Pack 2", VER_NT_SERVER,
     "Windows Server (R) 2008 Standard", "ServerStandard", true, true, true},
    {"7", VER_PLATFORM_WIN32_NT, 6, 1, 7601, "Service Pack 1", VER_NT_WORKSTATION, "Windows 7 Ultimate",
     "Ultimate", true, true, false},
    {"2008r2", VER_PLATFORM_WIN32_NT, 6, 1, 7601, "Service Pack 1", VER_NT_SERVER,
     "Windows Server 2008 R2 Standard", "ServerStandard", false, true, true},
    {"8", VER_PLATFORM_WIN32_NT, 6, 2, 9200, "", VER_NT_WORKSTATION, "Windows 8 Pro", "Professional", true,
     true, false},
    {"8.1", VER_PLATFORM_WIN32_NT, 6, 3, 9600, "", VER_NT_WORKSTATION, "Windows 8.1 Pro", "Professional",
     true, true, false},
    {"10", VER_PLATFORM_WIN32_NT, 10, 0, 19045, "", VER_NT_WORKSTATION, "Windows 10 Pro", "Professional",
     true, true, false},
};

// Any arch other than X86 or X64 reads the ia64 flag.
bool Supports(const Release& r, Arch arch) {
    return arch == Arch::X86 ? r.x86 : arch == Arch::X64 ? r.x64 : r.ia64;
}

// Registry reads and writes of this file leave the caller's last error alone.
class KeepLastError {
public:
    // Saves the last error when constructed and restores it on destruction, so SetLastError calls
    // made by the registry functions inside the scope do not reach the caller.
    KeepLastError() : saved_(GetLastError()) {}
    ~KeepLastError() { SetLastError(saved_); }
    KeepLastError(const KeepLastError&) = delete;
    KeepLastError& operator=(const KeepLastError&) = delete;

private:
    DWORD saved_;
};

// Reads a REG_SZ under HKEY_LOCAL_MACHINE. The buffer is zeroed and the size passed is 255, so
// byte 255 stays 0 and the text always has a terminator. A failed open, a failed query or another
// value type gives nullopt; the text is converted from ANSI to UTF-8.
std::optional<std::string> ReadString(const char* key, const char* value) {
    HKEY h = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return std::nullopt;
    char buf[256] = {};
    DWORD type = 0;
    DWORD size = sizeof(buf) - 1;
    const LSTATUS rc = RegQueryValueExA(h, value, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    // The key is closed before rc is checked, so every path past the open closes it.
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    return AnsiToUtf8(buf);
}

// Only REG_DWORD is accepted; a string holding digits gives nullopt.
std::optional<DWORD> ReadDword(const char* key, const char* value) {
    HKEY h = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return std::nullopt;
    DWORD v = 0, type = 0, size = sizeof(v);
    const LSTATUS rc = RegQueryValueExA(h, value, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS || type != REG_DWORD) return std::nullopt;
    return v;
}

// Creates the key if it is missing. Every value is attempted even after one fails; ok reports
// whether all of the string and DWORD writes succeeded.
bool WriteValues(const char* key, const std::vector<std::pair<const char*, std::string>>& strings,
                 const std::vector<std::pair<const char*, std::optional<DWORD>>>& dwords) {
    HKEY h = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) !=
        ERROR_SUCCESS)
        return false;
    bool ok = true;
    for (const auto& [name, text] : strings) {
        const std::string a = Utf8ToAnsi(text);
        ok &= RegSetValueExA(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(a.c_str()),
                             static_cast<DWORD>(a.size() + 1)) == ERROR_SUCCESS;
    }
    for (const auto& [name, v] : dwords) {
        if (v) {
            ok &= RegSetValueExA(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*v), sizeof(DWORD)) ==
                  ERROR_SUCCESS;
        } else {
            // A DWORD given as nullopt is deleted instead, and a failed delete does not change the
            // result. SetMachineWindows uses this to drop CurrentMajorVersionNumber below Windows
            // 10.
            RegDeleteValueA(h, name);
        }
    }
    RegCloseKey(h);
    return ok;
}

// A key that does not open means nothing to delete; failed deletes are ignored.
void DeleteValues(const char* key, std::initializer_list<const char*> names) {
    HKEY h = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_ALL_ACCESS, &h) != ERROR_SUCCESS) return;
    for (const char* n : names) RegDeleteValueA(h, n);
    RegCloseKey(h);
}

// "6.1" or "4.10.2222" into its numbers.
bool ParseDotted(const std::string& text, DWORD* major, DWORD* minor, DWORD* build) {
    unsigned a = 0, b = 0, c = 0;
    // "4.10.2222" gives 4, 10, 2222. "4.00.950" gives 4, 0, 950 because %u reads the leading zero.
    // "6.1" sets only major and minor and leaves *build untouched. "6" or text that is not numeric
    // returns false.
    const int n = std::sscanf(text.c_str(), "%u.%u.%u", &a, &b, &c);
    if (n < 2) return false;
    *major = a;
    *minor = b;
    if (build && n == 3) *build = c;
    return true;
}

WORD ServicePackOf(const std::string& csd) {
    unsigned sp = 0;
    // "Service Pack 3" gives 3; " A " or an empty string gives 0.
    return std::sscanf(csd.c_str(), "Service Pack %u", &sp) == 1 ? static_cast<WORD>(sp) : 0;
}

WORD ArchCode(Arch arch) {
    switch (arch) {
    case Arch::X64:
        return PROCESSOR_ARCHITECTURE_AMD64;
    case Arch::IA64:
        return PROCESSOR_ARCHITECTURE_IA64;
    default:
        return PROCESSOR_ARCHITECTURE_INTEL;
    }
}

// What a program without a compatibility manifest is told.
WindowsVersion ReportedVersion() {
    WindowsVersion v = MachineWindows();
    // Only NT above 6.2 is clamped: 10.0.19045 and 6.3.9600 both become 6.2.9200 with an empty
    // csd. 6.1 and every 9x release pass unchanged, and the product fields are never touched.
    if (v.platform == VER_PLATFORM_WIN32_NT && (v.major > 6 || (v.major == 6 && v.minor > 2))) {
        v.major = 6;
        v.minor = 2;
        v.build = 9200;
        v.csd.clear();
    }
    return v;
}

// Ch selects the ANSI or the UTF-16 record. The caller passes ex only when dwOSVersionInfoSize
// equals the EX size, which is what makes the cast to the EX layout below valid.
template <class Info, class Ch> void FillVersion(Info* info, const WindowsVersion& v, bool ex) {
    info->dwMajorVersion = v.major;
    info->dwMinorVersion = v.minor;
    info->dwBuildNumber = v.build;
    info->dwPlatformId = v.platform;
    std::basic_string<Ch> csd;
    if constexpr (sizeof(Ch) == 1)
        csd = Utf8ToAnsi(v.csd);
    else
        csd = FromUtf8(v.csd);
    // At most 127 characters are kept, and the whole array is zeroed first, so szCSDVersion[128]
    // always ends in a zero.
    csd.resize(std::min<size_t>(csd.size(), 127));
    std::memset(info->szCSDVersion, 0, sizeof(info->szCSDVersion));
    std::memcpy(info->szCSDVersion, csd.data(), csd.size() * sizeof(Ch));
    if (ex) {
        auto* e =
            reinterpret_cast<std::conditional_t<sizeof(Ch) == 1, OSVERSIONINFOEXA, OSVERSIONINFOEXW>*>(info);
        e->wServicePackMajor = ServicePackOf(v.csd);
        e->wServicePackMinor = 0;
        // wSuiteMask is always 0 and the service-pack minor is always 0, whatever the registry
        // holds.
        e->wSuiteMask = 0;
        e->wProductType = v.productType;
        e->wReserved = 0;
    }
}

void FillSystemInfo(SYSTEM_INFO* si, WORD arch) {
    // The memset leaves wReserved and wProcessorRevision at 0.
    std::memset(si, 0, sizeof(*si));
    si->wProcessorArchitecture = arch;
    si->dwPageSize = 4096;
    si->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000);
    // The highest user address is the smaller value for x86 and the larger one for the two 64-bit
    // kinds.
    si->lpMaximumApplicationAddress =
        reinterpret_cast<LPVOID>(arch == PROCESSOR_ARCHITECTURE_INTEL ? 0x7FFEFFFFull : 0x7FFFFFEFFFFull);
    // Mask 0x3 has bits 0 and 1 set, matching the two processors reported.
    si->dwActiveProcessorMask = 0x3;
    si->dwNumberOfProcessors = 2;
    // dwProcessorType is chosen from the architecture code: AMD64, IA64, or the value for
    // everything else.
    si->dwProcessorType = arch == PROCESSOR_ARCHITECTURE_AMD64  ? 8664
                          : arch == PROCESSOR_ARCHITECTURE_IA64 ? 2200
                                                                : 586;
    si->dwAllocationGranularity = 65536;
    si->wProcessorLevel = 6;
}

bool IEquals(const std::string& a, const char* b) {
    // An ASCII case-insensitive comparison through POSIX strcasecmp.
    return strcasecmp(a.c_str(), b) == 0;
}

// The module handle GetModuleHandle gives for kernel32.
char g_kernel32;

// Any function as the untyped pointer GetProcAddress hands out.
template <class F> FARPROC AsProc(F* f) {
    // The cast goes through void (*)(). A caller must cast the FARPROC back to the function's real
    // type before calling it.
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(f));
}

} // namespace

// The registry spelling "AMD64" matches through the case-insensitive test; any other name gives
// nullopt.
std::optional<Arch> ArchByName(std::string_view name) {
    const std::string n(name);
    if (IEquals(n, "x86")) return Arch::X86;
    if (IEquals(n, "x64") || IEquals(n, "amd64")) return Arch::X64;
    if (IEquals(n, "ia64")) return Arch::IA64;
    return std::nullopt;
}

const char* ArchName(Arch arch) {
    switch (arch) {
    case Arch::X64:
        return "x64";
    case Arch::IA64:
        return "ia64";
    default:
        return "x86";
    }
}

// Scans every row, because "xp" has two rows: the first one whose processor flags accept arch
// wins, so xp on x86 gives 5.1.2600 and xp on x64 or ia64 gives 5.2.3790.
std::optional<WindowsVersion> WindowsRelease(std::string_view name, Arch arch, std::string* error) {
    const std::string n(name);
    bool known = false;
    for (const auto& r : kReleases) {
        if (!IEquals(n, r.name)) continue;
        // known is set even when arch is refused; that choice selects which error message is
        // built.
        known = true;
        if (!Supports(r, arch)) continue;
        WindowsVersion v;
        v.platform = r.platform;
        v.major = r.major;
        v.minor = r.minor;
        v.build = r.build;
        v.csd = r.csd;
        v.productType = r.productType;
        v.productName = r.productName;
        v.edition = r.edition;
        v.arch = arch;
        return v;
    }
    if (error) {
        // For example "vista" with IA64 gives "Windows vista does not run on ia64", with the name
        // as the caller typed it.
        if (known) {
            *error = "Windows " + n + " does not run on " + ArchName(arch);
        } else {
            *error = "unknown Windows release \"" + n + "\" (one of";
            const char* last = "";
            for (const auto& r : kReleases) {
                // Compares each name with the previous row's name, so the two adjacent "xp" rows
                // are listed once.
                if (std::strcmp(r.name, last) != 0) *error += std::string(" ") + r.name;
                last = r.name;
            }
            *error += ")";
        }
    }
    return std::nullopt;
}

WindowsVersion MachineWindows() {
    KeepLastError keep;
    WindowsVersion v;
    // Without a machine root nothing is read, and the defaults of WindowsVersion (Windows 7 SP1
    // x64) are returned.
    if (machine::Root().empty()) return v;
    if (auto current = ReadString(kNtKey, "CurrentVersion")) {
        v.platform = VER_PLATFORM_WIN32_NT;
        // An unparsable CurrentVersion discards the partial result and returns the defaults, not a
        // half-filled record.
        if (!ParseDotted(*current, &v.major, &v.minor, nullptr)) return WindowsVersion{};
        // From Windows 10 on the dotted value stays "6.3"; the numbers tell the truth.
        if (auto major = ReadDword(kNtKey, "CurrentMajorVersionNumber")) {
            v.major = *major;
            v.minor = ReadDword(kNtKey, "CurrentMinorVersionNumber").value_or(0);
        }
        if (auto build = ReadString(kNtKey, "CurrentBuildNumber"))
            v.build = std::strtoul(build->c_str(), nullptr, 10);
        v.csd = ReadString(kNtKey, "CSDVersion").value_or("");
        v.productName = ReadString(kNtKey, "ProductName").value_or("");
        v.edition = ReadString(kNtKey, "EditionID").value_or("");
        // A missing ProductType counts as "WinNT", so it is read as a workstation. Any value other
        // than "WinNT" or "LanmanNT" is read as a server.
        const std::string type = ReadString(kProductKey, "ProductType").value_or("WinNT");
        v.productType = IEquals(type, "WinNT")      ? VER_NT_WORKSTATION
                        : IEquals(type, "LanmanNT") ? VER_NT_DOMAIN_CONTROLLER
                                                    : VER_NT_SERVER;
    } else if (auto number = ReadString(k9xKey, "VersionNumber")) {
        v.platform = VER_PLATFORM_WIN32_WINDOWS;
        if (!ParseDotted(*number, &v.major, &v.minor, &v.build)) return WindowsVersion{};
        v.csd = ReadString(k9xKey, "SubVersionNumber").value_or("");
        v.productName = ReadString(k9xKey, "ProductName").value_or("");
        v.edition.clear();
        v.productType = VER_NT_WORKSTATION;
        // 9x is always x86 and returns here, so it never reads PROCESSOR_ARCHITECTURE.
        v.arch = Arch::X86;
        return v;
    } else {
        // Neither key present also gives the defaults.
        return v;
    }
    // A missing value is read as AMD64 (x64); a value ArchByName does not know falls back to x86.
    const std::string arch = ReadString(kEnvKey, "PROCESSOR_ARCHITECTURE").value_or("AMD64");
    v.arch = ArchByName(arch).value_or(Arch::X86);
    return v;
}

bool SetMachineWindows(const WindowsVersion& v) {
    KeepLastError keep;
    if (machine::Root().empty()) return false;
    // The upper-case spellings match what MachineWindows reads back through ArchByName.
    const char* arch = v.arch == Arch::X64 ? "AMD64" : v.arch == Arch::IA64 ? "IA64" : "x86";
    if (v.platform == VER_PLATFORM_WIN32_WINDOWS) {
        // The NT values must go, because MachineWindows reads NT first and would otherwise still
        // find them.
        DeleteValues(kNtKey, {"CurrentVersion", "CurrentMajorVersionNumber", "CurrentMinorVersionNumber",
                              "CurrentBuildNumber", "CSDVersion", "ProductName", "EditionID"});
        char number[48];
        // Minor is padded to two digits: 4, 10, 2222 gives "4.10.2222" and 4, 0, 950 gives
        // "4.00.950"; ParseDotted reads both back.
        std::snprintf(number, sizeof number, "%u.%02u.%u", v.major, v.minor, v.build);
        // The && stops at the first failed key, leaving the later keys unwritten.
        return WriteValues(
                   k9xKey,
                   {{"VersionNumber", number}, {"SubVersionNumber", v.csd}, {"ProductName", v.productName}},
                   {}) &&
               WriteValues(kEnvKey, {{"PROCESSOR_ARCHITECTURE", arch}}, {});
    }
    DeleteValues(k9xKey, {"VersionNumber", "SubVersionNumber"});
    char current[32];
    const bool modern = v.major >= 10;
    // From major 10 on, the dotted value is written as "6.3" and the real numbers go into the two
    // DWORDs: 10.0.19045 stores "6.3", 10 and 0. Below 10 those DWORDs are deleted, so reading
    // falls back to the dotted value.
    std::snprintf(current, sizeof current, "%u.%u", modern ? 6u : v.major, modern ? 3u : v.minor);
    // The inverse of the mapping in MachineWindows: workstation, domain controller, else server.
    const std::string type = v.productType == VER_NT_WORKSTATION         ? "WinNT"
                             : v.productType == VER_NT_DOMAIN_CONTROLLER ? "LanmanNT"
                                                                         : "ServerNT";
    return WriteValues(
               kNtKey,
               {{"CurrentVersion", current},
                {"CurrentBuildNumber", std::to_string(v.build)},
                {"CSDVersion", v.csd},
                {"ProductName", v.productName},
                {"EditionID", v.edition}},
               {{"CurrentMajorVersionNumber", modern ? std::optional<DWORD>(v.major) : std::nullopt},
                {"CurrentMinorVersionNumber", modern ? std::optional<DWORD>(v.minor) : std::nullopt}}) &&
           WriteValues(kProductKey, {{"ProductType", type}}, {}) &&
           WriteValues(kEnvKey, {{"PROCESSOR_ARCHITECTURE", arch}}, {});
}

void SetProcess32Bit(bool is32Bit) {
    g_process32 = is32Bit;
}
bool IsProcess32Bit() {
    return g_process32;
}
bool IsWow64() {
    // Reads the registry on each call through MachineWindows.
    return g_process32 && MachineWindows().arch != Arch::X86;
}

// Pass 0 to make GetVersionExA/W succeed again.
void FailVersionQuery(DWORD error) {
    g_versionError = error;
}

void ApplyFsRedirection(std::vector<std::string>* parts) {
    // The cheap checks run first; IsWow64, which reads the registry, only runs for a path under
    // Windows\System32.
    if (t_redirectionOff || !g_process32 || parts->size() < 2) return;
    if (!IEquals((*parts)[0], "Windows") || !IEquals((*parts)[1], "System32")) return;
    // Windows keeps these folders of System32 shared between both kinds of program.
    static const char* const kShared[] = {"catroot", "catroot2", "driverstore", "logfiles", "spool"};
    if (parts->size() >= 3) {
        for (const char* s : kShared)
            if (IEquals((*parts)[2], s)) return;
        // Only drivers\etc is shared; other paths under drivers are redirected.
        if (parts->size() >= 4 && IEquals((*parts)[2], "drivers") && IEquals((*parts)[3], "etc")) return;
    }
    if (!IsWow64()) return;
    (*parts)[1] = "SysWOW64";
}

HMODULE Kernel32Module() {
    // The address of a private byte is a unique non-null value, so GetProcAddress can recognise
    // this handle by plain comparison.
    return reinterpret_cast<HMODULE>(&g_kernel32);
}

} // namespace vmk::win32

using namespace vmk::win32;

extern "C" {

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) {
    // A null pointer also gets ERROR_INSUFFICIENT_BUFFER. The size check comes before the injected
    // failure, so a wrong size reports the size error even while FailVersionQuery is active.
    if (!info || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA) &&
                  info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXA))) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    if (const DWORD e = g_versionError) {
        SetLastError(e);
        return FALSE;
    }
    // Uses the clamped ReportedVersion, unlike RtlGetVersion.
    FillVersion<OSVERSIONINFOA, char>(info, ReportedVersion(),
                                      info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXA));
    return TRUE;
}

BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW info) {
    if (!info || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW) &&
                  info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW))) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    if (const DWORD e = g_versionError) {
        SetLastError(e);
        return FALSE;
    }
    FillVersion<OSVERSIONINFOW, char16_t>(info, ReportedVersion(),
                                          info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXW));
    return TRUE;
}

// Returns an NTSTATUS and does not set the last error. It reports the unclamped machine version
// and ignores FailVersionQuery.
NTSTATUS WINAPI RtlGetVersion(PRTL_OSVERSIONINFOW info) {
    if (!info || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW) &&
                  info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW)))
        return STATUS_INVALID_PARAMETER;
    FillVersion<OSVERSIONINFOW, char16_t>(info, MachineWindows(),
                                          info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXW));
    return STATUS_SUCCESS;
}

void WINAPI GetSystemInfo(LPSYSTEM_INFO si) {
    if (!si) return;
    const Arch arch = MachineWindows().arch;
    // A 32-bit process is told PROCESSOR_ARCHITECTURE_INTEL whatever the machine's architecture.
    FillSystemInfo(si, IsProcess32Bit() ? PROCESSOR_ARCHITECTURE_INTEL : ArchCode(arch));
}

void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO si) {
    if (!si) return;
    FillSystemInfo(si, ArchCode(MachineWindows().arch));
}

// A null OldValue also fails. The previous state is encoded in the pointer as 0 or 1, so nested
// pairs unwind: disable (old 0), disable (old 1), revert(1) stays off, and revert(0) turns
// redirection back on.
BOOL WINAPI Wow64DisableWow64FsRedirection(PVOID* OldValue) {
    if (!IsWow64() || !OldValue) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    *OldValue = reinterpret_cast<PVOID>(static_cast<uintptr_t>(t_redirectionOff ? 1 : 0));
    t_redirectionOff = true;
    return TRUE;
}

BOOL WINAPI Wow64RevertWow64FsRedirection(PVOID OldValue) {
    if (!IsWow64()) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    // Any non-null OldValue counts as off.
    t_redirectionOff = reinterpret_cast<uintptr_t>(OldValue) != 0;
    return TRUE;
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    if (hModule != Kernel32Module()) {
        // A non-null handle other than kernel32's is reported as a missing procedure; only a null
        // handle is reported as a missing module.
        SetLastError(hModule ? ERROR_PROC_NOT_FOUND : ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Ordinals are not offered here.
    if (reinterpret_cast<uintptr_t>(lpProcName) < 0x10000) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    const WindowsVersion v = MachineWindows();
    const bool nt = v.platform == VER_PLATFORM_WIN32_NT;
    const auto since = [&](DWORD major, DWORD minor) {
        // Only NT qualifies: on 9x every version-gated export is absent, whatever its numbers.
        return nt && (v.major > major || (v.major == major && v.minor >= minor));
    };
    struct Export {
        const char* name;
        FARPROC fn;
        bool present;
    };
    // On an XP 5.1 machine GetNativeSystemInfo is found, but both Wow64 functions are absent
    // because they need 5.2.
    const Export exports[] = {
        {"GetNativeSystemInfo", AsProc(&GetNativeSystemInfo), since(5, 1)},
        {"Wow64DisableWow64FsRedirection", AsProc(&Wow64DisableWow64FsRedirection), since(5, 2)},
        {"Wow64RevertWow64FsRedirection", AsProc(&Wow64RevertWow64FsRedirection), since(5, 2)},
        {"GetVersionExA", AsProc(&GetVersionExA), true},
        {"GetSystemInfo", AsProc(&GetSystemInfo), true},
    };
    for (const auto& e : exports) {
        // Names match case-sensitively through strcmp.
        if (std::strcmp(e.name, lpProcName) != 0) continue;
        // A listed export absent on this version stops the search and ends with
        // ERROR_PROC_NOT_FOUND, the same as an unknown name.
        if (!e.present) break;
        return e.fn;
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}
}
