// The configuration manager's root device node and its re-enumeration.
#include "setupapi/cfgmgr32.h"

namespace {
constexpr DEVINST kRoot = 1;
} // namespace

extern "C" {

// Only a null or empty device id locates the root; the output is zeroed before the flag and id
// checks, so each later failure leaves 0.
CONFIGRET CM_Locate_DevNodeA(PDEVINST pdnDevInst, DEVINSTID_A pDeviceID, ULONG ulFlags) {
    if (!pdnDevInst) return CR_INVALID_POINTER;
    *pdnDevInst = 0;
    if (ulFlags & ~CM_LOCATE_DEVNODE_BITS) return CR_INVALID_FLAG;
    if (pDeviceID && pDeviceID[0]) return CR_NO_SUCH_DEVNODE;
    *pdnDevInst = kRoot;
    return CR_SUCCESS;
}

// Every handle but kRoot is rejected; the flags are ignored.
CONFIGRET CM_Reenumerate_DevNode(DEVINST dnDevInst, ULONG) {
    return dnDevInst == kRoot ? CR_SUCCESS : CR_INVALID_DEVNODE;
}
}
