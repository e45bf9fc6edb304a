// The vendor setup library's own variant of the OS code, and the database
// path in the print-log folder (the folder checks are shared/print_log_folder.h).
#pragma once

#include <string>

#include "win32/wintypes.h"

// The OS code of a Windows version and native processor (0 x86, 9 x64,
// 6 IA64); bVersionRead false when the version could not be read.
int VndOsCode(BOOL bVersionRead, DWORD dwMajor, DWORD dwMinor, WORD wProcessor);
// The code of the running computer: GetVersionEx, and GetNativeSystemInfo
// when kernel32 exports it, else GetSystemInfo.
int GetVndOsCode();
// The database path in the chosen folder: a drive root ("D:\") takes the file
// name at once, any other folder after a backslash. Empty when the path would
// not fit MAX_PATH.
std::string DatabasePathIn(const char* pszFolder, const char* pszFile);
