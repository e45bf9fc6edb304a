// String helpers and the Windows printf rules (wide %s, %S, 'l' as 32 bits,
// truncation protocols).
#include <functional>

#include "machine/testing.h"
#include "win32/windows.h"

namespace {

using StringsTest = vmk::testing::MachineTest;

// One row of the wide-format table: a label for SCOPED_TRACE, a call that formats into a buffer
// and count given by the loop, and the exact UTF-16 text expected back.
struct WideCase {
    const char* name;
    // Taking the buffer and its size as arguments lets the loop below hand one 64-element buffer
    // to every row. The lambdas capture wide and narrow by reference, and those stay alive because
    // the table is used only inside this test.
    std::function<int(WCHAR*, size_t)> format;
    std::u16string want;
};

TEST_F(StringsTest, WideFormatFollowsWindowsRules) {
    const WCHAR* wide = u"w\u4E2D";
    // The narrow text ends in a two-byte ANSI sequence that the %S and %hs rows expect to come out
    // as the single wide character that wide also holds.
    const char* narrow = "n\xD6\xD0"; // ANSI (GBK) bytes
    // Some expected values are derived. %hd cuts 70000 to 16 bits, 70000 - 65536 = 4464. %hhu cuts
    // 300 to 8 bits, 300 - 256 = 44. %5.1f meets the exact tie 2.25 and expects the even 2.2,
    // padded to five characters.
    const WideCase cases[] = {
        {"%s is wide", [&](WCHAR* b, size_t n) { return _snwprintf(b, n, u"[%s]", wide); }, u"[w\u4E2D]"},
        {"%ls is wide", [&](WCHAR* b, size_t n) { return _snwprintf(b, n, u"[%ls]", wide); }, u"[w\u4E2D]"},
        {"%S is narrow ANSI", [&](WCHAR* b, size_t n) { return _snwprintf(b, n, u"[%S]", narrow); },
         u"[n\u4E2D]"},
        {"%hs is narrow ANSI", [&](WCHAR* b, size_t n) { return _snwprintf(b, n, u"[%hs]", narrow); },
         u"[n\u4E2D]"},
        {"%c is a WCHAR", [&](WCHAR* b, size_t n) { return _snwprintf(b, n, u"%c%c", u'\u4E2D', u'x'); },
         u"\u4E2Dx"},
        {"%d and %u", [&](WCHAR* b, size_t n) { return _snwprintf(b, n, u"%d %u", -5, 4000000000u); },
         u"-5 4000000000"},
        {"%#lx on a DWORD", [&](WCHAR* b, size_t n) { return _snwprintf(b, n, u"%#lx", DWORD{0xBEEF}); },
         u"0xbeef"},
        {"%ld is 32 bits",
         [&](WCHAR* b, size_t n) { return _snwprintf(b, n, u"%ld|%ld", LONG{-1}, LONG{7}); }, u"-1|7"},
        {"%I64d and %lld",
         [&](WCHAR* b, size_t n) { return _snwprintf(b, n, u"%I64d %lld", int64_t{-5000000000}, 3LL); },
         u"-5000000000 3"},
        {"%08X, %-4d|", [&](WCHAR* b, size_t n) { return _snwprintf(b, n, u"%08X %-4d|", 0xABCu, 7); },
         u"00000ABC 7   |"},
        {"width and precision on strings",
         [&](WCHAR* b, size_t n) {
             // Precision cuts before width pads. "%5.2s" keeps "ab" and right-aligns it in five.
             // "%-3s" left-aligns "x" in three. "%.*s" takes the precision 1 from the argument
             // list and keeps "y".
             return _snwprintf(b, n, u"[%5.2s][%-3s][%.*s]", u"abcd", u"x", 1, u"yz");
         },
         u"[   ab][x  ][y]"},
        {"%hd and %hhu", [&](WCHAR* b, size_t n) { return _snwprintf(b, n, u"%hd %hhu", 70000, 300); },
         u"4464 44"},
        {"%5.1f", [&](WCHAR* b, size_t n) { return _snwprintf(b, n, u"%5.1f", 2.25); }, u"  2.2"},
        {"%% and null string",
         [&](WCHAR* b, size_t n) {
             // A null wide string under %s prints "(null)" instead of failing, and "%%" emits one
             // percent sign, so the expected length is 11.
             return _snwprintf(b, n, u"100%% %s", static_cast<const WCHAR*>(nullptr));
         },
         u"100% (null)"},
        {"%n writes nothing",
         [&](WCHAR* b, size_t n) {
             // count starts at 77 so the row can tell whether %n stored anything. Returning -2
             // after a change makes the length check in the loop fail instead of passing silently.
             int count = 77;
             const int r = _snwprintf(b, n, u"ab%ncd", &count);
             return count == 77 ? r : -2;
         },
         u"abcd"},
    };
    // For every row the return value must equal the expected length in WCHARs, not bytes. The
    // buffer must also hold exactly the expected text, which proves it was terminated, because
    // std::u16string(buf) reads up to the first zero.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WCHAR buf[64];
        const int n = c.format(buf, 64);
        EXPECT_EQ(n, static_cast<int>(c.want.size()));
        EXPECT_EQ(std::u16string(buf), c.want);
    }
}

// In a narrow format the roles flip: %S, %ls and %C take wide arguments and convert them to ANSI.
// The wide character therefore becomes two bytes, and the returned 8 counts bytes: "a|" is 2, the
// character is 2, and "|b|c" is 4.
TEST_F(StringsTest, NarrowFormatTakesWideWithCapitalS) {
    char buf[32];
    EXPECT_EQ(_snprintf(buf, sizeof(buf), "%s|%S|%ls|%C", "a", u"\u4E2D", u"b", u'c'), 8);
    EXPECT_STREQ(buf, "a|\xD6\xD0|b|c");
    // Here too 'l' keeps 32 bits: %lu prints the DWORD 4000000000 unsigned, and %I64X prints the
    // 64-bit 0x1F as "1F", giving 10 + 1 + 2 = 13 characters.
    EXPECT_EQ(sprintf_s(buf, sizeof(buf), "%lu-%I64X", DWORD{4000000000u}, uint64_t{0x1F}), 13);
    EXPECT_STREQ(buf, "4000000000-1F");
}

// The three families differ on a short buffer. _snwprintf may leave the text unterminated or
// return -1. StringCchPrintf always terminates and reports the cut. sprintf_s leaves an empty
// string.
TEST_F(StringsTest, TruncationProtocols) {
    // _vsnwprintf: no terminator when the output fills the buffer, -1 when cut.
    WCHAR w[6];
    // Filling with '#' shows which elements the formatter touched. A fifth element still '#'
    // proves that nothing was written past the count of 4.
    std::fill(std::begin(w), std::end(w), u'#');
    // Output of exactly the count: four characters are written with no terminator, and the length
    // 4 is returned.
    EXPECT_EQ(_snwprintf(w, 4, u"%s", u"abcd"), 4);
    EXPECT_EQ(std::u16string(w, 5), u"abcd#");
    // Six characters into four: the first four are written, again unterminated, and -1 takes the
    // place of the length.
    EXPECT_EQ(_snwprintf(w, 4, u"%s", u"abcdef"), -1);
    EXPECT_EQ(std::u16string(w, 5), u"abcd#");
    // With room to spare the text is terminated, and the next check relies on that by reading w as
    // a zero-ended string.
    EXPECT_EQ(_snwprintf(w, 6, u"%d", 12), 2);
    EXPECT_EQ(std::u16string(w), u"12");
    // No buffer and no room: the length the output needs; no buffer with room: -1.
    EXPECT_EQ(_snwprintf(nullptr, 0, u"%d", 12345), 5);
    EXPECT_EQ(_snprintf(nullptr, 0, "%s-%d", "ab", 12), 5);
    // A null buffer with a nonzero count is refused with -1 instead of being measured.
    EXPECT_EQ(_snprintf(nullptr, 1, "%d", 1), -1);
    // StringCchPrintf: cut, terminated, reported.
    EXPECT_EQ(StringCchPrintfW(w, 4, u"%s-%d", u"ab", 12), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(w), u"ab-");
    EXPECT_EQ(StringCchPrintfW(w, 6, u"%s-%d", u"ab", 12), S_OK);
    EXPECT_EQ(std::u16string(w), u"ab-12");
    // A zero count is an invalid parameter, not a cut, because there is no room even for the
    // terminator.
    EXPECT_EQ(StringCchPrintfW(w, 0, u"x"), STRSAFE_E_INVALID_PARAMETER);
    // vsprintf_s: all or an empty string.
    char a[4];
    // "abcd" needs 5 bytes in a 4-byte buffer. Instead of a partial string, -1 is returned and
    // a[0] is set to zero.
    EXPECT_EQ(sprintf_s(a, sizeof(a), "%s", "abcd"), -1);
    EXPECT_STREQ(a, "");
}

// lstrcpyn copies at most count minus one characters, always terminates and returns the
// destination. The StringCch functions make the same cut but report it with a status.
TEST_F(StringsTest, CopyCatAndLength) {
    WCHAR w[5];
    EXPECT_EQ(lstrcpynW(w, u"abcdef", 5), w);
    EXPECT_EQ(std::u16string(w), u"abcd");
    EXPECT_EQ(lstrcpynW(w, u"ab", 5), w);
    EXPECT_EQ(std::u16string(w), u"ab");
    char a[4];
    // a gets "xyz" and its terminator, which fills all four bytes and is relied on by the
    // StringCchCatA check below.
    lstrcpynA(a, "xyz!", 4);
    EXPECT_STREQ(a, "xyz");
    EXPECT_EQ(StringCchCopyW(w, 5, u"abcdef"), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(w), u"abcd");
    EXPECT_EQ(StringCchCopyW(w, 5, u"ab"), S_OK);
    // w holds "ab" after the copy above, so only "cd" of "cdef" fits before the terminator of a
    // 5-element buffer. The partial result "abcd" is kept alongside the failure status.
    EXPECT_EQ(StringCchCatW(w, 5, u"cdef"), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(w), u"abcd");
    // a is already full with "xyz", but appending empty text needs no more room, so the call still
    // succeeds.
    EXPECT_EQ(StringCchCatA(a, 4, ""), S_OK);
    size_t len = 99;
    // The count bounds the search including the terminator. "abc" needs 4, so a count of 4 gives
    // length 3, while a count of 3 finds no terminator in range and fails.
    EXPECT_EQ(StringCchLengthW(u"abc", 4, &len), S_OK);
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(StringCchLengthW(u"abc", 3, &len), STRSAFE_E_INVALID_PARAMETER);
    // A null string measures 0, and one character beyond ASCII counts as a single WCHAR, so the
    // second string is 2.
    EXPECT_EQ(lstrlenW(nullptr), 0);
    EXPECT_EQ(lstrlenW(u"\u4E2Da"), 2);
}

TEST_F(StringsTest, Comparisons) {
    EXPECT_EQ(lstrcmpiW(u"Windows", u"WINDOWS"), 0);
    // lstrcmpiW folds case beyond ASCII too: the accented letters match across upper and lower
    // case.
    EXPECT_EQ(lstrcmpiW(u"\u00C9t\u00E9", u"\u00E9T\u00C9"), 0);
    EXPECT_LT(lstrcmpiW(u"abc", u"ABD"), 0);
    EXPECT_GT(lstrcmpW(u"b", u"a"), 0);
    EXPECT_LT(lstrcmpW(u"ab", u"abc"), 0);
    EXPECT_EQ(lstrcmpiA("VMK731L", "vmk731l"), 0);
}

// _stricmp and _strnicmp fold ASCII letters only: a code-page-936 character
// whose trail byte is a capital (資 D9 59) is not the one with the small letter
// there (賧 D9 79).
TEST_F(StringsTest, CaseInsensitiveAnsiComparesKeepDoubleByteCharactersWhole) {
    // sign holds the expected result reduced to -1, 0 or 1, because only the sign of a comparison
    // is fixed.
    struct Case {
        const char *a, *b;
        size_t n; // 0: _stricmp
        int sign;
    } const cases[] = {
        {"VMK731L Printer", "vmk731l printer", 0, 0},
        {"C:\\\xD9\x59\xC1\xCF", "c:\\\xD9\x59\xC1\xCF", 0, 0},  // C:\資料 and c:\資料
        {"C:\\\xD9\x59\xC1\xCF", "C:\\\xD9\x79\xC1\xCF", 0, -1}, // 資料 before 賧料
        {"\xD9\x79", "\xD9\x59", 0, 1},
        {"\xD9\x59", "\xD9\x79", 1, 0}, // the lead bytes only
        {"\xD9\x59x", "\xD9\x79x", 2, -1},
        {"http://A", "HTTP://b", 7, 0},
        {"abc", "ABD", 0, -1},
        {"ab", "abc", 0, -1},
    };
    // sign maps any result to -1, 0 or 1: for v = 5 it gives 1 - 0 = 1, and for v = -3 it gives 0
    // - 1 = -1.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const auto& c : cases) {
        // With a count of 1 only the lead bytes are compared, so that row is equal. With a count
        // of 2 the unfolded trail bytes decide, and 0x59 below 0x79 gives -1.
        const int got = c.n ? _strnicmp(c.a, c.b, c.n) : _stricmp(c.a, c.b);
        EXPECT_EQ(sign(got), c.sign) << c.a << " / " << c.b << " / " << c.n;
    }
    // A null first argument against an empty string compares equal rather than failing.
    EXPECT_EQ(_stricmp(nullptr, ""), 0);
}

} // namespace
