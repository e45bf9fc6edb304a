// Test stand-ins for the universal driver's side of the plug-in: its
// driver-services interface with a countable reference and a spool sink, an
// IUnknown that serves nothing, and a device object with its records.
#pragma once

#include <string>

#include "ddi/prcomoem.h"
#include "devmode/devmode.h"

namespace drv2k_test {

// Unidrv's driver services: counts references and keeps what is spooled, up
// to cbWriteLimit bytes per call.
class FakeDriverServices final : public IPrintOemDriverUni {
public:
    LONG cRef = 1;
    std::string strSpooled;
    DWORD cbWriteLimit = 0xFFFFFFFF;
    HRESULT hrWrite = S_OK;

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPrintOemDriverUni)) {
            *ppv = static_cast<IPrintOemDriverUni*>(this);
            ++cRef;
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(++cRef); }
    STDMETHOD_(ULONG, Release)() override { return static_cast<ULONG>(--cRef); }

    STDMETHOD(DrvGetDriverSetting)(PVOID, PCSTR, PVOID, DWORD, PDWORD, PDWORD) override { return E_NOTIMPL; }
    STDMETHOD(DrvWriteSpoolBuf)(PDEVOBJ pdevobj, PVOID pBuffer, DWORD cbSize, DWORD* pdwResult) override {
        DWORD cb = cbSize < cbWriteLimit ? cbSize : cbWriteLimit;
        strSpooled.append(static_cast<const char*>(pBuffer), cb);
        *pdwResult = cb;
        return hrWrite;
    }
    STDMETHOD(DrvXMoveTo)(PDEVOBJ, INT, DWORD, INT*) override { return E_NOTIMPL; }
    STDMETHOD(DrvYMoveTo)(PDEVOBJ, INT, DWORD, INT*) override { return E_NOTIMPL; }
    STDMETHOD(DrvGetStandardVariable)(PDEVOBJ, DWORD, PVOID, DWORD, PDWORD) override { return E_NOTIMPL; }
    STDMETHOD(DrvGetGPDData)(PDEVOBJ, DWORD, PVOID, PVOID, DWORD, PDWORD) override { return E_NOTIMPL; }
    STDMETHOD(DrvUniTextOut)
    (SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*, MIX) override {
        return E_NOTIMPL;
    }
    STDMETHOD(DrvWriteAbortBuf)(PDEVOBJ, PVOID, DWORD, DWORD) override { return E_NOTIMPL; }
};

// An interface pointer that offers no driver services.
class NoServices final : public IUnknown {
public:
    LONG cRef = 1;
    STDMETHOD(QueryInterface)(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(++cRef); }
    STDMETHOD_(ULONG, Release)() override { return static_cast<ULONG>(--cRef); }
};

// A device object as Unidrv hands it over, with a public and a private
// devmode and a surface whose device handle leads back to it.
struct FakeDevice {
    DEVMODEW dm{};
    OEMDEV oemdm{};
    DEVOBJ devobj{};
    SURFOBJ surf{};

    FakeDevice() {
        dm.dmSize = sizeof(DEVMODEW);
        dm.dmDriverExtra = sizeof(OEMDEV);
        dm.dmOrientation = DMORIENT_PORTRAIT;
        dm.dmPaperSize = DMPAPER_A4;
        dm.dmPaperWidth = 2100;
        dm.dmPaperLength = 2970;
        dm.dmCopies = 1;
        oemdm.dwSize = OEMDEV_SIZE;
        oemdm.dwSignature = OEMDEV_SIGNATURE;
        oemdm.dwVersion = OEMDEV_VERSION;
        devobj.dwSize = sizeof(DEVOBJ);
        devobj.pPublicDM = &dm;
        devobj.pOEMDM = &oemdm;
        surf.dhpdev = reinterpret_cast<DHPDEV>(&devobj);
    }
    FakeDevice(const FakeDevice&) = delete;
    FakeDevice& operator=(const FakeDevice&) = delete;
};

} // namespace drv2k_test
