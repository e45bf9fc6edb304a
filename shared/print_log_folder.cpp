// The print-log folder dialogs' system-folder refusal and OK.
#include "shared/print_log_folder.h"

#include "shared/ansi_case.h"

// A plain substring test, so a folder such as "C:\Windows\System32X" also counts as within
// "C:\Windows\System32".
BOOL IsInSystemFolder(LPCSTR pszFolder, LPCSTR pszSystemDir) {
    return ContainsAnsiNoCase(pszFolder, pszSystemDir);
}

void RefuseSystemFolder(HWND hDlg, int idDisplay) {
    ::SetDlgItemTextA(hDlg, idDisplay, "");
    ::MessageBoxW(hDlg,
                  u"由于操作系统对系统文件夹(即system32文件夹)作了保护,外部程序无法读写其下的文件,"
                  u"所以请您更换保存目录,尽量避免审计目录与系统在相同盘符下",
                  u"不能设置当前目录为打印日志目录", MB_ICONWARNING);
}

// Only the value 1 counts as a chosen folder; any other value leaves the dialog open after the
// warning.
void PrintLogFolderOK(CDialog& dlg, int nFolderChosen) {
    if (nFolderChosen == 1) {
        dlg.EndDialog(IDOK);
        return;
    }
    ::MessageBoxW(dlg.m_hWnd, u"获取打印日志目录失败", u"请选择打印日志保存的目录", MB_ICONWARNING);
}
