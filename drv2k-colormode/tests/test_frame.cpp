// Tests of the plug-in's COM frame: class object export, factory and object
// lifecycles with DllCanUnloadNow, GetInfo, GetImplementedMethod, the driver
// services with FilterGraphics, and the DevMode dispatch.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "com/objbase.h"
#include "ddi/prcomoem.h"
#include "fake_unidrv.h"
#include "intrface.h"
#include "machine/testing.h"
#include "win32/windows.h"

namespace {

using drv2k_test::FakeDriverServices;
using drv2k_test::NoServices;

// A class id other than CLSID_OEMRENDER, used to show that DllGetClassObject refuses every class
// but the rendering plug-in's.
constexpr CLSID kOtherClsid = {0x6D6ABF27, 0x9F38, 0x11D1, {0x88, 0x2A, 0x00, 0xC0, 0x4F, 0xB9, 0x61, 0xEC}};

class FrameTest : public vmk::testing::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        // Every test leaves the server unloadable; a leak of a reference shows here.
        ASSERT_EQ(ObjectCount, 0);
        ASSERT_EQ(ServerLockCount, 0);
    }
    // The counts are checked again after the test, so a reference the test itself leaks fails that
    // test and not the next one's SetUp.
    void TearDown() override {
        EXPECT_EQ(ObjectCount, 0);
        EXPECT_EQ(ServerLockCount, 0);
        MachineTest::TearDown();
    }

    // Returns a new class factory holding one reference, which the caller must Release; if the
    // call fails, the EXPECT records it and the pointer is whatever DllGetClassObject left.
    static IClassFactory* Factory() {
        void* pv = nullptr;
        EXPECT_EQ(DllGetClassObject(CLSID_OEMRENDER, IID_IClassFactory, &pv), S_OK);
        return static_cast<IClassFactory*>(pv);
    }
    // Creates one plug-in object holding a single reference and releases the factory at once, so
    // ObjectCount is 1 while the caller holds the object.
    static IPrintOemUni* Plugin() {
        IClassFactory* pcf = Factory();
        void* pv = nullptr;
        EXPECT_EQ(pcf->CreateInstance(nullptr, IID_IPrintOemUni, &pv), S_OK);
        pcf->Release();
        return static_cast<IPrintOemUni*>(pv);
    }
};

TEST_F(FrameTest, ClassObjectOnlyForTheRenderingPluginClass) {
    vmk::testing::DebugCapture capture;
    // The out pointer starts non-null so the test proves a refused call clears it and does not
    // just leave it alone.
    void* pv = reinterpret_cast<void*>(1);
    EXPECT_EQ(DllGetClassObject(kOtherClsid, IID_IClassFactory, &pv), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(pv, nullptr);
    EXPECT_EQ(ObjectCount, 0);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    // The refused class still produces the class-factory trace line, yet ObjectCount stays 0 and
    // DllCanUnloadNow answers S_OK, so nothing created along the way survives the refusal.
    EXPECT_NE(capture.Text().find("OEMUNI:  DllGetClassObject:\tCreate class factory.\r\n"),
              std::string::npos);
    EXPECT_NE(capture.Text().find("OEMUNI:  DllCanUnloadNow entered.\r\n"), std::string::npos);

    // An interface the factory does not serve: refused, and the factory is gone.
    EXPECT_EQ(DllGetClassObject(CLSID_OEMRENDER, IID_IPrintOemUni, &pv), E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(FrameTest, FactoryAndObjectLifecycle) {
    vmk::testing::DebugCapture capture;
    IClassFactory* pcf = Factory();
    ASSERT_NE(pcf, nullptr);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE); // the factory is alive

    void* pv = nullptr;
    // Querying IUnknown hands back the same pointer and adds a reference: one from Factory and one
    // from this query, so AddRef then reads 3 and two Releases bring it back to 1.
    EXPECT_EQ(pcf->QueryInterface(IID_IUnknown, &pv), S_OK);
    EXPECT_EQ(pv, static_cast<void*>(pcf));
    EXPECT_EQ(pcf->AddRef(), 3u);
    EXPECT_EQ(pcf->Release(), 2u);
    EXPECT_EQ(pcf->Release(), 1u);

    pv = reinterpret_cast<void*>(1);
    // The refused interface id appears in the trace in braced GUID form, and the out pointer is
    // cleared again.
    EXPECT_EQ(pcf->QueryInterface(IID_IPrintOemUni, &pv), E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);
    EXPECT_NE(
        capture.Text().find("OEMUNI:  IOemCF::QueryInterface {D67EBBF0-78BF-11D1-9480-00A0C90640B8} not "
                            "supported.\r\n"),
        std::string::npos);

    // Aggregation is refused and creates nothing.
    NoServices outer;
    pv = reinterpret_cast<void*>(1);
    EXPECT_EQ(pcf->CreateInstance(&outer, IID_IPrintOemUni, &pv), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(pv, nullptr);
    // ObjectCount counts the factory itself, so 1 here shows the refused aggregation left no
    // object behind.
    EXPECT_EQ(ObjectCount, 1);
    // A refused interface leaves no object behind.
    EXPECT_EQ(pcf->CreateInstance(nullptr, IID_IClassFactory, &pv), E_NOINTERFACE);
    EXPECT_EQ(ObjectCount, 1);

    // A successful create adds a second counted object; the factory's last Release below returns 0
    // and drops the count to 1, while the plug-in object alone keeps DllCanUnloadNow at S_FALSE.
    EXPECT_EQ(pcf->CreateInstance(nullptr, IID_IPrintOemUni, &pv), S_OK);
    auto* pUni = static_cast<IPrintOemUni*>(pv);
    ASSERT_NE(pUni, nullptr);
    EXPECT_EQ(ObjectCount, 2);
    EXPECT_EQ(pcf->Release(), 0u);
    EXPECT_EQ(ObjectCount, 1);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE); // the object is alive

    // Cleared so the exact comparison below sees only the three QueryInterface traces, in call
    // order.
    capture.Clear();
    void* pUnk = nullptr;
    EXPECT_EQ(pUni->QueryInterface(IID_IUnknown, &pUnk), S_OK);
    // The IUnknown pointer must equal the object cast to IUnknown*, giving the object one identity
    // whichever interface it is reached through.
    EXPECT_EQ(pUnk, static_cast<void*>(static_cast<IUnknown*>(pUni)));
    EXPECT_EQ(pUni->QueryInterface(IID_IPrintOemUni, &pv), S_OK);
    EXPECT_EQ(pv, static_cast<void*>(pUni));
    pv = reinterpret_cast<void*>(1);
    EXPECT_EQ(pUni->QueryInterface(IID_IPrintOemDriverUni, &pv), E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);
    EXPECT_EQ(capture.Text(), "OEMUNI:  IOemUni::QueryInterface IUnknown.\r\n"
                              "OEMUNI:  IOemUni::QueryInterface IPrintOemUni.\r\n"
                              "OEMUNI:  IOemUni::QueryInterface {D67EBBF1-78BF-11D1-9480-00A0C90640B8} not "
                              "supported.\r\n");
    // Creation gave one reference and the two successful queries two more, so AddRef reads 4 and
    // four Releases reach 0, which destroys the object and brings ObjectCount to 0.
    EXPECT_EQ(pUni->AddRef(), 4u);
    EXPECT_EQ(pUni->Release(), 3u);
    EXPECT_EQ(pUni->Release(), 2u);
    EXPECT_EQ(pUni->Release(), 1u);
    EXPECT_EQ(pUni->Release(), 0u);
    EXPECT_EQ(ObjectCount, 0);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// Server locks are counted apart from objects: two locks survive the factory's release, and only
// when both are undone does DllCanUnloadNow answer S_OK.
TEST_F(FrameTest, ServerLockKeepsTheServerLoaded) {
    IClassFactory* pcf = Factory();
    EXPECT_EQ(pcf->LockServer(TRUE), S_OK);
    EXPECT_EQ(pcf->LockServer(TRUE), S_OK);
    EXPECT_EQ(pcf->Release(), 0u);
    EXPECT_EQ(ServerLockCount, 2);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    // A fresh factory is needed to unlock because the previous one was destroyed; a lock is not
    // tied to the factory that took it.
    pcf = Factory();
    EXPECT_EQ(pcf->LockServer(FALSE), S_OK);
    EXPECT_EQ(pcf->Release(), 0u);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE); // one lock is still held
    pcf = Factory();
    EXPECT_EQ(pcf->LockServer(FALSE), S_OK);
    EXPECT_EQ(pcf->Release(), 0u);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(FrameTest, GetInfoTable) {
    // Fill pattern written into every output before the call, so any word GetInfo does not write
    // still reads this value afterwards.
    constexpr DWORD kUntouched = 0xCCCCCCCC;
    // In the rows, an 8-byte buffer still reports 4 bytes needed; a 3-byte or missing buffer fails
    // with ERROR_INSUFFICIENT_BUFFER but still writes the 4 needed; publisher info reports 8
    // needed and fails without setting the last error; interface version, modes 0 and 5, and a
    // null pcbNeeded all fail with ERROR_INVALID_PARAMETER under the same trace, leaving cbNeeded
    // unwritten.
    struct Case {
        DWORD dwMode;
        bool bBuffer;
        DWORD cbSize;
        bool bNeeded;
        HRESULT hr;
        DWORD cbNeeded; // kUntouched: not written
        DWORD dwError;  // last error afterwards (0: not set)
        DWORD dwValue;  // buffer afterwards
        const char* trace;
    } cases[] = {
        {OEMGI_GETSIGNATURE, true, 4, true, S_OK, 4, 0, 0x4D534654, ""},
        {OEMGI_GETSIGNATURE, true, 8, true, S_OK, 4, 0, 0x4D534654, ""},
        {OEMGI_GETVERSION, true, 4, true, S_OK, 4, 0, 1, ""},
        {OEMGI_GETSIGNATURE, true, 3, true, E_FAIL, 4, ERROR_INSUFFICIENT_BUFFER, kUntouched,
         "OEMUNI:  IOemUni::GetInfo() exit insufficient buffer!\r\n"},
        {OEMGI_GETVERSION, false, 4, true, E_FAIL, 4, ERROR_INSUFFICIENT_BUFFER, kUntouched,
         "OEMUNI:  IOemUni::GetInfo() exit insufficient buffer!\r\n"},
        {OEMGI_GETPUBLISHERINFO, true, 8, true, E_FAIL, 8, 0, kUntouched, ""},
        {OEMGI_GETINTERFACEVERSION, true, 4, true, E_FAIL, kUntouched, ERROR_INVALID_PARAMETER, kUntouched,
         "OEMUNI:  IOemUni::GetInfo() exit pcbNeeded is NULL! ERROR_INVALID_PARAMETER.\r\n"},
        {0, true, 4, true, E_FAIL, kUntouched, ERROR_INVALID_PARAMETER, kUntouched,
         "OEMUNI:  IOemUni::GetInfo() exit pcbNeeded is NULL! ERROR_INVALID_PARAMETER.\r\n"},
        {5, true, 4, true, E_FAIL, kUntouched, ERROR_INVALID_PARAMETER, kUntouched,
         "OEMUNI:  IOemUni::GetInfo() exit pcbNeeded is NULL! ERROR_INVALID_PARAMETER.\r\n"},
        {OEMGI_GETSIGNATURE, true, 4, false, E_FAIL, kUntouched, ERROR_INVALID_PARAMETER, kUntouched,
         "OEMUNI:  IOemUni::GetInfo() exit pcbNeeded is NULL! ERROR_INVALID_PARAMETER.\r\n"},
    };
    IPrintOemUni* pUni = Plugin();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.dwMode << " size " << c.cbSize);
        // Two words, so a write beyond the first DWORD shows up in the second one.
        DWORD dwBuffer[2] = {kUntouched, kUntouched};
        DWORD cbNeeded = kUntouched;
        // Zeroed first, so a dwError of 0 in a row means GetInfo set no error at all.
        SetLastError(0);
        // A capture per row, so each row's trace is compared on its own.
        vmk::testing::DebugCapture capture;
        EXPECT_EQ(pUni->GetInfo(c.dwMode, c.bBuffer ? dwBuffer : nullptr, c.cbSize,
                                c.bNeeded ? &cbNeeded : nullptr),
                  c.hr);
        // With a null pcbNeeded the local is never passed, so there is nothing to check.
        if (c.bNeeded) {
            EXPECT_EQ(cbNeeded, c.cbNeeded);
        }
        EXPECT_EQ(GetLastError(), c.dwError);
        EXPECT_EQ(dwBuffer[0], c.dwValue);
        EXPECT_EQ(dwBuffer[1], kUntouched);
        EXPECT_EQ(capture.Text(), c.trace);
    }
    pUni->Release();
}

TEST_F(FrameTest, GetImplementedMethodTable) {
    const char* implemented[] = {
        "CommandCallback",    "Compression",      "DevMode",
        "DisableDriver",      "DisablePDEV",      "DownloadCharGlyph",
        "DownloadFontHeader", "DriverDMS",        "EnableDriver",
        "EnablePDEV",         "FilterGraphics",   "GetInfo",
        "HalftonePattern",    "ImageProcessing",  "MemoryUsage",
        "OutputCharStr",      "SendFontCmd",      "ResetPDEV",
        "TextOutAsBitmap",    "TTDownloadMethod", "TTYGetInfo",
    };
    // Guards the count, so a name dropped from or added to the list is noticed.
    static_assert(sizeof(implemented) / sizeof(implemented[0]) == 21);
    // Rejected names: the IUnknown methods, PublishDriverInterface and GetImplementedMethod
    // themselves, near misses that differ in case, a trailing space, a prefix or an extra suffix,
    // and the empty text; together they show the match is exact and case-sensitive.
    const char* notImplemented[] = {
        "PublishDriverInterface",
        "QueryInterface",
        "GetImplementedMethod",
        "AddRef",
        "Release",
        "filtergraphics",
        "FILTERGRAPHICS",
        "FilterGraphics ",
        "DevModeX",
        "Dev",
        "",
        "T",
        "Zebra",
    };
    IPrintOemUni* pUni = Plugin();
    for (const char* name : implemented) {
        std::string copy = name; // the method takes a writable text
        EXPECT_EQ(pUni->GetImplementedMethod(copy.data()), S_OK) << name;
    }
    for (const char* name : notImplemented) {
        std::string copy = name;
        EXPECT_EQ(pUni->GetImplementedMethod(copy.data()), S_FALSE) << '"' << name << '"';
    }
    // A null name is answered like an unknown one, with S_FALSE and not a failure.
    EXPECT_EQ(pUni->GetImplementedMethod(nullptr), S_FALSE);
    pUni->Release();
}

TEST_F(FrameTest, MethodsThatAreNotImplemented) {
    IPrintOemUni* pUni = Plugin();
    vmk::testing::DebugCapture capture;
    // Each of these answers E_NOTIMPL after a single entry trace; the expected text fixes both the
    // order and that nothing else is traced.
    EXPECT_EQ(pUni->DriverDMS(nullptr, nullptr, 0, nullptr), E_NOTIMPL);
    EXPECT_EQ(pUni->Compression(nullptr, nullptr, nullptr, 0, 0, nullptr), E_NOTIMPL);
    EXPECT_EQ(pUni->HalftonePattern(nullptr, nullptr, 0, 0, 0, 0, nullptr, 0), E_NOTIMPL);
    EXPECT_EQ(pUni->MemoryUsage(nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(pUni->TTYGetInfo(nullptr, 0, nullptr, 0, nullptr), E_NOTIMPL);
    EXPECT_EQ(pUni->DownloadFontHeader(nullptr, nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(pUni->DownloadCharGlyph(nullptr, nullptr, 0, nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(pUni->TTDownloadMethod(nullptr, nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(pUni->OutputCharStr(nullptr, nullptr, 0, 0, nullptr), E_NOTIMPL);
    EXPECT_EQ(pUni->SendFontCmd(nullptr, nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(pUni->TextOutAsBitmap(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, 0),
              E_NOTIMPL);
    EXPECT_EQ(capture.Text(), "OEMUNI:  IOemUni::DriverDMS() entry.\r\n"
                              "OEMUNI:  IOemUni::Compression() entry.\r\n"
                              "OEMUNI:  IOemUni::HalftonePattern() entry.\r\n"
                              "OEMUNI:  IOemUni::MemoryUsage() entry.\r\n"
                              "OEMUNI:  IOemUni::TTYGetInfo() entry.\r\n"
                              "OEMUNI:  IOemUni::DownloadFontHeader() entry.\r\n"
                              "OEMUNI:  IOemUni::DownloadCharGlyph() entry.\r\n"
                              "OEMUNI:  IOemUni::TTDownloadMethod() entry.\r\n"
                              "OEMUNI:  IOemUni::OutputCharStr() entry.\r\n"
                              "OEMUNI:  IOemUni::SendFontCmd() entry.\r\n"
                              "OEMUNI:  IOemUni::TextOutAsBitmap() entry.\r\n");

    INT iResult = 7;
    // CommandCallback answers S_OK and overwrites the caller's 7 with 0.
    EXPECT_EQ(pUni->CommandCallback(nullptr, 1, 0, nullptr, &iResult), S_OK);
    EXPECT_EQ(iResult, 0);
    // ImageProcessing answers S_OK without writing its result pointer, so the sentinel 1 survives.
    PBYTE pbResult = reinterpret_cast<PBYTE>(1);
    EXPECT_EQ(pUni->ImageProcessing(nullptr, nullptr, nullptr, nullptr, 0, nullptr, &pbResult), S_OK);
    EXPECT_EQ(pbResult, reinterpret_cast<PBYTE>(1));
    pUni->Release();
}

TEST_F(FrameTest, DriverServicesAreHeldOnceAndReleasedOnce) {
    // cRef starts at 1 for the test's own reference; NoServices is a services object the plug-in
    // cannot use, and its cRef staying at 1 shows a failed publish keeps no reference.
    FakeDriverServices services;
    NoServices refusing;
    IPrintOemUni* pUni = Plugin();

    // Without services FilterGraphics writes nothing.
    BYTE data[] = {'a', 'b', 'c', 0, 'd'};
    // With no services held there is nowhere to write, so the call answers S_FALSE.
    EXPECT_EQ(pUni->FilterGraphics(nullptr, data, sizeof(data)), S_FALSE);
    EXPECT_EQ(pUni->PublishDriverInterface(&refusing), E_FAIL);
    EXPECT_EQ(pUni->PublishDriverInterface(nullptr), E_FAIL);
    EXPECT_EQ(pUni->FilterGraphics(nullptr, data, sizeof(data)), S_FALSE);
    EXPECT_EQ(refusing.cRef, 1);

    EXPECT_EQ(pUni->PublishDriverInterface(&services), S_OK);
    EXPECT_EQ(services.cRef, 2);
    EXPECT_EQ(pUni->PublishDriverInterface(&services), S_OK); // already held: no second reference
    EXPECT_EQ(services.cRef, 2);

    vmk::testing::DebugCapture capture;
    EXPECT_EQ(pUni->FilterGraphics(nullptr, data, sizeof(data)), S_OK);
    // All five bytes arrive, the embedded zero included, so the data is passed on by length and
    // not as text.
    EXPECT_EQ(services.strSpooled, std::string("abc\0d", 5));
    EXPECT_EQ(capture.Text(), "OEMUNI:  IOemUni::FilterGraphis() entry.\r\n");
    services.cbWriteLimit = 2; // the spooler takes less than offered
    EXPECT_EQ(pUni->FilterGraphics(nullptr, data, sizeof(data)), S_FALSE);
    services.cbWriteLimit = 0xFFFFFFFF;
    services.hrWrite = E_FAIL; // everything taken, yet the write failed
    EXPECT_EQ(pUni->FilterGraphics(nullptr, data, sizeof(data)), S_FALSE);

    capture.Clear();
    // DisableDriver drops the held reference once; a second call releases nothing more and still
    // answers S_OK, and afterwards FilterGraphics has nothing to write through.
    EXPECT_EQ(pUni->DisableDriver(), S_OK);
    EXPECT_EQ(services.cRef, 1);
    EXPECT_EQ(pUni->DisableDriver(), S_OK);
    EXPECT_EQ(services.cRef, 1);
    EXPECT_EQ(capture.Text(), "OEMUNI:  OEMDisableDriver() entry.\r\nOEMUNI:  OEMDisableDriver() entry.\r\n");
    EXPECT_EQ(pUni->FilterGraphics(nullptr, data, sizeof(data)), S_FALSE);

    // Held services are released with the object as well.
    EXPECT_EQ(pUni->PublishDriverInterface(&services), S_OK);
    EXPECT_EQ(services.cRef, 2);
    // The object's last Release also drops the services reference it still held, putting cRef back
    // to 1.
    EXPECT_EQ(pUni->Release(), 0u);
    EXPECT_EQ(services.cRef, 1);
}

TEST_F(FrameTest, DevModeGoesToTheDevmodeModule) {
    IPrintOemUni* pUni = Plugin();
    OEMDMPARAM param{};
    // cbSize is set to the struct's size before the call; OEMDM_SIZE answers with the private
    // devmode size OEMDEV_SIZE in cbBufSize.
    param.cbSize = sizeof(param);
    EXPECT_EQ(pUni->DevMode(OEMDM_SIZE, &param), S_OK);
    EXPECT_EQ(param.cbBufSize, static_cast<DWORD>(OEMDEV_SIZE));
    SetLastError(0);
    // A mode the devmode code does not handle fails with E_FAIL and sets ERROR_INVALID_PARAMETER.
    EXPECT_EQ(pUni->DevMode(7, &param), E_FAIL);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    pUni->Release();
}

} // namespace
