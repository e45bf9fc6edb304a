// Loads a UI plug-in from the machine's driver folder as the universal
// driver's UI half does (dlopen, class object, plug-in object, UI services)
// and offers its calls.
#pragma once

#include "unidrv/com_server.h"

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "ddi/prcomoemui.h"
#include "unidrv/render_plugin.h"

namespace vmk::unidrv {

// The driver folder's UI plug-ins by Windows path.
inline constexpr const char* kUsbUiPlugin = "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\VMK731L_PUI.so";
inline constexpr const char* kNetUiPlugin = "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\VMK731LN_PUI.so";

// The UI half's services object (IPrintOemDriverUI); its services answer
// E_NOTIMPL, as no page asks for them yet. References() shows whether the
// plug-in still holds it.
class DriverUIServices final : public IPrintOemDriverUI {
public:
    static DriverUIServices* Create();
    ULONG References() const { return refs_.load(); }

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(DrvGetDriverSetting)
    (PVOID pci, PCSTR Feature, PVOID pOutput, DWORD cbSize, PDWORD pcbNeeded,
     PDWORD pdwOptionsReturned) override;
    STDMETHOD(DrvUpgradeRegistrySetting)(HANDLE hPrinter, PCSTR pFeature, PCSTR pOption) override;
    STDMETHOD(DrvUpdateUISetting)
    (PVOID pci, PVOID pOptItem, DWORD dwPreviousSelection, DWORD dwMode) override;

private:
    DriverUIServices() = default;
    ~DriverUIServices() = default;
    std::atomic<ULONG> refs_{1};
};

class UiPlugin {
public:
    // Loads the plug-in at a Windows path of the process's machine: dlopen,
    // DllGetClassObject(CLSID_OEMUI, IID_IClassFactory), CreateInstance,
    // QueryInterface(IID_IPrintOemUI), PublishDriverInterface with a new UI
    // services object. Null with *error when a step fails.
    static std::unique_ptr<UiPlugin> Load(std::string_view windowsPath, std::string* error);

    // Releases the plug-in object and the services if still held, then unloads
    // the library when DllCanUnloadNow allows it.
    ~UiPlugin();
    UiPlugin(const UiPlugin&) = delete;
    UiPlugin& operator=(const UiPlugin&) = delete;

    // The plug-in object (null after Release), for the other slots.
    IPrintOemUI* Object() const { return object_; }
    DriverUIServices& Services() const { return *services_; }
    const std::string& Path() const { return path_; }

    HRESULT GetInfo(DWORD mode, PVOID buffer, DWORD size, PDWORD needed);
    HRESULT DevMode(DWORD mode, POEMDMPARAM param);
    // The parameter block is made from the buffers, with the library as module.
    HRESULT DevMode(DWORD mode, DevModeBuffers& buffers);
    HRESULT PublishDriverInterface(IUnknown* services);
    HRESULT QueryColorProfile(HANDLE printer, PDEVMODEW publicDM, PVOID oemDM, ULONG queryMode, PVOID profile,
                              ULONG* profileBytes, FLONG* profileFlags);
    // The host's final Release of the plug-in object; returns what Release returned.
    ULONG Release();
    // The library's DllCanUnloadNow.
    HRESULT CanUnloadNow();

private:
    UiPlugin() = default;

    std::string path_;
    ComServer server_;
    IPrintOemUI* object_ = nullptr;
    DriverUIServices* services_ = nullptr;
};

} // namespace vmk::unidrv
