// Loading a plug-in library and creating its object, shared by the rendering
// and the UI host.
#include "unidrv/com_server.h"

#include <filesystem>

#include <dlfcn.h>

#include "machine/machine.h"
#include "unidrv/render_plugin.h"

namespace vmk::unidrv {

// Loads a COM server library from a Windows path mapped onto this machine, creates one of its
// objects and returns it through the requested interface. The library is opened with dlopen, and
// its DllGetClassObject and DllCanUnloadNow exports are looked up. The class factory for clsid
// then creates an instance as IUnknown, which is queried for iid. Every failure leaves *object
// null, stores a reason in why when why is given, and returns false. library_ keeps the handle for
// the destructor.
bool ComServer::Load(std::string_view windowsPath, REFCLSID clsid, REFIID iid, const char* iidName,
                     void** object, std::string* why) {
    *object = nullptr;
    auto fail = [&](std::string text) {
        if (why) *why = std::move(text);
        return false;
    };
    // An empty result means the Windows path has no counterpart on this machine.
    std::filesystem::path file = machine::MapWindowsPath(windowsPath);
    if (file.empty()) return fail("not a path of this machine");
    // RTLD_NOW resolves every symbol at load, so a library with unresolved imports fails here
    // rather than on a later call; RTLD_LOCAL keeps its symbols out of the global lookup.
    library_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) {
        const char* text = ::dlerror();
        return fail(text ? text : "cannot load");
    }
    getClassObject_ = reinterpret_cast<GetClassObjectFn>(::dlsym(library_, "DllGetClassObject"));
    canUnloadNow_ = reinterpret_cast<CanUnloadNowFn>(::dlsym(library_, "DllCanUnloadNow"));
    // Both exports are required; the destructor relies on DllCanUnloadNow.
    if (!getClassObject_ || !canUnloadNow_)
        return fail("not a COM server (DllGetClassObject or DllCanUnloadNow missing)");

    IClassFactory* factory = nullptr;
    HRESULT hr = getClassObject_(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr) || !factory) return fail("DllGetClassObject failed with " + HResultText(hr));

    IUnknown* unknown = nullptr;
    hr = factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&unknown));
    // The factory is needed only for this one CreateInstance call.
    factory->Release();
    if (FAILED(hr) || !unknown) return fail("CreateInstance failed with " + HResultText(hr));

    hr = unknown->QueryInterface(iid, object);
    // After QueryInterface, *object holds its own reference, so the IUnknown reference can be
    // released.
    unknown->Release();
    if (FAILED(hr) || !*object) {
        *object = nullptr;
        return fail(std::string("QueryInterface(") + iidName + ") failed with " + HResultText(hr));
    }
    return true;
}

ComServer::~ComServer() {
    // A library whose objects are still alive stays loaded, as COM would keep it.
    if (library_ && (!canUnloadNow_ || canUnloadNow_() == S_OK)) ::dlclose(library_);
}

} // namespace vmk::unidrv
