// The printer's side of the service tools: offsets and network settings read
// and set on USB, the set record's raw bytes, and the TCP side with "NET.",
// its knobs and the classifier of port 9100's connections.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cmdpeer/command_peer.h"
#include "cmdpeer/net_server.h"
#include "machine/machine.h"
#include "machine/testing.h"

using vmk::cmdpeer::CommandPeer;
using vmk::cmdpeer::NetSettings;
using vmk::cmdpeer::NetTraffic;

namespace {

std::string Ask(CommandPeer& peer, const std::string& request) {
    EXPECT_EQ(peer.OnCommandWrite(request), request.size());
    return peer.OnReplyRead(512).value_or("<nothing>");
}

std::string SetIp(std::string_view twelve) {
    return "SetIP=" + std::string(twelve) + ";";
}

TEST(ServicePeer, OffsetsAreReadAndSetByTheirKeys) {
    CommandPeer peer;
    const std::string zero = "redtopclip:+00,redleftclip:+00,B5redtopclip:+00,B5redleftclip:+00,"
                             "C16Kredtopclip:+00,C16Kredleftclip:+00;";
    EXPECT_EQ(Ask(peer, "monitor?"), zero);
    // The monitor's own "Monitor?" is another query.
    EXPECT_EQ(Ask(peer, "Monitor?"), "20,Ack,OK;");
    const struct {
        const char* record;
        const char* key;
        int value; // after the record
    } cases[] = {
        {"RedScanOffSet=-07;", "RedScanOffSet", -7},
        {"RedFeedOffSet=+35;", "RedFeedOffSet", 35},
        {"B5RedFeedOffSet=-35;", "B5RedFeedOffSet", -35},
        {"B5RedScanOffSet=+00;", "B5RedScanOffSet", 0},
        {"C16KRedFeedOffSet=+09;", "C16KRedFeedOffSet", 9},
        {"C16KRedScanOffSet=-10;", "C16KRedScanOffSet", -10},
        {"RedScanOffSet=7;", "RedScanOffSet", -7},    // not sign and two digits: unchanged
        {"RedScanOffSet=+123;", "RedScanOffSet", -7}, // nor three
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        // Each setting is answered with where the offsets stand.
        const std::string reply = Ask(peer, c.record);
        EXPECT_EQ(peer.Offset(c.key), c.value);
        EXPECT_EQ(reply, Ask(peer, "monitor?"));
    }
    EXPECT_EQ(Ask(peer, "monitor?"), "redtopclip:+35,redleftclip:-07,B5redtopclip:-35,B5redleftclip:+00,"
                                     "C16Kredtopclip:+09,C16Kredleftclip:-10;");
    EXPECT_FALSE(peer.SetOffset("RedScanOffSet", 100));
    EXPECT_FALSE(peer.SetOffset("BlueScanOffSet", 1));
    EXPECT_EQ(peer.Offset("BlueScanOffSet"), std::nullopt);
}

TEST(ServicePeer, AddressIsReadAndSetWithRawBytes) {
    CommandPeer peer;
    NetSettings net;
    net.ip = {192, 168, 0, 63}; // '?' as a byte
    net.mask = {255, 255, 255, 0};
    net.gateway = {192, 168, 0, 59}; // ';' as a byte
    net.mac = "00-1B-2C-3D-4E-5F";
    peer.SetNet(net);
    EXPECT_EQ(Ask(peer, "CheckIP?"), std::string("\xc0\xa8\x00\x3f\xff\xff\xff\x00\xc0\xa8\x00\x3b", 12));
    EXPECT_EQ(Ask(peer, "CheckMAC?"), "CurMAC=00-1B-2C-3D-4E-5F;");

    // The set record's raw bytes may hold ';', '?' and zeros, and may come in pieces.
    const std::string record = SetIp(std::string("\x0a\x00\x3b\x3f\xff\x00\x00\x00\x0a\x00\x3b\x01", 12));
    ASSERT_EQ(record.size(), 19u);
    peer.SetWriteLimit(7);
    size_t sent = 0;
    while (sent < record.size()) sent += peer.OnCommandWrite(record.substr(sent));
    peer.SetWriteLimit(0);
    EXPECT_EQ(peer.Requests().back(), record);
    const NetSettings now = peer.Net();
    EXPECT_EQ(now.ip, (std::array<uint8_t, 4>{10, 0, 59, 63}));
    EXPECT_EQ(now.mask, (std::array<uint8_t, 4>{255, 0, 0, 0}));
    EXPECT_EQ(now.gateway, (std::array<uint8_t, 4>{10, 0, 59, 1}));
    // On USB nothing reads its answer, so there is none to read later.
    EXPECT_EQ(peer.PendingReplies(), 0);
    // A set record without its ';' changes nothing and is not answered.
    EXPECT_EQ(Ask(peer, "SetIP=" + std::string(12, '\x01') + "x"), "<nothing>");
    EXPECT_EQ(peer.Net(), now);
}

TEST(ServicePeer, ClassifiesTheConnectionsOfPort9100) {
    const struct {
        std::string first;
        NetTraffic kind;
    } cases[] = {
        {"NET.monitor?", NetTraffic::kCommand},
        {"NET.CloseSocket?", NetTraffic::kCommand},
        {"NET.CheckIP?", NetTraffic::kCommand},
        {"NET.RedScanOffSet=-05;", NetTraffic::kCommand},
        {"NET.SetIP=" + std::string(12, ';') + ";", NetTraffic::kCommand},
        {"NET.Sides=OneSided;NET.Origin.Top=+50;", NetTraffic::kJob},
        {"NET.RasterObject.Compression=JBIG;", NetTraffic::kJob},
        {"Sides=OneSided;", NetTraffic::kJob},
        {"", NetTraffic::kNeedMore},
        {"NE", NetTraffic::kNeedMore},
        {"NET.moni", NetTraffic::kNeedMore},
        {"NET.SetIP=\x01\x02", NetTraffic::kNeedMore},
        {"NET." + std::string(80, 'x'), NetTraffic::kJob},
        {"\x1b%-12345X", NetTraffic::kJob},
    };
    for (const auto& c : cases) EXPECT_EQ(vmk::cmdpeer::ClassifyNetBytes(c.first), c.kind) << c.first;
}

// A client of the peer's TCP side on the system's sockets.
class NetPeerTest : public vmk::testing::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        ASSERT_TRUE(server_.Start(0x7f000001, 0));
    }
    int Connect() {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(server_.Port());
        sa.sin_addr.s_addr = htonl(0x7f000001);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        return fd;
    }
    // Sends bytes and reads until the peer ends the connection, wantBytes came
    // or a text reply ended with ';' (nothing for 300 ms of real time ends it
    // too); the connection is closed.
    std::string Exchange(const std::string& bytes, size_t wantBytes) {
        const int fd = Connect();
        EXPECT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
        std::string got;
        while (got.size() < wantBytes && (wantBytes == 12 || got.empty() || got.back() != ';')) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 300) <= 0) break;
            char buf[512];
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        close(fd);
        return got;
    }
    std::vector<std::string> Connections(size_t count) {
        for (int i = 0; i < 400 && peer_.NetConnections().size() < count; i++) usleep(5000);
        return peer_.NetConnections();
    }
    CommandPeer peer_;
    vmk::cmdpeer::NetCommandServer server_{peer_};
};

TEST_F(NetPeerTest, AnswersTheNetNamesOnePerConnection) {
    const std::string monitor = Exchange("NET.monitor?", 200);
    EXPECT_EQ(monitor.substr(0, 15), "redtopclip:+00,");
    EXPECT_EQ(Exchange("NET.RedScanOffSet=-05;", 200).substr(15, 15), "redleftclip:-05");
    EXPECT_EQ(peer_.Offset("RedScanOffSet"), -5);
    // Without "NET." the printer on TCP knows nothing.
    EXPECT_EQ(Exchange("monitor?", 200), "");
    // The probe gets no answer; the set record gets the new address.
    EXPECT_EQ(Exchange("NET.CloseSocket?", 1), "");
    const std::string set =
        "NET.SetIP=" + std::string("\x7f\x00\x00\x3b\xff\xff\x00\x00\x7f\x00\x00\x01", 12) + ";";
    EXPECT_EQ(Exchange(set, 12), set.substr(10, 12));
    EXPECT_EQ(peer_.Net().ip, (std::array<uint8_t, 4>{127, 0, 0, 59}));
    EXPECT_EQ(Connections(5), (std::vector<std::string>{"NET.monitor?", "NET.RedScanOffSet=-05;", "monitor?",
                                                        "NET.CloseSocket?", set}));
    EXPECT_EQ(peer_.Requests(),
              (std::vector<std::string>{"monitor?", "RedScanOffSet=-05;", "CloseSocket?", set.substr(4)}));
}

TEST_F(NetPeerTest, KnobsForLateShortSilentAndDropped) {
    // Late: the answer comes after the set time on the machine clock.
    peer_.SetNetLatencyMs(1200);
    const uint64_t t0 = vmk::machine::NowMs();
    EXPECT_EQ(Exchange("NET.CheckIP?", 12).size(), 12u);
    EXPECT_EQ(vmk::machine::NowMs() - t0, 1200u);
    peer_.SetNetLatencyMs(0);
    // Short: the answer is cut.
    peer_.SetNetReplyLimit(5);
    EXPECT_EQ(Exchange("NET.CheckIP?", 12).size(), 5u);
    peer_.SetNetReplyLimit(0);
    // Silent: the request is taken, nothing comes back.
    peer_.SetSilent("CheckMAC?");
    EXPECT_EQ(Exchange("NET.CheckMAC?", 1), "");
    peer_.SetSilent("CheckMAC?", false);
    // Dropped: the next connection ends as soon as its request came.
    peer_.DropNextConnections(1);
    EXPECT_EQ(Exchange("NET.CheckMAC?", 100), "");
    EXPECT_EQ(Exchange("NET.CheckMAC?", 100), "CurMAC=00-1B-2C-3D-4E-5F;");
    EXPECT_EQ(Connections(5).size(), 5u);
}

} // namespace
