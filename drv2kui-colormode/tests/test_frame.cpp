// The UI plug-in's COM frame: class object, factory, IOemUI slots, GetInfo,
// QueryColorProfile, PublishDriverInterface and DllCanUnloadNow.
#include <cstring>

#include "ddi/prcomoem.h"
#include "intrface.h"
#include "ui_fixture.h"
#include "win32/windows.h"

using namespace ui_test;

namespace {

// Unidrv's UI services as the plug-in sees them: counts questions and references.
class FakeDriverUI final : public IPrintOemDriverUI {
public:
    // offer decides whether QueryInterface hands out this object or refuses every interface.
    explicit FakeDriverUI(bool offer) : offer_(offer) {}
    // Counts every question, whether answered or not. When offering, it returns itself for the
    // driver UI interface and for IUnknown, adding a reference. Otherwise it clears the out
    // pointer and returns E_NOINTERFACE.
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
        ++questions;
        if (offer_ && (IsEqualIID(riid, IID_IPrintOemDriverUI) || IsEqualIID(riid, IID_IUnknown))) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The counts only move; the object lives on the test's stack and is never deleted.
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    // The driver services themselves all answer E_NOTIMPL.
    STDMETHOD(DrvGetDriverSetting)(PVOID, PCSTR, PVOID, DWORD, PDWORD, PDWORD) override { return E_NOTIMPL; }
    STDMETHOD(DrvUpgradeRegistrySetting)(HANDLE, PCSTR, PCSTR) override { return E_NOTIMPL; }
    STDMETHOD(DrvUpdateUISetting)(PVOID, PVOID, DWORD, DWORD) override { return E_NOTIMPL; }
    // Starts at 1 for the test's own hold, so 2 means the plug-in kept one reference.
    ULONG refs = 1;
    int questions = 0;

private:
    bool offer_;
};

// Makes a plug-in through the class factory and releases the factory. The plug-in is returned with
// one reference, which the caller must release.
IPrintOemUI* NewPlugin() {
    IClassFactory* factory = nullptr;
    EXPECT_EQ(S_OK, DllGetClassObject(CLSID_OEMUI, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
    IPrintOemUI* plugin = nullptr;
    EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IPrintOemUI, reinterpret_cast<void**>(&plugin)));
    factory->Release();
    return plugin;
}

} // namespace

class UiFrame : public UiTest {};

// Of the classes tried, only CLSID_OEMUI is served. Its class object answers as IClassFactory or
// IUnknown, but not as IPrintOemUI.
TEST_F(UiFrame, ClassObjectAndFactoryTables) {
    struct Case {
        const char* what;
        CLSID clsid;
        IID iid;
        HRESULT hr;
    } cases[] = {
        {"factory", CLSID_OEMUI, IID_IClassFactory, S_OK},
        {"unknown", CLSID_OEMUI, IID_IUnknown, S_OK},
        {"no such interface", CLSID_OEMUI, IID_IPrintOemUI, E_NOINTERFACE},
        {"rendering class", CLSID_OEMRENDER, IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {"other class", IID_IPrintOemUI, IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
    };
    for (const Case& c : cases) {
        // pv starts non-null, so the check shows that a refusal clears it.
        void* pv = reinterpret_cast<void*>(1);
        EXPECT_EQ(c.hr, DllGetClassObject(c.clsid, c.iid, &pv)) << c.what;
        EXPECT_EQ(c.hr == S_OK, pv != nullptr) << c.what;
        if (pv) static_cast<IUnknown*>(pv)->Release();
    }
    // A null out pointer is refused with E_POINTER.
    EXPECT_EQ(E_POINTER, DllGetClassObject(CLSID_OEMUI, IID_IClassFactory, nullptr));

    IClassFactory* factory = nullptr;
    ASSERT_EQ(S_OK, DllGetClassObject(CLSID_OEMUI, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
    struct Create {
        const char* what;
        bool outer;
        IID iid;
        HRESULT hr;
    } creates[] = {
        {"IPrintOemUI", false, IID_IPrintOemUI, S_OK},
        {"IUnknown", false, IID_IUnknown, S_OK},
        {"rendering interface", false, IID_IPrintOemUni, E_NOINTERFACE},
        {"aggregation", true, IID_IPrintOemUI, CLASS_E_NOAGGREGATION},
    };
    FakeDriverUI outer(false);
    for (const Create& c : creates) {
        void* pv = reinterpret_cast<void*>(1);
        // The aggregation case passes a FakeDriverUI as outer; the factory refuses it with
        // CLASS_E_NOAGGREGATION.
        EXPECT_EQ(c.hr, factory->CreateInstance(c.outer ? &outer : nullptr, c.iid, &pv)) << c.what;
        EXPECT_EQ(c.hr == S_OK, pv != nullptr) << c.what;
        if (pv) static_cast<IUnknown*>(pv)->Release();
        // A refused object is gone again.
        EXPECT_EQ(0, g_cComponents) << c.what;
    }
    void* pv = nullptr;
    // The factory itself does not answer IPrintOemUI.
    EXPECT_EQ(E_NOINTERFACE, factory->QueryInterface(IID_IPrintOemUI, &pv));
    EXPECT_EQ(nullptr, pv);
    // The factory holds one reference from DllGetClassObject, so AddRef gives 2 and Release gives
    // back 1.
    EXPECT_EQ(2u, factory->AddRef());
    EXPECT_EQ(1u, factory->Release());
    factory->Release();
}

// The library can unload only while no plug-in exists and no lock is held. A lone factory does not
// block unloading.
TEST_F(UiFrame, CanUnloadOnlyWithoutObjectsAndLocks) {
    EXPECT_EQ(S_OK, DllCanUnloadNow());
    IClassFactory* factory = nullptr;
    ASSERT_EQ(S_OK, DllGetClassObject(CLSID_OEMUI, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
    EXPECT_EQ(S_OK, DllCanUnloadNow()); // a factory alone does not keep the library

    EXPECT_EQ(S_OK, factory->LockServer(TRUE));
    EXPECT_EQ(S_FALSE, DllCanUnloadNow());
    EXPECT_EQ(S_OK, factory->LockServer(FALSE));
    EXPECT_EQ(S_OK, DllCanUnloadNow());

    IPrintOemUI* plugin = nullptr;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IPrintOemUI, reinterpret_cast<void**>(&plugin)));
    factory->Release();
    EXPECT_EQ(S_FALSE, DllCanUnloadNow());
    IUnknown* unknown = nullptr;
    ASSERT_EQ(S_OK, plugin->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
    // The IUnknown reference still holds the object, so Release returns 1 and unloading stays
    // refused until the last Release.
    EXPECT_EQ(1u, plugin->Release());
    EXPECT_EQ(S_FALSE, DllCanUnloadNow());
    EXPECT_EQ(0u, unknown->Release());
    EXPECT_EQ(S_OK, DllCanUnloadNow());
}

TEST_F(UiFrame, GetInfoTable) {
    IPrintOemUI* plugin = NewPlugin();
    // The fill value shows that a field was left alone.
    constexpr DWORD kUntouched = 0xDDDDDDDD;
    struct Case {
        const char* what;
        DWORD mode;
        DWORD cbBuffer; // 0: no buffer
        bool needed;    // pcbNeeded given
        HRESULT hr;
        DWORD error;    // last error when failing
        DWORD cbNeeded; // *pcbNeeded afterwards
        DWORD value;    // the buffer afterwards
    } cases[] = {
        {"signature", OEMGI_GETSIGNATURE, 4, true, S_OK, 0, 4, 0x4D534654},
        {"version", OEMGI_GETVERSION, 8, true, S_OK, 0, 4, 1},
        {"publisher", OEMGI_GETPUBLISHERINFO, 4, true, E_FAIL, ERROR_NOT_SUPPORTED, 0, kUntouched},
        {"interface version", OEMGI_GETINTERFACEVERSION, 4, true, E_FAIL, ERROR_INVALID_PARAMETER, kUntouched,
         kUntouched},
        {"unknown mode", 9, 4, true, E_FAIL, ERROR_INVALID_PARAMETER, kUntouched, kUntouched},
        {"no size out", OEMGI_GETSIGNATURE, 4, false, E_FAIL, ERROR_INVALID_PARAMETER, kUntouched,
         kUntouched},
        {"3-byte buffer", OEMGI_GETSIGNATURE, 3, true, E_FAIL, ERROR_INSUFFICIENT_BUFFER, 4, kUntouched},
        {"no buffer", OEMGI_GETVERSION, 0, true, E_FAIL, ERROR_INSUFFICIENT_BUFFER, 4, kUntouched},
        {"publisher, small buffer", OEMGI_GETPUBLISHERINFO, 2, true, E_FAIL, ERROR_INSUFFICIENT_BUFFER, 4,
         kUntouched},
    };
    for (const Case& c : cases) {
        DWORD buffer[2] = {kUntouched, kUntouched};
        DWORD cbNeeded = kUntouched;
        SetLastError(0);
        vmk::testing::DebugCapture debug;
        const HRESULT hr = plugin->GetInfo(c.mode, c.cbBuffer ? buffer : nullptr, c.cbBuffer,
                                           c.needed ? &cbNeeded : nullptr);
        EXPECT_EQ(c.hr, hr) << c.what;
        if (FAILED(hr)) {
            EXPECT_EQ(c.error, GetLastError()) << c.what;
        }
        EXPECT_EQ(c.cbNeeded, cbNeeded) << c.what;
        EXPECT_EQ(c.value, buffer[0]) << c.what;
        // Only the not-supported mode writes a trace; every other case must leave the text empty.
        EXPECT_EQ(c.error == ERROR_NOT_SUPPORTED ? "UI:  IOemUI::GetInfo() exit mode not supported.\r\r\n"
                                                 : "",
                  debug.Text())
            << c.what;
    }
    plugin->Release();
}

// A device profile needs 32 bytes. Too small or no buffer fails with ERROR_INSUFFICIENT_BUFFER but
// still reports 32. A source profile fails and leaves the size at 64 and the flags at 0.
TEST_F(UiFrame, QueryColorProfileTable) {
    IPrintOemUI* plugin = NewPlugin();
    struct Case {
        const char* what;
        ULONG mode;
        bool buffer;
        ULONG cbIn;
        HRESULT hr;
        ULONG cbOut;
        FLONG flags;
        bool named;
    } cases[] = {
        {"device profile", QCP_DEVICEPROFILE, true, 32, S_OK, 32, QCP_PROFILEDISK, true},
        {"larger buffer", QCP_DEVICEPROFILE, true, 64, S_OK, 32, QCP_PROFILEDISK, true},
        {"31 bytes", QCP_DEVICEPROFILE, true, 31, E_FAIL, 32, 0, false},
        {"no buffer", QCP_DEVICEPROFILE, false, 64, E_FAIL, 32, 0, false},
        {"source profile", QCP_SOURCEPROFILE, true, 64, E_FAIL, 64, 0, false},
    };
    for (const Case& c : cases) {
        BYTE data[64];
        // The 0xEE fill shows whether the name was written.
        std::memset(data, 0xEE, sizeof data);
        ULONG cb = c.cbIn;
        FLONG flags = 0;
        SetLastError(0);
        EXPECT_EQ(c.hr, plugin->QueryColorProfile(nullptr, nullptr, nullptr, nullptr, c.mode,
                                                  c.buffer ? data : nullptr, &cb, &flags))
            << c.what;
        EXPECT_EQ(c.cbOut, cb) << c.what;
        EXPECT_EQ(c.flags, flags) << c.what;
        if (c.named) {
            EXPECT_EQ(u"OEMPROFILE.icm", std::u16string(reinterpret_cast<const char16_t*>(data))) << c.what;
        } else {
            EXPECT_EQ(0xEE, data[0]) << c.what;
        }
        if (c.hr == E_FAIL && c.mode == QCP_DEVICEPROFILE) {
            EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError()) << c.what;
        }
    }
    // No size to read: refused, not a crash.
    EXPECT_EQ(E_FAIL,
              plugin->QueryColorProfile(nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr));
    plugin->Release();
}

// A refusing or null interface fails. An accepted one is kept with one extra reference, and later
// offers, even refusing ones, return S_OK without asking again. The plug-in's own AddRef and
// Release leave that hold alone, and its last Release drops it.
TEST_F(UiFrame, PublishDriverInterfaceKeepsOneReferenceUntilTheLastRelease) {
    IPrintOemUI* plugin = NewPlugin();
    FakeDriverUI refusing(false);
    EXPECT_EQ(E_FAIL, plugin->PublishDriverInterface(&refusing));
    EXPECT_EQ(E_FAIL, plugin->PublishDriverInterface(nullptr));

    FakeDriverUI services(true);
    EXPECT_EQ(S_OK, plugin->PublishDriverInterface(&services));
    EXPECT_EQ(2u, services.refs);
    // Asked once only; a second offer is taken as done.
    EXPECT_EQ(S_OK, plugin->PublishDriverInterface(&services));
    EXPECT_EQ(S_OK, plugin->PublishDriverInterface(&refusing));
    EXPECT_EQ(1, services.questions);
    EXPECT_EQ(2u, services.refs);

    plugin->AddRef();
    plugin->Release();
    EXPECT_EQ(2u, services.refs);
    EXPECT_EQ(0u, plugin->Release());
    EXPECT_EQ(1u, services.refs);
}

// Seven slots return E_NOTIMPL. CommonUIProp sends the printer mode to its page builder, and an
// unknown mode fails with a trace. The sheet entries reject bad records, and DevMode sizes the
// private record.
TEST_F(UiFrame, SlotsLeftToUnidrvAndThePropertyEntries) {
    IPrintOemUI* plugin = NewPlugin();
    DWORD dwResult = 0;
    EXPECT_EQ(E_NOTIMPL, plugin->DevQueryPrintEx(nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(E_NOTIMPL, plugin->DeviceCapabilities(nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                                                    0, &dwResult));
    EXPECT_EQ(E_NOTIMPL, plugin->UpgradePrinter(1, nullptr));
    EXPECT_EQ(E_NOTIMPL, plugin->PrinterEvent(nullptr, 0, 0, 0));
    EXPECT_EQ(E_NOTIMPL, plugin->DriverEvent(0, 0, nullptr, 0));
    EXPECT_EQ(E_NOTIMPL, plugin->FontInstallerDlgProc(nullptr, 0, 0, 0));
    EXPECT_EQ(E_NOTIMPL, plugin->UpdateExternalFonts(nullptr, nullptr, nullptr));

    struct Mode {
        DWORD mode;
        HRESULT hr;
        const char* trace;
    } modes[] = {
        {OEMCUIP_PRNPROP, E_NOTIMPL, "UI:  hrPrinterPropertyPage(), return=E_NOTIMPL\r\n"},
        {7, E_FAIL, "ERROR UI:  hrOEMPropertyPage() ERROR_INVALID_PARAMETER.\r\n"},
    };
    for (const Mode& m : modes) {
        vmk::testing::DebugCapture debug;
        OEMCUIPPARAM param{};
        // The printer mode runs first, so the last error checked after the loop comes from mode 7.
        EXPECT_EQ(m.hr, plugin->CommonUIProp(m.mode, &param));
        EXPECT_EQ(m.trace, debug.Text());
    }
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
    {
        vmk::testing::DebugCapture debug;
        OEMCUIPPARAM param{};
        // The document mode goes to the item builder, whatever it answers.
        plugin->CommonUIProp(OEMCUIP_DOCPROP, &param);
        // Only the first trace line is checked, and it must start the text.
        EXPECT_EQ(0u, debug.Text().find("UI:  hrDocumentPropertyPage()\r\n"));
    }

    // A bad sheet record fails with its trace, whatever the pages are.
    PROPSHEETUI_INFO info{};
    info.cbSize = sizeof info;
    info.Version = 0x0200;
    SetLastError(0);
    EXPECT_EQ(E_FAIL, plugin->DocumentPropertySheets(&info, 0));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
    // A null record is refused by the device entry as well.
    EXPECT_EQ(E_FAIL, plugin->DevicePropertySheets(nullptr, 0));

    // The devmode slot is the devmode module's.
    OEMDMPARAM dm{};
    dm.cbSize = sizeof dm;
    EXPECT_EQ(S_OK, plugin->DevMode(OEMDM_SIZE, &dm));
    // OEMDM_SIZE reports 2408 bytes for the private devmode, and a null parameter fails.
    EXPECT_EQ(2408u, dm.cbBufSize);
    EXPECT_EQ(E_FAIL, plugin->DevMode(OEMDM_SIZE, nullptr));
    plugin->Release();
}
