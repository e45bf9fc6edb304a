// What the GDI stand-in records of the drawing into a window's device context
// (an owner-drawn control's WM_DRAWITEM, a window's paint): fills, frames,
// text with its font and colours, and stretched DIBs. Nothing is painted on
// a screen; tests read what the last paint of a window drew.
#pragma once

#include <string>
#include <vector>

#include "gdi/wingdi.h"

namespace vmk::gdi {

struct DrawnOp {
    enum class Kind { Fill, Frame, Text, StretchDib };
    Kind kind = Kind::Fill;
    RECT rect{};             // Fill and Frame: the rectangle; StretchDib: x, y, x + width, y + height
    COLORREF color = 0;      // Fill and Frame: the brush's; Text: the text colour
    COLORREF background = 0; // Text and StretchDib: the background colour
    int bkMode = 0;          // Text and StretchDib: OPAQUE or TRANSPARENT
    // Text.
    POINT at{};
    UINT align = 0;
    std::u16string text;
    LOGFONTW font{};
    // StretchDib.
    RECT source{}; // x, y, x + width, y + height in the DIB
    int stretchMode = 0;
    BITMAPINFOHEADER header{};
    std::vector<RGBQUAD> colors;
    std::vector<uint8_t> bits; // the DIB's pixels as handed over (kept up to 4 MiB)
};

// What the window's last paint drew, in order (empty when nothing was drawn).
std::vector<DrawnOp> DrawnInto(HWND window);

} // namespace vmk::gdi
