// The COM library of a process: per-thread initialisation counts and the
// platform's in-process classes that CoCreateInstance makes.
#include <mutex>
#include <vector>

#include "com/objbase.h"

namespace {

// Per-thread COM state: the count of unbalanced initialisations and the concurrency model chosen
// by the first of them.
struct Apartment {
    int count = 0;
    DWORD model = COINIT_APARTMENTTHREADED;
};
thread_local Apartment tApartment;

struct ClassEntry {
    CLSID clsid;
    vmk::com::CreateFn create;
};
// Function-local statics are built on first use, so registrations made from other files' static
// initialisers find the lock and the list already constructed.
std::mutex& ClassLock() {
    static std::mutex m;
    return m;
}
std::vector<ClassEntry>& Classes() {
    static std::vector<ClassEntry> v;
    return v;
}

} // namespace

namespace vmk::com {

// Entries are only appended, duplicates included, and the result is always true.
bool RegisterInprocClass(const CLSID& clsid, CreateFn create) {
    std::lock_guard<std::mutex> g(ClassLock());
    Classes().push_back({clsid, create});
    return true;
}

} // namespace vmk::com

extern "C" HRESULT CoInitializeEx(LPVOID, DWORD dwCoInit) {
    // Only the apartment bit counts, so any flags without 0x2 select the multithreaded model (0).
    const DWORD model = dwCoInit & COINIT_APARTMENTTHREADED;
    if (tApartment.count > 0 && tApartment.model != model) return RPC_E_CHANGED_MODE;
    tApartment.model = model;
    return tApartment.count++ == 0 ? S_OK : S_FALSE;
}

extern "C" HRESULT CoInitialize(LPVOID pvReserved) {
    return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

extern "C" void CoUninitialize() {
    // Calls made at zero are ignored, so the count never goes negative.
    if (tApartment.count > 0) --tApartment.count;
}

extern "C" HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                                    LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (tApartment.count == 0) return CO_E_NOTINITIALIZED;
    if (pUnkOuter) return CLASS_E_NOAGGREGATION;
    if (!(dwClsContext & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    vmk::com::CreateFn create = nullptr;
    {
        std::lock_guard<std::mutex> g(ClassLock());
        // Each matching entry overwrites create, so the last registration of a CLSID wins; create
        // itself runs after the lock is released.
        for (const auto& c : Classes())
            if (IsEqualCLSID(c.clsid, rclsid)) create = c.create;
    }
    return create ? create(riid, ppv) : REGDB_E_CLASSNOTREG;
}
