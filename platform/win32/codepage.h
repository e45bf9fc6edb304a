// Code-page conversions with the Windows size protocol. CP_ACP and CP_OEMCP are
// 936 (GBK) unless a test changes them (vmk::win32::SetAnsiCodePage).
#pragma once

#include "win32/wintypes.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_MACCP 2
#define CP_THREAD_ACP 3
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_NO_BEST_FIT_CHARS 0x00000400
#define WC_ERR_INVALID_CHARS 0x00000080

extern "C" {
UINT WINAPI GetACP();
UINT WINAPI GetOEMCP();
BOOL WINAPI IsValidCodePage(UINT CodePage);
// A byte that starts a double-byte character: 0x81 to 0xFE in code page 936;
// no byte in the single-byte pages, UTF-8 or 54936, as Windows answers.
BOOL WINAPI IsDBCSLeadByteEx(UINT CodePage, BYTE TestChar);
BOOL WINAPI IsDBCSLeadByte(BYTE TestChar);
// cbMultiByte / cchWideChar -1: the input ends at its terminator, which is converted too.
// An output size of 0 asks for the size needed; a too-small output fails with
// ERROR_INSUFFICIENT_BUFFER. Invalid input becomes U+FFFD (to wide) or the
// default character '?' (to multibyte) unless the flags ask for an error.
int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar);
int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                               LPBOOL lpUsedDefaultChar);
}
