// The document items and the property-sheet entries that the frame dispatches
// CommonUIProp, DocumentPropertySheets and DevicePropertySheets to, and the
// notification handler the plug-in's pages share.
#pragma once

#include "ddi/prcomoemui.h"
#include "devmode/devmode.h"
#include "ui/compstui.h"
#include "ui/winuser.h"

// Public devmode fields of the plug-in's own items and of the driver's
// advanced-printing item.
#define DMPUB_BRIGHTNESS 102
#define DMPUB_ROTATE180 109
#define DMPUB_ADVANCED 110

// The plug-in's items in its slots, their names, help topics and icons.
#define OEM_ITEM_BRIGHTNESS 0
#define OEM_ITEM_ROTATE180 1
#define IDS_BRIGHTNESS 1247
#define IDS_ROTATE180 1251
#define HELP_BRIGHTNESS 1067
#define HELP_ROTATE180 1074
#define ICON_ROTATE180_OFF 64023
#define ICON_ROTATE180_ON 64024

// Media codes of PaperType: plain paper and the three after it.
#define MEDIA_PLAIN 357

// Where the driver's advanced-printing and halftone items are taken to be
// when its list has no item without a public field.
#define OPT_ADVANCED_DEFAULT 5
#define OPT_DITHER_DEFAULT 8
// The indexes found at each second call of the item builder.
extern INT opt_advanced;
extern INT opt_dither;

// Kinds of the plug-in's pages for PageNotify.
#define PAGE_FINGERPRINT 1
#define PAGE_OTHER_OPTIONS 4
#define PAGE_ABOUT 7

// Templates of the pages, their title, and the help topic of their Help button.
#define IDD_OTHER_OPTIONS 113
#define IDD_FINGERPRINT 112
#define IDD_ABOUT 122
#define IDS_OTHER_OPTIONS 113
#define IDS_ABOUT 122
#define HELP_PAGE_TOPIC 1003
// The sheets' header title.
#define OEM_SHEET_TITLE u"OEM UI Page"

// The document item builder (two calls: item count, then the items).
HRESULT hrDocumentPropertyPage(POEMCUIPPARAM pOemCUIPParam);
// The common UI's callback for the whole document tree.
LONG DocUICB2(PCPSUICBPARAM pCallbackParam, POEMCUIPPARAM pOemCUIPParam);
// One item's selection into the private devmode (and dmCopies); TRUE.
BOOL ApplyOptItem(POPTITEM pOptItem, INT iIndex, POEMCUIPPARAM pOemCUIPParam);
// A zeroed OPTTYPE with wOptParams zeroed values, on hHeap; null when out of memory.
POPTTYPE CreateOptType(HANDLE hHeap, WORD wOptParams);
// Gives the item the help file and its topic; FALSE when its extension cannot be had.
BOOL AddCustomUIHelp_Y5(HANDLE hPrinter, HANDLE hHeap, HANDLE hModule, POPTITEM pOptItem, DWORD dwHelpIndex);

// The document and the printer property sheets.
HRESULT hrOEMDocumentPropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam);
HRESULT hrOEMDevicePropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam);
// The printer's port into [DRVSPA] zPort of the shared data file.
void WritePortName(HANDLE hPrinter);
// The pages' notifications (kind PAGE_*); the result, also stored as the
// page's DWLP_MSGRESULT.
LONG_PTR PageNotify(HWND hDlg, UINT uCode, INT iKind);
