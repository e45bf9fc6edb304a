// Property sheets: page records, the sheet window with its tab row and
// buttons, pages made from their templates when first shown, the page
// notifications with their results, the sheet messages and the modal run.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "ui/propsheet_internal.h"
#include "ui/text.h"
#include "ui/ui_state.h"
#include "ui/wm_internal.h"
#include "win32/windows.h"

// A page handle: the caller's record, copied (WM_INITDIALOG's lParam points
// at the copy, as on Windows), and the page window once it was made.
struct _PSP {
    // A copy of the caller's record, zero-padded to at least sizeof(PROPSHEETPAGEW), so fields
    // past the end of a shorter record read as zero.
    std::vector<BYTE> record;
    bool ansi = false;
    int templateId = 0;
    HINSTANCE inst = nullptr;
    DWORD flags = 0;
    DLGPROC proc = nullptr;
    std::string title; // UTF-8
    // Made the first time the page is shown; it stays null for pages never visited, and ApplyAll
    // and Cancel skip those pages.
    HWND hwnd = nullptr;
    // Set once a sheet owns the page. Such a page cannot be added to a second sheet or destroyed
    // through DestroyPropertySheetPage.
    bool inSheet = false;
};

namespace vmk::ui::detail {

namespace {

// Layout sizes in the sheet's client pixels, used by LayoutButtons and MakeSheetWindow.
constexpr int kMargin = 7;
constexpr int kButtonW = 75;
constexpr int kButtonH = 23;
constexpr int kButtonGap = 6;
constexpr int kTabHeader = 24; // the tab row above the page
constexpr int kTabPad = 4;
constexpr int kWizardLine = 11; // between a wizard's page and its buttons

// One sheet's state, shared between the dialog procedure, RunSheet and the driver calls through
// the shared pointer in State::sheets.
struct Sheet {
    HWND hwnd = nullptr;
    DWORD flags = 0;
    bool modal = true;
    std::string caption; // UTF-8, as the header or PSM_SETTITLE gave it
    bool propTitle = false;
    PFNPROPSHEETCALLBACK callback = nullptr;
    std::vector<_PSP*> pages;
    // Index into pages of the shown page, or -1 when none is shown.
    int active = -1;
    int start = 0;
    // Page windows that sent PSM_CHANGED and have not been applied or unchanged since; the Apply
    // button is disabled once this set is empty.
    std::set<HWND> changed;
    // Set by a successful apply or finish; it makes the modal result 1 unless restart bits are
    // set.
    bool applied = false;
    int endedBy = 0;
    // ID_PSRESTARTWINDOWS and ID_PSREBOOTSYSTEM bits collected from the pages; when any are set
    // they are the sheet's result.
    INT_PTR restart = 0;
    HWND tab = nullptr;
    RECT pageRect{};
    // Set in WM_NCDESTROY. Each loop that sends notifications checks it, because a page can
    // destroy the sheet while it is handling one.
    bool dead = false; // the window is gone; pages released
};
using SheetPtr = std::shared_ptr<Sheet>;

struct State {
    std::mutex mu;
    // Every live page handle; a handle is accepted only while it is in this set.
    std::set<_PSP*> pages;
    std::map<HWND, SheetPtr> sheets;
};

State& S() {
    static State* s = [] {
        auto* st = new State;
        // Reset deletes the pages directly, without page callbacks, and forgets every sheet.
        OnReset([st] {
            std::lock_guard<std::mutex> lock(st->mu);
            for (_PSP* p : st->pages) delete p;
            st->pages.clear();
            st->sheets.clear();
        });
        return st;
    }();
    return *s;
}

// Returns the handle only if it is registered, so a handle from elsewhere or one already released
// is refused.
_PSP* LivePage(HPROPSHEETPAGE h) {
    auto& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.pages.count(h) ? h : nullptr;
}

// Returns a shared pointer so the Sheet stays alive for the rest of a handler even if WM_NCDESTROY
// removes it from the map meanwhile.
SheetPtr FindSheet(HWND h) {
    auto& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = s.sheets.find(h);
    return it == s.sheets.end() ? nullptr : it->second;
}

// ANSI records are read through the same layout; their string fields are read with TextOf using
// the page's ansi flag.
PROPSHEETPAGEW* RecordOf(_PSP* p) {
    return reinterpret_cast<PROPSHEETPAGEW*>(p->record.data());
}

UINT PageCallback(_PSP* p, HWND h, UINT msg) {
    PROPSHEETPAGEW* rec = RecordOf(p);
    // Without a callback the answer is 1, which lets PSPCB_CREATE go ahead.
    if (!(p->flags & PSP_USECALLBACK) || !rec->pfnCallback) return 1;
    if (p->ansi)
        return reinterpret_cast<LPFNPSPCALLBACKA>(rec->pfnCallback)(h, msg,
                                                                    reinterpret_cast<PROPSHEETPAGEA*>(rec));
    return rec->pfnCallback(h, msg, rec);
}

std::string TextOf(const void* s, bool ansi) {
    // A string given as a resource id reads as empty.
    if (!s || IS_INTRESOURCE(s)) return {}; // no string tables here
    return ansi ? FromA(static_cast<LPCSTR>(s)) : FromW(static_cast<LPCWSTR>(s));
}

HPROPSHEETPAGE NewPage(const void* record, bool ansi) {
    if (!record) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DWORD size = 0;
    // The record's leading dwSize decides both whether the record is accepted and how many bytes
    // are copied. Sizes below the first record version or above 0x10000 are refused.
    std::memcpy(&size, record, sizeof size);
    const size_t v1 = ansi ? PROPSHEETPAGEA_V1_SIZE : PROPSHEETPAGEW_V1_SIZE;
    if (size < v1 || size > 0x10000) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Held in a unique_ptr until it is registered, so each early error return frees it.
    auto page = std::make_unique<_PSP>();
    page->record.assign(std::max<size_t>(size, sizeof(PROPSHEETPAGEW)), 0);
    std::memcpy(page->record.data(), record, size);
    PROPSHEETPAGEW* rec = RecordOf(page.get());
    page->ansi = ansi;
    page->flags = rec->dwFlags;
    page->inst = rec->hInstance;
    page->proc = rec->pfnDlgProc;
    if (page->flags & PSP_DLGINDIRECT) {
        SetLastError(ERROR_NOT_SUPPORTED); // templates in memory are not built here
        return nullptr;
    }
    page->templateId = TemplateIdFrom(rec->pszTemplate, ansi);
    // A negative id means the template name could not be resolved, and such a page is refused like
    // one whose template is not found.
    const auto t = page->templateId < 0 ? std::nullopt : FindDialogTemplate(page->inst, page->templateId);
    if (!t) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    if (page->flags & PSP_USETITLE) page->title = TextOf(rec->pszTitle, ansi);
    // Without PSP_USETITLE, or with an empty title, the tab shows the template's caption.
    if (page->title.empty()) page->title = t->caption;
    // The caller's reference counter is raised here and lowered again in ReleasePage, never below
    // zero.
    if ((page->flags & PSP_USEREFPARENT) && rec->pcRefParent) ++*rec->pcRefParent;
    _PSP* p = page.release();
    {
        auto& s = S();
        std::lock_guard<std::mutex> lock(s.mu);
        s.pages.insert(p);
    }
    // PSPCB_ADDREF goes out only after registration, so the callback sees a page that is already
    // valid.
    PageCallback(p, nullptr, PSPCB_ADDREF);
    return p;
}

void ReleasePage(_PSP* p) {
    PageCallback(p, nullptr, PSPCB_RELEASE);
    PROPSHEETPAGEW* rec = RecordOf(p);
    if ((p->flags & PSP_USEREFPARENT) && rec->pcRefParent && *rec->pcRefParent > 0) --*rec->pcRefParent;
    auto& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    // The page is deleted only if it was still registered.
    if (s.pages.erase(p)) delete p;
}

HWND Button(const Sheet& s, int id) {
    return GetDlgItem(s.hwnd, id);
}

bool Shown(HWND h) {
    auto w = Get(h);
    return w && (w->style & WS_VISIBLE);
}

void ShowButton(const Sheet& s, int id, bool show) {
    if (HWND b = Button(s, id)) ShowWindow(b, show ? SW_SHOWNA : SW_HIDE);
}

void EnableButton(const Sheet& s, int id, bool on) {
    if (HWND b = Button(s, id)) EnableWindow(b, on ? TRUE : FALSE);
}

// The shown buttons stand right-aligned in one row, in their order.
void LayoutButtons(const Sheet& s) {
    const bool wizard = s.flags & PSH_WIZARD;
    static const int kPropertyOrder[] = {IDOK, IDCANCEL, ID_APPLY_NOW, IDHELP};
    static const int kWizardOrder[] = {ID_WIZBACK, ID_WIZNEXT, ID_WIZFINISH, IDCANCEL, IDHELP};
    std::vector<HWND> row;
    for (int id : wizard ? std::vector<int>(std::begin(kWizardOrder), std::end(kWizardOrder))
                         : std::vector<int>(std::begin(kPropertyOrder), std::end(kPropertyOrder)))
        if (HWND b = Button(s, id); b && Shown(b)) row.push_back(b);
    RECT client{};
    GetClientRect(s.hwnd, &client);
    int x = client.right - kMargin;
    const int y = client.bottom - kMargin - kButtonH;
    for (auto it = row.rbegin(); it != row.rend(); ++it) {
        x -= kButtonW;
        SetWindowPos(*it, nullptr, x, y, kButtonW, kButtonH, SWP_NOZORDER | SWP_NOACTIVATE);
        x -= kButtonGap;
    }
}

// PSH_PROPTITLE adds " Properties": a caption "Disk" reads "Disk Properties".
std::string Caption(const Sheet& s) {
    std::string text = s.caption;
    if ((s.flags & PSH_WIZARD) && s.active >= 0 && !s.pages[static_cast<size_t>(s.active)]->title.empty())
        text = s.pages[static_cast<size_t>(s.active)]->title; // a wizard shows its page's title
    return s.propTitle ? text + " Properties" : text;
}

void SyncTab(const Sheet& s) {
    auto t = Get(s.tab);
    if (!t) return;
    t->items.clear();
    // The tab items are rebuilt from the page titles each time, so adding or removing a page only
    // needs this call.
    for (const _PSP* p : s.pages) t->items.push_back(Item{p->title, 0, false});
    t->curSel = s.active;
    MarkDirty(s.tab);
}

LRESULT NotifyPage(Sheet& s, int index, UINT code, LPARAM lp = 0) {
    // Out-of-range indexes, pages never made and a dead sheet all answer 0, which callers treat as
    // "no objection".
    if (s.dead || index < 0 || static_cast<size_t>(index) >= s.pages.size()) return 0;
    HWND page = s.pages[static_cast<size_t>(index)]->hwnd;
    if (!page || !IsWindow(page)) return 0;
    // The page's result is set to 0 before each notification, so a page that does not handle the
    // code answers 0.
    SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
    PSHNOTIFY n{};
    n.hdr.hwndFrom = s.hwnd;
    n.hdr.idFrom = 0;
    n.hdr.code = code;
    n.lParam = lp;
    return SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

// Finds the first page whose template id equals a notification's reply; -1 when none matches.
int IndexOfTemplate(const Sheet& s, LRESULT id) {
    for (size_t i = 0; i < s.pages.size(); ++i)
        if (s.pages[i]->templateId == static_cast<int>(id)) return static_cast<int>(i);
    return -1;
}

int IndexOfPage(const Sheet& s, HPROPSHEETPAGE p) {
    for (size_t i = 0; i < s.pages.size(); ++i)
        if (s.pages[i] == p) return static_cast<int>(i);
    return -1;
}

// Makes the page's window when it is first shown, as Windows does.
bool EnsurePage(Sheet& s, int index) {
    _PSP* p = s.pages[static_cast<size_t>(index)];
    if (p->hwnd && IsWindow(p->hwnd)) return true;
    p->hwnd = nullptr;
    // A PSPCB_CREATE callback that returns 0 vetoes the page, and it is not made.
    if ((p->flags & PSP_USECALLBACK) && PageCallback(p, nullptr, PSPCB_CREATE) == 0) return false;
    // The dialog's WM_INITDIALOG receives the page's own record copy, not the caller's.
    HWND h = CreateDialogInternal(p->inst, p->templateId, s.hwnd, p->proc, p->ansi,
                                  reinterpret_cast<LPARAM>(p->record.data()), false, true);
    // Creating the page runs its code, which may destroy the sheet; in that case the page is not
    // stored.
    if (!h || s.dead) return false;
    p->hwnd = h;
    SetWindowPos(h, nullptr, s.pageRect.left, s.pageRect.top, s.pageRect.right - s.pageRect.left,
                 s.pageRect.bottom - s.pageRect.top, SWP_NOZORDER | SWP_NOACTIVATE);
    // The page comes first in the tab order, before the sheet's own controls.
    if (auto sw = Get(s.hwnd)) {
        // The children list belongs to the window manager, so it is changed under that manager's
        // mutex.
        std::lock_guard<std::mutex> lock(W().mu);
        std::erase(sw->children, h);
        sw->children.insert(sw->children.begin(), h);
    }
    return true;
}

enum class Turn { Done, Refused, NoPage };

// Moves to page index: the current page may refuse to lose activation
// (PSN_KILLACTIVE); the new page may send it on (-1: the next page in the
// direction of travel, or a template id) when PSN_SETACTIVE arrives.
Turn ActivatePage(Sheet& s, int index, int direction, bool askCurrent) {
    const int old = s.active;
    if (askCurrent && old >= 0 && NotifyPage(s, old, PSN_KILLACTIVE) != 0) return Turn::Refused;
    int target = index;
    bool found = false;
    // At most pages+1 hops, so pages that keep redirecting to each other end in NoPage instead of
    // looping forever.
    for (size_t hops = 0; hops <= s.pages.size() && !s.dead; ++hops) {
        if (target < 0 || static_cast<size_t>(target) >= s.pages.size()) break;
        if (!EnsurePage(s, target)) {
            // With no direction, a page that cannot be made ends the search; otherwise the next
            // page in the direction of travel is tried.
            if (direction == 0) break;
            target += direction;
            continue;
        }
        const LRESULT r = NotifyPage(s, target, PSN_SETACTIVE);
        if (r == 0) {
            found = true;
            break;
        }
        if (r == -1) {
            // A skip with direction 0 moves forward.
            target += direction < 0 ? -1 : 1;
            continue;
        }
        // Any other reply is a template id. For example, with templates 100, 200 and 300, a reply
        // of 300 moves to index 2. An id that matches no page keeps the page that gave it.
        const int byId = IndexOfTemplate(s, r);
        if (byId < 0) {
            found = true;
            break;
        }
        target = byId;
    }
    // On NoPage the old page stays active and shown, even though it already agreed to
    // PSN_KILLACTIVE.
    if (!found || s.dead) return Turn::NoPage;
    HWND page = s.pages[static_cast<size_t>(target)]->hwnd;
    ShowWindow(page, SW_SHOWNA);
    if (old >= 0 && old != target && static_cast<size_t>(old) < s.pages.size() &&
        s.pages[static_cast<size_t>(old)]->hwnd)
        ShowWindow(s.pages[static_cast<size_t>(old)]->hwnd, SW_HIDE);
    s.active = target;
    SyncTab(s);
    // The Help button follows each page's PSP_HASHELP flag.
    EnableButton(s, IDHELP, (s.pages[static_cast<size_t>(target)]->flags & PSP_HASHELP) != 0);
    SetWindowTextW(s.hwnd, Utf8ToUtf16(Caption(s)).c_str());
    if (HWND first = FirstTabStop(page)) SetFocus(first);
    return Turn::Done;
}

void End(Sheet& s, int button) {
    s.endedBy = button;
    // A modeless sheet only records the button; its window stays open.
    if (s.modal) EndDialog(s.hwnd, button);
}

// Apply (OK when ok): the current page lets go, then every page that was
// made applies; a page that refuses keeps the sheet open.
bool ApplyAll(Sheet& s, bool ok) {
    // The current page must let go before any page applies.
    if (s.active >= 0 && NotifyPage(s, s.active, PSN_KILLACTIVE) != 0) return false;
    for (size_t i = 0; i < s.pages.size() && !s.dead; ++i) {
        // Pages that were never shown get no PSN_APPLY.
        if (!s.pages[i]->hwnd) continue;
        const LRESULT r = NotifyPage(s, static_cast<int>(i), PSN_APPLY, ok ? TRUE : FALSE);
        if (s.dead) return false;
        if (r == PSNRET_INVALID) {
            // PSNRET_INVALID shows the page that refused without asking the current page;
            // PSNRET_INVALID_NOCHANGEPAGE leaves the current page in place.
            ActivatePage(s, static_cast<int>(i), 0, false);
            return false;
        }
        if (r == PSNRET_INVALID_NOCHANGEPAGE) return false;
    }
    if (s.dead) return false;
    s.applied = true;
    s.changed.clear();
    EnableButton(s, ID_APPLY_NOW, false);
    // After Apply the current page received PSN_KILLACTIVE, so PSN_SETACTIVE is sent to tell it
    // that it is still current.
    if (!ok && s.active >= 0) NotifyPage(s, s.active, PSN_SETACTIVE); // still the current page
    return true;
}

void Cancel(Sheet& s, bool closeBox) {
    // A non-zero PSN_QUERYCANCEL reply keeps the sheet open and sends no PSN_RESET.
    if (s.active >= 0 && NotifyPage(s, s.active, PSN_QUERYCANCEL) != 0) return;
    for (size_t i = 0; i < s.pages.size() && !s.dead; ++i)
        if (s.pages[i]->hwnd) NotifyPage(s, static_cast<int>(i), PSN_RESET, closeBox ? TRUE : FALSE);
    if (!s.dead) End(s, IDCANCEL);
}

void Travel(Sheet& s, int direction) {
    // The reply -1 stays on the current page, 0 moves one page in the direction of travel, and any
    // other value is a template id to jump to.
    const LRESULT r = NotifyPage(s, s.active, direction > 0 ? PSN_WIZNEXT : PSN_WIZBACK);
    if (s.dead || r == -1) return;
    const int target = r == 0 ? s.active + direction : IndexOfTemplate(s, r);
    if (target < 0 || static_cast<size_t>(target) >= s.pages.size()) return;
    ActivatePage(s, target, direction, true);
}

void Finish(Sheet& s) {
    // A non-zero PSN_WIZFINISH reply keeps the wizard open.
    if (NotifyPage(s, s.active, PSN_WIZFINISH) != 0 || s.dead) return;
    s.applied = true;
    End(s, ID_WIZFINISH);
}

bool Usable(const Sheet& s, int id) {
    HWND b = Button(s, id);
    return b && Shown(b) && IsWindowEnabled(b);
}

// With PSH_WIZARDHASFINISH, Next and Finish are both shown and enabled separately. Otherwise
// Finish takes Next's place whenever PSWIZB_FINISH or PSWIZB_DISABLEDFINISH is given.
void SetWizardButtons(Sheet& s, DWORD flags) {
    EnableButton(s, ID_WIZBACK, flags & PSWIZB_BACK);
    const bool finish = flags & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH);
    if (s.flags & PSH_WIZARDHASFINISH) {
        EnableButton(s, ID_WIZNEXT, flags & PSWIZB_NEXT);
        EnableButton(s, ID_WIZFINISH, !(flags & PSWIZB_DISABLEDFINISH));
    } else if (finish) {
        ShowButton(s, ID_WIZNEXT, false);
        ShowButton(s, ID_WIZFINISH, true);
        EnableButton(s, ID_WIZFINISH, flags & PSWIZB_FINISH);
    } else {
        ShowButton(s, ID_WIZFINISH, false);
        ShowButton(s, ID_WIZNEXT, true);
        EnableButton(s, ID_WIZNEXT, flags & PSWIZB_NEXT);
    }
    // Enter presses Finish only when Finish can be pressed and Next cannot; otherwise it presses
    // Next.
    SendMessageW(s.hwnd, DM_SETDEFID,
                 Usable(s, ID_WIZFINISH) && !Usable(s, ID_WIZNEXT) ? ID_WIZFINISH : ID_WIZNEXT, 0);
    LayoutButtons(s);
}

void PressButton(Sheet& s, WPARAM button) {
    // Indexed by the PSBTN_ values, from PSBTN_BACK = 0 to PSBTN_HELP = 6; larger values are
    // ignored.
    static const int kIds[] = {ID_WIZBACK, ID_WIZNEXT, ID_WIZFINISH, IDOK, ID_APPLY_NOW, IDCANCEL, IDHELP};
    if (button >= std::size(kIds)) return;
    const int id = kIds[button];
    // As if the user pressed it, after the caller's own handling.
    if (Usable(s, id))
        PostMessageW(s.hwnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Button(s, id)));
}

void RemovePage(Sheet& s, int index) {
    if (index < 0 || static_cast<size_t>(index) >= s.pages.size()) return;
    if (index == s.active) {
        // The active page hands over to the next page, or to the previous one if it is last, and
        // that page is not asked to let go.
        const int other = static_cast<size_t>(index) + 1 < s.pages.size() ? index + 1 : index - 1;
        if (other >= 0) ActivatePage(s, other, 0, false);
        if (s.dead) return;
    }
    _PSP* p = s.pages[static_cast<size_t>(index)];
    s.pages.erase(s.pages.begin() + index);
    // Keeps active pointing at the same page. For example, with pages A, B, C and C active,
    // removing A leaves active at 1.
    if (s.active > index) --s.active;
    // When no other page could take over, the sheet is left with no active page.
    if (s.active == index) s.active = -1;
    if (p->hwnd && IsWindow(p->hwnd)) {
        s.changed.erase(p->hwnd);
        DestroyWindow(p->hwnd);
    }
    ReleasePage(p);
    SyncTab(s);
}

INT_PTR Reply(HWND h, LRESULT value) {
    // Sheet messages return their value through DWLP_MSGRESULT, as a dialog procedure must.
    SetWindowLongPtrW(h, DWLP_MSGRESULT, value);
    return TRUE;
}

INT_PTR CALLBACK SheetDlgProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    SheetPtr sp = FindSheet(h);
    // Messages sent before MakeSheetWindow registers the sheet find nothing and get default
    // handling.
    if (!sp) return FALSE;
    Sheet& s = *sp;
    switch (msg) {
    case WM_INITDIALOG:
        if (s.callback) s.callback(h, PSCB_INITIALIZED, 0);
        // If the start page cannot be shown, page 0 is tried. Returning FALSE leaves the focus
        // where ActivatePage put it.
        if (!s.dead && ActivatePage(s, s.start, 1, false) != Turn::Done && !s.dead && s.start != 0)
            ActivatePage(s, 0, 1, false);
        return FALSE;
    case WM_COMMAND:
        if (HIWORD(wp) != BN_CLICKED) return FALSE;
        switch (LOWORD(wp)) {
        case IDOK:
            if (ApplyAll(s, true) && !s.dead) End(s, IDOK);
            return TRUE;
        case IDCANCEL:
            Cancel(s, false);
            return TRUE;
        case ID_APPLY_NOW:
            if (Usable(s, ID_APPLY_NOW)) ApplyAll(s, false);
            return TRUE;
        case IDHELP:
            if (Usable(s, IDHELP)) NotifyPage(s, s.active, PSN_HELP);
            return TRUE;
        case ID_WIZBACK:
            Travel(s, -1);
            return TRUE;
        case ID_WIZNEXT:
            Travel(s, 1);
            return TRUE;
        case ID_WIZFINISH:
            Finish(s);
            return TRUE;
        default:
            return FALSE;
        }
    case WM_CLOSE:
        // After PSM_CANCELTOCLOSE disables Cancel, the close box does nothing.
        if (Usable(s, IDCANCEL)) Cancel(s, true);
        return TRUE;
    case WM_NCDESTROY: {
        s.dead = true;
        std::vector<_PSP*> pages;
        // The list is swapped out first, so notifications sent while pages are released see a
        // sheet with no pages.
        pages.swap(s.pages);
        for (_PSP* p : pages) ReleasePage(p);
        auto& st = S();
        std::lock_guard<std::mutex> lock(st.mu);
        st.sheets.erase(h);
        return FALSE;
    }
    case PSM_SETCURSEL: {
        // A page handle in lParam takes precedence over the index in wParam.
        int index = lp ? IndexOfPage(s, reinterpret_cast<HPROPSHEETPAGE>(lp)) : static_cast<int>(wp);
        if (index < 0 || static_cast<size_t>(index) >= s.pages.size()) return Reply(h, FALSE);
        const int direction = index < s.active ? -1 : 1;
        return Reply(h, ActivatePage(s, index, direction, true) == Turn::Done);
    }
    case PSM_SETCURSELID: {
        const int index = IndexOfTemplate(s, lp);
        if (index < 0) return Reply(h, FALSE);
        return Reply(h, ActivatePage(s, index, index < s.active ? -1 : 1, true) == Turn::Done);
    }
    case PSM_CHANGED:
        s.changed.insert(reinterpret_cast<HWND>(wp));
        // Apply is never enabled for wizards or for sheets with PSH_NOAPPLYNOW.
        if (!(s.flags & (PSH_NOAPPLYNOW | PSH_WIZARD))) EnableButton(s, ID_APPLY_NOW, true);
        return Reply(h, 0);
    case PSM_UNCHANGED:
        s.changed.erase(reinterpret_cast<HWND>(wp));
        if (s.changed.empty()) EnableButton(s, ID_APPLY_NOW, false);
        return Reply(h, 0);
    case PSM_CANCELTOCLOSE:
        EnableButton(s, IDCANCEL, false);
        if (HWND ok = Button(s, IDOK)) SetWindowTextW(ok, u"Close");
        return Reply(h, 0);
    case PSM_QUERYSIBLINGS:
        for (size_t i = 0; i < s.pages.size() && !s.dead; ++i) {
            HWND page = s.pages[i]->hwnd;
            if (!page) continue;
            // The first page to answer non-zero stops the query, and its answer is returned.
            if (const LRESULT r = SendMessageW(page, PSM_QUERYSIBLINGS, wp, lp)) return Reply(h, r);
        }
        return Reply(h, 0);
    case PSM_APPLY:
        return Reply(h, ApplyAll(s, false));
    case PSM_SETTITLEW:
    case PSM_SETTITLEA:
        s.caption = TextOf(reinterpret_cast<const void*>(lp), msg == PSM_SETTITLEA);
        s.propTitle = (wp & PSH_PROPTITLE) != 0;
        SetWindowTextW(h, Utf8ToUtf16(Caption(s)).c_str());
        return Reply(h, 0);
    case PSM_SETWIZBUTTONS:
        if (s.flags & PSH_WIZARD) SetWizardButtons(s, static_cast<DWORD>(lp));
        return Reply(h, 0);
    case PSM_PRESSBUTTON:
        PressButton(s, wp);
        return Reply(h, 0);
    case PSM_SETFINISHTEXTW:
    case PSM_SETFINISHTEXTA:
        if (HWND finish = Button(s, ID_WIZFINISH)) {
            SetWindowTextW(
                finish,
                Utf8ToUtf16(TextOf(reinterpret_cast<const void*>(lp), msg == PSM_SETFINISHTEXTA)).c_str());
            ShowButton(s, ID_WIZNEXT, false);
            ShowButton(s, ID_WIZBACK, false);
            ShowButton(s, ID_WIZFINISH, true);
            EnableButton(s, ID_WIZFINISH, true);
            SendMessageW(h, DM_SETDEFID, ID_WIZFINISH, 0);
            LayoutButtons(s);
        }
        return Reply(h, 0);
    case PSM_GETTABCONTROL:
        // Wizards have a tab control too, but it is hidden.
        return Reply(h, reinterpret_cast<LRESULT>(s.tab));
    case PSM_GETCURRENTPAGEHWND:
        // No page is reported once a button has ended the sheet.
        if (s.endedBy || s.active < 0) return Reply(h, 0);
        return Reply(h, reinterpret_cast<LRESULT>(s.pages[static_cast<size_t>(s.active)]->hwnd));
    case PSM_ISDIALOGMESSAGE:
        return Reply(h, lp ? IsDialogMessageW(h, reinterpret_cast<LPMSG>(lp)) : FALSE);
    case PSM_ADDPAGE: {
        _PSP* p = LivePage(reinterpret_cast<HPROPSHEETPAGE>(lp));
        // The page's window is made later, when the page is first shown.
        if (!p || p->inSheet) return Reply(h, FALSE);
        p->inSheet = true;
        s.pages.push_back(p);
        SyncTab(s);
        return Reply(h, TRUE);
    }
    case PSM_REMOVEPAGE: {
        const int index = lp ? IndexOfPage(s, reinterpret_cast<HPROPSHEETPAGE>(lp)) : static_cast<int>(wp);
        RemovePage(s, index);
        return Reply(h, 0);
    }
    case PSM_RESTARTWINDOWS:
        // The restart bits add up, and they become the sheet's result.
        s.restart |= ID_PSRESTARTWINDOWS;
        return Reply(h, 0);
    case PSM_REBOOTSYSTEM:
        s.restart |= ID_PSREBOOTSYSTEM;
        return Reply(h, 0);
    default:
        return FALSE;
    }
}

// The header's fields, read from either character set.
struct Header {
    DWORD flags = 0;
    HWND parent = nullptr;
    HINSTANCE inst = nullptr;
    HICON icon = nullptr;
    const void* iconName = nullptr;
    std::string caption;
    UINT nPages = 0;
    UINT nStartPage = 0;
    std::string startTitle;
    const BYTE* ppsp = nullptr;
    HPROPSHEETPAGE* phpage = nullptr;
    PFNPROPSHEETCALLBACK callback = nullptr;
};

// dwSize must reach at least through pfnCallback, or the header is refused.
template <typename H> bool ReadHeader(const H* h, bool ansi, Header& out) {
    if (!h || h->dwSize < offsetof(H, pfnCallback) + sizeof(h->pfnCallback)) return false;
    out.flags = h->dwFlags;
    out.parent = h->hwndParent;
    out.inst = h->hInstance;
    // With PSH_USEICONID the hIcon field is read as an icon name for LoadIcon; with PSH_USEHICON
    // it is the icon itself.
    if (h->dwFlags & PSH_USEICONID)
        out.iconName = reinterpret_cast<const void*>(h->hIcon);
    else if (h->dwFlags & PSH_USEHICON)
        out.icon = h->hIcon;
    out.caption = TextOf(h->pszCaption, ansi);
    out.nPages = h->nPages;
    out.nStartPage = h->nStartPage;
    if (h->dwFlags & PSH_USEPSTARTPAGE) out.startTitle = TextOf(h->pStartPage, ansi);
    out.ppsp = reinterpret_cast<const BYTE*>(h->ppsp);
    out.phpage = h->phpage;
    out.callback = (h->dwFlags & PSH_USECALLBACK) ? h->pfnCallback : nullptr;
    return true;
}

// The pages of a header: records are copied (each one's dwSize steps the
// array), handles are taken over; on a bad one nothing is kept.
bool TakePages(const Header& hd, bool ansi, std::vector<_PSP*>& pages) {
    // 0 pages, or more than 1000, are refused.
    if (hd.nPages == 0 || hd.nPages > 1000) return false;
    const BYTE* rec = hd.ppsp;
    for (UINT i = 0; i < hd.nPages; ++i) {
        _PSP* p = nullptr;
        if (hd.flags & PSH_PROPSHEETPAGE) {
            if (!rec) break;
            p = NewPage(rec, ansi);
            DWORD size = 0;
            std::memcpy(&size, rec, sizeof size);
            // The next record starts dwSize bytes after this one, so records of different sizes
            // can sit in one array.
            rec += size;
        } else if (hd.phpage) {
            p = LivePage(hd.phpage[i]);
            // A handle that another sheet already owns counts as bad.
            if (p && p->inSheet) p = nullptr;
        }
        if (!p) break;
        p->inSheet = true;
        pages.push_back(p);
    }
    if (pages.size() == hd.nPages) return true;
    // Every page taken so far is released, including handles the caller passed in.
    for (_PSP* p : pages) ReleasePage(p);
    pages.clear();
    return false;
}

HWND MakeSheetWindow(const SheetPtr& sp, const Header& hd, bool ansi) {
    Sheet& s = *sp;
    const bool wizard = s.flags & PSH_WIZARD;
    LONG pw = 0, ph = 0;
    std::string fontName = "MS Shell Dlg";
    int fontSize = 8;
    for (size_t i = 0; i < s.pages.size(); ++i) {
        // The page area is as large as the largest page template. Only page 0's template sets the
        // font; if it cannot be found, the defaults are kept.
        const auto t = FindDialogTemplate(s.pages[i]->inst, s.pages[i]->templateId);
        if (!t) continue;
        const SIZE sz = TemplateClientSize(*t);
        pw = std::max(pw, sz.cx);
        ph = std::max(ph, sz.cy);
        if (i == 0) fontName = t->fontName, fontSize = t->fontSize;
    }
    LONG cw = 0, ch = 0;
    RECT tabRect{};
    if (wizard) {
        s.pageRect = RECT{0, 0, pw, ph};
        // The width is at least four buttons with their gaps and margins: 4*(75+6)+2*7 = 338.
        cw = std::max<LONG>(pw, 4 * (kButtonW + kButtonGap) + 2 * kMargin);
        ch = ph + kWizardLine + kButtonH + kWizardLine;
    } else {
        // For example, pages of 200x150 give tabRect {7,7,215,185} and pageRect {11,31,211,181}.
        // The client is then 338 wide, because 215+7 is below the button minimum, and 185+7+23+7 =
        // 222 high.
        tabRect = RECT{kMargin, kMargin, kMargin + pw + 2 * kTabPad, kMargin + kTabHeader + ph + kTabPad};
        s.pageRect =
            RECT{kMargin + kTabPad, kMargin + kTabHeader, kMargin + kTabPad + pw, kMargin + kTabHeader + ph};
        cw = std::max<LONG>(tabRect.right + kMargin, 4 * (kButtonW + kButtonGap) + 2 * kMargin);
        ch = tabRect.bottom + kMargin + kButtonH + kMargin;
    }
    DialogSetup setup;
    setup.proc = SheetDlgProc;
    setup.modal = s.modal;
    setup.fontName = fontName;
    setup.fontSize = fontSize;
    const DWORD style =
        WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK | DS_SETFONT | WS_CLIPCHILDREN;
    const RECT frame = FrameFor(style, false);
    const LONG ww = cw + frame.left + frame.right, wh = ch + frame.top + frame.bottom;
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Centred in the work area, but never above or left of it when the window is larger than the
    // work area.
    const LONG x = work.left + std::max<LONG>(0, (work.right - work.left - ww) / 2);
    const LONG y = work.top + std::max<LONG>(0, (work.bottom - work.top - wh) / 2);
    HWND owner = hd.parent && IsWindow(hd.parent) ? TopLevelOf(hd.parent) : nullptr;
    HWND h = CreateWindowInternal(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, "#32770", Caption(s), style, x,
                                  y, ww, wh, owner, nullptr, hd.inst, nullptr, &setup);
    if (!h) return nullptr;
    s.hwnd = h;
    {
        auto& st = S();
        std::lock_guard<std::mutex> lock(st.mu);
        // Registered only after creation, so SheetDlgProc ignores the messages sent while the
        // window is being created.
        st.sheets[h] = sp;
    }
    HFONT font =
        reinterpret_cast<HFONT>(IconHandle("font:" + fontName + "," + std::to_string(fontSize), 100));
    if (auto w = Get(h)) w->font = font;
    auto child = [&](const char* cls, const char* text, DWORD childStyle, const RECT& r, int id) {
        HWND c = CreateWindowInternal(0, cls, text, WS_CHILD | childStyle, r.left, r.top, r.right - r.left,
                                      r.bottom - r.top, h, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                                      hd.inst, nullptr);
        if (auto cw2 = Get(c)) cw2->font = font;
        return c;
    };
    EnsureControlClass("SysTabControl32");
    // The tab control is visible only for property sheets; wizards keep it hidden.
    s.tab = child("SysTabControl32", "", (wizard ? 0 : WS_VISIBLE) | WS_TABSTOP, tabRect, IDC_TABCONTROL);
    const RECT b{0, 0, kButtonW, kButtonH};
    const DWORD push = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
    if (wizard) {
        child("Button", "< &Back", push, b, ID_WIZBACK);
        child("Button", "&Next >", push | BS_DEFPUSHBUTTON, b, ID_WIZNEXT);
        child("Button", "Finish", (s.flags & PSH_WIZARDHASFINISH) ? push : push & ~WS_VISIBLE, b,
              ID_WIZFINISH);
        child("Button", "Cancel", push, b, IDCANCEL);
        if (auto w = Get(h)) w->defId = ID_WIZNEXT;
    } else {
        child("Button", "OK", push | BS_DEFPUSHBUTTON, b, IDOK);
        child("Button", "Cancel", push, b, IDCANCEL);
        HWND apply = child("Button", "&Apply", (s.flags & PSH_NOAPPLYNOW) ? push & ~WS_VISIBLE : push, b,
                           ID_APPLY_NOW);
        // Apply starts disabled and is enabled by the first PSM_CHANGED.
        EnableWindow(apply, FALSE);
        if (auto w = Get(h)) w->defId = IDOK;
    }
    HWND help = child("Button", "Help", (s.flags & PSH_HASHELP) ? push : push & ~WS_VISIBLE, b, IDHELP);
    // Help starts disabled; ActivatePage enables it for a page with PSP_HASHELP.
    EnableWindow(help, FALSE);
    LayoutButtons(s);
    SyncTab(s);
    HICON icon = hd.icon;
    if (!icon && hd.iconName)
        icon = ansi ? LoadIconA(hd.inst, static_cast<LPCSTR>(hd.iconName))
                    : LoadIconW(hd.inst, static_cast<LPCWSTR>(hd.iconName));
    if (icon) {
        SendMessageW(h, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        SendMessageW(h, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    }
    return h;
}

} // namespace

SheetRun RunSheet(const void* header, bool ansi, const std::function<bool(MSG&)>& preTranslate) {
    SheetRun run;
    Header hd;
    const bool read = ansi ? ReadHeader(static_cast<const PROPSHEETHEADERA*>(header), true, hd)
                           : ReadHeader(static_cast<const PROPSHEETHEADERW*>(header), false, hd);
    if (!read || (hd.parent && !IsWindow(hd.parent))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return run;
    }
    auto sp = std::make_shared<Sheet>();
    Sheet& s = *sp;
    s.flags = hd.flags;
    s.modal = !(hd.flags & PSH_MODELESS);
    s.caption = hd.caption;
    s.propTitle = hd.flags & PSH_PROPTITLE;
    s.callback = hd.callback;
    if (!TakePages(hd, ansi, s.pages)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return run;
    }
    // A page with help gives the sheet its Help button.
    for (const _PSP* p : s.pages)
        if (p->flags & PSP_HASHELP) s.flags |= PSH_HASHELP;
    // An out-of-range nStartPage falls back to page 0. A start title then overrides it, and when
    // titles repeat the last matching page wins.
    s.start = hd.nStartPage < s.pages.size() ? static_cast<int>(hd.nStartPage) : 0;
    if (!hd.startTitle.empty())
        for (size_t i = 0; i < s.pages.size(); ++i)
            if (s.pages[i]->title == hd.startTitle) s.start = static_cast<int>(i);
    // PSCB_PRECREATE is sent before any window exists, so its window handle is null.
    if (s.callback) s.callback(nullptr, PSCB_PRECREATE, 0);
    HWND owner = hd.parent ? TopLevelOf(hd.parent) : nullptr;
    HWND disabled = nullptr;
    // A modal sheet disables its owner only if the owner was enabled, and re-enables only what it
    // disabled.
    if (s.modal && owner && IsWindowEnabled(owner)) {
        EnableWindow(owner, FALSE);
        disabled = owner;
    }
    HWND h = MakeSheetWindow(sp, hd, ansi);
    if (!h) {
        for (_PSP* p : s.pages) ReleasePage(p);
        s.pages.clear();
        if (disabled) EnableWindow(disabled, TRUE);
        return run;
    }
    // WM_INITDIALOG is sent here, after the buttons and the tab exist, because they are created
    // after the dialog window itself.
    SendMessageW(h, WM_INITDIALOG, 0, 0);
    // A modal sheet that already ended during WM_INITDIALOG is never shown.
    if (IsWindow(h) && !(s.endedBy && s.modal)) ShowWindow(h, SW_SHOWNORMAL);
    if (!s.modal) {
        run.result = reinterpret_cast<INT_PTR>(IsWindow(h) ? h : nullptr);
        return run;
    }
    // If the window is already gone, the loop is skipped and the button that ended the sheet
    // serves as the loop result.
    const INT_PTR loop = IsWindow(h) ? RunModal(h, preTranslate) : s.endedBy;
    if (disabled && IsWindow(disabled)) EnableWindow(disabled, TRUE);
    if (IsWindow(h)) DestroyWindow(h);
    run.endedBy = s.endedBy;
    run.loop = loop;
    // The result is -1 only when the loop failed without a button ending the sheet; otherwise it
    // is the restart bits, else 1 after an apply or finish, else 0.
    if (!s.endedBy && loop == -1)
        run.result = -1;
    else
        run.result = s.restart ? s.restart : (s.applied ? 1 : 0);
    return run;
}

bool IsPropertySheet(HWND h) {
    return FindSheet(h) != nullptr;
}

std::vector<SheetTab> SheetTabs(HWND sheet) {
    std::vector<SheetTab> out;
    SheetPtr sp = FindSheet(sheet);
    if (!sp) return out;
    for (size_t i = 0; i < sp->pages.size(); ++i)
        out.push_back(SheetTab{sp->pages[i]->title, sp->pages[i]->hwnd, static_cast<int>(i) == sp->active});
    return out;
}

// Returns an empty string on success and a message describing the failure otherwise. Choosing the
// page that is already active succeeds without sending any notification.
std::string SelectSheetTab(HWND sheet, int index) {
    SheetPtr sp = FindSheet(sheet);
    if (!sp) return "not a property sheet";
    Sheet& s = *sp;
    if (index < 0 || static_cast<size_t>(index) >= s.pages.size()) return "no such page";
    if (index == s.active) return {};
    const std::string from = s.active >= 0 ? s.pages[static_cast<size_t>(s.active)]->title : std::string();
    const std::string to = s.pages[static_cast<size_t>(index)]->title;
    switch (ActivatePage(s, index, index < s.active ? -1 : 1, true)) {
    case Turn::Done:
        return {};
    case Turn::Refused:
        return "the page \"" + from + "\" does not let go (PSN_KILLACTIVE)";
    default:
        return "the page \"" + to + "\" cannot be shown";
    }
}

} // namespace vmk::ui::detail

using namespace vmk::ui::detail;

extern "C" {

HPROPSHEETPAGE WINAPI CreatePropertySheetPageW(LPCPROPSHEETPAGEW constPropSheetPagePointer) {
    return NewPage(constPropSheetPagePointer, false);
}

HPROPSHEETPAGE WINAPI CreatePropertySheetPageA(LPCPROPSHEETPAGEA constPropSheetPagePointer) {
    return NewPage(constPropSheetPagePointer, true);
}

BOOL WINAPI DestroyPropertySheetPage(HPROPSHEETPAGE hPSPage) {
    _PSP* p = LivePage(hPSPage);
    // Pages owned by a sheet are released by that sheet, so they are refused here.
    if (!p || p->inSheet) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (p->hwnd && IsWindow(p->hwnd)) DestroyWindow(p->hwnd);
    ReleasePage(p);
    return TRUE;
}

// Only the result is returned; the details of how the sheet ended are dropped.
INT_PTR WINAPI PropertySheetW(LPCPROPSHEETHEADERW lppsph) {
    return RunSheet(lppsph, false, nullptr).result;
}

INT_PTR WINAPI PropertySheetA(LPCPROPSHEETHEADERA lppsph) {
    return RunSheet(lppsph, true, nullptr).result;
}

} // extern "C"
