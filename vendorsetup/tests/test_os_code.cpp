// The library's OS-code table, read from the running machine's version, and
// the print-log folder rules.
#include <gtest/gtest.h>

#include "machine/testing.h"
#include "os_code.h"
#include "shared/print_log_folder.h"
#include "win32/windows.h"

namespace {

// The processor values the tests pass to VndOsCode; kArm is one the library's table gives no code
// for.
constexpr WORD kX86 = 0, kX64 = 9, kIA64 = 6, kArm = 5;

TEST(VndOsCode, TheLibrarysTable) {
    struct Row {
        BOOL read;
        DWORD major, minor;
        WORD processor;
        int code;
    } rows[] = {
        {FALSE, 6, 1, kX64, 5},                                                  // version cannot be read
        {TRUE, 4, 0, kX86, 1},  {TRUE, 4, 10, kX64, 2}, {TRUE, 4, 90, kIA64, 3}, // 4.0 / 4.10 / 4.90
        {TRUE, 4, 1, kX86, 0},  {TRUE, 4, 11, kX86, 0},                          // other 4.x
        {TRUE, 5, 0, kArm, 4},  {TRUE, 5, 1, kX64, 6},                           // 5.0, 5.1: any
        {TRUE, 5, 2, kX86, 5},  {TRUE, 5, 2, kX64, 13}, {TRUE, 5, 2, kIA64, 0},  // 5.2
        {TRUE, 6, 0, kX86, 7},  {TRUE, 6, 0, kX64, 8},  {TRUE, 6, 0, kIA64, 9},  // 6.0
        {TRUE, 6, 1, kX86, 10}, {TRUE, 6, 1, kX64, 11}, {TRUE, 6, 1, kIA64, 12}, // 6.1
        {TRUE, 6, 0, kArm, 0},  {TRUE, 6, 1, kArm, 0},                           // other processor
        {TRUE, 6, 2, kX64, 0},  {TRUE, 6, 3, kX86, 0},  {TRUE, 10, 0, kX64, 0},  {TRUE, 3, 51, kX86, 0},
    };
    // The failure message prints the row's inputs, so a failing row can be found in the table.
    for (const auto& r : rows)
        EXPECT_EQ(VndOsCode(r.read, r.major, r.minor, r.processor), r.code)
            << r.read << " " << r.major << "." << r.minor << " " << r.processor;
}

class VndOsCodeTest : public vmk::testing::MachineTest {};

// The machine runs 64-bit Windows 7, which is 6.1 x64 and so code 11. A 32-bit caller still gets
// 11 because the native processor is read. Vista x86 gives 7, and a failed version query gives 5,
// the code for a version that could not be read.
TEST_F(VndOsCodeTest, ReadsTheMachinesVersionAndNativeProcessor) {
    EXPECT_EQ(GetVndOsCode(), 11) << "64-bit Windows 7";
    vmk::win32::SetProcess32Bit(true); // the native processor, not the one a 32-bit caller is shown
    EXPECT_EQ(GetVndOsCode(), 11) << "from a 32-bit process";
    vmk::win32::SetProcess32Bit(false);
    vmk::win32::WindowsVersion vista = *vmk::win32::WindowsRelease("vista", vmk::win32::Arch::X86);
    ASSERT_TRUE(vmk::win32::SetMachineWindows(vista));
    EXPECT_EQ(GetVndOsCode(), 7);
    vmk::win32::FailVersionQuery(ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetVndOsCode(), 5);
}

TEST(PrintLogFolder, TheSystemFolderAnywhereInTheFolderWithoutRegardToCase) {
    // The system folder as the library is given it; the cases compare folders against this string.
    const char* system = "C:\\Windows\\System32";
    struct Case {
        const char* folder;
        BOOL inside;
    } cases[] = {{"C:\\Windows\\System32", TRUE},
                 {"c:\\windows\\system32\\logs", TRUE},
                 {"D:\\C:\\WINDOWS\\SYSTEM32x", TRUE},
                 {"C:\\Windows\\SysWOW64", FALSE},
                 {"C:\\Windows", FALSE},
                 {"D:\\Logs", FALSE}};
    // The match is a substring match that ignores case. "D:\C:\WINDOWS\SYSTEM32x" counts because
    // the system path appears inside it, while SysWOW64 and the Windows folder above it do not.
    for (const auto& c : cases) EXPECT_EQ(IsInSystemFolder(c.folder, system), c.inside) << c.folder;
    // An empty system folder never matches, whatever the folder.
    EXPECT_FALSE(IsInSystemFolder("C:\\Logs", ""));
}

// A drive root such as "D:\" takes the name straight after its backslash; a bare "D:" and any
// other folder get one added.
TEST(PrintLogFolder, TheDatabasePathInAFolder) {
    EXPECT_EQ(DatabasePathIn("D:\\", "VMK731L_PLg.MDB"), "D:\\VMK731L_PLg.MDB");
    EXPECT_EQ(DatabasePathIn("D:\\Logs", "VMK731L_PLg.MDB"), "D:\\Logs\\VMK731L_PLg.MDB");
    EXPECT_EQ(DatabasePathIn("D:", "VMK731L_PLg.MDB"), "D:\\VMK731L_PLg.MDB");
    // 243 'a's plus "\" plus the 15-character name make 259 characters, which fits MAX_PATH
    // together with the NUL. The tooLong case adds one more character, and the result is empty.
    const std::string longest(MAX_PATH - 1 - 16, 'a'); // with "\" and the 15-character name: 259
    EXPECT_EQ(DatabasePathIn(longest.c_str(), "VMK731L_PLg.MDB"), longest + "\\VMK731L_PLg.MDB");
    const std::string tooLong = longest + "b";
    EXPECT_EQ(DatabasePathIn(tooLong.c_str(), "VMK731L_PLg.MDB"), "");
}

} // namespace
