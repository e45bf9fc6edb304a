// The printer class installer of the Plug and Play update: the driver, the
// print queue on the plugged device's USB port, and the vendor setup.
#include "setupapi/pnp_install.h"
#include "win32/windows.h"

namespace vmk::setupapi {

DWORD InstallPrinterPackage(const PrinterInstall&) {
    return ERROR_CALL_NOT_IMPLEMENTED;
}

} // namespace vmk::setupapi
