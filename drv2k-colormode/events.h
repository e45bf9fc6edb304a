// Helpers of the job and page events that callers and tests see; the events
// themselves are the hooks declared in enable.h.
#pragma once

#include "ddi/winddi.h"
#include "win32/wintypes.h"

// The contrast exponent of a ContrastText (at most cchMax units, up to its
// terminator), compared as UTF-16 text: "0.0" .. "3.0" in steps of 0.1, and
// "1", "2", "3"; every other text gives 1.0.
double ContrastGammaFromText(const WCHAR* pwszText, size_t cchMax);

// The [PRINT] strPrintTime text of a local time, in the ANSI code page
// ("2024年03月05日 09时07分02秒" as code page 936 bytes).
void FormatPrintTime(const SYSTEMTIME& st, LPSTR pszOut, size_t cbOut);

// Paints the first cy rows of ((cx + 31) / 32) x 4 bytes of the surface white
// (never beyond cjBits).
void ClearSurfaceRows(SURFOBJ* pso);
