// The context help that the plug-in's pages share: WM_HELP and WM_CONTEXTMENU
// open the help file with the table of the About page's controls.
#pragma once

#include "ui/winuser.h"

// Control and topic pairs, ended by 0, 0.
extern const DWORD AboutHelpIds[];

// WM_HELP (HELP_WM_HELP for the control that asked) or WM_CONTEXTMENU
// (HELP_CONTEXTMENU for the window in wParam); TRUE.
BOOL PageContextHelp(UINT uMsg, WPARAM wParam, LPARAM lParam);
