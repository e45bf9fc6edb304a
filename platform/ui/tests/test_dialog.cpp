// Dialogs from templates driven in-process on the virtual clock: timers,
// clicks and the handlers they reach, typing, selection, colours, owner
// drawing, show/hide/minimise, topmost, modal loops and EndDialog.
#include <gtest/gtest.h>

#include "machine/machine.h"
#include "machine/testing.h"
#include "ui/automation.h"
#include "ui/window_dc.h"
#include "ui/resource.h"
#include "ui/wingdi_dc.h"
#include "win32/convert.h"
#include "win32/windows.h"

namespace {

namespace drv = vmk::ui::driver;
using namespace vmk::ui;

// Registers one dialog template under kDlg and drives it inside a MachineTest fixture. TestProc
// writes whatever messages reach it into a Seen record. The Seen pointer is passed as the creation
// parameter and kept in DWLP_USER from WM_INITDIALOG on. Each test opens the dialog modelessly
// through Open, or modally through DialogBoxParamW, then acts on it through the driver namespace:
// clicks, typing, selection and runs of the virtual clock. It then compares the Seen record and
// the controls read back. The Seen fields initTimers, endOnCommand and endAfterTicks steer
// TestProc, so they must be set before the dialog is created.
constexpr int kDlg = 7001;
// Control ids of the template. Each one is also a name the driver accepts, since the tests pass
// std::to_string of an id to Click, TypeText and Select.
enum : int {
    kTitle = 100,
    kGo = 101,
    kCheck = 102,
    kRadioA = 103,
    kRadioB = 104,
    kEdit = 105,
    kCombo = 106,
    kList = 107,
    kPicture = 108,
    kHidden = 109,
    kNext = 110,
};

// A namespace-scope registration, so the template exists before any test asks for kDlg. Hidden
// lacks WS_VISIBLE and Next carries WS_DISABLED so the click test can check both refusals.
// WS_GROUP on RadioA and on the edit closes the radio group to A and B. IDOK is the default push
// button that Enter reaches.
const ResourceRegistration kTemplate(DialogTemplate{
    .id = kDlg,
    .caption = "Test dialog",
    .cx = 200,
    .cy = 120,
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    .controls =
        {
            LText(kTitle, "Paper Jam", 10, 10, 100, 8),
            PushButton(kGo, "&Go", 10, 25, 50, 14),
            AutoCheckBox(kCheck, "Check", 70, 25, 50, 10),
            AutoRadioButton(kRadioA, "A", 10, 45, 30, 10, WS_GROUP),
            AutoRadioButton(kRadioB, "B", 50, 45, 30, 10),
            EditText(kEdit, 10, 60, 40, 12, WS_GROUP),
            ComboBox(kCombo, 60, 60, 60, 50, CBS_DROPDOWNLIST),
            ListBox(kList, 130, 10, 60, 40),
            OwnerDrawButton(kPicture, "image", 130, 60, 40, 30),
            PushButton(kHidden, "Hidden", 10, 80, 40, 14).Without(WS_VISIBLE),
            PushButton(kNext, "Next", 60, 80, 40, 14, WS_DISABLED),
            DefPushButton(IDOK, "OK", 100, 100, 40, 14),
            PushButton(IDCANCEL, "Cancel", 150, 100, 40, 14),
        },
});

// What the dialog procedure saw.
struct Seen {
    // Each WM_TIMER in delivery order, as its timer id and the virtual clock in milliseconds when
    // it arrived.
    std::vector<std::pair<UINT_PTR, uint64_t>> timers; // id, clock
    // Each WM_COMMAND as the control id (LOWORD of wParam) and the notification code (HIWORD).
    std::vector<std::pair<int, int>> commands;         // id, notification
    // The wParam of each WM_SIZE, such as SIZE_MINIMIZED or SIZE_RESTORED.
    std::vector<WPARAM> sizes;
    std::vector<UINT> drawn; // control ids of WM_DRAWITEM
    RECT drawnRect{};        // the last item rectangle drawn
    // Counts WM_CTLCOLORLISTBOX; a rise is the evidence that the list box was painted again.
    int listColours = 0;     // WM_CTLCOLORLISTBOX: the list painted
    int closes = 0;
    // The modal test sets this to 42, so clicking OK or pressing Enter ends DialogBoxParamW with
    // 42.
    INT_PTR endOnCommand = 0; // EndDialog result for IDOK, 0: none
    // With 2 and a 3000 ms timer 1, the second tick of timer 1, at 6000 ms, calls EndDialog(h,
    // 77).
    UINT_PTR endAfterTicks = 0;
    // Makes WM_INITDIALOG start timer 1 every 3000 ms and timer 2 every 1000 ms.
    bool initTimers = false;
};

// The dialog procedure shared by all tests. Every case except WM_INITDIALOG uses the Seen record
// read back from DWLP_USER. WM_INITDIALOG stores it there from the lParam given to
// CreateDialogParamW or DialogBoxParamW. Returning FALSE leaves a message to the default dialog
// handling.
INT_PTR CALLBACK TestProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* seen = reinterpret_cast<Seen*>(GetWindowLongPtrW(h, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(h, DWLP_USER, lp);
        seen = reinterpret_cast<Seen*>(lp);
        // Fills the combo with three items. The third is added through the ANSI call, so the
        // typing test can select it by UTF-8 text and read its original bytes back.
        SendDlgItemMessageW(h, kCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"A4"));
        SendDlgItemMessageW(h, kCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"B5"));
        SendDlgItemMessageA(h, kCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("\xD7\xD4\xB6\xA8")); // 自定
        // Index 0 is selected so the drop-down list starts with a current item.
        SendDlgItemMessageW(h, kCombo, CB_SETCURSEL, 0, 0);
        SendDlgItemMessageW(h, kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"one"));
        SendDlgItemMessageW(h, kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"two"));
        // Limits the edit to 3 characters, so typing "12345" keeps "123".
        SendDlgItemMessageW(h, kEdit, EM_LIMITTEXT, 3, 0);
        // Both timers are on the dialog window, so they end with it. Timer 2 ticks three times for
        // each tick of timer 1.
        if (seen->initTimers) {
            SetTimer(h, 1, 3000, nullptr);
            SetTimer(h, 2, 1000, nullptr);
        }
        // TRUE lets the dialog manager set the initial focus.
        return TRUE;
    case WM_TIMER:
        seen->timers.emplace_back(wp, vmk::machine::NowMs());
        // The count includes the tick just recorded. So with endAfterTicks 2, the first tick of
        // timer 1 passes and the second ends the dialog.
        if (seen->endAfterTicks && wp == 1 &&
            std::count_if(seen->timers.begin(), seen->timers.end(), [](auto& t) { return t.first == 1; }) ==
                static_cast<long>(seen->endAfterTicks))
            EndDialog(h, 77);
        return TRUE;
    case WM_COMMAND:
        seen->commands.emplace_back(LOWORD(wp), HIWORD(wp));
        // IDOK ends the dialog only when endOnCommand is set, so the modeless tests can click OK
        // and keep the dialog. IDCANCEL always ends it with IDCANCEL, which covers both Esc and
        // the close button.
        if (LOWORD(wp) == IDOK && seen->endOnCommand) EndDialog(h, seen->endOnCommand);
        if (LOWORD(wp) == IDCANCEL) EndDialog(h, IDCANCEL);
        return TRUE;
    case WM_SIZE:
        seen->sizes.push_back(wp);
        return FALSE;
    case WM_CLOSE:
        ++seen->closes;
        // Counting here lets the modal test tell the close button (one WM_CLOSE) from Esc (none),
        // though both end with IDCANCEL.
        return FALSE; // the default turns it into IDCANCEL
    case WM_CTLCOLORSTATIC:
        // Only the title static gets blue text. Returning a brush tells the dialog manager the
        // colours were set; the check box keeps the default black, which the paint test checks.
        if (GetDlgCtrlID(reinterpret_cast<HWND>(lp)) == kTitle) {
            SetTextColor(reinterpret_cast<HDC>(wp), RGB(0, 0, 255));
            return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
        }
        return FALSE;
    case WM_CTLCOLORLISTBOX:
        ++seen->listColours;
        // Only counted; FALSE leaves the list's colours to the default.
        return FALSE;
    case WM_DRAWITEM: {
        // Keeps the control id and item rectangle, then draws bitmap resource 329, which
        // ReadControls reports as the control's image "#329".
        auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
        seen->drawn.push_back(dis->CtlID);
        seen->drawnRect = dis->rcItem;
        // What a GDI copy of bitmap 329 into the item would note.
        RecordDrawnImage(dis->hDC, LoadBitmapW(nullptr, MAKEINTRESOURCEW(329)));
        return TRUE;
    }
    default:
        return FALSE;
    }
}

// Builds the (id, notification) pair in the form Seen::commands stores, so expectations compare
// against it directly.
std::pair<int, int> Cmd(int id, int code) {
    return {id, code};
}

// An unknown id records a non-fatal failure and returns a default-built static ControlInfo, so the
// test goes on reading fields instead of crashing.
const drv::ControlInfo& ControlOf(const std::vector<drv::ControlInfo>& all, int id) {
    for (const auto& c : all)
        if (c.id == id) return c;
    static drv::ControlInfo none;
    ADD_FAILURE() << "no control " << id;
    return none;
}

class DialogTest : public vmk::testing::MachineTest {
protected:
    // Creates the dialog modelessly without an owner and shows it, since the template has no
    // WS_VISIBLE. seen must outlive the window, because TestProc keeps writing to it.
    HWND Open(Seen& seen) {
        HWND h = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kDlg), nullptr, TestProc,
                                    reinterpret_cast<LPARAM>(&seen));
        EXPECT_NE(h, nullptr);
        ShowWindow(h, SW_SHOWNORMAL);
        return h;
    }
};

// With periods of 3000 and 1000 ms, 9000 ms of RunFor gives 3 ticks of timer 1 (at 3000, 6000 and
// 9000) and 9 of timer 2.
TEST_F(DialogTest, TimersFireInOrderAsTheVirtualClockAdvances) {
    Seen seen;
    seen.initTimers = true;
    HWND h = Open(seen);
    const uint64_t start = vmk::machine::NowMs();
    drv::RunFor(9000);
    auto count = [&](UINT_PTR id) {
        return std::count_if(seen.timers.begin(), seen.timers.end(), [id](auto& t) { return t.first == id; });
    };
    EXPECT_EQ(count(1), 3);
    EXPECT_EQ(count(2), 9);
    for (size_t i = 0; i < seen.timers.size(); ++i) {
        const auto& [id, at] = seen.timers[i];
        // Each tick falls on a multiple of its period from start; for example, timer 1 at 6000
        // gives 6000 % 3000 = 0.
        EXPECT_EQ((at - start) % (id == 1 ? 3000 : 1000), 0u) << "tick " << i << " at " << at - start;
        if (i) {
            EXPECT_LE(seen.timers[i - 1].second, at);
        }
    }
    // RunFor moves the clock by exactly the amount asked, not on to the next due timer.
    EXPECT_EQ(vmk::machine::NowMs() - start, 9000u);

    // A clock that jumps while nobody pumps gives one WM_TIMER per timer, not a burst.
    seen.timers.clear();
    // AdvanceMs moves the clock without pumping. The 10 periods of timer 2 that fall due collapse
    // into one WM_TIMER at the next pump.
    vmk::machine::AdvanceMs(10000);
    drv::PumpMessages();
    EXPECT_EQ(count(1), 1);
    EXPECT_EQ(count(2), 1);

    EXPECT_TRUE(KillTimer(h, 2));
    // Once the timer is gone, a second KillTimer of the same id fails.
    EXPECT_FALSE(KillTimer(h, 2));
    seen.timers.clear();
    // With only timer 1 left, 6000 ms of running yields two ticks of it and none of timer 2.
    drv::RunFor(6000);
    EXPECT_EQ(count(2), 0);
    EXPECT_EQ(count(1), 2);
    DestroyWindow(h);
    EXPECT_FALSE(KillTimer(h, 1)); // the window's timers went with it
}

// Click takes a control's text or its id as a string. Its result converts to false on failure and
// carries an error text naming the reason.
TEST_F(DialogTest, ClicksReachTheHandlersOfVisibleEnabledControls) {
    Seen seen;
    HWND h = Open(seen);
    EXPECT_TRUE(drv::Click(h, "Go")); // the text without its '&'
    ASSERT_EQ(seen.commands.size(), 1u);
    EXPECT_EQ(seen.commands[0], Cmd(kGo, BN_CLICKED));

    // An auto check box checks itself when clicked; "102" names it by id.
    EXPECT_TRUE(drv::Click(h, std::to_string(kCheck)));
    EXPECT_EQ(IsDlgButtonChecked(h, kCheck), static_cast<UINT>(BST_CHECKED));
    EXPECT_TRUE(drv::Click(h, "A"));
    EXPECT_TRUE(drv::Click(h, "B"));
    EXPECT_EQ(IsDlgButtonChecked(h, kRadioA), 0u); // one radio of the group at a time
    EXPECT_EQ(IsDlgButtonChecked(h, kRadioB), static_cast<UINT>(BST_CHECKED));

    // The refused clicks below must add no WM_COMMAND, which the size check after them confirms.
    const size_t before = seen.commands.size();
    EXPECT_NE(drv::Click(h, "Hidden").error.find("hidden"), std::string::npos);
    EXPECT_NE(drv::Click(h, "Next").error.find("disabled"), std::string::npos);
    EXPECT_NE(drv::Click(h, "Nothing").error.find("no control"), std::string::npos);
    // The title is a static, so Click refuses it even though it is visible and enabled.
    EXPECT_FALSE(drv::Click(h, std::to_string(kTitle))); // a static is not a button
    EXPECT_EQ(seen.commands.size(), before);
    // Once enabled and shown, the same two controls accept clicks, and each adds one command.
    EnableWindow(GetDlgItem(h, kNext), TRUE);
    ShowWindow(GetDlgItem(h, kHidden), SW_SHOW);
    EXPECT_TRUE(drv::Click(h, "Next"));
    EXPECT_TRUE(drv::Click(h, "Hidden"));
    EXPECT_EQ(seen.commands.size(), before + 2);
}

// Text goes in through typing and through both the ANSI and wide calls. It comes out the same
// through GetDlgItemInt, the ANSI read and the driver's UTF-8 view.
TEST_F(DialogTest, TypingSelectingAndTheTextsInBothCharacterSets) {
    Seen seen;
    HWND h = Open(seen);
    EXPECT_TRUE(drv::TypeText(h, std::to_string(kEdit), "12345"));
    WCHAR w[16];
    GetDlgItemTextW(h, kEdit, w, 16);
    EXPECT_EQ(std::u16string(w), u"123"); // the edit's limit
    // Three accepted keys give three EN_CHANGE notifications; the two keys refused by the limit
    // give none.
    const auto changes = std::count(seen.commands.begin(), seen.commands.end(), Cmd(kEdit, EN_CHANGE));
    EXPECT_EQ(changes, 3); // one per accepted key
    BOOL ok = FALSE;
    EXPECT_EQ(GetDlgItemInt(h, kEdit, &ok, TRUE), 123u);
    EXPECT_TRUE(ok);

    struct IntCase {
        const char* text;
        BOOL bSigned;
        BOOL ok;
        UINT value;
    };
    // Spaces around a number are accepted. "-7" read as signed gives the two's complement of 7
    // with success, and read as unsigned fails. Trailing letters, empty text and 4294967296, one
    // past the UINT range, fail with 0.
    const IntCase ints[] = {{" 42 ", FALSE, TRUE, 42}, {"-7", TRUE, TRUE, static_cast<UINT>(-7)},
                            {"-7", FALSE, FALSE, 0},   {"12a", TRUE, FALSE, 0},
                            {"", TRUE, FALSE, 0},      {"4294967296", FALSE, FALSE, 0}};
    for (const auto& c : ints) {
        // The test relies on SetDlgItemTextA placing the whole text despite the 3-character limit,
        // since the 10-digit case must reach GetDlgItemInt in full.
        SetDlgItemTextA(h, kEdit, c.text);
        EXPECT_EQ(GetDlgItemInt(h, kEdit, &ok, c.bSigned), c.value) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }

    // The UTF-8 text must match the third combo item, the one added through the ANSI call at
    // WM_INITDIALOG.
    EXPECT_TRUE(drv::Select(h, std::to_string(kCombo), "自定"));
    EXPECT_EQ(SendDlgItemMessageW(h, kCombo, CB_GETCURSEL, 0, 0), 2);
    char a[16];
    // The ANSI read gives back the 4 bytes first added and returns 4, not counting the terminator.
    EXPECT_EQ(GetDlgItemTextA(h, kCombo, a, sizeof a), 4u);
    EXPECT_STREQ(a, "\xD7\xD4\xB6\xA8");
    EXPECT_NE(std::find(seen.commands.begin(), seen.commands.end(), Cmd(kCombo, CBN_SELCHANGE)),
              seen.commands.end());
    // "#1" selects the list item at index 1.
    EXPECT_TRUE(drv::Select(h, std::to_string(kList), "#1"));
    EXPECT_EQ(SendDlgItemMessageW(h, kList, LB_GETCURSEL, 0, 0), 1);
    // No item has this text, so Select fails.
    EXPECT_FALSE(drv::Select(h, std::to_string(kList), "three"));

    // The ANSI call cuts whole double-byte characters only.
    EXPECT_EQ(GetDlgItemTextA(h, kCombo, a, 4), 2u);
    EXPECT_STREQ(a, "\xD7\xD4");

    // ReadControls gives texts and items in UTF-8, whichever call added them.
    const auto controls = drv::ReadControls(h);
    EXPECT_EQ(ControlOf(controls, kCombo).text, "自定");
    EXPECT_EQ(ControlOf(controls, kCombo).items, (std::vector<std::string>{"A4", "B5", "自定"}));
    EXPECT_EQ(ControlOf(controls, kList).selection, 1);
}

// Exercises LB_FINDSTRING prefix search, LB_FINDSTRINGEXACT, out-of-range indexes and a repaint
// after deleting an item.
TEST_F(DialogTest, ListItemMessagesFindPrefixesAndRefuseIndexesPastTheEnd) {
    Seen seen;
    HWND h = Open(seen);
    HWND list = GetDlgItem(h, kList); // "one", "two"
    // LB_ADDSTRING returns the new item's index. The test expects the item to be appended after
    // "one" and "two", at index 2.
    ASSERT_EQ(SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"aardvark")), 2);
    struct Find {
        UINT msg;
        const char16_t* text;
        LRESULT index;
    } finds[] = {
        {LB_FINDSTRING, u"A", 2}, // a prefix without regard to case, though it recurs inside
        {LB_FINDSTRING, u"T", 1},        {LB_FINDSTRING, u"ardvark", LB_ERR},
        {LB_FINDSTRINGEXACT, u"TWO", 1}, {LB_FINDSTRINGEXACT, u"tw", LB_ERR},
    };
    // wParam -1 makes each search start at the beginning of the list.
    for (const auto& f : finds)
        EXPECT_EQ(SendMessageW(list, f.msg, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(f.text)),
                  f.index)
            << vmk::win32::ToUtf8(f.text);

    ASSERT_EQ(SendMessageW(list, LB_SETCURSEL, 1, 0), 1);
    // Index 3 is past the three items, so the call returns LB_ERR and also clears the selection
    // made at index 1.
    EXPECT_EQ(SendMessageW(list, LB_SETCURSEL, 3, 0), LB_ERR);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), -1) << "an index past the end selects nothing";
    EXPECT_EQ(SendMessageW(list, LB_GETTEXTLEN, 3, 0), LB_ERR);
    // "aardvark" has 8 characters.
    EXPECT_EQ(SendMessageW(list, LB_GETTEXTLEN, 2, 0), 8);

    // Pumping first finishes any pending paint, so painted counts only the repaint that the delete
    // causes.
    drv::PumpMessages();
    const int painted = seen.listColours;
    EXPECT_EQ(SendMessageW(list, LB_DELETESTRING, 3, 0), LB_ERR);
    // LB_DELETESTRING returns the items left: three minus one gives 2.
    EXPECT_EQ(SendMessageW(list, LB_DELETESTRING, 0, 0), 2);
    drv::PumpMessages();
    EXPECT_GT(seen.listColours, painted) << "the list is painted again without its item";
    EXPECT_EQ(ControlOf(drv::ReadControls(h), kList).items, (std::vector<std::string>{"two", "aardvark"}));
}

// Showing the dialog paints it, asking TestProc for colours and for the owner-drawn item, and
// ReadControls reports what was painted.
TEST_F(DialogTest, PaintingAsksForColoursAndOwnerDrawing) {
    Seen seen;
    HWND h = Open(seen);
    const auto controls = drv::ReadControls(h);
    // textColor is optional; it stays empty for a control that was never painted.
    ASSERT_TRUE(ControlOf(controls, kTitle).textColor);
    EXPECT_EQ(*ControlOf(controls, kTitle).textColor, RGB(0, 0, 255));
    EXPECT_EQ(*ControlOf(controls, kCheck).textColor, RGB(0, 0, 0));
    // Showing the dialog caused exactly one WM_DRAWITEM for the owner-drawn button.
    EXPECT_EQ(std::count(seen.drawn.begin(), seen.drawn.end(), static_cast<UINT>(kPicture)), 1);
    EXPECT_EQ(ControlOf(controls, kPicture).kind, "ownerdraw");
    // The image comes from the RecordDrawnImage call in TestProc's WM_DRAWITEM handler.
    EXPECT_EQ(ControlOf(controls, kPicture).image, "#329");
    RECT client{};
    GetClientRect(GetDlgItem(h, kPicture), &client);
    EXPECT_EQ(seen.drawnRect.left, 0);
    EXPECT_EQ(seen.drawnRect.top, 0);
    EXPECT_EQ(seen.drawnRect.right, client.right) << "the item is the control's whole client area";
    EXPECT_EQ(seen.drawnRect.bottom, client.bottom);
    EXPECT_GT(client.right, 0);
    EXPECT_EQ(ControlOf(controls, kTitle).font, "font:MS Shell Dlg,8");
    EXPECT_FALSE(ControlOf(controls, kHidden).textColor); // hidden controls are not painted
    // Invalidating the whole dialog repaints its children, which gives a second WM_DRAWITEM. A
    // further pump, with nothing invalid, gives none.
    InvalidateRect(h, nullptr, TRUE);
    drv::PumpMessages();
    EXPECT_EQ(std::count(seen.drawn.begin(), seen.drawn.end(), static_cast<UINT>(kPicture)), 2);
    drv::PumpMessages(); // nothing new to paint
    EXPECT_EQ(std::count(seen.drawn.begin(), seen.drawn.end(), static_cast<UINT>(kPicture)), 2);
}

TEST_F(DialogTest, ShowHideMinimiseTopmostAndPlacement) {
    Seen seen;
    HWND h = Open(seen);
    auto info = [&] { return *drv::ReadWindow(h); };
    EXPECT_TRUE(info().visible);
    ShowWindow(h, SW_HIDE);
    EXPECT_FALSE(info().visible);
    // With the dialog hidden, its child reports not visible too.
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(h, kGo)));
    ShowWindow(h, SW_SHOWNORMAL);

    // 200 x 120 dialog units of "MS Shell Dlg" 8 are 300 x 195 pixels of client area.
    RECT client{};
    GetClientRect(h, &client);
    EXPECT_EQ(client.right, 300);
    EXPECT_EQ(client.bottom, 195);
    // MoveWindow sets the whole window rectangle: top 50 plus height 240 gives a bottom of 290.
    MoveWindow(h, 100, 50, 320, 240, TRUE);
    RECT r{};
    GetWindowRect(h, &r);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.bottom, 290);

    Seen other;
    HWND h2 = Open(other);
    // Z-order 0 is the front; the newest dialog, h2, opens in front of h.
    EXPECT_EQ(drv::ReadWindow(h2)->zorder, 0);
    SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_TRUE(info().topmost);
    EXPECT_EQ(info().zorder, 0);
    Seen third;
    HWND h3 = Open(third);
    EXPECT_EQ(info().zorder, 0); // a new ordinary window stays behind a topmost one
    // The new dialog takes index 1, behind the topmost h and in front of h2.
    EXPECT_EQ(drv::ReadWindow(h3)->zorder, 1);
    SetWindowPos(h, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_FALSE(info().topmost);
    GetWindowRect(h, &r);
    EXPECT_EQ(r.left, 100); // SWP_NOMOVE kept the place

    // Minimize sends WM_SIZE with SIZE_MINIMIZED, and restoring sends SIZE_RESTORED; both land in
    // seen.sizes.
    EXPECT_TRUE(drv::Minimize(h));
    EXPECT_TRUE(IsIconic(h));
    ASSERT_FALSE(seen.sizes.empty());
    EXPECT_EQ(seen.sizes.back(), static_cast<WPARAM>(SIZE_MINIMIZED));
    ShowWindow(h, SW_SHOWNORMAL);
    EXPECT_FALSE(IsIconic(h));
    EXPECT_EQ(seen.sizes.back(), static_cast<WPARAM>(SIZE_RESTORED));
    GetWindowRect(h, &r);
    // Restoring keeps the position set earlier by MoveWindow.
    EXPECT_EQ(r.left, 100);
    // Three open dialogs share this caption, so finding by caption fails with an error that says
    // "several".
    EXPECT_NE(drv::FindWindowBy("Test dialog").error.find("several"), std::string::npos);
    // A formatted handle names exactly one window.
    EXPECT_EQ(drv::FindWindowBy(drv::FormatHandle(h)).value, h);
    EXPECT_EQ(drv::FindWindowBy("class:#32770").value, h); // the front one of its class: restored last
    // The test expects no window found by the Button class, although the dialogs contain buttons.
    EXPECT_FALSE(drv::FindWindowBy("class:Button"));
}

// Each case plays the user on a modal dialog through the idle handler and checks the result, the
// count of WM_CLOSE, that the owner is enabled again and that the dialog window is gone.
TEST_F(DialogTest, ModalDialogsEndWithTheirResult) {
    struct Case {
        const char* name;
        std::function<void(HWND)> play;
        INT_PTR result;
        int closes;
    };
    const Case cases[] = {
        {"OK button", [](HWND d) { drv::Click(d, "OK"); }, 42, 0},
        {"Esc key", [](HWND d) { drv::PressKey(d, "esc"); }, IDCANCEL, 0},
        {"Enter key in the edit box: the default button",
         [](HWND d) {
             // Focus moves to the edit first, so Enter comes from a control that is not a button
             // and goes to the default button IDOK. Its command then ends the dialog with
             // endOnCommand, 42.
             SetFocus(GetDlgItem(d, kEdit));
             drv::PressKey(d, "enter");
         },
         42, 0},
        {"caption's close button", [](HWND d) { drv::Close(d); }, IDCANCEL, 1},
    };
    // Each case opens a fresh owner.
    for (const auto& c : cases) {
        Seen owner;
        HWND main = Open(owner);
        Seen seen;
        seen.endOnCommand = 42;
        // The idle handler runs while DialogBoxParamW's loop waits. It plays the case on every
        // visible window other than the owner, which here is only the modal dialog.
        drv::SetIdleHandler([&] {
            for (const auto& w : drv::ListWindows())
                if (w.hwnd != main && w.visible) c.play(w.hwnd);
        });
        EXPECT_EQ(
            DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kDlg), main, TestProc, reinterpret_cast<LPARAM>(&seen)),
            c.result)
            << c.name;
        // Cleared before the case's locals go out of scope, since the handler captured them by
        // reference.
        drv::SetIdleHandler(nullptr);
        EXPECT_EQ(seen.closes, c.closes) << c.name;
        EXPECT_TRUE(IsWindowEnabled(main)) << c.name; // the owner is enabled again
        // Only the owner is left, so ending the modal dialog also destroyed its window.
        EXPECT_EQ(drv::ListWindows().size(), 1u) << c.name;
        DestroyWindow(main);
    }
    // Template 9999 is not registered, so DialogBoxParamW returns -1.
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(9999), nullptr, TestProc, 0), -1);
}

// Nothing plays the user here, so only timer 1 can end the loop. Its second tick, at 6000 ms of
// virtual time, calls EndDialog with 77.
TEST_F(DialogTest, AModalLoopLetsVirtualTimePassUntilItsTimerEndsIt) {
    Seen seen;
    seen.initTimers = true;
    seen.endAfterTicks = 2;
    const uint64_t start = vmk::machine::NowMs();
    EXPECT_EQ(
        DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kDlg), nullptr, TestProc, reinterpret_cast<LPARAM>(&seen)),
        77);
    EXPECT_EQ(vmk::machine::NowMs() - start, 6000u);
}

} // namespace
