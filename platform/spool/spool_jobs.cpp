// Jobs: EnumJobs, SetJob and the job-writing calls (StartDocPrinter ...
// EndDocPrinter). Job records are machine state; a job's bytes are its job file.
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <system_error>

#include "machine/machine.h"
#include "spool/spool_admin.h"
#include "spool/spool_handles.h"
#include "spool/spool_pack.h"
#include "spool/spool_store.h"
#include "spool/spool_win32.h"
#include "spool/winspool.h"
#include "win32/paths.h"

#ifndef ERROR_PRINT_CANCELLED
// Defined here only when the headers lack it.
#define ERROR_PRINT_CANCELLED 63L
#endif
#ifndef ERROR_INVALID_PRINTER_STATE
#define ERROR_INVALID_PRINTER_STATE 1906L
#endif

using namespace vmk::spool;
namespace fs = std::filesystem;

namespace {

BOOL Failed(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// The pointer aims into p.jobs and is invalid once that vector changes.
Job* FindJob(Printer& p, uint32_t id) {
    for (auto& j : p.jobs)
        if (j.id == id) return &j;
    return nullptr;
}

// Errors are ignored, so a missing job file is no failure.
void RemoveJobFile(uint32_t id) {
    std::error_code ec;
    fs::remove(store::JobFile(id), ec);
}

// Fills the fields both levels share. Position is 1-based, so the job at index 0 reports 1.
// pStatus stays null when there is no status text, because the record is reset first.
template <typename Info>
void FillCommon(Packer<Info>& pk, size_t i, const Printer& p, const Job& j, size_t pos) {
    Info& r = pk[i];
    r = Info{};
    r.JobId = j.id;
    r.Status = j.status;
    r.Priority = j.priority;
    r.Position = static_cast<DWORD>(pos + 1);
    r.TotalPages = j.totalPages;
    r.PagesPrinted = j.pagesPrinted;
    r.Submitted = j.submitted;
    pk.Text(i, &Info::pPrinterName, store::Widen(p.name));
    pk.Text(i, &Info::pMachineName, store::Widen(j.machine));
    pk.Text(i, &Info::pUserName, store::Widen(j.user));
    pk.Text(i, &Info::pDocument, store::Widen(j.document));
    pk.Text(i, &Info::pDatatype, store::Widen(j.datatype));
    if (!j.statusText.empty()) pk.Text(i, &Info::pStatus, store::Widen(j.statusText));
}

// Takes the settable fields of a JOB_INFO_1W / JOB_INFO_2W. Texts are bounded.
template <typename Info> void TakeInfo(Job& j, const Info& info, std::vector<Job>& queue) {
    // The texts change only when given; Status and the page counts are always taken, even when
    // zero.
    if (info.pDocument) j.document = store::Narrow(store::ReadWide(info.pDocument, store::kMaxText));
    if (info.pDatatype) j.datatype = store::Narrow(store::ReadWide(info.pDatatype, store::kMaxText));
    j.status = info.Status;
    // A priority outside 1..99 is ignored, and the old one stays.
    if (info.Priority >= 1 && info.Priority <= 99) j.priority = info.Priority;
    j.totalPages = info.TotalPages;
    j.pagesPrinted = info.PagesPrinted;
    // j points into queue, so it is copied before the erase. Example: [A,B,C] with A moved to 3
    // becomes [B,C] and then [B,C,A]. Callers must look the job up again.
    if (info.Position != 0 && info.Position <= queue.size()) { // 0: the job keeps its place
        Job moved = j;
        for (auto it = queue.begin(); it != queue.end(); ++it)
            if (it->id == moved.id) {
                queue.erase(it);
                break;
            }
        queue.insert(queue.begin() + (info.Position - 1), moved);
    }
}

// The machine's names as the job records them (ANSI names of the machine).
std::string UserName() {
    // A name that cannot be read is recorded as "".
    char buf[256];
    DWORD n = sizeof buf;
    return GetUserNameA(buf, &n) ? std::string(buf) : std::string();
}

std::string ComputerName() {
    char buf[256];
    DWORD n = sizeof buf;
    return GetComputerNameA(buf, &n) ? std::string(buf) : std::string();
}

} // namespace

// Lists a window of the printer's queue from a loaded copy of the state.
extern "C" BOOL EnumJobsW(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, LPBYTE pJob,
                          DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned) {
    if (auto e = store::TakeFailure(Call::EnumJobs)) return Failed(*e);
    auto handle = LookupPrinterHandle(hPrinter);
    if (!handle) return Failed(ERROR_INVALID_HANDLE);
    if (!pcbNeeded || !pcReturned) return Failed(ERROR_INVALID_PARAMETER);
    *pcReturned = 0;
    if (Level != 1 && Level != 2) return Failed(ERROR_INVALID_LEVEL);
    store::State s = store::Load();
    Printer* p = store::Find(s, handle->printer);
    if (!p) return Failed(ERROR_INVALID_HANDLE);

    // Example: 5 jobs, FirstJob 3, NoJobs 10 gives first 3 and count 2; a FirstJob past the end
    // gives count 0.
    size_t first = std::min<size_t>(FirstJob, p->jobs.size());
    size_t count = std::min<size_t>(NoJobs, p->jobs.size() - first);
    DWORD error = 0;
    if (Level == 1) {
        Packer<JOB_INFO_1W> pk(count);
        for (size_t i = 0; i < count; ++i) FillCommon(pk, i, *p, p->jobs[first + i], first + i);
        // Deliver sets the error it fails with.
        if (!Deliver(pk, count, pJob, cbBuf, pcbNeeded, pcReturned, &error)) return Failed(error);
    } else {
        Packer<JOB_INFO_2W> pk(count);
        for (size_t i = 0; i < count; ++i) {
            const Job& j = p->jobs[first + i];
            FillCommon(pk, i, *p, j, first + i);
            pk[i].Size = j.size;
            pk.Text(i, &JOB_INFO_2W::pNotifyName, store::Widen(j.user));
            // The print processor and parameters are fixed values, not stored per job.
            pk.Text(i, &JOB_INFO_2W::pPrintProcessor, u"winprint");
            pk.Text(i, &JOB_INFO_2W::pParameters, u"");
            pk.Text(i, &JOB_INFO_2W::pDriverName, store::Widen(p->driver));
        }
        if (!Deliver(pk, count, pJob, cbBuf, pcbNeeded, pcReturned, &error)) return Failed(error);
    }
    return TRUE;
}

extern "C" BOOL SetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD Command) {
    if (auto e = store::TakeFailure(Call::SetJob)) return Failed(*e);
    auto handle = LookupPrinterHandle(hPrinter);
    if (!handle) return Failed(ERROR_INVALID_HANDLE);
    // Level 0 applies only the command, with no record.
    if (Level > 2) return Failed(ERROR_INVALID_LEVEL);
    if (Level != 0 && !pJob) return Failed(ERROR_INVALID_PARAMETER);
    // Command values in range but not handled below change nothing.
    if (Command > JOB_CONTROL_LAST_PAGE_EJECTED) return Failed(ERROR_INVALID_PARAMETER);

    DWORD error = 0;
    int writeError = 0;
    bool removeFile = false;
    bool writing = false;
    {
        std::lock_guard<std::mutex> g(handle->lock);
        // Read under the handle lock, which is released before the store is updated.
        writing = handle->jobId == JobId;
    }
    store::Update(
        [&](store::State& s) {
            Printer* p = store::Find(s, handle->printer);
            Job* j = p ? FindJob(*p, JobId) : nullptr;
            if (!j) {
                error = ERROR_INVALID_PARAMETER;
                return false;
            }
            if (Level == 1) {
                JOB_INFO_1W info;
                // Copied out because the caller's bytes may not be aligned for the record.
                std::memcpy(&info, pJob, sizeof info);
                TakeInfo(*j, info, p->jobs);
            } else if (Level == 2) {
                JOB_INFO_2W info;
                std::memcpy(&info, pJob, sizeof info);
                TakeInfo(*j, info, p->jobs);
            }
            // TakeInfo may erase and reinsert the job, so the old pointer is not used.
            j = FindJob(*p, JobId); // the queue may have been reordered
            switch (Command) {
            case JOB_CONTROL_PAUSE:
                j->status |= JOB_STATUS_PAUSED;
                break;
            case JOB_CONTROL_RESUME:
                j->status &= ~static_cast<uint32_t>(JOB_STATUS_PAUSED);
                break;
            case JOB_CONTROL_RESTART:
                j->status |= JOB_STATUS_RESTART;
                j->pagesPrinted = 0;
                break;
            case JOB_CONTROL_CANCEL:
            case JOB_CONTROL_DELETE:
                // A job still being written goes when its writer ends it.
                if (writing || (j->status & JOB_STATUS_SPOOLING)) {
                    j->status |= JOB_STATUS_DELETING;
                } else {
                    for (auto it = p->jobs.begin(); it != p->jobs.end(); ++it)
                        if (it->id == JobId) {
                            p->jobs.erase(it);
                            break;
                        }
                    // The file goes only after the update is written, checked below.
                    removeFile = true;
                }
                break;
            case JOB_CONTROL_SENT_TO_PRINTER:
            case JOB_CONTROL_LAST_PAGE_EJECTED:
                // Both commands mark the job printed and no longer printing.
                j->status &= ~static_cast<uint32_t>(JOB_STATUS_PRINTING);
                j->status |= JOB_STATUS_PRINTED;
                break;
            default:
                break;
            }
            return true;
        },
        nullptr, &writeError);
    if (error) return Failed(error);
    // Not written: the job is still listed, and keeps its file.
    if (writeError) return Failed(vmk::win32::Win32ErrorFromErrno(writeError));
    if (removeFile) RemoveJobFile(JobId);
    return TRUE;
}

// Returns the new job id, or 0 with the last error set.
extern "C" DWORD StartDocPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo) {
    if (auto e = store::TakeFailure(Call::StartDocPrinter)) {
        SetLastError(*e);
        return 0;
    }
    auto handle = LookupPrinterHandle(hPrinter);
    if (!handle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (Level != 1) {
        SetLastError(ERROR_INVALID_LEVEL);
        return 0;
    }
    if (!pDocInfo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Held to the end, so one handle never starts two documents at once.
    std::lock_guard<std::mutex> g(handle->lock);
    if (handle->jobId) {
        SetLastError(ERROR_INVALID_PRINTER_STATE);
        return 0;
    }
    DOC_INFO_1W info;
    std::memcpy(&info, pDocInfo, sizeof info);
    Job job;
    job.document = store::Narrow(store::ReadWide(info.pDocName, store::kMaxText));
    if (info.pDatatype) job.datatype = store::Narrow(store::ReadWide(info.pDatatype, store::kMaxText));
    job.user = UserName();
    // The machine is recorded as "\\" plus the computer name, e.g. "\\HOST".
    job.machine = "\\\\" + ComputerName();
    job.status = JOB_STATUS_SPOOLING;
    job.client = CurrentClient(); // its writer, until the document ends
    vmk::machine::GetLocalTime(&job.submitted);
    std::string why;
    int writeError = 0;
    auto added = AddJob(handle->printer, job, &why, &writeError);
    if (!added) {
        // A failure without a write error is reported as a bad handle.
        SetLastError(writeError ? vmk::win32::Win32ErrorFromErrno(writeError) : ERROR_INVALID_HANDLE);
        return 0;
    }
    fs::path file = store::JobFile(added->id);
    std::error_code ec;
    // Errors are ignored here; a folder that cannot be made makes the open below fail.
    fs::create_directories(file.parent_path(), ec);
    // Made new (AddJob removed what an earlier state left at the name): a
    // link put there since is not written through.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    handle->data = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    // If fdopen fails, the descriptor is closed so it does not stay open.
    if (fd >= 0 && !handle->data) ::close(fd);
    if (!handle->data) {
        // The record is dropped again, so no spooling job is left without a file.
        RemoveJob(handle->printer, added->id);
        SetLastError(ERROR_WRITE_FAULT);
        return 0;
    }
    // Set only once the file is open; WritePrinter needs both.
    handle->jobId = added->id;
    return added->id;
}

// Counts pages into totalPages and returns TRUE even when the job is no longer listed.
extern "C" BOOL StartPagePrinter(HANDLE hPrinter) {
    auto handle = LookupPrinterHandle(hPrinter);
    if (!handle) return Failed(ERROR_INVALID_HANDLE);
    uint32_t id;
    {
        std::lock_guard<std::mutex> g(handle->lock);
        id = handle->jobId;
    }
    if (!id) return Failed(ERROR_SPL_NO_STARTDOC);
    store::Update(
        [&](store::State& s) {
            Printer* p = store::Find(s, handle->printer);
            Job* j = p ? FindJob(*p, id) : nullptr;
            if (!j) return false;
            ++j->totalPages;
            return true;
        },
        nullptr);
    return TRUE;
}

extern "C" BOOL EndPagePrinter(HANDLE hPrinter) {
    auto handle = LookupPrinterHandle(hPrinter);
    if (!handle) return Failed(ERROR_INVALID_HANDLE);
    std::lock_guard<std::mutex> g(handle->lock);
    // Only checks that a document is open.
    if (!handle->jobId) return Failed(ERROR_SPL_NO_STARTDOC);
    return TRUE;
}

extern "C" BOOL WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten) {
    // Zeroed first so every failure reports 0 bytes.
    if (pcWritten) *pcWritten = 0;
    if (auto e = store::TakeFailure(Call::WritePrinter)) return Failed(*e);
    auto handle = LookupPrinterHandle(hPrinter);
    if (!handle) return Failed(ERROR_INVALID_HANDLE);
    if (!pcWritten || (!pBuf && cbBuf)) return Failed(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> g(handle->lock);
    if (!handle->jobId || !handle->data) return Failed(ERROR_SPL_NO_STARTDOC);
    // A job cancelled while it is written takes no more bytes.
    store::State s = store::Load();
    Printer* p = store::Find(s, handle->printer);
    Job* j = p ? FindJob(*p, handle->jobId) : nullptr;
    if (!j || (j->status & JOB_STATUS_DELETING)) return Failed(ERROR_PRINT_CANCELLED);
    // A zero-length write succeeds without touching the file.
    if (cbBuf == 0) return TRUE;
    size_t n = std::fwrite(pBuf, 1, cbBuf, handle->data);
    // Flushed on each call, so the job file holds every accepted byte while the document is still
    // open.
    std::fflush(handle->data);
    *pcWritten = static_cast<DWORD>(n);
    // A short write reports the bytes written, then fails.
    if (n != cbBuf) return Failed(ERROR_WRITE_FAULT);
    return TRUE;
}

namespace {

// Ends the handle's document: the job leaves the spooling state, or goes when
// it was cancelled or aborted.
BOOL EndDocument(HANDLE hPrinter, bool abort) {
    auto handle = LookupPrinterHandle(hPrinter);
    if (!handle) return Failed(ERROR_INVALID_HANDLE);
    // Held through the update, so the handle cannot start a new document while this one ends.
    std::lock_guard<std::mutex> g(handle->lock);
    uint32_t id = handle->jobId;
    if (!id) return Failed(ERROR_SPL_NO_STARTDOC);
    // The file is closed and jobId cleared before the update, so the handle has no document even
    // if the write fails.
    if (handle->data) {
        std::fclose(handle->data);
        handle->data = nullptr;
    }
    handle->jobId = 0;
    bool removed = false;
    int writeError = 0;
    const bool written = store::Update(
        [&](store::State& s) {
            Printer* p = store::Find(s, handle->printer);
            if (!p) return false;
            for (auto it = p->jobs.begin(); it != p->jobs.end(); ++it) {
                if (it->id != id) continue;
                // An abort or an earlier cancel removes the job; otherwise it leaves spooling and
                // loses its writer.
                if (abort || (it->status & JOB_STATUS_DELETING)) {
                    p->jobs.erase(it);
                    removed = true;
                } else {
                    it->status &= ~static_cast<uint32_t>(JOB_STATUS_SPOOLING);
                    it->client.clear();
                }
                return true;
            }
            // A job no longer listed makes no change.
            return false;
        },
        nullptr, &writeError);
    // Not written: the state still lists the job as it was, with its file.
    if (writeError) return Failed(vmk::win32::Win32ErrorFromErrno(writeError));
    // The file goes only when its record's removal was written.
    if (removed && written) RemoveJobFile(id);
    return TRUE;
}

} // namespace

extern "C" BOOL EndDocPrinter(HANDLE hPrinter) {
    // Ends the document, keeping the job unless it was cancelled.
    return EndDocument(hPrinter, false);
}

extern "C" BOOL AbortPrinter(HANDLE hPrinter) {
    // Ends the document and always removes its job.
    return EndDocument(hPrinter, true);
}
