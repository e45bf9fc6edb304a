// What the rendering and the UI plug-in hosts share: the library and the
// plug-in object loaded as the universal driver loads them, the services
// object published to it, and the calls both interfaces have.
#pragma once

#include <string>
#include <string_view>

#include "ddi/devmode.h"
#include "unidrv/com_server.h"

namespace vmk::unidrv {

// The driver folder the plug-ins are installed into, with the trailing backslash.
inline constexpr const char* kPluginFolder = "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\";

// The buffers of one DevMode call; the parameter block is made from them.
struct DevModeBuffers {
    HANDLE printer = nullptr;
    PDEVMODEW publicIn = nullptr;
    PDEVMODEW publicOut = nullptr;
    PVOID oemIn = nullptr;
    PVOID oemOut = nullptr;
    DWORD bufSize = 0; // in: the size Unidrv allocated; out: what the plug-in set
};

// "0x80004005" for an HRESULT, for messages.
std::string HResultText(HRESULT hr);

// A plug-in object of interface I with the services object S (made by
// S::Create(), reference 1) it was given.
template <class I, class S> class LoadedPlugin {
public:
    // Releases the plug-in object and the services if still held, then unloads
    // the library when DllCanUnloadNow allows it.
    ~LoadedPlugin() {
        Release();
        if (services_) services_->Release();
    }
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    // The plug-in object (null after Release), for the other slots.
    I* Object() const { return object_; }
    S& Services() const { return *services_; }
    const std::string& Path() const { return path_; }
    // The library's handle (the hModule of the plug-in's parameter blocks).
    HANDLE Module() const { return server_.Library(); }

    HRESULT GetInfo(DWORD mode, PVOID buffer, DWORD size, PDWORD needed) {
        if (!object_) return E_UNEXPECTED;
        return object_->GetInfo(mode, buffer, size, needed);
    }
    HRESULT DevMode(DWORD mode, POEMDMPARAM param) {
        if (!object_) return E_UNEXPECTED;
        return object_->DevMode(mode, param);
    }
    // The parameter block is made from the buffers, with the library as module.
    HRESULT DevMode(DWORD mode, DevModeBuffers& b) {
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
    HRESULT PublishDriverInterface(IUnknown* services) {
        if (!object_) return E_UNEXPECTED;
        return object_->PublishDriverInterface(services);
    }
    // The host's final Release of the plug-in object; returns what Release returned.
    ULONG Release() {
        if (!object_) return 0;
        const ULONG n = object_->Release();
        object_ = nullptr;
        return n;
    }
    // The library's DllCanUnloadNow.
    HRESULT CanUnloadNow() { return server_.CanUnloadNow(); }

protected:
    LoadedPlugin() = default;

    // dlopen, DllGetClassObject(clsid, IID_IClassFactory), CreateInstance,
    // QueryInterface(iid), PublishDriverInterface with a new services object.
    // False with *error ("<path>: <step> failed ...") when a step fails.
    bool Open(std::string_view windowsPath, REFCLSID clsid, REFIID iid, const char* iidName,
              std::string* error) {
        path_ = std::string(windowsPath);
        std::string why;
        if (server_.Load(windowsPath, clsid, iid, iidName, reinterpret_cast<void**>(&object_), &why)) {
            services_ = S::Create();
            const HRESULT hr = PublishDriverInterface(services_);
            if (SUCCEEDED(hr)) return true;
            why = "PublishDriverInterface failed with " + HResultText(hr);
        }
        if (error) *error = path_ + ": " + why;
        return false;
    }

    ComServer server_;
    I* object_ = nullptr;

private:
    std::string path_;
    S* services_ = nullptr;
};

} // namespace vmk::unidrv
