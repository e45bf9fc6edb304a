// The service tools' texts: the sources hold them in UTF-8, the class
// library's A calls take the ANSI code page.
#pragma once

#include <string>

// pszUtf8 in the ANSI code page (empty when it does not convert).
std::string AnsiText(const char* pszUtf8);
