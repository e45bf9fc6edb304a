// Linked into a 32-bit program: the process is 32-bit before main runs, so it
// sees 64-bit Windows as a 32-bit program does.
#include "win32/winver.h"

namespace {
const bool g_marked = (vmk::win32::SetProcess32Bit(true), true);
} // namespace
