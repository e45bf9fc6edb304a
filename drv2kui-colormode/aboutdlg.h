// The About page (122) of the printer sheet: the driver's picture, name and
// version, and context help.
#pragma once

#include "ui/winuser.h"

#define IDC_ABOUT_IMAGE 1221
#define IDC_ABOUT_NAME 1222
#define IDC_ABOUT_VERSION 1223
#define IDC_ABOUT_NOTICE1 1224
#define IDC_ABOUT_NOTICE2 1225
// The picture: 75 x 60 pixels, 24 bits per pixel.
#define IDB_ABOUT 328

INT_PTR CALLBACK VersionDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
