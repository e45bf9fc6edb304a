// The automation of the headless window manager: read every window's state and
// play every user action, from a test in the same process and, through the
// control socket, from vmk-ui. Each call runs on the thread that owns the
// window (waiting for it), as a user's input would.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/winuser.h"

namespace vmk::ui::driver {

struct Outcome {
    std::string error; // empty on success
    explicit operator bool() const { return error.empty(); }
    static Outcome Fail(std::string e) { return Outcome{std::move(e)}; }
};

template <typename T> struct Found {
    T value{};
    std::string error;
    explicit operator bool() const { return error.empty(); }
};

struct WindowInfo {
    HWND hwnd = nullptr;
    std::string className;
    std::string caption; // UTF-8
    bool visible = false, enabled = false, minimized = false, maximized = false;
    bool topmost = false, foreground = false, dialog = false;
    RECT rect{}; // screen coordinates
    HWND owner = nullptr;
    int zorder = 0;      // 0 = front
    std::string iconBig; // resource name of the window's icons ("#105"), or empty
    std::string iconSmall;
};

struct ControlInfo {
    HWND hwnd = nullptr;
    int id = 0;
    std::string className;
    std::string kind; // static picture button check radio group ownerdraw edit combo list scrollbar window
    std::string text; // UTF-8
    bool visible = false, enabled = false, isDefault = false, focused = false;
    int checked = 0;                            // BST_UNCHECKED, BST_CHECKED, BST_INDETERMINATE
    std::optional<COLORREF> textColor, bkColor; // as the last painting left them
    std::vector<std::string> items;             // combo and list entries
    int selection = -1;
    std::string
        image; // resource name of the picture ("#329"), or the bitmap last drawn into an owner-drawn one
    std::string font; // the dialog font ("font:MS Shell Dlg,8"), or empty
    unsigned drawCount = 0;
    int limit = 0;
    int scrollMin = 0, scrollMax = 0, scrollPos = 0;
    RECT rect{}; // screen coordinates
    DWORD style = 0;
};

struct TabInfo {
    int index = 0;
    std::string title;   // UTF-8
    HWND page = nullptr; // null until the page was first shown
    bool current = false;
};

struct TrayIconInfo {
    HWND owner = nullptr;
    UINT id = 0;
    UINT callbackMessage = 0;
    std::string icon; // resource name ("#840")
    std::string tip;  // UTF-8
    bool ownerAlive = false;
};

struct MenuItemInfo {
    UINT id = 0;
    std::string text;
    bool separator = false, grayed = false, checked = false, popup = false;
    std::vector<MenuItemInfo> items;
};

struct MenuShown {
    HWND owner = nullptr;
    int x = 0, y = 0;
    std::vector<MenuItemInfo> items;
    std::optional<std::string> asked; // the armed choice
    std::optional<UINT> chosen;       // the command that was picked
};

// Reading.
std::vector<WindowInfo> ListWindows(); // top-level windows, front first
std::optional<WindowInfo> ReadWindow(HWND window);
std::vector<ControlInfo> ReadControls(HWND window); // pending painting is done first
// A handle ("0x10024"), "class:NAME" (the front window of that class), an
// exact caption, or a unique part of one.
Found<HWND> FindWindowBy(std::string_view wanted);
Found<HWND> FindControl(HWND window, std::string_view wanted); // id, handle, or text (with or without '&')
std::vector<TabInfo> ReadTabs(HWND sheet); // a property sheet's pages; empty for other windows
std::vector<TrayIconInfo> ListTrayIcons();
std::vector<MenuShown> MenusShown();
std::vector<MenuItemInfo> ReadMenu(HMENU menu);

// User actions; each one is followed by pumping the messages it caused.
Outcome Click(HWND window, std::string_view control); // a visible, enabled button of any kind
// Replaces an edit's text key by key; into an IP address control "a.b.c.d" (a blank part a blank field).
Outcome TypeText(HWND window, std::string_view control, std::string_view text);
Outcome Select(HWND window, std::string_view control, std::string_view item); // "#index" or the entry text
Outcome Scroll(HWND window, std::string_view control, int code, int pos = 0); // SB_* of a scroll bar
// Clicks an up-down control's arrow: +1 the up (or right) one, -1 the other.
Outcome Spin(HWND window, std::string_view control, int arrow);
Outcome PressKey(HWND window, std::string_view key); // "esc", "enter", "tab", "space"
// Clicks a property sheet's tab: its title (with or without '&') or "#index";
// the current page may refuse to let go, as it may for the user.
Outcome SelectTab(HWND sheet, std::string_view page);
Outcome Close(HWND window);    // the caption's close button (SC_CLOSE)
Outcome Minimize(HWND window); // the caption's minimise button (SC_MINIMIZE)
Outcome TrayEvent(UINT mouseMessage,
                  std::optional<UINT> iconId = std::nullopt); // WM_LBUTTONDBLCLK, WM_RBUTTONUP...
// Right-clicks the tray icon and picks the item (id or text) from the menu it opens.
Outcome ChooseTrayMenu(std::string_view item, std::optional<UINT> iconId = std::nullopt);

// Menus opened by TrackPopupMenu take the armed choice, else ask the responder
// (nullopt dismisses), else are dismissed.
void ArmMenuChoice(std::string item); // an empty item clears it
using MenuResponder = std::function<std::optional<UINT>(const std::vector<MenuItemInfo>&)>;
void SetMenuResponder(MenuResponder responder);

// Message loop control for tests on this thread.
void PumpMessages();      // everything pending now, each due timer once
void RunFor(uint64_t ms); // virtual clock: step from timer to timer, pumping, until ms have passed
// Called whenever a modal loop of this thread has nothing to do (tests play the
// user there); nullptr removes it.
void SetIdleHandler(std::function<void()> handler);

// Screen of the machine (default 1920 x 1080 with a 40-pixel taskbar).
void SetScreen(int width, int height, int taskbar);

// Text forms used by the control socket and vmk-ui.
std::string FormatHandle(const void* h);
std::string FormatWindow(const WindowInfo& w);
std::string FormatControl(const ControlInfo& c);
std::string FormatTab(const TabInfo& t);
std::string FormatTrayIcon(const TrayIconInfo& t);

} // namespace vmk::ui::driver
