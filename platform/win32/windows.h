// The stand-in Windows API: everything of the win32 area in one include.
#pragma once

#include "win32/wintypes.h"

#include "win32/codepage.h"
#include "win32/debug.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/heap.h"
#include "win32/interlocked.h"
#include "win32/knownfolders.h"
#include "win32/lasterror.h"
#include "win32/profile.h"
#include "win32/strings.h"
#include "win32/sync.h"
#include "win32/sysinfo.h"
#include "win32/toolhelp.h"
#include "win32/winver.h"
