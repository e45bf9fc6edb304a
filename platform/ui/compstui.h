// The common property-sheet UI that printer drivers build their dialogs with:
// option items (OPTITEM with OPTTYPE, OPTPARAM, EXTCHKBOX, OIEXT) shown on
// pages of their own, the item callback with its reasons, and the sheet
// builder CommonPropertySheetUIW with its page-adding function.
#pragma once

#include <cstddef>

#include "ui/prsht.h"

// ---- Option items ------------------------------------------------------------

// OPTTYPE::Type: how an item offers its values.
#define TVOT_2STATES 0  // two radio buttons
#define TVOT_3STATES 1  // three radio buttons
#define TVOT_UDARROW 2  // a number with an up-down arrow: OPTPARAM[1].IconID..lParam
#define TVOT_TRACKBAR 3 // a number on a bar: OPTPARAM[1].IconID..lParam
#define TVOT_SCROLLBAR 4
#define TVOT_LISTBOX 5  // a list of the OPTPARAM texts
#define TVOT_COMBOBOX 6 // the same as a drop-down list
#define TVOT_EDITBOX 7  // a text: pSel
#define TVOT_PUSHBUTTON 8
#define TVOT_CHKBOX 9 // a check box: Sel 0 or 1

// OPTITEM::Flags.
#define OPTIF_COLLAPSE 0x00000001
#define OPTIF_HIDE 0x00000002
#define OPTIF_CALLBACK 0x00000004
#define OPTIF_CHANGED 0x00000008
#define OPTIF_CHANGEONCE 0x00000010
#define OPTIF_DISABLED 0x00000020
#define OPTIF_ECB_CHECKED 0x00000040
#define OPTIF_EXT_HIDE 0x00000080
#define OPTIF_EXT_DISABLED 0x00000100
#define OPTIF_SEL_AS_HICON 0x00000200
#define OPTIF_EXT_IS_EXTPUSH 0x00000400
#define OPTIF_NO_GROUPBOX_NAME 0x00000800
#define OPTIF_OVERLAY_WARNING_ICON 0x00001000
#define OPTIF_OVERLAY_STOP_ICON 0x00002000
#define OPTIF_OVERLAY_NO_ICON 0x00004000
#define OPTIF_INITIAL_TVITEM 0x00008000
#define OPTIF_HAS_POIEXT 0x00010000

// OPTPARAM::Flags and OPTTYPE::Flags.
#define OPTPF_HIDE 0x01
#define OPTPF_DISABLED 0x02
#define OPTTF_TYPE_DISABLED 0x01

// Public devmode fields an item stands for (OPTITEM::DMPubID); 100 and up
// belong to the caller.
#define DMPUB_NONE 0
#define DMPUB_ORIENTATION 1
#define DMPUB_SCALE 2
#define DMPUB_COPIES_COLLATE 3
#define DMPUB_DEFSOURCE 4
#define DMPUB_PRINTQUALITY 5
#define DMPUB_COLOR 6
#define DMPUB_DUPLEX 7
#define DMPUB_TTOPTION 8
#define DMPUB_FORMNAME 9
#define DMPUB_ICMMETHOD 10
#define DMPUB_ICMINTENT 11
#define DMPUB_MEDIATYPE 12
#define DMPUB_DITHERTYPE 13
#define DMPUB_OUTPUTBIN 14
#define DMPUB_QUALITY 15
#define DMPUB_NUP 16
#define DMPUB_PAGEORDER 17
#define DMPUB_USER 100

// One value of an item.
struct OPTPARAM {
    WORD cbSize;
    BYTE Flags;
    BYTE Style;
    LPWSTR pData; // the value's text
    ULONG_PTR IconID;
    LPARAM lParam;
    ULONG_PTR dwReserved[2];
};
using POPTPARAM = OPTPARAM*;

struct OPTTYPE {
    WORD cbSize;
    BYTE Type; // TVOT_*
    BYTE Flags;
    WORD Count; // entries of pOptParam
    WORD BegCtrlID;
    POPTPARAM pOptParam;
    WORD Style;
    WORD wReserved[3];
    ULONG_PTR dwReserved[3];
};
using POPTTYPE = OPTTYPE*;

// The check box an item may carry beside its value (copies: "Collate").
struct EXTCHKBOX {
    WORD cbSize;
    WORD Flags;
    LPWSTR pTitle;
    LPWSTR pSeparator;
    LPWSTR pCheckedName;
    ULONG_PTR IconID;
    WORD wReserved[4];
    ULONG_PTR dwReserved[2];
};
using PEXTCHKBOX = EXTCHKBOX*;

struct EXTPUSH;
using PEXTPUSH = EXTPUSH*;

// An item's extension: its help file (OPTIF_HAS_POIEXT).
struct OIEXT {
    WORD cbSize;
    WORD Flags;
    HINSTANCE hInstCaller;
    LPWSTR pHelpFile;
    ULONG_PTR dwReserved[4];
};
using POIEXT = OIEXT*;

struct OPTITEM {
    WORD cbSize;
    BYTE Level;
    BYTE DlgPageIdx; // which DLGPAGE of its COMPROPSHEETUI shows it
    DWORD Flags;     // OPTIF_*
    ULONG_PTR UserData;
    LPWSTR pName;
    union {
        LONG Sel; // the value's index (the number for TVOT_UDARROW)
        LPWSTR pSel;
    };
    union {
        PEXTCHKBOX pExtChkBox;
        PEXTPUSH pExtPush;
    };
    POPTTYPE pOptType; // an item without one is not shown
    DWORD HelpIndex;
    BYTE DMPubID; // DMPUB_*
    BYTE UserItemID;
    WORD wReserved;
    POIEXT pOIExt;
    ULONG_PTR dwReserved[3];
};
using POPTITEM = OPTITEM*;
static_assert(sizeof(OPTITEM) == 88 && offsetof(OPTITEM, Sel) == 24 && offsetof(OPTITEM, DMPubID) == 52);

// ---- The item callback -----------------------------------------------------

// CPSUICBPARAM::Reason.
#define CPSUICB_REASON_SEL_CHANGED 0
#define CPSUICB_REASON_PUSHBUTTON 1
#define CPSUICB_REASON_ECB_CHANGED 2
#define CPSUICB_REASON_DLGPROC 3
#define CPSUICB_REASON_UNDO_CHANGES 4
#define CPSUICB_REASON_EXTPUSH 5
#define CPSUICB_REASON_APPLYNOW 6
#define CPSUICB_REASON_OPTITEM_SETFOCUS 7
#define CPSUICB_REASON_ITEMS_REVERTED 8
#define CPSUICB_REASON_ABOUT 9
#define CPSUICB_REASON_SETACTIVE 10
#define CPSUICB_REASON_KILLACTIVE 11

// What the callback asks of the UI afterwards.
#define CPSUICB_ACTION_NONE 0
#define CPSUICB_ACTION_OPTIF_CHANGED 1 // show again the items marked OPTIF_CHANGED
#define CPSUICB_ACTION_REINIT_ITEMS 2  // show every item again
#define CPSUICB_ACTION_NO_APPLY_EXIT 3 // APPLYNOW: keep the sheet open
#define CPSUICB_ACTION_ITEMS_APPLIED 4

struct CPSUICBPARAM {
    WORD cbSize;
    WORD Reason;       // CPSUICB_REASON_*
    HWND hDlg;         // the page
    POPTITEM pOptItem; // every item of the COMPROPSHEETUI
    WORD cOptItem;
    WORD Flags;
    POPTITEM pCurItem;
    union {
        LONG OldSel; // SEL_CHANGED: the selection before
        LPWSTR pOldSel;
    };
    ULONG_PTR UserData; // COMPROPSHEETUI::UserData
    ULONG_PTR Result;
};
using PCPSUICBPARAM = CPSUICBPARAM*;
using _CPSUICALLBACK = LONG(CALLBACK*)(PCPSUICBPARAM pCPSUICBParam);

// One page of a COMPROPSHEETUI.
struct DLGPAGE {
    WORD cbSize;
    WORD Flags;
    DLGPROC DlgProc; // unused: the UI runs its own
    LPWSTR pTabName;
    ULONG_PTR IconID;
    union {
        WORD DlgTemplateID;
        HANDLE hDlgTemplate;
    };
};
using PDLGPAGE = DLGPAGE*;

// Items on pages of the UI's own making.
struct COMPROPSHEETUI {
    WORD cbSize;
    WORD Flags;
    HINSTANCE hInstCaller;
    LPWSTR pCallerName;
    ULONG_PTR UserData;
    LPWSTR pHelpFile;
    _CPSUICALLBACK pfnCallBack;
    POPTITEM pOptItem;
    PDLGPAGE pDlgPage;
    WORD cOptItem;
    WORD cDlgPage;
    ULONG_PTR IconID;
    LPWSTR pOptItemName;
    WORD CallerVersion;
    WORD OptItemVersion;
    ULONG_PTR dwReserved[4];
};
using PCOMPROPSHEETUI = COMPROPSHEETUI*;

// ---- The sheet builder -----------------------------------------------------

#define PROPSHEETUI_INFO_VERSION 0x0100
#define PROPSHEETUI_REASON_INIT 0
#define PROPSHEETUI_REASON_GET_INFO_HEADER 1
#define PROPSHEETUI_REASON_DESTROY 2
#define PROPSHEETUI_REASON_SET_RESULT 3
#define PROPSHEETUI_REASON_GET_ICON 4

// The function a sheet's makers add their pages with.
using PFNCOMPROPSHEET = LONG_PTR(CALLBACK*)(HANDLE hComPropSheet, UINT Function, LPARAM lParam1,
                                            LPARAM lParam2);
#define CPSFUNC_ADD_HPROPSHEETPAGE 0
#define CPSFUNC_ADD_PROPSHEETPAGEW 1   // lParam1: PROPSHEETPAGEW*; the page's handle, 0 when refused
#define CPSFUNC_ADD_PCOMPROPSHEETUIW 3 // lParam1: COMPROPSHEETUI*, lParam2: DWORD* pages added
#define CPSFUNC_ADD_PFNPROPSHEETUIW 5  // lParam1: PFNPROPSHEETUI, lParam2: its lParam
#define CPSFUNC_GET_PAGECOUNT 8

// The record of a sheet maker's callback (a PFNPROPSHEETUI).
struct PROPSHEETUI_INFO {
    WORD cbSize;
    WORD Version;
    WORD Flags;
    WORD Reason; // PROPSHEETUI_REASON_*
    HANDLE hComPropSheet;
    PFNCOMPROPSHEET pfnComPropSheet;
    LPARAM lParamInit;
    ULONG_PTR UserData;
    ULONG_PTR Result;
};
using PPROPSHEETUI_INFO = PROPSHEETUI_INFO*;
static_assert(sizeof(PROPSHEETUI_INFO) == 48);
using PFNPROPSHEETUI = LONG(CALLBACK*)(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam);

// The title and icon of a sheet (PROPSHEETUI_REASON_GET_INFO_HEADER).
struct PROPSHEETUI_INFO_HEADER {
    WORD cbSize;
    WORD Flags;
    LPCWSTR pTitle;
    HWND hWndParent;
    HINSTANCE hInst;
    ULONG_PTR IconID;
};
using PPROPSHEETUI_INFO_HEADER = PROPSHEETUI_INFO_HEADER*;

// The result handed back with PROPSHEETUI_REASON_SET_RESULT.
struct SETRESULT_INFO {
    WORD cbSize;
    WORD wReserved;
    HANDLE hSetResult;
    LRESULT Result;
};
using PSETRESULT_INFO = SETRESULT_INFO*;

// How a sheet ended, and the builder's failures.
#define CPSUI_CANCEL 0
#define CPSUI_OK 1
#define CPSUI_RESTARTWINDOWS 2
#define CPSUI_REBOOTSYSTEM 3
#define ERR_CPSUI_GETLASTERROR (-1)
#define ERR_CPSUI_NO_PROPSHEETPAGE (-14)

extern "C" {

// Calls pfnPropSheetUI with INIT (it adds pages through pfnComPropSheet),
// GET_INFO_HEADER (the caption), shows the sheet modally, then hands every
// maker SET_RESULT and DESTROY. CPSUI_OK when changes were applied, else
// CPSUI_CANCEL (also in *pResult); ERR_CPSUI_* when no sheet could be shown.
LONG WINAPI CommonPropertySheetUIW(HWND hWndOwner, PFNPROPSHEETUI pfnPropSheetUI, LPARAM lParam,
                                   LPDWORD pResult);

} // extern "C"
