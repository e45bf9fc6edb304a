// Debug output. OutputDebugString goes to the debug sink: stderr when
// VMK731L_DEBUG=stderr, appended to a file when VMK731L_DEBUG=<path>, otherwise
// discarded; tests capture it (vmk::testing::DebugCapture).
#pragma once

#include <functional>
#include <string_view>

#include "win32/wintypes.h"

extern "C" {
// ANSI text is taken in the ANSI code page and reaches the sink as UTF-8.
void WINAPI OutputDebugStringA(LPCSTR lpOutputString);
void WINAPI OutputDebugStringW(LPCWSTR lpOutputString);
}

namespace vmk::win32 {
// Installs a listener that receives every call's text as UTF-8 (besides the sink);
// returns an id for RemoveDebugListener.
int AddDebugListener(std::function<void(std::string_view utf8)> listener);
void RemoveDebugListener(int id);
} // namespace vmk::win32
