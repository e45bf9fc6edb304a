// Internal to the platform library: the machine identity shared by win32 and machine.
#pragma once

#include <string>

namespace vmk::win32::internal {
// The user name in UTF-8 (default "user"), also the name of the profile folder.
std::string UserNameUtf8();
std::string ComputerNameUtf8();
} // namespace vmk::win32::internal
