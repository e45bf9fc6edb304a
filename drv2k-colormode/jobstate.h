// The job state that the rendering plug-in's job and page events share: the
// counters of a device's job (held in its device record, so that two devices
// printing at once in one process each count their own job) and the little
// that stays one per process.
#pragma once

#include "win32/wintypes.h"

// One device's job.
struct JOBSTATE {
    // Pages written to the job stream in this job, across copies.
    SHORT sPageNum = 0;
    // The job's page count as the manual-duplex rules use it.
    DWORD JobTotalPages = 0;
    // 1 until the page count of the current job has been asked for.
    BYTE NewJob = 1;
    // The spooler's id of the job, from OEMStartDoc; 0 when not known.
    DWORD dwJobId = 0;
    // Contrast exponent of the colour separation.
    double ContrastGamma = 0.0;
};

// 1 after an OEMEndDoc until the next OEMEnablePDEV.
extern BYTE EndDocSeen;
// Decides on which OEMStartDoc calls the document name is recorded.
extern DWORD DocNameToggle;

// Puts the process-wide state back to its load values (for tests between cases).
void ResetJobState();
