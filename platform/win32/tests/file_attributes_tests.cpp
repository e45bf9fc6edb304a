// The hidden, system and archive attributes the machine keeps beside a file:
// seen by every process, carried by a copy and a move, gone with the file.
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "machine/testing.h"
#include "win32/windows.h"

namespace {

using FileAttributesTest = vmk::testing::MachineTest;

// Its folder is not created here, so C:\Windows\Temp must be present when each test starts.
constexpr const char* kFile = "C:\\Windows\\Temp\\log.mdb";
constexpr DWORD kHiddenSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

TEST_F(FileAttributesTest, HiddenAndSystemReplaceTheOthersAndNormalClearsThem) {
    std::ofstream(MachinePath(kFile)) << "x";
    struct Case {
        DWORD set, seen;
    } cases[] = {
        {kHiddenSystem, kHiddenSystem},
        {FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN},
        {FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE},
        {FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_NORMAL},
        {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, FILE_ATTRIBUTE_HIDDEN},
    };
    // Each set replaces the whole record: TEMPORARY is dropped, and NORMAL clears every other bit.
    for (const auto& c : cases) {
        ASSERT_TRUE(SetFileAttributesA(kFile, c.set)) << c.set;
        EXPECT_EQ(GetFileAttributesA(kFile), c.seen) << c.set;
    }
    ASSERT_TRUE(CreateDirectoryA("C:\\Logs", nullptr));
    // A folder reports DIRECTORY together with the bits set on it.
    ASSERT_TRUE(SetFileAttributesA("C:\\Logs", FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetFileAttributesA("C:\\Logs"),
              static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN));
}

TEST_F(FileAttributesTest, AnotherProcessAndTheFolderListSeeThem) {
    std::ofstream(MachinePath(kFile)) << "x";
    ASSERT_TRUE(SetFileAttributesA(kFile, kHiddenSystem));
    const pid_t pid = fork();
    // The child looks the file up under another case and exits 0 only if it sees exactly both
    // bits; _exit keeps it from running the test framework's exit work.
    if (pid == 0) _exit(GetFileAttributesA("c:\\windows\\temp\\LOG.MDB") == kHiddenSystem ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    WIN32_FIND_DATAA fd{};
    // The find entry carries the same record that GetFileAttributesA reports.
    HANDLE h = FindFirstFileA("C:\\Windows\\Temp\\*.mdb", &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(fd.dwFileAttributes, kHiddenSystem);
    FindClose(h);
}

TEST_F(FileAttributesTest, ACopyAndAMoveCarryThemADeletedFileTakesThemAlong) {
    std::ofstream(MachinePath(kFile)) << "x";
    ASSERT_TRUE(SetFileAttributesA(kFile, kHiddenSystem));
    // The copy takes on the source's record, and the move below takes the record to the new name.
    ASSERT_TRUE(CopyFileA(kFile, "C:\\copy.mdb", TRUE));
    EXPECT_EQ(GetFileAttributesA("C:\\copy.mdb"), kHiddenSystem);
    ASSERT_TRUE(MoveFileA(kFile, "C:\\moved.mdb"));
    EXPECT_EQ(GetFileAttributesA("C:\\moved.mdb"), kHiddenSystem);
    // A new file at the moved-from name starts NORMAL, so no record stayed behind.
    std::ofstream(MachinePath(kFile)) << "new";
    EXPECT_EQ(GetFileAttributesA(kFile), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    // Deleting the file drops its record, so a file created again under that name is NORMAL.
    ASSERT_TRUE(DeleteFileA("C:\\moved.mdb"));
    HANDLE h = CreateFileA("C:\\moved.mdb", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_EQ(GetFileAttributesA("C:\\moved.mdb"), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    // A folder's records go with the folder.
    ASSERT_TRUE(CreateDirectoryA("C:\\Logs", nullptr));
    ASSERT_TRUE(CopyFileA("C:\\copy.mdb", "C:\\Logs\\in.mdb", TRUE));
    // Moving the folder carries the records of the files inside it to the new path.
    ASSERT_TRUE(MoveFileA("C:\\Logs", "C:\\Logs2"));
    EXPECT_EQ(GetFileAttributesA("C:\\Logs2\\in.mdb"), kHiddenSystem);
    ASSERT_TRUE(DeleteFileA("C:\\Logs2\\in.mdb"));
    // Removing the folder removes its records, so a new file at the same path inside a new folder
    // is NORMAL.
    ASSERT_TRUE(RemoveDirectoryA("C:\\Logs2"));
    ASSERT_TRUE(CreateDirectoryA("C:\\Logs2", nullptr));
    std::ofstream(MachinePath("C:\\Logs2\\in.mdb")) << "y";
    EXPECT_EQ(GetFileAttributesA("C:\\Logs2\\in.mdb"), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
}

} // namespace
