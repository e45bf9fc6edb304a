// Access lists of the machine's files: what a standard user may do in the
// folders an installed Windows protects, what a grant to every user opens and
// what it leaves shut, lists that go with their file, the merge of entries.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "db/store.h"
#include "machine/machine.h"
#include "machine/testing.h"
#include "security/access_check.h"
#include "security/aclapi.h"
#include "win32/file_records.h"
#include "win32/testsupport.h"
#include "win32/windows.h"

namespace {

// The data folder and two files inside it; kDataFile is an ini-style file the tests write through
// the profile calls.
constexpr const char* kFolder = "C:\\Program Files (x86)\\ZEKA\\VMK731L";
constexpr const char* kDataFile = "C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731L_SMD.DAT";
constexpr const char* kProgram = "C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731L_PSM.EXE";
// Read, write and run plus DELETE, but not WRITE_DAC, so whoever holds these rights cannot change
// the list itself.
constexpr DWORD kModify = FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE;

// A machine as Windows installs it, with the suite's data folder made by an
// administrator, and the standard user "guest".
class AccessListTest : public vmk::testing::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        std::string error;
        // Windows' lists go on first, so the folders made next inherit those of Program Files
        // (x86).
        ASSERT_TRUE(vmk::security::ApplyWindowsDefaults(&error)) << error;
        ASSERT_TRUE(vmk::security::SetStandardUser("guest", true));
        // Made as the starting account, the administrator "user".
        ASSERT_TRUE(CreateDirectoryA("C:\\Program Files (x86)\\ZEKA", nullptr));
        ASSERT_TRUE(CreateDirectoryA(kFolder, nullptr));
        // The profile write creates a missing file, so both files start with one section.
        ASSERT_TRUE(WritePrivateProfileStringA("PRINT", "UserName", "user", kDataFile));
        ASSERT_TRUE(WritePrivateProfileStringA("x", "y", "z", kProgram));
    }
    void AsGuest() { vmk::win32::SetUserName("guest"); }
    void AsAdministrator() { vmk::win32::SetUserName("user"); }

    static bool Opens(const char* path, DWORD access, DWORD disposition = OPEN_EXISTING) {
        // Every sharing mode is allowed, so only the access check decides, not another open
        // handle.
        HANDLE h = CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               disposition, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        CloseHandle(h);
        return true;
    }

    // What the vendor setup library does: the entry merged into the old list.
    static DWORD GrantEveryone(const char* path, DWORD rights = kModify) {
        PACL oldDacl = nullptr, newDacl = nullptr;
        PSECURITY_DESCRIPTOR sd = nullptr;
        // oldDacl points into sd, so sd is freed only after the merge has read the old list.
        DWORD rc = GetNamedSecurityInfoA(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                         &oldDacl, nullptr, &sd);
        if (rc != ERROR_SUCCESS) return rc;
        EXPLICIT_ACCESS_A ea{};
        char everyone[] = "EVERYONE";
        // GRANT_ACCESS merges into an existing Everyone entry rather than adding a second one, and
        // the inheritance flag carries the entry to what a folder holds.
        BuildExplicitAccessWithNameA(&ea, everyone, rights, GRANT_ACCESS, SUB_CONTAINERS_AND_OBJECTS_INHERIT);
        rc = SetEntriesInAclA(1, &ea, oldDacl, &newDacl);
        if (rc == ERROR_SUCCESS) {
            // The copy supplies the non-const name the set call takes.
            std::string name = path;
            // This needs WRITE_DAC on the object; without it the code returned is
            // ERROR_ACCESS_DENIED, which several tests check.
            rc = SetNamedSecurityInfoA(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                       nullptr, newDacl, nullptr);
            // newDacl is freed whether or not the set succeeds.
            LocalFree(newDacl);
        }
        LocalFree(sd);
        return rc;
    }
};

struct Step {
    const char* what;
    bool (*run)();
};

// Each step returns only whether its call succeeded and leaves the reason in GetLastError for the
// caller to check.
bool WritesData() {
    return WritePrivateProfileStringA("PRINT", "PageNum", "3", kDataFile) != FALSE;
}
bool OpensForWriting() {
    HANDLE h = CreateFileA(kDataFile, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}
bool MakesAFile() {
    HANDLE h = CreateFileA("C:\\Program Files (x86)\\ZEKA\\VMK731L\\new.txt", GENERIC_WRITE, 0, nullptr,
                           CREATE_NEW, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}
bool MakesAFolder() {
    return CreateDirectoryA("C:\\Program Files (x86)\\ZEKA\\VMK731L\\sub", nullptr) != FALSE;
}
bool ChangesAttributes() {
    return SetFileAttributesA(kDataFile, FILE_ATTRIBUTE_HIDDEN) != FALSE;
}
bool CopiesOver() {
    // FALSE lets the copy replace the existing data file, so it needs write access to that file.
    return CopyFileA(kProgram, kDataFile, FALSE) != FALSE;
}
bool Deletes() {
    return DeleteFileA(kDataFile) != FALSE;
}

TEST_F(AccessListTest, AStandardUserReadsTheProgramFilesFoldersAndChangesNothingThere) {
    const Step steps[] = {{"profile write", WritesData},
                          {"open for writing", OpensForWriting},
                          {"new file", MakesAFile},
                          {"new folder", MakesAFolder},
                          {"attributes", ChangesAttributes},
                          {"copy over", CopiesOver},
                          {"delete", Deletes}};
    AsGuest();
    EXPECT_TRUE(Opens(kDataFile, GENERIC_READ));
    char value[16] = "";
    // Four is the length of "user", the name SetUp wrote.
    EXPECT_EQ(GetPrivateProfileStringA("PRINT", "UserName", "", value, sizeof value, kDataFile), 4u);
    for (const auto& step : steps) {
        // Cleared first, so an error left over from an earlier step cannot pass the check.
        SetLastError(0);
        EXPECT_FALSE(step.run()) << step.what;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << step.what;
    }
    // Outside the protected folders a signed-in user makes and changes files.
    EXPECT_TRUE(Opens("C:\\Windows\\Temp\\guest.tmp", GENERIC_WRITE, CREATE_NEW));
    // Writes win.ini, which signed-in users may change.
    EXPECT_TRUE(WriteProfileStringA("DRVSTM", "StmInUse", "0"));
    AsAdministrator();
    // The delete runs last because every other step needs the data file; the new file and folder
    // can be made only because guest's attempts failed.
    for (const auto& step : steps) EXPECT_TRUE(step.run()) << step.what;
}

TEST_F(AccessListTest, EveryUserChangesAGrantedFileButNeverItsList) {
    // Done as the administrator, who may change the list.
    ASSERT_EQ(GrantEveryone(kDataFile), static_cast<DWORD>(ERROR_SUCCESS));
    AsGuest();
    EXPECT_TRUE(WritesData());
    EXPECT_TRUE(OpensForWriting());
    EXPECT_TRUE(ChangesAttributes());
    // Not full control: the grant cannot be widened by the user it names.
    EXPECT_EQ(GrantEveryone(kDataFile, FILE_ALL_ACCESS), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The administrators keep the rights the file inherits.
    AsAdministrator();
    EXPECT_EQ(GrantEveryone(kDataFile, FILE_ALL_ACCESS), static_cast<DWORD>(ERROR_SUCCESS));
    AsGuest();
    EXPECT_TRUE(Deletes());
}

// The machine's listing names a file's list in words, and a record it cannot
// read as such.
TEST_F(AccessListTest, AFileListIsDescribedInWordsOrAsUnreadable) {
    ASSERT_EQ(GrantEveryone(kDataFile), static_cast<DWORD>(ERROR_SUCCESS));
    // Descriptions work on host paths, hence the mapping.
    const auto mapped = vmk::machine::MapWindowsPath(kDataFile);
    EXPECT_EQ(vmk::security::DescribeFileList(mapped).value_or("").rfind("inherits allow Everyone ", 0), 0u);
    // The "dacl" records hold each object's list as text; a record that does not parse is
    // described as "unreadable".
    constexpr vmk::win32::FileRecords kDacls("dacl");
    ASSERT_TRUE(kDacls.Set(mapped, std::string("inherits zz")));
    EXPECT_EQ(vmk::security::DescribeFileList(mapped), "unreadable");
}

TEST_F(AccessListTest, TheListHoldsTheGrantFirstThenWhatTheFileInherits) {
    ASSERT_EQ(GrantEveryone(kDataFile), static_cast<DWORD>(ERROR_SUCCESS));
    // The read rights are already in the Everyone entry, so the merge keeps a single entry and the
    // count stays at four.
    ASSERT_EQ(GrantEveryone(kDataFile, FILE_GENERIC_READ), static_cast<DWORD>(ERROR_SUCCESS)); // merges
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoA(kDataFile, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    &dacl, nullptr, &sd),
              static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_NE(dacl, nullptr);
    ASSERT_TRUE(IsValidAcl(dacl));
    // Everyone, then the Program Files folder's administrators, system and users.
    struct Expected {
        const char* sid;
        DWORD mask;
        BYTE flags;
    } expected[] = {{"S-1-1-0", kModify, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE},
                    {"S-1-5-32-544", FILE_ALL_ACCESS, INHERITED_ACE},
                    {"S-1-5-18", FILE_ALL_ACCESS, INHERITED_ACE},
                    {"S-1-5-32-545", FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, INHERITED_ACE}};
    // The grant comes first and carries object- and container-inherit; the inherited entries
    // follow, marked only INHERITED_ACE, since a file passes nothing on.
    ASSERT_EQ(dacl->AceCount, std::size(expected));
    for (WORD i = 0; i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<LPVOID*>(&ace)));
        LPSTR text = nullptr;
        // Each SID is compared as text, and the returned string is freed with LocalFree.
        ASSERT_TRUE(ConvertSidToStringSidA(&ace->SidStart, &text));
        EXPECT_STREQ(text, expected[i].sid) << i;
        LocalFree(text);
        EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE) << i;
        EXPECT_EQ(ace->Mask, expected[i].mask) << i;
        EXPECT_EQ(ace->Header.AceFlags, expected[i].flags) << i;
    }
    LocalFree(sd);
}

TEST_F(AccessListTest, AFolderGrantReachesItsFilesButNotAProgramWithAProtectedList) {
    std::string error;
    // The program gets a protected list before the folder grant, so the grant never reaches it.
    ASSERT_TRUE(vmk::security::ProtectProgramFile(kProgram, &error)) << error;
    ASSERT_EQ(GrantEveryone(kFolder), static_cast<DWORD>(ERROR_SUCCESS));
    AsGuest();
    EXPECT_TRUE(WritesData());
    EXPECT_TRUE(MakesAFile());
    EXPECT_TRUE(MakesAFolder());
    // The grant also reaches files and folders made after it, down to a file in the new
    // sub-folder.
    EXPECT_TRUE(
        WritePrivateProfileStringA("a", "b", "c", "C:\\Program Files (x86)\\ZEKA\\VMK731L\\sub\\deep.ini"));
    // The program that runs at every logon stays the administrators' to change.
    EXPECT_TRUE(Opens(kProgram, GENERIC_READ | GENERIC_EXECUTE));
    EXPECT_FALSE(Opens(kProgram, GENERIC_WRITE));
    EXPECT_FALSE(DeleteFileA(kProgram));
    EXPECT_FALSE(MoveFileA(kProgram, "C:\\Program Files (x86)\\ZEKA\\VMK731L\\old.exe"));
    EXPECT_FALSE(CopyFileA(kDataFile, kProgram, FALSE));
    // Guest cannot change the program's list either.
    EXPECT_EQ(GrantEveryone(kProgram), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(AccessListTest, AListGoesWithItsFileAndFollowsItOnARename) {
    ASSERT_EQ(GrantEveryone(kDataFile), static_cast<DWORD>(ERROR_SUCCESS));
    const char* moved = "C:\\Program Files (x86)\\ZEKA\\VMK731L\\moved.dat";
    // The rename carries the file's own entries with it.
    ASSERT_TRUE(MoveFileA(kDataFile, moved));
    AsGuest();
    EXPECT_TRUE(WritePrivateProfileStringA("a", "b", "c", moved));
    AsAdministrator();
    // A new file under the old name starts with its folder's list.
    ASSERT_TRUE(WritePrivateProfileStringA("a", "b", "c", kDataFile));
    AsGuest();
    EXPECT_FALSE(WritesData());
    AsAdministrator();
    ASSERT_TRUE(DeleteFileA(moved));
    // Deleting and writing again under the moved name also starts from the folder's list, so the
    // grant does not come back.
    ASSERT_TRUE(WritePrivateProfileStringA("a", "b", "c", moved));
    AsGuest();
    EXPECT_FALSE(WritePrivateProfileStringA("a", "b", "d", moved));
}

TEST_F(AccessListTest, TheDatabaseOpensOnlyWithTheRightsOnItsFile) {
    const std::string db = std::string(kFolder) + "\\VMK731L_PLg.MDB";
    vmk::db::Error err;
    // Made by the administrator inside the data folder, so it inherits the folder's list.
    ASSERT_TRUE(vmk::db::Store::Create(MachinePath(db), "40719373", {"CREATE TABLE t (a TEXT)"}, &err))
        << err.text;
    AsGuest();
    // With the second OpenMode flag set guest opens the file; without it the open needs rights
    // guest lacks and fails with NoPermission.
    EXPECT_TRUE(vmk::db::Store::Open(MachinePath(db), "40719373", vmk::db::OpenMode{false, true}, &err));
    EXPECT_FALSE(vmk::db::Store::Open(MachinePath(db), "40719373", vmk::db::OpenMode{false, false}, &err));
    EXPECT_EQ(err.code, vmk::db::JetError::NoPermission);
    AsAdministrator();
    // After the Everyone grant, the same open succeeds.
    ASSERT_EQ(GrantEveryone(db.c_str()), static_cast<DWORD>(ERROR_SUCCESS));
    AsGuest();
    EXPECT_TRUE(vmk::db::Store::Open(MachinePath(db), "40719373", vmk::db::OpenMode{false, false}, &err))
        << err.text;
}

TEST_F(AccessListTest, OnlyTheAccountsListedAsStandardUsersAreNotAdministrators) {
    // Any account not listed as a standard user counts as an administrator, whatever its name.
    EXPECT_TRUE(vmk::security::IsAdministrator("user"));
    EXPECT_TRUE(vmk::security::IsAdministrator("张三"));
    // Names are matched without regard to case, so "GUEST" is the listed "guest".
    EXPECT_FALSE(vmk::security::IsAdministrator("GUEST"));
    // false takes the account off the list; afterwards guest counts as an administrator and writes
    // the data file.
    ASSERT_TRUE(vmk::security::SetStandardUser("Guest", false));
    EXPECT_TRUE(vmk::security::IsAdministrator("guest"));
    AsGuest();
    EXPECT_TRUE(WritesData());
    // An empty name and one containing a tab are both refused.
    EXPECT_FALSE(vmk::security::SetStandardUser("", true));
    EXPECT_FALSE(vmk::security::SetStandardUser("a\tb", true));
}

// Windows's own folders and the spooler's driver folders, each with a file an
// administrator placed: every user reads and runs them, only administrators
// change them; the Temp folder and win.ini stay open to signed-in users.
TEST_F(AccessListTest, AStandardUserReadsAndRunsTheSystemFoldersAndChangesNothingThere) {
    const char* folders[] = {"C:\\Windows",
                             "C:\\Windows\\System32",
                             "C:\\Windows\\SysWOW64",
                             "C:\\Windows\\System32\\spool",
                             "C:\\Windows\\System32\\spool\\drivers\\x64",
                             "C:\\Windows\\System32\\spool\\drivers\\x64\\3",
                             "C:\\Windows\\System32\\spool\\drivers\\W32X86",
                             "C:\\Windows\\System32\\spool\\drivers\\W32X86\\3"};
    for (const char* folder : folders) {
        const std::string file = std::string(folder) + "\\placed.dll";
        // Placed by the administrator with CREATE_NEW, so each folder starts with one new file.
        ASSERT_TRUE(Opens(file.c_str(), GENERIC_WRITE, CREATE_NEW)) << file;
    }
    AsGuest();
    for (const char* folder : folders) {
        SCOPED_TRACE(folder);
        const std::string file = std::string(folder) + "\\placed.dll", made = std::string(folder) + "\\new";
        EXPECT_TRUE(Opens(file.c_str(), GENERIC_READ | GENERIC_EXECUTE));
        EXPECT_FALSE(Opens(file.c_str(), GENERIC_WRITE));
        EXPECT_FALSE(WritePrivateProfileStringA("a", "b", "c", file.c_str()));
        EXPECT_FALSE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_HIDDEN));
        EXPECT_FALSE(DeleteFileA(file.c_str()));
        EXPECT_FALSE(Opens(made.c_str(), GENERIC_WRITE, CREATE_NEW));
        EXPECT_FALSE(CreateDirectoryA(made.c_str(), nullptr));
        // GetLastError is checked only once, after the last refused call, the folder create.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    EXPECT_TRUE(Opens("C:\\Windows\\Temp\\guest.tmp", GENERIC_WRITE, CREATE_NEW));
    EXPECT_TRUE(CreateDirectoryA("C:\\Windows\\Temp\\guest", nullptr));
    EXPECT_TRUE(Opens("C:\\Windows\\Temp\\guest\\deep.tmp", GENERIC_WRITE, CREATE_NEW));
    EXPECT_TRUE(WriteProfileStringA("DRVSTM", "StmInUse", "0"));
    // Only win.ini is open: a new file beside it in the Windows folder is refused.
    EXPECT_FALSE(Opens("C:\\Windows\\other.ini", GENERIC_WRITE, CREATE_NEW));
    AsAdministrator();
    for (const char* folder : folders) {
        const std::string file = std::string(folder) + "\\placed.dll";
        // Administrators still write and delete each placed file, leaving the folders as they
        // were.
        EXPECT_TRUE(Opens(file.c_str(), GENERIC_WRITE)) << file;
        EXPECT_TRUE(DeleteFileA(file.c_str())) << file;
    }
}

// The lists as Windows has them, in words: protected, administrators and the
// system every right, users read and run, all inherited below; the grant an
// administrator's tool gives a file is the one the installers' calls give.
TEST_F(AccessListTest, TheSystemFoldersListsAreWindowsOwnAndAGrantIsTheInstallers) {
    // The same description is expected for every folder listed; the Temp folder and win.ini
    // instead carry one inherited Authenticated Users entry, the folder's with OICI and the file's
    // without.
    const std::string windows = "protected allow Administrators 0x001F01FF OICI allow SYSTEM 0x001F01FF OICI "
                                "allow Users 0x001200A9 OICI";
    for (const char* folder :
         {"C:\\Windows", "C:\\Windows\\System32", "C:\\Windows\\SysWOW64",
          "C:\\Windows\\System32\\spool\\drivers\\x64", "C:\\Windows\\System32\\spool\\drivers\\x64\\3",
          "C:\\Windows\\System32\\spool\\drivers\\W32X86\\3"})
        EXPECT_EQ(vmk::security::DescribeFileList(vmk::machine::MapWindowsPath(folder)), windows) << folder;
    EXPECT_EQ(vmk::security::DescribeFileList(vmk::machine::MapWindowsPath("C:\\Windows\\Temp")),
              "inherits allow Authenticated Users 0x001301BF OICI");
    EXPECT_EQ(vmk::security::DescribeFileList(vmk::machine::MapWindowsPath("C:\\Windows\\win.ini")),
              "inherits allow Authenticated Users 0x001301BF");

    const char* other = "C:\\Program Files (x86)\\ZEKA\\VMK731L\\other.dat";
    ASSERT_TRUE(WritePrivateProfileStringA("a", "b", "c", other));
    ASSERT_EQ(GrantEveryone(kDataFile), static_cast<DWORD>(ERROR_SUCCESS));
    // other first gets read only, so the calls below must widen an existing entry.
    ASSERT_EQ(GrantEveryone(other, FILE_GENERIC_READ), static_cast<DWORD>(ERROR_SUCCESS));
    std::string error;
    ASSERT_TRUE(vmk::security::GrantEveryoneModify(other, &error)) << error; // widens the entry
    ASSERT_TRUE(vmk::security::GrantEveryoneModify(other, &error)) << error; // and keeps one
    // After both calls the description matches the file given the modify grant, so the entry ends
    // with the same rights and stays single.
    EXPECT_EQ(vmk::security::DescribeFileList(vmk::machine::MapWindowsPath(other)),
              vmk::security::DescribeFileList(vmk::machine::MapWindowsPath(kDataFile)));
    // A missing file fails, with an error that names it.
    EXPECT_FALSE(vmk::security::GrantEveryoneModify("C:\\Program Files (x86)\\nothing.dat", &error));
    EXPECT_EQ(error, "no file C:\\Program Files (x86)\\nothing.dat");
    AsGuest();
    // Guest now writes to other through that widened entry.
    EXPECT_TRUE(WritePrivateProfileStringA("a", "b", "d", other));
}

// This fixture skips ApplyWindowsDefaults, so nothing carries a list.
class NullListTest : public vmk::testing::MachineTest {};

TEST_F(NullListTest, AMachineWithoutListsLetsEveryoneDoEverything) {
    ASSERT_TRUE(vmk::security::SetStandardUser("guest", true));
    vmk::win32::SetUserName("guest");
    // With no lists anywhere, guest writes even under Program Files (x86).
    ASSERT_TRUE(WritePrivateProfileStringA("a", "b", "c", "C:\\Program Files (x86)\\x.ini"));
    // Starting from a non-null value shows that the call itself writes the null list back.
    PACL dacl = reinterpret_cast<PACL>(1);
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoA("C:\\Program Files (x86)\\x.ini", SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &sd),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(dacl, nullptr);
    LocalFree(sd);
}

// A list the machine cannot record (its records may not grow) fails the
// defaults with the object named, whether it is the drive's or a folder's.
TEST_F(NullListTest, ADefaultThatCannotBeRecordedFailsNamingItsObject) {
    namespace fs = std::filesystem;
    constexpr vmk::win32::FileRecords kDacls("dacl");
    // The file the defaults record lists into; its size on each pass sets the file-size limit.
    const fs::path records = root_ / "objects" / "records.txt";
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
    // process.
    void (*savedSignal)(int) = std::signal(SIGXFSZ, SIG_IGN);
    for (const char* named : {"C:\\", "C:\\Program Files"}) {
        // The second time the drive has its list: the folders' come next.
        if (std::string(named) != "C:\\") {
            // With the drive's list recorded up front, the first record that must grow the file is
            // the Program Files folder's.
            ASSERT_TRUE(kDacls.Set(root_ / "drive_c", std::string("null")));
        }
        std::error_code ec;
        struct rlimit small = saved;
        // The limit equals the current size (0 when the file is missing), so the first record that
        // has to grow the file fails.
        small.rlim_cur = fs::exists(records, ec) ? fs::file_size(records, ec) : 0;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        std::string error;
        const bool applied = vmk::security::ApplyWindowsDefaults(&error);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_FALSE(applied) << named;
        // The error names the object whose list could not be recorded, e.g. "cannot record the
        // access list of C:\".
        EXPECT_EQ(error, std::string("cannot record the access list of ") + named);
    }
    std::signal(SIGXFSZ, savedSignal);
}

TEST_F(NullListTest, TheNamedCallsRefuseWhatTheyDoNotKeep) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    struct Case {
        const char* path;
        SE_OBJECT_TYPE type;
        SECURITY_INFORMATION info;
        bool withSd;
        DWORD rc;
    } cases[] = {
        {"C:\\Windows\\win.ini", SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, true, ERROR_SUCCESS},
        {"C:\\Windows\\win.ini", SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, true, ERROR_NOT_SUPPORTED},
        {"C:\\Windows\\win.ini", SE_FILE_OBJECT, GROUP_SECURITY_INFORMATION, true, ERROR_NOT_SUPPORTED},
        {"C:\\Windows\\win.ini", SE_FILE_OBJECT, SACL_SECURITY_INFORMATION, true, ERROR_NOT_SUPPORTED},
        {"C:\\Windows\\win.ini", SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, false, ERROR_INVALID_PARAMETER},
        {"C:\\Windows\\none.ini", SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, true, ERROR_FILE_NOT_FOUND},
        {"C:\\None\\none.ini", SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, true, ERROR_PATH_NOT_FOUND},
        {"D:\\x", SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, true, ERROR_INVALID_DRIVE},
    };
    for (const auto& c : cases) {
        // Only files, and only their lists, are served. A missing descriptor pointer gives
        // ERROR_INVALID_PARAMETER, and a missing file, folder or drive each gets its own code.
        EXPECT_EQ(GetNamedSecurityInfoA(c.path, c.type, c.info, nullptr, nullptr, &dacl, nullptr,
                                        c.withSd ? &sd : nullptr),
                  c.rc)
            << c.path << " " << c.type << " " << c.info;
        // sd is reset after each free, so a failing call that writes nothing does not free the
        // previous descriptor again.
        LocalFree(sd);
        sd = nullptr;
    }
    char name[] = "C:\\Windows\\win.ini";
    // The fields are revision, padding, size, entry count and padding; a size of 4 bytes claiming
    // one entry cannot hold even the 8-byte header, so it is refused as ERROR_INVALID_ACL.
    ACL bad{ACL_REVISION, 0, 4, 1, 0};
    EXPECT_EQ(SetNamedSecurityInfoA(name, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &bad,
                                    nullptr),
              static_cast<DWORD>(ERROR_INVALID_ACL));
    // Only the list can be set; an owner gives ERROR_NOT_SUPPORTED.
    EXPECT_EQ(SetNamedSecurityInfoA(name, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, nullptr, nullptr,
                                    nullptr, nullptr),
              static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

// The list SetEntriesInAcl makes from an old list and one entry.
struct Merged {
    DWORD rc;
    // Each entry as type and mask, in list order, so that cases compare whole lists.
    std::vector<std::pair<BYTE, DWORD>> aces; // type, mask
};

Merged Merge(ACCESS_MODE mode, DWORD mask, const char* trustee, PACL old) {
    EXPLICIT_ACCESS_A ea{};
    std::string name = trustee;
    // NO_INHERITANCE keeps inheritance flags out of the comparison.
    BuildExplicitAccessWithNameA(&ea, name.data(), mask, mode, NO_INHERITANCE);
    PACL out = nullptr;
    // On failure out stays null, so the loop adds nothing and aces is empty.
    Merged m{SetEntriesInAclA(1, &ea, old, &out), {}};
    for (WORD i = 0; out && i < out->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        GetAce(out, i, reinterpret_cast<LPVOID*>(&ace));
        m.aces.push_back({ace->Header.AceType, ace->Mask});
    }
    LocalFree(out);
    return m;
}

TEST_F(NullListTest, EntriesMergeByTheirMode) {
    // The old list: Everyone may read, Users may write.
    EXPLICIT_ACCESS_A ea[2]{};
    char everyone[] = "Everyone", users[] = "BUILTIN\\Users";
    // So old is Everyone allowed FILE_GENERIC_READ, followed by Users allowed FILE_GENERIC_WRITE.
    BuildExplicitAccessWithNameA(&ea[0], everyone, FILE_GENERIC_READ, GRANT_ACCESS, NO_INHERITANCE);
    BuildExplicitAccessWithNameA(&ea[1], users, FILE_GENERIC_WRITE, GRANT_ACCESS, NO_INHERITANCE);
    PACL old = nullptr;
    ASSERT_EQ(SetEntriesInAclA(2, ea, nullptr, &old), static_cast<DWORD>(ERROR_SUCCESS));
    constexpr BYTE A = ACCESS_ALLOWED_ACE_TYPE, D = ACCESS_DENIED_ACE_TYPE;
    struct Case {
        ACCESS_MODE mode;
        DWORD mask;
        const char* trustee;
        Merged want;
    } cases[] = {
        {GRANT_ACCESS, DELETE, "everyone", {0, {{A, FILE_GENERIC_READ | DELETE}, {A, FILE_GENERIC_WRITE}}}},
        {SET_ACCESS, DELETE, "EVERYONE", {0, {{A, FILE_GENERIC_WRITE}, {A, DELETE}}}},
        {DENY_ACCESS, DELETE, "Users", {0, {{D, DELETE}, {A, FILE_GENERIC_READ}, {A, FILE_GENERIC_WRITE}}}},
        {REVOKE_ACCESS, 0, "Users", {0, {{A, FILE_GENERIC_READ}}}},
        {NOT_USED_ACCESS, DELETE, "Users", {0, {{A, FILE_GENERIC_READ}, {A, FILE_GENERIC_WRITE}}}},
        {GRANT_ACCESS, DELETE, "nobody", {ERROR_NONE_MAPPED, {}}},
        {SET_AUDIT_SUCCESS, DELETE, "Users", {ERROR_NOT_SUPPORTED, {}}},
    };
    // GRANT of DELETE to "everyone" ORs it into Everyone's entry. SET drops that entry and adds a
    // new one at the end. DENY puts the denial first. REVOKE removes the Users entry, and NOT_USED
    // changes nothing. An unknown name fails with ERROR_NONE_MAPPED, and an audit mode with
    // ERROR_NOT_SUPPORTED.
    for (const auto& c : cases) {
        // Every case merges into the same old list, which Merge leaves unchanged.
        const Merged got = Merge(c.mode, c.mask, c.trustee, old);
        EXPECT_EQ(got.rc, c.want.rc) << c.mode << " " << c.trustee;
        EXPECT_EQ(got.aces, c.want.aces) << c.mode << " " << c.trustee;
    }
    // A grant takes back a denial of the same rights.
    PACL denied = nullptr;
    // ea[0] is reused, now denying Users DELETE and WRITE_DAC.
    BuildExplicitAccessWithNameA(&ea[0], users, DELETE | WRITE_DAC, DENY_ACCESS, NO_INHERITANCE);
    ASSERT_EQ(SetEntriesInAclA(1, ea, old, &denied), static_cast<DWORD>(ERROR_SUCCESS));
    // Granting DELETE takes that right out of the denial, leaving WRITE_DAC denied, and adds it to
    // the Users allow entry.
    EXPECT_EQ(Merge(GRANT_ACCESS, DELETE, "users", denied).aces,
              (std::vector<std::pair<BYTE, DWORD>>{
                  {D, WRITE_DAC}, {A, FILE_GENERIC_READ}, {A, FILE_GENERIC_WRITE | DELETE}}));
    LocalFree(denied);
    // A size of 4 is below the 8-byte header, so the merge refuses the list with
    // ERROR_INVALID_ACL.
    ACL bad{ACL_REVISION, 0, 4, 0, 0};
    EXPECT_EQ(Merge(GRANT_ACCESS, DELETE, "Users", &bad).rc, static_cast<DWORD>(ERROR_INVALID_ACL));
    LocalFree(old);
}

TEST_F(AccessListTest, ADenialComesBeforeTheGrantsOfTheSameList) {
    ASSERT_EQ(GrantEveryone(kDataFile), static_cast<DWORD>(ERROR_SUCCESS));
    PACL oldDacl = nullptr, newDacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoA(kDataFile, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    &oldDacl, nullptr, &sd),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPLICIT_ACCESS_A ea{};
    char guest[] = "guest";
    // Only FILE_WRITE_DATA is denied, and only to guest.
    BuildExplicitAccessWithNameA(&ea, guest, FILE_WRITE_DATA, DENY_ACCESS, NO_INHERITANCE);
    ASSERT_EQ(SetEntriesInAclA(1, &ea, oldDacl, &newDacl), static_cast<DWORD>(ERROR_SUCCESS));
    std::string name = kDataFile;
    ASSERT_EQ(SetNamedSecurityInfoA(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    newDacl, nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    LocalFree(newDacl);
    LocalFree(sd);
    AsGuest();
    // The denial wins over the Everyone grant for writing, while reading and DELETE stay granted.
    EXPECT_FALSE(WritesData());
    EXPECT_TRUE(Opens(kDataFile, GENERIC_READ));
    EXPECT_TRUE(Deletes());
}

// A folder made with a protected list for its user alone (the private
// temporary folder of the rendering plug-in): closed on the host as well,
// owned by the user, shut to another account; a name already taken (a link,
// someone's folder) is refused and left as it was; a bad descriptor makes nothing.
class NewFolderListTest : public AccessListTest {
protected:
    void TearDown() override {
        LocalFree(acl_);
        AccessListTest::TearDown();
    }
    // Attributes giving trustee every right, inherited by what the folder holds.
    SECURITY_ATTRIBUTES* For(const char* trustee, bool isProtected) {
        // Each call frees the previous list, and sd_ and sa_ are reused, so a returned pointer
        // describes only the latest call.
        LocalFree(acl_);
        acl_ = nullptr;
        EXPLICIT_ACCESS_A ea{};
        std::string name = trustee;
        // SET_ACCESS with no old list makes this the only entry.
        BuildExplicitAccessWithNameA(&ea, name.data(), FILE_ALL_ACCESS, SET_ACCESS,
                                     SUB_CONTAINERS_AND_OBJECTS_INHERIT);
        EXPECT_EQ(SetEntriesInAclA(1, &ea, nullptr, &acl_), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_TRUE(InitializeSecurityDescriptor(&sd_, SECURITY_DESCRIPTOR_REVISION));
        EXPECT_TRUE(SetSecurityDescriptorDacl(&sd_, TRUE, acl_, FALSE));
        // The protected bit is set or cleared explicitly, according to isProtected.
        EXPECT_TRUE(
            SetSecurityDescriptorControl(&sd_, SE_DACL_PROTECTED, isProtected ? SE_DACL_PROTECTED : 0));
        // The handle is not inheritable; the attributes point at sd_, which lives as long as the
        // fixture.
        sa_ = SECURITY_ATTRIBUTES{sizeof sa_, &sd_, FALSE};
        return &sa_;
    }
    static unsigned HostMode(const char* winPath) {
        struct stat st {};
        const std::string host = vmk::machine::MapWindowsPath(winPath).string();
        // lstat does not follow a link; 01000, outside the permission bits, marks a path that
        // could not be read.
        return ::lstat(host.c_str(), &st) == 0 ? st.st_mode & 0777 : 01000;
    }
    PACL acl_ = nullptr;
    SECURITY_DESCRIPTOR sd_{};
    SECURITY_ATTRIBUTES sa_{};
};

TEST_F(NewFolderListTest, OnlyAProtectedListForTheUserAloneClosesTheFolder) {
    const struct {
        const char* trustee;
        bool isProtected;
        bool closed;
    } cases[] = {{"CURRENT_USER", true, true}, {"EVERYONE", true, false}, {"CURRENT_USER", false, false}};
    int n = 0;
    for (const auto& c : cases) {
        const std::string folder = "C:\\Windows\\Temp\\made" + std::to_string(n++);
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), For(c.trustee, c.isProtected))) << c.trustee;
        const unsigned mode = HostMode(folder.c_str());
        // Only the first case must give 0700; the others must leave some group or other bit set.
        EXPECT_TRUE(c.closed ? mode == 0700 : (mode & 077) != 0)
            << c.trustee << " " << c.isProtected << " " << mode;
    }
    // The closed one: owned by this user, its list exactly the one given, and
    // a file in it shut to another account.
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR got = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoA("C:\\Windows\\Temp\\made0", SE_FILE_OBJECT,
                                    OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                                    &dacl, nullptr, &got),
              static_cast<DWORD>(ERROR_SUCCESS));
    // Builds the same attributes again so that acl_'s single entry holds the SID the current user
    // maps to, which the owner must equal.
    For("CURRENT_USER", true);
    LPVOID ace = nullptr;
    ASSERT_TRUE(GetAce(acl_, 0, &ace));
    ASSERT_NE(owner, nullptr);
    EXPECT_TRUE(EqualSid(owner, &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart));
    ASSERT_NE(dacl, nullptr);
    EXPECT_EQ(dacl->AceCount, 1);
    // got is self-relative, so it is read through the relative layout.
    EXPECT_TRUE(static_cast<SECURITY_DESCRIPTOR_RELATIVE*>(got)->Control & SE_DACL_PROTECTED);
    LocalFree(got);
    // An entry handed in marked inherited becomes the folder's own.
    static_cast<ACE_HEADER*>(ace)->AceFlags |= INHERITED_ACE;
    ASSERT_TRUE(CreateDirectoryA("C:\\Windows\\Temp\\made3", &sa_));
    ASSERT_EQ(GetNamedSecurityInfoA("C:\\Windows\\Temp\\made3", SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, &dacl, nullptr, &got),
              static_cast<DWORD>(ERROR_SUCCESS));
    LPVOID own = nullptr;
    ASSERT_TRUE(dacl && GetAce(dacl, 0, &own));
    // The new folder's entry has lost the flag.
    EXPECT_FALSE(static_cast<ACE_HEADER*>(own)->AceFlags & INHERITED_ACE);
    LocalFree(got);
    ASSERT_TRUE(Opens("C:\\Windows\\Temp\\made0\\page.bmp", GENERIC_WRITE, CREATE_NEW));
    AsGuest();
    // made0's list has no entry for guest, so even reading is refused.
    EXPECT_FALSE(Opens("C:\\Windows\\Temp\\made0\\page.bmp", GENERIC_READ));
    EXPECT_TRUE(Opens("C:\\Windows\\Temp\\made1\\page.bmp", GENERIC_WRITE, CREATE_NEW)); // Everyone's
    AsAdministrator();
}

TEST_F(NewFolderListTest, ANameAlreadyTakenIsRefusedAndLeftAsItWas) {
    namespace fs = std::filesystem;
    const fs::path temp = vmk::machine::MapWindowsPath("C:\\Windows\\Temp");
    const fs::path elsewhere = vmk::machine::MapWindowsPath("C:\\elsewhere");
    // A host folder with every permission bit set, reached through a link under Temp.
    fs::create_directory(elsewhere);
    fs::permissions(elsewhere, fs::perms::all);
    fs::create_directory_symlink(elsewhere, temp / "link");
    // A link whose target does not exist.
    fs::create_directory_symlink(temp / "gone", temp / "dangling");
    fs::create_directory(temp / "open");
    fs::permissions(temp / "open", fs::perms::all);
    for (const char* name :
         {"C:\\Windows\\Temp\\link", "C:\\Windows\\Temp\\dangling", "C:\\Windows\\Temp\\open"}) {
        SetLastError(0);
        // Each name is already taken, by a link, a dangling link or a folder, and each is refused.
        EXPECT_FALSE(CreateDirectoryA(name, For("CURRENT_USER", true))) << name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << name;
    }
    // The modes stay 0777 and no list is recorded, so nothing was changed through the links or in
    // the folder.
    EXPECT_EQ(HostMode("C:\\elsewhere"), 0777u);
    EXPECT_EQ(HostMode("C:\\Windows\\Temp\\open"), 0777u);
    EXPECT_FALSE(vmk::security::DescribeFileList(elsewhere));
    EXPECT_FALSE(vmk::security::DescribeFileList(temp / "open"));
    // The dangling link's target was not made.
    EXPECT_FALSE(fs::exists(temp / "gone"));

    // A zeroed descriptor has revision 0, so it is rejected and no folder is made.
    SECURITY_DESCRIPTOR bad{};
    SECURITY_ATTRIBUTES sa{sizeof sa, &bad, FALSE};
    EXPECT_FALSE(CreateDirectoryA("C:\\Windows\\Temp\\bad", &sa));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SECURITY_DESCR));
    EXPECT_FALSE(fs::exists(temp / "bad"));
}

} // namespace
