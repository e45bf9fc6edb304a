// Property sheets played as a user would, on the virtual clock: the order of
// the page notifications and what their results do, the buttons' states in
// each mode, tabs, Apply, the wizard's transitions, the sheet messages, and
// the same through the class library and the control socket.
#include <deque>
#include <map>

#include <gtest/gtest.h>

#include "machine/testing.h"
#include "ui/afxwin.h"
#include "ui/automation.h"
#include "ui/control_socket.h"
#include "ui/msgbox.h"
#include "ui/prsht.h"
#include "ui/resource.h"
#include "win32/windows.h"
#include "ui/testing/idle_script.h"

namespace {

namespace drv = vmk::ui::driver;
using namespace vmk::ui;

// Registers three page templates and drives PropertySheetW and the class library's CPropertySheet
// through their modal loops, with an IdleScript running its steps one by one while the loop idles.
// Each page has a PageScript holding a queue of answers per notification. PageProc logs every
// notification into g_log and returns the next queued answer, or 0 once the queue is empty.
// PageCallback logs each addref, create and release, so g_log holds the whole sequence the tests
// compare. The PropSheetTest fixture clears g_log in SetUp and owns p1, p2 and p3, which cases
// that reuse them must reset.
constexpr int kPage1 = 7401, kPage2 = 7402, kPage3 = 7403;
// Every page has these ids, so "1001" names the current page's edit to both the driver and the
// control socket.
constexpr int kEdit = 1001, kCheck = 1002;

// WS_CHILD lets the sheet host the page. The caption becomes the tab title when the page record
// gives no PSP_USETITLE title.
DialogTemplate PageTemplate(int id, const char* caption) {
    return DialogTemplate{
        .id = id,
        .caption = caption,
        .cx = 200,
        .cy = 100,
        .style = WS_CHILD | WS_CAPTION | DS_SETFONT,
        .controls = {EditText(kEdit, 10, 10, 60, 12), AutoCheckBox(kCheck, "Check", 10, 30, 60, 10)},
    };
}
const ResourceRegistration kT1(PageTemplate(kPage1, "First"));
const ResourceRegistration kT2(PageTemplate(kPage2, "Second"));
const ResourceRegistration kT3(PageTemplate(kPage3, "Third"));

// Shared by PageProc and PageCallback, so entries from all pages interleave in the order they
// happened.
std::vector<std::string> g_log;

// A page's scripted answers to its notifications, taken in order.
struct PageScript {
    std::string name;
    // One queue per notification code, popped from the front; for example, {TRUE, TRUE, 0} refuses
    // twice and then agrees.
    std::map<UINT, std::deque<LRESULT>> answers;
    // Null until the page is made. Tests pass it as the wParam of PSM_CHANGED and compare it with
    // PSM_GETCURRENTPAGEHWND.
    HWND hwnd = nullptr;
    // Lets a test check that WM_INITDIALOG pointed at a record still carrying the page's own
    // lParam.
    LPARAM initRecordParam = 0; // lParam of the record WM_INITDIALOG pointed at
};

// Short names for the log; any code not listed logs as "other".
const char* CodeName(UINT code) {
    switch (code) {
    case PSN_SETACTIVE:
        return "setactive";
    case PSN_KILLACTIVE:
        return "killactive";
    case PSN_APPLY:
        return "apply";
    case PSN_RESET:
        return "reset";
    case PSN_HELP:
        return "help";
    case PSN_WIZBACK:
        return "wizback";
    case PSN_WIZNEXT:
        return "wiznext";
    case PSN_WIZFINISH:
        return "wizfinish";
    case PSN_QUERYCANCEL:
        return "querycancel";
    default:
        return "other";
    }
}

// At WM_INITDIALOG, lParam points at the page record, whose lParam is the PageScript. That pointer
// is stored in DWLP_USER for later messages, so notifications and PSM_QUERYSIBLINGS are only
// handled once a script is set.
INT_PTR CALLBACK PageProc(HWND h, UINT msg, WPARAM, LPARAM lp) {
    auto* script = reinterpret_cast<PageScript*>(GetWindowLongPtrW(h, DWLP_USER));
    if (msg == WM_INITDIALOG) {
        auto* rec = reinterpret_cast<PROPSHEETPAGEW*>(lp);
        script = reinterpret_cast<PageScript*>(rec->lParam);
        SetWindowLongPtrW(h, DWLP_USER, rec->lParam);
        script->hwnd = h;
        script->initRecordParam = rec->lParam;
        g_log.push_back(script->name + ":init");
        return TRUE;
    }
    if (msg == WM_NOTIFY && script) {
        const auto* n = reinterpret_cast<const PSHNOTIFY*>(lp);
        std::string entry = script->name + ":" + CodeName(n->hdr.code);
        // The header must name the sheet window as sender with id 0. Anything else appends "(bad
        // header)", which makes the log comparison fail.
        if (n->hdr.hwndFrom != GetParent(h) || n->hdr.idFrom != 0) entry += "(bad header)";
        // The test expects a nonzero lParam for PSN_APPLY sent by OK and 0 for Apply Now, logged
        // as "(ok)" and "(now)".
        if (n->hdr.code == PSN_APPLY) entry += n->lParam ? "(ok)" : "(now)";
        g_log.push_back(entry);
        LRESULT r = 0;
        auto& q = script->answers[n->hdr.code];
        if (!q.empty()) {
            r = q.front();
            q.pop_front();
        }
        // The answer goes back through DWLP_MSGRESULT; returning TRUE makes the dialog manager use
        // it.
        SetWindowLongPtrW(h, DWLP_MSGRESULT, r);
        return TRUE;
    }
    if (msg == PSM_QUERYSIBLINGS && script) {
        g_log.push_back(script->name + ":siblings");
        // p2 answers 42 and every other page 0, so the sheet's PSM_QUERYSIBLINGS result shows
        // which page answered.
        SetWindowLongPtrW(h, DWLP_MSGRESULT, script->name == "p2" ? 42 : 0);
        return TRUE;
    }
    return FALSE;
}

// Logs the three lifecycle calls; returning 1 lets page creation go ahead.
UINT CALLBACK PageCallback(HWND, UINT msg, PROPSHEETPAGEW* ppsp) {
    auto* script = reinterpret_cast<PageScript*>(ppsp->lParam);
    g_log.push_back(script->name + (msg == PSPCB_ADDREF   ? ":addref"
                                    : msg == PSPCB_CREATE ? ":create"
                                                          : ":release"));
    return 1;
}

// PSP_USECALLBACK is always set so the log sees every stage, and PSP_USETITLE only when a title is
// given. The record points at script, which must outlive the sheet.
PROPSHEETPAGEW PageRecord(int id, PageScript& script, DWORD flags = 0, LPCWSTR title = nullptr) {
    PROPSHEETPAGEW p{};
    p.dwSize = sizeof p;
    p.dwFlags = flags | PSP_USECALLBACK | (title ? PSP_USETITLE : 0);
    p.pszTemplate = MAKEINTRESOURCEW(id);
    p.pszTitle = title;
    p.pfnDlgProc = PageProc;
    p.lParam = reinterpret_cast<LPARAM>(&script);
    p.pfnCallback = PageCallback;
    return p;
}

using Script = vmk::testing::IdleScript;

// The sheet is the front window of the dialog class; null when none is open, for example after the
// sheet ended.
HWND Sheet() {
    auto found = drv::FindWindowBy("class:#32770");
    return found ? found.value : nullptr;
}

// Returns a default ControlInfo, with a null hwnd and not visible or enabled, when no control has
// the id. The wizard test relies on this to show that there is no OK.
drv::ControlInfo ButtonOf(HWND sheet, int id) {
    for (const auto& c : drv::ReadControls(sheet))
        if (c.id == id) return c;
    return {};
}

class PropSheetTest : public vmk::testing::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        g_log.clear();
    }
    PageScript p1{"p1"}, p2{"p2"}, p3{"p3"};

    // PSH_PROPSHEETPAGE tells the sheet that ppsp points at an array of records. The by-value
    // vector lives through the call. In these tests the result is 1 after OK, 0 after Cancel and
    // -1 on failure.
    INT_PTR Run(DWORD flags, std::vector<PROPSHEETPAGEW> pages, UINT start = 0) {
        PROPSHEETHEADERW h{};
        h.dwSize = sizeof h;
        h.dwFlags = flags | PSH_PROPSHEETPAGE;
        h.pszCaption = u"Printer";
        h.nPages = static_cast<UINT>(pages.size());
        h.nStartPage = start;
        h.ppsp = pages.data();
        return PropertySheetW(&h);
    }
    // The first page is titled "Options" by its record; the second takes "Second" from its
    // template.
    std::vector<PROPSHEETPAGEW> TwoPages() {
        return {PageRecord(kPage1, p1, 0, u"Options"), PageRecord(kPage2, p2)};
    }
};

TEST_F(PropSheetTest, OkAppliesEveryMadePageAfterTheCurrentOneLetsGo) {
    std::vector<drv::TabInfo> before, after;
    drv::ControlInfo apply0, apply1, help;
    // The first idle step reads the tabs and buttons, marks page 1 changed and moves to the second
    // tab. The second step clicks OK.
    Script script({[&] {
                       before = drv::ReadTabs(Sheet());
                       apply0 = ButtonOf(Sheet(), ID_APPLY_NOW);
                       help = ButtonOf(Sheet(), IDHELP);
                       // PSM_CHANGED with p1's window enables Apply, which is visible but disabled
                       // when the sheet opens.
                       SendMessageW(Sheet(), PSM_CHANGED, reinterpret_cast<WPARAM>(p1.hwnd), 0);
                       apply1 = ButtonOf(Sheet(), ID_APPLY_NOW);
                       ASSERT_TRUE(drv::SelectTab(Sheet(), "Second"));
                       after = drv::ReadTabs(Sheet());
                   },
                   [&] { ASSERT_TRUE(drv::Click(Sheet(), "OK")); }});
    EXPECT_EQ(Run(0, TwoPages()), 1);
    // Titles: the page's own with PSP_USETITLE, else its template's caption;
    // the second page is made when first shown.
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(before[0].title, "Options");
    EXPECT_EQ(before[1].title, "Second");
    EXPECT_TRUE(before[0].current);
    EXPECT_EQ(before[1].page, nullptr);
    EXPECT_TRUE(after[1].current);
    EXPECT_NE(after[1].page, nullptr);
    EXPECT_TRUE(apply0.visible && !apply0.enabled);
    EXPECT_TRUE(apply1.enabled);
    EXPECT_FALSE(help.visible);
    // Both pages are addref'd up front, but only p1 is made. Switching tabs kills p1 before p2 is
    // made. OK kills the current page, applies every made page in order and then releases all.
    EXPECT_EQ(g_log, (std::vector<std::string>{"p1:addref", "p2:addref", "p1:create", "p1:init",
                                               "p1:setactive", "p1:killactive", "p2:create", "p2:init",
                                               "p2:setactive", "p2:killactive", "p1:apply(ok)",
                                               "p2:apply(ok)", "p1:release", "p2:release"}));
    // The record that reached WM_INITDIALOG still carried p1's own lParam.
    EXPECT_EQ(p1.initRecordParam, reinterpret_cast<LPARAM>(&p1));
}

TEST_F(PropSheetTest, TheSheetOpensOnItsStartPageOrElseTheFirst) {
    const struct {
        UINT start;
        size_t current;
    } cases[] = {{1, 1}, {2, 0}};
    for (const auto& c : cases) {
        std::vector<drv::TabInfo> tabs;
        Script script({[&] {
            tabs = drv::ReadTabs(Sheet());
            drv::Click(Sheet(), "OK");
        }});
        EXPECT_EQ(Run(0, TwoPages(), c.start), 1) << c.start;
        ASSERT_EQ(tabs.size(), 2u) << c.start;
        EXPECT_TRUE(tabs[c.current].current) << c.start;
    }
}

TEST_F(PropSheetTest, APageThatRefusesToLetGoKeepsTheTabAndTheSheet) {
    // The first TRUE blocks the tab change and the second blocks the first OK. The 0 on the third
    // ask lets the second OK apply p1 and close.
    p1.answers[PSN_KILLACTIVE] = {TRUE, TRUE, 0};
    std::string tabError;
    Script script({[&] {
                       tabError = drv::SelectTab(Sheet(), "#1").error;
                       drv::Click(Sheet(), "OK");
                   },
                   [&] { drv::Click(Sheet(), "OK"); }});
    EXPECT_EQ(Run(0, TwoPages()), 1);
    EXPECT_NE(tabError.find("does not let go"), std::string::npos) << tabError;
    EXPECT_EQ(g_log, (std::vector<std::string>{"p1:addref", "p2:addref", "p1:create", "p1:init",
                                               "p1:setactive", "p1:killactive", "p1:killactive",
                                               "p1:killactive", "p1:apply(ok)", "p1:release", "p2:release"}))
        << "the second page is never made";
}

// The value p2 returns from PSN_APPLY decides whether OK closes the sheet and which page is
// current if it stays.
TEST_F(PropSheetTest, AnApplyResultDecidesWhereTheSheetStays) {
    struct Case {
        LRESULT result;
        bool closes;
        int currentAfter;
    };
    // PSNRET_NOERROR closes the sheet. PSNRET_INVALID keeps it open on the refusing page, index 1.
    // PSNRET_INVALID_NOCHANGEPAGE keeps it on the page that was current, index 0.
    const Case cases[] = {
        {PSNRET_NOERROR, true, 0}, {PSNRET_INVALID, false, 1}, {PSNRET_INVALID_NOCHANGEPAGE, false, 0}};
    for (const auto& c : cases) {
        g_log.clear();
        // Reset per case, since the pages keep answer queues and window handles from the previous
        // iteration.
        p1 = PageScript{"p1"};
        p2 = PageScript{"p2"};
        p2.answers[PSN_APPLY] = {c.result};
        int current = -1;
        bool open = false;
        // Visiting tab 1 makes p2, so it takes part in PSN_APPLY; returning to tab 0 makes OK
        // start from p1.
        Script script({[&] { drv::SelectTab(Sheet(), "#1"); }, [&] { drv::SelectTab(Sheet(), "#0"); },
                       [&] {
                           drv::Click(Sheet(), "OK");
                           open = Sheet() != nullptr && IsWindowVisible(Sheet());
                           for (const auto& t : drv::ReadTabs(Sheet()))
                               if (t.current) current = t.index;
                           // If the sheet stays open, Cancel ends it, so Run returns 0 as the case
                           // expects.
                           if (open) drv::Click(Sheet(), "Cancel");
                       }});
        EXPECT_EQ(Run(0, TwoPages()), c.closes ? 1 : 0) << c.result;
        EXPECT_EQ(open, !c.closes) << c.result;
        if (!c.closes) {
            EXPECT_EQ(current, c.currentAfter) << c.result;
        }
    }
}

// Apply Now applies and keeps the sheet open. Esc then cancels, yet the sheet still returns 1
// because a page was already applied.
TEST_F(PropSheetTest, ApplyNowAppliesStaysAndCountsAsSavedAfterCancel) {
    drv::ControlInfo applyAfter;
    Script script({[&] {
        SendMessageW(Sheet(), PSM_CHANGED, reinterpret_cast<WPARAM>(p1.hwnd), 0);
        ASSERT_TRUE(drv::Click(Sheet(), "apply"));
        applyAfter = ButtonOf(Sheet(), ID_APPLY_NOW);
        EXPECT_FALSE(drv::Click(Sheet(), "apply")) << "Apply is disabled again";
        ASSERT_TRUE(drv::PressKey(Sheet(), "esc"));
    }});
    EXPECT_EQ(Run(0, TwoPages()), 1);
    EXPECT_FALSE(applyAfter.enabled);
    // Skips the first five entries (two addrefs, create, init, setactive). Apply Now kills p1,
    // applies it without OK, and activates it again; Esc then asks querycancel and resets.
    const std::vector<std::string> tail(g_log.begin() + 5, g_log.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"p1:killactive", "p1:apply(now)", "p1:setactive",
                                              "p1:querycancel", "p1:reset", "p1:release", "p2:release"}));
}

TEST_F(PropSheetTest, CancelAsksTheCurrentPageAndResetsTheMadeOnes) {
    // p2 refuses the first Cancel. The close button asks again, and with the queue empty the 0
    // answer lets the sheet go.
    p2.answers[PSN_QUERYCANCEL] = {TRUE};
    bool stillOpen = false;
    Script script({[&] { drv::SelectTab(Sheet(), "Second"); },
                   [&] {
                       drv::Click(Sheet(), "Cancel");
                       stillOpen = IsWindowVisible(Sheet()) != FALSE;
                       drv::Close(Sheet());
                   }});
    EXPECT_EQ(Run(0, TwoPages()), 0);
    EXPECT_TRUE(stillOpen);
    // Skips the nine entries up to p2's activation. Every made page gets PSN_RESET before the
    // releases.
    const std::vector<std::string> tail(g_log.begin() + 9, g_log.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"p2:querycancel", "p2:querycancel", "p1:reset", "p2:reset",
                                              "p1:release", "p2:release"}));
}

TEST_F(PropSheetTest, HelpAndApplyButtonsFollowTheFlags) {
    bool helpOnFirst = false, helpOnSecond = true, applyShown = true, helpShown = false;
    Script script({[&] {
        helpShown = ButtonOf(Sheet(), IDHELP).visible;
        helpOnFirst = ButtonOf(Sheet(), IDHELP).enabled;
        applyShown = ButtonOf(Sheet(), ID_APPLY_NOW).visible;
        drv::Click(Sheet(), "help");
        drv::SelectTab(Sheet(), "#1");
        helpOnSecond = ButtonOf(Sheet(), IDHELP).enabled;
        drv::Click(Sheet(), "Cancel");
    }});
    // PSH_NOAPPLYNOW hides Apply. PSP_HASHELP on p1 alone shows Help, enabled on p1 and disabled
    // on p2, and clicking it sends PSN_HELP to p1.
    EXPECT_EQ(Run(PSH_NOAPPLYNOW, {PageRecord(kPage1, p1, PSP_HASHELP), PageRecord(kPage2, p2)}), 0);
    EXPECT_TRUE(helpShown) << "a page with help gives the sheet its Help button";
    EXPECT_TRUE(helpOnFirst);
    EXPECT_FALSE(helpOnSecond);
    EXPECT_FALSE(applyShown);
    EXPECT_NE(std::find(g_log.begin(), g_log.end(), "p1:help"), g_log.end());
}

TEST_F(PropSheetTest, WizardTravelsByTheResultsOfItsPages) {
    p1.answers[PSN_WIZNEXT] = {-1, kPage3}; // first stays, then jumps to the third page
    p2.answers[PSN_SETACTIVE] = {-1};       // on the way back, passes the second page over
    p3.answers[PSN_WIZFINISH] = {TRUE};     // refuses the first Finish
    std::vector<std::string> captions;
    // Next on p1 stays (-1), and the second Next jumps to page 3 by its template id. Back from p3
    // lands on p2, whose -1 from PSN_SETACTIVE passes it over to p1. Two Nexts then reach p3.
    // Finish is shown, refused once and accepted.
    Script script({[&] {
        captions.push_back(drv::ReadWindow(Sheet())->caption);
        drv::Click(Sheet(), "next");
        drv::Click(Sheet(), "next");
        captions.push_back(drv::ReadWindow(Sheet())->caption);
        drv::Click(Sheet(), "back");
        drv::Click(Sheet(), "next");
        drv::Click(Sheet(), "next");
        SendMessageW(Sheet(), PSM_SETWIZBUTTONS, 0, PSWIZB_BACK | PSWIZB_FINISH);
        drv::Click(Sheet(), "finish");
        drv::Click(Sheet(), "finish");
    }});
    EXPECT_EQ(Run(PSH_WIZARD, {PageRecord(kPage1, p1), PageRecord(kPage2, p2), PageRecord(kPage3, p3)}), 1);
    EXPECT_EQ(captions, (std::vector<std::string>{"First", "Third"})) << "a wizard shows its page's title";
    // Drops the lifecycle entries and keeps only the notifications.
    std::vector<std::string> notes;
    for (const auto& e : g_log)
        if (e.find("addref") == std::string::npos && e.find("release") == std::string::npos &&
            e.find("create") == std::string::npos && e.find("init") == std::string::npos)
            notes.push_back(e);
    EXPECT_EQ(notes, (std::vector<std::string>{"p1:setactive", "p1:wiznext", "p1:wiznext", "p1:killactive",
                                               "p3:setactive", "p3:wizback", "p3:killactive", "p2:setactive",
                                               "p1:setactive", "p1:wiznext", "p1:killactive", "p2:setactive",
                                               "p2:wiznext", "p2:killactive", "p3:setactive", "p3:wizfinish",
                                               "p3:wizfinish"}));
}

TEST_F(PropSheetTest, WizardButtonsShowAsTheFlagsSay) {
    struct Case {
        DWORD flags;
        bool back, nextShown, next, finishShown, finish;
        int defaultId;
    };
    // With no flags, Next is shown but disabled. PSWIZB_FINISH replaces Next with Finish and makes
    // it the default. PSWIZB_DISABLEDFINISH shows Finish disabled and leaves ID_WIZNEXT as the
    // default id.
    const Case cases[] = {
        {0, false, true, false, false, false, ID_WIZNEXT},
        {PSWIZB_NEXT, false, true, true, false, false, ID_WIZNEXT},
        {PSWIZB_BACK | PSWIZB_NEXT, true, true, true, false, false, ID_WIZNEXT},
        {PSWIZB_BACK | PSWIZB_FINISH, true, false, false, true, true, ID_WIZFINISH},
        {PSWIZB_DISABLEDFINISH, false, false, false, true, false, ID_WIZNEXT},
    };
    std::vector<std::string> failures;
    Script script({[&] {
        for (const auto& c : cases) {
            SendMessageW(Sheet(), PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(c.flags));
            const auto back = ButtonOf(Sheet(), ID_WIZBACK), next = ButtonOf(Sheet(), ID_WIZNEXT),
                       finish = ButtonOf(Sheet(), ID_WIZFINISH);
            // DM_GETDEFID gives the default button's id in its low word.
            const int def = LOWORD(SendMessageW(Sheet(), DM_GETDEFID, 0, 0));
            if (back.enabled != c.back || next.visible != c.nextShown ||
                (c.nextShown && next.enabled != c.next) || finish.visible != c.finishShown ||
                (c.finishShown && finish.enabled != c.finish) || def != c.defaultId)
                failures.push_back("flags " + std::to_string(c.flags));
        }
        const auto cancel = ButtonOf(Sheet(), IDCANCEL), ok = ButtonOf(Sheet(), IDOK);
        // A missing OK reads as ButtonOf's empty result, whose hwnd is null.
        if (!cancel.visible || ok.hwnd) failures.push_back("a wizard has Cancel and no OK");
        drv::Click(Sheet(), "Cancel");
    }});
    EXPECT_EQ(Run(PSH_WIZARD, {PageRecord(kPage1, p1), PageRecord(kPage2, p2)}), 0);
    EXPECT_TRUE(failures.empty()) << failures.front();
}

TEST_F(PropSheetTest, SheetMessagesDoWhatTheyName) {
    LRESULT siblings = 0, setById = 0, badIndex = 1;
    HWND current = nullptr, tab = nullptr;
    std::string titleAfter, okText;
    bool cancelEnabled = true, escClosed = true;
    size_t tabsAfterRemove = 0;
    LRESULT tabItemsAfterAdd = 0, tabItemsAfterRemove = 0;
    HWND afterLastRemoved = nullptr;
    PageScript extra{"p3"};
    Script script({[&] {
        HWND s = Sheet();
        // PSM_SETCURSELID picks the page by its template id and returns TRUE.
        setById = SendMessageW(s, PSM_SETCURSELID, 0, kPage2);
        current = reinterpret_cast<HWND>(SendMessageW(s, PSM_GETCURRENTPAGEHWND, 0, 0));
        // Index 7 is past the pages, so the call returns FALSE and the current page stays.
        badIndex = SendMessageW(s, PSM_SETCURSEL, 7, 0);
        // The sheet relays the message to its pages; p1 answers 0 and p2 answers 42, which becomes
        // the result.
        siblings = SendMessageW(s, PSM_QUERYSIBLINGS, 1, 2);
        tab = reinterpret_cast<HWND>(SendMessageW(s, PSM_GETTABCONTROL, 0, 0));
        // PSH_PROPTITLE makes the sheet append " Properties" to the given title.
        SendMessageW(s, PSM_SETTITLEW, PSH_PROPTITLE, reinterpret_cast<LPARAM>(u"VMK731L Printer"));
        titleAfter = drv::ReadWindow(s)->caption;
        PROPSHEETPAGEW rec = PageRecord(kPage3, extra);
        // The added page makes three tab items; removing index 0 brings both the tabs and the tab
        // items back to 2.
        SendMessageW(s, PSM_ADDPAGE, 0, reinterpret_cast<LPARAM>(CreatePropertySheetPageW(&rec)));
        tabItemsAfterAdd = SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0);
        SendMessageW(s, PSM_REMOVEPAGE, 0, 0);
        tabsAfterRemove = drv::ReadTabs(s).size();
        tabItemsAfterRemove = SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0);
        // The current page, the last one, goes: the one before it takes its place.
        SendMessageW(s, PSM_SETCURSEL, 1, 0);
        SendMessageW(s, PSM_REMOVEPAGE, 1, 0);
        afterLastRemoved = reinterpret_cast<HWND>(SendMessageW(s, PSM_GETCURRENTPAGEHWND, 0, 0));
        // PSM_CANCELTOCLOSE disables Cancel and renames OK to "Close". Esc then does nothing, and
        // PSM_PRESSBUTTON with PSBTN_OK ends the sheet with 1.
        SendMessageW(s, PSM_CANCELTOCLOSE, 0, 0);
        cancelEnabled = ButtonOf(s, IDCANCEL).enabled;
        okText = ButtonOf(s, IDOK).text;
        drv::PressKey(s, "esc");
        escClosed = !IsWindowVisible(s);
        SendMessageW(s, PSM_PRESSBUTTON, PSBTN_OK, 0);
    }});
    EXPECT_EQ(Run(0, TwoPages()), 1);
    EXPECT_EQ(setById, TRUE);
    EXPECT_EQ(current, p2.hwnd);
    EXPECT_EQ(badIndex, FALSE);
    EXPECT_EQ(siblings, 42) << "the first page that answers gives the result";
    EXPECT_TRUE(tab != nullptr);
    EXPECT_EQ(titleAfter, "VMK731L Printer Properties");
    EXPECT_EQ(tabsAfterRemove, 2u);
    EXPECT_EQ(tabItemsAfterAdd, 3) << "the tab row has an item a page";
    EXPECT_EQ(tabItemsAfterRemove, 2);
    EXPECT_EQ(afterLastRemoved, p2.hwnd);
    EXPECT_FALSE(cancelEnabled);
    EXPECT_EQ(okText, "Close");
    EXPECT_FALSE(escClosed) << "Esc does nothing once Cancel is gone";
    EXPECT_NE(std::find(g_log.begin(), g_log.end(), "p1:release"), g_log.end())
        << "a removed page is released";
    EXPECT_NE(std::find(g_log.begin(), g_log.end(), "p3:release"), g_log.end());
}

// Each call to SheetCallback as the message and whether a window handle came with it.
std::vector<std::pair<UINT, bool>> g_sheetCalls; // message, with a window

int CALLBACK SheetCallback(HWND h, UINT msg, LPARAM) {
    g_sheetCalls.emplace_back(msg, h != nullptr);
    return 0;
}

// With PSH_USECALLBACK, PSCB_PRECREATE comes before the window exists, with a null handle, and
// PSCB_INITIALIZED comes after, with the sheet window.
TEST_F(PropSheetTest, TheSheetCallbackHearsBeforeAndAfterTheWindowIsMade) {
    g_sheetCalls.clear();
    std::vector<PROPSHEETPAGEW> pages = TwoPages();
    PROPSHEETHEADERW h{};
    h.dwSize = sizeof h;
    h.dwFlags = PSH_PROPSHEETPAGE | PSH_USECALLBACK;
    h.nPages = 2;
    h.ppsp = pages.data();
    h.pfnCallback = SheetCallback;
    Script script({[&] { drv::Click(Sheet(), "Cancel"); }});
    EXPECT_EQ(PropertySheetW(&h), 0);
    EXPECT_EQ(g_sheetCalls,
              (std::vector<std::pair<UINT, bool>>{{PSCB_PRECREATE, false}, {PSCB_INITIALIZED, true}}));
}

TEST_F(PropSheetTest, BadHeadersAndPagesFailAndASheetWithNothingToWaitForEnds) {
    PROPSHEETPAGEW bad = PageRecord(9999, p1); // no such template
    EXPECT_EQ(CreatePropertySheetPageW(&bad), nullptr);
    PROPSHEETPAGEW small = PageRecord(kPage1, p1);
    // A dwSize of 8 is smaller than the record, so creation fails.
    small.dwSize = 8;
    EXPECT_EQ(CreatePropertySheetPageW(&small), nullptr);
    // A sheet with no pages returns -1, and so does a header whose dwSize is 4.
    EXPECT_EQ(Run(0, {}), -1);
    PROPSHEETHEADERW h{};
    h.dwSize = 4;
    EXPECT_EQ(PropertySheetW(&h), -1);
    // Nobody plays the user: the modal loop ends with -1 instead of hanging.
    EXPECT_EQ(Run(0, TwoPages()), -1);
    // The loop that ended with -1 left no sheet window.
    EXPECT_EQ(Sheet(), nullptr);
}

// The class library: pages with data exchange inside a sheet and a wizard.
constexpr int kMfcPage1 = 7411, kMfcPage2 = 7412;
const ResourceRegistration kM1(PageTemplate(kMfcPage1, "Values"));
const ResourceRegistration kM2(PageTemplate(kMfcPage2, "More"));

// A class-library page that exchanges the edit with m_value and the check box with m_check. It
// counts activations, kills and OnOK calls, and in wizard mode sets wizardButtons on each
// activation. OnWizardNext returns next, where -1 holds the wizard on the page.
class CValuesPage : public CPropertyPage {
public:
    explicit CValuesPage(UINT id) : CPropertyPage(id) {}
    int m_value = 5;
    int m_check = 0;
    int applied = 0, killed = 0, activations = 0;
    LRESULT next = 0;
    DWORD wizardButtons = PSWIZB_NEXT;
    // The test expects typing "x" to make saving into the int fail, which keeps the page current
    // when another tab is chosen.
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Text(pDX, kEdit, m_value);
        DDX_Check(pDX, kCheck, m_check);
    }
    BOOL OnSetActive() override {
        ++activations;
        auto* sheet = static_cast<CPropertySheet*>(GetParent());
        if (sheet->IsWizard()) sheet->SetWizardButtons(wizardButtons);
        return CPropertyPage::OnSetActive();
    }
    BOOL OnKillActive() override {
        ++killed;
        return CPropertyPage::OnKillActive();
    }
    void OnOK() override { ++applied; }
    LRESULT OnWizardNext() override { return next; }
};

// Hides Help after the base OnInitDialog. The test expects this to run after the first page is
// made, so the Help button stays hidden.
class CTestSheet : public CPropertySheet {
public:
    using CPropertySheet::CPropertySheet;
    BOOL OnInitDialog() override {
        const BOOL r = CPropertySheet::OnInitDialog();
        if (CWnd* help = GetDlgItem(IDHELP)) help->ShowWindow(SW_HIDE);
        return r;
    }
};

class AfxPropSheetTest : public vmk::testing::MachineTest {};

TEST_F(AfxPropSheetTest, PagesExchangeTheirDataAndOkAppliesThem) {
    CValuesPage a(kMfcPage1), b(kMfcPage2);
    CTestSheet sheet("Settings");
    sheet.AddPage(&a);
    sheet.AddPage(&b);
    int count = 0, activeIndex = -1;
    bool helpShown = true, applyOn = false, refusedBadNumber = false;
    // Answers the message box that the failed data exchange raises, so the loop does not stop
    // there.
    QueueMessageBoxAnswers({IDOK});
    Script script({[&] {
        count = sheet.GetPageCount();
        helpShown = ButtonOf(sheet.m_hWnd, IDHELP).visible;
        EXPECT_EQ(sheet.GetActivePage(), &a);
        // SetModified enables Apply, just as PSM_CHANGED does for the plain sheet.
        a.SetModified();
        applyOn = ButtonOf(sheet.m_hWnd, ID_APPLY_NOW).enabled;
        drv::TypeText(sheet.m_hWnd, "1001", "x");
        refusedBadNumber = !drv::SelectTab(sheet.m_hWnd, "More");
        drv::TypeText(sheet.m_hWnd, "1001", "12");
        drv::SelectTab(sheet.m_hWnd, "More");
        activeIndex = sheet.GetActiveIndex();
        drv::Click(sheet.m_hWnd, "Check");
        // Going back to a counts as its second activation; OK then applies both pages, the second
        // having been made by its tab.
        sheet.SetActivePage(&a);
        drv::Click(sheet.m_hWnd, "OK");
    }});
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_EQ(count, 2);
    EXPECT_FALSE(helpShown) << "the sheet's OnInitDialog ran after its first page";
    EXPECT_TRUE(applyOn);
    EXPECT_TRUE(refusedBadNumber);
    EXPECT_EQ(activeIndex, 1);
    EXPECT_EQ(a.m_value, 12);
    EXPECT_EQ(b.m_check, 1);
    EXPECT_EQ(a.applied, 1);
    EXPECT_EQ(b.applied, 1);
    EXPECT_EQ(a.activations, 2);
    // DoModal leaves the sheet without a window once it ends.
    EXPECT_EQ(sheet.m_hWnd, nullptr);
}

TEST_F(AfxPropSheetTest, AWizardEndsWithFinishAndAPageCanHoldItBack) {
    CValuesPage a(kMfcPage1), b(kMfcPage2);
    a.next = -1;
    b.wizardButtons = PSWIZB_BACK | PSWIZB_FINISH;
    CPropertySheet wizard("Setup");
    wizard.AddPage(&a);
    wizard.AddPage(&b);
    wizard.SetWizardMode();
    int stayed = -1;
    bool finishShown = false;
    // The first Next is refused by a.next of -1. Clearing it lets the second Next reach b, which
    // shows Back and Finish. Finish then ends DoModal with ID_WIZFINISH.
    Script script({[&] { wizard.PressButton(PSBTN_NEXT); },
                   [&] {
                       stayed = wizard.GetActiveIndex();
                       a.next = 0;
                       wizard.PressButton(PSBTN_NEXT);
                   },
                   [&] {
                       finishShown = ButtonOf(wizard.m_hWnd, ID_WIZFINISH).visible;
                       wizard.PressButton(PSBTN_FINISH);
                   }});
    EXPECT_EQ(wizard.DoModal(), ID_WIZFINISH);
    EXPECT_TRUE(finishShown);
    EXPECT_EQ(stayed, 0);
    EXPECT_EQ(b.activations, 1);
    // a is killed only once, because the refused Next does not kill it.
    EXPECT_EQ(a.killed, 1);
}

TEST_F(AfxPropSheetTest, TheControlSocketShowsTabsAndSwitchesPages) {
    CValuesPage a(kMfcPage1), b(kMfcPage2);
    CPropertySheet sheet("Socket sheet");
    sheet.AddPage(&a);
    sheet.AddPage(&b);
    std::vector<std::string> shown, tabbed;
    std::vector<std::string> refused;
    Script script({[&] {
        // Each command is a text line naming the sheet by its quoted caption; the reply comes back
        // as lines.
        shown = ExecuteControlCommand("show \"Socket sheet\"");
        tabbed = ExecuteControlCommand("tab \"Socket sheet\" More");
        refused = ExecuteControlCommand("tab \"Socket sheet\" Nowhere");
        ExecuteControlCommand("type \"Socket sheet\" 1001 77");
        ExecuteControlCommand("click \"Socket sheet\" ok");
    }});
    EXPECT_EQ(sheet.DoModal(), IDOK);
    auto has = [](const std::vector<std::string>& lines, const std::string& part) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(has(shown, "tab 0 title=\"Values\" page=0x")) << shown.front();
    EXPECT_TRUE(has(shown, "tab 1 title=\"More\" page=none current=0"));
    EXPECT_TRUE(has(shown, "kind=tab")) << "the tab row with its items";
    EXPECT_EQ(tabbed.back(), "OK");
    // A refused command answers with a line beginning "ERR no page".
    EXPECT_EQ(refused.back().rfind("ERR no page", 0), 0u) << refused.back();
    // After the tab command, typing into "1001" reached b, the current page, and OK saved it; a
    // kept its initial 5.
    EXPECT_EQ(b.m_value, 77) << "typing reached the current page";
    EXPECT_EQ(a.m_value, 5);
}

} // namespace
