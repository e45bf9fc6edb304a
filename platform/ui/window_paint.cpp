// Painting: windows marked dirty by their changes are painted again on the
// next WM_PAINT, control by control; invalidation and the device contexts of
// GetDC and BeginPaint.
#include "ui/wm_internal.h"
#include "win32/windows.h"

namespace vmk::ui::detail {

// Dirtiness is kept only on the top-level window that owns h, so marking any control marks its
// whole tree. A handle with no registered top-level window is ignored. The flag is set under
// wm.mu, and the owning thread's queue is woken only when the flag goes from clean to dirty, so
// several invalidations before the next paint cost a single wake.
void MarkDirty(HWND h) {
    HWND top = TopLevelOf(h);
    auto w = Get(top);
    if (!w) return;
    auto& wm = W();
    std::lock_guard<std::mutex> lock(wm.mu);
    if (!w->dirty) {
        w->dirty = true;
        if (auto q = QueueOf(w->thread)) Wake(*q);
    }
}

// The flag is cleared before any WM_PAINT goes out, so an invalidation raised inside a paint
// handler marks the window again for the next pass instead of being lost. The top window and each
// descendant are then sent WM_PAINT in pre-order, parents before their children. A window that has
// been destroyed or hidden in the meantime is skipped.
void PaintTree(HWND top) {
    if (auto w = Get(top)) w->dirty = false;
    for (HWND h : PreOrder(top)) {
        if (Get(h) && IsWindowVisible(h)) Deliver(h, WM_PAINT, 0, 0, false);
    }
}

} // namespace vmk::ui::detail

using namespace vmk::ui::detail;

extern "C" {

BOOL WINAPI InvalidateRect(HWND hWnd, const RECT*, BOOL) {
    if (!hWnd) {
        // A null handle marks every window in the z-order. The list is copied under the lock and
        // marked after the lock is released, because MarkDirty takes the same mutex itself.
        std::vector<HWND> tops;
        {
            std::lock_guard<std::mutex> lock(W().mu);
            tops = W().zorder;
        }
        for (HWND h : tops) MarkDirty(h);
        return TRUE;
    }
    // The rectangle and erase arguments are ignored, so the whole window is marked dirty.
    if (!GetOrFail(hWnd)) return FALSE;
    MarkDirty(hWnd);
    return TRUE;
}

BOOL WINAPI UpdateWindow(HWND hWnd) {
    HWND top = TopLevelOf(hWnd);
    auto w = GetOrFail(top);
    if (!w) return FALSE;
    // Painting happens only when the window is both dirty and visible, yet the call still returns
    // TRUE when nothing was painted.
    if (w->dirty && IsWindowVisible(top)) PaintTree(top);
    return TRUE;
}

BOOL WINAPI RedrawWindow(HWND hWnd, const RECT*, HANDLE, UINT flags) {
    if (!hWnd) return InvalidateRect(nullptr, nullptr, TRUE);
    if (!GetOrFail(hWnd)) return FALSE;
    // RDW_VALIDATE, RDW_ALLCHILDREN and RDW_ERASENOW are not read here.
    if (flags & (RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_INTERNALPAINT)) MarkDirty(hWnd);
    if (flags & RDW_UPDATENOW) UpdateWindow(hWnd);
    return TRUE;
}

HDC WINAPI GetDC(HWND hWnd) {
    if (hWnd && hWnd != kDesktop && !GetOrFail(hWnd)) return nullptr;
    // The desktop handle yields a context with a null window, and so does a null hWnd.
    return NewDc(hWnd == kDesktop ? nullptr : hWnd);
}

int WINAPI ReleaseDC(HWND, HDC hDC) {
    if (!hDC) return 0;
    FreeDc(hDC);
    return 1;
}

HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) {
    auto w = GetOrFail(hWnd);
    if (!w || !lpPaint) return nullptr;
    *lpPaint = PAINTSTRUCT{};
    lpPaint->hdc = NewDc(hWnd);
    GetClientRect(hWnd, &lpPaint->rcPaint);
    // Only a top-level window's flag is cleared; a child's BeginPaint leaves its top-level window
    // dirty.
    if (!(w->style & WS_CHILD)) w->dirty = false;
    return lpPaint->hdc;
}

BOOL WINAPI EndPaint(HWND, const PAINTSTRUCT* lpPaint) {
    if (lpPaint && lpPaint->hdc) FreeDc(lpPaint->hdc);
    return TRUE;
}

} // extern "C"
