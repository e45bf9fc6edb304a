// The notification area: Shell_NotifyIcon keeps the icons; the automation lists
// them and sends their owners the callback message of a mouse action.
#include <algorithm>
#include <map>

#include "ui/automation.h"
#include "ui/shellapi.h"
#include "ui/text.h"
#include "ui/ui_state.h"
#include "ui/wm_internal.h"
#include "win32/windows.h"

namespace vmk::ui::detail {

namespace {

// One icon as the shell keeps it.
struct TrayIcon {
    HWND owner = nullptr;
    UINT id = 0;
    UINT callback = 0;
    HICON icon = nullptr;
    std::string tip;
    DWORD state = 0;
    std::string info, infoTitle;
    UINT version = 0;
    // Creation order, used by ListTrayIcons because the map itself is ordered by owner handle and
    // id.
    uint64_t order = 0;
};

// The icons are keyed by (owner, id), so a window may have several icons, each with its own id.
struct TrayState {
    std::mutex mu;
    std::map<std::pair<HWND, UINT>, TrayIcon> icons;
    uint64_t next = 0;
};

TrayState& T() {
    static TrayState* t = [] {
        auto* s = new TrayState;
        OnReset([s] {
            std::lock_guard<std::mutex> lock(s->mu);
            s->icons.clear();
        });
        return s;
    }();
    return *t;
}

// The data of one call, in UTF-8, whatever its character set and version.
struct Request {
    HWND owner = nullptr;
    UINT id = 0, flags = 0, callback = 0;
    HICON icon = nullptr;
    std::string tip, info, infoTitle;
    DWORD state = 0, stateMask = 0;
    UINT version = 0;
};

// Reads at most max characters and stops at the first NUL, so a tip that fills its whole buffer is
// still read within bounds. ansi is not used: the character width alone selects the conversion.
template <typename Ch> std::string Bounded(const Ch* s, size_t max, bool ansi) {
    size_t n = 0;
    while (n < max && s[n]) ++n;
    if constexpr (sizeof(Ch) == 1) {
        (void)ansi;
        return AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(s), n));
    } else {
        return Utf16ToUtf8(std::u16string_view(s, n));
    }
}

// Fails on null data or a cbSize shorter than the first layout. The tip limit and the fields read
// after it follow from how far cbSize reaches.
template <typename Data> bool Decode(const Data* d, size_t v1Size, Request& r) {
    if (!d || d->cbSize < v1Size) return false;
    // With the W layout, cbSize equal to NOTIFYICONDATAW_V1_SIZE stops before dwState ends, so the
    // tip is limited to 64 characters.
    const bool v1 = d->cbSize < offsetof(Data, dwState) + sizeof(DWORD);
    r.owner = d->hWnd;
    r.id = d->uID;
    r.flags = d->uFlags;
    r.callback = d->uCallbackMessage;
    r.icon = d->hIcon;
    r.tip = Bounded(d->szTip, v1 ? 64 : 128, sizeof(d->szTip[0]) == 1);
    // State, balloon and version are read only when cbSize covers the whole layout up to
    // dwInfoFlags.
    if (d->cbSize >= offsetof(Data, dwInfoFlags) + sizeof(DWORD)) {
        r.state = d->dwState;
        r.stateMask = d->dwStateMask;
        r.info = Bounded(d->szInfo, 256, sizeof(d->szInfo[0]) == 1);
        r.infoTitle = Bounded(d->szInfoTitle, 64, sizeof(d->szInfoTitle[0]) == 1);
        r.version = d->uVersion;
    } else {
        // A short structure keeps only the first layout's flags, so Apply does not overwrite state
        // or balloon with fields that were never read.
        r.flags &= (NIF_MESSAGE | NIF_ICON | NIF_TIP);
    }
    return true;
}

void Apply(TrayIcon& icon, const Request& r) {
    if (r.flags & NIF_MESSAGE) icon.callback = r.callback;
    if (r.flags & NIF_ICON) icon.icon = r.icon;
    if (r.flags & NIF_TIP) icon.tip = r.tip;
    // Only the masked bits change. With mask NIS_HIDDEN and state NIS_HIDDEN the icon becomes
    // hidden and its other bits stay as they were.
    if (r.flags & NIF_STATE) icon.state = (icon.state & ~r.stateMask) | (r.state & r.stateMask);
    if (r.flags & NIF_INFO) {
        icon.info = r.info;
        icon.infoTitle = r.infoTitle;
    }
}

BOOL NotifyIcon(DWORD msg, const Request& r) {
    // An icon of a window that went away can still be deleted.
    if (msg != NIM_DELETE && !IsWindow(r.owner)) return FALSE;
    auto& t = T();
    std::lock_guard<std::mutex> lock(t.mu);
    const auto key = std::make_pair(r.owner, r.id);
    auto it = t.icons.find(key);
    switch (msg) {
    case NIM_ADD: {
        // Adding an existing (owner, id) fails and leaves the icon as it was.
        if (it != t.icons.end()) return FALSE;
        TrayIcon icon;
        icon.owner = r.owner;
        icon.id = r.id;
        icon.order = t.next++;
        Apply(icon, r);
        t.icons[key] = icon;
        return TRUE;
    }
    case NIM_MODIFY:
        if (it == t.icons.end()) return FALSE;
        Apply(it->second, r);
        return TRUE;
    case NIM_DELETE:
        if (it == t.icons.end()) return FALSE;
        t.icons.erase(it);
        return TRUE;
    case NIM_SETFOCUS:
        return it != t.icons.end() ? TRUE : FALSE;
    case NIM_SETVERSION:
        if (it == t.icons.end()) return FALSE;
        // The version is stored whatever uFlags says; it shares its field with uTimeout.
        it->second.version = r.version;
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

} // namespace vmk::ui::detail

namespace vmk::ui::driver {

// Copies the icons under the tray lock, sorts them into creation order, and checks each owner only
// after the lock is released, so IsWindow never runs with the tray lock held.
std::vector<TrayIconInfo> ListTrayIcons() {
    auto& t = detail::T();
    std::vector<std::pair<uint64_t, TrayIconInfo>> out;
    {
        std::lock_guard<std::mutex> lock(t.mu);
        for (const auto& [key, icon] : t.icons) {
            TrayIconInfo info;
            info.owner = icon.owner;
            info.id = icon.id;
            info.callbackMessage = icon.callback;
            // The icon is reported by its resource name, such as "#105" or "IDI_APPLICATION", or
            // as empty for a handle that was not loaded through the resource calls.
            info.icon = detail::ResourceName(icon.icon);
            info.tip = icon.tip;
            out.emplace_back(icon.order, info);
        }
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TrayIconInfo> result;
    for (auto& [order, info] : out) {
        info.ownerAlive = IsWindow(info.owner) != FALSE;
        result.push_back(std::move(info));
    }
    return result;
}

} // namespace vmk::ui::driver

extern "C" {

BOOL WINAPI Shell_NotifyIconW(DWORD dwMessage, PNOTIFYICONDATAW lpData) {
    vmk::ui::detail::Request r;
    // A null pointer or a cbSize below the first layout fails before any icon is touched.
    if (!vmk::ui::detail::Decode(lpData, NOTIFYICONDATAW_V1_SIZE, r)) return FALSE;
    return vmk::ui::detail::NotifyIcon(dwMessage, r);
}

BOOL WINAPI Shell_NotifyIconA(DWORD dwMessage, PNOTIFYICONDATAA lpData) {
    vmk::ui::detail::Request r;
    if (!vmk::ui::detail::Decode(lpData, NOTIFYICONDATAA_V1_SIZE, r)) return FALSE;
    return vmk::ui::detail::NotifyIcon(dwMessage, r);
}

} // extern "C"
