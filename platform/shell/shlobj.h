// The shell's functions as the deliverables include them: the known folders
// (win32) and the folder browser with its item lists (ui).
#pragma once

#include "ui/commdlg.h"
#include "win32/knownfolders.h"
