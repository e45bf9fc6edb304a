// The registration tool's window: the sheet CALLControlsSheet with its one
// page CSettings (dialog 129): six rows of a step combo and an "执行" button,
// the status text, and the twelve state bytes read from the printer when the
// page opens.
#pragma once

#include "ui/afxwin.h"

#include "margin_offsets.h"
#include "quil_usb.h"

#define IDI_PLANEALIGN 128
#define IDD_SETTINGS 129
#define IDC_STATUS_TEXT 1014
#define IDC_MARGIN_GROUP 1023
#define MARGIN_STATE_SIZE 12

class CSettings : public CPropertyPage {
public:
    CSettings();
    BOOL OnInitDialog() override;
    // The "执行" button of row nRow (an index of MarginRows): the row's combo
    // step applied to its state, the combo back to "+0.0", the new offset sent.
    void ApplyMarginOffset(int nRow);

    void OnApplyA4Top() { ApplyMarginOffset(0); }
    void OnApplyA4Left() { ApplyMarginOffset(1); }
    void OnApplyB5Top() { ApplyMarginOffset(2); }
    void OnApplyB5Left() { ApplyMarginOffset(3); }
    void OnApply16KTop() { ApplyMarginOffset(4); }
    void OnApply16KLeft() { ApplyMarginOffset(5); }

    CComboBox* m_pCombo[MARGIN_ROW_COUNT]; // by row of MarginRows
    CWnd* m_pStatus;
    // Per paper in the order 16K, B5, A4: top coarse, left coarse, top fine, left fine.
    BYTE m_bState[MARGIN_STATE_SIZE];
    CQuilUsb m_usb;

protected:
    DECLARE_MESSAGE_MAP()
};

class CALLControlsSheet : public CPropertySheet {
public:
    explicit CALLControlsSheet(LPCSTR pszCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
    BOOL OnInitDialog() override;

    CSettings m_settings;
    HICON m_hIcon;
};
