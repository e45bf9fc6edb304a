// The document and printer sheet entries: their reasons and results, the
// pages they add with their titles, the printer's name and port in the shared
// data file, and PageNotify's directions and results.
#include <string>
#include <vector>

#include "dialog_fixture.h"
#include "aboutdlg.h"
#include "devpages.h"
#include "fingerdlg.h"
#include "intrface.h"
#include "otheropts.h"
#include "spool/spool_admin.h"
#include "ui/commdlg.h"
#include "ui/commdlg_responder.h"
#include "ui/prsht.h"
#include "ui/resource.h"

using namespace ui_test;

namespace {

// Every page handed to CapturePage, copied by value in the order of addition. SetUp clears it, so
// each test sees only the pages its own entry added.
std::vector<PROPSHEETPAGEW> g_added;
// Titles kept index for index with g_added. A page without a title is recorded as "(none)", so the
// two vectors stay the same length.
std::vector<std::u16string> g_titles;

// Stands in for the common sheet callback. It checks that the handle is the fixture's and that the
// request is the add-page function, records the page and its title, and returns 77. Tests compare
// info.Result with 77 to see that an entry stored the callback's answer.
LONG_PTR CALLBACK CapturePage(HANDLE hComPropSheet, UINT function, LPARAM lParam1, LPARAM) {
    EXPECT_EQ(hComPropSheet, reinterpret_cast<HANDLE>(0x5150));
    EXPECT_EQ(function, static_cast<UINT>(CPSFUNC_ADD_PROPSHEETPAGEW));
    const auto* psp = reinterpret_cast<const PROPSHEETPAGEW*>(lParam1);
    // The copy is taken during the call, so the checks below read the fields as they were when the
    // page was added.
    g_added.push_back(*psp);
    g_titles.push_back(psp->pszTitle ? psp->pszTitle : u"(none)");
    return 77;
}

// Resets the captured pages and builds a PROPSHEETUI_INFO that routes every added page to
// CapturePage. Its lParamInit points at the fixture's param, which the entries are expected to
// pass on as each page's lParam.
class DocSheets : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        g_added.clear();
        g_titles.clear();
        // The record is zeroed first, so Reason and Result start from nothing and each test sets
        // its own.
        info = PROPSHEETUI_INFO{};
        info.cbSize = sizeof info;
        info.Version = PROPSHEETUI_INFO_VERSION;
        // The value only has to match the one CapturePage expects; it is never used as a real
        // handle.
        info.hComPropSheet = reinterpret_cast<HANDLE>(0x5150);
        info.pfnComPropSheet = &CapturePage;
        info.lParamInit = reinterpret_cast<LPARAM>(&param);
    }
    PROPSHEETUI_INFO info{};
};

TEST_F(DocSheets, TheDocumentSheetsInitAddsTheOtherOptionsPageAndRecordsThePrinter) {
    std::string error;
    // A second printer on its own port, USB003, so the name and port written below can be told
    // apart from the fixture's default printer.
    ASSERT_TRUE(vmk::spool::AddPrinter({"Second", "VMK731L Printer", "USB003"}, &error)) << error;
    // One user form on that printer. UserFormCount is planted at 9 below, so reading 1 afterwards
    // shows that INIT recounts the forms rather than keeping the old value.
    ASSERT_TRUE(vmk::spool::AddForm("Second", "Mine", 100000, 150000, FORM_USER, &error)) << error;
    HANDLE second = nullptr;
    WCHAR name[] = u"Second";
    ASSERT_TRUE(OpenPrinterW(name, &second, nullptr));
    param.hPrinter = second;
    param.pPrinterName = name;
    // Public devmode values that INIT must copy into the private record (oem).
    dm.dmCopies = 5;
    dm.dmPaperSize = DMPAPER_B5;
    oem.UserFormCount = 9;

    info.Reason = PROPSHEETUI_REASON_INIT;
    // The second argument is the lParam; INIT needs none here.
    ASSERT_EQ(S_OK, hrOEMDocumentPropertySheets(&info, 0));
    // 77 is CapturePage's return, so the entry passed the callback's answer through as its own
    // result.
    EXPECT_EQ(info.Result, 77u);
    ASSERT_EQ(g_added.size(), 1u);
    const PROPSHEETPAGEW& page = g_added[0];
    EXPECT_EQ(page.dwSize, sizeof(PROPSHEETPAGEW));
    EXPECT_EQ(page.dwFlags, static_cast<DWORD>(PSP_USETITLE | PSP_HASHELP));
    // Template 113 is the Other Options dialog, run by OtherOptionsDlgProc.
    EXPECT_EQ(page.pszTemplate, MAKEINTRESOURCEW(113));
    EXPECT_EQ(page.hInstance, ghInstance);
    EXPECT_EQ(page.pfnDlgProc, &OtherOptionsDlgProc);
    EXPECT_EQ(page.lParam, reinterpret_cast<LPARAM>(&param));
    EXPECT_EQ(g_titles[0], u"其他设置");
    // The shadows of the public record, the user forms, the printer's name and port.
    EXPECT_EQ(oem.Copies, 5);
    // The paper size is copied unchanged: DMPAPER_B5 in the public record gives DMPAPER_B5 in the
    // private one.
    EXPECT_EQ(oem.PaperSize, DMPAPER_B5);
    EXPECT_EQ(oem.UserFormCount, 1);
    // MDL takes the name from param.pPrinterName, and zPort the port of that printer: Second and
    // USB003.
    EXPECT_EQ(Smd(u"DRVDRV", u"MDL"), u"Second");
    EXPECT_EQ(Smd(u"DRVSPA", u"zPort"), u"USB003");
    ClosePrinter(second);

    // The other reasons.
    struct Case {
        WORD reason;
        LPARAM lParam;
        ULONG_PTR result;
    };
    // The header whose pTitle the GET_INFO_HEADER reason fills in.
    PROPSHEETUI_INFO_HEADER header{};
    header.cbSize = sizeof header;
    SETRESULT_INFO set{};
    set.cbSize = sizeof set;
    // SET_RESULT copies this 5 into info.Result, which is why that case expects 5.
    set.Result = 5;
    // Each reason paired with the Result it must leave. GET_ICON leaves 0, and the other three
    // leave TRUE or the passed-on value.
    for (const Case& c : {Case{PROPSHEETUI_REASON_GET_INFO_HEADER, reinterpret_cast<LPARAM>(&header), TRUE},
                          Case{PROPSHEETUI_REASON_DESTROY, 0, TRUE},
                          Case{PROPSHEETUI_REASON_SET_RESULT, reinterpret_cast<LPARAM>(&set), 5},
                          Case{PROPSHEETUI_REASON_GET_ICON, 0, 0}}) {
        // Both entries are run through the same table, so they must agree on every reason other
        // than INIT.
        for (auto entry : {&hrOEMDocumentPropertySheets, &hrOEMDevicePropertySheets}) {
            info.Reason = c.reason;
            // Preset to 99, so a Result left untouched fails the check.
            info.Result = 99;
            EXPECT_EQ(S_OK, entry(&info, c.lParam));
            EXPECT_EQ(info.Result, c.result) << c.reason;
        }
    }
    // Both entries filled the header, and both wrote the same title.
    EXPECT_EQ(std::u16string(header.pTitle), u"OEM UI Page");
}

// The device INIT adds two pages, fingerprint and then about, each carrying param. It also copies
// the orientation and writes the default printer's name and port.
TEST_F(DocSheets, ThePrinterSheetAddsTheFingerprintAndAboutPagesWithTheSheetsParameter) {
    dm.dmOrientation = DMORIENT_LANDSCAPE;
    vmk::testing::DebugCapture debug;
    info.Reason = PROPSHEETUI_REASON_INIT;
    info.Result = 99;
    ASSERT_EQ(S_OK, hrOEMDevicePropertySheets(&info, 0));
    // The entry keeps the answer of its last CapturePage call; both calls return 77.
    EXPECT_EQ(info.Result, 77u) << "what the last addition returned";
    ASSERT_EQ(g_added.size(), 2u);
    // The expected template, procedure and title of each page, in the order they are added.
    const struct {
        const WCHAR* tmpl;
        DLGPROC proc;
        const char16_t* title;
    } kPages[] = {{MAKEINTRESOURCEW(112), PaperQualityDlgProc, u"指纹识别"},
                  {MAKEINTRESOURCEW(122), VersionDlgProc, u"关于"}};
    for (size_t i = 0; i < g_added.size(); ++i) {
        EXPECT_EQ(g_added[i].pszTemplate, kPages[i].tmpl) << i;
        EXPECT_EQ(g_added[i].pfnDlgProc, kPages[i].proc) << i;
        EXPECT_EQ(g_added[i].lParam, reinterpret_cast<LPARAM>(&param)) << i;
        EXPECT_EQ(g_added[i].dwFlags, static_cast<DWORD>(PSP_USETITLE | PSP_HASHELP)) << i;
        EXPECT_EQ(g_titles[i], kPages[i].title) << i;
    }
    EXPECT_EQ(oem.Orientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(Smd(u"DRVDRV", u"MDL"), u"VMK731L Printer");
    // The fixture's default printer sits on USB001, unlike the USB003 of the Second printer in the
    // first test.
    EXPECT_EQ(Smd(u"DRVSPA", u"zPort"), u"USB001");
    EXPECT_NE(debug.Text().find("UI:  hrOEMDevicePropertySheets() - PROPSHEETUI_REASON_INIT\r\n"),
              std::string::npos);
}

// Both entries reject a null record and a record with the wrong Version, failing in the same way.
// With both devmodes null, INIT still adds its page and only traces the gaps.
TEST_F(DocSheets, BadRecordsFailAndMissingDevmodesStillGetTheirPages) {
    struct Case {
        HRESULT (*entry)(PPROPSHEETUI_INFO, LPARAM);
        const char* trace;
    } const cases[] = {
        {&hrOEMDocumentPropertySheets, "ERROR UI:  OEMDocumentPropertySheets() ERROR_INVALID_PARAMETER.\r\n"},
        {&hrOEMDevicePropertySheets, "ERROR UI:  hrOEMDevicePropertySheets() ERROR_INVALID_PARAMETER.\r\n"},
    };
    for (const Case& c : cases) {
        for (bool null : {true, false}) {
            vmk::testing::DebugCapture debug;
            // 0x0200 differs from PROPSHEETUI_INFO_VERSION. When null is true, the record is not
            // passed at all.
            info.Version = 0x0200;
            // Cleared first, so the check sees the error the entry itself set.
            SetLastError(0);
            EXPECT_EQ(E_FAIL, c.entry(null ? nullptr : &info, 0));
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
            // The whole text is compared, so the failure trace must be the only thing written.
            EXPECT_EQ(debug.Text(), c.trace);
        }
    }
    info.Version = PROPSHEETUI_INFO_VERSION;
    param.pPublicDM = nullptr;
    param.pOEMDM = nullptr;
    vmk::testing::DebugCapture debug;
    info.Reason = PROPSHEETUI_REASON_INIT;
    ASSERT_EQ(S_OK, hrOEMDocumentPropertySheets(&info, 0));
    // The page is added even though neither devmode exists.
    EXPECT_EQ(g_added.size(), 1u);
    EXPECT_NE(debug.Text().find("UI:  lpdm is NULL.\r\n"), std::string::npos);
    EXPECT_NE(debug.Text().find("UI:  pOEMDev is NULL.\r\n"), std::string::npos);
}

// WritePortName falls back to USB001 when GetPrinter fails, here with ERROR_ACCESS_DENIED. The
// second call reads the printer's real port, USB009, so the forced failure does not last.
TEST_F(DocSheets, WithoutThePortsRecordThePortIsTheBuildsDefault) {
    vmk::spool::FailCall(vmk::spool::Call::GetPrinter, ERROR_ACCESS_DENIED);
    std::string error;
    ASSERT_TRUE(vmk::spool::AddPrinter({"Elsewhere", "VMK731L Printer", "USB009"}, &error)) << error;
    HANDLE h = nullptr;
    WCHAR name[] = u"Elsewhere";
    ASSERT_TRUE(OpenPrinterW(name, &h, nullptr));
    WritePortName(h);
    EXPECT_EQ(Smd(u"DRVSPA", u"zPort"), u"USB001");
    WritePortName(h);
    EXPECT_EQ(Smd(u"DRVSPA", u"zPort"), u"USB009");
    ClosePrinter(h);
}

// A dialog id used only by the template registered below.
constexpr int kNotifyPage = 7811;
// A bare 100 by 50 template, so CreateDialogParamW can make a window that PageNotify can act on
// without a real driver page.
const vmk::ui::ResourceRegistration kNotifyTemplate(vmk::ui::DialogTemplate{
    .id = kNotifyPage, .caption = "Page", .cx = 100, .cy = 50});

// Returns TRUE only for WM_INITDIALOG and handles no other message.
INT_PTR CALLBACK Quiet(HWND, UINT msg, WPARAM, LPARAM) {
    return msg == WM_INITDIALOG;
}

TEST_F(DocSheets, PageNotifyCopiesByKindAndStoresItsResult) {
    HWND page = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kNotifyPage), nullptr, &Quiet, 0);
    ASSERT_NE(page, nullptr);
    // PageNotify finds param through DWLP_USER, where the real pages keep it.
    SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(&param));
    // Loads the help file name that the PSN_HELP call below passes to WinHelp.
    ReadHelpFile();
    struct Case {
        int kind;
        SHORT publicCopies, privateCopies;
    } const cases[] = {{PAGE_OTHER_OPTIONS, 3, 3}, {PAGE_FINGERPRINT, 1, 1}, {PAGE_ABOUT, 1, 1}};
    for (const Case& c : cases) {
        // The two records are given different values, so the direction of the copy shows in the
        // result.
        dm.dmCopies = 1;
        oem.Copies = 3;
        EXPECT_EQ(0, PageNotify(page, PSN_SETACTIVE, c.kind));
        // The Other Options page writes its shadows into the public record; the others read them.
        EXPECT_EQ(dm.dmCopies, c.publicCopies) << c.kind;
        EXPECT_EQ(oem.Copies, c.privateCopies) << c.kind;
    }
    struct Result {
        UINT code;
        LONG_PTR result;
    } const results[] = {{PSN_KILLACTIVE, FALSE},
                         {PSN_APPLY, PSNRET_NOERROR},
                         {PSN_RESET, 0},
                         {PSN_HELP, TRUE},
                         {PSN_QUERYCANCEL, 0}};
    for (const Result& r : results) {
        // Preset to 42, so each check proves PageNotify stored its own result.
        SetWindowLongPtrW(page, DWLP_MSGRESULT, 42);
        // KILLACTIVE returns FALSE, APPLY returns PSNRET_NOERROR, HELP returns TRUE, and RESET and
        // QUERYCANCEL return 0. The returned value and the value stored in DWLP_MSGRESULT must
        // always match.
        EXPECT_EQ(r.result, PageNotify(page, r.code, PAGE_OTHER_OPTIONS)) << r.code;
        EXPECT_EQ(r.result, GetWindowLongPtrW(page, DWLP_MSGRESULT)) << r.code;
    }
    // Of the codes in the table, PSN_HELP alone calls WinHelp. It passes HELP_CONTEXT with the
    // context 1003 and the file read by ReadHelpFile.
    const auto help = vmk::ui::WinHelpCalls();
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0].owner, page);
    EXPECT_EQ(help[0].command, static_cast<UINT>(HELP_CONTEXT));
    EXPECT_EQ(help[0].data, 1003u);
    EXPECT_NE(help[0].file.find("K4XXE0HL.HLP"), std::string::npos);

    // Without the private record nothing is copied.
    param.pOEMDM = nullptr;
    dm.dmCopies = 1;
    oem.Copies = 3;
    // The return value is ignored here; only the unchanged dmCopies matters.
    PageNotify(page, PSN_SETACTIVE, PAGE_OTHER_OPTIONS);
    EXPECT_EQ(dm.dmCopies, 1);
    DestroyWindow(page);
}

} // namespace
