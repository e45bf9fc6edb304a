// The process-wide part of the job state with its load values.
#include "jobstate.h"

BYTE EndDocSeen = 0;
DWORD DocNameToggle = 1;

void ResetJobState() {
    EndDocSeen = 0;
    DocNameToggle = 1;
}
