// Screen metrics and work area, system colours, resource stand-ins (icons,
// cursors, bitmaps carry their resource id) and the window manager's device
// contexts with the colour calls of the painting protocol.
#include <atomic>
#include <map>
#include <utility>

#include "ui/resource.h"
#include "ui/text.h"
#include "ui/ui_state.h"
#include "ui/window_dc.h"
#include "ui/wingdi_dc.h"
#include "ui/wm_internal.h"
#include "win32/windows.h"

namespace vmk::ui::detail {

namespace {

// State of one window device context. It exists from NewDc until FreeDc or a reset, and every
// colour call on an unknown HDC fails.
struct Dc {
    HWND hwnd = nullptr;
    // The last image RecordDrawnImage stored for this DC, read back by DcDrawnImage; nullptr until
    // then.
    HANDLE drawn = nullptr;
    COLORREF text = 0;
    COLORREF bk = 0xFFFFFF;
    int bkMode = OPAQUE;
};

struct ResState {
    std::mutex mu;
    std::map<HANDLE, std::string> names; // handle -> "#105" or a name
    // Keyed by name and image type only, so the module passed to a load does not take part: icon
    // 105 of two modules gets one handle.
    std::map<std::pair<std::string, UINT>, HANDLE> byName;
    uintptr_t nextRes = 0x300000;
    std::map<HDC, Dc> dcs;
    uintptr_t nextDc = 0x500000;
};

// A reset clears only the DCs; resource names and handles survive it, so a handle loaded before a
// reset still names the same resource after it.
ResState& R() {
    static ResState* r = [] {
        auto* s = new ResState;
        OnReset([s] {
            std::lock_guard<std::mutex> lock(s->mu);
            s->dcs.clear();
        });
        return s;
    }();
    return *r;
}

// Maps the predefined IDI_ ids to names, so a system icon is reported by name and not as a
// "#number".
const char* SystemIconName(uintptr_t id) {
    switch (id) {
    case 32512:
        return "IDI_APPLICATION";
    case 32513:
        return "IDI_HAND";
    case 32514:
        return "IDI_QUESTION";
    case 32515:
        return "IDI_EXCLAMATION";
    case 32516:
        return "IDI_ASTERISK";
    case 32517:
        return "IDI_WINLOGO";
    default:
        return nullptr;
    }
}

} // namespace

// An integer resource becomes "#" plus its value (MAKEINTRESOURCE(105) gives "#105"); a string
// name is converted to UTF-8 from ANSI or UTF-16. A null name gives an empty string.
std::string ResourceNameFrom(const void* name, bool ansi) {
    if (!name) return {};
    if (IS_INTRESOURCE(name)) return "#" + std::to_string(reinterpret_cast<uintptr_t>(name));
    return ansi ? FromA(static_cast<LPCSTR>(name)) : FromW(static_cast<LPCWSTR>(name));
}

// Interns the pair (name, type). Loading "#105" as an icon twice yields the same handle, while
// "#105" as a cursor gets a different one.
HICON IconHandle(const std::string& name, UINT type) {
    auto& r = R();
    std::lock_guard<std::mutex> lock(r.mu);
    auto key = std::make_pair(name, type);
    auto it = r.byName.find(key);
    if (it != r.byName.end()) return static_cast<HICON>(it->second);
    HANDLE h = reinterpret_cast<HANDLE>(r.nextRes);
    r.nextRes += 4;
    r.byName[key] = h;
    r.names[h] = name;
    return static_cast<HICON>(h);
}

std::string ResourceName(HANDLE h) {
    if (!h) return {};
    auto& r = R();
    std::lock_guard<std::mutex> lock(r.mu);
    auto it = r.names.find(h);
    return it == r.names.end() ? std::string() : it->second;
}

// The new DC starts with the system window text and window colours and an opaque background.
HDC NewDc(HWND h) {
    auto& r = R();
    std::lock_guard<std::mutex> lock(r.mu);
    HDC dc = reinterpret_cast<HDC>(r.nextDc);
    r.nextDc += 4;
    Dc d;
    d.hwnd = h;
    d.text = GetSysColor(COLOR_WINDOWTEXT);
    d.bk = GetSysColor(COLOR_WINDOW);
    r.dcs[dc] = d;
    return dc;
}

// After this, colour calls on the HDC return their failure value through WithDc.
void FreeDc(HDC dc) {
    auto& r = R();
    std::lock_guard<std::mutex> lock(r.mu);
    r.dcs.erase(dc);
}

HANDLE DcDrawnImage(HDC dc) {
    auto& r = R();
    std::lock_guard<std::mutex> lock(r.mu);
    auto it = r.dcs.find(dc);
    return it == r.dcs.end() ? nullptr : it->second.drawn;
}

// Runs f on the DC under the table lock and returns its result, or fail when the HDC is unknown;
// fail must have the same type as f's result.
template <typename F> static auto WithDc(HDC dc, F f, decltype(f(std::declval<Dc&>())) fail) {
    auto& r = R();
    std::lock_guard<std::mutex> lock(r.mu);
    auto it = r.dcs.find(dc);
    if (it == r.dcs.end()) return fail;
    return f(it->second);
}

} // namespace vmk::ui::detail

namespace vmk::ui {

HDC NewWindowDc(HWND window) {
    return detail::NewDc(window);
}

void FreeWindowDc(HDC dc) {
    detail::FreeDc(dc);
}

// Returns false and stores nothing when the HDC is not a live window DC.
bool RecordDrawnImage(HDC windowDc, HANDLE image) {
    auto& r = detail::R();
    std::lock_guard<std::mutex> lock(r.mu);
    auto it = r.dcs.find(windowDc);
    if (it == r.dcs.end()) return false;
    it->second.drawn = image;
    return true;
}

bool IsWindowDc(HDC dc) {
    auto& r = detail::R();
    std::lock_guard<std::mutex> lock(r.mu);
    return r.dcs.count(dc) != 0;
}

HWND WindowOfDc(HDC dc) {
    auto& r = detail::R();
    std::lock_guard<std::mutex> lock(r.mu);
    auto it = r.dcs.find(dc);
    return it == r.dcs.end() ? nullptr : it->second.hwnd;
}

namespace {
// Atomic, because the setters may run on another thread than the loads. Both stay null until set,
// and the loads then fall back or fail.
std::atomic<BitmapFileLoader> g_bitmapFileLoader{nullptr};
std::atomic<BitmapMemoryLoader> g_bitmapMemoryLoader{nullptr};
} // namespace

void SetBitmapMemoryLoader(BitmapMemoryLoader loader) {
    g_bitmapMemoryLoader = loader;
}

void SetBitmapFileLoader(BitmapFileLoader loader) {
    g_bitmapFileLoader = loader;
}

} // namespace vmk::ui

using namespace vmk::ui::detail;

namespace {

HANDLE LoadRes(HINSTANCE inst, const void* name, bool ansi, UINT type) {
    // A null name cannot be interned, so it fails with ERROR_RESOURCE_NAME_NOT_FOUND.
    if (!name) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // A bitmap the module registered: a real bitmap of its size.
    if (type == IMAGE_BITMAP && IS_INTRESOURCE(name)) {
        const vmk::ui::BitmapMemoryLoader loader = vmk::ui::g_bitmapMemoryLoader;
        const auto t = vmk::ui::FindBitmapTemplate(inst, static_cast<int>(reinterpret_cast<uintptr_t>(name)));
        if (t && loader) return loader(t->bmp.data(), t->bmp.size());
    }
    std::string n = ResourceNameFrom(name, ansi);
    // Only a load with no module and an integer id can be a system icon; for example
    // LoadIcon(nullptr, IDI_APPLICATION) is named "IDI_APPLICATION" and not "#32512".
    if (!inst && IS_INTRESOURCE(name) && type == IMAGE_ICON) {
        if (const char* sys = SystemIconName(reinterpret_cast<uintptr_t>(name))) n = sys;
    }
    return IconHandle(n, type);
}

} // namespace

extern "C" {

int WINAPI GetSystemMetrics(int nIndex) {
    // The screen is copied under the lock and read afterwards, so the switch runs without holding
    // the window manager's mutex.
    Screen s;
    {
        std::lock_guard<std::mutex> lock(W().mu);
        s = W().screen;
    }
    switch (nIndex) {
    case SM_CXSCREEN:
    case SM_CXVIRTUALSCREEN:
        return s.cx;
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN:
        return s.cy;
    case SM_CXFULLSCREEN:
        return s.cx;
    case SM_CYFULLSCREEN:
        // The work-area height less one caption of 23; with cy 768 and taskbar 40 this gives 705.
        return s.cy - s.taskbar - 23;
    case SM_CXMAXIMIZED:
        // 8 pixels of frame on each side; with cx 1024 this gives 1040.
        return s.cx + 16;
    case SM_CYMAXIMIZED:
        // The work area plus the frame; with cy 768 and taskbar 40 this gives 744.
        return s.cy - s.taskbar + 16;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
        return 17;
    case SM_CYCAPTION:
        return 23;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
        return 3;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    case SM_CYMENU:
        return 20;
    case SM_CXMIN:
        return 136;
    case SM_CYMIN:
        return 39;
    case SM_CMONITORS:
        return 1;
    default:
        // Any metric not listed reads as 0.
        return 0;
    }
}

// Only the work area is supported. Its top, left and right are fixed to the screen, and only its
// bottom is kept, as a taskbar height.
BOOL WINAPI SystemParametersInfoW(UINT uiAction, UINT, PVOID pvParam, UINT) {
    auto& wm = W();
    std::lock_guard<std::mutex> lock(wm.mu);
    switch (uiAction) {
    case SPI_GETWORKAREA:
        if (!pvParam) break;
        *static_cast<RECT*>(pvParam) = RECT{0, 0, wm.screen.cx, wm.screen.cy - wm.screen.taskbar};
        return TRUE;
    case SPI_SETWORKAREA: {
        if (!pvParam) break;
        const RECT r = *static_cast<RECT*>(pvParam);
        // Only the bottom is read. It must lie in (0, cy]; with cy 768, a bottom of 728 sets the
        // taskbar to 40.
        if (r.bottom <= 0 || r.bottom > wm.screen.cy) break;
        wm.screen.taskbar = wm.screen.cy - r.bottom;
        return TRUE;
    }
    default:
        SetLastError(ERROR_INVALID_SPI_VALUE);
        return FALSE;
    }
    // Reached by break, from a null buffer or an out-of-range bottom.
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

// The supported actions pass a RECT with no text, so the ANSI call can forward unchanged.
BOOL WINAPI SystemParametersInfoA(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni) {
    return SystemParametersInfoW(uiAction, uiParam, pvParam, fWinIni);
}

DWORD WINAPI GetSysColor(int nIndex) {
    switch (nIndex) {
    case COLOR_WINDOW:
        return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT:
    case COLOR_BTNTEXT:
    case COLOR_MENUTEXT:
    case COLOR_CAPTIONTEXT:
    case COLOR_WINDOWFRAME:
        return RGB(0, 0, 0);
    case COLOR_BTNFACE:
    case COLOR_MENU:
        return RGB(240, 240, 240);
    case COLOR_BTNSHADOW:
        return RGB(160, 160, 160);
    case COLOR_GRAYTEXT:
        return RGB(109, 109, 109);
    case COLOR_HIGHLIGHT:
        return RGB(51, 153, 255);
    case COLOR_HIGHLIGHTTEXT:
        return RGB(255, 255, 255);
    case COLOR_ACTIVECAPTION:
        return RGB(153, 180, 209);
    case COLOR_INACTIVECAPTION:
        return RGB(191, 205, 219);
    case COLOR_BACKGROUND:
        return RGB(0, 0, 0);
    case COLOR_SCROLLBAR:
        return RGB(200, 200, 200);
    // An unknown index reads as black.
    default:
        return 0;
    }
}

HBRUSH WINAPI GetSysColorBrush(int nIndex) {
    // Stand-in brushes: one stable handle per system colour.
    if (nIndex < 0 || nIndex > 30) return nullptr;
    // For example, index 5 gives 0x600014. Outside 0 to 30 the result is nullptr.
    return reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(0x600000 + nIndex * 4));
}

HICON WINAPI LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName) {
    return static_cast<HICON>(LoadRes(hInstance, lpIconName, false, IMAGE_ICON));
}
HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName) {
    return static_cast<HICON>(LoadRes(hInstance, lpIconName, true, IMAGE_ICON));
}
HCURSOR WINAPI LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName) {
    return static_cast<HCURSOR>(LoadRes(hInstance, lpCursorName, false, IMAGE_CURSOR));
}
HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName) {
    return static_cast<HCURSOR>(LoadRes(hInstance, lpCursorName, true, IMAGE_CURSOR));
}
HBITMAP WINAPI LoadBitmapW(HINSTANCE hInstance, LPCWSTR lpBitmapName) {
    return static_cast<HBITMAP>(LoadRes(hInstance, lpBitmapName, false, IMAGE_BITMAP));
}
HBITMAP WINAPI LoadBitmapA(HINSTANCE hInstance, LPCSTR lpBitmapName) {
    return static_cast<HBITMAP>(LoadRes(hInstance, lpBitmapName, true, IMAGE_BITMAP));
}
// Width and height are ignored. A file load succeeds only for a bitmap with a string path and a
// registered file loader; anything else fails with ERROR_FILE_NOT_FOUND.
HANDLE WINAPI LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int, int, UINT fuLoad) {
    if (fuLoad & LR_LOADFROMFILE) {
        const vmk::ui::BitmapFileLoader loader = vmk::ui::g_bitmapFileLoader;
        if (type == IMAGE_BITMAP && loader && name && !IS_INTRESOURCE(name)) return loader(name);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return LoadRes(hInst, name, false, type);
}
HANDLE WINAPI LoadImageA(HINSTANCE hInst, LPCSTR name, UINT type, int, int, UINT fuLoad) {
    // There is no ANSI file loader, so every file load fails here.
    if (fuLoad & LR_LOADFROMFILE) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return LoadRes(hInst, name, true, type);
}
BOOL WINAPI DestroyIcon(HICON) {
    return TRUE;
} // shared stand-ins live for the process
HCURSOR WINAPI SetCursor(HCURSOR hCursor) {
    // Returns the handle passed in, not a previous cursor.
    return hCursor;
}

// std::exchange hands back the previous colour; an unknown HDC gives CLR_INVALID and changes
// nothing.
COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color) {
    return WithDc(
        hdc, [color](Dc& d) { return std::exchange(d.text, color); }, CLR_INVALID);
}
COLORREF WINAPI GetTextColor(HDC hdc) {
    return WithDc(
        hdc, [](Dc& d) { return d.text; }, CLR_INVALID);
}
COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color) {
    return WithDc(
        hdc, [color](Dc& d) { return std::exchange(d.bk, color); }, CLR_INVALID);
}
COLORREF WINAPI GetBkColor(HDC hdc) {
    return WithDc(
        hdc, [](Dc& d) { return d.bk; }, CLR_INVALID);
}
int WINAPI SetBkMode(HDC hdc, int mode) {
    // Any other mode is rejected with 0 before the DC is looked up.
    if (mode != TRANSPARENT && mode != OPAQUE) return 0;
    return WithDc(
        hdc, [mode](Dc& d) { return std::exchange(d.bkMode, mode); }, 0);
}
int WINAPI GetBkMode(HDC hdc) {
    return WithDc(
        hdc, [](Dc& d) { return d.bkMode; }, 0);
}
int WINAPI GetDeviceCaps(HDC hdc, int index) {
    // Only a live window DC has capabilities; the lock is released before GetSystemMetrics takes
    // the window manager's lock, so the two are never held together.
    const bool known = WithDc(
        hdc, [](Dc&) { return true; }, false);
    if (!known) return 0;
    switch (index) {
    case HORZRES:
        return GetSystemMetrics(SM_CXSCREEN);
    case VERTRES:
        return GetSystemMetrics(SM_CYSCREEN);
    case BITSPIXEL:
        return 32;
    case PLANES:
        return 1;
    case NUMCOLORS:
        return -1;
    case LOGPIXELSX:
    case LOGPIXELSY:
        return 96;
    default:
        return 0;
    }
}

} // extern "C"
