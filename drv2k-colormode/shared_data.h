// The rendering plug-in's writes into the shared data file: its path, the
// bounded ANSI texts, and SetCurrentPage, which records each page's settings.
#pragma once

#include "ddi/devmode.h"
#include "ddi/winddi.h"
#include "devmode/devmode.h"
#include "win32/wintypes.h"

// Longest document name recorded in [PRINT] strDocmentName, in ANSI bytes.
#define SMD_DOCNAME_MAX_BYTES 259

// The shared data file's full path, formed anew for every write: the build's
// file in its data folder under Program Files (x86). FALSE when the folder
// cannot be had or the buffer is short.
BOOL GetSharedDataPath(LPSTR pszPath, DWORD cchPath);

// One ANSI profile write into the shared data file; its result is only
// informative (the plug-in's callers do not test it).
BOOL WriteSharedDataA(LPCSTR pszSection, LPCSTR pszKey, LPCSTR pszValue);
BOOL WriteSharedDataInt(LPCSTR pszSection, LPCSTR pszKey, INT iValue);

// Converts at most cchMax units of pwsz (or up to its terminator) into code
// page uCodePage, cut to at most cbMax bytes on a character boundary of that
// code page, and makes it safe for one ini value: control characters
// (line breaks included) become spaces, so no text can start a key or
// section of its own. Always terminates pszOut (cbOut > cbMax). Returns the
// bytes written without the terminator.
int ToIniTextA(UINT uCodePage, LPCWSTR pwsz, size_t cchMax, LPSTR pszOut, size_t cbOut, size_t cbMax);

// Writes [JobInfo] (33 keys), and [LetterHead] / [WaterMark] while the mark
// is printed. The private devmode is not changed. Returns TRUE.
BOOL SetCurrentPage(SURFOBJ* pso, PDEVMODEW pPublicDM, POEMDEV pOemDM);
