// The ANSI spooler calls: EnumPrintersA, GetPrinterA, EnumJobsA and SetJobA ask their
// wide forms and hand the records back with strings in the ANSI code page, in
// the caller's buffer with the same size protocol.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "spool/spool_pack.h"
#include "spool/winspool.h"
#include "win32/convert.h"
#include "win32/lasterror.h"

namespace {

using vmk::spool::Packer;

// A null wide string gives an empty string.
std::string Ansi(LPCWSTR s) {
    return s ? vmk::win32::WideToAnsi(vmk::win32::WideView(s)) : std::string();
}

// The wide records, by the two-call protocol of the wide function.
template <typename Call> bool FetchWide(Call call, std::vector<BYTE>* buf, DWORD* count) {
    // The first call passes no buffer; success there means nothing needs room. Only
    // ERROR_INSUFFICIENT_BUFFER goes on to the sized second call. Any other error returns false
    // with the wide call's last error left in place.
    DWORD needed = 0;
    *count = 0;
    if (call(nullptr, 0, &needed, count)) return true;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
    buf->assign(needed, 0);
    return call(buf->data(), needed, &needed, count) != FALSE;
}

// The texts of a record, in the ANSI code page, where the wide record has them.
template <typename Record, size_t N>
void PackTexts(Packer<Record, char>& p, size_t i, const std::pair<LPSTR Record::*, LPWSTR> (&texts)[N]) {
    // Null wide texts are skipped, so their ANSI pointers stay null from the zeroed record rather
    // than pointing at an empty string.
    for (const auto& [field, text] : texts)
        if (text) p.Text(i, field, Ansi(text));
}

// The record is zeroed first, so the devmode and security descriptor pointers, which are not
// carried over, come back null.
void Pack(Packer<PRINTER_INFO_2A, char>& p, size_t i, const PRINTER_INFO_2W& w) {
    PRINTER_INFO_2A& a = p[i];
    a = PRINTER_INFO_2A{};
    a.Attributes = w.Attributes;
    a.Priority = w.Priority;
    a.DefaultPriority = w.DefaultPriority;
    a.StartTime = w.StartTime;
    a.UntilTime = w.UntilTime;
    a.Status = w.Status;
    a.cJobs = w.cJobs;
    a.AveragePPM = w.AveragePPM;
    const std::pair<LPSTR PRINTER_INFO_2A::*, LPWSTR> texts[] = {
        {&PRINTER_INFO_2A::pServerName, w.pServerName},
        {&PRINTER_INFO_2A::pPrinterName, w.pPrinterName},
        {&PRINTER_INFO_2A::pShareName, w.pShareName},
        {&PRINTER_INFO_2A::pPortName, w.pPortName},
        {&PRINTER_INFO_2A::pDriverName, w.pDriverName},
        {&PRINTER_INFO_2A::pComment, w.pComment},
        {&PRINTER_INFO_2A::pLocation, w.pLocation},
        {&PRINTER_INFO_2A::pSepFile, w.pSepFile},
        {&PRINTER_INFO_2A::pPrintProcessor, w.pPrintProcessor},
        {&PRINTER_INFO_2A::pDatatype, w.pDatatype},
        {&PRINTER_INFO_2A::pParameters, w.pParameters},
    };
    PackTexts(p, i, texts);
}

// As with printers, pDevMode and pSecurityDescriptor are left null by the zeroing.
void Pack(Packer<JOB_INFO_2A, char>& p, size_t i, const JOB_INFO_2W& w) {
    JOB_INFO_2A& a = p[i];
    a = JOB_INFO_2A{};
    a.JobId = w.JobId;
    a.Status = w.Status;
    a.Priority = w.Priority;
    a.Position = w.Position;
    a.StartTime = w.StartTime;
    a.UntilTime = w.UntilTime;
    a.TotalPages = w.TotalPages;
    a.Size = w.Size;
    a.Submitted = w.Submitted;
    a.Time = w.Time;
    a.PagesPrinted = w.PagesPrinted;
    const std::pair<LPSTR JOB_INFO_2A::*, LPWSTR> texts[] = {
        {&JOB_INFO_2A::pPrinterName, w.pPrinterName},
        {&JOB_INFO_2A::pMachineName, w.pMachineName},
        {&JOB_INFO_2A::pUserName, w.pUserName},
        {&JOB_INFO_2A::pDocument, w.pDocument},
        {&JOB_INFO_2A::pNotifyName, w.pNotifyName},
        {&JOB_INFO_2A::pDatatype, w.pDatatype},
        {&JOB_INFO_2A::pPrintProcessor, w.pPrintProcessor},
        {&JOB_INFO_2A::pParameters, w.pParameters},
        {&JOB_INFO_2A::pDriverName, w.pDriverName},
        {&JOB_INFO_2A::pStatus, w.pStatus},
    };
    PackTexts(p, i, texts);
}

// Level 1 carries seven numbers and six texts.
void Pack(Packer<JOB_INFO_1A, char>& p, size_t i, const JOB_INFO_1W& w) {
    JOB_INFO_1A& a = p[i];
    a = JOB_INFO_1A{};
    a.JobId = w.JobId;
    a.Status = w.Status;
    a.Priority = w.Priority;
    a.Position = w.Position;
    a.TotalPages = w.TotalPages;
    a.PagesPrinted = w.PagesPrinted;
    a.Submitted = w.Submitted;
    const std::pair<LPSTR JOB_INFO_1A::*, LPWSTR> texts[] = {
        {&JOB_INFO_1A::pPrinterName, w.pPrinterName}, {&JOB_INFO_1A::pMachineName, w.pMachineName},
        {&JOB_INFO_1A::pUserName, w.pUserName},       {&JOB_INFO_1A::pDocument, w.pDocument},
        {&JOB_INFO_1A::pDatatype, w.pDatatype},       {&JOB_INFO_1A::pStatus, w.pStatus},
    };
    PackTexts(p, i, texts);
}

// The records of a wide call, by its two-call protocol, repacked with ANSI
// strings into the caller's buffer by the same size protocol.
template <typename Wide, typename Narrow, typename Call>
BOOL Repack(Call call, LPBYTE out, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned) {
    // The wide records form an array of count records at the start of the buffer, and their
    // strings point into the same buffer. That buffer lives until every record has been packed.
    std::vector<BYTE> wide;
    DWORD count = 0;
    if (!FetchWide(call, &wide, &count)) return FALSE;
    Packer<Narrow, char> packer(count);
    // Records are converted one by one in order, so index i in the ANSI output matches record i of
    // the wide call.
    for (DWORD i = 0; i < count; ++i) Pack(packer, i, reinterpret_cast<const Wide*>(wide.data())[i]);
    DWORD error = 0;
    // Deliver writes into the caller's buffer or reports the size needed, and it hands back the
    // error to set when it refuses.
    if (!vmk::spool::Deliver(packer, count, out, cbBuf, pcbNeeded, pcReturned, &error)) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

// The jobs of a level, repacked with ANSI strings.
template <typename Wide, typename Narrow>
BOOL Jobs(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, LPBYTE pJob, DWORD cbBuf,
          LPDWORD pcbNeeded, LPDWORD pcReturned) {
    // The same arguments are passed on both calls of the two-call protocol; only the buffer and
    // its size change.
    return Repack<Wide, Narrow>(
        [&](LPBYTE b, DWORD cb, LPDWORD needed, LPDWORD returned) {
            return EnumJobsW(hPrinter, FirstJob, NoJobs, Level, b, cb, needed, returned);
        },
        pJob, cbBuf, pcbNeeded, pcReturned);
}

// A null ANSI string gives an empty UTF-16 string.
std::u16string Wide(LPCSTR s) {
    return s ? vmk::win32::AnsiToWide(s) : std::u16string();
}

} // namespace

extern "C" {

// Pointer and level checks run before anything is asked of the wide call, so a bad argument never
// reaches EnumPrintersW.
BOOL EnumPrintersA(DWORD Flags, LPSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf, LPDWORD pcbNeeded,
                   LPDWORD pcReturned) {
    if (!pcbNeeded || !pcReturned) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (Level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    std::u16string name = Wide(Name);
    return Repack<PRINTER_INFO_2W, PRINTER_INFO_2A>(
        [&](LPBYTE b, DWORD cb, LPDWORD needed, LPDWORD returned) {
            // A null Name stays null rather than becoming an empty name; the converted string
            // lives in name for the lambda's lifetime.
            return EnumPrintersW(Flags, Name ? name.data() : nullptr, 2, b, cb, needed, returned);
        },
        pPrinterEnum, cbBuf, pcbNeeded, pcReturned);
}

// GetPrinterA passes no pcReturned to Deliver; the count used for packing comes from the lambda.
BOOL GetPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded) {
    if (!pcbNeeded) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (Level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    // One record: the wide call's answer counts it.
    return Repack<PRINTER_INFO_2W, PRINTER_INFO_2A>(
        [&](LPBYTE b, DWORD cb, LPDWORD needed, LPDWORD returned) {
            *returned = 1;
            // GetPrinterW has no count out-parameter, so the line above reports one record before
            // each of the two calls.
            return GetPrinterW(hPrinter, 2, b, cb, needed);
        },
        pPrinter, cbBuf, pcbNeeded, nullptr);
}

// Each supported level instantiates Jobs with its own wide and ANSI record types; levels other
// than 1 and 2 fail with ERROR_INVALID_LEVEL.
BOOL EnumJobsA(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, LPBYTE pJob, DWORD cbBuf,
               LPDWORD pcbNeeded, LPDWORD pcReturned) {
    if (!pcbNeeded || !pcReturned) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (Level == 1)
        return Jobs<JOB_INFO_1W, JOB_INFO_1A>(hPrinter, FirstJob, NoJobs, 1, pJob, cbBuf, pcbNeeded,
                                              pcReturned);
    if (Level == 2)
        return Jobs<JOB_INFO_2W, JOB_INFO_2A>(hPrinter, FirstJob, NoJobs, 2, pJob, cbBuf, pcbNeeded,
                                              pcReturned);
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
}

BOOL SetJobA(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD Command) {
    // Commands carry no text; the records with texts are not offered in ANSI.
    if (Level != 0) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    // At level 0 pJob is not read as a record, so it is passed through unchanged.
    return SetJobW(hPrinter, JobId, 0, pJob, Command);
}
}
