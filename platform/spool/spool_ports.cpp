// The local port monitor's ports through XcvData ("AddPort", "DeletePort",
// "PortExists") on a ",XcvMonitor Local Port" handle; the ports are values of
// the registry's Ports key, as Windows keeps them.
#include <cstring>

#include "spool/spool_handles.h"
#include "spool/spool_store.h"
#include "spool/spool_system.h"
#include "spool/spool_win32.h"
#include "spool/winspool.h"

using namespace vmk::spool;

namespace {

// Sets the last error and gives FALSE. XcvDataW uses it only when the call itself fails; the
// outcome of each command goes to *pdwStatus instead.
BOOL Failed(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// This is the longest port name, in UTF-16 units, that AddPort accepts.
constexpr size_t kMaxPortName = 259;

// The port name of an input buffer: UTF-16 up to its zero or the buffer's end.
std::u16string PortName(const BYTE* data, DWORD cb) {
    std::u16string name;
    // Reading stops at a zero unit, when fewer than two bytes remain, or once the name holds
    // kMaxPortName+1 units, which is enough for AddPort to see it as too long. A null buffer gives
    // an empty name; for example, cb of 7 yields at most three units.
    for (DWORD i = 0; data && i + 2 <= cb && name.size() <= kMaxPortName; i += 2) {
        char16_t c;
        // The unit is copied with memcpy because the input bytes need not be aligned for char16_t.
        std::memcpy(&c, data + i, sizeof c);
        if (c == 0) break;
        name += c;
    }
    return name;
}

DWORD AddPort(const std::string& name) {
    // Length is counted in UTF-16 units of the narrowed name, so a character above U+FFFF counts
    // as two.
    if (name.empty() || store::Utf16Length(name) > kMaxPortName || name.find('\\') != std::string::npos)
        return ERROR_INVALID_PARAMETER;
    // An existing port is refused before anything is written; whether a name exists is decided by
    // sys::PortExists.
    if (sys::PortExists(name)) return ERROR_ALREADY_EXISTS;
    return sys::AddLocalPort(name);
}

DWORD DeletePort(const std::string& name) {
    // An empty name and an unknown name both report ERROR_UNKNOWN_PORT.
    if (name.empty() || !sys::PortExists(name)) return ERROR_UNKNOWN_PORT;
    // A port that any printer still uses (matched case-insensitively) is kept and reported as
    // ERROR_BUSY.
    for (const auto& p : store::Load().printers)
        if (store::NameEquals(p.port, name)) return ERROR_BUSY;
    return sys::RemoveLocalPort(name);
}

} // namespace

namespace vmk::spool::sys {

std::optional<std::string> XcvMonitorOf(const std::u16string& printerName) {
    constexpr std::u16string_view prefix = u",XcvMonitor ";
    // At least one character must follow the prefix. The prefix is compared case-sensitively, and
    // only the monitor name ignores case.
    if (printerName.size() <= prefix.size() || printerName.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    const std::string monitor = store::Narrow(printerName.substr(prefix.size()));
    if (!store::NameEquals(monitor, kLocalPortMonitor)) return std::nullopt;
    // Returns the constant's spelling rather than the caller's, so any Xcv handle that opens names
    // kLocalPortMonitor.
    return std::string(kLocalPortMonitor);
}

} // namespace vmk::spool::sys

extern "C" BOOL XcvDataW(HANDLE hXcv, LPCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData,
                         PBYTE pOutputData, DWORD cbOutputData, PDWORD pcbOutputNeeded, PDWORD pdwStatus) {
    store::EnsureResetRegistered();
    if (auto e = store::TakeFailure(Call::XcvData)) return Failed(*e);
    if (DWORD e = sys::Unavailable()) return Failed(e);
    auto handle = LookupPrinterHandle(hXcv);
    // Only handles opened on an Xcv name have a monitor in xcv, so a printer handle is refused
    // here.
    if (!handle || handle->xcv.empty()) return Failed(ERROR_INVALID_HANDLE);
    if (!pdwStatus || !pszDataName) return Failed(ERROR_INVALID_PARAMETER);
    // The command is read for at most 64 units; a longer one is cut and then matches no command.
    const std::u16string command = store::ReadWide(pszDataName, 64);
    // The port name is parsed for every command, including ones that do not use it.
    const std::string port = store::Narrow(PortName(pInputData, cbInputData));
    // The admin right comes from the access requested when the handle was opened and stored in it.
    const bool admin = (handle->access & SERVER_ACCESS_ADMINISTER) != 0;
    // Reset before dispatch, so only PortExists reports a nonzero size, whether or not its buffer
    // fits.
    if (pcbOutputNeeded) *pcbOutputNeeded = 0;
    if (command == u"AddPort") {
        *pdwStatus = admin ? AddPort(port) : ERROR_ACCESS_DENIED;
    } else if (command == u"DeletePort") {
        *pdwStatus = admin ? DeletePort(port) : ERROR_ACCESS_DENIED;
    } else if (command == u"PortExists") {
        if (pcbOutputNeeded) *pcbOutputNeeded = sizeof(DWORD);
        if (!pOutputData || cbOutputData < sizeof(DWORD)) {
            *pdwStatus = ERROR_INSUFFICIENT_BUFFER;
        } else {
            const DWORD exists = sys::PortExists(port) ? 1 : 0;
            std::memcpy(pOutputData, &exists, sizeof exists);
            *pdwStatus = ERROR_SUCCESS;
        }
    } else {
        *pdwStatus = ERROR_INVALID_PARAMETER;
    }
    // TRUE for every command that reaches dispatch, including unknown ones; each command's own
    // result is only in *pdwStatus.
    return TRUE;
}
