// The registration tool's sheet and page: dialog 129, the offsets read when
// the page opens, and the step each "执行" button applies and sends.
#include "settings_page.h"

#include <cstdio>

#include "shared/ansi_text.h"
#include "ui/resource.h"

namespace {

using namespace vmk::ui;

constexpr DWORD kPageStyle = WS_CHILD | WS_CAPTION | WS_DISABLED | DS_SETFONT;
constexpr DWORD kStepList = CBS_DROPDOWNLIST | WS_VSCROLL;

// One row of the group: label, step combo, button, 20 units apart.
void AddRow(std::vector<ControlTemplate>* controls, const MarginRow& row, int y) {
    controls->push_back(LText(-1, row.pszLabel, 20, y + 2, 90, 10));
    controls->push_back(ComboBox(row.nComboId, 115, y, 50, 80, kStepList));
    controls->push_back(PushButton(row.nButtonId, "执行", 175, y, 40, 14));
}

DialogTemplate Dialog129() {
    DialogTemplate d{IDD_SETTINGS, "打印机设置", 0, 0, 240, 185, kPageStyle, 0, "宋体", 9, {}};
    d.controls.push_back(GroupBox(IDC_MARGIN_GROUP, "边距微调", 7, 7, 226, 135));
    for (int i = 0; i < MARGIN_ROW_COUNT; i++) AddRow(&d.controls, MarginRows[i], 22 + 20 * i);
    d.controls.push_back(LText(-1, "状  态：", 15, 155, 40, 10));
    d.controls.push_back(LText(IDC_STATUS_TEXT, "", 60, 155, 160, 10));
    return d;
}

const ResourceRegistration kDialog129(Dialog129());

} // namespace

BEGIN_MESSAGE_MAP(CSettings, CPropertyPage)
ON_BN_CLICKED(1003, &CSettings::OnApplyA4Top)
ON_BN_CLICKED(1021, &CSettings::OnApplyA4Left)
ON_BN_CLICKED(1006, &CSettings::OnApplyB5Top)
ON_BN_CLICKED(1022, &CSettings::OnApplyB5Left)
ON_BN_CLICKED(1008, &CSettings::OnApply16KTop)
ON_BN_CLICKED(1025, &CSettings::OnApply16KLeft)
END_MESSAGE_MAP()

CSettings::CSettings() : CPropertyPage(IDD_SETTINGS), m_pCombo{}, m_pStatus(nullptr) {
    // No help: the sheet shows no Help button.
    m_psp.dwFlags &= ~PSP_HASHELP;
    // Offset 0 in every row until a reply is decoded.
    for (int i = 0; i < MARGIN_ROW_COUNT; i++) {
        m_bState[MarginRows[i].nStateIndex] = COARSE_ZERO;
        m_bState[MarginRows[i].nStateIndex + 2] = FINE_ZERO;
    }
}

BOOL CSettings::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    for (int i = 0; i < MARGIN_ROW_COUNT; i++) {
        m_pCombo[i] = static_cast<CComboBox*>(GetDlgItem(MarginRows[i].nComboId));
        if (m_pCombo[i] == nullptr) continue;
        for (const char* pszStep : MarginSteps) m_pCombo[i]->AddString(pszStep);
        m_pCombo[i]->SetCurSel(STEP_ZERO);
    }
    m_pStatus = GetDlgItem(IDC_STATUS_TEXT);
    if (!m_usb.OpenDevice()) {
        SetDlgItemText(IDC_STATUS_TEXT, AnsiText("未连接").c_str());
        return TRUE;
    }
    SetDlgItemText(IDC_STATUS_TEXT, AnsiText("已连接").c_str());
    // No answer: every row stays at offset 0.
    if (m_usb.SendAndReceive("monitor?")) {
        for (const MarginRow& row : MarginRows) {
            m_bState[row.nStateIndex] = GetClipCoarse(m_usb, row.pszReplyKey);
            m_bState[row.nStateIndex + 2] = GetClipFine(m_usb, row.pszReplyKey);
        }
    }
    return TRUE;
}

void CSettings::ApplyMarginOffset(int nRow) {
    if (nRow < 0 || nRow >= MARGIN_ROW_COUNT || m_pCombo[nRow] == nullptr) return;
    const MarginRow& row = MarginRows[nRow];
    int nStep = m_pCombo[nRow]->GetCurSel();
    if (nStep < 0 || nStep >= STEP_COUNT) nStep = STEP_ZERO;
    const int nOffset = ApplyMarginStep(&m_bState[row.nStateIndex], &m_bState[row.nStateIndex + 2], nStep);
    char szCommand[64];
    FormatMarginOffsetCommand(szCommand, sizeof(szCommand), row.pszCommandKey, nOffset);
    m_pCombo[nRow]->SetCurSel(STEP_ZERO);
    // Whether the printer took it is not looked at: the state keeps its new value.
    m_usb.SendAndReceive(szCommand);
}

CALLControlsSheet::CALLControlsSheet(LPCSTR pszCaption, CWnd* pParentWnd, UINT iSelectPage)
    : CPropertySheet(pszCaption, pParentWnd, iSelectPage),
      m_hIcon(LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(IDI_PLANEALIGN))) {
    m_psh.dwFlags = (m_psh.dwFlags | PSH_NOAPPLYNOW) & ~PSH_HASHELP;
    AddPage(&m_settings);
}

BOOL CALLControlsSheet::OnInitDialog() {
    const BOOL bResult = CPropertySheet::OnInitDialog();
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    return bResult;
}
