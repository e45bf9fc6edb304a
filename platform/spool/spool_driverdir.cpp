// GetPrinterDriverDirectory: the printer-driver folder of each spooler
// environment of the machine.
#include <cstring>
#include <string_view>
#include <type_traits>

#include "spool/spool_store.h"
#include "spool/spool_system.h"
#include "spool/spool_win32.h"
#include "spool/winspool.h"

using namespace vmk::spool;

namespace {

// Shared body of the W and A entry points, with sizes counted in units of Char. The checks run in
// a fixed order, so a bad environment reports ERROR_INVALID_ENVIRONMENT even when Level is also
// wrong.
template <typename Char>
BOOL DriverDirectory(const Char* pName, const Char* pEnvironment, DWORD Level, LPBYTE pDriverDirectory,
                     DWORD cbBuf, LPDWORD pcbNeeded) {
    auto fail = [](DWORD e) {
        SetLastError(e);
        return FALSE;
    };
    if (auto e = store::TakeFailure(vmk::spool::Call::GetPrinterDriverDirectory)) return fail(*e);
    if (DWORD e = sys::Unavailable()) return fail(e);
    if (!pcbNeeded) return fail(ERROR_INVALID_PARAMETER);
    // Only the local machine has driver folders here.
    if (pName && pName[0]) return fail(ERROR_INVALID_NAME);
    // Takes at most 64 units of the environment name, each widened through its unsigned value, so
    // a char byte above 0x7F keeps its byte value instead of turning negative.
    std::u16string env;
    if (pEnvironment)
        for (size_t i = 0; i < 64 && pEnvironment[i]; ++i)
            env += static_cast<char16_t>(static_cast<std::make_unsigned_t<Char>>(pEnvironment[i]));
    const std::string envName = store::Narrow(env);
    // A null pEnvironment hands null to ResolveEnvironment, while an empty string hands it "".
    const auto resolved = sys::ResolveEnvironment(pEnvironment ? &envName : nullptr);
    if (!resolved) return fail(ERROR_INVALID_ENVIRONMENT);
    const std::string& folder = resolved->folder;
    if (Level != 1) return fail(ERROR_INVALID_LEVEL);

    // Needed bytes include the terminator: a 10-character folder needs (10 + 1) * 2 = 22 bytes for
    // WCHAR and 11 for char.
    DWORD needed = static_cast<DWORD>((folder.size() + 1) * sizeof(Char));
    *pcbNeeded = needed;
    // pcbNeeded is already set here, so a caller can retry with the size this failure returns.
    if (cbBuf < needed) return fail(ERROR_INSUFFICIENT_BUFFER);
    if (!pDriverDirectory) return fail(ERROR_INVALID_USER_BUFFER);
    // Each byte of the folder becomes one Char, then a zero ends it; memcpy is used because the
    // byte buffer may not be aligned for WCHAR.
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
