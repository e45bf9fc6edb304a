// The printer's checks of a page's records: each setting's value, and the
// order of the records as the plug-in's page kinds send them; every fault
// names its record and offset. An empty job is reported as empty.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jbig_encoder.h"
#include "job_stream.h"
#include "printer/job_sink.h"

using namespace vmk::printer;

namespace {

// Every page is built 40 dots wide and 8 high, except that the whole-page kind's record states a
// width of 64 (see Page).
constexpr LONG kW = 40, kH = 8;

// Pages of the plug-in's own record builders, one toner dot on each plane.
std::string Page(int kind) {
    // Builds one blank plane of kH rows, sets a single bit in its second byte and JBIG-encodes it;
    // the colour kind uses these same encoded bytes for both of its planes.
    std::vector<BYTE> plane(JbigPlaneRowBytes(kW) * kH, 0);
    plane[1] = 0x10;
    std::vector<BYTE> s;
    EXPECT_TRUE(EncodeJbigPlane(plane.data(), kW, kH, &s));
    PAGERECORDINFO info;
    info.TopMargin = 5;
    info.LeftMargin = 5;
    info.lWidth = kW;
    info.lHeight = kH;
    info.JobTotalPages = 1;
    const std::span<const BYTE> data(s.data(), s.size());
    // Kinds 0, 1 and 2 pick the banded monochrome, banded colour and whole-page builders, and any
    // other value also gets a whole page; each builder's records are joined into one byte stream.
    if (kind == 0) return JoinJobRecords(BuildBandedMonoPage(FALSE, info, data));
    if (kind == 1) return JoinJobRecords(BuildBandedColorPage(FALSE, info, data, data));
    info.lWidth = 64;
    return JoinJobRecords(BuildWholePage(FALSE, info, data));
}
// These values are the kind numbers Page branches on, so their order must stay 0, 1, 2.
enum { kMono, kColour, kWhole };

// One broken page: the first occurrence of from in the valid page is replaced by to, and the
// printer must report an error that starts where at starts and whose message contains words.
struct Fault {
    const char* name;
    int kind;
    std::string from; // a record of the valid page...
    std::string to;   // ...replaced by these bytes
    std::string at;   // the record the fault names, at its offset in the changed stream
    const char* words;
};

void ExpectFault(const Fault& c) {
    SCOPED_TRACE(c.name);
    std::string job = Page(c.kind);
    const size_t where = job.find(c.from);
    ASSERT_NE(where, std::string::npos);
    job.replace(where, c.from.size(), c.to);
    // When at is the replacement itself, the search starts at the replacement so that identical
    // text earlier in the page is not taken; otherwise it starts at 0. In the repeated Origin.Top
    // case the stream reads Origin.Top=+50;Origin.Top=+50;Origin.Left, so at matches 15 bytes
    // after where, on the second copy.
    const size_t offset = job.find(c.at, c.at == c.to ? where : 0);
    ASSERT_NE(offset, std::string::npos);
    // The records are what counts here; the planes need no decoding.
    SinkOptions options;
    options.decodePlanes = false;
    const JobResult r = PrintJob(job, options);
    EXPECT_FALSE(r.ok);
    bool found = false;
    for (const auto& e : r.errors)
        found = found || (e.offset == offset && e.message.find(c.words) != std::string::npos);
    EXPECT_TRUE(found) << "want at " << offset << ": " << c.words << "\n" << r.report;
}

TEST(PageChecks, EachWrongSettingValueIsRefusedWithItsOffset) {
    const std::vector<Fault> cases = {
        {"page event", kMono, "Sides=OneSided;", "Sides=ThreeSided;", "Sides=ThreeSided;", "OneSided, Two"},
        {"origin without its sign", kMono, "Origin.Top=+50;", "Origin.Top=50;", "Origin.Top=50;",
         "with their sign"},
        {"origin not a number", kMono, "Origin.Left=+50;", "Origin.Left=+5x;", "Origin.Left=+5x;",
         "with their sign"},
        {"width with a leading zero", kMono, "RasterObject.Width=40;", "RasterObject.Width=040;",
         "RasterObject.Width=040;", "dots, 1..32768"},
        {"height beyond the limit", kMono, "RasterObject.Height=8;", "RasterObject.Height=40000;",
         "RasterObject.Height=40000;", "dots, 1..32768"},
        {"compression", kWhole, "RasterObject.Compression=JBIG;", "RasterObject.Compression=LZW;",
         "RasterObject.Compression=LZW;", "takes JBIG"},
        {"planes", kWhole, "RasterObject.Planes=000000,1P0000;", "RasterObject.Planes=000000,2P0000;",
         "RasterObject.Planes=000000,2P0000;", "takes 000000,1P0000"},
        {"bits per pixel", kWhole, "RasterObject.BitsPerPixel=1;", "RasterObject.BitsPerPixel=8;",
         "RasterObject.BitsPerPixel=8;", "takes 1"},
        {"colour dots on a monochrome page", kMono, "NumberOfDots=1740;", "NumberOfDots=1640;",
         "NumberOfDots=1640;", "1740 before the plane end"},
        {"monochrome dots on a colour page", kColour, "NumberOfDots=1640;", "NumberOfDots=1740;",
         "NumberOfDots=1740;", "1640 after the colour plane"},
        {"an unknown event", kMono, "Event=EndofPlane;", "Event=EndofPlane;Event=Flush;", "Event=Flush;",
         "unknown event"},
    };
    // Each case rebuilds a fresh page, so no fault carries over to the next one.
    for (const auto& c : cases) ExpectFault(c);
}

TEST(PageChecks, RepeatedDeletedSwappedAndStrayRecordsAreRefused) {
    const std::vector<Fault> cases = {
        {"a setting repeated", kMono, "Origin.Top=+50;", "Origin.Top=+50;Origin.Top=+50;",
         "Origin.Top=+50;Origin.Left", "out of order: Origin.Left expected"},
        {"a setting left out", kMono, "NumberOfDots=1740;", "", "Event=EndOfPage;",
         "out of order: RasterObject.RedData or NumberOfDots expected"},
        {"two settings swapped", kMono, "RasterObject.Width=40;RasterObject.Height=8;",
         "RasterObject.Height=8;RasterObject.Width=40;", "RasterObject.Height=8;",
         "out of order: RasterObject.Width or RasterObject.Compression expected"},
        {"the dots of a colour page on a whole page", kWhole, "NumberOfDots=1740;Event=EndofPlane;",
         "Event=EndofPlane;", "Event=EndofPlane;", "NumberOfDots expected"},
        {"another setting in a page", kMono, "Origin.Left=+50;", "Origin.Left=+50;Copies=2;", "Copies=2;",
         "is no setting of a page"},
        {"a page record outside a page", kMono, "Sides=OneSided;", "Origin.Top=+50;Sides=OneSided;",
         "Origin.Top=+50;", "outside a page"},
    };
    for (const auto& c : cases) ExpectFault(c);
    // Each page kind as the plug-in sends it passes, also one after the other.
    const JobResult r = PrintJob(Page(kMono) + Page(kColour) + Page(kWhole) + Page(kMono), {});
    EXPECT_TRUE(r.ok) << r.report;
    // The count checks that each concatenated page is taken as a page of its own, with none merged
    // or dropped.
    EXPECT_EQ(r.pages.size(), 4u);
}

TEST(PageChecks, AnEmptyJobIsReportedAsEmpty) {
    const struct {
        std::string stream;
        const char* words;
    } cases[] = {{"", "empty job: no bytes"},
                 {"Event=StartOfJob;Event=EndOfJob;", "empty job: no page in its 32 bytes"}};
    for (const auto& c : cases) {
        const JobResult r = PrintJob(c.stream, {});
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.report.find(c.words), std::string::npos) << r.report;
    }
}

} // namespace
