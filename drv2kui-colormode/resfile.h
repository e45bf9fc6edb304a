// The driver resource file's readers of the UI plug-in: the file paths, the
// [DLG_MSG] texts, the warning boxes, the help file and the [ITEM] names.
#pragma once

#include "win32/wintypes.h"

// [DLG_MSG] texts: 259 characters and the terminator.
#define CCH_DLGMSG 260
// Caption and lines of the warning boxes of ShowDlgMsg.
#define CCH_DLGMSG_CAPTION 32
#define CCH_DLGMSG_LINE 256
// [FILENAME] FN_DRV_HLP: 15 characters at most.
#define CCH_HELPFILENAME 16
// Rows of DlgMsgDefaults, each a text of 31 characters at most.
#define DLGMSG_DEFAULT_ROWS 10
#define CCH_DLGMSG_DEFAULT 32
// Rows the callers name.
#define DLGMSG_ROW_OTHER_OPTIONS 2
#define DLGMSG_ROW_BRIGHTNESS 4
#define DLGMSG_ROW_ROTATE180 6
#define DLGMSG_ROW_ABOUT 9

// Identifiers of ShowDlgMsg's boxes.
#define DLGMSG_LETTERHEAD 600
#define DLGMSG_WATERMARK 605

// [ITEM] slots: visible characters and their counts.
#define CCH_ITEM_VALUE 15
#define CCH_ITEM_PAPER 32
#define ITEM_ROTATE_VALUES 2
#define ITEM_PAPER_NAMES 20
#define ITEM_BRIGHTNESS_VALUES 3

extern const WCHAR DlgMsgDefaults[DLGMSG_DEFAULT_ROWS][CCH_DLGMSG_DEFAULT];

// Process-wide paths, built by InitSettingFiles.
extern WCHAR g_wszResFile[MAX_PATH];
extern WCHAR g_wszSmdFile[MAX_PATH];
// The help file path, built by ReadHelpFile.
extern WCHAR g_wszHelpFile[MAX_PATH];

// The option value names loaded by GetItemValues (built-in names until then).
extern WCHAR g_wszRotate180Values[ITEM_ROTATE_VALUES][CCH_ITEM_VALUE + 1];
extern WCHAR g_wszPaperNames[ITEM_PAPER_NAMES][CCH_ITEM_PAPER + 1];
extern WCHAR g_wszBrightnessValues[ITEM_BRIGHTNESS_VALUES][CCH_ITEM_VALUE + 1];

// Builds both file paths, reads [COMMON] PRINTER_NAME into the module printer
// name and makes both files' attributes normal. TRUE.
BOOL InitSettingFiles();
// InitSettingFiles once per process (the entry points call this first).
void EnsureSettingFiles();
BOOL SettingFilesReady();

// One [DLG_MSG] text on hHeap (release with HeapFree on that heap), with row
// uRow of DlgMsgDefaults as its default; null when it is empty or no memory.
PWSTR GetStringResource(HANDLE hHeap, HMODULE hModule, UINT uRow, UINT uId);
// The Yes/No warning box of 600 (letterhead) or 605 (watermark); its answer,
// or 0 for any other identifier.
int ShowDlgMsg(UINT uId);
// Builds g_wszHelpFile: the system folder and [FILENAME] FN_DRV_HLP.
void ReadHelpFile();
// Loads the [ITEM] names once per process.
void GetItemValues();

// Puts the module's process-wide state back to its load state. For tests only,
// which register it with the machine's reset hooks; the plug-in never does.
void ResetUIModuleState();
