// The UI plug-in's COM frame: the class factory OemUIClassFactory, the plug-in
// object IOemUI (IPrintOemUI) and the process-wide server counts.
#pragma once

#include "com/objbase.h"
#include "ddi/prcomoemui.h"
#include "win32/wintypes.h"

// The module instance handle, saved when the library is attached; the
// property pages and dialogs are loaded from it.
extern HINSTANCE ghInstance;
// Server locks taken through IClassFactory::LockServer.
extern LONG g_cServerLocks;
// Live IOemUI objects.
extern LONG g_cComponents;

// Plug-in signature and version that GetInfo answers.
#define OEMUI_SIGNATURE 0x4D534654 // 'MSFT'
#define OEMUI_VERSION 1
// The colour profile QueryColorProfile names, and the size it asks for.
#define OEMUI_PROFILE_NAME u"OEMPROFILE.icm"
#define OEMUI_PROFILE_BYTES 32

class IOemUI final : public IPrintOemUI {
public:
    IOemUI();
    ~IOemUI();
    IOemUI(const IOemUI&) = delete;
    IOemUI& operator=(const IOemUI&) = delete;

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    STDMETHOD(GetInfo)(DWORD dwMode, PVOID pBuffer, DWORD cbSize, PDWORD pcbNeeded) override;
    STDMETHOD(DevMode)(DWORD dwMode, POEMDMPARAM pOemDMParam) override;
    STDMETHOD(PublishDriverInterface)(IUnknown* pIUnknown) override;
    STDMETHOD(CommonUIProp)(DWORD dwMode, POEMCUIPPARAM pOemCUIPParam) override;
    STDMETHOD(DocumentPropertySheets)(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam) override;
    STDMETHOD(DevicePropertySheets)(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam) override;
    STDMETHOD(DevQueryPrintEx)
    (POEMUIOBJ poemuiobj, PDEVQUERYPRINT_INFO pDQPInfo, PDEVMODEW pPublicDM, PVOID pOEMDM) override;
    STDMETHOD(DeviceCapabilities)
    (POEMUIOBJ poemuiobj, HANDLE hPrinter, PWSTR pDeviceName, WORD wCapability, PVOID pOutput,
     PDEVMODEW pPublicDM, PVOID pOEMDM, DWORD dwOld, DWORD* dwResult) override;
    STDMETHOD(UpgradePrinter)(DWORD dwLevel, PBYTE pDriverUpgradeInfo) override;
    STDMETHOD(PrinterEvent)(PWSTR pPrinterName, INT iDriverEvent, DWORD dwFlags, LPARAM lParam) override;
    STDMETHOD(DriverEvent)(DWORD dwDriverEvent, DWORD dwLevel, LPBYTE pDriverInfo, LPARAM lParam) override;
    STDMETHOD(QueryColorProfile)
    (HANDLE hPrinter, POEMUIOBJ poemuiobj, PDEVMODEW pPublicDM, PVOID pOEMDM, ULONG ulQueryMode,
     PVOID pvProfileData, ULONG* pcbProfileData, FLONG* pflProfileData) override;
    STDMETHOD(FontInstallerDlgProc)(HWND hWnd, UINT usMsg, WPARAM wParam, LPARAM lParam) override;
    STDMETHOD(UpdateExternalFonts)(HANDLE hPrinter, HANDLE hHeap, PWSTR pwstrCartridges) override;

private:
    LONG m_cRef;
    // Unidrv's UI services, held from PublishDriverInterface to the last Release.
    IPrintOemDriverUI* m_pOEMHelp;
};

class OemUIClassFactory final : public IClassFactory {
public:
    OemUIClassFactory();
    ~OemUIClassFactory() = default;
    OemUIClassFactory(const OemUIClassFactory&) = delete;
    OemUIClassFactory& operator=(const OemUIClassFactory&) = delete;

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppv) override;
    STDMETHOD(LockServer)(BOOL bLock) override;

private:
    LONG m_cRef;
};

// CommonUIProp's work: the document items for OEMCUIP_DOCPROP, nothing for
// the printer's own tree.
HRESULT hrOEMPropertyPage(DWORD dwMode, POEMCUIPPARAM pOemCUIPParam);
