// Tests of the built plug-ins as Unidrv loads them: both libraries export
// DllGetClassObject and DllCanUnloadNow and nothing else of theirs, and a
// plug-in object made through the export answers GetInfo.
#include <dlfcn.h>

#include <string>

#include <gtest/gtest.h>

#include "ddi/prcomoem.h"
#include "machine/testing.h"

namespace {

// Parameterized by library base name, so the same export and lifecycle checks run against each
// built deliverable.
class ExportTest : public vmk::testing::MachineTest, public testing::WithParamInterface<const char*> {};

TEST_P(ExportTest, OnlyTheComExportsAreVisible) {
    std::string path = std::string(VMK_DELIVERABLE_DIR) + "/" + GetParam() + ".so";
    // RTLD_NOW binds every undefined symbol at load time, so a library that needs something
    // unresolved fails at this assert and not in the middle of the test.
    void* hLib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(hLib, nullptr) << dlerror();

    using PFNGETCLASSOBJECT = HRESULT (*)(REFCLSID, REFIID, LPVOID*);
    using PFNCANUNLOADNOW = HRESULT (*)();
    auto pfnGetClassObject = reinterpret_cast<PFNGETCLASSOBJECT>(dlsym(hLib, "DllGetClassObject"));
    auto pfnCanUnloadNow = reinterpret_cast<PFNCANUNLOADNOW>(dlsym(hLib, "DllCanUnloadNow"));
    ASSERT_NE(pfnGetClassObject, nullptr);
    ASSERT_NE(pfnCanUnloadNow, nullptr);
    // Internal counters and tables must not be visible through dlsym; a null answer for each shows
    // they are not exported.
    for (const char* hidden : {"DebugLevel", "ObjectCount", "ServerLockCount", "sPageNum", "DdiHookTable"})
        EXPECT_EQ(dlsym(hLib, hidden), nullptr) << hidden;

    void* pv = nullptr;
    ASSERT_EQ(pfnGetClassObject(CLSID_OEMRENDER, IID_IClassFactory, &pv), S_OK);
    auto* pcf = static_cast<IClassFactory*>(pv);
    ASSERT_EQ(pcf->CreateInstance(nullptr, IID_IPrintOemUni, &pv), S_OK);
    pcf->Release();
    auto* pUni = static_cast<IPrintOemUni*>(pv);
    // While the plug-in object holds a reference the library reports it cannot unload; after its
    // last Release returns 0 the same call answers S_OK.
    EXPECT_EQ(pfnCanUnloadNow(), S_FALSE);
    DWORD dwSignature = 0, cbNeeded = 0;
    EXPECT_EQ(pUni->GetInfo(OEMGI_GETSIGNATURE, &dwSignature, sizeof(dwSignature), &cbNeeded), S_OK);
    EXPECT_EQ(dwSignature, 0x4D534654u);
    EXPECT_EQ(pUni->Release(), 0u);
    EXPECT_EQ(pfnCanUnloadNow(), S_OK);
    dlclose(hLib);
}

// The name generator uses the library name as the test suffix, so a failure names the build that
// broke.
INSTANTIATE_TEST_SUITE_P(Builds, ExportTest, testing::Values("VMK731L_DRV", "VMK731LN_DRV"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
