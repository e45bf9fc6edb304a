// The job page-count query: the spooler's TotalPages of the job of this
// model's printer that is being printed or spooled.
#pragma once

#include "spool/winspool.h"
#include "win32/wintypes.h"

// The page count of the last printing or spooling job of the last printer
// whose driver is this build's printer driver; 0
// when there is none or anything fails. With a job id, that job's count when
// it is printing or spooling there (another device's job is not ours).
DWORD GetJobTotalPages(DWORD dwJobId = 0);

// The printer's level-2 job list (free it with LocalFree; null when the
// printer has no jobs), the number of jobs in it and the printer's status.
// FALSE on any failure, with nothing left allocated.
BOOL GetPrinterJobs(HANDLE hPrinter, JOB_INFO_2W** ppJobInfo, PDWORD pcJobs, PDWORD pdwPrinterStatus);

struct JOBSTATE;
// The page total of a device's new job: GetJobTotalPages of its job, or 1
// when the spooler knows none. Sets JobTotalPages and clears NewJob when
// NewJob is 1; nothing without a job state.
void TakeNewJobTotalPages(JOBSTATE* pJob);
