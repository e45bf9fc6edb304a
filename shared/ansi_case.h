// Case rules for ANSI text (code page 936 on these machines): only single-byte
// letters have a case; a double-byte character, whose second byte may well lie
// in 'A'..'Z', stays as it is and is matched whole.
#pragma once

#include "win32/windows.h"

// Lowers the ASCII letters of the text in place.
void LowerAnsiText(LPSTR psz);
// The needle in the text without regard to case, found only where a character
// starts (never at a trail byte). An empty or missing needle is never found.
BOOL ContainsAnsiNoCase(LPCSTR pszText, LPCSTR pszNeedle);
