// The Other Options page on a document sheet, played as a user would: what it
// shows of the devmode, what each control leaves in it (clamps, groups, the
// zoom rule, radio pairs, the watermark and letterhead switches, defaults),
// the watermark dialog it opens, and its help.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "devmode/paper.h"
#include "dialog_fixture.h"
#include "otheropts.h"
#include "ui/commdlg.h"
#include "ui/commdlg_responder.h"
#include "ui/msgbox.h"
#include "ui/prsht.h"
#include "uiglue.h"
#include "watermark_dlg.h"

using namespace ui_test;
namespace drv = vmk::ui::driver;

namespace {

// The sheet's caption, used to find its window.
constexpr const char* kSheet = "Printing Preferences";

// Looked up on each call, since the window exists only while the sheet runs.
HWND Sheet() {
    return FrontWindow(kSheet);
}

// The Other Options page, after showing it.
HWND ShowPage() {
    EXPECT_TRUE(drv::SelectTab(Sheet(), "其他设置"));
    return drv::ReadTabs(Sheet()).at(1).page;
}

// The driver addresses controls by their decimal id.
std::string Id(int id) {
    return std::to_string(id);
}

class OtherOptions : public DialogTest {};

// The page shows each shadowed devmode field in its control, and becoming active copies the
// shadows into the public DEVMODE.
TEST_F(OtherOptions, ThePageShowsTheDevmodeAndWritesItsShadowsIntoThePublicRecord) {
    ASSERT_TRUE(vmk::spool::AddForm("VMK731L Printer", "Mine", 100000, 150000, FORM_USER));
    oem.ZoomOptions = 1;
    oem.ZoomPaperSize = DMPAPER_B5;
    oem.ZoomRatio = 150;
    oem.ZoomLocation = 1;
    oem.ColorMode = 1;
    oem.ContrastOn = 1;
    lstrcpynW(oem.ContrastText, u"2.5", CCH_CONTRASTTEXT);
    oem.ManuDblPrtFlag = 1;
    oem.wm.printing = 1;
    oem.wm.placement = 1;
    oem.Copies = 4;
    // One stored user form, matching the printer's one user form, gives the list one row after its
    // 17 papers.
    oem.UserFormCount = 1;
    lstrcpynW(oem.UserForms[0].szName, u"Mine", CCH_FORMNAME);
    std::vector<drv::ControlInfo> controls;
    bool applyEnabled = false;
    Script script({[&] {
        // The sheet's start copied the public record into the shadows; a
        // shadow changed since goes the other way when the page shows.
        EXPECT_EQ(oem.Copies, 1);
        oem.Copies = 4;
        ShowPage();
        controls = drv::ReadControls(Sheet());
        applyEnabled = ControlOf(Sheet(), ID_APPLY_NOW).enabled;
        // Cancel applies nothing; the checks use the controls read before it.
        ASSERT_TRUE(drv::Click(Sheet(), "Cancel"));
    }});
    RunDocumentSheet(&param);
    // Looks a control up by id in the snapshot taken while the sheet ran.
    auto c = [&](int id) { return ControlIn(controls, id); };
    EXPECT_EQ(c(IDC_ZOOM_OPTIONS).checked, BST_CHECKED);
    EXPECT_EQ(c(IDC_ZOOM_RATIO).text, "150");
    EXPECT_EQ(c(IDC_ZOOM_RATIO).limit, 3);
    EXPECT_EQ(c(IDC_ZOOM_CENTRE).checked, BST_CHECKED);
    EXPECT_EQ(c(IDC_ZOOM_UPPER_LEFT).checked, BST_UNCHECKED);
    EXPECT_EQ(c(IDC_COLOR_GREEN).checked, BST_CHECKED);
    EXPECT_EQ(c(IDC_CONTRAST_ON).checked, BST_CHECKED);
    EXPECT_EQ(c(IDC_CONTRAST_TEXT).text, "2.5");
    EXPECT_TRUE(c(IDC_CONTRAST_TEXT).enabled);
    EXPECT_EQ(c(IDC_MANUAL_DUPLEX).checked, BST_CHECKED);
    EXPECT_EQ(c(IDC_WATERMARK_ON).checked, BST_CHECKED);
    EXPECT_EQ(c(IDC_WATERMARK_HIDDEN).checked, BST_CHECKED);
    EXPECT_TRUE(c(IDC_WATERMARK_EDIT).enabled);
    EXPECT_TRUE(c(IDC_ZOOM_RATIO).enabled);
    // The output-paper list: 17 papers, then the stored user forms; B5 chosen.
    const auto& paper = c(IDC_ZOOM_PAPER);
    EXPECT_FALSE(paper.visible);
    ASSERT_EQ(paper.items.size(), 18u);
    EXPECT_EQ(paper.items[0], "A4 210 x 297 mm");
    EXPECT_EQ(paper.items[1], "A5 148 x 210 mm");
    EXPECT_EQ(paper.items[16], "Envelope ISO B5 176 x 250 mm");
    EXPECT_EQ(paper.items[17], "Mine");
    // B5 (code 13) maps to list index 2.
    EXPECT_EQ(paper.selection, 2);
    // Showing the ratio raised the edit's notification: the page counts as changed.
    EXPECT_TRUE(applyEnabled);
    // Becoming active, the page wrote its shadows into the public record.
    EXPECT_EQ(dm.dmCopies, 4);
}

// With zoom off the ratio shows and is stored as 100, whatever was stored before (150 here), and
// each group's controls are enabled only while its switch is on.
TEST_F(OtherOptions, ZoomOffResetsTheRatioAndTheGroupsFollowTheirSwitches) {
    oem.ZoomOptions = 0;
    oem.ZoomRatio = 150;
    oem.lh.printing = 1;
    std::vector<std::pair<std::string, bool>> seen;
    auto enabled = [&](int id) { return ControlOf(Sheet(), id).enabled; };
    Script script({[&] {
        ShowPage();
        EXPECT_EQ(ControlOf(Sheet(), IDC_ZOOM_RATIO).text, "100");
        for (int id : {IDC_ZOOM_PAPER, IDC_ZOOM_RATIO, IDC_ZOOM_CENTRE, IDC_WATERMARK_EDIT,
                       IDC_WATERMARK_HIDDEN, IDC_CONTRAST_TEXT})
            EXPECT_FALSE(enabled(id)) << id;
        EXPECT_TRUE(enabled(IDC_ZOOM_RATIO_BAR)); // the bar is in no group
        ASSERT_TRUE(drv::Click(Sheet(), Id(IDC_ZOOM_OPTIONS)));
        EXPECT_EQ(oem.ZoomOptions, 1);
        for (int id : {IDC_ZOOM_PAPER_LABEL, IDC_ZOOM_PAPER, IDC_ZOOM_RATIO_LABEL, IDC_ZOOM_RATIO,
                       IDC_ZOOM_PERCENT, IDC_ZOOM_LOCATION_LABEL, IDC_ZOOM_UPPER_LEFT, IDC_ZOOM_CENTRE})
            EXPECT_TRUE(enabled(id)) << id;
        ASSERT_TRUE(drv::Click(Sheet(), Id(IDC_CONTRAST_ON)));
        EXPECT_EQ(oem.ContrastOn, 1);
        EXPECT_TRUE(enabled(IDC_CONTRAST_TEXT));
        // The watermark switch turns the letterhead off, on the way in and out.
        ASSERT_TRUE(drv::Click(Sheet(), Id(IDC_WATERMARK_ON)));
        EXPECT_EQ(oem.wm.printing, 1);
        EXPECT_EQ(oem.lh.printing, 0);
        for (int id :
             {IDC_WATERMARK_EDIT, IDC_WATERMARK_TYPE_LABEL, IDC_WATERMARK_VISIBLE, IDC_WATERMARK_HIDDEN})
            EXPECT_TRUE(enabled(id)) << id;
        // Set back on so the second click shows that turning the watermark off also clears the
        // letterhead.
        oem.lh.printing = 1;
        ASSERT_TRUE(drv::Click(Sheet(), Id(IDC_WATERMARK_ON)));
        EXPECT_EQ(oem.wm.printing, 0);
        EXPECT_EQ(oem.lh.printing, 0);
        EXPECT_FALSE(enabled(IDC_WATERMARK_EDIT));
        ASSERT_TRUE(drv::Click(Sheet(), Id(IDC_MANUAL_DUPLEX)));
        EXPECT_EQ(oem.ManuDblPrtFlag, 1);
        ASSERT_TRUE(drv::Click(Sheet(), Id(IDC_MANUAL_DUPLEX)));
        EXPECT_EQ(oem.ManuDblPrtFlag, 0);
        ASSERT_TRUE(drv::Click(Sheet(), "OK"));
    }});
    EXPECT_EQ(RunDocumentSheet(&param), CPSUI_OK);
    EXPECT_EQ(oem.ZoomRatio, 100);
}

// Typed values are clamped to 50..200 (300 gives 200, 7 gives 50) while the edit keeps the typed
// text; the bar moves the ratio up by 1 on SB_LINEUP and 10 on SB_PAGEUP, down on the DOWN codes,
// also clamped (195 + 10 gives 200, 55 − 10 gives 50), and other codes leave it.
TEST_F(OtherOptions, TheRatioIsHeldToItsRangeByTheEditAndTheBar) {
    oem.ZoomOptions = 1;
    oem.ZoomRatio = 100;
    struct Typed {
        const char* text;
        SHORT stored;
    } const typed[] = {{"300", 200}, {"7", 50}, {"120", 120}, {"50", 50}, {"200", 200}};
    struct Scrolled {
        SHORT from;
        int code;
        SHORT to;
    } const scrolled[] = {{200, SB_LINEUP, 200},  {55, SB_PAGEDOWN, 50},     {100, SB_LINEUP, 101},
                          {100, SB_LINEDOWN, 99}, {100, SB_PAGEUP, 110},     {195, SB_PAGEUP, 200},
                          {50, SB_LINEDOWN, 50},  {100, SB_THUMBTRACK, 100}, {100, SB_TOP, 100}};
    Script script({[&] {
        HWND page = ShowPage();
        for (const Typed& t : typed) {
            ASSERT_TRUE(drv::TypeText(Sheet(), Id(IDC_ZOOM_RATIO), t.text));
            EXPECT_EQ(oem.ZoomRatio, t.stored) << t.text;
            EXPECT_EQ(ControlOf(Sheet(), IDC_ZOOM_RATIO).text, t.text); // the edit keeps what was typed
        }
        // Text that is no number leaves the ratio.
        SetDlgItemTextW(page, IDC_ZOOM_RATIO, u"x1");
        EXPECT_EQ(oem.ZoomRatio, 200);
        for (const Scrolled& s : scrolled) {
            oem.ZoomRatio = s.from;
            ASSERT_TRUE(drv::Scroll(Sheet(), Id(IDC_ZOOM_RATIO_BAR), s.code));
            EXPECT_EQ(oem.ZoomRatio, s.to) << s.from << " " << s.code;
        }
        oem.ZoomRatio = 120;
        ASSERT_TRUE(drv::Scroll(Sheet(), Id(IDC_ZOOM_RATIO_BAR), SB_LINEUP));
        // A bar step also rewrites the edit's text with the new ratio.
        EXPECT_EQ(ControlOf(Sheet(), IDC_ZOOM_RATIO).text, "121");
        ASSERT_TRUE(drv::Click(Sheet(), "Cancel"));
    }});
    RunDocumentSheet(&param);
}

// The ratio is the smaller of output-to-input width and length, cut to a whole percent: A4 onto
// Monarch gives 98.4/210 = 46.8 → 46 and 190.5/297 = 64.1 → 64, so 46; A5 onto A4 gives 141.9 and
// 141.4, so 141; A4 onto A5 gives 70.5 and 70.7, so 70.
TEST_F(OtherOptions, TheZoomRuleFitsTheInputPaperOntoTheOutputPaper) {
    EXPECT_EQ(ZoomRatioFor(DMPAPER_A4, DMPAPER_A4), 100);
    EXPECT_EQ(ZoomRatioFor(DMPAPER_A4, 37), 46); // Envelope Monarch 984 x 1905: 46 and 64
    EXPECT_EQ(ZoomRatioFor(DMPAPER_A5, DMPAPER_A4), 141);
    EXPECT_EQ(ZoomRatioFor(DMPAPER_A4, DMPAPER_A5), 70);
    // An input without a size (a user form row never stored) gives 100.
    PaperSizeTable[PAPER_FIRST_FREE_ROW].sWidth = 0;
    EXPECT_EQ(ZoomRatioFor(376, DMPAPER_A4), 100);
    PaperSizeTable[PAPER_FIRST_FREE_ROW].sWidth = 2100;
    PaperSizeTable[PAPER_FIRST_FREE_ROW].sLength = 0;
    EXPECT_EQ(ZoomRatioFor(376, DMPAPER_A4), 100);

    // Input and output paper are both A4, so the ratio starts at 100.
    oem.ZoomOptions = 1;
    oem.ZoomPaperSize = DMPAPER_A4;
    dm.dmPaperSize = DMPAPER_A4;
    Script script({[&] {
        HWND page = ShowPage();
        // The list is hidden: the program chooses, as the user cannot.
        auto choose = [&](const std::string& name) {
            const auto items = ControlOf(Sheet(), IDC_ZOOM_PAPER).items;
            const auto at = std::find(items.begin(), items.end(), name);
            ASSERT_NE(at, items.end()) << name;
            SendDlgItemMessageW(page, IDC_ZOOM_PAPER, CB_SETCURSEL, at - items.begin(), 0);
            SendMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_ZOOM_PAPER, CBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(GetDlgItem(page, IDC_ZOOM_PAPER)));
        };
        choose("Envelope Monarch 3.875 x 7.5 in");
        EXPECT_EQ(oem.ZoomPaperSize, 37);
        // A ratio from the zoom rule is not held to the edit's floor of 50.
        EXPECT_EQ(oem.ZoomRatio, 46); // below 50, kept
        EXPECT_EQ(ControlOf(Sheet(), IDC_ZOOM_RATIO).text, "46");
        choose("A4 210 x 297 mm");
        EXPECT_EQ(oem.ZoomPaperSize, DMPAPER_A4);
        EXPECT_EQ(oem.ZoomRatio, 100);
        ASSERT_TRUE(drv::Click(Sheet(), "Cancel"));
    }});
    RunDocumentSheet(&param);
}

// Each radio pair writes its own field; choosing hidden placement also sets the watermark type to
// 0, while choosing visible leaves the type as it is.
TEST_F(OtherOptions, RadioPairsAndTheHiddenWatermarkForcingTheTextType) {
    oem.ZoomOptions = 1;
    oem.ContrastOn = 1;
    oem.wm.printing = 1;
    oem.wm.type = 1;
    oem.wm.placement = 0;
    Script script({[&] {
        ShowPage();
        ASSERT_TRUE(drv::Click(Sheet(), Id(IDC_ZOOM_CENTRE)));
        EXPECT_EQ(oem.ZoomLocation, 1);
        ASSERT_TRUE(drv::Click(Sheet(), Id(IDC_ZOOM_UPPER_LEFT)));
        EXPECT_EQ(oem.ZoomLocation, 0);
        ASSERT_TRUE(drv::Click(Sheet(), Id(IDC_COLOR_GREEN)));
        EXPECT_EQ(oem.ColorMode, 1);
        ASSERT_TRUE(drv::Click(Sheet(), Id(IDC_COLOR_RED)));
        EXPECT_EQ(oem.ColorMode, 0);
        ASSERT_TRUE(drv::Click(Sheet(), Id(IDC_WATERMARK_VISIBLE)));
        EXPECT_EQ(oem.wm.type, 1); // visible keeps a bitmap watermark
        ASSERT_TRUE(drv::Click(Sheet(), Id(IDC_WATERMARK_HIDDEN)));
        EXPECT_EQ(oem.wm.placement, 1);
        EXPECT_EQ(oem.wm.type, 0);
        ASSERT_TRUE(drv::Click(Sheet(), Id(IDC_WATERMARK_VISIBLE)));
        EXPECT_EQ(oem.wm.placement, 0);
        ASSERT_TRUE(drv::TypeText(Sheet(), Id(IDC_CONTRAST_TEXT), "2.75"));
        EXPECT_EQ(Text(oem.ContrastText), u"2.75");
        // Not held to the range it states; cut to the field.
        ASSERT_TRUE(drv::TypeText(Sheet(), Id(IDC_CONTRAST_TEXT), "123456789012"));
        // Only the first nine characters are kept.
        EXPECT_EQ(Text(oem.ContrastText), u"123456789");
        ASSERT_TRUE(drv::Click(Sheet(), "Cancel"));
    }});
    RunDocumentSheet(&param);
}

// Defaults reset the page's fields and redraw the controls from them, but leave PrintQuality,
// which comes from the public record.
TEST_F(OtherOptions, DefaultsPutThePagesFieldsBackAndTheControlsWithThem) {
    OEMDEV& o = oem;
    // Comma expressions set several fields per statement.
    o.ZoomPaperSize = DMPAPER_B5, o.ZoomOptions = 1, o.ZoomTo = 1, o.ZoomLocation = 1, o.Poster = 2;
    o.ZoomRatio = 150, o.DSided = 1, o.ds_edge = 1, o.lh.printing = 1, o.lh.placement = 0;
    o.wm.printing = 1, o.wm.placement = 1, o.xResolution = 1, o.ColorMode = 1, o.ContrastOn = 1;
    o.ManuDblPrtFlag = 1;
    lstrcpynW(o.ContrastText, u"2.0", CCH_CONTRASTTEXT);
    // The sheet's start takes the shadows from the public record.
    dm.dmPrintQuality = 1200;
    dm.dmYResolution = 1200;
    std::vector<drv::ControlInfo> after;
    Script script({[&] {
        ShowPage();
        ASSERT_TRUE(drv::Click(Sheet(), Id(IDC_DEFAULTS)));
        after = drv::ReadControls(Sheet());
        ASSERT_TRUE(drv::Click(Sheet(), "OK"));
    }});
    RunDocumentSheet(&param);
    EXPECT_EQ(o.ZoomPaperSize, DMPAPER_A4);
    EXPECT_EQ(o.ZoomOptions, 0);
    EXPECT_EQ(o.ZoomTo, 0);
    EXPECT_EQ(o.ZoomLocation, 0);
    EXPECT_EQ(o.Poster, 0);
    EXPECT_EQ(o.ZoomRatio, 100);
    EXPECT_EQ(o.DSided, 0);
    EXPECT_EQ(o.ds_edge, 0);
    EXPECT_EQ(o.lh.printing, 0);
    EXPECT_EQ(o.lh.placement, 1);
    EXPECT_EQ(o.wm.printing, 0);
    EXPECT_EQ(o.wm.placement, 0);
    EXPECT_EQ(o.xResolution, 0); // even at 1200 x 1200 dpi
    EXPECT_EQ(o.PrintQuality, 1200);
    EXPECT_EQ(o.ColorMode, 0);
    EXPECT_EQ(o.ContrastOn, 0);
    EXPECT_EQ(o.ManuDblPrtFlag, 0);
    EXPECT_EQ(Text(o.ContrastText), u"1.0");
    auto c = [&](int id) { return ControlIn(after, id); };
    EXPECT_EQ(c(IDC_ZOOM_OPTIONS).checked, BST_UNCHECKED);
    EXPECT_FALSE(c(IDC_ZOOM_RATIO).enabled);
    EXPECT_EQ(c(IDC_ZOOM_RATIO).text, "100");
    EXPECT_EQ(c(IDC_ZOOM_UPPER_LEFT).checked, BST_CHECKED);
    EXPECT_EQ(c(IDC_COLOR_RED).checked, BST_CHECKED);
    EXPECT_EQ(c(IDC_WATERMARK_ON).checked, BST_UNCHECKED);
    EXPECT_EQ(c(IDC_WATERMARK_VISIBLE).checked, BST_CHECKED);
    EXPECT_FALSE(c(IDC_WATERMARK_EDIT).enabled);
    EXPECT_EQ(c(IDC_CONTRAST_TEXT).text, "1.0");
    EXPECT_EQ(c(IDC_MANUAL_DUPLEX).checked, BST_UNCHECKED);
}

// Cancel in the watermark dialog changes nothing and shows no box; OK with an empty text asks
// whether to give the watermark up, and Yes turns it off on the page and in the record, even
// though the sheet is then cancelled.
TEST_F(OtherOptions, TheWatermarkButtonOpensTheDialogAndTakesItsResult) {
    oem.wm.printing = 1;
    oem.wm.text[0] = 0;
    std::string dialogCaption;
    Script script({[&] { PostClick(ShowPage(), IDC_WATERMARK_EDIT); },
                   [&] {
                       dialogCaption = drv::ReadWindow(FrontWindow("Watermark"))->caption;
                       ASSERT_TRUE(drv::Click(FrontWindow("Watermark"), "取消"));
                   },
                   [&] {
                       // Queued before the dialog opens, because the question appears inside the
                       // dialog's own modal loop.
                       vmk::ui::QueueMessageBoxAnswers({IDYES});
                       // Posted rather than clicked, so this step returns while the dialog runs
                       // and the next step finds it.
                       PostClick(drv::ReadTabs(Sheet()).at(1).page, IDC_WATERMARK_EDIT);
                   },
                   [&] {
                       // An empty text: the question, and Yes gives the watermark up.
                       ASSERT_TRUE(drv::Click(FrontWindow("Watermark"), "确认"));
                   },
                   [&] {
                       EXPECT_EQ(ControlOf(Sheet(), IDC_WATERMARK_ON).checked, BST_UNCHECKED);
                       EXPECT_FALSE(ControlOf(Sheet(), IDC_WATERMARK_EDIT).enabled);
                       ASSERT_TRUE(drv::Click(Sheet(), "Cancel"));
                   }});
    RunDocumentSheet(&param);
    EXPECT_EQ(dialogCaption, "Watermark");
    EXPECT_EQ(oem.wm.printing, 0);
    const auto boxes = vmk::ui::MessageBoxHistory();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(
        boxes[0].request.text,
        "You did not select the text or the file for a watermark.\nDo you cancel a watermark function?\n");
}

// WM_HELP and WM_CONTEXTMENU each give one help call with the control-to-topic pairs, and the
// sheet's help button one context call; all name the same help file.
TEST_F(OtherOptions, HelpOnThePageAndOnItsControls) {
    Script script({[&] {
        HWND page = ShowPage();
        HELPINFO hi{};
        hi.cbSize = sizeof hi;
        hi.iContextType = HELPINFO_WINDOW;
        hi.iCtrlId = IDC_ZOOM_OPTIONS;
        hi.hItemHandle = GetDlgItem(page, IDC_ZOOM_OPTIONS);
        // The procedure's answers (the dialog manager hands the caller DWLP_MSGRESULT).
        EXPECT_EQ(TRUE, OtherOptionsDlgProc(page, WM_HELP, 0, reinterpret_cast<LPARAM>(&hi)));
        EXPECT_EQ(TRUE, OtherOptionsDlgProc(page, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(page), 0));
        ASSERT_TRUE(drv::Click(Sheet(), "help"));
        ASSERT_TRUE(drv::Click(Sheet(), "Cancel"));
    }});
    RunDocumentSheet(&param);
    const auto calls = vmk::ui::WinHelpCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].command, static_cast<UINT>(HELP_WM_HELP));
    const std::vector<std::pair<DWORD, DWORD>> ids = {{1111, 1021}, {1112, 1021}, {1113, 1021}};
    EXPECT_EQ(calls[0].ids, ids);
    EXPECT_EQ(calls[1].command, static_cast<UINT>(HELP_CONTEXTMENU));
    EXPECT_EQ(calls[1].ids, ids);
    EXPECT_EQ(calls[2].command, static_cast<UINT>(HELP_CONTEXT));
    EXPECT_EQ(calls[2].data, 1003u);
    for (const auto& call : calls) EXPECT_NE(call.file.find("K4XXE0HL.HLP"), std::string::npos);
}

// Only six of the printer's 18 user forms are listed: 17 papers plus Form0 to Form5 make 23 items.
TEST_F(OtherOptions, AtMostSixUserFormsGoIntoTheOutputPaperList) {
    // The sheet's start counts the printer's user forms: 18 of them.
    for (int n = 0; n < 18; ++n)
        ASSERT_TRUE(vmk::spool::AddForm("VMK731L Printer", "Form" + std::to_string(n), 100000 + n * 1000,
                                        150000, FORM_USER));
    std::vector<std::string> items;
    Script script({[&] {
        ShowPage();
        items = ControlOf(Sheet(), IDC_ZOOM_PAPER).items;
        ASSERT_TRUE(drv::Click(Sheet(), "Cancel"));
    }});
    RunDocumentSheet(&param);
    ASSERT_EQ(items.size(), 23u);
    EXPECT_EQ(items[17], "Form0");
    EXPECT_EQ(items[22], "Form5");
}

// With no public DEVMODE the ratio edit is never filled and clicks on the page leave the private
// record byte for byte as it was.
TEST_F(OtherOptions, WithoutADevmodeThePageStaysAsItsTemplateAndChangesNothing) {
    param.pPublicDM = nullptr;
    const OEMDEV before = oem;
    Script script({[&] {
        ShowPage();
        EXPECT_EQ(ControlOf(Sheet(), IDC_ZOOM_RATIO).text, "");
        ASSERT_TRUE(drv::Click(Sheet(), Id(IDC_ZOOM_OPTIONS)));
        ASSERT_TRUE(drv::Click(Sheet(), Id(IDC_MANUAL_DUPLEX)));
        ASSERT_TRUE(drv::Click(Sheet(), "OK"));
    }});
    RunDocumentSheet(&param);
    EXPECT_EQ(0, std::memcmp(&before, &oem, sizeof oem));
}

} // namespace
