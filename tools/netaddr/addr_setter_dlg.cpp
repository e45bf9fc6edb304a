// The address tool's dialogs: the search that reads the printer's address,
// mask, gateway and MAC and compares the address with the network driver's,
// the save that sends the new values, and the About box.
#include "addr_setter_dlg.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "shared/ansi_text.h"
#include "shared/winini_names.h"
#include "ui/commctrl.h"
#include "win32/windows.h"
#include "ui/resource.h"

#include "channel_record.h"

namespace {

// The dialogs' texts name the network printer (UTF-8).
std::string NetPrinterText(const char* pszAfter, const char* pszBefore = "") {
    // The printer's name goes between pszBefore and pszAfter.
    return std::string(pszBefore) + ServiceNetBuild.printer.A() + pszAfter;
}

using namespace vmk::ui;

constexpr DWORD kIpField = WS_CHILD | WS_VISIBLE | WS_TABSTOP;

// Template for the About box, registered when the program starts; CAboutDlg opens it by
// IDD_ABOUTBOX.
const ResourceRegistration kDialog100(DialogTemplate{
    IDD_ABOUTBOX,
    NetPrinterText("网络参数设置", "关于 "),
    0,
    0,
    235,
    55,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    0,
    "宋体",
    9,
    {Icon(-1, IDI_ADDR_SETTER, 11, 17), LText(-1, NetPrinterText("参数设置，1.0.1"), 40, 10, 119, 8),
     DefPushButton(IDOK, "确定", 178, 7, 50, 14, WS_GROUP)}});

// The hidden OK button sits at the same spot as Close, and the local-IP query button is hidden
// too. The three address fields are created enabled, and OnInitDialog disables them.
const ResourceRegistration kDialog102(DialogTemplate{
    IDD_ADDR_SETTER,
    NetPrinterText("参数设置(VMK731L)"),
    0,
    0,
    300,
    215,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_SETFONT,
    0,
    "宋体",
    9,
    {
        DefPushButton(IDOK, "确定", 240, 195, 50, 14).Without(WS_VISIBLE),
        PushButton(IDCANCEL, "关闭", 240, 195, 50, 14),
        GroupBox(-1, "查找设备", 7, 7, 286, 125),
        PushButton(IDC_FIND_DEVICE, "查找设备", 15, 20, 60, 14),
        LText(IDC_STATUS_LINE, NetPrinterText("VMK731L", "欢迎使用"), 85, 23, 200, 10),
        LText(IDC_CURRENT_IP, "当前IP地址：", 15, 42, 130, 10, WS_DISABLED),
        LText(IDC_CURRENT_MASK, "当前子网掩码：", 15, 56, 130, 10, WS_DISABLED),
        LText(IDC_CURRENT_GATEWAY, "当前默认网关：", 15, 70, 130, 10, WS_DISABLED),
        LText(IDC_MAC, "MAC地址：", 15, 84, 130, 10, WS_DISABLED),
        LText(IDC_IP_CAPTION, "IP地址：", 150, 42, 50, 10, WS_DISABLED),
        Control(IDC_NEW_IP, "", "SysIPAddress32", kIpField, 200, 40, 85, 13),
        LText(IDC_MASK_CAPTION, "子网掩码：", 150, 58, 50, 10, WS_DISABLED),
        Control(IDC_NEW_MASK, "", "SysIPAddress32", kIpField, 200, 56, 85, 13),
        LText(IDC_GATEWAY_CAPTION, "默认网关：", 150, 74, 50, 10, WS_DISABLED),
        Control(IDC_NEW_GATEWAY, "", "SysIPAddress32", kIpField, 200, 72, 85, 13),
        PushButton(IDC_SAVE_SETTINGS, "保存网络参数设置", 185, 105, 100, 14, WS_DISABLED),
        GroupBox(-1, "本地驱动IP", 7, 140, 286, 45),
        LText(IDC_DRIVER_IP_CAPTION, "IP地址", 15, 160, 40, 10, WS_DISABLED),
        Control(IDC_DRIVER_IP, "", "SysIPAddress32", kIpField, 60, 158, 85, 13),
        PushButton(IDC_QUERY_LOCAL_IP, "查询本地IP", 185, 157, 100, 14).Without(WS_VISIBLE),
    }});

// What a found printer enables, and every search that fails or save disables.
const int kFoundControls[] = {IDC_MAC,        IDC_CURRENT_IP,   IDC_CURRENT_MASK,    IDC_CURRENT_GATEWAY,
                              IDC_IP_CAPTION, IDC_MASK_CAPTION, IDC_GATEWAY_CAPTION, IDC_NEW_IP,
                              IDC_NEW_MASK,   IDC_NEW_GATEWAY,  IDC_SAVE_SETTINGS};

// The probes are sent without their terminating NUL (sizeof - 1).
const char kCheckIp[] = "CheckIP?";
const char kCheckMac[] = "CheckMAC?";
const char kSetIpKey[] = "SetIP=";
// 6 key bytes + 3 × 4 octets + ';' = 19.
constexpr int kSetIpRecordSize = 19;
// Only bytes 0-11 are read: address, mask and gateway, four octets each.
constexpr int kAddressReplySize = 20;
// The last received byte is overwritten with a NUL.
constexpr int kMacReplySize = 30;
// The MAC reply's text begins after "CurMAC=".
constexpr int kMacTextOffset = 7;

// One exchange of a press: a record searched anew, closed on every path.
class PressChannel {
public:
    // The record is closed by the destructor, so every early return of a press closes it.
    PressChannel() { InitChannelRecord(&m_record); }
    ~PressChannel() { CloseChannelRecord(&m_record); }
    PressChannel(const PressChannel&) = delete;
    PressChannel& operator=(const PressChannel&) = delete;
    // A nonzero result means the printer was found; Send and Receive follow only then.
    int Find() { return FindPrinter(&m_record); }
    int Send(const void* pData, int cbData) {
        return SendToPrinter(&m_record, static_cast<const BYTE*>(pData), cbData);
    }
    int Receive(BYTE* pBuffer, int cbBuffer) { return ReceiveFromPrinter(&m_record, pBuffer, cbBuffer); }
    BOOL Usb() const { return m_record.bUsb; }
    BOOL Connected() const { return m_record.bConnected; }

private:
    ChannelRecord m_record;
};

DWORD MaskBits(const NetOctets& m) {
    return static_cast<DWORD>(m.b[0]) << 24 | static_cast<DWORD>(m.b[1]) << 16 |
           static_cast<DWORD>(m.b[2]) << 8 | m.b[3];
}

// The four fields of an address control; FALSE when one is blank.
BOOL ReadField(CWnd* pWnd, NetOctets* pOut) {
    auto* pCtrl = static_cast<CIPAddressCtrl*>(pWnd);
    if (pCtrl == nullptr) return FALSE;
    // GetAddress returns how many of the four fields are filled, so one blank field gives FALSE.
    return pCtrl->GetAddress(pOut->b[0], pOut->b[1], pOut->b[2], pOut->b[3]) == 4;
}

} // namespace

BOOL IsContiguousMask(const NetOctets& mask) {
    const DWORD dwHost = ~MaskBits(mask);
    return (dwHost & (dwHost + 1)) == 0;
}

// pRecord must hold 19 bytes, laid out as key at 0-5, address 6-9, mask 10-13, gateway 14-17 and
// ';' at 18, with no NUL.
void BuildSetIpRecord(BYTE* pRecord, const NetOctets& ip, const NetOctets& mask, const NetOctets& gateway) {
    memcpy(pRecord, kSetIpKey, 6);
    memcpy(pRecord + 6, ip.b, 4);
    memcpy(pRecord + 10, mask.b, 4);
    memcpy(pRecord + 14, gateway.b, 4);
    pRecord[18] = ';';
}

BEGIN_MESSAGE_MAP(Caddr_setterDlg, CDialog)
ON_WM_SYSCOMMAND()
ON_WM_QUERYDRAGICON()
ON_BN_CLICKED(IDC_FIND_DEVICE, &Caddr_setterDlg::OnFindDevice)
ON_BN_CLICKED(IDC_SAVE_SETTINGS, &Caddr_setterDlg::OnSaveNetSettings)
ON_BN_CLICKED(IDC_QUERY_LOCAL_IP, &Caddr_setterDlg::OnQueryLocalIp)
END_MESSAGE_MAP()

Caddr_setterDlg::Caddr_setterDlg(CWnd* pParent)
    : CDialog(IDD_ADDR_SETTER, pParent),
      m_hIcon(LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(IDI_ADDR_SETTER))) {}

// The address fields stay disabled until a search finds the printer. The About entry goes on the
// system menu under IDM_ABOUTBOX.
BOOL Caddr_setterDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    for (int nId : {IDC_NEW_IP, IDC_NEW_MASK, IDC_NEW_GATEWAY}) {
        if (CWnd* pWnd = GetDlgItem(nId)) pWnd->EnableWindow(FALSE);
    }
    if (HMENU hMenu = GetSystemMenu(m_hWnd, FALSE)) {
        AppendMenuA(hMenu, MF_SEPARATOR, 0, nullptr);
        AppendMenuA(hMenu, MF_STRING, IDM_ABOUTBOX,
                    AnsiText(NetPrinterText("参数设置(&A)...", "关于 ").c_str()).c_str());
    }
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    return TRUE;
}

void Caddr_setterDlg::OnSysCommand(UINT nID, LPARAM lParam) {
    // The system uses the low four bits of a system command id, so they are masked off before
    // comparing.
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
        return;
    }
    CDialog::OnSysCommand(nID, lParam);
}

HCURSOR Caddr_setterDlg::OnQueryDragIcon() {
    return reinterpret_cast<HCURSOR>(m_hIcon);
}

// Texts are written in UTF-8 and converted to the ANSI code page for the A calls.
void Caddr_setterDlg::SetStatus(const char* pszUtf8) {
    SetDlgItemText(IDC_STATUS_LINE, AnsiText(pszUtf8).c_str());
}

void Caddr_setterDlg::Warn(const char* pszUtf8) {
    MessageBox(AnsiText(pszUtf8).c_str(), "WARNING", MB_OK);
}

// pb must hold four bytes, one for each %d of the format.
void Caddr_setterDlg::ShowOctets(int nId, const char* pszFormatUtf8, const BYTE* pb) {
    char szText[96];
    snprintf(szText, sizeof(szText), AnsiText(pszFormatUtf8).c_str(), pb[0], pb[1], pb[2], pb[3]);
    SetDlgItemText(nId, szText);
}

// Puts the captions back without values.
void Caddr_setterDlg::ResetLabels() {
    SetDlgItemText(IDC_MAC, AnsiText("MAC地址：").c_str());
    SetDlgItemText(IDC_CURRENT_IP, AnsiText("当前IP地址：").c_str());
    SetDlgItemText(IDC_CURRENT_MASK, AnsiText("当前子网掩码：").c_str());
    SetDlgItemText(IDC_CURRENT_GATEWAY, AnsiText("当前默认网关：").c_str());
}

void Caddr_setterDlg::EnableFound(BOOL bEnable) {
    for (int nId : kFoundControls) {
        if (CWnd* pWnd = GetDlgItem(nId)) pWnd->EnableWindow(bEnable);
    }
}

void Caddr_setterDlg::ClearAndDisable() {
    for (int nId : {IDC_NEW_IP, IDC_NEW_MASK, IDC_NEW_GATEWAY}) {
        if (auto* pCtrl = static_cast<CIPAddressCtrl*>(GetDlgItem(nId))) pCtrl->ClearAddress();
    }
    EnableFound(FALSE);
}

// Reads at most 15 characters. The empty default makes a missing key and an empty one look the
// same.
void Caddr_setterDlg::ReadDriverAddress(char* pszAddress) {
    GetProfileStringA(ServiceNetBuild.stmSection.A(), STM_KEY_PRINTPORTINUSE, "", pszAddress, 16);
}

// Reads the driver's address, finds the printer and sends CheckIP?. It then fills the current
// labels and the new fields with address, mask and gateway, warns when the driver's address
// differs, and asks CheckMAC? on a connected channel. Only a full address exchange enables the
// found controls.
void Caddr_setterDlg::OnFindDevice() {
    char szDriver[16];
    ReadDriverAddress(szDriver);
    // The driver's address field is for display only.
    if (CWnd* pWnd = GetDlgItem(IDC_DRIVER_IP)) pWnd->EnableWindow(FALSE);

    PressChannel channel;
    if (!channel.Find()) {
        Warn("未连接打印机设备");
        SetStatus("未连接打印机设备");
        ResetLabels();
        ClearAndDisable();
        return;
    }
    // Zeroed, so octets the reply does not fill show as 0.
    BYTE bAddress[kAddressReplySize] = {};
    // A failed send or an empty reply sets only the status, with no warning box.
    if (!channel.Send(kCheckIp, static_cast<int>(sizeof(kCheckIp) - 1)) ||
        channel.Receive(bAddress, kAddressReplySize) <= 0) {
        SetStatus("通讯错误");
        ResetLabels();
        ClearAndDisable();
        return;
    }
    SetStatus("已连接打印机设备，请设置网络参数");
    ShowOctets(IDC_CURRENT_IP, "当前IP地址：%d.%d.%d.%d", bAddress);
    static_cast<CIPAddressCtrl*>(GetDlgItem(IDC_NEW_IP))
        ->SetAddress(bAddress[0], bAddress[1], bAddress[2], bAddress[3]);

    // The driver's address compared as text, exactly, before the mask and gateway show.
    if (szDriver[0] == '\0') {
        Warn("网络打印驱动未安装！");
    } else {
        SetDlgItemText(IDC_DRIVER_IP, szDriver);
        char szPrinter[16];
        // The same dotted decimal form, e.g. 192.168.1.10. Fifteen characters and the NUL fit 16
        // bytes.
        snprintf(szPrinter, sizeof(szPrinter), "%d.%d.%d.%d", bAddress[0], bAddress[1], bAddress[2],
                 bAddress[3]);
        if (strcmp(szDriver, szPrinter) != 0) Warn("打印机IP与本地驱动IP不匹配，请重新设置打印机网络参数！");
    }
    ShowOctets(IDC_CURRENT_MASK, "当前子网掩码：%d.%d.%d.%d", bAddress + 4);
    static_cast<CIPAddressCtrl*>(GetDlgItem(IDC_NEW_MASK))
        ->SetAddress(bAddress[4], bAddress[5], bAddress[6], bAddress[7]);
    ShowOctets(IDC_CURRENT_GATEWAY, "当前默认网关：%d.%d.%d.%d", bAddress + 8);
    static_cast<CIPAddressCtrl*>(GetDlgItem(IDC_NEW_GATEWAY))
        ->SetAddress(bAddress[8], bAddress[9], bAddress[10], bAddress[11]);

    // CheckMAC? is sent only while the channel still reports itself connected after the address
    // exchange.
    if (channel.Connected() && channel.Send(kCheckMac, static_cast<int>(sizeof(kCheckMac) - 1))) {
        BYTE bMac[kMacReplySize] = {};
        const int n = channel.Receive(bMac, kMacReplySize);
        if (n > 0) {
            // With n = 25, bytes 7 to 23 form the MAC text. With fewer than 8 bytes, the zeroed
            // rest gives an empty MAC.
            bMac[n - 1] = '\0';
            std::string text = AnsiText("MAC地址：");
            text += reinterpret_cast<const char*>(bMac + kMacTextOffset);
            SetDlgItemText(IDC_MAC, text.c_str());
        }
    }
    EnableFound(TRUE);
}

void Caddr_setterDlg::OnSaveNetSettings() {
    // Checked before anything goes out, the search's probe included: a
    // refused value sends nothing and stays in the fields to be mended.
    NetOctets ip{}, mask{}, gateway{};
    // A blank field or a mask with a gap sets only the status. The fields keep their values and
    // the controls stay enabled.
    if (!ReadField(GetDlgItem(IDC_NEW_IP), &ip) || !ReadField(GetDlgItem(IDC_NEW_MASK), &mask) ||
        !ReadField(GetDlgItem(IDC_NEW_GATEWAY), &gateway) || !IsContiguousMask(mask)) {
        SetStatus("网络参数设置失败");
        return;
    }
    PressChannel channel;
    if (!channel.Find()) {
        SetStatus("未连接打印机设备");
        ResetLabels();
        ClearAndDisable();
        return;
    }
    // The values being sent are shown as current before the send's outcome is known, and
    // ResetLabels clears them again on failure.
    ShowOctets(IDC_CURRENT_IP, "当前IP地址：%d.%d.%d.%d", ip.b);
    ShowOctets(IDC_CURRENT_MASK, "当前子网掩码：%d.%d.%d.%d", mask.b);
    ShowOctets(IDC_CURRENT_GATEWAY, "当前默认网关：%d.%d.%d.%d", gateway.b);
    BYTE bRecord[kSetIpRecordSize];
    BuildSetIpRecord(bRecord, ip, mask, gateway);
    const int bSent = channel.Send(bRecord, kSetIpRecordSize);
    // Over TCP a reply is read and dropped; over USB nothing is read.
    if (bSent && !channel.Usb()) {
        // The printer's answer is not looked at.
        BYTE bReply[kAddressReplySize] = {};
        channel.Receive(bReply, kAddressReplySize);
    }
    if (bSent) {
        SetStatus("网络参数设置成功");
    } else {
        SetStatus("网络参数设置失败");
        ResetLabels();
    }
    // The printer must be found again before the next save.
    ClearAndDisable();
}

// Shows the driver's address in its field, or warns when it is empty, then leaves the field
// disabled.
void Caddr_setterDlg::OnQueryLocalIp() {
    char szDriver[16];
    ReadDriverAddress(szDriver);
    if (szDriver[0] == '\0') {
        Warn("网络打印驱动未安装！");
    } else {
        SetDlgItemText(IDC_DRIVER_IP, szDriver);
    }
    if (CWnd* pWnd = GetDlgItem(IDC_DRIVER_IP)) pWnd->EnableWindow(FALSE);
}
