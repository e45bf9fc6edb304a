// The command language against the printer peer: the reply-code table into
// [DRVGET] and [DRVSET], the initialising and value sequences with their stop
// rule, the command-script runner, the status poll and its port flag.
#include "monitor_fixture.h"

#include <fstream>
#include <string>
#include <vector>

#include "spool/spool_admin.h"
#include "ui/msgbox.h"

using vmk::cmdpeer::Latency;
using vmk::cmdpeer::Record;

namespace {

// Exercises the request layer held in qcl_ against a scripted printer peer. Each test calls
// Connect() first. It then sets replies with SetQueryRecords or leaves a request unanswered with
// SetSilent. Finally it reads the peer's request log, and reads the data file sections through
// Data. Queries turn reply records into [DRVGET] and [DRVSET] entries or into members of qcl_. The
// sequence runners chain those queries and stop at the first failure. The script runner sends
// [DRVCMD] commands and records a Result. Peer settings and written data carry over from step to
// step inside a test, so loops clear the log and undo silences between cases.
class RequestTest : public monitor_test::MonitorTest {};

// Request names and data keys are read by index, so these checks pin positions: moving an entry
// would change the text a request constant sends or the key a value lands under.
TEST_F(RequestTest, NameTable) {
    EXPECT_STREQ(QclNames[0], "RasterObject.Compression");
    EXPECT_STREQ(QclNames[6], "Event=StartOfJob;");
    EXPECT_STREQ(QclNames[RQ_OSVERSION], "OSVersion");
    EXPECT_STREQ(QclNames[RQ_STATUS], "Status?");
    EXPECT_STREQ(QclNames[RQ_RETRYCURRENTPAGE], "RetryCurrentPage?");
    EXPECT_STREQ(QclNames[63], "StatusID");
    EXPECT_STREQ(QclNames[RQ_FIRST_OSWORD], "Windows98");
    EXPECT_STREQ(QclNames[69], "Windows2003");
    EXPECT_STREQ(QclDataKeys[0], "SleepModeOff");
    EXPECT_STREQ(QclDataKeys[QCL_KEY_COUNT - 1], "OPLVersion");
}

TEST_F(RequestTest, ReadFirmwareVersion) {
    Connect();
    ASSERT_TRUE(qcl_->ReadFirmwareVersion());
    // The first call parses the peer's default Version? reply.
    EXPECT_EQ(Data("DRVGET", "FWVersion"), "V1.05");
    EXPECT_EQ(Data("DRVGET", "OPLVersion"), "A01");
    // The new reply exposes the parsing. "FW=X=2.0" stores 2.0, not X=2.0, so the firmware value
    // is cut after a later '=' than the first. "OPL=12345" stores 123, so only the first three
    // characters of the OPL value are kept.
    Peer().SetQueryRecords("Version?", {{100, "FW=X=2.0", "OPL=12345"}});
    ASSERT_TRUE(qcl_->ReadFirmwareVersion());
    EXPECT_EQ(Data("DRVGET", "FWVersion"), "2.0");
    EXPECT_EQ(Data("DRVGET", "OPLVersion"), "123");
}

// One reply record and what it should leave in the data file. The cases run in order on one
// connection, so a [DRVSET] column can depend on the rows above it.
struct ValueCase {
    // Reply code of the record; it picks the key, as the last row shows, where text with no '='
    // still lands under EngFWVer.
    int code;
    // Whole record text: the part after '=' goes to [DRVGET], or the full text when there is no
    // '='.
    const char* value;
    const char* key;
    const char* get; // [DRVGET] key afterwards
    const char* set; // [DRVSET] key afterwards ("<none>" when not written)
};

// The [DRVSET] flags are derived from the text. SleepMode maps 45, 15, 30, 60, 120, 180 and 240 to
// 1 through 7, and 0 back to 0. CassettePaper writes 1 for Letter and 0 for A4. TonerOutError
// writes 1 for Stop and 0 for Continue. Any other text leaves the flag as the row above set it;
// for example, B5 after Letter stays 1.
TEST_F(RequestTest, ReplyCodeTable) {
    Connect();
    // FeedOffset and ScanOffset accept only sign, digit, point, digit, and store signed tenths:
    // "-1.5" becomes -15 and "+9.9" becomes 99. Texts such as "1.5", "-12.5" or "-a.1" keep the
    // previous flag. Codes from 205 up write [DRVGET] only, and CommMode stores 1 for High and 0
    // for Full instead of the text.
    const ValueCase cases[] = {
        // Neither word before any other: the flags a monitor starts with.
        {201, "CassettePaper=B5", "CassettePaper", "B5", "0"},
        {202, "TonerOutError=x", "TonerOutError", "x", "0"},
        {200, "SleepMode=Off", "SleepMode", "Off", "0"},
        {200, "SleepMode=off", "SleepMode", "off", "0"},
        {200, "SleepMode=45", "SleepMode", "45", "1"},
        {200, "SleepMode=0", "SleepMode", "0", "0"},
        {200, "SleepMode=15", "SleepMode", "15", "2"},
        {200, "SleepMode=30", "SleepMode", "30", "3"},
        {200, "SleepMode=60", "SleepMode", "60", "4"},
        {200, "SleepMode=120", "SleepMode", "120", "5"},
        {200, "SleepMode=180", "SleepMode", "180", "6"},
        {200, "SleepMode=240", "SleepMode", "240", "7"},
        {201, "CassettePaper=Letter", "CassettePaper", "Letter", "1"},
        {201, "CassettePaper=B5", "CassettePaper", "B5", "1"}, // unchanged flag
        {201, "CassettePaper=A4", "CassettePaper", "A4", "0"},
        {202, "TonerOutError=Stop", "TonerOutError", "Stop", "1"},
        {202, "TonerOutError=x", "TonerOutError", "x", "1"},
        {202, "TonerOutError=Continue", "TonerOutError", "Continue", "0"},
        {203, "FeedOffset=-1.5", "FeedOffset", "-1.5", "-15"},
        {203, "FeedOffset=+0.3", "FeedOffset", "+0.3", "3"},
        {203, "FeedOffset=1.5", "FeedOffset", "1.5", "3"}, // not sign-digit-point-digit: kept
        {203, "FeedOffset=-12.5", "FeedOffset", "-12.5", "3"},
        {204, "ScanOffset=+9.9", "ScanOffset", "+9.9", "99"},
        {204, "ScanOffset=-a.1", "ScanOffset", "-a.1", "99"},
        {205, "InstalledMemory=64MB", "InstalledMemory", "64MB", "<none>"},
        {206, "AvailableMemory=60MB", "AvailableMemory", "60MB", "<none>"},
        {301, "TonerPartNumber=TN-1", "TonerPartNumber", "TN-1", "<none>"},
        {400, "TotalPages=77", "TotalPages", "77", "<none>"},
        {401, "JamCounts=2", "JamCounts", "2", "<none>"},
        {402, "GenuineTonerCount=5", "GenuineTonerCount", "5", "<none>"},
        {403, "NonGenuineTonerCount=1", "NonGenuineTonerCount", "1", "<none>"},
        {501, "OPCPartNumber=DR-1", "OPCPartNumber", "DR-1", "<none>"},
        {602, "HostName=HOST", "HostName", "HOST", "<none>"},
        {700, "UsbID=ABC", "UsbID", "ABC", "<none>"},
        {701, "CommMode=High", "CommMode", "1", "<none>"},
        {701, "CommMode=Full", "CommMode", "0", "<none>"},
        {702, "ModelID=M1", "ModelID", "M1", "<none>"},
        {703, "ConFWDate=2024", "ConFWDate", "2024", "<none>"},
        {704, "EngFWVer=E2", "EngFWVer", "E2", "<none>"},
        {704, "NoEqualsSign", "EngFWVer", "NoEqualsSign", "<none>"},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.value);
        // Each pass replaces the whole Features? reply with one record, so a single record is
        // parsed per query.
        Peer().SetQueryRecords("Features?", {{c.code, "x", c.value}});
        ASSERT_TRUE(qcl_->QueryValues(RQ_FEATURES));
        EXPECT_EQ(Data("DRVGET", c.key), c.get);
        EXPECT_EQ(Data("DRVSET", c.key), c.set);
    }
}

// Codes 300, 500, 404, 600 and 601 are checked on members of qcl_. 35 and 12 become numbers,
// Manual gives paper source 2, and Letter gives paper size 5.
TEST_F(RequestTest, KeptValues) {
    Connect();
    Peer().SetQueryRecords("Features?", {{300, "T", "TonerRemain=35"},
                                         {500, "O", "OPCRemain=12"},
                                         {404, "G", "GenuineToner=0"},
                                         {600, "S", "RunPaperSource=Manual"},
                                         {601, "Z", "RunPaperSize=Letter"}});
    ASSERT_TRUE(qcl_->QueryValues(RQ_FEATURES));
    EXPECT_EQ(qcl_->m_lTonerRemain, 35);
    EXPECT_EQ(qcl_->m_lDrumRemain, 12);
    EXPECT_EQ(qcl_->m_wGenuineToner, 0);
    EXPECT_EQ(qcl_->m_wPaperSource, 2);
    EXPECT_EQ(qcl_->m_wPaperSize, 5);
    // A paper size reply leaves the paper source as it was.
    Peer().SetQueryRecords("Features?",
                           {{601, "Z", "RunPaperSize=A4"}, {600, "S", "RunPaperSource=Cassette"}});
    // Records are handled in the order listed: A4 sets the size to 0, and the Cassette record that
    // follows sets the source to 1.
    ASSERT_TRUE(qcl_->QueryValues(RQ_FEATURES));
    EXPECT_EQ(qcl_->m_wPaperSize, 0);
    EXPECT_EQ(qcl_->m_wPaperSource, 1);
}

// A record with the unrecognised code 999 is skipped. The query then reads one more record and
// reaches the 205 entry. Two reads in all, and the peer's clock moves 100 across the whole query.
TEST_F(RequestTest, UnknownCodeCostsOneMoreRead) {
    Connect();
    Peer().SetQueryRecords("Features?", {{999, "x", "y"}, {205, "m", "InstalledMemory=8MB"}});
    const uint64_t t0 = Now();
    ASSERT_TRUE(qcl_->QueryValues(RQ_FEATURES));
    EXPECT_EQ(Now() - t0, 100u);
    EXPECT_EQ(Peer().ReadCount(), 2);
    EXPECT_EQ(Data("DRVGET", "InstalledMemory"), "8MB");
}

TEST_F(RequestTest, FailedQueryWritesNothing) {
    Connect();
    ASSERT_TRUE(qcl_->QueryValues(RQ_FEATURES)); // entries of this reply stay in the channel
    // The marker value shows whether the failed query touched [DRVGET] at all.
    SetData("DRVGET", "SleepMode", "before");
    Peer().SetSilent("CSICValues?");
    // CSICValues? gets no answer, so the query returns FALSE without writing any entry.
    EXPECT_FALSE(qcl_->QueryValues(RQ_CSICVALUES));
    EXPECT_EQ(Data("DRVGET", "SleepMode"), "before");
}

TEST_F(RequestTest, RunDrvInitOrderAndStopRule) {
    Connect();
    // With default replies the sequence sends the OS word first, then the version and feature
    // queries, and ends with Status?. It leaves TonerRemain 80 and CommMode 1 in [DRVGET].
    ASSERT_TRUE(qcl_->RunDrvInit());
    EXPECT_EQ(Peer().Requests(),
              (std::vector<std::string>{"OSVersion=Windows98;", "Version?", "Features?", "SER.Features?",
                                        "CSICValues?", "OPCValues?", "USBInfo?", "Status?"}));
    EXPECT_EQ(Data("DRVGET", "TonerRemain"), "80");
    EXPECT_EQ(Data("DRVGET", "CommMode"), "1");

    // A step that fails ends the sequence; what was written stays.
    const struct {
        // Each case silences one query. That query is sent three times before the sequence gives
        // up, and nothing after it is sent.
        const char* silent;
        std::vector<std::string> requests;
    } cases[] = {
        {"Version?", {"OSVersion=Windows98;", "Version?", "Version?", "Version?"}},
        {"CSICValues?",
         {"OSVersion=Windows98;", "Version?", "Features?", "SER.Features?", "CSICValues?", "CSICValues?",
          "CSICValues?"}},
        {"Status?",
         {"OSVersion=Windows98;", "Version?", "Features?", "SER.Features?", "CSICValues?", "OPCValues?",
          "USBInfo?", "Status?", "Status?", "Status?"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.silent);
        // Clearing the log makes each case's list start with the first request of this run.
        Peer().ClearLog();
        Peer().SetSilent(c.silent);
        EXPECT_FALSE(qcl_->RunDrvInit());
        EXPECT_EQ(Peer().Requests(), c.requests);
        // The silence stays on the peer until undone here; without this, the later cases would
        // stop early as well.
        Peer().SetSilent(c.silent, false);
    }
}

TEST_F(RequestTest, RunDrvInitFailsAtOnceWithoutDevice) {
    // Without Connect() there is no device, so the sequence returns FALSE before sending a single
    // request.
    EXPECT_FALSE(qcl_->RunDrvInit());
    EXPECT_TRUE(Peer().Requests().empty());
}

TEST_F(RequestTest, RunDrvDrv) {
    Connect();
    // Same queries as RunDrvInit, minus the leading OS word and the closing Status?.
    ASSERT_TRUE(qcl_->RunDrvDrv());
    EXPECT_EQ(Peer().Requests(), (std::vector<std::string>{"Version?", "Features?", "SER.Features?",
                                                           "CSICValues?", "OPCValues?", "USBInfo?"}));
    Peer().ClearLog();
    Peer().SetSilent("OPCValues?");
    EXPECT_FALSE(qcl_->RunDrvDrv());
    EXPECT_EQ(Peer().Requests().back(), "OPCValues?");
    // Four answered queries plus three tries of the silent OPCValues? make seven requests.
    EXPECT_EQ(Peer().Requests().size(), 7u);
}

// Script runs with a connected peer. The request hook records the [DRVCMD] Run value at the moment
// each command reaches the peer, so tests can check that it reads "1" while sending.
class ScriptTest : public RequestTest {
protected:
    void SetUp() override {
        RequestTest::SetUp();
        vmk::ui::ClearMessageBoxHistory();
        Connect();
        // Run is "1" whenever the printer sees a command.
        Peer().SetRequestHook([this](const std::string&) { runDuring.push_back(Data("DRVCMD", "Run")); });
    }
    // One entry per request seen during a script run, in order.
    std::vector<std::string> runDuring;
};

// With MaxCount n, the runner visits Cmd1 to Cmdn, capping n at 10; zero or a negative count sends
// nothing and leaves Result 0. A missing command is sent as "0;", an empty one is skipped, and
// each sent command gets ';' appended. A command holding its own ';' or non-ASCII bytes is refused
// with one box and not sent, yet the run continues.
TEST_F(ScriptTest, Table) {
    const struct {
        const char* label;
        const char* maxCount;
        std::vector<std::pair<const char*, const char*>> cmds;
        std::vector<std::string> sent;
        const char* result;
        size_t boxes;
    } cases[] = {
        {"no MaxCount", nullptr, {}, {}, "0", 0},
        {"MaxCount 0", "0", {{"Cmd1", "SleepMode=15"}}, {}, "0", 0},
        {"missing Cmd2 sends 0;", "2", {{"Cmd1", "SleepMode=15"}}, {"SleepMode=15;", "0;"}, "1", 0},
        {"empty command is not sent", "1", {{"Cmd1", ""}}, {}, "0", 0},
        {"last command decides",
         "2",
         {{"Cmd1", "A;B"}, {"Cmd2", "TonerOutError=S"}},
         {"TonerOutError=S;"},
         "1",
         1},
        {"a record end of its own is refused", "1", {{"Cmd1", "SleepMode=15;EEPROMClear=1"}}, {}, "0", 1},
        {"non-ASCII is refused", "1", {{"Cmd1", "Host=\xB4\xF2"}}, {}, "0", 1},
        {"MaxCount clamped to 10", "50", {}, std::vector<std::string>(10, "0;"), "1", 0},
        {"negative MaxCount", "-3", {{"Cmd1", "SleepMode=15"}}, {}, "0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A null key name deletes the whole [DRVCMD] section, so no MaxCount or Cmd entry from the
        // previous case leaks into this one.
        WritePrivateProfileStringA("DRVCMD", nullptr, nullptr, qcl_->DataFilePath());
        if (c.maxCount) SetData("DRVCMD", "MaxCount", c.maxCount);
        for (const auto& [k, v] : c.cmds) SetData("DRVCMD", k, v);
        Peer().ClearLog();
        runDuring.clear();
        vmk::ui::ClearMessageBoxHistory();
        // The return value and the Result entry must agree.
        EXPECT_EQ(qcl_->RunDrvCmdScript() != 0, std::string(c.result) == "1");
        EXPECT_EQ(Peer().Requests(), c.sent);
        EXPECT_EQ(Data("DRVCMD", "Result"), c.result);
        // Run is back to "0" after every run, including runs that sent nothing.
        EXPECT_EQ(Data("DRVCMD", "Run"), "0");
        for (const auto& r : runDuring) EXPECT_EQ(r, "1");
        EXPECT_EQ(vmk::ui::MessageBoxHistory().size(), c.boxes);
    }
}

TEST_F(ScriptTest, ControlCharactersAreRefused) {
    // Written past the profile functions, which would blank them.
    {
        std::ofstream out(MachinePath(qcl_->DataFilePath()), std::ios::binary | std::ios::trunc);
        // Cmd1 holds a 0x01 byte and Cmd2 an escape byte. Each is refused with its own box, so
        // nothing is sent.
        out << "[DRVCMD]\r\nMaxCount=2\r\nCmd1=Sleep\x01Mode=1\r\nCmd2=Host=A\x1b[2J\r\n";
    }
    EXPECT_FALSE(qcl_->RunDrvCmdScript());
    EXPECT_TRUE(Peer().Requests().empty());
    EXPECT_EQ(vmk::ui::MessageBoxHistory().size(), 2u);
}

// Answers 20 and 21 accept a command. 22 refuses it, and the runner sends up to three times. Code
// 3045 stops after one send and clears m_bDeviceFound. No answer also takes three sends. Every
// failure shows exactly one box and writes Result 0.
TEST_F(ScriptTest, AcknowledgementsAndFailures) {
    SetData("DRVCMD", "MaxCount", "1");
    SetData("DRVCMD", "Cmd1", "SleepMode=15");
    const struct {
        const char* label;
        std::optional<int> answer; // nullopt: silent
        bool result;
        size_t sends;
        bool deviceAfter;
    } cases[] = {
        {"acknowledged 20", 20, true, 1, true},
        {"acknowledged 21", 21, true, 1, true},
        {"refused with 22: three tries", 22, false, 3, true},
        {"fatal code ends the device", 3045, false, 1, false},
        {"silent printer: three tries", std::nullopt, false, 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Connecting again on each pass restores the device that the fatal case cleared.
        Connect();
        Peer().ClearLog();
        vmk::ui::ClearMessageBoxHistory();
        if (c.answer)
            Peer().SetSettingAnswer("SleepMode", *c.answer);
        else
            Peer().SetSettingSilent("SleepMode");
        EXPECT_EQ(qcl_->RunDrvCmdScript() != 0, c.result);
        EXPECT_EQ(Peer().Requests(), std::vector<std::string>(c.sends, "SleepMode=15;"));
        EXPECT_EQ(channel_->m_bDeviceFound != 0, c.deviceAfter);
        EXPECT_EQ(Data("DRVCMD", "Result"), c.result ? "1" : "0");
        EXPECT_EQ(vmk::ui::MessageBoxHistory().size(), c.result ? 0u : 1u);
    }
}

TEST_F(ScriptTest, ErrorBoxTexts) {
    SetData("DRVCMD", "MaxCount", "1");
    // A command holding ';' is always refused, which forces the error box.
    SetData("DRVCMD", "Cmd1", "A;B");
    ASSERT_FALSE(qcl_->RunDrvCmdScript());
    auto boxes = vmk::ui::MessageBoxHistory();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.caption, "ERROR!");
    EXPECT_EQ(boxes[0].request.text, "Flash Writing Error");
    // With no texts configured, the box falls back to a fixed caption and text, no owner window,
    // and the error icon.
    EXPECT_EQ(boxes[0].request.owner, nullptr);
    EXPECT_EQ(boxes[0].request.type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));

    // Once texts exist, V_GENERAL_ERROR gives the caption. The body joins V_GENERAL_ERRORi1, i2
    // and so on, each followed by "\r\n", and stops at the first missing index: i3 is absent, so
    // i4 never appears.
    SetText("V_GENERAL_ERROR", "Write failed");
    SetText("V_GENERAL_ERRORi1", "Line one");
    SetText("V_GENERAL_ERRORi2", "Line two");
    SetText("V_GENERAL_ERRORi4", "after the gap");
    vmk::ui::ClearMessageBoxHistory();
    ASSERT_FALSE(qcl_->RunDrvCmdScript());
    boxes = vmk::ui::MessageBoxHistory();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.caption, "Write failed");
    EXPECT_EQ(boxes[0].request.text, "Line one\r\nLine two\r\n");
}

TEST_F(RequestTest, PortInUseAroundEachPoll) {
    Connect();
    std::vector<std::string> during;
    // The hook fires once per request and captures the [DRVMSG] PortInUse value while Status? is
    // at the peer.
    Peer().SetRequestHook([&](const std::string&) { during.push_back(Data("DRVMSG", "PortInUse")); });
    ASSERT_TRUE(qcl_->PollStatusWithPortLock());
    EXPECT_EQ(during, std::vector<std::string>{"1"});
    EXPECT_EQ(Data("DRVMSG", "PortInUse"), "0");

    // Also when the printer does not answer.
    Peer().SetSilent("Status?");
    EXPECT_FALSE(qcl_->PollStatusWithPortLock());
    // A silent Status? adds just one entry, so this poll sends once without retrying, and it still
    // clears the flag on failure.
    EXPECT_EQ(during, (std::vector<std::string>{"1", "1"}));
    EXPECT_EQ(Data("DRVMSG", "PortInUse"), "0");
}

// Each job-control method sends its one query and returns TRUE when answered. Member pointers let
// all six share the same check.
TEST_F(RequestTest, JobControlQueries) {
    Connect();
    const struct {
        BOOL (CQCL_Y5::*send)();
        const char* query;
    } cases[] = {{&CQCL_Y5::SendCancelJob, "CancelJob?"},
                 {&CQCL_Y5::SendMismatchPageAdd, "MismatchPageAdd?"},
                 {&CQCL_Y5::SendMismatchPageDelete, "MismatchPageDelete?"},
                 {&CQCL_Y5::SendContinuePrint, "ContinuePrint?"},
                 {&CQCL_Y5::SendGoNextPage, "GoNextPage?"},
                 {&CQCL_Y5::SendRetryCurrentPage, "RetryCurrentPage?"}};
    for (const auto& c : cases) {
        Peer().ClearLog();
        EXPECT_TRUE((qcl_.get()->*c.send)());
        EXPECT_EQ(Peer().Requests(), std::vector<std::string>{c.query});
    }
    // Three attempts each.
    Peer().ClearLog();
    // A silent query is tried three times before the method returns FALSE.
    Peer().SetSilent("GoNextPage?");
    EXPECT_FALSE(qcl_->SendGoNextPage());
    EXPECT_EQ(Peer().Requests().size(), 3u);
}

class CancelTest : public RequestTest {
protected:
    void SetUp() override {
        RequestTest::SetUp();
        // Two spooler printers. "Other" gets one printing job. The VMK731L printer gets, in order,
        // a spooling job and two printing jobs, "first" and "second".
        ASSERT_TRUE(vmk::spool::AddPrinter({"Other", "Other Driver", "LPT1:"}));
        ASSERT_TRUE(vmk::spool::AddPrinter({"VMK731L Printer", "VMK731L Printer", "USB001"}));
        vmk::spool::Job job;
        job.document = "a";
        job.status = JOB_STATUS_PRINTING;
        ASSERT_TRUE(vmk::spool::AddJob("Other", job)); // another printer's job is never touched
        job.document = "spooling";
        job.status = JOB_STATUS_SPOOLING;
        ASSERT_TRUE(vmk::spool::AddJob("VMK731L Printer", job));
        job.document = "first";
        job.status = JOB_STATUS_PRINTING;
        ASSERT_TRUE(vmk::spool::AddJob("VMK731L Printer", job));
        job.document = "second";
        ASSERT_TRUE(vmk::spool::AddJob("VMK731L Printer", job));
    }
    // Documents of the printer's jobs that are not being cancelled.
    std::vector<std::string> Live(const char* printer) {
        std::vector<std::string> out;
        auto p = vmk::spool::FindPrinter(printer);
        for (const auto& j : p->jobs) {
            // A job counts as gone once it carries DELETING or DELETED, whether or not it is still
            // listed.
            if (!(j.status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED))) out.push_back(j.document);
        }
        return out;
    }
};

TEST_F(CancelTest, CancelsThePrintingJobOfThisPrinter) {
    // Only "first", the earliest printing job of this printer, is cancelled. The spooling job, the
    // later printing job and the other printer's job all remain.
    EXPECT_TRUE(qcl_->CancelPrintingJob());
    EXPECT_EQ(Live("VMK731L Printer"), (std::vector<std::string>{"spooling", "second"}));
    EXPECT_EQ(Live("Other"), std::vector<std::string>{"a"});
}

TEST_F(CancelTest, PollCancelsAtMostOneJob) {
    Connect();
    // Code 4 is the V_CANCEL row of the status table. With both status values at 4, the poll still
    // cancels only "first".
    Peer().SetStatus({4, 4});
    ASSERT_TRUE(qcl_->PollStatusOnce());
    EXPECT_EQ(Live("VMK731L Printer"), (std::vector<std::string>{"spooling", "second"}));

    // A failed poll cancels nothing, whatever the entries still hold.
    Peer().SetSilent("Status?");
    EXPECT_FALSE(qcl_->PollStatusOnce());
    EXPECT_EQ(Live("VMK731L Printer"), (std::vector<std::string>{"spooling", "second"}));
}

} // namespace
