// What every installer of the family shares: the binding to the progress
// page, its lines and bar, the Windows version check, the message-pumping
// wait and the search for the companion scanner.
#include <cctype>
#include <cstring>

#include "driver.h"
#include "os_code.h"
#include "ui/winuser.h"
#include "vmk_build_settings.h"

#ifndef PBM_SETPOS
#define PBM_SETPOS (WM_USER + 2)
#endif

int BothDriversSelected = 0;

namespace {

// The companion interface's hardware id, compared whole in lower case.
void CompanionHardwareId(LPCSTR pszVendorId, LPSTR pszId, size_t cch) {
    snprintf(pszId, cch, "usb\\%.*s&pid_0032&rev_0001&mi_00", 64, pszVendorId);
}

} // namespace

LPCSTR SetupVendorIdText() {
    return "vid_" VMK_USB_VENDOR_ID_TEXT;
}

LPCSTR SetupNetDefaultAddress() {
    return VMK_FACTORY_PRINTER_ADDRESS;
}

CDriver::CDriver(LPCSTR pszVendorId, LPCSTR pszProductId, LPCSTR pszPrinterName) {
    for (LPSTR psz : {m_szVendorId, m_szProductId, m_szPrinterName, m_szDriverName, m_szRenderFile,
                      m_szUiFile, m_szGpdFile, m_szIniFile, m_szUniresFile, m_szSpare, m_szScanFallbackPath})
        std::memset(psz, 0, MAX_PATH);
    snprintf(m_szVendorId, sizeof(m_szVendorId), "%s", pszVendorId ? pszVendorId : "");
    snprintf(m_szProductId, sizeof(m_szProductId), "%s", pszProductId ? pszProductId : "");
    snprintf(m_szPrinterName, sizeof(m_szPrinterName), "%s", pszPrinterName ? pszPrinterName : "");
}

void CDriver::Bind(HWND hStatusText, HWND hDetailText1, HWND hDetailText2, HWND hProgress,
                   LPSTR pszPrintLogFolder) {
    m_hStatusText = hStatusText;
    m_hDetailText1 = hDetailText1;
    m_hDetailText2 = hDetailText2;
    m_hProgress = hProgress;
    m_pszPrintLogFolder = pszPrintLogFolder;
}

void CDriver::SetStatusText(LPCWSTR pszText) {
    if (m_hStatusText) SetWindowTextW(m_hStatusText, pszText);
}
void CDriver::SetDetailText1(LPCWSTR pszText) {
    if (m_hDetailText1) SetWindowTextW(m_hDetailText1, pszText);
}
void CDriver::SetDetailText2(LPCWSTR pszText) {
    if (m_hDetailText2) SetWindowTextW(m_hDetailText2, pszText);
}
void CDriver::SetProgress(int nPos) {
    if (m_hProgress) SendMessageW(m_hProgress, PBM_SETPOS, static_cast<WPARAM>(nPos), 0);
}
void CDriver::ClearStatusLines() {
    SetStatusText(u"");
    SetDetailText1(u"");
    SetDetailText2(u"");
}

DWORD CDriver::CheckOsSupported() {
    OSVERSIONINFOA vi = {};
    vi.dwOSVersionInfoSize = sizeof(vi);
    if (!GetVersionExA(&vi)) return GetLastError();
    if (vi.dwMajorVersion != 5 && vi.dwMajorVersion != 6) return SETUP_UNSUPPORTED_OS;
    // Windows 8 and later are major 6 too, but have no file set: refused here
    // rather than failing half way through the install.
    if (DetectOsCode() == 0) return SETUP_UNSUPPORTED_OS;
    return 0;
}

BOOL CDriver::WaitPumping(DWORD dwMilliseconds) {
    const DWORD dwStart = GetTickCount();
    // Unsigned difference: the end test holds across the tick count's wrap.
    while (GetTickCount() - dwStart < dwMilliseconds) {
        MSG msg;
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            if (GetMessageA(&msg, nullptr, 0, 0) <= 0) {
                // WM_QUIT belongs to the loop outside: leave it for that loop.
                if (msg.message == WM_QUIT) PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        } else {
            Sleep(1); // nothing to do: give the processor away instead of spinning
        }
    }
    return TRUE;
}

DWORD CDriver::GetSourceFolder(LPSTR pszFolder) {
    // The medium is where the setup program lies, whatever folder it was
    // started from.
    char szModule[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, szModule, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return n == 0 ? GetLastError() : static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER);
    char* pszSlash = strrchr(szModule, '\\');
    if (!pszSlash) return ERROR_PATH_NOT_FOUND;
    // "C:\VMK731LSetup.exe" gives "C:": the drive alone, as "%s\%s" wants it.
    *pszSlash = '\0';
    snprintf(pszFolder, MAX_PATH, "%s", szModule);
    return 0;
}

BOOL CDriver::FindCompanionDevice() {
    BuildFileSet(0);
    WaitPumping(500);
    if (m_hDevInfo == INVALID_HANDLE_VALUE || m_hDevInfo == nullptr) return FALSE;
    char szWanted[MAX_PATH];
    CompanionHardwareId(m_szVendorId, szWanted, sizeof(szWanted));
    SP_DEVINFO_DATA did = {};
    did.cbSize = sizeof(did);
    for (DWORD i = 0; SetupDiEnumDeviceInfo(m_hDevInfo, i, &did); i++) {
        char szIds[1024] = {};
        if (!SetupDiGetDeviceRegistryPropertyA(m_hDevInfo, &did, SPDRP_HARDWAREID, nullptr,
                                               reinterpret_cast<PBYTE>(szIds), sizeof(szIds) - 2, nullptr))
            continue;
        for (char* p = szIds; *p; p++) *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
        if (strcmp(szIds, szWanted) == 0) return TRUE;
    }
    return FALSE;
}
