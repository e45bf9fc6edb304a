// Code-page conversions: UTF-8 by hand (exact replacement rules), the ANSI and
// OEM code pages through iconv, with the Windows size protocol on top.
#include "win32/codepage.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <map>

#include "machine/machine.h"
#include "win32/convert.h"
#include "win32/lasterror.h"

namespace vmk::win32 {

namespace {

// Both pages start at 936, and the reset registered below puts them back there. SetAnsiCodePage
// and SetOemCodePage change them only to a page that Supported accepts.
constexpr UINT kDefaultAnsi = 936;
std::atomic<UINT> g_ansi{kDefaultAnsi};
std::atomic<UINT> g_oem{kDefaultAnsi};

// Registers the reset callback once, during static initialisation; the bool exists only so the
// lambda runs.
const bool g_registered = [] {
    machine::RegisterReset([] {
        g_ansi = kDefaultAnsi;
        g_oem = kDefaultAnsi;
    });
    return true;
}();

constexpr char16_t kReplacement = 0xFFFD;

// Gives iconv_open its name for a resolved code page. A nullptr makes the page unsupported, so
// Supported, both conversions and IsValidCodePage reject it.
const char* IconvName(UINT cp) {
    switch (cp) {
    case 936:
        return "CP936";
    case 1252:
        return "CP1252";
    case 437:
        return "CP437";
    case 20127:
        return "US-ASCII";
    case 54936:
        return "GB18030";
    default:
        return nullptr;
    }
}

// Replaces the pseudo pages with the current numbers. CP_THREAD_ACP reads the same global as
// CP_ACP. Any other value passes through unchanged, CP_UTF8 included.
UINT Resolve(UINT cp) {
    switch (cp) {
    case CP_ACP:
    case CP_THREAD_ACP:
        return g_ansi.load();
    case CP_OEMCP:
        return g_oem.load();
    default:
        return cp;
    }
}

// CP_UTF8 is converted by hand, so it needs no iconv name.
bool Supported(UINT cp) {
    return cp == CP_UTF8 || IconvName(cp) != nullptr;
}

// One iconv descriptor per direction and code page per thread (descriptors
// are not thread-safe; opening one per call is slow).
class IconvCache {
public:
    // A descriptor that failed to open is stored as (iconv_t)-1 and must not be closed.
    ~IconvCache() {
        for (auto& [k, cd] : map_)
            if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
    // The key is the code page plus the direction; the wide side is always UTF-16LE. A failed open
    // is cached as well, so later calls get -1 at once without retrying.
    iconv_t Get(UINT cp, bool toWide) {
        const auto key = std::make_pair(cp, toWide);
        auto it = map_.find(key);
        if (it != map_.end()) {
            // A cached descriptor may keep shift state from an earlier conversion that stopped
            // partway; this puts it back in its initial state.
            iconv(it->second, nullptr, nullptr, nullptr, nullptr); // reset shift state
            return it->second;
        }
        const char* name = IconvName(cp);
        iconv_t cd = name ? (toWide ? iconv_open("UTF-16LE", name) : iconv_open(name, "UTF-16LE"))
                          : reinterpret_cast<iconv_t>(-1);
        map_.emplace(key, cd);
        return cd;
    }

private:
    std::map<std::pair<UINT, bool>, iconv_t> map_;
};
// Each thread gets its own cache, which is destroyed with the thread, closing its descriptors.
thread_local IconvCache t_iconv;

// Encodes in 1 to 4 bytes. For example, U+00E9 becomes 0xC0|(0xE9>>6)=0xC3, then
// 0x80|(0xE9&0x3F)=0xA9. Utf16To8 passes at most U+10FFFF and never a lone surrogate.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Example: U+1F600 minus 0x10000 is 0xF600. That gives 0xD800+(0xF600>>10)=0xD83D, then
// 0xDC00+(0xF600&0x3FF)=0xDE00.
void AppendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

// invalid: set when a sequence was replaced.
std::u16string Utf8To16(std::string_view s, bool* invalid) {
    // Every input byte yields at most one UTF-16 unit, since 4 bytes give 2 units, so s.size() is
    // an upper bound.
    std::u16string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out += static_cast<char16_t>(b);
            ++i;
            continue;
        }
        // Lead byte, length and the range of the second byte (which excludes
        // overlong forms, surrogates and values above U+10FFFF).
        int len = 0;
        // lo and hi bound only the second byte. After 0xE0 it must be at least 0xA0, after 0xED at
        // most 0x9F, after 0xF0 at least 0x90, and after 0xF4 at most 0x8F. Leads 0x80 to 0xC1 and
        // 0xF5 to 0xFF leave len at 0.
        unsigned char lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF)
            len = 2;
        else if (b >= 0xE0 && b <= 0xEF)
            len = 3, lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
        else if (b >= 0xF0 && b <= 0xF4)
            len = 4, lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
        // With len 0 this value is never used, because the loop below does not run.
        char32_t c = len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        int got = 1;
        // got counts the bytes accepted so far, including the lead. The loop stops at the first
        // byte out of range or at the end of the input.
        while (len > 0 && got < len && i + got < s.size()) {
            const unsigned char cb = static_cast<unsigned char>(s[i + got]);
            if (cb < (got == 1 ? lo : 0x80) || cb > (got == 1 ? hi : 0xBF)) break;
            c = (c << 6) | (cb & 0x3F);
            ++got;
        }
        // Example: E2 82 41 accepts E2 and 82 (got 2), emits one U+FFFD and resumes at 0x41. A bad
        // lead alone has got 1, so each pass moves on at least one byte.
        if (len == 0 || got < len) {
            // One U+FFFD for the longest valid beginning of a sequence.
            if (invalid) *invalid = true;
            out += kReplacement;
            i += got;
            continue;
        }
        AppendUtf16(out, c);
        i += len;
    }
    return out;
}

// Each UTF-16 unit yields at least one byte, so s.size() is a lower bound for the reserve.
std::string Utf16To8(std::u16string_view s, bool* invalid) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        // Example: 0xD83D followed by 0xDE00 gives 0x10000+(0x3D<<10)+0x200 = U+1F600, and both
        // units are consumed.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            if (invalid) *invalid = true;
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

// Returns an empty string, with invalid untouched, when the page has no descriptor.
std::u16string MbToWide(UINT cp, std::string_view s, bool* invalid) {
    if (cp == CP_UTF8) return Utf8To16(s, invalid);
    std::u16string out;
    iconv_t cd = t_iconv.Get(cp, true);
    if (cd == reinterpret_cast<iconv_t>(-1)) return out;
    out.reserve(s.size());
    char* in = const_cast<char*>(s.data());
    size_t inLeft = s.size();
    // E2BIG only means the 256-unit buffer filled up. Its contents are appended first, then the
    // loop continues.
    char16_t buf[256];
    while (inLeft > 0) {
        char* o = reinterpret_cast<char*>(buf);
        size_t oLeft = sizeof(buf);
        const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        // The bytes written divided by two is the number of UTF-16 units.
        out.append(buf, (sizeof(buf) - oLeft) / 2);
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            // An invalid or cut-off byte becomes U+FFFD and the conversion goes on.
            if (invalid) *invalid = true;
            out += kReplacement;
            // Only one byte is skipped. A double-byte lead cut off at the end therefore gives
            // exactly one U+FFFD, and its would-be trail byte is retried on its own.
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

// For UTF-8, usedDefault reports lone surrogates. defaultChar is ignored there, because Utf16To8
// writes U+FFFD instead.
std::string WideToMb(UINT cp, std::u16string_view s, char defaultChar, bool* usedDefault) {
    if (cp == CP_UTF8) return Utf16To8(s, usedDefault);
    std::string out;
    iconv_t cd = t_iconv.Get(cp, false);
    if (cd == reinterpret_cast<iconv_t>(-1)) return out;
    out.reserve(s.size());
    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(s.data()));
    size_t inLeft = s.size() * 2;
    char buf[512];
    while (inLeft > 0) {
        char* o = buf;
        size_t oLeft = sizeof(buf);
        const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf, sizeof(buf) - oLeft);
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            if (usedDefault) *usedDefault = true;
            out += defaultChar;
            // Skip one character: a surrogate pair counts as one.
            const char16_t* p = reinterpret_cast<const char16_t*>(in);
            size_t units = 1;
            if (inLeft >= 4 && p[0] >= 0xD800 && p[0] <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF)
                units = 2;
            if (inLeft < 2) units = 0, inLeft = 0;
            in += units * 2;
            inLeft -= units * 2;
            // Resets the shift state before the conversion resumes after the skipped character.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

} // namespace

std::string ToUtf8(std::u16string_view s) {
    return Utf16To8(s, nullptr);
}
std::u16string FromUtf8(std::string_view s) {
    return Utf8To16(s, nullptr);
}
std::u16string AnsiToWide(std::string_view s) {
    return MbToWide(g_ansi.load(), s, nullptr);
}
std::string WideToAnsi(std::u16string_view s) {
    return WideToMb(g_ansi.load(), s, '?', nullptr);
}
// Goes through UTF-16, so UTF-8 with nothing in the ANSI page comes back from Utf8ToAnsi with '?'.
std::string AnsiToUtf8(std::string_view s) {
    return ToUtf8(AnsiToWide(s));
}
std::string Utf8ToAnsi(std::string_view s) {
    return WideToAnsi(FromUtf8(s));
}
// Pseudo pages are resolved first. An unsupported page gives an empty result with no error.
std::u16string CodePageToWide(UINT codePage, std::string_view s) {
    return MbToWide(Resolve(codePage), s, nullptr);
}
std::string WideToCodePage(UINT codePage, std::u16string_view s) {
    return WideToMb(Resolve(codePage), s, '?', nullptr);
}

// Counts units up to the terminator but not including it; null counts as 0.
size_t WideLength(const WCHAR* s) {
    if (!s) return 0;
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}
std::u16string_view WideView(const WCHAR* s) {
    return s ? std::u16string_view(s, WideLength(s)) : std::u16string_view();
}

namespace {

// The byte at i of ANSI text with its letter folded; *trail tells that the
// byte before began a double-byte character, so this one is its trail byte.
unsigned char FoldedAt(std::string_view s, size_t i, bool* trail) {
    // A trail byte is returned unfolded because it can fall in 'A' to 'Z', and folding it would
    // change the double-byte character. A lead byte in the last position is treated as a single
    // byte.
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (*trail) {
        *trail = false;
        return c;
    }
    if (IsDBCSLeadByte(c) && i + 1 < s.size()) {
        *trail = true;
        return c;
    }
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

} // namespace

std::string LowerAnsi(std::string_view s) {
    std::string out(s);
    bool trail = false;
    for (size_t i = 0; i < s.size(); ++i) out[i] = static_cast<char>(FoldedAt(s, i, &trail));
    return out;
}

// Each string keeps its own trail flag because the two can split into characters differently. On a
// common prefix the shorter string sorts first, so "ab" against "AbC" gives -1.
int CompareAnsiNoCase(std::string_view a, std::string_view b) {
    bool trailA = false, trailB = false;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const unsigned char x = FoldedAt(a, i, &trailA), y = FoldedAt(b, i, &trailB);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// An unsupported page is silently ignored, and the old page stays.
void SetAnsiCodePage(UINT codePage) {
    if (Supported(codePage)) g_ansi = codePage;
}
void SetOemCodePage(UINT codePage) {
    if (Supported(codePage)) g_oem = codePage;
}
UINT AnsiCodePage() {
    return g_ansi.load();
}
UINT OemCodePage() {
    return g_oem.load();
}

} // namespace vmk::win32

using namespace vmk::win32;

extern "C" {

UINT WINAPI GetACP() {
    return g_ansi.load();
}
UINT WINAPI GetOEMCP() {
    return g_oem.load();
}
// Pseudo pages are not resolved here, so CP_ACP, CP_OEMCP and CP_THREAD_ACP all answer FALSE.
BOOL WINAPI IsValidCodePage(UINT CodePage) {
    return CodePage != CP_ACP && Supported(CodePage);
}
BOOL WINAPI IsDBCSLeadByteEx(UINT CodePage, BYTE TestChar) {
    // With the ANSI page at 936, IsDBCSLeadByte(0x81) is TRUE and IsDBCSLeadByte(0x80) is FALSE.
    // Every other page has no lead bytes.
    return Resolve(CodePage) == 936 && TestChar >= 0x81 && TestChar <= 0xFE;
}
BOOL WINAPI IsDBCSLeadByte(BYTE TestChar) {
    return IsDBCSLeadByteEx(CP_ACP, TestChar);
}

int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar) {
    // Resolving first makes the Supported check apply to the page actually used.
    const UINT cp = Resolve(CodePage);
    if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
        (cchWideChar > 0 && !lpWideCharStr) || !Supported(cp)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With -1 the terminator is converted too: "ab" gives 3 units, the last of them 0, and ""
    // gives 1.
    const size_t len = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
    bool invalid = false;
    const std::u16string wide = MbToWide(cp, std::string_view(lpMultiByteStr, len), &invalid);
    // Without the flag, replacements stay in the output and the call succeeds.
    if (invalid && (dwFlags & MB_ERR_INVALID_CHARS)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    if (wide.size() > 0x7FFFFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const int needed = static_cast<int>(wide.size());
    // An output size of 0 only measures; nothing is written.
    if (cchWideChar == 0) return needed;
    if (needed > cchWideChar) {
        // The buffer still receives as many units as fit before the failure. For example, needing
        // 3 with room for 2 writes the first 2, then returns 0.
        std::memcpy(lpWideCharStr, wide.data(), static_cast<size_t>(cchWideChar) * sizeof(WCHAR));
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The output is null-terminated only when the input length included its terminator.
    std::memcpy(lpWideCharStr, wide.data(), wide.size() * sizeof(WCHAR));
    return needed;
}

int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                               LPBOOL lpUsedDefaultChar) {
    const UINT cp = Resolve(CodePage);
    // UTF-8 accepts neither a default character nor a used-default flag.
    if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
        (cbMultiByte > 0 && !lpMultiByteStr) || !Supported(cp) ||
        (cp == CP_UTF8 && (lpDefaultChar || lpUsedDefaultChar))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const size_t len = cchWideChar == -1 ? WideLength(lpWideCharStr) + 1 : static_cast<size_t>(cchWideChar);
    bool usedDefault = false;
    // Only the first byte of lpDefaultChar is used, and an empty one falls back to '?'.
    const char def = lpDefaultChar && *lpDefaultChar ? *lpDefaultChar : '?';
    const std::string mb = WideToMb(cp, std::u16string_view(lpWideCharStr, len), def, &usedDefault);
    if (cp == CP_UTF8 && usedDefault && (dwFlags & WC_ERR_INVALID_CHARS)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    // This is set before the size checks, so the caller gets it even when measuring or when the
    // buffer is too small.
    if (lpUsedDefaultChar) *lpUsedDefaultChar = usedDefault ? TRUE : FALSE;
    if (mb.size() > 0x7FFFFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const int needed = static_cast<int>(mb.size());
    if (cbMultiByte == 0) return needed;
    if (needed > cbMultiByte) {
        // This is a partial copy, so a double-byte character can be cut in half at the end of the
        // buffer.
        std::memcpy(lpMultiByteStr, mb.data(), static_cast<size_t>(cbMultiByte));
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(lpMultiByteStr, mb.data(), mb.size());
    return needed;
}
}
