// CGetPath: the dialog in which the user picks the folder of the print-log
// database (dialog 3000).
#pragma once

#include "shell/shlobj.h"
#include "ui/afxwin.h"
#include "resource.h"

class CGetPath : public CDialog {
public:
    enum { IDD = IDD_GETPATH };
    explicit CGetPath(CWnd* pParent = nullptr);
    ~CGetPath() override;

    // The folder of the last successful browse (also the folder browser's
    // display-name buffer); recorded unchanged.
    char m_szFolder[MAX_PATH];
    // 1 when the folder may be used.
    int m_nFolderChosen;
    // The item the folder browser returned last (freed when replaced and
    // with the dialog).
    LPITEMIDLIST m_pidlBrowsed;

protected:
    afx_msg void OnBrowse();
    void OnOK() override;
    void OnCancel() override;
    DECLARE_MESSAGE_MAP()
};
