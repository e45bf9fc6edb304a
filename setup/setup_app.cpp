// CoemSetupApp: the single-instance mutex, then the wizard shown modally;
// the first page's initialisation records the port in use and ends the process.
#include "setup_app.h"

#include "install_sheet.h"

BOOL CoemSetupApp::InitInstance() {
    // Kept open until the process ends: a second copy ends at once.
    HANDLE hMutex = CreateMutexA(nullptr, FALSE, SETUP_MUTEX_NAME);
    if (hMutex && GetLastError() == ERROR_ALREADY_EXISTS) return FALSE;
    CWinApp::InitInstance();
    AfxEnableControlContainer();
    // The framework's registry key ("应用程序向导生成的本地应用程序") holds no setting of
    // this program: the class library here keeps none.
    const std::string caption = std::string(vmk::BuildOf(vmk::BuildId::Usb).printer.A()) + "驱动安装程序";
    CInstallSheet sheet(SetupAnsi(caption.c_str()).c_str(), nullptr, 0);
    sheet.SetWizardMode();
    m_pMainWnd = &sheet;
    sheet.DoModal();
    m_pMainWnd = nullptr;
    return FALSE;
}
