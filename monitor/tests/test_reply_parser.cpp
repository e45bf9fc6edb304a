// The parser of the printer's reply records and the checks that judge a reply.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "quil_usb.h"

namespace {

// Owned copy of one parsed record, so a result outlives the next parse on the same reused
// CQuilUsb.
struct Entry {
    int code;
    std::string name;
    std::string value;
};

// Feeds the text to ParseResponse and copies the first m_cEntries slots out; when length is left
// at npos the whole string is passed, otherwise only that many bytes.
std::vector<Entry> Parse(CQuilUsb& ch, const std::string& text, size_t length = std::string::npos) {
    ch.ParseResponse(text.data(), static_cast<DWORD>(length == std::string::npos ? text.size() : length));
    std::vector<Entry> out;
    for (int i = 0; i < ch.m_cEntries; i++)
        out.push_back({ch.m_Entries[i].sCode, ch.m_Entries[i].szName, ch.m_Entries[i].szValue});
    return out;
}

// One table row: the expected records are compared field by field, in order.
struct ParseCase {
    const char* label;
    std::string text;
    std::vector<Entry> expected;
};

// In the wrap case 70000 minus 65536 leaves 4464; an over-long digit run saturates first, so
// cutting it to 16 bits gives -1 rather than a wrapped value.
TEST(ReplyParser, Table) {
    const std::string longName(40, 'N'), longValue(50, 'V');
    const ParseCase cases[] = {
        {"code only", "1001,,;", {{1001, "", ""}}},
        {"empty code counts as 1", ",Ready,;", {{1, "Ready", ""}}},
        {"commas after the second belong to the value",
         "300,TonerRemain,50,60;",
         {{300, "TonerRemain", "50,60"}}},
        {"cut after the name", "200,SleepMode,15", {{200, "SleepMode", ""}}},
        {"cut after the code", "1,2", {{1, "", ""}}},
        {"no comma: whole text is the value", "OK;", {{0, "", "OK"}}},
        {"two records", "1001,Status,;2006,Toner,low;", {{1001, "Status", ""}, {2006, "Toner", "low"}}},
        {"one comma then end", "200,SleepMode;", {{200, "", "SleepMode"}}},
        {"code text without digits", "abc,x,y;", {{0, "x", "y"}}},
        {"leading blank and sign", " -12,x,;", {{-12, "x", ""}}},
        {"code wraps to 16 bits", "70000,x,;", {{4464, "x", ""}}},
        {"long digit run saturates before the cut", "99999999999999,x,;", {{-1, "x", ""}}},
        {"name and value cut to their fields",
         "5," + longName + "," + longValue + ";",
         {{5, std::string(15, 'N'), std::string(31, 'V')}}},
        {"empty text", "", {}},
        {"text ends at NUL",
         std::string("1,a,b;\0"
                     "2,c,d;",
                     13),
         {{1, "a", "b"}}},
        {"empty records", ";;", {{0, "", ""}, {0, "", ""}}},
        {"trailing text without comma is dropped", "1,a,b;xyz", {{1, "a", "b"}}},
    };
    // A single parser serves every row, so each parse must fully replace the previous row's
    // records.
    CQuilUsb ch;
    for (const ParseCase& c : cases) {
        // Tags any failure below with the row's label.
        SCOPED_TRACE(c.label);
        auto got = Parse(ch, c.text);
        // ASSERT ends the row before got is indexed past the expected list.
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].code, c.expected[i].code) << i;
            EXPECT_EQ(got[i].name, c.expected[i].name) << i;
            EXPECT_EQ(got[i].value, c.expected[i].value) << i;
        }
    }
}

// Codes run 100 to 130; the 31st record is dropped, so slot 29 holds 100 + 29 = 129.
TEST(ReplyParser, KeepsTheFirstThirtyRecordsAndClearsTheRest) {
    CQuilUsb ch;
    std::string text;
    for (int i = 0; i < 31; i++) text += std::to_string(100 + i) + ",n,v;";
    auto got = Parse(ch, text);
    ASSERT_EQ(got.size(), 30u);
    EXPECT_EQ(got[29].code, 129);

    // A shorter reply leaves nothing of the longer one behind.
    Parse(ch, "7,a,b;");
    ASSERT_EQ(ch.m_cEntries, 1);
    // Slot 1 held code 101 from the long reply and must now read as zero and empty.
    EXPECT_EQ(ch.m_Entries[1].sCode, 0);
    EXPECT_STREQ(ch.m_Entries[1].szName, "");
}

TEST(ReplyParser, LengthBoundsTheScan) {
    CQuilUsb ch;
    // Six bytes cover exactly "1,a,b;", so the second record is never reached.
    auto got = Parse(ch, "1,a,b;2,c,d;", 6);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, 1);
    // A zero length yields no records even though the text is not empty.
    EXPECT_TRUE(Parse(ch, "1,a,b;", 0).empty());
}

// Printer replies are outside input: whatever bytes come, the entries stay
// within their fields and the count within 30.
TEST(ReplyParser, AnyBytesStayInBounds) {
    // The fixed seed makes every round the same on each run.
    std::mt19937 rng(731);
    const std::string alphabet = ",,,;;;0123456789-+ Ab=\x01\xff";
    CQuilUsb ch;
    for (int round = 0; round < 2000; round++) {
        std::string text(rng() % 600, '\0');
        // About seven bytes in eight come from the alphabet of separators, digits and signs; the
        // rest are arbitrary byte values.
        for (char& c : text) c = rng() % 8 ? alphabet[rng() % alphabet.size()] : static_cast<char>(rng());
        ch.ParseResponse(text.data(), static_cast<DWORD>(text.size()));
        ASSERT_GE(ch.m_cEntries, 0);
        ASSERT_LE(ch.m_cEntries, MAX_REPLY_ENTRIES);
        // Walks every slot, used or not, so stale or overrun slots are caught too.
        for (const StatusReplyEntry& e : ch.m_Entries) {
            // A length below the field size proves a NUL lies inside the field.
            ASSERT_LT(strnlen(e.szName, sizeof(e.szName)), sizeof(e.szName));
            ASSERT_LT(strnlen(e.szValue, sizeof(e.szValue)), sizeof(e.szValue));
        }
    }
}

// Each fatal code sits beside neighbours that must not count as fatal, and 20 and 21 are not
// fatal.
TEST(ReplyChecks, FatalCodesAndSettingAcknowledgement) {
    for (int code : {3030, 3039, 3050, 3064, 3071, 3074, 3171, 3172, 4000})
        EXPECT_TRUE(IsFatalReplyCode(code)) << code;
    for (int code : {3029, 3031, 3038, 3065, 3070, 3075, 3170, 3173, 3999, 4001, 20, 21})
        EXPECT_FALSE(IsFatalReplyCode(code)) << code;

    // result is what CheckResponse must return; flagAfter is the expected m_bDeviceFound
    // afterwards.
    const struct {
        const char* reply;
        BYTE kind;
        bool result;
        bool flagAfter;
    } cases[] = {
        {"20,SleepMode,OK;", CHECK_SETTING_RECORD, true, true},
        {"21,SleepMode,OK;", CHECK_SETTING_RECORD, true, true},
        {"1001,Status,;21,x,;", CHECK_SETTING_RECORD, true, true},
        {"22,SleepMode,;", CHECK_SETTING_RECORD, false, true},
        {"20,SleepMode,OK;", 1, false, true},                   // only setting records are judged
        {"20,a,;3045,b,;", CHECK_SETTING_RECORD, false, false}, // a fatal code ends the device
        {"", CHECK_SETTING_RECORD, false, false},               // no records
    };
    for (const auto& c : cases) {
        // A fresh object per row, because a fatal reply clears m_bDeviceFound.
        CQuilUsb ch;
        // Set first so that a clear by CheckResponse shows up.
        ch.m_bDeviceFound = 1;
        ch.ParseResponse(c.reply, static_cast<DWORD>(strlen(c.reply)));
        // A 20 or 21 record anywhere in the reply passes, as in the row whose second record is 21;
        // 22 fails.
        EXPECT_EQ(ch.CheckResponse(c.kind) != 0, c.result) << c.reply;
        EXPECT_EQ(ch.m_bDeviceFound != 0, c.flagAfter) << c.reply;
    }
}

// The first 8 characters are "usb\vid_", characters 8 to 11 must be lowercase hex digits, and the
// rest from 12 on is fixed.
TEST(ReplyChecks, HardwareIdPrefixCarriesTheBuildsVendor) {
    std::string prefix = UsbHardwareIdPrefix;
    EXPECT_EQ(prefix.rfind("usb\\vid_", 0), 0u);
    EXPECT_EQ(prefix.substr(12), "&pid_0032&rev_0001&mi_01");
    for (char c : prefix.substr(8, 4))
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << prefix;
}

} // namespace
