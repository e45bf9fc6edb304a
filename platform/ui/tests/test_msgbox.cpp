// Message boxes: the default button of every button set, the scripted answers
// (queue, responder, script file), what was asked, and the log.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "machine/testing.h"
#include "ui/msgbox.h"
#include "win32/windows.h"

namespace {

using vmk::ui::MessageBoxHistory;

// Tests message boxes under a MachineTest fixture. With nothing scripted, a box returns its
// default button. Otherwise the answer comes from a queue set by QueueMessageBoxAnswers, from a
// responder callback, or from a msgbox-script file under root_/ui, and MessageBoxHistory records
// which source answered each box. A scripted answer that names no button of the box is passed
// over. Every box that gets an answer is also written as a tab-separated line to
// root_/ui/msgbox.log, which LogLines reads back one line per entry.
class MsgBoxTest : public vmk::testing::MachineTest {
protected:
    std::filesystem::path UiFile(const char* name) const { return root_ / "ui" / name; }
    std::vector<std::string> LogLines() const {
        std::ifstream in(UiFile("msgbox.log"));
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
};

// MB_DEFBUTTONn picks the nth button. Past the number of buttons it falls back to the first:
// OK/Cancel with DEFBUTTON3 gives IDOK, and Yes/No with DEFBUTTON4 and MB_HELP gives IDYES.
TEST_F(MsgBoxTest, UnscriptedBoxesTakeTheirDefaultButton) {
    struct Case {
        UINT type;
        int answer;
    };
    const Case cases[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO | MB_ICONWARNING, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
        {MB_RETRYCANCEL, IDRETRY},
        {MB_CANCELTRYCONTINUE | MB_DEFBUTTON3, IDCONTINUE},
        {MB_OKCANCEL | MB_DEFBUTTON3, IDOK}, // past the last button: the first one
        {MB_YESNO | MB_DEFBUTTON4 | MB_HELP, IDYES},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", c.type), c.answer) << std::hex << c.type;
        EXPECT_EQ(MessageBoxHistory().back().source, "default");
    }
    SetLastError(0);
    // Type 7 names no button set, so the call returns 0 and sets ERROR_INVALID_MSGBOX_STYLE.
    EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", 7), 0); // no such button set
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MSGBOX_STYLE));
    // An owner handle that names no window also returns 0, with ERROR_INVALID_WINDOW_HANDLE.
    EXPECT_EQ(MessageBoxW(reinterpret_cast<HWND>(0x4242), u"text", nullptr, MB_OK), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    // Only the answered boxes are logged; the two failed calls add no line.
    EXPECT_EQ(LogLines().size(), std::size(cases));
}

TEST_F(MsgBoxTest, TestsScriptTheAnswerAndReadWhatWasAsked) {
    vmk::ui::QueueMessageBoxAnswers({IDYES, IDNO}); // IDYES does not fit an OK box and is skipped
    EXPECT_EQ(MessageBoxW(nullptr, u"one", u"c", MB_OK), IDOK);
    EXPECT_EQ(MessageBoxHistory().back().source, "default");
    // The next queued answer, IDNO, fits a Yes/No box and is taken.
    EXPECT_EQ(MessageBoxW(nullptr, u"two", u"c", MB_YESNO), IDNO);
    EXPECT_EQ(MessageBoxHistory().back().source, "queue");

    std::vector<vmk::ui::MessageBoxRequest> asked;
    // The responder sees every request and answers IDRETRY each time.
    vmk::ui::SetMessageBoxResponder([&](const vmk::ui::MessageBoxRequest& r) {
        asked.push_back(r);
        return IDRETRY;
    });
    // The ANSI entry point reads CP936: "对比度" and "警告".
    EXPECT_EQ(MessageBoxA(nullptr, "\xB6\xD4\xB1\xC8\xB6\xC8\n2", "\xBE\xAF\xB8\xE6",
                          MB_RETRYCANCEL | MB_ICONERROR),
              IDRETRY);
    // IDRETRY is not a button of an OK/Cancel box, so the default IDOK answers.
    EXPECT_EQ(MessageBoxW(nullptr, u"no caption", nullptr, MB_OKCANCEL), IDOK); // IDRETRY does not fit
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].text, "对比度\n2");
    EXPECT_EQ(asked[0].caption, "警告");
    EXPECT_EQ(asked[0].type, static_cast<UINT>(MB_RETRYCANCEL | MB_ICONERROR));
    EXPECT_TRUE(asked[0].ansi);
    // A null caption is reported as "Error".
    EXPECT_EQ(asked[1].caption, "Error");
    EXPECT_EQ(MessageBoxHistory().back().source, "default");
}

TEST_F(MsgBoxTest, ARunningProgramAnswersFromTheScriptFileAndLogsEveryBox) {
    {
        std::ofstream script(UiFile("msgbox-script"));
        // A line beginning with '#' is kept as a comment. The test expects the first box, whose
        // text has "watermark" in it, to be answered by "no watermark", and that line to be gone
        // once used. "always ok" is expected to stay.
        script << "# answers for the next boxes\n"
               << "no watermark\n"
               << "always ok\n"
               << "retry\n";
    }
    EXPECT_EQ(
        MessageBoxW(nullptr, u"Do you cancel a watermark function?\n", u"ERROR!", MB_YESNO | MB_ICONWARNING),
        IDNO);
    EXPECT_EQ(MessageBoxHistory().back().source, "script");
    EXPECT_EQ(MessageBoxW(nullptr, u"x", u"y", MB_OK), IDOK); // "always ok", kept
    EXPECT_EQ(MessageBoxW(nullptr, u"x", u"y", MB_OK), IDOK);
    // "retry" has no button in a Yes/No box, "no watermark" was used: default.
    EXPECT_EQ(MessageBoxW(nullptr, u"watermark again", u"y", MB_YESNO), IDYES);
    EXPECT_EQ(MessageBoxHistory().back().source, "default");
    EXPECT_EQ(MessageBoxW(nullptr, u"x", u"y", MB_RETRYCANCEL), IDRETRY);
    EXPECT_EQ(MessageBoxHistory().back().source, "script");

    std::ifstream in(UiFile("msgbox-script"));
    std::stringstream rest;
    rest << in.rdbuf();
    // After the run, only the comment and the kept "always ok" line remain.
    EXPECT_EQ(rest.str(), "# answers for the next boxes\nalways ok\n");

    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 5u);
    // Type 0x34 is MB_YESNO (0x4) combined with MB_ICONWARNING (0x30). The text's newline is
    // escaped as \n in the log.
    EXPECT_NE(lines[0].find("\towner=0x0\ttype=0x00000034\tbuttons=yes,no\tcaption=ERROR!\t"),
              std::string::npos);
    EXPECT_NE(lines[0].find("\ttext=Do you cancel a watermark function?\\n\tanswer=no\tby=script"),
              std::string::npos);
    EXPECT_NE(lines[3].find("answer=yes\tby=default"), std::string::npos);
}

} // namespace
