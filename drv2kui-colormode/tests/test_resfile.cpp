// The driver resource file's readers: paths and printer name, [DLG_MSG]
// texts on the OEM heap, the warning boxes, the help file, the [ITEM] names.
#include <iterator>
#include <string>

#include "ui/msgbox.h"
#include "ui_fixture.h"
#include "win32/convert.h"
#include "win32/testsupport.h"
#include "win32/windows.h"

using namespace ui_test;

namespace {

// Name of the resource file the tests write; test 44 expects it under the spool driver folder.
constexpr const char* kResFile = "VMK731L_RES.DAT";

// Tests write their resource files in the ANSI code page, so Chinese and long values are converted
// with WideToAnsi before being written.
std::string Ansi(const std::u16string& s) {
    return vmk::win32::WideToAnsi(s);
}

} // namespace

// GetStringResource allocates its result on a heap the caller passes, so the fixture owns a
// private heap that it checks and frees after each lookup.
class UiResFile : public UiTest {
protected:
    void TearDown() override {
        // The heap is destroyed before the base teardown, and a null handle from a failed
        // HeapCreate is skipped.
        if (heap_) HeapDestroy(heap_);
        UiTest::TearDown();
    }
    // GetStringResource's text, freed again; "(null)" for none.
    std::u16string String(UINT row, UINT id) {
        PWSTR p = GetStringResource(heap_, nullptr, row, id);
        std::u16string text = Text(p);
        if (p) {
            // The block must hold exactly the text and its terminator, so GetStringResource trims
            // its buffer after reading. For example, "Other" needs (5 + 1) * 2 = 12 bytes.
            EXPECT_EQ((text.size() + 1) * sizeof(WCHAR), HeapSize(heap_, 0, p)) << "shrunk to its text";
            HeapFree(heap_, 0, p);
        }
        return text;
    }
    // The heap is created as the fixture is constructed, so it exists before SetUp and the test
    // body run.
    HANDLE heap_ = HeapCreate(0, 0, 0);
};

TEST_F(UiResFile, InitSettingFilesBuildsPathsReadsThePrinterAndNormalisesAttributes) {
    // The 42-character name is longer than the 31 characters the printer-name buffer keeps.
    WriteResFile(kResFile, Ansi(u"[COMMON]\r\nPRINTER_NAME=Printer With A Name Longer Than Thirty-One\r\n"));
    const auto smd = MachinePath("C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731L_SMD.DAT");
    std::filesystem::create_directories(smd.parent_path());
    std::ofstream(smd) << "";
    const std::u16string res = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\VMK731L_RES.DAT";
    // Both files start read-only, and the resource file also hidden, so the test can show that
    // InitSettingFiles clears these attributes.
    ASSERT_TRUE(SetFileAttributesW(res.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(SetFileAttributesW(u"C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731L_SMD.DAT",
                                   FILE_ATTRIBUTE_READONLY));

    // SettingFilesReady turns true only once InitSettingFiles has built the paths.
    EXPECT_FALSE(SettingFilesReady());
    EXPECT_TRUE(InitSettingFiles());
    EXPECT_TRUE(SettingFilesReady());
    EXPECT_EQ(res, Text(g_wszResFile));
    EXPECT_EQ(u"C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731L_SMD.DAT", Text(g_wszSmdFile));
    // The cut falls just before the space that follows "Than".
    EXPECT_EQ(u"Printer With A Name Longer Than", Text(g_wszModulePrinterName)); // 31 characters
    EXPECT_EQ(0u, GetFileAttributesW(res.c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(0u, GetFileAttributesW(g_wszSmdFile) & FILE_ATTRIBUTE_READONLY);
}

// With no resource file, InitSettingFiles still succeeds, and the printer name, the [DLG_MSG]
// texts and the help file fall back to built-in values.
TEST_F(UiResFile, NoFileGivesTheBuiltInNames) {
    EXPECT_TRUE(InitSettingFiles());
    EXPECT_EQ(u"VMK731L Printer", Text(g_wszModulePrinterName));
    struct Case {
        UINT row;
        UINT id;
        const char16_t* text;
    } cases[] = {
        {DLGMSG_ROW_OTHER_OPTIONS, 113, u"其他设置"},
        {DLGMSG_ROW_ABOUT, 122, u"关于"},
        {DLGMSG_ROW_BRIGHTNESS, 1247, u"明亮度"},
        {DLGMSG_ROW_ROTATE180, 1251, u"旋转180度"},
        {0, 600, u"布局"},
        {99, 300, u"(null)"}, // a row outside the table has no default
    };
    // String turns a missing text into "(null)", so found and missing cases compare the same way.
    for (const Case& c : cases) EXPECT_EQ(c.text, String(c.row, c.id)) << c.id;
    ReadHelpFile();
    EXPECT_EQ(u"C:\\Windows\\System32\\K4XXE0HL.HLP", Text(g_wszHelpFile));
}

// The id chooses the key's prefix: ids below 180 read "T<id>" and ids from 180 up read "I<id>". So
// 179 takes T179 over I179, and 180 takes I180 over T180.
TEST_F(UiResFile, DlgMsgKeyNamesEmptyKeysAndLongValues) {
    const std::u16string longText(300, u'长');
    WriteResFile(kResFile,
                 Ansi(u"[DLG_MSG]\r\nT113=Other\r\nT122=About\r\nT600=Caption600\r\nI600=Item600\r\n"
                      u"I1247=\r\nI1251=" +
                      longText + u"\r\nT180=wrong\r\nI179=wrong\r\nT179=Title179\r\nI180=Item180\r\n"));
    struct Case {
        UINT row;
        UINT id;
        std::u16string text;
    } cases[] = {
        {2, 113, u"Other"},
        {9, 122, u"About"},
        {0, 600, u"Item600"}, // 600 is at or above 180: "I600", not "T600"
        {0, 179, u"Title179"},
        {0, 180, u"Item180"},
        {6, 1251, longText.substr(0, 259)},
        {4, 1247, u"(null)"}, // present but empty: no default
    };
    // The live block count is taken before the loop, so any buffer left behind by a lookup shows
    // in the final check.
    const size_t live = vmk::win32::LiveHeapBlocks();
    for (const Case& c : cases) {
        // Each case gets a fresh capture, so only the 1247 lookup's debug output is checked.
        vmk::testing::DebugCapture debug;
        EXPECT_EQ(c.text, String(c.row, c.id)) << c.id;
        if (c.id == 1247) {
            const auto lines = debug.Lines();
            ASSERT_EQ(2u, lines.size());
            // Only the prefix is compared, because the last-error value that follows it is not
            // fixed.
            EXPECT_EQ(0u, lines[0].find("ERROR UI:  LoadString() returned 1247! (Last Error was "));
            EXPECT_EQ("ERROR UI:  GetStringResource() failed to load string resource 4!\r\n", lines[1]);
        }
    }
    EXPECT_EQ(live, vmk::win32::LiveHeapBlocks()); // an empty text's buffer is not kept
}

TEST_F(UiResFile, GetStringResourceOnAFailingHeap) {
    EnsureSettingFiles();
    const size_t live = vmk::win32::LiveHeapBlocks();
    vmk::testing::DebugCapture debug;
    // Exactly one allocation fails: GetStringResource returns null, logs the failure and leaves no
    // block behind.
    vmk::win32::FailNextHeapAllocs(1);
    EXPECT_EQ(nullptr, GetStringResource(heap_, nullptr, 2, 113));
    EXPECT_EQ("ERROR UI:  GetStringResource() failed to allocate string buffer!\r\n", debug.Text());
    EXPECT_EQ(live, vmk::win32::LiveHeapBlocks());
    // No resource file was written, so the built-in text for row 2, id 113 comes back once the
    // heap allocates again.
    EXPECT_EQ(u"其他设置", String(2, 113)); // the heap works again
    EXPECT_EQ(live, vmk::win32::LiveHeapBlocks());
}

TEST_F(UiResFile, ShowDlgMsgBoxes) {
    WriteResFile(kResFile,
                 Ansi(u"[DLG_MSG]\r\nT605=水印\r\nI606=没有水印文字。\r\nI607=" + std::u16string(300, u'x') +
                      u"\r\nI605=not the caption\r\nT601=not a line\r\n"));
    EnsureSettingFiles();
    // Answers are used in order, one per box shown. The two ids that show no box take none.
    vmk::ui::QueueMessageBoxAnswers({IDYES, IDNO});
    // The caption comes from T605, and the text from I606 and I607, each line ending in "\n" and
    // cut to 255 characters. I605 is not used.
    EXPECT_EQ(IDYES, ShowDlgMsg(605));
    EXPECT_EQ(IDNO, ShowDlgMsg(600));
    // Ids 575 and 601 show no box and return 0, even though T601 is in the file.
    EXPECT_EQ(0, ShowDlgMsg(575));
    EXPECT_EQ(0, ShowDlgMsg(601));

    const auto boxes = vmk::ui::MessageBoxHistory();
    ASSERT_EQ(2u, boxes.size());
    // The box has no owner and is requested through the wide call.
    EXPECT_EQ(nullptr, boxes[0].request.owner);
    EXPECT_EQ(static_cast<UINT>(MB_ICONWARNING | MB_YESNO), boxes[0].request.type);
    EXPECT_EQ("水印", boxes[0].request.caption);
    EXPECT_EQ("没有水印文字。\n" + std::string(255, 'x') + "\n", boxes[0].request.text);
    EXPECT_FALSE(boxes[0].request.ansi);
    EXPECT_EQ("ERROR!", boxes[1].request.caption);
    EXPECT_EQ("You did not select the text for a letterhead.\nDo you cancel a letterhead function?\n",
              boxes[1].request.text);
    EXPECT_EQ(static_cast<UINT>(MB_ICONWARNING | MB_YESNO), boxes[1].request.type);

    // A caption key that is present but empty gives an empty caption.
    WriteResFile(kResFile, "[DLG_MSG]\r\nT600=\r\n");
    vmk::ui::QueueMessageBoxAnswers({IDNO});
    EXPECT_EQ(IDNO, ShowDlgMsg(600));
    // The history keeps every earlier box, so the new one is the third.
    ASSERT_EQ(3u, vmk::ui::MessageBoxHistory().size());
    EXPECT_EQ("", vmk::ui::MessageBoxHistory()[2].request.caption);
}

// Only a bare name ending in ".HLP" in any case, with a name before the extension, is kept.
// Anything with a separator, a leading "..", another extension or an empty stem falls back to the
// built-in K4XXE0HL.HLP.
TEST_F(UiResFile, HelpFileTakesOnlyABareHelpName) {
    struct Case {
        const char16_t* value;
        const char16_t* file;
    } cases[] = {
        {u"VMK731L.HLP", u"VMK731L.HLP"},
        {u"help.hlp", u"help.hlp"},
        {u"..\\..\\evil.HLP", u"K4XXE0HL.HLP"},
        {u"C:\\Temp\\x.HLP", u"K4XXE0HL.HLP"},
        {u"sub/x.HLP", u"K4XXE0HL.HLP"},
        {u"\\\\host\\s.HLP", u"K4XXE0HL.HLP"},
        {u"..HLP", u"K4XXE0HL.HLP"},
        {u"evil.exe", u"K4XXE0HL.HLP"},
        {u".HLP", u"K4XXE0HL.HLP"},
        {u"LONGHELPNAME.HLP", u"K4XXE0HL.HLP"}, // cut to 15 characters: no longer a help name
    };
    for (const Case& c : cases) {
        // State is reset for each case, so one case's help file does not carry into the next.
        ResetUIModuleState();
        WriteResFile(kResFile, Ansi(u"[FILENAME]\r\nFN_DRV_HLP=" + std::u16string(c.value) + u"\r\n"));
        ReadHelpFile();
        EXPECT_EQ(u"C:\\Windows\\System32\\" + std::u16string(c.file), Text(g_wszHelpFile)) << Ansi(c.value);
    }
}

// The built-in item names, whole, where the resource file has none.
TEST_F(UiResFile, NoFileKeepsEveryBuiltInItemName) {
    const char16_t* const papers[] = {u"A4 210 x 297 mm",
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
                                      u"Envelope ISO B5 176 x 250 mm"};
    // The static assertion keeps the expected list and the slot count the same length.
    static_assert(std::size(papers) == ITEM_PAPER_NAMES);
    GetItemValues();
    for (int i = 0; i < ITEM_PAPER_NAMES; ++i) EXPECT_EQ(papers[i], Text(g_wszPaperNames[i])) << "row " << i;
    EXPECT_EQ(u"Off", Text(g_wszRotate180Values[0]));
    EXPECT_EQ(u"On", Text(g_wszRotate180Values[1]));
    EXPECT_EQ(u"Normal", Text(g_wszBrightnessValues[0]));
    EXPECT_EQ(u"Dark", Text(g_wszBrightnessValues[1]));
    EXPECT_EQ(u"Darker", Text(g_wszBrightnessValues[2]));
}

TEST_F(UiResFile, ItemNamesLoadOncePerProcessCutToTheirSlots) {
    // The slots hold the built-in names before GetItemValues runs in this test.
    EXPECT_EQ(u"Normal", Text(g_wszBrightnessValues[0]));
    EXPECT_EQ(u"Envelope ISO B5 176 x 250 mm", Text(g_wszPaperNames[19]));
    // The keys fill fixed slots: iv701 fills rotate value 0, iv802 brightness 0, iv804 brightness
    // 2, iv711 paper 0 and iv730 paper 19.
    WriteResFile(kResFile, Ansi(u"[ITEM]\r\niv701=关\r\niv802=ABCDEFGHIJKLMNOPQRST\r\niv711=A4 纸\r\n"
                                u"iv730=" +
                                std::u16string(40, u'P') + u"\r\niv804=\r\n"));
    vmk::testing::DebugCapture debug;
    GetItemValues();
    EXPECT_EQ("UI:  Enter GetItemValues()\r\nUI:  Leave GetItemValues()\r\n", debug.Text());
    EXPECT_EQ(u"关", Text(g_wszRotate180Values[0]));
    EXPECT_EQ(u"On", Text(g_wszRotate180Values[1]));
    // The 20-letter value keeps 15 characters, while paper slot 19 keeps 32 of 40 'P's.
    EXPECT_EQ(u"ABCDEFGHIJKLMNO", Text(g_wszBrightnessValues[0]));
    EXPECT_EQ(u"Dark", Text(g_wszBrightnessValues[1]));
    EXPECT_EQ(u"", Text(g_wszBrightnessValues[2])); // an empty value is a name too
    EXPECT_EQ(u"A4 纸", Text(g_wszPaperNames[0]));
    EXPECT_EQ(std::u16string(32, u'P'), Text(g_wszPaperNames[19]));
    EXPECT_EQ(u"A3 297 x 420 mm", Text(g_wszPaperNames[1]));

    WriteResFile(kResFile, Ansi(u"[ITEM]\r\niv701=Changed\r\n"));
    debug.Clear();
    // A second call logs that the values are already set and ignores the rewritten file, so iv701
    // keeps "关".
    GetItemValues();
    EXPECT_EQ("UI:  GetItemValues()...The values were set already.\r\n", debug.Text());
    EXPECT_EQ(u"关", Text(g_wszRotate180Values[0]));
}
