// The About page: its texts, the picture stretched onto the owner-drawn
// button or, when bitmap 328 cannot be had, a dark-gray fill, and its help.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "aboutdlg.h"
#include "dialog_fixture.h"
#include "gdi/recording.h"
#include "ui/commdlg.h"
#include "ui/commdlg_responder.h"
#include "ui/resource.h"

namespace {

using namespace ui_test;
namespace drv = vmk::ui::driver;

// SetUp makes the parent window, each test opens the page with Open(), and TearDown destroys the
// page before its parent, each only if it was made; param comes from DialogTest.
class AboutPageTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        parent_ = CreateWindowExW(0, u"Static", u"sheet", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, nullptr,
                                  nullptr);
    }
    void TearDown() override {
        if (page_) DestroyWindow(page_);
        if (parent_) DestroyWindow(parent_);
        DialogTest::TearDown();
    }
    void Open() {
        psp_.dwSize = sizeof psp_;
        // The page receives &psp_, and psp_.lParam points at the fixture's param, the way a sheet
        // hands a page its data.
        psp_.lParam = reinterpret_cast<LPARAM>(&param);
        page_ = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_ABOUT), parent_, VersionDlgProc,
                                   reinterpret_cast<LPARAM>(&psp_));
        ASSERT_TRUE(page_);
    }
    // The picture drawn afresh, as its paint draws it.
    std::vector<vmk::gdi::DrawnOp> Paint() {
        // Both windows are shown and the page is invalidated, so that pumping delivers the paint
        // and the owner-drawn button's draw; what went into the image button is then read back.
        ShowWindow(parent_, SW_SHOW);
        ShowWindow(page_, SW_SHOW);
        InvalidateRect(page_, nullptr, TRUE);
        vmk::ui::driver::PumpMessages();
        return vmk::gdi::DrawnInto(GetDlgItem(page_, IDC_ABOUT_IMAGE));
    }
    HWND parent_ = nullptr;
    HWND page_ = nullptr;
    PROPSHEETPAGEW psp_{};
};

TEST_F(AboutPageTest, TheTextsOfTheDriverAndNoRecordOfItsOwn) {
    vmk::testing::DebugCapture capture;
    Open();
    EXPECT_EQ(ControlOf(page_, IDC_ABOUT_NAME).text, "VMK731L Printer驱动");
    EXPECT_EQ(ControlOf(page_, IDC_ABOUT_VERSION).text, "版本1.4.3.0");
    EXPECT_EQ(ControlOf(page_, IDC_ABOUT_IMAGE).text, "image");
    // Zero means the procedure stored nothing in the page's user data.
    EXPECT_EQ(GetWindowLongPtrW(page_, DWLP_USER), 0);
    EXPECT_NE(capture.Text().find("VersionDlgProc\n"), std::string::npos);
    // The procedure's answers (a dialog's SendMessage gives its DWLP_MSGRESULT instead).
    EXPECT_EQ(VersionDlgProc(page_, WM_COMMAND, IDOK, 0), TRUE);
    EXPECT_EQ(VersionDlgProc(page_, WM_COMMAND, IDCANCEL, 0), TRUE);
    // A command ID other than OK or Cancel is left to the default handling: FALSE.
    EXPECT_EQ(VersionDlgProc(page_, WM_COMMAND, IDC_ABOUT_NAME, 0), FALSE);
}

TEST_F(AboutPageTest, ThePictureIsStretchedOntoTheWholeButton) {
    Open();
    vmk::testing::DebugCapture capture;
    Paint();
    // Bitmap 328 as read back, copied over the whole item.
    RECT rc{};
    GetClientRect(GetDlgItem(page_, IDC_ABOUT_IMAGE), &rc);
    // The trace gives the bitmap as read back. At 75 pixels and 24 bits a row holds 225 bytes,
    // padded to 228 (WB), and 228 × 60 rows = 13680 bytes (S).
    const std::string traced = capture.Text();
    EXPECT_NE(traced.find("GetObjet(BITMAP), R:"), std::string::npos);
    EXPECT_NE(traced.find("Bitm W:75,H:60,WB:228,P:1,BP:24\n"), std::string::npos) << traced;
    EXPECT_NE(traced.find("Bitm W:75, H:60, S:13680\n"), std::string::npos) << traced;
    // The draw line carries the destination rectangle from 0,0 to the button's client size, so the
    // check fails unless the picture is stretched over the whole item.
    const std::string draw = "Draw 0,0," + std::to_string(rc.right) + "," + std::to_string(rc.bottom) + " \n";
    EXPECT_NE(traced.find(draw), std::string::npos) << traced;
}

TEST_F(AboutPageTest, WithoutItsBitmapTheButtonIsDarkGray) {
    // A bitmap 328 of this module that cannot be read shadows the picture.
    const vmk::ui::ResourceRegistration broken(vmk::ui::BitmapTemplate{IDB_ABOUT, {'B', 'M'}});
    Open();
    vmk::testing::DebugCapture capture;
    // The last operation into the button must be the dark-gray fill, and no "Draw " may be traced,
    // so the fallback takes the place of the picture.
    const auto ops = Paint();
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.back().kind, vmk::gdi::DrawnOp::Kind::Fill);
    EXPECT_EQ(ops.back().color, RGB(64, 64, 64));
    EXPECT_EQ(capture.Text().find("Draw "), std::string::npos);
}

// A draw request for another control answers FALSE. A focus-only request for the image answers
// TRUE but traces nothing, so only whole-item requests paint.
TEST_F(AboutPageTest, OtherDrawRequestsAndOtherActionsDrawNothing) {
    Open();
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_BUTTON;
    dis.CtlID = IDC_ABOUT_NAME;
    dis.itemAction = ODA_DRAWENTIRE;
    EXPECT_EQ(VersionDlgProc(page_, WM_DRAWITEM, IDC_ABOUT_NAME, reinterpret_cast<LPARAM>(&dis)), FALSE);
    dis.CtlID = IDC_ABOUT_IMAGE;
    dis.itemAction = ODA_FOCUS;
    vmk::testing::DebugCapture capture;
    EXPECT_EQ(VersionDlgProc(page_, WM_DRAWITEM, IDC_ABOUT_IMAGE, reinterpret_cast<LPARAM>(&dis)), TRUE);
    EXPECT_EQ(capture.Text(), "");
}

// Every file of the machine with its bytes.
std::map<std::string, std::string> MachineFiles(const std::filesystem::path& root) {
    // Directories and other non-regular entries are skipped. Each file's path maps to its bytes,
    // so comparing two snapshots catches any write, creation or removal under root.
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        // Binary mode, read through istreambuf_iterator, keeps the bytes as stored, line endings
        // included.
        std::ifstream in(e.path(), std::ios::binary);
        files[e.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

// In a real sheet, the page shown, Apply and then OK: the devmodes (whose
// shadow fields differ, so a copy either way would show) and every file of
// the machine stay as they were.
TEST_F(AboutPageTest, TheSheetsApplyAndOkChangeNothingThroughThePage) {
    // The setting files are made before the snapshot, so creating them is not counted as a change
    // made by the page.
    EnsureSettingFiles();
    dm.dmCopies = 7;
    oem.Copies = 3;
    dm.dmPaperSize = DMPAPER_B5;
    const DEVMODEW dmBefore = dm;
    const OEMDEV oemBefore = oem;
    const auto filesBefore = MachineFiles(root_);
    PROPSHEETPAGEW page{};
    page.dwSize = sizeof page;
    page.pszTemplate = MAKEINTRESOURCEW(IDD_ABOUT);
    page.pfnDlgProc = VersionDlgProc;
    page.lParam = reinterpret_cast<LPARAM>(&param);
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    // PSH_MODELESS makes PropertySheetW return the sheet window instead of running its own loop,
    // so the test can press Apply and OK itself.
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_MODELESS;
    header.pszCaption = u"VMK731L Printer";
    header.nPages = 1;
    header.ppsp = &page;
    HWND sheet = reinterpret_cast<HWND>(PropertySheetW(&header));
    ASSERT_TRUE(sheet);
    HWND shown = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    ASSERT_TRUE(shown);
    EXPECT_EQ(GetWindowLongPtrW(shown, DWLP_USER), 0);
    // Apply, then OK, then a pump so the sheet can close; the sheet is destroyed only if it is
    // still open.
    SendMessageW(sheet, PSM_APPLY, 0, 0);
    SendMessageW(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
    vmk::ui::driver::PumpMessages();
    if (IsWindow(sheet)) DestroyWindow(sheet);
    // Whole structures are compared byte for byte, so any field the page touched would show.
    EXPECT_EQ(std::memcmp(&dm, &dmBefore, sizeof dm), 0);
    EXPECT_EQ(std::memcmp(&oem, &oemBefore, sizeof oem), 0);
    EXPECT_EQ(oem.Copies, 3);
    EXPECT_TRUE(MachineFiles(root_) == filesBefore);
}

// WM_HELP and WM_CONTEXTMENU each answer TRUE and make exactly one WinHelp call, with HELP_WM_HELP
// and HELP_CONTEXTMENU in that order.
TEST_F(AboutPageTest, ContextHelpOpensTheHelpFileWithTheAboutPairs) {
    Open();
    HELPINFO hi{};
    hi.cbSize = sizeof hi;
    hi.hItemHandle = GetDlgItem(page_, IDC_ABOUT_VERSION);
    EXPECT_EQ(VersionDlgProc(page_, WM_HELP, 0, reinterpret_cast<LPARAM>(&hi)), TRUE);
    EXPECT_EQ(VersionDlgProc(page_, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(page_), 0), TRUE);
    const auto calls = vmk::ui::WinHelpCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].command, static_cast<UINT>(HELP_WM_HELP));
    EXPECT_EQ(calls[1].command, static_cast<UINT>(HELP_CONTEXTMENU));
    // Three control IDs, each paired with topic 1021.
    const std::vector<std::pair<DWORD, DWORD>> ids = {{1111, 1021}, {1112, 1021}, {1113, 1021}};
    EXPECT_EQ(calls[0].ids, ids);
    // No pair names a control of the page: its labels find no topic.
    for (const auto& [control, topic] : ids) EXPECT_EQ(GetDlgItem(page_, static_cast<int>(control)), nullptr);
}

} // namespace
