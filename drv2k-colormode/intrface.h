// The rendering plug-in's COM frame: the class factory IOemCF, the plug-in
// object IOemUni (IPrintOemUni) and the process-wide server counts.
#pragma once

#include "com/objbase.h"
#include "ddi/prcomoem.h"
#include "win32/wintypes.h"

// Server locks taken through IClassFactory::LockServer.
extern LONG ServerLockCount;
// Live IOemCF and IOemUni objects.
extern LONG ObjectCount;

// The Unidrv rendering plug-in object that Unidrv calls through IPrintOemUni; it is final, so no
// derived class can add to or change its layout.
class IOemUni final : public IPrintOemUni {
public:
    IOemUni();
    ~IOemUni();
    // Copying is deleted because a copy would carry the same m_cRef and m_pOEMHelp as its source,
    // leaving two objects to answer for one reference count and one driver-services pointer.
    IOemUni(const IOemUni&) = delete;
    IOemUni& operator=(const IOemUni&) = delete;

    // Standard IUnknown: QueryInterface fills ppv with the asked interface, and AddRef and Release
    // return the new count as a ULONG.
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    STDMETHOD(GetInfo)(DWORD dwMode, PVOID pBuffer, DWORD cbSize, PDWORD pcbNeeded) override;
    STDMETHOD(DevMode)(DWORD dwMode, POEMDMPARAM pOemDMParam) override;
    STDMETHOD(EnableDriver)(DWORD DriverVersion, DWORD cbSize, PDRVENABLEDATA pded) override;
    STDMETHOD(DisableDriver)() override;
    // Per the Unidrv interface, the PDEVOEM returned through pDevOem becomes the device's private
    // data, which later calls for this device reach through the PDEVOBJ.
    STDMETHOD(EnablePDEV)
    (PDEVOBJ pdevobj, PWSTR pPrinterName, ULONG cPatterns, HSURF* phsurfPatterns, ULONG cjGdiInfo,
     GDIINFO* pGdiInfo, ULONG cjDevInfo, DEVINFO* pDevInfo, DRVENABLEDATA* pded, PDEVOEM* pDevOem) override;
    STDMETHOD(DisablePDEV)(PDEVOBJ pdevobj) override;
    STDMETHOD(ResetPDEV)(PDEVOBJ pdevobjOld, PDEVOBJ pdevobjNew) override;
    // Unidrv passes its helper interface here; QueryInterface on pIUnknown is how a plug-in gets
    // the IPrintOemDriverUni kept in m_pOEMHelp.
    STDMETHOD(PublishDriverInterface)(IUnknown* pIUnknown) override;
    // Unidrv asks by name whether the plug-in implements an optional method; by COM convention an
    // S_OK answer means implemented.
    STDMETHOD(GetImplementedMethod)(PSTR pMethodName) override;
    STDMETHOD(DriverDMS)(PVOID pDevObj, PVOID pBuffer, DWORD cbSize, PDWORD pcbNeeded) override;
    STDMETHOD(CommandCallback)
    (PDEVOBJ pdevobj, DWORD dwCallbackID, DWORD dwCount, PDWORD pdwParams, INT* piResult) override;
    STDMETHOD(ImageProcessing)
    (PDEVOBJ pdevobj, PBYTE pSrcBitmap, PBITMAPINFOHEADER pBitmapInfoHeader, PBYTE pColorTable,
     DWORD dwCallbackID, PIPPARAMS pIPParams, PBYTE* ppbResult) override;
    STDMETHOD(FilterGraphics)(PDEVOBJ pdevobj, PBYTE pBuf, DWORD dwLen) override;
    STDMETHOD(Compression)
    (PDEVOBJ pdevobj, PBYTE pInBuf, PBYTE pOutBuf, DWORD dwInLen, DWORD dwOutLen, INT* piResult) override;
    STDMETHOD(HalftonePattern)
    (PDEVOBJ pdevobj, PBYTE pHTPattern, DWORD dwHTPatternX, DWORD dwHTPatternY, DWORD dwHTNumPatterns,
     DWORD dwCallbackID, PBYTE pResource, DWORD dwResourceSize) override;
    STDMETHOD(MemoryUsage)(PDEVOBJ pdevobj, POEMMEMORYUSAGE pMemoryUsage) override;
    STDMETHOD(TTYGetInfo)
    (PDEVOBJ pdevobj, DWORD dwInfoIndex, PVOID pOutputBuf, DWORD dwSize, DWORD* pcbcNeeded) override;
    STDMETHOD(DownloadFontHeader)(PDEVOBJ pdevobj, PUNIFONTOBJ pUFObj, DWORD* pdwResult) override;
    STDMETHOD(DownloadCharGlyph)
    (PDEVOBJ pdevobj, PUNIFONTOBJ pUFObj, HGLYPH hGlyph, PDWORD pdwWidth, DWORD* pdwResult) override;
    STDMETHOD(TTDownloadMethod)(PDEVOBJ pdevobj, PUNIFONTOBJ pUFObj, DWORD* pdwResult) override;
    STDMETHOD(OutputCharStr)
    (PDEVOBJ pdevobj, PUNIFONTOBJ pUFObj, DWORD dwType, DWORD dwCount, PVOID pGlyph) override;
    STDMETHOD(SendFontCmd)(PDEVOBJ pdevobj, PUNIFONTOBJ pUFObj, PFINVOCATION pFInv) override;
    STDMETHOD(TextOutAsBitmap)
    (SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
     BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) override;

private:
    // The COM reference count behind AddRef and Release, declared as a signed LONG.
    LONG m_cRef;
    // Unidrv's driver services, held from PublishDriverInterface to DisableDriver.
    IPrintOemDriverUni* m_pOEMHelp;
};

// The class factory through which COM creates IOemUni objects; copying is deleted for the same
// reason as in IOemUni.
class IOemCF final : public IClassFactory {
public:
    IOemCF();
    ~IOemCF();
    IOemCF(const IOemCF&) = delete;
    IOemCF& operator=(const IOemCF&) = delete;

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    // Standard IClassFactory::CreateInstance: pUnkOuter names an aggregating outer object, and the
    // new object's riid interface comes back in ppv.
    STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppv) override;
    STDMETHOD(LockServer)(BOOL bLock) override;

private:
    // The factory's own reference count, kept apart from IOemUni's count.
    LONG m_cRef;
};
