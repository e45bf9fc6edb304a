// The Other Options page of the document sheet: zoom, colour pair, contrast,
// manual duplex and the watermark switch, edited straight in the private devmode.
#pragma once

#include "ui/winuser.h"

// Controls of the page (template 113).
#define IDC_ZOOM_OPTIONS 1133
#define IDC_ZOOM_PAPER_LABEL 1134
#define IDC_ZOOM_PAPER 1135
#define IDC_ZOOM_RATIO_LABEL 1136
#define IDC_ZOOM_RATIO 1137
#define IDC_ZOOM_RATIO_BAR 1138
#define IDC_ZOOM_PERCENT 1139
#define IDC_ZOOM_LOCATION_LABEL 1140
#define IDC_ZOOM_UPPER_LEFT 1142
#define IDC_ZOOM_CENTRE 1143
#define IDC_COLOR_GROUP 1122
#define IDC_COLOR_RED 1542
#define IDC_COLOR_GREEN 1543
#define IDC_CONTRAST_GROUP 1552
#define IDC_CONTRAST_ON 1553
#define IDC_CONTRAST_LABEL 1551
#define IDC_CONTRAST_TEXT 1556
#define IDC_MANUAL_DUPLEX 1550
#define IDC_WATERMARK_GROUP 1156
#define IDC_WATERMARK_ON 1157
#define IDC_WATERMARK_EDIT 1158
#define IDC_WATERMARK_TYPE_LABEL 1159
#define IDC_WATERMARK_VISIBLE 1160
#define IDC_WATERMARK_HIDDEN 1161
#define IDC_DEFAULTS 1169
#define IDC_PICTURE 1131

// The ratio's range on this page.
#define ZOOM_RATIO_MIN 50
#define ZOOM_RATIO_MAX 200
// Entries of the output-paper list before the user forms, and the user forms shown.
#define OUTPUT_PAPER_ROWS 17
#define OUTPUT_PAPER_USER_FORMS 6

INT_PTR CALLBACK OtherOptionsDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
// Enables (on) or disables the controls of the group that hGroupControl heads.
void EnableOptionGroup(HWND hDlg, int iGroupControl, BOOL bOn);
// Fills the output-paper list: the paper names, then the stored user forms.
void FillOutputPaperCombo(HWND hDlg);
// The ratio that fits the input paper onto the output paper; 100 for an input without a size.
SHORT ZoomRatioFor(SHORT sInputPaper, SHORT sOutputPaper);
