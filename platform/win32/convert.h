// C++ conversions between UTF-16, UTF-8 and the ANSI code page for platform and
// host code (deliverables use MultiByteToWideChar / WideCharToMultiByte).
#pragma once

#include <string>
#include <string_view>

#include "win32/wintypes.h"

namespace vmk::win32 {

// Invalid sequences become U+FFFD.
std::string ToUtf8(std::u16string_view s);
std::u16string FromUtf8(std::string_view s);
// Through the ANSI code page (936 by default); unmappable characters become '?'.
std::u16string AnsiToWide(std::string_view s);
std::string WideToAnsi(std::u16string_view s);
std::string AnsiToUtf8(std::string_view s);
std::string Utf8ToAnsi(std::string_view s);
// Any supported code page (936, 1252, 437, 65001, 20127).
std::u16string CodePageToWide(UINT codePage, std::string_view s);
std::string WideToCodePage(UINT codePage, std::u16string_view s);

// ANSI text without regard to case, as the code page's own rules have it:
// ASCII letters fold, a double-byte character (lead and trail byte) stays
// whole, so a trail byte in 'A'..'Z' never makes two characters one.
std::string LowerAnsi(std::string_view s);
// <0, 0, >0 as the folded texts compare byte by byte.
int CompareAnsiNoCase(std::string_view a, std::string_view b);

// Length of a terminated wide string; 0 for null.
size_t WideLength(const WCHAR* s);
// A terminated wide or narrow string as a view; empty for null.
std::u16string_view WideView(const WCHAR* s);

// The code pages behind CP_ACP and CP_OEMCP (default 936; reset per test).
void SetAnsiCodePage(UINT codePage);
void SetOemCodePage(UINT codePage);
UINT AnsiCodePage();
UINT OemCodePage();

} // namespace vmk::win32
