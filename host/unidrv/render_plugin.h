// Loads a rendering plug-in from the machine's driver folder as the universal
// driver does (dlopen, class object, plug-in object, driver services) and
// offers its calls.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "ddi/prcomoem.h"
#include "shared/build_record.h"
#include "unidrv/driver_services.h"
#include "unidrv/loaded_plugin.h"

namespace vmk::unidrv {

inline constexpr BuildName kUsbRenderPluginPath =
    BuildName::Join(kPluginFolder, BuildOf(BuildId::Usb).renderPlugin, ".so");
inline constexpr BuildName kNetRenderPluginPath =
    BuildName::Join(kPluginFolder, BuildOf(BuildId::Network).renderPlugin, ".so");
// The driver folder's rendering plug-ins by Windows path.
inline constexpr const char* kUsbRenderPlugin = kUsbRenderPluginPath.A();
inline constexpr const char* kNetRenderPlugin = kNetRenderPluginPath.A();

class RenderPlugin : public LoadedPlugin<IPrintOemUni, DriverServices> {
public:
    // Loads the plug-in at a Windows path of the process's machine: dlopen,
    // DllGetClassObject(CLSID_OEMRENDER, IID_IClassFactory), CreateInstance,
    // QueryInterface(IID_IPrintOemUni), PublishDriverInterface with a new
    // driver-services object. Null with *error when a step fails.
    static std::unique_ptr<RenderPlugin> Load(std::string_view windowsPath, std::string* error);

    HRESULT GetImplementedMethod(const char* name);
    // Calls EnableDriver with the engine's DDI version; the plug-in fills *ded
    // (its interface version and hook table).
    HRESULT EnableDriver(DRVENABLEDATA* ded, DWORD version = DDI_DRIVER_VERSION_NT5);
    HRESULT DisableDriver();

private:
    RenderPlugin() = default;
};

} // namespace vmk::unidrv
