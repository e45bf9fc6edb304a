// Text conversions of the window manager: every text is kept as UTF-8 inside,
// the W entry points convert from and to UTF-16, the A ones from and to the
// ANSI code page (CP_ACP, 936 by default).
#pragma once

#include <string>
#include <string_view>

#include "win32/wintypes.h"

namespace vmk::ui {

std::string Utf16ToUtf8(std::u16string_view s);
std::u16string Utf8ToUtf16(std::string_view s);
std::string AnsiToUtf8(std::string_view s);
std::string Utf8ToAnsi(std::string_view s);

// Null-safe readers of Windows string arguments.
std::string FromW(LPCWSTR s);
std::string FromA(LPCSTR s);

// Copies a UTF-8 text into a caller's buffer with the Windows rules: at most
// cch - 1 characters and a terminator; returns the characters copied (0 when
// cch is 0). The ANSI form never splits a double-byte character.
int CopyOutW(std::string_view utf8, LPWSTR buf, int cch);
int CopyOutA(std::string_view utf8, LPSTR buf, int cch);

// Menu and control matching: the text without its '&' accelerator marks.
std::string StripAccelerators(std::string_view s);

} // namespace vmk::ui
