// The notification-area icon (add, modify, delete, its callback), popup menus
// chosen through the driver, menu templates, and the screen metrics.
#include <cstring>

#include <gtest/gtest.h>

#include "machine/testing.h"
#include "ui/automation.h"
#include "ui/resource.h"
#include "ui/shellapi.h"
#include "ui/wingdi_dc.h"
#include "win32/windows.h"

namespace {

namespace drv = vmk::ui::driver;
using namespace vmk::ui;

// Callback message the icon posts to its owner. TrayProc records each lParam it carries, and a
// WM_RBUTTONUP lParam opens the popup menu.
constexpr UINT kTrayMsg = WM_USER + 5;
// Command ids of the menu items. The cases below compare the WM_COMMAND ids against them, and the
// "32776" case shows the driver also accepts an item's id written as a number.
constexpr UINT kOpen = 32776, kQuit = 32774, kGray = 32777;
constexpr int kMenuRes = 841;

// Dialog 7101 owns the icon in both menu tests. These are namespace-scope objects, so they are
// built before any test runs and CreateDialogParamW and LoadMenuW can find the templates.
const ResourceRegistration kTrayDialog(DialogTemplate{.id = 7101,
                                                      .caption = "Tray owner",
                                                      .cx = 100,
                                                      .cy = 50,
                                                      .style = WS_POPUP | WS_CAPTION,
                                                      .controls = {}});
// One popup with four items: two strings, a separator at index 1 and a grayed item. The failing
// choices expect an error that lists only "打开, 退出, Gray", without the separator.
const ResourceRegistration kMenu(MenuTemplate{kMenuRes,
                                              {{"Popup",
                                                0,
                                                MF_STRING,
                                                {{"打开", kOpen, MF_STRING},
                                                 {"", 0, MF_SEPARATOR},
                                                 {"退出", kQuit, MF_STRING},
                                                 {"Gray", kGray, MF_GRAYED}}}}});

// Filled by TrayProc and owned by each test on its stack. Its address reaches the dialog as the
// CreateDialogParamW init parameter.
struct TraySeen {
    std::vector<LPARAM> mouse;
    std::vector<UINT> commands;
    std::vector<HMENU> initPopups;
};

// WM_INITDIALOG stores the TraySeen pointer from lp in DWLP_USER. Every later message reads it
// back from there.
INT_PTR CALLBACK TrayProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* seen = reinterpret_cast<TraySeen*>(GetWindowLongPtrW(h, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(h, DWLP_USER, lp);
        return TRUE;
    case kTrayMsg:
        seen->mouse.push_back(lp);
        // On a right-button release it loads the menu and tracks submenu 0 at the cursor. Without
        // TPM_RETURNCMD the choice arrives as WM_COMMAND to h and lands in seen.commands. The
        // loaded menu is destroyed once tracking returns.
        if (lp == WM_RBUTTONUP) {
            HMENU menu = LoadMenuW(nullptr, MAKEINTRESOURCEW(kMenuRes));
            POINT pt;
            GetCursorPos(&pt);
            SetForegroundWindow(h);
            TrackPopupMenu(GetSubMenu(menu, 0), TPM_RIGHTBUTTON, pt.x, pt.y, 0, h, nullptr);
            DestroyMenu(menu);
        }
        return TRUE;
    case WM_INITMENUPOPUP:
        seen->initPopups.push_back(reinterpret_cast<HMENU>(wp));
        return TRUE;
    case WM_COMMAND:
        seen->commands.push_back(LOWORD(wp));
        return TRUE;
    default:
        return FALSE;
    }
}

// Uses icon id 840 and icon resource 840, which the driver lists as "#840". The UTF-16 tip is
// copied unit by unit into szTip.
NOTIFYICONDATAW IconData(HWND h, const char16_t* tip) {
    NOTIFYICONDATAW d{};
    d.cbSize = sizeof d;
    d.hWnd = h;
    d.uID = 840;
    d.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
    d.uCallbackMessage = kTrayMsg;
    d.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(840));
    std::u16string t(tip);
    std::copy(t.begin(), t.end(), d.szTip);
    return d;
}

class TrayTest : public vmk::testing::MachineTest {};

TEST_F(TrayTest, IconsAreAddedModifiedAndDeleted) {
    TraySeen seen;
    HWND h = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(7101), nullptr, TrayProc,
                                reinterpret_cast<LPARAM>(&seen));
    auto d = IconData(h, u"VMK731L Printer状态监视");
    EXPECT_TRUE(Shell_NotifyIconW(NIM_ADD, &d));
    // A second NIM_ADD with the same window and id fails, so only one icon is listed.
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &d)); // already there
    auto icons = drv::ListTrayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].id, 840u);
    EXPECT_EQ(icons[0].icon, "#840");
    EXPECT_EQ(icons[0].tip, "VMK731L Printer状态监视");
    EXPECT_EQ(icons[0].callbackMessage, kTrayMsg);

    // Only NIF_TIP is set, so NIM_MODIFY replaces just the tip. The ANSI bytes go through the ANSI
    // code page, and the driver reports the tip as UTF-8.
    NOTIFYICONDATAA a{};
    a.cbSize = sizeof a;
    a.hWnd = h;
    a.uID = 840;
    a.uFlags = NIF_TIP;
    std::strcpy(a.szTip, "\xB4\xF2\xBF\xAA"); // "打开" in CP936
    EXPECT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &a));
    EXPECT_EQ(drv::ListTrayIcons()[0].tip, "打开");
    EXPECT_EQ(drv::ListTrayIcons()[0].icon, "#840"); // untouched without NIF_ICON

    EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &d));
    // Once the icon is removed, deleting it again or modifying it fails.
    EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &d));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &d));
    EXPECT_TRUE(drv::ListTrayIcons().empty());
    d.cbSize = 8; // smaller than any version
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &d));
    // With no icon registered, TrayEvent fails and its error says so.
    EXPECT_NE(drv::TrayEvent(WM_LBUTTONDBLCLK).error.find("no tray icon"), std::string::npos);
}

TEST_F(TrayTest, TheTrayMenuIsChosenThroughTheDriver) {
    TraySeen seen;
    HWND h = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(7101), nullptr, TrayProc,
                                reinterpret_cast<LPARAM>(&seen));
    auto d = IconData(h, u"tip");
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &d));

    // TrayEvent posts the callback message with the mouse message as lParam. A double click is
    // only recorded, and no menu is shown.
    EXPECT_TRUE(drv::TrayEvent(WM_LBUTTONDBLCLK));
    ASSERT_EQ(seen.mouse.size(), 1u);
    EXPECT_EQ(seen.mouse[0], WM_LBUTTONDBLCLK);

    struct Case {
        const char* item;
        bool ok;
        std::optional<UINT> command;
    };
    const Case cases[] = {
        {"退出", true, kQuit},
        {"32776", true, kOpen},
        {"Gray", false, std::nullopt},    // grayed items cannot be chosen
        {"Missing", false, std::nullopt}, // the error lists the menu
    };
    // Commands are cleared on each pass, so only the WM_COMMAND of this choice is counted. A
    // failed choice must leave none.
    for (const auto& c : cases) {
        seen.commands.clear();
        const auto out = drv::ChooseTrayMenu(c.item);
        EXPECT_EQ(static_cast<bool>(out), c.ok) << c.item << ": " << out.error;
        if (!c.ok) {
            EXPECT_NE(out.error.find("打开, 退出, Gray"), std::string::npos) << out.error;
        }
        if (c.command) {
            EXPECT_EQ(seen.commands, std::vector<UINT>{*c.command});
        } else {
            EXPECT_TRUE(seen.commands.empty());
        }
    }
    // Four menus were shown for four ChooseTrayMenu calls, failed ones included. Each showing also
    // sent WM_INITMENUPOPUP once.
    const auto shown = drv::MenusShown();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].owner, h);
    EXPECT_EQ(shown[0].items.size(), 4u);
    EXPECT_TRUE(shown[0].items[1].separator);
    EXPECT_EQ(seen.initPopups.size(), 4u);

    // Without an armed choice the responder answers; with neither, the menu is dismissed.
    seen.commands.clear();
    // The responder receives the item list and answers with a command id, so this right click
    // yields kOpen. After it is cleared, the next right click is dismissed with nothing chosen,
    // leaving exactly one kOpen.
    drv::SetMenuResponder([](const std::vector<drv::MenuItemInfo>&) { return std::optional<UINT>(kOpen); });
    EXPECT_TRUE(drv::TrayEvent(WM_RBUTTONUP));
    drv::SetMenuResponder(nullptr);
    EXPECT_TRUE(drv::TrayEvent(WM_RBUTTONUP));
    EXPECT_EQ(seen.commands, std::vector<UINT>{kOpen});

    // An armed choice also serves a popup tracked directly. TPM_RETURNCMD returns the id instead
    // of sending WM_COMMAND, and the choice is spent after one use.
    HMENU popup = CreatePopupMenu();
    AppendMenuW(popup, MF_STRING, 5, u"Five");
    drv::ArmMenuChoice("Five");
    EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 0, 0, 0, h, nullptr), 5);
    EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 0, 0, 0, h, nullptr), 0); // the choice was used
    DestroyMenu(popup);
    EXPECT_FALSE(IsMenu(popup));

    DestroyWindow(h);
    EXPECT_NE(drv::TrayEvent(WM_RBUTTONUP).error.find("gone"),
              std::string::npos); // the icon stays, its window went
}

TEST_F(TrayTest, ScreenMetricsAndWorkArea) {
    RECT work{};
    struct Case {
        int cx, cy, taskbar;
    };
    // The first case is the default screen, so SetScreen runs only for the second. The work area
    // loses the taskbar at the bottom: 1280x720 with 30 gives bottom 690.
    for (const Case c : {Case{1920, 1080, 40}, Case{1280, 720, 30}}) {
        if (c.cx != 1920) drv::SetScreen(c.cx, c.cy, c.taskbar);
        EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), c.cx);
        EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), c.cy);
        ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
        EXPECT_EQ(work.right, c.cx);
        EXPECT_EQ(work.bottom, c.cy - c.taskbar);
        HDC dc = GetDC(nullptr);
        EXPECT_EQ(GetDeviceCaps(dc, HORZRES), c.cx);
        EXPECT_EQ(GetDeviceCaps(dc, VERTRES), c.cy);
        ReleaseDC(nullptr, dc);
    }
    // A null output rectangle makes SPI_GETWORKAREA fail.
    EXPECT_FALSE(SystemParametersInfoW(SPI_GETWORKAREA, 0, nullptr, 0));
}

} // namespace
