// What the host tools' --help says of --printer: the two printers, the USB
// one the default, as the tools' READMEs write them.
#include <gtest/gtest.h>

#include "common/conventions.h"

namespace {

TEST(Conventions, ThePrinterChoicesNameBothPrintersTheUsbOneFirst) {
    EXPECT_EQ(vmk::cli::PrinterChoices(), "\"VMK731L Printer\" (default) or \"VMK731LN Printer\"");
}

} // namespace
