// Files on the machine: path mapping, share modes (also across processes),
// dispositions and their last errors, I/O, attributes, folders and find.
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "machine/testing.h"
#include "win32/paths.h"
#include "win32/windows.h"

namespace {

namespace fs = std::filesystem;
using FilesTest = vmk::testing::MachineTest;

// Its folder is not created in this file, so every test relies on C:\Windows\Temp being present at
// start.
constexpr const char* kFile = "C:\\Windows\\Temp\\data.bin";

// CreateFileA with no security attributes, normal attributes and no template, so each case varies
// only access, sharing and disposition.
HANDLE Open(const char* path, DWORD access, DWORD share, DWORD disposition) {
    return CreateFileA(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST_F(FilesTest, PathMapping) {
    // Host folders are created with a set case so the mapping's case folding against existing
    // names can be seen; names that do not exist yet keep the case they were given.
    fs::create_directories(root_ / "drive_c" / "Program Files (x86)" / "ZEKA");
    struct Case {
        const char* in;
        const char* want; // relative to drive_c; null: refused
        DWORD error;
    } cases[] = {
        {"C:\\Windows\\win.ini", "Windows/win.ini", 0},
        {"c:/WINDOWS/WIN.INI", "Windows/win.ini", 0},
        {"C:\\program files (X86)\\zeka\\New.dat", "Program Files (x86)/ZEKA/New.dat", 0},
        {"C:\\Windows\\.\\Temp\\..\\win.ini", "Windows/win.ini", 0},
        {"C:\\NewDir\\Sub", "NewDir/Sub", 0},
        {"Windows\\win.ini", "Windows/win.ini", 0},
        {"\\Windows", "Windows", 0},
        {"C:\\Windows\\name. ", "Windows/name", 0},
        {"\\\\?\\C:\\Windows", "Windows", 0},
        {"C:\\..\\etc\\passwd", nullptr, ERROR_PATH_NOT_FOUND},
        {"..\\x", nullptr, ERROR_PATH_NOT_FOUND},
        {"D:\\data", nullptr, ERROR_INVALID_DRIVE},
        {"\\\\server\\share\\x", nullptr, ERROR_BAD_NETPATH},
        {"C:\\a<b", nullptr, ERROR_INVALID_NAME},
        {"C:\\a:b", nullptr, ERROR_INVALID_NAME},
        {"", nullptr, ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        DWORD err = 0;
        auto p = vmk::win32::MapPath(c.in, &err);
        if (c.want) {
            ASSERT_TRUE(p.has_value());
            EXPECT_EQ(*p, root_ / "drive_c" / c.want);
        } else {
            EXPECT_FALSE(p.has_value());
            EXPECT_EQ(err, c.error);
        }
    }
    EXPECT_EQ(vmk::win32::UnmapPath(root_ / "drive_c" / "Windows" / "win.ini"), "C:\\Windows\\win.ini");
    // A host path outside the machine root has no Windows name, so it unmaps to an empty string.
    EXPECT_EQ(vmk::win32::UnmapPath("/etc/passwd"), "");
}

TEST_F(FilesTest, DispositionsAndLastErrors) {
    struct Case {
        const char* name;
        bool exists;
        DWORD disposition;
        bool opens;
        DWORD error;
        const char* contentAfter; // "" when emptied
    } cases[] = {
        {"create new, absent", false, CREATE_NEW, true, ERROR_SUCCESS, ""},
        {"create new, present", true, CREATE_NEW, false, ERROR_FILE_EXISTS, "old"},
        {"create always, absent", false, CREATE_ALWAYS, true, ERROR_SUCCESS, ""},
        {"create always, present", true, CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, ""},
        {"open existing, absent", false, OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
        {"open existing, present", true, OPEN_EXISTING, true, ERROR_SUCCESS, "old"},
        {"open always, absent", false, OPEN_ALWAYS, true, ERROR_SUCCESS, ""},
        {"open always, present", true, OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, "old"},
        {"truncate existing, absent", false, TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
        {"truncate existing, present", true, TRUNCATE_EXISTING, true, ERROR_SUCCESS, ""},
    };
    const fs::path host = MachinePath(kFile);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(host);
        if (c.exists) std::ofstream(host) << "old";
        // A stale value here makes each case prove that CreateFileA sets the last error even when
        // it succeeds, ERROR_SUCCESS included.
        SetLastError(12345);
        HANDLE h = Open(kFile, GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
        // CREATE_ALWAYS and OPEN_ALWAYS on an existing file succeed yet report
        // ERROR_ALREADY_EXISTS; of the opens on an existing file, only CREATE_ALWAYS and
        // TRUNCATE_EXISTING empty it.
        EXPECT_EQ(GetLastError(), c.error);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        // A null contentAfter marks the failing opens on an absent file, and those must not create
        // it.
        if (c.contentAfter) {
            std::ifstream in(host);
            std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(s, c.contentAfter);
        } else {
            EXPECT_FALSE(fs::exists(host));
        }
    }
    SetLastError(0);
    // A missing parent folder gives ERROR_PATH_NOT_FOUND rather than a file-not-found error.
    EXPECT_EQ(Open("C:\\NoFolder\\x.bin", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(Open("E:\\x.bin", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DRIVE));
    // A folder cannot be opened as a file here, and the error is ERROR_ACCESS_DENIED.
    EXPECT_EQ(Open("C:\\Windows", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(FilesTest, ShareModesInOneProcess) {
    struct Case {
        const char* name;
        DWORD access1, share1, access2, share2;
        bool second;
    } cases[] = {
        {"none refuses a reader", GENERIC_READ, 0, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {"none refuses a writer", GENERIC_WRITE, 0, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {"read sharing lets readers in", GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
        {"read sharing refuses a writer", GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ,
         false},
        {"second must share what the first does", GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ,
         FILE_SHARE_READ, false},
        {"write sharing both ways", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_READ,
         FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {"an open refuses a later exclusive one", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
         GENERIC_READ, 0, false},
    };
    std::ofstream(MachinePath(kFile)) << "x";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HANDLE a = Open(kFile, c.access1, c.share1, OPEN_EXISTING);
        ASSERT_NE(a, INVALID_HANDLE_VALUE);
        SetLastError(0);
        // The second open succeeds only if the first handle's sharing covers its access and its
        // own sharing covers the first handle's access. A writer that shares reading refuses a
        // reader that shares only reading, because the reader would not admit the writer.
        HANDLE b = Open(kFile, c.access2, c.share2, OPEN_EXISTING);
        EXPECT_EQ(b != INVALID_HANDLE_VALUE, c.second);
        // Every refusal must be a sharing violation, not some other error.
        if (b != INVALID_HANDLE_VALUE)
            CloseHandle(b);
        else
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        // Closing the first handle clears its sharing before the next case starts.
        CloseHandle(a);
    }
    // Once closed, the file opens again; a name spelled otherwise is the same file.
    HANDLE a = Open(kFile, GENERIC_READ, 0, OPEN_EXISTING);
    // Another spelling of the same path meets the exclusive handle, so sharing is tracked per file
    // rather than per name string.
    EXPECT_EQ(Open("c:/windows/temp/DATA.BIN", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING),
              INVALID_HANDLE_VALUE);
    CloseHandle(a);
    HANDLE b = Open("c:/windows/temp/DATA.BIN", GENERIC_READ, 0, OPEN_EXISTING);
    EXPECT_NE(b, INVALID_HANDLE_VALUE);
    CloseHandle(b);
}

// Share mode 0 holds across processes, in both directions.
TEST_F(FilesTest, ShareModeNoneAcrossProcesses) {
    std::ofstream(MachinePath(kFile)) << "x";
    // Forks a child that opens the file and exits 0 on success, 1 on a sharing violation and 2 on
    // any other error; -1 means the child did not exit normally.
    auto childOpens = [](DWORD share) {
        const pid_t pid = fork();
        if (pid == 0) {
            HANDLE h = Open(kFile, GENERIC_READ, share, OPEN_EXISTING);
            _exit(h != INVALID_HANDLE_VALUE ? 0 : GetLastError() == ERROR_SHARING_VIOLATION ? 1 : 2);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    HANDLE h = Open(kFile, GENERIC_READ, 0, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The parent's exclusive handle refuses the child whatever sharing the child asks for.
    EXPECT_EQ(childOpens(FILE_SHARE_READ | FILE_SHARE_WRITE), 1);
    CloseHandle(h);
    // Once the parent closes its handle, the child opens the file freely.
    EXPECT_EQ(childOpens(FILE_SHARE_READ), 0);
    h = Open(kFile, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    // Here the child is the later exclusive opener, refused because the parent already holds the
    // file.
    EXPECT_EQ(childOpens(0), 1);
    CloseHandle(h);
}

TEST_F(FilesTest, ReadWriteSeekSize) {
    HANDLE h = Open(kFile, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(h, "hello world", 11, &n, nullptr));
    EXPECT_EQ(n, 11u);
    // high starts at 7 so the test can see GetFileSize overwrite it with 0.
    DWORD high = 7;
    EXPECT_EQ(GetFileSize(h, &high), 11u);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
    char buf[16] = {};
    // Reading 16 bytes from offset 6 of an 11-byte file returns the 5 bytes that remain.
    EXPECT_TRUE(ReadFile(h, buf, sizeof(buf), &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "world");
    EXPECT_TRUE(ReadFile(h, buf, sizeof(buf), &n, nullptr)); // end of file: TRUE and 0 bytes
    EXPECT_EQ(n, 0u);
    // FILE_END with -5 lands at 11 - 5 = 6, and FILE_CURRENT with -1 then lands at 5.
    EXPECT_EQ(SetFilePointer(h, -5, nullptr, FILE_END), 6u);
    EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_CURRENT), 5u);
    // A further -6 from 5 would reach -1, so the call fails with ERROR_NEGATIVE_SEEK and the
    // pointer stays at 5; SetEndOfFile then uses that position to cut the file to 5 bytes.
    EXPECT_EQ(SetFilePointer(h, -6, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    EXPECT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(GetFileSize(h, nullptr), 5u);
    EXPECT_TRUE(FlushFileBuffers(h));
    // Overlapped I/O on a file completes at once at the given offset.
    OVERLAPPED ov{};
    ov.Offset = 1;
    ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // With an OVERLAPPED the read starts at ov.Offset instead of the file pointer, accepts a null
    // byte count, and sets the event before it returns.
    EXPECT_TRUE(ReadFile(h, buf, 3, nullptr, &ov));
    EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    // bWait FALSE is enough because the read has already completed: 3 bytes from offset 1 of
    // hello.
    EXPECT_TRUE(GetOverlappedResult(h, &ov, &n, FALSE));
    EXPECT_EQ(std::string(buf, n), "ell");
    CloseHandle(ov.hEvent);
    EXPECT_TRUE(CloseHandle(h));
    // A handle that has already been closed is rejected with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // Access is checked per handle.
    h = Open(kFile, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    // A handle opened only for reading refuses writes, even though the file itself allows them.
    EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(h);
}

TEST_F(FilesTest, AttributesDeleteCopyMove) {
    std::ofstream(MachinePath(kFile)) << "abc";
    EXPECT_EQ(GetFileAttributesA(kFile), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesA("C:\\Windows"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    // A missing file in an existing folder gives ERROR_FILE_NOT_FOUND, and a missing folder along
    // the path gives ERROR_PATH_NOT_FOUND.
    EXPECT_EQ(GetFileAttributesA("C:\\Windows\\none"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesA("C:\\None\\none"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    ASSERT_TRUE(SetFileAttributesA(kFile, FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributesA(kFile), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    // READONLY blocks both write opens and deletes with ERROR_ACCESS_DENIED until the attributes
    // are set back to NORMAL.
    EXPECT_EQ(Open(kFile, GENERIC_WRITE, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(DeleteFileA(kFile));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ASSERT_TRUE(SetFileAttributesA(kFile, FILE_ATTRIBUTE_NORMAL));

    EXPECT_TRUE(CopyFileA(kFile, "C:\\Windows\\Temp\\copy.bin", TRUE));
    // bFailIfExists TRUE refuses an existing target with ERROR_FILE_EXISTS, while FALSE in the W
    // call overwrites it.
    EXPECT_FALSE(CopyFileA(kFile, "C:\\Windows\\Temp\\copy.bin", TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_TRUE(CopyFileW(u"C:\\Windows\\Temp\\data.bin", u"C:\\Windows\\Temp\\copy.bin", FALSE));
    // Without MOVEFILE_REPLACE_EXISTING the move reports ERROR_ALREADY_EXISTS, not the copy's
    // ERROR_FILE_EXISTS; with the flag the target is replaced and the source is gone.
    EXPECT_FALSE(MoveFileExA(kFile, "C:\\Windows\\Temp\\copy.bin", 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(MoveFileExA(kFile, "C:\\Windows\\Temp\\copy.bin", MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(fs::exists(MachinePath(kFile)));

    // A file open without FILE_SHARE_DELETE cannot go.
    HANDLE h = Open("C:\\Windows\\Temp\\copy.bin", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    // The open handle shares only reading, so the delete fails with ERROR_SHARING_VIOLATION until
    // the handle closes.
    EXPECT_FALSE(DeleteFileA("C:\\Windows\\Temp\\copy.bin"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    CloseHandle(h);
    // The W form under another case deletes the same file, and a second delete then finds nothing.
    EXPECT_TRUE(DeleteFileW(u"c:\\windows\\temp\\COPY.BIN"));
    EXPECT_FALSE(DeleteFileA("C:\\Windows\\Temp\\copy.bin"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Every call that takes a name maps it the same way: a null name is
// ERROR_INVALID_PARAMETER, a name off the machine keeps the mapping's error,
// and nothing is touched. The A and W forms are both listed.
TEST_F(FilesTest, EveryNamedCallReportsTheMappingError) {
    std::ofstream(MachinePath(kFile)) << "abc";
    const struct {
        const char* label;
        // Each entry runs one call with the name under test in the position its label names; any
        // other name it passes is a valid path.
        std::function<bool(const char*)> a; // the call on an ANSI name, true on success
        std::function<bool(const char16_t*)> w;
    } calls[] = {
        {"DeleteFile", [](const char* n) { return DeleteFileA(n) != 0; },
         [](const char16_t* n) { return DeleteFileW(n) != 0; }},
        {"CreateDirectory", [](const char* n) { return CreateDirectoryA(n, nullptr) != 0; },
         [](const char16_t* n) { return CreateDirectoryW(n, nullptr) != 0; }},
        {"RemoveDirectory", [](const char* n) { return RemoveDirectoryA(n) != 0; },
         [](const char16_t* n) { return RemoveDirectoryW(n) != 0; }},
        {"GetFileAttributes", [](const char* n) { return GetFileAttributesA(n) != INVALID_FILE_ATTRIBUTES; },
         [](const char16_t* n) { return GetFileAttributesW(n) != INVALID_FILE_ATTRIBUTES; }},
        {"SetFileAttributes",
         [](const char* n) { return SetFileAttributesA(n, FILE_ATTRIBUTE_READONLY) != 0; },
         [](const char16_t* n) { return SetFileAttributesW(n, FILE_ATTRIBUTE_READONLY) != 0; }},
        {"CopyFile from", [](const char* n) { return CopyFileA(n, "C:\\Windows\\Temp\\c.bin", FALSE) != 0; },
         [](const char16_t* n) { return CopyFileW(n, u"C:\\Windows\\Temp\\c.bin", FALSE) != 0; }},
        {"CopyFile to", [](const char* n) { return CopyFileA(kFile, n, FALSE) != 0; },
         [](const char16_t* n) { return CopyFileW(u"C:\\Windows\\Temp\\data.bin", n, FALSE) != 0; }},
        {"MoveFileEx from", [](const char* n) { return MoveFileExA(n, "C:\\Windows\\Temp\\m.bin", 0) != 0; },
         [](const char16_t* n) { return MoveFileExW(n, u"C:\\Windows\\Temp\\m.bin", 0) != 0; }},
        {"MoveFileEx to", [](const char* n) { return MoveFileExA(kFile, n, 0) != 0; },
         [](const char16_t* n) { return MoveFileExW(u"C:\\Windows\\Temp\\data.bin", n, 0) != 0; }},
        {"SetCurrentDirectory", [](const char* n) { return SetCurrentDirectoryA(n) != 0; },
         [](const char16_t* n) { return SetCurrentDirectoryW(n) != 0; }},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.label);
        // MoveFileEx with a null target deletes at the next restart: not a mapping case.
        const bool nullTarget = std::string(c.label) == "MoveFileEx to";
        if (!nullTarget) {
            SetLastError(0);
            EXPECT_FALSE(c.a(nullptr));
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
            SetLastError(0);
            EXPECT_FALSE(c.w(nullptr));
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        }
        SetLastError(0);
        // The A form gets a D: name and the W form a UNC name, and each must fail with the
        // mapping's own error.
        EXPECT_FALSE(c.a("D:\\data.bin"));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DRIVE));
        SetLastError(0);
        EXPECT_FALSE(c.w(u"\\\\server\\share\\data.bin"));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_NETPATH));
    }
    // Nothing was touched: the file is still there, writable, with its bytes.
    EXPECT_EQ(GetFileAttributesA(kFile), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    EXPECT_FALSE(fs::exists(MachinePath("C:\\Windows\\Temp\\c.bin")));
    EXPECT_FALSE(fs::exists(MachinePath("C:\\Windows\\Temp\\m.bin")));
}

TEST_F(FilesTest, FoldersAndFind) {
    EXPECT_TRUE(CreateDirectoryA("C:\\Data", nullptr));
    // Names are matched without regard to case, so C:\data collides with C:\Data.
    EXPECT_FALSE(CreateDirectoryA("C:\\data", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // CreateDirectoryA makes one level only, so a missing parent gives ERROR_PATH_NOT_FOUND.
    EXPECT_FALSE(CreateDirectoryA("C:\\No\\Sub", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    std::ofstream(MachinePath("C:\\Data\\a.DAT")) << "1";
    std::ofstream(MachinePath("C:\\Data\\b.txt")) << "22";
    // A folder that still holds files cannot be removed and gives ERROR_DIR_NOT_EMPTY.
    EXPECT_FALSE(RemoveDirectoryA("C:\\Data"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));

    WIN32_FIND_DATAA fd;
    // Both the folder and the pattern match without regard to case, and the entry gives the name
    // as it is stored on the host.
    HANDLE f = FindFirstFileA("C:\\DATA\\*.dat", &fd);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(fd.cFileName, "a.DAT");
    EXPECT_EQ(fd.nFileSizeLow, 1u);
    // The single match ends the search, so the next call fails with ERROR_NO_MORE_FILES.
    EXPECT_FALSE(FindNextFileA(f, &fd));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(f));
    // No match in an existing folder gives ERROR_FILE_NOT_FOUND, and a missing folder gives
    // ERROR_PATH_NOT_FOUND.
    EXPECT_EQ(FindFirstFileA("C:\\Data\\*.png", &fd), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(FindFirstFileA("C:\\Nothing\\*", &fd), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    WIN32_FIND_DATAW wd;
    f = FindFirstFileW(u"C:\\Data\\*", &wd);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    // The first entry comes from FindFirstFileW and the rest from FindNextFileW, until that call
    // fails.
    std::vector<std::u16string> names{wd.cFileName};
    while (FindNextFileW(f, &wd)) names.emplace_back(wd.cFileName);
    FindClose(f);
    // The names are sorted so the check does not depend on listing order; the * pattern also
    // returns the . and .. entries.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::u16string>{u".", u"..", u"a.DAT", u"b.txt"}));

    EXPECT_TRUE(DeleteFileA("C:\\Data\\a.DAT"));
    EXPECT_TRUE(DeleteFileA("C:\\Data\\b.txt"));
    EXPECT_TRUE(RemoveDirectoryW(u"C:\\data"));
    // A second removal finds no folder and fails with ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(RemoveDirectoryW(u"C:\\data"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Find lists a link as a reparse point (with its target's attributes), so
// that a caller can pass it over; plain entries carry no such bit.
TEST_F(FilesTest, FindListsALinkAsAReparsePoint) {
    ASSERT_TRUE(CreateDirectoryA("C:\\Data", nullptr));
    ASSERT_TRUE(CreateDirectoryA("C:\\Data\\Real", nullptr));
    std::ofstream(MachinePath("C:\\Data\\file.txt")) << "1";
    // The links are made on the host with std::filesystem and point at host paths inside the
    // machine.
    std::filesystem::create_directory_symlink(MachinePath("C:\\Data\\Real"),
                                              MachinePath("C:\\Data\\FolderLink"));
    std::filesystem::create_symlink(MachinePath("C:\\Data\\file.txt"), MachinePath("C:\\Data\\FileLink"));
    struct Case {
        const char* name;
        DWORD attributes;
        DWORD size; // a folder's is 0
    } cases[] = {{"Real", FILE_ATTRIBUTE_DIRECTORY, 0},
                 {"FolderLink", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, 0},
                 {"file.txt", FILE_ATTRIBUTE_NORMAL, 1},
                 {"FileLink", FILE_ATTRIBUTE_REPARSE_POINT, 1}};
    for (const Case& c : cases) {
        WIN32_FIND_DATAA fd;
        // A name without wildcards finds just that one entry, as a listing would show it.
        HANDLE f = FindFirstFileA((std::string("C:\\Data\\") + c.name).c_str(), &fd);
        ASSERT_NE(f, INVALID_HANDLE_VALUE) << c.name;
        // A link reports its target's attributes plus REPARSE_POINT, and a file link reports its
        // target's size.
        EXPECT_EQ(fd.dwFileAttributes, c.attributes) << c.name;
        EXPECT_EQ(fd.nFileSizeLow, c.size) << c.name;
        FindClose(f);
    }
}

// FILE_FLAG_OPEN_REPARSE_POINT opens a link itself: no data reaches what it
// points at, and the handle tells it is a reparse point. A plain file opens
// as without the flag; without it a link is followed.
TEST_F(FilesTest, AReparsePointOpensTheLinkItselfAndTheHandleSaysSo) {
    ASSERT_TRUE(CreateDirectoryA("C:\\Data", nullptr));
    std::ofstream(MachinePath("C:\\Data\\file.txt")) << "PRECIOUS";
    fs::create_symlink(MachinePath("C:\\Data\\file.txt"), MachinePath("C:\\Data\\FileLink"));
    fs::create_symlink(MachinePath("C:\\Data\\gone.txt"), MachinePath("C:\\Data\\Dangling"));
    fs::create_hard_link(MachinePath("C:\\Data\\file.txt"), MachinePath("C:\\Data\\second.txt"));
    struct Case {
        const char* name;
        DWORD flags;
        DWORD disposition;
        DWORD attributes; // 0: the open fails
        DWORD size, links;
        bool writes; // WriteFile reaches file.txt
    } const cases[] = {
        {"FileLink", FILE_FLAG_OPEN_REPARSE_POINT, OPEN_EXISTING, FILE_ATTRIBUTE_REPARSE_POINT, 0, 1, false},
        {"FileLink", FILE_FLAG_OPEN_REPARSE_POINT, TRUNCATE_EXISTING, FILE_ATTRIBUTE_REPARSE_POINT, 0, 1,
         false},
        {"FileLink", FILE_FLAG_OPEN_REPARSE_POINT, CREATE_NEW, 0, 0, 0, false},
        {"Dangling", FILE_FLAG_OPEN_REPARSE_POINT, OPEN_ALWAYS, FILE_ATTRIBUTE_REPARSE_POINT, 0, 1, false},
        {"file.txt", FILE_FLAG_OPEN_REPARSE_POINT, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 8, 2, true},
        {"FileLink", 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 8, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.disposition));
        // Each case restores the eight bytes, so a write or a truncation from one case cannot show
        // in the next.
        std::ofstream(MachinePath("C:\\Data\\file.txt"), std::ios::trunc) << "PRECIOUS";
        const std::string path = std::string("C:\\Data\\") + c.name;
        // Every open uses share mode 0, and no case leaves a handle open when the next case
        // starts.
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition,
                               FILE_ATTRIBUTE_NORMAL | c.flags, nullptr);
        // attributes 0 marks the one case expected to fail: CREATE_NEW on a name that exists, even
        // when it is only a link, fails with ERROR_FILE_EXISTS.
        if (!c.attributes) {
            EXPECT_EQ(h, INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
            continue;
        }
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        BY_HANDLE_FILE_INFORMATION info{};
        ASSERT_TRUE(GetFileInformationByHandle(h, &info));
        EXPECT_EQ(info.dwFileAttributes, c.attributes);
        EXPECT_EQ(info.nFileSizeLow, c.size);
        EXPECT_EQ(info.nFileSizeHigh, 0u);
        // The link itself has size 0 and one name, while file.txt has two names because of the
        // hard link second.txt.
        EXPECT_EQ(info.nNumberOfLinks, c.links);
        DWORD written = 0;
        EXPECT_EQ(WriteFile(h, "X", 1, &written, nullptr) != FALSE, c.writes);
        CloseHandle(h);
        std::ifstream in(MachinePath("C:\\Data\\file.txt"));
        // A write at offset 0 replaces the first byte without truncating, which gives XRECIOUS;
        // through the link itself nothing reaches file.txt, not even TRUNCATE_EXISTING.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.writes ? "XRECIOUS" : "PRECIOUS");
    }
    // Opening Dangling with OPEN_ALWAYS under the flag did not create the file it points to.
    EXPECT_FALSE(fs::exists(MachinePath("C:\\Data\\gone.txt")));
    // One file under two names and two handles: one volume and index.
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    HANDLE h1 = Open("C:\\Data\\file.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    HANDLE h2 = Open("C:\\Data\\second.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_TRUE(GetFileInformationByHandle(h1, &a) && GetFileInformationByHandle(h2, &b));
    // Two names of one file, opened as two handles, give the same volume serial and file index.
    EXPECT_EQ(a.dwVolumeSerialNumber, b.dwVolumeSerialNumber);
    EXPECT_EQ(a.nFileIndexLow, b.nFileIndexLow);
    EXPECT_EQ(a.nFileIndexHigh, b.nFileIndexHigh);
    EXPECT_NE(a.ftLastWriteTime.dwHighDateTime, 0u);
    // A null output record gives ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(GetFileInformationByHandle(h1, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    CloseHandle(h1);
    CloseHandle(h2);
    // After CloseHandle, the same handle value gives ERROR_INVALID_HANDLE.
    EXPECT_FALSE(GetFileInformationByHandle(h1, &a));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(FilesTest, TempNamesAndStdio) {
    char dir[MAX_PATH];
    // When the path fits, the result is its length without the terminator: 16.
    EXPECT_EQ(GetTempPathA(MAX_PATH, dir), 16u);
    EXPECT_STREQ(dir, "C:\\Windows\\Temp\\");
    // A buffer that is too small returns the size needed, terminator included: 17.
    EXPECT_EQ(GetTempPathA(5, dir), 17u);
    char name[MAX_PATH];
    // A uUnique of 0 makes the call choose the number and create the file, and the name it returns
    // starts with the folder and VMK.
    const UINT u = GetTempFileNameA(dir, "VMKxyz", 0, name);
    EXPECT_NE(u, 0u);
    EXPECT_EQ(std::string(name).rfind("C:\\Windows\\Temp\\VMK", 0), 0u);
    EXPECT_TRUE(fs::exists(MachinePath(name)));
    // A given unique number is returned unchanged and written in hex in the name, so 0x2A gives
    // VMK2A.TMP.
    EXPECT_EQ(GetTempFileNameA(dir, "VMK", 0x2A, name), 0x2Au);
    EXPECT_STREQ(name, "C:\\Windows\\Temp\\VMK2A.TMP");

    FILE* f = _wfopen(u"C:\\Windows\\Temp\\s.txt", u"wb");
    ASSERT_NE(f, nullptr);
    std::fputs("stdio", f);
    std::fclose(f);
    // fopen_win maps forward slashes and another case to the same file, and returns nullptr for a
    // name off the machine.
    f = vmk::win32::fopen_win("c:/windows/temp/S.TXT", "rt");
    ASSERT_NE(f, nullptr);
    char buf[8] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof(buf), f), 5u);
    std::fclose(f);
    EXPECT_EQ(vmk::win32::fopen_win("D:\\x", "r"), nullptr);
    // _wremove: 0 when removed, else -1 and errno.
    EXPECT_EQ(_wremove(u"C:\\Windows\\Temp\\s.txt"), 0);
    EXPECT_FALSE(fs::exists(MachinePath("C:\\Windows\\Temp\\s.txt")));
    errno = 0;
    // A name off the machine sets errno to ENOENT, and a null name sets it to EINVAL.
    EXPECT_EQ(_wremove(u"D:\\x"), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(_wremove(nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(FilesTest, DevicePathsGoToTheirOpeners) {
    // Pipe overrides only Write, and that Write reports every byte as written.
    struct Pipe : vmk::win32::HandleObject {
        BOOL Write(const void*, DWORD n, DWORD* written) override {
            *written = n;
            return TRUE;
        }
    };
    std::u16string seen;
    const int id =
        vmk::win32::RegisterDevicePathOpener([&](std::u16string_view path, DWORD, DWORD, DWORD) -> HANDLE {
            if (path.find(u"usb#") == std::u16string_view::npos) return nullptr;
            seen = path;
            return vmk::win32::RegisterHandle(std::make_shared<Pipe>());
        });
    // The device path is handed to the opener, which claims it and returns a handle of its own.
    HANDLE h = CreateFileA("\\\\?\\usb#vid_2b17&pid_0032#1\\PIPE01", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(seen, u"\\\\?\\usb#vid_2b17&pid_0032#1\\PIPE01");
    DWORD n = 0;
    OVERLAPPED ov{};
    EXPECT_TRUE(WriteFile(h, "abc", 3, &n, &ov));
    // Pipe's Write finishes inside WriteFile, so the result is already there: 3 bytes.
    EXPECT_TRUE(GetOverlappedResult(h, &ov, &n, TRUE));
    EXPECT_EQ(n, 3u);
    CloseHandle(h);
    // The opener declines a path without usb#, and the open fails with ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(CreateFileA("\\\\.\\Other", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // Unregistering by id keeps the opener, which captures seen by reference, from outliving this
    // test.
    vmk::win32::UnregisterDevicePathOpener(id);
}

} // namespace
