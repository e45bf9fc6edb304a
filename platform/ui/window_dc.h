// The window manager's device contexts, for a GDI stand-in (platform/gdi): it
// registers its own device contexts here so that the colour calls of
// ui/wingdi_dc.h serve them, and notes the bitmap it copies into a window's
// device context, which the automation reports as an owner-drawn control's picture.
#pragma once

#include "win32/wintypes.h"

namespace vmk::ui {

// A device context entered in the window manager's table (window null for a
// memory or screen device context); free it with FreeWindowDc.
HDC NewWindowDc(HWND window);
void FreeWindowDc(HDC dc);

// True when dc is one the window manager handed out (WM_CTLCOLOR*,
// WM_DRAWITEM, GetDC, BeginPaint, NewWindowDc).
bool IsWindowDc(HDC dc);
// Notes the bitmap (a LoadBitmap handle) drawn into a window's dc; false when
// dc is not a window's.
bool RecordDrawnImage(HDC windowDc, HANDLE image);
// The window a device context paints (null for a memory or screen one, or a
// handle that is no device context of the window manager).
HWND WindowOfDc(HDC dc);

// LoadImage of a bitmap file (IMAGE_BITMAP, LR_LOADFROMFILE) asks the GDI
// stand-in, which reads the file; without a loader such files are not found.
using BitmapFileLoader = HANDLE (*)(LPCWSTR path);
void SetBitmapFileLoader(BitmapFileLoader loader);
// LoadBitmap of a registered bitmap resource (resource.h) asks the GDI
// stand-in to read its BMP bytes; without a loader it is a stand-in handle.
using BitmapMemoryLoader = HANDLE (*)(const unsigned char* bytes, size_t size);
void SetBitmapMemoryLoader(BitmapMemoryLoader loader);

} // namespace vmk::ui
