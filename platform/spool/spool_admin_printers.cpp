// AddPrinter (level 2) and DeletePrinter: printer queues of installed drivers
// on ports there are, in the spooler's state file.
#include <memory>
#include <system_error>

#include "spool/spool_admin.h"
#include "spool/spool_handles.h"
#include "spool/spool_store.h"
#include "spool/spool_system.h"
#include "spool/spool_win32.h"
#include "spool/winspool.h"
#include "win32/convert.h"

using namespace vmk::spool;

namespace {

// Sets the thread's last error and returns a null handle, so every refusal in Add is one line and
// the caller reads the reason with GetLastError.
HANDLE FailedHandle(DWORD error) {
    SetLastError(error);
    return nullptr;
}

// BOOL form of the same: sets the last error and returns FALSE for DeletePrinter's refusals.
BOOL Failed(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// The USB port monitor's ports ("USB001"...), there for every USB printer.
bool IsUsbPort(std::string_view port) {
    // Exactly six characters, a prefix matched by store::NameEquals and three digits: "USB001"
    // passes, "USB1" fails on size and "USB00A" fails in the digit loop.
    if (port.size() != 6 || !store::NameEquals(port.substr(0, 3), "USB")) return false;
    for (char c : port.substr(3))
        if (c < '0' || c > '9') return false;
    return true;
}

// The caller's level-2 fields as UTF-16, from either the wide or the ANSI record; hasServer and
// hasProcessor keep a null pointer apart from an empty string.
struct NewQueue {
    std::u16string server, name, port, driver, comment, location, processor;
    bool hasServer = false, hasProcessor = false;
    DWORD attributes = 0;
};

// Checks run in a fixed order (injected failure, availability, admin rights on the server, level,
// record present, name, processor, driver, port), so the first one that fails sets the error;
// given says whether pPrinter was non-null.
HANDLE Add(const NewQueue& q, DWORD level, bool given) {
    store::EnsureResetRegistered();
    if (auto e = store::TakeFailure(Call::AddPrinter)) return FailedHandle(*e);
    if (DWORD e = sys::Unavailable()) return FailedHandle(e);
    if (DWORD e = sys::AdminRefusal(q.hasServer ? &q.server : nullptr)) return FailedHandle(e);
    if (level != 2) return FailedHandle(ERROR_INVALID_LEVEL);
    if (!given) return FailedHandle(ERROR_INVALID_PARAMETER);
    const std::string name = store::Narrow(q.name), port = store::Narrow(q.port),
                      driver = store::Narrow(q.driver);
    // The length limit is checked on the UTF-16 name, not on the narrowed one.
    if (name.empty() || name.find_first_of(",\\") != std::string::npos ||
        q.name.size() > store::kMaxPrinterName)
        return FailedHandle(ERROR_INVALID_PRINTER_NAME);
    // A null print processor is refused the same way as any name other than winprint.
    if (!q.hasProcessor || !store::NameEquals(store::Narrow(q.processor), "winprint"))
        return FailedHandle(ERROR_UNKNOWN_PRINTPROCESSOR);
    if (driver.empty() || sys::FindDrivers(sys::NativeEnvironment().name, driver).empty())
        return FailedHandle(ERROR_UNKNOWN_PRINTER_DRIVER);
    if (port.empty() || !(IsUsbPort(port) || sys::PortExists(port))) return FailedHandle(ERROR_UNKNOWN_PORT);
    DWORD error = 0;
    std::string failure;
    // The duplicate check runs inside the update, against the state about to be written; returning
    // false leaves the state file as it was.
    const bool ok = store::Update(
        [&](store::State& s) {
            if (store::Find(s, name)) {
                error = ERROR_PRINTER_ALREADY_EXISTS;
                return false;
            }
            Printer p;
            p.name = name;
            // The queue records the driver name as FindDrivers reports it, not the caller's
            // spelling.
            p.driver = sys::FindDrivers(sys::NativeEnvironment().name, driver).front().name;
            p.port = port;
            p.comment = store::Narrow(q.comment);
            p.location = store::Narrow(q.location);
            // The default is SetDefaultPrinter's to give.
            p.attributes =
                (q.attributes & ~static_cast<uint32_t>(PRINTER_ATTRIBUTE_DEFAULT)) | PRINTER_ATTRIBUTE_LOCAL;
            p.forms = BuiltinForms();
            s.printers.push_back(std::move(p));
            return true;
        },
        &failure);
    // error stays zero when the update itself failed, which is reported as access denied.
    if (!ok) return FailedHandle(error ? error : ERROR_ACCESS_DENIED);
    auto handle = std::make_shared<PrinterHandle>();
    handle->printer = name;
    handle->access = PRINTER_ALL_ACCESS;
    return RegisterPrinterHandle(std::move(handle));
}

// A null record (level not 2, or no pPrinter) gives an empty queue; Add refuses it on level or
// given before any field is used.
template <typename Info, typename Conv> NewQueue Queue(const Info* info, Conv conv) {
    NewQueue q;
    if (!info) return q;
    q.name = conv(info->pPrinterName);
    q.port = conv(info->pPortName);
    q.driver = conv(info->pDriverName);
    q.comment = conv(info->pComment);
    q.location = conv(info->pLocation);
    q.hasProcessor = info->pPrintProcessor != nullptr;
    q.processor = conv(info->pPrintProcessor);
    q.attributes = info->Attributes;
    return q;
}

} // namespace

extern "C" {

HANDLE AddPrinterW(LPWSTR pName, DWORD Level, LPBYTE pPrinter) {
    const auto* info = Level == 2 ? reinterpret_cast<const PRINTER_INFO_2W*>(pPrinter) : nullptr;
    // Each text is read for at most kMaxText + 1 units.
    NewQueue q = Queue(info, [](const WCHAR* s) { return store::ReadWide(s, store::kMaxText + 1); });
    q.hasServer = pName != nullptr;
    q.server = store::ReadWide(pName, 256);
    return Add(q, Level, pPrinter != nullptr);
}

HANDLE AddPrinterA(LPSTR pName, DWORD Level, LPBYTE pPrinter) {
    const auto* info = Level == 2 ? reinterpret_cast<const PRINTER_INFO_2A*>(pPrinter) : nullptr;
    NewQueue q = Queue(info, [](const char* s) { return s ? vmk::win32::AnsiToWide(s) : std::u16string(); });
    q.hasServer = pName != nullptr;
    q.server = pName ? vmk::win32::AnsiToWide(pName) : u"";
    return Add(q, Level, pPrinter != nullptr);
}

// Needs a printer handle with DELETE access; a handle whose printer is gone from the state reports
// ERROR_INVALID_HANDLE.
BOOL DeletePrinter(HANDLE hPrinter) {
    store::EnsureResetRegistered();
    if (auto e = store::TakeFailure(Call::DeletePrinter)) return Failed(*e);
    if (DWORD e = sys::Unavailable()) return Failed(e);
    auto handle = LookupPrinterHandle(hPrinter);
    if (!handle || handle->printer.empty()) return Failed(ERROR_INVALID_HANDLE);
    if (!(handle->access & DELETE)) return Failed(ERROR_ACCESS_DENIED);
    const auto printer = FindPrinter(handle->printer);
    if (!printer) return Failed(ERROR_INVALID_HANDLE);
    std::string error;
    if (!RemovePrinter(printer->name, &error)) return Failed(ERROR_INVALID_HANDLE);
    // The record was read before removal, so it still shows whether the deleted printer was the
    // default. The device entry is cleared first because SetDefaultPrinterW("") keeps whatever the
    // entry still names.
    if (printer->attributes & PRINTER_ATTRIBUTE_DEFAULT) {
        // The default goes on to the first printer left, or win.ini names none.
        WriteProfileStringW(u"windows", u"device", nullptr);
        if (!ListPrinters().empty()) SetDefaultPrinterW(u"");
    }
    return TRUE;
}

} // extern "C"
