// The setup program's OS code: which Windows version and processor this is,
// the source sub-folder, file index and spooler environment of each code, and
// the names of the installed driver files by kind and file index.
#pragma once

#include "win32/windows.h"

// File kinds of GetDriverFileName.
#define FILEKIND_PLUGIN_INI 0
#define FILEKIND_RENDER_DLL 1
#define FILEKIND_UI_DLL 2
#define FILEKIND_GPD 3
#define FILEKIND_LANGMON_DLL 4
#define FILEKIND_MONITOR_EXE 5
#define FILEKIND_VENDOR_DLL 6
#define FILEKIND_SMD_FILE 7
#define FILEKIND_RES_FILE 8
#define FILEKIND_LAST FILEKIND_RES_FILE

// OS codes 4 to 12 carry a file set.
#define OSCODE_FIRST_WITH_FILES 4
#define OSCODE_LAST 12

struct OS_CODE_ROW {
    BYTE byCode;
    LPCSTR pszSubFolder; // null: no file set
    int nFileIndex;      // 0: none
    LPCSTR pszEnvironment;
};

// Rows 0 to 12, indexed by the code.
extern const OS_CODE_ROW OsCodeTable[OSCODE_LAST + 1];

// The row of a code, or null above 12.
const OS_CODE_ROW* FindOsCodeRow(BYTE byCode);

// The setup program's rule: GetNativeSystemInfo when kernel32 exports it (else
// GetSystemInfo), GetVersionEx; 5 when the version cannot be read.
BYTE DetectOsCode();

// Writes the file name of a kind for the code's file index into pszFile
// (MAX_PATH characters). An OS code outside 4 to 12 or a kind above 8 writes
// nothing. The return value carries no meaning.
BOOL GetDriverFileName_USB(BYTE byOsCode, int nKind, LPSTR pszFile);
BOOL GetDriverFileName_NET(BYTE byOsCode, int nKind, LPSTR pszFile);

// The universal printer driver's files that the package ships under the
// product's prefix: "<prefix>_UNIDRV_n.DLL" and so on. bNetwork picks the
// build whose file prefix it is. Nothing is written outside codes 4 to 12.
#define UNIFILE_DRIVER 0
#define UNIFILE_UI 1
#define UNIFILE_RESOURCE 2
#define UNIFILE_STDNAMES 3
#define UNIFILE_HELP 4
BOOL GetUnidrvFileName(BYTE byOsCode, BOOL bNetwork, int nFile, LPSTR pszFile);
