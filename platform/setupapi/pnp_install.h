// Inside the Plug and Play update: the printer class installer, the vendor
// setup call, and the drivers of the machine's INF folder.
#pragma once

#include <string>
#include <vector>

#include "setupapi/info_sets.h"

namespace vmk::setupapi {

inline constexpr const char* kPrinterSetupClass = "{4D36E979-E325-11CE-BFC1-08002BE10318}";

struct PrinterInstall {
    HWND hwndParent;
    std::string device; // the plugged device's name
    const Inf& inf;
    const DriverNode& driver;
};

// The printer class installer: the model's driver (from the INF when the
// spooler lacks it), the print queue on the device's USB port, then the INF's
// vendor setup. 0 or a Win32 error.
DWORD InstallPrinterPackage(const PrinterInstall& job);

// Loads the library (a Windows path) and calls its entry as the class
// installer does; nothing happens when either is missing.
void CallVendorSetup(HWND hwndParent, const std::string& windowsPath, const std::string& entry);

// The drivers of every INF in C:\Windows\inf.
std::vector<DriverNode> DriversOfMachine();

} // namespace vmk::setupapi
