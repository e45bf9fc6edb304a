// The universal driver's UI half loading a UI plug-in: library, class
// factory, plug-in object, UI services, and the plug-in's calls.
#include "unidrv/ui_host.h"

#include "machine/machine.h"

namespace vmk::unidrv {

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
    p->path_ = std::string(windowsPath);
    std::string why;
    auto fail = [&](const std::string& text) {
        if (error) *error = std::string(windowsPath) + ": " + text;
        return nullptr;
    };
    if (!p->server_.Load(windowsPath, CLSID_OEMUI, IID_IPrintOemUI, "IPrintOemUI",
                         reinterpret_cast<void**>(&p->object_), &why))
        return fail(why);

    p->services_ = DriverUIServices::Create();
    const HRESULT hr = p->PublishDriverInterface(p->services_);
    if (FAILED(hr)) return fail("PublishDriverInterface failed with " + HResultText(hr));
    return p;
}

UiPlugin::~UiPlugin() {
    Release();
    if (services_) services_->Release();
}

HRESULT UiPlugin::GetInfo(DWORD mode, PVOID buffer, DWORD size, PDWORD needed) {
    if (!object_) return E_UNEXPECTED;
    return object_->GetInfo(mode, buffer, size, needed);
}

HRESULT UiPlugin::DevMode(DWORD mode, POEMDMPARAM param) {
    if (!object_) return E_UNEXPECTED;
    return object_->DevMode(mode, param);
}

HRESULT UiPlugin::DevMode(DWORD mode, DevModeBuffers& b) {
    OEMDMPARAM param{};
    param.cbSize = sizeof(OEMDMPARAM);
    param.hPrinter = b.printer;
    param.hModule = server_.Library();
    param.pPublicDMIn = b.publicIn;
    param.pPublicDMOut = b.publicOut;
    param.pOEMDMIn = b.oemIn;
    param.pOEMDMOut = b.oemOut;
    param.cbBufSize = b.bufSize;
    const HRESULT hr = DevMode(mode, &param);
    b.bufSize = param.cbBufSize;
    return hr;
}

HRESULT UiPlugin::PublishDriverInterface(IUnknown* services) {
    if (!object_) return E_UNEXPECTED;
    return object_->PublishDriverInterface(services);
}

HRESULT UiPlugin::QueryColorProfile(HANDLE printer, PDEVMODEW publicDM, PVOID oemDM, ULONG queryMode,
                                    PVOID profile, ULONG* profileBytes, FLONG* profileFlags) {
    if (!object_) return E_UNEXPECTED;
    return object_->QueryColorProfile(printer, nullptr, publicDM, oemDM, queryMode, profile, profileBytes,
                                      profileFlags);
}

ULONG UiPlugin::Release() {
    if (!object_) return 0;
    const ULONG n = object_->Release();
    object_ = nullptr;
    return n;
}

HRESULT UiPlugin::CanUnloadNow() {
    return server_.CanUnloadNow();
}

} // namespace vmk::unidrv
