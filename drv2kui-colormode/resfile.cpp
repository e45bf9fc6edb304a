// The UI plug-in's readers of the driver resource file: paths, [DLG_MSG]
// texts, the letterhead and watermark warning boxes, the help file, [ITEM].
#include "resfile.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "devmode/devmode.h"
#include "shared/variant.h"
#include "spool/winspool.h"
#include "ui/winuser.h"
#include "ui_trace.h"
#include "win32/windows.h"

const WCHAR DlgMsgDefaults[DLGMSG_DEFAULT_ROWS][CCH_DLGMSG_DEFAULT] = {
    u"布局",       u"纸张-质量", u"其他设置", u"纸张类型",   u"明亮度",
    u"墨粉量保存", u"旋转180度", u"用户表格", u"打印机设置", u"关于",
};

WCHAR g_wszResFile[MAX_PATH] = {};
WCHAR g_wszSmdFile[MAX_PATH] = {};
WCHAR g_wszHelpFile[MAX_PATH] = {};

WCHAR g_wszRotate180Values[ITEM_ROTATE_VALUES][CCH_ITEM_VALUE + 1] = {};
WCHAR g_wszPaperNames[ITEM_PAPER_NAMES][CCH_ITEM_PAPER + 1] = {};
WCHAR g_wszBrightnessValues[ITEM_BRIGHTNESS_VALUES][CCH_ITEM_VALUE + 1] = {};

namespace {

constexpr PCWSTR kSectionDlgMsg = u"DLG_MSG";
constexpr PCWSTR kSectionItem = u"ITEM";
constexpr PCWSTR kDefaultHelpFile = u"K4XXE0HL.HLP";
constexpr PCWSTR kDefaultCaption = u"ERROR!";

constexpr PCWSTR kRotate180Builtin[ITEM_ROTATE_VALUES] = {u"Off", u"On"};
constexpr PCWSTR kBrightnessBuiltin[ITEM_BRIGHTNESS_VALUES] = {u"Normal", u"Dark", u"Darker"};
constexpr PCWSTR kPaperBuiltin[ITEM_PAPER_NAMES] = {
    u"A4 210 x 297 mm",
    u"A3 297 x 420 mm",
    u"A5 148 x 210 mm",
    u"B4 257 x 364 mm",
    u"B5 182 x 257 mm",
    u"Letter 8.5 x 11 in",
    u"Half Letter 5.5 x 8.5 in",
    u"Legal 8.5 x 14 in",
    u"Govt-Letter 8 x 10.5 in",
    u"Govt-Legal 8.5 x 13 in",
    u"B 11 x 17 in",
    u"Executive 7.25 x 10.5 in",
    u"F4 210 x 330 mm",
    u"C16K 195 x 270 mm",
    u"Envelope Monarch 3.875 x 7.5 in",
    u"Envelope #10 4.125 x 9.5 in",
    u"Envelope DL 110 x 220 mm",
    u"Envelope C5 162 x 229 mm",
    u"Envelope C6 114 x 162 mm",
    u"Envelope ISO B5 176 x 250 mm",
};

// The two lines of each warning box and their defaults.
struct DlgMsgBox {
    UINT uId;
    PCWSTR pwszLine1;
    PCWSTR pwszLine2;
};
constexpr DlgMsgBox kDlgMsgBoxes[] = {
    {DLGMSG_LETTERHEAD, u"You did not select the text for a letterhead.",
     u"Do you cancel a letterhead function?"},
    {DLGMSG_WATERMARK, u"You did not select the text or the file for a watermark.",
     u"Do you cancel a watermark function?"},
};

bool g_bSettingFilesInit = false;
bool g_bItemValuesLoaded = false;

template <size_t N> void SetText(WCHAR (&dst)[N], PCWSTR pwszSrc) {
    lstrcpynW(dst, pwszSrc ? pwszSrc : u"", static_cast<int>(N));
}

void SetBuiltinItemNames() {
    for (int i = 0; i < ITEM_ROTATE_VALUES; ++i) SetText(g_wszRotate180Values[i], kRotate180Builtin[i]);
    for (int i = 0; i < ITEM_PAPER_NAMES; ++i) SetText(g_wszPaperNames[i], kPaperBuiltin[i]);
    for (int i = 0; i < ITEM_BRIGHTNESS_VALUES; ++i) SetText(g_wszBrightnessValues[i], kBrightnessBuiltin[i]);
}

// Built-in names are there before anything is read (items built before
// GetItemValues show them).
const bool g_bBuiltinNames = (SetBuiltinItemNames(), true);

// One value of the resource file; its default when the file's path could
// not be built.
void ReadResString(PCWSTR pwszSection, PCWSTR pwszKey, PCWSTR pwszDefault, PWSTR pwszOut, DWORD cch) {
    if (g_wszResFile[0]) {
        GetPrivateProfileStringW(pwszSection, pwszKey, pwszDefault, pwszOut, cch, g_wszResFile);
    } else {
        lstrcpynW(pwszOut, pwszDefault ? pwszDefault : u"", static_cast<int>(cch));
    }
    pwszOut[cch - 1] = 0;
}

// Reads one [DLG_MSG] text into a buffer of cch characters: key "T%03d" or
// "I%03d" of the identifier (four-digit ids give four digits).
void ReadDlgMsg(PCWSTR pwszKeyFormat, UINT uId, PCWSTR pwszDefault, PWSTR pwszOut, DWORD cch) {
    WCHAR wszKey[16];
    StringCchPrintfW(wszKey, std::size(wszKey), pwszKeyFormat, uId);
    ReadResString(kSectionDlgMsg, wszKey, pwszDefault, pwszOut, cch);
}

// GetStringResource's key: "T" below 180, "I" from there on.
PCWSTR StringKeyFormat(UINT uId) {
    return uId < 180 ? u"T%03d" : u"I%03d";
}

// Reads one [ITEM] name into its slot, the slot's text being the default; a
// longer value is cut to the slot.
template <size_t N> void ReadItem(PCWSTR pwszKey, WCHAR (&slot)[N]) {
    WCHAR wszDefault[N];
    SetText(wszDefault, slot);
    WCHAR wszValue[N];
    ReadResString(kSectionItem, pwszKey, wszDefault, wszValue, static_cast<DWORD>(N));
    SetText(slot, wszValue);
}

// The help file is opened from the system folder, and every user can write
// the resource file: only a bare name ending in ".HLP" is taken.
bool IsBareHelpFileName(PCWSTR pwszName) {
    const int cch = lstrlenW(pwszName);
    if (cch <= 4) return false;
    for (int i = 0; i < cch; ++i) {
        const WCHAR ch = pwszName[i];
        if (ch < 0x20 || ch == u'\\' || ch == u'/' || ch == u':' || ch == u'*' || ch == u'?' || ch == u'"' ||
            ch == u'<' || ch == u'>' || ch == u'|') {
            return false;
        }
        if (ch == u'.' && i + 1 < cch && pwszName[i + 1] == u'.') return false;
    }
    return lstrcmpiW(pwszName + cch - 4, u".HLP") == 0;
}

} // namespace

BOOL InitSettingFiles() {
    WCHAR wszProgramFiles[MAX_PATH] = {};
    WCHAR wszDriverDir[MAX_PATH] = {};
    DWORD cbNeeded = 0;
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, 0, wszProgramFiles))) {
        wszProgramFiles[0] = 0;
    }
    if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(wszDriverDir),
                                    sizeof(wszDriverDir), &cbNeeded)) {
        wszDriverDir[0] = 0;
    }
    wszProgramFiles[MAX_PATH - 1] = 0;
    wszDriverDir[MAX_PATH - 1] = 0;

    // A path that cannot be had stays empty: its readers get their defaults.
    g_wszResFile[0] = 0;
    g_wszSmdFile[0] = 0;
    if (wszDriverDir[0] && FAILED(StringCchPrintfW(g_wszResFile, MAX_PATH, u"%s\\3\\%s", wszDriverDir,
                                                   vmk::kThisBuild.resFile.W()))) {
        g_wszResFile[0] = 0;
    }
    if (wszProgramFiles[0] &&
        FAILED(StringCchPrintfW(g_wszSmdFile, MAX_PATH, u"%s\\%s\\%s\\%s", wszProgramFiles,
                                vmk::kThisBuild.vendorFolder.W(), vmk::kThisBuild.modelFolder.W(),
                                vmk::kThisBuild.smdFile.W()))) {
        g_wszSmdFile[0] = 0;
    }

    // The module printer name is shared with the devmode module, whose
    // ReadPaperSettings sets it again (from the "Windows NT x86" folder) before
    // each default record lists its user forms: that reader sets it last.
    WCHAR wszPrinter[CCH_MODULEPRINTERNAME] = {};
    if (g_wszResFile[0]) {
        GetPrivateProfileStringW(u"COMMON", u"PRINTER_NAME", vmk::kThisBuild.printer.W(), wszPrinter,
                                 CCH_MODULEPRINTERNAME, g_wszResFile);
    }
    SetModulePrinterName(g_wszResFile[0] ? wszPrinter : nullptr);

    if (g_wszResFile[0]) SetFileAttributesW(g_wszResFile, FILE_ATTRIBUTE_NORMAL);
    if (g_wszSmdFile[0]) SetFileAttributesW(g_wszSmdFile, FILE_ATTRIBUTE_NORMAL);
    g_bSettingFilesInit = true;
    return TRUE;
}

void EnsureSettingFiles() {
    if (!g_bSettingFilesInit) InitSettingFiles();
}

BOOL SettingFilesReady() {
    return g_bSettingFilesInit ? TRUE : FALSE;
}

PWSTR GetStringResource(HANDLE hHeap, HMODULE hModule, UINT uRow, UINT uId) {
    EnsureSettingFiles();
    auto* pwszText = static_cast<PWSTR>(HeapAlloc(hHeap, HEAP_ZERO_MEMORY, CCH_DLGMSG * sizeof(WCHAR)));
    if (pwszText == nullptr) {
        UITraceW(u"ERROR UI:  GetStringResource() failed to allocate string buffer!\r\n");
        return nullptr;
    }
    ReadDlgMsg(StringKeyFormat(uId), uId, uRow < DLGMSG_DEFAULT_ROWS ? DlgMsgDefaults[uRow] : u"", pwszText,
               CCH_DLGMSG);

    // A key that is present but empty does not bring the default back.
    const int cch = lstrlenW(pwszText);
    if (cch == 0) {
        UITraceW(u"ERROR UI:  LoadString() returned %d! (Last Error was %d)\r\n", uId, GetLastError());
        UITraceW(u"ERROR UI:  GetStringResource() failed to load string resource %d!\r\n", uRow);
        HeapFree(hHeap, 0, pwszText);
        return nullptr;
    }

    void* pShrunk = HeapReAlloc(hHeap, 0, pwszText, (static_cast<SIZE_T>(cch) + 1) * sizeof(WCHAR));
    if (pShrunk == nullptr) {
        UITraceW(u"ERROR UI:  GetStringResource() HeapReAlloc() of string retrieved failed! (Last Error was "
                 u"%d)\r\n",
                 GetLastError());
        return pwszText;
    }
    return static_cast<PWSTR>(pShrunk);
}

int ShowDlgMsg(UINT uId) {
    const DlgMsgBox* pBox = nullptr;
    for (const DlgMsgBox& box : kDlgMsgBoxes) {
        if (box.uId == uId) pBox = &box;
    }
    if (pBox == nullptr) return 0;
    EnsureSettingFiles();

    WCHAR wszCaption[CCH_DLGMSG_CAPTION] = {};
    WCHAR wszLine1[CCH_DLGMSG_LINE] = {};
    WCHAR wszLine2[CCH_DLGMSG_LINE] = {};
    // The box's keys are "T" for the caption and "I" for the lines, whatever the number.
    ReadDlgMsg(u"T%03d", uId, kDefaultCaption, wszCaption, CCH_DLGMSG_CAPTION);
    ReadDlgMsg(u"I%03d", uId + 1, pBox->pwszLine1, wszLine1, CCH_DLGMSG_LINE);
    ReadDlgMsg(u"I%03d", uId + 2, pBox->pwszLine2, wszLine2, CCH_DLGMSG_LINE);

    WCHAR wszText[2 * CCH_DLGMSG_LINE + 2] = {};
    StringCchPrintfW(wszText, std::size(wszText), u"%s\n%s\n", wszLine1, wszLine2);
    return MessageBoxW(nullptr, wszText, wszCaption, MB_ICONWARNING | MB_YESNO);
}

void ReadHelpFile() {
    EnsureSettingFiles();
    WCHAR wszSystem[MAX_PATH] = {};
    const UINT cchSystem = GetSystemDirectoryW(wszSystem, MAX_PATH);
    if (cchSystem == 0 || cchSystem >= MAX_PATH) wszSystem[0] = 0;

    WCHAR wszName[CCH_HELPFILENAME] = {};
    ReadResString(u"FILENAME", u"FN_DRV_HLP", kDefaultHelpFile, wszName, CCH_HELPFILENAME);
    if (!IsBareHelpFileName(wszName)) {
        UITraceW(u"ERROR UI:  ReadHelpFile() FN_DRV_HLP is not a help file name, using %s\r\n",
                 kDefaultHelpFile);
        SetText(wszName, kDefaultHelpFile);
    }
    if (FAILED(StringCchPrintfW(g_wszHelpFile, MAX_PATH, u"%s\\%s", wszSystem, wszName)))
        g_wszHelpFile[0] = 0;
    UITraceW(u"UI:  ReadHelpFile() %s\r\n", g_wszHelpFile);
}

void GetItemValues() {
    if (g_bItemValuesLoaded) {
        UITraceW(u"UI:  GetItemValues()...The values were set already.\r\n");
        return;
    }
    EnsureSettingFiles();
    UITraceW(u"UI:  Enter GetItemValues()\r\n");
    WCHAR wszKey[16];
    for (int i = 0; i < ITEM_ROTATE_VALUES; ++i) {
        StringCchPrintfW(wszKey, std::size(wszKey), u"iv%03d", 701 + i);
        ReadItem(wszKey, g_wszRotate180Values[i]);
    }
    for (int i = 0; i < ITEM_PAPER_NAMES; ++i) {
        StringCchPrintfW(wszKey, std::size(wszKey), u"iv%03d", 711 + i);
        ReadItem(wszKey, g_wszPaperNames[i]);
    }
    for (int i = 0; i < ITEM_BRIGHTNESS_VALUES; ++i) {
        StringCchPrintfW(wszKey, std::size(wszKey), u"iv%03d", 802 + i);
        ReadItem(wszKey, g_wszBrightnessValues[i]);
    }
    UITraceW(u"UI:  Leave GetItemValues()\r\n");
    g_bItemValuesLoaded = true;
}

void ResetUIModuleState() {
    g_bSettingFilesInit = false;
    g_bItemValuesLoaded = false;
    g_wszResFile[0] = 0;
    g_wszSmdFile[0] = 0;
    g_wszHelpFile[0] = 0;
    SetBuiltinItemNames();
    (void)g_bBuiltinNames;
}
