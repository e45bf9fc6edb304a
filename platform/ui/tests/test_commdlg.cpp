// The common dialogs and WinHelp headless: who answers (queue, responder,
// script file, a shell while the dialog waits, else Cancel), what each dialog
// hands back through its record, its failures, the item lists' lifetime, and
// the logs.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "machine/testing.h"
#include "ui/automation.h"
#include "ui/commdlg.h"
#include "ui/commdlg_responder.h"
#include "ui/control_socket.h"
#include "ui/resource.h"
#include "ui/text.h"
#include "win32/windows.h"

namespace {

namespace drv = vmk::ui::driver;
using namespace vmk::ui;

class CommDlgTest : public vmk::testing::MachineTest {
protected:
    // Writes the rule file into the machine's ui folder, replacing whatever was there.
    void Script(const std::string& text) {
        std::filesystem::create_directories(root_ / "ui");
        std::ofstream(root_ / "ui" / "commdlg-script") << text;
    }
    // Reads a file from the machine's ui folder; a missing file gives an empty string.
    std::string ReadMachineFile(const std::string& name) {
        std::ifstream in(root_ / "ui" / name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The font chooser as the watermark dialog opens it: Arial 72, effects on.
    BOOL Font(LOGFONTW& lf, CHOOSEFONTW& cf,
              DWORD flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT | CF_EFFECTS) {
        // lf and cf are reset on every call, so an earlier answer never carries into the next
        // request, and the zeroed face buffer ends the copied name, which carries no terminator of
        // its own.
        lf = LOGFONTW{};
        lf.lfHeight = -96; // 72 points at 96 dpi
        lf.lfWeight = FW_NORMAL;
        std::u16string face = u"Arial";
        std::copy(face.begin(), face.end(), lf.lfFaceName);
        cf = CHOOSEFONTW{};
        cf.lStructSize = sizeof cf;
        cf.lpLogFont = &lf;
        cf.Flags = flags;
        // Grey is the colour the request reports; history[1] checks it.
        cf.rgbColors = RGB(128, 128, 128);
        return ChooseFontW(&cf);
    }
};

TEST_F(CommDlgTest, FontChooserAnswersInOrderAndFillsTheRecord) {
    CommonDialogAnswer queued{CommonDialog::Font, true};
    queued.font = FontChoice{"Times New Roman", 120, true, false, true, false, RGB(255, 0, 0)};
    // The queue is taken in order: the OpenFile answer does not fit a font chooser and is dropped,
    // then the second call takes the font answer.
    QueueCommonDialogAnswers({CommonDialogAnswer{CommonDialog::OpenFile, true, "C:\\x"}, queued});
    LOGFONTW lf;
    CHOOSEFONTW cf;
    // The first queued answer is for another dialog: dropped, then nothing else answers.
    EXPECT_FALSE(Font(lf, cf));
    EXPECT_EQ(CommDlgExtendedError(), 0u) << "Cancel is no error";
    EXPECT_EQ(lf.lfHeight, -96) << "Cancel changes nothing";
    ASSERT_TRUE(Font(lf, cf));
    EXPECT_EQ(FromW(lf.lfFaceName), "Times New Roman");
    // The answer's 120 tenths are 12 points; at 96 dpi that is 12 * 96 / 72 = 16 pixels, negative
    // because it is a character height.
    EXPECT_EQ(lf.lfHeight, -16); // 12 points at 96 dpi
    EXPECT_EQ(cf.iPointSize, 120);
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    EXPECT_EQ(lf.lfUnderline, 1);
    EXPECT_EQ(cf.rgbColors, RGB(255, 0, 0));
    EXPECT_EQ(cf.nFontType & BOLD_FONTTYPE, BOLD_FONTTYPE);
    const auto history = CommonDialogHistory();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].by, "default");
    EXPECT_EQ(history[1].by, "queue");
    EXPECT_EQ(history[1].request.font.face, "Arial") << "the choice it opened with";
    // -96 pixels at 96 dpi is 72 points, reported as 720 tenths.
    EXPECT_EQ(history[1].request.font.pointTenths, 720);
    EXPECT_EQ(history[1].request.font.color, RGB(128, 128, 128));
    // Without CF_EFFECTS the colour and the effects stay as they were.
    queued.font.color = RGB(0, 0, 255);
    QueueCommonDialogAnswers({queued});
    // Only CF_SCREENFONTS is set, so the red answer is ignored: the colour stays Font's grey and
    // underline stays off.
    ASSERT_TRUE(Font(lf, cf, CF_SCREENFONTS));
    EXPECT_EQ(cf.rgbColors, RGB(128, 128, 128));
    EXPECT_EQ(lf.lfUnderline, 0);
    const std::string log = ReadMachineFile("commdlg.log");
    EXPECT_NE(log.find("dialog=font"), std::string::npos) << log;
    // Each log line records the dialog, the answer and the chosen values as tab-separated fields;
    // the size is written in points with one decimal.
    EXPECT_NE(log.find("answer=ok\tresult=face=Times New Roman size=12.0 bold=1"), std::string::npos) << log;
    EXPECT_NE(log.find("by=default"), std::string::npos);
}

TEST_F(CommDlgTest, ScriptRulesAnswerOnceOrAlwaysAndTheResponderComesFirst) {
    Script("# the watermark font\nfont - 36 bold italic color=#00FF00\nfont Arial strikeout\nalways cancel "
           "font\n");
    LOGFONTW lf;
    CHOOSEFONTW cf;
    // The responder is asked before the script; it answers only when the request's face is Arial
    // and returns nullopt otherwise so the next source can answer. The first call is therefore
    // answered by it, and the script's rules stay unused.
    SetCommonDialogResponder([](const CommonDialogRequest& r) -> std::optional<CommonDialogAnswer> {
        if (r.font.face != "Arial") return std::nullopt;
        CommonDialogAnswer a{CommonDialog::Font, true};
        a.font = r.font;
        a.font.face = "Courier New";
        return a;
    });
    ASSERT_TRUE(Font(lf, cf));
    EXPECT_EQ(FromW(lf.lfFaceName), "Courier New");
    SetCommonDialogResponder(nullptr);
    // The first rule's '-' keeps the requested face, 36 becomes 360 tenths, and bold, italic and
    // the green colour apply.
    ASSERT_TRUE(Font(lf, cf)) << "the one-shot rule";
    EXPECT_EQ(FromW(lf.lfFaceName), "Arial") << "'-' keeps the face";
    EXPECT_EQ(cf.iPointSize, 360);
    EXPECT_EQ(lf.lfItalic, 1);
    EXPECT_EQ(cf.rgbColors, RGB(0, 255, 0));
    // The second rule gives no size, so the requested 72 points (720 tenths) stay.
    ASSERT_TRUE(Font(lf, cf)) << "a style word right after the face";
    EXPECT_EQ(lf.lfStrikeOut, 1);
    EXPECT_EQ(cf.iPointSize, 720);
    // Both calls meet "always cancel font", which answers any number of times.
    EXPECT_FALSE(Font(lf, cf));
    EXPECT_FALSE(Font(lf, cf));
    // Used one-shot rules are removed from the file; the comment and the "always" rule stay.
    EXPECT_EQ(ReadMachineFile("commdlg-script"), "# the watermark font\nalways cancel font\n");
    const auto h = CommonDialogHistory();
    ASSERT_EQ(h.size(), 5u);
    EXPECT_EQ(h[0].by, "responder");
    EXPECT_EQ(h[1].by, "script");
    EXPECT_EQ(h[4].by, "script");
}

TEST_F(CommDlgTest, FontChooserRefusesBadRecords) {
    CHOOSEFONTW cf{};
    // A record four bytes short is rejected with CDERR_STRUCTSIZE before anything else is checked.
    cf.lStructSize = sizeof cf - 4;
    EXPECT_FALSE(ChooseFontW(&cf));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));
    cf.lStructSize = sizeof cf;
    EXPECT_FALSE(ChooseFontW(&cf));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_INITIALIZATION)) << "no LOGFONT";
    LOGFONTA lfa{};
    CHOOSEFONTA cfa{};
    cfa.lStructSize = sizeof cfa;
    cfa.lpLogFont = &lfa;
    // With CF_LIMITSIZE, a minimum above the maximum is refused with CFERR_MAXLESSTHANMIN.
    cfa.Flags = CF_LIMITSIZE;
    cfa.nSizeMin = 20;
    cfa.nSizeMax = 10;
    EXPECT_FALSE(ChooseFontA(&cfa));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CFERR_MAXLESSTHANMIN));
    cfa.nSizeMax = 30;
    Script("font \xE5\xAE\x8B\xE4\xBD\x93 72\n"); // 宋体, beyond the limit
    ASSERT_TRUE(ChooseFontA(&cfa));
    // The rule's 72 points are held to nSizeMax = 30, giving 300 tenths.
    EXPECT_EQ(cfa.iPointSize, 300) << "held to the size limit";
    EXPECT_STREQ(lfa.lfFaceName, "\xCB\xCE\xCC\xE5") << "the face in the ANSI code page";
}

// Holds the call's results; ofn is kept for the offsets and the filter index it returns.
struct OpenRun {
    BOOL ok = FALSE;
    DWORD error = 0;
    std::u16string file;
    OPENFILENAMEW ofn{};
};

OpenRun OpenBitmap(size_t bufferChars, DWORD flags) {
    OpenRun r;
    // nMaxFile counts the buffer in characters, its terminator included.
    std::u16string buffer(bufferChars, u'\0');
    r.ofn.lStructSize = sizeof r.ofn;
    // The filter is pairs of description and pattern, each ended by a zero, and the list ends with
    // an extra zero; nFilterIndex counts from 1.
    r.ofn.lpstrFilter = u"BMP files (*.bmp)\0*.bmp\0All files (*.*)\0*.*\0";
    r.ofn.nFilterIndex = 1;
    r.ofn.lpstrFile = buffer.data();
    r.ofn.nMaxFile = static_cast<DWORD>(bufferChars);
    r.ofn.lpstrInitialDir = u"C:\\Pictures";
    r.ofn.lpstrTitle = u"Select Bitmap File";
    r.ofn.Flags = flags;
    r.ok = GetOpenFileNameW(&r.ofn);
    r.error = CommDlgExtendedError();
    r.file = buffer;
    // The buffer is local and dies on return, so its text is copied into file first and the
    // record's pointer to it is cleared.
    r.ofn.lpstrFile = nullptr;
    return r;
}

TEST_F(CommDlgTest, OpenFileDialogChecksTheAnswerAndTheBuffer) {
    std::filesystem::create_directories(MachinePath("C:\\Pictures"));
    std::ofstream(MachinePath("C:\\Pictures\\logo.bmp")) << "BM";
    struct Case {
        const char* rule;
        size_t buffer;
        DWORD flags;
        BOOL ok;
        DWORD error;
        const char16_t* file;
    };
    const Case cases[] = {
        {"open logo.bmp filter=2", 260, OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST, TRUE, 0,
         u"C:\\Pictures\\logo.bmp"},
        {"open C:/Pictures/none.bmp", 260, OFN_FILEMUSTEXIST, FALSE, 0, u""},
        {"open D:\\new.bmp", 260, OFN_PATHMUSTEXIST, FALSE, 0, u""},
        {"open D:\\new.bmp", 260, 0, TRUE, 0, u"D:\\new.bmp"},
        {"open logo.bmp", 20, 0, FALSE, FNERR_BUFFERTOOSMALL, u"\x15"}, // 20 characters and the end
        {"cancel open", 260, 0, FALSE, 0, u""},
    };
    for (const auto& c : cases) {
        Script(std::string(c.rule) + "\n");
        const OpenRun r = OpenBitmap(c.buffer, c.flags);
        EXPECT_EQ(r.ok, c.ok) << c.rule;
        EXPECT_EQ(r.error, c.error) << c.rule;
        EXPECT_EQ(std::u16string(r.file.c_str()), c.file) << c.rule;
        if (r.ok && std::u16string(c.file) == u"C:\\Pictures\\logo.bmp") {
            // In "C:\Pictures\logo.bmp", "logo.bmp" starts at index 12 and "bmp" at 17; filter=2
            // in the rule sets the returned filter index.
            EXPECT_EQ(r.ofn.nFileOffset, 12);
            EXPECT_EQ(r.ofn.nFileExtension, 17);
            EXPECT_EQ(r.ofn.nFilterIndex, 2u);
        }
    }
    const auto h = CommonDialogHistory();
    ASSERT_EQ(h.size(), 6u);
    EXPECT_EQ(h[0].request.title, "Select Bitmap File");
    EXPECT_EQ(h[0].request.filters, (std::vector<std::pair<std::string, std::string>>{
                                        {"BMP files (*.bmp)", "*.bmp"}, {"All files (*.*)", "*.*"}}));
    // A refused answer and a too-small buffer are both logged with the reason after "script";
    // cases 1 and 4 in the list above.
    EXPECT_EQ(h[1].by, "script,refused");
    EXPECT_EQ(h[4].by, "script,buffer too small");
    OPENFILENAMEA bad{};
    // A size of 12 bytes is rejected before anything else is read.
    bad.lStructSize = 12;
    EXPECT_FALSE(GetOpenFileNameA(&bad));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));
}

TEST_F(CommDlgTest, FolderBrowserHandsOutItemListsThatMustBeFreed) {
    // Two one-shot rules: a folder with a trailing backslash, then an item that has no file-system
    // path.
    Script("folder D:\\Logs\\\nfolder item=Network\n");
    char display[MAX_PATH] = {};
    BROWSEINFOA bi{};
    bi.pszDisplayName = display;
    bi.lpszTitle = "\xC9\xE8\xD6\xC3"; // 设置
    bi.ulFlags = BIF_NEWDIALOGSTYLE;
    PIDLIST_ABSOLUTE first = SHBrowseForFolderA(&bi);
    ASSERT_NE(first, nullptr);
    // The display name is the folder's last part, and the path comes back without the trailing
    // backslash.
    EXPECT_STREQ(display, "Logs");
    char path[MAX_PATH] = {};
    EXPECT_TRUE(SHGetPathFromIDListA(first, path));
    EXPECT_STREQ(path, "D:\\Logs");
    PIDLIST_ABSOLUTE second = SHBrowseForFolderA(&bi);
    ASSERT_NE(second, nullptr);
    // An item without a path makes the call fail and leaves the output empty.
    EXPECT_FALSE(SHGetPathFromIDListA(second, path)) << "an item without a file-system path";
    EXPECT_STREQ(path, "");
    // Each list handed out counts as live until CoTaskMemFree releases it.
    EXPECT_EQ(LiveItemLists(), 2u);
    CoTaskMemFree(first);
    int foreign = 0;
    CoTaskMemFree(&foreign); // not the browser's: left alone
    EXPECT_EQ(LiveItemLists(), 1u);
    // A released list is no longer recognised.
    EXPECT_FALSE(SHGetPathFromIDListA(first, path)) << "a freed list is no list";
    CoTaskMemFree(second);
    EXPECT_EQ(LiveItemLists(), 0u);
    Script("folder item=Network\n");
    bi.ulFlags = BIF_RETURNONLYFSDIRS;
    // BIF_RETURNONLYFSDIRS refuses the item rule, and the one-shot rule is still used up, so the
    // next call has no answer at all.
    EXPECT_EQ(SHBrowseForFolderA(&bi), nullptr) << "only file-system folders may be chosen";
    EXPECT_EQ(SHBrowseForFolderA(&bi), nullptr) << "nothing answers: Cancel";
    EXPECT_EQ(LiveItemLists(), 0u);
    // The request records the title converted from the code-page bytes in bi.lpszTitle.
    EXPECT_EQ(CommonDialogHistory()[0].request.title, "设置");
}

TEST_F(CommDlgTest, AServedProgramsDialogWaitsForTheShell) {
    ASSERT_TRUE(StartControlServer("commdlg"));
    std::vector<std::string> seen;
    std::string early, answered;
    int step = 0;
    // On the first idle only the font chooser is open: an open-file answer does not fit it, and
    // the shell's "answer font" does, which ends that dialog. The counter is then 1, so the next
    // idle, in the second chooser, raises it to 2 and closes the window.
    drv::SetIdleHandler([&] {
        if (step++ == 0) {
            for (const auto& w : drv::ListWindows()) seen.push_back(w.caption);
            early = AnswerWaitingDialog("open C:\\a.txt"); // no answer for a font chooser
            answered = ExecuteControlCommand("answer font Verdana 9 underline").back();
        } else if (step == 2) {
            drv::Close(drv::FindWindowBy("Font").value); // the close box: Cancel
        }
    });
    LOGFONTW lf, lf2;
    CHOOSEFONTW cf, cf2;
    const BOOL first = Font(lf, cf);
    const BOOL second = Font(lf2, cf2);
    drv::SetIdleHandler(nullptr);
    StopControlServer();
    EXPECT_TRUE(first);
    EXPECT_EQ(FromW(lf.lfFaceName), "Verdana");
    EXPECT_EQ(cf.iPointSize, 90);
    EXPECT_FALSE(second);
    EXPECT_EQ(seen, (std::vector<std::string>{"Font"}));
    EXPECT_NE(early.find("no answer"), std::string::npos) << early;
    EXPECT_EQ(answered, "OK");
    EXPECT_EQ(CommonDialogHistory()[0].by, "shell");
    EXPECT_EQ(CommonDialogHistory()[1].by, "shell");
    // Once both choosers have ended, nothing waits for an answer.
    EXPECT_EQ(AnswerWaitingDialog("font x"), "no common dialog waits for an answer");
}

constexpr int kHelpDlg = 7601;
const ResourceRegistration kHelpTemplate(DialogTemplate{
    .id = kHelpDlg,
    .caption = "Help dialog",
    .cx = 100,
    .cy = 50,
    .controls = {EditText(1111, 10, 10, 40, 12, WS_TABSTOP)},
});

// Pairs of control id and help context id, ended by a pair of zeros, which the recorded ids leave
// out.
const DWORD kIds[] = {1111, 1021, 1112, 1021, 0, 0};

// WM_HELP gets two WinHelp calls: HELP_WM_HELP for the control that asked, then HELP_CONTEXTMENU
// for the dialog. TRUE from WM_INITDIALOG lets the dialog give focus to its first tab stop, the
// edit 1111, which is why F1 asks for that control.
INT_PTR CALLBACK HelpProc(HWND h, UINT msg, WPARAM, LPARAM lp) {
    if (msg == WM_HELP) {
        const auto* hi = reinterpret_cast<HELPINFO*>(lp);
        WinHelpW(static_cast<HWND>(hi->hItemHandle), u"C:\\help\\printer.hlp", HELP_WM_HELP,
                 reinterpret_cast<ULONG_PTR>(kIds));
        WinHelpW(h, u"C:\\help\\printer.hlp", HELP_CONTEXTMENU, reinterpret_cast<ULONG_PTR>(kIds));
        return TRUE;
    }
    return msg == WM_INITDIALOG;
}

TEST_F(CommDlgTest, WinHelpIsRecordedAndF1AsksTheFocusedControlsDialog) {
    HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kHelpDlg), nullptr, HelpProc, 0);
    ShowWindow(dlg, SW_SHOW);
    ASSERT_TRUE(drv::PressKey(dlg, "f1"));
    WinHelpA(nullptr, "C:\\help\\printer.hlp", HELP_CONTEXT, 1003);
    const auto calls = WinHelpCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].owner, GetDlgItem(dlg, 1111)) << "help for the focused edit";
    EXPECT_EQ(calls[0].command, static_cast<UINT>(HELP_WM_HELP));
    EXPECT_EQ(calls[1].command, static_cast<UINT>(HELP_CONTEXTMENU));
    EXPECT_EQ(calls[1].ids, (std::vector<std::pair<DWORD, DWORD>>{{1111, 1021}, {1112, 1021}}));
    EXPECT_EQ(calls[2].file, "C:\\help\\printer.hlp");
    EXPECT_EQ(calls[2].command, static_cast<UINT>(HELP_CONTEXT));
    EXPECT_EQ(calls[2].data, 1003u);
    const std::string log = ReadMachineFile("winhelp.log");
    // HELP_CONTEXT is 0x1 and 1003 is 0x3eb; backslashes in the file name are doubled in the log.
    EXPECT_NE(log.find("command=0x1\tdata=0x3eb\tfile=C:\\\\help\\\\printer.hlp"), std::string::npos) << log;
    EXPECT_NE(log.find("ids=1111:1021,1112:1021"), std::string::npos) << log;
}

} // namespace
