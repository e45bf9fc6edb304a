// AdminLoginDlgProc (840) and ChangePasswordDlgProc (841) with their
// templates, the lock password's check against TELEPHONENUMBER, and
// ADOOperation, the print-log database's password change. No password,
// connection string or protected value is ever traced.
#include "lockdlg.h"

#include <cwchar>
#include <vector>

#include "db/adodb.h"
#include "intrface.h"
#include "resfile.h"
#include "security/pwhash.h"
#include "shared/protected_password.h"
#include "shared/variant.h"
#include "spool/winspool.h"
#include "ui/resource.h"
#include "ui_trace.h"
#include "win32/windows.h"

#ifndef VMK_INITIAL_LOCK_PASSWORD
#error "VMK_INITIAL_LOCK_PASSWORD is a setting of the build"
#endif
#ifndef VMK_INITIAL_DATABASE_PASSWORD
#error "VMK_INITIAL_DATABASE_PASSWORD is a setting of the build"
#endif

namespace {

constexpr PCWSTR kSetDrv = u"SETDRV";
constexpr PCWSTR kTelephoneNumber = u"TELEPHONENUMBER";
constexpr PCWSTR kIPhoneNumber = u"IPHONENUMBER";
constexpr PCWSTR kFallbackDriverDir = u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86";
// The driver directory is asked with a buffer of 260 bytes.
constexpr DWORD kDriverDirBytes = 260;
constexpr PCWSTR kCaptionChange = u"修改密码";

const vmk::ui::ResourceRegistration kLogin(vmk::ui::DialogTemplate{
    .id = IDD_ADMIN_LOGIN,
    .caption = "管理员权限认证",
    .cx = 259,
    .cy = 74,
    .controls =
        {
            vmk::ui::LText(-1, "请输入密码", 15, 12, 80, 8),
            vmk::ui::EditText(IDC_LOGIN_PASSWORD, 15, 26, 229, 14, ES_PASSWORD | ES_AUTOHSCROLL | WS_TABSTOP),
            vmk::ui::DefPushButton(IDC_LOGIN_OK, "确定", 130, 50, 50, 14),
            vmk::ui::PushButton(IDC_LOGIN_CANCEL, "取消", 194, 50, 50, 14),
        },
});

const vmk::ui::ResourceRegistration kChange(vmk::ui::DialogTemplate{
    .id = IDD_CHANGE_PASSWORD,
    .caption = "更改密码",
    .cx = 259,
    .cy = 127,
    .controls =
        {
            vmk::ui::LText(-1, "旧密码", 15, 14, 60, 8),
            vmk::ui::EditText(IDC_OLD_PASSWORD, 90, 12, 154, 14, ES_PASSWORD | ES_AUTOHSCROLL | WS_TABSTOP),
            vmk::ui::LText(-1, "新密码", 15, 38, 60, 8),
            vmk::ui::EditText(IDC_NEW_PASSWORD, 90, 36, 154, 14, ES_PASSWORD | ES_AUTOHSCROLL | WS_TABSTOP),
            vmk::ui::LText(-1, "请再输入一次", 15, 62, 70, 8),
            vmk::ui::EditText(IDC_NEW_PASSWORD_AGAIN, 90, 60, 154, 14,
                              ES_PASSWORD | ES_AUTOHSCROLL | WS_TABSTOP),
            vmk::ui::DefPushButton(IDC_CHANGE_OK, "确定", 130, 100, 50, 14),
            vmk::ui::PushButton(IDC_CHANGE_CANCEL, "取消", 194, 100, 50, 14),
        },
});

// Clears a secret so that no copy of it stays in memory.
void Wipe(void* p, size_t n) {
    auto* b = static_cast<volatile unsigned char*>(p);
    while (n--) *b++ = 0;
}

// A typed password, wiped when it goes.
struct PasswordText {
    WCHAR wsz[CCH_LOCK_PASSWORD] = {};
    ~PasswordText() { Wipe(wsz, sizeof wsz); }
    void Read(HWND hDlg, int iControl) { GetDlgItemTextW(hDlg, iControl, wsz, CCH_LOCK_PASSWORD); }
};

void Warn(HWND hDlg, PCWSTR pwszText, PCWSTR pwszCaption) {
    MessageBoxW(hDlg, pwszText, pwszCaption, MB_ICONWARNING | MB_OK);
}

// A [SETDRV] value read whole; FALSE when the key is absent.
BOOL ReadSetDrv(PCWSTR pwszResFile, PCWSTR pwszKey, std::u16string* pValue) {
    WCHAR wszProbe[2];
    // Two different defaults tell an absent key from a value.
    GetPrivateProfileStringW(kSetDrv, pwszKey, u"1", wszProbe, 2, pwszResFile);
    if (wszProbe[0] == u'1' && wszProbe[1] == 0) {
        GetPrivateProfileStringW(kSetDrv, pwszKey, u"2", wszProbe, 2, pwszResFile);
        if (wszProbe[0] == u'2') return FALSE;
    }
    for (DWORD nSize = 512;; nSize *= 2) {
        std::vector<WCHAR> buf(nSize);
        const DWORD n = GetPrivateProfileStringW(kSetDrv, pwszKey, u"", buf.data(), nSize, pwszResFile);
        if (n < nSize - 1 || nSize >= (1u << 16)) {
            pValue->assign(buf.data(), n);
            Wipe(buf.data(), buf.size() * sizeof(WCHAR));
            return TRUE;
        }
    }
}

// Whether the resource file can be written, before anything is changed.
BOOL ResFileWritable(PCWSTR pwszResFile) {
    HANDLE h = CreateFileW(pwszResFile, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FALSE;
    CloseHandle(h);
    return TRUE;
}

// Whether a line of a section sets the key (blanks around it, any case).
BOOL LineSetsKey(const std::u16string& line, PCWSTR pwszKey) {
    const size_t eq = line.find(u'=');
    if (eq == std::u16string::npos) return FALSE;
    const size_t first = line.find_first_not_of(u" \t");
    const size_t last = line.find_last_not_of(u" \t", eq - (eq > 0 ? 1 : 0));
    if (first >= eq || last == std::u16string::npos || last < first) return FALSE;
    return lstrcmpiW(line.substr(first, last - first + 1).c_str(), pwszKey) == 0;
}

// IPHONENUMBER, and TELEPHONENUMBER when a lock hash is given, in one write
// of the resource file: [SETDRV] is rewritten whole with the other keys kept.
BOOL StorePasswords(PCWSTR pwszResFile, PCWSTR pwszProtected, PCWSTR pwszLockHash) {
    if (!pwszLockHash) return WritePrivateProfileStringW(kSetDrv, kIPhoneNumber, pwszProtected, pwszResFile);
    std::vector<WCHAR> section;
    DWORD n = 0;
    for (DWORD nSize = 1024;; nSize *= 2) {
        section.assign(nSize, 0);
        n = GetPrivateProfileSectionW(kSetDrv, section.data(), nSize, pwszResFile);
        if (n < nSize - 2) break;
        if (nSize >= (1u << 20)) return FALSE; // no section of ours is that long
    }
    std::u16string block;
    for (PCWSTR p = section.data(); p < section.data() + n && *p; p += lstrlenW(p) + 1) {
        const std::u16string line = p;
        if (LineSetsKey(line, kTelephoneNumber) || LineSetsKey(line, kIPhoneNumber)) continue;
        block += line;
        block += u'\0';
    }
    for (const auto& [key, value] :
         {std::pair{kTelephoneNumber, pwszLockHash}, {kIPhoneNumber, pwszProtected}}) {
        block += key;
        block += u'=';
        block += value;
        block += u'\0';
    }
    block += u'\0';
    return WritePrivateProfileSectionW(kSetDrv, block.c_str(), pwszResFile);
}

// What a connection string can carry of a value: in double quotes when it
// holds ';' or '"', inner quotes doubled.
std::u16string QuoteValue(PCWSTR pwszValue) {
    const std::u16string value = pwszValue ? pwszValue : u"";
    if (value.find_first_of(u";\"") == std::u16string::npos) return value;
    std::u16string out = u"\"";
    for (char16_t c : value) {
        if (c == u'"') out += u'"';
        out += c;
    }
    return out + u"\"";
}

// A new password the database and the recorder's ";pwd=" can both carry.
BOOL DatabaseTakes(PCWSTR pwszPassword) {
    const size_t n = lstrlenW(pwszPassword);
    if (n > MAX_DATABASE_PASSWORD) return FALSE;
    for (size_t i = 0; i < n; ++i)
        if (pwszPassword[i] == u']' || pwszPassword[i] == u';' || pwszPassword[i] < 0x20) return FALSE;
    return TRUE;
}

BOOL OnLogin(HWND hDlg) {
    WCHAR wszResFile[MAX_PATH];
    PasswordText typed;
    typed.Read(hDlg, IDC_LOGIN_PASSWORD);
    // Fail closed: without the resource file's path nothing unlocks.
    if (LockResFilePath(wszResFile) && CheckLockPassword(wszResFile, typed.wsz)) {
        EndDialog(hDlg, IDOK);
        return TRUE;
    }
    Warn(hDlg, u"密码错误，请重新输入", u"密码错误");
    SetFocus(GetDlgItem(hDlg, IDC_LOGIN_PASSWORD));
    SetDlgItemTextW(hDlg, IDC_LOGIN_PASSWORD, u"");
    return TRUE;
}

BOOL OnChange(HWND hDlg) {
    WCHAR wszResFile[MAX_PATH];
    PasswordText oldText, newText, againText;
    oldText.Read(hDlg, IDC_OLD_PASSWORD);
    newText.Read(hDlg, IDC_NEW_PASSWORD);
    againText.Read(hDlg, IDC_NEW_PASSWORD_AGAIN);
    if (!LockResFilePath(wszResFile) || !CheckLockPassword(wszResFile, oldText.wsz)) {
        Warn(hDlg, u"原始密码错误，请重新输入", kCaptionChange);
        return TRUE;
    }
    if (lstrcmpW(newText.wsz, againText.wsz) != 0) {
        Warn(hDlg, u"两次密码输入不一致，请重新输入", kCaptionChange);
        return TRUE;
    }
    if (newText.wsz[0] == 0) {
        Warn(hDlg, u"新密码不能为空，请重新输入", kCaptionChange);
        return TRUE;
    }
    // The lock and the database share the password: one the database or the
    // recorder's connect string cannot carry is refused before anything
    // changes.
    if (!DatabaseTakes(newText.wsz)) {
        Warn(hDlg, u"新密码不能含有\"]\"或\";\"，且不能超过20个字符，请重新输入", kCaptionChange);
        return TRUE;
    }
    WCHAR wszHash[LOCK_PASSWORD_HASH_CCH];
    if (!ResFileWritable(wszResFile) || !LockPasswordHash(newText.wsz, wszHash, LOCK_PASSWORD_HASH_CCH)) {
        Warn(hDlg, u"无法保存密码，密码未修改", kCaptionChange);
        return TRUE;
    }
    // The lock changes only with the database, in the same write as the
    // database's password.
    DWORD dwOutcome = DBPW_KEPT;
    ADOOperation(newText.wsz, &dwOutcome, wszHash);
    if (dwOutcome == DBPW_NOT_STORED) {
        Warn(hDlg, u"无法保存密码，密码未修改", kCaptionChange);
        return TRUE;
    }
    if (dwOutcome != DBPW_CHANGED) {
        Warn(hDlg, u"打印日志数据库的密码未能修改，密码未修改", kCaptionChange);
        return TRUE;
    }
    MessageBoxW(hDlg, u"密码修改成功", kCaptionChange, MB_OK);
    EndDialog(hDlg, IDOK);
    return TRUE;
}

} // namespace

PCWSTR InitialLockPassword() {
    return VMK_INITIAL_LOCK_PASSWORD;
}

PCWSTR InitialDatabasePassword() {
    return VMK_INITIAL_DATABASE_PASSWORD;
}

BOOL LockResFilePath(WCHAR (&wszPath)[MAX_PATH]) {
    WCHAR wszDir[kDriverDirBytes / sizeof(WCHAR)] = u"";
    DWORD cbNeeded = 0;
    if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(wszDir), kDriverDirBytes,
                                    &cbNeeded))
        lstrcpynW(wszDir, kFallbackDriverDir, static_cast<int>(kDriverDirBytes / sizeof(WCHAR)));
    const int n = wsprintfW(wszPath, u"%s\\3\\%s", wszDir, VMK_RES_FILE_W);
    if (n <= 0 || n >= MAX_PATH) {
        wszPath[0] = 0;
        return FALSE;
    }
    return TRUE;
}

BOOL CheckLockPassword(PCWSTR pwszResFile, PCWSTR pwszTyped) {
    std::u16string stored;
    if (!ReadSetDrv(pwszResFile, kTelephoneNumber, &stored) || stored.empty())
        return lstrcmpW(pwszTyped, InitialLockPassword()) == 0;
    if (IsLockPasswordHash(stored.c_str())) return LockPasswordHashMatches(stored.c_str(), pwszTyped);
    // A plain password of an earlier version: it still opens, once, and is
    // then kept as its hash.
    const BOOL bMatch = stored == pwszTyped;
    Wipe(stored.data(), stored.size() * sizeof(WCHAR));
    if (bMatch) {
        WCHAR wszHash[LOCK_PASSWORD_HASH_CCH];
        if (LockPasswordHash(pwszTyped, wszHash, LOCK_PASSWORD_HASH_CCH))
            WritePrivateProfileStringW(kSetDrv, kTelephoneNumber, wszHash, pwszResFile);
    }
    return bMatch;
}

std::u16string AdoConnectString(PCWSTR pwszPath, PCWSTR pwszPassword) {
    return u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + QuoteValue(pwszPath) +
           u";Jet OLEDB:Database Password=" + QuoteValue(pwszPassword) +
           u";Mode=Share Deny Read|Share Deny Write";
}

BOOL AlterPasswordStatement(PCWSTR pwszNew, PCWSTR pwszOld, std::u16string* pStatement) {
    const std::u16string newPassword = pwszNew ? pwszNew : u"", oldPassword = pwszOld ? pwszOld : u"";
    if (newPassword.find(u']') != std::u16string::npos || oldPassword.find(u']') != std::u16string::npos)
        return FALSE;
    *pStatement = u"ALTER DATABASE PASSWORD [" + newPassword + u"] [" + oldPassword + u"]";
    return TRUE;
}

std::u16string CurrentDatabasePassword(PCWSTR pwszResFile) {
    std::u16string stored, password;
    if (ReadSetDrv(pwszResFile, kIPhoneNumber, &stored) && vmk::UnprotectDatabasePassword(stored, &password))
        return password;
    return InitialDatabasePassword();
}

INT ADOOperation(PCWSTR pwszNewPassword, DWORD* pdwOutcome, PCWSTR pwszLockHash) {
    UITraceW(u"UI:  ADOOperation() entry.\r\n");
    DWORD dwOutcome = DBPW_KEPT;
    EnsureSettingFiles();
    WCHAR wszDatabase[MAX_PATH] = u"";
    GetPrivateProfileStringW(u"Fax", u"PrintLog", u"", wszDatabase, MAX_PATH, g_wszSmdFile);
    WCHAR wszResFile[MAX_PATH];
    const BOOL bResFile = LockResFilePath(wszResFile);
    std::u16string current = bResFile ? CurrentDatabasePassword(wszResFile) : InitialDatabasePassword();

    // The platform's ADO needs no COM apartment; the connection object is
    // always there, so the result is 1.
    ADOConnection connection;
    const INT iResult = 1;
    std::u16string connect = AdoConnectString(wszDatabase, current.c_str());
    const HRESULT hrOpen = connection.Open(connect.c_str(), u"", u"", adConnectUnspecified);
    Wipe(connect.data(), connect.size() * sizeof(WCHAR));
    UITraceW(u"UI:  ADOOperation() 1.\r\n");
    std::u16string statement, protectedText;
    // The protected form is made before the change, so that a database never
    // takes a password that could not then be stored.
    if (SUCCEEDED(hrOpen) && bResFile && DatabaseTakes(pwszNewPassword) &&
        AlterPasswordStatement(pwszNewPassword, current.c_str(), &statement) &&
        vmk::ProtectDatabasePassword(pwszNewPassword, &protectedText)) {
        const HRESULT hrAlter =
            connection.Execute(statement.c_str(), nullptr, adCmdText | adExecuteNoRecords);
        Wipe(statement.data(), statement.size() * sizeof(WCHAR));
        if (SUCCEEDED(hrAlter)) {
            if (StorePasswords(wszResFile, protectedText.c_str(), pwszLockHash)) {
                dwOutcome = DBPW_CHANGED;
            } else {
                // The recorder could not find the new password (nor the lock
                // its hash): the database gets its old one back.
                dwOutcome = DBPW_NOT_STORED;
                if (AlterPasswordStatement(current.c_str(), pwszNewPassword, &statement)) {
                    connection.Execute(statement.c_str(), nullptr, adCmdText | adExecuteNoRecords);
                    Wipe(statement.data(), statement.size() * sizeof(WCHAR));
                }
            }
        }
    }
    Wipe(current.data(), current.size() * sizeof(WCHAR));
    connection.Close();
    if (pdwOutcome) *pdwOutcome = dwOutcome;
    UITraceW(u"UI:  ADOOperation() Leave.\r\n");
    return iResult;
}

namespace {

// Both lock dialogs: their OK button runs the dialog's check, their Cancel
// button, Esc and the close box end the dialog with 0.
INT_PTR LockDialogMessage(HWND hDlg, UINT uMsg, WPARAM wParam, int okId, int cancelId, BOOL (*onOk)(HWND)) {
    switch (uMsg) {
    case WM_INITDIALOG:
        return TRUE; // the focus goes to the password box, the first control that takes it
    case WM_COMMAND:
        if (LOWORD(wParam) == okId) return onOk(hDlg);
        if (LOWORD(wParam) == cancelId || LOWORD(wParam) == IDCANCEL) {
            EndDialog(hDlg, 0);
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        EndDialog(hDlg, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

INT_PTR CALLBACK AdminLoginDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM) {
    return LockDialogMessage(hDlg, uMsg, wParam, IDC_LOGIN_OK, IDC_LOGIN_CANCEL, OnLogin);
}

INT_PTR CALLBACK ChangePasswordDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM) {
    return LockDialogMessage(hDlg, uMsg, wParam, IDC_CHANGE_OK, IDC_CHANGE_CANCEL, OnChange);
}
