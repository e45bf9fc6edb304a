// The fingerprint page (112) of the printer sheet: registering, identifying,
// deleting and listing fingerprints and the fingerprint printing switch,
// locked until the administrator password is given.
#pragma once

#include "ddi/prcomoemui.h"
#include "ui/winuser.h"

// Controls of the page.
#define IDC_FINGER_REGISTER_GROUP 1121
#define IDC_FINGER_SWITCH_GROUP 1122
#define IDC_FINGER_UNLOCK 1126
#define IDC_FINGER_REGISTER 1520
#define IDC_FINGER_IDENTIFY 1521
#define IDC_FINGER_DELETE 1522
#define IDC_FINGER_SAVE 1523
#define IDC_FINGER_NAME 1526
#define IDC_FINGER_LIST 1527
#define IDC_FINGER_DELETE_SINGLE 1528
#define IDC_FINGER_DELETE_ALL 1529
#define IDC_FINGER_REFRESH 1538
#define IDC_FINGER_CHANGE_PASSWORD 1539
#define IDC_FINGER_ON 1542
#define IDC_FINGER_OFF 1543

// The result of "FingerName?" when the names are in [DRVMSG] msgData.
#define FINGER_NAMES_WRITTEN 6007
// Characters read from msgData, from the name box, and kept of a name.
#define CCH_FINGER_LIST 3000
#define CCH_FINGER_NAME_READ 30
#define CCH_FINGER_NAME_KEPT 31
#define MAX_FINGER_NAME 20

INT_PTR CALLBACK PaperQualityDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
// The list refresh: "FingerName?" and, on 6007, list 1527 from msgData.
void RefreshFingerNames(HWND hDlg, POEMUIPSPARAM pParam);
// Fills the drop-down list with the names of the list text.
void ParseFingerNames(PCWSTR pwszList, HWND hList);
