// TEMPORARY until the spooler administration lands.
#include "driver.h"
// Each of these four methods does nothing here except return the result of SetupNotBuilt().
DWORD CPrintDriver::AddLocalMonitorAndDriver() { return SetupNotBuilt(); }
DWORD CPrintDriver::InstallLocalPnp() { return SetupNotBuilt(); }
DWORD CPrintDriver::DeleteLocalPrinters() { return SetupNotBuilt(); }
DWORD CPrintDriver::UninstallLocal() { return SetupNotBuilt(); }
