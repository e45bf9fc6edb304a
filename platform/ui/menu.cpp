// Menus: popup and menu-bar handles with their items, menu templates, the
// system menu, and TrackPopupMenu, which answers at once from the choice the
// automation has armed (vmk-ui menu ITEM) or the in-process responder, else dismisses.
#include <algorithm>
#include <map>

#include "ui/automation.h"
#include "ui/resource.h"
#include "ui/text.h"
#include "ui/ui_state.h"
#include "ui/wm_internal.h"
#include "win32/windows.h"

namespace vmk::ui::detail {

namespace {

// For a popup item, sub is the submenu handle and id holds the same handle value. text stays empty
// for separators, bitmaps and owner-drawn items.
struct MenuItem {
    UINT flags = 0;
    UINT_PTR id = 0;
    HMENU sub = nullptr;
    std::string text;
};

// defaultItem is an index into items, or -1. Only SetMenuDefaultItem changes it.
struct Menu {
    bool popup = false;
    std::vector<MenuItem> items;
    int defaultItem = -1;
};

// Every field is guarded by mu. next issues handles. armed is a one-shot choice taken by the next
// TrackPopupMenu. responder is the fallback when nothing is armed. shown logs every TrackPopupMenu
// call.
struct MenuState {
    std::mutex mu;
    std::map<HMENU, Menu> menus;
    uintptr_t next = 0x200000;
    std::optional<std::string> armed;
    driver::MenuResponder responder;
    std::vector<driver::MenuShown> shown;
};

// Allocated on first use and never deleted. The reset hook clears menus, the armed choice, the
// responder and the log, but leaves next alone, so handles issued after a reset do not repeat
// earlier ones.
MenuState& M() {
    static MenuState* m = [] {
        auto* s = new MenuState;
        OnReset([s] {
            std::lock_guard<std::mutex> lock(s->mu);
            s->menus.clear();
            s->armed.reset();
            s->responder = nullptr;
            s->shown.clear();
        });
        return s;
    }();
    return *m;
}

// Handles are counter values that step by 4, each with an empty item list.
HMENU NewMenu(bool popup) {
    auto& m = M();
    std::lock_guard<std::mutex> lock(m.mu);
    HMENU h = reinterpret_cast<HMENU>(m.next);
    m.next += 4;
    m.menus[h].popup = popup;
    return h;
}

// W() and M() locks held by the callers as needed; M().mu held here.
Menu* Find(HMENU h) {
    auto it = M().menus.find(h);
    return it == M().menus.end() ? nullptr : &it->second;
}

// The item by position or by command id (searching submenus for ids).
MenuItem* Locate(HMENU h, UINT pos, UINT flags, Menu** owner = nullptr, size_t* index = nullptr,
                 int depth = 0) {
    Menu* menu = Find(h);
    if (!menu || depth > 16) return nullptr;
    if (flags & MF_BYPOSITION) {
        if (pos >= menu->items.size()) return nullptr;
        if (owner) *owner = menu;
        if (index) *index = pos;
        return &menu->items[pos];
    }
    for (size_t i = 0; i < menu->items.size(); ++i) {
        auto& it = menu->items[i];
        if (!(it.flags & MF_POPUP) && it.id == pos) {
            if (owner) *owner = menu;
            if (index) *index = i;
            return &it;
        }
        if (it.flags & MF_POPUP)
            if (MenuItem* found = Locate(it.sub, pos, flags, owner, index, depth + 1)) return found;
    }
    return nullptr;
}

// The operation flags are stripped and state flags such as MF_CHECKED or MF_GRAYED are kept. For
// MF_POPUP, id is the submenu handle.
MenuItem MakeItem(UINT flags, UINT_PTR id, std::string text) {
    MenuItem item;
    item.flags = flags & ~(MF_BYPOSITION | MF_APPEND | MF_CHANGE | MF_DELETE | MF_REMOVE);
    if (flags & MF_POPUP) {
        item.sub = reinterpret_cast<HMENU>(id);
        item.id = id;
    } else {
        item.id = id;
    }
    if (!(flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW))) item.text = std::move(text);
    return item;
}

// Requires the lock. Popup items report id 0 and carry their children. grayed is set for either
// MF_GRAYED or MF_DISABLED. Depth is capped at 16.
std::vector<driver::MenuItemInfo> Snapshot(HMENU h, int depth = 0) {
    std::vector<driver::MenuItemInfo> out;
    Menu* menu = Find(h);
    if (!menu || depth > 16) return out;
    for (const auto& it : menu->items) {
        driver::MenuItemInfo info;
        info.id = (it.flags & MF_POPUP) ? 0 : static_cast<UINT>(it.id);
        info.text = it.text;
        info.separator = it.flags & MF_SEPARATOR;
        info.grayed = it.flags & (MF_GRAYED | MF_DISABLED);
        info.checked = it.flags & MF_CHECKED;
        info.popup = it.flags & MF_POPUP;
        if (info.popup) info.items = Snapshot(it.sub, depth + 1);
        out.push_back(std::move(info));
    }
    return out;
}

// An all-digit want under 7 digits matches by id, so "42" picks item 42. Otherwise an exact match
// on the text or on the accelerator-stripped text wins, and failing that the first
// case-insensitive stripped match. A submenu is searched at its position and any match there is
// returned at once, so a loose match in an earlier submenu beats an exact match later.
const driver::MenuItemInfo* Match(const std::vector<driver::MenuItemInfo>& items, const std::string& want) {
    const bool numeric =
        !want.empty() && std::all_of(want.begin(), want.end(), [](char c) { return c >= '0' && c <= '9'; });
    auto lower = [](std::string s) {
        for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    const driver::MenuItemInfo* loose = nullptr;
    for (const auto& it : items) {
        if (it.popup) {
            if (auto* sub = Match(it.items, want)) return sub;
            continue;
        }
        if (it.separator) continue;
        if (numeric && want.size() < 7 && it.id == static_cast<UINT>(std::stoul(want))) return &it;
        const std::string plain = StripAccelerators(it.text);
        if (it.text == want || plain == want) return &it;
        if (!loose && lower(plain) == lower(StripAccelerators(want))) loose = &it;
    }
    return loose;
}

// Submenus are built before their parent item is appended. The lock is taken per item because
// NewMenu and the recursive Build lock the same non-recursive mutex themselves. LoadMenu's top
// level is a bar; nested menus are popups.
HMENU Build(const std::vector<MenuItemTemplate>& items, bool popup) {
    HMENU h = NewMenu(popup);
    for (const auto& t : items) {
        if (!t.popup.empty()) {
            HMENU sub = Build(t.popup, true);
            std::lock_guard<std::mutex> lock(M().mu);
            Find(h)->items.push_back(MakeItem(t.flags | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), t.text));
        } else {
            std::lock_guard<std::mutex> lock(M().mu);
            Find(h)->items.push_back(MakeItem(t.flags, t.id, t.text));
        }
    }
    return h;
}

// Submenu handles are collected and the entry erased under the lock. Recursion happens after the
// lock is released, since each level locks again. An unknown handle is a no-op, and depth is
// capped at 16.
void Destroy(HMENU h, int depth = 0) {
    std::vector<HMENU> subs;
    {
        std::lock_guard<std::mutex> lock(M().mu);
        Menu* menu = Find(h);
        if (!menu) return;
        for (auto& it : menu->items)
            if (it.flags & MF_POPUP) subs.push_back(it.sub);
        M().menus.erase(h);
    }
    if (depth < 16)
        for (HMENU s : subs) Destroy(s, depth + 1);
}

// Appends, or inserts by position past the end, push the item onto this menu. By command, the item
// goes before the located item, inside whichever submenu holds it.
BOOL Insert(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR id, std::string text, bool append) {
    auto& m = M();
    std::lock_guard<std::mutex> lock(m.mu);
    Menu* menu = Find(hMenu);
    if (!menu) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    MenuItem item = MakeItem(uFlags, id, std::move(text));
    if (append || ((uFlags & MF_BYPOSITION) && uPosition >= menu->items.size())) {
        menu->items.push_back(item);
        return TRUE;
    }
    Menu* owner = nullptr;
    size_t index = 0;
    if (!Locate(hMenu, uPosition, uFlags, &owner, &index)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    owner->items.insert(owner->items.begin() + static_cast<std::ptrdiff_t>(index), item);
    return TRUE;
}

// The error tells an unknown handle apart from a missing item. The detached submenu is destroyed
// only after the lock is released.
BOOL Remove(HMENU hMenu, UINT uPosition, UINT uFlags, bool destroySub) {
    HMENU sub = nullptr;
    {
        std::lock_guard<std::mutex> lock(M().mu);
        Menu* owner = nullptr;
        size_t index = 0;
        MenuItem* it = Locate(hMenu, uPosition, uFlags, &owner, &index);
        if (!it) {
            SetLastError(Find(hMenu) ? ERROR_INVALID_PARAMETER : ERROR_INVALID_MENU_HANDLE);
            return FALSE;
        }
        if (it->flags & MF_POPUP) sub = it->sub;
        owner->items.erase(owner->items.begin() + static_cast<std::ptrdiff_t>(index));
    }
    if (destroySub && sub) Destroy(sub);
    return TRUE;
}

} // namespace

} // namespace vmk::ui::detail

namespace vmk::ui::driver {

// An empty item clears the armed choice. A new choice replaces any earlier one.
void ArmMenuChoice(std::string item) {
    auto& m = detail::M();
    std::lock_guard<std::mutex> lock(m.mu);
    if (item.empty())
        m.armed.reset();
    else
        m.armed = std::move(item);
}

void SetMenuResponder(MenuResponder responder) {
    auto& m = detail::M();
    std::lock_guard<std::mutex> lock(m.mu);
    m.responder = std::move(responder);
}

// Returns a copy, so callers can read it without holding the lock.
std::vector<MenuShown> MenusShown() {
    auto& m = detail::M();
    std::lock_guard<std::mutex> lock(m.mu);
    return m.shown;
}

// An unknown handle gives an empty list.
std::vector<MenuItemInfo> ReadMenu(HMENU menu) {
    auto& m = detail::M();
    std::lock_guard<std::mutex> lock(m.mu);
    return detail::Snapshot(menu);
}

} // namespace vmk::ui::driver

using namespace vmk::ui::detail;
using vmk::ui::FromA;
using vmk::ui::FromW;

extern "C" {

HMENU WINAPI CreateMenu() {
    return NewMenu(false);
}
HMENU WINAPI CreatePopupMenu() {
    return NewMenu(true);
}

// Existence is checked first so that an unknown handle reports an error. Destroy then takes the
// lock again itself.
BOOL WINAPI DestroyMenu(HMENU hMenu) {
    {
        std::lock_guard<std::mutex> lock(M().mu);
        if (!Find(hMenu)) {
            SetLastError(ERROR_INVALID_MENU_HANDLE);
            return FALSE;
        }
    }
    Destroy(hMenu);
    return TRUE;
}

BOOL WINAPI IsMenu(HMENU hMenu) {
    std::lock_guard<std::mutex> lock(M().mu);
    return Find(hMenu) ? TRUE : FALSE;
}

// lpNewItem is read only for string items.
BOOL WINAPI AppendMenuW(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem) {
    const bool str = !(uFlags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW));
    return Insert(hMenu, 0, uFlags, uIDNewItem, str ? FromW(lpNewItem) : std::string(), true);
}

BOOL WINAPI AppendMenuA(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem) {
    const bool str = !(uFlags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW));
    return Insert(hMenu, 0, uFlags, uIDNewItem, str ? FromA(lpNewItem) : std::string(), true);
}

BOOL WINAPI InsertMenuW(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem) {
    const bool str = !(uFlags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW));
    // Position 0xFFFFFFFF with MF_BYPOSITION appends, as does any position at or past the item
    // count.
    return Insert(hMenu, uPosition, uFlags, uIDNewItem, str ? FromW(lpNewItem) : std::string(),
                  (uFlags & MF_BYPOSITION) && uPosition == 0xFFFFFFFFu);
}

BOOL WINAPI InsertMenuA(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem) {
    const bool str = !(uFlags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW));
    return Insert(hMenu, uPosition, uFlags, uIDNewItem, str ? FromA(lpNewItem) : std::string(),
                  (uFlags & MF_BYPOSITION) && uPosition == 0xFFFFFFFFu);
}

BOOL WINAPI DeleteMenu(HMENU hMenu, UINT uPosition, UINT uFlags) {
    return Remove(hMenu, uPosition, uFlags, true);
}
BOOL WINAPI RemoveMenu(HMENU hMenu, UINT uPosition, UINT uFlags) {
    return Remove(hMenu, uPosition, uFlags, false);
}

int WINAPI GetMenuItemCount(HMENU hMenu) {
    std::lock_guard<std::mutex> lock(M().mu);
    Menu* m = Find(hMenu);
    if (!m) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return -1;
    }
    return static_cast<int>(m->items.size());
}

// Popup items and out-of-range positions both give 0xFFFFFFFF.
UINT WINAPI GetMenuItemID(HMENU hMenu, int nPos) {
    std::lock_guard<std::mutex> lock(M().mu);
    Menu* m = Find(hMenu);
    if (!m || nPos < 0 || static_cast<size_t>(nPos) >= m->items.size()) return 0xFFFFFFFFu;
    const auto& it = m->items[static_cast<size_t>(nPos)];
    return (it.flags & MF_POPUP) ? 0xFFFFFFFFu : static_cast<UINT>(it.id);
}

HMENU WINAPI GetSubMenu(HMENU hMenu, int nPos) {
    std::lock_guard<std::mutex> lock(M().mu);
    Menu* m = Find(hMenu);
    if (!m || nPos < 0 || static_cast<size_t>(nPos) >= m->items.size()) return nullptr;
    const auto& it = m->items[static_cast<size_t>(nPos)];
    return (it.flags & MF_POPUP) ? it.sub : nullptr;
}

// A null buffer returns the needed length in UTF-16 units without copying. The ANSI variant counts
// ANSI bytes.
int WINAPI GetMenuStringW(HMENU hMenu, UINT uIDItem, LPWSTR lpString, int cchMax, UINT flags) {
    std::lock_guard<std::mutex> lock(M().mu);
    MenuItem* it = Locate(hMenu, uIDItem, flags);
    if (!it) return 0;
    if (!lpString) return static_cast<int>(vmk::ui::Utf8ToUtf16(it->text).size());
    return vmk::ui::CopyOutW(it->text, lpString, cchMax);
}

int WINAPI GetMenuStringA(HMENU hMenu, UINT uIDItem, LPSTR lpString, int cchMax, UINT flags) {
    std::lock_guard<std::mutex> lock(M().mu);
    MenuItem* it = Locate(hMenu, uIDItem, flags);
    if (!it) return 0;
    if (!lpString) return static_cast<int>(vmk::ui::Utf8ToAnsi(it->text).size());
    return vmk::ui::CopyOutA(it->text, lpString, cchMax);
}

// uCheck serves both as lookup flags (MF_BYPOSITION) and as the new state. The result is the
// previous MF_CHECKED bit, or 0xFFFFFFFF when the item is missing.
DWORD WINAPI CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck) {
    std::lock_guard<std::mutex> lock(M().mu);
    MenuItem* it = Locate(hMenu, uIDCheckItem, uCheck);
    if (!it) return 0xFFFFFFFFu;
    const DWORD old = it->flags & MF_CHECKED;
    it->flags = (it->flags & ~MF_CHECKED) | (uCheck & MF_CHECKED);
    return old;
}

// Returns the previous gray and disable bits, or -1 when the item is missing.
BOOL WINAPI EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable) {
    std::lock_guard<std::mutex> lock(M().mu);
    MenuItem* it = Locate(hMenu, uIDEnableItem, uEnable);
    if (!it) return -1;
    const BOOL old = static_cast<BOOL>(it->flags & (MF_GRAYED | MF_DISABLED));
    it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (uEnable & (MF_GRAYED | MF_DISABLED));
    return old;
}

// 0xFFFFFFFF clears the default. An item found only inside a submenu is rejected because it must
// belong to this menu directly.
BOOL WINAPI SetMenuDefaultItem(HMENU hMenu, UINT uItem, UINT fByPos) {
    std::lock_guard<std::mutex> lock(M().mu);
    Menu* m = Find(hMenu);
    if (!m) return FALSE;
    if (uItem == 0xFFFFFFFFu) {
        m->defaultItem = -1;
        return TRUE;
    }
    Menu* owner = nullptr;
    size_t index = 0;
    if (!Locate(hMenu, uItem, fByPos ? MF_BYPOSITION : MF_BYCOMMAND, &owner, &index) || owner != m)
        return FALSE;
    m->defaultItem = static_cast<int>(index);
    return TRUE;
}

// Only integer resource ids are accepted; any string name fails.
HMENU WINAPI LoadMenuW(HINSTANCE hInstance, LPCWSTR lpMenuName) {
    if (!IS_INTRESOURCE(lpMenuName) || !lpMenuName) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    const auto t =
        vmk::ui::FindMenuTemplate(hInstance, static_cast<int>(reinterpret_cast<uintptr_t>(lpMenuName)));
    if (!t) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return Build(t->items, false);
}

// Because only integer ids are accepted, the ANSI name needs no conversion.
HMENU WINAPI LoadMenuA(HINSTANCE hInstance, LPCSTR lpMenuName) {
    return LoadMenuW(hInstance, reinterpret_cast<LPCWSTR>(lpMenuName));
}

// Built lazily with the standard entries on first use. bRevert destroys it and returns null, and
// the next call builds it afresh.
HMENU WINAPI GetSystemMenu(HWND hWnd, BOOL bRevert) {
    auto w = GetOrFail(hWnd);
    if (!w) return nullptr;
    if (bRevert) {
        if (w->sysMenu) Destroy(w->sysMenu);
        w->sysMenu = nullptr;
        return nullptr;
    }
    if (!w->sysMenu) {
        w->sysMenu = NewMenu(true);
        AppendMenuA(w->sysMenu, MF_STRING, SC_RESTORE, "&Restore");
        AppendMenuA(w->sysMenu, MF_STRING, SC_MOVE, "&Move");
        AppendMenuA(w->sysMenu, MF_STRING, SC_SIZE, "&Size");
        AppendMenuA(w->sysMenu, MF_STRING, SC_MINIMIZE, "Mi&nimize");
        AppendMenuA(w->sysMenu, MF_STRING, SC_MAXIMIZE, "Ma&ximize");
        AppendMenuA(w->sysMenu, MF_SEPARATOR, 0, nullptr);
        AppendMenuA(w->sysMenu, MF_STRING, SC_CLOSE, "&Close\tAlt+F4");
    }
    return w->sysMenu;
}

// Shows nothing and answers at once. WM_INITMENUPOPUP is sent first so the owner can update items
// before the snapshot. An armed choice wins, and the responder is asked only when nothing is
// armed. The responder is copied under the lock and called outside it, so it may call menu
// functions.
BOOL WINAPI TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int, HWND hWnd, const RECT*) {
    if (!GetOrFail(hWnd)) return FALSE;
    {
        std::lock_guard<std::mutex> lock(M().mu);
        if (!Find(hMenu)) {
            SetLastError(ERROR_INVALID_MENU_HANDLE);
            return FALSE;
        }
    }
    if (!(uFlags & TPM_NONOTIFY)) SendMessageW(hWnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(hMenu), 0);
    vmk::ui::driver::MenuShown shown;
    vmk::ui::driver::MenuResponder responder;
    {
        auto& m = M();
        std::lock_guard<std::mutex> lock(m.mu);
        shown.owner = hWnd;
        shown.x = x;
        shown.y = y;
        shown.items = Snapshot(hMenu);
        if (m.armed) {
            shown.asked = *m.armed;
            m.armed.reset();
        }
        responder = m.responder;
    }
    const vmk::ui::driver::MenuItemInfo* pick = nullptr;
    if (shown.asked) {
        pick = Match(shown.items, *shown.asked);
    } else if (responder) {
        if (auto id = responder(shown.items)) pick = Match(shown.items, std::to_string(*id));
    }
    // A grayed or unmatched pick leaves no choice, but the call is still logged.
    if (pick && !pick->grayed) shown.chosen = pick->id;
    {
        std::lock_guard<std::mutex> lock(M().mu);
        M().shown.push_back(shown);
    }
    // With TPM_RETURNCMD the chosen id, or 0, is returned. Otherwise the choice is posted as
    // WM_COMMAND, and TRUE is returned even when nothing was chosen.
    if (uFlags & TPM_RETURNCMD) return shown.chosen ? static_cast<BOOL>(*shown.chosen) : 0;
    if (shown.chosen) PostMessageW(hWnd, WM_COMMAND, MAKEWPARAM(*shown.chosen, 0), 0);
    return TRUE;
}

} // extern "C"
