// Where windows are and how they show: position and size, show states
// (hidden, minimised, maximised), z-order, activation, keyboard focus and the cursor.
#include <algorithm>

#include "ui/wm_internal.h"
#include "win32/windows.h"

namespace vmk::ui::detail {

namespace {

// Every minimised window reports this same 160x28 rectangle far off screen.
constexpr RECT kIconicRect{-32000, -32000, -32000 + 160, -32000 + 28};

// The client origin in screen coordinates is the window's position plus its frame, with a child's
// rectangle taken relative to its parent's client area. For example, a captioned top-level window
// at (100, 100) gives (103, 126), and a borderless child of it at (10, 20) gives (113, 146).
POINT ClientOrigin(const WindowPtr& w) {
    POINT p{w->rect.left + w->frame.left, w->rect.top + w->frame.top};
    if (w->minimized) p = POINT{kIconicRect.left, kIconicRect.top};
    if (w->style & WS_CHILD) {
        if (auto parent = Get(w->parent)) {
            const POINT o = ClientOrigin(parent);
            p.x += o.x;
            p.y += o.y;
        }
    }
    return p;
}

// Makes h both active and foreground and moves it to the front of its band. The caller must not
// hold wm.mu.
void Activate(HWND h) {
    auto& wm = W();
    std::lock_guard<std::mutex> lock(wm.mu);
    wm.active = h;
    wm.foreground = h;
    ZPlace(h, HWND_TOP);
}

void SendSize(HWND h, WPARAM kind) {
    auto w = Get(h);
    if (!w) return;
    RECT rc{};
    GetClientRect(h, &rc);
    // MAKELPARAM keeps only the low 16 bits of each client dimension.
    Deliver(h, WM_SIZE, kind, MAKELPARAM(rc.right, rc.bottom), false);
}

void Restore(HWND h) {
    auto w = Get(h);
    if (!w) return;
    // A window that is neither minimised nor maximised is left alone and gets no WM_SIZE.
    if (w->minimized || w->maximized) {
        w->minimized = w->maximized = false;
        w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
        w->rect = w->restoreRect;
        SendSize(h, SIZE_RESTORED);
    }
}

void Minimize(HWND h) {
    auto w = Get(h);
    if (!w || w->minimized) return;
    // If the window is maximised, the rectangle saved before maximising is kept, so restoring
    // returns to the normal size rather than the full screen.
    if (!w->maximized) w->restoreRect = w->rect;
    w->maximized = false;
    w->minimized = true;
    w->style = (w->style & ~WS_MAXIMIZE) | WS_MINIMIZE;
    Deliver(h, WM_SIZE, SIZE_MINIMIZED, 0, false);
    auto& wm = W();
    std::lock_guard<std::mutex> lock(wm.mu);
    // Minimising drops activation and foreground but leaves keyboard focus as it was.
    if (wm.active == h) wm.active = nullptr;
    if (wm.foreground == h) wm.foreground = nullptr;
}

} // namespace

// The caller must hold wm.mu, and child windows are ignored. Topmost windows form a front band.
// HWND_TOPMOST sets the flag, and HWND_NOTOPMOST or HWND_BOTTOM clears it. For example, with [T1
// (topmost), A, B], placing a non-topmost C at HWND_TOP gives [T1, C, A, B].
void ZPlace(HWND h, HWND after) {
    auto& wm = W();
    auto it = wm.windows.find(h);
    if (it == wm.windows.end() || (it->second->style & WS_CHILD)) return;
    auto& w = *it->second;
    std::erase(wm.zorder, h);
    if (after == HWND_TOPMOST) w.exStyle |= WS_EX_TOPMOST;
    if (after == HWND_NOTOPMOST || after == HWND_BOTTOM) w.exStyle &= ~WS_EX_TOPMOST;
    const bool topmost = w.exStyle & WS_EX_TOPMOST;
    auto isTopmost = [&](HWND x) {
        auto i = wm.windows.find(x);
        return i != wm.windows.end() && (i->second->exStyle & WS_EX_TOPMOST);
    };
    if (after == HWND_BOTTOM) {
        wm.zorder.push_back(h);
        return;
    }
    if (after != HWND_TOP && after != HWND_TOPMOST && after != HWND_NOTOPMOST) {
        auto pos = std::find(wm.zorder.begin(), wm.zorder.end(), after);
        // h is placed directly behind the named window only when both are in the same band.
        // Otherwise h goes to the front of its own band.
        if (pos != wm.zorder.end() && isTopmost(after) == topmost) {
            wm.zorder.insert(pos + 1, h);
            return;
        }
    }
    // The front of its band: topmost windows stay ahead of all others.
    auto pos = wm.zorder.begin();
    if (!topmost)
        while (pos != wm.zorder.end() && isTopmost(*pos)) ++pos;
    wm.zorder.insert(pos, h);
}

void Hide(HWND h) {
    auto w = Get(h);
    // Hiding a window that is already hidden sends nothing.
    if (!w || !(w->style & WS_VISIBLE)) return;
    w->style &= ~WS_VISIBLE;
    Deliver(h, WM_SHOWWINDOW, FALSE, 0, false);
    auto& wm = W();
    std::lock_guard<std::mutex> lock(wm.mu);
    if (wm.active == h) wm.active = nullptr;
    if (wm.foreground == h) wm.foreground = nullptr;
    // Focus is cleared when it is on h or on one of h's direct children; a deeper descendant keeps
    // it.
    if (wm.focus == h || (wm.focus && wm.windows.count(wm.focus) && wm.windows[wm.focus]->parent == h))
        wm.focus = nullptr;
}

void Show(HWND h) {
    auto w = Get(h);
    if (!w || (w->style & WS_VISIBLE)) return;
    w->style |= WS_VISIBLE;
    Deliver(h, WM_SHOWWINDOW, TRUE, 0, false);
    MarkDirty(h);
}

} // namespace vmk::ui::detail

using namespace vmk::ui::detail;

extern "C" {

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
    auto w = GetOrFail(hWnd);
    if (!w) return FALSE;
    // The return value is the visibility before the call, also when the command is unknown.
    const BOOL wasVisible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
    const bool top = !(w->style & WS_CHILD);
    switch (nCmdShow) {
    case SW_HIDE:
        Hide(hWnd);
        break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
        // Restore runs before Show, so WM_SIZE comes before WM_SHOWWINDOW.
        Restore(hWnd);
        Show(hWnd);
        if (top) Activate(hWnd);
        break;
    case SW_SHOWNOACTIVATE:
        Restore(hWnd);
        Show(hWnd);
        break;
    case SW_SHOW:
        Show(hWnd);
        // SW_SHOW on a minimised window shows it without activating it.
        if (top && !w->minimized) Activate(hWnd);
        break;
    case SW_SHOWNA:
        Show(hWnd);
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE:
        Show(hWnd);
        // For a child, minimise commands only show it.
        if (top) Minimize(hWnd);
        break;
    case SW_SHOWMAXIMIZED:
        Show(hWnd);
        // A maximised window fills the screen above the taskbar. The size applies to the whole
        // window rectangle, so the client area is smaller by the frame.
        if (top && !w->maximized) {
            if (!w->minimized) w->restoreRect = w->rect;
            w->minimized = false;
            w->maximized = true;
            w->style = (w->style & ~WS_MINIMIZE) | WS_MAXIMIZE;
            const auto& s = W().screen;
            w->rect = RECT{0, 0, s.cx, s.cy - s.taskbar};
            SendSize(hWnd, SIZE_MAXIMIZED);
            Activate(hWnd);
        }
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return wasVisible;
    }
    MarkDirty(hWnd);
    return wasVisible;
}

BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable) {
    auto w = GetOrFail(hWnd);
    if (!w) return FALSE;
    const BOOL wasDisabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
    // The style changes only when it differs from the requested state; repeated calls send no
    // WM_ENABLE. The result is the previous disabled state.
    if (static_cast<bool>(bEnable) == static_cast<bool>(wasDisabled)) {
        if (bEnable)
            w->style &= ~WS_DISABLED;
        else
            w->style |= WS_DISABLED;
        Deliver(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0, false);
        MarkDirty(hWnd);
    }
    return wasDisabled;
}

BOOL WINAPI IsWindowVisible(HWND hWnd) {
    if (hWnd == kDesktop) return TRUE;
    // Every window up to the top-level ancestor must carry WS_VISIBLE. A chain deeper than 64
    // counts as not visible.
    for (int depth = 0; depth < 64; ++depth) {
        auto w = Get(hWnd);
        if (!w || !(w->style & WS_VISIBLE)) return FALSE;
        if (!(w->style & WS_CHILD)) return TRUE;
        hWnd = w->parent;
    }
    return FALSE;
}

BOOL WINAPI IsWindowEnabled(HWND hWnd) {
    auto w = Get(hWnd);
    return (w && !(w->style & WS_DISABLED)) ? TRUE : FALSE;
}

BOOL WINAPI IsIconic(HWND hWnd) {
    auto w = Get(hWnd);
    return (w && w->minimized) ? TRUE : FALSE;
}

BOOL WINAPI IsZoomed(HWND hWnd) {
    auto w = Get(hWnd);
    return (w && w->maximized) ? TRUE : FALSE;
}

BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
    auto w = GetOrFail(hWnd);
    if (!w) return FALSE;
    // A minimised window moves and resizes its saved normal rectangle, not the iconic one.
    RECT& target = w->minimized ? w->restoreRect : w->rect;
    const RECT before = target;
    if (!(uFlags & SWP_NOMOVE)) {
        // A move keeps the old size, and a resize keeps the left and top edges. A negative size
        // becomes zero.
        const LONG width = target.right - target.left, height = target.bottom - target.top;
        target = RECT{X, Y, X + width, Y + height};
    }
    if (!(uFlags & SWP_NOSIZE))
        target.right = target.left + std::max(cx, 0), target.bottom = target.top + std::max(cy, 0);
    const bool top = !(w->style & WS_CHILD);
    if (!(uFlags & SWP_NOZORDER) && top) {
        std::lock_guard<std::mutex> lock(W().mu);
        ZPlace(hWnd, hWndInsertAfter);
    }
    if (uFlags & SWP_SHOWWINDOW) Show(hWnd);
    if (uFlags & SWP_HIDEWINDOW) Hide(hWnd);
    // Activation sets only the active window; it does not change the foreground window or the
    // z-order.
    if (top && !(uFlags & SWP_NOACTIVATE) && (w->style & WS_VISIBLE) && !w->minimized) {
        std::lock_guard<std::mutex> lock(W().mu);
        W().active = hWnd;
    }
    WINDOWPOS wp{hWnd,
                 hWndInsertAfter,
                 target.left,
                 target.top,
                 target.right - target.left,
                 target.bottom - target.top,
                 uFlags};
    // WM_WINDOWPOSCHANGED is sent on every call. WM_MOVE and WM_SIZE are sent only for an actual
    // change, and never while minimised. For example, (0,0,200,100) moved to 50,60 with SWP_NOSIZE
    // becomes (50,60,250,160) and gets WM_MOVE only.
    Deliver(hWnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp), false);
    if (!w->minimized) {
        if (before.left != target.left || before.top != target.top)
            Deliver(hWnd, WM_MOVE, 0, MAKELPARAM(target.left + w->frame.left, target.top + w->frame.top),
                    false);
        if (before.right - before.left != target.right - target.left ||
            before.bottom - before.top != target.bottom - target.top)
            SendSize(hWnd, w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED);
    }
    if (!(uFlags & SWP_NOREDRAW)) MarkDirty(hWnd);
    return TRUE;
}

BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
    // MoveWindow never changes the z-order or activation. bRepaint FALSE skips the redraw request.
    return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight,
                        SWP_NOZORDER | SWP_NOACTIVATE | (bRepaint ? 0 : SWP_NOREDRAW));
}

BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect) {
    if (!lpRect) return FALSE;
    if (hWnd == kDesktop) {
        *lpRect = RECT{0, 0, W().screen.cx, W().screen.cy};
        return TRUE;
    }
    auto w = GetOrFail(hWnd);
    if (!w) return FALSE;
    if (w->minimized) {
        *lpRect = kIconicRect;
        return TRUE;
    }
    RECT r = w->rect;
    // A child's rectangle is relative to its parent's client area, so the parent's client origin
    // converts it to screen coordinates.
    if ((w->style & WS_CHILD) && w->parent) {
        if (auto p = Get(w->parent)) {
            const POINT o = ClientOrigin(p);
            r.left += o.x;
            r.right += o.x;
            r.top += o.y;
            r.bottom += o.y;
        }
    }
    *lpRect = r;
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
    if (!lpRect) return FALSE;
    if (hWnd == kDesktop) {
        *lpRect = RECT{0, 0, W().screen.cx, W().screen.cy};
        return TRUE;
    }
    auto w = GetOrFail(hWnd);
    if (!w) return FALSE;
    if (w->minimized) {
        *lpRect = RECT{0, 0, 0, 0};
        return TRUE;
    }
    // The frame is subtracted and the result clamped at zero. Under a caption frame, a 20x20
    // window has a 14x0 client area.
    const LONG cx = w->rect.right - w->rect.left - w->frame.left - w->frame.right;
    const LONG cy = w->rect.bottom - w->rect.top - w->frame.top - w->frame.bottom;
    *lpRect = RECT{0, 0, std::max<LONG>(cx, 0), std::max<LONG>(cy, 0)};
    return TRUE;
}

BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
    if (!lpPoint) return FALSE;
    // Desktop client and screen coordinates are the same, so the point is left unchanged.
    if (hWnd == kDesktop) return TRUE;
    auto w = GetOrFail(hWnd);
    if (!w) return FALSE;
    const POINT o = ClientOrigin(w);
    lpPoint->x += o.x;
    lpPoint->y += o.y;
    return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
    if (!lpPoint) return FALSE;
    if (hWnd == kDesktop) return TRUE;
    auto w = GetOrFail(hWnd);
    if (!w) return FALSE;
    const POINT o = ClientOrigin(w);
    lpPoint->x -= o.x;
    lpPoint->y -= o.y;
    return TRUE;
}

BOOL WINAPI BringWindowToTop(HWND hWnd) {
    auto w = GetOrFail(hWnd);
    if (!w) return FALSE;
    std::lock_guard<std::mutex> lock(W().mu);
    // Only the z-order changes, and for a child its top-level ancestor is raised. Nothing is
    // activated.
    ZPlace(TopLevelOf(hWnd), HWND_TOP);
    return TRUE;
}

BOOL WINAPI SetForegroundWindow(HWND hWnd) {
    auto w = GetOrFail(hWnd);
    if (!w) return FALSE;
    // A child's top-level ancestor is activated.
    Activate(TopLevelOf(hWnd));
    return TRUE;
}

HWND WINAPI GetForegroundWindow() {
    std::lock_guard<std::mutex> lock(W().mu);
    return W().foreground;
}

HWND WINAPI SetActiveWindow(HWND hWnd) {
    auto& wm = W();
    std::lock_guard<std::mutex> lock(wm.mu);
    HWND old = wm.active;
    // An unknown handle leaves the active window unchanged but still returns the old one. No
    // messages are sent.
    if (wm.windows.count(hWnd)) wm.active = hWnd;
    return old;
}

HWND WINAPI GetActiveWindow() {
    std::lock_guard<std::mutex> lock(W().mu);
    return W().active;
}

HWND WINAPI SetFocus(HWND hWnd) {
    auto& wm = W();
    HWND old;
    {
        std::lock_guard<std::mutex> lock(wm.mu);
        old = wm.focus;
        // Null clears focus. An unknown handle gives null and changes nothing.
        if (hWnd && !wm.windows.count(hWnd)) return nullptr;
        wm.focus = hWnd;
    }
    // Refocusing the same window sends nothing. Otherwise WM_KILLFOCUS reaches the old window
    // before WM_SETFOCUS reaches the new one, both sent after the lock is released.
    if (old == hWnd) return old;
    if (old && Get(old)) Deliver(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hWnd), 0, false);
    if (hWnd) Deliver(hWnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0, false);
    return old;
}

HWND WINAPI GetFocus() {
    std::lock_guard<std::mutex> lock(W().mu);
    return W().focus;
}

BOOL WINAPI GetCursorPos(LPPOINT lpPoint) {
    if (!lpPoint) return FALSE;
    std::lock_guard<std::mutex> lock(W().mu);
    *lpPoint = W().cursor;
    return TRUE;
}

BOOL WINAPI SetCursorPos(int X, int Y) {
    std::lock_guard<std::mutex> lock(W().mu);
    // The position is stored as given, without clamping, and sends no mouse messages.
    W().cursor = POINT{X, Y};
    return TRUE;
}

} // extern "C"
