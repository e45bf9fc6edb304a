// The MFC-style class library: window objects attached to handles, the
// library's window procedure and message-map routing, dialogs (modal and
// modeless), data exchange, the application object and the framework entry.
#include "ui/afxwin.h"

#include <cerrno>
#include <cstdio>
#include <cwctype>
#include <limits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "ui/afx_internal.h"
#include "ui/ui_state.h"
#include "ui/wm_internal.h"

namespace {

// Shared state of the wrappers, guarded by mu. permanent maps a handle to the object that Attach
// registered; super holds the window procedure SubclassWindow replaced, so DefWindowProc can
// forward to it; temporary and temporaryBars own the wrappers FromHandle and ScrollBarFromHandle
// create for windows nobody attached.
struct AfxState {
    std::mutex mu;
    std::unordered_map<HWND, CWnd*> permanent;
    std::unordered_map<HWND, WNDPROC> super;
    std::unordered_map<HWND, std::unique_ptr<CWnd>> temporary;
    std::unordered_map<HWND, std::unique_ptr<CScrollBar>> temporaryBars;
};

// Built on first call and kept in a function-local pointer. The reset hook moves the owned
// wrappers into locals declared before the lock, so they are destroyed after the lock is released;
// their destructors call FromHandlePermanent, which locks mu again.
AfxState& S() {
    static AfxState* s = [] {
        auto* st = new AfxState;
        vmk::ui::detail::OnReset([st] {
            std::unordered_map<HWND, std::unique_ptr<CWnd>> wrappers;
            std::unordered_map<HWND, std::unique_ptr<CScrollBar>> bars;
            std::lock_guard<std::mutex> lock(st->mu);
            st->permanent.clear();
            st->super.clear();
            wrappers.swap(st->temporary);
            bars.swap(st->temporaryBars);
        });
        return st;
    }();
    return *s;
}

// Set by the CWinApp constructor and cleared by its destructor; AfxGetApp, AfxGetMainWnd,
// AfxGetInstanceHandle and AfxGetAppName read it.
CWinApp* g_app = nullptr;
// Instance handle reported while there is no application object, and the application's handle
// until AfxWinMain is given one.
const HINSTANCE kInstance = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x400000));

struct CurrentMessage {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// Stack, per thread, of the messages AfxWndProc is dispatching. A nested send pushes another
// entry, so Default always sees the innermost message.
thread_local std::vector<CurrentMessage> t_current;

// Null when the window was never subclassed, or when its procedure already was AfxWndProc.
WNDPROC SuperOf(HWND h) {
    auto& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = s.super.find(h);
    return it == s.super.end() ? nullptr : it->second;
}

// Called from WM_NCDESTROY handling and from ~CWnd; it drops every trace of the handle, including
// a temporary wrapper that other code may still hold a pointer to.
void Forget(HWND h) {
    // Wrappers die after the lock is released: their destructors look the maps up.
    std::unique_ptr<CWnd> wrapper;
    std::unique_ptr<CScrollBar> bar;
    auto& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    s.permanent.erase(h);
    s.super.erase(h);
    if (auto it = s.temporary.find(h); it != s.temporary.end()) {
        wrapper = std::move(it->second);
        s.temporary.erase(it);
    }
    if (auto it = s.temporaryBars.find(h); it != s.temporaryBars.end()) {
        bar = std::move(it->second);
        s.temporaryBars.erase(it);
    }
}

// A handle whose permanent wrapper is a CScrollBar gets that object. Any other handle gets a
// CScrollBar kept in temporaryBars, even when a permanent wrapper of another class exists. A null
// handle, which is what a window's own scroll bar sends, gives null.
CScrollBar* ScrollBarFromHandle(HWND h) {
    if (!h) return nullptr;
    if (auto* p = dynamic_cast<CScrollBar*>(CWnd::FromHandlePermanent(h))) return p;
    auto& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    auto& slot = s.temporaryBars[h];
    if (!slot) {
        slot = std::make_unique<CScrollBar>();
        slot->m_hWnd = h;
    }
    return slot.get();
}

// Real handling happens in AfxWndProc after the create hook has subclassed the dialog. TRUE for
// WM_INITDIALOG asks the dialog manager to set the default focus.
INT_PTR CALLBACK AfxDlgProc(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

// Walks from the message's window up to its top-level window.
BOOL PreTranslateChain(MSG* msg) {
    // Only windows with a permanent wrapper are asked. The first PreTranslateMessage returning
    // TRUE consumes the message. The walk stops after the first window without WS_CHILD, or after
    // 64 steps.
    HWND h = msg->hwnd;
    for (int depth = 0; h && depth < 64; ++depth) {
        if (CWnd* p = CWnd::FromHandlePermanent(h))
            if (p->PreTranslateMessage(msg)) return TRUE;
        if (!(GetWindowLongW(h, GWL_STYLE) & WS_CHILD)) break;
        h = GetParent(h);
    }
    return FALSE;
}

// Fail moves the focus back to the control just read, since the box is shown only while saving.
void ReportBadNumber(CDataExchange* pDX, const char* text) {
    AfxMessageBox(text, MB_ICONEXCLAMATION);
    pDX->Fail();
}

} // namespace

BOOL vmk::ui::detail::AfxPreTranslateChain(MSG* msg) {
    return PreTranslateChain(msg);
}

// End of every message-map chain: a null pfnGetBaseMap stops the walk in OnCmdMsg and OnWndMsg,
// and the lone AfxSig_end entry stops the scan of the entries.
const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxSig_end, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}

// Wrappers of the special insert-after handles for SetWindowPos; ~CWnd returns early for these
// values, so they never touch the maps.
const CWnd CWnd::wndTop(HWND_TOP);
const CWnd CWnd::wndBottom(HWND_BOTTOM);
const CWnd CWnd::wndTopMost(HWND_TOPMOST);
const CWnd CWnd::wndNoTopMost(HWND_NOTOPMOST);

// The DC is valid only between BeginPaint and EndPaint, which the destructor calls. The object
// must therefore live no longer than the handler.
CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd->m_hWnd) {
    m_hDC = BeginPaint(m_hWnd, &m_ps);
}
CPaintDC::~CPaintDC() {
    EndPaint(m_hWnd, &m_ps);
}

// A window this object created is destroyed, while a subclassed one gets its old procedure back
// and is detached. DestroyWindow sends WM_NCDESTROY, which calls Forget and nulls m_hWnd, so the
// final Forget runs only when the handle is no longer a window but is still registered to this.
CWnd::~CWnd() {
    if (!m_hWnd || m_hWnd == HWND_TOP || m_hWnd == HWND_BOTTOM || m_hWnd == HWND_TOPMOST ||
        m_hWnd == HWND_NOTOPMOST)
        return;
    if (FromHandlePermanent(m_hWnd) == this && IsWindow(m_hWnd)) {
        if (m_bOwnsWindow)
            ::DestroyWindow(m_hWnd);
        else
            UnsubclassWindow();
    }
    if (m_hWnd && FromHandlePermanent(m_hWnd) == this) Forget(m_hWnd);
}

// The pointer returned for a temporary wrapper stays owned by the map. It dies on a later
// FromHandle once the window is gone, and on Attach for the same handle, Forget, or a reset, so
// callers should not keep it.
CWnd* CWnd::FromHandle(HWND h) {
    if (!h) return nullptr;
    if (CWnd* p = FromHandlePermanent(h)) return p;
    std::vector<std::unique_ptr<CWnd>> dead; // destroyed after the lock is released
    auto& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    // Wrappers of windows that went away are dropped on the way.
    for (auto it = s.temporary.begin(); it != s.temporary.end();) {
        if (vmk::ui::detail::Get(it->first)) {
            ++it;
        } else {
            dead.push_back(std::move(it->second));
            it = s.temporary.erase(it);
        }
    }
    // operator[] inserts an empty slot for a new handle. The class name is compared
    // case-insensitively, so "BUTTON" and "button" both give a CButton, and unknown classes get a
    // plain CWnd.
    auto& slot = s.temporary[h];
    if (!slot) {
        // The wrapper has the control's class, so that the usual cast of
        // GetDlgItem's result to CComboBox* and the like is sound.
        WCHAR cls[32] = {};
        GetClassNameW(h, cls, 32);
        const std::u16string c = cls;
        auto same = [&c](const char16_t* name) {
            const std::u16string n = name;
            if (n.size() != c.size()) return false;
            for (size_t i = 0; i < n.size(); ++i)
                if (std::towlower(static_cast<wint_t>(n[i])) != std::towlower(static_cast<wint_t>(c[i])))
                    return false;
            return true;
        };
        if (same(u"Button"))
            slot = std::make_unique<CButton>();
        else if (same(u"Static"))
            slot = std::make_unique<CStatic>();
        else if (same(u"Edit"))
            slot = std::make_unique<CEdit>();
        else if (same(u"ComboBox"))
            slot = std::make_unique<CComboBox>();
        else if (same(u"ListBox"))
            slot = std::make_unique<CListBox>();
        else if (same(u"ScrollBar"))
            slot = std::make_unique<CScrollBar>();
        else if (same(UPDOWN_CLASSW))
            slot = std::make_unique<CSpinButtonCtrl>();
        else if (same(PROGRESS_CLASSW))
            slot = std::make_unique<CProgressCtrl>();
        else if (same(WC_IPADDRESSW))
            slot = std::make_unique<CIPAddressCtrl>();
        else
            slot.reset(new CWnd());
        slot->m_hWnd = h;
    }
    return slot.get();
}

// Looks only; never creates a wrapper, unlike FromHandle.
CWnd* CWnd::FromHandlePermanent(HWND h) {
    auto& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = s.permanent.find(h);
    return it == s.permanent.end() ? nullptr : it->second;
}

// Fails for a null handle or when this object already holds one, and overwrites any other object
// registered for h. A temporary wrapper of h is destroyed after the lock is released; a pointer
// FromHandle returned for h before no longer refers to a live object.
BOOL CWnd::Attach(HWND h) {
    if (!h || m_hWnd) return FALSE;
    m_hWnd = h;
    std::unique_ptr<CWnd> wrapper;
    auto& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    s.permanent[h] = this;
    if (auto it = s.temporary.find(h); it != s.temporary.end()) {
        wrapper = std::move(it->second);
        s.temporary.erase(it);
    }
    return TRUE;
}

// The map entry is removed only when it names this object; m_hWnd is cleared in every case.
HWND CWnd::Detach() {
    HWND h = m_hWnd;
    if (h) {
        auto& s = S();
        std::lock_guard<std::mutex> lock(s.mu);
        if (s.permanent[h] == this) s.permanent.erase(h);
    }
    m_hWnd = nullptr;
    return h;
}

// Attach comes first, so a failed Attach leaves the procedure alone. The old procedure is not
// saved when it already was AfxWndProc; otherwise DefWindowProc would call AfxWndProc again for
// every unhandled message.
BOOL CWnd::SubclassWindow(HWND h) {
    if (!IsWindow(h) || !Attach(h)) return FALSE;
    const WNDPROC old =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AfxWndProc)));
    if (old != AfxWndProc) {
        auto& s = S();
        std::lock_guard<std::mutex> lock(s.mu);
        s.super[h] = old;
    }
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    HWND h = parent ? ::GetDlgItem(parent->m_hWnd, static_cast<int>(id)) : nullptr;
    return h ? SubclassWindow(h) : FALSE;
}

// The saved procedure is put back only while the window still exists; the super entry is dropped
// either way, and the handle is returned by Detach.
HWND CWnd::UnsubclassWindow() {
    HWND h = m_hWnd;
    if (!h) return nullptr;
    if (WNDPROC old = SuperOf(h); old && IsWindow(h))
        SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
    {
        auto& s = S();
        std::lock_guard<std::mutex> lock(s.mu);
        s.super.erase(h);
    }
    return Detach();
}

// Null when the dialog has no such child; otherwise possibly a temporary wrapper (see FromHandle).
CWnd* CWnd::GetDlgItem(int id) const {
    return FromHandle(::GetDlgItem(m_hWnd, id));
}

// The buffer is length plus one for the terminator, then cut to the count actually copied. For
// example, length 5 gives a 6-byte buffer, 5 copied, and a 5-character string.
void CWnd::GetWindowText(std::string& text) const {
    const int n = ::GetWindowTextLengthA(m_hWnd);
    std::string buf(static_cast<size_t>(std::max(n, 0)) + 1, '\0');
    const int got = ::GetWindowTextA(m_hWnd, buf.data(), static_cast<int>(buf.size()));
    buf.resize(static_cast<size_t>(std::max(got, 0)));
    text = buf;
}

// Returns the character count, 0 with an empty string when the control is missing.
int CWnd::GetDlgItemText(int id, std::string& text) const {
    HWND c = ::GetDlgItem(m_hWnd, id);
    text.clear();
    if (!c) return 0;
    FromHandle(c)->GetWindowText(text);
    return static_cast<int>(text.size());
}

// A null insertAfter passes a null handle, which is HWND_TOP.
BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
    return ::SetWindowPos(m_hWnd, insertAfter ? insertAfter->m_hWnd : nullptr, x, y, cx, cy, flags);
}

int CWnd::MessageBox(LPCSTR text, LPCSTR caption, UINT type) {
    return ::MessageBoxA(m_hWnd, text, caption ? caption : AfxGetAppName(), type);
}

BOOL CWnd::DestroyWindow() {
    return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE;
}

// FALSE copies members into the controls, TRUE reads and validates them. Fail throws nothing, so
// DoDataExchange still exchanges the remaining controls, and the result only says whether any call
// failed.
BOOL CWnd::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return dx.m_bFail ? FALSE : TRUE;
}

// The message map comes first; a message no entry handles goes to DefWindowProc.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
    return result;
}

// A subclassed window goes back to its saved procedure, any other to the system default.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (WNDPROC super = SuperOf(m_hWnd)) return CallWindowProcW(super, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

// Re-sends the message currently being dispatched on this thread, to this object's own handle;
// outside a dispatch it does nothing and returns 0.
LRESULT CWnd::Default() {
    if (t_current.empty()) return 0;
    const CurrentMessage cur = t_current.back();
    return DefWindowProc(cur.message, cur.wParam, cur.lParam);
}

// LOWORD is the id and HIWORD the notification code; a button click of IDOK gives OnCmdMsg(1,
// BN_CLICKED).
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) {
    return OnCmdMsg(LOWORD(wParam), HIWORD(wParam));
}

// Maps are searched from the most derived class to its bases, and the first WM_COMMAND entry with
// the same code and nID <= id <= nLastID wins. For example, the range 100..105 takes id 103.
BOOL CWnd::OnCmdMsg(UINT id, UINT code) {
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nSig != AfxSig_end; ++e) {
            if (e->nMessage == WM_COMMAND && e->nCode == code && id >= e->nID && id <= e->nLastID) {
                (this->*AfxPmfCast<void (CWnd::*)()>(e->pfn))();
                return TRUE;
            }
        }
    }
    return FALSE;
}

// WM_COMMAND's answer is whether a command entry ran; FALSE sends the message on to DefWindowProc.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    *result = 0;
    if (message == WM_COMMAND) return OnCommand(wParam, lParam);
    // Default runs first, so the old procedure sees WM_NCDESTROY while the window is still
    // subclassed. m_hWnd is cleared before PostNcDestroy, and nothing touches this afterwards
    // because it may have been deleted.
    if (message == WM_NCDESTROY) {
        *result = Default();
        HWND h = m_hWnd;
        Forget(h);
        m_hWnd = nullptr;
        PostNcDestroy(); // may delete this
        return TRUE;
    }
    UINT lookup = message;
    UINT ctlColor = 0;
    // All seven WM_CTLCOLOR* messages match one WM_CTLCOLOR entry, and the handler gets the offset
    // as its type: WM_CTLCOLOREDIT gives 1 and WM_CTLCOLORSTATIC gives 6.
    if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
        lookup = WM_CTLCOLOR;
        ctlColor = message - WM_CTLCOLORMSGBOX;
    }
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nSig != AfxSig_end; ++e) {
            // Command entries were handled by OnCommand above. An entry whose signature the switch
            // does not know falls through, and the search goes on.
            if (e->nMessage != lookup || lookup == WM_COMMAND) continue;
            switch (e->nSig) {
            case AfxSig_v:
                (this->*AfxPmfCast<void (CWnd::*)()>(e->pfn))();
                return TRUE;
            case AfxSig_vtimer:
                (this->*AfxPmfCast<void (CWnd::*)(UINT_PTR)>(e->pfn))(static_cast<UINT_PTR>(wParam));
                return TRUE;
            // The control comes from FromHandle, so it may be a temporary wrapper; the returned
            // brush becomes the message result.
            case AfxSig_hctl: {
                CDC dc(reinterpret_cast<HDC>(wParam));
                CWnd* ctl = FromHandle(reinterpret_cast<HWND>(lParam));
                *result = reinterpret_cast<LRESULT>(
                    (this->*AfxPmfCast<HBRUSH (CWnd::*)(CDC*, CWnd*, UINT)>(e->pfn))(&dc, ctl, ctlColor));
                return TRUE;
            }
            // The result TRUE tells the sender the item was drawn.
            case AfxSig_vdraw:
                (this->*AfxPmfCast<void (CWnd::*)(int, LPDRAWITEMSTRUCT)>(e->pfn))(
                    static_cast<int>(wParam), reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
                *result = TRUE;
                return TRUE;
            // Both halves are read as signed shorts, so 0xFFF6 arrives as -10.
            case AfxSig_vsize:
                (this->*AfxPmfCast<void (CWnd::*)(UINT, int, int)>(e->pfn))(
                    static_cast<UINT>(wParam), static_cast<short>(LOWORD(lParam)),
                    static_cast<short>(HIWORD(lParam)));
                return TRUE;
            case AfxSig_vsys:
                (this->*AfxPmfCast<void (CWnd::*)(UINT, LPARAM)>(e->pfn))(static_cast<UINT>(wParam), lParam);
                return TRUE;
            case AfxSig_lwl:
                *result = (this->*AfxPmfCast<LRESULT (CWnd::*)(WPARAM, LPARAM)>(e->pfn))(wParam, lParam);
                return TRUE;
            case AfxSig_hcur:
                *result = reinterpret_cast<LRESULT>((this->*AfxPmfCast<HCURSOR (CWnd::*)()>(e->pfn))());
                return TRUE;
            case AfxSig_vshow:
                (this->*AfxPmfCast<void (CWnd::*)(BOOL, UINT)>(e->pfn))(static_cast<BOOL>(wParam),
                                                                        static_cast<UINT>(lParam));
                return TRUE;
            // LOWORD is the scroll request, HIWORD the position, and the bar pointer is null for a
            // window's own scroll bar.
            case AfxSig_vscroll:
                (this->*AfxPmfCast<void (CWnd::*)(UINT, UINT, CScrollBar*)>(e->pfn))(
                    LOWORD(wParam), HIWORD(wParam), ScrollBarFromHandle(reinterpret_cast<HWND>(lParam)));
                return TRUE;
            // The handler's int is the result; -1 from a WM_CREATE handler makes the window
            // creation fail.
            case AfxSig_icreate:
                *result = (this->*AfxPmfCast<int (CWnd::*)(LPCREATESTRUCTA)>(e->pfn))(
                    reinterpret_cast<LPCREATESTRUCTA>(lParam));
                return TRUE;
            default:
                break;
            }
        }
    }
    return FALSE;
}

// A window without a permanent wrapper goes straight to its saved or default procedure; messages
// arriving after Forget land here. p is not used after WindowProc returns, since PostNcDestroy may
// have deleted it.
LRESULT CALLBACK AfxWndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    CWnd* p = CWnd::FromHandlePermanent(h);
    if (!p) {
        if (WNDPROC super = SuperOf(h)) return CallWindowProcW(super, h, msg, wp, lp);
        return DefWindowProcW(h, msg, wp, lp);
    }
    t_current.push_back(CurrentMessage{h, msg, wp, lp});
    const LRESULT r = p->WindowProc(msg, wp, lp);
    t_current.pop_back();
    return r;
}

// IDOK and IDCANCEL commands route to OnOK and OnCancel through OnCmdMsg.
BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::~CDialog() {
    // Only a window still attached to this dialog is destroyed.
    if (m_hWnd && IsWindow(m_hWnd) && FromHandlePermanent(m_hWnd) == this) ::DestroyWindow(m_hWnd);
}

// The parent is the explicit one, or else the main window when that is a different live window;
// the owner is the parent's top-level window. The owner is disabled for the loop and re-enabled
// only if this call disabled it.
INT_PTR CDialog::DoModal() {
    HWND parent = nullptr;
    if (m_pParentWnd) {
        parent = m_pParentWnd->m_hWnd;
    } else if (CWnd* main = AfxGetMainWnd(); main && main != this && IsWindow(main->m_hWnd)) {
        parent = main->m_hWnd;
    }
    HWND owner = parent ? vmk::ui::detail::TopLevelOf(parent) : nullptr;
    HWND disabled = nullptr;
    if (owner && ::IsWindowEnabled(owner)) {
        ::EnableWindow(owner, FALSE);
        disabled = owner;
    }
    // The hook must be set before creation, since WM_INITDIALOG is sent during it and must already
    // reach this object's WindowProc.
    vmk::ui::detail::SetCreateHook([this](HWND h) { SubclassWindow(h); });
    HWND h =
        vmk::ui::detail::CreateDialogInternal(AfxGetResourceHandle(), static_cast<int>(m_nIDTemplate), owner,
                                              AfxDlgProc, false, reinterpret_cast<LPARAM>(this), true);
    // Cleared even on failure, so later windows are not subclassed into this dialog.
    vmk::ui::detail::SetCreateHook(nullptr);
    if (!h) {
        if (disabled) ::EnableWindow(disabled, TRUE);
        return -1;
    }
    // Each message of the modal loop is first offered to PreTranslateChain; true consumes it.
    const INT_PTR result =
        vmk::ui::detail::RunModal(h, [](MSG& m) { return PreTranslateChain(&m) != FALSE; });
    // The owner is enabled again before the dialog is destroyed, so it can take activation back
    // when the dialog goes.
    if (disabled && IsWindow(disabled)) ::EnableWindow(disabled, TRUE);
    if (IsWindow(h)) ::DestroyWindow(h);
    return result;
}

// A null pParentWnd keeps the parent set earlier. m_bOwnsWindow makes ~CWnd destroy the dialog.
BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
    m_nIDTemplate = nIDTemplate;
    if (pParentWnd) m_pParentWnd = pParentWnd;
    vmk::ui::detail::SetCreateHook([this](HWND h) { SubclassWindow(h); });
    HWND h = vmk::ui::detail::CreateDialogInternal(AfxGetResourceHandle(), static_cast<int>(nIDTemplate),
                                                   m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr, AfxDlgProc,
                                                   false, reinterpret_cast<LPARAM>(this), false);
    vmk::ui::detail::SetCreateHook(nullptr);
    m_bOwnsWindow = h != nullptr;
    return h ? TRUE : FALSE;
}

// Fills the controls from the members; TRUE lets the default focus be set.
BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

// A failed validation keeps the dialog open with the focus on the control that failed.
void CDialog::OnOK() {
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

// Default lets the previous procedure handle WM_INITDIALOG first. OnInitDialog's value is returned
// without consulting the message map.
LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        Default();
        return OnInitDialog();
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

// A missing control marks the exchange failed. The control found is remembered so that Fail can
// focus it.
HWND CDataExchange::PrepareCtrl(int id) {
    HWND h = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
    if (!h) {
        Fail();
        return nullptr;
    }
    m_hWndLastControl = h;
    return h;
}

// Focus moves only while saving; loading failures just set the flag.
void CDataExchange::Fail() {
    m_bFail = true;
    if (m_bSaveAndValidate && m_hWndLastControl) SetFocus(m_hWndLastControl);
}

void AFXAPI DDX_Text(CDataExchange* pDX, int id, std::string& value) {
    HWND h = pDX->PrepareCtrl(id);
    if (!h) return;
    if (pDX->m_bSaveAndValidate)
        CWnd::FromHandle(h)->GetWindowText(value);
    else
        SetWindowTextA(h, value.c_str());
}

// Decimal only, with spaces or tabs allowed around the digits, then a range check against T. For
// example, " 42 " gives 42, "42x" and "" fail, and "3000000000" fails for int. Without allowSign a
// leading '-' is refused outright, so "-0" fails for UINT.
template <typename T> static bool ParseWhole(const std::string& s, T& out, bool allowSign) {
    const char* p = s.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    if (!allowSign && *p == '-') return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(p, &end, 10);
    if (end == p || errno) return false;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end) return false;
    if (v < static_cast<long long>(std::numeric_limits<T>::min()) ||
        v > static_cast<long long>(std::numeric_limits<T>::max()))
        return false;
    out = static_cast<T>(v);
    return true;
}

template <typename T>
static void DDX_Number(CDataExchange* pDX, int id, T& value, bool allowSign, const char* message) {
    HWND h = pDX->PrepareCtrl(id);
    if (!h) return;
    // On a parse failure the member keeps its old value.
    if (pDX->m_bSaveAndValidate) {
        std::string text;
        CWnd::FromHandle(h)->GetWindowText(text);
        T parsed{};
        if (!ParseWhole(text, parsed, allowSign)) {
            ReportBadNumber(pDX, message);
            return;
        }
        value = parsed;
    } else {
        const std::string text = std::to_string(value);
        SetWindowTextA(h, text.c_str());
    }
}

void AFXAPI DDX_Text(CDataExchange* pDX, int id, int& value) {
    DDX_Number(pDX, id, value, true, "Please enter an integer.");
}
void AFXAPI DDX_Text(CDataExchange* pDX, int id, UINT& value) {
    DDX_Number(pDX, id, value, false, "Please enter a positive integer.");
}
void AFXAPI DDX_Text(CDataExchange* pDX, int id, long& value) {
    DDX_Number(pDX, id, value, true, "Please enter an integer.");
}

// strtod also takes exponents; trailing spaces and tabs are allowed, and an empty text fails.
// "%.15g" writes 0.1 as "0.1" and 1e20 as "1e+20".
void AFXAPI DDX_Text(CDataExchange* pDX, int id, double& value) {
    HWND h = pDX->PrepareCtrl(id);
    if (!h) return;
    if (pDX->m_bSaveAndValidate) {
        std::string text;
        CWnd::FromHandle(h)->GetWindowText(text);
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        while (end && (*end == ' ' || *end == '\t')) ++end;
        if (end == text.c_str() || (end && *end)) {
            ReportBadNumber(pDX, "Please enter a number.");
            return;
        }
        value = v;
    } else {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.15g", value);
        SetWindowTextA(h, buf);
    }
}

// Reads 0, 1 or 2; a value outside 0..2 is written as unchecked.
void AFXAPI DDX_Check(CDataExchange* pDX, int id, int& value) {
    HWND h = pDX->PrepareCtrl(id);
    if (!h) return;
    if (pDX->m_bSaveAndValidate) {
        value = static_cast<int>(SendMessageW(h, BM_GETCHECK, 0, 0));
    } else {
        SendMessageW(h, BM_SETCHECK, (value >= 0 && value <= 2) ? static_cast<WPARAM>(value) : 0, 0);
    }
}

// id is the first button of the group. The walk goes through the following siblings until one has
// WS_GROUP, counting radio buttons only. Saving gives the index of the first checked one, or -1
// for none; for example, three radios with the second checked give 1. Loading checks the button
// whose index equals value and unchecks the rest.
void AFXAPI DDX_Radio(CDataExchange* pDX, int id, int& value) {
    HWND first = pDX->PrepareCtrl(id);
    if (!first) return;
    if (pDX->m_bSaveAndValidate) value = -1;
    int index = 0;
    for (HWND h = first; h; h = GetWindow(h, GW_HWNDNEXT)) {
        const LONG style = GetWindowLongW(h, GWL_STYLE);
        if (h != first && (style & WS_GROUP)) break;
        const UINT type = static_cast<UINT>(style) & BS_TYPEMASK;
        if (type != BS_RADIOBUTTON && type != BS_AUTORADIOBUTTON) continue;
        if (pDX->m_bSaveAndValidate) {
            if (SendMessageW(h, BM_GETCHECK, 0, 0) == BST_CHECKED && value < 0) value = index;
        } else {
            SendMessageW(h, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
        }
        ++index;
    }
}

// No selection reads as -1 (CB_ERR), and writing -1 clears the selection.
void AFXAPI DDX_CBIndex(CDataExchange* pDX, int id, int& index) {
    HWND h = pDX->PrepareCtrl(id);
    if (!h) return;
    if (pDX->m_bSaveAndValidate)
        index = static_cast<int>(SendMessageW(h, CB_GETCURSEL, 0, 0));
    else
        SendMessageW(h, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void AFXAPI DDX_LBIndex(CDataExchange* pDX, int id, int& index) {
    HWND h = pDX->PrepareCtrl(id);
    if (!h) return;
    if (pDX->m_bSaveAndValidate)
        index = static_cast<int>(SendMessageW(h, LB_GETCURSEL, 0, 0));
    else
        SendMessageW(h, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

// Only the first exchange subclasses; later UpdateData calls see m_hWnd set and return.
void AFXAPI DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
    if (control.m_hWnd) return;
    HWND h = pDX->PrepareCtrl(id);
    if (!h) return;
    if (!control.SubclassWindow(h)) pDX->Fail();
}

// Checked only while saving, with inclusive bounds; 0 against 1..10 shows "Please enter an integer
// between 1 and 10."
void AFXAPI DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal) {
    if (!pDX->m_bSaveAndValidate || (value >= minVal && value <= maxVal)) return;
    char text[96];
    std::snprintf(text, sizeof text, "Please enter an integer between %d and %d.", minVal, maxVal);
    ReportBadNumber(pDX, text);
}

// A negative length (a bad index) leaves the string empty; the buffer holds the text plus its
// terminator.
void CComboBox::GetLBText(int i, std::string& s) const {
    s.clear();
    const int n = GetLBTextLen(i);
    if (n < 0) return;
    std::string buf(static_cast<size_t>(n) + 1, '\0');
    const LRESULT got =
        ::SendMessageA(m_hWnd, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf.data()));
    if (got >= 0) s.assign(buf.c_str());
}

void CListBox::GetText(int i, std::string& s) const {
    s.clear();
    const int n = static_cast<int>(::SendMessageA(m_hWnd, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0));
    if (n < 0) return;
    std::string buf(static_cast<size_t>(n) + 1, '\0');
    const LRESULT got =
        ::SendMessageA(m_hWnd, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf.data()));
    if (got >= 0) s.assign(buf.c_str());
}

// The latest constructed application becomes g_app; with no name given, the program's name is
// used.
CWinApp::CWinApp(LPCSTR lpszAppName) {
    g_app = this;
    m_hInstance = kInstance;
    m_strAppName = lpszAppName ? lpszAppName : vmk::ui::detail::ProgramName();
}

CWinApp::~CWinApp() {
    if (g_app == this) g_app = nullptr;
}

// Without a main window a quit is posted at once, so the loop ends at the first GetMessageW. The
// loop stops on WM_QUIT (0) or an error (-1). A message for a dialog's top-level window that
// IsDialogMessageW handled is already processed, so it is neither translated nor dispatched.
int CWinApp::Run() {
    if (!m_pMainWnd) PostQuitMessage(0); // nothing to run for
    MSG msg{};
    for (;;) {
        const BOOL r = GetMessageW(&msg, nullptr, 0, 0);
        if (r == 0 || r == -1) break;
        if (!PreTranslateMessage(&msg)) {
            HWND top = msg.hwnd ? vmk::ui::detail::TopLevelOf(msg.hwnd) : nullptr;
            auto w = vmk::ui::detail::Get(top);
            if (w && w->isDialog && IsDialogMessageW(top, &msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return ExitInstance();
}

BOOL CWinApp::PreTranslateMessage(MSG* pMsg) {
    return PreTranslateChain(pMsg);
}

CWinApp* AFXAPI AfxGetApp() {
    return g_app;
}
CWnd* AFXAPI AfxGetMainWnd() {
    return g_app ? g_app->m_pMainWnd : nullptr;
}
HINSTANCE AFXAPI AfxGetInstanceHandle() {
    return g_app ? g_app->m_hInstance : kInstance;
}
HINSTANCE AFXAPI AfxGetResourceHandle() {
    return AfxGetInstanceHandle();
}
// Empty when there is no application object.
LPCSTR AFXAPI AfxGetAppName() {
    return g_app ? g_app->m_strAppName.c_str() : "";
}
void AFXAPI AfxEnableControlContainer() {}

// The third argument is ignored. The main window owns the box only while it is a live window.
int AFXAPI AfxMessageBox(LPCSTR lpszText, UINT nType, UINT) {
    CWnd* main = AfxGetMainWnd();
    HWND owner = (main && IsWindow(main->m_hWnd)) ? main->m_hWnd : nullptr;
    return ::MessageBoxA(owner, lpszText, AfxGetAppName(), nType);
}

// A CWinApp must have been constructed before, else -1. When InitInstance fails, ExitInstance's
// value is returned without running the message loop.
int AFXAPI AfxWinMain(HINSTANCE hInstance, HINSTANCE, LPSTR lpCmdLine, int nCmdShow) {
    CWinApp* app = AfxGetApp();
    if (!app) return -1;
    if (hInstance) app->m_hInstance = hInstance;
    app->m_lpCmdLine = lpCmdLine;
    app->m_nCmdShow = nCmdShow;
    if (!app->InitInstance()) return app->ExitInstance();
    return app->Run();
}
