// The job and page events against a stand-in universal driver: contrast,
// document names, the [PRINT] record, the page count query, banded page
// geometry and the whole page of SendPage.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devmode/devmode.h"
#include "enable.h"
#include "events.h"
#include "job_pages.h"
#include "job_test_support.h"
#include "jobstate.h"
#include "machine/machine.h"
#include "machine/testing.h"
#include "shared_data.h"
#include "spool/spool_admin.h"
#include "temp_files.h"
#include "win32/testsupport.h"
#include "win32/windows.h"

namespace {

// The stand-in universal driver: every event succeeds; NextBand hands out
// bands until the page's count is reached, then (-1, -1).
int g_bandsLeft = 0;
BOOL UniStartDoc(SURFOBJ*, LPWSTR, DWORD) {
    return TRUE;
}
BOOL UniEndDoc(SURFOBJ*, FLONG) {
    return TRUE;
}
BOOL UniStartPage(SURFOBJ*) {
    return TRUE;
}
// Banding starts at the page origin (0, 0); UniNextBand then moves y down by one per band.
BOOL UniStartBanding(SURFOBJ*, POINTL* p) {
    p->x = p->y = 0;
    return TRUE;
}
// Example with g_bandsLeft = 3: the first call leaves 2 and y = 1, the second leaves 1 and y = 2,
// and the third reaches 0 and returns (-1, -1), which the hooks take as the page's end.
BOOL UniNextBand(SURFOBJ*, POINTL* p) {
    if (--g_bandsLeft <= 0)
        p->x = p->y = -1;
    else
        p->y += 1;
    return TRUE;
}
BOOL UniTextOut(SURFOBJ* pso, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*,
                MIX) {
    // Puts the marker 0x12 in the surface's first byte, so a test can tell whether a snapshot
    // holds what text drew or what was drawn afterwards (0x34).
    static_cast<BYTE*>(pso->pvBits)[0] = 0x12;
    return TRUE;
}

// The table handed to OEMEnablePDEV as the functions the OEM hooks call on to; DdiFnCast turns
// each typed function into the generic PFN the table holds.
const DRVFN kUnidrv[] = {
    {INDEX_DrvStartDoc, DdiFnCast<PFN>(&UniStartDoc)},
    {INDEX_DrvEndDoc, DdiFnCast<PFN>(&UniEndDoc)},
    {INDEX_DrvStartPage, DdiFnCast<PFN>(&UniStartPage)},
    {INDEX_DrvStartBanding, DdiFnCast<PFN>(&UniStartBanding)},
    {INDEX_DrvNextBand, DdiFnCast<PFN>(&UniNextBand)},
    {INDEX_DrvTextOut, DdiFnCast<PFN>(&UniTextOut)},
};

// A device enabled through OEMEnablePDEV, with a surface of its own.
struct Device {
    // Records what the driver writes; tests read it through writes and Bytes().
    jobtest::FakeDevice dev;
    // The public DEVMODE seen through pPublicDM. Tests change dmColor and dmPaperSize after
    // construction and expect the events to see the change.
    DEVMODEW dm{};
    SURFOBJ so{};
    // Backing store for so.pvBits. Surface reassigns it, so pvBits and cjBits are set again there
    // each time.
    std::vector<BYTE> bits;

    Device() {
        SetDefault_OemDev(&dev.oemDev, nullptr, nullptr);
        dm.dmSize = sizeof(DEVMODEW);
        dm.dmPaperSize = DMPAPER_A4;
        dm.dmPaperWidth = 2100;
        dm.dmPaperLength = 2970;
        dm.dmCopies = 2;
        dm.dmColor = DMCOLOR_MONOCHROME;
        dm.dmYResolution = 600;
        dev.devobj.pPublicDM = &dm;
        DRVENABLEDATA ded{};
        // Six entries, counted from the array so the table and its count cannot disagree.
        ded.c = sizeof kUnidrv / sizeof kUnidrv[0];
        ded.pdrvfn = const_cast<DRVFN*>(kUnidrv);
        // The private device data comes back in pdevOEM; Pdev() casts it back to reach
        // BandingActive, TextSnapshot and the job state.
        dev.devobj.pdevOEM = OEMEnablePDEV(&dev.devobj, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, &ded);
        // Hooks get only the SURFOBJ, so dhpdev must lead back to devobj and through it to the OEM
        // device.
        so.dhpdev = reinterpret_cast<DHPDEV>(&dev.devobj);
        so.iType = STYPE_BITMAP;
    }
    // Disabling on destruction is what the mid-page test relies on to remove the page's temporary
    // files.
    ~Device() { OEMDisablePDEV(&dev.devobj); }
    // A copy would disable the same device twice.
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    void Surface(LONG cx, LONG cy, ULONG format) {
        so.sizlBitmap = {cx, cy};
        so.iBitmapFormat = format;
        // Rows are padded to 4 bytes: 1 bpp with cx = 40 gives ((40 + 31) / 32) * 4 = 8 bytes, and
        // 24 bpp with cx = 64 gives ((192 + 3) / 4) * 4 = 192.
        const size_t row = format == BMF_1BPP ? ((cx + 31) / 32) * 4 : ((3 * cx + 3) / 4) * 4;
        // 0xFF is white in both formats; in 1 bpp a 0 bit is a black pixel.
        bits.assign(row * cy, 0xFF);
        so.pvBits = bits.data();
        so.cjBits = static_cast<ULONG>(bits.size());
    }
    POEMPDEV Pdev() { return static_cast<POEMPDEV>(dev.devobj.pdevOEM); }
    JOBSTATE& Job() { return Pdev()->Job; }
};

class EventsTest : public vmk::testing::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        // Job state is global, so it is reset on both sides of each test to keep one test's pages
        // and names out of the next.
        ResetJobState();
        // The virtual machine starts empty, so this directory is made before any event runs.
        std::filesystem::create_directories(MachinePath("C:\\Program Files (x86)\\ZEKA\\VMK731L"));
    }
    void TearDown() override {
        ResetJobState();
        MachineTest::TearDown();
    }
    std::string Value(const char* section, const char* key) {
        char path[MAX_PATH];
        // EXPECT rather than ASSERT, because this helper returns a value.
        EXPECT_TRUE(GetSharedDataPath(path, sizeof path));
        char buf[1024];
        GetPrivateProfileStringA(section, key, "<none>", buf, sizeof buf, path);
        return buf;
    }
};

TEST(Contrast, TextGivesTheExponent) {
    // Each pair is a text and its expected exponent. 1.0 comes back both for "1" and for texts the
    // parser does not take, such as "3.1", "-1", "abc", "0.10" and the empty text.
    const std::pair<const char16_t*, double> cases[] = {
        {u"1.5", 1.5},  {u"0.3", 0.3}, {u"3.0", 3.0}, {u"3", 3.0},  {u"3.1", 1.0},  {u"9", 1.0},
        {u"0.05", 1.0}, {u"0", 1.0},   {u"0.0", 0.0}, {u"", 1.0},   {u"2", 2.0},    {u"2.9", 2.9},
        {u"1", 1.0},    {u"1.0", 1.0}, {u"abc", 1.0}, {u"-1", 1.0}, {u"0.10", 1.0}, {u"2.0", 2.0},
    };
    for (const auto& [text, gamma] : cases) {
        std::u16string s = text;
        // The 10 bounds how many characters are read; on failure the text is narrowed character by
        // character into the message.
        EXPECT_EQ(ContrastGammaFromText(s.c_str(), 10), gamma) << std::string(s.begin(), s.end());
    }
    // An unterminated text is read within its field only.
    const WCHAR full[10] = {u'1', u'.', u'5', u'5', u'5', u'5', u'5', u'5', u'5', u'5'};
    // With a field of 3, only "1.5" is read, although the array has no terminator and goes on with
    // more 5s.
    EXPECT_EQ(ContrastGammaFromText(full, 3), 1.5);
}

TEST_F(EventsTest, StartDocSetsContrastAndRecordsNamesOfJobsOneAndThree) {
    Device d;
    std::u16string contrast = u"0.3";
    // Copies the terminating zero too, so ContrastText holds a terminated "0.3".
    std::copy(contrast.begin(), contrast.end() + 1, d.dev.oemDev.ContrastText);
    std::u16string names[] = {u"First", u"Second", u"Third"};
    std::vector<std::string> seen;
    for (auto& name : names) {
        // All three jobs are started with the same job id, 1.
        ASSERT_TRUE(OEMStartDoc(&d.so, name.data(), 1));
        seen.push_back(Value("PRINT", "strDocmentName"));
        OEMEndDoc(&d.so, 0);
    }
    // The second job's name is not recorded, so the file still holds "First" when it is read after
    // that job; the third job's name replaces it.
    EXPECT_EQ(seen, (std::vector<std::string>{"First", "First", "Third"}));
    EXPECT_DOUBLE_EQ(d.Job().ContrastGamma, 0.3);
    EXPECT_EQ(d.dev.oemDev.JobWorkC, ~DWORDLONG{0});
}

TEST_F(EventsTest, EndDocWritesThePrintRecord) {
    Device d;
    SYSTEMTIME st{};
    st.wYear = 2024;
    st.wMonth = 3;
    st.wDay = 5;
    st.wHour = 9;
    st.wMinute = 7;
    st.wSecond = 2;
    // Fixes the virtual clock so the written time is known; each field after the year shows up
    // zero-padded, as 03, 05, 09, 07 and 02.
    vmk::machine::SetVirtualLocalTime(st);
    OEMStartDoc(&d.so, nullptr, 1);
    // Set directly, as if four pages had been sent.
    d.Job().sPageNum = 4;
    OEMEndDoc(&d.so, 0);
    EXPECT_EQ(Value("PRINT", "ComputerName"), "VMK-PC");
    EXPECT_EQ(Value("PRINT", "UserName"), "user");
    EXPECT_EQ(Value("PRINT", "strPrintTime"), "2024\xC4\xEA"
                                              "03\xD4\xC2"
                                              "05\xC8\xD5 09\xCA\xB1"
                                              "07\xB7\xD6"
                                              "02\xC3\xEB");
    EXPECT_EQ(Value("PRINT", "PageNum"), "4");
    // Comes from dmCopies = 2, set in the Device constructor.
    EXPECT_EQ(Value("PRINT", "Copies"), "2");
    // EndDoc leaves the page count at zero and NewJob set for the next StartDoc.
    EXPECT_EQ(d.Job().sPageNum, 0);
    EXPECT_EQ(d.Job().NewJob, 1);
    EXPECT_EQ(EndDocSeen, 1);
}

TEST_F(EventsTest, EndDocWithoutUserNameWritesNoKeyButResetsThePageCount) {
    Device d;
    // With the user name query failing, even ComputerName is absent afterwards, so the record is
    // written whole or not at all.
    vmk::win32::FailUserName(ERROR_ACCESS_DENIED);
    d.Job().sPageNum = 3;
    OEMEndDoc(&d.so, 0);
    for (const char* key : {"ComputerName", "UserName", "strPrintTime", "PageNum", "Copies"})
        EXPECT_EQ(Value("PRINT", key), "<none>") << key;
    EXPECT_EQ(d.Job().sPageNum, 0);
}

TEST_F(EventsTest, JobTotalPagesComesFromTheLastPrintingJobOfThisModel) {
    // No printer of this model: 0, and the job counts as one page.
    EXPECT_EQ(GetJobTotalPages(), 0u);
    Device d;
    OEMStartDoc(&d.so, nullptr, 1);
    // A query result of 0 becomes a total of one page.
    EXPECT_EQ(d.Job().JobTotalPages, 1u);
    EXPECT_EQ(d.Job().NewJob, 0);

    // One printer of this model's driver and one of another driver; jobs on the second must not
    // count.
    ASSERT_TRUE(vmk::spool::AddPrinter({"Office", "VMK731L Printer", "USB001"}));
    ASSERT_TRUE(vmk::spool::AddPrinter({"Other", "Other Driver", "LPT1:"}));
    vmk::spool::Job job;
    job.document = "a";
    job.status = JOB_STATUS_PRINTING;
    job.totalPages = 5;
    const auto five = vmk::spool::AddJob("Office", job);
    ASSERT_TRUE(five);
    job.status = JOB_STATUS_PAUSED;
    job.totalPages = 9;
    const auto paused = vmk::spool::AddJob("Office", job);
    ASSERT_TRUE(paused);
    job.status = JOB_STATUS_SPOOLING;
    job.totalPages = 7;
    ASSERT_TRUE(vmk::spool::AddJob("Office", job));
    job.status = JOB_STATUS_PRINTING;
    job.totalPages = 11;
    const auto other = vmk::spool::AddJob("Other", job);
    ASSERT_TRUE(other);
    // The Office jobs are printing (5), paused (9) and spooling (7), and the other printer has a
    // printing job of 11. The paused job and the other driver's job are passed over, leaving 7
    // from the last one added.
    EXPECT_EQ(GetJobTotalPages(), 7u);
    // A device that knows its job asks for that job alone; a job id that is
    // not printing or spooling here leaves the rule for one job.
    EXPECT_EQ(GetJobTotalPages(five->id), 5u);
    // The paused job, the other printer's job and the unknown id 999 all fall back to the same 7.
    EXPECT_EQ(GetJobTotalPages(paused->id), 7u);
    EXPECT_EQ(GetJobTotalPages(other->id), 7u);
    EXPECT_EQ(GetJobTotalPages(999), 7u);
    // StartDoc's job id is the device's: its new job takes that job's total.
    Device e;
    OEMStartDoc(&e.so, nullptr, five->id);
    EXPECT_EQ(e.Job().JobTotalPages, 5u);

    // Every failure of the query gives 0.
    vmk::spool::FailCall(vmk::spool::Call::EnumJobs, ERROR_ACCESS_DENIED, 1);
    EXPECT_EQ(GetJobTotalPages(), 0u);
    vmk::spool::FailCall(vmk::spool::Call::OpenPrinter, ERROR_ACCESS_DENIED);
    EXPECT_EQ(GetJobTotalPages(), 0u);
}

TEST_F(EventsTest, StartBandingMakesThePageBitmapOfTheBandGeometry) {
    struct Case {
        SHORT color;
        SHORT paper;
        LONG cx, cy;
        LONG w, h;
    };
    // Fields are colour, paper, surface size and the BMP size expected. The heights are whole
    // multiples of a band dimension: 7017 = 3 × 2339, 3944 = 17 × 232, and in the third case 3248
    // = 14 × 232, with the width taking the surface's 4736 rows.
    const Case cases[] = {
        {DMCOLOR_MONOCHROME, DMPAPER_A4, 4960, 2339, 4960, 7017},
        {DMCOLOR_COLOR, DMPAPER_A4, 4736, 232, 4736, 3944},
        {DMCOLOR_COLOR, 374, 232, 4736, 4736, 3248},
    };
    for (const Case& c : cases) {
        Device d;
        d.dm.dmColor = c.color;
        d.dm.dmPaperSize = c.paper;
        d.dev.oemDev.PrintQuality = 600;
        d.Surface(c.cx, c.cy, c.color == DMCOLOR_COLOR ? BMF_24BPP : BMF_1BPP);
        // Darkening the first byte lets the check below prove that StartBanding cleared the band
        // to white.
        d.bits[0] = 0;
        POINTL origin{};
        ASSERT_TRUE(OEMStartBanding(&d.so, &origin));
        EXPECT_EQ(d.Pdev()->BandingActive, 1);
        EXPECT_NE(d.Pdev()->TextSnapshot, nullptr);
        EXPECT_EQ(d.bits[0], 0xFF); // the band starts white
        char path[MAX_PATH];
        ASSERT_TRUE(GetDeviceTempPath(&d.dev.devobj, TEMPFILE_BLACK_BMP, path, sizeof path));
        std::ifstream f(vmk::machine::MapWindowsPath(path), std::ios::binary);
        char header[62] = {};
        f.read(header, sizeof header);
        int32_t w = 0, h = 0;
        // Offsets 18 and 22 are biWidth and biHeight in the standard BMP file and info headers.
        std::memcpy(&w, header + 18, 4);
        std::memcpy(&h, header + 22, 4);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
}

// A job aborted in the middle of a banded page: disabling the device removes
// the page bitmaps it left behind.
TEST_F(EventsTest, DisablePDEVMidPageLeavesNoTemporaryFiles) {
    {
        // The inner scope makes the destructor, and with it OEMDisablePDEV, run before the temp
        // directory is counted.
        Device d;
        d.dm.dmColor = DMCOLOR_COLOR;
        d.Surface(64, 8, BMF_24BPP);
        POINTL origin{};
        ASSERT_TRUE(OEMStartBanding(&d.so, &origin));
        char path[MAX_PATH];
        ASSERT_TRUE(GetDeviceTempPath(&d.dev.devobj, TEMPFILE_BLACK_BMP, path, sizeof path));
        ASSERT_TRUE(std::filesystem::exists(vmk::machine::MapWindowsPath(path)));
    } // OEMDisablePDEV without the page's last band
    size_t left = 0;
    // Counts only files, so directories left in place do not count against the test.
    for (const auto& e : std::filesystem::recursive_directory_iterator(MachinePath("C:\\Windows\\Temp")))
        left += e.is_directory() ? 0 : 1;
    EXPECT_EQ(left, 0u);
}

TEST_F(EventsTest, BandedMonoPageIsWrittenAfterItsLastBandAndSendPageAddsNothing) {
    Device d;
    d.Surface(64, 8, BMF_1BPP);
    POINTL origin{};
    OEMStartDoc(&d.so, nullptr, 1);
    OEMStartPage(&d.so);
    ASSERT_TRUE(OEMStartBanding(&d.so, &origin));
    // Three bands: the two NextBand calls in the loop continue the page, and the one after the
    // loop ends it.
    g_bandsLeft = 3;
    for (int band = 0; band < 3; ++band) {
        d.bits[band] = 0x00; // 8 black pixels in a different row each band
        EXPECT_TRUE(
            OEMTextOut(&d.so, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0));
        // The snapshot follows the text, taken before anything else draws.
        TakeTextSnapshot(d.Pdev());
        // The text marker is in the snapshot, although the test wrote 0x00 there first.
        EXPECT_EQ(d.Pdev()->TextSnapshot[0], 0x12);
        if (band < 2) {
            ASSERT_TRUE(OEMNextBand(&d.so, &origin));
            EXPECT_TRUE(d.dev.writes.empty());
            // SendPage during banding writes nothing; the page goes out only after its last band.
            EXPECT_TRUE(OEMSendPage(&d.so)); // while banding: nothing
            EXPECT_TRUE(d.dev.writes.empty());
        }
    }
    // This third NextBand ends the page, which clears banding and the snapshot and counts the page
    // once.
    ASSERT_TRUE(OEMNextBand(&d.so, &origin));
    EXPECT_EQ(origin.x, -1);
    EXPECT_EQ(d.Pdev()->BandingActive, 0);
    EXPECT_EQ(d.Pdev()->TextSnapshot, nullptr);
    EXPECT_EQ(d.Job().sPageNum, 1);
    const std::string bytes = d.dev.Bytes();
    EXPECT_NE(bytes.find("Event=EndOfPage;"), std::string::npos);
    // 24 rows are three bands of 8 rows each.
    EXPECT_NE(bytes.find("RasterObject.Height=24;"), std::string::npos);
}

// The surface's rows mirrored and inverted, centred by rows on the paper's
// page (A4 at 600 dpi: 4960 x 7016) and kept at the start of each row.
TEST_F(EventsTest, WholePageIsTheMirroredInvertedSurface) {
    Device d;
    // 40 pixels give rows of 8 bytes, so row 1 starts at byte 8.
    d.Surface(40, 3, BMF_1BPP); // rows of 8 bytes
    d.bits[0] = 0x7F;           // row 0: pixel 0 black
    // Byte 4 of row 1, with its low bit clear, holds pixel 39.
    d.bits[8 + 4] = 0xFE;       // row 1: pixel 39 black
    ASSERT_TRUE(OEMSendPage(&d.so));
    EXPECT_EQ(d.Job().sPageNum, 1);
    const std::string bytes = d.dev.Bytes();
    EXPECT_NE(bytes.find("RasterObject.Width=4960;"), std::string::npos);
    EXPECT_NE(bytes.find("RasterObject.Height=7016;"), std::string::npos);
    const std::string key = "RasterObject.Data#";
    const size_t at = bytes.find(key);
    ASSERT_NE(at, std::string::npos);
    const size_t eq = bytes.find('=', at);
    const size_t len = std::stoul(bytes.substr(at + key.size(), eq - at - key.size()));
    const jobtest::Decoded plane = jobtest::DecodeJbig(bytes.substr(eq + 1, len));
    ASSERT_TRUE(plane.ok);
    EXPECT_EQ(plane.width, 4960u);
    EXPECT_EQ(plane.height, 7016u);
    // 620 bytes per row = 4960 / 8. Inverted, so black is a 1 bit in the plane.
    std::vector<unsigned char> expect(size_t{620} * 7016, 0);
    // The 3 rows start at 7016 / 2 − 3 / 2 = 3508 − 1 = 3507. Mirrored, pixel 0 becomes pixel 39:
    // byte 4, mask 0x01.
    expect[size_t{3507} * 620 + 4] = 0x01; // surface row 0: pixel 39 (mirrored pixel 0)
    expect[size_t{3508} * 620] = 0x80;     // surface row 1: pixel 0
    EXPECT_EQ(plane.bits, expect);
    // Sending the page leaves the surface white for the next page.
    EXPECT_EQ(d.bits[0], 0xFF); // the surface is white again
}

// OEMTextOut leaves the snapshot's copy to the next call that can draw: each
// of them takes it before Unidrv draws, so what is drawn after the text never
// reaches the snapshot.
TEST_F(EventsTest, EveryDrawingHookTakesThePendingSnapshotFirst) {
    // Each entry calls one drawing hook with null arguments, which is enough here because only the
    // snapshot matters.
    const std::pair<const char*, std::function<void(SURFOBJ*)>> hooks[] = {
        {"CopyBits", [](SURFOBJ* so) { OEMCopyBits(so, nullptr, nullptr, nullptr, nullptr, nullptr); }},
        {"BitBlt",
         [](SURFOBJ* so) {
             OEMBitBlt(so, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       0);
         }},
        {"StretchBlt",
         [](SURFOBJ* so) {
             OEMStretchBlt(so, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, 0);
         }},
        {"StrokePath",
         [](SURFOBJ* so) { OEMStokePath(so, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0); }},
        {"FillPath", [](SURFOBJ* so) { OEMFillPath(so, nullptr, nullptr, nullptr, nullptr, 0, 0); }},
        {"StrokeAndFillPath",
         [](SURFOBJ* so) {
             OEMStrokeAndFillPath(so, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
         }},
        {"Paint", [](SURFOBJ* so) { OEMPaint(so, nullptr, nullptr, nullptr, 0); }},
        {"LineTo", [](SURFOBJ* so) { OEMLineTo(so, nullptr, nullptr, 0, 0, 1, 1, nullptr, 0); }},
        {"Escape", [](SURFOBJ* so) { OEMEscape(so, 0, 0, nullptr, 0, nullptr); }},
        {"FontManagement", [](SURFOBJ* so) { OEMFontManagement(so, nullptr, 0, 0, nullptr, 0, nullptr); }},
        {"StretchBltROP",
         [](SURFOBJ* so) {
             OEMStretchBltROP(so, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, 0, nullptr, 0);
         }},
        {"PlgBlt",
         [](SURFOBJ* so) {
             OEMPlgBlt(so, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       0);
         }},
        {"TransparentBlt",
         [](SURFOBJ* so) { OEMTransparentBlt(so, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0); }},
        {"AlphaBlend",
         [](SURFOBJ* so) { OEMAlphaBlend(so, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }},
        {"GradientFill",
         [](SURFOBJ* so) {
             OEMGradientFill(so, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, 0);
         }},
    };
    for (const auto& [name, hook] : hooks) {
        SCOPED_TRACE(name);
        Device d;
        d.Surface(64, 8, BMF_1BPP);
        POINTL origin{};
        ASSERT_TRUE(OEMStartBanding(&d.so, &origin));
        EXPECT_TRUE(
            OEMTextOut(&d.so, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0));
        hook(&d.so);
        // Writes after the hook, standing for what the driver would draw after the text.
        d.bits[0] = 0x34; // what the call would draw after the text
        // No copy is pending any more, so this call leaves the snapshot the hook took with 0x12
        // intact.
        TakeTextSnapshot(d.Pdev());
        EXPECT_EQ(d.Pdev()->TextSnapshot[0], 0x12);
    }
}

// A colour band whose text was the last thing drawn is captured with the band
// itself standing for its snapshot; the page is the one a taken snapshot gives.
TEST_F(EventsTest, BandCapturedRightAfterItsTextPrintsAsWithATakenSnapshot) {
    auto print = [&](bool takeFirst) {
        // The lambda runs twice, so job state is reset so that both runs start from the same page
        // count and job flags.
        ResetJobState();
        Device d;
        d.dm.dmColor = DMCOLOR_COLOR;
        d.dm.dmPaperSize = DMPAPER_A5;
        d.Surface(64, 8, BMF_24BPP);
        POINTL origin{};
        OEMStartDoc(&d.so, nullptr, 1);
        OEMStartPage(&d.so);
        EXPECT_TRUE(OEMStartBanding(&d.so, &origin));
        // Two bands: the first NextBand continues and the second ends the page.
        g_bandsLeft = 2;
        for (int band = 0; band < 2; ++band) {
            // Dark text beside red, grey and white pixels (R, G, B); UniTextOut
            // draws 0x12.
            for (size_t i = 0; i + 2 < d.bits.size(); i += 3) {
                const size_t px = i / 3;
                // A period of 5 pixels: black, red, grey (0x80), then two white pixels.
                const BYTE v = px % 5 == 0 ? 0x00 : px % 5 == 2 ? 0x80 : 0xFF;
                d.bits[i] = px % 5 == 1 ? 0xF0 : v;
                d.bits[i + 1] = px % 5 == 1 ? 0x10 : v;
                d.bits[i + 2] = px % 5 == 1 ? 0x10 : v;
            }
            EXPECT_TRUE(
                OEMTextOut(&d.so, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0));
            // Without this, the snapshot is still pending when OEMNextBand captures the band.
            if (takeFirst) TakeTextSnapshot(d.Pdev());
            EXPECT_TRUE(OEMNextBand(&d.so, &origin));
        }
        OEMEndDoc(&d.so, 0);
        return d.dev.Bytes();
    };
    const std::string taken = print(true);
    // The red pixels produce a red plane in the output.
    EXPECT_NE(taken.find("RedData"), std::string::npos);
    // Both runs must give the same bytes, proving that the band stood in for the snapshot.
    EXPECT_EQ(print(false), taken);
}

TEST_F(EventsTest, WholePageThatIsNotOneBitSendsNothing) {
    Device d;
    // A 24-bit surface; the whole-page path handles only 1-bit surfaces.
    d.Surface(8, 2, BMF_24BPP);
    vmk::testing::DebugCapture debug;
    // Still returns TRUE, but writes nothing, counts no page and leaves a debug message.
    EXPECT_TRUE(OEMSendPage(&d.so));
    EXPECT_TRUE(d.dev.writes.empty());
    EXPECT_EQ(d.Job().sPageNum, 0);
    EXPECT_NE(debug.Text().find("not a 1-bit bitmap"), std::string::npos);
}

} // namespace
