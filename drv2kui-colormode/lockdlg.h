// The settings lock: the administrator login (840) and the password change
// (841) that guard the fingerprint page, the lock password's check, and
// ADOOperation, which gives the print-log database the new password.
#pragma once

#include <string>

#include "ui/winuser.h"

#define IDD_ADMIN_LOGIN 840
#define IDD_CHANGE_PASSWORD 841
// Dialog 840.
#define IDC_LOGIN_PASSWORD 1530
#define IDC_LOGIN_OK 1531
#define IDC_LOGIN_CANCEL 1532
// Dialog 841.
#define IDC_OLD_PASSWORD 1533
#define IDC_NEW_PASSWORD 1534
#define IDC_NEW_PASSWORD_AGAIN 1535
#define IDC_CHANGE_OK 1536
#define IDC_CHANGE_CANCEL 1537

// Characters read from each password box.
#define CCH_LOCK_PASSWORD 260
// The longest password the print-log database takes (Jet's limit).
#define MAX_DATABASE_PASSWORD 20

INT_PTR CALLBACK AdminLoginDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ChangePasswordDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

// The driver resource file as the lock dialogs build its path: the driver
// directory (or C:\WINDOWS\system32\spool\drivers\w32x86 when it cannot be
// had), "\3\" and the build's file name. FALSE when the path cannot be built.
BOOL LockResFilePath(WCHAR (&wszPath)[MAX_PATH]);
// Whether the typed text opens the lock: the stored hash, a plain value of an
// earlier version (replaced by its hash when it matches), or, while nothing
// is stored (absent or empty), the build's InitialLockPassword.
BOOL CheckLockPassword(PCWSTR pwszResFile, PCWSTR pwszTyped);

// ADO's connection string for the database at pwszPath with the password:
// each value that holds ';' or '"' in double quotes, inner quotes doubled.
std::u16string AdoConnectString(PCWSTR pwszPath, PCWSTR pwszPassword);
// "ALTER DATABASE PASSWORD [new] [old]"; FALSE when either holds ']'.
BOOL AlterPasswordStatement(PCWSTR pwszNew, PCWSTR pwszOld, std::u16string* pStatement);
// The database's current password: IPHONENUMBER unprotected, else the
// build's InitialDatabasePassword.
std::u16string CurrentDatabasePassword(PCWSTR pwszResFile);

// How a change of the database password ended (ADOOperation's *pdwOutcome).
#define DBPW_CHANGED 0    // the database took it and the resource file holds it
#define DBPW_KEPT 1       // the database kept its password (not reached, in use, refused)
#define DBPW_NOT_STORED 2 // the resource file would not take it: the database got its old one back

// Gives the print-log database ([FAX] PrintLog) the new password and, once
// the database took it, stores it protected in IPHONENUMBER, together with
// the lock's pwszLockHash in TELEPHONENUMBER when given (one write of the
// resource file, so that the two change together or not at all). 1 when
// the connection object could be had, else 0; *pdwOutcome says how it ended.
INT ADOOperation(PCWSTR pwszNewPassword, DWORD* pdwOutcome = nullptr, PCWSTR pwszLockHash = nullptr);

// The build settings, for the pages and the tests.
PCWSTR InitialLockPassword();
PCWSTR InitialDatabasePassword();
