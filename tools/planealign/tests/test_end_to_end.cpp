// The built PlaneAlign as a technician runs it: a fresh machine, vmk-printer
// on USB holding its offsets, the sheet driven with vmk-ui; each step applied
// moves the value that the printer holds.
#include "common/testing/program_run.h"

#include "setupapi/devices.h"

namespace {

using service_test::Child;
using service_test::ReadFile;
using service_test::WaitFor;

constexpr const char* kProgram = "PlaneAlign";
constexpr const char* kCaption = "VMK731L Printer精度校准程序";

class PlaneAlignEndToEnd : public service_test::ProgramTest {};

TEST_F(PlaneAlignEndToEnd, ShowsConnectedAndEachStepMovesThePrintersOffset) {
    InitMachine(VMK_MACHINE_TOOL);
    Child printer(VMK_PRINTER_TOOL,
                  {"--machine", root_.string(), "--log", (root_ / "commands.log").string(), "--offset",
                   "RedScanOffSet=-7,C16KRedFeedOffSet=12"},
                  Env(), root_ / "printer.out");
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(vmk::setupapi::SocketPath("vmk731l")); }, 10000))
        << ReadFile(root_ / "printer.out");

    Child tool(VMK_PLANEALIGN_PROGRAM, {}, Env(), root_ / "planealign.out");
    ASSERT_TRUE(Ui(kProgram, {"--timeout", "20000", "wait"})) << ReadFile(root_ / "planealign.out");
    service_test::ShownControls page;
    ASSERT_TRUE(WaitFor(
        [&] {
            page = Show(kProgram, kCaption);
            return !page[1014]["text"].empty();
        },
        20000));
    EXPECT_EQ(page[1014]["text"], "已连接");
    EXPECT_EQ(page[1004]["text"], "+0.0");

    // A4 left read as -7: "+0.2" makes it -5. 16K top read as +12: "+0.0" sends it back as it is.
    ASSERT_TRUE(Ui(kProgram, {"select", kCaption, "1004", "+0.2"}));
    ASSERT_TRUE(Ui(kProgram, {"click", kCaption, "1021"}));
    ASSERT_TRUE(Ui(kProgram, {"click", kCaption, "1008"}));
    const auto printed = [&] {
        return ReadFile(root_ / "printer.out")
                   .find("offsets RedFeedOffSet=0 RedScanOffSet=-5 B5RedFeedOffSet=0 B5RedScanOffSet=0 "
                         "C16KRedFeedOffSet=12 C16KRedScanOffSet=0") != std::string::npos;
    };
    EXPECT_TRUE(WaitFor(printed, 10000)) << ReadFile(root_ / "printer.out");
    EXPECT_TRUE(WaitFor(
        [&] { return ReadFile(root_ / "commands.log").find("C16KRedFeedOffSet=+12;") != std::string::npos; },
        10000));
    EXPECT_EQ(ReadFile(root_ / "commands.log"), "monitor?\nRedScanOffSet=-05;\nC16KRedFeedOffSet=+12;\n");
    EXPECT_EQ(Show(kProgram, kCaption)[1004]["text"], "+0.0");

    ASSERT_TRUE(Ui(kProgram, {"click", kCaption, "cancel"}));
    EXPECT_EQ(tool.WaitExit(10000), 0) << ReadFile(root_ / "planealign.out");
    printer.Stop();
}

} // namespace
