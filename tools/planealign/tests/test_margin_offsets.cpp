// The registration tool's rows, its decoders of the "monitor?" reply and the
// steps of its "执行" buttons, with the records they send.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "margin_offsets.h"
#include "quil_usb.h"

namespace {

// Feeds a reply through ParseResponse, passing its length without the terminating NUL, so that the
// decoders below search that object; each call gets a fresh object.
std::unique_ptr<CQuilUsb> Parsed(const std::string& reply) {
    auto usb = std::make_unique<CQuilUsb>();
    usb->ParseResponse(reply.data(), static_cast<int>(reply.size()));
    return usb;
}

// Pins each row of MarginRows, in dialog order, to its label, combo and button IDs, the key of the
// record it sends and the key it looks for in the reply.
TEST(MarginRows, TheDialogsRows) {
    const struct {
        const char* label;
        int combo, button;
        const char* command;
        const char* reply;
    } rows[] = {
        {"A4 红色顶边距", 1019, 1003, "RedFeedOffSet", "redtopclip:"},
        {"A4 红色左边距", 1004, 1021, "RedScanOffSet", "redleftclip:"},
        {"B5 红色顶边距", 1020, 1006, "B5RedFeedOffSet", "B5redtopclip:"},
        {"B5 红色左边距", 1005, 1022, "B5RedScanOffSet", "B5redleftclip:"},
        {"C16K 红色顶边距", 1024, 1008, "C16KRedFeedOffSet", "C16Kredtopclip:"},
        {"C16K 红色左边距", 1007, 1025, "C16KRedScanOffSet", "C16Kredleftclip:"},
    };
    // Tracks which of the twelve state bytes are claimed. A row uses index s and s + 2, which the
    // settings page reads as coarse and fine, so no two rows may overlap.
    bool used[12] = {};
    for (int i = 0; i < MARGIN_ROW_COUNT; i++) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(MarginRows[i].pszLabel, rows[i].label);
        EXPECT_EQ(MarginRows[i].nComboId, rows[i].combo);
        EXPECT_EQ(MarginRows[i].nButtonId, rows[i].button);
        EXPECT_STREQ(MarginRows[i].pszCommandKey, rows[i].command);
        EXPECT_STREQ(MarginRows[i].pszReplyKey, rows[i].reply);
        // Each row has state bytes of its own.
        const int s = MarginRows[i].nStateIndex;
        ASSERT_TRUE(s >= 0 && s + 2 < 12);
        EXPECT_FALSE(used[s] || used[s + 2]);
        used[s] = used[s + 2] = true;
    }
    const char* steps[] = {"-0.2", "-0.1", "+0.0", "+0.1", "+0.2"};
    for (int i = 0; i < STEP_COUNT; i++) EXPECT_STREQ(MarginSteps[i], steps[i]);
}

// Coarse 0..14 and fine 0..4 reach -37 to +37, so every reply in that range must decode back to
// itself. For example, -7 arrives as "-07" and must give a pair that MarginOffset turns back into
// -7.
TEST(MarginDecoders, EveryValueComesBack) {
    for (int v = -37; v <= 37; v++) {
        SCOPED_TRACE(v);
        char reply[64];
        snprintf(reply, sizeof reply, "other:+01,redleftclip:%c%02d,x;", v < 0 ? '-' : '+', v < 0 ? -v : v);
        const auto usb = Parsed(reply);
        const BYTE coarse = GetClipCoarse(*usb, "redleftclip:");
        const BYTE fine = GetClipFine(*usb, "redleftclip:");
        EXPECT_LE(coarse, 14);
        EXPECT_LE(fine, 4);
        EXPECT_EQ(MarginOffset(coarse, fine), v);
    }
}

// The expected pairs fit value = 5 * (coarse - 7) + (fine - 2): -07 gives 6/0 and +36 gives 14/3.
// A missing key, the key inside a longer one, and a key without digits all decode to 7/2, which is
// zero.
TEST(MarginDecoders, SearchRules) {
    const struct {
        const char* label;
        const char* reply;
        const char* key;
        int coarse, fine;
    } cases[] = {
        {"-07", "redleftclip:-07,;", "redleftclip:", 6, 0},
        {"+36", "redleftclip:+36,;", "redleftclip:", 14, 3},
        {"magnitudes of 33 and more", "redleftclip:-33,redtopclip:+99,;", "redleftclip:", 0, 4},
        {"no item", "redtopclip:+05,;", "redleftclip:", 7, 2},
        {"another paper's key", "B5redleftclip:-05,;", "redleftclip:", 7, 2},
        {"a sign that is none is passed over", "redtopclip:*05,redtopclip:-10,;", "redtopclip:", 5, 2},
        // The fine decoder passes over a digit it does not know; the coarse one
        // takes the item as bytes.
        {"an unknown digit", "redtopclip:+0x,redtopclip:+12,;", "redtopclip:", 9, 4},
        {"the item closed by ';'", "redtopclip:+05,redleftclip:-03;", "redleftclip:", 6, 4},
        {"the item closed by ';', top row", "redleftclip:+05,redtopclip:+13;", "redtopclip:", 10, 0},
        {"the 16K left key", "C16Kredleftclip:+21,;", "C16Kredleftclip:", 11, 3},
        {"a key alone", "redtopclip:,;", "redtopclip:", 7, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto usb = Parsed(c.reply);
        EXPECT_EQ(GetClipCoarse(*usb, c.key), c.coarse);
        EXPECT_EQ(GetClipFine(*usb, c.key), c.fine);
    }
}

// Tries all 15 x 5 coarse/fine pairs with every step, so clamping and carries between coarse and
// fine are checked wherever they can happen.
TEST(MarginSteps, AStepMovesTheOffsetWithinItsLimits) {
    // Every state the decoders give, every step: old + (step - 2), held to -35..+35.
    for (int c = 0; c <= 14; c++) {
        for (int f = 0; f <= 4; f++) {
            for (int s = 0; s < STEP_COUNT; s++) {
                BYTE coarse = static_cast<BYTE>(c), fine = static_cast<BYTE>(f);
                const int old = MarginOffset(coarse, fine);
                int expect = old + s - STEP_ZERO;
                expect = expect > 35 ? 35 : expect < -35 ? -35 : expect;
                // Updates the pair in place and returns the new value, which must equal what the
                // pair now decodes to and stay inside the decoders' ranges.
                const int sent = ApplyMarginStep(&coarse, &fine, s);
                ASSERT_EQ(sent, expect) << c << "/" << f << " step " << s;
                ASSERT_EQ(MarginOffset(coarse, fine), sent);
                ASSERT_LE(coarse, 14);
                ASSERT_LE(fine, 4);
            }
        }
    }
    // Worked cases: 8/0 is +3, and step 0 takes 2 off to give +1, stored as 7/3. 14/3 is +36, and
    // even +0.0 brings it down to +35, stored as 14/2.
    const struct {
        const char* label;
        int coarse, fine, step;
        int newCoarse, newFine;
        const char* record;
    } cases[] = {
        {"-07 and +0.2", 6, 0, 4, 6, 2, "RedScanOffSet=-05;"},
        {"+35 and +0.2 stays", 14, 2, 4, 14, 2, "RedScanOffSet=+35;"},
        {"-34 and -0.2 stops at -35", 0, 3, 0, 0, 2, "RedScanOffSet=-35;"},
        {"+36 and +0.0 is held to +35", 14, 3, 2, 14, 2, "RedScanOffSet=+35;"},
        {"no reply and +0.1", 7, 2, 3, 7, 3, "RedScanOffSet=+01;"},
        {"+0.0 resends", 9, 1, 2, 9, 1, "RedScanOffSet=+09;"},
        {"down through a coarse step", 8, 0, 0, 7, 3, "RedScanOffSet=+01;"},
        {"up through a coarse step", 6, 4, 4, 7, 1, "RedScanOffSet=-01;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        BYTE coarse = static_cast<BYTE>(c.coarse), fine = static_cast<BYTE>(c.fine);
        const int v = ApplyMarginStep(&coarse, &fine, c.step);
        EXPECT_EQ(coarse, c.newCoarse);
        EXPECT_EQ(fine, c.newFine);
        char record[64];
        // The record is the key, '=', a sign, two digits and ';', so for RedScanOffSet it is 13 +
        // 1 + 1 + 2 + 1 = 18 characters, the count the call returns.
        EXPECT_EQ(FormatMarginOffsetCommand(record, sizeof record, "RedScanOffSet", v), 18);
        EXPECT_STREQ(record, c.record);
    }
    char record[64];
    // Zero is written with a plus sign.
    FormatMarginOffsetCommand(record, sizeof record, "C16KRedFeedOffSet", 0);
    EXPECT_STREQ(record, "C16KRedFeedOffSet=+00;");
}

} // namespace
