// Memory device contexts that remember their selected bitmap; StretchBlt from
// one into a window's device context records that bitmap for the UI driver.
#include "win32/gdi_memdc.h"

#include <map>
#include <mutex>

#include "ui/paint_record.h"

namespace {

struct MemoryDc {
    HGDIOBJ selected = nullptr;
};

std::mutex g_mutex;
std::map<HDC, MemoryDc>& Dcs() {
    static std::map<HDC, MemoryDc> dcs;
    return dcs;
}
uintptr_t g_next = 0x7D000000u;

} // namespace

extern "C" {

__attribute__((weak)) HDC WINAPI CreateCompatibleDC(HDC) {
    std::lock_guard<std::mutex> lock(g_mutex);
    HDC h = reinterpret_cast<HDC>(g_next += 4);
    Dcs()[h] = MemoryDc{};
    return h;
}

__attribute__((weak)) BOOL WINAPI DeleteDC(HDC hdc) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return Dcs().erase(hdc) ? TRUE : FALSE;
}

__attribute__((weak)) HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = Dcs().find(hdc);
    if (it == Dcs().end() || h == nullptr) return nullptr;
    HGDIOBJ old = it->second.selected;
    it->second.selected = h;
    // A fresh memory DC holds a 1 x 1 stock bitmap; any non-null handle stands for it.
    return old ? old : reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(0x7CFFFFF0u));
}

__attribute__((weak)) BOOL WINAPI DeleteObject(HGDIOBJ ho) {
    return ho != nullptr;
}

__attribute__((weak)) BOOL WINAPI StretchBlt(HDC hdcDest, int, int, int wDest, int hDest, HDC hdcSrc, int,
                                             int, int wSrc, int hSrc, DWORD) {
    if (wDest < 0 || hDest < 0 || wSrc < 0 || hSrc < 0) return FALSE;
    HGDIOBJ bitmap = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = Dcs().find(hdcSrc);
        if (it == Dcs().end()) return FALSE;
        bitmap = it->second.selected;
    }
    if (bitmap != nullptr) vmk::ui::RecordDrawnImage(hdcDest, static_cast<HANDLE>(bitmap));
    return TRUE;
}

} // extern "C"
