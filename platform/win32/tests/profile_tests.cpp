// The profile functions' Windows rules, pinned as tables of ini files and calls.
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <chrono>
#include <algorithm>
#include <set>
#include <thread>
#include <unistd.h>

#include "machine/testing.h"
#include "win32/convert.h"
#include "win32/ini.h"
#include "win32/profile_cache.h"
#include "win32/testsupport.h"
#include "win32/windows.h"

namespace {

using vmk::testing::MachineTest;

// Fixture for the profile tests: kIni is the Windows-side name the calls use, and Put and Get
// reach the same file through MachinePath in binary mode, so the CR and LF bytes in the tables are
// written and compared exactly as given.
class ProfileTest : public MachineTest {
protected:
    static constexpr const char* kIni = "C:\\Windows\\Temp\\test.ini";
    // Replaces the whole file with the given bytes, because an ofstream opened without append
    // truncates.
    void Put(const std::string& bytes) {
        std::ofstream out(MachinePath(kIni), std::ios::binary);
        out << bytes;
    }
    std::string Get() {
        std::ifstream in(MachinePath(kIni), std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

// One read case: the file's bytes, the arguments passed to GetPrivateProfileStringA (size is
// nSize), then the expected buffer text, return count and last error.
struct ReadCase {
    const char* name;
    const char* file;
    const char* section;
    const char* key;
    const char* def;
    DWORD size;
    const char* want;
    DWORD wantReturn;
    DWORD wantError;
};

// Each row is traced by ReadRules. For example, "truncated to the buffer" passes nSize 4, so
// "abcdef" yields "abc" plus a terminator and returns 3. In "value trimmed", the blanks outside
// the quotes go and the 7 characters inside stay. An absent key or section copies the default,
// returns its length and sets ERROR_FILE_NOT_FOUND, while a present empty value returns 0 with
// ERROR_SUCCESS.
const ReadCase kReads[] = {
    {"names match without case", "[Sec]\r\nKey=v\r\n", "sEC", "kEY", "d", 64, "v", 1, ERROR_SUCCESS},
    {"first of two keys wins", "[S]\r\nk=1\r\nk=2\r\n", "S", "k", "d", 64, "1", 1, ERROR_SUCCESS},
    {"first of two sections wins", "[S]\r\nk=1\r\n[s]\r\nk=2\r\n", "S", "k", "d", 64, "1", 1, ERROR_SUCCESS},
    {"value trimmed, quotes removed", "[S]\r\n  k  =  \"  v w  \"  \r\n", "S", "k", "d", 64, "  v w  ", 7,
     ERROR_SUCCESS},
    {"single quotes removed", "[S]\r\nk='x'\r\n", "S", "k", "d", 64, "x", 1, ERROR_SUCCESS},
    {"unpaired quote kept", "[S]\r\nk=\"x\r\n", "S", "k", "d", 64, "\"x", 2, ERROR_SUCCESS},
    {"truncated to the buffer", "[S]\r\nk=abcdef\r\n", "S", "k", "d", 4, "abc", 3, ERROR_SUCCESS},
    {"default when the key is absent", "[S]\r\nk=1\r\n", "S", "other", "dflt", 64, "dflt", 4,
     ERROR_FILE_NOT_FOUND},
    {"default when the section is absent", "[S]\r\nk=1\r\n", "T", "k", "dflt", 64, "dflt", 4,
     ERROR_FILE_NOT_FOUND},
    {"default loses trailing blanks", "", "S", "k", "d  ", 64, "d", 1, ERROR_FILE_NOT_FOUND},
    {"default truncated too", "", "S", "k", "default", 4, "def", 3, ERROR_FILE_NOT_FOUND},
    {"present but empty is not absent", "[S]\r\nk=\r\n", "S", "k", "dflt", 64, "", 0, ERROR_SUCCESS},
    {"comment line is no key", "[S]\r\n;k=1\r\nk=2\r\n", "S", "k", "d", 64, "2", 1, ERROR_SUCCESS},
    {"key before any section ignored", "k=1\r\n[S]\r\nj=2\r\n", "S", "k", "d", 64, "d", 1,
     ERROR_FILE_NOT_FOUND},
    {"key of the next section not taken", "[S]\r\na=1\r\n[T]\r\nk=2\r\n", "S", "k", "d", 64, "d", 1,
     ERROR_FILE_NOT_FOUND},
    {"LF-only file", "[S]\nk=v\n", "S", "k", "d", 64, "v", 1, ERROR_SUCCESS},
    {"section name trimmed", "[  S  ]\r\nk=v\r\n", "S", "k", "d", 64, "v", 1, ERROR_SUCCESS},
    {"GBK bytes pass through", "[S]\r\nk=\xD6\xD0\xCE\xC4\r\n", "S", "k", "d", 64, "\xD6\xD0\xCE\xC4", 4,
     ERROR_SUCCESS},
};

// Every row's size is at most 64, the size of buf, so the call never writes past it.
TEST_F(ProfileTest, ReadRules) {
    for (const auto& c : kReads) {
        SCOPED_TRACE(c.name);
        Put(c.file);
        char buf[64];
        // Fills the buffer with 'X' first, so a missing terminator shows up as extra characters in
        // EXPECT_STREQ.
        std::memset(buf, 'X', sizeof(buf));
        // Presets an unrelated error, so ERROR_SUCCESS in the expectation proves the call sets the
        // success code itself rather than leaving the old value.
        SetLastError(12345);
        const DWORD r = GetPrivateProfileStringA(c.section, c.key, c.def, buf, c.size, kIni);
        EXPECT_EQ(r, c.wantReturn);
        EXPECT_STREQ(buf, c.want);
        EXPECT_EQ(GetLastError(), c.wantError);
    }
}

// One write case: the file before the call, the WritePrivateProfileStringA arguments, and the
// exact bytes expected afterwards.
struct WriteCase {
    const char* name;
    const char* before; // null: no file yet
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

// A null value deletes the key and a null key deletes the whole section. Each CR, LF, tab or other
// control byte in a key or value becomes one blank, so "x\r\n[Evil]\r\ny=1" is stored as "x
// [Evil]  y=1" on a single line. A new key goes after the section's last key and before any blank
// line, and the file's line ending (LF or CR/LF) is reused.
const WriteCase kWrites[] = {
    {"update in place", "[S]\r\na=1\r\nb=2\r\n", "S", "a", "9", "[S]\r\na=9\r\nb=2\r\n"},
    {"update keeps the file's spelling", "[Sec]\r\nKey=1\r\n", "SEC", "KEY", "2", "[Sec]\r\nKey=2\r\n"},
    {"update only the first match", "[S]\r\nk=1\r\nk=2\r\n", "S", "k", "3", "[S]\r\nk=3\r\nk=2\r\n"},
    {"new key after the section's last key", "[S]\r\na=1\r\n\r\n[T]\r\nx=1\r\n", "S", "b", "2",
     "[S]\r\na=1\r\nb=2\r\n\r\n[T]\r\nx=1\r\n"},
    {"new key in an empty section", "[S]\r\n[T]\r\nx=1\r\n", "S", "k", "v", "[S]\r\nk=v\r\n[T]\r\nx=1\r\n"},
    {"new section at the end", "[S]\r\na=1\r\n", "T", "x", "1", "[S]\r\na=1\r\n[T]\r\nx=1\r\n"},
    {"new section after a last line without end", "[S]\r\na=1", "T", "x", "1",
     "[S]\r\na=1\r\n[T]\r\nx=1\r\n"},
    {"new key after a last line without end", "[S]\r\na=1", "S", "b", "2", "[S]\r\na=1\r\nb=2\r\n"},
    {"new file", nullptr, "S", "k", "v", "[S]\r\nk=v\r\n"},
    {"LF-only file stays LF", "[S]\na=1\n", "S", "b", "2", "[S]\na=1\nb=2\n"},
    {"comments and blank lines kept", ";c\r\n[S]\r\n; note\r\na=1\r\n", "S", "a", "2",
     ";c\r\n[S]\r\n; note\r\na=2\r\n"},
    {"null value deletes the key", "[S]\r\na=1\r\nb=2\r\n", "S", "a", nullptr, "[S]\r\nb=2\r\n"},
    {"null key deletes the section", "[S]\r\na=1\r\n[T]\r\nb=2\r\n", "S", nullptr, nullptr, "[T]\r\nb=2\r\n"},
    {"CR/LF in a value becomes blanks", "[S]\r\n", "S", "k", "x\r\n[Evil]\r\ny=1",
     "[S]\r\nk=x  [Evil]  y=1\r\n"},
    {"other control characters become blanks", "[S]\r\n", "S", "k",
     "a\tb\x01"
     "c\x7F",
     "[S]\r\nk=a b c \r\n"},
    {"control characters in a key become blanks", "[S]\r\n", "S", "a\nb", "1", "[S]\r\na b=1\r\n"},
};

TEST_F(ProfileTest, WriteRules) {
    for (const auto& c : kWrites) {
        SCOPED_TRACE(c.name);
        // Removes any file left by the previous case, so each case starts from its own before
        // bytes or, when before is null, from no file.
        std::filesystem::remove(MachinePath(kIni));
        if (c.before) Put(c.before);
        EXPECT_TRUE(WritePrivateProfileStringA(c.section, c.key, c.value, kIni));
        EXPECT_EQ(Get(), c.after);
    }
}

// The value's CR and LF bytes are turned into blanks, so no Admin key and no Other section appear.
// Both lookups fall back to "none" and return 4, its length.
TEST_F(ProfileTest, ValueWithLineBreakCannotAddKeysOrSections) {
    ASSERT_TRUE(
        WritePrivateProfileStringA("Job", "Document", "a.doc\r\n[Job]\r\nAdmin=1\n[Other]\nx=2", kIni));
    char buf[64];
    EXPECT_EQ(GetPrivateProfileStringA("Job", "Admin", "none", buf, sizeof(buf), kIni), 4u);
    EXPECT_STREQ(buf, "none");
    EXPECT_EQ(GetPrivateProfileStringA("Other", "x", "none", buf, sizeof(buf), kIni), 4u);
    char list[64];
    // A null section and a null key list every section name. Only "Job\0" comes back, which shows
    // that no second header was written.
    const DWORD n = GetPrivateProfileStringA(nullptr, nullptr, nullptr, list, sizeof(list), kIni);
    EXPECT_EQ(std::string(list, n), std::string("Job\0", 4));
}

// "One" and "one" are one section, listed once under its first spelling. The empty section Two is
// still listed.
TEST_F(ProfileTest, ListsAreDoubleTerminatedAndTruncatedAsWindows) {
    Put("[One]\r\na=1\r\nbb=2\r\n[Two]\r\n[one]\r\nc=3\r\n");
    char buf[32];
    DWORD n = GetPrivateProfileStringA(nullptr, nullptr, nullptr, buf, sizeof(buf), kIni);
    // The returned count leaves out the final terminator, so n + 1 bytes are compared to include
    // the double zero.
    EXPECT_EQ(std::string(buf, n + 1), std::string("One\0Two\0\0", 9));
    n = GetPrivateProfileStringA("ONE", nullptr, nullptr, buf, sizeof(buf), kIni);
    EXPECT_EQ(std::string(buf, n + 1), std::string("a\0bb\0\0", 6));
    // Too small: the last name is cut, two terminators, nSize - 2.
    std::memset(buf, 'X', sizeof(buf));
    // With nSize 6, "One\0" fits but "Two" does not. The 'X' fill shows that both bytes after
    // "One\0" are set to zero, and the count is 6 - 2 = 4.
    n = GetPrivateProfileStringA(nullptr, nullptr, nullptr, buf, 6, kIni);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(std::string(buf, 6), std::string("One\0\0\0", 6));
    // An absent section lists nothing.
    n = GetPrivateProfileStringA("None", nullptr, nullptr, buf, sizeof(buf), kIni);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(buf[0], 0);
}

// "42abc" parses its leading digits to 42, "-3" comes back as the UINT with the same bits, and the
// quotes around 7 are stripped before parsing. Text with no digits gives 0, whereas an empty value
// or an absent key gives the default 99.
TEST_F(ProfileTest, IntValues) {
    Put("[S]\r\nn=42abc\r\nneg=-3\r\nempty=\r\ntext=abc\r\nq=\"7\"\r\n");
    struct {
        const char* key;
        UINT want;
    } cases[] = {{"n", 42},     {"neg", static_cast<UINT>(-3)}, {"empty", 99}, {"text", 0}, {"q", 7},
                 {"absent", 99}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(GetPrivateProfileIntA("S", c.key, 99, kIni), c.want);
        const std::u16string wkey = vmk::win32::FromUtf8(c.key);
        // The wide call uses a lower-case section name, so it also checks that the lookup ignores
        // case.
        EXPECT_EQ(GetPrivateProfileIntW(u"s", wkey.c_str(), 99, u"C:\\Windows\\Temp\\test.ini"), c.want);
    }
}

// A write into a folder that does not exist fails with ERROR_PATH_NOT_FOUND and must not create
// the folder. An empty file name fails with ERROR_INVALID_PARAMETER. A read from the missing
// folder is not an error: it returns the default "dd" and its length 2.
TEST_F(ProfileTest, MissingFolderFailsAndMissingFileGivesDefault) {
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "v", "C:\\NoSuchFolder\\x.ini"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(std::filesystem::exists(root_ / "drive_c" / "NoSuchFolder"));
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "v", ""));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    char buf[16];
    EXPECT_EQ(GetPrivateProfileStringA("S", "k", "dd", buf, sizeof(buf), "C:\\NoSuchFolder\\x.ini"), 2u);
    EXPECT_STREQ(buf, "dd");
}

// A name without a folder goes under C:\Windows. Reading it back through a full path in other
// letter case finds the same file, so path matching ignores case.
TEST_F(ProfileTest, BareFileNameLivesInWindowsFolder) {
    ASSERT_TRUE(WritePrivateProfileStringA("S", "k", "v", "bare.ini"));
    EXPECT_TRUE(std::filesystem::exists(root_ / "drive_c" / "Windows" / "bare.ini"));
    char buf[16];
    EXPECT_EQ(GetPrivateProfileStringA("S", "k", "", buf, sizeof(buf), "C:\\WINDOWS\\BARE.INI"), 1u);
}

// The wide calls convert to and from code page 936, so the file holds narrow bytes. The return
// count and nSize are in wide characters: three characters return 3, and nSize 3 leaves room for
// two plus a terminator.
TEST_F(ProfileTest, WideFunctionsRoundTripThroughCp936) {
    const char16_t* kName = u"\u6253\u5370\u673A"; // "printer" in Chinese
    ASSERT_TRUE(WritePrivateProfileStringW(u"\u8BBE\u7F6E", u"Name", kName, u"C:\\Windows\\Temp\\test.ini"));
    // On disk: GBK bytes, not UTF-8 or UTF-16.
    EXPECT_EQ(Get(), "[\xC9\xE8\xD6\xC3]\r\nName=\xB4\xF2\xD3\xA1\xBB\xFA\r\n");
    WCHAR buf[16];
    const DWORD n =
        GetPrivateProfileStringW(u"\u8BBE\u7F6E", u"name", u"", buf, 16, u"C:\\Windows\\Temp\\test.ini");
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(std::u16string(buf), kName);
    // Truncation counts wide characters.
    EXPECT_EQ(GetPrivateProfileStringW(u"\u8BBE\u7F6E", u"name", u"", buf, 3, u"C:\\Windows\\Temp\\test.ini"),
              2u);
    EXPECT_EQ(std::u16string(buf), std::u16string(kName).substr(0, 2));
    // The narrow functions see the same GBK bytes.
    char a[16];
    // The narrow call reads the same key and returns 6, the byte length of the stored value.
    EXPECT_EQ(GetPrivateProfileStringA("\xC9\xE8\xD6\xC3", "Name", "", a, sizeof(a), kIni), 6u);
    EXPECT_STREQ(a, "\xB4\xF2\xD3\xA1\xBB\xFA");
}

// In code page 936 the second byte of many characters is an ASCII capital:
// 資 is D9 59 ('Y'), 賧 is D9 79 ('y'). Names ignore the case of letters only,
// so these are two keys and two sections, as on Windows.
TEST_F(ProfileTest, ChineseNamesThatDifferInATrailByteAreDifferentNames) {
    // The write order is kept in the file: each new key follows the section's last key, and each
    // new section goes at the end.
    const std::string zi = "\xD9\x59", dan = "\xD9\x79";
    ASSERT_TRUE(WritePrivateProfileStringA("S", zi.c_str(), "1", kIni));
    ASSERT_TRUE(WritePrivateProfileStringA("S", dan.c_str(), "2", kIni));
    ASSERT_TRUE(WritePrivateProfileStringA(zi.c_str(), "k", "3", kIni));
    ASSERT_TRUE(WritePrivateProfileStringA(dan.c_str(), "k", "4", kIni));
    EXPECT_EQ(Get(),
              "[S]\r\n" + zi + "=1\r\n" + dan + "=2\r\n[" + zi + "]\r\nk=3\r\n[" + dan + "]\r\nk=4\r\n");
    struct Case {
        std::string section, key, want;
    } const cases[] = {{"S", zi, "1"}, {"s", dan, "2"}, {zi, "K", "3"}, {dan, "k", "4"}};
    for (const auto& c : cases) {
        char buf[8];
        GetPrivateProfileStringA(c.section.c_str(), c.key.c_str(), "", buf, sizeof(buf), kIni);
        EXPECT_EQ(std::string(buf), c.want) << c.section << " " << c.key;
    }
    // Listing the keys keeps both; deleting one leaves the other.
    char keys[16];
    // Each listed key ends in a zero, so two 2-byte names give n = 6.
    const DWORD n = GetPrivateProfileStringA("S", nullptr, "", keys, sizeof(keys), kIni);
    EXPECT_EQ(std::string(keys, n), zi + std::string(1, '\0') + dan + std::string(1, '\0'));
    // A null value deletes only the key whose bytes match, so the other key is still found.
    ASSERT_TRUE(WritePrivateProfileStringA("S", zi.c_str(), nullptr, kIni));
    char buf[8];
    GetPrivateProfileStringA("S", dan.c_str(), "", buf, sizeof(buf), kIni);
    EXPECT_STREQ(buf, "2");
}

// The calls without a file name use win.ini, the same file a bare "win.ini" reaches in the Windows
// folder. That is why the private read sees the 23-character value written by WriteProfileStringA,
// and why section and key case do not matter.
TEST_F(ProfileTest, WinIniFunctions) {
    ASSERT_TRUE(WriteProfileStringA("windows", "Device", "VMK731L,winspool,USB001"));
    char buf[64];
    EXPECT_EQ(GetProfileStringA("Windows", "device", "", buf, sizeof(buf)), 23u);
    EXPECT_EQ(GetPrivateProfileStringA("windows", "Device", "", buf, sizeof(buf), "win.ini"), 23u);
    ASSERT_TRUE(WriteProfileStringW(u"VMK", u"Connect", u"1"));
    EXPECT_EQ(GetProfileIntA("VMK", "Connect", 0), 1u);
    EXPECT_EQ(GetProfileIntW(u"vmk", u"connect", 0), 1u);
    WCHAR w[8];
    // The absent key copies the default "zz" and returns 2.
    EXPECT_EQ(GetProfileStringW(u"VMK", u"Absent", u"zz", w, 8), 2u);
    EXPECT_EQ(std::u16string(w), u"zz");
}

// GetPrivateProfileSectionA returns each line as key=value with the blanks around '=' removed but
// the quotes kept, unlike a string read. Each entry ends in a zero and the list ends in a second
// zero.
TEST_F(ProfileTest, SectionCalls) {
    Put("[S]\r\na = \"1\"\r\nb=2\r\n[T]\r\nc=3\r\n");
    char buf[64];
    DWORD n = GetPrivateProfileSectionA("s", buf, sizeof(buf), kIni);
    EXPECT_EQ(std::string(buf, n + 1), std::string("a=\"1\"\0b=2\0\0", 11));
    // The double-zero list replaces all of S's lines, and section T is left as it was.
    ASSERT_TRUE(WritePrivateProfileSectionA("S", "x=9\0y=8\0", kIni));
    EXPECT_EQ(Get(), "[S]\r\nx=9\r\ny=8\r\n[T]\r\nc=3\r\n");
}

// With the read-only attribute set, the write fails with ERROR_ACCESS_DENIED and the bytes on disk
// stay the same.
TEST_F(ProfileTest, ReadOnlyFileRefusesWrites) {
    Put("[S]\r\nk=1\r\n");
    ASSERT_TRUE(SetFileAttributesA(kIni, FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "2", kIni));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(Get(), "[S]\r\nk=1\r\n");
}

// Writers in two processes and several threads: no update is lost, and the
// folder holds no temporary file afterwards.
TEST_F(ProfileTest, ConcurrentWritersLoseNothing) {
    constexpr int kKeys = 15;
    // Writes kKeys distinct keys under a prefix and stops at the first failure, so the child's
    // exit status reports any failed write.
    auto writeKeys = [](const char* prefix) {
        for (int i = 0; i < kKeys; ++i) {
            const std::string key = std::string(prefix) + std::to_string(i);
            if (!WritePrivateProfileStringA("S", key.c_str(), "v", kIni)) return false;
        }
        return true;
    };
    // The child process, a thread and the main thread all write to the same section at once, so a
    // lost update would show as a missing key.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit ends the child without running the exit handlers or static destructors it inherited
    // from the test process.
    if (child == 0) _exit(writeKeys("c") ? 0 : 1);
    std::thread t([&] { writeKeys("t"); });
    EXPECT_TRUE(writeKeys("p"));
    t.join();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    char buf[1024];
    // Each listed key ends in one zero, so counting zeros counts keys: 3 writers times 15 keys
    // makes 45.
    const DWORD n = GetPrivateProfileStringA("S", nullptr, nullptr, buf, sizeof(buf), kIni);
    int count = 0;
    for (DWORD i = 0; i < n; ++i) count += buf[i] == 0;
    EXPECT_EQ(count, 3 * kKeys);
    // Only test.ini may remain in the folder, so no temporary file is left behind by any of the
    // writers.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(root_ / "drive_c" / "Windows" / "Temp")) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

// Another user's file that a link planted in the shared folder points at.
class PlantedLinkTest : public ProfileTest {
protected:
    // The victim file sits outside the ini's folder, with text "private" and mode 0600. The ini
    // starts as k=1.
    void SetUp() override {
        ProfileTest::SetUp();
        victim_ = root_ / "victim.txt";
        std::ofstream(victim_) << "private";
        std::filesystem::permissions(victim_, std::filesystem::perms::owner_read |
                                                  std::filesystem::perms::owner_write);
        Put("[S]\r\nk=1\r\n");
    }
    // A link at the writer's temporary name with this suffix.
    void Plant(const std::string& suffix, const std::filesystem::path& target) {
        // The link is named ".test.ini.<suffix>.tmp" in the ini's own folder.
        std::filesystem::create_symlink(target,
                                        MachinePath(kIni).parent_path() / (".test.ini." + suffix + ".tmp"));
    }
    // Checks both the victim's text and its mode, since a write or a permission change made
    // through a link would alter one or the other.
    void ExpectVictimUntouched() {
        std::ifstream in(victim_);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(text, "private");
        EXPECT_EQ(std::filesystem::status(victim_).permissions(),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    // Entries of the ini's folder other than the ini and the planted links.
    int StrayFiles() {
        // Symlinks are not counted, so the result is the number of files the writer left behind.
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(MachinePath(kIni).parent_path()))
            n += !e.is_symlink() && e.path().filename() != "test.ini";
        return n;
    }
    std::filesystem::path victim_;
};

TEST_F(PlantedLinkTest, TheWriteGoesAroundLinksAtItsTemporaryNames) {
    // The name the writer once took (process id), and the next two it draws.
    Plant(std::to_string(getpid()), victim_);
    // "b2" points at a path that does not exist yet, so creating a file through that link would
    // bring it into being.
    Plant("a1", victim_);
    Plant("b2", root_ / "created-by-the-link");
    // Queues "a1" and "b2" as the next temporary names the writer draws, so both drawn names
    // already hold links.
    vmk::win32::UseProfileTempNames({"a1", "b2"});
    // The write still has to succeed. Afterwards the victim and the link's target stay untouched,
    // and test.ini is a regular file, not a link.
    ASSERT_TRUE(WritePrivateProfileStringA("S", "k", "2", kIni));
    EXPECT_EQ(Get(), "[S]\r\nk=2\r\n");
    ExpectVictimUntouched();
    EXPECT_FALSE(std::filesystem::exists(root_ / "created-by-the-link"));
    EXPECT_FALSE(std::filesystem::is_symlink(MachinePath(kIni)));
    EXPECT_EQ(StrayFiles(), 0);
}

// ".test.ini." then 16 lower-case hex digits then ".tmp": the writer's temporary name.
bool IsTempNameOfTestIni(const std::string& name) {
    // The length must be 10 + 16 + 4 = 30, after which the head, the tail and each middle
    // character are checked.
    const std::string head = ".test.ini.", tail = ".tmp";
    if (name.size() != head.size() + 16 + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    return std::all_of(name.begin() + head.size(), name.end() - tail.size(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The temporary names cannot be guessed: each write draws a new one of 16
// hex digits (a fixed or partly fixed name is one a link can wait at).
TEST_F(PlantedLinkTest, EachWriteTakesANewUnguessableTemporaryName) {
    // Watches the folder for created entries. IN_NONBLOCK makes the read loop end once the queue
    // is empty instead of waiting.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, MachinePath(kIni).parent_path().c_str(), IN_CREATE), 0);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(WritePrivateProfileStringA("S", "k", std::to_string(i).c_str(), kIni));
    std::vector<std::string> names;
    // The buffer is aligned for inotify_event. Each record is that header followed by len bytes of
    // name, which is how the cursor advances.
    alignas(inotify_event) char buf[8192];
    for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;)
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            if (e->len) names.emplace_back(e->name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    ::close(watch);
    // Four writes must show exactly four created entries, all temporary names. A rename onto
    // test.ini is a move, not a create, so it raises no IN_CREATE event.
    ASSERT_EQ(names.size(), 4u);
    for (const auto& name : names) EXPECT_TRUE(IsTempNameOfTestIni(name)) << name;
    // A set of the same size as the list proves that no name was drawn twice.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    EXPECT_EQ(Get(), "[S]\r\nk=3\r\n");
}

TEST_F(PlantedLinkTest, LinksAtEveryNameTriedFailTheWriteCleanly) {
    Plant("x", victim_);
    // Every name drawn is "x", where a link already waits, so no attempt can take a free name.
    vmk::win32::UseProfileTempNames(std::vector<std::string>(64, "x"));
    SetLastError(0);
    // The write fails with ERROR_ALREADY_EXISTS, and the ini, the victim and the folder are all
    // left as before.
    EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "2", kIni));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(Get(), "[S]\r\nk=1\r\n");
    ExpectVictimUntouched();
    EXPECT_EQ(StrayFiles(), 0);
}

// With test.ini itself a link to the victim, the write is refused with ERROR_ACCESS_DENIED. The
// link stays in place and the victim keeps its text and mode.
TEST_F(PlantedLinkTest, ALinkAtTheFileItselfIsNotReplacedOrFollowed) {
    std::filesystem::remove(MachinePath(kIni));
    std::filesystem::create_symlink(victim_, MachinePath(kIni));
    EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "2", kIni));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(std::filesystem::is_symlink(MachinePath(kIni)));
    ExpectVictimUntouched();
}

// Ordinary permission bits survive a rewrite, while the set-user-id and set-group-id bits are
// dropped: 04755 becomes 0755 and 02660 becomes 0660.
TEST_F(ProfileTest, TheFileKeepsItsOwnModeAndNoSetIdBit) {
    const struct {
        mode_t before;
        mode_t after;
    } cases[] = {{0600, 0600}, {0640, 0640}, {0666, 0666}, {04755, 0755}, {02660, 0660}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        Put("[S]\r\nk=1\r\n");
        ASSERT_EQ(::chmod(MachinePath(kIni).c_str(), c.before), 0);
        ASSERT_TRUE(WritePrivateProfileStringA("S", "k", "2", kIni));
        struct stat st {};
        ASSERT_EQ(::stat(MachinePath(kIni).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.after);
        EXPECT_EQ(Get(), "[S]\r\nk=2\r\n");
    }
    // A new file: what the process's mask allows, as any file it makes.
    std::filesystem::remove(MachinePath(kIni));
    // Under mask 027, a new file gets 0666 & ~027 = 0640.
    const mode_t mask = ::umask(027);
    ASSERT_TRUE(WritePrivateProfileStringA("S", "k", "1", kIni));
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(MachinePath(kIni).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A line without '=' is listed as a key name, yet GetValue reports no value for it.
TEST(IniEngine, KeyWithoutEqualsIsListedButNotFound) {
    const std::string text = "[S]\r\nbare\r\nk=1\r\n";
    EXPECT_FALSE(vmk::win32::ini::GetValue(text, "S", "bare"));
    EXPECT_EQ(vmk::win32::ini::KeyNames(text, "S"), (std::vector<std::string>{"bare", "k"}));
}

// The answers of a document edited step by step are those of the same text
// parsed anew: the section index follows every edit.
TEST(IniEngine, AnEditedDocumentAnswersAsItsTextParsedAnew) {
    using vmk::win32::ini::Document;
    // SetValue takes the value by pointer, so these strings must outlive every step's lambda.
    const std::string one = "1", two = "2";
    const struct {
        const char* name;
        std::function<void(Document&)> edit;
    } steps[] = {
        {"new key in the first section", [&](Document& d) { d.SetValue("A", "x", &two); }},
        {"key in place", [&](Document& d) { d.SetValue("b", "b", &two); }},
        {"new section", [&](Document& d) { d.SetValue("D", "d", &one); }},
        {"a key that reads as a header", [&](Document& d) { d.SetValue("B", "[C]", &one); }},
        {"key into the section after it", [&](Document& d) { d.SetValue("C", "c", &two); }},
        {"key deleted", [&](Document& d) { d.DeleteKey("A", "a"); }},
        {"first of two sections deleted", [&](Document& d) { d.DeleteSection("B"); }},
        {"section replaced",
         [&](Document& d) {
             d.ReplaceSection("A", {"r=1", "s=2"});
         }},
        {"last section replaced", [&](Document& d) { d.ReplaceSection("D", {}); }},
        {"last section deleted", [&](Document& d) { d.DeleteSection("D"); }},
        {"new section after all", [&](Document& d) { d.ReplaceSection("E", {"e=1"}); }},
    };
    // The start text holds a comment, a blank line inside A, the sections B and b that differ only
    // in case, and a last line d=0 with no line end.
    Document d("; c\r\n[A]\r\na=1\r\n\r\n[B]\r\nb=1\r\n[b]\r\nb=3\r\n[D]\r\nd=0");
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.edit(d);
        // Re-parsing the edited text after each step, and comparing sections, lines, keys and
        // values, catches any drift in the document's index.
        const Document fresh(d.Text());
        EXPECT_EQ(d.SectionNames(), fresh.SectionNames()) << d.Text();
        for (const auto& section : fresh.SectionNames()) {
            EXPECT_EQ(d.SectionLines(section), fresh.SectionLines(section)) << section;
            EXPECT_EQ(d.KeyNames(section), fresh.KeyNames(section)) << section;
            for (const auto& key : fresh.KeyNames(section))
                EXPECT_EQ(d.GetValue(section, key), fresh.GetValue(section, key)) << section << " " << key;
        }
    }
    // The key "[C]" wrote the line "[C]=1", and both parses take it as the header of C, so c=2
    // goes below it and the line survives when B is deleted. Deleting B removes only the first of
    // the case-equal sections, leaving [b]. E is added at the end with CR/LF.
    EXPECT_EQ(d.Text(), "; c\r\n[A]\r\nr=1\r\ns=2\r\n[C]=1\r\nc=2\r\n[b]\r\nb=3\r\n[E]\r\ne=1\r\n");
}

// The kept parse of a file: a read of an unchanged file costs no read of its
// bytes, and every change is seen, also a rewrite of the same size in place
// within one timestamp tick, one through a new file, and another process's.
class ProfileCacheTest : public ProfileTest {
protected:
    // Reads S's key k with an empty default, in a buffer of 16 bytes.
    std::string Value() {
        char buf[16];
        GetPrivateProfileStringA("S", "k", "", buf, sizeof buf, kIni);
        return buf;
    }
    // Lets the file's last change fall a whole timestamp tick into the past.
    static void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(120)); }
};

TEST_F(ProfileCacheTest, ARewriteOfTheSameSizeInTheSameTickIsSeen) {
    // Rewrites in quick succession, each holding a one-digit value of the same size, so size and
    // timestamp alone cannot tell the rewrites apart.
    for (int i = 0; i < 20; ++i) {
        Put("[S]\r\nk=" + std::to_string(i % 10) + "\r\n");
        EXPECT_EQ(Value(), std::to_string(i % 10));
    }
}

TEST_F(ProfileCacheTest, AnUnchangedFileIsNotReadAgain) {
    namespace cache = vmk::win32::profile_cache;
    Put("[S]\r\nk=1\r\n");
    Settle();
    EXPECT_EQ(Value(), "1");
    // DiskReads counts reads of the file's bytes, so an unchanged count after 50 lookups means
    // every lookup was served from the kept parse.
    const size_t reads = cache::DiskReads();
    for (int i = 0; i < 50; ++i) EXPECT_EQ(Value(), "1");
    EXPECT_EQ(cache::DiskReads(), reads);
    // In place, the same size.
    Put("[S]\r\nk=2\r\n");
    EXPECT_EQ(Value(), "2");
    // A new file renamed over it, the same size.
    Settle();
    EXPECT_EQ(Value(), "2");
    { std::ofstream(MachinePath(kIni).string() + ".new", std::ios::binary) << "[S]\r\nk=3\r\n"; }
    // The rename puts a new file in place under the same name, with the same size as before.
    std::filesystem::rename(MachinePath(kIni).string() + ".new", MachinePath(kIni));
    EXPECT_EQ(Value(), "3");
    // Another process's write.
    Settle();
    EXPECT_EQ(Value(), "3");
    // The child's write goes through its own process, so the parent's kept parse can only find out
    // from the file itself.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(WritePrivateProfileStringA("S", "k", "4", kIni) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Value(), "4");
    // Its own writes are read back right.
    ASSERT_TRUE(WritePrivateProfileStringA("S", "k", "5", kIni));
    EXPECT_EQ(Value(), "5");
    EXPECT_EQ(Get(), "[S]\r\nk=5\r\n");
}

TEST_F(ProfileCacheTest, APipeAtTheFileNameIsNeitherWaitedOnNorReplaced) {
    std::filesystem::remove(MachinePath(kIni));
    // A FIFO at the ini's name would block an ordinary open for reading until a writer appears.
    // The read must return the default at once, and the write must be refused with
    // ERROR_ACCESS_DENIED, leaving the FIFO in place.
    ASSERT_EQ(::mkfifo(MachinePath(kIni).c_str(), 0600), 0);
    char buf[16];
    EXPECT_EQ(GetPrivateProfileStringA("S", "k", "dflt", buf, sizeof buf, kIni), 4u);
    EXPECT_STREQ(buf, "dflt");
    EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "1", kIni));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    struct stat st {};
    ASSERT_EQ(::lstat(MachinePath(kIni).c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

} // namespace
