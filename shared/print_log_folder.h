// What the two print-log folder dialogs share (the setup program's dialog 136
// and the vendor setup library's dialog 3000): the system-folder check and its
// refusal, and the OK handling.
#pragma once

#include "ui/afxwin.h"
#include "win32/windows.h"

// The folder lies in the system directory or below it: the system directory
// found anywhere in the folder, without regard to case (ANSI rules).
BOOL IsInSystemFolder(LPCSTR pszFolder, LPCSTR pszSystemDir);
// A folder in the system directory refused: the display control cleared and
// the warning shown.
void RefuseSystemFolder(HWND hDlg, int idDisplay);
// OK: a usable folder ends the dialog with IDOK; otherwise the warning and the
// dialog stays.
void PrintLogFolderOK(CDialog& dlg, int nFolderChosen);
