// The print-log folder dialog: Browse asks the shell's folder browser for a
// folder and checks it, OK takes only a folder that passed the checks.
#include "get_path_dlg.h"

#include <cstring>

#include "os_code.h"
#include "shared/print_log_folder.h"
#include "shared/variant.h"
#include "ui/resource.h"
#include "win32/windows.h"

namespace {

using namespace vmk::ui;

// "设置打印日志保存路径": the dialog's caption, its text and the browser's title.
#define GETPATH_TITLE "设置打印日志保存路径"
#define GETPATH_TITLE_W u"设置打印日志保存路径"

const ResourceRegistration kDialog3000(DialogTemplate{
    IDD_GETPATH,
    GETPATH_TITLE,
    0,
    0,
    240,
    70,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    0,
    "MS Shell Dlg",
    8,
    {
        LText(-1, GETPATH_TITLE, 7, 7, 226, 10),
        EditText(IDC_PATH, 7, 22, 170, 14, ES_AUTOHSCROLL | ES_READONLY),
        PushButton(IDC_BROWSE, "浏览", 183, 22, 50, 14),
        DefPushButton(IDOK, "确定", 127, 48, 50, 14),
        PushButton(IDCANCEL, "取消", 183, 48, 50, 14),
    }});

// A fixed text in the ANSI code page, for the A functions.
void AnsiText(const char16_t* text, char* out, int cb) {
    if (WideCharToMultiByte(CP_ACP, 0, text, -1, out, cb, nullptr, nullptr) == 0) out[0] = '\0';
}

} // namespace

BEGIN_MESSAGE_MAP(CGetPath, CDialog)
ON_BN_CLICKED(IDC_BROWSE, &CGetPath::OnBrowse)
END_MESSAGE_MAP()

CGetPath::CGetPath(CWnd* pParent)
    : CDialog(IDD_GETPATH, pParent), m_nFolderChosen(0), m_pidlBrowsed(nullptr) {
    m_szFolder[0] = '\0';
}

CGetPath::~CGetPath() {
    if (m_pidlBrowsed) CoTaskMemFree(m_pidlBrowsed);
}

void CGetPath::OnBrowse() {
    const int ids[] = {IDC_BROWSE, IDOK, IDCANCEL};
    for (int id : ids) ::EnableWindow(::GetDlgItem(m_hWnd, id), FALSE);

    char szTitle[64];
    AnsiText(GETPATH_TITLE_W, szTitle, sizeof szTitle);
    BROWSEINFOA bi{};
    bi.hwndOwner = nullptr;
    bi.pidlRoot = nullptr;
    bi.pszDisplayName = m_szFolder;
    bi.lpszTitle = szTitle;
    bi.ulFlags = BIF_NEWDIALOGSTYLE;
    LPITEMIDLIST pidl = SHBrowseForFolderA(&bi);
    if (!pidl) {
        // Cancelled: the folder of an earlier browse still counts.
        SetDlgItemText(IDC_PATH, "");
    } else {
        if (m_pidlBrowsed) CoTaskMemFree(m_pidlBrowsed);
        m_pidlBrowsed = pidl;
        char szSystem[MAX_PATH] = "";
        GetSystemDirectoryA(szSystem, MAX_PATH);
        // A folder whose database path would not fit is as unusable as one
        // without a file-system path.
        if (!SHGetPathFromIDListA(pidl, m_szFolder) || DatabasePathIn(m_szFolder, VMK_PLG_FILE_A).empty()) {
            SetDlgItemText(IDC_PATH, "");
            m_nFolderChosen = 0;
        } else if (IsInSystemFolder(m_szFolder, szSystem)) {
            // Every Windows version keeps other programs out of System32.
            RefuseSystemFolder(m_hWnd, IDC_PATH);
            m_nFolderChosen = 0;
        } else {
            SetDlgItemText(IDC_PATH, m_szFolder);
            m_nFolderChosen = 1;
        }
    }

    for (int id : ids) ::EnableWindow(::GetDlgItem(m_hWnd, id), TRUE);
}

void CGetPath::OnOK() {
    PrintLogFolderOK(*this, m_nFolderChosen);
}

void CGetPath::OnCancel() {
    EndDialog(IDCANCEL);
}
