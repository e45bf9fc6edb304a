// The stand-in of the package's 64-bit Plug and Play installers
// (PrintInstall.exe, ScanInstall.exe), which the 32-bit setup program starts
// when Windows refuses it the driver update: run from a sub-folder of the
// install medium, it installs the driver of the printer INF (or, as
// ScanInstall.exe, of the scanner INF) one folder up on the plugged device.
#include <cstdio>
#include <cstring>
#include <string>

#include "setupapi/setupapi.h"
#include "win32/windows.h"

int main() {
    char szSelf[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, szSelf, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 1;
    std::string self(szSelf);
    const size_t slash = self.rfind('\\');
    const std::string name = slash == std::string::npos ? self : self.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? "" : self.substr(0, slash);
    const size_t up = folder.rfind('\\');
    const std::string medium = up == std::string::npos ? folder : folder.substr(0, up);
    const bool scanner = _stricmp(name.c_str(), "ScanInstall.exe") == 0;
    const std::string inf = medium + (scanner ? "\\VMK731L_ScanINF.INF" : "\\VMK731L_PrinterINF.INF");

    // The INF's driver for this system, as the setup program finds it.
    HDEVINFO set = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    if (set == INVALID_HANDLE_VALUE) return 1;
    SP_DEVINSTALL_PARAMS_A params = {};
    params.cbSize = sizeof(params);
    std::string hardwareId;
    if (SetupDiGetDeviceInstallParamsA(set, nullptr, &params)) {
        params.Flags = DI_ENUMSINGLEINF;
        snprintf(params.DriverPath, sizeof(params.DriverPath), "%s", inf.c_str());
        if (SetupDiSetDeviceInstallParamsA(set, nullptr, &params) &&
            SetupDiBuildDriverInfoList(set, nullptr, SPDIT_CLASSDRIVER)) {
            SP_DRVINFO_DATA_A driver = {};
            driver.cbSize = sizeof(driver);
            alignas(SP_DRVINFO_DETAIL_DATA_A) BYTE buffer[1024];
            auto* detail = reinterpret_cast<PSP_DRVINFO_DETAIL_DATA_A>(buffer);
            detail->cbSize = sizeof(SP_DRVINFO_DETAIL_DATA_A);
            if (SetupDiEnumDriverInfoA(set, nullptr, SPDIT_CLASSDRIVER, 0, &driver) &&
                SetupDiGetDriverInfoDetailA(set, nullptr, &driver, detail, sizeof(buffer), nullptr))
                hardwareId = detail->HardwareID;
            SetupDiDestroyDriverInfoList(set, nullptr, SPDIT_CLASSDRIVER);
        }
    }
    SetupDiDestroyDeviceInfoList(set);
    if (hardwareId.empty()) {
        fprintf(stderr, "%s: no driver for this system in %s\n", name.c_str(), inf.c_str());
        return 2;
    }
    BOOL reboot = FALSE;
    if (!UpdateDriverForPlugAndPlayDevicesA(nullptr, hardwareId.c_str(), inf.c_str(), INSTALLFLAG_FORCE,
                                            &reboot)) {
        fprintf(stderr, "%s: the driver update failed (0x%08lX)\n", name.c_str(),
                static_cast<unsigned long>(GetLastError()));
        return 3;
    }
    return 0;
}
