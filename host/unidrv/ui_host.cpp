// The universal driver's UI half loading a UI plug-in: library, class
// factory, plug-in object, UI services, and the plug-in's calls.
#include "unidrv/ui_host.h"

#include "machine/machine.h"

namespace vmk::unidrv {

// Implements the services object handed to the UI plug-in, and the plug-in's loading and call
// forwarding. DriverUIServices is a reference-counted object that starts at one reference, answers
// only IUnknown and IPrintOemDriverUI, and returns E_NOTIMPL from every service. UiPlugin::Load
// runs the shared loader's Open with the UI class and interface ids. QueryColorProfile forwards to
// the loaded plug-in object.
DriverUIServices* DriverUIServices::Create() {
    return new DriverUIServices();
}

STDMETHODIMP DriverUIServices::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPrintOemDriverUI)) {
        *ppv = static_cast<IPrintOemDriverUI*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) DriverUIServices::AddRef() {
    return ++refs_;
}

STDMETHODIMP_(ULONG) DriverUIServices::Release() {
    // The count is decremented atomically and read into n before any delete, because the object
    // may be gone after the last reference drops.
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
}

STDMETHODIMP DriverUIServices::DrvGetDriverSetting(PVOID, PCSTR, PVOID, DWORD, PDWORD, PDWORD) {
    return E_NOTIMPL;
}

STDMETHODIMP DriverUIServices::DrvUpgradeRegistrySetting(HANDLE, PCSTR, PCSTR) {
    return E_NOTIMPL;
}

STDMETHODIMP DriverUIServices::DrvUpdateUISetting(PVOID, PVOID, DWORD, DWORD) {
    return E_NOTIMPL;
}

std::unique_ptr<UiPlugin> UiPlugin::Load(std::string_view windowsPath, std::string* error) {
    std::unique_ptr<UiPlugin> p(new UiPlugin());
    // On failure the unique_ptr destroys the partly opened plug-in and the caller gets null.
    if (!p->Open(windowsPath, CLSID_OEMUI, IID_IPrintOemUI, "IPrintOemUI", error)) return nullptr;
    return p;
}

HRESULT UiPlugin::QueryColorProfile(HANDLE printer, PDEVMODEW publicDM, PVOID oemDM, ULONG queryMode,
                                    PVOID profile, ULONG* profileBytes, FLONG* profileFlags) {
    // A plug-in that never loaded yields E_UNEXPECTED; the plug-in's UI object argument is passed
    // as null.
    if (!object_) return E_UNEXPECTED;
    return object_->QueryColorProfile(printer, nullptr, publicDM, oemDM, queryMode, profile, profileBytes,
                                      profileFlags);
}

} // namespace vmk::unidrv
