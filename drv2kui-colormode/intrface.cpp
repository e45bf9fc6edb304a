// The UI plug-in's COM frame: class object export, class factory and the
// IPrintOemUI object, whose page slots hand over to the page builders.
#include "intrface.h"

#include <cstring>
#include <new>

#include "devmode/devmode.h"
#include "docprop.h"
#include "ui_trace.h"
#include "win32/windows.h"

HINSTANCE ghInstance = nullptr;
LONG g_cServerLocks = 0;
LONG g_cComponents = 0;

// ---- IOemUI -----------------------------------------------------------------

IOemUI::IOemUI() : m_cRef(1), m_pOEMHelp(nullptr) {
    // The count starts at 1 so the creator owns the first reference. g_cComponents rises here and
    // falls in the destructor, and DllCanUnloadNow answers S_OK only when it is back at zero and
    // no server lock is held.
    InterlockedIncrement(&g_cComponents);
}

IOemUI::~IOemUI() {
    // This is the reference that PublishDriverInterface kept from its QueryInterface. It is given
    // back once, when the last Release deletes the object.
    if (m_pOEMHelp != nullptr) {
        m_pOEMHelp->Release();
        m_pOEMHelp = nullptr;
    }
    InterlockedDecrement(&g_cComponents);
}

// Only IUnknown and IPrintOemUI are answered. Each success adds a reference that the caller must
// release, and on failure *ppv is cleared so the caller never sees a stale pointer.
STDMETHODIMP IOemUI::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown)) {
        *ppv = static_cast<IUnknown*>(this);
    } else if (IsEqualIID(riid, IID_IPrintOemUI)) {
        *ppv = static_cast<IPrintOemUI*>(this);
    } else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) IOemUI::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) IOemUI::Release() {
    // Deletion is decided by the value that InterlockedDecrement returns, not by reading m_cRef
    // again. Only the one call that takes the count to zero deletes the object.
    const LONG cRef = InterlockedDecrement(&m_cRef);
    if (cRef == 0) {
        delete this;
        return 0;
    }
    return static_cast<ULONG>(cRef);
}

// The three known modes pass this check. OEMGI_GETPUBLISHERINFO still ends in the default case
// below: it resets *pcbNeeded to 0 and sets ERROR_NOT_SUPPORTED.
STDMETHODIMP IOemUI::GetInfo(DWORD dwMode, PVOID pBuffer, DWORD cbSize, PDWORD pcbNeeded) {
    if (pcbNeeded == nullptr ||
        (dwMode != OEMGI_GETSIGNATURE && dwMode != OEMGI_GETVERSION && dwMode != OEMGI_GETPUBLISHERINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return E_FAIL;
    }
    *pcbNeeded = sizeof(DWORD);
    if (cbSize < sizeof(DWORD) || pBuffer == nullptr) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return E_FAIL;
    }
    DWORD dwValue = 0;
    switch (dwMode) {
    case OEMGI_GETSIGNATURE:
        dwValue = OEMUI_SIGNATURE;
        break;
    case OEMGI_GETVERSION:
        dwValue = OEMUI_VERSION;
        break;
    default:
        UITraceW(u"UI:  IOemUI::GetInfo() exit mode not supported.\r\r\n");
        *pcbNeeded = 0;
        SetLastError(ERROR_NOT_SUPPORTED);
        return E_FAIL;
    }
    // memcpy writes the DWORD byte by byte, so pBuffer does not have to be DWORD-aligned.
    std::memcpy(pBuffer, &dwValue, sizeof dwValue);
    return S_OK;
}

STDMETHODIMP IOemUI::DevMode(DWORD dwMode, POEMDMPARAM pOemDMParam) {
    return hrOEMDevMode(dwMode, pOemDMParam);
}

// After one success, later calls keep the first interface and return S_OK without querying again.
// A null pointer only fails while nothing is held yet.
STDMETHODIMP IOemUI::PublishDriverInterface(IUnknown* pIUnknown) {
    if (m_pOEMHelp != nullptr) return S_OK;
    if (pIUnknown == nullptr) return E_FAIL;
    void* pv = nullptr;
    const HRESULT hr = pIUnknown->QueryInterface(IID_IPrintOemDriverUI, &pv);
    if (!SUCCEEDED(hr) || pv == nullptr) {
        m_pOEMHelp = nullptr;
        return E_FAIL;
    }
    // The reference added by QueryInterface is kept in m_pOEMHelp until the destructor releases
    // it.
    m_pOEMHelp = static_cast<IPrintOemDriverUI*>(pv);
    return S_OK;
}

STDMETHODIMP IOemUI::CommonUIProp(DWORD dwMode, POEMCUIPPARAM pOemCUIPParam) {
    return hrOEMPropertyPage(dwMode, pOemCUIPParam);
}

STDMETHODIMP IOemUI::DocumentPropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam) {
    return hrOEMDocumentPropertySheets(pPSUIInfo, lParam);
}

STDMETHODIMP IOemUI::DevicePropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam) {
    return hrOEMDevicePropertySheets(pPSUIInfo, lParam);
}

// The slots below leave the work to Unidrv.
STDMETHODIMP IOemUI::DevQueryPrintEx(POEMUIOBJ, PDEVQUERYPRINT_INFO, PDEVMODEW, PVOID) {
    return E_NOTIMPL;
}

STDMETHODIMP IOemUI::DeviceCapabilities(POEMUIOBJ, HANDLE, PWSTR, WORD, PVOID, PDEVMODEW, PVOID, DWORD,
                                        DWORD*) {
    return E_NOTIMPL;
}

STDMETHODIMP IOemUI::UpgradePrinter(DWORD, PBYTE) {
    return E_NOTIMPL;
}

STDMETHODIMP IOemUI::PrinterEvent(PWSTR, INT, DWORD, LPARAM) {
    return E_NOTIMPL;
}

STDMETHODIMP IOemUI::DriverEvent(DWORD, DWORD, LPBYTE, LPARAM) {
    return E_NOTIMPL;
}

STDMETHODIMP IOemUI::QueryColorProfile(HANDLE hPrinter, POEMUIOBJ poemuiobj, PDEVMODEW pPublicDM,
                                       PVOID pOEMDM, ULONG ulQueryMode, PVOID pvProfileData,
                                       ULONG* pcbProfileData, FLONG* pflProfileData) {
    // Only the device profile is answered. Every other query mode fails without touching the size
    // or buffer arguments.
    if (ulQueryMode != QCP_DEVICEPROFILE) return E_FAIL;
    // Without a size to read or to answer there is nothing to do.
    if (pcbProfileData == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return E_FAIL;
    }
    // This is the usual two-call size protocol. With a null buffer, or a size below
    // OEMUI_PROFILE_BYTES, the code sets the size to 32, sets ERROR_INSUFFICIENT_BUFFER and fails,
    // and the caller retries with 32 bytes.
    if (pvProfileData != nullptr && *pcbProfileData >= OEMUI_PROFILE_BYTES) {
        static const WCHAR kProfile[] = OEMUI_PROFILE_NAME;
        static_assert(sizeof kProfile <= OEMUI_PROFILE_BYTES);
        // The copy covers the name and its terminator, which the static_assert keeps within 32
        // bytes at compile time. The size reported back is still the full 32, and bytes after the
        // terminator keep whatever the caller had in them.
        std::memcpy(pvProfileData, kProfile, sizeof kProfile);
        *pcbProfileData = OEMUI_PROFILE_BYTES;
        if (pflProfileData != nullptr) *pflProfileData = QCP_PROFILEDISK;
        return S_OK;
    }
    *pcbProfileData = OEMUI_PROFILE_BYTES;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return E_FAIL;
}

STDMETHODIMP IOemUI::FontInstallerDlgProc(HWND, UINT, WPARAM, LPARAM) {
    return E_NOTIMPL;
}

STDMETHODIMP IOemUI::UpdateExternalFonts(HANDLE, HANDLE, PWSTR) {
    return E_NOTIMPL;
}

// The document mode adds this plug-in's items to the document tree. The printer mode adds nothing
// and returns E_NOTIMPL. Any other mode is a parameter error.
HRESULT hrOEMPropertyPage(DWORD dwMode, POEMCUIPPARAM pOemCUIPParam) {
    switch (dwMode) {
    case OEMCUIP_DOCPROP:
        UITraceW(u"UI:  hrDocumentPropertyPage()\r\n");
        return hrDocumentPropertyPage(pOemCUIPParam);
    case OEMCUIP_PRNPROP:
        // Nothing is added to the printer's own tree.
        UITraceW(u"UI:  hrPrinterPropertyPage(), return=E_NOTIMPL\r\n");
        return E_NOTIMPL;
    default:
        UITraceW(u"ERROR UI:  hrOEMPropertyPage() ERROR_INVALID_PARAMETER.\r\n");
        SetLastError(ERROR_INVALID_PARAMETER);
        return E_FAIL;
    }
}

// ---- OemUIClassFactory ------------------------------------------------------

OemUIClassFactory::OemUIClassFactory() : m_cRef(1) {}

STDMETHODIMP OemUIClassFactory::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
        *ppv = static_cast<IClassFactory*>(this);
    } else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) OemUIClassFactory::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) OemUIClassFactory::Release() {
    const LONG cRef = InterlockedDecrement(&m_cRef);
    if (cRef == 0) {
        delete this;
        return 0;
    }
    return static_cast<ULONG>(cRef);
}

// *ppv is cleared first, so every failure path leaves the caller a null pointer.
STDMETHODIMP OemUIClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // Aggregation is refused, because IOemUI has no separate inner unknown.
    if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
    IOemUI* pOemUI = new (std::nothrow) IOemUI();
    if (pOemUI == nullptr) return E_OUTOFMEMORY;
    // The object starts with one reference and QueryInterface adds a second, which then belongs to
    // the caller. The Release below drops the creator's reference. If QueryInterface failed, that
    // Release takes the count to zero and deletes the object, so nothing leaks.
    const HRESULT hr = pOemUI->QueryInterface(riid, ppv);
    pOemUI->Release();
    return hr;
}

// Locks only change g_cServerLocks, which DllCanUnloadNow reads together with the component count.
STDMETHODIMP OemUIClassFactory::LockServer(BOOL bLock) {
    if (bLock) {
        InterlockedIncrement(&g_cServerLocks);
    } else {
        InterlockedDecrement(&g_cServerLocks);
    }
    return S_OK;
}

// ---- Exports ----------------------------------------------------------------

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid,
                                                                            LPVOID* ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // Only CLSID_OEMUI is served. Each call builds a new factory, using the same create, query and
    // release pattern as CreateInstance.
    if (!IsEqualCLSID(rclsid, CLSID_OEMUI)) return CLASS_E_CLASSNOTAVAILABLE;
    OemUIClassFactory* pFactory = new (std::nothrow) OemUIClassFactory();
    if (pFactory == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = pFactory->QueryInterface(riid, ppv);
    pFactory->Release();
    return hr;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    // Factories are not counted here. Only live IOemUI objects and server locks keep the library
    // loaded.
    return (g_cComponents == 0 && g_cServerLocks == 0) ? S_OK : S_FALSE;
}
