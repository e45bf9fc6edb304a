// The built NetAddr as a user runs it: a fresh machine whose network driver
// prints to a loopback address of its own, vmk-printer on TCP port 9100 of
// that address, the dialog driven with vmk-ui: it reads the printer's address
// and sets a new mask, which the printer then holds.
#include "common/testing/program_run.h"

#include <random>

#include "setupapi/devices.h"
#include "shared/winini_names.h"
#include "win32/windows.h"

namespace {

using service_test::Child;
using service_test::ReadFile;
using service_test::WaitFor;

constexpr const char* kProgram = "NetAddr";
constexpr const char* kCaption = "VMK731LN Printer参数设置(VMK731L)";

class NetAddrEndToEnd : public service_test::ProgramTest {};

TEST_F(NetAddrEndToEnd, ReadsTheAddressAndSetsANewMask) {
    InitMachine(VMK_MACHINE_TOOL);
    // An address of this test's own, so that parallel runs never meet on port 9100.
    std::random_device rd;
    std::uniform_int_distribution<int> octet(1, 254);
    const std::string address = "127." + std::to_string(octet(rd)) + "." + std::to_string(octet(rd)) + "." +
                                std::to_string(octet(rd));
    ASSERT_TRUE(WriteProfileStringA("DRVSTM_VMK731LN", STM_KEY_PRINTPORTINUSE, address.c_str()));
    // The USB printer unplugged: a listed, present one would be taken first.
    ASSERT_TRUE(vmk::setupapi::SetDevicePresent("vmk731l", false));

    Child printer(
        VMK_PRINTER_TOOL,
        {"--machine", root_.string(), "--tcp-port", "9100", "--tcp-address", address, "--ip", address}, Env(),
        root_ / "printer.out");
    ASSERT_TRUE(WaitFor(
        [&] {
            return ReadFile(root_ / "printer.out").find("listening on " + address + ":9100") !=
                   std::string::npos;
        },
        10000))
        << ReadFile(root_ / "printer.out");

    Child tool(VMK_NETADDR_PROGRAM, {}, Env(), root_ / "netaddr.out");
    ASSERT_TRUE(Ui(kProgram, {"--timeout", "20000", "wait"})) << ReadFile(root_ / "netaddr.out");
    ASSERT_TRUE(Ui(kProgram, {"click", kCaption, "1000"}));
    auto dlg = Show(kProgram, kCaption);
    EXPECT_EQ(dlg[1010]["text"], "已连接打印机设备，请设置网络参数");
    EXPECT_EQ(dlg[1012]["text"], "当前IP地址：" + address);
    EXPECT_EQ(dlg[1013]["text"], "当前子网掩码：255.255.255.0");
    EXPECT_EQ(dlg[1018]["text"], "MAC地址：00-1B-2C-3D-4E-5F");
    EXPECT_EQ(dlg[1016]["text"], address);
    EXPECT_EQ(dlg[1001]["enabled"], "1");

    ASSERT_TRUE(Ui(kProgram, {"type", kCaption, "1004", "255.255.0.0"}));
    ASSERT_TRUE(Ui(kProgram, {"click", kCaption, "1001"}));
    dlg = Show(kProgram, kCaption);
    EXPECT_EQ(dlg[1010]["text"], "网络参数设置成功");
    EXPECT_EQ(dlg[1013]["text"], "当前子网掩码：255.255.0.0");
    EXPECT_EQ(dlg[1001]["enabled"], "0");
    EXPECT_TRUE(WaitFor(
        [&] {
            return ReadFile(root_ / "printer.out")
                       .find("network ip " + address + " mask 255.255.0.0 gateway 192.168.1.1") !=
                   std::string::npos;
        },
        10000))
        << ReadFile(root_ / "printer.out");

    // A new search reads the new mask back.
    ASSERT_TRUE(Ui(kProgram, {"click", kCaption, "1000"}));
    EXPECT_EQ(Show(kProgram, kCaption)[1013]["text"], "当前子网掩码：255.255.0.0");
    // No box was needed: the driver's address is the printer's.
    EXPECT_EQ(ReadFile(root_ / "ui" / "msgbox.log"), "");

    ASSERT_TRUE(Ui(kProgram, {"click", kCaption, "关闭"}));
    EXPECT_EQ(tool.WaitExit(10000), 0) << ReadFile(root_ / "netaddr.out");
    printer.Stop();
}

} // namespace
