// The print-log folder choice of the install sequences: the folder dialog
// (136), whose Browse asks the shell's folder browser and checks the folder,
// whose OK takes only a checked folder and whose Cancel ends the program.
#include "get_path.h"

#include <cstdio>

#include "driver.h"
#include "install_sheet.h"
#include "os_code.h"
#include "shared/ansi_case.h"
#include "shared/print_log_folder.h"
#include "ui/resource.h"

namespace {

const vmk::ui::ResourceRegistration kDialog136(vmk::ui::DialogTemplate{
    IDD_GETPATH,
    "设置打印日志保存目录",
    0,
    0,
    240,
    70,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    0,
    "MS Shell Dlg",
    8,
    {vmk::ui::LText(-1, "设置打印日志保存目录", 7, 7, 226, 10),
     vmk::ui::EditText(IDC_FOLDER, 7, 22, 170, 14, ES_AUTOHSCROLL | ES_READONLY),
     vmk::ui::PushButton(IDC_BROWSE, "浏览", 183, 22, 50, 14),
     vmk::ui::DefPushButton(IDOK, "确定", 127, 48, 50, 14),
     vmk::ui::PushButton(IDCANCEL, "取消", 183, 48, 50, 14)}});

// The caption and the browser's title (UTF-8).
const char* Title(BYTE byNetwork) {
    return byNetwork ? "设置网络打印日志保存路径" : "设置本地打印日志保存路径";
}

} // namespace

BEGIN_MESSAGE_MAP(CGetPath, CDialog)
ON_BN_CLICKED(IDC_BROWSE, &CGetPath::OnBrowse)
END_MESSAGE_MAP()

CGetPath::CGetPath() : CDialog(IDD_GETPATH) {
    m_szFolder[0] = '\0';
}

CGetPath::~CGetPath() {
    if (m_pidlBrowsed) CoTaskMemFree(m_pidlBrowsed);
}

BOOL CGetPath::OnInitDialog() {
    ::SetWindowTextA(m_hWnd, SetupAnsi(Title(m_byNetwork)).c_str());
    ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), FALSE);
    return TRUE;
}

void CGetPath::OnBrowse() {
    m_byOsCode = 0;
    m_byOsCode = DetectOsCode();
    const int ids[] = {IDC_BROWSE, IDOK, IDCANCEL};
    for (int id : ids) ::EnableWindow(::GetDlgItem(m_hWnd, id), FALSE);

    const std::string title = SetupAnsi(Title(m_byNetwork));
    BROWSEINFOA bi{};
    bi.hwndOwner = nullptr;
    bi.pidlRoot = nullptr;
    bi.pszDisplayName = m_szFolder;
    bi.lpszTitle = title.c_str();
    bi.ulFlags = BIF_NEWDIALOGSTYLE;
    LPITEMIDLIST pidl = SHBrowseForFolderA(&bi);
    if (pidl) {
        if (m_pidlBrowsed) CoTaskMemFree(m_pidlBrowsed);
        m_pidlBrowsed = pidl;
    }
    if (!pidl || !SHGetPathFromIDListA(pidl, m_szFolder)) {
        ::SetDlgItemTextA(m_hWnd, IDC_FOLDER, "");
        m_nFolderChosen = 0;
    } else if (m_byOsCode >= 7 && m_byOsCode <= OSCODE_LAST) {
        // Vista and 7 keep other programs out of the system directory.
        char szSystem[MAX_PATH] = "";
        GetSystemDirectoryA(szSystem, MAX_PATH);
        // The folder comes back in lower case; a Chinese character stays as it is.
        LowerAnsiText(m_szFolder);
        if (IsInSystemFolder(m_szFolder, szSystem)) {
            RefuseSystemFolder(m_hWnd, IDC_FOLDER);
            m_nFolderChosen = 0;
        } else {
            ::SetDlgItemTextA(m_hWnd, IDC_FOLDER, m_szFolder);
            m_nFolderChosen = 1;
        }
    } else {
        ::SetDlgItemTextA(m_hWnd, IDC_FOLDER, m_szFolder);
        m_nFolderChosen = 1;
    }
    ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), m_nFolderChosen == 1);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_BROWSE), TRUE);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDCANCEL), TRUE);
}

void CGetPath::OnOK() {
    PrintLogFolderOK(*this, m_nFolderChosen);
}

void CGetPath::OnCancel() {
    EndDialog(IDCANCEL);
    ExitProcess(0); // the wizard does not go on
}

BOOL CDriver::ChoosePrintLogFolder(BOOL bNetwork) {
    CGetPath dlg;
    dlg.m_byNetwork = bNetwork ? 1 : 0;
    if (dlg.DoModal() != IDOK) return FALSE;
    if (m_pszPrintLogFolder) snprintf(m_pszPrintLogFolder, MAX_PATH, "%s", dlg.m_szFolder);
    return TRUE;
}
