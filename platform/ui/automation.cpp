// The UI automation: window and control state for tests and vmk-ui, and the user's
// actions (click, type, select, keys, close, tray mouse, menu choice), each
// run on the window's own thread and followed by the messages it caused.
#include "ui/automation.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <thread>

#include "machine/machine.h"
#include "ui/commdlg.h"
#include "ui/propsheet_internal.h"
#include "ui/shellapi.h"
#include "ui/text.h"
#include "ui/wm_internal.h"

namespace vmk::ui::driver {

using namespace vmk::ui::detail;

namespace {

// ASCII lower-casing, used for every case-insensitive match here. The cast to unsigned char keeps
// bytes of 0x80 and above, such as UTF-8 text, valid input for std::tolower.
std::string Lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The names stored in ControlInfo::kind and used in error messages. FormatControl decides which
// fields to print by comparing against these strings, so renaming one changes its output. Any kind
// not listed reads "window".
const char* KindName(Kind k) {
    switch (k) {
    case Kind::Static:
        return "static";
    case Kind::Picture:
        return "picture";
    case Kind::Button:
        return "button";
    case Kind::Check:
        return "check";
    case Kind::Radio:
        return "radio";
    case Kind::GroupBox:
        return "group";
    case Kind::OwnerDraw:
        return "ownerdraw";
    case Kind::Edit:
        return "edit";
    case Kind::Combo:
        return "combo";
    case Kind::List:
        return "list";
    case Kind::ScrollBar:
        return "scrollbar";
    case Kind::Tab:
        return "tab";
    case Kind::UpDown:
        return "updown";
    case Kind::Progress:
        return "progress";
    case Kind::IpAddress:
        return "ipaddress";
    case Kind::Dialog:
        return "dialog";
    default:
        return "window";
    }
}

// Accepts "0x" or "0X" followed by 1 to 16 hex digits, which is the form FormatHandle writes. For
// example, "0x1A" gives 26. Any other character gives nullopt, so callers fall through to id or
// text matching: "0x1G" is then tried as an id, fails, and is matched as text.
std::optional<uintptr_t> ParseHandle(std::string_view s) {
    if (s.size() < 3 || s.size() > 18 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) return std::nullopt;
    uintptr_t v = 0;
    for (size_t i = 2; i < s.size(); ++i) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
        if (c >= '0' && c <= '9')
            v = v * 16 + static_cast<uintptr_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = v * 16 + static_cast<uintptr_t>(c - 'a' + 10);
        else
            return std::nullopt;
    }
    return v;
}

// An optional '-' and then decimal digits, at most 10 characters in all. For example, "-12" gives
// -12. An empty string, "-" alone, or a '+' sign gives nullopt, and the caller then treats the
// string as text.
std::optional<long> ParseInt(std::string_view s) {
    if (s.empty() || s.size() > 10) return std::nullopt;
    size_t i = s[0] == '-' ? 1 : 0;
    if (i == s.size()) return std::nullopt;
    long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        v = v * 10 + (s[i] - '0');
    }
    return s[0] == '-' ? -v : v;
}

// When the handle is unknown, the current thread is returned, so RunOn has no other thread to hand
// the work to.
std::thread::id OwnerThread(HWND h) {
    auto w = Get(h);
    return w ? w->thread : std::this_thread::get_id();
}

// Runs an action on the window's thread, then the messages it caused.
Outcome Act(HWND window, const std::function<Outcome()>& action) {
    // The lambda captures out by reference, so it relies on RunOn waiting for the work to finish.
    // The pump runs on the same owner thread, so messages the action posted, such as PressKey's
    // key messages, are handled before the call returns.
    if (!Get(window)) return Outcome::Fail("no such window");
    Outcome out;
    RunOn(OwnerThread(window), [&] {
        out = action();
        PumpMessages();
    });
    return out;
}

// The controls of a window in tab order; with shownPagesOnly, the controls of
// hidden child dialogs (a sheet's pages that are not current) are left out.
std::vector<HWND> Descendants(HWND h, bool shownPagesOnly = false) {
    // A depth-first walk with an explicit stack. Children are pushed in reverse so the first child
    // is popped first. For example, with children [A, B] where A has [A1], the result is A, A1, B.
    // A hidden child dialog itself is still listed; only its own controls are skipped.
    std::vector<HWND> out;
    std::vector<HWND> stack;
    if (auto w = Get(h)) stack.assign(w->children.rbegin(), w->children.rend());
    while (!stack.empty()) {
        HWND c = stack.back();
        stack.pop_back();
        auto cw = Get(c);
        if (!cw) continue;
        out.push_back(c);
        if (shownPagesOnly && cw->isDialog && !(cw->style & WS_VISIBLE)) continue;
        for (auto k = cw->children.rbegin(); k != cw->children.rend(); ++k) stack.push_back(*k);
    }
    return out;
}

// The words a user reads on a sheet's own buttons.
std::optional<int> SheetButtonId(std::string_view wanted) {
    // Matching is case-insensitive through Lower, so "Next" and "NEXT" both give ID_WIZNEXT.
    static const std::pair<const char*, int> names[] = {
        {"ok", IDOK},         {"cancel", IDCANCEL}, {"apply", ID_APPLY_NOW},  {"help", IDHELP},
        {"back", ID_WIZBACK}, {"next", ID_WIZNEXT}, {"finish", ID_WIZFINISH},
    };
    const std::string w = Lower(std::string(wanted));
    for (const auto& [name, id] : names)
        if (w == name) return id;
    return std::nullopt;
}

// Tries, in order, a handle, then a number, then text. A numeric string is never matched as text:
// if "1" names no id, the search fails even when a button reads "1". Ids compare on their low 16
// bits, so "-1" and "65535" find the same control.
Found<HWND> FindIn(const std::vector<HWND>& all, std::string_view wanted) {
    if (auto h = ParseHandle(wanted)) {
        for (HWND c : all)
            if (reinterpret_cast<uintptr_t>(c) == *h) return {c, {}};
        return {nullptr, "no control " + std::string(wanted) + " in this window"};
    }
    if (auto id = ParseInt(wanted)) {
        for (HWND c : all)
            if (auto cw = Get(c); cw && static_cast<WORD>(cw->id) == static_cast<WORD>(*id)) return {c, {}};
        return {nullptr, "no control with id " + std::string(wanted)};
    }
    const std::string want(wanted);
    // Three tiers: the raw text, the text without '&' markers, and both stripped and lower-cased.
    // For example, "ok" reaches a button reading "&OK" only through loose.
    std::vector<HWND> exact, plain, loose;
    for (HWND c : all) {
        auto cw = Get(c);
        if (!cw) continue;
        if (cw->text == want) exact.push_back(c);
        const std::string p = StripAccelerators(cw->text);
        if (p == want) plain.push_back(c);
        if (Lower(p) == Lower(StripAccelerators(want))) loose.push_back(c);
    }
    // The first non-empty tier decides. If that tier holds two or more controls, the call fails
    // even if a later tier would hold exactly one.
    for (const auto* set : {&exact, &plain, &loose}) {
        if (set->size() == 1) return {set->front(), {}};
        if (set->size() > 1) return {nullptr, "several controls read \"" + want + "\": use the id"};
    }
    return {nullptr, "no control reads \"" + want + "\""};
}

// A control of the window; on a property sheet the current page's controls
// come before those of the pages behind it, and the sheet's buttons answer
// to their plain names (ok, cancel, apply, help, back, next, finish).
Found<HWND> FindControlHere(HWND window, std::string_view wanted) {
    // On a sheet, the first search covers only the current page. The wider search over hidden
    // pages runs only after the sheet button names are tried. If everything fails, the error from
    // the first search is returned.
    auto found = FindIn(Descendants(window, IsPropertySheet(window)), wanted);
    if (found || !IsPropertySheet(window)) return found;
    if (auto id = SheetButtonId(wanted))
        if (HWND b = GetDlgItem(window, *id)) return {b, {}};
    if (auto behind = FindIn(Descendants(window), wanted)) return behind;
    return found;
}

// Both the control and its window must be enabled, so a disabled window blocks every control in
// it. The id in the message is the raw id cast to int.
Outcome Usable(HWND window, HWND ctl) {
    auto cw = Get(ctl);
    if (!cw) return Outcome::Fail("no such control");
    if (!IsWindowVisible(ctl))
        return Outcome::Fail("control " + std::to_string(static_cast<int>(cw->id)) + " is hidden");
    if (!IsWindowEnabled(ctl) || !IsWindowEnabled(window))
        return Outcome::Fail("control " + std::to_string(static_cast<int>(cw->id)) + " is disabled");
    return {};
}

// Meant to run on the owner thread. For an unknown handle it leaves hwnd null, which is what
// ListWindows and ReadWindow test for.
WindowInfo Read(HWND h) {
    WindowInfo info;
    auto w = Get(h);
    if (!w) return info;
    info.hwnd = h;
    info.className = w->cls;
    info.caption = w->text;
    info.visible = IsWindowVisible(h);
    info.enabled = IsWindowEnabled(h);
    info.minimized = w->minimized;
    info.maximized = w->maximized;
    info.topmost = (w->exStyle & WS_EX_TOPMOST) != 0;
    info.foreground = GetForegroundWindow() == h;
    info.dialog = w->isDialog;
    GetWindowRect(h, &info.rect);
    info.owner = w->owner;
    info.iconBig = ResourceName(w->iconBig);
    info.iconSmall = ResourceName(w->iconSmall);
    // A window missing from zorder gets the index z.size(), because std::find returns end.
    std::lock_guard<std::mutex> lock(W().mu);
    const auto& z = W().zorder;
    info.zorder = static_cast<int>(std::find(z.begin(), z.end(), h) - z.begin());
    return info;
}

ControlInfo ReadControl(HWND c) {
    ControlInfo info;
    auto w = Get(c);
    if (!w) return info;
    info.hwnd = c;
    // Goes through WORD and then short, so a stored id of 0xFFFF reads -1, matching FindIn's
    // 16-bit comparison.
    info.id = static_cast<int>(static_cast<short>(static_cast<WORD>(w->id)));
    info.className = w->cls;
    info.kind = KindName(w->kind);
    info.text = w->text;
    info.visible = IsWindowVisible(c);
    info.enabled = IsWindowEnabled(c);
    info.isDefault = w->kind == Kind::Button && (w->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    info.focused = GetFocus() == c;
    info.checked = w->check;
    info.textColor = w->textColor;
    info.bkColor = w->bkColor;
    for (const auto& it : w->items) info.items.push_back(it.text);
    info.selection = w->curSel;
    info.image = ResourceName(w->image);
    info.font = ResourceName(w->font);
    info.drawCount = w->drawCount;
    // Only edits and combos report their limit; every other kind reads 0.
    info.limit = w->kind == Kind::Edit || w->kind == Kind::Combo ? w->limit : 0;
    info.scrollMin = w->sbMin;
    info.scrollMax = w->sbMax;
    info.scrollPos = w->sbPos;
    GetWindowRect(c, &info.rect);
    info.style = w->style;
    return info;
}

// Escapes the double quote, backslash, newline, CR and tab; all other bytes, including UTF-8, pass
// unchanged. For example, a"b becomes "a\"b".
std::string Quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out + "\"";
}

// For example, RGB(255,0,16) gives "#FF0010". The 16-byte buffer holds the 7 characters plus the
// terminator.
std::string Colour(COLORREF c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
    return buf;
}

std::string Rect(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

} // namespace

// The z-order is copied and the lock released before RunOn, because Read locks the same
// non-recursive W().mu. A window destroyed in between is dropped, either by the Get check or by
// the null hwnd that Read leaves.
std::vector<WindowInfo> ListWindows() {
    std::vector<HWND> tops;
    {
        std::lock_guard<std::mutex> lock(W().mu);
        tops = W().zorder;
    }
    std::vector<WindowInfo> out;
    for (HWND h : tops) {
        if (!Get(h)) continue;
        WindowInfo info;
        RunOn(OwnerThread(h), [&] { info = Read(h); });
        if (info.hwnd) out.push_back(info);
    }
    return out;
}

std::optional<WindowInfo> ReadWindow(HWND window) {
    if (!Get(window)) return std::nullopt;
    WindowInfo info;
    RunOn(OwnerThread(window), [&] { info = Read(window); });
    // The window can vanish between the Get check and the read on its own thread; Read then leaves
    // hwnd null.
    if (!info.hwnd) return std::nullopt;
    return info;
}

std::vector<ControlInfo> ReadControls(HWND window) {
    std::vector<ControlInfo> out;
    if (!Get(window)) return out;
    RunOn(OwnerThread(window), [&] {
        HWND top = TopLevelOf(window);
        // Pending painting is done first, so colours, drawCount and image reflect what is on
        // screen. On a property sheet, only the current page's controls are listed.
        if (auto t = Get(top); t && t->dirty && IsWindowVisible(top)) PaintTree(top);
        for (HWND c : Descendants(window, IsPropertySheet(window))) out.push_back(ReadControl(c));
    });
    return out;
}

// A handle is accepted for any window Get knows, controls included, not only top-level ones.
Found<HWND> FindWindowBy(std::string_view wanted) {
    const auto all = ListWindows();
    if (auto h = ParseHandle(wanted)) {
        if (Get(reinterpret_cast<HWND>(*h))) return {reinterpret_cast<HWND>(*h), {}};
        return {nullptr, "no window " + std::string(wanted)};
    }
    // "class:" needs at least one character after it; "class:" alone is matched as a caption. The
    // class match ignores case, and the first hit is the frontmost because ListWindows returns
    // front first.
    if (wanted.size() > 6 && wanted.substr(0, 6) == "class:") {
        const std::string cls = Lower(std::string(wanted.substr(6)));
        for (const auto& w : all)
            if (Lower(w.className) == cls) return {w.hwnd, {}};
        return {nullptr, "no window of class \"" + std::string(wanted.substr(6)) + "\""};
    }
    // An exact, case-sensitive caption wins first. After that, a case-insensitive substring match
    // is tried. An empty string matches only empty captions, since the substring pass skips it.
    std::vector<const WindowInfo*> exact, part;
    for (const auto& w : all)
        if (w.caption == wanted) exact.push_back(&w);
    if (exact.size() == 1) return {exact.front()->hwnd, {}};
    if (exact.size() > 1)
        return {nullptr, "several windows are called \"" + std::string(wanted) + "\": use the handle"};
    for (const auto& w : all)
        if (!wanted.empty() && Lower(w.caption).find(Lower(std::string(wanted))) != std::string::npos)
            part.push_back(&w);
    if (part.size() == 1) return {part.front()->hwnd, {}};
    if (part.size() > 1)
        return {nullptr, "several windows match \"" + std::string(wanted) + "\": use the handle"};
    return {nullptr, "no window \"" + std::string(wanted) + "\""};
}

Found<HWND> FindControl(HWND window, std::string_view wanted) {
    if (!Get(window)) return {nullptr, "no such window"};
    Found<HWND> out;
    RunOn(OwnerThread(window), [&] { out = FindControlHere(window, wanted); });
    return out;
}

// Controls of the Static class with a button-like kind get no BM_CLICK. Without SS_NOTIFY, the
// click succeeds and does nothing.
Outcome Click(HWND window, std::string_view control) {
    return Act(window, [&]() -> Outcome {
        auto found = FindControlHere(window, control);
        if (!found) return Outcome::Fail(found.error);
        if (auto u = Usable(window, found.value); !u) return u;
        auto cw = Get(found.value);
        switch (cw->kind) {
        case Kind::Button:
        case Kind::Check:
        case Kind::Radio:
        case Kind::OwnerDraw:
            if (cw->cls == "Static") {
                if (cw->style & SS_NOTIFY) Notify(found.value, STN_CLICKED);
                return {};
            }
            SendMessageW(found.value, BM_CLICK, 0, 0);
            return {};
        case Kind::Static:
        case Kind::Picture:
            if (!(cw->style & SS_NOTIFY))
                return Outcome::Fail("a static without SS_NOTIFY cannot be clicked");
            Notify(found.value, STN_CLICKED);
            return {};
        default:
            // Edits, combos, lists, scroll bars and the other remaining kinds fail here.
            return Outcome::Fail(std::string("a ") + KindName(cw->kind) + " cannot be clicked");
        }
    });
}

// Each tab's index is its position in SheetTabs.
std::vector<TabInfo> ReadTabs(HWND sheet) {
    std::vector<TabInfo> out;
    if (!Get(sheet)) return out;
    RunOn(OwnerThread(sheet), [&] {
        const auto tabs = SheetTabs(sheet);
        for (size_t i = 0; i < tabs.size(); ++i)
            out.push_back(TabInfo{static_cast<int>(i), tabs[i].title, tabs[i].page, tabs[i].current});
    });
    return out;
}

Outcome SelectTab(HWND sheet, std::string_view page) {
    return Act(sheet, [&]() -> Outcome {
        if (!IsPropertySheet(sheet)) return Outcome::Fail("the window is not a property sheet");
        if (!IsWindowEnabled(sheet)) return Outcome::Fail("the window is disabled");
        const auto tabs = SheetTabs(sheet);
        int index = -1;
        // For example, "#2" selects index 2 if at least three tabs exist. An out-of-range or
        // non-numeric "#n" leaves index at -1 and fails as "no page". A lone "#" is matched as a
        // title.
        if (page.size() > 1 && page[0] == '#') {
            if (auto n = ParseInt(page.substr(1)); n && *n >= 0 && static_cast<size_t>(*n) < tabs.size())
                index = static_cast<int>(*n);
        } else {
            const std::string want(page);
            // Pass 0 compares titles exactly; pass 1 compares them without '&' and ignoring case.
            // Unlike FindIn, duplicate titles are not an error: the first tab that matches wins.
            for (int pass = 0; pass < 2 && index < 0; ++pass)
                for (size_t i = 0; i < tabs.size() && index < 0; ++i)
                    if (pass == 0 ? tabs[i].title == want
                                  : Lower(StripAccelerators(tabs[i].title)) == Lower(StripAccelerators(want)))
                        index = static_cast<int>(i);
        }
        if (index < 0) return Outcome::Fail("no page \"" + std::string(page) + "\"");
        // SelectSheetTab returns an empty string on success, or the reason the page refused.
        const std::string why = SelectSheetTab(sheet, index);
        return why.empty() ? Outcome{} : Outcome::Fail(why);
    });
}

Outcome TypeText(HWND window, std::string_view control, std::string_view text) {
    return Act(window, [&]() -> Outcome {
        auto found = FindControlHere(window, control);
        if (!found) return Outcome::Fail(found.error);
        if (auto u = Usable(window, found.value); !u) return u;
        auto cw = Get(found.value);
        HWND c = found.value;
        if (cw->kind == Kind::Edit) {
            if (cw->style & ES_READONLY) return Outcome::Fail("the edit box is read-only");
            SetFocus(c);
            // Selects all the text first, so the typed characters replace it rather than being
            // added to it.
            SendMessageW(c, EM_SETSEL, 0, -1);
        } else if (cw->kind == Kind::IpAddress) {
            SetFocus(c);
            // The whole string goes to TypeAddress, and no WM_CHAR is sent.
            TypeAddress(c, std::string(text));
            return {};
        } else if (cw->kind == Kind::Combo && (cw->style & 3) != CBS_DROPDOWNLIST) {
            SetFocus(c);
            SendMessageW(c, CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
        } else {
            return Outcome::Fail(std::string("cannot type into a ") + KindName(cw->kind));
        }
        const std::u16string w = Utf8ToUtf16(text);
        // An empty text sends one backspace, which deletes the selected text and leaves the field
        // empty.
        if (w.empty()) SendMessageW(c, WM_CHAR, VK_BACK, 0);
        // Characters go as UTF-16 units, so a character outside the BMP arrives as two WM_CHARs.
        // The loop stops early if a handler destroyed the control while it was typing.
        for (char16_t ch : w) {
            if (!Get(c)) break;
            SendMessageW(c, WM_CHAR, ch, 0);
        }
        return {};
    });
}

Outcome Select(HWND window, std::string_view control, std::string_view item) {
    return Act(window, [&]() -> Outcome {
        auto found = FindControlHere(window, control);
        if (!found) return Outcome::Fail(found.error);
        if (auto u = Usable(window, found.value); !u) return u;
        auto cw = Get(found.value);
        if (cw->kind != Kind::Combo && cw->kind != Kind::List)
            return Outcome::Fail(std::string("cannot select in a ") + KindName(cw->kind));
        int index = -1;
        // "#n" picks by index, within 0 to items.size()-1. Otherwise, the exact text is tried
        // first and then the text without '&' ignoring case; the first match wins.
        if (item.size() > 1 && item[0] == '#') {
            if (auto n = ParseInt(item.substr(1)); n && *n >= 0 && static_cast<size_t>(*n) < cw->items.size())
                index = static_cast<int>(*n);
        } else {
            const std::string want(item);
            for (int pass = 0; pass < 2 && index < 0; ++pass)
                for (size_t i = 0; i < cw->items.size() && index < 0; ++i) {
                    const std::string& t = cw->items[i].text;
                    if (pass == 0 ? t == want : Lower(StripAccelerators(t)) == Lower(StripAccelerators(want)))
                        index = static_cast<int>(i);
                }
        }
        if (index < 0) return Outcome::Fail("no entry \"" + std::string(item) + "\"");
        HWND c = found.value;
        // These calls follow a user's steps: open the drop-down, pick an entry, confirm, close.
        if (cw->kind == Kind::Combo) {
            Notify(c, CBN_DROPDOWN);
            SendMessageW(c, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
            Notify(c, CBN_SELCHANGE);
            Notify(c, CBN_SELENDOK);
            Notify(c, CBN_CLOSEUP);
        } else {
            SendMessageW(c, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
            // A list box without LBS_NOTIFY gets no selection-change notification.
            if (cw->style & LBS_NOTIFY) Notify(c, LBN_SELCHANGE);
        }
        return {};
    });
}

Outcome Scroll(HWND window, std::string_view control, int code, int pos) {
    return Act(window, [&]() -> Outcome {
        auto found = FindControlHere(window, control);
        if (!found) return Outcome::Fail(found.error);
        if (auto u = Usable(window, found.value); !u) return u;
        auto cw = Get(found.value);
        if (cw->kind != Kind::ScrollBar) return Outcome::Fail("not a scroll bar");
        // As with a real scroll bar control, the message goes to its parent with the bar's handle
        // in lParam. pos travels in the high word, where SB_THUMBPOSITION and SB_THUMBTRACK expect
        // it.
        const UINT msg = (cw->style & SBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
        const LPARAM bar = reinterpret_cast<LPARAM>(found.value);
        SendMessageW(cw->parent, msg, MAKEWPARAM(code, pos), bar);
        // SB_ENDSCROLL follows the given code, as it does after a user's scroll. It is skipped if
        // the code already was SB_ENDSCROLL or the bar is gone.
        if (code != SB_ENDSCROLL && Get(found.value))
            SendMessageW(cw->parent, msg, MAKEWPARAM(SB_ENDSCROLL, 0), bar);
        return {};
    });
}

Outcome Spin(HWND window, std::string_view control, int arrow) {
    return Act(window, [&]() -> Outcome {
        auto found = FindControlHere(window, control);
        if (!found) return Outcome::Fail(found.error);
        if (auto u = Usable(window, found.value); !u) return u;
        if (Get(found.value)->kind != Kind::UpDown) return Outcome::Fail("not an up-down control");
        // Any positive arrow presses the up (or right) arrow; zero or a negative value presses the
        // other.
        SpinArrow(found.value, arrow > 0 ? 1 : -1);
        return {};
    });
}

// Key names ignore case, so "Esc" and "ESCAPE" both work.
Outcome PressKey(HWND window, std::string_view key) {
    const std::string k = Lower(std::string(key));
    WPARAM vk = 0;
    if (k == "esc" || k == "escape") vk = VK_ESCAPE;
    if (k == "enter" || k == "return") vk = VK_RETURN;
    if (k == "tab") vk = VK_TAB;
    if (k == "space") vk = VK_SPACE;
    if (k == "f1") vk = VK_F1;
    if (!vk) return Outcome::Fail("unknown key \"" + std::string(key) + "\" (esc, enter, tab, space, f1)");
    // Unlike the other keys, F1 is sent even when the window is disabled.
    if (vk == VK_F1) {
        // F1 asks the focused control for help; a control passes WM_HELP to its dialog.
        return Act(window, [&]() -> Outcome {
            HWND focus = GetFocus();
            // The focused control is the target only if it lies in this window; otherwise the
            // window itself is.
            HWND target = (focus && (focus == window || IsDescendant(window, focus))) ? focus : window;
            HELPINFO hi{};
            hi.cbSize = sizeof hi;
            hi.iContextType = HELPINFO_WINDOW;
            hi.iCtrlId = GetDlgCtrlID(target);
            hi.hItemHandle = target;
            GetCursorPos(&hi.MousePos);
            SendMessageW(target, WM_HELP, 0, reinterpret_cast<LPARAM>(&hi));
            return {};
        });
    }
    return Act(window, [&]() -> Outcome {
        if (!IsWindowEnabled(window)) return Outcome::Fail("the window is disabled");
        HWND focus = GetFocus();
        HWND target = (focus && (focus == window || IsDescendant(window, focus))) ? focus : window;
        // The key messages are posted, not sent. Act's pump then runs them through PumpPending,
        // where dialogs get IsDialogMessageW, so Esc, Enter and Tab reach dialog navigation.
        // lParam 1 is a repeat count of one.
        PostMessageW(target, WM_KEYDOWN, vk, 1);
        PostMessageW(target, WM_KEYUP, vk, 1);
        return {};
    });
}

Outcome Close(HWND window) {
    return Act(window, [&]() -> Outcome {
        if (!IsWindowEnabled(window)) return Outcome::Fail("the window is disabled");
        // Posted as the caption's close button would post it; whether the window closes is up to
        // its own handler.
        PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        return {};
    });
}

Outcome Minimize(HWND window) {
    return Act(window, [&]() -> Outcome {
        if (!IsWindowEnabled(window)) return Outcome::Fail("the window is disabled");
        PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        return {};
    });
}

// With no iconId the first icon is used. The screen is copied under the lock because SetScreen can
// change it from another thread.
Outcome TrayEvent(UINT mouseMessage, std::optional<UINT> iconId) {
    const auto icons = ListTrayIcons();
    const TrayIconInfo* icon = nullptr;
    Screen screen;
    {
        std::lock_guard<std::mutex> lock(W().mu);
        screen = W().screen;
    }
    for (size_t i = 0; i < icons.size(); ++i)
        if (!iconId || icons[i].id == *iconId) {
            // The cursor stands on the icon in the taskbar, as after a real click.
            icon = &icons[i];
            // The icons are placed 24 pixels apart, starting 120 pixels from the right edge, with
            // the cursor at mid-taskbar height. For example, on 1920x1080 with a 40-pixel taskbar,
            // icon 1 gives (1776, 1060).
            SetCursorPos(screen.cx - 120 - static_cast<int>(i) * 24, screen.cy - screen.taskbar / 2);
            break;
        }
    if (!icon) return Outcome::Fail(iconId ? "no tray icon " + std::to_string(*iconId) : "no tray icon");
    if (!icon->ownerAlive) return Outcome::Fail("the tray icon's window is gone");
    if (!icon->callbackMessage) return Outcome::Fail("the tray icon has no callback message");
    const HWND owner = icon->owner;
    const UINT msg = icon->callbackMessage, id = icon->id;
    return Act(owner, [&]() -> Outcome {
        // The icon id goes in wParam and the mouse message in lParam.
        PostMessageW(owner, msg, id, mouseMessage);
        return {};
    });
}

Outcome ChooseTrayMenu(std::string_view item, std::optional<UINT> iconId) {
    // A new entry in MenusShown is how the function tells that the right click opened a menu.
    const size_t before = MenusShown().size();
    // The choice is armed before the click so that TrackPopupMenu, called from the owner's handler
    // during the click, can take it.
    ArmMenuChoice(std::string(item));
    Outcome out = TrayEvent(WM_RBUTTONUP, iconId);
    const auto shown = MenusShown();
    if (!out) {
        ArmMenuChoice(std::string()); // nothing opened: do not leave the choice for a later menu
        return out;
    }
    if (shown.size() == before) return Outcome::Fail("the right click opened no menu");
    const auto& last = shown.back();
    if (!last.chosen) {
        std::string names;
        // The failure message lists the menu's items, without '&' and without separators.
        for (const auto& it : last.items)
            if (!it.separator) names += (names.empty() ? "" : ", ") + StripAccelerators(it.text);
        return Outcome::Fail("no item \"" + std::string(item) + "\" to choose (menu: " + names + ")");
    }
    return {};
}

void PumpMessages() {
    PumpPending();
}

// Works on the machine's clock. Each round pumps, finds the earliest timer due on this thread, and
// sleeps until that timer or the target, whichever comes first. For example, with ms=100 and a
// timer due in 30 ms, it sleeps 30 ms, pumps so the timer runs, and so on. The guard bounds the
// loop at a million rounds.
void RunFor(uint64_t ms) {
    const uint64_t target = vmk::machine::NowMs() + ms;
    const auto me = std::this_thread::get_id();
    for (int guard = 0; guard < 1000000; ++guard) {
        if (!PumpPending()) return; // the program is quitting
        uint64_t next = UINT64_MAX;
        {
            std::lock_guard<std::mutex> lock(W().mu);
            for (const auto& t : W().timers)
                if (t.thread == me) next = std::min(next, t.due);
        }
        const uint64_t now = vmk::machine::NowMs();
        if (now >= target) break;
        const uint64_t until = std::min(next, target);
        // The clamp keeps the sleep within the uint32_t argument.
        if (until > now)
            vmk::machine::SleepMs(static_cast<uint32_t>(std::min<uint64_t>(until - now, 0x7FFFFFFF)));
    }
    PumpPending();
}

void SetIdleHandler(std::function<void()> handler) {
    auto q = MyQueue();
    std::lock_guard<std::mutex> lock(W().mu);
    // Stored on the calling thread's own queue, so the handler applies only to modal loops of this
    // thread.
    q->idle = std::move(handler);
}

void SetScreen(int width, int height, int taskbar) {
    std::lock_guard<std::mutex> lock(W().mu);
    // Width and height are kept at 1 or more, and the taskbar within 0 to height-1. For example,
    // SetScreen(0, 0, 40) gives 1x1 with no taskbar.
    W().screen =
        Screen{std::max(width, 1), std::max(height, 1), std::clamp(taskbar, 0, std::max(height, 1) - 1)};
}

std::string FormatHandle(const void* h) {
    char buf[24];
    // Lowercase hex, such as 0x10024, which ParseHandle reads back. A null handle gives "0x0".
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h)));
    return buf;
}

// Booleans print as 0 or 1. Owner and icon appear only when set; maximized, dialog and iconSmall
// are not written.
std::string FormatWindow(const WindowInfo& w) {
    std::string s = "window " + FormatHandle(w.hwnd) + " class=" + Quote(w.className) +
                    " caption=" + Quote(w.caption) + " visible=" + std::to_string(w.visible) +
                    " enabled=" + std::to_string(w.enabled) + " minimized=" + std::to_string(w.minimized) +
                    " topmost=" + std::to_string(w.topmost) + " foreground=" + std::to_string(w.foreground) +
                    " z=" + std::to_string(w.zorder) + " rect=" + Rect(w.rect);
    if (w.owner) s += " owner=" + FormatHandle(w.owner);
    if (!w.iconBig.empty()) s += " icon=" + Quote(w.iconBig);
    return s;
}

std::string FormatControl(const ControlInfo& c) {
    std::string s = "control " + std::to_string(c.id) + " " + FormatHandle(c.hwnd) + " kind=" + c.kind +
                    " class=" + Quote(c.className) + " text=" + Quote(c.text) +
                    " visible=" + std::to_string(c.visible) + " enabled=" + std::to_string(c.enabled);
    // Which fields appear depends on the kind strings from KindName.
    if (c.kind == "check" || c.kind == "radio") s += " checked=" + std::to_string(c.checked);
    if (c.isDefault) s += " default=1";
    if (c.focused) s += " focus=1";
    if (c.textColor) s += " color=" + Colour(*c.textColor);
    if (c.kind == "combo" || c.kind == "list" || c.kind == "tab") {
        s += " selection=" + std::to_string(c.selection) + " items=[";
        for (size_t i = 0; i < c.items.size(); ++i) s += (i ? "," : "") + Quote(c.items[i]);
        s += "]";
    }
    if (!c.image.empty()) s += " image=" + Quote(c.image);
    if (c.kind == "ownerdraw") s += " drawn=" + std::to_string(c.drawCount);
    if (c.kind == "scrollbar" || c.kind == "updown" || c.kind == "progress")
        s += " range=" + std::to_string(c.scrollMin) + "," + std::to_string(c.scrollMax) +
             " pos=" + std::to_string(c.scrollPos);
    s += " rect=" + Rect(c.rect);
    return s;
}

// A page not yet created prints as "none".
std::string FormatTab(const TabInfo& t) {
    return "tab " + std::to_string(t.index) + " title=" + Quote(t.title) +
           " page=" + (t.page ? FormatHandle(t.page) : std::string("none")) +
           " current=" + std::to_string(t.current);
}

std::string FormatTrayIcon(const TrayIconInfo& t) {
    char msg[16];
    // The callback message prints in hex, such as 0x401.
    std::snprintf(msg, sizeof msg, "0x%x", t.callbackMessage);
    return "tray " + std::to_string(t.id) + " owner=" + FormatHandle(t.owner) + " icon=" + Quote(t.icon) +
           " tip=" + Quote(t.tip) + " message=" + msg + " alive=" + std::to_string(t.ownerAlive);
}

} // namespace vmk::ui::driver

namespace vmk::ui::detail {

// Handles at most 10000 messages per call, so a handler that keeps posting cannot hold the caller
// forever.
bool PumpPending() {
    for (int n = 0; n < 10000; ++n) {
        MSG m{};
        const int r = Retrieve(&m, nullptr, 0, 0, false, true);
        // -2 ends this pass with true, meaning the program goes on.
        if (r == -2) return true;
        if (r == 0) {
            // The quit message is taken here, so it is posted again for the program's own message
            // loop to see; false tells RunFor to stop.
            PostQuitMessage(static_cast<int>(m.wParam)); // for the program's own loop
            return false;
        }
        HWND top = m.hwnd ? TopLevelOf(m.hwnd) : nullptr;
        auto tw = Get(top);
        // Messages under a dialog go through IsDialogMessageW first, so keys such as Tab, Enter
        // and Esc get dialog handling before normal dispatch.
        if (tw && tw->isDialog && IsDialogMessageW(top, &m)) continue;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return true;
}

} // namespace vmk::ui::detail
