// The print-log folder choice of the install sequences.
#include "driver.h"

// The folder dialog (CGetPath) needs the shell's folder browser, which this
// build does not carry yet: the choice is not made, as if it were not
// confirmed. No sequence that is built reaches it: each stops before, at an
// installer slot that is not built.
BOOL CDriver::ChoosePrintLogFolder(BOOL) {
    SetupNotBuilt();
    return FALSE;
}
