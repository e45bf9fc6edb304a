// The universal driver's loading of a rendering plug-in: library, class
// factory, plug-in object, driver services, and the plug-in's calls.
#include "unidrv/render_plugin.h"

#include <cstdio>

#include "machine/machine.h"

namespace vmk::unidrv {

// The cast to unsigned prints failure codes as plain hex with no sign. The 16-byte buffer holds
// the 10 characters and the terminator.
std::string HResultText(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
    return buf;
}

// The object exists before Open runs, so whatever Open acquired partway is released by the base
// destructor when the unique_ptr drops it on failure.
std::unique_ptr<RenderPlugin> RenderPlugin::Load(std::string_view windowsPath, std::string* error) {
    std::unique_ptr<RenderPlugin> p(new RenderPlugin());
    if (!p->Open(windowsPath, CLSID_OEMRENDER, IID_IPrintOemUni, "IPrintOemUni", error)) return nullptr;
    return p;
}

HRESULT RenderPlugin::GetImplementedMethod(const char* name) {
    if (!object_) return E_UNEXPECTED;
    // The interface takes a non-const PSTR, so the name's characters are passed through as they
    // are.
    return object_->GetImplementedMethod(const_cast<PSTR>(name));
}

// *ded is zeroed first, so any field the plug-in leaves unset reads as zero. The plug-in is told
// the size of DRVENABLEDATA.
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

} // namespace vmk::unidrv
