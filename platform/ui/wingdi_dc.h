// The few device-context calls that the window manager's painting protocol
// needs (WM_CTLCOLOR*, WM_DRAWITEM, the screen size for placing windows).
// Nothing is drawn: a device context of a window records the colours set on
// it, which the automation reports as the control's colours. platform/gdi
// draws with the same calls on its own device contexts (ui/window_dc.h).
#pragma once

#include "win32/wintypes.h"

#ifndef CLR_INVALID
#define CLR_INVALID 0xFFFFFFFFu
#endif
#ifndef TRANSPARENT
#define TRANSPARENT 1
#endif
#ifndef OPAQUE
#define OPAQUE 2
#endif
#ifndef HORZRES
#define HORZRES 8
#endif
#ifndef VERTRES
#define VERTRES 10
#endif
#ifndef BITSPIXEL
#define BITSPIXEL 12
#endif
#ifndef PLANES
#define PLANES 14
#endif
#ifndef NUMCOLORS
#define NUMCOLORS 24
#endif
#ifndef LOGPIXELSX
#define LOGPIXELSX 88
#endif
#ifndef LOGPIXELSY
#define LOGPIXELSY 90
#endif

extern "C" {
COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color);
COLORREF WINAPI GetTextColor(HDC hdc);
COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color);
COLORREF WINAPI GetBkColor(HDC hdc);
int WINAPI SetBkMode(HDC hdc, int mode);
int WINAPI GetBkMode(HDC hdc);
int WINAPI GetDeviceCaps(HDC hdc, int index);
}
