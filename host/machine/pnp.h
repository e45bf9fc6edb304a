// Plug and Play for the machine tool: the printer plugged in and pulled out,
// and what Plug and Play does after it installed a printer's driver (the
// build's vendor setup library's SetupUsbPnp, its dialog on a control socket).
#pragma once

#include <filesystem>
#include <string>

namespace vmk::host {

struct PnpReport {
    std::string library;  // the Windows path of the library loaded
    std::string printLog; // [FAX] PrintLog of the build's data file afterwards
};

// Runs the vendor setup entry of the printer's build (the build whose printer
// it is) on the machine in dir, on the calling thread; the dialog waits for a
// user on the control socket of the program named as the build's vendor setup
// library. False with *error when the printer or its library is not installed
// or the library has no entry.
bool RunVendorSetup(const std::filesystem::path& dir, const std::string& printer, PnpReport* report,
                    std::string* error);

// The printer "vmk731l" (the build's vendor id) is plugged into the machine
// in dir: its composite device with both interfaces appears, and Plug and
// Play installs each node's driver when a package in C:\Windows\inf has its
// id (the vendor setup's dialog then waits on the control socket named as the
// USB build's vendor setup library). A printer listed before keeps the drivers it had.
bool PlugPrinter(const std::filesystem::path& dir, std::string* error);
// The printer is pulled out: listed, not present, its drivers kept.
bool UnplugPrinter(const std::filesystem::path& dir, std::string* error);

} // namespace vmk::host
