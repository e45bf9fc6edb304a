// Tests of the job stream: record sequences of every page kind in both builds
// (as write calls and as bytes), chunking, origins, sides, the manual-duplex
// parity and blank page, the echo, and the Windows-shaped senders.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "jbig_encoder.h"
#include "job_stream.h"
#include "job_test_support.h"
#include "jobstate.h"
#include "machine/testing.h"

namespace {

using jobtest::FakeDevice;

// The blank plane's encoded bytes as a string, so that Spell can recognise a payload equal to them
// and write it as <blank>.
const std::string kBlank(reinterpret_cast<const char*>(BlankPlaneJbig), kBlankPlaneJbigBytes);

// A record as the tables below spell it: payload bytes by name.
std::string Spell(const std::string& bytes, size_t cchText,
                  const std::vector<std::pair<std::string, std::string>>& named) {
    // A record whose text covers all of its bytes has no payload and is returned as it is;
    // "Sides=OneSided;" is 15 bytes with cchText 15.
    if (cchText == bytes.size()) return bytes;
    // The payload lies between the cchText bytes of header and the one closing byte:
    // "RasterObject.Data#10=" is 21 bytes, so a 32-byte record gives substr(21, 10).
    const std::string data = bytes.substr(cchText, bytes.size() - cchText - 1);
    // A payload that matches nothing is shown as <?>. A later match in the named list replaces an
    // earlier one, and any named match replaces <blank>.
    std::string name = "?";
    if (data == kBlank) name = "blank";
    for (const auto& [n, s] : named)
        if (data == s) name = n;
    // The header and the closing byte are kept as they are, so only the payload changes into its
    // name.
    return bytes.substr(0, cchText) + "<" + name + ">" + bytes.back();
}

// Spells each record in order, giving the form that the expected tables in SequenceCases use.
std::vector<std::string> SpellAll(const JOBRECORDS& recs,
                                  const std::vector<std::pair<std::string, std::string>>& named) {
    std::vector<std::string> out;
    for (const auto& r : recs) out.push_back(Spell(r.strBytes, r.cchText, named));
    return out;
}

// The echo flags in record order, for comparison with the vector that the test builds from a
// case's echoed indexes.
std::vector<bool> Echoes(const JOBRECORDS& recs) {
    std::vector<bool> out;
    for (const auto& r : recs) out.push_back(r.bEcho);
    return out;
}

// A view of the string's own bytes with no copy. It stays valid only while the string lives and is
// not resized.
std::span<const BYTE> Bytes(const std::string& s) {
    return {reinterpret_cast<const BYTE*>(s.data()), s.size()};
}

// The margins become the origin records ×10, so the default 5 gives "+50". Width 64 and height 8
// appear as RasterObject.Width and Height, and a total of 1 makes every manual-duplex page odd.
PAGERECORDINFO Info(SHORT top = 5, SHORT left = 5) {
    PAGERECORDINFO info;
    info.TopMargin = top;
    info.LeftMargin = left;
    info.lWidth = 64;
    info.lHeight = 8;
    info.JobTotalPages = 1;
    return info;
}

// Two distinct byte strings passed as plane payloads. Spell names them back as <black> and <color>
// so that the expected records stay readable.
const std::string kBlack = "BLACK-JBIG";
const std::string kColor = "COLOR-JBIG";

struct SequenceCase {
    const char* name;
    BOOL bNetwork;
    int kind; // 0 banded mono, 1 banded colour, 2 whole page, 3 blank even page
    std::vector<std::string> records;
    std::vector<int> echoed; // indexes of echoed records
};

// Any kind other than 0, 1 or 2 falls to the blank even page, which takes no payload.
JOBRECORDS BuildKind(const SequenceCase& c) {
    const PAGERECORDINFO info = Info();
    switch (c.kind) {
    case 0:
        return BuildBandedMonoPage(c.bNetwork, info, Bytes(kBlack));
    case 1:
        return BuildBandedColorPage(c.bNetwork, info, Bytes(kBlack), Bytes(kColor));
    case 2:
        return BuildWholePage(c.bNetwork, info, Bytes(kBlack));
    default:
        return BuildBlankEvenPage(c.bNetwork, info);
    }
}

// The table is built once and kept for the parameterised suite. Network cases differ from the USB
// cases by the "NET." prefix and, for whole pages, by moving Compression, Planes and BitsPerPixel
// to the front as three records. Banded mono pages end with a blank red plane, while colour pages
// carry the colour payload instead. Banded pages echo only their closing records, or none for
// colour. Whole and blank pages echo every record except their first black data or event record.
const std::vector<SequenceCase>& SequenceCases() {
    static const std::vector<SequenceCase> cases = {
        {"BandedMonoUsb",
         FALSE,
         0,
         {"Sides=OneSided;", "Origin.Top=+50;", "Origin.Left=+50;", "RasterObject.Width=64;",
          "RasterObject.Height=8;", "RasterObject.Data#10=<black>;", "NumberOfDots=1740;",
          "Event=EndofPlane;", "RasterObject.RedData#128=<blank>;", "Event=EndOfPage;"},
         {6, 7, 8, 9}},
        {"BandedMonoNet",
         TRUE,
         0,
         {"NET.Sides=OneSided;", "NET.Origin.Top=+50;", "NET.Origin.Left=+50;", "NET.RasterObject.Width=64;",
          "NET.RasterObject.Height=8;", "NET.RasterObject.Data#10=<black>;", "NET.NumberOfDots=1740;",
          "NET.Event=EndofPlane;", "NET.RasterObject.RedData#128=<blank>;", "NET.Event=EndOfPage;"},
         {6, 7, 8, 9}},
        {"BandedColorUsb",
         FALSE,
         1,
         {"Sides=OneSided;", "Origin.Top=+50;", "Origin.Left=+50;", "RasterObject.Width=64;",
          "RasterObject.Height=8;", "RasterObject.Data#10=<black>;", "Event=EndofPlane;",
          "RasterObject.RedData#10=<color>;", "NumberOfDots=1640;", "Event=EndOfPage;"},
         {}},
        {"BandedColorNet",
         TRUE,
         1,
         {"NET.Sides=OneSided;", "NET.Origin.Top=+50;", "NET.Origin.Left=+50;", "NET.RasterObject.Width=64;",
          "NET.RasterObject.Height=8;", "NET.RasterObject.Data#10=<black>;", "NET.Event=EndofPlane;",
          "NET.RasterObject.RedData#10=<color>;", "NET.NumberOfDots=1640;", "NET.Event=EndOfPage;"},
         {}},
        {"WholePageUsb",
         FALSE,
         2,
         {"Sides=OneSided;", "Origin.Top=+50;", "Origin.Left=+50;", "RasterObject.Compression=JBIG;",
          "RasterObject.Width=64;", "RasterObject.Height=8;",
          "RasterObject.Planes=000000,1P0000;RasterObject.BitsPerPixel=1;", "RasterObject.Data#10=<black>;",
          "NumberOfDots=1740;", "Event=EndofPlane;", "RasterObject.RedData#128=<blank>;", "Event=EndOfPage;"},
         {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11}},
        {"WholePageNet",
         TRUE,
         2,
         {"NET.RasterObject.Compression=JBIG;", "NET.RasterObject.Planes=000000,1P0000;",
          "NET.RasterObject.BitsPerPixel=1;", "NET.Sides=OneSided;", "NET.Origin.Top=+50;",
          "NET.Origin.Left=+50;", "NET.RasterObject.Width=64;", "NET.RasterObject.Height=8;",
          "NET.RasterObject.Data#10=<black>;", "NET.NumberOfDots=1740;", "NET.Event=EndofPlane;",
          "NET.RasterObject.RedData#128=<blank>;", "NET.Event=EndOfPage;"},
         {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12}},
        {"BlankEvenPageUsb",
         FALSE,
         3,
         {"Event=EvenPage;", "Origin.Top=+50;", "Origin.Left=+50;", "RasterObject.Compression=JBIG;",
          "RasterObject.Width=64;", "RasterObject.Height=8;",
          "RasterObject.Planes=000000,1P0000;RasterObject.BitsPerPixel=1;", "RasterObject.Data#128=<blank>;",
          "NumberOfDots=1740;", "Event=EndofPlane;", "RasterObject.RedData#128=<blank>;", "Event=EndOfPage;"},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        // The network build keeps the second key of the planes record unprefixed.
        {"BlankEvenPageNet",
         TRUE,
         3,
         {"NET.Event=EvenPage;", "NET.Origin.Top=+50;", "NET.Origin.Left=+50;",
          "NET.RasterObject.Compression=JBIG;", "NET.RasterObject.Width=64;", "NET.RasterObject.Height=8;",
          "NET.RasterObject.Planes=000000,1P0000;RasterObject.BitsPerPixel=1;",
          "NET.RasterObject.Data#128=<blank>;", "NET.NumberOfDots=1740;", "NET.Event=EndofPlane;",
          "NET.RasterObject.RedData#128=<blank>;", "NET.Event=EndOfPage;"},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    };
    // Returned by reference to the static table; ValuesIn takes its values from it when the suite
    // is instantiated.
    return cases;
}

class JobStreamSequence : public ::testing::TestWithParam<SequenceCase> {};

// Each case is checked three ways: the spelled records, the echo flags, and what WriteJobRecords
// sends to the device.
TEST_P(JobStreamSequence, RecordsWritesBytesAndEcho) {
    const SequenceCase& c = GetParam();
    const JOBRECORDS recs = BuildKind(c);
    EXPECT_EQ(SpellAll(recs, {{"black", kBlack}, {"color", kColor}}), c.records);
    // Every record starts unechoed; the case's indexes must each be below records.size().
    std::vector<bool> echo(c.records.size(), false);
    for (int i : c.echoed) echo[static_cast<size_t>(i)] = true;
    EXPECT_EQ(Echoes(recs), echo);

    // One spooler write per record, and the joined bytes are the stream.
    FakeDevice dev;
    // The capture starts only after the records are built, so the echo lines it collects come from
    // writing them.
    vmk::testing::DebugCapture capture;
    WriteJobRecords(dev.Obj(), recs);
    // This is a hard stop, because the loop below indexes writes by record.
    ASSERT_EQ(dev.writes.size(), recs.size());
    std::string expectedBytes;
    for (size_t i = 0; i < recs.size(); ++i) {
        EXPECT_EQ(dev.writes[i], recs[i].strBytes);
        expectedBytes += recs[i].strBytes;
    }
    // JoinJobRecords must give the same bytes as the device received and as the hand-joined
    // records.
    EXPECT_EQ(dev.Bytes(), JoinJobRecords(recs));
    EXPECT_EQ(dev.Bytes(), expectedBytes);

    // The echo shows a payload's header only, never its data.
    std::vector<std::string> echoLines;
    // rfind at position 0 tests for the prefix, so only echo lines are kept and other debug output
    // is ignored.
    for (const auto& line : capture.Lines())
        if (line.rfind("OEMUNI:  << ", 0) == 0) echoLines.push_back(line);
    std::vector<std::string> expectedEcho;
    for (int i : c.echoed) {
        const auto& r = recs[static_cast<size_t>(i)];
        // An echo line holds just the header text. For a text-only record that is the whole
        // record, because cchText equals its size.
        expectedEcho.push_back("OEMUNI:  << " + r.strBytes.substr(0, r.cchText) + " >> \n");
    }
    EXPECT_EQ(echoLines, expectedEcho);
}

// The case name becomes the test's suffix, e.g.
// AllPageKinds/JobStreamSequence.RecordsWritesBytesAndEcho/WholePageNet.
INSTANTIATE_TEST_SUITE_P(AllPageKinds, JobStreamSequence, ::testing::ValuesIn(SequenceCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JobStreamKeys, TableHas73EntriesAndTheNetworkPrefixOnKeysOnly) {
    const char* const* usb = RecordKeyTableOf(FALSE);
    const char* const* net = RecordKeyTableOf(TRUE);
    // The full list of 73 keys in table order; the loop below compares every entry and prints its
    // index on a mismatch.
    const char* const listed[kRecordKeyCount] = {
        "RasterObject.Compression",
        "RasterObject.Width",
        "RasterObject.Height",
        "RasterObject.Planes",
        "RasterObject.BitsPerPixel",
        "RasterObject.Data",
        "Event=StartOfJob;",
        "Event=EndOfJob;",
        "Event=EndOfPage;",
        "Event=EndofPlane;",
        "Event=OddPage;",
        "Event=EvenPage;",
        "Origin.Top",
        "Origin.Left",
        "Resolution",
        "MediaSize",
        "MediaType",
        "MediaInputTrayCheck",
        "Copies",
        "Sides",
        "Temp",
        "HostName",
        "ExtendArea",
        "IgnorePaper",
        "AutoContinue",
        "NumberOfDots",
        "SleepMode",
        "CassettePaper",
        "TonerOutError",
        "ResetOPCLevel",
        "FeedOffset",
        "ScanOffset",
        "UserSetInitial",
        "SER.TotalPages",
        "SER.JamCount",
        "SER.GenuineTonerCount",
        "SER.NonGenuineTonerCount",
        "SER.TonerLifeCount",
        "SER.OPCLifeCount",
        "EEPROMClear",
        "TEST.MainMotor",
        "TEST.CheckLSU",
        "TEST.CheckSolenoid",
        "TEST.Fan",
        "TEST.TRControl",
        "TEST.FuserTemp",
        "OSVersion",
        "Features?",
        "Version?",
        "CancelJob?",
        "LockPrinter?",
        "UnlockPrinter?",
        "Status?",
        "SER.Features?",
        "CSICValues?",
        "OPCValues?",
        "Monitor?",
        "USBInfo?",
        "MismatchPageAdd?",
        "MismatchPageDelete?",
        "ContinuePrint?",
        "GoNextPage?",
        "RetryCurrentPage?",
        "Windows",
        "Collate",
        "PageOrder",
        "StatusID",
        "Windows98",
        "Windows98SE",
        "WindowsME",
        "Windows2000",
        "WindowsXP",
        "Windows2003",
    };
    for (int i = 0; i < kRecordKeyCount; ++i) EXPECT_STREQ(usb[i], listed[i]) << i;
    // Spot checks at the indexes of keys the page sequences use, so that a shifted table is easy
    // to read in the failure.
    EXPECT_STREQ(usb[0], "RasterObject.Compression");
    EXPECT_STREQ(usb[9], "Event=EndofPlane;");
    EXPECT_STREQ(usb[25], "NumberOfDots");
    EXPECT_STREQ(usb[52], "Status?");
    EXPECT_STREQ(usb[66], "StatusID");
    EXPECT_STREQ(usb[72], "Windows2003");
    for (int i = 0; i < kRecordKeyCount; ++i) {
        // Only the first kRecordKeyPrefixed keys take "NET." in the network table; the keys after
        // them are the same as in the USB table.
        const std::string expected = (i < kRecordKeyPrefixed ? std::string("NET.") : std::string()) + usb[i];
        EXPECT_EQ(net[i], expected) << i;
        EXPECT_STREQ(RecordKeyTable[i], usb[i]) << i; // these tests run the USB build
    }
}

// Payloads are cut into records of at most 32768 bytes, each header giving its own chunk's length.
TEST(JobStreamPayload, ChunksOfAtMost32768BytesInOrder) {
    struct Case {
        size_t cb;
        std::vector<size_t> chunks;
    };
    const std::vector<Case> cases = {
        {0, {}}, {1, {1}}, {32768, {32768}}, {32769, {32768, 1}}, {70000, {32768, 32768, 4464}}};
    for (const auto& c : cases) {
        std::string stream(c.cb, '\0');
        // Bytes vary with position (i·7+3, truncated to 8 bits), so a chunk that is reordered or
        // shifted breaks the join.
        for (size_t i = 0; i < c.cb; ++i) stream[i] = static_cast<char>(i * 7 + 3);
        JOBRECORDS recs;
        AppendPlanePayload(&recs, FALSE, JOBPLANE_BLACK, Bytes(stream), false);
        ASSERT_EQ(recs.size(), c.chunks.size()) << c.cb;
        std::string joined;
        for (size_t i = 0; i < recs.size(); ++i) {
            const std::string header = "RasterObject.Data#" + std::to_string(c.chunks[i]) + "=";
            EXPECT_EQ(recs[i].strBytes.substr(0, recs[i].cchText), header);
            // The record is header, then exactly the chunk's bytes, then one ';'.
            EXPECT_EQ(recs[i].strBytes.size(), header.size() + c.chunks[i] + 1);
            EXPECT_EQ(recs[i].strBytes.back(), ';');
            // Taking each chunk back out and joining them must rebuild the stream in order.
            joined += recs[i].strBytes.substr(header.size(), c.chunks[i]);
        }
        EXPECT_EQ(joined, stream) << c.cb;
    }
}

// Each origin is the margin ×10 with an explicit sign, so 0 gives "+0" and −3 gives "-30".
TEST(JobStreamOrigins, SignedTenthsOfAMillimetre) {
    struct Case {
        SHORT top, left;
        const char* topRecord;
        const char* leftRecord;
    };
    // The SHORT extremes give 327670 and −327680, values that only fit in a type wider than SHORT.
    const std::vector<Case> cases = {{5, 5, "Origin.Top=+50;", "Origin.Left=+50;"},
                                     {0, 0, "Origin.Top=+0;", "Origin.Left=+0;"},
                                     {-3, 12, "Origin.Top=-30;", "Origin.Left=+120;"},
                                     {32767, -32768, "Origin.Top=+327670;", "Origin.Left=-327680;"}};
    for (const auto& c : cases) {
        JOBRECORDS recs;
        AppendOrigins(&recs, FALSE, Info(c.top, c.left), false);
        ASSERT_EQ(recs.size(), 2u);
        EXPECT_EQ(recs[0].strBytes, c.topRecord);
        EXPECT_EQ(recs[1].strBytes, c.leftRecord);
    }
}

TEST(JobStreamPageEvent, SidesAndManualDuplexParity) {
    struct Case {
        SHORT manu, dsided, edge;
        BOOL whole;
        SHORT page;
        DWORD total;
        const char* record;
    };
    // Without manual duplex, whole pages take their sides from DSided, and ds_edge picks long or
    // short edge only when DSided is set. Manual duplex replaces the sides record with a parity
    // event: odd when sPageNum % total is even. With 3 pages, page 3 gives 3 % 3 = 0 (odd) and
    // page 4 gives 1 (even); with 4 pages, page 6 gives 2 (odd) and page 7 gives 3 (even). Manual
    // duplex wins even on whole pages with DSided set.
    const std::vector<Case> cases = {
        {0, 0, 0, TRUE, 0, 1, "Sides=OneSided;"},
        {0, 1, 0, TRUE, 0, 1, "Sides=TwoSidedLongEdge;"},
        {0, 1, 1, TRUE, 0, 1, "Sides=TwoSidedShortEdge;"},
        {0, 0, 1, TRUE, 0, 1, "Sides=OneSided;"},
        {0, 1, 1, FALSE, 0, 1, "Sides=OneSided;"}, // banded pages are always one-sided
        // Manual duplex, a job of 3 pages printed twice.
        {1, 0, 0, FALSE, 0, 3, "Event=OddPage;"},
        {1, 0, 0, FALSE, 1, 3, "Event=EvenPage;"},
        {1, 0, 0, FALSE, 2, 3, "Event=OddPage;"},
        {1, 0, 0, TRUE, 3, 3, "Event=OddPage;"},
        {1, 1, 1, TRUE, 4, 3, "Event=EvenPage;"},
        {1, 0, 0, FALSE, 3, 4, "Event=EvenPage;"},
        // A job of 4 pages printed twice: the second pass counts again.
        {1, 0, 0, FALSE, 6, 4, "Event=OddPage;"},
        {1, 0, 0, FALSE, 7, 4, "Event=EvenPage;"},
        // A total of 0 counts as 1: every page is odd, never a division by 0.
        {1, 0, 0, FALSE, 0, 0, "Event=OddPage;"},
        {1, 0, 0, FALSE, 5, 0, "Event=OddPage;"},
    };
    for (const auto& c : cases) {
        PAGERECORDINFO info = Info();
        info.ManuDblPrtFlag = c.manu;
        info.DSided = c.dsided;
        info.ds_edge = c.edge;
        info.sPageNum = c.page;
        info.JobTotalPages = c.total;
        JOBRECORDS recs;
        // FALSE selects the USB keys and false turns the echo off; exactly one record is expected.
        AppendPageEvent(&recs, FALSE, info, c.whole, false);
        ASSERT_EQ(recs.size(), 1u);
        EXPECT_EQ(recs[0].strBytes, c.record) << c.page << "/" << c.total;
    }
}

TEST(JobStreamBlankPage, OnlyAfterTheLastPageOfAnOddJob) {
    struct Case {
        SHORT manu;
        SHORT pagesWritten;
        DWORD total;
        BOOL blank;
    };
    // The table gives a blank page only with manual duplex, an odd nonzero total, and a nonzero
    // multiple of it written: 3/3, 6/3 and 1/1. An even total, a mid-pass count, a total of 0, or
    // no manual duplex gives none.
    const std::vector<Case> cases = {
        {1, 3, 3, TRUE},  {1, 6, 3, TRUE},  {1, 1, 1, TRUE},  {1, 3, 4, FALSE}, {1, 2, 3, FALSE},
        {1, 4, 3, FALSE}, {1, 4, 4, FALSE}, {1, 0, 0, FALSE}, {1, 5, 0, FALSE}, {0, 3, 3, FALSE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NeedsBlankEvenPage(c.manu, c.pagesWritten, c.total), c.blank)
            << c.pagesWritten << "/" << c.total;
}

// The Windows-shaped senders of this build, on the device's job state.
class JobStreamSender : public vmk::testing::MachineTest {
protected:
    // The job state is reset after the base setup, so each test starts at page 0. Margins of 5
    // match Info()'s defaults, which lets the output be compared with pages built from Info().
    void SetUp() override {
        MachineTest::SetUp();
        ResetJobState();
        dev.oemDev.TopMargin = 5;
        dev.oemDev.LeftMargin = 5;
    }
    // The state is reset before the base teardown so that no page count or flag reaches the next
    // test.
    void TearDown() override {
        ResetJobState();
        MachineTest::TearDown();
    }
    FakeDevice dev;
};

TEST_F(JobStreamSender, WholePageFromTheSurfaceCountsThePage) {
    std::string stream = "JBIG-OF-THE-PAGE";
    SURFOBJ so{};
    // The device reaches the sender through the surface's dhpdev.
    so.dhpdev = reinterpret_cast<DHPDEV>(dev.Obj());
    so.iType = STYPE_BITMAP;
    so.iBitmapFormat = BMF_1BPP;
    // For a 1-bpp surface, pvBits and cjBits carry a stream that is sent as the page's data with
    // no further encoding.
    so.pvBits = stream.data();
    so.cjBits = static_cast<ULONG>(stream.size());
    EXPECT_EQ(Send_JBIG_File(&so, 0, 0, 64, 8), 0);
    PAGERECORDINFO info = Info();
    // The bytes must equal a whole page built from Info(), because the margins and the 64 × 8 size
    // match it; sending counts the page.
    EXPECT_EQ(dev.Bytes(), JoinJobRecords(BuildWholePage(FALSE, info, Bytes(stream))));
    EXPECT_EQ(dev.Job().sPageNum, 1);
}

TEST_F(JobStreamSender, WholePageOfANonBitmapSurfaceSendsNothing) {
    std::string raw(96, '\x55');
    SURFOBJ so{};
    so.dhpdev = reinterpret_cast<DHPDEV>(dev.Obj());
    so.iType = STYPE_BITMAP;
    so.iBitmapFormat = BMF_24BPP;
    so.pvBits = raw.data();
    so.cjBits = static_cast<ULONG>(raw.size());
    vmk::testing::DebugCapture capture;
    // A 24-bpp surface still returns 0, but writes nothing, leaves the count at 0 and logs an
    // error line from Send_JBIG_File.
    EXPECT_EQ(Send_JBIG_File(&so, 0, 0, 0, 0), 0);
    EXPECT_TRUE(dev.writes.empty());
    EXPECT_EQ(dev.Job().sPageNum, 0);
    EXPECT_NE(capture.Text().find("ERROR OEMUNI:  (Send_JBIG_File)"), std::string::npos);
}

TEST_F(JobStreamSender, ManualDuplexOddJobGetsABlankBackPageAfterItsLastPage) {
    dev.oemDev.ManuDblPrtFlag = 1;
    dev.Job().JobTotalPages = 3;
    std::string stream = "P";
    std::vector<size_t> writesAfterPage;
    // The span overload of Send_JBIG_File is called three times, and the write count is recorded
    // after each page.
    for (int page = 0; page < 3; ++page) {
        Send_JBIG_File(dev.Obj(), Bytes(stream), 0, 0, 64, 8);
        writesAfterPage.push_back(dev.writes.size());
    }
    EXPECT_EQ(dev.Job().sPageNum, 3);
    // Every page of this job is a whole page of the same record count, so page boundaries fall at
    // multiples of cWhole.
    const size_t cWhole = BuildWholePage(FALSE, Info(), Bytes(stream)).size();
    EXPECT_EQ(writesAfterPage[0], cWhole);
    EXPECT_EQ(writesAfterPage[1], 2 * cWhole);
    PAGERECORDINFO info = Info();
    // The blank page is built with sPageNum 3, the count after three pages, so its records match
    // what the sender adds after the last page.
    info.sPageNum = 3;
    const JOBRECORDS blank = BuildBlankEvenPage(FALSE, info);
    ASSERT_EQ(writesAfterPage[2], 3 * cWhole + blank.size());
    // The blank page must be the last blank.size() writes, record by record.
    const std::vector<std::string> tail(dev.writes.end() - static_cast<long>(blank.size()), dev.writes.end());
    for (size_t i = 0; i < blank.size(); ++i) EXPECT_EQ(tail[i], blank[i].strBytes);
    // The pages themselves alternate odd, even, odd.
    EXPECT_EQ(dev.writes[0], "Event=OddPage;");
    EXPECT_EQ(dev.writes[cWhole], "Event=EvenPage;");
    EXPECT_EQ(dev.writes[2 * cWhole], "Event=OddPage;");
}

TEST_F(JobStreamSender, BandedPiecesMakeTheBandedPagesAndThePlaneDecodes) {
    const LONG w = 70, h = 5; // rows of 12 bytes, encoded 96 wide
    // JbigPlaneRowBytes(70) is 12, so the plane is 60 bytes; the varied pattern (i·37) includes
    // the padding bits past pixel 70.
    std::vector<BYTE> plane(JbigPlaneRowBytes(w) * h);
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<BYTE>(i * 37);
    std::vector<BYTE> stream;
    // The reference stream: SendJbigPlane must send this same encoding.
    ASSERT_TRUE(EncodeJbigPlane(plane.data(), w, h, &stream));

    // The mono banded page is made by calls in this order: opening, plane, mono closing, finish.
    // Together they give the same bytes as BuildBandedMonoPage.
    SendBandedPageOpening(dev.Obj(), w, h);
    ASSERT_TRUE(SendJbigPlane(dev.Obj(), JOBPLANE_BLACK, plane.data(), w, h));
    SendMonoPageClosing(dev.Obj());
    FinishBandedPage(dev.Obj(), w, h);
    PAGERECORDINFO info = Info();
    info.lWidth = w;
    info.lHeight = h;
    EXPECT_EQ(dev.Bytes(), JoinJobRecords(BuildBandedMonoPage(FALSE, info, stream)));
    EXPECT_EQ(dev.Job().sPageNum, 1);

    // Write 5 is the black data record of a banded page; its payload starts after the '=' and is
    // stream.size() bytes long.
    const std::string data = dev.writes[5].substr(dev.writes[5].find('=') + 1, stream.size());
    const auto decoded = jobtest::DecodeJbig(data);
    ASSERT_TRUE(decoded.ok);
    // The plane decodes 96 wide, the 12-byte rows in full, and its bits include the padding.
    EXPECT_EQ(decoded.width, 96u);
    EXPECT_EQ(decoded.height, 5u);
    EXPECT_EQ(decoded.bits, plane);

    // Only the writes are cleared; the page count stays at 1, which is why info.sPageNum is set to
    // 1 below.
    dev.writes.clear();
    SendBandedPageOpening(dev.Obj(), w, h);
    // The colour page sends two plane streams around the colour end-of-plane record, with no
    // FinishBandedPage call.
    SendPlaneStream(dev.Obj(), JOBPLANE_BLACK, stream);
    SendColorPageEndOfPlane(dev.Obj());
    SendPlaneStream(dev.Obj(), JOBPLANE_COLOR, stream);
    SendColorPageClosing(dev.Obj());
    info.sPageNum = 1;
    EXPECT_EQ(dev.Bytes(), JoinJobRecords(BuildBandedColorPage(FALSE, info, stream, stream)));
}

TEST_F(JobStreamSender, APlaneThatCannotBeEncodedSendsNoPayload) {
    vmk::testing::DebugCapture capture;
    // A null plane makes SendJbigPlane return false, write nothing, and log an error line from
    // SendJbigPlane.
    EXPECT_FALSE(SendJbigPlane(dev.Obj(), JOBPLANE_BLACK, nullptr, 64, 8));
    EXPECT_TRUE(dev.writes.empty());
    EXPECT_NE(capture.Text().find("ERROR OEMUNI:  (SendJbigPlane)"), std::string::npos);
}

} // namespace
