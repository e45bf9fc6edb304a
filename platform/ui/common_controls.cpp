// The up-down control with its buddy, the progress bar and the IP address
// control: their messages, clamps and notifications, and the user's clicks on
// an up-down's arrows and typing into an address control.
#include <algorithm>
#include <cstdio>
#include <string>

#include "ui/commctrl.h"
#include "ui/text.h"
#include "ui/wm_internal.h"
#include "win32/windows.h"

namespace vmk::ui::detail {

namespace {

// Up-down: sbMin is the lower end, sbMax the upper one (the up arrow's side);
// they may stand in either order.
int Lowest(const Window& w) {
    // Lowest and Highest order the two ends, so a reversed range such as 100..0 still clamps to
    // 0..100.
    return std::min(w.sbMin, w.sbMax);
}
int Highest(const Window& w) {
    return std::max(w.sbMin, w.sbMax);
}

// This writes sbPos as decimal text, so -5 becomes "-5". It does so only when the control has
// UDS_SETBUDDYINT and the buddy window still exists.
void SetBuddyInt(const Window& w) {
    if ((w.style & UDS_SETBUDDYINT) && w.buddy && IsWindow(w.buddy))
        SetWindowTextW(w.buddy, Utf8ToUtf16(std::to_string(w.sbPos)).c_str());
}

// The position, read back from a number buddy first; error when its text is no number.
int UpDownPos(Window& w, bool& error) {
    // The buddy text is parsed as base 10. Empty text, or text with anything after the number such
    // as "12a", sets error and keeps the old sbPos. Otherwise the value is clamped and stored, so
    // "250" with a range of 0..100 makes sbPos 100.
    error = false;
    if ((w.style & UDS_SETBUDDYINT) && w.buddy && IsWindow(w.buddy)) {
        WCHAR buf[32] = {};
        GetWindowTextW(w.buddy, buf, 32);
        const std::string t = FromW(buf);
        char* end = nullptr;
        const long v = std::strtol(t.c_str(), &end, 10);
        if (t.empty() || *end)
            error = true;
        else
            w.sbPos = static_cast<int>(std::clamp<long>(v, Lowest(w), Highest(w)));
    }
    return w.sbPos;
}

LRESULT UpDownMessage(Window& w, UINT msg, WPARAM wp, LPARAM lp, bool& handled) {
    handled = true;
    switch (msg) {
    case WM_CREATE:
        w.sbMin = 100; // the up arrow goes down until a range is set, as on Windows
        w.sbMax = 0;
        w.sbPos = 0;
        // With UDS_AUTOBUDDY, the buddy is the window before this one in z-order.
        if (w.style & UDS_AUTOBUDDY) w.buddy = GetWindow(w.h, GW_HWNDPREV);
        // Not handled, so the default creation processing still runs after these fields are set.
        handled = false;
        return 0;
    case UDM_SETRANGE:
        // The maximum comes from the low word and the minimum from the high word, each
        // sign-extended from 16 bits. So lp 0x00000064 gives a maximum of 100 and a minimum of 0.
        w.sbMax = static_cast<short>(LOWORD(lp));
        w.sbMin = static_cast<short>(HIWORD(lp));
        w.sbPos = std::clamp(w.sbPos, Lowest(w), Highest(w));
        return 0;
    case UDM_SETRANGE32:
        w.sbMin = static_cast<int>(wp);
        w.sbMax = static_cast<int>(lp);
        w.sbPos = std::clamp(w.sbPos, Lowest(w), Highest(w));
        return 0;
    case UDM_GETRANGE:
        // This is the reverse of UDM_SETRANGE's packing, with both ends cut to 16 bits.
        return MAKELONG(static_cast<WORD>(w.sbMax), static_cast<WORD>(w.sbMin));
    case UDM_GETRANGE32:
        if (wp) *reinterpret_cast<int*>(wp) = w.sbMin;
        if (lp) *reinterpret_cast<int*>(lp) = w.sbMax;
        return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
        bool error = false;
        // Reading the position first takes any number the user typed into the buddy, so the old
        // value returned matches what was shown.
        const int old = UpDownPos(w, error);
        // The 16-bit form reads a signed short, so a low word of 0xFFFF means -1.
        const int want = msg == UDM_SETPOS ? static_cast<short>(LOWORD(lp)) : static_cast<int>(lp);
        w.sbPos = std::clamp(want, Lowest(w), Highest(w));
        SetBuddyInt(w);
        MarkDirty(w.h);
        return old;
    }
    case UDM_GETPOS: {
        bool error = false;
        const int pos = UpDownPos(w, error);
        // The low word is the position cut to 16 bits. The high word is 1 when the buddy's text
        // did not parse.
        return MAKELONG(static_cast<WORD>(pos), error ? 1 : 0);
    }
    case UDM_GETPOS32: {
        bool error = false;
        const int pos = UpDownPos(w, error);
        if (lp) *reinterpret_cast<BOOL*>(lp) = error ? TRUE : FALSE;
        return pos;
    }
    case UDM_SETBUDDY: {
        HWND old = w.buddy;
        w.buddy = reinterpret_cast<HWND>(wp);
        return reinterpret_cast<LRESULT>(old);
    }
    case UDM_GETBUDDY:
        return reinterpret_cast<LRESULT>(w.buddy);
    default:
        handled = false;
        return 0;
    }
}

LRESULT ProgressMessage(Window& w, UINT msg, WPARAM wp, LPARAM lp, bool& handled) {
    handled = true;
    // This is the position before the message, which the set, delta and step messages return.
    const int old = w.sbPos;
    auto clamp = [&w] {
        w.sbPos = std::clamp(w.sbPos, std::min(w.sbMin, w.sbMax), std::max(w.sbMin, w.sbMax));
    };
    switch (msg) {
    case PBM_SETRANGE:
    case PBM_SETRANGE32: {
        // This is the previous range, with the minimum in the low word and the maximum in the high
        // word, each cut to 16 bits.
        const LRESULT before = MAKELONG(static_cast<WORD>(w.sbMin), static_cast<WORD>(w.sbMax));
        if (msg == PBM_SETRANGE) {
            // Unlike the up-down control, the 16-bit range here is unsigned: 0 to 65535.
            w.sbMin = LOWORD(lp);
            w.sbMax = HIWORD(lp);
        } else {
            w.sbMin = static_cast<int>(wp);
            w.sbMax = static_cast<int>(lp);
        }
        clamp();
        MarkDirty(w.h);
        return before;
    }
    case PBM_GETRANGE:
        if (lp) *reinterpret_cast<PBRANGE*>(lp) = PBRANGE{w.sbMin, w.sbMax};
        // A nonzero wp asks for the lower end, and zero asks for the upper one.
        return wp ? w.sbMin : w.sbMax;
    case PBM_SETPOS:
        w.sbPos = static_cast<int>(wp);
        clamp();
        MarkDirty(w.h);
        return old;
    case PBM_DELTAPOS:
        // The change is added, then clamped. With a range of 0..100, a position of 95 and a delta
        // of 10, the position becomes 100.
        w.sbPos += static_cast<int>(wp);
        clamp();
        MarkDirty(w.h);
        return old;
    case PBM_SETSTEP: {
        const int before = w.step;
        w.step = static_cast<int>(wp);
        return before;
    }
    case PBM_STEPIT:
        // Past either end the bar starts over from the other one.
        w.sbPos += w.step;
        // Example: with a range of 0..100 and a step of 10, position 100 goes to 110 and then
        // starts over at 0.
        if (w.sbPos > w.sbMax) w.sbPos = w.sbMin;
        if (w.sbPos < w.sbMin) w.sbPos = w.sbMax;
        MarkDirty(w.h);
        return old;
    case PBM_GETPOS:
        return w.sbPos;
    default:
        handled = false;
        return 0;
    }
}

// Blank fields (-1) leave nothing between their dots, so {10,-1,0,1} becomes "10..0.1".
void SyncAddressText(Window& w) {
    std::string t;
    for (int i = 0; i < 4; ++i) {
        if (i) t += '.';
        if (w.ip[i] >= 0) t += std::to_string(w.ip[i]);
    }
    w.text = t;
    MarkDirty(w.h);
}

LRESULT AddressMessage(Window& w, UINT msg, WPARAM wp, LPARAM lp, bool& handled) {
    handled = true;
    switch (msg) {
    case IPM_CLEARADDRESS:
        // -1 marks a blank field throughout this control.
        std::fill(std::begin(w.ip), std::end(w.ip), -1);
        SyncAddressText(w);
        return 0;
    case IPM_SETADDRESS: {
        // The first field is the high byte, so 0x0A000001 becomes 10.0.0.1.
        const DWORD a = static_cast<DWORD>(lp);
        w.ip[0] = static_cast<int>(FIRST_IPADDRESS(a));
        w.ip[1] = static_cast<int>(SECOND_IPADDRESS(a));
        w.ip[2] = static_cast<int>(THIRD_IPADDRESS(a));
        w.ip[3] = static_cast<int>(FOURTH_IPADDRESS(a));
        SyncAddressText(w);
        return TRUE;
    }
    case IPM_GETADDRESS: {
        int filled = 0;
        DWORD a = 0;
        for (int i = 0; i < 4; ++i) {
            // The first field ends up in the high byte, and blank fields pack as 0. The return
            // value counts the fields that are not blank, so {192,168,-1,1} yields 0xC0A80001 and
            // returns 3.
            a = (a << 8) | static_cast<DWORD>(std::max(w.ip[i], 0));
            filled += w.ip[i] >= 0;
        }
        if (lp) *reinterpret_cast<DWORD*>(lp) = a;
        return filled;
    }
    case IPM_SETRANGE:
        // wp is the field from 0 to 3. The low byte of lp holds the lowest value and the next byte
        // the highest, so 0xC801 gives 1..200.
        if (wp > 3) return FALSE;
        w.ipLow[wp] = LOBYTE(LOWORD(lp));
        w.ipHigh[wp] = HIBYTE(LOWORD(lp));
        return TRUE;
    case IPM_SETFOCUS:
        SetFocus(w.h);
        return 0;
    case IPM_ISBLANK:
        // The control counts as blank only when all four fields are -1.
        return std::all_of(std::begin(w.ip), std::end(w.ip), [](int v) { return v < 0; }) ? TRUE : FALSE;
    case WM_SETTEXT: {
        // "a.b.c.d", blank parts blank; what does not parse leaves the field blank.
        const std::string t = FromW(reinterpret_cast<LPCWSTR>(lp));
        // Each field takes the text up to the next dot. Once the text runs out, start sits at its
        // end, so the remaining fields come out blank: "10.1" gives 10, 1, blank, blank. The field
        // ranges from IPM_SETRANGE are not applied here.
        size_t start = 0;
        for (int i = 0; i < 4; ++i) {
            const size_t dot = t.find('.', start);
            const std::string part =
                t.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
            w.ip[i] = -1;
            if (!part.empty() && part.size() <= 3 &&
                std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
                w.ip[i] = std::min(std::stoi(part), 255);
            start = dot == std::string::npos ? t.size() : dot + 1;
        }
        SyncAddressText(w);
        return TRUE;
    }
    default:
        handled = false;
        return 0;
    }
}

} // namespace

// This returns whether the control's own code consumed the message, and sets result only then. For
// any other kind of window it returns false.
bool CommonControlMessage(Window& w, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    bool handled = false;
    switch (w.kind) {
    case Kind::UpDown:
        result = UpDownMessage(w, msg, wp, lp, handled);
        break;
    case Kind::Progress:
        result = ProgressMessage(w, msg, wp, lp, handled);
        break;
    case Kind::IpAddress:
        result = AddressMessage(w, msg, wp, lp, handled);
        break;
    default:
        break;
    }
    return handled;
}

// This acts as a click on one of the arrows. The sign of arrow is flipped when the range is
// reversed. With the default range of 100..0, the up arrow gets a delta of -1, which moves toward
// 0.
void SpinArrow(HWND updown, int arrow) {
    auto w = Get(updown);
    if (!w || w->kind != Kind::UpDown) return;
    bool error = false;
    const int cur = UpDownPos(*w, error);
    // The up (right) arrow moves toward the upper end of the range.
    NMUPDOWN n{};
    n.hdr.hwndFrom = updown;
    n.hdr.idFrom = w->id;
    n.hdr.code = UDN_DELTAPOS;
    n.iPos = cur;
    n.iDelta = arrow * (w->sbMax >= w->sbMin ? 1 : -1);
    // A nonzero reply to UDN_DELTAPOS cancels the step. Otherwise the parent may have changed
    // n.iDelta, and the step uses that value.
    if (w->parent && SendMessageW(w->parent, WM_NOTIFY, w->id, reinterpret_cast<LPARAM>(&n))) return;
    // The parent's handler may have destroyed the control, so the window is looked up again before
    // w is used.
    if (!Get(updown)) return;
    int target = cur + n.iDelta;
    const bool wrap = w->style & UDS_WRAP;
    // Example: with a range of 0..10, position 10 and a step of +1, UDS_WRAP gives 0. Without it
    // the target stays 10, and the early return below sends no scroll messages.
    if (target > Highest(*w)) target = wrap ? Lowest(*w) : Highest(*w);
    if (target < Lowest(*w)) target = wrap ? Highest(*w) : Lowest(*w);
    if (target == cur) return;
    w->sbPos = target;
    SetBuddyInt(*w);
    MarkDirty(updown);
    if (!w->parent) return;
    const UINT scroll = (w->style & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
    // The position is cut to 16 bits in the high word. lParam is the up-down's handle, which tells
    // the parent the message is not from a scroll bar.
    SendMessageW(w->parent, scroll, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(target)),
                 reinterpret_cast<LPARAM>(updown));
    // SB_ENDSCROLL is sent only if the control survived the first message.
    if (Get(updown))
        SendMessageW(w->parent, scroll, MAKEWPARAM(SB_ENDSCROLL, static_cast<WORD>(target)),
                     reinterpret_cast<LPARAM>(updown));
}

// Typing works like the keyboard: a dot or a space moves to the next field, stopping at the
// fourth, and each field keeps at most three digits. So "192.168.1.1000" puts 100 in the last
// field.
void TypeAddress(HWND ipAddress, const std::string& text) {
    auto w = Get(ipAddress);
    if (!w || w->kind != Kind::IpAddress) return;
    std::vector<std::string> parts(4);
    size_t field = 0;
    for (char c : text) {
        if (c == '.' || c == ' ') {
            if (field < 3) ++field;
        } else if (c >= '0' && c <= '9' && parts[field].size() < 3) {
            parts[field] += c; // other keys are refused, as by the control
        }
    }
    for (int i = 0; i < 4; ++i) {
        const int typed =
            parts[static_cast<size_t>(i)].empty() ? -1 : std::stoi(parts[static_cast<size_t>(i)]);
        int value =
            typed < 0 ? -1 : std::clamp(typed, static_cast<int>(w->ipLow[i]), static_cast<int>(w->ipHigh[i]));
        // The owner is notified when the field changes, or when the typed number had to be clamped
        // even though the stored value is already the clamped one.
        if (value != w->ip[i] || typed != value) {
            // The owner hears of each field the user leaves changed, and may change the value.
            NMIPADDRESS n{};
            n.hdr.hwndFrom = ipAddress;
            n.hdr.idFrom = w->id;
            n.hdr.code = IPN_FIELDCHANGED;
            n.iField = i;
            n.iValue = value;
            if (w->parent) SendMessageW(w->parent, WM_NOTIFY, w->id, reinterpret_cast<LPARAM>(&n));
            if (!Get(ipAddress)) return;
            // The owner's reply is held to 0..255, and a blank field stays blank whatever the
            // reply.
            if (value >= 0) value = std::clamp(n.iValue, 0, 255);
            w->ip[i] = value;
        }
    }
    SyncAddressText(*w);
    // EN_CHANGE goes out after every call, even one that changed no field.
    Notify(ipAddress, EN_CHANGE);
}

} // namespace vmk::ui::detail

using namespace vmk::ui::detail;

extern "C" {

void WINAPI InitCommonControls() {}

BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce) {
    // This succeeds only when dwSize matches; dwICC is not looked at.
    return picce && picce->dwSize == sizeof(INITCOMMONCONTROLSEX) ? TRUE : FALSE;
}

} // extern "C"
