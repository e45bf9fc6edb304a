// GrantEveryoneModify: every user may read, write, run and delete a file or
// folder of the suite (and what a folder holds), never change its list. The
// vendor setup library and the setup program both grant it.
#pragma once

#include "win32/wintypes.h"

// The one entry merged into the object's own list, inherited below a folder;
// any failure ends it quietly.
void GrantEveryoneModify(LPCSTR pszPath);
