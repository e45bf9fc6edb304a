// Printer handles, forms and printer information: OpenPrinter, ClosePrinter,
// EnumForms, EnumPrinters, GetPrinter over the machine's spooler state.
#include <cstring>
#include <memory>
#include <string_view>

#include "spool/spool_admin.h"
#include "spool/spool_devmode.h"
#include "spool/spool_handles.h"
#include "spool/spool_pack.h"
#include "spool/spool_store.h"
#include "spool/spool_system.h"
#include "spool/spool_win32.h"
#include "spool/winspool.h"
#include "win32/convert.h"

using namespace vmk::spool;

namespace {

// Sets the last error and gives FALSE for a one-line failure return.
BOOL Failed(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Printer names arrive from applications: read at most one unit past the longest
// valid name, so an overlong name fails instead of matching a prefix.
BOOL OpenByName(const std::u16string& name, bool tooLong, LPHANDLE phPrinter, DWORD access) {
    store::EnsureResetRegistered();
    // *phPrinter is nulled right after this check and before every other check, so any later
    // failure leaves the handle null.
    if (!phPrinter) return Failed(ERROR_INVALID_PARAMETER);
    *phPrinter = nullptr;
    if (auto e = store::TakeFailure(Call::OpenPrinter)) return Failed(*e);
    if (DWORD e = sys::Unavailable()) return Failed(e);
    // The callers compute tooLong from a read one unit longer than the limit. With a limit of N, a
    // name of N+1 units is refused rather than cut to N units that might match a printer.
    if (name.empty() || tooLong) return Failed(ERROR_INVALID_PRINTER_NAME);
    // A name starting with a comma is an Xcv name. Only one that XcvMonitorOf accepts opens,
    // giving a handle with xcv set and no printer name.
    if (name.front() == u',') {
        auto monitor = sys::XcvMonitorOf(name);
        if (!monitor) return Failed(ERROR_INVALID_PRINTER_NAME);
        auto handle = std::make_shared<PrinterHandle>();
        handle->xcv = *monitor;
        // The desired access is stored as requested; XcvDataW later tests SERVER_ACCESS_ADMINISTER
        // in it.
        handle->access = access;
        *phPrinter = RegisterPrinterHandle(std::move(handle));
        return TRUE;
    }
    // A client that has gone leaves no job half written.
    RemoveJobsOfEndedWriters();
    store::State s = store::Load();
    // The match ignores case, and the handle keeps the stored spelling, which later calls look up
    // again in a fresh Load.
    Printer* p = store::Find(s, store::Narrow(name));
    if (!p) return Failed(ERROR_INVALID_PRINTER_NAME);
    auto handle = std::make_shared<PrinterHandle>();
    handle->printer = p->name;
    handle->access = access;
    *phPrinter = RegisterPrinterHandle(std::move(handle));
    return TRUE;
}

// Record i is zeroed first, so fields not set here stay zero, and the text and devmode pointers
// stay null until Packer::Write fills them. Every printer reports priority 1, "winprint", "RAW",
// and empty share name, separator file and parameters.
void FillPrinterInfo2(Packer<PRINTER_INFO_2W>& pk, size_t i, const Printer& p) {
    PRINTER_INFO_2W& r = pk[i];
    r = PRINTER_INFO_2W{};
    r.Attributes = p.attributes;
    r.Priority = 1;
    r.Status = p.status;
    r.cJobs = static_cast<DWORD>(p.jobs.size());
    pk.Text(i, &PRINTER_INFO_2W::pPrinterName, store::Widen(p.name));
    pk.Text(i, &PRINTER_INFO_2W::pShareName, u"");
    pk.Text(i, &PRINTER_INFO_2W::pPortName, store::Widen(p.port));
    pk.Text(i, &PRINTER_INFO_2W::pDriverName, store::Widen(p.driver));
    pk.Text(i, &PRINTER_INFO_2W::pComment, store::Widen(p.comment));
    pk.Text(i, &PRINTER_INFO_2W::pLocation, store::Widen(p.location));
    pk.Text(i, &PRINTER_INFO_2W::pSepFile, u"");
    pk.Text(i, &PRINTER_INFO_2W::pPrintProcessor, u"winprint");
    pk.Text(i, &PRINTER_INFO_2W::pDatatype, u"RAW");
    pk.Text(i, &PRINTER_INFO_2W::pParameters, u"");
    // An empty stored devmode leaves pDevMode null, because Packer::Devmode drops empty byte
    // vectors.
    pk.Devmode(i, &PRINTER_INFO_2W::pDevMode, StoredDevmode(p, 2));
}

// One printer record of the level into the caller's buffer.
template <typename Info, typename Fill>
BOOL DeliverOne(Fill fill, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded) {
    // One zeroed record is packed; fill adds its texts and devmodes. nullptr is passed for
    // pcReturned because GetPrinter returns no count.
    Packer<Info> pk(1);
    pk[0] = Info{};
    fill(pk);
    DWORD error = 0;
    if (!Deliver(pk, 1, pPrinter, cbBuf, pcbNeeded, nullptr, &error)) return Failed(error);
    return TRUE;
}

} // namespace

extern "C" BOOL OpenPrinterW(LPWSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW pDefault) {
    // Reading one unit past kMaxPrinterName lets an overlong name be seen as too long instead of
    // being cut.
    std::u16string name = store::ReadWide(pPrinterName, store::kMaxPrinterName + 1);
    DWORD access = pDefault ? pDefault->DesiredAccess : PRINTER_ACCESS_USE;
    return OpenByName(name, name.size() > store::kMaxPrinterName, phPrinter, access);
}

extern "C" BOOL OpenPrinterA(LPSTR pPrinterName, LPHANDLE phPrinter, void* pDefault) {
    // The name is ANSI text, as EnumPrinters and AddPrinter give and take it: a
    // printer named in Chinese opens by its code-page-936 name. A character
    // takes at most two bytes: a name is read no further than shows it too long.
    std::u16string name;
    if (pPrinterName) {
        // With a limit of N, 2(N+1) bytes still hold N+1 characters when each takes two bytes, so
        // any name converting to more than N units is caught.
        const size_t cbMax = 2 * (store::kMaxPrinterName + 1);
        name = vmk::win32::AnsiToWide(std::string_view(pPrinterName, strnlen(pPrinterName, cbMax)));
    }
    const bool tooLong = name.size() > store::kMaxPrinterName;
    DWORD access = PRINTER_ACCESS_USE;
    if (pDefault) access = static_cast<PRINTER_DEFAULTSW*>(pDefault)->DesiredAccess;
    return OpenByName(name, tooLong, phPrinter, access);
}

extern "C" BOOL ClosePrinter(HANDLE hPrinter) {
    auto handle = LookupPrinterHandle(hPrinter);
    if (!handle) return Failed(ERROR_INVALID_HANDLE);
    // A document left open ends with the handle, as the spooler does.
    bool open;
    {
        // jobId is read under the handle's lock, and the lock is released before EndDocPrinter
        // runs on the same handle.
        std::lock_guard<std::mutex> g(handle->lock);
        open = handle->jobId != 0;
    }
    // EndDocPrinter's result is ignored: the handle is unregistered either way, and ClosePrinter
    // returns TRUE.
    if (open) EndDocPrinter(hPrinter);
    UnregisterPrinterHandle(hPrinter);
    return TRUE;
}

extern "C" BOOL EnumFormsW(HANDLE hPrinter, DWORD Level, LPBYTE pForm, DWORD cbBuf, LPDWORD pcbNeeded,
                           LPDWORD pcReturned) {
    if (auto e = store::TakeFailure(Call::EnumForms)) return Failed(*e);
    auto handle = LookupPrinterHandle(hPrinter);
    if (!handle) return Failed(ERROR_INVALID_HANDLE);
    if (!pcbNeeded || !pcReturned) return Failed(ERROR_INVALID_PARAMETER);
    *pcReturned = 0;
    if (Level != 1) return Failed(ERROR_INVALID_LEVEL);
    store::State s = store::Load();
    Printer* p = store::Find(s, handle->printer);
    if (!p) return Failed(ERROR_INVALID_HANDLE); // the printer went away under the handle

    Packer<FORM_INFO_1W> pk(p->forms.size());
    for (size_t i = 0; i < p->forms.size(); ++i) {
        const Form& f = p->forms[i];
        // pName is left null here; Packer::Write points it at the packed text.
        pk[i] = FORM_INFO_1W{f.flags, nullptr, SIZEL{f.cx, f.cy}, f.imageable};
        pk.Text(i, &FORM_INFO_1W::pName, store::Widen(f.name));
    }
    DWORD error = 0;
    // With no forms, nothing is needed, so the call succeeds with a count of zero even when the
    // buffer is null.
    if (!Deliver(pk, p->forms.size(), pForm, cbBuf, pcbNeeded, pcReturned, &error)) return Failed(error);
    return TRUE;
}

extern "C" BOOL EnumPrintersW(DWORD Flags, LPWSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf,
                              LPDWORD pcbNeeded, LPDWORD pcReturned) {
    if (auto e = store::TakeFailure(Call::EnumPrinters)) return Failed(*e);
    if (DWORD e = sys::Unavailable()) return Failed(e);
    if (!pcbNeeded || !pcReturned) return Failed(ERROR_INVALID_PARAMETER);
    *pcReturned = 0;
    if (Level != 2) return Failed(ERROR_INVALID_LEVEL);
    // Only the local machine is there: a server name other than none is unknown.
    if (Name && Name[0]) return Failed(ERROR_INVALID_NAME);

    store::State s = store::Load();
    std::vector<const Printer*> chosen;
    for (const auto& p : s.printers) {
        // The LOCAL or NAME flag selects every printer. DEFAULT alone selects only printers with
        // PRINTER_ATTRIBUTE_DEFAULT set, and flags with none of these give zero records.
        bool local = (Flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_NAME)) != 0;
        bool isDefault = (Flags & PRINTER_ENUM_DEFAULT) && (p.attributes & PRINTER_ATTRIBUTE_DEFAULT);
        if (local || isDefault) chosen.push_back(&p);
    }
    Packer<PRINTER_INFO_2W> pk(chosen.size());
    // Records are packed in the order the printers appear in the state.
    for (size_t i = 0; i < chosen.size(); ++i) FillPrinterInfo2(pk, i, *chosen[i]);
    DWORD error = 0;
    if (!Deliver(pk, chosen.size(), pPrinterEnum, cbBuf, pcbNeeded, pcReturned, &error)) return Failed(error);
    return TRUE;
}

extern "C" BOOL GetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded) {
    if (auto e = store::TakeFailure(Call::GetPrinter)) return Failed(*e);
    auto handle = LookupPrinterHandle(hPrinter);
    if (!handle) return Failed(ERROR_INVALID_HANDLE);
    if (!pcbNeeded) return Failed(ERROR_INVALID_PARAMETER);
    // A level other than 2, 5, 8 or 9 fails before the state is loaded.
    if (Level != 2 && Level != 5 && Level != 8 && Level != 9) return Failed(ERROR_INVALID_LEVEL);
    store::State s = store::Load();
    Printer* p = store::Find(s, handle->printer);
    if (!p) return Failed(ERROR_INVALID_HANDLE);
    switch (Level) {
    case 2:
        return DeliverOne<PRINTER_INFO_2W>([&](auto& pk) { FillPrinterInfo2(pk, 0, *p); }, pPrinter, cbBuf,
                                           pcbNeeded);
    case 5:
        return DeliverOne<PRINTER_INFO_5W>(
            [&](auto& pk) {
                pk[0].Attributes = p->attributes;
                // These timeouts, in milliseconds, are the same fixed values for every printer.
                pk[0].DeviceNotSelectedTimeout = 15000;
                pk[0].TransmissionRetryTimeout = 45000;
                pk.Text(0, &PRINTER_INFO_5W::pPrinterName, store::Widen(p->name));
                pk.Text(0, &PRINTER_INFO_5W::pPortName, store::Widen(p->port));
            },
            pPrinter, cbBuf, pcbNeeded);
    case 8:
        return DeliverOne<PRINTER_INFO_8W>(
            [&](auto& pk) { pk.Devmode(0, &PRINTER_INFO_8W::pDevMode, StoredDevmode(*p, 8)); }, pPrinter,
            cbBuf, pcbNeeded);
    default:
        return DeliverOne<PRINTER_INFO_9W>(
            [&](auto& pk) { pk.Devmode(0, &PRINTER_INFO_9W::pDevMode, StoredDevmode(*p, 9)); }, pPrinter,
            cbBuf, pcbNeeded);
    }
}
