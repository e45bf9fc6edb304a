// GetJobTotalPages and GetPrinterJobs: the manual-duplex rules ask the spooler
// how many pages the current job has.
#include "job_pages.h"

#include "jobstate.h"
#include "shared/variant.h"
#include "trace.h"
#include "win32/windows.h"

namespace {

// Exact, case-sensitive comparison of two wide strings; a null on either side is never a match, so
// a printer without a driver name is skipped. For example, L"AB" against L"A" stops at the second
// character, where 'B' differs from 0, so the result is false.
bool SameText(LPCWSTR a, LPCWSTR b) {
    if (a == nullptr || b == nullptr) return false;
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// A job whose pages count: being printed or spooled.
bool IsActive(const JOB_INFO_2W& job) {
    // A job counts when either status bit is set; a job that is both printing and spooling still
    // counts once.
    return (job.Status & (JOB_STATUS_PRINTING | JOB_STATUS_SPOOLING)) != 0;
}

// Whether the job of that id is printing or spooling in the list.
bool OwnJobListed(const JOB_INFO_2W* pJobs, DWORD cJobs, DWORD dwJobId) {
    for (DWORD i = 0; i < cJobs; ++i)
        if (pJobs[i].JobId == dwJobId && IsActive(pJobs[i])) return true;
    return false;
}

} // namespace

BOOL GetPrinterJobs(HANDLE hPrinter, JOB_INFO_2W** ppJobInfo, PDWORD pcJobs, PDWORD pdwPrinterStatus) {
    if (ppJobInfo == nullptr || pcJobs == nullptr || pdwPrinterStatus == nullptr) return FALSE;
    *ppJobInfo = nullptr;
    *pcJobs = 0;

    DWORD cbNeeded = 0;
    // A size query with no buffer; the reported cbNeeded is all that is used, and 0 means the
    // printer could not be queried.
    GetPrinterW(hPrinter, 2, nullptr, 0, &cbNeeded);
    if (cbNeeded == 0) return FALSE;
    auto pPrinterInfo = static_cast<PRINTER_INFO_2W*>(LocalAlloc(LPTR, cbNeeded));
    if (pPrinterInfo == nullptr) return FALSE;
    if (!GetPrinterW(hPrinter, 2, reinterpret_cast<LPBYTE>(pPrinterInfo), cbNeeded, &cbNeeded)) {
        LocalFree(pPrinterInfo);
        return FALSE;
    }
    // The count and status are copied out before the buffer that holds them is freed.
    const DWORD cJobs = pPrinterInfo->cJobs;
    const DWORD dwStatus = pPrinterInfo->Status;
    LocalFree(pPrinterInfo);

    DWORD cReturned = 0;
    cbNeeded = 0;
    // A size query for up to cJobs jobs from the first one; ERROR_INSUFFICIENT_BUFFER is the
    // expected failure, and any other error ends the call.
    if (!EnumJobsW(hPrinter, 0, cJobs, 2, nullptr, 0, &cbNeeded, &cReturned)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return FALSE;
    }
    JOB_INFO_2W* pJobs = nullptr;
    if (cbNeeded > 0) {
        pJobs = static_cast<JOB_INFO_2W*>(LocalAlloc(LPTR, cbNeeded));
        if (pJobs == nullptr) return FALSE;
        if (!EnumJobsW(hPrinter, 0, cJobs, 2, reinterpret_cast<LPBYTE>(pJobs), cbNeeded, &cbNeeded,
                       &cReturned)) {
            LocalFree(pJobs);
            return FALSE;
        }
    } else {
        // No bytes are needed when there are no jobs, so the call succeeds with a null list and a
        // zero count.
        cReturned = 0;
    }
    *ppJobInfo = pJobs;
    *pcJobs = cReturned;
    *pdwPrinterStatus = dwStatus;
    return TRUE;
}

DWORD GetJobTotalPages(DWORD dwJobId) {
    DWORD cbNeeded = 0;
    DWORD cReturned = 0;
    // PRINTER_ENUM_NAME with a null name lists the local machine's printers; this first call only
    // sizes the buffer.
    EnumPrintersW(PRINTER_ENUM_NAME, nullptr, 2, nullptr, 0, &cbNeeded, &cReturned);
    if (cbNeeded == 0) {
        VERBOSE(u"OEMUNI:  pcbNeeded == 0.\r\n");
        return 0;
    }
    auto pPrinters = static_cast<PRINTER_INFO_2W*>(LocalAlloc(LPTR, cbNeeded));
    if (pPrinters == nullptr ||
        !EnumPrintersW(PRINTER_ENUM_NAME, nullptr, 2, reinterpret_cast<LPBYTE>(pPrinters), cbNeeded,
                       &cbNeeded, &cReturned)) {
        VERBOSE(u"OEMUNI:  GetLastError.\r\n");
        if (pPrinters != nullptr) LocalFree(pPrinters);
        return 0;
    }

    // The last printer of this model that opens is asked.
    HANDLE hPrinter = nullptr;
    // Each match closes the handle of the previous match, so only the last matching printer stays
    // open. A failed open ends the whole query with 0, even when an earlier printer matched.
    for (DWORD i = 0; i < cReturned; ++i) {
        if (!SameText(pPrinters[i].pDriverName, vmk::kThisBuild.printer.W())) continue;
        if (hPrinter != nullptr) {
            ClosePrinter(hPrinter);
            hPrinter = nullptr;
        }
        if (!OpenPrinterW(pPrinters[i].pPrinterName, &hPrinter, nullptr)) {
            VERBOSE(u"OEMUNI:  OpenPrinter err.\r\n");
            LocalFree(pPrinters);
            return 0;
        }
    }
    LocalFree(pPrinters);
    if (hPrinter == nullptr) return 0;

    JOB_INFO_2W* pJobs = nullptr;
    DWORD cJobs = 0;
    DWORD dwStatus = 0;
    if (!GetPrinterJobs(hPrinter, &pJobs, &cJobs, &dwStatus)) {
        VERBOSE(u"OEMUNI:  GetJobs err.\r\n");
        ClosePrinter(hPrinter);
        return 0;
    }
    // The device's own job, when the list holds it, is the only one asked.
    const bool bOwnListed = dwJobId != 0 && OwnJobListed(pJobs, cJobs, dwJobId);
    DWORD dwPages = 0;
    // Without the device's own job, the last active job in the list wins. For example, with job 5
    // printing 3 pages and job 7 spooling 8, id 0 gives 8 and id 5 gives 3. The trace prints the
    // list index i under the JOBID label.
    for (DWORD i = 0; i < cJobs; ++i) {
        if (bOwnListed && pJobs[i].JobId != dwJobId) continue;
        if (IsActive(pJobs[i])) {
            dwPages = pJobs[i].TotalPages;
            VERBOSE(u"OEMUNI:  dwPage %d JOBID %d.\r\n", static_cast<INT>(dwPages), static_cast<INT>(i));
        }
    }
    if (pJobs != nullptr) LocalFree(pJobs);
    ClosePrinter(hPrinter);
    return dwPages;
}

// Only a job still marked NewJob == 1 is queried, and only once, because NewJob is cleared
// afterwards. A zero answer becomes 1, so JobTotalPages is never 0 after this call.
void TakeNewJobTotalPages(JOBSTATE* pJob) {
    if (pJob == nullptr || pJob->NewJob != 1) return;
    const DWORD dwPages = GetJobTotalPages(pJob->dwJobId);
    pJob->JobTotalPages = dwPages != 0 ? dwPages : 1;
    pJob->NewJob = 0;
}
