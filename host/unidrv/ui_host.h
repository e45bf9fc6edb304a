// Loads a UI plug-in from the machine's driver folder as the universal
// driver's UI half does (dlopen, class object, plug-in object, UI services)
// and offers its calls.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "ddi/prcomoemui.h"
#include "shared/build_record.h"
#include "unidrv/loaded_plugin.h"

namespace vmk::unidrv {

inline constexpr BuildName kUsbUiPluginPath =
    BuildName::Join(kPluginFolder, BuildOf(BuildId::Usb).uiPlugin, ".so");
inline constexpr BuildName kNetUiPluginPath =
    BuildName::Join(kPluginFolder, BuildOf(BuildId::Network).uiPlugin, ".so");
// The driver folder's UI plug-ins by Windows path.
inline constexpr const char* kUsbUiPlugin = kUsbUiPluginPath.A();
inline constexpr const char* kNetUiPlugin = kNetUiPluginPath.A();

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

class UiPlugin : public LoadedPlugin<IPrintOemUI, DriverUIServices> {
public:
    // Loads the plug-in at a Windows path of the process's machine: dlopen,
    // DllGetClassObject(CLSID_OEMUI, IID_IClassFactory), CreateInstance,
    // QueryInterface(IID_IPrintOemUI), PublishDriverInterface with a new UI
    // services object. Null with *error when a step fails.
    static std::unique_ptr<UiPlugin> Load(std::string_view windowsPath, std::string* error);

    HRESULT QueryColorProfile(HANDLE printer, PDEVMODEW publicDM, PVOID oemDM, ULONG queryMode, PVOID profile,
                              ULONG* profileBytes, FLONG* profileFlags);

private:
    UiPlugin() = default;
};

} // namespace vmk::unidrv
