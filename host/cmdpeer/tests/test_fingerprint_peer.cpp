// The printer's fingerprint reader: enrolled names, the result code of every
// command on each path, the knobs of a smudged finger, a failing and a busy
// reader, and the commands over TCP with "NET.".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmdpeer/command_peer.h"
#include "cmdpeer/fingerprint.h"
#include "cmdpeer/net_server.h"

using vmk::cmdpeer::CommandPeer;
using vmk::cmdpeer::Latency;

namespace {

// Writes one request, expects the peer to take all of its bytes, and reads one reply of up to 512
// bytes. "<nothing>" marks a missing reply, so a test that expects an answer fails with a visible
// value.
std::string Ask(CommandPeer& peer, const std::string& request) {
    EXPECT_EQ(peer.OnCommandWrite(request), request.size());
    return peer.OnReplyRead(512).value_or("<nothing>");
}

// The steps run in order on one peer, and each depends on the names earlier steps left.
// Registering Tom gives 6177, Tom again gives 6025, and "tom" gives 6177, so names compare
// case-sensitively. FingerName joins names in enrollment order with '-'. DeleteAllFinger answers
// 6021 on an empty reader and 6179 otherwise. IdentifyFinger answers 6019 with nobody enrolled and
// 6018 with names but no finger placed. Deleting the unknown "Ann" gives 6022 with an empty name.
TEST(FingerprintPeer, EachCommandAnswersItsResultCode) {
    CommandPeer peer;
    const struct {
        const char* request;
        const char* reply;
    } kSteps[] = {
        {"FingerName?", "6007,FingerName,;"},
        {"IdentifyFinger?", "6019,IdentifyFinger,;"},
        {"DeleteAllFinger?", "6021,DeleteAllFinger,;"},
        {"RegisterFinger=Tom;", "6177,RegisterFinger,Tom;"},
        {"RegisterFinger=张三;", "6177,RegisterFinger,张三;"},
        {"RegisterFinger=Tom;", "6025,RegisterFinger,Tom;"},
        {"RegisterFinger=tom;", "6177,RegisterFinger,tom;"},
        {"FingerName?", "6007,FingerName,Tom-张三-tom;"},
        {"IdentifyFinger?", "6018,IdentifyFinger,;"}, // nobody's finger on it
        {"DeleteSingleFinger=Ann;", "6022,DeleteSingleFinger,;"},
        {"DeleteSingleFinger=张三;", "6178,DeleteSingleFinger,张三;"},
        {"FingerName?", "6007,FingerName,Tom-tom;"},
        {"StartFinger=On;", "20,StartFinger,OK;"},
        {"DeleteAllFinger?", "6179,DeleteAllFinger,;"},
        {"FingerName?", "6007,FingerName,;"},
    };
    // Streaming the request names the failing step in the test output.
    for (const auto& s : kSteps) EXPECT_EQ(Ask(peer, s.request), s.reply) << s.request;
    // StartFinger sets a printer switch that FingerSwitchOn reads back; On and Off both answer
    // "20,StartFinger,OK;".
    EXPECT_TRUE(peer.FingerSwitchOn());
    EXPECT_EQ(Ask(peer, "StartFinger=Off;"), "20,StartFinger,OK;");
    EXPECT_FALSE(peer.FingerSwitchOn());
    // Every request is in the log as it came.
    EXPECT_EQ(peer.Requests().front(), "FingerName?");
}

// PlaceFinger chooses which enrolled name the reader sees, and identify answers 6176 with it. A
// smudge makes both identify and register answer 6033 with an empty name, and Bob is not enrolled.
TEST(FingerprintPeer, IdentifyFindsTheFingerOnTheReaderAndASmudgeFailsIt) {
    CommandPeer peer;
    peer.SetEnrolledFingers({"Tom", "Ann"});
    peer.PlaceFinger("Ann");
    EXPECT_EQ(Ask(peer, "IdentifyFinger?"), "6176,IdentifyFinger,Ann;");
    peer.SetFingerBadQuality(true);
    EXPECT_EQ(Ask(peer, "IdentifyFinger?"), "6033,IdentifyFinger,;");
    EXPECT_EQ(Ask(peer, "RegisterFinger=Bob;"), "6033,RegisterFinger,;");
    EXPECT_EQ(peer.EnrolledFingers(), (std::vector<std::string>{"Tom", "Ann"}));
}

// Each listed name gets a reply beginning "6001,": one with ',', '-' (FingerName's separator),
// '=', '#' or a control byte, one of 41 characters, or an empty one. None of them is enrolled.
TEST(FingerprintPeer, NamesTheReaderCannotKeepAreRefused) {
    CommandPeer peer;
    for (const std::string& name :
         {std::string("a,b"), std::string("a-b"), std::string("a=b"), std::string("a#b"),
          std::string("a\x01"), std::string(41, 'n'), std::string("")}) {
        peer.OnCommandWrite("RegisterFinger=" + name + ";");
        const std::string reply = peer.OnReplyRead(512).value_or("<nothing>");
        EXPECT_EQ(reply.substr(0, 5), "6001,") << name << ": " << reply;
    }
    EXPECT_TRUE(peer.EnrolledFingers().empty());
    // Forty characters is accepted, so 41 is the shortest length refused.
    EXPECT_EQ(Ask(peer, "RegisterFinger=" + std::string(40, 'n') + ";").substr(0, 5), "6177,");
    // A full reader takes no more.
    std::vector<std::string> many;
    // The names u0 to u(kMaxFingers-1) make a full reader, and a further registration answers 6001
    // with an empty name.
    for (size_t i = 0; i < vmk::cmdpeer::kMaxFingers; ++i) many.push_back("u" + std::to_string(i));
    peer.SetEnrolledFingers(many);
    EXPECT_EQ(Ask(peer, "RegisterFinger=Last;"), "6001,RegisterFinger,;");
}

TEST(FingerprintPeer, AFailingReaderAnswersItsFaultAndChangesNothing) {
    CommandPeer peer;
    peer.SetEnrolledFingers({"Tom"});
    // With fault 6245, every fingerprint command answers "6245," and ends ",Error;", and Tom stays
    // enrolled. StartFinger still answers OK. Fault 0 clears the fault, and FingerName answers
    // normally again.
    peer.SetFingerFault(6245);
    for (const char* request : {"FingerName?", "RegisterFinger=Ann;", "IdentifyFinger?",
                                "DeleteSingleFinger=Tom;", "DeleteAllFinger?"}) {
        const std::string reply = Ask(peer, request);
        EXPECT_EQ(reply.substr(0, 5), "6245,") << request;
        EXPECT_NE(reply.find(",Error;"), std::string::npos) << request;
    }
    EXPECT_EQ(peer.EnrolledFingers(), (std::vector<std::string>{"Tom"}));
    EXPECT_EQ(Ask(peer, "StartFinger=On;"), "20,StartFinger,OK;")
        << "the switch is the printer's, not the reader's";
    peer.SetFingerFault(0);
    EXPECT_EQ(Ask(peer, "FingerName?"), "6007,FingerName,Tom;");
}

TEST(FingerprintPeer, ABusyReaderAnswersLateAndOnlyItsOwnCommands) {
    CommandPeer peer;
    // Latency::At(3) holds the reply for three empty reads and delivers it on the fourth. 11 is
    // the length of "FingerName?". A Status query meanwhile answers at once.
    peer.SetFingerLatency(Latency::At(3));
    EXPECT_EQ(peer.OnCommandWrite("FingerName?"), 11u);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(peer.OnReplyRead(512)) << "read " << i;
    EXPECT_EQ(peer.OnReplyRead(512).value_or(""), "6007,FingerName,;");
    EXPECT_EQ(Ask(peer, "Status?"), "1,Status,;") << "the status is not held up";
    // Latency::Never() means the reply never comes; twenty reads all return nothing.
    peer.SetFingerLatency(Latency::Never());
    peer.OnCommandWrite("IdentifyFinger?");
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(peer.OnReplyRead(512));
}

// AnswerNet takes the request without its "NET." prefix and answers as on USB. ClassifyNetBytes
// counts the prefixed finger commands as commands and PageData as a job.
TEST(FingerprintPeer, OverTcpTheCommandsCarryNetAndAreCommandsNotJobs) {
    CommandPeer peer;
    EXPECT_EQ(peer.AnswerNet("RegisterFinger=Tom;").value_or(""), "6177,RegisterFinger,Tom;");
    EXPECT_EQ(peer.AnswerNet("FingerName?").value_or(""), "6007,FingerName,Tom;");
    using vmk::cmdpeer::NetTraffic;
    for (const char* bytes :
         {"NET.RegisterFinger=Tom;", "NET.DeleteSingleFinger=Tom;", "NET.StartFinger=On;", "NET.FingerName?"})
        EXPECT_EQ(vmk::cmdpeer::ClassifyNetBytes(bytes), NetTraffic::kCommand) << bytes;
    EXPECT_EQ(vmk::cmdpeer::ClassifyNetBytes("NET.PageData=1;"), NetTraffic::kJob);
}

} // namespace
