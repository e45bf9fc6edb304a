// GetPrinterDriverDirectory: the printer-driver folder of each spooler
// environment of the machine.
#include <cstring>
#include <string_view>
#include <type_traits>

#include "spool/spool_store.h"
#include "spool/spool_win32.h"
#include "spool/winspool.h"
#include "win32/winver.h"

using namespace vmk::spool;

namespace {

constexpr std::string_view kDriverRoot = "C:\\Windows\\System32\\spool\\drivers\\";

struct Environment {
    std::string_view name;
    std::string_view folder;
};
constexpr Environment kEnvironments[] = {
    {"Windows x64", "x64"}, {"Windows NT x86", "W32X86"}, {"Windows IA64", "IA64"}};

// The folder of an environment, or empty when unknown. None is the caller's
// own: a 32-bit program's is x86 on every machine.
std::string Folder(const std::u16string* env) {
    if (!env) {
        const auto arch = vmk::win32::MachineWindows().arch;
        if (vmk::win32::IsProcess32Bit() || arch == vmk::win32::Arch::X86)
            return std::string(kDriverRoot) + "W32X86";
        return std::string(kDriverRoot) + (arch == vmk::win32::Arch::IA64 ? "IA64" : "x64");
    }
    std::string name = store::Narrow(*env);
    // Itanium drivers are known only to an Itanium machine's spooler.
    if (store::NameEquals(name, "Windows IA64") &&
        vmk::win32::MachineWindows().arch != vmk::win32::Arch::IA64)
        return {};
    for (const auto& e : kEnvironments)
        if (store::NameEquals(name, e.name)) return std::string(kDriverRoot) + std::string(e.folder);
    return {};
}

template <typename Char>
BOOL DriverDirectory(const Char* pName, const Char* pEnvironment, DWORD Level, LPBYTE pDriverDirectory,
                     DWORD cbBuf, LPDWORD pcbNeeded) {
    auto fail = [](DWORD e) {
        SetLastError(e);
        return FALSE;
    };
    if (auto e = store::TakeFailure(vmk::spool::Call::GetPrinterDriverDirectory)) return fail(*e);
    if (!pcbNeeded) return fail(ERROR_INVALID_PARAMETER);
    // Only the local machine has driver folders here.
    if (pName && pName[0]) return fail(ERROR_INVALID_NAME);
    std::u16string env;
    if (pEnvironment)
        for (size_t i = 0; i < 64 && pEnvironment[i]; ++i)
            env += static_cast<char16_t>(static_cast<std::make_unsigned_t<Char>>(pEnvironment[i]));
    std::string folder = Folder(pEnvironment ? &env : nullptr);
    if (folder.empty()) return fail(ERROR_INVALID_ENVIRONMENT);
    if (Level != 1) return fail(ERROR_INVALID_LEVEL);

    DWORD needed = static_cast<DWORD>((folder.size() + 1) * sizeof(Char));
    *pcbNeeded = needed;
    if (cbBuf < needed) return fail(ERROR_INSUFFICIENT_BUFFER);
    if (!pDriverDirectory) return fail(ERROR_INVALID_USER_BUFFER);
    for (size_t i = 0; i <= folder.size(); ++i) {
        Char c = i < folder.size() ? static_cast<Char>(folder[i]) : Char(0);
        std::memcpy(pDriverDirectory + i * sizeof(Char), &c, sizeof(Char));
    }
    return TRUE;
}

} // namespace

extern "C" BOOL GetPrinterDriverDirectoryW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level,
                                           LPBYTE pDriverDirectory, DWORD cbBuf, LPDWORD pcbNeeded) {
    return DriverDirectory<WCHAR>(pName, pEnvironment, Level, pDriverDirectory, cbBuf, pcbNeeded);
}

extern "C" BOOL GetPrinterDriverDirectoryA(LPSTR pName, LPSTR pEnvironment, DWORD Level,
                                           LPBYTE pDriverDirectory, DWORD cbBuf, LPDWORD pcbNeeded) {
    return DriverDirectory<char>(pName, pEnvironment, Level, pDriverDirectory, cbBuf, pcbNeeded);
}
