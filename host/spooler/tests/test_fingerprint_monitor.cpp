// The language monitor's fingerprint commands: GetPrinterData value names of
// the suite's printers forwarded to the printer peer on USB and on TCP with
// "NET.", their parameters from the data file, the result codes back, the
// name list into msgData, and a busy or silent reader.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cmdpeer/command_peer.h"
#include "cmdpeer/net_server.h"
#include "machine/machine.h"
#include "machine/testing.h"
#include "net/network.h"
#include "setupapi/devices.h"
#include "spool/spool_admin.h"
#include "spool/winspool.h"
#include "spooler/fingerprint_monitor.h"
#include "win32/convert.h"
#include "win32/windows.h"

namespace {

// The USB build's data file; the monitor reads a command's parameters from its [FINGER] section
// and writes the name list to [DRVMSG] msgData.
constexpr const char16_t* kUsbDataFile = u"C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731L_SMD.DAT";
constexpr const char16_t* kNetDataFile = u"C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731LN_SMD.DAT";
// Put into the result buffer before each call, so a Send that returns it shows that
// GetPrinterDataW wrote nothing there.
constexpr DWORD kNothing = 0xDEAD;

class FingerprintMonitorTest : public vmk::testing::MachineTest {
protected:
    // Adds a USB printer, a network printer and a printer of another driver on the same USB001
    // port, so the monitor can be shown to answer only its own driver; the language monitor is
    // installed last, once the peer is listening.
    void SetUp() override {
        MachineTest::SetUp();
        std::filesystem::create_directories(MachinePath("C:\\Program Files (x86)\\ZEKA\\VMK731L"));
        ASSERT_TRUE(vmk::spool::AddPrinter({"VMK731L Printer", "VMK731L Printer", "USB001"}));
        ASSERT_TRUE(vmk::spool::AddPrinter({"VMK731LN Printer", "VMK731LN Printer", "192.168.1.250"}));
        ASSERT_TRUE(vmk::spool::AddPrinter({"Other", "Other Driver", "USB001"}));
        ASSERT_TRUE(vmk::setupapi::AddDevice(vmk::setupapi::MakePrinterDevice("vmk731l", 0x2B17)));
        printer_ = std::make_unique<vmk::cmdpeer::InProcessPrinter>("vmk731l");
        std::string error;
        ASSERT_TRUE(printer_->Start(&error)) << error;
        vmk::spooler::InstallLanguageMonitor();
    }
    // Stops the peer before the machine is torn down, the reverse of SetUp.
    void TearDown() override {
        if (printer_) printer_->Stop();
        printer_.reset();
        MachineTest::TearDown();
    }
    // One command as the fingerprint page sends it; kNothing when the call
    // leaves the buffer alone.
    static DWORD Send(const char16_t* printer, const std::u16string& command) {
        // Mutable copies, because OpenPrinterW and GetPrinterDataW take non-const wide strings.
        std::u16string name = printer, value = command;
        HANDLE h = nullptr;
        EXPECT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
        DWORD result = kNothing, needed = 0;
        // The command is passed as the value name. The call's own return code is ignored: only the
        // four bytes of result are checked.
        GetPrinterDataW(h, value.data(), nullptr, reinterpret_cast<LPBYTE>(&result), sizeof result, &needed);
        ClosePrinter(h);
        return result;
    }
    static void SetData(const char16_t* file, const char16_t* section, const char16_t* key,
                        const char16_t* value) {
        ASSERT_TRUE(WritePrivateProfileStringW(section, key, value, file));
    }
    static std::u16string Data(const char16_t* file, const char16_t* section, const char16_t* key) {
        WCHAR buf[3000];
        GetPrivateProfileStringW(section, key, u"<none>", buf, 3000, file);
        return buf;
    }
    // Made once the test's machine is there: its socket lies in the machine.
    std::unique_ptr<vmk::cmdpeer::InProcessPrinter> printer_;
};

TEST_F(FingerprintMonitorTest, EveryCommandReachesThePrinterAndItsCodeComesBack) {
    auto& peer = printer_->Peer();
    peer.SetEnrolledFingers({"Ann"});
    SetData(kUsbDataFile, u"FINGER", u"RegisterFinger", u"张三");
    // Traced: with Ann already enrolled, the first RegisterFinger of 张三 answers 6177 and the
    // second 6025. FingerName? then writes the count, a comma, and the names joined by '-' and
    // ended by ';', so "2,Ann-张三;".
    EXPECT_EQ(Send(u"VMK731L Printer", u"RegisterFinger"), 6177u);
    EXPECT_EQ(Send(u"VMK731L Printer", u"RegisterFinger"), 6025u) << "already there";
    EXPECT_EQ(Send(u"VMK731L Printer", u"FingerName?"), 6007u);
    EXPECT_EQ(Data(kUsbDataFile, u"DRVMSG", u"msgData"), u"2,Ann-张三;");
    peer.PlaceFinger(vmk::win32::Utf8ToAnsi("张三"));
    EXPECT_EQ(Send(u"VMK731L Printer", u"IdentifyFinger?"), 6176u);
    SetData(kUsbDataFile, u"FINGER", u"DeleteSingleFinger", u"Ann");
    EXPECT_EQ(Send(u"VMK731L Printer", u"DeleteSingleFinger"), 6178u);
    EXPECT_EQ(Send(u"VMK731L Printer", u"DeleteSingleFinger"), 6022u);
    EXPECT_EQ(Send(u"VMK731L Printer", u"StartFinger=On;"), 20u);
    EXPECT_TRUE(peer.FingerSwitchOn());
    EXPECT_EQ(Send(u"VMK731L Printer", u"DeleteAllFinger?"), 6179u);
    EXPECT_EQ(Send(u"VMK731L Printer", u"FingerName?"), 6007u);
    EXPECT_EQ(Data(kUsbDataFile, u"DRVMSG", u"msgData"), u"0,;");
    // The names travel in the host's code page, as the data file holds them.
    const std::string zhang = vmk::win32::Utf8ToAnsi("张三");
    // Each Send reaches the peer as one request, and a command that takes a parameter carries it
    // as "=name;".
    EXPECT_EQ(peer.Requests(),
              (std::vector<std::string>{"RegisterFinger=" + zhang + ";", "RegisterFinger=" + zhang + ";",
                                        "FingerName?", "IdentifyFinger?", "DeleteSingleFinger=Ann;",
                                        "DeleteSingleFinger=Ann;", "StartFinger=On;", "DeleteAllFinger?",
                                        "FingerName?"}));
}

TEST_F(FingerprintMonitorTest, ANameThatCouldSplitTheRecordIsNeverSent) {
    // The empty name, names holding ';', '-', ',', '=', '?' or '#', and a name of 21 characters
    // are each refused with 6001.
    for (const char16_t* name : {u"", u"Tom;StartFinger=Off", u"a-b", u"a,b", u"a=b", u"a?", u"a#",
                                 u"一二三四五六七八九十一二三四五六七八九十一"}) {
        SetData(kUsbDataFile, u"FINGER", u"RegisterFinger", name);
        EXPECT_EQ(Send(u"VMK731L Printer", u"RegisterFinger"), 6001u) << vmk::win32::ToUtf8(name);
        SetData(kUsbDataFile, u"FINGER", u"DeleteSingleFinger", name);
        EXPECT_EQ(Send(u"VMK731L Printer", u"DeleteSingleFinger"), 6001u) << vmk::win32::ToUtf8(name);
    }
    // A refused name never reaches the printer, not even in part.
    EXPECT_TRUE(printer_->Peer().Requests().empty());
}

TEST_F(FingerprintMonitorTest, ABusyReaderIsWaitedForAndASilentOneLeavesTheBufferAlone) {
    auto& peer = printer_->Peer();
    // A reader that answers late is still waited for, and its code comes back.
    peer.SetFingerLatency(vmk::cmdpeer::Latency::At(40));
    EXPECT_EQ(Send(u"VMK731L Printer", u"DeleteAllFinger?"), 6021u);
    // A reader that never answers leaves the buffer at kNothing, after at least kFingerAnswerMs on
    // the machine clock.
    peer.SetFingerLatency(vmk::cmdpeer::Latency::Never());
    const uint64_t t0 = vmk::machine::NowMs();
    EXPECT_EQ(Send(u"VMK731L Printer", u"IdentifyFinger?"), kNothing);
    EXPECT_GE(vmk::machine::NowMs() - t0, vmk::spooler::kFingerAnswerMs);
    // A failing reader's code is the answer; the list is left as it was.
    SetData(kUsbDataFile, u"DRVMSG", u"msgData", u"1,Tom;");
    peer.SetFingerLatency(vmk::cmdpeer::Latency::At(0));
    // The reader's fault code is returned as the answer.
    peer.SetFingerFault(6245);
    EXPECT_EQ(Send(u"VMK731L Printer", u"FingerName?"), 6245u);
    EXPECT_EQ(Data(kUsbDataFile, u"DRVMSG", u"msgData"), u"1,Tom;");
}

TEST_F(FingerprintMonitorTest, TheMonitorsStatusExchangeIsWaitedForAndNoOtherReplyIsTaken) {
    auto& peer = printer_->Peer();
    // PortInUse stands set here, yet the command still goes out, after at least kPortInUseWaitMs.
    SetData(kUsbDataFile, u"DRVMSG", u"PortInUse", u"1");
    const uint64_t t0 = vmk::machine::NowMs();
    EXPECT_EQ(Send(u"VMK731L Printer", u"DeleteAllFinger?"), 6021u);
    EXPECT_GE(vmk::machine::NowMs() - t0, vmk::spooler::kPortInUseWaitMs)
        << "a flag left set is not waited on forever";
    SetData(kUsbDataFile, u"DRVMSG", u"PortInUse", u"0");
    // A status reply still waiting in the pipe is someone else's.
    peer.OnCommandWrite("Status?");
    EXPECT_EQ(Send(u"VMK731L Printer", u"DeleteAllFinger?"), 6021u);
}

TEST_F(FingerprintMonitorTest, OtherNamesAndOtherDriversAreNotAnswered) {
    // Neither an unknown name, nor a NET. name sent to the USB printer, nor a printer of another
    // driver, nor an unprefixed name sent to the network printer is answered, and none of them
    // reaches the peer.
    EXPECT_EQ(Send(u"VMK731L Printer", u"Status?"), kNothing);
    EXPECT_EQ(Send(u"VMK731L Printer", u"NET.FingerName?"), kNothing);
    EXPECT_EQ(Send(u"Other", u"FingerName?"), kNothing);
    EXPECT_EQ(Send(u"VMK731LN Printer", u"FingerName?"), kNothing) << "the network build's names carry NET.";
    EXPECT_TRUE(printer_->Peer().Requests().empty());
}

TEST_F(FingerprintMonitorTest, TheNetworkPrinterTakesTheCommandsOnTcpWithNet) {
    vmk::cmdpeer::CommandPeer netPeer;
    vmk::cmdpeer::NetCommandServer server(netPeer);
    // Port 0 lets the server take a free port; the route then sends the network printer's address
    // and port 9100 to it.
    ASSERT_TRUE(server.Start(0x7f000001, 0));
    ASSERT_TRUE(vmk::net::AddRoute("192.168.1.250:9100", "127.0.0.1:" + std::to_string(server.Port())));
    SetData(kNetDataFile, u"FINGER", u"RegisterFinger", u"Tom");
    EXPECT_EQ(Send(u"VMK731LN Printer", u"NET.RegisterFinger"), 6177u);
    EXPECT_EQ(Send(u"VMK731LN Printer", u"NET.FingerName?"), 6007u);
    // The list lands in the network build's data file only.
    EXPECT_EQ(Data(kNetDataFile, u"DRVMSG", u"msgData"), u"1,Tom;");
    EXPECT_EQ(Data(kUsbDataFile, u"DRVMSG", u"msgData"), u"<none>");
    EXPECT_EQ(netPeer.EnrolledFingers(), std::vector<std::string>{"Tom"});
    server.Stop();
    // With no server left behind the route, the call leaves the buffer alone.
    EXPECT_EQ(Send(u"VMK731LN Printer", u"NET.FingerName?"), kNothing) << "nobody listening";
}

} // namespace
