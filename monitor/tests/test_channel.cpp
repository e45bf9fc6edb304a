// The USB command channel against the printer peer: the device search, the
// exchange's timing on the virtual clock, write failures and late replies.
#include "monitor_fixture.h"

#include <string>
#include <vector>

using vmk::cmdpeer::Latency;
using vmk::setupapi::DeviceFunction;
using vmk::setupapi::UsbDevice;

namespace {

class ChannelTest : public monitor_test::MonitorTest {};

std::string PrinterPath(const UsbDevice& d) {
    return d.functions[1].interfaces[0].path;
}

// A device whose one function carries the given hardware ids and a printer
// interface at path.
UsbDevice OneFunction(const std::string& name, std::optional<std::vector<std::string>> ids,
                      const std::string& path) {
    UsbDevice d;
    d.name = name;
    DeviceFunction f;
    f.number = "01";
    f.role = "printer";
    f.hardwareIds = std::move(ids);
    f.interfaces.push_back({vmk::setupapi::kUsbPrintClass, path});
    d.functions.push_back(f);
    return d;
}

std::string Vid() {
    char buf[8];
    snprintf(buf, sizeof(buf), "%04X", vmk::setupapi::BuildVendorId());
    return buf;
}

TEST_F(ChannelTest, DeviceSearch) {
    // The fixture's printer is always there, after the devices of each case.
    const std::string good = "USB\\VID_" + Vid() + "&PID_0032&REV_0001&MI_01";
    std::string lower = good;
    for (char& c : lower) c = static_cast<char>(tolower(c));
    const struct {
        const char* label;
        std::vector<UsbDevice> before; // listed ahead of the fixture's printer
        int expect;                    // index into before, or -1 for the fixture's printer
    } cases[] = {
        {"only the printer", {}, -1},
        {"lower-case id matches",
         {OneFunction("lower", std::vector<std::string>{lower}, "\\\\?\\usb#lower")},
         0},
        {"interface 00 never matches",
         {OneFunction("scan", std::vector<std::string>{"USB\\VID_" + Vid() + "&PID_0032&REV_0001&MI_00"},
                      "\\\\?\\usb#scan")},
         -1},
        {"unreadable id does not match", {OneFunction("noid", std::nullopt, "\\\\?\\usb#noid")}, -1},
        {"empty id list does not match",
         {OneFunction("empty", std::vector<std::string>{}, "\\\\?\\usb#empty")},
         -1},
        // The service tools' search is the same: a leading part of the prefix
        // (an id without the revision and the interface) is the printer.
        {"a leading part of the prefix matches",
         {OneFunction("short", std::vector<std::string>{"USB\\VID_" + Vid() + "&PID_0032"},
                      "\\\\?\\usb#short")},
         0},
        {"the vendor part alone matches",
         {OneFunction("vid", std::vector<std::string>{"usb\\vid_" + Vid()}, "\\\\?\\usb#vid")},
         0},
        {"a longer id is another device",
         {OneFunction("long", std::vector<std::string>{good + "&X"}, "\\\\?\\usb#long")},
         -1},
        {"only the first id counts",
         {OneFunction("second", std::vector<std::string>{"USB\\OTHER", good}, "\\\\?\\usb#second")},
         -1},
        {"first match wins",
         {OneFunction("first", std::vector<std::string>{good}, "\\\\?\\usb#first"),
          OneFunction("again", std::vector<std::string>{good}, "\\\\?\\usb#again")},
         0},
        {"other vendor",
         {OneFunction("vendor", std::vector<std::string>{"USB\\VID_FFFF&PID_0032&REV_0001&MI_01"},
                      "\\\\?\\usb#vendor")},
         -1},
    };
    const UsbDevice printer = vmk::setupapi::ListDevices().at(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        for (const auto& d : vmk::setupapi::ListDevices()) vmk::setupapi::RemoveDevice(d.name);
        for (const auto& d : c.before) ASSERT_TRUE(vmk::setupapi::AddDevice(d));
        ASSERT_TRUE(vmk::setupapi::AddDevice(printer));
        char path[260];
        ASSERT_TRUE(channel_->FindDevicePath(path, sizeof(path)));
        EXPECT_EQ(path,
                  c.expect < 0 ? PrinterPath(printer) : c.before[c.expect].functions[0].interfaces[0].path);
    }
}

TEST_F(ChannelTest, DeviceTestAndPathLengths) {
    Connect();
    EXPECT_EQ(std::string(channel_->m_szWritePipe),
              PrinterPath(vmk::setupapi::ListDevices()[0]) + "\\PIPE00");
    EXPECT_EQ(std::string(channel_->m_szReadPipe), PrinterPath(vmk::setupapi::ListDevices()[0]) + "\\PIPE01");

    const std::string good = "USB\\VID_" + Vid() + "&PID_0032&REV_0001&MI_01";
    const struct {
        size_t length;
        bool found; // FindDevicePath into 260 characters
        bool open;  // OpenDevice: the pipe names must fit too
    } cases[] = {
        {252, true, true}, {253, true, false}, {259, true, false}, {260, false, false}, {700, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        for (const auto& d : vmk::setupapi::ListDevices()) vmk::setupapi::RemoveDevice(d.name);
        std::string path = "\\\\?\\usb#long";
        path += std::string(c.length - path.size(), 'x');
        ASSERT_TRUE(vmk::setupapi::AddDevice(OneFunction("vmk731l", std::vector<std::string>{good}, path)));
        char buf[260];
        EXPECT_EQ(channel_->FindDevicePath(buf, sizeof(buf)) != 0, c.found);
        EXPECT_EQ(channel_->OpenDevice(1) != 0, c.open);
    }

    // A device that is listed but not present is not found.
    for (const auto& d : vmk::setupapi::ListDevices()) vmk::setupapi::RemoveDevice(d.name);
    auto printer = vmk::setupapi::MakePrinterDevice("vmk731l", vmk::setupapi::BuildVendorId());
    printer.present = false;
    ASSERT_TRUE(vmk::setupapi::AddDevice(printer));
    EXPECT_FALSE(channel_->OpenDevice(1));
}

TEST_F(ChannelTest, ExchangeTiming) {
    Connect();
    const struct {
        const char* label;
        Latency latency;
        int attempts;
        bool result;
        uint64_t ms;
        size_t requests;
    } cases[] = {
        {"reply at the first read", Latency::At(0), 1, true, 0, 1},
        {"reply after 3 polls", Latency::At(3), 1, true, 3 * (100 + 500), 1},
        {"reply at the tenth poll", Latency::At(10), 1, true, 10 * (100 + 500), 1},
        {"silent printer, one attempt", Latency::Never(), 1, false, 6100, 1},
        {"silent printer, three attempts", Latency::Never(), 3, false, 3 * 6100, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Peer().ClearLog();
        Peer().SetLatency(c.latency);
        Peer().SetStatus({1001});
        const uint64_t t0 = Now();
        EXPECT_EQ(channel_->SendAndReceive("Status?", c.attempts) != 0, c.result);
        EXPECT_EQ(Now() - t0, c.ms);
        EXPECT_EQ(Peer().Requests(), std::vector<std::string>(c.requests, "Status?"));
        EXPECT_EQ(channel_->m_cEntries, c.result ? 1 : 0);
        if (c.result) {
            EXPECT_EQ(channel_->m_Entries[0].sCode, 1001);
        }
        // Pipes are closed after every exchange.
        EXPECT_EQ(channel_->m_hWrite, nullptr);
        EXPECT_EQ(channel_->m_hRead, nullptr);
        EXPECT_EQ(channel_->m_hReadEvent, nullptr);
    }
}

TEST_F(ChannelTest, LateRepliesAreDrained) {
    Connect();
    // Each request's reply carries the next status of the sequence.
    Peer().SetStatusSequence({{2006}, {1001}, {3004}});
    Peer().PushLatency(Latency::At(11)); // the first reply comes after the tenth poll
    const uint64_t t0 = Now();
    ASSERT_TRUE(channel_->SendAndReceive("Status?", 3));
    EXPECT_EQ(Peer().Requests(), (std::vector<std::string>{"Status?", "Status?"}));
    // The first reply answers the second attempt; the second one is read and
    // dropped after 50 ms.
    ASSERT_EQ(channel_->m_cEntries, 1);
    EXPECT_EQ(channel_->m_Entries[0].sCode, 2006);
    EXPECT_EQ(Now() - t0, 6100u + 50u);
    EXPECT_EQ(Peer().PendingReplies(), 0);

    // The next exchange reads its own reply.
    ASSERT_TRUE(channel_->SendAndReceive("Status?", 1));
    EXPECT_EQ(channel_->m_Entries[0].sCode, 3004);
}

TEST_F(ChannelTest, SlowDrainWaitsForTheLateReply) {
    Connect();
    Peer().SetLatency(Latency::At(11));
    const uint64_t t0 = Now();
    ASSERT_TRUE(channel_->SendAndReceive("Status?", 3));
    // Attempt one silent, attempt two answered at once by the first reply,
    // then the drain polls until the second reply comes.
    EXPECT_EQ(Now() - t0, 6100u + (50u + 100u + 9u * 600u + 500u));
    EXPECT_EQ(Peer().PendingReplies(), 0);
}

TEST_F(ChannelTest, WriteFailuresClearTheDeviceFlag) {
    Connect();
    // Three tries that take nothing: the device is gone, no read, no retry.
    Peer().FailNextWrites(3);
    const uint64_t t0 = Now();
    EXPECT_FALSE(channel_->SendAndReceive("Status?", 3));
    EXPECT_EQ(Now() - t0, 0u);
    EXPECT_FALSE(channel_->m_bDeviceFound);
    EXPECT_EQ(Peer().Writes().size(), 3u);
    EXPECT_EQ(Peer().ReadCount(), 0);

    // From now on every exchange fails without I/O and keeps the entries.
    channel_->SetSingleEntry(4242);
    EXPECT_FALSE(channel_->SendAndReceive("Status?", 3));
    EXPECT_FALSE(channel_->SendOnly("OSVersion=Windows98;", 3));
    EXPECT_EQ(Peer().Writes().size(), 3u);
    EXPECT_EQ(channel_->m_cEntries, 1);
    EXPECT_EQ(channel_->m_Entries[0].sCode, 4242);

    // A device test brings it back.
    Connect();
    EXPECT_TRUE(channel_->SendAndReceive("Status?", 1));
}

TEST_F(ChannelTest, ShortWrites) {
    Connect();
    const struct {
        size_t limit;
        bool result;
        std::vector<std::string> writes;
    } cases[] = {
        {3, true, {"Status?", "tus?", "?"}}, // all out on the last try: sent once
        {2, false, {"Status?", "atus?", "us?"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        Connect();
        Peer().ClearLog();
        Peer().SetWriteLimit(c.limit);
        EXPECT_EQ(channel_->SendAndReceive("Status?", 1) != 0, c.result);
        EXPECT_EQ(Peer().Writes(), c.writes);
        EXPECT_EQ(channel_->m_bDeviceFound != 0, c.result);
        EXPECT_EQ(Peer().Requests().size(), c.result ? 1u : 0u);
    }
}

TEST_F(ChannelTest, LongRepliesStayInTheReceiveBuffer) {
    Connect();
    std::string reply;
    for (int i = 0; i < 80; i++) reply += std::to_string(3000 + i) + ",S,;";
    ASSERT_GT(reply.size(), 512u);
    Peer().SetRawReply("Status?", reply);
    ASSERT_TRUE(channel_->SendAndReceive("Status?", 1));
    EXPECT_EQ(strlen(channel_->m_szReceive), 511u);
    EXPECT_EQ(channel_->m_cEntries, MAX_REPLY_ENTRIES);
    EXPECT_EQ(channel_->m_Entries[0].sCode, 3000);
}

TEST_F(ChannelTest, SendOnlyWritesWithoutReading) {
    Connect();
    EXPECT_TRUE(channel_->SendOnly("OSVersion=Windows98;", 3));
    EXPECT_EQ(Peer().Requests(), std::vector<std::string>{"OSVersion=Windows98;"});
    EXPECT_EQ(Peer().ReadCount(), 0);
    EXPECT_EQ(channel_->m_hWrite, nullptr);
}

} // namespace
