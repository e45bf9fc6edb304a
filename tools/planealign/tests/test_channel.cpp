// The registration tool's channel: the USB search, the TCP probe and its
// Connect key, the exchange over USB and over TCP against the printer peer
// (tries, polls, drains, time-outs on the virtual clock), and the parser.
#include "common/testing/service_fixture.h"

#include <cstdio>
#include <string>
#include <vector>

#include "quil_usb.h"

using vmk::cmdpeer::Latency;

namespace {

// Each test gets its own channel_ on top of the service fixture's peers, virtual clock and
// Win.ini. Items() lists only the counted slots, so the uncounted token that a record's ";" stores
// never shows in it.
class RegistrationChannel : public service_test::ServiceToolTest {
protected:
    std::vector<std::string> Items() const {
        std::vector<std::string> out;
        for (int i = 0; i < channel_.m_cItems; i++) out.push_back(channel_.m_szItems[i]);
        return out;
    }
    CQuilUsb channel_;
};

// The build's vendor id as four upper-case hex digits, the form the hardware ids below carry after
// "VID_".
std::string Vid() {
    char buf[8];
    snprintf(buf, sizeof(buf), "%04X", vmk::setupapi::BuildVendorId());
    return buf;
}

// A device with one printer function numbered "01" and one print-class interface at path; ids as
// std::nullopt makes the function's hardware id unreadable.
vmk::setupapi::UsbDevice OneFunction(const std::string& name, std::optional<std::vector<std::string>> ids,
                                     const std::string& path) {
    vmk::setupapi::UsbDevice d;
    d.name = name;
    vmk::setupapi::DeviceFunction f;
    f.number = "01";
    f.role = "printer";
    f.hardwareIds = std::move(ids);
    f.interfaces.push_back({vmk::setupapi::kUsbPrintClass, path});
    d.functions.push_back(f);
    return d;
}

// From the cases, the search matches only when the function's first hardware id is a
// case-insensitive leading part of the full id. So "&PID_0032" alone matches, while "MI_00",
// another vendor, one more character, an empty list or an unreadable id do not.
TEST_F(RegistrationChannel, DeviceSearchTakesTheFirstIdOrALeadingPartOfIt) {
    const std::string full = "USB\\VID_" + Vid() + "&PID_0032&REV_0001&MI_01";
    const struct {
        const char* label;
        std::optional<std::vector<std::string>> ids;
        bool found;
    } cases[] = {
        {"the id itself", std::vector<std::string>{full}, true},
        {"lower case", std::vector<std::string>{"usb\\vid_" + Vid() + "&pid_0032&rev_0001&mi_01"}, true},
        {"a leading part", std::vector<std::string>{"USB\\VID_" + Vid() + "&PID_0032"}, true},
        {"longer than the prefix", std::vector<std::string>{full + "&X"}, false},
        {"the scanner's interface",
         std::vector<std::string>{"USB\\VID_" + Vid() + "&PID_0032&REV_0001&MI_00"}, false},
        {"another vendor", std::vector<std::string>{"USB\\VID_FFFF&PID_0032&REV_0001&MI_01"}, false},
        {"no ids: an empty id never matches", std::vector<std::string>{}, false},
        {"an unreadable id", std::nullopt, false},
        {"only the first id counts", std::vector<std::string>{"USB\\OTHER", full}, false},
    };
    // The device list is emptied before each case, so "dev" is the only device searched.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        for (const auto& d : vmk::setupapi::ListDevices()) vmk::setupapi::RemoveDevice(d.name);
        ASSERT_TRUE(vmk::setupapi::AddDevice(OneFunction("dev", c.ids, "\\\\?\\usb#dev")));
        char path[260];
        EXPECT_EQ(channel_.FindDevicePath(path, sizeof(path)) != 0, c.found);
        // A failed search leaves the path empty rather than untouched.
        EXPECT_EQ(std::string(path), c.found ? "\\\\?\\usb#dev" : "");
    }
    // The device path must fit 259 characters, and its pipe names 260 with their zero.
    const struct {
        size_t length;
        bool found;
        bool usable;
    } lengths[] = {{252, true, true}, {253, true, false}, {259, true, false}, {260, false, false}};
    // The pipe names add "\PIPE00" or "\PIPE01", seven characters, to the path. A 252-character
    // path gives 259 characters plus the zero and is usable. A 253-character one still has a path
    // but its pipe names no longer fit, and at 260 the path itself is not found.
    for (const auto& c : lengths) {
        SCOPED_TRACE(c.length);
        for (const auto& d : vmk::setupapi::ListDevices()) vmk::setupapi::RemoveDevice(d.name);
        std::string path = "\\\\?\\usb#long";
        // The path is padded with 'x' to exactly c.length characters.
        path += std::string(c.length - path.size(), 'x');
        ASSERT_TRUE(vmk::setupapi::AddDevice(OneFunction("dev", std::vector<std::string>{full}, path)));
        char buf[260];
        EXPECT_EQ(channel_.FindDevicePath(buf, sizeof(buf)) != 0, c.found);
        // A fresh channel for each length, so that m_bUsb and m_bConnected from one case do not
        // carry into the next.
        CQuilUsb fresh;
        EXPECT_EQ(fresh.OpenDevice() != 0, c.usable);
        // A USB printer found is never left for TCP.
        EXPECT_EQ(fresh.m_bUsb, c.found ? 1 : 0);
    }
    EXPECT_EQ(WinIni("Connect"), "0"); // the 260 case tried TCP: nothing there
}

// On the virtual clock, each unanswered read costs its 100 ms wait and each poll adds 500 ms of
// sleep. A silent attempt therefore costs 100 + 10 × (500 + 100) = 6100 ms.
TEST_F(RegistrationChannel, UsbExchangeWithPollsRetriesAndDrains) {
    UseUsb();
    ASSERT_TRUE(channel_.OpenDevice());
    EXPECT_EQ(channel_.m_bUsb, 1);
    const std::string path = vmk::setupapi::ListDevices()[0].functions[1].interfaces[0].path;
    EXPECT_EQ(std::string(channel_.m_szWritePipe), path + "\\PIPE00");
    EXPECT_EQ(std::string(channel_.m_szReadPipe), path + "\\PIPE01");
    const struct {
        const char* label;
        std::vector<Latency> latencies; // per request
        bool result;
        uint64_t ms;
        size_t requests;
    } cases[] = {
        {"answered at once", {Latency::At(0)}, true, 0, 1},
        {"after three polls", {Latency::At(3)}, true, 3 * 600, 1},
        {"on the second attempt, then one drain", {Latency::At(11), Latency::At(0)}, true, 6100 + 50, 2},
        {"silent", {Latency::Never(), Latency::Never(), Latency::Never()}, false, 3 * 6100, 3},
    };
    // For the second-attempt case, 6100 ms is the silent first attempt, then 50 ms for the one
    // drain. The drain's read takes the first request's late answer, which is why no reply is left
    // pending.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Peer().ClearLog();
        for (const auto& l : c.latencies) Peer().PushLatency(l);
        const uint64_t t0 = Now();
        EXPECT_EQ(channel_.SendAndReceive("monitor?") != 0, c.result);
        EXPECT_EQ(Now() - t0, c.ms);
        EXPECT_EQ(Peer().Requests(), std::vector<std::string>(c.requests, "monitor?"));
        EXPECT_EQ(Peer().PendingReplies(), 0);
        EXPECT_EQ(Items().size(), c.result ? 5u : 0u);
        // The pipes and the event are closed after every exchange, answered or not.
        EXPECT_EQ(channel_.m_hWrite, nullptr);
        EXPECT_EQ(channel_.m_hRead, nullptr);
        EXPECT_EQ(channel_.m_hReadEvent, nullptr);
    }
    // Silent attempts never drop the channel; only a write that fails does.
    EXPECT_TRUE(channel_.m_bConnected);
}

// Two tries that write nothing are followed by one that takes the whole request. cbLeft reaches 0,
// so the request counts as sent once and the peer applies it.
TEST_F(RegistrationChannel, UsbWriteThatNeedsItsLastTryStillCounts) {
    UseUsb();
    ASSERT_TRUE(channel_.OpenDevice());
    Peer().FailNextWrites(2);
    EXPECT_TRUE(channel_.SendAndReceive("RedScanOffSet=-05;"));
    EXPECT_EQ(Peer().Requests(), std::vector<std::string>{"RedScanOffSet=-05;"});
    EXPECT_EQ(Peer().Offset("RedScanOffSet"), -5);

    // Three tries that take nothing: the channel is gone for the rest of the run.
    Peer().FailNextWrites(3);
    // No time passes: the failed write skips every read, and m_bConnected at 0 ends the attempt
    // loop.
    const uint64_t t0 = Now();
    EXPECT_FALSE(channel_.SendAndReceive("monitor?"));
    EXPECT_EQ(Now() - t0, 0u); // no read, no further attempt
    EXPECT_FALSE(channel_.m_bConnected);
    // Every later exchange returns at the m_bConnected check before any pipe is opened, so the
    // peer sees no further writes.
    const size_t writes = Peer().Writes().size();
    EXPECT_FALSE(channel_.SendAndReceive("monitor?"));
    EXPECT_EQ(Peer().Writes().size(), writes);
}

TEST_F(RegistrationChannel, StartsEmptyAndTakesRequestsOfAtMost255Bytes) {
    EXPECT_EQ(channel_.m_bConnected, 0);
    EXPECT_EQ(channel_.m_hWrite, nullptr);
    EXPECT_EQ(channel_.m_hRead, nullptr);
    EXPECT_EQ(channel_.m_hReadEvent, nullptr);
    EXPECT_STREQ(channel_.m_szWritePipe, "");
    EXPECT_STREQ(channel_.m_szReadPipe, "");
    EXPECT_EQ(channel_.m_cItems, 0);
    // WriteCommand does not open the pipes itself, so OpenPipes is called first.
    UseUsb();
    ASSERT_TRUE(channel_.OpenDevice());
    ASSERT_TRUE(channel_.OpenPipes());
    // 255 bytes are accepted. 256 are refused before anything is written, so the peer's log holds
    // the 255-byte request alone.
    const std::string longest(255, 'a');
    EXPECT_TRUE(channel_.WriteCommand(longest.c_str(), 255));
    EXPECT_FALSE(channel_.WriteCommand((longest + "a").c_str(), 256));
    EXPECT_EQ(Peer().Writes(), std::vector<std::string>{longest});
}

TEST_F(RegistrationChannel, ProbeWritesConnectAndUsesOneConnectionPerRequest) {
    const struct {
        const char* label;
        const char* printPortInUse; // nullptr: missing
        bool routed;
        bool connected;
    } cases[] = {
        {"missing: the factory address", nullptr, true, true},
        {"a loopback address", "127.0.0.1", true, true},
        {"present but empty: no printer", "", true, false},
        {"nothing at the address", "127.0.0.1", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        vmk::net::ClearRoutes();
        // A null key deletes the whole section, so each case starts without the stored address.
        WriteProfileStringA("DRVSTM_VMK731LN", nullptr, nullptr);
        netPeer_.ClearLog();
        UseTcp(c.printPortInUse);
        if (!c.routed) tcp_->Stop();
        CQuilUsb channel;
        EXPECT_EQ(channel.OpenDevice() != 0, c.connected);
        EXPECT_EQ(channel.m_bUsb, 0);
        // WSAStartup ran and filled m_wsaData even in the cases that do not connect.
        EXPECT_EQ(channel.m_wsaData.wVersion, MAKEWORD(2, 2));
        EXPECT_EQ(WinIni("Connect"), c.connected ? "1" : "0");
        if (c.connected) {
            // The probe uses its own connection for the probe text and then closes it. Each later
            // request opens a connection of its own, so two exchanges make three connections in
            // all.
            EXPECT_EQ(Connections(1), std::vector<std::string>{"NET.CloseSocket?"});
            EXPECT_TRUE(channel.SendAndReceive("monitor?"));
            EXPECT_TRUE(channel.SendAndReceive("C16KRedFeedOffSet=+09;"));
            EXPECT_EQ(Connections(3), (std::vector<std::string>{"NET.CloseSocket?", "NET.monitor?",
                                                                "NET.C16KRedFeedOffSet=+09;"}));
            EXPECT_EQ(netPeer_.Offset("C16KRedFeedOffSet"), 9);
        }
    }
}

// Over TCP the socket is closed after its one read. Poll reads then find no socket and return at
// once, so a poll costs only its 500 ms sleep. An unanswered read waits out the 5 s socket
// time-out.
TEST_F(RegistrationChannel, TcpTimeOutsLateShortAndDroppedAnswers) {
    UseTcp("127.0.0.1");
    ASSERT_TRUE(channel_.OpenDevice());
    const struct {
        const char* label;
        int silentAttempts; // attempts before the printer answers (3: never)
        uint32_t latencyMs; // of every answer
        size_t replyLimit;  // 0: whole
        int drops;          // connections dropped first
        bool result;
        uint64_t ms;
        size_t connections;
        size_t items;
    } cases[] = {
        {"answered", 0, 0, 0, 0, true, 0, 1, 5},
        {"late within the time-out", 0, 4000, 0, 0, true, 4000, 1, 5},
        {"cut short", 0, 0, 20, 0, true, 0, 1, 1},
        // A dropped connection: the read finds its end, ten polls find no
        // connection, the second attempt is answered; its drain finds nothing.
        {"dropped once", 0, 0, 0, 1, true, 10 * 500 + 50, 2, 5},
        // Silent: each attempt waits out the 5 s time-out and ten polls.
        {"silent", 3, 0, 0, 0, false, 3 * (5000 + 10 * 500), 3, 0},
    };
    // The peer's connections counted over all cases, so each case can check just the ones it
    // added.
    size_t seen = 1; // the probe
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        netPeer_.SetSilent("monitor?", c.silentAttempts > 0);
        netPeer_.SetNetLatencyMs(c.latencyMs);
        netPeer_.SetNetReplyLimit(c.replyLimit);
        netPeer_.DropNextConnections(c.drops);
        const uint64_t t0 = Now();
        EXPECT_EQ(channel_.SendAndReceive("monitor?") != 0, c.result);
        EXPECT_EQ(Now() - t0, c.ms);
        EXPECT_EQ(Items().size(), c.items);
        seen += c.connections;
        const auto all = Connections(seen);
        ASSERT_EQ(all.size(), seen);
        // Each new connection carried exactly the one request.
        for (size_t i = seen - c.connections; i < seen; i++) EXPECT_EQ(all[i], "NET.monitor?");
        // After every exchange, no socket stays open and no Winsock start-up stands, because
        // CloseConnection pairs closesocket with WSACleanup.
        EXPECT_EQ(vmk::net::OpenSocketCount(), 0);
        EXPECT_EQ(vmk::net::StartupCount(), 0);
    }
    EXPECT_EQ(WinIni("Connect"), "1");
    EXPECT_TRUE(channel_.m_bConnected);

    // The printer gone: the write fails, Connect says so, the run's channel is over.
    tcp_->Stop();
    EXPECT_FALSE(channel_.SendAndReceive("monitor?"));
    EXPECT_EQ(WinIni("Connect"), "0");
    EXPECT_FALSE(channel_.m_bConnected);
}

// Traced through ParseResponse: in "a,b,c;" the two commas store "a" and "b" in slots 0 and 1 and
// count them. The ";" stores "c" in slot 2 without counting it. In the twenty-five case, commas
// after the twentieth stay inside the token, so slot 20 holds "i21,i22,i23,i24,i25". Sixty 'k's
// are cut to 47 characters plus the zero.
TEST(RegistrationReplyParser, ItemsOfARecord) {
    const std::string twentyFive = [] {
        std::string s;
        for (int i = 1; i <= 25; i++) s += "i" + std::to_string(i) + (i < 25 ? "," : ";");
        return s;
    }();
    const std::string long60 = std::string(60, 'k') + ",x,";
    const struct {
        const char* label;
        std::string reply;
        int count;
        std::vector<std::string> slots; // the slots from 0 that the test looks at
    } cases[] = {
        {"the last token is kept uncounted", "a,b,c;", 2, {"a", "b", "c", ""}},
        {"one item closed by ';' counts none", "x;", 0, {"x", ""}},
        {"two items", "redtopclip:+05,redleftclip:-03;", 1, {"redtopclip:+05", "redleftclip:-03"}},
        {"the next record overwrites it", "a,b;c,d;", 2, {"a", "c", "d"}},
        {"empty tokens are not stored", ",,a,,b,;", 2, {"a", "b", ""}},
        {"bytes after the last separator are ignored", "a,b", 1, {"a", ""}},
        {"twenty commas per record", twentyFive, 20, {"i1", "i20", "i21,i22,i23,i24,i25"}},
        {"items are cut to 47 characters", long60, 2, {std::string(47, 'k'), "x"}},
        {"nothing", "", 0, {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CQuilUsb usb;
        usb.ParseResponse(c.reply.data(), static_cast<int>(c.reply.size()));
        EXPECT_EQ(usb.m_cItems, c.count);
        for (size_t i = 0; i < c.slots.size(); i++) {
            // Slots named by position: the twenty-five case looks at 0, 19 and 20.
            const size_t slot = c.count == 20 ? std::vector<size_t>{0, 19, 20}[i] : i;
            EXPECT_EQ(std::string(usb.m_szItems[slot]), c.slots[i]) << slot;
        }
    }
    // At most 30 items, over several records; a failed read gives none.
    std::string many;
    // Each record has eleven counted commas. The first two records fill slots 0 to 21, and the
    // third's "a" to "h" fill slots 22 to 29. The count then reaches 30, later stores fail, and
    // the ";" ends the loop.
    for (int r = 0; r < 3; r++) many += "a,b,c,d,e,f,g,h,i,j,k,l;";
    CQuilUsb usb;
    usb.ParseResponse(many.data(), static_cast<int>(many.size()));
    EXPECT_EQ(usb.m_cItems, 30);
    EXPECT_EQ(std::string(usb.m_szItems[29]), "h");
    // A negative length clears every slot and the count before returning.
    usb.ParseResponse("a,b,", SOCKET_ERROR);
    EXPECT_EQ(usb.m_cItems, 0);
    EXPECT_EQ(std::string(usb.m_szItems[0]), "");
}

} // namespace
