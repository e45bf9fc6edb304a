// Tests of the debug traces: the wide trace's 260-character cut and Windows
// %s, the ANSI trace of any length, null formats, and the trace level.
#include <string>

#include <gtest/gtest.h>

#include "machine/testing.h"
#include "trace.h"

namespace {

class TraceTest : public vmk::testing::MachineTest {};

TEST_F(TraceTest, WideTraceFormatsAndCutsAt260) {
    vmk::testing::DebugCapture capture;
    // In the wide format, %s takes a wide string, and %#lx prints 42 as 0x2a.
    EXPECT_TRUE(UniTraceW(u"OEMUNI:  %s=%d, %#lx\r\n", u"Width", 4960, 0x2aUL));
    std::u16string longText(300, u'x');
    EXPECT_TRUE(UniTraceW(u"%s", longText.c_str()));
    std::u16string exact(260, u'y');
    EXPECT_TRUE(UniTraceW(u"%s", exact.c_str()));
    // Each call is captured as one entry, whether or not its text ends in a line break.
    ASSERT_EQ(capture.Lines().size(), 3u);
    EXPECT_EQ(capture.Lines()[0], "OEMUNI:  Width=4960, 0x2a\r\n");
    EXPECT_EQ(capture.Lines()[1], std::string(260, 'x'));
    EXPECT_EQ(capture.Lines()[2], std::string(260, 'y'));
}

TEST_F(TraceTest, AnsiTraceGrowsUntilTheTextFits) {
    vmk::testing::DebugCapture capture;
    std::string longText(5000, 'a');
    EXPECT_TRUE(UniTraceA("<%s|%d>", longText.c_str(), 7));
    std::string edge(1022, 'b'); // with the two brackets exactly the first buffer's text room
    EXPECT_TRUE(UniTraceA("<%s>", edge.c_str()));
    ASSERT_EQ(capture.Lines().size(), 2u);
    // The 5000-character argument comes out whole, and the %d after it is still formatted.
    EXPECT_EQ(capture.Lines()[0], "<" + longText + "|7>");
    EXPECT_EQ(capture.Lines()[1], "<" + edge + ">");
}

TEST_F(TraceTest, NullFormatWritesNothing) {
    vmk::testing::DebugCapture capture;
    // A null format returns FALSE for both the wide and the ANSI trace.
    EXPECT_FALSE(UniTraceW(nullptr));
    EXPECT_FALSE(UniTraceA(nullptr));
    EXPECT_TRUE(capture.Lines().empty());
}

TEST_F(TraceTest, LevelIsVerboseSoEveryTraceIsWritten) {
    EXPECT_EQ(DebugLevel, DBG_VERBOSE);
    vmk::testing::DebugCapture capture;
    VERBOSE(u"OEMUNI:  verbose\r\n");
    WARNING(u"OEMUNI:  warning\r\n");
    // Only the failing assertion writes a line: the ERROR prefix, the expression text and the
    // module name in parentheses.
    OEM_ASSERT("intrface", 1 == 2);
    OEM_ASSERT("intrface", 1 == 1);
    // Three entries: the verbose and warning traces both pass the verbose level, and the true
    // assertion adds nothing.
    ASSERT_EQ(capture.Lines().size(), 3u);
    EXPECT_EQ(capture.Lines()[0], "OEMUNI:  verbose\r\n");
    EXPECT_EQ(capture.Lines()[1], "OEMUNI:  warning\r\n");
    EXPECT_EQ(capture.Lines()[2], "ERROR OEMUNI:  Assertion failed: 1 == 2 (intrface)\r\n");
}

} // namespace
