// The devmode module's debug traces: the rendering build writes through
// UniTraceW behind DebugLevel, the UI build through UITraceW always.
#pragma once

#if defined(VMK_DEVMODE_UI) && VMK_DEVMODE_UI

#include "drv2kui-colormode/ui_trace.h"

#define DM_TRACE(fmt, ...) UITraceW(u"UI:  " fmt __VA_OPT__(, ) __VA_ARGS__)
#define DM_ERROR(fmt, ...) UITraceW(u"ERROR UI:  " fmt __VA_OPT__(, ) __VA_ARGS__)

#else

#include "drv2k-colormode/trace.h"

// Verbose traces; DebugLevel is 1, so each is written.
#define DM_TRACE_LEVEL DBG_VERBOSE
#define DM_TRACE(fmt, ...)                                                                                   \
    do {                                                                                                     \
        if (DebugLevel <= DM_TRACE_LEVEL) UniTraceW(u"OEMUNI:  " fmt __VA_OPT__(, ) __VA_ARGS__);            \
    } while (0)
#define DM_ERROR(fmt, ...)                                                                                   \
    do {                                                                                                     \
        if (DebugLevel <= DM_TRACE_LEVEL) UniTraceW(u"ERROR OEMUNI:  " fmt __VA_OPT__(, ) __VA_ARGS__);      \
    } while (0)

#endif
