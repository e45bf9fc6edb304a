// The watermark dialog (129) and the letterhead dialog (127) over a page, played
// as a user would: what they show, the clamps and wrap-arounds, the text
// limit, the font chooser, OK with the bitmaps and the empty-text question,
// Cancel and the close box, the defaults; the controls the layout lacks.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dialog_fixture.h"
#include "gdi/fonts.h"
#include "ui/commdlg_responder.h"
#include "ui/msgbox.h"
#include "watermark_bmp.h"
#include "watermark_dlg.h"

using namespace ui_test;
namespace drv = vmk::ui::driver;
namespace fs = std::filesystem;

namespace {

// Id turns a numeric control id into the string that drv::Click, drv::Scroll and drv::TypeText
// take to name a control; other calls pass a caption such as "&OK" in that same argument.
std::string Id(int id) {
    return std::to_string(id);
}

// Dialog returns the front window with this caption; the OK tests compare the result with nullptr
// to tell whether the dialog stayed open after a message box.
HWND Dialog(const char* caption) {
    return FrontWindow(caption);
}

// TextOf reads a control's current text from the live dialog, unlike ControlIn, which reads a
// snapshot taken earlier by drv::ReadControls.
std::string TextOf(HWND dialog, int id) {
    return ControlOf(dialog, id).text;
}

class MarkDialogTest : public DialogTest {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(vmk::gdi::UseFontFolder(VMK_GDI_TEST_FONTS)); }
    // Both runners pass the fixture's param, so a test that clears param.pOEMDM before running
    // changes what the dialog procedure edits; the tests expect 0 after Cancel or the close box
    // and IDOK after OK.
    INT_PTR RunWaterMark() { return RunMarkDialog(IDD_WATERMARK, &WaterMarkDlgProc, &param); }
    INT_PTR RunLetterHead() { return RunMarkDialog(IDD_LETTERHEAD, &LetterHeadDlgProc, &param); }
    // The six bitmaps: how many exist, and whether every one is white.
    std::pair<int, bool> Bitmaps() {
        // Asks GetWaterMarkBmpPath for each of the WMBMP_ROWS paths and skips rows with no path or
        // no file on disk, so n counts only the files that exist; with n at 0, white stays true,
        // which is why some tests check only n.
        int n = 0;
        bool white = true;
        for (INT row = 0; row < WMBMP_ROWS; ++row) {
            char path[MAX_PATH];
            if (!GetWaterMarkBmpPath(row, path, sizeof path)) continue;
            std::ifstream in(MachinePath(path), std::ios::binary);
            if (!in) continue;
            ++n;
            const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Bytes past WMBMP_HEADER_BYTES must all be zero to count as white; the loop stops at
            // the first non-zero byte, and later files are then only counted, since white stays
            // false.
            for (size_t i = WMBMP_HEADER_BYTES; i < file.size() && white; ++i) white = file[i] == 0;
        }
        return {n, white};
    }
};

TEST_F(MarkDialogTest, TheWatermarkDialogShowsTheRecordAndHoldsItsFieldsToTheirRanges) {
    lstrcpynW(oem.wm.text, u"Draft", CCH_MARKTEXT);
    lstrcpynW(oem.wm.fontname, u"Courier New", CCH_MARKFONTNAME);
    // Bold and firstonly start at 1 so the snapshot can show them checked and the clicks below can
    // toggle them off.
    oem.wm.fontsize = 40, oem.wm.intensity = 30, oem.wm.angle = 10, oem.wm.bold = 1, oem.wm.firstonly = 1;
    oem.wm.placement = 1; // hidden: text only
    // Snapshot of every control, taken before any edit, so the checks after the run see what the
    // dialog showed on opening.
    std::vector<drv::ControlInfo> shown;
    // Each row types a text into an edit and names the record field and the value it must then
    // hold: size stays in 5..150 ("200" gives 150, "4" and the non-numeric "abc" give 5),
    // intensity in 0..100, angle in 0..359.
    struct Typed {
        int control;
        const char16_t* text;
        SHORT MARKSETTINGS::*field;
        SHORT stored;
    } const typed[] = {
        {IDC_WM_SIZE, u"200", &MARKSETTINGS::fontsize, 150},
        {IDC_WM_SIZE, u"abc", &MARKSETTINGS::fontsize, 5},
        {IDC_WM_SIZE, u"4", &MARKSETTINGS::fontsize, 5},
        {IDC_WM_SIZE, u"99", &MARKSETTINGS::fontsize, 99},
        {IDC_WM_INTENSITY, u"150", &MARKSETTINGS::intensity, 100},
        {IDC_WM_INTENSITY, u"0", &MARKSETTINGS::intensity, 0},
        {IDC_WM_ANGLE, u"400", &MARKSETTINGS::angle, 359},
        {IDC_WM_ANGLE, u"359", &MARKSETTINGS::angle, 359},
    };
    // Each row sets a field, sends one scroll code to a spin bar and names the expected value: a
    // line step moves by 1 and a page step by 10 (72 up gives 82), and going past one end lands on
    // the other end rather than wrapping modulo, so angle 355 paged up gives 0, not 5.
    struct Spun {
        int bar;
        SHORT MARKSETTINGS::*field;
        SHORT from;
        int code;
        SHORT to;
        int edit;
    } const spun[] = {
        {IDC_WM_SIZE_SPIN, &MARKSETTINGS::fontsize, 150, SB_LINEUP, 5, IDC_WM_SIZE},
        {IDC_WM_SIZE_SPIN, &MARKSETTINGS::fontsize, 5, SB_LINEDOWN, 150, IDC_WM_SIZE},
        {IDC_WM_SIZE_SPIN, &MARKSETTINGS::fontsize, 72, SB_PAGEUP, 82, IDC_WM_SIZE},
        {IDC_WM_SIZE_SPIN, &MARKSETTINGS::fontsize, 72, SB_PAGEDOWN, 62, IDC_WM_SIZE},
        {IDC_WM_ANGLE_SPIN, &MARKSETTINGS::angle, 0, SB_LINEDOWN, 359, IDC_WM_ANGLE},
        {IDC_WM_ANGLE_SPIN, &MARKSETTINGS::angle, 355, SB_PAGEUP, 0, IDC_WM_ANGLE},
        {IDC_WM_INTENSITY_SPIN, &MARKSETTINGS::intensity, 100, SB_LINEUP, 0, IDC_WM_INTENSITY},
        {IDC_WM_INTENSITY_SPIN, &MARKSETTINGS::intensity, 50, SB_THUMBTRACK, 50, IDC_WM_INTENSITY},
    };
    Script script({[&] {
        HWND d = Dialog("Watermark");
        shown = drv::ReadControls(d);
        for (const Typed& t : typed) {
            SetDlgItemTextW(d, t.control, t.text); // the edit's notification comes at once
            // The control id and the typed length identify the failing row, since the same control
            // appears in several rows.
            EXPECT_EQ(oem.wm.*t.field, t.stored) << t.control << " " << Text(t.text).size();
        }
        for (const Spun& s : spun) {
            // The field is written behind the dialog's back, so the edit may still show an older
            // value until the scroll handler rewrites it.
            oem.wm.*s.field = s.from;
            ASSERT_TRUE(drv::Scroll(d, Id(s.bar), s.code));
            EXPECT_EQ(oem.wm.*s.field, s.to) << s.bar << " " << s.code;
            // A thumb-track row leaves the value as it was, so the edit text is only checked when
            // a row actually moves the value.
            if (s.from != s.to) {
                EXPECT_EQ(TextOf(d, s.edit), std::to_string(s.to)) << s.bar;
            }
        }
        // The text: at most 20 characters; the 21st puts the stored text back.
        ASSERT_TRUE(drv::TypeText(d, Id(IDC_WM_TEXT), "12345678901234567890"));
        EXPECT_EQ(Text(oem.wm.text), u"12345678901234567890");
        // A 21-character text set in one go is refused: both the record and the edit go back to
        // the 20 characters stored before.
        SetDlgItemTextW(d, IDC_WM_TEXT, u"123456789012345678901");
        EXPECT_EQ(Text(oem.wm.text), u"12345678901234567890");
        EXPECT_EQ(TextOf(d, IDC_WM_TEXT), "12345678901234567890");
        // Each click toggles one record flag: firstonly and bold were set to 1 above and drop to
        // 0, underline rises to 1.
        ASSERT_TRUE(drv::Click(d, Id(IDC_WM_FIRSTONLY)));
        EXPECT_EQ(oem.wm.firstonly, 0);
        ASSERT_TRUE(drv::Click(d, Id(IDC_WM_UNDERLINE)));
        ASSERT_TRUE(drv::Click(d, Id(IDC_WM_BOLD)));
        ASSERT_TRUE(drv::Click(d, Id(IDC_WM_ITALIC)));
        EXPECT_EQ(oem.wm.underline, 1);
        EXPECT_EQ(oem.wm.bold, 0);
        EXPECT_EQ(oem.wm.italic, 1);
        ASSERT_TRUE(drv::Click(d, "取消"));
    }});
    // Cancel returns 0; the checks below read the snapshot taken when the dialog opened.
    EXPECT_EQ(RunWaterMark(), 0);
    auto c = [&](int id) { return ControlIn(shown, id); };
    EXPECT_EQ(c(IDC_WM_TEXT).text, "Draft");
    EXPECT_EQ(c(IDC_WM_FONTNAME).text, "Courier New");
    EXPECT_EQ(c(IDC_WM_SIZE).text, "40");
    // A limit of 3 digits is enough for the largest values the clamps allow, 150 for size and 359
    // for angle.
    EXPECT_EQ(c(IDC_WM_SIZE).limit, 3);
    EXPECT_EQ(c(IDC_WM_INTENSITY).text, "30");
    EXPECT_EQ(c(IDC_WM_ANGLE).text, "10");
    EXPECT_EQ(c(IDC_WM_ANGLE).limit, 3);
    EXPECT_EQ(c(IDC_WM_BOLD).checked, BST_CHECKED);
    EXPECT_EQ(c(IDC_WM_UNDERLINE).checked, BST_UNCHECKED);
    EXPECT_EQ(c(IDC_WM_FIRSTONLY).checked, BST_CHECKED);
    // Placement 1 forces the text type: the bitmap radio is both disabled and hidden, and the
    // image-size group is hidden too.
    EXPECT_EQ(c(IDC_WM_TYPE_TEXT).checked, BST_CHECKED);
    EXPECT_FALSE(c(IDC_WM_TYPE_BITMAP).enabled); // a hidden watermark is text only
    EXPECT_FALSE(c(IDC_WM_TYPE_BITMAP).visible);
    EXPECT_TRUE(c(IDC_WM_TEXT).visible);
    EXPECT_FALSE(c(IDC_WM_IMAGESIZE_GROUP).visible);
    // Cancel undoes nothing and writes no bitmap.
    EXPECT_EQ(Text(oem.wm.text), u"12345678901234567890");
    EXPECT_EQ(Bitmaps().first, 0);
}

TEST_F(MarkDialogTest, OkWithAnEmptyTextWritesSixWhiteBitmapsAndAsksWhetherToGiveTheWatermarkUp) {
    // printing starts at 1 so that the later Yes answer is seen switching it off.
    oem.wm.printing = 1;
    oem.wm.text[0] = 0;
    // The queued answers serve the two OK clicks in turn: No to the first question keeps the
    // dialog open and printing on, Yes to the second ends the dialog with printing off.
    vmk::ui::QueueMessageBoxAnswers({IDNO, IDYES});
    bool stillOpen = false;
    Script script({[&] {
                       ASSERT_TRUE(drv::Click(Dialog("Watermark"), "确认"));
                       stillOpen = Dialog("Watermark") != nullptr; // No keeps it open
                       EXPECT_EQ(oem.wm.printing, 1);
                   },
                   [&] { ASSERT_TRUE(drv::Click(Dialog("Watermark"), "确认")); }});
    EXPECT_EQ(RunWaterMark(), IDOK);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(oem.wm.printing, 0);
    const auto boxes = vmk::ui::MessageBoxHistory();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(
        boxes[0].request.text,
        "You did not select the text or the file for a watermark.\nDo you cancel a watermark function?\n");
    // Even with no text, OK writes all six bitmap files, and every byte past their headers is
    // zero.
    EXPECT_EQ(Bitmaps(), std::make_pair(6, true));
}

TEST_F(MarkDialogTest, OkWithATextWritesTheBitmapsAndKeepsTheWatermark) {
    oem.wm.printing = 1;
    Script script({[&] {
        // With a text in place, OK asks nothing, keeps printing on and writes six bitmaps, at
        // least one of which has a non-zero byte.
        ASSERT_TRUE(drv::TypeText(Dialog("Watermark"), Id(IDC_WM_TEXT), "COPY"));
        ASSERT_TRUE(drv::Click(Dialog("Watermark"), "确认"));
    }});
    EXPECT_EQ(RunWaterMark(), IDOK);
    EXPECT_EQ(oem.wm.printing, 1);
    EXPECT_TRUE(vmk::ui::MessageBoxHistory().empty());
    const auto [n, white] = Bitmaps();
    EXPECT_EQ(n, 6);
    EXPECT_FALSE(white);
}

TEST_F(MarkDialogTest, TheDefaultsButtonAndTheCloseBox) {
    // Every field that Defaults resets starts away from its default value, so each check below
    // proves a reset happened.
    oem.wm.placement = 1, oem.wm.type = 1, oem.wm.intensity = 10, oem.wm.xoffset = 5, oem.wm.angle = 3;
    oem.wm.fontcolor = RGB(1, 2, 3), oem.wm.strikeout = 1, oem.wm.format = 2, oem.wm.imagesize = 9;
    lstrcpynW(oem.wm.file, u"C:\\x.bmp", CCH_MARKFILE);
    std::vector<drv::ControlInfo> after;
    Script script({[&] {
        ASSERT_TRUE(drv::Click(Dialog("Watermark"), Id(IDC_WM_DEFAULTS)));
        after = drv::ReadControls(Dialog("Watermark"));
        // The close box returns 0 like Cancel, but the defaults already written into the record
        // stay in place.
        ASSERT_TRUE(drv::Close(Dialog("Watermark")));
    }});
    EXPECT_EQ(RunWaterMark(), 0);
    const MARKSETTINGS& wm = oem.wm;
    EXPECT_EQ(wm.placement, 0); // the placement turns visible too
    EXPECT_EQ(wm.type, 0);
    EXPECT_EQ(wm.firstonly, 0);
    EXPECT_EQ(wm.intensity, 50);
    EXPECT_EQ(wm.xoffset, 0);
    EXPECT_EQ(wm.yoffset, 0);
    EXPECT_EQ(Text(wm.text), u"Confidential");
    EXPECT_EQ(Text(wm.fontname), u"Arial");
    EXPECT_EQ(wm.fontsize, 72);
    EXPECT_EQ(wm.fontcolor, RGB(128, 128, 128));
    EXPECT_EQ(wm.strikeout, 0);
    EXPECT_EQ(wm.angle, 55);
    EXPECT_EQ(wm.file[0], 0);
    EXPECT_EQ(wm.format, 0);
    EXPECT_EQ(wm.imagesize, 0);
    // The controls read right after Defaults show the new values, so the dialog refreshes its
    // edits as well as the record.
    auto c = [&](int id) { return ControlIn(after, id); };
    EXPECT_EQ(c(IDC_WM_TEXT).text, "Confidential");
    EXPECT_EQ(c(IDC_WM_SIZE).text, "72");
    EXPECT_EQ(c(IDC_WM_INTENSITY).text, "50");
    EXPECT_EQ(c(IDC_WM_ANGLE).text, "55");
    EXPECT_EQ(c(IDC_WM_TYPE_TEXT).checked, BST_CHECKED);
    EXPECT_TRUE(c(IDC_WM_TEXT).visible);
}

// The dialog has no colour list, so the request to the font chooser carries the record's own
// colour rather than a colour from a list.
TEST_F(MarkDialogTest, TheFontButtonKeepsTheColourAsTheLayoutHasNoColourList) {
    oem.wm.fontcolor = RGB(0, 0, 128);
    oem.wm.fontsize = 30;
    oem.wm.italic = 1;
    vmk::ui::FontChoice chosen;
    chosen.face = "Times New Roman";
    // pointTenths 485 becomes a font size of 48, the tenths dropped, and the size edit shows "48",
    // replacing the "36" typed just before.
    chosen.pointTenths = 485;
    chosen.bold = true;
    chosen.strikeout = true;
    chosen.color = RGB(255, 0, 0);
    // The first answer picks a font and the second cancels the chooser; history[1] shows that the
    // second request already carries the red colour set by the first answer.
    vmk::ui::QueueCommonDialogAnswers({{vmk::ui::CommonDialog::Font, true, "", "", chosen},
                                       vmk::ui::CommonDialogAnswer::Cancel(vmk::ui::CommonDialog::Font)});
    std::string sizeShown;
    Script script({[&] {
        HWND d = Dialog("Watermark");
        SetDlgItemTextW(d, IDC_WM_SIZE, u"36");
        ASSERT_TRUE(drv::Click(d, Id(IDC_WM_FONT)));
        sizeShown = TextOf(d, IDC_WM_SIZE);
        ASSERT_TRUE(drv::Click(d, Id(IDC_WM_FONT))); // cancelled: nothing changes
        ASSERT_TRUE(drv::Click(d, "取消"));
    }});
    RunWaterMark();
    const auto history = vmk::ui::CommonDialogHistory();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].request.font.color, RGB(0, 0, 128)); // not Black: no list to take it from
    EXPECT_EQ(history[0].request.font.face, "Arial");
    EXPECT_TRUE(history[0].request.font.italic);
    EXPECT_EQ(history[1].request.font.color, RGB(255, 0, 0));
    EXPECT_EQ(oem.wm.fontcolor, RGB(255, 0, 0));
    EXPECT_EQ(oem.wm.fontsize, 48);
    EXPECT_EQ(sizeShown, "48");
    EXPECT_EQ(oem.wm.bold, 1);
    // italic was 1 and the chosen font is not italic, so the font chooser's answer overwrites each
    // style flag rather than only setting the ones it turns on.
    EXPECT_EQ(oem.wm.italic, 0);
    EXPECT_EQ(oem.wm.strikeout, 1);
    EXPECT_EQ(Text(oem.wm.fontname), u"Times New Roman");
}

TEST_F(MarkDialogTest, TheControlsTheLayoutLacksChangeNothingAndTheProcedureServesThemWhereTheyExist) {
    oem.wm.type = 1;
    lstrcpynW(oem.wm.file, u"C:\\pics\\logo.bmp", CCH_MARKFILE);
    Script script({[&] {
        HWND d = Dialog("Watermark");
        // The bars the layout lacks, made here: each wraps past its end.
        for (int id : {IDC_WM_XOFFSET, IDC_WM_IMAGESIZE})
            CreateWindowExW(0, u"ScrollBar", u"", WS_CHILD | WS_VISIBLE | SBS_HORZ, 0, 0, 50, 10, d,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
        // xoffset steps by 1 per line and 10 per page within -100..100, and past an end it lands
        // on the other end (95 paged right gives -100); SB_TOP leaves the value as it was.
        struct Step {
            SHORT from;
            int code;
            SHORT to;
        } const steps[] = {{0, SB_LINERIGHT, 1},  {0, SB_LINELEFT, -1},     {0, SB_PAGERIGHT, 10},
                           {0, SB_PAGELEFT, -10}, {-100, SB_LINELEFT, 100}, {95, SB_PAGERIGHT, -100},
                           {7, SB_TOP, 7}};
        for (const Step& s : steps) {
            oem.wm.xoffset = s.from;
            ASSERT_TRUE(drv::Scroll(d, Id(IDC_WM_XOFFSET), s.code));
            EXPECT_EQ(oem.wm.xoffset, s.to) << s.from << " " << s.code;
        }
        oem.wm.xoffset = 100;
        ASSERT_TRUE(drv::Scroll(d, Id(IDC_WM_XOFFSET), SB_LINERIGHT));
        EXPECT_EQ(oem.wm.xoffset, -100);
        ASSERT_TRUE(drv::Scroll(d, Id(IDC_WM_XOFFSET), SB_LINELEFT));
        EXPECT_EQ(oem.wm.xoffset, 100);
        ASSERT_TRUE(drv::Scroll(d, Id(IDC_WM_XOFFSET), SB_PAGELEFT));
        EXPECT_EQ(oem.wm.xoffset, 90);
        // A thumb position sets imagesize straight to 40, and scrolling the offset bar never
        // touches yoffset.
        ASSERT_TRUE(drv::Scroll(d, Id(IDC_WM_IMAGESIZE), SB_THUMBPOSITION, 40));
        EXPECT_EQ(oem.wm.imagesize, 40);
        EXPECT_EQ(oem.wm.yoffset, 0);
        // The colour list and the layout list are absent: their selection reads as entry 0.
        oem.wm.format = 2;
        // The notifications are sent by hand; with no list to read, the selection counts as entry
        // 0, which is Black in MarkColorTable and layout 0 in MarkLayoutNames.
        SendMessageW(d, WM_COMMAND, MAKEWPARAM(IDC_WM_COLOR, CBN_SELENDOK), 0);
        EXPECT_EQ(oem.wm.fontcolor, RGB(0, 0, 0));
        SendMessageW(d, WM_COMMAND, MAKEWPARAM(IDC_WM_FORMAT, CBN_SELENDOK), 0);
        EXPECT_EQ(oem.wm.format, 0);
        EXPECT_EQ(TextOf(d, IDC_WM_FILENAME), ""); // no label to show the file in
        // The type radio: text shows the text controls again.
        ASSERT_TRUE(drv::Click(d, Id(IDC_WM_TYPE_TEXT)));
        EXPECT_EQ(oem.wm.type, 0);
        EXPECT_TRUE(ControlOf(d, IDC_WM_TEXT).visible);
        ASSERT_TRUE(drv::Click(d, "取消"));
    }});
    EXPECT_EQ(RunWaterMark(), 0);
}

TEST_F(MarkDialogTest, TheTypeControlsAndTheBitmapControlsFollowTypeFileAndLayout) {
    // Stand-ins for the bitmap group the layout lacks, to read what the helpers do.
    const int ids[] = {1314, 1320, 1322, 1327, 1328, 1330, 1331, 1332, 1335};
    Script script({[&] {
        HWND d = Dialog("Watermark");
        for (int id : ids)
            CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, d,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
        auto visible = [&](int id) { return IsWindowVisible(GetDlgItem(d, id)) != FALSE; };
        auto enabled = [&](int id) { return IsWindowEnabled(GetDlgItem(d, id)) != FALSE; };
        // Type 1 hides the text controls and shows 1327 and 1335; type 0 reverses this, and
        // IDC_WM_FIRSTONLY stays visible either way.
        ShowMarkTypeControls(d, 1);
        EXPECT_FALSE(visible(IDC_WM_TEXT));
        EXPECT_FALSE(visible(IDC_WM_UNDERLINE));
        EXPECT_FALSE(visible(IDC_WM_ANGLE));
        EXPECT_TRUE(visible(1327));
        EXPECT_TRUE(visible(1335));
        ShowMarkTypeControls(d, 0);
        EXPECT_TRUE(visible(IDC_WM_TEXT));
        EXPECT_TRUE(visible(IDC_WM_ANGLE));
        EXPECT_FALSE(visible(1328));
        EXPECT_TRUE(visible(IDC_WM_FIRSTONLY)); // in neither group
        struct Layout {
            int format;
            bool offsets, size;
        } const layouts[] = {{0, true, false}, {1, false, false}, {2, false, false}, {3, true, true}};
        for (const Layout& l : layouts) {
            EnableLayoutControls(d, l.format);
            EXPECT_EQ(enabled(1314), l.offsets) << l.format;
            EXPECT_EQ(enabled(1322), l.offsets) << l.format;
            EXPECT_EQ(enabled(1332), l.size) << l.format;
            EXPECT_EQ(enabled(1335), l.size) << l.format;
        }
        // With 0 as its second argument, EnableBitmapControls disables firstonly, 1330, 1331 and
        // the intensity controls, but leaves 1335, still enabled by format 3 above, untouched.
        EnableBitmapControls(d, 0, 3);
        for (int id :
             {IDC_WM_FIRSTONLY, 1330, 1331, IDC_WM_INTENSITY_LABEL, IDC_WM_INTENSITY, IDC_WM_INTENSITY_SPIN})
            EXPECT_FALSE(enabled(id)) << id;
        EXPECT_TRUE(enabled(1335)); // the layout's controls stay as they were
        // Format 1 disables 1335 first, so 1335 being enabled afterwards shows that
        // EnableBitmapControls with 1 applies format 3's layout again.
        EnableLayoutControls(d, 1);
        EnableBitmapControls(d, 1, 3);
        for (int id :
             {IDC_WM_FIRSTONLY, 1330, 1331, IDC_WM_INTENSITY_LABEL, IDC_WM_INTENSITY, IDC_WM_INTENSITY_SPIN})
            EXPECT_TRUE(enabled(id)) << id;
        EXPECT_TRUE(enabled(1335)); // and with a file, the layout's
        // Only the text after the last backslash is shown; a name with no backslash shows whole,
        // and a path ending in a backslash shows nothing.
        ShowBitmapFileName(d, u"C:\\pics\\logo.bmp");
        EXPECT_EQ(TextOf(d, 1328), "logo.bmp");
        ShowBitmapFileName(d, u"plain.bmp");
        EXPECT_EQ(TextOf(d, 1328), "plain.bmp");
        ShowBitmapFileName(d, u"C:\\dir\\");
        EXPECT_EQ(TextOf(d, 1328), "");
        ASSERT_TRUE(drv::Click(d, "取消"));
    }});
    RunWaterMark();
}

TEST_F(MarkDialogTest, TheTablesOfColoursAndLayouts) {
    // Names and red, green, blue of the colour list, in order.
    struct Color {
        const char16_t* name;
        int r, g, b;
    } const colors[MARK_COLORS] = {
        {u"Black", 0, 0, 0},         {u"Maroon", 128, 0, 0},    {u"Green", 0, 128, 0},
        {u"Olive", 128, 128, 0},     {u"Navy", 0, 0, 128},      {u"Purple", 128, 0, 128},
        {u"Teal Blue", 0, 128, 128}, {u"Gray", 128, 128, 128},  {u"Silver", 192, 192, 192},
        {u"Red", 255, 0, 0},         {u"Lime", 0, 255, 0},      {u"Yellow", 255, 255, 0},
        {u"Blue", 0, 0, 255},        {u"Fuchsia", 255, 0, 255}, {u"Aqua", 0, 255, 255},
        {u"White", 255, 255, 255},
    };
    // Each entry is compared by name and by RGB value, in order, so reordering the table fails
    // here; entry 0 is the colour an absent colour list yields.
    for (int i = 0; i < MARK_COLORS; ++i) {
        EXPECT_EQ(Text(MarkColorTable[i].pwszName), colors[i].name) << i;
        EXPECT_EQ(MarkColorTable[i].crColor, RGB(colors[i].r, colors[i].g, colors[i].b)) << i;
    }
    const char16_t* layouts[WM_LAYOUTS] = {u"Actual Size", u"Fit to paper", u"Tile", u"Zoom"};
    for (int i = 0; i < WM_LAYOUTS; ++i) EXPECT_EQ(Text(MarkLayoutNames[i]), layouts[i]);
}

TEST_F(MarkDialogTest, WithoutADevmodeTheDialogsShowTheirLayoutAndChangeNothing) {
    // With no devmode the record is never touched, and even OK writes no bitmap.
    param.pOEMDM = nullptr;
    Script script({[&] {
                       HWND d = Dialog("Watermark");
                       EXPECT_EQ(TextOf(d, IDC_WM_TEXT), "");
                       SetDlgItemTextW(d, IDC_WM_SIZE, u"99");
                       ASSERT_TRUE(drv::Click(d, Id(IDC_WM_DEFAULTS)));
                       ASSERT_TRUE(drv::Click(d, "确认"));
                   },
                   [&] { ASSERT_TRUE(drv::Click(Dialog("Letterhead"), "&OK")); }});
    // The copy is taken before both runs, since the scripts only act while the Run calls are in
    // progress; memcmp then compares every byte of the record.
    const OEMDEV before = oem;
    EXPECT_EQ(RunWaterMark(), IDOK);
    EXPECT_EQ(RunLetterHead(), IDOK);
    EXPECT_EQ(0, std::memcmp(&before, &oem, sizeof oem));
    EXPECT_EQ(Bitmaps().first, 0);
}

// ---- the letterhead dialog ---------------------------------------------------

TEST_F(MarkDialogTest, TheLetterheadDialogEditsTheLetterheadAndCancelSwitchesItOff) {
    oem.lh.printing = 1;
    lstrcpynW(oem.lh.text, u"Head", CCH_MARKTEXT);
    oem.lh.fontsize = 12;
    oem.lh.strikeout = 1;
    std::vector<drv::ControlInfo> shown;
    Script script({[&] {
        HWND d = Dialog("Letterhead");
        shown = drv::ReadControls(d);
        ASSERT_TRUE(drv::TypeText(d, Id(IDC_LH_TEXT), "New head"));
        EXPECT_EQ(Text(oem.lh.text), u"New head");
        // The letterhead size obeys the same 5..150 clamp as the watermark, and a line step down
        // from 5 lands on 150.
        SetDlgItemTextW(d, IDC_LH_SIZE, u"200");
        EXPECT_EQ(oem.lh.fontsize, 150);
        SetDlgItemTextW(d, IDC_LH_SIZE, u"2");
        EXPECT_EQ(oem.lh.fontsize, 5);
        ASSERT_TRUE(drv::Scroll(d, Id(IDC_LH_SIZE_SPIN), SB_LINEDOWN));
        EXPECT_EQ(oem.lh.fontsize, 150);
        EXPECT_EQ(TextOf(d, IDC_LH_SIZE), "150");
        ASSERT_TRUE(drv::Scroll(d, Id(IDC_LH_SIZE_SPIN), SB_LINEUP));
        EXPECT_EQ(oem.lh.fontsize, 5);
        ASSERT_TRUE(drv::Click(d, Id(IDC_LH_STRIKEOUT)));
        EXPECT_EQ(oem.lh.strikeout, 0);
        ASSERT_TRUE(drv::Click(d, Id(IDC_LH_UNDERLINE)));
        EXPECT_EQ(oem.lh.underline, 1);
        ASSERT_TRUE(drv::Click(d, "&Cancel"));
    }});
    // Cancel returns 0 and switches printing off, while the edits made in the dialog stay in the
    // record.
    EXPECT_EQ(RunLetterHead(), 0);
    EXPECT_EQ(oem.lh.printing, 0);
    EXPECT_EQ(Text(oem.lh.text), u"New head"); // the edits stay
    auto c = [&](int id) { return ControlIn(shown, id); };
    EXPECT_EQ(c(IDC_LH_TEXT).text, "Head");
    EXPECT_EQ(c(IDC_LH_SIZE).text, "12");
    EXPECT_EQ(c(IDC_LH_SIZE).limit, 3);
    EXPECT_EQ(c(IDC_LH_STRIKEOUT).checked, BST_CHECKED);
}

TEST_F(MarkDialogTest, TheLetterheadsCloseBoxLeavesItOnAndOkAsksAboutAnEmptyText) {
    oem.lh.printing = 1;
    // Unlike Cancel, the close box leaves printing at 1.
    Script closeBox({[&] { ASSERT_TRUE(drv::Close(Dialog("Letterhead"))); }});
    EXPECT_EQ(RunLetterHead(), 0);
    EXPECT_EQ(oem.lh.printing, 1);

    // A leftover picture in the Windows folder goes on OK.
    const fs::path picture = MachinePath("C:\\Windows\\Temp\\k4_lh.bmp");
    // The folder may not exist yet in the test machine's tree, and one byte is enough for the file
    // to exist before OK.
    fs::create_directories(picture.parent_path());
    std::ofstream(picture) << "x";
    oem.lh.text[0] = 0;
    // No to the first question keeps the dialog open; Yes to the second ends it with printing off
    // and the picture file deleted.
    vmk::ui::QueueMessageBoxAnswers({IDNO, IDYES});
    bool stillOpen = false;
    Script ok({[&] {
                   ASSERT_TRUE(drv::Click(Dialog("Letterhead"), "&OK"));
                   stillOpen = Dialog("Letterhead") != nullptr;
               },
               [&] { ASSERT_TRUE(drv::Click(Dialog("Letterhead"), "&OK")); }});
    EXPECT_EQ(RunLetterHead(), IDOK);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(oem.lh.printing, 0);
    EXPECT_FALSE(fs::exists(picture));
    const auto boxes = vmk::ui::MessageBoxHistory();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].request.text,
              "You did not select the text for a letterhead.\nDo you cancel a letterhead function?\n");
}

TEST_F(MarkDialogTest, TheLetterheadDefaults) {
    // Each field starts away from its default; placement 0 checks that the letterhead's default
    // placement is 1, the opposite of the watermark's 0.
    oem.lh.printing = 1, oem.lh.placement = 0, oem.lh.firstonly = 1, oem.lh.fontsize = 40, oem.lh.bold = 1;
    oem.lh.fontcolor = RGB(9, 9, 9);
    std::string sizeShown;
    Script script({[&] {
        ASSERT_TRUE(drv::Click(Dialog("Letterhead"), "&Default"));
        sizeShown = TextOf(Dialog("Letterhead"), IDC_LH_SIZE);
        ASSERT_TRUE(drv::Click(Dialog("Letterhead"), "&OK"));
    }});
    // OK after Defaults keeps the defaults, including printing at 0, and the size edit shows the
    // new size of 10.
    EXPECT_EQ(RunLetterHead(), IDOK);
    EXPECT_EQ(oem.lh.printing, 0);
    EXPECT_EQ(oem.lh.placement, 1);
    EXPECT_EQ(oem.lh.firstonly, 0);
    EXPECT_EQ(Text(oem.lh.text), u"VMK731L Printer");
    EXPECT_EQ(Text(oem.lh.fontname), u"Arial");
    EXPECT_EQ(oem.lh.fontsize, 10);
    EXPECT_EQ(oem.lh.fontcolor, RGB(0, 0, 0));
    EXPECT_EQ(oem.lh.bold, 0);
    EXPECT_EQ(sizeShown, "10");
}

} // namespace
