// The pages the plug-in adds to the printer's property sheet, in their order.
#pragma once

#include "ui/winuser.h"

// One page: its template and procedure, and its title: a [DLG_MSG] text
// (row of DlgMsgDefaults and identifier) or, when pwszTitle is given, that.
struct DEVICEPAGE {
    WORD wTemplate;
    DLGPROC pfnDlgProc; // null: the page is not in this plug-in, and is left out
    UINT uTitleRow;
    UINT uTitleId;
    PCWSTR pwszTitle;
};

#define DEVICE_PAGES 2
extern const DEVICEPAGE g_DevicePages[DEVICE_PAGES];
