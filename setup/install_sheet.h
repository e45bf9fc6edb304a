// The install and uninstall wizard: the sheet CInstallSheet with its five
// pages (welcome and detection, add or remove, which drivers, the run with
// its progress and result lines, finish and restart) and the address dialog.
#pragma once

#include <string>

#include "driver.h"
#include "ui/afxwin.h"

// Dialog resources and controls.
#define IDD_WELCOME 106
#define IDD_ADD_REMOVE 107
#define IDD_DRIVERS 108
#define IDD_PROGRESS 110
#define IDD_FINISH 111
#define IDD_IPADDRESS 135
#define IDD_GETPATH 136
#define IDC_WELCOME_PICTURE 131
#define IDC_SIDE_PICTURE 132
#define IDC_FINISH_PICTURE 133
#define IDC_PROGRESS_PICTURE 134
#define IDC_DESCRIPTION 1003
#define IDC_PROGRESS 1004
#define IDC_LINE3 1015
#define IDC_LINE4 1016
#define IDC_ADD 1023
#define IDC_REMOVE 1024
#define IDC_LOCAL_PRINT 1025
#define IDC_NET_PRINT 1026
#define IDC_LOCAL_SCAN 1027
#define IDC_NET_SCAN 1028
#define IDC_LINE1 1029
#define IDC_LINE2 1030
#define IDC_IPADDRESS 1031
#define IDC_RESTART 1034
#define IDC_DRIVERS_STATUS 1035
#define IDC_BROWSE 1038
#define IDC_FOLDER 1039

#define SETUP_MODE_NONE 0
#define SETUP_MODE_INSTALL 1
#define SETUP_MODE_UNINSTALL 2

class CInstallSheet;

class C1stPage : public CPropertyPage {
public:
    explicit C1stPage(CInstallSheet* pSheet) : CPropertyPage(IDD_WELCOME), m_pSheet(pSheet) {}
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    LRESULT OnWizardNext() override;

private:
    CInstallSheet* m_pSheet;
};

class C2ndPage : public CPropertyPage {
public:
    explicit C2ndPage(CInstallSheet* pSheet) : CPropertyPage(IDD_ADD_REMOVE), m_pSheet(pSheet) {}
    BOOL OnSetActive() override;
    void OnAdd();
    void OnRemove();
    std::string m_strDescription; // ANSI

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    DECLARE_MESSAGE_MAP()

private:
    CInstallSheet* m_pSheet;
};

class C3rdPage : public CPropertyPage {
public:
    explicit C3rdPage(CInstallSheet* pSheet) : CPropertyPage(IDD_DRIVERS), m_pSheet(pSheet) {}
    BOOL OnSetActive() override;
    LRESULT OnWizardBack() override;
    LRESULT OnWizardNext() override;
    void OnLocalPrint();
    void OnNetPrint();
    void OnLocalScan();
    void OnNetScan();

    int m_nLocalPrint = 0;
    int m_nNetPrint = 0;
    int m_nLocalScan = 0;
    int m_nNetScan = 0;
    std::string m_strDescription; // ANSI

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    DECLARE_MESSAGE_MAP()

private:
    void Flip(int* pnFlag);
    // Back and Next, and the sheet's Cancel, as they were before Next.
    void RestoreButtons();
    CInstallSheet* m_pSheet;
};

class C4thPage : public CPropertyPage {
public:
    explicit C4thPage(CInstallSheet* pSheet) : CPropertyPage(IDD_PROGRESS), m_pSheet(pSheet) {}
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    void OnTimer(UINT_PTR nIDEvent);
    // The one pass of installs or uninstalls that page 4 runs.
    void Run();
    // The result lines of a run (SETUP_NOT_RUN: nothing written for it).
    void ShowResults(DWORD dwLocalInstall, DWORD dwNetInstall, DWORD dwLocalUninstall, DWORD dwNetUninstall);

    BYTE m_byIp[4] = {0, 0, 0, 0}; // the network printer's address, first octet first

protected:
    DECLARE_MESSAGE_MAP()

private:
    void Line(int nId, LPCWSTR pszText);
    void BindInstaller(CDriver* pDriver);
    CInstallSheet* m_pSheet;
};

class C5thPage : public CPropertyPage {
public:
    explicit C5thPage(CInstallSheet* pSheet) : CPropertyPage(IDD_FINISH), m_pSheet(pSheet) {}
    BOOL OnSetActive() override;
    BOOL OnWizardFinish() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;

private:
    CInstallSheet* m_pSheet;
};

class CInstallSheet : public CPropertySheet {
public:
    CInstallSheet(LPCSTR pszCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
    BOOL OnInitDialog() override;
    void EnableCancel(BOOL bEnable);

    int m_nNetScanInstalled = 0;
    int m_nLocalScanInstalled = 0;
    int m_nNetPrinterInstalled = 0;
    int m_nLocalPrinterInstalled = 0;
    C1stPage m_page1;
    C2ndPage m_page2;
    C3rdPage m_page3;
    C4thPage m_page4;
    C5thPage m_page5;
    int m_nMode = SETUP_MODE_NONE;
    char m_szPrintLogFolder[MAX_PATH] = "";
};

// The address dialog (135): on OK the four fields go into pbyIp, first octet first.
class CIPAddressDlg : public CDialog {
public:
    explicit CIPAddressDlg(BYTE* pbyIp) : CDialog(IDD_IPADDRESS), m_pbyIp(pbyIp) {}
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
    void OnCancel() override;

    CIPAddressCtrl m_IPAddress; // control 1031

private:
    BYTE* m_pbyIp;
};

// Whether the start path ends after the port record, as it does for the user.
// Tests and the README's walk set VMK731L_SETUP_WIZARD=1 to go on into the wizard.
BOOL SetupStartPathEnds();
