// Tests of the GUID text form: StringFromGUID2 and the parses, and GUID
// comparison.
#include <string>

#include <gtest/gtest.h>

#include "com/objbase.h"

namespace {

// {D67EBBF1-78BF-11D1-9480-00A0C90640B8}
constexpr GUID kGuid = {0xD67EBBF1, 0x78BF, 0x11D1, {0x94, 0x80, 0x00, 0xA0, 0xC9, 0x06, 0x40, 0xB8}};

TEST(Guid, TextFormIsBracedUpperCase) {
    WCHAR sz[GUID_STRING_CCH];
    EXPECT_EQ(StringFromGUID2(kGuid, sz, GUID_STRING_CCH), 39);
    EXPECT_EQ(std::u16string(sz), u"{D67EBBF1-78BF-11D1-9480-00A0C90640B8}");
    EXPECT_EQ(StringFromGUID2(IID_IUnknown, sz, GUID_STRING_CCH), 39);
    EXPECT_EQ(std::u16string(sz), u"{00000000-0000-0000-C000-000000000046}");

    // The '#' shows whether anything was written into a buffer one character too short.
    WCHAR small[GUID_STRING_CCH] = {u'#', 0};
    EXPECT_EQ(StringFromGUID2(kGuid, small, GUID_STRING_CCH - 1), 0);
    EXPECT_EQ(small[0], u'#');
    EXPECT_EQ(StringFromGUID2(kGuid, nullptr, GUID_STRING_CCH), 0);
}

TEST(Guid, ParseRoundTripsAndRejectsMalformedText) {
    GUID g{};
    EXPECT_EQ(CLSIDFromString(u"{D67EBBF1-78BF-11D1-9480-00A0C90640B8}", &g), NOERROR);
    EXPECT_TRUE(IsEqualGUID(g, kGuid));
    // Lower-case digits parse to the same GUID.
    EXPECT_EQ(IIDFromString(u"{d67ebbf1-78bf-11d1-9480-00a0c90640b8}", &g), S_OK);
    EXPECT_TRUE(g == kGuid);

    // Empty, unbraced, unclosed, trailing text, '+' in place of a dash, the non-hex 'G', and a
    // dash moved past the last group.
    const char16_t* malformed[] = {
        u"",
        u"D67EBBF1-78BF-11D1-9480-00A0C90640B8",
        u"{D67EBBF1-78BF-11D1-9480-00A0C90640B8",
        u"{D67EBBF1-78BF-11D1-9480-00A0C90640B8}x",
        u"{D67EBBF1-78BF-11D1-9480+00A0C90640B8}",
        u"{D67EBBF1-78BF-11D1-9480-00A0C90640BG}",
        u"{D67EBBF1-78BF-11D1-948000A0C90640B8-}",
    };
    for (const char16_t* text : malformed) {
        // Starting each case from kGuid makes the zeroing on failure visible.
        GUID bad = kGuid;
        EXPECT_EQ(CLSIDFromString(text, &bad), CO_E_CLASSSTRING);
        EXPECT_TRUE(IsEqualGUID(bad, GUID{}));
        // The IID parse rejects the same texts, but with its own error code.
        EXPECT_EQ(IIDFromString(text, &bad), E_INVALIDARG);
    }
    // A null text counts as malformed; only a null output pointer gives E_INVALIDARG.
    EXPECT_EQ(CLSIDFromString(nullptr, &g), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromString(u"{D67EBBF1-78BF-11D1-9480-00A0C90640B8}", nullptr), E_INVALIDARG);
}

TEST(Guid, EqualityComparesAllSixteenBytes) {
    GUID other = kGuid;
    EXPECT_TRUE(IsEqualIID(other, kGuid));
    // Flipping a bit in the last byte shows that the comparison reaches byte 16.
    other.Data4[7] ^= 1;
    EXPECT_FALSE(IsEqualIID(other, kGuid));
    // These two differ only in Data1, 0 against 1.
    EXPECT_FALSE(IsEqualGUID(IID_IUnknown, IID_IClassFactory));
}

} // namespace
