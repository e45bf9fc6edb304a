// The common property-sheet UI: CommonPropertySheetUIW runs the sheet makers
// (INIT, GET_INFO_HEADER, SET_RESULT, DESTROY), collects the pages they add
// through the page-adding function, and shows each COMPROPSHEETUI's items on
// pages of its own, calling the item callback as the user changes them.
#include "ui/compstui.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ui/resource.h"
#include "ui/text.h"
#include "win32/windows.h"

namespace {

// Controls of item i lie at kItemBase + i * kItemSpan + k: 0 the name, 1.. the
// value controls (one radio button per value), kExtCheck the extra check box.
constexpr int kItemBase = 0x5000;
// Each item has ids for offsets 0 to 7. For example, item 2's first radio button is 0x5000 + 2*8 +
// 1 = 0x5011.
constexpr int kItemSpan = 8;
// The extra check box comes after the radio buttons at 1 to 4 (kMaxRadios), the spin at 2 and the
// label at 3.
constexpr int kExtCheck = 6;
constexpr int kSpin = 2;      // TVOT_UDARROW: the arrow beside the edit
constexpr int kMaxRadios = 4; // values of TVOT_2STATES / TVOT_3STATES shown
// (0x7FFF - 0x5000) / 8 = 1535 items, so the last id, 0x5000 + 1534*8 + 7, stays below 0x7FFF.
constexpr int kMaxItems = (0x7FFF - kItemBase) / kItemSpan;
// Generated page templates, per sheet.
constexpr int kFirstTemplate = 0x7E00;

int ItemControl(int item, int k) {
    return kItemBase + item * kItemSpan + k;
}

struct Context;
struct ItemSheet;

// One page of a COMPROPSHEETUI: the items whose DlgPageIdx names it.
struct ItemPage {
    ItemSheet* sheet = nullptr;
    // index is the page's position in pDlgPage. items holds indexes into the caller's pOptItem
    // array.
    int index = 0;
    // hwnd is null until WM_INITDIALOG and again after WM_DESTROY, and Show does nothing while it
    // is null.
    HWND hwnd = nullptr;
    std::vector<int> items;
    bool filling = false; // the UI itself is setting the controls
};

struct ItemSheet {
    // This is a copy of the caller's struct, but pOptItem still points into the caller's array. So
    // Sel and Flags changes made here are the caller's own items.
    COMPROPSHEETUI cps{};
    // unique_ptr keeps each ItemPage at a fixed address, which is needed because that address is
    // put in the page's lParam and in DWLP_USER.
    std::vector<std::unique_ptr<ItemPage>> pages;
};

// A sheet maker (the caller's PFNPROPSHEETUI, or one it added).
struct Maker {
    Context* ctx = nullptr;
    PFNPROPSHEETUI pfn = nullptr;
    LPARAM lParam = 0;
    // info is handed to every call of pfn, with Reason set for that call.
    PROPSHEETUI_INFO info{};
};

struct Context {
    HWND owner = nullptr;
    // This is set just before PropertySheetW. From then on ComPropSheet refuses everything except
    // a page count.
    bool shown = false;
    // These are the pages in the order they were added, and they become the sheet's pages in that
    // order.
    std::vector<HPROPSHEETPAGE> pages;
    std::vector<std::unique_ptr<Maker>> makers; // [0] is the caller's
    std::vector<std::unique_ptr<ItemSheet>> itemSheets;
    // The registrations of the generated templates last as long as the context.
    std::vector<std::unique_ptr<vmk::ui::ResourceRegistration>> templates;
    int nextTemplate = kFirstTemplate;
    // The generated templates are registered for this module alone.
    HINSTANCE Module() { return reinterpret_cast<HINSTANCE>(this); }
};

// Live makers by handle: the page-adding function finds its sheet through them.
struct Registry {
    std::mutex mu;
    std::map<HANDLE, Maker*> makers;
};
Registry& Reg() {
    // The registry is created once and never deleted, so it stays usable for as long as the
    // process runs.
    static Registry* r = new Registry;
    return *r;
}

// A handle is just the Maker's address. FindMaker accepts one only while it is registered.
HANDLE HandleOf(Maker* m) {
    return reinterpret_cast<HANDLE>(m);
}

Maker* FindMaker(HANDLE h) {
    auto& r = Reg();
    std::lock_guard<std::mutex> lock(r.mu);
    auto it = r.makers.find(h);
    // This returns null for a handle that was never entered or has left.
    return it == r.makers.end() ? nullptr : it->second;
}

void Enter(Maker* m) {
    auto& r = Reg();
    std::lock_guard<std::mutex> lock(r.mu);
    r.makers[HandleOf(m)] = m;
}

void Leave(Maker* m) {
    auto& r = Reg();
    std::lock_guard<std::mutex> lock(r.mu);
    r.makers.erase(HandleOf(m));
}

// What lParam means depends on reason: the init lParam, a header, a SETRESULT_INFO or the DESTROY
// flag.
LONG CallMaker(Maker& m, WORD reason, LPARAM lParam) {
    m.info.Reason = reason;
    return m.pfn(&m.info, lParam);
}

std::string Text(LPCWSTR s) {
    return s ? vmk::ui::FromW(s) : std::string();
}

// ---- the item pages ----------------------------------------------------------

POPTITEM Item(const ItemPage& p, int i) {
    // This gives a pointer into the caller's pOptItem array, not a copy.
    return &p.sheet->cps.pOptItem[i];
}

// TVOT_UDARROW and TVOT_TRACKBAR keep their range in the second value.
void NumberRange(const OPTITEM& item, LONG* lo, LONG* hi) {
    *lo = 0;
    *hi = 0x7FFF;
    // The range comes from the second value, with IconID as the lower end and lParam as the upper,
    // each read as a SHORT. The default range is 0..0x7FFF, and reversed ends are swapped, so 50
    // and 10 give 10..50.
    const OPTTYPE* t = item.pOptType;
    if (t && t->Count >= 2 && t->pOptParam) {
        *lo = static_cast<LONG>(static_cast<SHORT>(t->pOptParam[1].IconID));
        *hi = static_cast<LONG>(static_cast<SHORT>(t->pOptParam[1].lParam));
        if (*lo > *hi) std::swap(*lo, *hi);
    }
}

void ShowValue(ItemPage& p, int i) {
    HWND h = p.hwnd;
    const OPTITEM& item = *Item(p, i);
    const OPTTYPE& t = *item.pOptType;
    const bool hidden = (item.Flags & OPTIF_HIDE) != 0;
    const bool disabled = (item.Flags & OPTIF_DISABLED) || (t.Flags & OPTTF_TYPE_DISABLED);
    // state shows or hides control k and enables it, taking the item's OPTIF_HIDE and disabled
    // flags into account as well as the control's own.
    auto state = [&](int k, bool hide, bool off) {
        if (HWND c = GetDlgItem(h, ItemControl(i, k))) {
            ShowWindow(c, hidden || hide ? SW_HIDE : SW_SHOWNA);
            EnableWindow(c, disabled || off ? FALSE : TRUE);
        }
    };
    state(0, false, false);
    switch (t.Type) {
    case TVOT_2STATES:
    case TVOT_3STATES: {
        // Only the first four values get radio buttons.
        const int n = std::min<int>(t.Count, kMaxRadios);
        for (int k = 0; k < n; ++k) {
            const BYTE f = t.pOptParam ? t.pOptParam[k].Flags : 0;
            // A value's own OPTPF_ flags can hide or disable just its radio button.
            state(1 + k, f & OPTPF_HIDE, f & OPTPF_DISABLED);
            CheckDlgButton(h, ItemControl(i, 1 + k), item.Sel == k ? BST_CHECKED : BST_UNCHECKED);
        }
        break;
    }
    case TVOT_LISTBOX:
    case TVOT_COMBOBOX:
        state(1, false, false);
        // Sel is the index into the list, in the order FillLists added the entries.
        SendDlgItemMessageW(h, ItemControl(i, 1), CB_SETCURSEL, static_cast<WPARAM>(item.Sel), 0);
        break;
    case TVOT_UDARROW: {
        LONG lo = 0, hi = 0;
        NumberRange(item, &lo, &hi);
        state(1, false, false);
        state(kSpin, false, false);
        // Control 3 is the label after the number, built from the first value's text.
        state(3, false, false);
        SetDlgItemInt(h, ItemControl(i, 1), static_cast<UINT>(item.Sel), TRUE);
        HWND spin = GetDlgItem(h, ItemControl(i, kSpin));
        SetScrollRange(spin, SB_CTL, lo, hi, FALSE);
        // The spin is clamped to the range, while the edit shows Sel exactly as stored.
        SetScrollPos(spin, SB_CTL, std::clamp(item.Sel, lo, hi), TRUE);
        break;
    }
    case TVOT_TRACKBAR:
    case TVOT_SCROLLBAR: {
        LONG lo = 0, hi = 0;
        NumberRange(item, &lo, &hi);
        state(1, false, false);
        HWND bar = GetDlgItem(h, ItemControl(i, 1));
        SetScrollRange(bar, SB_CTL, lo, hi, FALSE);
        SetScrollPos(bar, SB_CTL, item.Sel, TRUE);
        break;
    }
    case TVOT_CHKBOX:
        state(1, false, false);
        CheckDlgButton(h, ItemControl(i, 1), item.Sel ? BST_CHECKED : BST_UNCHECKED);
        break;
    case TVOT_EDITBOX:
        state(1, false, false);
        SetDlgItemTextW(h, ItemControl(i, 1), item.pSel ? item.pSel : u"");
        break;
    case TVOT_PUSHBUTTON:
        state(1, false, false);
        break;
    default:
        break;
    }
    // An OPTIF_EXT_IS_EXTPUSH item gets no check box, matching PageTemplate, which makes none for
    // it.
    if (item.pExtChkBox && !(item.Flags & OPTIF_EXT_IS_EXTPUSH)) {
        state(kExtCheck, item.Flags & OPTIF_EXT_HIDE, item.Flags & OPTIF_EXT_DISABLED);
        CheckDlgButton(h, ItemControl(i, kExtCheck),
                       (item.Flags & OPTIF_ECB_CHECKED) ? BST_CHECKED : BST_UNCHECKED);
    }
}

// filling stays set while the controls are set, so the notifications this causes are not taken as
// user changes in Command.
void Show(ItemPage& p, int i) {
    if (!p.hwnd) return;
    p.filling = true;
    ShowValue(p, i);
    p.filling = false;
}

// After a callback: the items it marked, or all of them, are shown again on
// every page of the sheet that exists; the marks are cleared.
void Act(ItemSheet& s, LONG action) {
    // Any other action returns here and leaves the OPTIF_CHANGED marks in place.
    if (action != CPSUICB_ACTION_OPTIF_CHANGED && action != CPSUICB_ACTION_REINIT_ITEMS) return;
    for (auto& page : s.pages) {
        for (int i : page->items)
            if (action == CPSUICB_ACTION_REINIT_ITEMS || (s.cps.pOptItem[i].Flags & OPTIF_CHANGED))
                Show(*page, i);
    }
    // The marks are cleared on every item, including items on pages that were never created.
    for (WORD i = 0; i < s.cps.cOptItem; ++i) s.cps.pOptItem[i].Flags &= ~OPTIF_CHANGED;
}

LONG Callback(ItemPage& p, WORD reason, POPTITEM cur, LONG oldSel) {
    const COMPROPSHEETUI& cps = p.sheet->cps;
    // With no callback, the result is CPSUICB_ACTION_NONE, and Act does nothing with it.
    if (!cps.pfnCallBack) return CPSUICB_ACTION_NONE;
    CPSUICBPARAM cb{};
    cb.cbSize = sizeof cb;
    cb.Reason = reason;
    cb.hDlg = p.hwnd;
    cb.pOptItem = cps.pOptItem;
    cb.cOptItem = cps.cOptItem;
    cb.pCurItem = cur;
    cb.OldSel = oldSel;
    cb.UserData = cps.UserData;
    return cps.pfnCallBack(&cb);
}

void Changed(ItemPage& p) {
    // PSM_CHANGED tells the sheet this page has changes, which enables Apply.
    if (HWND sheet = GetParent(p.hwnd)) SendMessageW(sheet, PSM_CHANGED, reinterpret_cast<WPARAM>(p.hwnd), 0);
}

// The user gave item i a new selection; its callback may change it again. A
// number outside its range is held to it once the callback had its say.
void NewSel(ItemPage& p, int i, LONG sel) {
    OPTITEM& item = *Item(p, i);
    const LONG old = item.Sel;
    // Sel is set before the callback runs, so the callback sees the new value, with the previous
    // one in OldSel.
    item.Sel = sel;
    if (item.Flags & OPTIF_CALLBACK) Act(*p.sheet, Callback(p, CPSUICB_REASON_SEL_CHANGED, &item, old));
    if (item.pOptType->Type == TVOT_UDARROW || item.pOptType->Type == TVOT_TRACKBAR ||
        item.pOptType->Type == TVOT_SCROLLBAR) {
        LONG lo = 0, hi = 0;
        NumberRange(item, &lo, &hi);
        // Example: with a range of 1..99, a step to 100 reaches the callback as 100, then is held
        // to 99 here and shown again because it differs from sel.
        item.Sel = std::clamp(item.Sel, lo, hi);
    }
    if (item.Sel != sel) Show(p, i);
    Changed(p);
}

// Which item and which of its controls a control id is, on this page.
bool ItemOfControl(const ItemPage& p, int id, int* item, int* k) {
    // For example, 0x5011 gives item 2 and control 1. The item must also be on this page.
    if (id < kItemBase) return false;
    const int i = (id - kItemBase) / kItemSpan;
    if (std::find(p.items.begin(), p.items.end(), i) == p.items.end()) return false;
    *item = i;
    *k = (id - kItemBase) % kItemSpan;
    return true;
}

void Command(ItemPage& p, int id, int code) {
    int i = 0, k = 0;
    // Notifications caused by Show or FillLists are ignored.
    if (p.filling || !ItemOfControl(p, id, &i, &k)) return;
    OPTITEM& item = *Item(p, i);
    const BYTE type = item.pOptType->Type;
    if (k == kExtCheck) {
        if (code != BN_CLICKED) return;
        // The check state lives only in OPTIF_ECB_CHECKED; the control's own check is not read.
        item.Flags ^= OPTIF_ECB_CHECKED;
        Act(*p.sheet, Callback(p, CPSUICB_REASON_ECB_CHANGED, &item, item.Sel));
        Changed(p);
        return;
    }
    switch (type) {
    case TVOT_2STATES:
    case TVOT_3STATES:
        // Radio button k stands for value k-1, so a click on the value already selected does
        // nothing.
        if (code == BN_CLICKED && k >= 1 && k - 1 != item.Sel) NewSel(p, i, k - 1);
        break;
    case TVOT_LISTBOX:
    case TVOT_COMBOBOX:
        if (code == CBN_SELCHANGE && k == 1) {
            const LRESULT sel = SendDlgItemMessageW(p.hwnd, id, CB_GETCURSEL, 0, 0);
            // CB_GETCURSEL returns -1 when nothing is selected, and that is ignored.
            if (sel >= 0 && sel != item.Sel) NewSel(p, i, static_cast<LONG>(sel));
        }
        break;
    case TVOT_UDARROW:
        if (code == EN_CHANGE && k == 1) {
            BOOL ok = FALSE;
            // Text that is not a number leaves ok FALSE and is ignored.
            const LONG n = static_cast<LONG>(GetDlgItemInt(p.hwnd, id, &ok, TRUE));
            if (ok && n != item.Sel) NewSel(p, i, n);
        }
        break;
    case TVOT_CHKBOX:
        if (code == BN_CLICKED && k == 1) NewSel(p, i, IsDlgButtonChecked(p.hwnd, id) == BST_CHECKED ? 1 : 0);
        break;
    case TVOT_PUSHBUTTON:
        if (code == BN_CLICKED && k == 1) {
            // A push button changes no Sel; it only calls the callback and marks the page changed.
            Act(*p.sheet, Callback(p, CPSUICB_REASON_PUSHBUTTON, &item, item.Sel));
            Changed(p);
        }
        break;
    default:
        break;
    }
}

// The arrow of a number steps it by one without holding it to its range, so
// that the callback sees the step past either end.
void Scroll(ItemPage& p, HWND bar, int code, int thumb) {
    int i = 0, k = 0;
    if (!ItemOfControl(p, GetDlgCtrlID(bar), &i, &k)) return;
    OPTITEM& item = *Item(p, i);
    LONG lo = 0, hi = 0;
    NumberRange(item, &lo, &hi);
    LONG sel = item.Sel;
    // Up adds 1 with no upper bound, while down stops at lo. NewSel then holds the result to the
    // range after the callback. At 10 in 0..10, up reaches the callback as 11 and ends as 10.
    if (item.pOptType->Type == TVOT_UDARROW && k == kSpin) {
        if (code == SB_LINEUP)
            sel = item.Sel + 1;
        else if (code == SB_LINEDOWN)
            sel = std::max(item.Sel - 1, lo);
        else
            return;
    } else if ((item.pOptType->Type == TVOT_TRACKBAR || item.pOptType->Type == TVOT_SCROLLBAR) && k == 1) {
        // A line step is 1 and a page step is 10, while the thumb gives an absolute value. For
        // these bars the value is clamped before NewSel.
        switch (code) {
        case SB_LINELEFT:
            sel = item.Sel - 1;
            break;
        case SB_LINERIGHT:
            sel = item.Sel + 1;
            break;
        case SB_PAGELEFT:
            sel = item.Sel - 10;
            break;
        case SB_PAGERIGHT:
            sel = item.Sel + 10;
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            sel = thumb;
            break;
        default:
            return;
        }
        sel = std::clamp(sel, lo, hi);
    } else {
        return;
    }
    NewSel(p, i, sel);
    // The controls are always redrawn here, because NewSel shows them only when the final Sel
    // differs from the one it was given.
    Show(p, i);
}

INT_PTR Notify(ItemPage& p, const NMHDR& hdr) {
    // For page-wide reasons, the current item passed is the page's first item, or the start of the
    // array when the page has no items.
    POPTITEM first = p.items.empty() ? p.sheet->cps.pOptItem : Item(p, p.items.front());
    LRESULT result = 0;
    switch (hdr.code) {
    case PSN_SETACTIVE:
        Act(*p.sheet, Callback(p, CPSUICB_REASON_SETACTIVE, first, first ? first->Sel : 0));
        break;
    case PSN_KILLACTIVE:
        Act(*p.sheet, Callback(p, CPSUICB_REASON_KILLACTIVE, first, first ? first->Sel : 0));
        // FALSE lets the user leave the page.
        result = FALSE;
        break;
    case PSN_APPLY:
        // CPSUICB_ACTION_NO_APPLY_EXIT keeps the sheet open on this page. No action from APPLYNOW
        // is passed to Act.
        result = Callback(p, CPSUICB_REASON_APPLYNOW, first, first ? first->Sel : 0) ==
                         CPSUICB_ACTION_NO_APPLY_EXIT
                     ? PSNRET_INVALID_NOCHANGEPAGE
                     : PSNRET_NOERROR;
        break;
    default:
        return FALSE;
    }
    // A dialog procedure returns its notify result through DWLP_MSGRESULT, and TRUE says that
    // result was set.
    SetWindowLongPtrW(p.hwnd, DWLP_MSGRESULT, result);
    return TRUE;
}

// Entries are added in value order, so the list index equals Sel.
void FillLists(ItemPage& p) {
    for (int i : p.items) {
        const OPTITEM& item = *Item(p, i);
        const OPTTYPE& t = *item.pOptType;
        if ((t.Type != TVOT_LISTBOX && t.Type != TVOT_COMBOBOX) || !t.pOptParam) continue;
        for (WORD k = 0; k < t.Count; ++k) {
            const LPCWSTR text = t.pOptParam[k].pData ? t.pOptParam[k].pData : u"";
            SendDlgItemMessageW(p.hwnd, ItemControl(i, 1), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        }
    }
}

INT_PTR CALLBACK ItemPageProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* p = reinterpret_cast<ItemPage*>(GetWindowLongPtrW(h, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG:
        // On WM_INITDIALOG, lp is the PROPSHEETPAGEW whose lParam AddItemPages set to the
        // ItemPage. Messages that arrive before it see a null p.
        p = reinterpret_cast<ItemPage*>(reinterpret_cast<PROPSHEETPAGEW*>(lp)->lParam);
        SetWindowLongPtrW(h, DWLP_USER, reinterpret_cast<LONG_PTR>(p));
        p->hwnd = h;
        p->filling = true;
        FillLists(*p);
        p->filling = false;
        for (int i : p->items) Show(*p, i);
        return TRUE;
    case WM_COMMAND:
        if (p) Command(*p, LOWORD(wp), HIWORD(wp));
        return TRUE;
    case WM_VSCROLL:
    case WM_HSCROLL:
        // The thumb position is the high word read as signed.
        if (p && lp) Scroll(*p, reinterpret_cast<HWND>(lp), LOWORD(wp), static_cast<SHORT>(HIWORD(wp)));
        return TRUE;
    case WM_NOTIFY:
        return p ? Notify(*p, *reinterpret_cast<NMHDR*>(lp)) : FALSE;
    case WM_DESTROY:
        // With hwnd cleared, a later Act skips this page's Show calls.
        if (p) p->hwnd = nullptr;
        return FALSE;
    default:
        return FALSE;
    }
}

// The page's template: a row per item, its name and its value controls.
vmk::ui::DialogTemplate PageTemplate(int id, const ItemPage& p) {
    using namespace vmk::ui;
    // Sizes are in dialog units: one row per item, 16 apart from y 7, with names at x 7 and value
    // controls at x 98.
    DialogTemplate t;
    t.id = id;
    t.caption = Text(p.sheet->cps.pDlgPage ? p.sheet->cps.pDlgPage[p.index].pTabName : nullptr);
    t.style = WS_CHILD | DS_CONTROL | DS_SETFONT;
    t.cx = 252;
    int y = 7;
    for (int i : p.items) {
        const OPTITEM& item = *Item(p, i);
        const OPTTYPE& type = *item.pOptType;
        auto param = [&](int k) -> std::string {
            // This is the text of value k, or empty past Count or when there are no values.
            return type.pOptParam && k < type.Count ? Text(type.pOptParam[k].pData) : std::string();
        };
        t.controls.push_back(LText(ItemControl(i, 0), Text(item.pName), 7, y + 2, 88, 8));
        switch (type.Type) {
        case TVOT_2STATES:
        case TVOT_3STATES:
            for (int k = 0; k < std::min<int>(type.Count, kMaxRadios); ++k)
                t.controls.push_back(AutoRadioButton(ItemControl(i, 1 + k), param(k), 98 + k * 38, y, 36, 12,
                                                     k == 0 ? WS_GROUP | WS_TABSTOP : 0));
            break;
        case TVOT_LISTBOX:
        case TVOT_COMBOBOX:
            // List box items are also shown as a drop-down list.
            t.controls.push_back(ComboBox(ItemControl(i, 1), 98, y, 90, 100, CBS_DROPDOWNLIST | WS_VSCROLL));
            break;
        case TVOT_UDARROW:
            t.controls.push_back(EditText(ItemControl(i, 1), 98, y, 34, 12, ES_NUMBER | WS_TABSTOP));
            t.controls.push_back(ScrollBar(ItemControl(i, kSpin), 132, y, 10, 12, SBS_VERT));
            t.controls.push_back(LText(ItemControl(i, 3), param(0), 145, y + 2, 40, 8));
            break;
        case TVOT_TRACKBAR:
        case TVOT_SCROLLBAR:
            t.controls.push_back(ScrollBar(ItemControl(i, 1), 98, y, 90, 12, SBS_HORZ));
            break;
        case TVOT_CHKBOX:
            t.controls.push_back(AutoCheckBox(ItemControl(i, 1), param(0), 98, y, 90, 12));
            break;
        case TVOT_EDITBOX:
            // The edit box is read-only, and Command has no path for it.
            t.controls.push_back(EditText(ItemControl(i, 1), 98, y, 90, 12, ES_READONLY));
            break;
        case TVOT_PUSHBUTTON:
            t.controls.push_back(PushButton(ItemControl(i, 1), Text(item.pName), 98, y, 60, 14));
            break;
        default:
            break;
        }
        if (item.pExtChkBox && !(item.Flags & OPTIF_EXT_IS_EXTPUSH))
            t.controls.push_back(
                AutoCheckBox(ItemControl(i, kExtCheck), Text(item.pExtChkBox->pTitle), 190, y, 56, 12));
        y += 16;
    }
    // The height is at least 100. With 3 items y ends at 55, and 62 is raised to 100; with 10
    // items it is 167 + 7 = 174.
    t.cy = std::max(y + 7, 100);
    return t;
}

LONG_PTR AddItemPages(Context& ctx, const COMPROPSHEETUI* cps, DWORD* added) {
    if (added) *added = 0;
    // The item count cap keeps every control id within the range set by kMaxItems.
    if (!cps || cps->cbSize < sizeof(COMPROPSHEETUI) || (cps->cOptItem && !cps->pOptItem) ||
        cps->cOptItem > kMaxItems) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto sheet = std::make_unique<ItemSheet>();
    sheet->cps = *cps;
    // There is always at least one page. Without pDlgPage, every item goes on page 0.
    const int nPages = std::max<int>(cps->pDlgPage ? cps->cDlgPage : 0, 1);
    for (int k = 0; k < nPages; ++k) {
        auto page = std::make_unique<ItemPage>();
        page->sheet = sheet.get();
        page->index = k;
        for (int i = 0; i < cps->cOptItem; ++i) {
            const OPTITEM& item = cps->pOptItem[i];
            const int on = cps->pDlgPage ? item.DlgPageIdx : 0;
            // Items without a type are left out. An item whose DlgPageIdx is past the last page
            // lands on no page.
            if (item.pOptType && on == k) page->items.push_back(i);
        }
        sheet->pages.push_back(std::move(page));
    }
    std::vector<HPROPSHEETPAGE> made;
    for (auto& page : sheet->pages) {
        const int id = ctx.nextTemplate++;
        ctx.templates.push_back(
            std::make_unique<vmk::ui::ResourceRegistration>(PageTemplate(id, *page), ctx.Module()));
        PROPSHEETPAGEW psp{};
        psp.dwSize = sizeof psp;
        psp.dwFlags = PSP_USETITLE;
        psp.hInstance = ctx.Module();
        psp.pszTemplate = MAKEINTRESOURCEW(id);
        psp.pszTitle = cps->pDlgPage ? cps->pDlgPage[page->index].pTabName : cps->pCallerName;
        psp.pfnDlgProc = &ItemPageProc;
        psp.lParam = reinterpret_cast<LPARAM>(page.get());
        HPROPSHEETPAGE h = CreatePropertySheetPageW(&psp);
        if (!h) {
            // Pages made so far are destroyed, and the ItemSheet is freed when the function
            // returns.
            for (HPROPSHEETPAGE m : made) DestroyPropertySheetPage(m);
            return 0;
        }
        made.push_back(h);
    }
    ctx.pages.insert(ctx.pages.end(), made.begin(), made.end());
    if (added) *added = static_cast<DWORD>(made.size());
    // The handle returned is the ItemSheet's address.
    const LONG_PTR handle = reinterpret_cast<LONG_PTR>(sheet.get());
    ctx.itemSheets.push_back(std::move(sheet));
    return handle;
}

Maker* NewMaker(Context& ctx, PFNPROPSHEETUI pfn, LPARAM lParam);

LONG_PTR CALLBACK ComPropSheet(HANDLE hComPropSheet, UINT function, LPARAM lParam1, LPARAM lParam2) {
    // This is the pfnComPropSheet of every Maker, and it finds its Maker, and through it the
    // context, by the handle.
    Maker* m = FindMaker(hComPropSheet);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    Context& ctx = *m->ctx;
    if (ctx.shown && function != CPSFUNC_GET_PAGECOUNT) {
        SetLastError(ERROR_NOT_SUPPORTED); // pages are added before the sheet shows
        return 0;
    }
    switch (function) {
    case CPSFUNC_ADD_PROPSHEETPAGEW: {
        HPROPSHEETPAGE h = CreatePropertySheetPageW(reinterpret_cast<LPCPROPSHEETPAGEW>(lParam1));
        if (!h) return 0;
        ctx.pages.push_back(h);
        return reinterpret_cast<LONG_PTR>(h);
    }
    case CPSFUNC_ADD_PCOMPROPSHEETUIW:
        return AddItemPages(ctx, reinterpret_cast<const COMPROPSHEETUI*>(lParam1),
                            reinterpret_cast<DWORD*>(lParam2));
    case CPSFUNC_ADD_PFNPROPSHEETUIW: {
        auto pfn = reinterpret_cast<PFNPROPSHEETUI>(lParam1);
        if (!pfn) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        Maker* child = NewMaker(ctx, pfn, lParam2);
        // A child that fails INIT is unregistered and dropped, so it gets no SET_RESULT or
        // DESTROY.
        if (CallMaker(*child, PROPSHEETUI_REASON_INIT, lParam2) <= 0) {
            Leave(child);
            std::erase_if(ctx.makers, [child](const auto& m) { return m.get() == child; });
            return 0;
        }
        return reinterpret_cast<LONG_PTR>(HandleOf(child));
    }
    case CPSFUNC_GET_PAGECOUNT:
        return static_cast<LONG_PTR>(ctx.pages.size());
    default:
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
}

// The Maker is registered before any call, so its own hComPropSheet resolves during INIT. The
// context owns it from here.
Maker* NewMaker(Context& ctx, PFNPROPSHEETUI pfn, LPARAM lParam) {
    auto m = std::make_unique<Maker>();
    m->ctx = &ctx;
    m->pfn = pfn;
    m->lParam = lParam;
    m->info.cbSize = sizeof(PROPSHEETUI_INFO);
    m->info.Version = PROPSHEETUI_INFO_VERSION;
    m->info.hComPropSheet = HandleOf(m.get());
    m->info.pfnComPropSheet = &ComPropSheet;
    m->info.lParamInit = lParam;
    Enter(m.get());
    ctx.makers.push_back(std::move(m));
    return ctx.makers.back().get();
}

} // namespace

extern "C" {

LONG WINAPI CommonPropertySheetUIW(HWND hWndOwner, PFNPROPSHEETUI pfnPropSheetUI, LPARAM lParam,
                                   LPDWORD pResult) {
    // pResult reads cancel unless the sheet ends with OK.
    if (pResult) *pResult = CPSUI_CANCEL;
    if (!pfnPropSheetUI) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERR_CPSUI_GETLASTERROR;
    }
    // The context lives on this call's stack, so every maker, item sheet and template goes when
    // the call returns.
    Context ctx;
    ctx.owner = hWndOwner;
    Maker* top = NewMaker(ctx, pfnPropSheetUI, lParam);
    auto finish = [&](LONG result) {
        // Every maker learns the result and goes, the added ones first.
        for (size_t i = ctx.makers.size(); i-- > 0;) {
            Maker& m = *ctx.makers[i];
            SETRESULT_INFO sr{};
            sr.cbSize = sizeof sr;
            sr.hSetResult = HandleOf(&m);
            sr.Result = result;
            CallMaker(m, PROPSHEETUI_REASON_SET_RESULT, reinterpret_cast<LPARAM>(&sr));
        }
        for (size_t i = ctx.makers.size(); i-- > 0;) {
            CallMaker(*ctx.makers[i], PROPSHEETUI_REASON_DESTROY, result == CPSUI_OK ? TRUE : FALSE);
            Leave(ctx.makers[i].get());
        }
    };
    if (CallMaker(*top, PROPSHEETUI_REASON_INIT, lParam) <= 0) {
        // Pages that were made but never handed to a sheet are destroyed here.
        for (HPROPSHEETPAGE h : ctx.pages) DestroyPropertySheetPage(h);
        finish(CPSUI_CANCEL);
        return ERR_CPSUI_GETLASTERROR;
    }
    PROPSHEETUI_INFO_HEADER header{};
    header.cbSize = sizeof header;
    header.hWndParent = hWndOwner;
    CallMaker(*top, PROPSHEETUI_REASON_GET_INFO_HEADER, reinterpret_cast<LPARAM>(&header));
    // Only pTitle is used from the header, and the return value of GET_INFO_HEADER is ignored.
    const std::u16string caption = header.pTitle ? std::u16string(header.pTitle) : std::u16string();
    if (ctx.pages.empty()) {
        finish(CPSUI_CANCEL);
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERR_CPSUI_NO_PROPSHEETPAGE;
    }

    PROPSHEETHEADERW psh{};
    psh.dwSize = sizeof psh;
    psh.hwndParent = hWndOwner;
    psh.pszCaption = caption.c_str();
    psh.nPages = static_cast<UINT>(ctx.pages.size());
    psh.phpage = ctx.pages.data();
    // shown is set before the sheet opens, so the makers and item callbacks cannot add pages while
    // it runs.
    ctx.shown = true;
    const INT_PTR shown = PropertySheetW(&psh);
    if (shown < 0) {
        finish(CPSUI_CANCEL);
        return ERR_CPSUI_GETLASTERROR;
    }
    // A positive return from PropertySheetW counts as OK and zero as Cancel.
    const LONG result = shown > 0 ? CPSUI_OK : CPSUI_CANCEL;
    finish(result);
    if (pResult) *pResult = static_cast<DWORD>(result);
    return result;
}

} // extern "C"
