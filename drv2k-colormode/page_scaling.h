// Page scaling: the zoom and the poster enlarge or shrink a 1-bit page into a
// target page with an integer analyser in hundredths; when shrinking, ink wins.
#pragma once

#include "win32/wintypes.h"

// Both conventions take: the source (sw pixels x sh rows, rows of ss bytes),
// the target (rows of ts bytes, th rows; the scaled image is zw x zh pixels on
// a page of tw x th), the horizontal and vertical ratios rx and ry in percent
// (100 = same size; values below 1 act as 1), centring, and the poster count
// (above 1 while poster tiles are made: the rest of each image row is
// whitened). Of each source row only the bytes of its sw pixels are read (rows
// ss bytes apart); the target must hold th rows of ts bytes and should already
// be white. Rows are bit 7 first.
//
// The phase is that of the original analyser: target pixel 0 and row 0 take
// source pixel 0 and row 0, so at 100 percent the image moves by one pixel and
// one row. The n-up count and layout of the original call had no effect and
// are not taken.

// 1 = toner (the banded page assembly). Returns 1.
INT Zooming_Page_Ink(const BYTE* pSrc, LONG sw, LONG sh, LONG ss, BYTE* pDst, LONG zw, LONG zh, LONG ts,
                     LONG tw, LONG th, LONG rx, LONG ry, BOOL bCentring, INT iPosterCount);

// 0 = toner (the whole-page path and the poster). Without centring a lower
// image ends on the target's last row. Returns 1.
INT Zooming_Page_White(const BYTE* pSrc, LONG sw, LONG sh, LONG ss, BYTE* pDst, LONG zw, LONG zh, LONG ts,
                       LONG tw, LONG th, LONG rx, LONG ry, BOOL bCentring, INT iPosterCount);

// The plain copy, 0 = toner: each source row (cut at ts bytes) into the target,
// centred when asked, the rest white. Returns 1.
INT Zooming_Page_100(const BYTE* pSrc, LONG sw, LONG sh, LONG ss, BYTE* pDst, LONG tw, LONG th, LONG ts,
                     BOOL bCentring);
