// The address tool's channel routines: the search on every press (USB, else
// the TCP probe), the queries and the set record over USB and over TCP
// against the printer peer, raw bytes passing whole, tries and time-outs.
#include "common/testing/service_fixture.h"

#include <string>
#include <vector>

#include "channel_record.h"

using vmk::cmdpeer::Latency;

namespace {

class AddressChannel : public service_test::ServiceToolTest {
protected:
    void SetUp() override {
        ServiceToolTest::SetUp();
        InitChannelRecord(&record_);
    }
    void TearDown() override {
        CloseChannelRecord(&record_);
        ServiceToolTest::TearDown();
    }
    int Send(const std::string& bytes) {
        return SendToPrinter(&record_, reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<int>(bytes.size()));
    }
    std::string Receive(int size) {
        std::vector<BYTE> buf(static_cast<size_t>(size), 0);
        const int n = ReceiveFromPrinter(&record_, buf.data(), size);
        return std::string(reinterpret_cast<const char*>(buf.data()), static_cast<size_t>(n));
    }
    static std::string SetRecord() {
        return "SetIP=" + std::string("\x7f\x00\x00\x3b\xff\xff\x3f\x00\x7f\x00\x00\x01", 12) + ";";
    }
    ChannelRecord record_;
};

TEST_F(AddressChannel, UsbQueriesAndTheSetRecord) {
    UseUsb();
    const size_t handles = vmk::win32::OpenHandleCount();
    ASSERT_TRUE(FindPrinter(&record_));
    EXPECT_EQ(record_.bUsb, 1);
    EXPECT_EQ(record_.bConnected, 1);
    vmk::cmdpeer::NetSettings net;
    net.ip = {127, 0, 0, 9};
    Peer().SetNet(net);
    ASSERT_TRUE(Send("CheckIP?"));
    EXPECT_EQ(Receive(20), std::string("\x7f\x00\x00\x09\xff\xff\xff\x00\xc0\xa8\x01\x01", 12));
    ASSERT_TRUE(Send("CheckMAC?"));
    EXPECT_EQ(Receive(30), "CurMAC=00-1B-2C-3D-4E-5F;");
    // The 19 bytes pass whole, their ';' and '?' bytes included; nothing is read.
    ASSERT_TRUE(Send(SetRecord()));
    EXPECT_EQ(Peer().Requests().back(), SetRecord());
    EXPECT_EQ(Peer().Net().gateway, (std::array<uint8_t, 4>{127, 0, 0, 1}));
    // Each write and read opened and closed its pipe and its event.
    EXPECT_EQ(vmk::win32::OpenHandleCount(), handles);

    // A reply that is not there: the read waits its 100 ms and gives nothing.
    Peer().SetSilent("CheckIP?");
    ASSERT_TRUE(Send("CheckIP?"));
    const uint64_t t0 = Now();
    EXPECT_EQ(Receive(20), "");
    EXPECT_EQ(Now() - t0, 100u);

    // A write that needs its third try still went out.
    Peer().FailNextWrites(2);
    EXPECT_TRUE(Send("CheckMAC?"));
    Peer().FailNextWrites(3);
    EXPECT_FALSE(Send("CheckMAC?"));
    EXPECT_EQ(vmk::win32::OpenHandleCount(), handles);
}

TEST_F(AddressChannel, TcpSearchAndRequestsEachOnAConnection) {
    UseTcp(""); // empty: the factory address
    ASSERT_TRUE(FindPrinter(&record_));
    EXPECT_EQ(record_.bUsb, 0);
    // The probe's connection is over before the first request.
    EXPECT_EQ(vmk::net::OpenSocketCount(), 0);
    EXPECT_EQ(vmk::net::StartupCount(), 0);
    EXPECT_EQ(WinIni("Connect"), "1");
    ASSERT_TRUE(Send("CheckIP?"));
    EXPECT_EQ(Receive(20).size(), 12u);
    // A second read of the same request finds no connection.
    EXPECT_EQ(Receive(20), "");
    ASSERT_TRUE(Send(SetRecord()));
    EXPECT_EQ(Receive(20).size(), 12u); // read and dropped by the dialog
    const auto connections = Connections(3);
    ASSERT_EQ(connections.size(), 3u);
    EXPECT_EQ(connections[0], "NET.CloseSocket?");
    EXPECT_EQ(connections[1], "NET.CheckIP?");
    EXPECT_EQ(connections[2].size(), 23u);
    EXPECT_EQ(connections[2], "NET." + SetRecord());
    EXPECT_EQ(netPeer_.Net().ip, (std::array<uint8_t, 4>{127, 0, 0, 59}));
}

TEST_F(AddressChannel, TcpFailuresEndInNothingReceived) {
    UseTcp("127.0.0.1");
    ASSERT_TRUE(FindPrinter(&record_));
    const struct {
        const char* label;
        bool silent;
        int drops;
        uint64_t ms;
    } cases[] = {
        {"silent: the 5 s time-out", true, 0, 5000},
        {"dropped: the connection's end", false, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        netPeer_.SetSilent("CheckMAC?", c.silent);
        netPeer_.DropNextConnections(c.drops);
        ASSERT_TRUE(Send("CheckMAC?"));
        const uint64_t t0 = Now();
        EXPECT_EQ(Receive(30), "");
        EXPECT_EQ(Now() - t0, c.ms);
    }
    // The printer gone: the write fails and so does every read of the press.
    tcp_->Stop();
    EXPECT_FALSE(Send("CheckIP?"));
    EXPECT_EQ(record_.bConnected, 0);
    EXPECT_EQ(WinIni("Connect"), "0");
    EXPECT_EQ(Receive(20), "");
}

TEST_F(AddressChannel, NoPrinterAnywhere) {
    // No USB printer, no route to the factory address: not connected.
    EXPECT_FALSE(FindPrinter(&record_));
    EXPECT_EQ(WinIni("Connect"), "0");
    EXPECT_FALSE(Send("CheckIP?"));
    EXPECT_EQ(Receive(20), "");
    // A USB printer listed but not plugged in is not found either.
    auto printer = vmk::setupapi::MakePrinterDevice("vmk731l", vmk::setupapi::BuildVendorId());
    printer.present = false;
    ASSERT_TRUE(vmk::setupapi::AddDevice(printer));
    InitChannelRecord(&record_);
    EXPECT_FALSE(FindUsbPrinter(&record_));
}

} // namespace
