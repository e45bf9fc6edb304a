// The built-in controls: static, picture, button, check box, radio button,
// group box, owner-drawn button, edit, combo box, list box and scroll bar.
// One window procedure serves them all; their state is kept in the window
// record, where the automation reads it. Painting asks the parent for colours
// (WM_CTLCOLOR*) or for the drawing of owner-drawn items (WM_DRAWITEM).
#include <algorithm>
#include <cctype>

#include "ui/commctrl.h"
#include "ui/text.h"
#include "ui/wingdi_dc.h"
#include "ui/wm_internal.h"
#include "win32/windows.h"

namespace vmk::ui::detail {

namespace {

// Folds each byte through std::tolower, so that item lookups, sorted insertion and drop-down list
// text matching all compare text without regard to letter case.
std::string Lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Works only because the combo messages from CB_GETEDITSEL to CB_FINDSTRINGEXACT form one unbroken
// run of numbers; ControlProc uses it to send a combo's item messages to ItemMessage.
bool IsCombo(UINT msg) {
    return msg >= CB_GETEDITSEL && msg <= CB_FINDSTRINGEXACT;
}

// Items keep text unless the control is owner-drawn without the HASSTRINGS style. In that case the
// item's data holds the raw lParam. For example, LBS_OWNERDRAWFIXED alone gives false, and
// LBS_OWNERDRAWFIXED | LBS_HASSTRINGS gives true.
bool HasStrings(const Window& w) {
    if (w.kind == Kind::Combo)
        return !(w.style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) || (w.style & CBS_HASSTRINGS);
    return !(w.style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) || (w.style & LBS_HASSTRINGS);
}

// Only the ADDSTRING messages consult this. INSERTSTRING puts the item at the index it is given,
// even in a sorted control.
bool Sorted(const Window& w) {
    return w.kind == Kind::Combo ? (w.style & CBS_SORT) != 0 : (w.style & LBS_SORT) != 0;
}

// The low two style bits pick the combo type, and only the drop-down list value counts here, so a
// simple or drop-down combo returns false.
bool DropDownList(const Window& w) {
    return w.kind == Kind::Combo && (w.style & 3) == CBS_DROPDOWNLIST;
}

// Gives the error code of the control's own family, so the item handling shared by both families
// returns the code the sender expects.
LRESULT Err(const Window& w) {
    return w.kind == Kind::Combo ? CB_ERR : LB_ERR;
}

// Searches from the item after start and wraps around. With 4 items and start 2, it checks 3, 0,
// 1, 2; a start of -1 or one out of range checks 0 to 3. Text items match on a case-blind prefix,
// or on the whole text when exact is set. Items without text compare their data with lp, whatever
// exact says.
int FindItem(const Window& w, WPARAM start, LPARAM lp, bool exact) {
    const int n = static_cast<int>(w.items.size());
    if (n == 0) return -1;
    int from = static_cast<int>(static_cast<INT_PTR>(start));
    if (from < -1 || from >= n) from = -1;
    const bool strings = HasStrings(w);
    const std::string needle = strings ? Lower(FromW(reinterpret_cast<LPCWSTR>(lp))) : std::string();
    for (int k = 1; k <= n; ++k) {
        const int i = (from + k) % n;
        const auto& item = w.items[static_cast<size_t>(i)];
        if (!strings) {
            if (item.data == lp) return i;
            continue;
        }
        const std::string t = Lower(item.text);
        // rfind(needle, 0) == 0 tests for a prefix, so an empty needle matches the first item it
        // checks.
        if (exact ? t == needle : t.rfind(needle, 0) == 0) return i;
    }
    return -1;
}

// A combo's text follows its selected item and is cleared when the selection is -1; a list's text
// is left alone. No notification is sent.
void SelectItem(Window& w, int i) {
    w.curSel = i;
    if (w.kind == Kind::Combo) w.text = i >= 0 ? w.items[static_cast<size_t>(i)].text : std::string();
    MarkDirty(w.h);
}

// The auto radio buttons of a group: from the nearest WS_GROUP control at or
// before the button to the next WS_GROUP control.
void UncheckGroup(HWND button) {
    auto w = Get(button);
    if (!w || !w->parent) return;
    auto p = Get(w->parent);
    if (!p) return;
    const auto& kids = p->children;
    auto pos = std::find(kids.begin(), kids.end(), button);
    if (pos == kids.end()) return;
    auto first = pos;
    // Walks back until it meets a WS_GROUP child; if there is none, the group starts at the first
    // child.
    while (first != kids.begin()) {
        auto c = Get(*first);
        if (c && (c->style & WS_GROUP)) break;
        --first;
    }
    for (auto it = first; it != kids.end(); ++it) {
        auto c = Get(*it);
        if (!c) continue;
        // The group's own first control may carry WS_GROUP, so only a later WS_GROUP control ends
        // the walk.
        if (it != first && (c->style & WS_GROUP)) break;
        // Only auto radio buttons other than the clicked one are cleared; manual radio buttons
        // keep their state. The caller checks the clicked button afterwards.
        if (*it != button && c->kind == Kind::Radio && (c->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON &&
            c->check) {
            c->check = 0;
            MarkDirty(*it);
        }
    }
}

// Marks the control for repaint and then sends the update and change notifications in that order;
// callers pass the EN_ pair for edits or the CBN_EDIT pair for combos.
void EditNotify(Window& w, UINT update, UINT change) {
    MarkDirty(w.h);
    Notify(w.h, update);
    Notify(w.h, change);
}

// Replaces the selection of an edit (or combo edit part) with text, as typing
// or EM_REPLACESEL does; false when the limit or the style refuses it.
bool ReplaceSelection(Window& w, const std::u16string& insert, bool typed) {
    // Read-only stops only what the user types into an edit; EM_REPLACESEL passes typed as false
    // and still writes.
    if (typed && (w.style & ES_READONLY) && w.kind == Kind::Edit) return false;
    std::u16string text = Utf8ToUtf16(w.text);
    // The selection may run backwards, so it is ordered here. Positions count UTF-16 units, so
    // they are clamped to the UTF-16 length.
    int s = std::clamp(std::min(w.selStart, w.selEnd), 0, static_cast<int>(text.size()));
    int e = std::clamp(std::max(w.selStart, w.selEnd), 0, static_cast<int>(text.size()));
    std::u16string ins = insert;
    if (w.kind == Kind::Edit) {
        // For typed input to an ES_NUMBER edit, a single non-digit rejects the whole insertion.
        if ((w.style & ES_NUMBER) && typed) {
            for (char16_t c : ins)
                if (c < u'0' || c > u'9') return false;
        }
        // Case styles convert ASCII letters only, and they apply to typed and programmatic text
        // alike.
        if (w.style & ES_UPPERCASE)
            for (auto& c : ins) c = (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
        if (w.style & ES_LOWERCASE)
            for (auto& c : ins) c = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    }
    // Gives the length after the change. Text of 10 units with selection 3..5 and an insert of 4
    // gives 10 - 2 + 4 = 12, which is then checked against the limit.
    const size_t after = text.size() - static_cast<size_t>(e - s) + ins.size();
    if (after > static_cast<size_t>(w.limit)) {
        // When the change is refused, the text and selection stay as they were, and the parent
        // hears EN_MAXTEXT (edit) or CBN_ERRSPACE (combo).
        Notify(w.h, w.kind == Kind::Edit ? EN_MAXTEXT : CBN_ERRSPACE);
        return false;
    }
    text.replace(static_cast<size_t>(s), static_cast<size_t>(e - s), ins);
    w.text = Utf16ToUtf8(text);
    // The caret collapses to just after the inserted text. Modified is set even when the text came
    // from EM_REPLACESEL.
    w.selStart = w.selEnd = s + static_cast<int>(ins.size());
    w.modified = true;
    return true;
}

// Takes one of three paths. Owner-drawn buttons and statics, and owner-drawn lists and combos, ask
// the parent to draw with WM_DRAWITEM. Any other control with a parent only asks the parent for
// colours and records them.
LRESULT Paint(Window& w) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w.h, &ps);
    RECT rc{};
    GetClientRect(w.h, &rc);
    // Each call sends one DRAWITEMSTRUCT covering the whole client rectangle to the parent,
    // synchronously, and counts the draw. If the DC caught an image, it is kept in the window
    // record for automation to read.
    auto drawItem = [&](UINT type, UINT itemId, ULONG_PTR data) {
        DRAWITEMSTRUCT dis{};
        dis.CtlType = type;
        dis.CtlID = static_cast<UINT>(w.id);
        dis.itemID = itemId;
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = ((w.style & WS_DISABLED) ? ODS_DISABLED : 0) | (w.pushed ? ODS_SELECTED : 0) |
                        (GetFocus() == w.h ? ODS_FOCUS : 0);
        dis.hwndItem = w.h;
        dis.hDC = dc;
        dis.rcItem = rc;
        dis.itemData = data;
        Deliver(w.parent, WM_DRAWITEM, w.id, reinterpret_cast<LPARAM>(&dis), false);
        ++w.drawCount;
        if (HANDLE drawn = DcDrawnImage(dc)) w.image = drawn;
    };
    const bool ownerList =
        (w.kind == Kind::List && (w.style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE))) ||
        (w.kind == Kind::Combo && (w.style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)));
    if (w.kind == Kind::OwnerDraw) {
        // Both share Kind::OwnerDraw, so the class name decides whether the parent is told it
        // draws a static or a button.
        drawItem(w.cls == "Static" ? ODT_STATIC : ODT_BUTTON, 0, 0);
    } else if (ownerList) {
        const UINT type = w.kind == Kind::List ? ODT_LISTBOX : ODT_COMBOBOX;
        // A combo draws only its selected item. With no selection, the -1 becomes the item ID and
        // the data is 0.
        if (w.kind == Kind::Combo) {
            const int sel = w.curSel;
            drawItem(type, static_cast<UINT>(sel),
                     sel >= 0 ? static_cast<ULONG_PTR>(w.items[static_cast<size_t>(sel)].data) : 0);
        } else {
            // A list sends one WM_DRAWITEM per item, each with the same full client rectangle.
            for (size_t i = 0; i < w.items.size(); ++i)
                drawItem(type, static_cast<UINT>(i), static_cast<ULONG_PTR>(w.items[i].data));
        }
    } else if (w.parent) {
        UINT msg = WM_CTLCOLORSTATIC;
        switch (w.kind) {
        case Kind::Button:
            msg = WM_CTLCOLORBTN;
            break;
        case Kind::Edit:
            // A read-only or disabled edit asks for static colours, as the system control does.
            msg = (w.style & (ES_READONLY | WS_DISABLED)) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
            break;
        case Kind::List:
            msg = WM_CTLCOLORLISTBOX;
            break;
        case Kind::Combo:
            msg = DropDownList(w) ? WM_CTLCOLORLISTBOX : WM_CTLCOLOREDIT;
            break;
        case Kind::ScrollBar:
            msg = WM_CTLCOLORSCROLLBAR;
            break;
        default:
            break;
        }
        // The parent sets the DC's colours while it handles the message, so reading them back
        // afterwards records what it chose.
        Deliver(w.parent, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(w.h), false);
        w.textColor = GetTextColor(dc);
        w.bkColor = GetBkColor(dc);
    }
    EndPaint(w.h, &ps);
    return 0;
}

// Handles the messages both families share first, then the messages only combos have, then those
// only lists have.
LRESULT ItemMessage(Window& w, UINT msg, WPARAM wp, LPARAM lp) {
    const bool combo = w.kind == Kind::Combo;
    const int n = static_cast<int>(w.items.size());
    // Casts to a signed type first, so an index of -1 counts as out of range.
    auto inRange = [n](WPARAM i) { return static_cast<INT_PTR>(i) >= 0 && static_cast<INT_PTR>(i) < n; };
    auto itemFrom = [&](LPARAM p) {
        Item item;
        if (HasStrings(w))
            item.text = FromW(reinterpret_cast<LPCWSTR>(p));
        else
            item.data = p;
        return item;
    };
    // Both families share the meaning of each message, not its number.
    const UINT m = combo ? msg : msg;
    switch (m) {
    case CB_ADDSTRING:
    case LB_ADDSTRING: {
        Item item = itemFrom(lp);
        size_t pos = w.items.size();
        // upper_bound on lowercased text places a new item after any equal ones. With items
        // "apple" and "Cherry", adding "banana" gives position 1.
        if (Sorted(w) && HasStrings(w)) {
            const std::string key = Lower(item.text);
            pos = static_cast<size_t>(
                std::upper_bound(w.items.begin(), w.items.end(), key,
                                 [](const std::string& k, const Item& it) { return k < Lower(it.text); }) -
                w.items.begin());
            // Shifts the selection when the item goes in at or before it, so the same item stays
            // selected.
            if (w.curSel >= static_cast<int>(pos)) ++w.curSel;
        }
        w.items.insert(w.items.begin() + static_cast<std::ptrdiff_t>(pos), item);
        MarkDirty(w.h);
        return static_cast<LRESULT>(pos);
    }
    case CB_INSERTSTRING:
    case LB_INSERTSTRING: {
        INT_PTR i = static_cast<INT_PTR>(wp);
        // An index of -1 appends the item at the end.
        if (i == -1) i = n;
        if (i < 0 || i > n) return Err(w);
        w.items.insert(w.items.begin() + i, itemFrom(lp));
        if (w.curSel >= i) ++w.curSel;
        MarkDirty(w.h);
        return i;
    }
    case CB_DELETESTRING:
    case LB_DELETESTRING: {
        if (!inRange(wp)) return Err(w);
        const int i = static_cast<int>(wp);
        w.items.erase(w.items.begin() + i);
        // Deleting the selected item clears the selection, and a selection after it moves down by
        // one. The result is the number of items left.
        if (w.curSel == i)
            w.curSel = -1;
        else if (w.curSel > i)
            --w.curSel;
        MarkDirty(w.h);
        return static_cast<LRESULT>(w.items.size());
    }
    case CB_RESETCONTENT:
    case LB_RESETCONTENT:
        w.items.clear();
        w.curSel = -1;
        // Only a drop-down list loses its text here; other combos keep what their edit part shows.
        if (DropDownList(w)) w.text.clear();
        MarkDirty(w.h);
        return 0;
    case CB_GETCOUNT:
    case LB_GETCOUNT:
        return n;
    case CB_GETCURSEL:
    case LB_GETCURSEL:
        return w.curSel;
    case CB_SETCURSEL:
    case LB_SETCURSEL:
        // Any index out of range, -1 included, clears the selection and also returns the error
        // code.
        if (!inRange(wp)) {
            SelectItem(w, -1);
            return Err(w);
        }
        SelectItem(w, static_cast<int>(wp));
        return static_cast<LRESULT>(wp);
    case CB_GETLBTEXT:
    case LB_GETTEXT: {
        if (!inRange(wp) || !lp) return Err(w);
        // Items without text write their data through lp. Text items are written as UTF-16 with a
        // terminator, and the count returned leaves the terminator out.
        const auto& item = w.items[wp];
        if (!HasStrings(w)) {
            *reinterpret_cast<LPARAM*>(lp) = item.data;
            return sizeof(LPARAM);
        }
        const std::u16string t = Utf8ToUtf16(item.text);
        std::copy(t.begin(), t.end(), reinterpret_cast<LPWSTR>(lp));
        reinterpret_cast<LPWSTR>(lp)[t.size()] = 0;
        return static_cast<LRESULT>(t.size());
    }
    case CB_GETLBTEXTLEN:
    case LB_GETTEXTLEN:
        if (!inRange(wp)) return Err(w);
        return HasStrings(w) ? static_cast<LRESULT>(Utf8ToUtf16(w.items[wp].text).size()) : sizeof(LPARAM);
    case CB_FINDSTRING:
    case LB_FINDSTRING: {
        const int i = FindItem(w, wp, lp, false);
        return i < 0 ? Err(w) : i;
    }
    case CB_FINDSTRINGEXACT:
    case LB_FINDSTRINGEXACT: {
        const int i = FindItem(w, wp, lp, true);
        return i < 0 ? Err(w) : i;
    }
    case CB_SELECTSTRING:
    case LB_SELECTSTRING: {
        // Selecting uses the same case-blind prefix search as CB_FINDSTRING and LB_FINDSTRING.
        const int i = FindItem(w, wp, lp, false);
        if (i < 0) return Err(w);
        SelectItem(w, i);
        return i;
    }
    case CB_GETITEMDATA:
    case LB_GETITEMDATA:
        return inRange(wp) ? w.items[wp].data : Err(w);
    case CB_SETITEMDATA:
    case LB_SETITEMDATA:
        if (!inRange(wp)) return Err(w);
        w.items[wp].data = lp;
        return TRUE;
    default:
        break;
    }
    if (combo) {
        switch (msg) {
        case CB_SHOWDROPDOWN:
            w.dropped = wp != 0;
            return TRUE;
        case CB_GETDROPPEDSTATE:
            return w.dropped ? TRUE : FALSE;
        case CB_LIMITTEXT:
            // A limit of 0 means the largest allowed limit, 0x7FFFFFFE, and larger requests are
            // cut down to it.
            w.limit = wp ? static_cast<int>(std::min<WPARAM>(wp, 0x7FFFFFFE)) : 0x7FFFFFFE;
            return TRUE;
        case CB_GETEDITSEL:
            if (wp) *reinterpret_cast<DWORD*>(wp) = static_cast<DWORD>(w.selStart);
            if (lp) *reinterpret_cast<DWORD*>(lp) = static_cast<DWORD>(w.selEnd);
            return MAKELONG(w.selStart, w.selEnd);
        case CB_SETEDITSEL: {
            const int len = static_cast<int>(Utf8ToUtf16(w.text).size());
            // The start and end arrive as signed 16-bit words, and a negative one means the end of
            // the text. MAKELPARAM(2, -1) on a 5-unit text selects 2..5.
            const SHORT s = static_cast<SHORT>(LOWORD(lp)), e = static_cast<SHORT>(HIWORD(lp));
            w.selStart = s < 0 ? len : std::min<int>(s, len);
            w.selEnd = e < 0 ? len : std::min<int>(e, len);
            return TRUE;
        }
        default:
            // Any other combo message in the combo range fails with CB_ERR.
            return CB_ERR;
        }
    }
    switch (msg) {
    case LB_SETSEL: {
        // lp holds the index and -1 stands for every item. In a single-selection list, setting one
        // item also moves the current selection to it; clearing does not move it.
        const INT_PTR i = static_cast<INT_PTR>(lp);
        if (i == -1) {
            for (auto& it : w.items) it.selected = wp != 0;
        } else if (i >= 0 && i < n) {
            w.items[static_cast<size_t>(i)].selected = wp != 0;
            if (!(w.style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) && wp) SelectItem(w, static_cast<int>(i));
        } else {
            return LB_ERR;
        }
        MarkDirty(w.h);
        return 0;
    }
    case LB_GETSEL:
        if (!inRange(wp)) return LB_ERR;
        // A multi-selection list reads each item's own flag, while a single-selection list
        // compares against curSel.
        if (w.style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) return w.items[wp].selected ? 1 : 0;
        return static_cast<int>(wp) == w.curSel ? 1 : 0;
    case LB_GETSELCOUNT:
        if (!(w.style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL))) return LB_ERR;
        return std::count_if(w.items.begin(), w.items.end(), [](const Item& it) { return it.selected; });
    default:
        return LB_ERR;
    }
}

// Scroll information: the range, the page and the position (clamped to
// what the page leaves); the position the call leaves is returned.
int SetInfo(Window& w, LPCSCROLLINFO si) {
    // A missing structure or a wrong cbSize changes nothing and returns the current position.
    if (!si || si->cbSize != sizeof(SCROLLINFO)) return w.sbPos;
    if (si->fMask & SIF_RANGE) {
        w.sbMin = si->nMin;
        // The maximum is never allowed below the minimum.
        w.sbMax = std::max(si->nMin, si->nMax);
    }
    // The page is capped at the size of the range: min 0 and max 99 allow a page of at most 100.
    if (si->fMask & SIF_PAGE) w.sbPage = std::min<UINT>(si->nPage, static_cast<UINT>(w.sbMax - w.sbMin + 1));
    if (si->fMask & SIF_POS) w.sbPos = si->nPos;
    // Gives the highest position a full page leaves. Min 0, max 99 and page 10 give 90, so a
    // position of 95 becomes 90; a page of 0 leaves the maximum as the top.
    const int top = w.sbMax - std::max<int>(static_cast<int>(w.sbPage) - 1, 0);
    w.sbPos = std::clamp(w.sbPos, w.sbMin, std::max(w.sbMin, top));
    MarkDirty(w.h);
    return w.sbPos;
}

BOOL GetInfo(const Window& w, LPSCROLLINFO si) {
    // Fails unless at least one known mask bit is set. The tracking position reports the current
    // position, since no drag is tracked.
    if (!si || si->cbSize != sizeof(SCROLLINFO) || !(si->fMask & SIF_ALL)) return FALSE;
    if (si->fMask & SIF_RANGE) si->nMin = w.sbMin, si->nMax = w.sbMax;
    if (si->fMask & SIF_PAGE) si->nPage = w.sbPage;
    if (si->fMask & SIF_POS) si->nPos = w.sbPos;
    if (si->fMask & SIF_TRACKPOS) si->nTrackPos = w.sbPos;
    return TRUE;
}

} // namespace

// Tries the messages every control handles (CommonControlMessage) first, then the text, typing and
// painting messages, then each kind's own messages. Anything left goes to DefWindowProcW.
LRESULT CALLBACK ControlProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto wptr = Get(h);
    if (!wptr) return 0;
    Window& w = *wptr;
    if (LRESULT r = 0; CommonControlMessage(w, msg, wp, lp, r)) return r;
    switch (msg) {
    case WM_PAINT:
        return Paint(w);
    case WM_SETTEXT: {
        const std::string t = FromW(reinterpret_cast<LPCWSTR>(lp));
        // A match needs the whole item text, ignoring case. Without a match the text stays as it
        // was and CB_ERR is returned.
        if (DropDownList(w)) {
            // A drop-down list shows only its items: the text picks one.
            for (size_t i = 0; i < w.items.size(); ++i)
                if (Lower(w.items[i].text) == Lower(t)) {
                    SelectItem(w, static_cast<int>(i));
                    return TRUE;
                }
            return CB_ERR;
        }
        w.text = t;
        // New text puts the caret at the start. For an edit it also clears the modified flag and
        // sends EN_UPDATE and EN_CHANGE.
        w.selStart = w.selEnd = 0;
        MarkDirty(h);
        if (w.kind == Kind::Edit) {
            w.modified = false;
            EditNotify(w, EN_UPDATE, EN_CHANGE);
        }
        return TRUE;
    }
    case WM_CHAR: {
        // Only edits and combos that have an editable part take characters.
        if (w.kind != Kind::Edit && !(w.kind == Kind::Combo && !DropDownList(w))) return 0;
        const char16_t c = static_cast<char16_t>(wp);
        bool changed = false;
        if (c == VK_BACK) {
            // With an empty selection, backspace first widens it one unit to the left. At the
            // start of the text nothing is left to delete.
            if (w.selStart == w.selEnd && w.selStart > 0) --w.selStart;
            changed = w.selStart != w.selEnd && ReplaceSelection(w, u"", true);
        } else if (c == u'\r' || c == u'\n') {
            // Enter inserts CR LF only in a multiline edit with ES_WANTRETURN; otherwise it is
            // ignored.
            if (w.kind == Kind::Edit && (w.style & ES_MULTILINE) && (w.style & ES_WANTRETURN))
                changed = ReplaceSelection(w, u"\r\n", true);
        } else if (c >= 0x20) {
            changed = ReplaceSelection(w, std::u16string(1, c), true);
        }
        if (changed) {
            if (w.kind == Kind::Edit)
                EditNotify(w, EN_UPDATE, EN_CHANGE);
            else
                EditNotify(w, CBN_EDITUPDATE, CBN_EDITCHANGE);
        }
        return 0;
    }
    case WM_ENABLE:
        MarkDirty(h);
        return 0;
    case WM_GETDLGCODE:
        return 0;
    default:
        break;
    }
    switch (w.kind) {
    case Kind::Button:
    case Kind::Check:
    case Kind::Radio:
    case Kind::GroupBox:
    case Kind::OwnerDraw:
        switch (msg) {
        case BM_GETCHECK:
            return (w.kind == Kind::Check || w.kind == Kind::Radio) ? w.check : 0;
        case BM_SETCHECK:
            if (w.kind == Kind::Check || w.kind == Kind::Radio) {
                int v = static_cast<int>(wp);
                const UINT type = w.style & BS_TYPEMASK;
                // An indeterminate state on a two-state button becomes checked, and only the low
                // two bits are stored.
                if (v == BST_INDETERMINATE && type != BS_3STATE && type != BS_AUTO3STATE) v = BST_CHECKED;
                w.check = v & 3;
                MarkDirty(h);
            }
            return 0;
        case BM_GETSTATE:
            return w.check | (w.pushed ? BST_PUSHED : 0) | (GetFocus() == h ? BST_FOCUS : 0);
        case BM_SETSTATE:
            w.pushed = wp != 0;
            MarkDirty(h);
            return 0;
        case BM_SETSTYLE:
            // Replaces only the low style word. For the Button class it also works out the kind
            // again, so switching a button to a check box changes how later messages are handled.
            // A nonzero lp asks for a repaint.
            w.style = (w.style & 0xFFFF0000u) | LOWORD(wp);
            if (w.cls == "Button") w.kind = KindFor(w.cls, w.style);
            if (lp) MarkDirty(h);
            return 0;
        case BM_CLICK: {
            // Disabled buttons ignore clicks. BS_AUTO3STATE cycles 0, 1, 2, 0. An auto radio
            // button clears its group before checking itself. Every enabled button kind sends
            // BN_CLICKED.
            if (w.style & WS_DISABLED) return 0;
            const UINT type = w.style & BS_TYPEMASK;
            if (type == BS_AUTOCHECKBOX) w.check = w.check ? BST_UNCHECKED : BST_CHECKED;
            if (type == BS_AUTO3STATE) w.check = (w.check + 1) % 3;
            if (type == BS_AUTORADIOBUTTON) {
                UncheckGroup(h);
                w.check = BST_CHECKED;
            }
            MarkDirty(h);
            Notify(h, BN_CLICKED);
            return 0;
        }
        case BM_SETIMAGE: {
            HANDLE old = w.image;
            w.image = reinterpret_cast<HANDLE>(lp);
            w.imageType = static_cast<UINT>(wp);
            MarkDirty(h);
            return reinterpret_cast<LRESULT>(old);
        }
        case BM_GETIMAGE:
            return reinterpret_cast<LRESULT>(w.image);
        default:
            break;
        }
        break;
    case Kind::Static:
    case Kind::Picture:
        switch (msg) {
        case STM_SETICON:
        case STM_SETIMAGE: {
            HANDLE old = w.image;
            // STM_SETICON carries the icon in wp, while STM_SETIMAGE carries the image in lp and
            // its type in wp.
            w.image = reinterpret_cast<HANDLE>(msg == STM_SETICON ? wp : static_cast<WPARAM>(lp));
            w.imageType = msg == STM_SETICON ? IMAGE_ICON : static_cast<UINT>(wp);
            MarkDirty(h);
            return reinterpret_cast<LRESULT>(old);
        }
        case STM_GETICON:
        case STM_GETIMAGE:
            return reinterpret_cast<LRESULT>(w.image);
        default:
            break;
        }
        break;
    case Kind::Edit:
        switch (msg) {
        case EM_LIMITTEXT:
            w.limit = wp ? static_cast<int>(std::min<WPARAM>(wp, 0x7FFFFFFE)) : 0x7FFFFFFE;
            return 0;
        case EM_GETLIMITTEXT:
            return w.limit;
        case EM_SETSEL: {
            const int len = static_cast<int>(Utf8ToUtf16(w.text).size());
            const INT_PTR s = static_cast<INT_PTR>(wp), e = static_cast<INT_PTR>(lp);
            // A start of -1 drops the selection and leaves the caret at its current end. A
            // negative end selects to the end of the text, so (0, -1) selects everything.
            if (s == -1) {
                w.selStart = w.selEnd = std::clamp(w.selEnd, 0, len);
            } else {
                w.selStart = static_cast<int>(std::clamp<INT_PTR>(s, 0, len));
                w.selEnd = e < 0 ? len : static_cast<int>(std::clamp<INT_PTR>(e, 0, len));
            }
            return 0;
        }
        case EM_GETSEL:
            // Always reports the lower position as the start, however the selection was made.
            if (wp) *reinterpret_cast<DWORD*>(wp) = static_cast<DWORD>(std::min(w.selStart, w.selEnd));
            if (lp) *reinterpret_cast<DWORD*>(lp) = static_cast<DWORD>(std::max(w.selStart, w.selEnd));
            return MAKELONG(std::min(w.selStart, w.selEnd), std::max(w.selStart, w.selEnd));
        case EM_REPLACESEL:
            // Passes typed as false, so read-only and digit-only do not apply, but the limit and
            // the case styles do.
            if (ReplaceSelection(w, Utf8ToUtf16(FromW(reinterpret_cast<LPCWSTR>(lp))), false))
                EditNotify(w, EN_UPDATE, EN_CHANGE);
            return 0;
        case EM_SETREADONLY:
            if (wp)
                w.style |= ES_READONLY;
            else
                w.style &= ~ES_READONLY;
            MarkDirty(h);
            return TRUE;
        case EM_GETMODIFY:
            return w.modified ? TRUE : FALSE;
        case EM_SETMODIFY:
            w.modified = wp != 0;
            return 0;
        default:
            break;
        }
        break;
    case Kind::Combo:
    case Kind::List:
        // Only messages inside the family's own range go to ItemMessage; anything else falls
        // through to DefWindowProcW.
        if ((w.kind == Kind::Combo && IsCombo(msg)) ||
            (w.kind == Kind::List && msg >= LB_ADDSTRING && msg <= LB_FINDSTRINGEXACT))
            return ItemMessage(w, msg, wp, lp);
        break;
    case Kind::Tab:
        // The tab row of a property sheet: its sheet keeps the items.
        switch (msg) {
        case TCM_GETITEMCOUNT:
            return static_cast<LRESULT>(w.items.size());
        case TCM_GETCURSEL:
            return w.curSel;
        case TCM_SETCURSEL: {
            const int old = w.curSel;
            // Returns the previous index, or -1 for an index out of range, which leaves the
            // selection unchanged.
            if (static_cast<INT_PTR>(wp) < 0 || wp >= w.items.size()) return -1;
            w.curSel = static_cast<int>(wp);
            MarkDirty(h);
            return old;
        }
        default:
            break;
        }
        break;
    case Kind::ScrollBar:
        switch (msg) {
        case SBM_SETPOS: {
            const int old = w.sbPos;
            // Clamps between whichever bound is lower and whichever is higher, so a reversed range
            // still works. The control repaints only when lp asks for it.
            w.sbPos =
                std::clamp(static_cast<int>(wp), std::min(w.sbMin, w.sbMax), std::max(w.sbMin, w.sbMax));
            if (lp) MarkDirty(h);
            return old;
        }
        case SBM_GETPOS:
            return w.sbPos;
        case SBM_SETRANGE:
        case SBM_SETRANGEREDRAW: {
            const int old = w.sbPos;
            w.sbMin = static_cast<int>(wp);
            w.sbMax = static_cast<int>(lp);
            w.sbPos = std::clamp(w.sbPos, std::min(w.sbMin, w.sbMax), std::max(w.sbMin, w.sbMax));
            MarkDirty(h);
            return old;
        }
        case SBM_GETRANGE:
            if (wp) *reinterpret_cast<int*>(wp) = w.sbMin;
            if (lp) *reinterpret_cast<int*>(lp) = w.sbMax;
            return 0;
        case SBM_SETSCROLLINFO:
            return SetInfo(w, reinterpret_cast<LPCSCROLLINFO>(lp));
        case SBM_GETSCROLLINFO:
            return GetInfo(w, reinterpret_cast<LPSCROLLINFO>(lp));
        default:
            break;
        }
        break;
    default:
        break;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

} // namespace vmk::ui::detail

using namespace vmk::ui::detail;

namespace {

// Scroll bars of a window (SB_HORZ, SB_VERT) share the control's fields:
// nobody here has both on one window.
LRESULT ScrollMessage(HWND h, int bar, UINT msg, WPARAM wp, LPARAM lp) {
    // SB_CTL sends the message to the scroll bar control itself. SB_HORZ and SB_VERT work on the
    // window's fields directly, without a repaint.
    auto w = GetOrFail(h);
    if (!w) return 0;
    if (bar == SB_CTL) return SendMessageW(h, msg, wp, lp);
    switch (msg) {
    case SBM_SETPOS: {
        const int old = w->sbPos;
        w->sbPos =
            std::clamp(static_cast<int>(wp), std::min(w->sbMin, w->sbMax), std::max(w->sbMin, w->sbMax));
        return old;
    }
    case SBM_GETPOS:
        return w->sbPos;
    case SBM_SETRANGE:
        // The range is stored as given; the position is left as it was.
        w->sbMin = static_cast<int>(wp);
        w->sbMax = static_cast<int>(lp);
        return TRUE;
    case SBM_GETRANGE:
        if (wp) *reinterpret_cast<int*>(wp) = w->sbMin;
        if (lp) *reinterpret_cast<int*>(lp) = w->sbMax;
        return TRUE;
    default:
        return 0;
    }
}

} // namespace

extern "C" {

int WINAPI SetScrollPos(HWND hWnd, int nBar, int nPos, BOOL bRedraw) {
    return static_cast<int>(ScrollMessage(hWnd, nBar, SBM_SETPOS, static_cast<WPARAM>(nPos), bRedraw));
}

int WINAPI GetScrollPos(HWND hWnd, int nBar) {
    return static_cast<int>(ScrollMessage(hWnd, nBar, SBM_GETPOS, 0, 0));
}

// Returns TRUE whenever the handle resolves; the redraw flag is not used.
BOOL WINAPI SetScrollRange(HWND hWnd, int nBar, int nMinPos, int nMaxPos, BOOL) {
    if (!GetOrFail(hWnd)) return FALSE;
    ScrollMessage(hWnd, nBar, SBM_SETRANGE, static_cast<WPARAM>(nMinPos), nMaxPos);
    return TRUE;
}

// A window's own bar goes through SetInfo, so unlike SetScrollPos it is clamped to the page and
// marked for repaint.
int WINAPI SetScrollInfo(HWND hwnd, int nBar, LPCSCROLLINFO lpsi, BOOL) {
    auto w = GetOrFail(hwnd);
    if (!w) return 0;
    if (nBar == SB_CTL)
        return static_cast<int>(SendMessageW(hwnd, SBM_SETSCROLLINFO, 0, reinterpret_cast<LPARAM>(lpsi)));
    return SetInfo(*w, lpsi);
}

BOOL WINAPI GetScrollInfo(HWND hwnd, int nBar, LPSCROLLINFO lpsi) {
    auto w = GetOrFail(hwnd);
    if (!w) return FALSE;
    if (nBar == SB_CTL)
        return static_cast<BOOL>(SendMessageW(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(lpsi)));
    return GetInfo(*w, lpsi);
}

// Reads through SBM_GETRANGE, so a null pointer for either bound is skipped.
BOOL WINAPI GetScrollRange(HWND hWnd, int nBar, int* lpMinPos, int* lpMaxPos) {
    if (!GetOrFail(hWnd)) return FALSE;
    ScrollMessage(hWnd, nBar, SBM_GETRANGE, reinterpret_cast<WPARAM>(lpMinPos),
                  reinterpret_cast<LPARAM>(lpMaxPos));
    return TRUE;
}

} // extern "C"
