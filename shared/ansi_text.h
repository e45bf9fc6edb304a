// The sources hold their texts in UTF-8; the A calls of the class library and
// of the system take the ANSI code page. The setup program and the service
// tools convert their texts here.
#pragma once

#include <string>

// pszUtf8 in the ANSI code page, through UTF-16 as Windows converts (empty
// when it does not convert).
std::string AnsiText(const char* pszUtf8);
