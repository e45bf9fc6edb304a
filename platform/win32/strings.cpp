// lstr*, the StringCch* family and the Windows printf family (one formatter for
// narrow and wide output, with the Windows conversion rules).
#include "win32/strings.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "win32/convert.h"

namespace {

using vmk::win32::AnsiToWide;
using vmk::win32::WideToAnsi;

// Counts units up to the terminator; a null pointer counts as length 0, which lets callers such as
// StringCchCopyA pass a null source straight through.
template <class Ch> size_t Len(const Ch* s) {
    size_t n = 0;
    if (s)
        while (s[n]) ++n;
    return n;
}

// Length of s, looking at no more than max units.
template <class Ch> size_t BoundedLen(const Ch* s, size_t max) {
    // Unlike Len, s must not be null; it stops at max so an unterminated buffer of max units is
    // read no further, and a result equal to max means no terminator was found within it.
    size_t n = 0;
    while (n < max && s[n]) ++n;
    return n;
}

// Simple case folding for comparisons without case: ASCII, Latin-1, Greek and Cyrillic.
char16_t Fold(char16_t c) {
    // Each range maps a lower-case letter to its upper-case form; ASCII and Latin-1 differ by
    // 0x20, so 'a' (0x61) folds to 'A' (0x41) and 0xE9 to 0xC9.
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
    // 0xF7 is skipped because it is the division sign, not a letter; 0xFF lies outside the range
    // and stays as it is.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
    // 0x3C2, the final sigma, is left alone, so it does not fold to the same value as 0x3C3.
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 0x20);
    if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
    // The 0x450–0x45F block lies 0x50 above its capitals at 0x400–0x40F, unlike the main Cyrillic
    // block, which is 0x20 above.
    if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
    return c;
}

// Compares unit by unit after optional folding, so the order follows UTF-16 code unit values, not
// a locale; it returns only -1, 0 or 1.
int CompareWide(std::u16string_view a, std::u16string_view b, bool noCase) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const char16_t x = noCase ? Fold(a[i]) : a[i];
        const char16_t y = noCase ? Fold(b[i]) : b[i];
        if (x != y) return x < y ? -1 : 1;
    }
    // With a common prefix the shorter string sorts first: "ab" against "abc" gives -1.
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// A null pointer becomes an empty view, so the comparison functions treat null and "" as equal.
std::u16string_view View(const WCHAR* s) {
    return s ? std::u16string_view(s, Len(s)) : std::u16string_view();
}
std::string_view View(const char* s) {
    return s ? std::string_view(s) : std::string_view();
}

// Widens each byte without any code page conversion; it is used for snprintf output of numbers.
template <class Ch> void AppendAscii(std::basic_string<Ch>& out, const char* s, int n) {
    for (int i = 0; i < n; ++i) out += static_cast<Ch>(static_cast<unsigned char>(s[i]));
}

template <class Ch>
void AppendPadded(std::basic_string<Ch>& out, const std::basic_string<Ch>& s, int width, bool left) {
    // Pads with spaces only, in output units, whatever the '0' flag says: width 5 with "ab" adds 3
    // spaces, before the text unless left; a width of -1 or one not larger than the string adds
    // none.
    const size_t pad = width > 0 && static_cast<size_t>(width) > s.size() ? width - s.size() : 0;
    if (!left) out.append(pad, static_cast<Ch>(' '));
    out += s;
    if (left) out.append(pad, static_cast<Ch>(' '));
}

// Formats one string argument for the output type.
template <class Ch> std::basic_string<Ch> StringArg(const void* arg, bool wideArg, int precision);

// A null string argument prints as "(null)", and precision does not shorten that.
template <> std::u16string StringArg<char16_t>(const void* arg, bool wideArg, int precision) {
    if (!arg) return u"(null)";
    if (wideArg) {
        const auto* s = static_cast<const WCHAR*>(arg);
        // When the argument already has the output's encoding, precision limits how far it is
        // read, so the argument need not be terminated within precision units.
        const size_t n = precision >= 0 ? BoundedLen(s, static_cast<size_t>(precision)) : Len(s);
        return std::u16string(s, n);
    }
    const auto* s = static_cast<const char*>(arg);
    // Across encodings the whole argument is read and converted first, and precision then cuts the
    // converted text in output units.
    std::u16string w = AnsiToWide(std::string_view(s, Len(s)));
    if (precision >= 0 && w.size() > static_cast<size_t>(precision)) w.resize(static_cast<size_t>(precision));
    return w;
}

// Mirrors the wide version: same-encoding arguments are read at most precision units, wide ones
// are converted whole through WideToAnsi and then cut in bytes.
template <> std::string StringArg<char>(const void* arg, bool wideArg, int precision) {
    if (!arg) return "(null)";
    if (!wideArg) {
        const auto* s = static_cast<const char*>(arg);
        const size_t n = precision >= 0 ? BoundedLen(s, static_cast<size_t>(precision)) : Len(s);
        return std::string(s, n);
    }
    const auto* s = static_cast<const WCHAR*>(arg);
    std::string a = WideToAnsi(std::u16string_view(s, Len(s)));
    if (precision >= 0 && a.size() > static_cast<size_t>(precision)) a.resize(static_cast<size_t>(precision));
    return a;
}

template <class Ch> std::basic_string<Ch> CharArg(int c, bool wideArg);
// A narrow character for wide output is the int argument cut to its low byte and run through
// AnsiToWide.
template <> std::u16string CharArg<char16_t>(int c, bool wideArg) {
    if (wideArg) return std::u16string(1, static_cast<char16_t>(c));
    const char b = static_cast<char>(c);
    return AnsiToWide(std::string_view(&b, 1));
}
// A wide character for narrow output is one UTF-16 unit passed through WideToAnsi, so its length
// in bytes is whatever WideToAnsi gives for that unit.
template <> std::string CharArg<char>(int c, bool wideArg) {
    if (!wideArg) return std::string(1, static_cast<char>(c));
    const char16_t w = static_cast<char16_t>(c);
    return WideToAnsi(std::u16string_view(&w, 1));
}

// The whole formatter. All va_arg calls happen here, so ap is used in one place.
template <class Ch> std::basic_string<Ch> FormatV(const Ch* fmt, va_list ap) {
    // The unit size decides the output: 2-byte units mean wide output, which sets the default
    // meaning of %s and %c below.
    constexpr bool kWideOut = sizeof(Ch) == 2;
    std::basic_string<Ch> out;
    if (!fmt) return out;
    // Numeric conversions are rendered here by snprintf before being appended at the end of the
    // loop.
    char buf[512];
    for (const Ch* p = fmt; *p;) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        // start marks the '%' so an unknown or cut-off conversion can be copied back as literal
        // text.
        const Ch* start = p++;
        if (*p == '%') {
            out += static_cast<Ch>('%');
            ++p;
            continue;
        }
        // convSpec rebuilds a narrow printf spec from flags, width and precision; the length
        // letters are dropped and replaced by the ones snprintf needs for the type actually read
        // below.
        std::string convSpec = "%";
        bool left = false;
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') {
            if (*p == '-') left = true;
            convSpec += static_cast<char>(*p++);
        }
        int width = -1;
        // A '*' width is taken from the arguments before the value; a negative one means
        // left-justify with its magnitude, as in printf: -6 adds '-' to the spec and gives width
        // 6.
        if (*p == '*') {
            width = va_arg(ap, int);
            if (width < 0) {
                left = true;
                convSpec += '-';
                width = -width;
            }
            ++p;
        } else if (*p >= '0' && *p <= '9') {
            // Digits are accumulated with a cap of 100000 so a long run of digits cannot overflow
            // int.
            width = 0;
            while (*p >= '0' && *p <= '9') width = std::min(width * 10 + (*p++ - '0'), 100000);
        }
        int precision = -1;
        // A '.' with no digits after it gives precision 0.
        if (*p == '.') {
            ++p;
            precision = 0;
            if (*p == '*') {
                // A negative '*' precision counts as no precision at all (-1), as in C printf.
                precision = va_arg(ap, int);
                if (precision < 0) precision = -1;
                ++p;
            } else {
                while (*p >= '0' && *p <= '9') precision = std::min(precision * 10 + (*p++ - '0'), 100000);
            }
        }
        // Width and precision are written back as numbers, so a '*' value ends up literally in the
        // snprintf spec.
        if (width >= 0) convSpec += std::to_string(width);
        if (precision >= 0) convSpec += "." + std::to_string(precision);
        // Length: 0 int, 1 short, 2 char, 3 64-bit, 4 pointer-sized, 5 long double.
        enum { kInt, kShort, kChar, k64, kPtr, kLongDouble } size = kInt;
        // hFlag and lFlag only record narrow or wide for %c and %s; size chooses how integers and
        // floats are read.
        bool hFlag = false, lFlag = false;
        for (;;) {
            if (*p == 'h') {
                hFlag = true;
                // One 'h' gives short and a second gives char, so "hh" reads a char-sized value; a
                // third 'h' goes back to short.
                size = size == kShort ? kChar : kShort;
                ++p;
            } else if (*p == 'l') {
                // A single 'l' leaves size at int (32 bits, as for LONG and DWORD); only the
                // second 'l' of "ll" selects 64 bits.
                if (lFlag) size = k64;
                lFlag = true;
                ++p;
            } else if (*p == 'w') {
                // 'w' only marks a wide character or string argument and never changes the integer
                // size.
                lFlag = true;
                ++p;
            } else if (*p == 'L') {
                size = kLongDouble;
                ++p;
            } else if (*p == 'I' && p[1] == '6' && p[2] == '4') {
                // "I64" and "I32" are tested before the bare 'I' so their digits are consumed with
                // it; "I32" resets the size to int.
                size = k64;
                p += 3;
            } else if (*p == 'I' && p[1] == '3' && p[2] == '2') {
                size = kInt;
                p += 3;
            } else if (*p == 'I' || *p == 'z' || *p == 't' || *p == 'j') {
                // 'I', 'z', 't' and 'j' are all read below as 64-bit values, the same as "ll".
                size = kPtr;
                ++p;
            } else if (*p == 'q') {
                size = k64;
                ++p;
            } else {
                break;
            }
        }
        // conv is the first character after all flags, width, precision and length letters; it may
        // be the format's terminator.
        const Ch conv = *p;
        if (!conv) { // cut-off conversion: copy it as text
            for (const Ch* q = start; q < p; ++q) out += *q;
            break;
        }
        ++p;
        int n = 0;
        switch (conv) {
        case 'd':
        case 'i': {
            long long v;
            // Sizes below 64 bits are read as int, since variadic promotion passes short and char
            // as int; the casts below cut them back, so %hd with 65535 prints -1.
            if (size == k64 || size == kPtr)
                v = va_arg(ap, long long);
            else
                v = va_arg(ap, int);
            if (size == kShort) v = static_cast<short>(v);
            if (size == kChar) v = static_cast<signed char>(v);
            // The value always reaches snprintf as long long with "lld", so one spec serves every
            // signed size.
            n = std::snprintf(buf, sizeof(buf), (convSpec + "lld").c_str(), v);
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            unsigned long long v;
            if (size == k64 || size == kPtr)
                v = va_arg(ap, unsigned long long);
            else
                v = va_arg(ap, unsigned int);
            if (size == kShort) v = static_cast<unsigned short>(v);
            if (size == kChar) v = static_cast<unsigned char>(v);
            // The same holds for unsigned: "%hx" with 0x12345 reads an unsigned int, is cut to
            // 0x2345 and printed through "%llx".
            n = std::snprintf(buf, sizeof(buf), (convSpec + "ll" + static_cast<char>(conv)).c_str(), v);
            break;
        }
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A': {
            // 'L' reads a long double; every other size reads double, which float arguments are
            // promoted to.
            if (size == kLongDouble) {
                long double v = va_arg(ap, long double);
                n = std::snprintf(buf, sizeof(buf), (convSpec + "L" + static_cast<char>(conv)).c_str(), v);
            } else {
                double v = va_arg(ap, double);
                n = std::snprintf(buf, sizeof(buf), (convSpec + static_cast<char>(conv)).c_str(), v);
            }
            break;
        }
        case 'p': {
            // %p ignores flags, width and precision and always prints 16 upper-case hex digits:
            // 0x1A0 becomes 00000000000001A0.
            const void* v = va_arg(ap, void*);
            n = std::snprintf(buf, sizeof(buf), "%016llX",
                              static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(v)));
            break;
        }
        case 'c':
        case 'C': {
            const int v = va_arg(ap, int);
            // %c takes the output's own width and %C the other one; then 'h' forces narrow and 'l'
            // or 'w' forces wide, wide winning when both appear.
            bool wideArg = conv == 'c' ? kWideOut : !kWideOut;
            if (hFlag) wideArg = false;
            if (lFlag) wideArg = true;
            // continue skips the snprintf append at the loop end, because the padded text is
            // already in out.
            AppendPadded(out, CharArg<Ch>(v, wideArg), width, left);
            continue;
        }
        case 's':
        case 'S':
        case 'Z': {
            const void* v = va_arg(ap, const void*);
            // Same selection as for %c; %Z is handled exactly as %S.
            bool wideArg = conv == 's' ? kWideOut : !kWideOut;
            if (hFlag) wideArg = false;
            if (lFlag) wideArg = true;
            // Precision cuts strings in units inside StringArg rather than through snprintf.
            AppendPadded(out, StringArg<Ch>(v, wideArg, precision), width, left);
            continue;
        }
        case 'n':
            // Writing through an argument is refused: formats may come from outside.
            (void)va_arg(ap, void*);
            continue;
        default:
            // An unknown conversion letter is copied back with its flags and modifiers as written
            // and no argument is read for it; a '*' width or precision read earlier stays
            // consumed.
            for (const Ch* q = start; q < p; ++q) out += *q;
            continue;
        }
        // snprintf returns the length it wanted, which may exceed buf, so at most 511 characters
        // of one conversion reach the output; a negative return adds nothing.
        if (n > 0) AppendAscii(out, buf, std::min(n, static_cast<int>(sizeof(buf)) - 1));
    }
    return out;
}

// _vsnprintf rules: copy up to count; terminate only when there is room.
template <class Ch> int CopyCrt(Ch* buffer, size_t count, const std::basic_string<Ch>& s) {
    // With no buffer, count 0 is a size query returning the full length; any other count returns
    // -1.
    if (!buffer) return count == 0 ? static_cast<int>(s.size()) : -1;
    const size_t n = std::min(count, s.size());
    std::memcpy(buffer, s.data(), n * sizeof(Ch));
    // With count 5: "hi" copies 2 units and a terminator and returns 2; "hello" copies 5 without
    // terminator and returns 5; "hello world" copies 5 and returns -1.
    if (s.size() < count) buffer[s.size()] = 0;
    return s.size() <= count ? static_cast<int>(s.size()) : -1;
}

template <class Ch> int CopySecure(Ch* buffer, size_t elements, const std::basic_string<Ch>& s) {
    if (!buffer || elements == 0) return -1;
    // The terminator needs a unit of its own, so with 5 elements "hello" does not fit: the buffer
    // becomes empty and -1 is returned.
    if (s.size() >= elements) {
        buffer[0] = 0;
        return -1;
    }
    std::memcpy(buffer, s.data(), s.size() * sizeof(Ch));
    buffer[s.size()] = 0;
    return static_cast<int>(s.size());
}

// StringCch rules: copy what fits, always terminate, report truncation.
template <class Ch> HRESULT CopyCch(Ch* dest, size_t cchDest, const Ch* src, size_t srcLen) {
    // Invalid destinations are refused before anything is written.
    if (!dest || cchDest == 0 || cchDest > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
    // One unit is kept for the terminator: cchDest 4 with "hello" copies "hel", terminates and
    // reports STRSAFE_E_INSUFFICIENT_BUFFER.
    const size_t n = std::min(srcLen, cchDest - 1);
    // memmove allows the source to overlap the destination.
    if (n) std::memmove(dest, src, n * sizeof(Ch));
    dest[n] = 0;
    return n < srcLen ? STRSAFE_E_INSUFFICIENT_BUFFER : S_OK;
}

template <class Ch> HRESULT CatCch(Ch* dest, size_t cchDest, const Ch* src, size_t srcLen) {
    if (!dest || cchDest == 0 || cchDest > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
    // used is the current length; if no terminator lies within cchDest units the destination is no
    // string and the call fails without writing.
    const size_t used = BoundedLen(dest, cchDest);
    if (used == cchDest) return STRSAFE_E_INVALID_PARAMETER;
    // Appending is a copy into the remaining space: cchDest 8 holding "abc" leaves 5 units, so up
    // to 4 more characters fit.
    return CopyCch(dest + used, cchDest - used, src, srcLen);
}

template <class Ch> HRESULT LengthCch(const Ch* psz, size_t cchMax, size_t* pcchLength) {
    if (!psz || cchMax > STRSAFE_MAX_CCH) {
        if (pcchLength) *pcchLength = 0;
        return STRSAFE_E_INVALID_PARAMETER;
    }
    // cchMax counts the terminator, so a string of exactly cchMax units (and any string when
    // cchMax is 0) is rejected and the length reported as 0.
    const size_t n = BoundedLen(psz, cchMax);
    if (n == cchMax) {
        if (pcchLength) *pcchLength = 0;
        return STRSAFE_E_INVALID_PARAMETER;
    }
    if (pcchLength) *pcchLength = n;
    return S_OK;
}

template <class Ch> Ch* CopyN(Ch* dst, const Ch* src, int max) {
    if (!dst || !src) return nullptr;
    // A non-positive max leaves dst untouched but still returns it.
    if (max <= 0) return dst;
    // max counts the terminator, so max 1 writes only an empty string.
    const size_t n = BoundedLen(src, static_cast<size_t>(max - 1));
    std::memmove(dst, src, n * sizeof(Ch));
    dst[n] = 0;
    return dst;
}

// Size in characters, terminator included, of the wsprintf output; longer output is cut to 1023
// characters.
constexpr size_t kWsprintfMax = 1024;

} // namespace

extern "C" {

int WINAPI lstrlenA(LPCSTR lpString) {
    return static_cast<int>(Len(lpString));
}
int WINAPI lstrlenW(LPCWSTR lpString) {
    return static_cast<int>(Len(lpString));
}
LPSTR WINAPI lstrcpyA(LPSTR a, LPCSTR b) {
    if (!a || !b) return nullptr;
    // Copies the terminator with the text; memmove lets the regions overlap.
    std::memmove(a, b, Len(b) + 1);
    return a;
}
LPWSTR WINAPI lstrcpyW(LPWSTR a, LPCWSTR b) {
    if (!a || !b) return nullptr;
    std::memmove(a, b, (Len(b) + 1) * sizeof(WCHAR));
    return a;
}
LPSTR WINAPI lstrcpynA(LPSTR a, LPCSTR b, int iMaxLength) {
    return CopyN(a, b, iMaxLength);
}
LPWSTR WINAPI lstrcpynW(LPWSTR a, LPCWSTR b, int iMaxLength) {
    return CopyN(a, b, iMaxLength);
}
LPSTR WINAPI lstrcatA(LPSTR a, LPCSTR b) {
    if (!a || !b) return nullptr;
    // Appends at the end of a, terminator included.
    std::memmove(a + Len(a), b, Len(b) + 1);
    return a;
}
LPWSTR WINAPI lstrcatW(LPWSTR a, LPCWSTR b) {
    if (!a || !b) return nullptr;
    std::memmove(a + Len(a), b, (Len(b) + 1) * sizeof(WCHAR));
    return a;
}
int WINAPI lstrcmpA(LPCSTR a, LPCSTR b) {
    // Both strings go through AnsiToWide so narrow and wide comparisons use the same UTF-16 order;
    // null counts as empty.
    return CompareWide(AnsiToWide(View(a)), AnsiToWide(View(b)), false);
}
int WINAPI lstrcmpW(LPCWSTR a, LPCWSTR b) {
    return CompareWide(View(a), View(b), false);
}
int WINAPI lstrcmpiA(LPCSTR a, LPCSTR b) {
    // The case-insensitive versions fold both sides with Fold; letters outside its ranges compare
    // exactly.
    return CompareWide(AnsiToWide(View(a)), AnsiToWide(View(b)), true);
}
int WINAPI lstrcmpiW(LPCWSTR a, LPCWSTR b) {
    return CompareWide(View(a), View(b), true);
}

int _wcsicmp(const WCHAR* a, const WCHAR* b) {
    return CompareWide(View(a), View(b), true);
}
int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t n) {
    // Only the first n units of each side are compared; a shorter string stops at its own end.
    return CompareWide(View(a).substr(0, n), View(b).substr(0, n), true);
}
// ASCII letters fold; a double-byte character of the ANSI code page is compared whole.
int _stricmp(const char* a, const char* b) {
    return vmk::win32::CompareAnsiNoCase(View(a), View(b));
}
int _strnicmp(const char* a, const char* b, size_t n) {
    return vmk::win32::CompareAnsiNoCase(View(a).substr(0, n), View(b).substr(0, n));
}

HRESULT StringCchCopyA(LPSTR d, size_t c, LPCSTR s) {
    // A null source copies as an empty string, since Len(nullptr) is 0.
    return CopyCch(d, c, s ? s : "", Len(s));
}
HRESULT StringCchCopyW(LPWSTR d, size_t c, LPCWSTR s) {
    return CopyCch(d, c, s ? s : u"", Len(s));
}
HRESULT StringCchCopyNA(LPSTR d, size_t c, LPCSTR s, size_t n) {
    // cchToCopy limits how much of the source is read; the copy stops earlier at a terminator.
    return CopyCch(d, c, s ? s : "", s ? BoundedLen(s, n) : 0);
}
HRESULT StringCchCopyNW(LPWSTR d, size_t c, LPCWSTR s, size_t n) {
    return CopyCch(d, c, s ? s : u"", s ? BoundedLen(s, n) : 0);
}
HRESULT StringCchCatA(LPSTR d, size_t c, LPCSTR s) {
    return CatCch(d, c, s ? s : "", Len(s));
}
HRESULT StringCchCatW(LPWSTR d, size_t c, LPCWSTR s) {
    return CatCch(d, c, s ? s : u"", Len(s));
}
HRESULT StringCchLengthA(LPCSTR psz, size_t cchMax, size_t* pcch) {
    return LengthCch(psz, cchMax, pcch);
}
HRESULT StringCchLengthW(LPCWSTR psz, size_t cchMax, size_t* pcch) {
    return LengthCch(psz, cchMax, pcch);
}

HRESULT StringCchVPrintfA(LPSTR d, size_t c, LPCSTR f, va_list ap) {
    // The destination is checked before formatting, so no argument is read when it is invalid.
    if (!d || c == 0 || c > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
    const std::string s = FormatV(f, ap);
    return CopyCch(d, c, s.data(), s.size());
}
HRESULT StringCchVPrintfW(LPWSTR d, size_t c, LPCWSTR f, va_list ap) {
    if (!d || c == 0 || c > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
    const std::u16string s = FormatV(f, ap);
    return CopyCch(d, c, s.data(), s.size());
}
HRESULT StringCchPrintfA(LPSTR d, size_t c, LPCSTR f, ...) {
    va_list ap;
    va_start(ap, f);
    const HRESULT hr = StringCchVPrintfA(d, c, f, ap);
    va_end(ap);
    return hr;
}
HRESULT StringCchPrintfW(LPWSTR d, size_t c, LPCWSTR f, ...) {
    va_list ap;
    va_start(ap, f);
    const HRESULT hr = StringCchVPrintfW(d, c, f, ap);
    va_end(ap);
    return hr;
}
HRESULT StringCbCopyA(LPSTR d, size_t cb, LPCSTR s) {
    // For narrow strings a byte count equals a character count.
    return StringCchCopyA(d, cb, s);
}
HRESULT StringCbCopyW(LPWSTR d, size_t cb, LPCWSTR s) {
    // Bytes become WCHAR units, rounding down: 7 bytes give 3 units.
    return StringCchCopyW(d, cb / sizeof(WCHAR), s);
}
HRESULT StringCbPrintfA(LPSTR d, size_t cb, LPCSTR f, ...) {
    va_list ap;
    va_start(ap, f);
    const HRESULT hr = StringCchVPrintfA(d, cb, f, ap);
    va_end(ap);
    return hr;
}
HRESULT StringCbPrintfW(LPWSTR d, size_t cb, LPCWSTR f, ...) {
    va_list ap;
    va_start(ap, f);
    const HRESULT hr = StringCchVPrintfW(d, cb / sizeof(WCHAR), f, ap);
    va_end(ap);
    return hr;
}

int _vsnprintf(char* buffer, size_t count, const char* format, va_list argptr) {
    // Every printf entry point formats into a string first and only then copies it under its own
    // buffer rules.
    return CopyCrt(buffer, count, FormatV(format, argptr));
}
int _snprintf(char* buffer, size_t count, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const int r = _vsnprintf(buffer, count, format, ap);
    va_end(ap);
    return r;
}
int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list argptr) {
    return CopyCrt(buffer, count, FormatV(format, argptr));
}
int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...) {
    va_list ap;
    va_start(ap, format);
    const int r = _vsnwprintf(buffer, count, format, ap);
    va_end(ap);
    return r;
}
int vsprintf_s(char* buffer, size_t n, const char* format, va_list argptr) {
    return CopySecure(buffer, n, FormatV(format, argptr));
}
int sprintf_s(char* buffer, size_t n, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const int r = vsprintf_s(buffer, n, format, ap);
    va_end(ap);
    return r;
}
int vswprintf_s(WCHAR* buffer, size_t n, const WCHAR* format, va_list argptr) {
    return CopySecure(buffer, n, FormatV(format, argptr));
}
int swprintf_s(WCHAR* buffer, size_t n, const WCHAR* format, ...) {
    va_list ap;
    va_start(ap, format);
    const int r = vswprintf_s(buffer, n, format, ap);
    va_end(ap);
    return r;
}
int WINAPI wvsprintfA(LPSTR out, LPCSTR fmt, va_list ap) {
    // A null output returns 0 without formatting.
    if (!out) return 0;
    std::string s = FormatV(fmt, ap);
    // Output over 1023 characters is cut so it and its terminator fill at most kWsprintfMax units.
    if (s.size() >= kWsprintfMax) s.resize(kWsprintfMax - 1);
    std::memcpy(out, s.data(), s.size());
    out[s.size()] = 0;
    return static_cast<int>(s.size());
}
int WINAPI wvsprintfW(LPWSTR out, LPCWSTR fmt, va_list ap) {
    if (!out) return 0;
    std::u16string s = FormatV(fmt, ap);
    if (s.size() >= kWsprintfMax) s.resize(kWsprintfMax - 1);
    std::memcpy(out, s.data(), s.size() * sizeof(WCHAR));
    out[s.size()] = 0;
    return static_cast<int>(s.size());
}
int WINAPI wsprintfA(LPSTR out, LPCSTR fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int r = wvsprintfA(out, fmt, ap);
    va_end(ap);
    return r;
}
int WINAPI wsprintfW(LPWSTR out, LPCWSTR fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int r = wvsprintfW(out, fmt, ap);
    va_end(ap);
    return r;
}
}
