// Text conversions of the window manager (UTF-8 inside, UTF-16 and ANSI outside).
#include "ui/text.h"

#include <algorithm>
#include <vector>

#include "win32/convert.h"
#include "win32/windows.h"

namespace vmk::ui {

std::string Utf16ToUtf8(std::u16string_view s) {
    return vmk::win32::ToUtf8(s);
}

// The lead byte's high bits give the sequence length. Each invalid sequence yields one U+FFFD and
// moves on by a single byte. Lone continuation bytes and bytes 0xF8 and above keep length 1 and
// also give U+FFFD. Four bytes produce at most two units, so s.size() is enough to reserve.
std::u16string Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        uint32_t c = 0xFFFD;
        size_t len = 1;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4;
        }
        if (len > 1) {
            bool ok = i + len <= s.size();
            // 0x7F >> len keeps the payload bits of the lead byte: 0x1F for 2, 0x0F for 3, 0x07
            // for 4.
            uint32_t v = b & (0x7F >> len);
            for (size_t k = 1; ok && k < len; ++k) {
                const auto t = static_cast<unsigned char>(s[i + k]);
                if ((t & 0xC0) != 0x80) ok = false;
                v = (v << 6) | (t & 0x3F);
            }
            // Minimum value for each length, which rejects overlong forms. C0 80 decodes to 0,
            // below 0x80, so it gives U+FFFD, and the 80 then gives another U+FFFD on its own.
            static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
            if (ok && v >= kMin[len] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
                c = v;
            } else {
                len = 1; // resynchronise on the next byte
            }
        }
        i += len;
        // Values above the BMP become a surrogate pair. U+1F600 leaves 0xF600, giving 0xD800+0x3D
        // = 0xD83D and 0xDC00+0x200 = 0xDE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

static std::u16string AnsiToWideText(std::string_view s) {
    if (s.empty()) return {};
    // The first call only measures the output. A failed measurement returns an empty string.
    const int n = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    if (n <= 0) return {};
    std::u16string w(static_cast<size_t>(n), u'\0');
    MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

static std::string WideToAnsiText(std::u16string_view w) {
    if (w.empty()) return {};
    const int n =
        WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string a(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), a.data(), n, nullptr, nullptr);
    return a;
}

std::string AnsiToUtf8(std::string_view s) {
    return Utf16ToUtf8(AnsiToWideText(s));
}
std::string Utf8ToAnsi(std::string_view s) {
    return WideToAnsiText(Utf8ToUtf16(s));
}

std::string FromW(LPCWSTR s) {
    if (!s) return {};
    return Utf16ToUtf8(std::u16string_view(s));
}

std::string FromA(LPCSTR s) {
    if (!s) return {};
    return AnsiToUtf8(std::string_view(s));
}

// The return value excludes the terminator. With "a" followed by a surrogate pair and cch 3, n
// starts at 2, ends on a high surrogate and drops to 1, so only "a" is copied.
int CopyOutW(std::string_view utf8, LPWSTR buf, int cch) {
    if (!buf || cch <= 0) return 0;
    std::u16string w = Utf8ToUtf16(utf8);
    size_t n = std::min(w.size(), static_cast<size_t>(cch - 1));
    // Never leave half of a surrogate pair at the cut.
    if (n > 0 && n < w.size() && w[n - 1] >= 0xD800 && w[n - 1] <= 0xDBFF) --n;
    std::copy_n(w.data(), n, buf);
    buf[n] = 0;
    return static_cast<int>(n);
}

// If the whole conversion fits with its terminator, it is copied at once. Otherwise code points
// are converted one by one. With cch 4 and characters of two bytes each, the first fits, the
// second would reach 4 > 3, and 2 bytes are returned.
int CopyOutA(std::string_view utf8, LPSTR buf, int cch) {
    if (!buf || cch <= 0) return 0;
    const std::string all = Utf8ToAnsi(utf8);
    if (all.size() < static_cast<size_t>(cch)) {
        std::copy(all.begin(), all.end(), buf);
        buf[all.size()] = 0;
        return static_cast<int>(all.size());
    }
    // Too long: add whole characters while they fit, so that a double-byte
    // character is never split.
    const std::u16string w = Utf8ToUtf16(utf8);
    std::string out;
    for (size_t i = 0; i < w.size();) {
        // An unpaired high surrogate at the end is converted alone.
        const size_t len = (w[i] >= 0xD800 && w[i] <= 0xDBFF && i + 1 < w.size()) ? 2 : 1;
        const std::string piece = WideToAnsiText(std::u16string_view(w.data() + i, len));
        if (out.size() + piece.size() > static_cast<size_t>(cch - 1)) break;
        out += piece;
        i += len;
    }
    std::copy(out.begin(), out.end(), buf);
    buf[out.size()] = 0;
    return static_cast<int>(out.size());
}

// "&&" becomes one '&', and any other '&', a trailing one included, is dropped: "&File" gives
// "File", "A&&B" gives "A&B".
std::string StripAccelerators(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&') {
            if (i + 1 < s.size() && s[i + 1] == '&') {
                out += '&';
                ++i;
            }
            continue;
        }
        out += s[i];
    }
    return out;
}

} // namespace vmk::ui
