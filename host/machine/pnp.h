// What Plug and Play does after it installed a printer's driver: it loads the
// build's vendor setup library from the driver folder and calls its
// SetupUsbPnp, whose dialog is served on a control socket for vmk-ui.
#pragma once

#include <filesystem>
#include <string>

namespace vmk::host {

struct PnpReport {
    std::string library;  // the Windows path of the library loaded
    std::string printLog; // [FAX] PrintLog of the build's data file afterwards
};

// Runs the vendor setup entry of the printer's build ("VMK731L Printer" or
// "VMK731LN Printer") on the machine in dir, on the calling thread; the
// dialog waits for a user on the control socket of program "VMK731L_VND_6" /
// "VMK731LN_VND_6". False with *error when the printer or its library is not
// installed or the library has no entry.
bool RunVendorSetup(const std::filesystem::path& dir, const std::string& printer, PnpReport* report,
                    std::string* error);

} // namespace vmk::host
