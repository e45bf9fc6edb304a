// The controls the dialogs lean on: the edit notifications of a program's own
// text changes, scroll information, the up-down control with its buddy, the
// progress bar and the IP address control, with what a user does to them.
#include <gtest/gtest.h>

#include "machine/testing.h"
#include "ui/afxwin.h"
#include "ui/automation.h"
#include "ui/commctrl.h"
#include "ui/control_socket.h"
#include "ui/resource.h"
#include "win32/windows.h"

namespace {

namespace drv = vmk::ui::driver;
using namespace vmk::ui;

constexpr int kDlg = 7501;
enum : int {
    kEdit = 10,
    kLabel = 11,
    kBar = 12,
    kHBar = 13,
    kBuddy = 14,
    kSpin = 15,
    kProgress = 16,
    kIp = 17
};

// UDS_AUTOBUDDY takes the control created just before the spin, kBuddy, and UDS_SETBUDDYINT writes
// the position into it as text.
const ResourceRegistration kTemplate(DialogTemplate{
    .id = kDlg,
    .caption = "Controls",
    .cx = 200,
    .cy = 120,
    .controls =
        {
            EditText(kEdit, 10, 10, 40, 12),
            LText(kLabel, "label", 60, 10, 40, 8),
            ScrollBar(kBar, 110, 10, 10, 40, SBS_VERT),
            ScrollBar(kHBar, 10, 60, 80, 10, SBS_HORZ),
            EditText(kBuddy, 10, 30, 30, 12),
            Control(kSpin, "", "msctls_updown32", UDS_AUTOBUDDY | UDS_SETBUDDYINT | WS_VISIBLE, 40, 30, 10,
                    12),
            Control(kProgress, "", "msctls_progress32", WS_VISIBLE, 10, 80, 100, 10),
            Control(kIp, "", "SysIPAddress32", WS_VISIBLE | WS_TABSTOP, 10, 95, 100, 12),
        },
});

// Shared by the dialog procedure and the tests: Proc reaches it through DWLP_USER and fills it,
// and the tests read and set it directly.
struct Seen {
    std::vector<std::pair<int, int>> commands;       // id, code
    std::vector<std::tuple<UINT, int, int>> scrolls; // message, code, position
    std::vector<std::pair<int, int>> deltas;         // UDN_DELTAPOS: iPos, iDelta
    std::vector<std::pair<int, int>> fields;         // IPN_FIELDCHANGED: field, value
    bool refuseDelta = false;
    int replaceField = -1; // an IPN_FIELDCHANGED value the owner puts in
};

INT_PTR CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    // Before WM_INITDIALOG stores the pointer this is null, which the WM_COMMAND and scroll
    // branches check for.
    auto* seen = reinterpret_cast<Seen*>(GetWindowLongPtrW(h, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(h, DWLP_USER, lp);
        return TRUE;
    case WM_COMMAND:
        if (seen) seen->commands.emplace_back(LOWORD(wp), HIWORD(wp));
        return TRUE;
    case WM_VSCROLL:
    case WM_HSCROLL:
        // HIWORD is cast to short so a negative position stays negative.
        if (seen) seen->scrolls.emplace_back(msg, LOWORD(wp), static_cast<short>(HIWORD(wp)));
        return TRUE;
    case WM_NOTIFY: {
        const auto* hdr = reinterpret_cast<NMHDR*>(lp);
        if (hdr->code == UDN_DELTAPOS) {
            auto* n = reinterpret_cast<NMUPDOWN*>(lp);
            seen->deltas.emplace_back(n->iPos, n->iDelta);
            // A non-zero message result refuses the step, so refuseDelta decides whether the
            // up-down moves.
            SetWindowLongPtrW(h, DWLP_MSGRESULT, seen->refuseDelta);
            return TRUE;
        }
        if (hdr->code == IPN_FIELDCHANGED) {
            auto* n = reinterpret_cast<NMIPADDRESS*>(lp);
            seen->fields.emplace_back(n->iField, n->iValue);
            // Only field 0 is replaced, by writing into the notification the control sent; the
            // control then takes that value.
            if (seen->replaceField >= 0 && n->iField == 0) n->iValue = seen->replaceField;
        }
        return FALSE;
    }
    default:
        return FALSE;
    }
}

class CommonControlsTest : public vmk::testing::MachineTest {
protected:
    // The address of seen is the creation parameter that WM_INITDIALOG stores; the dialog is shown
    // so the driver can act on it.
    HWND Open() {
        HWND h = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kDlg), nullptr, Proc,
                                    reinterpret_cast<LPARAM>(&seen));
        ShowWindow(h, SW_SHOW);
        return h;
    }
    // Uses the dlg member, so each test assigns Open's result to dlg before calling it.
    HWND Item(int id) { return GetDlgItem(dlg, id); }
    Seen seen;
    HWND dlg = nullptr;
};

TEST_F(CommonControlsTest, AProgramsOwnTextChangeNotifiesAtOnce) {
    dlg = Open();
    struct Case {
        const char* how;
        std::function<void()> set;
        int id;
    };
    const Case cases[] = {
        {"SetDlgItemTextW", [&] { SetDlgItemTextW(dlg, kEdit, u"12"); }, kEdit},
        {"SetDlgItemInt", [&] { SetDlgItemInt(dlg, kEdit, 7, FALSE); }, kEdit},
        {"SetWindowTextA", [&] { SetWindowTextA(Item(kEdit), "abc"); }, kEdit},
        {"WM_SETTEXT", [&] { SendMessageW(Item(kEdit), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"x")); },
         kEdit},
        {"a label", [&] { SetDlgItemTextW(dlg, kLabel, u"y"); }, 0},
    };
    for (const auto& c : cases) {
        seen.commands.clear();
        c.set();
        // A program's own text change on the edit sends EN_UPDATE then EN_CHANGE while the call is
        // still running; the label sends nothing.
        const std::vector<std::pair<int, int>> want =
            c.id ? std::vector<std::pair<int, int>>{{c.id, EN_UPDATE}, {c.id, EN_CHANGE}}
                 : std::vector<std::pair<int, int>>{};
        EXPECT_EQ(seen.commands, want) << c.how << ": before the call returns, nothing posted";
    }
}

TEST_F(CommonControlsTest, ScrollInformationIsClampedAndUserScrollingReachesTheOwner) {
    dlg = Open();
    HWND bar = Item(kBar);
    // Range 0 to 100, page 10, position 95; with a page of 10 the last place is 91, so 95 is
    // clamped and 91 comes back.
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 100, 10, 95, 0};
    EXPECT_EQ(SetScrollInfo(bar, SB_CTL, &si, TRUE), 91) << "the page's last place is 100 - 10 + 1";
    SCROLLINFO got{sizeof got, SIF_ALL};
    ASSERT_TRUE(GetScrollInfo(bar, SB_CTL, &got));
    EXPECT_EQ(got.nMin, 0);
    EXPECT_EQ(got.nMax, 100);
    EXPECT_EQ(got.nPage, 10u);
    EXPECT_EQ(got.nPos, 91);
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), 91);
    EXPECT_TRUE(SetScrollRange(bar, SB_CTL, 50, 200, TRUE));
    // The previous position, 91, is returned, and 300 is held to the new range's top, 200.
    EXPECT_EQ(SetScrollPos(bar, SB_CTL, 300, TRUE), 91);
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), 200);
    for (UINT page : {0u, 1u}) {
        // Without SIF_RANGE the zero nMin and nMax are ignored and the range stays 50 to 200; with
        // a page of 0 or 1 the last place equals nMax, so 200 comes back.
        SCROLLINFO whole{sizeof whole, SIF_PAGE | SIF_POS, 0, 0, page, 200, 0};
        EXPECT_EQ(SetScrollInfo(bar, SB_CTL, &whole, TRUE), 200)
            << "a page of " << page << " reaches the end";
    }
    // A wrong cbSize makes GetScrollInfo fail.
    SCROLLINFO bad{sizeof bad + 1, SIF_ALL};
    EXPECT_FALSE(GetScrollInfo(bar, SB_CTL, &bad));
    // Each driver scroll sends its code and then SB_ENDSCROLL; positions are 0 for these codes.
    ASSERT_TRUE(drv::Scroll(dlg, std::to_string(kBar), SB_LINEUP));
    ASSERT_TRUE(drv::Scroll(dlg, std::to_string(kHBar), SB_PAGERIGHT));
    using S = std::tuple<UINT, int, int>;
    EXPECT_EQ(seen.scrolls, (std::vector<S>{S{WM_VSCROLL, SB_LINEUP, 0}, S{WM_VSCROLL, SB_ENDSCROLL, 0},
                                            S{WM_HSCROLL, SB_PAGERIGHT, 0}, S{WM_HSCROLL, SB_ENDSCROLL, 0}}));
}

TEST_F(CommonControlsTest, UpDownStepsWithinItsRangeAndWritesItsBuddy) {
    dlg = Open();
    HWND spin = Item(kSpin);
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(spin, UDM_GETBUDDY, 0, 0)), Item(kBuddy))
        << "UDS_AUTOBUDDY";
    EXPECT_EQ(SendMessageW(spin, UDM_GETRANGE, 0, 0), MAKELONG(0, 100)) << "the default range runs 100 to 0";
    struct Case {
        int lower, upper, start;
        DWORD wrap;
        int arrow;
        int want;
    };
    // A reversed range of 100 to 0 makes the up arrow lower the value, from 50 to 49.
    const Case cases[] = {
        {5, 150, 150, 0, 1, 150},       // at the top the up arrow stays
        {5, 150, 150, UDS_WRAP, 1, 5},  // or wraps
        {5, 150, 5, UDS_WRAP, -1, 150}, //
        {0, 359, 10, 0, -1, 9},         //
        {100, 0, 50, 0, 1, 49},         // a reversed range: up goes down
    };
    for (const auto& c : cases) {
        // UDS_WRAP is cleared first, then set only for the cases that ask for it.
        SetWindowLongW(spin, GWL_STYLE, (GetWindowLongW(spin, GWL_STYLE) & ~UDS_WRAP) | c.wrap);
        SendMessageW(spin, UDM_SETRANGE32, static_cast<WPARAM>(c.lower), c.upper);
        SendMessageW(spin, UDM_SETPOS32, 0, c.start);
        seen.scrolls.clear();
        ASSERT_TRUE(drv::Spin(dlg, std::to_string(kSpin), c.arrow));
        EXPECT_EQ(SendMessageW(spin, UDM_GETPOS32, 0, 0), c.want) << c.start;
        char text[16] = {};
        GetDlgItemTextA(dlg, kBuddy, text, 16);
        EXPECT_EQ(std::string(text), std::to_string(c.want));
        // A step that moves sends SB_THUMBPOSITION with the new position and then SB_ENDSCROLL; a
        // step blocked at the end sends no scroll messages at all.
        if (c.want != c.start) {
            ASSERT_EQ(seen.scrolls.size(), 2u);
            EXPECT_EQ(seen.scrolls[0], (std::tuple<UINT, int, int>{WM_VSCROLL, SB_THUMBPOSITION, c.want}));
            EXPECT_EQ(std::get<1>(seen.scrolls[1]), SB_ENDSCROLL);
        } else {
            EXPECT_TRUE(seen.scrolls.empty());
        }
    }
    // A new range takes the position in, with or without a number buddy.
    SetWindowLongW(spin, GWL_STYLE, GetWindowLongW(spin, GWL_STYLE) & ~UDS_SETBUDDYINT);
    SendMessageW(spin, UDM_SETPOS32, 0, 90);
    // MAKELPARAM(50, 0) puts the upper limit in the low word, giving the range 0 to 50, so the
    // position 90 drops to 50; the next range, 60 to 80, lifts it to 60.
    EXPECT_EQ(SendMessageW(spin, UDM_SETRANGE, 0, MAKELPARAM(50, 0)), 0);
    EXPECT_EQ(SendMessageW(spin, UDM_GETPOS32, 0, 0), 50);
    SendMessageW(spin, UDM_SETRANGE32, 60, 80);
    EXPECT_EQ(SendMessageW(spin, UDM_GETPOS32, 0, 0), 60);
    SetWindowLongW(spin, GWL_STYLE, GetWindowLongW(spin, GWL_STYLE) | UDS_SETBUDDYINT);
    // The owner may refuse a step; the buddy's own text counts as the position.
    seen.refuseDelta = true;
    SendMessageW(spin, UDM_SETRANGE32, 0, 100);
    SetDlgItemTextW(dlg, kBuddy, u"42");
    drv::Spin(dlg, std::to_string(kSpin), 1);
    // The buddy's "42" is read as the position before the step; the notification reports 42 and a
    // delta of 1, and because the step is refused the position stays 42.
    EXPECT_EQ(seen.deltas.back(), (std::pair<int, int>{42, 1}));
    // A high word of 0 in UDM_GETPOS means success; text that is no number sets it non-zero.
    EXPECT_EQ(SendMessageW(spin, UDM_GETPOS, 0, 0), MAKELONG(42, 0));
    SetDlgItemTextW(dlg, kBuddy, u"x");
    EXPECT_NE(HIWORD(SendMessageW(spin, UDM_GETPOS, 0, 0)), 0) << "a buddy that holds no number";
}

TEST_F(CommonControlsTest, ProgressBarClampsStepsAndStartsOver) {
    dlg = Open();
    HWND bar = Item(kProgress);
    struct Step {
        UINT msg;
        WPARAM wp;
        LPARAM lp;
        LRESULT returns;
        int posAfter;
    };
    // The trace: SETRANGE returns the old range (0, 100); 70 is held to 50; 50 - 80 is held to 0;
    // SETSTEP returns the old step 10; from 40 a step of 20 passes 50 and starts over at 0; the
    // next step gives 20; SETRANGE32 returns (0, 50) and leaves 20; 5 is held to 10.
    const Step steps[] = {
        {PBM_SETRANGE, 0, MAKELPARAM(0, 50), MAKELONG(0, 100), 0},
        {PBM_SETPOS, 70, 0, 0, 50},
        {PBM_DELTAPOS, static_cast<WPARAM>(-80), 0, 50, 0},
        {PBM_SETSTEP, 20, 0, 10, 0},
        {PBM_SETPOS, 40, 0, 0, 40},
        {PBM_STEPIT, 0, 0, 40, 0}, // 60 is past 50: back to the start
        {PBM_STEPIT, 0, 0, 0, 20},
        {PBM_SETRANGE32, 10, 1000, MAKELONG(0, 50), 20},
        {PBM_SETPOS, 5, 0, 20, 10},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(SendMessageW(bar, s.msg, s.wp, s.lp), s.returns) << std::hex << s.msg;
        EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), s.posAfter) << std::hex << s.msg;
    }
    PBRANGE r{};
    // With FALSE, PBM_GETRANGE returns the upper limit, 1000, and fills the record.
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&r)), 1000);
    EXPECT_EQ(r.iLow, 10);
    CProgressCtrl* progress = static_cast<CProgressCtrl*>(CWnd::FromHandle(bar));
    EXPECT_NE(dynamic_cast<CProgressCtrl*>(progress), nullptr);
    // SetPos returns the previous position, 10.
    EXPECT_EQ(progress->SetPos(100), 10);
    EXPECT_EQ(progress->GetPos(), 100);
}

TEST_F(CommonControlsTest, IpAddressFieldsCountAndNotifyAsTyped) {
    dlg = Open();
    HWND ip = Item(kIp);
    EXPECT_TRUE(SendMessageW(ip, IPM_ISBLANK, 0, 0));
    SendMessageW(ip, IPM_SETADDRESS, 0, MAKEIPADDRESS(192, 168, 1, 20));
    DWORD a = 0;
    // IPM_GETADDRESS returns the number of fields that are not blank.
    EXPECT_EQ(SendMessageW(ip, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&a)), 4);
    EXPECT_EQ(a, static_cast<DWORD>(MAKEIPADDRESS(192, 168, 1, 20)));
    EXPECT_EQ(FIRST_IPADDRESS(a), 192u);
    EXPECT_EQ(FOURTH_IPADDRESS(a), 20u);
    SetWindowTextW(ip, u"10.1..3");
    // The blank third field reads as 0 and is not counted, so 3 comes back.
    EXPECT_EQ(SendMessageW(ip, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&a)), 3);
    EXPECT_EQ(a, static_cast<DWORD>(MAKEIPADDRESS(10, 1, 0, 3)));
    SetWindowTextW(ip, u"192.168.100.1000"); // three digits a field, no more
    EXPECT_EQ(SendMessageW(ip, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&a)), 3);
    // "1000" does not fit a field, so the fourth field stays blank, reads as 0 and is not counted.
    EXPECT_EQ(a, static_cast<DWORD>(MAKEIPADDRESS(192, 168, 100, 0)));
    SendMessageW(ip, IPM_CLEARADDRESS, 0, 0);
    EXPECT_TRUE(SendMessageW(ip, IPM_ISBLANK, 0, 0));
    // Fields are numbered 0 to 3, so field 4 is refused; field 3 is limited to 1 through 254.
    EXPECT_TRUE(SendMessageW(ip, IPM_SETRANGE, 3, MAKEIPRANGE(1, 254)));
    EXPECT_FALSE(SendMessageW(ip, IPM_SETRANGE, 4, MAKEIPRANGE(1, 254)));
    seen.commands.clear();
    ASSERT_TRUE(drv::TypeText(dlg, std::to_string(kIp), "300.1..0"));
    // 300 is past the field's 255, the last field's 0 below its 1: each is clamped, and said.
    EXPECT_EQ(seen.fields, (std::vector<std::pair<int, int>>{{0, 255}, {1, 1}, {3, 1}}));
    EXPECT_EQ(SendMessageW(ip, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&a)), 3)
        << "a blank field does not count";
    EXPECT_EQ(a, static_cast<DWORD>(MAKEIPADDRESS(255, 1, 0, 1)));
    // The typed text as a whole brings a single EN_CHANGE.
    EXPECT_EQ(seen.commands, (std::vector<std::pair<int, int>>{{kIp, EN_CHANGE}}));
    // Proc now writes 10 into field 0's IPN_FIELDCHANGED, so typing 9 leaves 10 in that field.
    seen.replaceField = 10;
    ASSERT_TRUE(drv::TypeText(dlg, std::to_string(kIp), "9.1.2.3"));
    CIPAddressCtrl* ctl = static_cast<CIPAddressCtrl*>(CWnd::FromHandle(ip));
    BYTE b0 = 0, b1 = 0, b2 = 0, b3 = 0;
    EXPECT_EQ(ctl->GetAddress(b0, b1, b2, b3), 4);
    EXPECT_EQ(b0, 10) << "the owner's answer to IPN_FIELDCHANGED is the field's value";
    EXPECT_EQ(b3, 3);
    // The shell's show command lists the controls; the IP address control shows the text after the
    // owner's replacement.
    const auto shown = ExecuteControlCommand("show Controls");
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const std::string& l) {
        return l.find("kind=ipaddress") != std::string::npos &&
               l.find("text=\"10.1.2.3\"") != std::string::npos;
    }));
}

} // namespace
