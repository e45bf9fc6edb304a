// CGetPath: the dialog in which the user picks the print-log database's
// folder before a printer is installed (dialog 136).
#pragma once

#include "shell/shlobj.h"
#include "ui/afxwin.h"

class CGetPath : public CDialog {
public:
    CGetPath();
    ~CGetPath() override;

    // The item the folder browser returned last (freed when replaced and with the dialog).
    LPITEMIDLIST m_pidlBrowsed = nullptr;
    // The chosen folder, also the browser's display-name buffer; lower case on Vista and 7.
    char m_szFolder[MAX_PATH];
    BYTE m_byOsCode = 0;
    // 1 when the folder may be used.
    int m_nFolderChosen = 0;
    // Set before the dialog is shown: 1 for the network printer, 0 for the local one.
    BYTE m_byNetwork = 0;

    BOOL OnInitDialog() override;
    afx_msg void OnBrowse();
    void OnOK() override;
    void OnCancel() override;
    DECLARE_MESSAGE_MAP()
};
