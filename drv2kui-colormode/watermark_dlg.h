// The watermark dialog (129) and the letterhead dialog (127): they edit the
// mark records of the Other Options page's private devmode in place.
#pragma once

#include "ddi/prcomoemui.h"
#include "devmode/devmode.h"
#include "ui/winuser.h"

#define IDD_LETTERHEAD 127
#define IDD_WATERMARK 129

// Dialog 129.
#define IDC_WM_TYPE_LABEL 1291
#define IDC_WM_TYPE_TEXT 1292
#define IDC_WM_TYPE_BITMAP 1293
#define IDC_WM_PREVIEW 1294
#define IDC_WM_FIRSTONLY 1295
#define IDC_WM_TEXT_LABEL 1296
#define IDC_WM_TEXT 1297
#define IDC_WM_FONT_LABEL 1298
#define IDC_WM_FONTNAME 1299
#define IDC_WM_FONT 1300
#define IDC_WM_SIZE_LABEL 1301
#define IDC_WM_SIZE 1302
#define IDC_WM_SIZE_SPIN 1303
#define IDC_WM_COLOR 1306
#define IDC_WM_INTENSITY_LABEL 1307
#define IDC_WM_INTENSITY 1308
#define IDC_WM_INTENSITY_SPIN 1309
#define IDC_WM_STYLE 1310
#define IDC_WM_UNDERLINE 1311
#define IDC_WM_BOLD 1312
#define IDC_WM_ITALIC 1313
#define IDC_WM_OFFSET_FIRST 1314
#define IDC_WM_XOFFSET 1320
#define IDC_WM_YOFFSET 1322
#define IDC_WM_ANGLE_LABEL 1323
#define IDC_WM_ANGLE 1324
#define IDC_WM_ANGLE_SPIN 1325
#define IDC_WM_DEGREES 1326
#define IDC_WM_BITMAP_FIRST 1327
#define IDC_WM_FILENAME 1328
#define IDC_WM_BROWSE 1329
#define IDC_WM_FORMAT_LABEL 1330
#define IDC_WM_FORMAT 1331
#define IDC_WM_IMAGESIZE_GROUP 1332
#define IDC_WM_IMAGESIZE_MINUS 1333
#define IDC_WM_IMAGESIZE_PLUS 1334
#define IDC_WM_IMAGESIZE 1335
#define IDC_WM_DEFAULTS 1336

// Dialog 127.
#define IDC_LH_TEXT_LABEL 1271
#define IDC_LH_TEXT 1272
#define IDC_LH_FONT_LABEL 1273
#define IDC_LH_FONTNAME 1274
#define IDC_LH_SIZE_LABEL 1275
#define IDC_LH_SIZE 1276
#define IDC_LH_SIZE_SPIN 1277
#define IDC_LH_POINTS 1278
#define IDC_LH_STYLE 1279
#define IDC_LH_UNDERLINE 1280
#define IDC_LH_BOLD 1281
#define IDC_LH_ITALIC 1282
#define IDC_LH_STRIKEOUT 1283
#define IDC_LH_FONT 1284
#define IDC_LH_DEFAULTS 1285

// The ranges the dialogs hold their fields to.
#define MARK_FONTSIZE_MIN 5
#define MARK_FONTSIZE_MAX 150
#define WM_INTENSITY_MAX 100
#define WM_ANGLE_MAX 359
#define WM_OFFSET_MIN (-100)
#define WM_OFFSET_MAX 100
#define WM_TEXT_MAX 20     // characters of a watermark text
#define MARK_TEXT_READ 119 // characters read from a text box
#define WM_LAYOUTS 4
#define MARK_COLORS 16
#define MARK_COLOR_GRAY 7

struct MARKCOLOR {
    PCWSTR pwszName;
    COLORREF crColor;
};
extern const MARKCOLOR MarkColorTable[MARK_COLORS];
extern const PCWSTR MarkLayoutNames[WM_LAYOUTS];

// The watermark the open dialog edits (null while none is open); the previews draw it.
extern PMARKSETTINGS g_pEditedWaterMark;

INT_PTR CALLBACK WaterMarkDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK LetterHeadDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

// The font chooser on a mark record; 1.
INT ChooseMarkFont(HWND hOwner, PMARKSETTINGS pMark);
// The preview button's paint for the text and the bitmap type; 1.
INT DrawWmTextPreview(const DRAWITEMSTRUCT* pdis);
INT DrawWmBitmapPreview(const DRAWITEMSTRUCT* pdis);
// Which controls the mark type shows.
void ShowMarkTypeControls(HWND hDlg, INT iType);
// With a file name (n >= 1) the bitmap's controls are enabled, and its layout's.
void EnableBitmapControls(HWND hDlg, INT n, INT iFormat);
void EnableLayoutControls(HWND hDlg, INT iFormat);
// The part of the path after its last backslash into the file-name label.
void ShowBitmapFileName(HWND hDlg, PCWSTR pwszPath);

// What both dialogs share: the mark record of the page that opened them (null
// when the page has no devmode), a number typed into an edit, a spin step.
POEMDEV MarkDevmodeOfPage(HWND hDlg, HWND hPage);
UINT ReadNumber(HWND hDlg, int iControl);
// The value after a spin step: SB_LINEUP +1, SB_LINEDOWN -1, SB_PAGEUP +10,
// SB_PAGEDOWN -10, a value past one end becoming the other; FALSE for any
// other code, which moves nothing.
BOOL SpinStep(int iCode, int iMin, int iMax, int* piValue);
// A font size typed into an edit, held to MARK_FONTSIZE_MIN..MARK_FONTSIZE_MAX.
SHORT ReadFontSize(HWND hDlg, int iControl);
// A check box that shows a record's flag (nonzero: checked); the toggle flips
// the flag and shows it.
void CheckMarkBox(HWND hDlg, int iControl, int iValue);
void ToggleMarkBox(HWND hDlg, int iControl, signed char* pFlag);
// The colour of a mark through the tone table of its intensity (below 100).
COLORREF ToneColor(COLORREF crColor, SHORT sIntensity);
