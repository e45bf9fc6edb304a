// The companion-scanner installer: its slots, whose bodies come with the
// scanner driver's install; until then each says it was not built.
#include <cstring>

#include "driver.h"

CScanDriver::CScanDriver(LPCSTR pszVendorId, LPCSTR pszProductId, LPCSTR pszPrinterName)
    : CDriver(pszVendorId, pszProductId, pszPrinterName) {
    m_szScanInfPath[0] = '\0';
}

CScanDriver::~CScanDriver() {
    if (m_hDevInfo != INVALID_HANDLE_VALUE && m_hDevInfo != nullptr) SetupDiDestroyDeviceInfoList(m_hDevInfo);
}

DWORD CScanDriver::InstallLocal() {
    return SetupNotBuilt();
}
DWORD CScanDriver::UninstallLocal() {
    return SetupNotBuilt();
}
DWORD CScanDriver::FinishLocalInstall() {
    return SetupNotBuilt();
}
DWORD CScanDriver::DeleteLocalDevices() {
    return SetupNotBuilt();
}
DWORD CScanDriver::InstallNet() {
    return SetupNotBuilt();
}
DWORD CScanDriver::UninstallNet() {
    return SetupNotBuilt();
}
DWORD CScanDriver::FinishNetInstall() {
    return SetupNotBuilt();
}
DWORD CScanDriver::DeleteNetDevices() {
    return SetupNotBuilt();
}
DWORD CScanDriver::CopyFiles(int) {
    return SetupNotBuilt();
}
BOOL CScanDriver::BuildFileSet(int) {
    SetupNotBuilt();
    return FALSE;
}
DWORD CScanDriver::GetDirs(LPSTR, LPSTR) {
    return SetupNotBuilt();
}
