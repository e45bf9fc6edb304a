// Windows of the headless window manager: classes, creation and destruction,
// window data, text, the window tree and DefWindowProc.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "ui/text.h"
#include "ui/wingdi_dc.h"
#include "ui/wm_internal.h"
#include "win32/windows.h"

namespace vmk::ui::detail {

namespace {

// Lowercases byte by byte, casting to unsigned char so that bytes above 127 are not passed to
// tolower as negative values. Class names are compared through it, so class lookups ignore ASCII
// case.
std::string Lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

// Gives the non-client insets as left, top, right, bottom. A child gets at most a one-pixel border
// and never a caption. For example, a WS_OVERLAPPEDWINDOW window has a full caption and gets {3,
// 26, 3, 3}, so a 640x480 window has a 634x451 client area in GetClientRect.
RECT FrameFor(DWORD style, bool child) {
    if (child) return (style & WS_BORDER) ? RECT{1, 1, 1, 1} : RECT{0, 0, 0, 0};
    // WS_CAPTION is two bits, so it is compared with ==. A style that has only WS_DLGFRAME falls
    // through to the three-pixel frame on the next line.
    if ((style & WS_CAPTION) == WS_CAPTION) return RECT{3, 26, 3, 3};
    if (style & (WS_DLGFRAME | WS_THICKFRAME | DS_MODALFRAME)) return RECT{3, 3, 3, 3};
    if (style & WS_BORDER) return RECT{1, 1, 1, 1};
    return RECT{0, 0, 0, 0};
}

// Screen position of a window's client origin.

std::vector<HWND> PreOrder(HWND h) {
    // Walks depth-first and holds wm.mu for the whole walk, so it must not be called while the
    // lock is held. Handles that are missing from the table are skipped, so an unknown start
    // handle gives an empty list.
    std::vector<HWND> out;
    std::vector<HWND> stack{h};
    auto& wm = W();
    std::lock_guard<std::mutex> lock(wm.mu);
    while (!stack.empty()) {
        HWND cur = stack.back();
        stack.pop_back();
        auto it = wm.windows.find(cur);
        if (it == wm.windows.end()) continue;
        out.push_back(cur);
        const auto& kids = it->second->children;
        // Children are pushed in reverse so that they pop in their list order. For parent P with
        // children [A, B], where A has child A1, the result is P, A, A1, B.
        for (auto k = kids.rbegin(); k != kids.rend(); ++k) stack.push_back(*k);
    }
    return out;
}

// Puts a top-level window into its place in the z-order; W().mu held.

HWND TopLevelOf(HWND h) {
    // Climbs parent links while the window is a WS_CHILD, for at most 64 steps. It gives null as
    // soon as a handle is unknown. After 64 steps it returns whatever handle it has reached, which
    // may still be a child.
    for (int depth = 0; depth < 64; ++depth) {
        auto w = Get(h);
        if (!w) return nullptr;
        if (!(w->style & WS_CHILD) || !w->parent) return h;
        h = w->parent;
    }
    return h;
}

// True only when a chain of WS_CHILD links reaches ancestor. A non-child window ends the walk, so
// an owner never counts as an ancestor, and ancestor is not its own descendant.
bool IsDescendant(HWND ancestor, HWND h) {
    for (int depth = 0; depth < 64 && h; ++depth) {
        auto w = Get(h);
        if (!w) return false;
        if (w->parent == ancestor && (w->style & WS_CHILD)) return true;
        h = (w->style & WS_CHILD) ? w->parent : nullptr;
    }
    return false;
}

// Maps a class name, matched without regard to case, to a control kind. Buttons and statics are
// split further by their style's type bits. Push buttons and default push buttons fall to Button.
// Any other class, including every class an application registers, is Generic.
Kind KindFor(const std::string& cls, DWORD style) {
    const std::string c = Lower(cls);
    if (c == "button") {
        switch (style & BS_TYPEMASK) {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_3STATE:
        case BS_AUTO3STATE:
            return Kind::Check;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
            return Kind::Radio;
        case BS_GROUPBOX:
            return Kind::GroupBox;
        case BS_OWNERDRAW:
            return Kind::OwnerDraw;
        default:
            return Kind::Button;
        }
    }
    if (c == "static") {
        switch (style & SS_TYPEMASK) {
        case SS_ICON:
        case SS_BITMAP:
        case SS_ENHMETAFILE:
            return Kind::Picture;
        case SS_OWNERDRAW:
            return Kind::OwnerDraw;
        default:
            return Kind::Static;
        }
    }
    if (c == "edit") return Kind::Edit;
    if (c == "combobox") return Kind::Combo;
    if (c == "listbox") return Kind::List;
    if (c == "scrollbar") return Kind::ScrollBar;
    if (c == "systabcontrol32") return Kind::Tab;
    if (c == "msctls_updown32") return Kind::UpDown;
    if (c == "msctls_progress32") return Kind::Progress;
    if (c == "sysipaddress32") return Kind::IpAddress;
    if (c == "#32770") return Kind::Dialog;
    return Kind::Generic;
}

// This list is narrower than KindFor's: systabcontrol32 and #32770 are not included here.
bool IsBuiltinControl(const std::string& cls) {
    const std::string c = Lower(cls);
    return c == "button" || c == "static" || c == "edit" || c == "combobox" || c == "listbox" ||
           c == "scrollbar" || c == "msctls_updown32" || c == "msctls_progress32" || c == "sysipaddress32";
}

namespace {
// The hook is thread-local, so a hook set on one thread applies only to the next window created on
// that same thread.
thread_local CreateHook t_createHook;
}

// Adds a system class routed to ControlProc unless a class with that name exists. An existing one,
// even one an application registered, is left untouched. The system flag stops Unregister from
// removing the class.
void EnsureControlClass(const std::string& cls) {
    auto& wm = W();
    std::lock_guard<std::mutex> lock(wm.mu);
    const std::string key = Lower(cls);
    if (wm.classes.count(key)) return;
    ClassInfo c;
    c.name = cls;
    c.proc = ControlProc;
    c.system = true;
    c.atom = wm.nextAtom++;
    wm.classes[key] = c;
}

void SetCreateHook(CreateHook hook) {
    t_createHook = std::move(hook);
}

// The hook is moved out and cleared before it runs. This makes it one-shot: windows that the hook
// itself creates do not run it again.
void RunCreateHook(HWND h) {
    if (!t_createHook) return;
    CreateHook hook = std::move(t_createHook);
    t_createHook = nullptr;
    hook(h);
}

// Looks up the class and checks the parent, builds the Window, and enters it in the table and the
// tree. It then runs the create hook, sends WM_NCCREATE and WM_CREATE, and finally shows the
// window if WS_VISIBLE was given.
HWND CreateWindowInternal(DWORD exStyle, const std::string& cls, const std::string& text, DWORD style, int x,
                          int y, int cx, int cy, HWND parent, HMENU menu, HINSTANCE inst, LPVOID param,
                          const DialogSetup* dialog) {
    auto& wm = W();
    ClassInfo ci;
    {
        std::lock_guard<std::mutex> lock(wm.mu);
        auto it = wm.classes.find(Lower(cls));
        if (it == wm.classes.end()) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        // The class is copied while the lock is held, so unregistering the class later does not
        // affect this window.
        ci = it->second;
    }
    const bool child = style & WS_CHILD;
    // A desktop parent is treated as no parent. A child must name an existing parent. For a
    // top-level window, the parent handle becomes the owner and must also exist.
    if (parent == kDesktop) parent = nullptr;
    if (child && !Get(parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (!child && parent && !Get(parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // CW_USEDEFAULT in x sets both x and y to 100, whatever y was. CW_USEDEFAULT in cx likewise
    // forces a 640x480 size.
    if (x == CW_USEDEFAULT) x = y = 100;
    if (cx == CW_USEDEFAULT) {
        cx = 640;
        cy = 480;
    }
    auto w = std::make_shared<Window>();
    w->thread = std::this_thread::get_id();
    w->cls = ci.name;
    w->kind = KindFor(ci.name, style);
    w->text = text;
    w->style = style;
    w->exStyle = exStyle;
    // A negative width or height becomes zero.
    w->rect = RECT{x, y, x + std::max(cx, 0), y + std::max(cy, 0)};
    w->frame = FrameFor(style, child);
    w->parent = child ? parent : nullptr;
    // The owner is resolved to the parent's top-level ancestor, so owning a window through one of
    // its controls makes the dialog that holds the control the owner.
    w->owner = child ? nullptr : (parent ? TopLevelOf(parent) : nullptr);
    // For a child, the hMenu argument carries the control id.
    w->id = child ? reinterpret_cast<UINT_PTR>(menu) : 0;
    w->inst = inst;
    w->proc = ci.proc;
    w->procAnsi = ci.ansi;
    // Extra window bytes are clamped to 0..4096 and zero-filled. They back the non-negative
    // indices of GetLong and SetLong.
    w->extra.assign(static_cast<size_t>(std::clamp(ci.wndExtra, 0, 4096)), 0);
    w->iconBig = ci.icon;
    if (dialog) {
        w->isDialog = true;
        w->kind = Kind::Dialog;
        w->dlgProc = dialog->proc;
        w->dlgAnsi = dialog->ansi;
        w->modal = dialog->modal;
        w->baseX = dialog->baseX;
        w->baseY = dialog->baseY;
        w->fontName = dialog->fontName;
        w->fontSize = dialog->fontSize;
    }
    // A picture static treats its text as the name of the icon or bitmap to show.
    if (w->kind == Kind::Picture && !text.empty()) {
        w->image = IconHandle(text, (style & SS_TYPEMASK) == SS_ICON ? IMAGE_ICON : IMAGE_BITMAP);
        w->imageType = (style & SS_TYPEMASK) == SS_ICON ? IMAGE_ICON : IMAGE_BITMAP;
    }
    MyQueue();
    {
        std::lock_guard<std::mutex> lock(wm.mu);
        // Handles come from a shared counter that steps by two, read and advanced under the lock.
        w->h = reinterpret_cast<HWND>(wm.nextHandle);
        wm.nextHandle += 2;
        wm.windows[w->h] = w;
        // A new child goes to the end of its parent's list, which is the order that GW_CHILD,
        // enumeration and destruction follow. A new top-level window goes to the front of its band
        // in the z-order.
        if (child) {
            wm.windows[parent]->children.push_back(w->h);
        } else {
            ZPlace(w->h, HWND_TOP);
        }
    }
    HWND h = w->h;
    // The hook runs once the handle is in the table but before the window procedure sees any
    // message.
    RunCreateHook(h);

    // Both CREATESTRUCT forms point at these local strings, so they stay valid only while the
    // creation messages are being handled. The form passed matches the class procedure's encoding.
    const std::u16string wname = Utf8ToUtf16(text), wcls = Utf8ToUtf16(ci.name);
    const std::string aname = Utf8ToAnsi(text), acls = Utf8ToAnsi(ci.name);
    CREATESTRUCTW csw{param,         inst,         menu,   parent, cy, cx, y, x, static_cast<LONG>(style),
                      wname.c_str(), wcls.c_str(), exStyle};
    CREATESTRUCTA csa{param,         inst,         menu,   parent, cy, cx, y, x, static_cast<LONG>(style),
                      aname.c_str(), acls.c_str(), exStyle};
    const bool ansi = w->procAnsi;
    const LPARAM cs = ansi ? reinterpret_cast<LPARAM>(&csa) : reinterpret_cast<LPARAM>(&csw);
    // If WM_NCCREATE returns zero or WM_CREATE returns -1, creation is abandoned. The window is
    // still destroyed through the usual path, so it gets WM_DESTROY and WM_NCDESTROY, and null is
    // returned.
    if (!Deliver(h, WM_NCCREATE, 0, cs, ansi) || Deliver(h, WM_CREATE, 0, cs, ansi) == -1) {
        DestroyWindow(h);
        return nullptr;
    }
    if (auto wp = Get(h); wp && child && (wp->style & WS_VISIBLE)) MarkDirty(h);
    // WS_VISIBLE is cleared first because Show does nothing for a window that is already visible.
    // Clearing it lets ShowWindow send WM_SHOWWINDOW and activate the new top-level window.
    if (auto wp = Get(h); wp && !child && (wp->style & WS_VISIBLE)) {
        wp->style &= ~WS_VISIBLE;
        ShowWindow(h, SW_SHOW);
    }
    // The window procedure may have destroyed the window during creation, so its existence is
    // checked again.
    return Get(h) ? h : nullptr;
}

} // namespace vmk::ui::detail

using namespace vmk::ui::detail;
using vmk::ui::CopyOutA;
using vmk::ui::CopyOutW;
using vmk::ui::FromA;
using vmk::ui::FromW;

namespace {

// Rejects an empty name or a null procedure. It also rejects a name already registered in any case
// (ERROR_CLASS_ALREADY_EXISTS). The name keeps its original case for GetClassName, while the key
// is lowercased.
ATOM Register(const std::string& name, WNDPROC proc, bool ansi, HINSTANCE inst, int wndExtra, HICON icon,
              HBRUSH bg, UINT style) {
    if (name.empty() || !proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto& wm = W();
    std::lock_guard<std::mutex> lock(wm.mu);
    const std::string key = Lower(name);
    if (wm.classes.count(key)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    ClassInfo c;
    c.name = name;
    c.proc = proc;
    c.ansi = ansi;
    c.inst = inst;
    c.wndExtra = wndExtra;
    c.icon = icon;
    c.background = bg;
    c.style = style;
    c.atom = wm.nextAtom++;
    wm.classes[key] = c;
    return c.atom;
}

std::string ClassNameOf(const void* name, bool ansi) {
    // An integer resource value is an atom and is searched for linearly. An unknown atom gives an
    // empty name, which later fails as an invalid parameter or as a class not found.
    if (IS_INTRESOURCE(name)) {
        // An atom: find the class by it.
        const ATOM atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
        auto& wm = W();
        std::lock_guard<std::mutex> lock(wm.mu);
        for (auto& [k, c] : wm.classes)
            if (c.atom == atom) return c.name;
        return {};
    }
    return ansi ? FromA(static_cast<LPCSTR>(name)) : FromW(static_cast<LPCWSTR>(name));
}

BOOL Unregister(const std::string& name) {
    auto& wm = W();
    std::lock_guard<std::mutex> lock(wm.mu);
    auto it = wm.classes.find(Lower(name));
    // System control classes refuse with the same "does not exist" error as unknown ones. Windows
    // already created keep their copied procedure.
    if (it == wm.classes.end() || it->second.system) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    wm.classes.erase(it);
    return TRUE;
}

// Negative GWL/GWLP indices are served first. Next come the DWLP indices, but only for dialogs.
// Any other index reads the extra bytes: with an 8-byte LONG_PTR and 16 extra bytes, index 8 reads
// bytes 8..15, while index 12 fails with ERROR_INVALID_INDEX.
LONG_PTR GetLong(HWND h, int index) {
    if (h == kDesktop) return 0;
    auto w = GetOrFail(h);
    if (!w) return 0;
    switch (index) {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(w->inst);
    case GWLP_HWNDPARENT:
        // A child reports its parent here, and a top-level window reports its owner.
        return reinterpret_cast<LONG_PTR>((w->style & WS_CHILD) ? w->parent : w->owner);
    case GWLP_ID:
        return static_cast<LONG_PTR>(w->id);
    case GWL_STYLE:
        // The 32-bit style passes through LONG, so a style with the high bit set comes back as a
        // negative LONG_PTR.
        return static_cast<LONG_PTR>(static_cast<LONG>(w->style));
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(static_cast<LONG>(w->exStyle));
    case GWLP_USERDATA:
        return w->userData;
    default:
        break;
    }
    // On a non-dialog window the DWLP indices are not special and fall through to the extra bytes.
    if (w->isDialog) {
        if (index == DWLP_MSGRESULT) return w->msgResult;
        if (index == DWLP_DLGPROC) return reinterpret_cast<LONG_PTR>(w->dlgProc);
        if (index == DWLP_USER) return w->dlgUser;
    }
    if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
        LONG_PTR v;
        // memcpy reads the value whatever the alignment of index.
        std::memcpy(&v, w->extra.data() + index, sizeof v);
        return v;
    }
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

// Each case returns the previous value. A failed lookup or a bad index returns 0, which callers
// cannot tell apart from a previous value of 0 except through the last error.
LONG_PTR SetLong(HWND h, int index, LONG_PTR value, bool ansi) {
    auto w = GetOrFail(h);
    if (!w) return 0;
    LONG_PTR old = 0;
    switch (index) {
    case GWLP_WNDPROC:
        old = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
        // The encoding of the caller that installed the procedure is kept, so later messages reach
        // the new procedure in the form it expects.
        w->procAnsi = ansi;
        return old;
    case GWLP_HINSTANCE:
        old = reinterpret_cast<LONG_PTR>(w->inst);
        w->inst = reinterpret_cast<HINSTANCE>(value);
        return old;
    case GWLP_HWNDPARENT:
        // The old owner is returned even for a child. A child's parent is never changed here.
        old = reinterpret_cast<LONG_PTR>(w->owner);
        if (!(w->style & WS_CHILD)) w->owner = reinterpret_cast<HWND>(value);
        return old;
    case GWLP_ID:
        old = static_cast<LONG_PTR>(w->id);
        w->id = static_cast<UINT_PTR>(value);
        return old;
    case GWL_STYLE: {
        old = static_cast<LONG>(w->style);
        const DWORD prev = w->style;
        w->style = static_cast<DWORD>(value);
        // The kind is recomputed from the class and the new style, so changing BS_CHECKBOX to
        // BS_PUSHBUTTON turns Check into Button. Dialog and Generic windows never change kind, and
        // a Generic result never replaces a kind.
        if (w->kind != Kind::Dialog && w->kind != Kind::Generic) {
            const Kind k = KindFor(w->cls, w->style);
            if (k != Kind::Generic) w->kind = k;
        }
        // A repaint is requested only when the style bits actually changed.
        if (prev != w->style) MarkDirty(h);
        return old;
    }
    case GWL_EXSTYLE:
        old = static_cast<LONG>(w->exStyle);
        w->exStyle = static_cast<DWORD>(value);
        return old;
    case GWLP_USERDATA:
        old = w->userData;
        w->userData = value;
        return old;
    default:
        break;
    }
    if (w->isDialog) {
        if (index == DWLP_MSGRESULT) {
            old = w->msgResult;
            w->msgResult = value;
            return old;
        }
        if (index == DWLP_DLGPROC) {
            old = reinterpret_cast<LONG_PTR>(w->dlgProc);
            w->dlgProc = reinterpret_cast<DLGPROC>(value);
            w->dlgAnsi = ansi;
            return old;
        }
        if (index == DWLP_USER) {
            old = w->dlgUser;
            w->dlgUser = value;
            return old;
        }
    }
    if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
        std::memcpy(&old, w->extra.data() + index, sizeof old);
        std::memcpy(w->extra.data() + index, &value, sizeof value);
        return old;
    }
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

} // namespace

extern "C" {

ATOM WINAPI RegisterClassW(const WNDCLASSW* c) {
    if (!c) return 0;
    return Register(ClassNameOf(c->lpszClassName, false), c->lpfnWndProc, false, c->hInstance, c->cbWndExtra,
                    c->hIcon, c->hbrBackground, c->style);
}
ATOM WINAPI RegisterClassA(const WNDCLASSA* c) {
    if (!c) return 0;
    return Register(ClassNameOf(c->lpszClassName, true), c->lpfnWndProc, true, c->hInstance, c->cbWndExtra,
                    c->hIcon, c->hbrBackground, c->style);
}
// cbSize must equal the structure's size exactly, otherwise the call fails with
// ERROR_INVALID_PARAMETER.
ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* c) {
    if (!c || c->cbSize != sizeof(WNDCLASSEXW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return Register(ClassNameOf(c->lpszClassName, false), c->lpfnWndProc, false, c->hInstance, c->cbWndExtra,
                    c->hIcon, c->hbrBackground, c->style);
}
ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* c) {
    if (!c || c->cbSize != sizeof(WNDCLASSEXA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return Register(ClassNameOf(c->lpszClassName, true), c->lpfnWndProc, true, c->hInstance, c->cbWndExtra,
                    c->hIcon, c->hbrBackground, c->style);
}
// The instance handle is ignored, because classes are keyed by name alone.
BOOL WINAPI UnregisterClassW(LPCWSTR lpClassName, HINSTANCE) {
    return Unregister(ClassNameOf(lpClassName, false));
}
BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE) {
    return Unregister(ClassNameOf(lpClassName, true));
}

HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X,
                            int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                            LPVOID lpParam) {
    return CreateWindowInternal(dwExStyle, ClassNameOf(lpClassName, false), FromW(lpWindowName), dwStyle, X,
                                Y, nWidth, nHeight, hWndParent, hMenu, hInstance, lpParam);
}
HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X,
                            int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                            LPVOID lpParam) {
    return CreateWindowInternal(dwExStyle, ClassNameOf(lpClassName, true), FromA(lpWindowName), dwStyle, X, Y,
                                nWidth, nHeight, hWndParent, hMenu, hInstance, lpParam);
}

// Only the creating thread may destroy a window. The order is: owned windows first, then hiding a
// top-level window, then WM_DESTROY from parent down, then WM_NCDESTROY from children up, and last
// removal from every table.
BOOL WINAPI DestroyWindow(HWND hWnd) {
    auto w = GetOrFail(hWnd);
    if (!w) return FALSE;
    if (w->thread != std::this_thread::get_id()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // A second call made during destruction, for example from a WM_DESTROY handler, returns TRUE
    // without repeating any work.
    if (w->destroying) return TRUE;
    w->destroying = true;
    auto& wm = W();
    // Owned windows go first, as on Windows.
    std::vector<HWND> owned;
    {
        std::lock_guard<std::mutex> lock(wm.mu);
        // Owned windows are collected under the lock and destroyed after it is released, because
        // each recursive DestroyWindow takes the same non-recursive mutex.
        for (auto& [h, x] : wm.windows)
            if (x->owner == hWnd && !(x->style & WS_CHILD)) owned.push_back(h);
    }
    for (HWND o : owned) DestroyWindow(o);
    // Hiding first sends WM_SHOWWINDOW and clears active, foreground and focus while the window
    // still exists.
    if (!(w->style & WS_CHILD)) Hide(hWnd);
    // The tree is a snapshot, so children created while WM_DESTROY is being handled are not
    // destroyed here.
    const std::vector<HWND> tree = PreOrder(hWnd);
    for (HWND h : tree) {
        if (auto x = Get(h)) {
            x->destroying = true;
            Deliver(h, WM_DESTROY, 0, 0, false);
        }
    }
    // Reverse pre-order delivers WM_NCDESTROY to every child before its parent.
    for (auto it = tree.rbegin(); it != tree.rend(); ++it)
        if (Get(*it)) Deliver(*it, WM_NCDESTROY, 0, 0, false);
    std::lock_guard<std::mutex> lock(wm.mu);
    for (HWND h : tree) {
        std::erase_if(wm.timers, [h](const Timer& t) { return t.hwnd == h; });
        // Erasing the table entry drops the table's reference; the local w keeps the Window alive
        // until this function returns.
        wm.windows.erase(h);
        if (wm.focus == h) wm.focus = nullptr;
        if (wm.active == h) wm.active = nullptr;
        if (wm.foreground == h) wm.foreground = nullptr;
    }
    // Only hWnd can be in the z-order, since its descendants are children.
    std::erase(wm.zorder, hWnd);
    if (w->parent) {
        auto p = wm.windows.find(w->parent);
        if (p != wm.windows.end()) std::erase(p->second->children, hWnd);
    }
    // ended is set and the owning thread's queue is woken, so that code waiting on that queue can
    // notice the window is gone.
    w->ended = true;
    if (auto q = QueueOf(w->thread)) Wake(*q);
    return TRUE;
}

// The desktop handle counts as a window even though it is not in the table.
BOOL WINAPI IsWindow(HWND hWnd) {
    return (hWnd == kDesktop || Get(hWnd)) ? TRUE : FALSE;
}

// Text is stored as UTF-8, while the text length is counted in UTF-16 units. Messages not listed
// here return 0.
LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    auto w = Get(hWnd);
    if (!w) return 0;
    switch (Msg) {
    case WM_NCCREATE:
        return TRUE;
    case WM_SETTEXT:
        w->text = FromW(reinterpret_cast<LPCWSTR>(lParam));
        MarkDirty(hWnd);
        return TRUE;
    case WM_GETTEXT:
        return CopyOutW(w->text, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(vmk::ui::Utf8ToUtf16(w->text).size());
    case WM_CLOSE:
        DestroyWindow(hWnd);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of a system command are masked off before matching.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            SendMessageW(hWnd, WM_CLOSE, 0, 0);
            break;
        case SC_MINIMIZE:
            ShowWindow(hWnd, SW_MINIMIZE);
            break;
        case SC_MAXIMIZE:
            ShowWindow(hWnd, SW_MAXIMIZE);
            break;
        case SC_RESTORE:
            ShowWindow(hWnd, SW_RESTORE);
            break;
        default:
            break;
        }
        return 0;
    case WM_SETFONT:
        w->font = reinterpret_cast<HFONT>(wParam);
        // A nonzero lParam asks for a redraw.
        if (lParam) MarkDirty(hWnd);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(w->font);
    case WM_SETICON: {
        // Any wParam other than ICON_BIG selects the small icon. The previous handle is returned.
        HICON& slot = wParam == ICON_BIG ? w->iconBig : w->iconSmall;
        HICON old = slot;
        slot = reinterpret_cast<HICON>(lParam);
        return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON:
        return reinterpret_cast<LRESULT>(wParam == ICON_BIG ? w->iconBig : w->iconSmall);
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hWnd, &ps);
        EndPaint(hWnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        // Edit and list box colour messages get the window colours; every other control gets the
        // button-face colours.
        const bool window = Msg == WM_CTLCOLOREDIT || Msg == WM_CTLCOLORLISTBOX;
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(window ? COLOR_WINDOW : COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(window ? COLOR_WINDOW : COLOR_BTNFACE));
    }
    case WM_CONTEXTMENU:
    case WM_HELP:
        // For a child, context-menu and help requests pass up to the parent and climb the tree one
        // level per call.
        if ((w->style & WS_CHILD) && w->parent) return SendMessageW(w->parent, Msg, wParam, lParam);
        return 0;
    case WM_QUERYDRAGICON:
        return reinterpret_cast<LRESULT>(w->iconBig);
    default:
        return 0;
    }
}

LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return CallProc(DefWindowProcW, false, hWnd, Msg, wParam, lParam, true);
}

// Both the W and A forms call the procedure directly, without converting the message. A null
// procedure gives 0.
LRESULT WINAPI CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return lpPrevWndFunc ? lpPrevWndFunc(hWnd, Msg, wParam, lParam) : 0;
}

LRESULT WINAPI CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return lpPrevWndFunc ? lpPrevWndFunc(hWnd, Msg, wParam, lParam) : 0;
}

int WINAPI GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount) {
    // The desktop reports the class name "#32769".
    if (hWnd == kDesktop) return CopyOutW("#32769", lpClassName, nMaxCount);
    auto w = GetOrFail(hWnd);
    return w ? CopyOutW(w->cls, lpClassName, nMaxCount) : 0;
}

int WINAPI GetClassNameA(HWND hWnd, LPSTR lpClassName, int nMaxCount) {
    if (hWnd == kDesktop) return CopyOutA("#32769", lpClassName, nMaxCount);
    auto w = GetOrFail(hWnd);
    return w ? CopyOutA(w->cls, lpClassName, nMaxCount) : 0;
}

// Searches only top-level windows, front to back, and returns the first match. A null argument
// matches anything. The class is compared without case, and the title exactly as stored.
static HWND FindTop(const std::optional<std::string>& cls, const std::optional<std::string>& title) {
    auto& wm = W();
    std::lock_guard<std::mutex> lock(wm.mu);
    for (HWND h : wm.zorder) {
        auto& w = *wm.windows[h];
        if (cls && Lower(*cls) != Lower(w.cls)) continue;
        if (title && *title != w.text) continue;
        return h;
    }
    return nullptr;
}

HWND WINAPI FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName) {
    return FindTop(lpClassName ? std::optional<std::string>(ClassNameOf(lpClassName, false)) : std::nullopt,
                   lpWindowName ? std::optional<std::string>(FromW(lpWindowName)) : std::nullopt);
}

HWND WINAPI FindWindowA(LPCSTR lpClassName, LPCSTR lpWindowName) {
    return FindTop(lpClassName ? std::optional<std::string>(ClassNameOf(lpClassName, true)) : std::nullopt,
                   lpWindowName ? std::optional<std::string>(FromA(lpWindowName)) : std::nullopt);
}

// The z-order is copied so that the callback may create or destroy windows. Windows destroyed
// meanwhile are skipped. The result is TRUE even when the callback stops the enumeration.
BOOL WINAPI EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam) {
    if (!lpEnumFunc) return FALSE;
    std::vector<HWND> tops;
    {
        std::lock_guard<std::mutex> lock(W().mu);
        tops = W().zorder;
    }
    for (HWND h : tops)
        if (Get(h) && !lpEnumFunc(h, lParam)) break;
    return TRUE;
}

BOOL WINAPI EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam) {
    if (!lpEnumFunc) return FALSE;
    // Index 0 is the parent itself and is skipped. All descendants are visited in pre-order from
    // one snapshot. An unknown parent enumerates nothing and still returns TRUE.
    std::vector<HWND> all = PreOrder(hWndParent);
    for (size_t i = 1; i < all.size(); ++i)
        if (Get(all[i]) && !lpEnumFunc(all[i], lParam)) break;
    return TRUE;
}

HWND WINAPI GetDesktopWindow() {
    return kDesktop;
}

HWND WINAPI GetParent(HWND hWnd) {
    auto w = GetOrFail(hWnd);
    if (!w) return nullptr;
    if (w->style & WS_CHILD) return w->parent;
    // A top-level window reports its owner only when it has WS_POPUP; an owned overlapped window
    // gives null.
    return (w->style & WS_POPUP) ? w->owner : nullptr;
}

HWND WINAPI GetWindow(HWND hWnd, UINT uCmd) {
    auto w = GetOrFail(hWnd);
    if (!w) return nullptr;
    auto& wm = W();
    std::lock_guard<std::mutex> lock(wm.mu);
    if (uCmd == GW_OWNER) return (w->style & WS_CHILD) ? nullptr : w->owner;
    // The first child is the oldest, because children are appended as they are created.
    if (uCmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
    // Siblings are the parent's child list for a child, and the z-order for a top-level window.
    // FIRST and LAST answer even when hWnd is missing from the list, while NEXT and PREV give null
    // in that case.
    std::vector<HWND> siblings;
    if (w->style & WS_CHILD) {
        auto p = wm.windows.find(w->parent);
        if (p == wm.windows.end()) return nullptr;
        siblings = p->second->children;
    } else {
        siblings = wm.zorder;
    }
    if (siblings.empty()) return nullptr;
    auto pos = std::find(siblings.begin(), siblings.end(), hWnd);
    switch (uCmd) {
    case GW_HWNDFIRST:
        return siblings.front();
    case GW_HWNDLAST:
        return siblings.back();
    case GW_HWNDNEXT:
        return (pos == siblings.end() || pos + 1 == siblings.end()) ? nullptr : *(pos + 1);
    case GW_HWNDPREV:
        return (pos == siblings.end() || pos == siblings.begin()) ? nullptr : *(pos - 1);
    default:
        return nullptr;
    }
}

LONG_PTR WINAPI GetWindowLongPtrW(HWND hWnd, int nIndex) {
    return GetLong(hWnd, nIndex);
}
LONG_PTR WINAPI GetWindowLongPtrA(HWND hWnd, int nIndex) {
    return GetLong(hWnd, nIndex);
}
LONG_PTR WINAPI SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR v) {
    return SetLong(hWnd, nIndex, v, false);
}
LONG_PTR WINAPI SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR v) {
    return SetLong(hWnd, nIndex, v, true);
}
// The 32-bit forms truncate the pointer-sized value to LONG.
LONG WINAPI GetWindowLongW(HWND hWnd, int nIndex) {
    return static_cast<LONG>(GetLong(hWnd, nIndex));
}
LONG WINAPI GetWindowLongA(HWND hWnd, int nIndex) {
    return static_cast<LONG>(GetLong(hWnd, nIndex));
}
LONG WINAPI SetWindowLongW(HWND hWnd, int nIndex, LONG v) {
    return static_cast<LONG>(SetLong(hWnd, nIndex, v, false));
}
LONG WINAPI SetWindowLongA(HWND hWnd, int nIndex, LONG v) {
    return static_cast<LONG>(SetLong(hWnd, nIndex, v, true));
}

BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
    if (!GetOrFail(hWnd)) return FALSE;
    // A null string is sent as an empty string. The result is whatever the window procedure
    // returns for WM_SETTEXT, mapped to TRUE or FALSE.
    static const WCHAR empty[1] = {0};
    return SendMessageW(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString ? lpString : empty)) != 0
               ? TRUE
               : FALSE;
}

BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR lpString) {
    if (!GetOrFail(hWnd)) return FALSE;
    return SendMessageA(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString ? lpString : "")) != 0 ? TRUE
                                                                                                      : FALSE;
}

int WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
    auto w = GetOrFail(hWnd);
    if (!w || !lpString || nMaxCount <= 0) return 0;
    // From another thread, the stored text is copied directly instead of sending WM_GETTEXT, so no
    // message crosses threads and a subclassed procedure is not consulted.
    if (w->thread != std::this_thread::get_id()) return CopyOutW(w->text, lpString, nMaxCount);
    return static_cast<int>(
        SendMessageW(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount), reinterpret_cast<LPARAM>(lpString)));
}

int WINAPI GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount) {
    auto w = GetOrFail(hWnd);
    if (!w || !lpString || nMaxCount <= 0) return 0;
    if (w->thread != std::this_thread::get_id()) return CopyOutA(w->text, lpString, nMaxCount);
    return static_cast<int>(
        SendMessageA(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount), reinterpret_cast<LPARAM>(lpString)));
}

int WINAPI GetWindowTextLengthW(HWND hWnd) {
    if (!GetOrFail(hWnd)) return 0;
    // The length comes from the window procedure, which is UTF-16 units under DefWindowProcW.
    return static_cast<int>(SendMessageW(hWnd, WM_GETTEXTLENGTH, 0, 0));
}

int WINAPI GetWindowTextLengthA(HWND hWnd) {
    if (!GetOrFail(hWnd)) return 0;
    return static_cast<int>(SendMessageA(hWnd, WM_GETTEXTLENGTH, 0, 0));
}

} // extern "C"
