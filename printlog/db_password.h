// The print-log database's password as the suite holds it: [SETDRV]
// IPHONENUMBER of the driver resource file, taken out of its protected form,
// or the build's InitialDatabasePassword.
#pragma once

#include <string>
#include <string_view>

#include "win32/wintypes.h"

namespace printlog {

// The driver resource file (resFileName: a build's BuildRecord::resFile)
// in the "3" folder of the printer-driver directory of the installed driver's
// environment ("Windows x64" on 64-bit Windows); empty when the directory
// cannot be had.
std::u16string ResFilePath(std::u16string_view resFileName);

// The stored value read whole, however long (a protected value is longer
// than the 259 characters of the other strings); false when absent.
bool ReadStoredDatabasePassword(const std::u16string& resFile, std::u16string* stored);

// The password out of its protected form; false when it cannot be unprotected.
bool UnprotectDatabasePassword(const std::u16string& stored, std::u16string* password);

// The password to open the database with, from the build's resource file.
// Never traced or logged.
std::u16string DatabasePassword(std::u16string_view resFileName);

// The build's InitialDatabasePassword.
std::u16string InitialDatabasePassword();

} // namespace printlog
