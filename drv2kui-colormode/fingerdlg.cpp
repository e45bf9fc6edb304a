// PaperQualityDlgProc and its template (112): the fingerprint page. Each
// command is a value name of GetPrinterDataW on the printer handle, its
// parameter and the list of names travel through the shared data file, and
// the busy flag msgSending keeps the page and the status monitor apart.
#include "fingerdlg.h"

#include <iterator>

#include "docprop.h"
#include "intrface.h"
#include "lockdlg.h"
#include "pagehelp.h"
#include "resfile.h"
#include "shared/variant.h"
#include "spool/winspool.h"
#include "ui/prsht.h"
#include "ui/resource.h"
#include "ui_trace.h"
#include "win32/windows.h"

namespace {

// [DRVMSG] holds the busy flag, the last command's code and the returned data; [FINGER] holds the
// command parameters.
constexpr PCWSTR kDrvMsg = u"DRVMSG";
constexpr PCWSTR kMsgSending = u"msgSending";
constexpr PCWSTR kMsgCode = u"msgCode";
constexpr PCWSTR kMsgData = u"msgData";
constexpr PCWSTR kFinger = u"FINGER";
constexpr PCWSTR kRegisterFinger = u"RegisterFinger";
constexpr PCWSTR kDeleteSingleFinger = u"DeleteSingleFinger";
constexpr PCWSTR kCaptionName = u"姓名填写错误";
constexpr PCWSTR kCaptionRename = u"请重新填写姓名";
constexpr DWORD kPageStyle = WS_CHILD | WS_CAPTION | DS_SETFONT;

// A global registration of the page template; its control identifiers are the ones kLockedControls
// and OnCommand use.
const vmk::ui::ResourceRegistration
    kFingerprintPage(
        vmk::ui::DialogTemplate{
            .id = IDD_FINGERPRINT,
            .caption = "Paper/Quality",
            .cx = 252,
            .cy = 230,
            .style = kPageStyle,
            .controls =
                {
                    vmk::ui::GroupBox(IDC_FINGER_SWITCH_GROUP, "指纹打印开关", 7, 7, 238, 30, WS_GROUP),
                    vmk::ui::AutoRadioButton(IDC_FINGER_ON, "开启", 17, 19, 50, 10, WS_GROUP),
                    vmk::ui::AutoRadioButton(IDC_FINGER_OFF, "关闭", 80, 19, 50, 10),
                    vmk::ui::PushButton(IDC_FINGER_SAVE, "保存", 190, 17, 48, 14),
                    vmk::ui::GroupBox(IDC_FINGER_REGISTER_GROUP, "指纹注册", 7, 42, 238, 30, WS_GROUP),
                    vmk::ui::LText(-1, "姓名", 17, 55, 24, 8),
                    vmk::ui::EditText(IDC_FINGER_NAME, 44, 53, 100, 12, ES_AUTOHSCROLL | WS_TABSTOP),
                    vmk::ui::PushButton(IDC_FINGER_REGISTER, "注册", 150, 52, 40, 14),
                    vmk::ui::PushButton(IDC_FINGER_REFRESH, "刷新", 198, 52, 40, 14),
                    vmk::ui::GroupBox(-1, "指纹识别", 7, 77, 238, 30, WS_GROUP),
                    vmk::ui::PushButton(IDC_FINGER_IDENTIFY, "识别", 17, 88, 48, 14),
                    vmk::ui::GroupBox(-1, "指纹删除", 7, 112, 238, 48, WS_GROUP),
                    vmk::ui::AutoRadioButton(IDC_FINGER_DELETE_SINGLE, "删除单个指纹",
                                             17, 124, 70, 10, WS_GROUP),
                    vmk::ui::AutoRadioButton(IDC_FINGER_DELETE_ALL, "删除所有指纹", 100, 124, 70, 10),
                    vmk::ui::ComboBox(IDC_FINGER_LIST, 17, 140, 120, 100,
                                      CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP),
                    vmk::ui::PushButton(IDC_FINGER_DELETE, "删除", 190, 139, 48, 14),
                    vmk::ui::GroupBox(-1, "权限管理", 7, 165, 238, 30, WS_GROUP),
                    vmk::ui::PushButton(IDC_FINGER_CHANGE_PASSWORD, "修改密码", 17, 176, 60, 14),
                    vmk::ui::PushButton(IDC_FINGER_UNLOCK, "获得管理员权限", 150, 176, 88, 14),
                },
        });

// The controls that stay disabled until the page is unlocked.
constexpr int kLockedControls[] = {
    IDC_FINGER_NAME,     IDC_FINGER_DELETE_ALL, IDC_FINGER_DELETE_SINGLE, IDC_FINGER_LIST,
    IDC_FINGER_REGISTER, IDC_FINGER_IDENTIFY,   IDC_FINGER_DELETE,        IDC_FINGER_CHANGE_PASSWORD,
    IDC_FINGER_REFRESH,  IDC_FINGER_ON,         IDC_FINGER_OFF,           IDC_FINGER_SAVE};

// The page's state, for the process.
struct FingerprintPage {
    POEMUIPSPARAM pParam = nullptr;
    PDEVMODEW pdm = nullptr;
    PVOID pOemDev = nullptr;
    INT iSwitch = 0;        // as last saved or read
    INT iPendingSwitch = 0; // as the radio buttons say
    // Set by a radio click and cleared by Save; while it is set, each command message asks the
    // sheet to enable Apply.
    BOOL bSwitchChanged = FALSE;
};
// One instance for the process, reset by each WM_INITDIALOG, so the page opened last owns it.
FingerprintPage g_finger;

void WriteSmd(PCWSTR pwszSection, PCWSTR pwszKey, PCWSTR pwszValue) {
    WritePrivateProfileStringW(pwszSection, pwszKey, pwszValue, g_wszSmdFile);
}

BOOL Busy() {
    // A missing key or file reads as 0, meaning not busy.
    return GetPrivateProfileIntW(kDrvMsg, kMsgSending, 0, g_wszSmdFile) != 0;
}

// One command through GetPrinterDataW: the 32-bit value the call leaves in
// the buffer, 0 when it writes nothing. The return value tells nothing more.
DWORD SendCommand(POEMUIPSPARAM pParam, PCWSTR pwszCommand) {
    // Room for 63 characters: the build's key prefix followed by the command. The command text
    // carries its own parameter, as in StartFinger=On;.
    WCHAR wszName[64];
    wsprintfW(wszName, u"%s%s", vmk::kThisBuild.keyPrefix.W(), pwszCommand);
    DWORD dwResult = 0, cbNeeded = 0;
    // No type buffer is asked for. dwResult starts at 0, so a call that writes nothing yields 0.
    GetPrinterDataW(pParam ? pParam->hPrinter : nullptr, wszName, nullptr,
                    reinterpret_cast<LPBYTE>(&dwResult), sizeof dwResult, &cbNeeded);
    return dwResult;
}

void WriteCode(DWORD dwCode) {
    WCHAR wszCode[16];
    // The code is written as signed decimal, so 0xFFFFFFFF appears as -1.
    wsprintfW(wszCode, u"%d", static_cast<int>(dwCode));
    WriteSmd(kDrvMsg, kMsgCode, wszCode);
}

// The exchange of a command with the busy flag around it.
void Exchange(PCWSTR pwszCommand, PCWSTR pwszParameterKey = nullptr, PCWSTR pwszParameter = nullptr) {
    // While the flag is up, nothing is sent and no code is written, so the previous msgCode stays.
    if (Busy()) return;
    // The order is: flag up, parameter into [FINGER], command, flag down, then the code. The
    // parameter is in the file before the command goes out.
    WriteSmd(kDrvMsg, kMsgSending, u"1");
    if (pwszParameterKey) WriteSmd(kFinger, pwszParameterKey, pwszParameter);
    const DWORD dwResult = SendCommand(g_finger.pParam, pwszCommand);
    WriteSmd(kDrvMsg, kMsgSending, u"0");
    WriteCode(dwResult);
}

// The switch command goes without the busy flag; its result is not used.
void SendSwitch(INT iOn) {
    SendCommand(g_finger.pParam, iOn ? u"StartFinger=On;" : u"StartFinger=Off;");
}

// The shared data file's path as the page builds it for the switch: the
// 32-bit Program Files folder, the data folder's two parts and the build's file.
BOOL SwitchFilePath(CHAR (&szPath)[MAX_PATH]) {
    CHAR szFolder[MAX_PATH] = "";
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, 0, szFolder))) return FALSE;
    const int n = wsprintfA(szPath, "%s\\%s\\%s\\%s", szFolder, vmk::kThisBuild.vendorFolder.A(),
                            vmk::kThisBuild.modelFolder.A(), vmk::kThisBuild.smdFile.A());
    // wsprintfA returns the count of characters written; the path is accepted only when that count
    // is positive and below MAX_PATH.
    return n > 0 && n < MAX_PATH;
}

void Warn(HWND hOwner, PCWSTR pwszText, PCWSTR pwszCaption) {
    MessageBoxW(hOwner, pwszText, pwszCaption, MB_ICONWARNING | MB_OK);
}

BOOL IsSeparator(WCHAR c) {
    // Besides the five punctuation marks, every character below 0x20 and DEL are refused.
    return c == u',' || c == u';' || c == u'=' || c == u'?' || c == u'#' || c < 0x20 || c == 0x7F;
}

// The name rules, each failure in its box; TRUE when the name may be sent.
BOOL NameAccepted(HWND hDlg, PCWSTR pwszName) {
    // The checks run in this order, so a name holding both a hyphen and a comma gets only the
    // hyphen warning, and an empty name passes the two loops untouched.
    const int n = lstrlenW(pwszName);
    for (int i = 0; i < n; ++i)
        if (pwszName[i] == u'-') {
            Warn(hDlg, u"姓名中不能含有\"-\"!!", kCaptionName);
            return FALSE;
        }
    // The other separators of the printer's records and lists, and control characters.
    for (int i = 0; i < n; ++i)
        if (IsSeparator(pwszName[i])) {
            Warn(hDlg, u"姓名中不能含有\",\" \";\" \"=\" \"?\" \"#\"或控制字符!!", kCaptionName);
            return FALSE;
        }
    if (n == 0) {
        Warn(hDlg, u"指纹姓名不能为空!!", u"请填写姓名");
        return FALSE;
    }
    if (n > MAX_FINGER_NAME) {
        Warn(hDlg, u"指纹姓名过长!!", kCaptionRename);
        return FALSE;
    }
    HWND hList = GetDlgItem(hDlg, IDC_FINGER_LIST);
    const LRESULT count = SendMessageW(hList, CB_GETCOUNT, 0, 0);
    // Duplicates are checked against the list as last refreshed; entries too long for the buffer
    // are skipped rather than compared.
    for (LRESULT i = 0; i < count; ++i) {
        WCHAR wszEntry[CCH_FINGER_LIST];
        if (SendMessageW(hList, CB_GETLBTEXTLEN, i, 0) >= CCH_FINGER_LIST) continue;
        SendMessageW(hList, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(wszEntry));
        if (lstrcmpW(wszEntry, pwszName) == 0) {
            Warn(hDlg, u"该姓名已注册!!", kCaptionRename);
            return FALSE;
        }
    }
    return TRUE;
}

void OnInitDialog(HWND hDlg, LPARAM lParam) {
    UITraceW(u"UI:  PaperQualityDlgProc - WM_INITDIALOG() \r\n");
    InitSettingFiles();
    // For a property page, WM_INITDIALOG's lParam is the PROPSHEETPAGEW, whose lParam AddPage set
    // to the OEMUIPSPARAM.
    const auto* psp = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
    g_finger = FingerprintPage{};
    g_finger.pParam = psp ? reinterpret_cast<POEMUIPSPARAM>(psp->lParam) : nullptr;
    if (g_finger.pParam) {
        g_finger.pdm = g_finger.pParam->pPublicDM;
        g_finger.pOemDev = g_finger.pParam->pOEMDM;
    }
    // PageNotify reads the block back from DWLP_USER.
    SetWindowLongPtrW(hDlg, DWLP_USER, reinterpret_cast<LONG_PTR>(g_finger.pParam));
    // Only the unlock button stays usable until the login dialog returns IDOK.
    for (int id : kLockedControls) EnableWindow(GetDlgItem(hDlg, id), FALSE);
    SetFocus(GetDlgItem(hDlg, IDC_FINGER_UNLOCK));
}

void OnUnlock(HWND hDlg) {
    // Only IDOK unlocks: a dialog that could not be shown (-1) keeps the page locked.
    if (DialogBoxParamW(ghInstance, MAKEINTRESOURCEW(IDD_ADMIN_LOGIN), hDlg, AdminLoginDlgProc,
                        reinterpret_cast<LPARAM>(hDlg)) != IDOK)
        return;
    for (int id : kLockedControls) EnableWindow(GetDlgItem(hDlg, id), TRUE);
    EnableWindow(GetDlgItem(hDlg, IDC_FINGER_UNLOCK), FALSE);
    // Single delete is preselected, so the list is enabled and a delete acts on one name by
    // default.
    CheckDlgButton(hDlg, IDC_FINGER_DELETE_SINGLE, BST_CHECKED);
    SetFocus(GetDlgItem(hDlg, IDC_FINGER_NAME));
    CHAR szSwitchFile[MAX_PATH];
    // The switch is read from [JobInfo] fingerswitch at the separately built path; when no path
    // can be built, it counts as off.
    const INT iSwitch =
        SwitchFilePath(szSwitchFile)
            ? static_cast<INT>(GetPrivateProfileIntA("JobInfo", "fingerswitch", 0, szSwitchFile))
            : 0;
    g_finger.iSwitch = g_finger.iPendingSwitch = iSwitch;
    UITraceW(u"UI:  PaperQualityDlgProc - FingerSwitch %d \r\n", iSwitch);
    CheckDlgButton(hDlg, iSwitch ? IDC_FINGER_ON : IDC_FINGER_OFF, BST_CHECKED);
    // The state read is sent to the printer at once. Both the saved and the pending copy match it,
    // so Save sends nothing until a radio click changes it.
    SendSwitch(iSwitch);
    // Network builds do not load the names here; Refresh and Register still do.
    if (!vmk::kNetworkBuild) RefreshFingerNames(hDlg, g_finger.pParam);
}

void OnRegister(HWND hDlg) {
    // Refreshing first lets the duplicate check see the printer's current names; while busy, the
    // list stays as it was.
    RefreshFingerNames(hDlg, g_finger.pParam);
    WCHAR wszName[CCH_FINGER_NAME_READ] = u"";
    // GetDlgItemTextW cuts the text to CCH_FINGER_NAME_READ - 1 characters.
    GetDlgItemTextW(hDlg, IDC_FINGER_NAME, wszName, CCH_FINGER_NAME_READ);
    if (!NameAccepted(hDlg, wszName)) return;
    Exchange(u"RegisterFinger", kRegisterFinger, wszName);
}

void OnDelete(HWND hDlg) {
    // When neither or both buttons are checked, nothing is sent; the list is still refreshed
    // below.
    const BOOL bSingle = IsDlgButtonChecked(hDlg, IDC_FINGER_DELETE_SINGLE) == BST_CHECKED;
    const BOOL bAll = IsDlgButtonChecked(hDlg, IDC_FINGER_DELETE_ALL) == BST_CHECKED;
    // The flag is raised before the selection is checked, and it is lowered on both paths.
    if (bSingle && !bAll && !Busy()) {
        WriteSmd(kDrvMsg, kMsgSending, u"1");
        HWND hList = GetDlgItem(hDlg, IDC_FINGER_LIST);
        const LRESULT sel = SendMessageW(hList, CB_GETCURSEL, 0, 0);
        WCHAR wszName[CCH_FINGER_LIST] = u"";
        if (sel == CB_ERR || SendMessageW(hList, CB_GETLBTEXTLEN, sel, 0) >= CCH_FINGER_LIST) {
            MessageBoxW(nullptr, u"请选择需要删除的指纹", u"未选择要删除的指纹", MB_ICONWARNING | MB_OK);
            WriteSmd(kDrvMsg, kMsgSending, u"0");
        } else {
            SendMessageW(hList, CB_GETLBTEXT, sel, reinterpret_cast<LPARAM>(wszName));
            WriteSmd(kFinger, kDeleteSingleFinger, wszName);
            const DWORD dwResult = SendCommand(g_finger.pParam, u"DeleteSingleFinger");
            WriteSmd(kDrvMsg, kMsgSending, u"0");
            WriteCode(dwResult);
        }
    } else if (bAll && !bSingle && !Busy()) {
        WriteSmd(kDrvMsg, kMsgSending, u"1");
        const DWORD dwResult = SendCommand(g_finger.pParam, u"DeleteAllFinger?");
        WriteSmd(kDrvMsg, kMsgSending, u"0");
        WriteCode(dwResult);
    }
    // Runs after every delete attempt and does nothing itself while the flag is up.
    RefreshFingerNames(hDlg, g_finger.pParam);
}

void OnSave() {
    // Without a radio click since the last Save, nothing happens. The switch is sent only when it
    // differs from the saved state, but the file is written after any click: On and then Off again
    // writes 0 without sending.
    if (!g_finger.bSwitchChanged) return;
    g_finger.bSwitchChanged = FALSE;
    if (g_finger.iPendingSwitch != g_finger.iSwitch) {
        g_finger.iSwitch = g_finger.iPendingSwitch;
        SendSwitch(g_finger.iSwitch);
    }
    CHAR szSwitchFile[MAX_PATH];
    if (SwitchFilePath(szSwitchFile))
        WritePrivateProfileStringA("JobInfo", "fingerswitch", g_finger.iSwitch ? "1" : "0", szSwitchFile);
}

BOOL OnCommand(HWND hDlg, WORD wId) {
    BOOL bHandled = TRUE;
    switch (wId) {
    case IDC_FINGER_UNLOCK:
        OnUnlock(hDlg);
        break;
    case IDC_FINGER_REGISTER:
        OnRegister(hDlg);
        break;
    case IDC_FINGER_IDENTIFY:
        Exchange(u"IdentifyFinger?");
        break;
    case IDC_FINGER_DELETE:
        OnDelete(hDlg);
        break;
    case IDC_FINGER_REFRESH:
        RefreshFingerNames(hDlg, g_finger.pParam);
        break;
    case IDC_FINGER_DELETE_SINGLE:
        EnableWindow(GetDlgItem(hDlg, IDC_FINGER_LIST), TRUE);
        break;
    case IDC_FINGER_DELETE_ALL:
        EnableWindow(GetDlgItem(hDlg, IDC_FINGER_LIST), FALSE);
        break;
    case IDC_FINGER_ON:
    case IDC_FINGER_OFF:
        // Only the pending state changes; nothing is sent until Save.
        g_finger.iPendingSwitch = wId == IDC_FINGER_ON ? 1 : 0;
        g_finger.bSwitchChanged = TRUE;
        break;
    case IDC_FINGER_SAVE:
        OnSave();
        break;
    case IDC_FINGER_CHANGE_PASSWORD:
        // The password dialog's result is not used.
        DialogBoxParamW(ghInstance, MAKEINTRESOURCEW(IDD_CHANGE_PASSWORD), hDlg, ChangePasswordDlgProc,
                        reinterpret_cast<LPARAM>(hDlg));
        break;
    default:
        bHandled = FALSE;
        break;
    }
    // After every command message, so that the sheet offers Apply while the switch is unsaved.
    if (g_finger.bSwitchChanged)
        SendMessageW(GetParent(hDlg), PSM_CHANGED, reinterpret_cast<WPARAM>(hDlg), 0);
    return bHandled;
}

} // namespace

// Walks the list one character at a time. A comma discards what was gathered, '-' or ';' ends a
// name and adds it when it is not empty, and ';' also ends the list. Example: "1,Tom-2,Ann;" adds
// Tom and Ann; text after the last separator is dropped when no ';' follows.
void ParseFingerNames(PCWSTR pwszList, HWND hList) {
    WCHAR wszName[CCH_FINGER_NAME_KEPT + 1];
    int n = 0;
    for (PCWSTR p = pwszList; p && *p; ++p) {
        const WCHAR c = *p;
        if (c == u',') {
            n = 0;
        } else if (c == u'-' || c == u';') {
            wszName[n] = 0;
            if (n > 0) SendMessageW(hList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wszName));
            n = 0;
            if (c == u';') return;
        } else if (n < CCH_FINGER_NAME_KEPT) {
            // Characters past CCH_FINGER_NAME_KEPT are dropped, so long names are cut and the
            // buffer keeps room for the terminator.
            wszName[n++] = c;
        }
    }
}

void RefreshFingerNames(HWND hDlg, POEMUIPSPARAM pParam) {
    if (Busy()) return;
    WriteSmd(kDrvMsg, kMsgSending, u"1");
    // Only the FINGER_NAMES_WRITTEN result clears the list and reloads it from msgData; any other
    // result keeps the old entries.
    if (SendCommand(pParam, u"FingerName?") == FINGER_NAMES_WRITTEN) {
        WCHAR wszList[CCH_FINGER_LIST] = u"";
        GetPrivateProfileStringW(kDrvMsg, kMsgData, u"", wszList, CCH_FINGER_LIST, g_wszSmdFile);
        HWND hList = GetDlgItem(hDlg, IDC_FINGER_LIST);
        while (SendMessageW(hList, CB_GETCOUNT, 0, 0) > 0) SendMessageW(hList, CB_DELETESTRING, 0, 0);
        ParseFingerNames(wszList, hList);
    }
    WriteSmd(kDrvMsg, kMsgSending, u"0");
    // The code is reset to 0 whatever the command returned, whereas Exchange writes the result.
    WriteSmd(kDrvMsg, kMsgCode, u"0");
}

INT_PTR CALLBACK PaperQualityDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    case WM_INITDIALOG:
        OnInitDialog(hDlg, lParam);
        return TRUE;
    case WM_COMMAND:
        // Only the control identifier in the low word decides the action.
        return OnCommand(hDlg, LOWORD(wParam));
    case WM_NOTIFY: {
        const auto* pHdr = reinterpret_cast<const NMHDR*>(lParam);
        // The fingerprint kind makes PageNotify pull the public devmode into the private one on
        // activation.
        return pHdr ? PageNotify(hDlg, pHdr->code, PAGE_FINGERPRINT) : FALSE;
    }
    case WM_HELP:
    case WM_CONTEXTMENU:
        // Context help for a control, by F1 or by right click, goes to PageContextHelp.
        return PageContextHelp(uMsg, wParam, lParam);
    default:
        return FALSE;
    }
}
