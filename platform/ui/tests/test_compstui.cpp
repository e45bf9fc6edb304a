// The common property-sheet UI played as a user would: the makers' reasons in
// order, the pages they add, the items shown on pages of their own and the
// item callback with its reasons and actions.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/testing.h"
#include "ui/automation.h"
#include "ui/compstui.h"
#include "ui/resource.h"
#include "win32/windows.h"
#include "ui/testing/idle_script.h"

namespace {

namespace drv = vmk::ui::driver;
using namespace vmk::ui;

// Registering the template under this id is what lets ChildMaker's CPSFUNC_ADD_PROPSHEETPAGEW call
// with kOwnPage succeed, while id 7799 has no registration and is refused.
constexpr int kOwnPage = 7701;
const ResourceRegistration kOwnTemplate(DialogTemplate{
    .id = kOwnPage,
    .caption = "Own",
    .cx = 200,
    .cy = 100,
    .style = WS_CHILD | DS_SETFONT,
    .controls = {AutoCheckBox(1001, "Check", 10, 10, 60, 10)},
});

// Shared record of maker reasons and own-page applies, written by OwnPageProc, ChildMaker and
// TopMaker; SetUp clears it so each test compares only its own entries.
std::vector<std::string> g_log;

using Script = vmk::testing::IdleScript;

// Takes the first window of dialog class #32770, or nullptr when there is none; the cancel test
// relies on nullptr to show that a failed INIT left no sheet behind.
HWND Sheet() {
    auto found = drv::FindWindowBy("class:#32770");
    return found ? found.value : nullptr;
}

// A default ControlInfo comes back when no control has the id, so a null hwnd means the item made
// no such control, as checked for item 3.
drv::ControlInfo Control(int id) {
    HWND sheet = Sheet();
    for (const auto& c : drv::ReadControls(sheet))
        if (c.id == id) return c;
    return {};
}

// Item i's controls: 0 the name, 1.. the values, 6 the extra check box; the
// arrow of a number is 2.
int Ctl(int item, int k) {
    // Each item spans 8 ids, so k from 0 to 7 never overlaps the next item; Count's arrow is
    // 0x5000 + 1*8 + 2 = 0x500A and Side's second radio is 0x5000 + 2*8 + 2 = 0x5012.
    return 0x5000 + item * 8 + k;
}

// Every WM_NOTIFY returns TRUE with 0 written to DWLP_MSGRESULT, so the answer is read from that
// slot; only PSN_APPLY is logged, and of the other messages only WM_INITDIALOG returns TRUE.
INT_PTR CALLBACK OwnPageProc(HWND h, UINT msg, WPARAM, LPARAM lp) {
    if (msg == WM_NOTIFY) {
        const auto* n = reinterpret_cast<const NMHDR*>(lp);
        if (n->code == PSN_APPLY) g_log.push_back("own:apply");
        SetWindowLongPtrW(h, DWLP_MSGRESULT, 0);
        return TRUE;
    }
    return msg == WM_INITDIALOG;
}

// Three items on two pages: a list, a number with an arrow and a check box
// beside it, and two radio buttons.
struct Items {
    OPTPARAM listValues[3] = {{sizeof(OPTPARAM), 0, 0, const_cast<LPWSTR>(u"Red")},
                              {sizeof(OPTPARAM), 0, 0, const_cast<LPWSTR>(u"Green")},
                              {sizeof(OPTPARAM), 0, 0, const_cast<LPWSTR>(u"Blue")}};
    // The second entry has no name and carries 1 and 9, which the arrow test treats as the range
    // 1..9.
    OPTPARAM countValues[2] = {{sizeof(OPTPARAM), 0, 0, const_cast<LPWSTR>(u"copies")},
                               {sizeof(OPTPARAM), 0, 0, nullptr, 1, 9}};
    OPTPARAM sideValues[2] = {{sizeof(OPTPARAM), 0, 0, const_cast<LPWSTR>(u"Left")},
                              {sizeof(OPTPARAM), 0, 0, const_cast<LPWSTR>(u"Right")}};
    // Each OPTTYPE's count matches its array: 3 list entries, 2 for the number, 2 radio states.
    OPTTYPE list{sizeof(OPTTYPE), TVOT_LISTBOX, 0, 3, 0, listValues};
    OPTTYPE count{sizeof(OPTTYPE), TVOT_UDARROW, 0, 2, 0, countValues};
    OPTTYPE side{sizeof(OPTTYPE), TVOT_2STATES, 0, 2, 0, sideValues};
    EXTCHKBOX collate{sizeof(EXTCHKBOX), 0, const_cast<LPWSTR>(u"Collate")};
    // Zero-initialised, so items[3] gets no pOptType and no flags unless the constructor sets
    // them.
    OPTITEM items[4] = {};
    DLGPAGE pages[2] = {{sizeof(DLGPAGE), 0, nullptr, const_cast<LPWSTR>(u"Colours")},
                        {sizeof(DLGPAGE), 0, nullptr, const_cast<LPWSTR>(u"Copies")}};
    COMPROPSHEETUI cps{};

    // Starting selections are Colour 1 (Green), Count 3 and Side 0 (Left), with Colour alone on
    // page 0; the tests read these as the controls' first states and the callback's old values.
    explicit Items(_CPSUICALLBACK callback) {
        auto item = [](OPTITEM& o, LPCWSTR name, POPTTYPE type, LONG sel, BYTE page) {
            o.cbSize = sizeof o;
            o.pName = const_cast<LPWSTR>(name);
            o.pOptType = type;
            o.Sel = sel;
            o.DlgPageIdx = page;
            // Every shown item starts with only OPTIF_CALLBACK, so tests that assign Flags drop
            // the callback and tests that or into Flags keep it.
            o.Flags = OPTIF_CALLBACK;
        };
        item(items[0], u"Colour", &list, 1, 0);
        item(items[1], u"Count", &count, 3, 1);
        // Only Count gets the extra check box, which appears as control Ctl(1, 6).
        items[1].pExtChkBox = &collate;
        item(items[2], u"Side", &side, 0, 1);
        items[3].cbSize = sizeof(OPTITEM); // no type: not shown
        cps.cbSize = sizeof cps;
        cps.pfnCallBack = callback;
        cps.pOptItem = items;
        // The count includes the untyped item, and ItemCallback expects every call to report 4.
        cps.cOptItem = 4;
        cps.pDlgPage = pages;
        cps.cDlgPage = 2;
        // ItemCallback checks that every call carries 77 back.
        cps.UserData = 77;
    }
};

// The callback's record of each call and its scripted action.
struct Calls {
    // Entries read reason:index, with :old->new added for selection changes.
    std::vector<std::string> log;
    // Left empty, the callback answers CPSUICB_ACTION_NONE.
    std::function<LONG(PCPSUICBPARAM)> act;
};
// ItemCallback reaches the fixture's Calls only through this pointer, which is set in SetUp and
// cleared in TearDown.
Calls* g_calls = nullptr;

const char* ReasonName(WORD r) {
    switch (r) {
    case CPSUICB_REASON_SEL_CHANGED:
        return "sel";
    case CPSUICB_REASON_ECB_CHANGED:
        return "ecb";
    case CPSUICB_REASON_APPLYNOW:
        return "apply";
    case CPSUICB_REASON_SETACTIVE:
        return "setactive";
    case CPSUICB_REASON_KILLACTIVE:
        return "killactive";
    default:
        return "other";
    }
}

// The item index is the pointer difference from the array start, so a call for items[2] logs 2;
// Colour going from Green to Blue logs sel:0:1->2.
LONG CALLBACK ItemCallback(PCPSUICBPARAM p) {
    std::string e = ReasonName(p->Reason);
    e += ":" + std::to_string(p->pCurItem - p->pOptItem);
    if (p->Reason == CPSUICB_REASON_SEL_CHANGED)
        e += ":" + std::to_string(p->OldSel) + "->" + std::to_string(p->pCurItem->Sel);
    // These checks run on every call, so a wrong user value or item count fails the test for any
    // reason.
    EXPECT_EQ(p->UserData, 77u);
    EXPECT_EQ(p->cOptItem, 4);
    g_calls->log.push_back(e);
    return g_calls->act ? g_calls->act(p) : CPSUICB_ACTION_NONE;
}

// The caller's maker: adds an item sheet and a second maker with a page of
// its own; every reason is logged.
struct MakerSetup {
    // A null cps makes TopMaker add no item sheet, addOwn false skips ChildMaker, and initResult
    // is what TopMaker answers to INIT, with 0 making it fail.
    COMPROPSHEETUI* cps = nullptr;
    bool addOwn = true;
    LONG initResult = 1;
    // Each handle is filled from pfnComPropSheet's return, and the first test requires all three
    // to be nonzero.
    LONG_PTR itemHandle = 0, ownHandle = 0, childHandle = 0;
    // CPSFUNC_ADD_PCOMPROPSHEETUIW writes the item sheet's page count here, which is 2 for the two
    // DLGPAGEs.
    DWORD itemPages = 0;
};
MakerSetup* g_setup = nullptr;

const char* SheetReason(WORD r) {
    switch (r) {
    case PROPSHEETUI_REASON_INIT:
        return "init";
    case PROPSHEETUI_REASON_GET_INFO_HEADER:
        return "header";
    case PROPSHEETUI_REASON_DESTROY:
        return "destroy";
    case PROPSHEETUI_REASON_SET_RESULT:
        return "result";
    default:
        return "other";
    }
}

// At INIT it checks that 42, the lParam TopMaker passed when adding it, arrives as lParamInit,
// then adds the page titled Mine; it answers 1 to every reason.
LONG CALLBACK ChildMaker(PPROPSHEETUI_INFO info, LPARAM lParam) {
    std::string e = std::string("child:") + SheetReason(info->Reason);
    if (info->Reason == PROPSHEETUI_REASON_SET_RESULT)
        e += "=" + std::to_string(reinterpret_cast<PSETRESULT_INFO>(lParam)->Result);
    g_log.push_back(e);
    if (info->Reason == PROPSHEETUI_REASON_INIT) {
        EXPECT_EQ(info->lParamInit, 42);
        PROPSHEETPAGEW psp{};
        psp.dwSize = sizeof psp;
        psp.dwFlags = PSP_USETITLE;
        psp.pszTemplate = MAKEINTRESOURCEW(kOwnPage);
        psp.pszTitle = u"Mine";
        psp.pfnDlgProc = OwnPageProc;
        // A nonzero handle here is what the first test checks for the accepted page.
        g_setup->ownHandle = info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PROPSHEETPAGEW,
                                                   reinterpret_cast<LPARAM>(&psp), 0);
        // A template the module does not have is refused.
        psp.pszTemplate = MAKEINTRESOURCEW(7799);
        EXPECT_EQ(0, info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PROPSHEETPAGEW,
                                           reinterpret_cast<LPARAM>(&psp), 0));
    }
    return 1;
}

// DESTROY's lParam is logged as (ok) when nonzero and (cancel) when zero, which is how the tests
// tell OK from Cancel.
LONG CALLBACK TopMaker(PPROPSHEETUI_INFO info, LPARAM lParam) {
    std::string e = std::string("top:") + SheetReason(info->Reason);
    if (info->Reason == PROPSHEETUI_REASON_SET_RESULT)
        e += "=" + std::to_string(reinterpret_cast<PSETRESULT_INFO>(lParam)->Result);
    if (info->Reason == PROPSHEETUI_REASON_DESTROY) e += lParam ? "(ok)" : "(cancel)";
    g_log.push_back(e);
    switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT:
        EXPECT_EQ(info->Version, PROPSHEETUI_INFO_VERSION);
        // The item sheet is added before ChildMaker, which gives the tab order Colours, Copies,
        // Mine.
        if (g_setup->cps)
            g_setup->itemHandle = info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PCOMPROPSHEETUIW,
                                                        reinterpret_cast<LPARAM>(g_setup->cps),
                                                        reinterpret_cast<LPARAM>(&g_setup->itemPages));
        if (g_setup->addOwn)
            g_setup->childHandle = info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PFNPROPSHEETUIW,
                                                         reinterpret_cast<LPARAM>(&ChildMaker), 42);
        // Only INIT can fail here; every other reason answers 1.
        return g_setup->initResult;
    case PROPSHEETUI_REASON_GET_INFO_HEADER:
        // This title becomes the sheet's caption, checked as "Preferences".
        reinterpret_cast<PPROPSHEETUI_INFO_HEADER>(lParam)->pTitle = u"Preferences";
        return 1;
    default:
        return 1;
    }
}

// Each test gets fresh Calls, MakerSetup and Items, and the globals point at them only between
// SetUp and TearDown.
class CompstuiTest : public vmk::testing::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        g_log.clear();
        g_calls = &calls;
        g_setup = &setup;
    }
    void TearDown() override {
        g_calls = nullptr;
        g_setup = nullptr;
        MachineTest::TearDown();
    }
    Calls calls;
    MakerSetup setup;
    Items items{&ItemCallback};
};

TEST_F(CompstuiTest, MakersAddPagesAndLearnHowTheSheetEnded) {
    setup.cps = &items.cps;
    std::vector<drv::TabInfo> tabs;
    std::string caption;
    Script script({[&] {
        tabs = drv::ReadTabs(Sheet());
        caption = drv::ReadWindow(Sheet())->caption;
        ASSERT_TRUE(drv::Click(Sheet(), "OK"));
    }});
    DWORD result = 99;
    // result starts at 99 so the test can see the call overwrite it with CPSUI_OK.
    EXPECT_EQ(CPSUI_OK, CommonPropertySheetUIW(nullptr, &TopMaker, 5, &result));
    EXPECT_EQ(result, static_cast<DWORD>(CPSUI_OK));
    EXPECT_EQ(caption, "Preferences");
    ASSERT_EQ(tabs.size(), 3u);
    EXPECT_EQ(tabs[0].title, "Colours");
    EXPECT_EQ(tabs[1].title, "Copies");
    EXPECT_EQ(tabs[2].title, "Mine");
    // Two pages because the shown items use DlgPageIdx 0 and 1.
    EXPECT_EQ(setup.itemPages, 2u);
    EXPECT_NE(setup.itemHandle, 0);
    EXPECT_NE(setup.ownHandle, 0);
    EXPECT_NE(setup.childHandle, 0);
    // The added maker hears first; DESTROY follows every SET_RESULT.
    EXPECT_EQ(g_log, (std::vector<std::string>{"top:init", "child:init", "top:header", "child:result=1",
                                               "top:result=1", "child:destroy", "top:destroy(ok)"}));
    // The first item page became active and was applied; the other was never made.
    EXPECT_EQ(calls.log, (std::vector<std::string>{"setactive:0", "killactive:0", "apply:0"}));
}

// One sheet is cancelled, then the later calls fail before any sheet is shown.
TEST_F(CompstuiTest, CancelEndsWithCancelAndFailuresEndBeforeAnySheet) {
    setup.cps = &items.cps;
    Script script({[&] { ASSERT_TRUE(drv::Click(Sheet(), "Cancel")); }});
    DWORD result = 99;
    EXPECT_EQ(CPSUI_CANCEL, CommonPropertySheetUIW(nullptr, &TopMaker, 5, &result));
    EXPECT_EQ(result, static_cast<DWORD>(CPSUI_CANCEL));
    EXPECT_EQ(g_log.back(), "top:destroy(cancel)");

    // A maker that fails its INIT: no sheet, but it still goes through DESTROY.
    g_log.clear();
    setup.initResult = 0;
    // An INIT answer of 0 gives ERR_CPSUI_GETLASTERROR.
    EXPECT_EQ(ERR_CPSUI_GETLASTERROR, CommonPropertySheetUIW(nullptr, &TopMaker, 5, &result));
    EXPECT_EQ(g_log.back(), "top:destroy(cancel)");
    EXPECT_EQ(Sheet(), nullptr);

    // Nothing added: nothing to show.
    setup.initResult = 1;
    setup.cps = nullptr;
    setup.addOwn = false;
    // Neither an item sheet nor ChildMaker is added, so no pages exist to show.
    EXPECT_EQ(ERR_CPSUI_NO_PROPSHEETPAGE, CommonPropertySheetUIW(nullptr, &TopMaker, 5, &result));
    // A null maker fails in the same way as a failed INIT.
    EXPECT_EQ(ERR_CPSUI_GETLASTERROR, CommonPropertySheetUIW(nullptr, nullptr, 5, &result));
}

TEST_F(CompstuiTest, ItemsShowTheirValuesAndTheUsersChangesReachTheCallback) {
    setup.cps = &items.cps;
    setup.addOwn = false;
    drv::ControlInfo colour, count, collate, left, right, none;
    Script script({[&] {
                       // Read before the selection changes, so it shows the starting Sel 1.
                       colour = Control(Ctl(0, 1));
                       none = Control(Ctl(3, 0));
                       ASSERT_TRUE(drv::Select(Sheet(), std::to_string(Ctl(0, 1)), "Blue"));
                       // Switching tabs logs killactive:0 and then setactive:1, because each item
                       // page reports its own index.
                       ASSERT_TRUE(drv::SelectTab(Sheet(), "Copies"));
                       count = Control(Ctl(1, 1));
                       collate = Control(Ctl(1, 6));
                       left = Control(Ctl(2, 1));
                       right = Control(Ctl(2, 2));
                       ASSERT_TRUE(drv::Click(Sheet(), std::to_string(Ctl(2, 2))));
                       ASSERT_TRUE(drv::Click(Sheet(), "Collate"));
                       ASSERT_TRUE(drv::TypeText(Sheet(), std::to_string(Ctl(1, 1)), "7"));
                   },
                   [&] { ASSERT_TRUE(drv::Click(Sheet(), "Cancel")); }});
    // A null result pointer is accepted; only the items and the log are checked afterwards.
    CommonPropertySheetUIW(nullptr, &TopMaker, 5, nullptr);
    EXPECT_EQ(colour.kind, "combo");
    EXPECT_EQ(colour.items, (std::vector<std::string>{"Red", "Green", "Blue"}));
    EXPECT_EQ(colour.selection, 1);
    EXPECT_EQ(none.hwnd, nullptr); // an item without a type has no controls
    EXPECT_EQ(count.text, "3");
    EXPECT_EQ(collate.kind, "check");
    EXPECT_EQ(collate.checked, BST_UNCHECKED);
    EXPECT_EQ(left.text, "Left");
    EXPECT_EQ(left.checked, BST_CHECKED);
    EXPECT_EQ(right.checked, BST_UNCHECKED);
    // Cancel does not undo the selections: the items keep Blue, Right and 7.
    EXPECT_EQ(items.items[0].Sel, 2);
    EXPECT_EQ(items.items[2].Sel, 1);
    EXPECT_EQ(items.items[1].Sel, 7);
    EXPECT_TRUE(items.items[1].Flags & OPTIF_ECB_CHECKED);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"setactive:0", "sel:0:1->2", "killactive:0", "setactive:1",
                                                   "sel:2:0->1", "ecb:1", "sel:1:3->7"}));
}

TEST_F(CompstuiTest, TheCallbacksActionsAndTheArrowsSteps) {
    setup.cps = &items.cps;
    setup.addOwn = false;
    // Count is put on page 0 at its top value so it shares the first page with Colour and the
    // arrow can step past 9.
    items.items[1].Sel = 9; // at the top of 1..9
    items.items[1].DlgPageIdx = 0;
    // The callback wraps a step past the top to 1 and marks the item; at
    // SETACTIVE it puts the colour back to Red.
    calls.act = [&](PCPSUICBPARAM p) -> LONG {
        if (p->Reason == CPSUICB_REASON_SETACTIVE) {
            // Resetting Colour to Red at SETACTIVE is why the combo reads selection 0, not the
            // starting 1.
            p->pOptItem[0].Sel = 0;
            p->pOptItem[0].Flags |= OPTIF_CHANGED;
            return CPSUICB_ACTION_OPTIF_CHANGED;
        }
        if (p->Reason == CPSUICB_REASON_SEL_CHANGED && p->pCurItem->Sel == 10) {
            p->pCurItem->Sel = 1;
            p->pCurItem->Flags |= OPTIF_CHANGED;
            return CPSUICB_ACTION_OPTIF_CHANGED;
        }
        // Refusing the apply keeps the sheet open after OK, so a second step is needed to Cancel
        // it.
        if (p->Reason == CPSUICB_REASON_APPLYNOW) return CPSUICB_ACTION_NO_APPLY_EXIT;
        return CPSUICB_ACTION_NONE;
    };
    drv::ControlInfo colour, afterUp, afterDown, afterBig;
    HWND stillThere = nullptr;
    Script script({[&] {
                       colour = Control(Ctl(0, 1));
                       const std::string arrow = std::to_string(Ctl(1, 2));
                       ASSERT_TRUE(drv::Scroll(Sheet(), arrow, SB_LINEUP));
                       afterUp = Control(Ctl(1, 1));
                       // At 1 a step down stays at 1 but still logs sel:1:1->1.
                       ASSERT_TRUE(drv::Scroll(Sheet(), arrow, SB_LINEDOWN)); // at 1, the bottom
                       afterDown = Control(Ctl(1, 1));
                       // A typed number the callback leaves outside 1..9 is held to it.
                       ASSERT_TRUE(drv::TypeText(Sheet(), std::to_string(Ctl(1, 1)), "50"));
                       afterBig = Control(Ctl(1, 1));
                       ASSERT_TRUE(drv::Click(Sheet(), "OK"));
                       stillThere = Sheet();
                   },
                   [&] { ASSERT_TRUE(drv::Click(Sheet(), "Cancel")); }});
    CommonPropertySheetUIW(nullptr, &TopMaker, 5, nullptr);
    EXPECT_EQ(colour.selection, 0);
    EXPECT_EQ(afterUp.text, "1");
    EXPECT_EQ(afterDown.text, "1");
    EXPECT_EQ(afterBig.text, "9");
    // The held value 9 is what remains on the item.
    EXPECT_EQ(items.items[1].Sel, 9);
    EXPECT_NE(stillThere, nullptr); // NO_APPLY_EXIT kept the sheet
    // The OPTIF_CHANGED the callback set on Colour is cleared again by the time the sheet ends.
    EXPECT_EQ(items.items[0].Flags & OPTIF_CHANGED, 0u);
    // The step down at the bottom still reaches the callback, from 1 to 1.
    EXPECT_EQ(std::count(calls.log.begin(), calls.log.end(), "sel:1:9->10"), 1);
    EXPECT_EQ(std::count(calls.log.begin(), calls.log.end(), "sel:1:1->1"), 1);
    EXPECT_EQ(std::count(calls.log.begin(), calls.log.end(), "sel:1:5->50"), 1);
}

TEST_F(CompstuiTest, HiddenAndDisabledItemsAndAnItemWithoutTheCallback) {
    setup.cps = &items.cps;
    setup.addOwn = false;
    // Assigning Flags drops OPTIF_CALLBACK, so Colour is disabled and its changes raise no calls.
    items.items[0].Flags = OPTIF_DISABLED;
    items.items[2].Flags = OPTIF_HIDE;
    items.items[2].DlgPageIdx = 0;
    // Or-ing keeps Count's callback and disables only its extra check box, which stays visible.
    items.items[1].Flags |= OPTIF_EXT_DISABLED;
    items.items[1].DlgPageIdx = 0;
    drv::ControlInfo colour, side, collate;
    Script script({[&] {
        colour = Control(Ctl(0, 1));
        side = Control(Ctl(2, 1));
        collate = Control(Ctl(1, 6));
        // No OPTIF_CALLBACK: the change is kept without a call.
        SendDlgItemMessageW(drv::ReadTabs(Sheet())[0].page, Ctl(0, 1), CB_SETCURSEL, 0, 0);
        SendMessageW(drv::ReadTabs(Sheet())[0].page, WM_COMMAND, MAKEWPARAM(Ctl(0, 1), CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(GetDlgItem(drv::ReadTabs(Sheet())[0].page, Ctl(0, 1))));
        ASSERT_TRUE(drv::Click(Sheet(), "Cancel"));
    }});
    CommonPropertySheetUIW(nullptr, &TopMaker, 5, nullptr);
    EXPECT_FALSE(colour.enabled);
    EXPECT_FALSE(side.visible);
    EXPECT_TRUE(collate.visible);
    EXPECT_FALSE(collate.enabled);
    // Sel moves from 1 to 0 even though no sel:0 entry is logged.
    EXPECT_EQ(items.items[0].Sel, 0);
    EXPECT_EQ(std::count_if(calls.log.begin(), calls.log.end(),
                            [](const std::string& e) { return e.rfind("sel:0", 0) == 0; }),
              0);
}

} // namespace
