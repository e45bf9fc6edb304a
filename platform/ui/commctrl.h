// The common controls besides property sheets: the up-down control
// (msctls_updown32), the progress bar (msctls_progress32) and the IP address
// control (SysIPAddress32), and scroll-bar information (SCROLLINFO).
// Standard Windows names and values.
#pragma once

#include "ui/prsht.h"
#include "ui/winuser.h"

// The W names are UTF-16 `u"..."` literals and the A names are narrow literals; both spell the
// same class name for CreateWindow.
#define UPDOWN_CLASSW u"msctls_updown32"
#define UPDOWN_CLASSA "msctls_updown32"
#define PROGRESS_CLASSW u"msctls_progress32"
#define PROGRESS_CLASSA "msctls_progress32"
#define WC_IPADDRESSW u"SysIPAddress32"
#define WC_IPADDRESSA "SysIPAddress32"

// InitCommonControlsEx classes (every class here is always there).
#define ICC_WIN95_CLASSES 0x000000FF
// ICC_WIN95_CLASSES (0xFF) already covers the up-down (0x10) and progress (0x20) bits, but not
// ICC_INTERNET_CLASSES (0x800), which is set apart.
#define ICC_UPDOWN_CLASS 0x00000010
#define ICC_PROGRESS_CLASS 0x00000020
#define ICC_INTERNET_CLASSES 0x00000800
// The caller sets dwSize to sizeof(INITCOMMONCONTROLSEX) and dwICC to an OR of the ICC_ bits
// above.
struct INITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
};
using LPINITCOMMONCONTROLSEX = INITCOMMONCONTROLSEX*;

// Up-down styles, messages and notification.
#define UDS_WRAP 0x0001
#define UDS_SETBUDDYINT 0x0002
#define UDS_ALIGNRIGHT 0x0004
#define UDS_ALIGNLEFT 0x0008
#define UDS_AUTOBUDDY 0x0010
#define UDS_ARROWKEYS 0x0020
#define UDS_HORZ 0x0040
#define UDS_NOTHOUSANDS 0x0080
#define UDM_SETRANGE (WM_USER + 101)
#define UDM_GETRANGE (WM_USER + 102)
#define UDM_SETPOS (WM_USER + 103)
#define UDM_GETPOS (WM_USER + 104)
#define UDM_SETBUDDY (WM_USER + 105)
#define UDM_GETBUDDY (WM_USER + 106)
// The 32-bit forms carry full int bounds and positions, while the older messages are limited to
// the 16-bit range below.
#define UDM_SETRANGE32 (WM_USER + 111)
#define UDM_GETRANGE32 (WM_USER + 112)
#define UDM_SETPOS32 (WM_USER + 113)
#define UDM_GETPOS32 (WM_USER + 114)
// UD_MINVAL is -32767, so the 16-bit range is symmetric around zero.
#define UD_MAXVAL 0x7fff
#define UD_MINVAL (-UD_MAXVAL)
// Notification codes count down from an unsigned wraparound, so UDN_DELTAPOS is 0U - 722U, which
// is 0xFFFFFD2E as a 32-bit value.
#define UDN_FIRST (0U - 721U)
#define UDN_DELTAPOS (UDN_FIRST - 1)
// Sent with UDN_DELTAPOS: iPos is the current position and iDelta the proposed change.
struct NMUPDOWN {
    NMHDR hdr;
    int iPos;
    int iDelta;
};
using LPNMUPDOWN = NMUPDOWN*;

// Progress bar messages.
#define PBM_SETRANGE (WM_USER + 1)
#define PBM_SETPOS (WM_USER + 2)
#define PBM_DELTAPOS (WM_USER + 3)
#define PBM_SETSTEP (WM_USER + 4)
#define PBM_STEPIT (WM_USER + 5)
#define PBM_SETRANGE32 (WM_USER + 6)
#define PBM_GETRANGE (WM_USER + 7)
#define PBM_GETPOS (WM_USER + 8)
// Filled by PBM_GETRANGE with both ends of the bar's range.
struct PBRANGE {
    int iLow;
    int iHigh;
};
using PPBRANGE = PBRANGE*;

// IP address control: four fields, each blank or a number in its range.
#define IPM_CLEARADDRESS (WM_USER + 100)
#define IPM_SETADDRESS (WM_USER + 101)
#define IPM_GETADDRESS (WM_USER + 102)
#define IPM_SETRANGE (WM_USER + 103)
#define IPM_SETFOCUS (WM_USER + 104)
#define IPM_ISBLANK (WM_USER + 105)
#define IPN_FIRST (0U - 860U)
// The first IP notification is IPN_FIRST itself (minus 0), that is 0U - 860U.
#define IPN_FIELDCHANGED (IPN_FIRST - 0)
struct NMIPADDRESS {
    NMHDR hdr;
    int iField;
    int iValue;
};
using LPNMIPADDRESS = NMIPADDRESS*;
// The high byte goes to bits 8-15 and the low byte to bits 0-7, so MAKEIPRANGE(0, 255) is 0xFF00;
// each argument is cut to a BYTE first, so 256 becomes 0.
#define MAKEIPRANGE(low, high)                                                                               \
    (static_cast<LPARAM>(static_cast<WORD>((static_cast<BYTE>(high) << 8) + static_cast<BYTE>(low))))
// b1 lands in the top byte, so MAKEIPADDRESS(192, 168, 0, 1) is 0xC0A80001; the arguments are not
// masked, so a value above 255 carries into the next field up.
#define MAKEIPADDRESS(b1, b2, b3, b4)                                                                        \
    (static_cast<LPARAM>((static_cast<DWORD>(b1) << 24) + (static_cast<DWORD>(b2) << 16) +                   \
                         (static_cast<DWORD>(b3) << 8) + static_cast<DWORD>(b4)))
// These undo MAKEIPADDRESS: FIRST_IPADDRESS(0xC0A80001) is 0xC0, that is 192.
#define FIRST_IPADDRESS(x) ((static_cast<DWORD>(x) >> 24) & 0xff)
#define SECOND_IPADDRESS(x) ((static_cast<DWORD>(x) >> 16) & 0xff)
#define THIRD_IPADDRESS(x) ((static_cast<DWORD>(x) >> 8) & 0xff)
#define FOURTH_IPADDRESS(x) (static_cast<DWORD>(x) & 0xff)

// Scroll-bar information.
#define SIF_RANGE 0x0001
#define SIF_PAGE 0x0002
#define SIF_POS 0x0004
#define SIF_DISABLENOSCROLL 0x0008
#define SIF_TRACKPOS 0x0010
// SIF_ALL leaves out SIF_DISABLENOSCROLL, so it equals 0x17.
#define SIF_ALL (SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS)
#define SBM_SETSCROLLINFO 0x00E9
#define SBM_GETSCROLLINFO 0x00EA
// cbSize must be sizeof(SCROLLINFO); fMask picks which of the fields below are read or written.
struct SCROLLINFO {
    UINT cbSize;
    UINT fMask;
    int nMin;
    int nMax;
    UINT nPage;
    int nPos;
    int nTrackPos;
};
using LPSCROLLINFO = SCROLLINFO*;
using LPCSCROLLINFO = const SCROLLINFO*;

extern "C" {

// C linkage keeps the unmangled Windows names, so callers link against them directly.
void WINAPI InitCommonControls();
BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce);
int WINAPI SetScrollInfo(HWND hwnd, int nBar, LPCSCROLLINFO lpsi, BOOL redraw);
BOOL WINAPI GetScrollInfo(HWND hwnd, int nBar, LPSCROLLINFO lpsi);

} // extern "C"
