// The suite's one ordered 4 x 4 dither: the rendering plug-in's colour
// separation and the UI plug-in's watermark bitmaps threshold with it.
#pragma once

#include "win32/wintypes.h"

namespace vmk {

// Threshold of pixel (x, y) is DitherMatrix4x4[y % 4][x % 4], x and y counted
// from the image's (or band's) first column and row.
inline constexpr BYTE DitherMatrix4x4[4][4] = {
    {56, 168, 104, 40},
    {120, 200, 248, 184},
    {152, 216, 232, 136},
    {8, 72, 88, 24},
};

inline constexpr BYTE DitherThreshold(LONG x, LONG y) {
    return DitherMatrix4x4[y & 3][x & 3];
}

} // namespace vmk
