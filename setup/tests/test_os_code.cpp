// The OS code from the Windows version and processor, the table of sub-folders,
// file indexes and environments, the driver file names of both builds, and
// which Windows versions the install accepts.
#include <cstring>

#include "driver.h"
#include "os_code.h"
#include "setup_fixture.h"

namespace {

using setup_test::SetupTest;
using vmk::win32::Arch;

using OsCodeTest = SetupTest;

// The OS code table as the design gives it: code, sub-folder, file index, environment.
struct TableRow {
    int code;
    const char* folder;
    int index;
    const char* environment;
};
constexpr TableRow kTable[] = {
    {0, nullptr, 0, nullptr},
    {1, nullptr, 0, nullptr},
    {2, nullptr, 0, nullptr},
    {3, nullptr, 0, nullptr},
    {4, "Setup_XP", 1, "Windows NT x86"},
    {5, "Setup_XP", 1, "Windows NT x86"},
    {6, "Setup_XP", 1, "Windows NT x86"},
    {7, "Setup_vista_x86", 2, "Windows NT x86"},
    {8, "Setup_vista_x64", 3, "Windows x64"},
    {9, "Setup_vista_IA64", 4, "Windows IA64"},
    {10, "Setup_win7_x86", 5, "Windows NT x86"},
    {11, "Setup_win7_x64", 6, "Windows x64"},
    {12, "Setup_win7_IA64", 7, "Windows IA64"},
};

// Each case sets the emulated release and native processor before detecting. One release can give
// different codes by processor: XP gives 6 on x86 but 5 on x64, the same code Server 2003 gives on
// every processor.
TEST_F(OsCodeTest, TheCodeFollowsTheVersionAndTheNativeProcessor) {
    struct Case {
        const char* release;
        Arch arch;
        // The expected code. Windows 8 and 10 give 0, a code with no sub-folder and no file set.
        int code;
    } cases[] = {
        // NT 4.0 is 4.0 as Windows 95 is: the rule looks at the numbers alone.
        {"95", Arch::X86, 1},    {"98", Arch::X86, 2},    {"me", Arch::X86, 3},    {"nt4", Arch::X86, 1},
        {"2000", Arch::X86, 4},  {"xp", Arch::X86, 6},    {"xp", Arch::X64, 5},    {"2003", Arch::X86, 5},
        {"2003", Arch::X64, 5},  {"2003", Arch::IA64, 5}, {"vista", Arch::X86, 7}, {"vista", Arch::X64, 8},
        {"2008", Arch::IA64, 9}, {"7", Arch::X86, 10},    {"7", Arch::X64, 11},    {"2008r2", Arch::IA64, 12},
        {"8", Arch::X64, 0},     {"10", Arch::X64, 0},
    };
    for (const auto& c : cases) {
        // One loop runs all eighteen cases, so the trace tags a failure with the release and
        // processor that caused it.
        SCOPED_TRACE(std::string(c.release) + " " + vmk::win32::ArchName(c.arch));
        Windows(c.release, c.arch);
        EXPECT_EQ(DetectOsCode(), c.code); // a 32-bit program: the native processor counts
    }
}

// A failed version query does not fail detection. It falls back to code 5, which has the XP file
// set at file index 1.
TEST_F(OsCodeTest, AVersionThatCannotBeReadGivesCode5) {
    vmk::win32::FailVersionQuery(ERROR_ACCESS_DENIED);
    EXPECT_EQ(DetectOsCode(), 5);
}

TEST_F(OsCodeTest, EachCodeNamesItsSubFolderFileIndexAndEnvironment) {
    for (const auto& r : kTable) {
        SCOPED_TRACE(r.code);
        // Every code from 0 to 12 must have a row, including the codes that have no files.
        const OS_CODE_ROW* row = FindOsCodeRow(static_cast<BYTE>(r.code));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->byCode, r.code);
        EXPECT_STREQ(row->pszSubFolder, r.folder);
        EXPECT_EQ(row->nFileIndex, r.index);
        EXPECT_STREQ(row->pszEnvironment, r.environment);
    }
    // 13 is one past the last code, so the lookup must return null rather than a nearby row.
    EXPECT_EQ(FindOsCodeRow(13), nullptr);
}

// The expected name is the kind's pattern filled with the row's file index. For example, code 11
// has index 6, so kind 3 gives a name ending in _DRV_6.GPD, with one prefix for USB and another
// for the network build.
TEST_F(OsCodeTest, DriverFileNamesByKindAndFileIndexInBothBuilds) {
    // Kind, USB name and network name for file index n (the design's file-kind table).
    struct Kind {
        int kind;
        const char* usb;
        const char* net;
    } kinds[] = {
        {0, "VMK731L_DRV_%d.INI", "VMK731LN_DRV_%d.INI"}, {1, "VMK731L_DRV_%d.DLL", "VMK731LN_DRV_%d.DLL"},
        {2, "VMK731L_PUI_%d.DLL", "VMK731LN_PUI_%d.DLL"}, {3, "VMK731L_DRV_%d.GPD", "VMK731LN_DRV_%d.GPD"},
        {4, "VMK731L_PLM_%d.DLL", "VMK731LN_PLM_%d.DLL"}, {5, "VMK731L_PSM_%d.EXE", "VMK731LN_PSM_%d.EXE"},
        {6, "VMK731L_VND_%d.DLL", "VMK731LN_VND_%d.DLL"}, {7, "VMK731L_SMD.DAT", "VMK731LN_SMD.DAT"},
        {8, "VMK731L_RES.DAT", "VMK731LN_RES.DAT"},
    };
    for (const auto& r : kTable) {
        for (const auto& k : kinds) {
            SCOPED_TRACE(std::to_string(r.code) + "/" + std::to_string(k.kind));
            // Both buffers start as "untouched". That lets the test tell a call that wrote nothing
            // from one that wrote an empty or wrong name.
            char usb[MAX_PATH] = "untouched", net[MAX_PATH] = "untouched";
            GetDriverFileName_USB(static_cast<BYTE>(r.code), k.kind, usb);
            GetDriverFileName_NET(static_cast<BYTE>(r.code), k.kind, net);
            // Codes 0 to 3 have index 0, so both calls must leave the buffers alone for all nine
            // kinds.
            if (r.index == 0) {
                EXPECT_STREQ(usb, "untouched");
                EXPECT_STREQ(net, "untouched");
                continue;
            }
            char want[MAX_PATH];
            // The patterns for kinds 7 and 8 have no %d. snprintf evaluates and ignores the extra
            // index argument, so the expected name is the fixed text.
            snprintf(want, sizeof want, k.usb, r.index);
            EXPECT_STREQ(usb, want);
            snprintf(want, sizeof want, k.net, r.index);
            EXPECT_STREQ(net, want);
        }
    }
    // A code with no files (3) and codes outside the table (13 and 255) must all leave the buffer
    // as it was.
    for (int code : {3, 13, 255}) {
        char b[MAX_PATH] = "untouched";
        GetDriverFileName_USB(static_cast<BYTE>(code), 1, b);
        EXPECT_STREQ(b, "untouched");
    }
    char b[MAX_PATH] = "untouched";
    // Kind 9 is one past the last kind, and -1 is below the first. Neither call may write.
    GetDriverFileName_NET(11, 9, b);
    EXPECT_STREQ(b, "untouched");
    GetDriverFileName_USB(11, -1, b);
    EXPECT_STREQ(b, "untouched");
}

// Code 11 has file index 6, which matches the _6 in every expected name. FALSE selects the USB
// prefix and TRUE the network prefix.
TEST_F(OsCodeTest, TheUniversalDriversFilesCarryTheProductPrefix) {
    const struct {
        int file;
        const char* usb;
        const char* net;
    } files[] = {
        {UNIFILE_DRIVER, "VMK731L_UNIDRV_6.DLL", "VMK731LN_UNIDRV_6.DLL"},
        {UNIFILE_UI, "VMK731L_UNIDRVUI_6.DLL", "VMK731LN_UNIDRVUI_6.DLL"},
        {UNIFILE_RESOURCE, "VMK731L_UNIRES_6.DLL", "VMK731LN_UNIRES_6.DLL"},
        {UNIFILE_STDNAMES, "VMK731L_STDNAMES_6.GPD", "VMK731LN_STDNAMES_6.GPD"},
        {UNIFILE_HELP, "VMK731L_UNIDRV_6.HLP", "VMK731LN_UNIDRV_6.HLP"},
    };
    for (const auto& f : files) {
        char usb[MAX_PATH] = "", net[MAX_PATH] = "";
        GetUnidrvFileName(11, FALSE, f.file, usb);
        GetUnidrvFileName(11, TRUE, f.file, net);
        EXPECT_STREQ(usb, f.usb);
        EXPECT_STREQ(net, f.net);
    }
    char b[MAX_PATH] = "untouched";
    // Code 3 has no file set and 5 is past the last file kind. Both calls share one buffer, which
    // must still read "untouched" after them.
    GetUnidrvFileName(3, FALSE, UNIFILE_DRIVER, b);
    GetUnidrvFileName(11, FALSE, 5, b);
    EXPECT_STREQ(b, "untouched");
}

// CheckOsSupported returns 0 for codes with a file set and SETUP_UNSUPPORTED_OS otherwise. A
// failed version query's error is passed through, whereas DetectOsCode falls back to code 5.
TEST_F(OsCodeTest, TheInstallAcceptsWindows2000To7Only) {
    struct Case {
        const char* release;
        Arch arch;
        DWORD result;
    } cases[] = {
        {"98", Arch::X86, SETUP_UNSUPPORTED_OS},
        {"nt4", Arch::X86, SETUP_UNSUPPORTED_OS},
        {"2000", Arch::X86, 0},
        {"xp", Arch::X64, 0},
        {"7", Arch::X64, 0},
        {"2008r2", Arch::IA64, 0},
        // Version 6 without a file set: refused, not failed half way.
        {"8", Arch::X86, SETUP_UNSUPPORTED_OS},
        {"10", Arch::X64, SETUP_UNSUPPORTED_OS},
    };
    // One driver object serves every case, so each call must read the version the fixture set last
    // rather than one taken earlier.
    CPrintDriver driver(SetupVendorIdText(), SETUP_PRODUCT_ID_TEXT, "VMK731L Printer");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.release);
        Windows(c.release, c.arch);
        EXPECT_EQ(driver.CheckOsSupported(), c.result);
    }
    vmk::win32::FailVersionQuery(ERROR_ACCESS_DENIED);
    EXPECT_EQ(driver.CheckOsSupported(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

} // namespace
