// The base Windows functions the spooler calls (last error, names, handles).
#pragma once

#include "win32/windows.h"
