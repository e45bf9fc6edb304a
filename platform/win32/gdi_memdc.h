// Memory device contexts and bitmap copies, as far as a program draws a loaded
// bitmap into an owner-drawn control: nothing is drawn, but a copy into a
// window's device context is noted for the UI driver. Weak definitions, so a
// full GDI can take them over.
#pragma once

#include "win32/wintypes.h"

#ifndef SRCCOPY
#define SRCCOPY 0x00CC0020u
#endif

extern "C" {
HDC WINAPI CreateCompatibleDC(HDC hdc);
BOOL WINAPI DeleteDC(HDC hdc);
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h);
BOOL WINAPI DeleteObject(HGDIOBJ ho);
BOOL WINAPI StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc,
                       int ySrc, int wSrc, int hSrc, DWORD rop);
}
