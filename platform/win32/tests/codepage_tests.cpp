// Code-page conversions: the mappings and the Windows size protocol.
#include "machine/machine.h"
#include "machine/testing.h"
#include "win32/convert.h"
#include "win32/windows.h"

namespace {

using vmk::testing::MachineTest;
using CodePageTest = MachineTest;

// One row of kMaps: the wide text and the exact bytes it must encode to under cp, checked in both
// directions.
struct MapCase {
    const char* name;
    UINT cp;
    std::u16string wide;
    std::string bytes;
};

const MapCase kMaps[] = {
    {"ASCII through ACP", CP_ACP, u"Abc 1", "Abc 1"},
    {"Chinese in ACP 936", CP_ACP, u"\u4E2D\u6587", "\xD6\xD0\xCE\xC4"},
    {"euro sign in 936", 936, u"\u20AC", "\x80"},
    {"OEM is 936 too", CP_OEMCP, u"\u4E2D", "\xD6\xD0"},
    {"UTF-8", CP_UTF8, u"\u4E2D\u00E9", "\xE4\xB8\xAD\xC3\xA9"},
    {"UTF-8 outside the BMP", CP_UTF8, u"\U0001F600", "\xF0\x9F\x98\x80"},
    {"UTF-8 pair before a fullwidth sign", CP_UTF8, u"\U0001F600\uFF01", "\xF0\x9F\x98\x80\xEF\xBC\x81"},
    {"1252", 1252, u"\u00E9\u20AC", "\xE9\x80"},
    {"437", 437, u"\u00E9\u2502", "\x82\xB3"},
    {"US-ASCII 20127", 20127, u"Az~", "Az~"},
    {"GB18030", 54936, u"\u4E2D\u20AC", "\xD6\xD0\xA2\xE3"},
};

TEST_F(CodePageTest, MapsBothWays) {
    for (const auto& c : kMaps) {
        SCOPED_TRACE(c.name);
        // A failed call returns 0, so the guard turns failure into an empty string that cannot
        // match the expected one.
        char mb[32] = {};
        const int n = WideCharToMultiByte(c.cp, 0, c.wide.data(), static_cast<int>(c.wide.size()), mb,
                                          sizeof(mb), nullptr, nullptr);
        EXPECT_EQ(std::string(mb, n > 0 ? n : 0), c.bytes);
        WCHAR w[32] = {};
        const int m = MultiByteToWideChar(c.cp, 0, c.bytes.data(), static_cast<int>(c.bytes.size()), w, 32);
        EXPECT_EQ(std::u16string(w, m > 0 ? m : 0), c.wide);
    }
}

// The two high bytes make one character, so with -1 the input gives three characters plus the
// null: 4.
TEST_F(CodePageTest, SizeProtocol) {
    // -1 counts the terminator; size 0 asks for the size.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0,
                                  "\xD6\xD0"
                                  "ab",
                                  -1, nullptr, 0),
              4);
    // An explicit length covers only the four bytes and adds no terminator, so the same input
    // gives 3.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0,
                                  "\xD6\xD0"
                                  "ab",
                                  4, nullptr, 0),
              3);
    // Two bytes for the first character, one each for a and b, and one for the terminator: 5.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u4E2Dab", -1, nullptr, 0, nullptr, nullptr), 5);
    WCHAR w[8];
    // A buffer of 4 exactly fits abc and its terminator, and the result counts the terminator.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, w, 4), 4);
    EXPECT_EQ(std::u16string(w), u"abc");
    // Too small: 0 and ERROR_INSUFFICIENT_BUFFER.
    SetLastError(0);
    // One unit short of the 4 needed makes the call fail with 0 rather than return part of the
    // text.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, w, 3), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    char mb[4];
    SetLastError(0);
    // Two double-byte characters plus the terminator need 5 bytes, and 4 is too few.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u4E2D\u6587", -1, mb, 4, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // Bad arguments.
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nullptr, -1, w, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(MultiByteToWideChar(12345, 0, "a", -1, w, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    BOOL used = FALSE;
    // CP_UTF8 refuses a used-default flag pointer, even for plain ASCII input.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", -1, mb, 4, nullptr, &used), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(CodePageTest, InvalidInputIsReplaced) {
    struct Case {
        const char* name;
        UINT cp;
        std::string bytes;
        std::u16string want;
    } cases[] = {
        {"cut GBK lead byte", CP_ACP, "a\xD6", u"a\uFFFD"},
        {"GBK lead with bad trail", CP_ACP, "\xD6\x20z", u"\uFFFD z"},
        {"stray UTF-8 continuation", CP_UTF8,
         "a\x80"
         "b",
         u"a\uFFFDb"},
        {"overlong UTF-8", CP_UTF8, "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"UTF-8 surrogate", CP_UTF8, "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WCHAR w[16];
        // Each invalid byte or cut sequence becomes U+FFFD while valid bytes around it survive:
        // the overlong pair gives two replacements and the three-byte surrogate gives three, one
        // per byte.
        const int n = MultiByteToWideChar(c.cp, 0, c.bytes.data(), static_cast<int>(c.bytes.size()), w, 16);
        EXPECT_EQ(std::u16string(w, n > 0 ? n : 0), c.want);
    }
    // Asked to, invalid input fails instead.
    WCHAR w[8];
    // MB_ERR_INVALID_CHARS turns the same kind of input into a failure with
    // ERROR_NO_UNICODE_TRANSLATION.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xFF", 1, w, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    // Characters 936 lacks become the default character, reported.
    char mb[16];
    BOOL used = FALSE;
    // The count 4 is a, the two halves of the surrogate pair, and b; the pair has no form in 936,
    // so it becomes one ? and used is set.
    int n = WideCharToMultiByte(CP_ACP, 0, u"a\U0001F600b", 4, mb, sizeof(mb), nullptr, &used);
    EXPECT_EQ(std::string(mb, n), "a?b");
    EXPECT_TRUE(used);
    // A default character supplied by the caller replaces the unmapped character instead of ?.
    n = WideCharToMultiByte(CP_ACP, 0, u"\u0E01", 1, mb, sizeof(mb), "#", &used);
    EXPECT_EQ(std::string(mb, n), "#");
    // A lone surrogate in UTF-8 output is U+FFFD.
    const char16_t lone[] = {0xD800, u'x'};
    // A high surrogate with no low half is encoded as the three-byte U+FFFD, and the x after it is
    // kept.
    n = WideCharToMultiByte(CP_UTF8, 0, lone, 2, mb, sizeof(mb), nullptr, nullptr);
    EXPECT_EQ(std::string(mb, n), "\xEF\xBF\xBDx");
}

TEST_F(CodePageTest, LeadBytesAreThoseOfCodePage936Only) {
    struct Case {
        UINT codePage;
        BYTE b;
        BOOL lead;
    } const cases[] = {{936, 0x80, FALSE}, {936, 0x81, TRUE},      {936, 0xD9, TRUE},   {936, 0xFE, TRUE},
                       {936, 0xFF, FALSE}, {936, 'A', FALSE},      {936, 0x00, FALSE},  {1252, 0xD9, FALSE},
                       {437, 0xD9, FALSE}, {CP_UTF8, 0xE6, FALSE}, {54936, 0xD9, FALSE}};
    // Only 936 reports lead bytes, from 0x81 to 0xFE; 1252, 437, UTF-8 and 54936 report none for
    // the same byte.
    for (const auto& c : cases)
        EXPECT_EQ(IsDBCSLeadByteEx(c.codePage, c.b), c.lead) << c.codePage << " " << +c.b;
    // IsDBCSLeadByte and CP_ACP follow the ANSI code page, which is 936 at this point.
    EXPECT_TRUE(IsDBCSLeadByte(0xD9));
    EXPECT_TRUE(IsDBCSLeadByteEx(CP_ACP, 0xD9));
    // Switching the ANSI page to 1252 changes only the calls based on ACP; asking for 936 by
    // number still finds a lead byte.
    vmk::win32::SetAnsiCodePage(1252);
    EXPECT_FALSE(IsDBCSLeadByte(0xD9));
    EXPECT_TRUE(IsDBCSLeadByteEx(936, 0xD9));
}

TEST_F(CodePageTest, AnsiTextLowersItsLettersAndKeepsDoubleByteCharactersWhole) {
    struct Case {
        const char *text, *lower;
    } const cases[] = {
        {"C:\\\xD9\x59\xC1\xCF", "c:\\\xD9\x59\xC1\xCF"}, // C:\資料, never c:\賧料
        {"D:\\Logs", "d:\\logs"},
        {"X\xC8\xD5Y\xD6\xBE", "x\xC8\xD5y\xD6\xBE"}, // mixed ASCII: X日Y志
        {"AB\xD9", "ab\xD9"},                         // a lead byte without its trail byte
        {"\xA3\xC1", "\xA3\xC1"},                     // a full-width capital stays
    };
    // LowerAnsi steps over each double-byte pair whole, so a trail byte in the capital-letter
    // range is not lowered, and a lone lead byte at the end stays as it is.
    for (const auto& c : cases) EXPECT_EQ(vmk::win32::LowerAnsi(c.text), c.lower) << c.text;
    // Trail bytes are compared without folding, so two pairs whose trail bytes would match after
    // ASCII folding still compare unequal.
    EXPECT_LT(vmk::win32::CompareAnsiNoCase("\xD9\x59", "\xD9\x79"), 0);
    EXPECT_EQ(vmk::win32::CompareAnsiNoCase("C:\\\xD9\x59", "c:\\\xD9\x59"), 0);
    vmk::win32::SetAnsiCodePage(1252);
    // Under 1252 the first byte is an ordinary character, so the byte after it is lowered.
    EXPECT_EQ(vmk::win32::LowerAnsi("\xD9\x59"), "\xD9y"); // no lead bytes in a single-byte page
}

TEST_F(CodePageTest, AnsiCodePageIsSettableAndReset) {
    // The ANSI and OEM pages both start as 936.
    EXPECT_EQ(GetACP(), 936u);
    EXPECT_EQ(GetOEMCP(), 936u);
    vmk::win32::SetAnsiCodePage(1252);
    EXPECT_EQ(GetACP(), 1252u);
    EXPECT_EQ(vmk::win32::AnsiToWide("\xE9"), u"\u00E9");
    // ResetProcessState brings back 936, and the conversions after it use that page again.
    vmk::machine::ResetProcessState();
    EXPECT_EQ(GetACP(), 936u);
    EXPECT_EQ(vmk::win32::WideToAnsi(u"\u4E2D"), "\xD6\xD0");
    EXPECT_EQ(vmk::win32::ToUtf8(vmk::win32::FromUtf8("\xE4\xB8\xAD")), "\xE4\xB8\xAD");
}

} // namespace
