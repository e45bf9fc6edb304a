// Wide and ANSI string helpers with their Windows semantics: lstr*, the
// StringCch* family and the Windows printf family.
//
// Formats follow the Windows printf rules, not glibc's: in a wide format %s and
// %c take WCHAR* / WCHAR and %S, %hs, %hc take char* / char (ANSI code page); in
// a narrow format %s is char* and %S, %ls take WCHAR*; 'l' is 32 bits (LONG,
// DWORD), "ll" and "I64" 64 bits, 'I', 'z' and 't' pointer-sized; %p prints
// the address as upper-case hex digits. A format is taken one conversion at a
// time: numbers go through snprintf (so flags, width and precision are
// vsnprintf's), strings are padded and cut in UTF-16 units by our own code,
// and the result is converted back to the output's encoding. %n is refused
// (writes nothing).
#pragma once

#include <cstdarg>

#include "win32/wintypes.h"

#define STRSAFE_MAX_CCH 2147483647
#define STRSAFE_E_INSUFFICIENT_BUFFER static_cast<HRESULT>(0x8007007AL)
#define STRSAFE_E_INVALID_PARAMETER static_cast<HRESULT>(0x80070057L)
#define STRSAFE_E_END_OF_FILE static_cast<HRESULT>(0x80070026L)

extern "C" {
int WINAPI lstrlenA(LPCSTR lpString);
int WINAPI lstrlenW(LPCWSTR lpString);
LPSTR WINAPI lstrcpyA(LPSTR lpString1, LPCSTR lpString2);
LPWSTR WINAPI lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2);
// Copies at most iMaxLength - 1 characters and always terminates (iMaxLength > 0).
LPSTR WINAPI lstrcpynA(LPSTR lpString1, LPCSTR lpString2, int iMaxLength);
LPWSTR WINAPI lstrcpynW(LPWSTR lpString1, LPCWSTR lpString2, int iMaxLength);
LPSTR WINAPI lstrcatA(LPSTR lpString1, LPCSTR lpString2);
LPWSTR WINAPI lstrcatW(LPWSTR lpString1, LPCWSTR lpString2);
int WINAPI lstrcmpA(LPCSTR lpString1, LPCSTR lpString2);
int WINAPI lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2);
int WINAPI lstrcmpiA(LPCSTR lpString1, LPCSTR lpString2);
int WINAPI lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2);

// CRT-style wide helpers.
int _wcsicmp(const WCHAR* a, const WCHAR* b);
int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t n);
int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, size_t n);

HRESULT StringCchCopyA(LPSTR pszDest, size_t cchDest, LPCSTR pszSrc);
HRESULT StringCchCopyW(LPWSTR pszDest, size_t cchDest, LPCWSTR pszSrc);
HRESULT StringCchCopyNA(LPSTR pszDest, size_t cchDest, LPCSTR pszSrc, size_t cchToCopy);
HRESULT StringCchCopyNW(LPWSTR pszDest, size_t cchDest, LPCWSTR pszSrc, size_t cchToCopy);
HRESULT StringCchCatA(LPSTR pszDest, size_t cchDest, LPCSTR pszSrc);
HRESULT StringCchCatW(LPWSTR pszDest, size_t cchDest, LPCWSTR pszSrc);
HRESULT StringCchLengthA(LPCSTR psz, size_t cchMax, size_t* pcchLength);
HRESULT StringCchLengthW(LPCWSTR psz, size_t cchMax, size_t* pcchLength);
HRESULT StringCchPrintfA(LPSTR pszDest, size_t cchDest, LPCSTR pszFormat, ...);
HRESULT StringCchPrintfW(LPWSTR pszDest, size_t cchDest, LPCWSTR pszFormat, ...);
HRESULT StringCchVPrintfA(LPSTR pszDest, size_t cchDest, LPCSTR pszFormat, va_list argList);
HRESULT StringCchVPrintfW(LPWSTR pszDest, size_t cchDest, LPCWSTR pszFormat, va_list argList);
HRESULT StringCbCopyA(LPSTR pszDest, size_t cbDest, LPCSTR pszSrc);
HRESULT StringCbCopyW(LPWSTR pszDest, size_t cbDest, LPCWSTR pszSrc);
HRESULT StringCbPrintfA(LPSTR pszDest, size_t cbDest, LPCSTR pszFormat, ...);
HRESULT StringCbPrintfW(LPWSTR pszDest, size_t cbDest, LPCWSTR pszFormat, ...);

// The CRT's _vsn*printf: write at most count characters; return the length, or
// -1 when the output did not fit (then no terminator is added when exactly
// count characters were written, as on Windows).
int _vsnprintf(char* buffer, size_t count, const char* format, va_list argptr);
int _snprintf(char* buffer, size_t count, const char* format, ...);
int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list argptr);
int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);
// Secure variants: always terminate; return -1 and leave an empty string when
// the output does not fit.
int vsprintf_s(char* buffer, size_t numberOfElements, const char* format, va_list argptr);
int sprintf_s(char* buffer, size_t numberOfElements, const char* format, ...);
int vswprintf_s(WCHAR* buffer, size_t numberOfElements, const WCHAR* format, va_list argptr);
int swprintf_s(WCHAR* buffer, size_t numberOfElements, const WCHAR* format, ...);
// user32's wsprintf: output bounded at 1024 characters.
int WINAPI wvsprintfA(LPSTR lpOut, LPCSTR lpFmt, va_list arglist);
int WINAPI wvsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, va_list arglist);
int WINAPI wsprintfA(LPSTR lpOut, LPCSTR lpFmt, ...);
int WINAPI wsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, ...);
}
