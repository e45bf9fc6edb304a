// The six watermark bitmaps the UI plug-in writes for the rendering plug-in,
// and the tone curve that lightens the watermark's colour.
#pragma once

#include "devmode/devmode.h"
#include "win32/wintypes.h"

// Rows in the order the watermark dialog runs them: A4, B5, 16K at 600 dpi,
// then A4, B5, 16K at 1200 dpi.
#define WMBMP_ROW_A4 0
#define WMBMP_ROW_B5 1
#define WMBMP_ROW_C16K 2
#define WMBMP_ROW_A4_1200 3
#define WMBMP_ROW_B5_1200 4
#define WMBMP_ROW_C16K_1200 5
#define WMBMP_ROWS 6

// 14-byte file header, 40-byte info header, two palette entries.
#define WMBMP_HEADER_BYTES 62

// One row of the family: the file, the image size, where the text's top centre
// lies and the bytes of one stored row.
struct WATERMARKBMPROW {
    LPCSTR pszFileName;
    LONG lWidth;
    LONG lHeight;
    LONG lX;
    LONG lY;
    LONG lRowBytes;
};

// Writes the row's file into the suite's data folder (replacing it as a whole);
// always returns 1, the caller ignores it. A row outside 0..5 writes nothing.
INT SaveWaterMarkBmp(INT iRow, const MARKSETTINGS* pwm);

// Replaces each of the iCount (always 256) bytes v of pTable by T[v], T being
// the tone table for (a, b). Not re-entrant: one working set per module.
void BuildToneTable(BYTE* pTable, INT iCount, SHORT a, SHORT b);

// The row's data; null outside 0..5.
const WATERMARKBMPROW* GetWaterMarkBmpRow(INT iRow);

// "<Program Files (x86)>\<data folder>\<file name>" as an ANSI path; FALSE when
// the row is outside 0..5 or the path does not fit.
BOOL GetWaterMarkBmpPath(INT iRow, LPSTR pszPath, DWORD cchPath);

// What draws the text (TextOutW); a test puts in a stand-in rasteriser.
using PFN_WATERMARKTEXTOUT = BOOL (*)(HDC hdc, int x, int y, LPCWSTR lpString, int c);
extern PFN_WATERMARKTEXTOUT g_pfnWaterMarkTextOut;
