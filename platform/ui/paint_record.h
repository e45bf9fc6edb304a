// What painting leaves behind for the driver. Nothing is drawn, but a GDI
// stand-in that copies a bitmap into a window's device context (BitBlt,
// StretchBlt during WM_DRAWITEM) notes it here, so that the driver reports
// which picture an owner-drawn control shows.
#pragma once

#include "win32/wintypes.h"

namespace vmk::ui {

// True when dc is one the window manager handed out (WM_CTLCOLOR*,
// WM_DRAWITEM, GetDC, BeginPaint).
bool IsWindowDc(HDC dc);
// Notes the bitmap (a LoadBitmap handle) drawn into a window's dc; false when
// dc is not a window's.
bool RecordDrawnImage(HDC windowDc, HANDLE image);

} // namespace vmk::ui
