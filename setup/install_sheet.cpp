// The wizard's sheet and pages: detection on the welcome page, the choice of
// adding or removing, the drivers to handle, the run of the chosen steps with
// its result lines, and the finish page; the dialog resources they use.
#include "install_sheet.h"

#include <string>

#include "security/shutdown.h"
#include "setupapi/cfgmgr32.h"
#include "ui/resource.h"
#include "ui/winuser.h"

#include "port_recorder.h"

#ifndef PBM_SETPOS
// Run sends this progress-bar message with position 0 after each step, which puts the bar back at
// its start.
#define PBM_SETPOS (WM_USER + 2)
#endif

using vmk::ui::AutoCheckBox;
using vmk::ui::AutoRadioButton;
using vmk::ui::Control;
using vmk::ui::DialogTemplate;
using vmk::ui::GroupBox;
using vmk::ui::LText;
using vmk::ui::Picture;
using vmk::ui::ResourceRegistration;

namespace {

// The five wizard page templates share this style. The address dialog uses a popup, modal-frame
// style instead.
constexpr DWORD kPageStyle = WS_CHILD | WS_CAPTION | WS_DISABLED | DS_SETFONT;
// The wizard's two printers: the local (USB) one and the network one.
constexpr const vmk::BuildRecord& kLocal = vmk::BuildOf(vmk::BuildId::Usb);
// Its printer name builds every CPrintDriver for the network steps. The scanner objects always
// take the local printer's name.
constexpr const vmk::BuildRecord& kNet = vmk::BuildOf(vmk::BuildId::Network);
// The pages' caption names the local printer.
const std::string kPageCaption = std::string(kLocal.printer.A()) + "驱动安装/卸载向导";

// The welcome page holds only a full-size picture. Its buttons come from the sheet, and C1stPage
// sets them to Next only.
const ResourceRegistration kDialog106(DialogTemplate{
    IDD_WELCOME,
    kPageCaption,
    0,
    0,
    317,
    193,
    kPageStyle,
    0,
    "宋体",
    9,
    {Picture(IDC_WELCOME_PICTURE, IDC_WELCOME_PICTURE, 0, 0, 317, 193)}});

// WS_GROUP on the first radio starts the group, so the two radios exclude each other. The
// description text is filled by OnAdd and OnRemove through DDX.
const ResourceRegistration kDialog107(DialogTemplate{
    IDD_ADD_REMOVE,
    kPageCaption,
    0,
    0,
    317,
    193,
    kPageStyle,
    0,
    "宋体",
    9,
    {
        Picture(IDC_SIDE_PICTURE, IDC_SIDE_PICTURE, 0, 0, 80, 193),
        AutoRadioButton(IDC_ADD, "添加", 100, 30, 80, 12, WS_GROUP),
        AutoRadioButton(IDC_REMOVE, "卸载", 100, 50, 80, 12),
        GroupBox(-1, "描述", 95, 80, 210, 100),
        LText(IDC_DESCRIPTION, "", 105, 95, 190, 75),
    }});

// The two scan boxes are built without WS_VISIBLE, so only the print boxes show.
// C3rdPage::OnSetActive still sets their text and enabled state. IDC_DRIVERS_STATUS carries only
// the hardware-update message.
const ResourceRegistration kDialog108(DialogTemplate{
    IDD_DRIVERS,
    kPageCaption,
    0,
    0,
    317,
    193,
    kPageStyle,
    0,
    "宋体",
    9,
    {
        GroupBox(-1, "驱动描述", 95, 100, 210, 70),
        LText(IDC_DESCRIPTION, "", 105, 112, 190, 55),
        Picture(IDC_SIDE_PICTURE, IDC_SIDE_PICTURE, 0, 0, 80, 193),
        GroupBox(-1, "选择操作", 95, 10, 210, 85),
        AutoCheckBox(IDC_LOCAL_PRINT, "安装本地打印驱动", 105, 25, 180, 12),
        AutoCheckBox(IDC_NET_PRINT, "安装网络打印驱动", 105, 42, 180, 12),
        AutoCheckBox(IDC_LOCAL_SCAN, "安装本地扫描驱动", 105, 59, 180, 12).Without(WS_VISIBLE),
        AutoCheckBox(IDC_NET_SCAN, "安装网络扫描驱动", 105, 76, 180, 12).Without(WS_VISIBLE),
        LText(IDC_DRIVERS_STATUS, "", 95, 176, 210, 12),
    }});

const ResourceRegistration kDialog110(DialogTemplate{
    IDD_PROGRESS,
    kPageCaption,
    0,
    0,
    317,
    193,
    kPageStyle,
    0,
    "宋体",
    9,
    {
        Control(IDC_PROGRESS, "", "msctls_progress32", WS_CHILD | WS_VISIBLE | WS_BORDER, 95, 20, 210, 12),
        LText(IDC_LINE1, "", 95, 45, 210, 12),
        LText(IDC_LINE2, "", 95, 62, 210, 12),
        LText(IDC_LINE3, "", 95, 79, 210, 24),
        LText(IDC_LINE4, "", 95, 106, 210, 24),
        Picture(IDC_PROGRESS_PICTURE, IDC_PROGRESS_PICTURE, 0, 0, 80, 193),
    }});

// The restart box starts checked, because C5thPage::DoDataExchange checks it.
const ResourceRegistration kDialog111(DialogTemplate{
    IDD_FINISH,
    kPageCaption,
    0,
    0,
    317,
    193,
    kPageStyle,
    0,
    "宋体",
    9,
    {AutoCheckBox(IDC_RESTART, "立即重新启动计算机", 100, 150, 150, 12),
     Picture(IDC_FINISH_PICTURE, IDC_FINISH_PICTURE, 0, 0, 80, 193)}});

// The address dialog for the network printer. CIPAddressDlg binds its SysIPAddress32 control to
// m_IPAddress through DDX_Control.
const ResourceRegistration kDialog135(DialogTemplate{
    IDD_IPADDRESS,
    "设置网络打印机",
    0,
    0,
    200,
    80,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    0,
    "宋体",
    9,
    {LText(-1, "请输入网络打印机IP地址：", 10, 10, 180, 12),
     Control(IDC_IPADDRESS, "", "SysIPAddress32", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 28, 120, 14),
     vmk::ui::DefPushButton(IDOK, "确定", 40, 55, 50, 14),
     vmk::ui::PushButton(IDCANCEL, "取消", 110, 55, 50, 14)}});

// The converted text is appended only for a nonzero flag. Flip's calls therefore list just the
// checked drivers, always in the order local print, net print, local scan, net scan.
void AppendDescription(std::string* text, int nFlag, const char* pszUtf8) {
    if (nFlag) *text += SetupAnsi(pszUtf8);
}

// to_string yields only ASCII digits, so widening each char to char16_t keeps the same digits. For
// example, 1797 becomes u"1797".
std::u16string Decimal(DWORD dwCode) {
    const std::string s = std::to_string(dwCode);
    return std::u16string(s.begin(), s.end());
}

} // namespace

// Returns TRUE, which ends the start path, unless the variable holds exactly "1". A missing
// variable makes the call return 0. "10" returns 2. A value too long for the 8-byte buffer returns
// the size it needs. Each of these ends the program.
BOOL SetupStartPathEnds() {
    char szValue[8] = "";
    return !(GetEnvironmentVariableA("VMK731L_SETUP_WIZARD", szValue, sizeof(szValue)) == 1 &&
             szValue[0] == '1');
}

// The sheet.

CInstallSheet::CInstallSheet(LPCSTR pszCaption, CWnd* pParentWnd, UINT iSelectPage)
    : CPropertySheet(pszCaption, pParentWnd, iSelectPage), m_page1(this), m_page2(this), m_page3(this),
      m_page4(this), m_page5(this) {
    // Pages are added in wizard order. The OnWizardNext and OnWizardBack handlers return template
    // IDs, so their jumps go by template rather than by index.
    AddPage(&m_page1);
    AddPage(&m_page2);
    AddPage(&m_page3);
    AddPage(&m_page4);
    AddPage(&m_page5);
}

// The Help button exists only after the base call has created the sheet's buttons, so it is hidden
// afterwards.
BOOL CInstallSheet::OnInitDialog() {
    const BOOL bResult = CPropertySheet::OnInitDialog();
    if (CWnd* pHelp = GetDlgItem(IDHELP)) pHelp->ShowWindow(SW_HIDE);
    return bResult;
}

// Pages turn Cancel off while a check or a run is under way. RestoreButtons turns it back on.
void CInstallSheet::EnableCancel(BOOL bEnable) {
    if (CWnd* pCancel = GetDlgItem(IDCANCEL)) pCancel->EnableWindow(bEnable);
}

// Page 1: the welcome page; its initialisation is the program's start path.

BOOL C1stPage::OnInitDialog() {
    // The base call comes first so the page's controls exist before anything else runs.
    CPropertyPage::OnInitDialog();
    ::GetSystemMenu(m_hWnd, FALSE);
    // The port is recorded before the environment check, so it is recorded even when the process
    // then exits.
    RecordPortInUse();
    if (SetupStartPathEnds()) ExitProcess(0);
    return TRUE;
}

BOOL C1stPage::OnSetActive() {
    // The welcome page has no Back button, only Next.
    m_pSheet->SetWizardButtons(PSWIZB_NEXT);
    return CPropertyPage::OnSetActive();
}

// Starts the spooler before querying the printers. Exactly one installed printer leads to the
// add/remove page, with the mode left as it stands. Both installed skips to the drivers page in
// uninstall mode; none installed does so in install mode. For example, local 1 and net 0 sum to 1,
// which leads to IDD_ADD_REMOVE.
LRESULT C1stPage::OnWizardNext() {
    CPrintDriver local(SetupVendorIdText(), SETUP_PRODUCT_ID_TEXT, kLocal.printer.A());
    CPrintDriver net(SetupVendorIdText(), SETUP_PRODUCT_ID_TEXT, kNet.printer.A());
    local.StartServiceAndWait(SPOOLER_SERVICE);
    // An error code from the printer list means nothing is known: not installed.
    m_pSheet->m_nLocalPrinterInstalled = local.IsLocalPrinterInstalled() == 1 ? 1 : 0;
    // Any nonzero answer counts as installed.
    m_pSheet->m_nNetPrinterInstalled = net.IsNetPrinterInstalled() ? 1 : 0;
    const int nInstalled = m_pSheet->m_nLocalPrinterInstalled + m_pSheet->m_nNetPrinterInstalled;
    if (nInstalled == 1) return IDD_ADD_REMOVE;
    // Page 2 is skipped on this path, so the mode has to be fixed here.
    m_pSheet->m_nMode = nInstalled == 2 ? SETUP_MODE_UNINSTALL : SETUP_MODE_INSTALL;
    return IDD_DRIVERS;
}

// Page 2: add or remove.

BEGIN_MESSAGE_MAP(C2ndPage, CPropertyPage)
ON_BN_CLICKED(IDC_ADD, &C2ndPage::OnAdd)
ON_BN_CLICKED(IDC_REMOVE, &C2ndPage::OnRemove)
END_MESSAGE_MAP()

void C2ndPage::DoDataExchange(CDataExchange* pDX) {
    CPropertyPage::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_DESCRIPTION, m_strDescription);
}

// While the mode is SETUP_MODE_NONE only Back is offered. OnAdd and OnRemove add Next once a
// choice is made.
BOOL C2ndPage::OnSetActive() {
    m_pSheet->SetWizardButtons(m_pSheet->m_nMode == SETUP_MODE_NONE ? PSWIZB_BACK
                                                                    : PSWIZB_BACK | PSWIZB_NEXT);
    return CPropertyPage::OnSetActive();
}

// Sets the mode the drivers page reads. UpdateData(FALSE) then pushes the description to its
// static control.
void C2ndPage::OnAdd() {
    m_pSheet->m_nMode = SETUP_MODE_INSTALL;
    m_strDescription = SetupAnsi("添加驱动。\n\n");
    UpdateData(FALSE);
    m_pSheet->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
}

// Same as OnAdd, but for removal. C3rdPage then enables only the boxes of installed drivers.
void C2ndPage::OnRemove() {
    m_pSheet->m_nMode = SETUP_MODE_UNINSTALL;
    m_strDescription = SetupAnsi("卸载驱动。\n\n");
    UpdateData(FALSE);
    m_pSheet->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
}

// Page 3: which drivers.

BEGIN_MESSAGE_MAP(C3rdPage, CPropertyPage)
ON_BN_CLICKED(IDC_LOCAL_PRINT, &C3rdPage::OnLocalPrint)
ON_BN_CLICKED(IDC_NET_PRINT, &C3rdPage::OnNetPrint)
ON_BN_CLICKED(IDC_LOCAL_SCAN, &C3rdPage::OnLocalScan)
ON_BN_CLICKED(IDC_NET_SCAN, &C3rdPage::OnNetScan)
END_MESSAGE_MAP()

void C3rdPage::DoDataExchange(CDataExchange* pDX) {
    CPropertyPage::DoDataExchange(pDX);
    DDX_Check(pDX, IDC_LOCAL_PRINT, m_nLocalPrint);
    DDX_Check(pDX, IDC_NET_PRINT, m_nNetPrint);
    DDX_Check(pDX, IDC_LOCAL_SCAN, m_nLocalScan);
    DDX_Check(pDX, IDC_NET_SCAN, m_nNetScan);
    DDX_Text(pDX, IDC_DESCRIPTION, m_strDescription);
}

// Back, Next and Cancel are restored first, whatever the previous page or a refused Next left
// behind.
BOOL C3rdPage::OnSetActive() {
    RestoreButtons();
    const int ids[] = {IDC_LOCAL_PRINT, IDC_NET_PRINT, IDC_LOCAL_SCAN, IDC_NET_SCAN};
    const int installed[] = {m_pSheet->m_nLocalPrinterInstalled, m_pSheet->m_nNetPrinterInstalled,
                             m_pSheet->m_nLocalScanInstalled, m_pSheet->m_nNetScanInstalled};
    const char* const installTexts[] = {"安装本地打印驱动", "安装网络打印驱动", "安装本地扫描驱动",
                                        "安装网络扫描驱动"};
    const char* const removeTexts[] = {"卸载本地打印驱动", "卸载网络打印驱动", "卸载本地扫描驱动",
                                       "卸载网络扫描驱动"};
    const BOOL bResult = CPropertyPage::OnSetActive();
    ::SetDlgItemTextA(m_hWnd, IDC_DRIVERS_STATUS, "");
    const BOOL bRemove = m_pSheet->m_nMode == SETUP_MODE_UNINSTALL;
    for (int i = 0; i < 4; i++) {
        CWnd* pBox = GetDlgItem(ids[i]);
        if (!pBox) continue;
        pBox->SetWindowText(SetupAnsi(bRemove ? removeTexts[i] : installTexts[i]).c_str());
        BOOL bEnable = TRUE;
        // In install mode a box is enabled only for a driver not yet installed; in uninstall mode
        // only for an installed one. For example, installing with the local printer present greys
        // out the local print box.
        if (m_pSheet->m_nMode == SETUP_MODE_INSTALL) bEnable = !installed[i];
        if (bRemove) bEnable = installed[i];
        pBox->EnableWindow(bEnable);
    }
    return bResult;
}

void C3rdPage::RestoreButtons() {
    m_pSheet->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    m_pSheet->EnableCancel(TRUE);
}

// The handler toggles its own flag to match the auto checkbox. It then rebuilds the description
// from all four flags, and UpdateData(FALSE) writes flags and text back to the controls.
void C3rdPage::Flip(int* pnFlag) {
    *pnFlag = !*pnFlag;
    m_strDescription.clear();
    AppendDescription(&m_strDescription, m_nLocalPrint, "本地打印驱动提供本地打印支持。\n\n");
    AppendDescription(&m_strDescription, m_nNetPrint, "网络打印驱动提供网络打印支持。\n\n");
    AppendDescription(&m_strDescription, m_nLocalScan, "本地扫描驱动提供本地扫描支持。\n\n");
    AppendDescription(&m_strDescription, m_nNetScan, "网络扫描驱动提供网络扫描支持。\n\n");
    UpdateData(FALSE);
}

void C3rdPage::OnLocalPrint() {
    Flip(&m_nLocalPrint);
}
void C3rdPage::OnNetPrint() {
    Flip(&m_nNetPrint);
}
void C3rdPage::OnLocalScan() {
    Flip(&m_nLocalScan);
}
void C3rdPage::OnNetScan() {
    Flip(&m_nNetScan);
}

// Goes back the way the welcome page came. With exactly one printer installed, that route passed
// through the add/remove page.
LRESULT C3rdPage::OnWizardBack() {
    const int nInstalled = m_pSheet->m_nLocalPrinterInstalled + m_pSheet->m_nNetPrinterInstalled;
    return nInstalled == 1 ? IDD_ADD_REMOVE : IDD_WELCOME;
}

// Buttons and Cancel stay off during the checks. Each refusal calls RestoreButtons and returns -1,
// which keeps the wizard on this page.
LRESULT C3rdPage::OnWizardNext() {
    m_pSheet->SetWizardButtons(0);
    m_pSheet->EnableCancel(FALSE);
    // Only the two print boxes count, so scan flags alone do not pass.
    if (!m_nLocalPrint && !m_nNetPrint) {
        ::MessageBoxW(m_hWnd, u"未选择任何操作！请选择安装/卸载本地打印驱动选项", u"VMK731LSetup",
                      MB_OK | MB_ICONWARNING);
        RestoreButtons(); // the page stays: so do its ways on
        return -1;
    }
    // Only installing the local printer needs the companion USB device to be present beforehand.
    if (m_pSheet->m_nMode == SETUP_MODE_INSTALL && m_nLocalPrint) {
        CScanDriver scanner(SetupVendorIdText(), SETUP_PRODUCT_ID_TEXT, kLocal.printer.A());
        if (!scanner.FindCompanionDevice()) {
            ::SetDlgItemTextW(m_hWnd, IDC_DRIVERS_STATUS, u"正在更新硬件信息!");
            DEVINST dnRoot = 0;
            // Asks the root device node to re-enumerate, so newly attached hardware can appear. It
            // then makes two WaitPumping calls of 6000 each before looking again.
            if (CM_Locate_DevNodeA(&dnRoot, nullptr, CM_LOCATE_DEVNODE_CANCELREMOVE) == CR_SUCCESS)
                CM_Reenumerate_DevNode(dnRoot, 0);
            scanner.WaitPumping(6000);
            scanner.WaitPumping(6000);
            if (!scanner.FindCompanionDevice()) {
                const std::u16string printer = kLocal.printer.W();
                ::MessageBoxW(m_hWnd,
                              (u"未找到" + printer +
                               u"！请确认打印机通电且USB线正确连接后，重新安装驱动软件，"
                               u"并关闭系统弹出的找到新的硬件向导。")
                                  .c_str(),
                              (printer + u"驱动安装").c_str(), MB_OK | MB_ICONWARNING);
                RestoreButtons();
                return -1;
            }
            ::SetDlgItemTextA(m_hWnd, IDC_DRIVERS_STATUS, "");
        }
    }
    // Moves on to the run page.
    return IDD_PROGRESS;
}

// Page 4: the run.

BEGIN_MESSAGE_MAP(C4thPage, CPropertyPage)
ON_WM_TIMER()
END_MESSAGE_MAP()

BOOL C4thPage::OnInitDialog() {
    // Run starts from a 100 ms timer with id 0 rather than from here, so the page is shown before
    // the long steps begin.
    CPropertyPage::OnInitDialog();
    m_pSheet->SetWizardButtons(0);
    m_pSheet->EnableCancel(FALSE);
    ::SetTimer(m_hWnd, 0, 100, nullptr);
    return TRUE;
}

BOOL C4thPage::OnSetActive() {
    m_pSheet->SetWizardButtons(0);
    m_pSheet->EnableCancel(FALSE);
    return CPropertyPage::OnSetActive();
}

// Other timer ids go to the base class. Timer 0 is killed before Run, so Run happens once.
void C4thPage::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent != 0) {
        CPropertyPage::OnTimer(nIDEvent);
        return;
    }
    ::KillTimer(m_hWnd, 0);
    Run();
}

void C4thPage::Line(int nId, LPCWSTR pszText) {
    ::SetDlgItemTextW(m_hWnd, nId, pszText);
}

void C4thPage::BindInstaller(CDriver* pDriver) {
    pDriver->Bind(::GetDlgItem(m_hWnd, IDC_LINE1), ::GetDlgItem(m_hWnd, IDC_LINE3),
                  ::GetDlgItem(m_hWnd, IDC_LINE4), ::GetDlgItem(m_hWnd, IDC_PROGRESS),
                  m_pSheet->m_szPrintLogFolder);
}

// Every result starts as SETUP_NOT_RUN, so ShowResults prints only the steps that actually ran.
void C4thPage::Run() {
    CPrintDriver net(SetupVendorIdText(), SETUP_PRODUCT_ID_TEXT, kNet.printer.A());
    CPrintDriver local(SetupVendorIdText(), SETUP_PRODUCT_ID_TEXT, kLocal.printer.A());
    CScanDriver scanner(SetupVendorIdText(), SETUP_PRODUCT_ID_TEXT, kLocal.printer.A());
    DWORD dwLocalInstall = SETUP_NOT_RUN;
    DWORD dwNetInstall = SETUP_NOT_RUN;
    DWORD dwLocalUninstall = SETUP_NOT_RUN;
    DWORD dwNetUninstall = SETUP_NOT_RUN;
    const C3rdPage& choice = m_pSheet->m_page3;
    HWND hProgress = ::GetDlgItem(m_hWnd, IDC_PROGRESS);

    if (m_pSheet->m_nMode != SETUP_MODE_UNINSTALL) {
        BOOL bLocalInstalled = FALSE;
        if (choice.m_nLocalPrint) {
            BindInstaller(&scanner);
            // If the device is gone since page 3, the page reports device-not-found, hides the bar
            // and offers only Next.
            if (!scanner.FindCompanionDevice()) {
                ShowResults(SETUP_DEVICE_NOT_FOUND, dwNetInstall, dwLocalUninstall, dwNetUninstall);
                ::ShowWindow(hProgress, SW_HIDE);
                m_pSheet->SetWizardButtons(PSWIZB_NEXT);
                return;
            }
            // Local install runs the companion sequence first, then the printer driver. If either
            // fails, after a second the completed parts are undone: printer driver first, then
            // companion.
            dwLocalInstall = scanner.InstallCompanionSequence(0);
            if (dwLocalInstall != 0) {
                Line(IDC_LINE1, u"本地打印驱动安装失败!");
                Line(IDC_LINE2, u"正在清除驱动痕迹!");
                Sleep(1000);
                scanner.UninstallCompanionSequence(0);
            } else {
                BindInstaller(&local);
                dwLocalInstall = local.InstallDriverSequence(0);
                if (dwLocalInstall != 0) {
                    Line(IDC_LINE1, u"本地打印驱动安装失败!");
                    Line(IDC_LINE2, u"正在清除驱动痕迹!");
                    Sleep(1000);
                    local.UninstallDriverSequence(0);
                    scanner.UninstallCompanionSequence(0);
                }
            }
            bLocalInstalled = dwLocalInstall == 0;
        }
        // Only a local printer that is really there stays the default printer.
        if (choice.m_nLocalPrint && choice.m_nNetPrint && bLocalInstalled) BothDriversSelected = 1;
        ::SendMessageW(hProgress, PBM_SETPOS, 0, 0);
        if (choice.m_nNetPrint) {
            // The address is zeroed before the dialog. OK ends the dialog only with four filled
            // fields, and Cancel ends the process, so after DoModal m_byIp holds an address with
            // four filled fields.
            for (BYTE& b : m_byIp) b = 0;
            CIPAddressDlg dlg(m_byIp);
            dlg.DoModal();
            BindInstaller(&net);
            net.SetPortFromIp(m_byIp[0], m_byIp[1], m_byIp[2], m_byIp[3]);
            // The driver is installed only when adding the IP port returned 0. Otherwise the
            // port's code becomes the network result.
            dwNetInstall = net.AddIpPort();
            if (dwNetInstall == 0) dwNetInstall = net.InstallDriverSequence(1);
        }
        ::SendMessageW(hProgress, PBM_SETPOS, 0, 0);
    } else {
        // Local removal takes the printer driver first, then the companion sequence, and the
        // second step runs only if the first returned 0.
        if (choice.m_nLocalPrint) {
            BindInstaller(&local);
            dwLocalUninstall = local.UninstallDriverSequence(0);
            if (dwLocalUninstall == 0) {
                BindInstaller(&scanner);
                dwLocalUninstall = scanner.UninstallCompanionSequence(0);
            }
        }
        ::SendMessageW(hProgress, PBM_SETPOS, 0, 0);
        if (choice.m_nNetPrint) {
            BindInstaller(&net);
            net.SetPortFromIp(m_byIp[0], m_byIp[1], m_byIp[2], m_byIp[3]);
            dwNetUninstall = net.UninstallDriverSequence(1);
        }
        ::SendMessageW(hProgress, PBM_SETPOS, 0, 0);
    }
    ::ShowWindow(hProgress, SW_HIDE);
    // Results are written after the bar is hidden, and then only Next leads on to the finish page.
    ShowResults(dwLocalInstall, dwNetInstall, dwLocalUninstall, dwNetUninstall);
    m_pSheet->SetWizardButtons(PSWIZB_NEXT);
}

void C4thPage::ShowResults(DWORD dwLocalInstall, DWORD dwNetInstall, DWORD dwLocalUninstall,
                           DWORD dwNetUninstall) {
    // The local results use lines 1 to 4, the network ones lines 3 and 4; a
    // network result always sets line 4, so no earlier error number stands
    // under it.
    const auto localFailed = [this](LPCWSTR pszHead, DWORD dwCode) {
        Line(IDC_LINE1, pszHead);
        Line(IDC_LINE2, u"");
        Line(IDC_LINE3, u"错误代码：");
        Line(IDC_LINE4, Decimal(dwCode).c_str());
    };
    const auto net = [this](LPCWSTR pszLine3, const std::u16string& line4) {
        Line(IDC_LINE3, pszLine3);
        Line(IDC_LINE4, line4.c_str());
    };
    // The unsupported-OS code is tested before success, so it gets its own line instead of an
    // error number.
    if (dwLocalInstall == SETUP_UNSUPPORTED_OS) {
        Line(IDC_LINE1, u"本地打印驱动仅支持Windows XP操作系统!");
    } else if (dwLocalInstall == 0) {
        Line(IDC_LINE1, u"本地打印驱动安装成功!");
    } else if (dwLocalInstall == SETUP_DEVICE_NOT_FOUND) {
        Line(IDC_LINE1, u"本地打印驱动安装失败!");
        Line(IDC_LINE2, u"找不到指定设备!");
        Line(IDC_LINE3, u"请确认打印机通电且USB线正确连接后，重新安装驱动软件，");
        Line(IDC_LINE4, u"并关闭系统弹出的找到新的硬件向导。");
    } else if (dwLocalInstall != SETUP_NOT_RUN) {
        localFailed(u"本地打印驱动安装失败!", dwLocalInstall);
    }
    if (dwNetInstall == SETUP_UNSUPPORTED_OS)
        net(u"网络打印驱动仅支持Windows XP操作系统!", u"");
    else if (dwNetInstall == 0)
        net(u"网络打印驱动安装成功!", u"");
    else if (dwNetInstall != SETUP_NOT_RUN)
        net(u"网络打印驱动安装失败!", u"错误代码:" + Decimal(dwNetInstall));
    // Uninstall results are written after install results. In one run only one of the two groups
    // is set.
    if (dwLocalUninstall == 0)
        Line(IDC_LINE1, u"本地打印驱动卸载成功!");
    else if (dwLocalUninstall != SETUP_NOT_RUN)
        localFailed(u"本地打印驱动卸载失败!", dwLocalUninstall);
    if (dwNetUninstall == 0)
        net(u"网络打印驱动卸载成功!", u"");
    else if (dwNetUninstall == ERROR_PRINTER_DRIVER_IN_USE)
        net(u"网络打印驱动卸载失败!", u"打印机驱动正在使用中，无法彻底删除！");
    else if (dwNetUninstall != SETUP_NOT_RUN)
        net(u"网络打印驱动卸载失败!", u"错误代码:" + Decimal(dwNetUninstall));
}

// Page 5: finish.

void C5thPage::DoDataExchange(CDataExchange* pDX) {
    // The box is set checked on every data exchange, the first being at page initialisation, so
    // restarting is the default.
    CPropertyPage::DoDataExchange(pDX);
    CheckDlgButton(IDC_RESTART, BST_CHECKED);
}

// Finish is the only button, and Cancel is hidden once the run is done.
BOOL C5thPage::OnSetActive() {
    m_pSheet->SetWizardButtons(PSWIZB_FINISH);
    if (CWnd* pCancel = m_pSheet->GetDlgItem(IDCANCEL)) pCancel->ShowWindow(SW_HIDE);
    return CPropertyPage::OnSetActive();
}

// With the box cleared, the wizard finishes without a restart.
BOOL C5thPage::OnWizardFinish() {
    if (IsDlgButtonChecked(IDC_RESTART) != BST_CHECKED) return CPropertyPage::OnWizardFinish();
    // Every way that fails stays on the page, so the box can be cleared.
    HANDLE hToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &hToken)) return FALSE;
    TOKEN_PRIVILEGES tkp = {};
    LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &tkp.Privileges[0].Luid);
    tkp.PrivilegeCount = 1;
    tkp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    AdjustTokenPrivileges(hToken, FALSE, &tkp, 0, nullptr, nullptr);
    // AdjustTokenPrivileges can report success without granting the privilege. The last error
    // (ERROR_NOT_ALL_ASSIGNED) tells the two apart, so it is read before CloseHandle can change
    // it.
    const DWORD dwError = GetLastError();
    CloseHandle(hToken);
    if (dwError != ERROR_SUCCESS) return FALSE;
    // EWX_FORCE ends running programs without asking them.
    if (!ExitWindowsEx(EWX_REBOOT | EWX_FORCE, SHTDN_REASON_MAJOR_HARDWARE)) return FALSE;
    return CPropertyPage::OnWizardFinish();
}

// The address dialog.

void CIPAddressDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_IPADDRESS, m_IPAddress);
}

void CIPAddressDlg::OnOK() {
    // A blank field reads 0; only an address of four filled fields ends the dialog.
    if (m_IPAddress.GetAddress(m_pbyIp[0], m_pbyIp[1], m_pbyIp[2], m_pbyIp[3]) == 4) {
        EndDialog(IDOK);
        return;
    }
    ::MessageBoxW(m_hWnd, u"IP输入错误，请重新输入！", u"警告", MB_OK | MB_ICONWARNING);
}

// Cancelling the address dialog ends the whole process, so Run never continues with an unset
// address.
void CIPAddressDlg::OnCancel() {
    ExitProcess(0);
}
