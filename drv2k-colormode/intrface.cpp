// The rendering plug-in's COM frame: class object export, class factory and
// the IPrintOemUni object, whose engine methods hand over to the hooks.
#include "intrface.h"

#include <cstring>
#include <new>

#include "devmode/devmode.h"
#include "enable.h"
#include "trace.h"
#include "win32/windows.h"

// Count of LockServer(TRUE) calls not yet matched by LockServer(FALSE); DllCanUnloadNow refuses to
// unload while it is not zero.
LONG ServerLockCount = 0;
// Count of live IOemUni and IOemCF objects: each constructor adds one and each destructor takes
// one away.
LONG ObjectCount = 0;

namespace {

// OEMGI_GETSIGNATURE answers the private devmode's signature.
constexpr DWORD kOemSignature = OEMDEV_SIGNATURE;
// The value answered for OEMGI_GETVERSION.
constexpr DWORD kOemVersion = 1;

// Formats the IID as GUID text into a fixed buffer and traces it; pszFormat must take exactly one
// %s.
void TraceUnsupportedIID(PCWSTR pszFormat, REFIID riid) {
    WCHAR szIID[GUID_STRING_CCH];
    StringFromGUID2(riid, szIID, GUID_STRING_CCH);
    WARNING(pszFormat, szIID);
}

} // namespace

// ---- IOemUni ----------------------------------------------------------------

IOemUni::IOemUni() : m_cRef(1), m_pOEMHelp(nullptr) {
    // The object starts with one reference, owned by its creator; CreateInstance drops it after
    // QueryInterface has added the caller's.
    InterlockedIncrement(&ObjectCount);
}

IOemUni::~IOemUni() {
    OEM_ASSERT("intrface", 0 == m_cRef);
    // Releases Unidrv's helper interface if DisableDriver has not already done so.
    if (m_pOEMHelp != nullptr) {
        m_pOEMHelp->Release();
        m_pOEMHelp = nullptr;
    }
    InterlockedDecrement(&ObjectCount);
}

// IUnknown and IPrintOemUni both resolve to this object, and each success adds one reference; any
// other IID clears *ppv and returns E_NOINTERFACE.
STDMETHODIMP IOemUni::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown)) {
        *ppv = static_cast<IUnknown*>(this);
        VERBOSE(u"OEMUNI:  IOemUni::QueryInterface IUnknown.\r\n");
    } else if (IsEqualIID(riid, IID_IPrintOemUni)) {
        *ppv = static_cast<IPrintOemUni*>(this);
        VERBOSE(u"OEMUNI:  IOemUni::QueryInterface IPrintOemUni.\r\n");
    } else {
        *ppv = nullptr;
        TraceUnsupportedIID(u"OEMUNI:  IOemUni::QueryInterface %s not supported.\r\n", riid);
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) IOemUni::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) IOemUni::Release() {
    LONG cRef = InterlockedDecrement(&m_cRef);
    // At zero the object deletes itself, so 0 is returned without touching any member.
    if (cRef == 0) {
        delete this;
        return 0;
    }
    return static_cast<ULONG>(cRef);
}

STDMETHODIMP IOemUni::GetInfo(DWORD dwMode, PVOID pBuffer, DWORD cbSize, PDWORD pcbNeeded) {
    // A null pcbNeeded or any mode other than these three fails with ERROR_INVALID_PARAMETER.
    if (pcbNeeded == nullptr ||
        (dwMode != OEMGI_GETSIGNATURE && dwMode != OEMGI_GETVERSION && dwMode != OEMGI_GETPUBLISHERINFO)) {
        WARNING(u"OEMUNI:  IOemUni::GetInfo() exit pcbNeeded is NULL! ERROR_INVALID_PARAMETER.\r\n");
        SetLastError(ERROR_INVALID_PARAMETER);
        return E_FAIL;
    }
    if (dwMode == OEMGI_GETPUBLISHERINFO) {
        // No publisher information: the size is told, the call still fails.
        *pcbNeeded = sizeof(PUBLISHERINFO);
        return E_FAIL;
    }
    *pcbNeeded = sizeof(DWORD);
    if (cbSize < sizeof(DWORD) || pBuffer == nullptr) {
        VERBOSE(u"OEMUNI:  IOemUni::GetInfo() exit insufficient buffer!\r\n");
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return E_FAIL;
    }
    DWORD dwValue = (dwMode == OEMGI_GETSIGNATURE) ? kOemSignature : kOemVersion;
    // Copied byte by byte, so pBuffer needs no DWORD alignment.
    std::memcpy(pBuffer, &dwValue, sizeof(dwValue));
    return S_OK;
}

STDMETHODIMP IOemUni::DevMode(DWORD dwMode, POEMDMPARAM pOemDMParam) {
    // The private devmode work is done by hrOEMDevMode, whose HRESULT is returned unchanged.
    return hrOEMDevMode(dwMode, pOemDMParam);
}

STDMETHODIMP IOemUni::EnableDriver(DWORD DriverVersion, DWORD cbSize, PDRVENABLEDATA pded) {
    // Without enable data to fill, Unidrv would hook nothing: say so.
    return OEMEnableDriver(DriverVersion, cbSize, pded) ? S_OK : E_FAIL;
}

STDMETHODIMP IOemUni::DisableDriver() {
    // Also releases the helper taken in PublishDriverInterface; a later PublishDriverInterface
    // asks for it again.
    OEMDisableDriver();
    if (m_pOEMHelp != nullptr) {
        m_pOEMHelp->Release();
        m_pOEMHelp = nullptr;
    }
    return S_OK;
}

STDMETHODIMP IOemUni::EnablePDEV(PDEVOBJ pdevobj, PWSTR pPrinterName, ULONG cPatterns, HSURF* phsurfPatterns,
                                 ULONG cjGdiInfo, GDIINFO* pGdiInfo, ULONG cjDevInfo, DEVINFO* pDevInfo,
                                 DRVENABLEDATA* pded, PDEVOEM* pDevOem) {
    // The record would be lost without a place to return it.
    if (pDevOem == nullptr) return E_POINTER;
    *pDevOem = OEMEnablePDEV(pdevobj, pPrinterName, cPatterns, phsurfPatterns, cjGdiInfo, pGdiInfo, cjDevInfo,
                             pDevInfo, pded);
    // E_FAIL when OEMEnablePDEV ran out of memory; *pDevOem is then null.
    return (*pDevOem != nullptr) ? S_OK : E_FAIL;
}

STDMETHODIMP IOemUni::DisablePDEV(PDEVOBJ pdevobj) {
    // Reports success on every path, even when the device had no record.
    OEMDisablePDEV(pdevobj);
    return S_OK;
}

STDMETHODIMP IOemUni::ResetPDEV(PDEVOBJ pdevobjOld, PDEVOBJ pdevobjNew) {
    // OEMResetPDEV returns TRUE on every path, so this reports S_OK.
    return OEMResetPDEV(pdevobjOld, pdevobjNew) ? S_OK : E_FAIL;
}

STDMETHODIMP IOemUni::PublishDriverInterface(IUnknown* pIUnknown) {
    // Only the first successful call asks for the helper; the QueryInterface reference is kept
    // until DisableDriver or the destructor, and later calls return S_OK whatever pIUnknown is.
    if (m_pOEMHelp == nullptr) {
        if (pIUnknown == nullptr) return E_FAIL;
        void* pv = nullptr;
        HRESULT hr = pIUnknown->QueryInterface(IID_IPrintOemDriverUni, &pv);
        if (!SUCCEEDED(hr) || pv == nullptr) {
            m_pOEMHelp = nullptr;
            return E_FAIL;
        }
        m_pOEMHelp = static_cast<IPrintOemDriverUni*>(pv);
    }
    return S_OK;
}

STDMETHODIMP IOemUni::GetImplementedMethod(PSTR pMethodName) {
    if (pMethodName == nullptr) return S_FALSE;
    // The methods Unidrv may call; grouped by their first letter.
    static const char* const kC[] = {"CommandCallback", "Compression"};
    static const char* const kD[] = {"DevMode",           "DisableDriver",      "DisablePDEV",
                                     "DownloadCharGlyph", "DownloadFontHeader", "DriverDMS"};
    static const char* const kE[] = {"EnableDriver", "EnablePDEV"};
    static const char* const kF[] = {"FilterGraphics"};
    static const char* const kG[] = {"GetInfo"};
    static const char* const kH[] = {"HalftonePattern"};
    static const char* const kI[] = {"ImageProcessing"};
    static const char* const kM[] = {"MemoryUsage"};
    static const char* const kO[] = {"OutputCharStr"};
    static const char* const kS[] = {"SendFontCmd"};
    static const char* const kR[] = {"ResetPDEV"};
    static const char* const kT[] = {"TextOutAsBitmap", "TTDownloadMethod", "TTYGetInfo"};
    struct Group {
        const char* const* names;
        size_t count;
    };
    Group group{nullptr, 0};
    // E.g. "EnablePDEV" picks kE and matches exactly, giving S_OK; "Enable", an empty name or an
    // unlisted letter give S_FALSE.
    switch (pMethodName[0]) {
#define VMK_GROUP(ch, arr)                                                                                   \
    case ch:                                                                                                 \
        group = {arr, sizeof(arr) / sizeof(arr[0])};                                                         \
        break;
        VMK_GROUP('C', kC)
        VMK_GROUP('D', kD)
        VMK_GROUP('E', kE)
        VMK_GROUP('F', kF)
        VMK_GROUP('G', kG)
        VMK_GROUP('H', kH)
        VMK_GROUP('I', kI)
        VMK_GROUP('M', kM)
        VMK_GROUP('O', kO)
        VMK_GROUP('S', kS)
        VMK_GROUP('R', kR)
        VMK_GROUP('T', kT)
#undef VMK_GROUP
    default:
        break;
    }
    for (size_t i = 0; i < group.count; ++i)
        if (std::strcmp(pMethodName, group.names[i]) == 0) return S_OK;
    return S_FALSE;
}

STDMETHODIMP IOemUni::DriverDMS(PVOID pDevObj, PVOID pBuffer, DWORD cbSize, PDWORD pcbNeeded) {
    VERBOSE(u"OEMUNI:  IOemUni::DriverDMS() entry.\r\n");
    return E_NOTIMPL;
}

STDMETHODIMP IOemUni::CommandCallback(PDEVOBJ pdevobj, DWORD dwCallbackID, DWORD dwCount, PDWORD pdwParams,
                                      INT* piResult) {
    // Every callback id gets a result of 0 and success.
    if (piResult != nullptr) *piResult = 0;
    return S_OK;
}

STDMETHODIMP IOemUni::ImageProcessing(PDEVOBJ pdevobj, PBYTE pSrcBitmap, PBITMAPINFOHEADER pBitmapInfoHeader,
                                      PBYTE pColorTable, DWORD dwCallbackID, PIPPARAMS pIPParams,
                                      PBYTE* ppbResult) {
    // Leaves *ppbResult untouched and reports success for every call.
    return S_OK;
}

STDMETHODIMP IOemUni::FilterGraphics(PDEVOBJ pdevobj, PBYTE pBuf, DWORD dwLen) {
    VERBOSE(u"OEMUNI:  IOemUni::FilterGraphis() entry.\r\n");
    // Without Unidrv's services nothing can be written.
    if (m_pOEMHelp == nullptr) return S_FALSE;
    DWORD dwResult = 0;
    HRESULT hr = m_pOEMHelp->DrvWriteSpoolBuf(pdevobj, pBuf, dwLen, &dwResult);
    return (SUCCEEDED(hr) && dwResult == dwLen) ? S_OK : S_FALSE;
}

STDMETHODIMP IOemUni::Compression(PDEVOBJ pdevobj, PBYTE pInBuf, PBYTE pOutBuf, DWORD dwInLen, DWORD dwOutLen,
                                  INT* piResult) {
    VERBOSE(u"OEMUNI:  IOemUni::Compression() entry.\r\n");
    return E_NOTIMPL;
}

STDMETHODIMP IOemUni::HalftonePattern(PDEVOBJ pdevobj, PBYTE pHTPattern, DWORD dwHTPatternX,
                                      DWORD dwHTPatternY, DWORD dwHTNumPatterns, DWORD dwCallbackID,
                                      PBYTE pResource, DWORD dwResourceSize) {
    VERBOSE(u"OEMUNI:  IOemUni::HalftonePattern() entry.\r\n");
    return E_NOTIMPL;
}

STDMETHODIMP IOemUni::MemoryUsage(PDEVOBJ pdevobj, POEMMEMORYUSAGE pMemoryUsage) {
    VERBOSE(u"OEMUNI:  IOemUni::MemoryUsage() entry.\r\n");
    return E_NOTIMPL;
}

STDMETHODIMP IOemUni::TTYGetInfo(PDEVOBJ pdevobj, DWORD dwInfoIndex, PVOID pOutputBuf, DWORD dwSize,
                                 DWORD* pcbcNeeded) {
    VERBOSE(u"OEMUNI:  IOemUni::TTYGetInfo() entry.\r\n");
    return E_NOTIMPL;
}

STDMETHODIMP IOemUni::DownloadFontHeader(PDEVOBJ pdevobj, PUNIFONTOBJ pUFObj, DWORD* pdwResult) {
    VERBOSE(u"OEMUNI:  IOemUni::DownloadFontHeader() entry.\r\n");
    return E_NOTIMPL;
}

STDMETHODIMP IOemUni::DownloadCharGlyph(PDEVOBJ pdevobj, PUNIFONTOBJ pUFObj, HGLYPH hGlyph, PDWORD pdwWidth,
                                        DWORD* pdwResult) {
    VERBOSE(u"OEMUNI:  IOemUni::DownloadCharGlyph() entry.\r\n");
    return E_NOTIMPL;
}

STDMETHODIMP IOemUni::TTDownloadMethod(PDEVOBJ pdevobj, PUNIFONTOBJ pUFObj, DWORD* pdwResult) {
    VERBOSE(u"OEMUNI:  IOemUni::TTDownloadMethod() entry.\r\n");
    return E_NOTIMPL;
}

STDMETHODIMP IOemUni::OutputCharStr(PDEVOBJ pdevobj, PUNIFONTOBJ pUFObj, DWORD dwType, DWORD dwCount,
                                    PVOID pGlyph) {
    VERBOSE(u"OEMUNI:  IOemUni::OutputCharStr() entry.\r\n");
    return E_NOTIMPL;
}

STDMETHODIMP IOemUni::SendFontCmd(PDEVOBJ pdevobj, PUNIFONTOBJ pUFObj, PFINVOCATION pFInv) {
    VERBOSE(u"OEMUNI:  IOemUni::SendFontCmd() entry.\r\n");
    return E_NOTIMPL;
}

STDMETHODIMP IOemUni::TextOutAsBitmap(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco,
                                      RECTL* prclExtra, RECTL* prclOpaque, BRUSHOBJ* pboFore,
                                      BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
    VERBOSE(u"OEMUNI:  IOemUni::TextOutAsBitmap() entry.\r\n");
    return E_NOTIMPL;
}

// ---- IOemCF -----------------------------------------------------------------

IOemCF::IOemCF() : m_cRef(1) {
    // The factory counts as a live object too, so the library stays loaded while a factory exists.
    InterlockedIncrement(&ObjectCount);
}

IOemCF::~IOemCF() {
    InterlockedDecrement(&ObjectCount);
}

STDMETHODIMP IOemCF::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    // IUnknown and IClassFactory both resolve to the IClassFactory view of this object.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    TraceUnsupportedIID(u"OEMUNI:  IOemCF::QueryInterface %s not supported.\r\n", riid);
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) IOemCF::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) IOemCF::Release() {
    LONG cRef = InterlockedDecrement(&m_cRef);
    if (cRef == 0) {
        delete this;
        return 0;
    }
    return static_cast<ULONG>(cRef);
}

STDMETHODIMP IOemCF::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
    if (ppv != nullptr) *ppv = nullptr;
    // Aggregation is refused; *ppv was already cleared above.
    if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
    IOemUni* pOemUni = new (std::nothrow) IOemUni;
    if (pOemUni == nullptr) return E_OUTOFMEMORY;
    // The new object holds 1 reference; a successful QueryInterface makes it 2 and the Release
    // below leaves the caller's 1. For an unsupported riid the Release takes it to 0 and deletes
    // the object.
    HRESULT hr = pOemUni->QueryInterface(riid, ppv);
    pOemUni->Release();
    return hr;
}

STDMETHODIMP IOemCF::LockServer(BOOL bLock) {
    // Every TRUE must be matched by a FALSE before DllCanUnloadNow can answer S_OK.
    if (bLock)
        InterlockedIncrement(&ServerLockCount);
    else
        InterlockedDecrement(&ServerLockCount);
    return S_OK;
}

// ---- Exports ----------------------------------------------------------------

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid,
                                                                            LPVOID* ppv) {
    VERBOSE(u"OEMUNI:  DllGetClassObject:\tCreate class factory.\r\n");
    if (ppv != nullptr) *ppv = nullptr;
    // Only CLSID_OEMRENDER is served; the factory is made with the same create, query and release
    // steps as CreateInstance.
    if (!IsEqualCLSID(rclsid, CLSID_OEMRENDER)) return CLASS_E_CLASSNOTAVAILABLE;
    IOemCF* pIOemCF = new (std::nothrow) IOemCF;
    if (pIOemCF == nullptr) return E_OUTOFMEMORY;
    HRESULT hr = pIOemCF->QueryInterface(riid, ppv);
    pIOemCF->Release();
    return hr;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    VERBOSE(u"OEMUNI:  DllCanUnloadNow entered.\r\n");
    // Both counts are read as one interlocked operation each.
    if (InterlockedCompareExchange(&ObjectCount, 0, 0) == 0 &&
        InterlockedCompareExchange(&ServerLockCount, 0, 0) == 0)
        return S_OK;
    return S_FALSE;
}
