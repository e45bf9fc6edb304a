// The process-wide job state with its load values.
#include "jobstate.h"

SHORT sPageNum = 0;
DWORD JobTotalPages = 0;
BYTE NewJob = 1;
BYTE EndDocSeen = 0;
DWORD DocNameToggle = 1;
double ContrastGamma = 0.0;

void ResetJobState() {
    sPageNum = 0;
    JobTotalPages = 0;
    NewJob = 1;
    EndDocSeen = 0;
    DocNameToggle = 1;
    ContrastGamma = 0.0;
}
