// Dialogs from templates as data: creation, the default dialog procedure, the
// dialog manager's keys (Esc, Enter, Tab, Space), modal loops, EndDialog and
// the dialog-item helpers.
#include <algorithm>
#include <cctype>
#include <climits>

#include "ui/resource.h"
#include "ui/text.h"
#include "ui/wm_internal.h"
#include "win32/windows.h"

namespace vmk::ui::detail {

namespace {

// Computes a*b/c rounded half away from zero, with the product in 64 bits so it cannot overflow
// int. For example, MulDivRound(7, 6, 4) is (42+2)/4 = 11 and MulDivRound(-7, 6, 4) is (-42-2)/4 =
// -11. Every caller in this file passes c as 4 or 8, so there is no division by zero.
int MulDivRound(int a, int b, int c) {
    const long long p = static_cast<long long>(a) * b;
    return static_cast<int>(p >= 0 ? (p + c / 2) / c : (p - c / 2) / c);
}

// Dialog base units of a template font: the average character width and the
// height of its cell at 96 dpi ("MS Shell Dlg" 8 gives 6 x 13).
void BaseUnits(int fontSize, int& bx, int& by) {
    // A zero or negative size falls back to 8 points. The cell height is the point size converted
    // to pixels at 96 dpi, rounded up, plus 2; for size 10 that is (960+71)/72 + 2 = 16.
    if (fontSize <= 0) fontSize = 8;
    by = (fontSize * 96 + 71) / 72 + 2;
    // The width keeps the 6:13 ratio of the reference cell, rounded to nearest: for a height of 16
    // it is (96+6)/13 = 7.
    bx = (by * 6 + 6) / 13;
}

// For these messages DefDlgProcW returns the dialog procedure's own nonzero result. For all others
// a nonzero result only means "handled", and the value returned is the window's stored msgResult.
bool SpecialDialogResult(UINT msg) {
    return (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC) || msg == WM_COMPAREITEM ||
           msg == WM_QUERYDRAGICON || msg == WM_INITDIALOG || msg == 0x002E /*WM_VKEYTOITEM*/ ||
           msg == 0x002F /*WM_CHARTOITEM*/;
}

// The tab stops of a dialog in tab order, those of its child dialogs (the
// pages of a property sheet) in their place.
void CollectTabStops(HWND parent, std::vector<HWND>& out, int depth) {
    // Recursion stops below depth 8. A hidden or disabled nested dialog is skipped with everything
    // inside it. A visible nested dialog adds its own stops in its place but is never a stop
    // itself, even with WS_TABSTOP. The order follows each window's children list.
    auto w = Get(parent);
    if (!w || depth > 8) return;
    for (HWND c : w->children) {
        auto cw = Get(c);
        if (!cw || !(cw->style & WS_VISIBLE) || (cw->style & WS_DISABLED)) continue;
        if (cw->isDialog) {
            CollectTabStops(c, out, depth + 1);
            continue;
        }
        if (cw->style & WS_TABSTOP) out.push_back(c);
    }
}

} // namespace

// Returns null when the dialog has no enabled, visible tab stop. CreateDialogInternal passes the
// result as the focus candidate in WM_INITDIALOG.
HWND FirstTabStop(HWND dlg) {
    std::vector<HWND> stops;
    CollectTabStops(dlg, stops, 0);
    return stops.empty() ? nullptr : stops.front();
}

namespace {

// Rebuilds the stop list on every call and wraps around. With stops A, B, C, starting from B gives
// C and starting from C gives A. A start window that is not in the list, such as a null focus,
// also gives A.
HWND NextTabStop(HWND dlg, HWND from) {
    std::vector<HWND> stops;
    CollectTabStops(dlg, stops, 0);
    if (stops.empty()) return nullptr;
    auto pos = std::find(stops.begin(), stops.end(), from);
    if (pos == stops.end() || pos + 1 == stops.end()) return stops.front();
    return *(pos + 1);
}

// A button's command goes to the dialog that holds it (a page inside a sheet).
void ClickCommand(HWND dlg, int id, HWND ctl) {
    // A disabled control beeps instead of sending a command. With a null ctl, the command goes to
    // dlg with lParam 0.
    if (ctl && !IsWindowEnabled(ctl)) {
        MessageBeep(0);
        return;
    }
    // For a control on a nested page, GetParent gives the page, so the page's procedure sees the
    // click. If GetParent returns null, the command falls back to dlg.
    HWND target = ctl ? GetParent(ctl) : dlg;
    SendMessageW(target ? target : dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(ctl));
}

// Returns 0 when no procedure is set. For an ANSI procedure, WM_SETTEXT text is converted from
// wide to ANSI, and the pointer passed is valid only for the duration of the call. Every other
// message passes through unconverted.
INT_PTR CallDlgProc(const WindowPtr& w, UINT msg, WPARAM wp, LPARAM lp) {
    DLGPROC proc = w->dlgProc;
    if (!proc) return 0;
    if (w->dlgAnsi && msg == WM_SETTEXT && lp) {
        const std::string a = Utf8ToAnsi(FromW(reinterpret_cast<LPCWSTR>(lp)));
        return proc(w->h, msg, wp, reinterpret_cast<LPARAM>(a.c_str()));
    }
    return proc(w->h, msg, wp, lp);
}

} // namespace

// An integer resource gives its id directly. A string is accepted only as "#" followed by 1 to 5
// digits, so "#123" gives 123 and the length limit keeps stoi within int range. Null and any other
// name give -1, which callers report as ERROR_RESOURCE_NAME_NOT_FOUND.
int TemplateIdFrom(const void* name, bool ansi) {
    if (!name) return -1;
    if (IS_INTRESOURCE(name)) return static_cast<int>(reinterpret_cast<uintptr_t>(name));
    const std::string s =
        ansi ? vmk::ui::FromA(static_cast<LPCSTR>(name)) : vmk::ui::FromW(static_cast<LPCWSTR>(name));
    if (s.size() > 1 && s.size() < 7 && s[0] == '#' && std::all_of(s.begin() + 1, s.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        }))
        return std::stoi(s.substr(1));
    return -1;
}

// Returns client-area pixels only: x in quarters of the base width, y in eighths of the base
// height. With base units 6 x 13, a 200 x 100 template gives 300 x (1300+4)/8 = 163.
SIZE TemplateClientSize(const DialogTemplate& t) {
    int bx = 0, by = 0;
    BaseUnits(t.fontSize, bx, by);
    return SIZE{MulDivRound(t.cx, bx, 4), MulDivRound(t.cy, by, 8)};
}

// Builds the dialog in a fixed order: template lookup, unit conversion, hidden window creation,
// frame and centering, font, controls, WM_INITDIALOG, focus, and only then showing. asPage turns
// the template into a borderless child of a property sheet.
HWND CreateDialogInternal(HINSTANCE inst, int templateId, HWND parent, DLGPROC proc, bool ansi, LPARAM param,
                          bool modal, bool asPage) {
    const auto t = FindDialogTemplate(inst, templateId);
    if (!t) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    DialogSetup setup;
    setup.proc = proc;
    setup.ansi = ansi;
    setup.modal = modal;
    setup.fontName = t->fontName;
    setup.fontSize = t->fontSize;
    // The base units are computed once and reused for the dialog rectangle and every control.
    BaseUnits(t->fontSize, setup.baseX, setup.baseY);
    const int bx = setup.baseX, by = setup.baseY;
    const int cx = MulDivRound(t->cx, bx, 4), cy = MulDivRound(t->cy, by, 8);
    int x = MulDivRound(t->x, bx, 4), y = MulDivRound(t->y, by, 8);
    // A property page is a child of its sheet whatever its template says.
    const DWORD templateStyle = asPage
                                    ? ((t->style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME |
                                                     DS_MODALFRAME | WS_DISABLED | DS_CENTER | DS_ABSALIGN)) |
                                       WS_CHILD | DS_CONTROL)
                                    : t->style;
    const bool child = templateStyle & WS_CHILD;
    // WS_VISIBLE is removed so that the dialog stays hidden while its controls are created and
    // WM_INITDIALOG runs. Showing happens at the end.
    DWORD style = templateStyle & ~WS_VISIBLE;
    // A popup with a parent is placed relative to the client origin of the parent's top-level
    // window, unless DS_ABSALIGN is set. Child dialogs keep the template coordinates as given.
    if (!child && parent) {
        POINT o{0, 0};
        if (!(t->style & DS_ABSALIGN)) ClientToScreen(TopLevelOf(parent), &o);
        x += o.x;
        y += o.y;
    }
    // Pages lose the modal frame and gain WS_EX_CONTROLPARENT.
    const DWORD exStyle = asPage ? (t->exStyle & ~WS_EX_DLGMODALFRAME) | WS_EX_CONTROLPARENT : t->exStyle;
    HWND h = CreateWindowInternal(exStyle, "#32770", t->caption, style, x, y, cx, cy, parent, nullptr, inst,
                                  reinterpret_cast<LPVOID>(param), &setup);
    if (!h) return nullptr;
    auto w = Get(h);
    // The template gives the client area; the frame comes on top.
    w->rect.right += w->frame.left + w->frame.right;
    // The window rectangle was created with the client size, so the frame widths are added on the
    // right and bottom. A 300-pixel client with 3-pixel side frames becomes 306 wide.
    w->rect.bottom += w->frame.top + w->frame.bottom;
    // Centering overrides the computed x and y and uses the work area. For a work area of 0 to
    // 1920 and a 306-wide window, nx = (1920-306)/2 = 807.
    if (!child && (templateStyle & DS_CENTER)) {
        RECT work{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        const LONG ww = w->rect.right - w->rect.left, wh = w->rect.bottom - w->rect.top;
        const LONG nx = work.left + (work.right - work.left - ww) / 2,
                   ny = work.top + (work.bottom - work.top - wh) / 2;
        w->rect = RECT{nx, ny, nx + ww, ny + wh};
    }
    // The font handle is requested with a key built from the template's face name and size. It is
    // stored on the dialog and on every control even without DS_SETFONT.
    HFONT font =
        reinterpret_cast<HFONT>(IconHandle("font:" + t->fontName + "," + std::to_string(t->fontSize), 100));
    w->font = font;
    if (t->style & DS_SETFONT) SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    for (const auto& c : t->controls) {
        // Creating a control can run code that destroys the dialog. In that case the loop stops
        // and null is returned.
        if (!Get(h)) return nullptr;
        EnsureControlClass(c.className);
        const int px = MulDivRound(c.x, bx, 4), py = MulDivRound(c.y, by, 8);
        const int pcx = MulDivRound(c.cx, bx, 4), pcy = MulDivRound(c.cy, by, 8);
        HWND ctl = CreateWindowInternal(
            c.exStyle, c.className, c.text, (c.style | WS_CHILD), px, py, pcx, pcy, h,
            reinterpret_cast<HMENU>(static_cast<UINT_PTR>(static_cast<WORD>(c.id))), inst, nullptr);
        if (!ctl) {
            // Without DS_NOFAILCREATE, one failed control destroys the whole dialog.
            if (t->style & DS_NOFAILCREATE) continue;
            DestroyWindow(h);
            return nullptr;
        }
        if (auto cw = Get(ctl)) {
            // If several buttons are BS_DEFPUSHBUTTON, the last one in template order becomes the
            // default id.
            if (cw->kind == Kind::Button && (cw->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) w->defId = c.id;
            cw->font = font;
        }
    }
    HWND focus = FirstTabStop(h);
    // A nonzero WM_INITDIALOG result asks for focus on the candidate, if it still exists. The
    // procedure may destroy the dialog, which returns null. It may also call EndDialog, in which
    // case the dialog is returned unshown and RunModal exits at once.
    const LRESULT r = SendMessageW(h, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), param);
    auto after = Get(h);
    if (!after) return nullptr;
    if (r && focus && Get(focus)) SetFocus(focus);
    if (after->ended) return h;
    // Pages are never shown here. A modeless dialog is shown only when its template has
    // WS_VISIBLE.
    if (!asPage && (modal || (t->style & WS_VISIBLE))) ShowWindow(h, SW_SHOWNORMAL);
    return h;
}

// Marks the dialog modal and pumps messages until EndDialog or destruction. It returns the
// EndDialog result, -1 when Retrieve reports a wait that can never end, or 0 when the dialog was
// destroyed or WM_QUIT arrived.
INT_PTR RunModal(HWND dlg, const std::function<bool(MSG&)>& preTranslate) {
    auto w = Get(dlg);
    if (!w) return -1;
    w->modal = true;
    // A control-socket request that opened this loop is answered now; the
    // loop serves the requests after it.
    ReleaseRunningCall();
    MSG m{};
    bool broken = false;
    // The loop checks Get(dlg) on every pass because a handler may destroy the dialog.
    while (!w->ended && Get(dlg)) {
        const int r = Retrieve(&m, nullptr, 0, 0, true, true);
        if (r == 0) {
            // WM_QUIT ends the modal loop and stays for the outer one.
            PostQuitMessage(static_cast<int>(m.wParam));
            break;
        }
        if (r < 0) {
            OutputDebugStringA(
                "ui: modal dialog waits forever (virtual clock, nothing pending); ended with -1\n");
            broken = true;
            break;
        }
        // preTranslate gets the first chance to consume each message.
        if (preTranslate && preTranslate(m)) continue;
        // IsDialogMessageW dispatches everything addressed to the dialog or its descendants
        // itself. Only messages for other windows are dispatched here.
        if (!IsDialogMessageW(dlg, &m)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    if (w->ended) return w->endResult;
    return broken ? -1 : 0;
}

} // namespace vmk::ui::detail

using namespace vmk::ui::detail;

namespace {

// An unknown name returns -1. A dead parent returns 0 with ERROR_INVALID_WINDOW_HANDLE. The
// parent's top-level window is disabled only if it was enabled, so an owner that was already
// disabled stays disabled afterwards. The owner is re-enabled before the dialog is destroyed.
INT_PTR DialogBox(HINSTANCE inst, const void* name, bool ansi, HWND parent, DLGPROC proc, LPARAM param) {
    const int id = TemplateIdFrom(name, ansi);
    if (id < 0) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return -1;
    }
    if (parent && !IsWindow(parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    HWND owner = parent ? TopLevelOf(parent) : nullptr;
    HWND disabled = nullptr;
    if (owner && IsWindowEnabled(owner)) {
        EnableWindow(owner, FALSE);
        disabled = owner;
    }
    HWND dlg = CreateDialogInternal(inst, id, owner, proc, ansi, param, true);
    if (!dlg) {
        if (disabled) EnableWindow(disabled, TRUE);
        return -1;
    }
    const INT_PTR result = RunModal(dlg, nullptr);
    if (disabled && IsWindow(disabled)) EnableWindow(disabled, TRUE);
    if (IsWindow(dlg)) DestroyWindow(dlg);
    return result;
}

// Accepts optional spaces or tabs around the number, a sign only when allowSign is set, and at
// least one digit, with nothing else. " -42 " gives -42 when signed. "12a" and, when unsigned,
// "-5" are rejected.
bool ParseDlgInt(const std::string& text, bool allowSign, long long& value) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (allowSign && i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    const size_t digits = i;
    long long v = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        v = v * 10 + (text[i++] - '0');
        // The value is rejected as soon as it passes 0xFFFFFFFF, so v*10+9 always stays within
        // long long.
        if (v > 0xFFFFFFFFLL) return false;
    }
    if (i == digits) return false;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i != text.size()) return false;
    value = negative ? -v : v;
    return true;
}

} // namespace

extern "C" {

// Both creators make a modeless dialog. Only the ANSI flag differs, which decides how text is
// handed to the dialog procedure.
HWND WINAPI CreateDialogParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                               DLGPROC lpDialogFunc, LPARAM dwInitParam) {
    const int id = TemplateIdFrom(lpTemplateName, false);
    if (id < 0) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return CreateDialogInternal(hInstance, id, hWndParent, lpDialogFunc, false, dwInitParam, false);
}

HWND WINAPI CreateDialogParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent,
                               DLGPROC lpDialogFunc, LPARAM dwInitParam) {
    const int id = TemplateIdFrom(lpTemplateName, true);
    if (id < 0) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return CreateDialogInternal(hInstance, id, hWndParent, lpDialogFunc, true, dwInitParam, false);
}

INT_PTR WINAPI DialogBoxParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                               DLGPROC lpDialogFunc, LPARAM dwInitParam) {
    return DialogBox(hInstance, lpTemplateName, false, hWndParent, lpDialogFunc, dwInitParam);
}

INT_PTR WINAPI DialogBoxParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent,
                               DLGPROC lpDialogFunc, LPARAM dwInitParam) {
    return DialogBox(hInstance, lpTemplateName, true, hWndParent, lpDialogFunc, dwInitParam);
}

// Does not destroy the window. It records the result, hides the dialog and posts WM_NULL, so the
// modal loop wakes and sees ended. DialogBox destroys the dialog afterwards. A modeless dialog
// stays until DestroyWindow is called.
BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult) {
    auto w = GetOrFail(hDlg);
    if (!w) return FALSE;
    w->ended = true;
    w->endResult = nResult;
    ShowWindow(hDlg, SW_HIDE);
    PostMessageW(hDlg, WM_NULL, 0, 0); // wakes the modal loop
    return TRUE;
}

// The dialog procedure runs first. A nonzero return ends processing, and a zero return falls
// through to the defaults below unless the procedure destroyed the dialog.
LRESULT WINAPI DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam) {
    auto w = Get(hDlg);
    if (!w) return 0;
    if (w->dlgProc) {
        const INT_PTR r = CallDlgProc(w, Msg, wParam, lParam);
        if (r) return SpecialDialogResult(Msg) ? r : w->msgResult;
        if (!Get(hDlg)) return 0;
    }
    switch (Msg) {
    // Close acts as a Cancel click, even when there is no Cancel control (lParam is then null). It
    // is ignored only while that control is disabled.
    case WM_CLOSE: {
        HWND cancel = GetDlgItem(hDlg, IDCANCEL);
        if (cancel && !IsWindowEnabled(cancel)) return 0;
        SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
        return 0;
    }
    case DM_GETDEFID:
        // DC_HASDEFID is always reported, even when defId is 0.
        return MAKELRESULT(w->defId, DC_HASDEFID);
    // The old id is read before it is overwritten. Demoting before promoting means that setting
    // the current id again leaves that button as the default.
    case DM_SETDEFID: {
        const int old = w->defId;
        w->defId = static_cast<int>(wParam);
        if (HWND o = GetDlgItem(hDlg, old)) {
            auto ow = Get(o);
            if (ow && ow->kind == Kind::Button) SendMessageW(o, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
        }
        if (HWND n = GetDlgItem(hDlg, w->defId)) {
            auto nw = Get(n);
            if (nw && nw->kind == Kind::Button) SendMessageW(n, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        }
        return TRUE;
    }
    case WM_NEXTDLGCTL: {
        // A nonzero LOWORD(lParam) means wParam is the window to focus. Otherwise focus moves to
        // the tab stop after the current focus, wrapping to the first.
        HWND target = LOWORD(lParam) ? reinterpret_cast<HWND>(wParam) : NextTabStop(hDlg, GetFocus());
        if (target) SetFocus(target);
        return 0;
    }
    // An unhandled WM_INITDIALOG reports 0, so no initial focus is requested.
    case WM_INITDIALOG:
        return 0;
    default:
        return DefWindowProcW(hDlg, Msg, wParam, lParam);
    }
}

LRESULT WINAPI DefDlgProcA(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return CallProc(DefDlgProcW, false, hDlg, Msg, wParam, lParam, true);
}

// Only messages for the dialog or its descendants are taken. Every message that is taken returns
// TRUE, whether it was handled as a key or dispatched here, so callers must not dispatch it again.
BOOL WINAPI IsDialogMessageW(HWND hDlg, LPMSG lpMsg) {
    if (!hDlg || !lpMsg || !Get(hDlg)) return FALSE;
    if (lpMsg->hwnd != hDlg && !IsDescendant(hDlg, lpMsg->hwnd)) return FALSE;
    if (lpMsg->message == WM_KEYDOWN) {
        HWND focus = GetFocus();
        auto fw = Get(focus);
        switch (lpMsg->wParam) {
        // Esc sends IDCANCEL even without a Cancel control. It is suppressed only when that
        // control exists and is disabled, but the key is always consumed.
        case VK_ESCAPE: {
            HWND cancel = GetDlgItem(hDlg, IDCANCEL);
            if (!cancel || IsWindowEnabled(cancel))
                SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                             reinterpret_cast<LPARAM>(cancel));
            return TRUE;
        }
        case VK_RETURN:
            // A multiline edit with ES_WANTRETURN keeps Enter and receives it through normal
            // dispatch.
            if (fw && fw->kind == Kind::Edit && (fw->style & ES_MULTILINE) && (fw->style & ES_WANTRETURN))
                break;
            // A focused button is clicked with its own id. Otherwise the default id is used; when
            // no control has that id, the command reaches the dialog with lParam 0.
            if (fw && fw->kind == Kind::Button && IsDescendant(hDlg, focus)) {
                ClickCommand(hDlg, static_cast<int>(fw->id), focus);
            } else {
                const int def = LOWORD(SendMessageW(hDlg, DM_GETDEFID, 0, 0));
                ClickCommand(hDlg, def, GetDlgItem(hDlg, def));
            }
            return TRUE;
        case VK_TAB:
            // Tab is consumed even when there is no stop to move to.
            if (HWND next = NextTabStop(hDlg, focus)) SetFocus(next);
            return TRUE;
        case VK_SPACE:
            // Space clicks button-like controls through BM_CLICK. Other controls get the key by
            // normal dispatch.
            if (fw && (fw->kind == Kind::Button || fw->kind == Kind::Check || fw->kind == Kind::Radio ||
                       fw->kind == Kind::OwnerDraw)) {
                SendMessageW(focus, BM_CLICK, 0, 0);
                return TRUE;
            }
            break;
        default:
            break;
        }
    }
    // The WM_CHAR that follows Enter, Esc or Tab is dropped because the key-down has already
    // acted. The only exception is Enter in an edit with ES_WANTRETURN.
    if (lpMsg->message == WM_CHAR &&
        (lpMsg->wParam == u'\r' || lpMsg->wParam == 0x1B || lpMsg->wParam == u'\t')) {
        auto tw = Get(lpMsg->hwnd);
        if (!(tw && tw->kind == Kind::Edit && (tw->style & ES_WANTRETURN) && lpMsg->wParam == u'\r'))
            return TRUE;
    }
    TranslateMessage(lpMsg);
    DispatchMessageW(lpMsg);
    return TRUE;
}

// The ANSI variant runs the same wide path unchanged.
BOOL WINAPI IsDialogMessageA(HWND hDlg, LPMSG lpMsg) {
    return IsDialogMessageW(hDlg, lpMsg);
}

// Searches only direct children, so controls on a nested page are not found through the outer
// dialog. The first match in child order wins.
HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem) {
    auto w = GetOrFail(hDlg);
    if (!w) return nullptr;
    for (HWND c : w->children) {
        auto cw = Get(c);
        // Template ids are 16-bit: IDC_STATIC (-1) is stored as 0xFFFF.
        if (cw && static_cast<WORD>(cw->id) == static_cast<WORD>(nIDDlgItem)) return c;
    }
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

int WINAPI GetDlgCtrlID(HWND hWnd) {
    auto w = GetOrFail(hWnd);
    return w ? static_cast<int>(w->id) : 0;
}

BOOL WINAPI SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString) {
    HWND c = GetDlgItem(hDlg, nIDDlgItem);
    return c ? SetWindowTextW(c, lpString) : FALSE;
}

BOOL WINAPI SetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPCSTR lpString) {
    HWND c = GetDlgItem(hDlg, nIDDlgItem);
    return c ? SetWindowTextA(c, lpString) : FALSE;
}

// A missing control empties the buffer when there is room and returns 0.
UINT WINAPI GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax) {
    HWND c = GetDlgItem(hDlg, nIDDlgItem);
    if (!c) {
        if (lpString && cchMax > 0) lpString[0] = 0;
        return 0;
    }
    return static_cast<UINT>(GetWindowTextW(c, lpString, cchMax));
}

UINT WINAPI GetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPSTR lpString, int cchMax) {
    HWND c = GetDlgItem(hDlg, nIDDlgItem);
    if (!c) {
        if (lpString && cchMax > 0) lpString[0] = 0;
        return 0;
    }
    return static_cast<UINT>(GetWindowTextA(c, lpString, cchMax));
}

// A signed value is reinterpreted as int, so 0xFFFFFFFF with bSigned formats as "-1".
BOOL WINAPI SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned) {
    const std::string s = bSigned ? std::to_string(static_cast<int>(uValue)) : std::to_string(uValue);
    return SetDlgItemTextA(hDlg, nIDDlgItem, s.c_str());
}

// lpTranslated stays FALSE until every check passes. Text of 63 or more characters is rejected
// outright. A signed "-5" passes and returns 4294967291, the same bits as -5. A signed
// "-3000000000" parses but fails the int range check.
UINT WINAPI GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned) {
    if (lpTranslated) *lpTranslated = FALSE;
    HWND c = GetDlgItem(hDlg, nIDDlgItem);
    if (!c) return 0;
    WCHAR buf[64];
    if (GetWindowTextLengthW(c) >= 63) return 0;
    GetWindowTextW(c, buf, 64);
    long long v = 0;
    if (!ParseDlgInt(vmk::ui::FromW(buf), bSigned != 0, v)) return 0;
    if (bSigned ? (v < INT_MIN || v > INT_MAX) : (v < 0 || v > UINT_MAX)) return 0;
    if (lpTranslated) *lpTranslated = TRUE;
    return static_cast<UINT>(v);
}

// Returns 0 when the control is missing, which cannot be told apart from a reply of 0.
LRESULT WINAPI SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam) {
    HWND c = GetDlgItem(hDlg, nIDDlgItem);
    return c ? SendMessageW(c, Msg, wParam, lParam) : 0;
}

LRESULT WINAPI SendDlgItemMessageA(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam) {
    HWND c = GetDlgItem(hDlg, nIDDlgItem);
    return c ? SendMessageA(c, Msg, wParam, lParam) : 0;
}

BOOL WINAPI CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck) {
    HWND c = GetDlgItem(hDlg, nIDButton);
    if (!c) return FALSE;
    SendMessageW(c, BM_SETCHECK, uCheck, 0);
    return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND hDlg, int nIDButton) {
    HWND c = GetDlgItem(hDlg, nIDButton);
    return c ? static_cast<UINT>(SendMessageW(c, BM_GETCHECK, 0, 0)) : 0;
}

// Walks every id from first to last inclusive and returns TRUE for any valid dialog. Ids with no
// control are skipped, and the last child with a matching id wins. Ids are compared as full ints,
// and a range with first greater than last changes nothing.
BOOL WINAPI CheckRadioButton(HWND hDlg, int nIDFirstButton, int nIDLastButton, int nIDCheckButton) {
    auto w = GetOrFail(hDlg);
    if (!w) return FALSE;
    for (int id = nIDFirstButton; id <= nIDLastButton; ++id) {
        HWND c = nullptr;
        for (HWND k : w->children)
            if (auto kw = Get(k); kw && static_cast<int>(kw->id) == id) c = k;
        if (c) SendMessageW(c, BM_SETCHECK, id == nIDCheckButton ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    return TRUE;
}

// Converts dialog units with the dialog's stored base units, rounded. A left of 10 with a base
// width of 6 becomes 15. Only windows created as dialogs are accepted.
BOOL WINAPI MapDialogRect(HWND hDlg, LPRECT lpRect) {
    auto w = GetOrFail(hDlg);
    if (!w || !lpRect) return FALSE;
    if (!w->isDialog) {
        SetLastError(ERROR_WINDOW_NOT_DIALOG);
        return FALSE;
    }
    lpRect->left = MulDivRound(lpRect->left, w->baseX, 4);
    lpRect->right = MulDivRound(lpRect->right, w->baseX, 4);
    lpRect->top = MulDivRound(lpRect->top, w->baseY, 8);
    lpRect->bottom = MulDivRound(lpRect->bottom, w->baseY, 8);
    return TRUE;
}

// This is a fixed pair that does not depend on any template font. Template dialogs use BaseUnits
// instead.
LONG WINAPI GetDialogBaseUnits() {
    return MAKELONG(8, 16);
}

} // extern "C"
