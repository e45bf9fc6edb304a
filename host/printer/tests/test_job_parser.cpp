// Tests of the printer's stream reader: framing faults with their offsets,
// piecewise feeding, a fuzz run over cut and damaged streams, and vmk-jobdump.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "job_stream.h"
#include "jbig_encoder.h"
#include "printer/job_parser.h"
#include "printer/job_sink.h"

namespace fs = std::filesystem;
using namespace vmk::printer;

namespace {

// Offsets are absolute: "NET.Sides=OneSided;" is 19 bytes, so the second record starts at 19. The
// payload record is "RasterObject.Data#5=" (20 bytes), five payload bytes and ';', which makes its
// size 26. The trailing query needs no ';'.
TEST(JobParser, SplitsSettingsPayloadsAndQueries) {
    const std::string stream =
        "NET.Sides=OneSided;Event=EndOfPage;RasterObject.Data#5=a;=" + std::string(1, '\0') + "b;Status?";
    std::vector<Record> recs;
    ASSERT_FALSE(ParseStream(stream, &recs).has_value());
    ASSERT_EQ(recs.size(), 4u);
    EXPECT_EQ(recs[0].kind, RecordKind::kSetting);
    EXPECT_EQ(recs[0].key, "NET.Sides");
    // BaseKey is expected to drop the "NET." prefix.
    EXPECT_EQ(BaseKey(recs[0].key), "Sides");
    EXPECT_EQ(recs[0].value, "OneSided");
    EXPECT_EQ(recs[1].offset, 19u);
    EXPECT_EQ(recs[1].key, "Event");
    EXPECT_EQ(recs[1].value, "EndOfPage");
    EXPECT_EQ(recs[2].kind, RecordKind::kPayload);
    EXPECT_EQ(recs[2].payload, std::string("a;=\0b", 5)); // any bytes, ";" and "=" included
    EXPECT_EQ(recs[2].size, 26u);
    EXPECT_EQ(recs[3].kind, RecordKind::kQuery);
    EXPECT_EQ(recs[3].key, "Status?");
}

// Each offset is the byte where reading stops. For "K#1234567=" the seventh length digit is at 8.
// For 200 'K's the 129th key byte is at 128. For "K=" plus 1100 'v's the value starts at 2, so the
// 1025th value byte is at 1026. An oversized length ("K#40000=") is reported at the record's
// start, 0.
TEST(JobParser, ReportsEveryFramingFaultWithItsOffset) {
    struct Case {
        std::string stream;
        uint64_t offset;
        const char* words; // part of the message
    };
    const std::vector<Case> cases = {
        {"=1;", 0, "without a key"},
        {"A=1;;", 4, "where a record should start"},
        {"Key=va\x01lue;", 6, "in the value"},
        {"Ke y=1;", 2, "in the key"},
        {"A=1;B\r\n", 5, "in the key"},
        {"K#3=ab", 6, "ends inside the record \"K\" that starts at offset 0"},
        {"A=1;K#3=abc!", 11, "not followed by ';'"},
        {"K#40000=", 0, "more than 32768"},
        {"K#=x;", 2, "payload length"},
        {"K#12a=", 4, "payload length"},
        {"K#1234567=", 8, "too many digits"},
        {"A=1;Key", 7, "ends inside"},
        {"A=12", 4, "ends inside"},
        {"K#2=ab", 6, "ends inside"},
        {std::string(200, 'K'), 128, "longer than 128"},
        {"K=" + std::string(1100, 'v') + ";", 1026, "longer than 1024"},
        {std::string("A=1;\xFF", 5), 4, "0xFF"},
    };
    for (const auto& c : cases) {
        // No record vector is given; only the returned fault is checked.
        const auto error = ParseStream(c.stream, nullptr);
        ASSERT_TRUE(error.has_value()) << c.stream;
        EXPECT_EQ(error->offset, c.offset) << c.stream << ": " << error->message;
        EXPECT_NE(error->message.find(c.words), std::string::npos) << error->message;
    }
}

// Adapts a vector to the span the job builders take.
std::span<const BYTE> Span(const std::vector<BYTE>& v) {
    return {v.data(), v.size()};
}

// A job of every page kind, with real JBIG planes.
std::string SampleJob(BOOL bNetwork) {
    // Four pages follow: banded mono, banded colour, whole page and blank even page. The 300 x 40
    // planes get sparse patterns (every 11th or 13th byte) so that JBIG has content to code.
    const LONG w = 300, h = 40;
    std::vector<BYTE> black(JbigPlaneRowBytes(w) * h), colour(black.size());
    for (size_t i = 0; i < black.size(); ++i) {
        black[i] = static_cast<BYTE>(i % 11 == 0 ? 0xF0 : 0);
        colour[i] = static_cast<BYTE>(i % 13 == 0 ? 0x0F : 0);
    }
    std::vector<BYTE> sb, sc;
    EncodeJbigPlane(black.data(), w, h, &sb);
    EncodeJbigPlane(colour.data(), w, h, &sc);
    PAGERECORDINFO info;
    info.TopMargin = 5;
    info.LeftMargin = -2;
    info.lWidth = w;
    info.lHeight = h;
    info.JobTotalPages = 3;
    std::string job = JoinJobRecords(BuildBandedMonoPage(bNetwork, info, Span(sb)));
    info.sPageNum = 1;
    job += JoinJobRecords(BuildBandedColorPage(bNetwork, info, Span(sb), Span(sc)));
    // The whole page reports its width as the padded row length in pixels, a multiple of eight.
    info.lWidth = JbigPlaneRowBytes(w) * 8;
    info.ManuDblPrtFlag = 1;
    info.sPageNum = 2;
    job += JoinJobRecords(BuildWholePage(bNetwork, info, Span(sb)));
    job += JoinJobRecords(BuildBlankEvenPage(bNetwork, info));
    return job;
}

// Pieces of 1 byte cut through every record, pieces of 7 bytes fall at shifting places, and pieces
// of 4096 bytes span several records. Offsets must still count from the start of the whole stream.
TEST(JobParser, PiecewiseFeedingGivesTheSameRecords) {
    const std::string job = SampleJob(FALSE);
    std::vector<Record> whole;
    ASSERT_FALSE(ParseStream(job, &whole).has_value());
    for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}}) {
        std::vector<Record> pieces;
        StreamParser parser([&](const Record& r) {
            pieces.push_back(r);
            return true;
        });
        for (size_t off = 0; off < job.size(); off += piece)
            ASSERT_TRUE(parser.Feed(std::string_view(job).substr(off, piece)));
        // Finish must succeed, meaning no record was left open after the last piece.
        ASSERT_TRUE(parser.Finish());
        ASSERT_EQ(pieces.size(), whole.size());
        for (size_t i = 0; i < whole.size(); ++i) {
            EXPECT_EQ(pieces[i].offset, whole[i].offset);
            EXPECT_EQ(pieces[i].key, whole[i].key);
            EXPECT_EQ(pieces[i].value, whole[i].value);
            EXPECT_EQ(pieces[i].payload, whole[i].payload);
        }
    }
}

// Fuzz: cut and damaged copies of a valid job never crash the printer, and
// every fault it reports lies within the bytes it was given. The job of every
// page kind is read for its records and pages; a job of small colour pages is
// decoded too (the blank 4832 x 6874 plane is too slow to decode hundreds of
// times under the sanitizers).
void Fuzz(const std::string& job, size_t pages, bool decode, int rounds, unsigned seed) {
    SinkOptions options;
    options.decodePlanes = decode;
    // The clean run fixes the page count and the page start offsets. pageEnds holds the starts of
    // pages two onward, which are also where the previous page ends.
    const JobResult clean = PrintJob(job, options);
    ASSERT_TRUE(clean.ok) << clean.report;
    ASSERT_EQ(clean.pages.size(), pages);
    std::vector<uint64_t> pageEnds;
    for (size_t i = 1; i < clean.pages.size(); ++i) pageEnds.push_back(clean.pages[i].offset);

    std::mt19937 rng(seed);
    for (int round = 0; round < rounds; ++round) {
        // A cut anywhere but between two pages leaves a record or a page open.
        size_t cut = std::uniform_int_distribution<size_t>(1, job.size() - 1)(rng);
        // A cut exactly at a page end would leave a valid shorter job, so the cut moves one byte
        // into the next page.
        if (std::find(pageEnds.begin(), pageEnds.end(), cut) != pageEnds.end()) ++cut;
        const JobResult r = PrintJob(std::string_view(job).substr(0, cut), options);
        EXPECT_FALSE(r.ok) << "cut at " << cut;
        ASSERT_FALSE(r.errors.empty());
        // No reported fault may lie beyond the bytes given.
        for (const auto& e : r.errors) EXPECT_LE(e.offset, cut);
    }
    for (int round = 0; round < rounds; ++round) {
        std::string damaged = job;
        // Rounds cycle through one to four flips, each toggling bit round % 8 of a random byte.
        // Positions may repeat, so two flips can undo each other.
        const int flips = 1 + round % 4;
        for (int f = 0; f < flips; ++f) {
            const size_t at = std::uniform_int_distribution<size_t>(0, job.size() - 1)(rng);
            damaged[at] = static_cast<char>(damaged[at] ^ (1 << (round % 8)));
        }
        const JobResult r = PrintJob(damaged, options);
        // A damaged job can still be valid (for instance, a flipped payload byte when planes are
        // not decoded), so the test only requires ok to agree with an empty error list.
        EXPECT_EQ(r.ok, r.errors.empty());
        for (const auto& e : r.errors) EXPECT_LE(e.offset, damaged.size());
    }
}

TEST(JobParserFuzz, CutsAndByteFlipsAreReportedWithAnOffset) {
    // Both builds run with different fixed seeds, so any failure reproduces.
    for (BOOL bNetwork : {FALSE, TRUE}) Fuzz(SampleJob(bNetwork), 4, false, 300, 1234 + bNetwork);
}

TEST(JobParserFuzz, DamagedPlanesAreReportedWithAnOffset) {
    // Two small colour pages, one per build, are decoded, so flips inside the JBIG data surface as
    // decode faults.
    const LONG w = 300, h = 40;
    std::vector<BYTE> black(JbigPlaneRowBytes(w) * h), colour(black.size());
    for (size_t i = 0; i < black.size(); ++i) {
        black[i] = static_cast<BYTE>(i % 7 == 0 ? 0x3C : 0);
        colour[i] = static_cast<BYTE>(i % 5 == 0 ? 0x81 : 0);
    }
    std::vector<BYTE> sb, sc;
    ASSERT_TRUE(EncodeJbigPlane(black.data(), w, h, &sb));
    ASSERT_TRUE(EncodeJbigPlane(colour.data(), w, h, &sc));
    PAGERECORDINFO info;
    info.lWidth = w;
    info.lHeight = h;
    std::string job;
    for (BOOL bNetwork : {FALSE, TRUE})
        job += JoinJobRecords(BuildBandedColorPage(bNetwork, info, Span(sb), Span(sc)));
    Fuzz(job, 2, true, 150, 99);
}

fs::path TempDir(const std::string& name) {
    // The process id keeps concurrent test runs from sharing a folder.
    const fs::path dir = fs::temp_directory_path() / ("vmk-jobdump-" + name + "-" + std::to_string(getpid()));
    fs::create_directories(dir);
    return dir;
}

// Captures only standard output; a command needs "2>&1" for standard error. status is the exit
// code, or -1 if popen failed or the tool did not exit normally.
std::string RunTool(const std::string& command, int* status) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int rc = p ? pclose(p) : -1;
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

TEST(JobDumpTool, ListsRecordsAndTheFault) {
    const fs::path dir = TempDir("dump");
    PAGERECORDINFO info;
    info.TopMargin = 5;
    info.LeftMargin = 5;
    info.lWidth = 64;
    info.lHeight = 8;
    // The 70000 bytes go out as payload records of 32768, 32768 and 4464 bytes (70000 - 65536).
    const std::vector<BYTE> stream(70000, 0x5A);
    const std::string job = JoinJobRecords(BuildBandedMonoPage(FALSE, info, Span(stream)));
    { std::ofstream(dir / "job.bin", std::ios::binary) << job; }
    { std::ofstream(dir / "cut.bin", std::ios::binary) << job.substr(0, 100); }

    // TopMargin 5 is listed as "Origin.Top=+50".
    int status = 0;
    const std::string out =
        RunTool(std::string(VMK_JOBDUMP_TOOL) + " " + (dir / "job.bin").string(), &status);
    EXPECT_EQ(status, 0);
    for (const char* line : {"         0  Sides=OneSided;", "Origin.Top=+50;",
                             "RasterObject.Data#32768 (32768 bytes)", "RasterObject.Data#4464 (4464 bytes)",
                             "RasterObject.RedData#128 (128 bytes)", "Event=EndOfPage;", "12 records, "})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;

    const std::string cut =
        RunTool(std::string(VMK_JOBDUMP_TOOL) + " " + (dir / "cut.bin").string(), &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(cut.find("error at offset 100: stream ends inside the record"), std::string::npos) << cut;

    // With -o the listing goes to the file and the fault to standard error too.
    const std::string toFile = RunTool(std::string(VMK_JOBDUMP_TOOL) + " -o " + (dir / "list.txt").string() +
                                           " " + (dir / "cut.bin").string() + " 2>&1",
                                       &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(toFile, "vmk-jobdump: error at offset 100: stream ends inside the record \"RasterObje\" that "
                      "starts at offset 90\n");
    // An unreadable input also exits with status 1 and names the path.
    const std::string missing =
        RunTool(std::string(VMK_JOBDUMP_TOOL) + " " + (dir / "none.bin").string() + " 2>&1", &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(missing, "vmk-jobdump: cannot read " + (dir / "none.bin").string() + "\n");
    fs::remove_all(dir);
}

} // namespace
