// The printer's command-channel peer: answers, latency and write knobs,
// transitions on the operator's answers, the log, and the device socket.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cmdpeer/command_peer.h"
#include "shared/smd_names.h"
#include "machine/testing.h"
#include "setupapi/devices.h"
#include "setupapi/usb_transport.h"

using vmk::cmdpeer::CommandPeer;
using vmk::cmdpeer::Latency;

namespace {

// Writes a request and reads once.
std::string Ask(CommandPeer& peer, const std::string& request) {
    EXPECT_EQ(peer.OnCommandWrite(request), request.size());
    return peer.OnReplyRead(512).value_or("<nothing>");
}

TEST(CommandPeer, AnswersTheMonitorsQueries) {
    CommandPeer peer;
    const struct {
        const char* request;
        const char* reply;
    } cases[] = {
        {"Status?", "1,Status,;"},
        {"Version?", "100,FW=V1.05,OPL=A01;"},
        {"CSICValues?", "300,TonerRemain,TonerRemain=80;301,TonerPartNumber,TonerPartNumber=TN-731;"},
        {"OPCValues?", "500,OPCRemain,OPCRemain=90;501,OPCPartNumber,OPCPartNumber=DR-731;"},
        {"GoNextPage?", "20,Ack,OK;"},
        {"SleepMode=15;", "20,SleepMode,OK;"},
        {"0;", "20,0,OK;"},
        {"OSVersion=Windows98;", "<nothing>"}, // sent without waiting for an answer
        {"Nonsense?", "<nothing>"},
    };
    for (const auto& c : cases) EXPECT_EQ(Ask(peer, c.request), c.reply) << c.request;
    for (const char* q : {"Features?", "SER.Features?", "USBInfo?"}) {
        std::string reply = Ask(peer, q);
        EXPECT_LE(reply.size(), 511u) << q;
        EXPECT_EQ(reply.back(), ';') << q;
    }
    peer.SetValue(300, "35");
    EXPECT_EQ(Ask(peer, "CSICValues?").substr(0, 31), "300,TonerRemain,TonerRemain=35;");
}

TEST(CommandPeer, StatusSequenceAndTransitions) {
    CommandPeer peer;
    peer.SetStatusSequence({{1001}, {1001, 2008}});
    EXPECT_EQ(Ask(peer, "Status?"), "1001,Status,;");
    EXPECT_EQ(Ask(peer, "Status?"), "1001,Status,;2008,Status,;");
    EXPECT_EQ(Ask(peer, "Status?"), "1001,Status,;2008,Status,;"); // the last repeats
    // The operator's answer to the size mismatch lets printing go on.
    Ask(peer, "MismatchPageAdd?");
    EXPECT_EQ(Ask(peer, "Status?"), "1001,Status,;");
    // An answer that does not fit the state changes nothing.
    Ask(peer, "ContinuePrint?");
    EXPECT_EQ(peer.CurrentStatus(), std::vector<int>{1001});
    // Cancelling: the job is cancelled, then the printer is ready.
    Ask(peer, "CancelJob?");
    EXPECT_EQ(Ask(peer, "Status?"), "4,Status,;");
    EXPECT_EQ(Ask(peer, "Status?"), "1,Status,;");
}

// Every value the printer answers carries the reply code the monitor files its
// key under ([DRVGET] by reply code), so no value lands under another key.
TEST(CommandPeer, ValuesCarryTheMonitorsReplyCodes) {
    std::map<int, std::string> keyOf;
    for (const auto& k : vmk::smd::kDrvGetByReplyCode) keyOf[k.code] = k.key;
    CommandPeer peer;
    size_t records = 0;
    for (const char* q : {"Features?", "SER.Features?", "CSICValues?", "OPCValues?", "USBInfo?"}) {
        const std::string reply = Ask(peer, q);
        for (size_t at = 0; at < reply.size();) {
            const size_t end = reply.find(';', at);
            ASSERT_NE(end, std::string::npos) << q;
            const std::string rec = reply.substr(at, end - at);
            at = end + 1;
            const size_t c1 = rec.find(',');
            const size_t c2 = rec.find(',', c1 + 1);
            ASSERT_NE(c2, std::string::npos) << rec;
            const int code = std::stoi(rec.substr(0, c1));
            const std::string value = rec.substr(c2 + 1);
            ASSERT_TRUE(keyOf.count(code)) << q << ": " << rec;
            EXPECT_EQ(value.substr(0, value.find('=')), keyOf[code]) << q << ": " << rec;
            records++;
        }
    }
    EXPECT_EQ(records, std::size(vmk::smd::kDrvGetByReplyCode)) << "every value is answered once";
}

// Each answer request clears the states the monitor sends it for, and no other.
TEST(CommandPeer, EachAnswerClearsTheStatesItAnswers) {
    const struct {
        const char* request;
        std::vector<int> cleared;
    } cases[] = {
        {"MismatchPageAdd?", {2008, 3026}}, {"MismatchPageDelete?", {2008, 3026}},
        {"ContinuePrint?", {3076}},         {"RetryCurrentPage?", {3019, 3078, 6378, 6379}},
        {"GoNextPage?", {2010, 3069}},
    };
    const int kStates[] = {2008, 3026, 3076, 3019, 3078, 6378, 6379, 2010, 3069, 3004, 6212, 3020};
    for (const auto& c : cases) {
        for (int state : kStates) {
            SCOPED_TRACE(std::string(c.request) + " on " + std::to_string(state));
            CommandPeer peer;
            peer.SetStatus({state});
            Ask(peer, c.request);
            const bool cleared = std::find(c.cleared.begin(), c.cleared.end(), state) != c.cleared.end();
            EXPECT_EQ(peer.CurrentStatus(), std::vector<int>{cleared ? 1001 : state});
        }
    }
}

TEST(CommandPeer, SettingAnswers) {
    CommandPeer peer;
    peer.SetSettingAnswer(21);
    peer.SetSettingAnswer("EEPROMClear", 3045);
    peer.SetSettingSilent("TonerOutError");
    EXPECT_EQ(Ask(peer, "SleepMode=15;"), "21,SleepMode,OK;");
    EXPECT_EQ(Ask(peer, "EEPROMClear=1;"), "3045,EEPROMClear,Error;");
    EXPECT_EQ(Ask(peer, "TonerOutError=S;"), "<nothing>");
}

TEST(CommandPeer, LatencyInReads) {
    CommandPeer peer;
    peer.PushLatency(Latency::At(2));
    peer.PushLatency(Latency::Never());
    ASSERT_EQ(peer.OnCommandWrite("Status?"), 7u);
    EXPECT_FALSE(peer.OnReplyRead(512));
    EXPECT_FALSE(peer.OnReplyRead(512));
    EXPECT_EQ(peer.OnReplyRead(512).value_or(""), "1,Status,;");
    EXPECT_EQ(Ask(peer, "Status?"), "<nothing>");  // never
    EXPECT_EQ(Ask(peer, "Status?"), "1,Status,;"); // back to the default
    EXPECT_EQ(peer.ReadCount(), 5);
    EXPECT_EQ(peer.PendingReplies(), 0);
}

TEST(CommandPeer, WritesAreAssembledIntoRequests) {
    CommandPeer peer;
    peer.SetWriteLimit(3);
    EXPECT_EQ(peer.OnCommandWrite("Status?"), 3u);
    EXPECT_EQ(peer.OnCommandWrite("tus?"), 3u);
    EXPECT_EQ(peer.OnCommandWrite("?"), 1u);
    EXPECT_EQ(peer.Requests(), std::vector<std::string>{"Status?"});
    EXPECT_EQ(peer.Writes(), (std::vector<std::string>{"Status?", "tus?", "?"}));
    peer.SetWriteLimit(0);
    peer.FailNextWrites(1);
    EXPECT_EQ(peer.OnCommandWrite("Version?"), 0u);
    // Two requests in one write are two requests.
    EXPECT_EQ(peer.OnCommandWrite("Version?Status?"), 15u);
    EXPECT_EQ(peer.Requests(), (std::vector<std::string>{"Status?", "Version?", "Status?"}));
}

TEST(CommandPeer, RawAndLongReplies) {
    CommandPeer peer;
    peer.SetRawReply("Status?", "3004,Cover,open");
    EXPECT_EQ(Ask(peer, "Status?"), "3004,Cover,open");
    std::string longReply(700, 'x');
    peer.SetRawReply("Version?", longReply);
    ASSERT_EQ(peer.OnCommandWrite("Version?"), 8u);
    // What does not fit one read comes with the next.
    EXPECT_EQ(peer.OnReplyRead(511).value_or("").size(), 511u);
    EXPECT_EQ(peer.OnReplyRead(511).value_or("").size(), 189u);
    EXPECT_FALSE(peer.OnReplyRead(511));
}

class DeviceSocketTest : public vmk::testing::MachineTest {};

TEST_F(DeviceSocketTest, ServesTheChannelsOnTheDeviceSocket) {
    ASSERT_TRUE(vmk::setupapi::AddDevice(vmk::setupapi::MakePrinterDevice("vmk731l", 0x2B17)));
    vmk::cmdpeer::InProcessPrinter printer("vmk731l");
    std::string error;
    ASSERT_TRUE(printer.Start(&error)) << error;
    // A second printer on the same device is refused.
    vmk::cmdpeer::InProcessPrinter second("vmk731l");
    EXPECT_FALSE(second.Start(&error));

    auto path = vmk::setupapi::SocketPath("vmk731l");
    auto out = vmk::setupapi::UsbChannelClient::Connect(path, vmk::setupapi::kChannelCommand);
    auto in = vmk::setupapi::UsbChannelClient::Connect(path, vmk::setupapi::kChannelReply);
    ASSERT_TRUE(out && in);
    EXPECT_EQ(in->Read(511).value_or("<fail>"), "");
    EXPECT_EQ(out->Write("Status?").value_or(0), 7u);
    EXPECT_EQ(in->Read(511).value_or("<fail>"), "1,Status,;");
    // Print jobs need a job sink.
    EXPECT_FALSE(vmk::setupapi::UsbChannelClient::Connect(path, vmk::setupapi::kChannelPrint, &error));
    EXPECT_EQ(printer.Peer().Requests(), std::vector<std::string>{"Status?"});

    printer.Stop();
    EXPECT_FALSE(out->Write("Status?")); // the device is gone
}

// The printer reports printing (1001) while it receives a job, and its
// scripted status again after it; a status other than ready is kept.
TEST_F(DeviceSocketTest, ReportsPrintingWhileItReceivesAJob) {
    ASSERT_TRUE(vmk::setupapi::AddDevice(vmk::setupapi::MakePrinterDevice("vmk731l", 0x2B17)));
    struct Sink : vmk::setupapi::UsbDeviceHandler {
        size_t OnCommandWrite(std::string_view data) override { return data.size(); }
        std::optional<std::string> OnReplyRead(size_t) override { return std::nullopt; }
        bool AcceptsPrint() const override { return true; }
    } sink;
    vmk::cmdpeer::InProcessPrinter printer("vmk731l", &sink);
    std::string error;
    ASSERT_TRUE(printer.Start(&error)) << error;
    const auto path = vmk::setupapi::SocketPath("vmk731l");
    auto out = vmk::setupapi::UsbChannelClient::Connect(path, vmk::setupapi::kChannelCommand);
    auto in = vmk::setupapi::UsbChannelClient::Connect(path, vmk::setupapi::kChannelReply);
    ASSERT_TRUE(out && in);
    auto poll = [&] {
        out->Write("Status?");
        return in->Read(511).value_or("<fail>");
    };
    EXPECT_EQ(poll(), "1,Status,;");
    auto job = vmk::setupapi::UsbChannelClient::Connect(path, vmk::setupapi::kChannelPrint, &error);
    ASSERT_TRUE(job) << error;
    EXPECT_EQ(poll(), "1001,Status,;");
    EXPECT_EQ(printer.Peer().CurrentStatus(), std::vector<int>{1001});
    printer.Peer().SetStatus({3019});
    EXPECT_EQ(poll(), "3019,Status,;");
    printer.Peer().SetStatus({1});
    job.reset();
    // The job ends when the device has seen the connection close.
    for (int i = 0; i < 500 && printer.Peer().CurrentStatus() != std::vector<int>{1}; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(poll(), "1,Status,;");
}

} // namespace
