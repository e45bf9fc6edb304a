// The UI plug-in's debug traces, written to the debugger output whatever the
// debug level; every text carries its own "UI:  " or "ERROR UI:  " prefix.
#pragma once

#include "win32/wintypes.h"

// Wide printf-style trace, cut to 260 characters; 1, or 0 for a null format.
BOOL UITraceW(PCWSTR pwszFormat, ...);
// ANSI printf-style trace of any length; 1, or 0 for a null format or when no
// buffer could be had.
BOOL UITraceA(PCSTR pszFormat, ...);
