// GUIDs as COM lays them out (16 bytes), their comparison and their text form
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#pragma once

#include <cstddef>
#include <cstring>

#include "win32/wintypes.h"

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using LPGUID = GUID*;
using LPIID = IID*;
using LPCLSID = CLSID*;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

static_assert(sizeof(GUID) == 16);
static_assert(offsetof(GUID, Data2) == 4 && offsetof(GUID, Data3) == 6 && offsetof(GUID, Data4) == 8);

using OLECHAR = WCHAR;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

#ifndef CO_E_CLASSSTRING
#define CO_E_CLASSSTRING static_cast<HRESULT>(0x800401F3L)
#endif
#ifndef NOERROR
#define NOERROR 0
#endif

// Characters of the text form, terminator included.
#define GUID_STRING_CCH 39

inline bool IsEqualGUID(REFGUID a, REFGUID b) {
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}
inline bool IsEqualIID(REFIID a, REFIID b) {
    return IsEqualGUID(a, b);
}
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) {
    return IsEqualGUID(a, b);
}
inline bool operator==(REFGUID a, REFGUID b) {
    return IsEqualGUID(a, b);
}

// Writes the braced upper-case text form; returns the characters written with
// the terminator (39), or 0 when cchMax is too small (nothing written then).
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);

// Parses the braced text form (hex digits of either case). NOERROR, or
// CO_E_CLASSSTRING for a null or malformed text (the GUID is then zeroed).
HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
// The same for interface ids: S_OK, or E_INVALIDARG for a malformed text.
HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid);
