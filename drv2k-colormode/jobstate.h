// The job state that the rendering plug-in's job and page events share, one
// set per process (all devices of the process see the same values).
#pragma once

#include "win32/wintypes.h"

// Pages written to the job stream in this job, across copies.
extern SHORT sPageNum;
// The job's page count as the manual-duplex rules use it.
extern DWORD JobTotalPages;
// 1 until the page count of the current job has been asked for.
extern BYTE NewJob;
// 1 after an OEMEndDoc until the next OEMEnablePDEV.
extern BYTE EndDocSeen;
// Decides on which OEMStartDoc calls the document name is recorded.
extern DWORD DocNameToggle;
// Contrast exponent of the colour separation.
extern double ContrastGamma;

// Puts the job state back to its load values (for tests between cases).
void ResetJobState();
