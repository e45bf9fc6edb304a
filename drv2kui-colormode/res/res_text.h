// The text of the driver resource file that ships with the driver (UTF-8,
// LF line ends), with "@PRINTER_NAME@" where each build's printer name goes.
#pragma once

namespace vmk::res {

inline constexpr const char* kPrinterNamePlaceholder = "@PRINTER_NAME@";

const char* DriverResourceTemplate();

} // namespace vmk::res
