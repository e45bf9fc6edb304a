// The default printer: SetDefaultPrinter marks the printer in the spooler's
// state and names it in win.ini [windows] device, where GetDefaultPrinter
// and the programs that read the profile find it.
#include <algorithm>

#include "spool/spool_store.h"
#include "spool/spool_win32.h"
#include "spool/winspool.h"
#include "win32/convert.h"
#include "win32/paths.h"

using namespace vmk::spool;

namespace {

// Sets the last error and returns FALSE.
BOOL Failed(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// The buffer leaves 64 units beyond the longest name for ",winspool,<port>". A missing entry reads
// as empty, and a longer one is cut to fit by GetProfileStringW.
std::u16string DeviceEntry() {
    WCHAR value[store::kMaxPrinterName + 64] = u"";
    GetProfileStringW(u"windows", u"device", u"", value, static_cast<DWORD>(std::size(value)));
    return value;
}

// The printer the device entry names: the part before the first comma.
std::u16string DefaultName() {
    const std::u16string entry = DeviceEntry();
    // An entry with no comma is taken whole, because find returns npos.
    return entry.substr(0, entry.find(u','));
}

// With an empty name, an existing default is kept with no write; otherwise the first printer is
// chosen. A named printer is looked up instead. Every printer's DEFAULT bit is cleared before the
// chosen one is set, so at most one is marked. The profile entry is written only after the state
// update succeeds.
BOOL SetDefault(const std::u16string& wanted) {
    store::EnsureResetRegistered();
    std::string error, port, chosen;
    int writeError = 0;
    const bool keep = wanted.empty() && !DefaultName().empty();
    if (keep) return TRUE;
    const bool ok = store::Update(
        [&](store::State& s) {
            Printer* p = wanted.empty() ? (s.printers.empty() ? nullptr : &s.printers.front())
                                        : store::Find(s, store::Narrow(wanted));
            if (!p) return false;
            for (Printer& other : s.printers)
                other.attributes &= ~static_cast<uint32_t>(PRINTER_ATTRIBUTE_DEFAULT);
            p->attributes |= PRINTER_ATTRIBUTE_DEFAULT;
            chosen = p->name;
            port = p->port;
            return true;
        },
        &error, &writeError);
    // A write error is mapped from errno; otherwise no printer matched, including when there are
    // none.
    if (!ok)
        return Failed(writeError ? vmk::win32::Win32ErrorFromErrno(writeError) : ERROR_INVALID_PRINTER_NAME);
    const std::u16string entry = store::Widen(chosen) + u",winspool," + store::Widen(port);
    return WriteProfileStringW(u"windows", u"device", entry.c_str());
}

// needed counts the terminator: "Lab" needs 4. A null or smaller buffer gets that count back in
// *pcchBuffer with ERROR_INSUFFICIENT_BUFFER.
template <class Ch> BOOL CopyName(const std::basic_string<Ch>& name, Ch* buffer, LPDWORD pcchBuffer) {
    if (!pcchBuffer) return Failed(ERROR_INVALID_PARAMETER);
    if (name.empty()) return Failed(ERROR_FILE_NOT_FOUND);
    const DWORD needed = static_cast<DWORD>(name.size() + 1);
    if (!buffer || *pcchBuffer < needed) {
        *pcchBuffer = needed;
        return Failed(ERROR_INSUFFICIENT_BUFFER);
    }
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = 0;
    *pcchBuffer = needed;
    return TRUE;
}

} // namespace

extern "C" {

BOOL SetDefaultPrinterW(LPCWSTR pszPrinter) {
    // One unit past the limit is read, so an overlong name shows up as a size above
    // kMaxPrinterName.
    const std::u16string name = pszPrinter ? store::ReadWide(pszPrinter, store::kMaxPrinterName + 1) : u"";
    if (name.size() > store::kMaxPrinterName) return Failed(ERROR_INVALID_PRINTER_NAME);
    return SetDefault(name);
}

BOOL SetDefaultPrinterA(LPCSTR pszPrinter) {
    // A null pointer and an empty string both reach the wide call as an empty name, which picks or
    // keeps a default.
    const std::u16string name = pszPrinter ? vmk::win32::AnsiToWide(pszPrinter) : u"";
    return SetDefaultPrinterW(name.c_str());
}

BOOL GetDefaultPrinterW(LPWSTR pszBuffer, LPDWORD pcchBuffer) {
    return CopyName(DefaultName(), pszBuffer, pcchBuffer);
}

BOOL GetDefaultPrinterA(LPSTR pszBuffer, LPDWORD pcchBuffer) {
    // The ANSI size is counted in the converted string's bytes, not in the wide name's units.
    return CopyName(vmk::win32::WideToAnsi(DefaultName()), pszBuffer, pcchBuffer);
}

} // extern "C"
