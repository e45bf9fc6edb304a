// The case rules of ANSI text the deliverables share: lowering and finding
// names in code page 936 never fold a double-byte character's trail byte.
#include <string>

#include <gtest/gtest.h>

#include "machine/testing.h"
#include "shared/ansi_case.h"
#include "shared/print_log_folder.h"
#include "win32/convert.h"

namespace {

using vmk::win32::Utf8ToAnsi;

using AnsiCaseTest = vmk::testing::MachineTest;

TEST_F(AnsiCaseTest, LoweringChangesOnlySingleByteLetters) {
    struct Case {
        const char *text, *lower; // UTF-8, compared in code page 936
    } const cases[] = {
        {"C:\\資料", "c:\\資料"}, // 資 is D9 59: byte by byte it became 賧 (D9 79)
        {"C:\\Logs\\日志测试", "c:\\logs\\日志测试"},
        {"D:\\PRINT LOG", "d:\\print log"},
        {"X日Y志Z", "x日y志z"},
        {"ＡＢＣ", "ＡＢＣ"}, // full-width letters are double-byte characters
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string text = Utf8ToAnsi(c.text);
        LowerAnsiText(text.data());
        EXPECT_EQ(text, Utf8ToAnsi(c.lower)) << c.text;
    }
    char cut[] = "AB\xD9"; // a lead byte at the end, without its trail byte
    LowerAnsiText(cut);
    EXPECT_STREQ(cut, "ab\xD9");
    LowerAnsiText(nullptr);
}

TEST_F(AnsiCaseTest, ANameIsFoundOnlyWhereACharacterStarts) {
    struct Case {
        const char *text, *needle; // UTF-8
        BOOL found;
    } const cases[] = {
        {"C:\\WINDOWS\\System32\\資料", "c:\\windows\\system32", TRUE},
        {"D:\\C:\\Windows\\SYSTEM32x", "C:\\Windows\\System32", TRUE},
        {"C:\\資料", "賧", FALSE},                        // D9 59 against D9 79
        {"資", "y", FALSE},                               // the needle at the trail byte 'Y'
        {"癡MK731LN_PSM.EXE", "VMK731LN_PSM.EXE", FALSE}, // B0 56: a 'V' as trail byte
        {"C:\\Program Files\\ZEKA\\vmk731ln_psm.exe", "VMK731LN_PSM.EXE", TRUE},
        {"Y資", "y", TRUE},
        {"C:\\Logs", "", FALSE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ContainsAnsiNoCase(Utf8ToAnsi(c.text).c_str(), Utf8ToAnsi(c.needle).c_str()), c.found)
            << c.text << " / " << c.needle;
    EXPECT_FALSE(ContainsAnsiNoCase("C:\\Logs", nullptr));
    EXPECT_FALSE(ContainsAnsiNoCase(nullptr, "C:"));
    EXPECT_TRUE(IsInSystemFolder(Utf8ToAnsi("C:\\Windows\\System32\\日志").c_str(), "C:\\Windows\\system32"));
    EXPECT_FALSE(IsInSystemFolder(Utf8ToAnsi("C:\\資料").c_str(), "C:\\Windows\\system32"));
}

} // namespace
