// The rendering plug-in's debug traces: wide and ANSI formatting into
// OutputDebugString.
#include "trace.h"

#include <cstdarg>
#include <cstdio>
#include <new>

#include "win32/windows.h"

namespace {

// The wide trace's limit in characters, without the terminator.
constexpr size_t kWideTraceChars = 260;
// The ANSI trace's first buffer; doubled until the text fits.
constexpr size_t kAnsiTraceFirstBytes = 1024;
// No trace needs more; stops the doubling on a runaway format.
constexpr size_t kAnsiTraceMaxBytes = size_t{1} << 24;

} // namespace

INT DebugLevel = DBG_VERBOSE;

BOOL UniTraceW(PCWSTR pszFormat, ...) {
    if (pszFormat == nullptr) return FALSE;
    WCHAR* pszBuffer = new (std::nothrow) WCHAR[kWideTraceChars + 1];
    if (pszBuffer == nullptr) return FALSE;
    va_list args;
    va_start(args, pszFormat);
    // Longer text is cut at the limit; the count leaves room for the terminator.
    _vsnwprintf(pszBuffer, kWideTraceChars, pszFormat, args);
    va_end(args);
    pszBuffer[kWideTraceChars] = 0;
    OutputDebugStringW(pszBuffer);
    delete[] pszBuffer;
    return TRUE;
}

BOOL UniTraceA(PCSTR pszFormat, ...) {
    if (pszFormat == nullptr) return FALSE;
    for (size_t cbBuffer = kAnsiTraceFirstBytes; cbBuffer <= kAnsiTraceMaxBytes; cbBuffer *= 2) {
        char* pszBuffer = new (std::nothrow) char[cbBuffer];
        if (pszBuffer == nullptr) return FALSE;
        va_list args;
        va_start(args, pszFormat);
        int cch = _vsnprintf(pszBuffer, cbBuffer - 1, pszFormat, args);
        va_end(args);
        if (cch >= 0 && static_cast<size_t>(cch) <= cbBuffer - 1) {
            pszBuffer[cch] = 0;
            OutputDebugStringA(pszBuffer);
            delete[] pszBuffer;
            return TRUE;
        }
        delete[] pszBuffer;
    }
    return FALSE;
}
