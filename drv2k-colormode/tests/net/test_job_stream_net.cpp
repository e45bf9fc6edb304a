// Tests of what the network build names apart: its job stream records,
// temporary files, shared data file and the printers it asks for page totals.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "../job_test_support.h"
#include "job_pages.h"
#include "job_stream.h"
#include "jobstate.h"
#include "machine/testing.h"
#include "shared_data.h"
#include "spool/spool_admin.h"
#include "temp_files.h"
#include "win32/windows.h"

namespace {

// Fixture that resets the job state before and after each test, so page numbers and records from
// one test do not reach the next, and gives each test a fake device with fixed margins.
class NetJobStream : public vmk::testing::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        ResetJobState();
        // The sender test looks for an Origin.Left of -10 in the stream written with these
        // margins, so changing them changes its expectations.
        dev.oemDev.TopMargin = 5;
        dev.oemDev.LeftMargin = -1;
    }
    void TearDown() override {
        ResetJobState();
        MachineTest::TearDown();
    }
    jobtest::FakeDevice dev;
};

TEST_F(NetJobStream, SendersWriteTheNetworkRecords) {
    // Table entries are checked by index, so reordering the key table breaks these lines even when
    // every key is still present.
    EXPECT_STREQ(RecordKeyTable[12], "NET.Origin.Top");
    EXPECT_STREQ(RecordKeyTable[67], "Windows98");
    const std::string stream = "JBIG";
    const std::span<const BYTE> bytes(reinterpret_cast<const BYTE*>(stream.data()), stream.size());
    dev.oemDev.ManuDblPrtFlag = 1;
    // The 64 and 8 passed here are the same width and height given to MakePageRecordInfo below, so
    // the expected records describe the same raster.
    Send_JBIG_File(dev.Obj(), bytes, 0, 0, 64, 8);
    PAGERECORDINFO info = MakePageRecordInfo(&dev.oemDev, 64, 8, 0, 1);
    // A one-page manual-duplex job: the page, then its blank back.
    std::string expected = JoinJobRecords(BuildWholePage(TRUE, info, bytes));
    // The blank back of a manual-duplex page carries the next page number, 1 after page 0.
    info.sPageNum = 1;
    expected += JoinJobRecords(BuildBlankEvenPage(TRUE, info));
    // The whole stream must match byte for byte, so extra, missing or reordered records fail here.
    EXPECT_EQ(dev.Bytes(), expected);
    // The compression record must be the device's first separate write, not just the first bytes
    // of the joined stream.
    EXPECT_EQ(dev.writes.front(), "NET.RasterObject.Compression=JBIG;");
    EXPECT_NE(dev.Bytes().find("NET.Origin.Left=-10;"), std::string::npos);
    EXPECT_NE(dev.Bytes().find("NET.RasterObject.Planes=000000,1P0000;RasterObject.BitsPerPixel=1;"),
              std::string::npos);
}

TEST_F(NetJobStream, TemporaryFilesCarryTheNetworkPrefix) {
    const std::string pid = std::to_string(GetCurrentProcessId());
    char sz[MAX_PATH] = {};
    ASSERT_TRUE(GetDeviceTempPath(&dev, TEMPFILE_BLACK_BMP, sz, MAX_PATH));
    // rfind with a start of 0 succeeds only at position 0, making this a prefix check: the folder
    // and file name both carry this process's id.
    EXPECT_EQ(std::string(sz).rfind(
                  "C:\\Windows\\Temp\\NicVMK731L-" + pid + "\\NicTempRedelseFile-" + pid + "-", 0),
              0u)
        << sz;
    ASSERT_TRUE(GetDeviceTempPath(&dev, TEMPFILE_MONO_BLACK_JBG, sz, MAX_PATH));
    EXPECT_NE(std::string(sz).find("\\RedelseFile001-"), std::string::npos) << sz;
    ASSERT_TRUE(GetDeviceTempPath(&dev, TEMPFILE_COLOR_JBG, sz, MAX_PATH));
    EXPECT_NE(std::string(sz).find("\\NicRedFile001-"), std::string::npos) << sz;
    ReleaseDeviceTempFiles(&dev);
}

// A process of this build clears the folders its build's dead processes left,
// never the other build's.
TEST_F(NetJobStream, DeadProcessesFoldersOfThisBuildGo) {
    // The child makes a temporary file and exits, leaving a folder named after a process id that
    // is dead by the time the parent looks.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        HANDLE h = CreateDeviceTempFile(&dev, TEMPFILE_BLACK_BMP);
        DWORD cb = 0;
        // Exit status 0 only if the file was created and written, so the parent knows the folder
        // was really left behind.
        _exit(h != INVALID_HANDLE_VALUE && WriteFile(h, "left", 4, &cb, nullptr) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string dead = std::to_string(child), temp = "C:\\Windows\\Temp\\";
    // The dead child's folder must exist before the cleanup, or the later check that it is gone
    // would prove nothing.
    ASSERT_NE(GetFileAttributesA((temp + "NicVMK731L-" + dead).c_str()), INVALID_FILE_ATTRIBUTES);
    jobtest::MakeTempStyleFolder(temp + "NicVMK731L-" + dead + "-1", true);
    jobtest::MakeTempStyleFolder(temp + "VMK731L-" + dead, true); // the USB build's

    // Starting a folder as a new process is what runs the cleanup of dead processes' folders.
    ASSERT_TRUE(jobtest::FirstFolderOfANewProcess(&dev));
    EXPECT_EQ(GetFileAttributesA((temp + "NicVMK731L-" + dead).c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA((temp + "NicVMK731L-" + dead + "-1").c_str()), INVALID_FILE_ATTRIBUTES);
    // A file inside the other build's folder survives, showing the cleanup matched this build's
    // prefix only.
    EXPECT_NE(GetFileAttributesA((temp + "VMK731L-" + dead + "\\TempRedelseFile-1-1.bmp").c_str()),
              INVALID_FILE_ATTRIBUTES);
}

TEST_F(NetJobStream, TheDataFileAndThePrintersAskedAreTheNetworkBuilds) {
    char sz[MAX_PATH] = {};
    ASSERT_TRUE(GetSharedDataPath(sz, MAX_PATH));
    EXPECT_EQ(std::string(sz), "C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731LN_SMD.DAT");
    // Page totals come from a printer of the network driver, never of the USB one.
    ASSERT_TRUE(vmk::spool::AddPrinter({"Net", "VMK731LN Printer", "127.0.0.1"}));
    ASSERT_TRUE(vmk::spool::AddPrinter({"Usb", "VMK731L Printer", "USB001"}));
    vmk::spool::Job job;
    job.document = "a";
    job.status = JOB_STATUS_PRINTING;
    job.totalPages = 3;
    ASSERT_TRUE(vmk::spool::AddJob("Net", job));
    job.totalPages = 8;
    ASSERT_TRUE(vmk::spool::AddJob("Usb", job));
    // 3 is the network printer's total; 8 would mean the USB printer's job was read.
    EXPECT_EQ(GetJobTotalPages(), 3u);
}

} // namespace
