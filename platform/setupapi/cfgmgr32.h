// The configuration manager's device-tree calls that the setup wizard uses:
// locating the root of the device tree, asking it to look for new hardware,
// and a device node's status and problem code.
#pragma once

#include "win32/wintypes.h"

using DEVINST = DWORD;
using PDEVINST = DEVINST*;
using DEVINSTID_A = char*;
using CONFIGRET = DWORD;

#define CR_SUCCESS 0x00000000
#define CR_INVALID_DEVNODE 0x00000005
#define CR_INVALID_FLAG 0x00000004
#define CR_INVALID_POINTER 0x00000003
#define CR_NO_SUCH_DEVNODE 0x0000000D

#define CM_LOCATE_DEVNODE_NORMAL 0x00000000
#define CM_LOCATE_DEVNODE_PHANTOM 0x00000001
#define CM_LOCATE_DEVNODE_CANCELREMOVE 0x00000002
#define CM_LOCATE_DEVNODE_NOVALIDATION 0x00000004
#define CM_LOCATE_DEVNODE_BITS 0x00000007

// Device node status bits and problem codes.
#define DN_DRIVER_LOADED 0x00000002
#define DN_STARTED 0x00000008
#define DN_HAS_PROBLEM 0x00000400
#define CM_PROB_NOT_CONFIGURED 0x00000001
#define CM_PROB_FAILED_INSTALL 0x0000001C

extern "C" {
// Only the root (no device id) is located here.
CONFIGRET CM_Locate_DevNodeA(PDEVINST pdnDevInst, DEVINSTID_A pDeviceID, ULONG ulFlags);
// The machine's device list is read afresh by every enumeration, so there is
// nothing to redo: the root answers CR_SUCCESS.
CONFIGRET CM_Reenumerate_DevNode(DEVINST dnDevInst, ULONG ulFlags);
// The status of the node a device information element names (its DevInst):
// a node without its driver has DN_HAS_PROBLEM and CM_PROB_FAILED_INSTALL.
CONFIGRET CM_Get_DevNode_Status(PULONG pulStatus, PULONG pulProblemNumber, DEVINST dnDevInst, ULONG ulFlags);
}
