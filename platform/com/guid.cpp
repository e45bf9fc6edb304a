// The text form of GUIDs: StringFromGUID2 and its parses.
#include "com/guid.h"

namespace {

constexpr char16_t kHex[] = u"0123456789ABCDEF";

// Positions of the 32 hex digits in "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
constexpr int kDashes[] = {9, 14, 19, 24};

// Emits the low digits*4 bits of value, most significant digit first: 0x78BF with 4 digits gives
// "78BF", and byte 0x06 with 2 digits keeps its leading zero as "06".
void PutHex(char16_t*& out, unsigned long long value, int digits) {
    for (int i = digits - 1; i >= 0; --i) *out++ = kHex[(value >> (4 * i)) & 0xF];
}

// Accepts either case; -1 marks anything that is not a hex digit.
int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

bool Parse(LPCOLESTR text, GUID* guid) {
    if (text == nullptr) return false;
    // The whole text must be exactly one braced GUID.
    for (int i = 0; i < GUID_STRING_CCH - 1; ++i)
        if (text[i] == 0) return false;
    // Reaching here means the first 38 characters are non-zero, so index 38 is readable; it must
    // be the terminator, with braces at 0 and 37.
    if (text[GUID_STRING_CCH - 1] != 0 || text[0] != u'{' || text[GUID_STRING_CCH - 2] != u'}') return false;
    BYTE digits[16] = {};
    int nibble = 0;
    for (int i = 1; i < GUID_STRING_CCH - 2; ++i) {
        bool dash = false;
        // Indices 9, 14, 19 and 24 must be dashes; the other 32 positions between the braces are
        // hex digits.
        for (int d : kDashes) dash = dash || (d == i);
        if (dash) {
            if (text[i] != u'-') return false;
            continue;
        }
        int v = HexValue(text[i]);
        if (v < 0) return false;
        // Even nibbles fill a byte's high half and odd nibbles its low half: "D6" gives 0xD0, then
        // 0xD6.
        digits[nibble / 2] = static_cast<BYTE>(digits[nibble / 2] | (v << ((nibble % 2) ? 0 : 4)));
        ++nibble;
    }
    // The bytes are in text order, so the first four form Data1 big-endian: "D67EBBF1" becomes
    // 0xD67EBBF1.
    guid->Data1 = (DWORD{digits[0]} << 24) | (DWORD{digits[1]} << 16) | (DWORD{digits[2]} << 8) | digits[3];
    guid->Data2 = static_cast<WORD>((digits[4] << 8) | digits[5]);
    guid->Data3 = static_cast<WORD>((digits[6] << 8) | digits[7]);
    for (int i = 0; i < 8; ++i) guid->Data4[i] = digits[8 + i];
    return true;
}

} // namespace

int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
    if (lpsz == nullptr || cchMax < GUID_STRING_CCH) return 0;
    char16_t* out = lpsz;
    *out++ = u'{';
    PutHex(out, rguid.Data1, 8);
    *out++ = u'-';
    PutHex(out, rguid.Data2, 4);
    *out++ = u'-';
    PutHex(out, rguid.Data3, 4);
    *out++ = u'-';
    PutHex(out, rguid.Data4[0], 2);
    PutHex(out, rguid.Data4[1], 2);
    *out++ = u'-';
    for (int i = 2; i < 8; ++i) PutHex(out, rguid.Data4[i], 2);
    *out++ = u'}';
    *out = 0;
    // 38 characters (two braces, 32 digits, four dashes) plus the terminator.
    return GUID_STRING_CCH;
}

HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
    if (pclsid == nullptr) return E_INVALIDARG;
    // Parse writes the GUID only on success, so the failure path clears it here.
    if (!Parse(lpsz, pclsid)) {
        *pclsid = GUID{};
        return CO_E_CLASSSTRING;
    }
    return NOERROR;
}

HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid) {
    if (lpiid == nullptr) return E_INVALIDARG;
    if (!Parse(lpsz, lpiid)) {
        *lpiid = GUID{};
        // The same parse as CLSIDFromString, but a malformed text reports E_INVALIDARG.
        return E_INVALIDARG;
    }
    return S_OK;
}
