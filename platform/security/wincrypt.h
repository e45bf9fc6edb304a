// The Windows data-protection calls with the machine's key (CryptProtectData,
// CryptUnprotectData) and the binary-to-text calls that make a protected
// value compact text (CryptBinaryToString, CryptStringToBinary, base64).
#pragma once

#include "win32/wintypes.h"

typedef struct _CRYPTOAPI_BLOB {
    DWORD cbData;
    BYTE* pbData;
} DATA_BLOB, *PDATA_BLOB, CRYPT_INTEGER_BLOB;

typedef struct _CRYPTPROTECT_PROMPTSTRUCT {
    DWORD cbSize;
    DWORD dwPromptFlags;
    HWND hwndApp;
    LPCWSTR szPrompt;
} CRYPTPROTECT_PROMPTSTRUCT, *PCRYPTPROTECT_PROMPTSTRUCT;

#define CRYPTPROTECT_UI_FORBIDDEN 0x1
#define CRYPTPROTECT_LOCAL_MACHINE 0x4
#define CRYPTPROTECT_AUDIT 0x10

#define CRYPT_STRING_BASE64 0x00000001
#define CRYPT_STRING_NOCRLF 0x40000000

// Protects pDataIn under the machine's key (dwFlags must hold
// CRYPTPROTECT_LOCAL_MACHINE: every process of the machine can unprotect it,
// none elsewhere); pOptionalEntropy, when given, must be given again to
// unprotect. pDataOut->pbData comes from LocalAlloc. The description is not
// kept. FALSE with ERROR_INVALID_PARAMETER, ERROR_NOT_SUPPORTED (no machine
// scope) or ERROR_ACCESS_DENIED (the machine key cannot be had).
BOOL WINAPI CryptProtectData(DATA_BLOB* pDataIn, LPCWSTR szDataDescr, DATA_BLOB* pOptionalEntropy,
                             PVOID pvReserved, CRYPTPROTECT_PROMPTSTRUCT* pPromptStruct, DWORD dwFlags,
                             DATA_BLOB* pDataOut);
// The data back; FALSE with ERROR_INVALID_DATA when the blob was not made on
// this machine with this entropy, or was changed. *ppszDataDescr (when asked
// for) is an empty text from LocalAlloc.
BOOL WINAPI CryptUnprotectData(DATA_BLOB* pDataIn, LPWSTR* ppszDataDescr, DATA_BLOB* pOptionalEntropy,
                               PVOID pvReserved, CRYPTPROTECT_PROMPTSTRUCT* pPromptStruct, DWORD dwFlags,
                               DATA_BLOB* pDataOut);

// Base64 (CRYPT_STRING_BASE64, with CRYPT_STRING_NOCRLF one line; without it
// lines of 64 characters ended by CR LF). pszString null: *pcchString is the
// size needed with the terminator. Else *pcchString is the buffer's size in
// characters in, the characters written without the terminator out; too
// small: FALSE, ERROR_MORE_DATA.
BOOL WINAPI CryptBinaryToStringW(const BYTE* pbBinary, DWORD cbBinary, DWORD dwFlags, LPWSTR pszString,
                                 DWORD* pcchString);
// Base64 text (blanks and line ends skipped; cchString 0: up to the
// terminator) to bytes. pbBinary null: *pcbBinary is the size needed. FALSE
// with ERROR_INVALID_DATA for text that is not base64, ERROR_MORE_DATA when
// the buffer is too small.
BOOL WINAPI CryptStringToBinaryW(LPCWSTR pszString, DWORD cchString, DWORD dwFlags, BYTE* pbBinary,
                                 DWORD* pcbBinary, DWORD* pdwSkip, DWORD* pdwFlags);
