// The user's name in UTF-8, as the machine folder's layout and the known
// folders need it: the name GetUserName answers, read without its injected
// failure (a folder layout does not fail).
#pragma once

#include <string>

namespace vmk::win32 {
// The user name (default "user"), also the name of the profile folder.
std::string UserNameUtf8();
} // namespace vmk::win32
