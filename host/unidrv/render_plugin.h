// Loads a rendering plug-in from the machine's driver folder as the universal
// driver does (dlopen, class object, plug-in object, driver services) and
// offers its calls.
#pragma once

#include "unidrv/com_server.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ddi/prcomoem.h"
#include "unidrv/driver_services.h"

namespace vmk::unidrv {

// The driver folder's rendering plug-ins by Windows path.
inline constexpr const char* kUsbRenderPlugin =
    "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\VMK731L_DRV.so";
inline constexpr const char* kNetRenderPlugin =
    "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\VMK731LN_DRV.so";

// The buffers of one DevMode call; the parameter block is made from them.
struct DevModeBuffers {
    HANDLE printer = nullptr;
    PDEVMODEW publicIn = nullptr;
    PDEVMODEW publicOut = nullptr;
    PVOID oemIn = nullptr;
    PVOID oemOut = nullptr;
    DWORD bufSize = 0; // in: the size Unidrv allocated; out: what the plug-in set
};

class RenderPlugin {
public:
    // Loads the plug-in at a Windows path of the process's machine: dlopen,
    // DllGetClassObject(CLSID_OEMRENDER, IID_IClassFactory), CreateInstance,
    // QueryInterface(IID_IPrintOemUni), PublishDriverInterface with a new
    // driver-services object. Null with *error when a step fails.
    static std::unique_ptr<RenderPlugin> Load(std::string_view windowsPath, std::string* error);

    // Releases the plug-in object and the services if still held, then unloads
    // the library when DllCanUnloadNow allows it.
    ~RenderPlugin();
    RenderPlugin(const RenderPlugin&) = delete;
    RenderPlugin& operator=(const RenderPlugin&) = delete;

    // The plug-in object (null after Release).
    IPrintOemUni* Object() const { return object_; }
    DriverServices& Services() const { return *services_; }
    const std::string& Path() const { return path_; }

    HRESULT GetInfo(DWORD mode, PVOID buffer, DWORD size, PDWORD needed);
    HRESULT GetImplementedMethod(const char* name);
    HRESULT DevMode(DWORD mode, POEMDMPARAM param);
    HRESULT DevMode(DWORD mode, DevModeBuffers& buffers);
    // Calls EnableDriver with the engine's DDI version; the plug-in fills *ded
    // (its interface version and hook table).
    HRESULT EnableDriver(DRVENABLEDATA* ded, DWORD version = DDI_DRIVER_VERSION_NT5);
    HRESULT DisableDriver();
    HRESULT PublishDriverInterface(IUnknown* services);
    // The host's final Release of the plug-in object; returns what Release returned.
    ULONG Release();
    // The library's DllCanUnloadNow.
    HRESULT CanUnloadNow();

private:
    RenderPlugin() = default;

    std::string path_;
    ComServer server_;
    IPrintOemUni* object_ = nullptr;
    DriverServices* services_ = nullptr;
};

// "0x80004005" for an HRESULT, for messages.
std::string HResultText(HRESULT hr);

} // namespace vmk::unidrv
