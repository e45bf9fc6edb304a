// The sources' UTF-8 texts in the ANSI code page (936) for the A calls, as the
// setup program and the service tools show them.
#include <string>

#include <gtest/gtest.h>

#include "machine/testing.h"
#include "shared/ansi_text.h"

namespace {

using AnsiTextTest = vmk::testing::MachineTest;

TEST_F(AnsiTextTest, TextsAreInCodePage936) {
    struct Case {
        const char *utf8, *ansi; // the ansi bytes from code page 936's table
    } const cases[] = {
        {"从:", "\xB4\xD3:"},
        {"到:", "\xB5\xBD:"},
        {"C:\\PrintLog\\日志", "C:\\PrintLog\\\xC8\xD5\xD6\xBE"},
        {"VMK731L Printer", "VMK731L Printer"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(AnsiText(c.utf8), c.ansi) << c.utf8;
}

} // namespace
