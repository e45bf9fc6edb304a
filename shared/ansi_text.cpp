// UTF-8 to the ANSI code page, through UTF-16 as Windows converts.
#include "shared/ansi_text.h"

#include "win32/windows.h"

std::string AnsiText(const char* pszUtf8) {
    // Passing -1 makes the count include the terminator; zero or less means no conversion, and the
    // result is empty.
    const int nWide = MultiByteToWideChar(CP_UTF8, 0, pszUtf8, -1, nullptr, 0);
    if (nWide <= 0) return {};
    std::u16string wide(static_cast<size_t>(nWide), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, pszUtf8, -1, wide.data(), nWide);
    const int nAnsi = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (nAnsi <= 0) return {};
    std::string ansi(static_cast<size_t>(nAnsi), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, ansi.data(), nAnsi, nullptr, nullptr);
    // Drops the terminator the counted conversion wrote: "AB" gives nAnsi 3, resized to 2.
    ansi.resize(static_cast<size_t>(nAnsi - 1));
    return ansi;
}
