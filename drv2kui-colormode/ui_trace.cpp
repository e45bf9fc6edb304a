// The UI plug-in's debug traces (UITraceW, UITraceA).
#include "drv2kui-colormode/ui_trace.h"

#include <cstdarg>
#include <cstdio>
#include <new>

#include "win32/windows.h"

namespace {
constexpr size_t kWideTraceChars = 260;  // longer texts are cut here
constexpr size_t kAnsiTraceStart = 1024; // doubled until the text fits
} // namespace

BOOL UITraceW(PCWSTR pwszFormat, ...) {
    if (!pwszFormat) return FALSE;
    WCHAR wszBuffer[kWideTraceChars + 1];
    va_list args;
    va_start(args, pwszFormat);
    // The wide printf is given 260 characters of the 261-slot buffer: a text that fills them all
    // is cut there and may be left without a terminator.
    _vsnwprintf(wszBuffer, kWideTraceChars, pwszFormat, args);
    va_end(args);
    // The spare last slot is always closed, so the debugger never reads past a cut text.
    wszBuffer[kWideTraceChars] = 0;
    OutputDebugStringW(wszBuffer);
    return TRUE;
}

BOOL UITraceA(PCSTR pszFormat, ...) {
    if (!pszFormat) return FALSE;
    size_t cbBuffer = kAnsiTraceStart;
    // Each pass formats into a fresh buffer, sized 1024, 2048, 4096 and so on. The ANSI printf
    // returns the full length without the terminator, so a result below the size means it fit.
    for (;;) {
        char* pszBuffer = new (std::nothrow) char[cbBuffer];
        if (!pszBuffer) return FALSE;
        va_list args;
        // The arguments are restarted every pass, since a consumed list cannot be formatted again.
        va_start(args, pszFormat);
        const int cch = std::vsnprintf(pszBuffer, cbBuffer, pszFormat, args);
        va_end(args);
        if (cch < 0) {
            delete[] pszBuffer;
            return FALSE;
        }
        if (static_cast<size_t>(cch) < cbBuffer) {
            OutputDebugStringA(pszBuffer);
            delete[] pszBuffer;
            return TRUE;
        }
        delete[] pszBuffer;
        cbBuffer *= 2;
    }
}
