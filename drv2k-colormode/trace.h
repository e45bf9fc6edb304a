// The rendering plug-in's debug traces: UniTraceW, UniTraceA and the level
// every trace site tests first.
#pragma once

#include "win32/wintypes.h"

// Trace levels: verbose traces are written when DebugLevel <= DBG_VERBOSE,
// warnings when DebugLevel <= DBG_WARNING.
#define DBG_VERBOSE 1
#define DBG_TERSE 2
#define DBG_WARNING 3
#define DBG_ERROR 4

// 1 at load; nothing changes it, so every trace is written.
extern INT DebugLevel;

// Wide trace of at most 260 characters (longer text is cut), written with
// OutputDebugStringW. FALSE for a null format or when no buffer can be had.
BOOL UniTraceW(PCWSTR pszFormat, ...);
// ANSI trace of any length, written with OutputDebugStringA. FALSE for a null
// format or when memory runs out.
BOOL UniTraceA(PCSTR pszFormat, ...);

// A trace site: tests the level, then writes the wide text.
#define OEMDBG(level, ...)                                                                                   \
    do {                                                                                                     \
        if (DebugLevel <= (level)) UniTraceW(__VA_ARGS__);                                                   \
    } while (0)
#define VERBOSE(...) OEMDBG(DBG_VERBOSE, __VA_ARGS__)
#define WARNING(...) OEMDBG(DBG_WARNING, __VA_ARGS__)

// Debug assertion: traces the failed condition with its source and goes on;
// the plug-in runs inside the spooler and must not stop it.
#define OEM_ASSERT_FAILED(source, text)                                                                      \
    UniTraceW(u"ERROR OEMUNI:  Assertion failed: %s (%s)\r\n", u"" text, u"" source)
#define OEM_ASSERT(source, cond)                                                                             \
    do {                                                                                                     \
        if (!(cond)) OEM_ASSERT_FAILED(source, #cond);                                                       \
    } while (0)
