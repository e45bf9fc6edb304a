// The universal driver's loading of a rendering plug-in: library, class
// factory, plug-in object, driver services, and the plug-in's calls.
#include "unidrv/render_plugin.h"

#include <cstdio>
#include <filesystem>

#include <dlfcn.h>

#include "machine/machine.h"

namespace vmk::unidrv {

std::string HResultText(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
    return buf;
}

std::unique_ptr<RenderPlugin> RenderPlugin::Load(std::string_view windowsPath, std::string* error) {
    auto fail = [&](std::string why) {
        if (error) *error = std::string(windowsPath) + ": " + why;
        return nullptr;
    };
    std::filesystem::path file = machine::MapWindowsPath(windowsPath);
    if (file.empty()) return fail("not a path of this machine");

    std::unique_ptr<RenderPlugin> p(new RenderPlugin());
    p->path_ = std::string(windowsPath);
    p->library_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!p->library_) {
        const char* why = ::dlerror();
        return fail(why ? why : "cannot load");
    }
    p->getClassObject_ = reinterpret_cast<GetClassObjectFn>(::dlsym(p->library_, "DllGetClassObject"));
    p->canUnloadNow_ = reinterpret_cast<CanUnloadNowFn>(::dlsym(p->library_, "DllCanUnloadNow"));
    if (!p->getClassObject_ || !p->canUnloadNow_)
        return fail("not a COM server (DllGetClassObject or DllCanUnloadNow missing)");

    IClassFactory* factory = nullptr;
    HRESULT hr = p->getClassObject_(CLSID_OEMRENDER, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr) || !factory) return fail("DllGetClassObject failed with " + HResultText(hr));

    IUnknown* unknown = nullptr;
    hr = factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&unknown));
    factory->Release();
    if (FAILED(hr) || !unknown) return fail("CreateInstance failed with " + HResultText(hr));

    hr = unknown->QueryInterface(IID_IPrintOemUni, reinterpret_cast<void**>(&p->object_));
    unknown->Release();
    if (FAILED(hr) || !p->object_) {
        p->object_ = nullptr;
        return fail("QueryInterface(IPrintOemUni) failed with " + HResultText(hr));
    }

    p->services_ = DriverServices::Create();
    hr = p->PublishDriverInterface(p->services_);
    if (FAILED(hr)) return fail("PublishDriverInterface failed with " + HResultText(hr));
    return p;
}

RenderPlugin::~RenderPlugin() {
    Release();
    if (services_) services_->Release();
    // A library whose objects are still alive stays loaded, as COM would keep it.
    if (library_ && (!canUnloadNow_ || canUnloadNow_() == S_OK)) ::dlclose(library_);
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
    param.hModule = library_;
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
    return canUnloadNow_ ? canUnloadNow_() : S_FALSE;
}

} // namespace vmk::unidrv
