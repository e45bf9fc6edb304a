// The address tool's windows: the main dialog Caddr_setterDlg (102) with its
// search and save buttons, and the About box CAboutDlg (100).
#pragma once

#include "ui/afxwin.h"

#define IDD_ABOUTBOX 100
#define IDD_ADDR_SETTER 102
#define IDI_ADDR_SETTER 129
#define IDM_ABOUTBOX 0x0010
#define IDC_FIND_DEVICE 1000
#define IDC_SAVE_SETTINGS 1001
#define IDC_NEW_IP 1003
#define IDC_NEW_MASK 1004
#define IDC_NEW_GATEWAY 1005
#define IDC_IP_CAPTION 1007
#define IDC_MASK_CAPTION 1008
#define IDC_GATEWAY_CAPTION 1009
#define IDC_STATUS_LINE 1010
#define IDC_CURRENT_IP 1012
#define IDC_CURRENT_MASK 1013
#define IDC_CURRENT_GATEWAY 1014
#define IDC_QUERY_LOCAL_IP 1015
#define IDC_DRIVER_IP 1016
#define IDC_DRIVER_IP_CAPTION 1017
#define IDC_MAC 1018

// Four octets, first octet first.
struct NetOctets {
    BYTE b[4];
};
// A mask is ones from the top and then zeros.
BOOL IsContiguousMask(const NetOctets& mask);
// The 19-byte set record "SetIP=", address, mask, gateway (raw bytes), ";".
void BuildSetIpRecord(BYTE* pRecord, const NetOctets& ip, const NetOctets& mask, const NetOctets& gateway);

class CAboutDlg : public CDialog {
public:
    CAboutDlg() : CDialog(IDD_ABOUTBOX) {}
};

class Caddr_setterDlg : public CDialog {
public:
    explicit Caddr_setterDlg(CWnd* pParent = nullptr);
    BOOL OnInitDialog() override;

    void OnFindDevice();
    void OnSaveNetSettings();
    void OnQueryLocalIp();
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg HCURSOR OnQueryDragIcon();

    HICON m_hIcon;

protected:
    DECLARE_MESSAGE_MAP()

private:
    void SetStatus(const char* pszUtf8);
    void Warn(const char* pszUtf8);
    void ShowOctets(int nId, const char* pszFormatUtf8, const BYTE* pb);
    void ResetLabels();
    // The fields emptied and every control of a found printer disabled.
    void ClearAndDisable();
    void EnableFound(BOOL bEnable);
    // PrintPortInUse of the network monitor section in win.ini, empty when
    // missing, into 16 characters.
    void ReadDriverAddress(char* pszAddress);
};
