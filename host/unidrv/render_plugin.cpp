// The universal driver's loading of a rendering plug-in: library, class
// factory, plug-in object, driver services, and the plug-in's calls.
#include "unidrv/render_plugin.h"

#include <cstdio>

#include "machine/machine.h"

namespace vmk::unidrv {

std::string HResultText(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
    return buf;
}

std::unique_ptr<RenderPlugin> RenderPlugin::Load(std::string_view windowsPath, std::string* error) {
    std::unique_ptr<RenderPlugin> p(new RenderPlugin());
    p->path_ = std::string(windowsPath);
    std::string why;
    auto fail = [&](const std::string& text) {
        if (error) *error = std::string(windowsPath) + ": " + text;
        return nullptr;
    };
    if (!p->server_.Load(windowsPath, CLSID_OEMRENDER, IID_IPrintOemUni, "IPrintOemUni",
                         reinterpret_cast<void**>(&p->object_), &why))
        return fail(why);

    p->services_ = DriverServices::Create();
    const HRESULT hr = p->PublishDriverInterface(p->services_);
    if (FAILED(hr)) return fail("PublishDriverInterface failed with " + HResultText(hr));
    return p;
}

RenderPlugin::~RenderPlugin() {
    Release();
    if (services_) services_->Release();
}

HRESULT RenderPlugin::GetInfo(DWORD mode, PVOID buffer, DWORD size, PDWORD needed) {
    if (!object_) return E_UNEXPECTED;
    return object_->GetInfo(mode, buffer, size, needed);
}

HRESULT RenderPlugin::GetImplementedMethod(const char* name) {
    if (!object_) return E_UNEXPECTED;
    return object_->GetImplementedMethod(const_cast<PSTR>(name));
}

HRESULT RenderPlugin::DevMode(DWORD mode, POEMDMPARAM param) {
    if (!object_) return E_UNEXPECTED;
    return object_->DevMode(mode, param);
}

HRESULT RenderPlugin::DevMode(DWORD mode, DevModeBuffers& b) {
    OEMDMPARAM param{};
    param.cbSize = sizeof(OEMDMPARAM);
    param.pdriverobj = nullptr;
    param.hPrinter = b.printer;
    param.hModule = server_.Library();
    param.pPublicDMIn = b.publicIn;
    param.pPublicDMOut = b.publicOut;
    param.pOEMDMIn = b.oemIn;
    param.pOEMDMOut = b.oemOut;
    param.cbBufSize = b.bufSize;
    HRESULT hr = DevMode(mode, &param);
    b.bufSize = param.cbBufSize;
    return hr;
}

HRESULT RenderPlugin::EnableDriver(DRVENABLEDATA* ded, DWORD version) {
    if (!object_) return E_UNEXPECTED;
    if (!ded) return E_POINTER;
    *ded = DRVENABLEDATA{};
    return object_->EnableDriver(version, sizeof *ded, ded);
}

HRESULT RenderPlugin::DisableDriver() {
    if (!object_) return E_UNEXPECTED;
    return object_->DisableDriver();
}

HRESULT RenderPlugin::PublishDriverInterface(IUnknown* services) {
    if (!object_) return E_UNEXPECTED;
    return object_->PublishDriverInterface(services);
}

ULONG RenderPlugin::Release() {
    if (!object_) return 0;
    ULONG n = object_->Release();
    object_ = nullptr;
    return n;
}

HRESULT RenderPlugin::CanUnloadNow() {
    return server_.CanUnloadNow();
}

} // namespace vmk::unidrv
