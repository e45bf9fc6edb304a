// The settings lock: the stored-value and typed-text table, the login and
// change dialogs with their checks in order, ADOOperation's connection string
// and statement, and a real password change of a real encrypted database.
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "db/store.h"
#include "db_password.h"
#include "dialog_fixture.h"
#include "lockdlg.h"
#include "printlog/print_log_store.h"
#include "security/pwhash.h"
#include "shared/protected_password.h"
#include "ui/msgbox.h"
#include "win32/convert.h"
#include "win32/testsupport.h"

namespace {

using namespace ui_test;
namespace drv = vmk::ui::driver;

// The build's first passwords, and texts that are one digit off or longer.
const std::string kLock = VMK_INITIAL_LOCK_PASSWORD_TEST;
// The initial database password the build supplies; the template database opens with it.
const std::string kDb = VMK_INITIAL_DATABASE_PASSWORD_TEST;
// Changes only the last character: '9' wraps to '0' and any other character becomes the next
// character code, so "…4" gives "…5". The string must not be empty.
std::string OneOff(std::string s) {
    s.back() = s.back() == '9' ? '0' : static_cast<char>(s.back() + 1);
    return s;
}
const std::u16string kLockW = vmk::win32::FromUtf8(kLock);
const std::u16string kLockOffW = vmk::win32::FromUtf8(OneOff(kLock));
// Contains the right password behind a leading '0', so a prefix or substring match would wrongly
// open the lock.
const std::u16string kLockLongerW = u"0" + kLockW;

// Windows paths the code under test uses; MachinePath turns them into host paths for direct file
// access.
constexpr const char* kResWinPath = "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\VMK731L_RES.DAT";
constexpr const char* kDbWinPath = "C:\\PrintLog\\VMK731L_PLg.MDB";

class LockTest : public DialogTest {
protected:
    // Each test starts with a resource file naming the printer, a template database with the
    // initial password, and FAX/PrintLog in the settings file pointing at it, so ADOOperation
    // finds the database.
    void SetUp() override {
        DialogTest::SetUp();
        WriteResFile("VMK731L_RES.DAT", "[COMMON]\r\nPRINTER_NAME=VMK731L Printer\r\n");
        res_ = vmk::win32::FromUtf8(kResWinPath);
        std::filesystem::create_directories(MachinePath("C:\\PrintLog"));
        db_ = MachinePath(kDbWinPath);
        std::string error;
        ASSERT_TRUE(vmk::host::MakeTemplateDatabase(db_, &error)) << error;
        EnsureSettingFiles();
        ASSERT_TRUE(WritePrivateProfileStringW(u"FAX", u"PrintLog", vmk::win32::FromUtf8(kDbWinPath).c_str(),
                                               g_wszSmdFile));
        // Cleared so each test sees only the message boxes it caused.
        vmk::ui::ClearMessageBoxHistory();
    }
    // A null value deletes the key, which is how the tests make it absent.
    void SetStored(const char16_t* key, const char16_t* value) {
        ASSERT_TRUE(WritePrivateProfileStringW(u"SETDRV", key, value, res_.c_str()));
    }
    // "<absent>" as the default tells a missing key from an empty value.
    std::u16string Stored(const char16_t* key) {
        WCHAR buf[600];
        GetPrivateProfileStringW(u"SETDRV", key, u"<absent>", buf, 600, res_.c_str());
        return buf;
    }
    // A non-null store means the database accepted the password.
    bool DbOpensWith(const std::string& password) {
        vmk::db::Error error;
        return vmk::db::Store::Open(db_, password, {}, &error) != nullptr;
    }
    // The login dialog with the typed text; its result.
    INT_PTR Login(const std::string& typed) {
        Script script({[&] { ASSERT_TRUE(drv::TypeText(FrontWindow("管理员权限认证"), "1530", typed)); },
                       [&] { PostClick(FrontWindow("管理员权限认证"), IDC_LOGIN_OK); },
                       [&] { PostClick(FrontWindow("管理员权限认证"), IDC_LOGIN_CANCEL); }});
        return DialogBoxParamW(nullptr, MAKEINTRESOURCEW(IDD_ADMIN_LOGIN), nullptr, AdminLoginDlgProc, 0);
    }
    // The change dialog with its three entries; its result and the last box's text.
    INT_PTR Change(const std::string& oldText, const std::string& newText, const std::string& again) {
        Script script({[&] {
                           HWND h = FrontWindow("更改密码");
                           ASSERT_TRUE(drv::TypeText(h, "1533", oldText));
                           ASSERT_TRUE(drv::TypeText(h, "1534", newText));
                           ASSERT_TRUE(drv::TypeText(h, "1535", again));
                       },
                       [&] { PostClick(FrontWindow("更改密码"), IDC_CHANGE_OK); },
                       [&] { PostClick(FrontWindow("更改密码"), IDC_CHANGE_CANCEL); }});
        return DialogBoxParamW(nullptr, MAKEINTRESOURCEW(IDD_CHANGE_PASSWORD), nullptr, ChangePasswordDlgProc,
                               0);
    }
    // An empty string when no box was shown.
    std::string LastBox() {
        const auto boxes = vmk::ui::MessageBoxHistory();
        return boxes.empty() ? "" : boxes.back().request.text;
    }
    std::u16string res_;
    std::filesystem::path db_;
};

std::u16string HashOf(const char16_t* password) {
    WCHAR hash[LOCK_PASSWORD_HASH_CCH];
    // EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT.
    EXPECT_TRUE(LockPasswordHash(password, hash, LOCK_PASSWORD_HASH_CCH));
    return hash;
}

// An absent or empty stored value lets only the build's initial password in; a plain value must
// match exactly, case included; a hash opens for its password but not for the hash text; a value
// that only starts like a hash is compared as plain text.
TEST_F(LockTest, TheStoredValueDecidesWhichTypedTextOpensTheLock) {
    const std::u16string hash = HashOf(u"Zz9");
    const struct {
        const char* name;
        std::optional<std::u16string> stored; // nullopt: absent
        std::vector<std::pair<std::u16string, bool>> typed;
    } kCases[] = {
        {"absent", std::nullopt, {{kLockW, true}, {kLockOffW, false}, {u"", false}, {kLockLongerW, false}}},
        {"empty", u"", {{kLockW, true}, {u"", false}}},
        {"plain", u"Abc", {{u"Abc", true}, {u"abc", false}, {kLockW, false}, {u"", false}}},
        {"hash", hash, {{u"Zz9", true}, {u"zz9", false}, {kLockW, false}, {hash, false}}},
        {"looks like a hash", u"$argon2id$v=19$x", {{u"$argon2id$v=19$x", true}, {kLockW, false}}},
    };
    for (const auto& c : kCases) {
        for (const auto& [typed, opens] : c.typed) {
            // Stored again before every typed text, because a successful check against a plain
            // value replaces it with a hash.
            SetStored(u"TELEPHONENUMBER", c.stored ? c.stored->c_str() : nullptr);
            EXPECT_EQ(CheckLockPassword(res_.c_str(), typed.c_str()), opens ? TRUE : FALSE)
                << c.name << " / " << vmk::win32::ToUtf8(typed);
        }
    }
}

// A wrong try leaves the plain value; the first right try stores its hash, after which the same
// password still opens and the initial one does not.
TEST_F(LockTest, APlainPasswordOfAnEarlierVersionIsKeptAsItsHashAfterItOpensTheLock) {
    SetStored(u"TELEPHONENUMBER", u"Abc");
    EXPECT_FALSE(CheckLockPassword(res_.c_str(), u"abc"));
    EXPECT_EQ(Stored(u"TELEPHONENUMBER"), u"Abc") << "a wrong try changes nothing";
    EXPECT_TRUE(CheckLockPassword(res_.c_str(), u"Abc"));
    const std::u16string stored = Stored(u"TELEPHONENUMBER");
    EXPECT_TRUE(IsLockPasswordHash(stored.c_str()));
    EXPECT_TRUE(CheckLockPassword(res_.c_str(), u"Abc"));
    EXPECT_FALSE(CheckLockPassword(res_.c_str(), kLockW.c_str()));
}

// The right password closes the dialog with IDOK and no box; a wrong one shows one warning box
// owned by the dialog, empties the edit and keeps the dialog open until Cancel gives 0.
TEST_F(LockTest, TheLoginClosesOnlyOnTheRightPasswordAndEmptiesTheBoxOtherwise) {
    EXPECT_EQ(Login(kLock), IDOK);
    EXPECT_TRUE(vmk::ui::MessageBoxHistory().empty());

    std::string boxText;
    Script script({[&] { ASSERT_TRUE(drv::TypeText(FrontWindow("管理员权限认证"), "1530", "8O62")); },
                   [&] { PostClick(FrontWindow("管理员权限认证"), IDC_LOGIN_OK); },
                   [&] {
                       HWND h = FrontWindow("管理员权限认证");
                       ASSERT_TRUE(h) << "the dialog stays";
                       EXPECT_EQ(ControlOf(h, IDC_LOGIN_PASSWORD).text, "");
                       PostClick(h, IDC_LOGIN_CANCEL);
                   }});
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(IDD_ADMIN_LOGIN), nullptr, AdminLoginDlgProc, 0), 0);
    const auto boxes = vmk::ui::MessageBoxHistory();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.text, "密码错误，请重新输入");
    EXPECT_EQ(boxes[0].request.caption, "密码错误");
    EXPECT_EQ(boxes[0].request.type, static_cast<UINT>(MB_ICONWARNING | MB_OK));
    EXPECT_NE(boxes[0].request.owner, nullptr);
}

// The checks run in order: old password first (even with an empty old text and a mismatched
// repeat), then the repeat, then an empty new password, then ']' or ';' or more than 20 characters
// (the last case has 21).
TEST_F(LockTest, TheChangeChecksInOrderAndChangesNothingOnAFailedCheck) {
    const struct {
        std::string oldText;
        const char* newText;
        const char* again;
        const char* message;
    } kCases[] = {
        {"", "", "x", "原始密码错误，请重新输入"},
        {OneOff(kLock), "1234", "1234", "原始密码错误，请重新输入"},
        {kLock, "1234", "1243", "两次密码输入不一致，请重新输入"},
        {kLock, "", "", "新密码不能为空，请重新输入"},
        {kLock, "a]b", "a]b", "新密码不能含有\"]\"或\";\"，且不能超过20个字符，请重新输入"},
        {kLock, "a;b", "a;b", "新密码不能含有\"]\"或\";\"，且不能超过20个字符，请重新输入"},
        {kLock, "123456789012345678901", "123456789012345678901",
         "新密码不能含有\"]\"或\";\"，且不能超过20个字符，请重新输入"},
    };
    // Each failed check leaves the dialog open, so the Cancel step ends it with 0.
    for (const auto& c : kCases) {
        EXPECT_EQ(Change(c.oldText, c.newText, c.again), 0) << c.message;
        EXPECT_EQ(LastBox(), c.message);
        EXPECT_EQ(vmk::ui::MessageBoxHistory().back().request.caption, "修改密码");
    }
    // After all the failed tries neither key was written and the database still opens with the
    // initial password.
    EXPECT_EQ(Stored(u"TELEPHONENUMBER"), u"<absent>");
    EXPECT_EQ(Stored(u"IPHONENUMBER"), u"<absent>");
    EXPECT_TRUE(DbOpensWith(kDb));
}

// One change stores the lock password as a hash and the same new password, protected, for the
// database; a quote and a hyphen in it test the quoting on the way to the database.
TEST_F(LockTest, AChangeGivesTheLockAndTheDatabaseOneNewPassword) {
    ASSERT_EQ(Change(kLock, "Neu-20\"x", "Neu-20\"x"), IDOK);
    EXPECT_EQ(LastBox(), "密码修改成功");
    EXPECT_EQ(vmk::ui::MessageBoxHistory().back().request.type, static_cast<UINT>(MB_OK));
    EXPECT_TRUE(IsLockPasswordHash(Stored(u"TELEPHONENUMBER").c_str()));
    EXPECT_TRUE(DbOpensWith("Neu-20\"x"));
    EXPECT_FALSE(DbOpensWith(kDb));
    // The recorder's reading of the stored value gives it the new password.
    EXPECT_EQ(printlog::DatabasePassword(u"VMK731L_RES.DAT"), u"Neu-20\"x");
    // The stored database value must not hold the plain new text.
    EXPECT_EQ(Stored(u"IPHONENUMBER").find(u"Neu"), std::u16string::npos) << "stored protected";
    EXPECT_EQ(Login("Neu-20\"x"), IDOK);
    EXPECT_EQ(Login(kLock), 0);
    // A second change starts from the new passwords.
    ASSERT_EQ(Change("Neu-20\"x", "Dritte", "Dritte"), IDOK);
    EXPECT_TRUE(DbOpensWith("Dritte"));
}

// Three refusals: the database is held open elsewhere, its password differs from the stored one,
// and the stored old password contains ']' and so cannot go into the bracketed statement.
TEST_F(LockTest, WhenTheDatabaseRefusesTheChangeNeitherPasswordChanges) {
    {
        // The recorder has the database open: the exclusive open fails.
        vmk::db::Error error;
        // Held only for this block; the closing brace releases it so the later opens work.
        auto held = vmk::db::Store::Open(db_, kDb, {}, &error);
        ASSERT_TRUE(held) << error.text;
        EXPECT_EQ(Change(kLock, "1234", "1234"), 0);
        EXPECT_EQ(LastBox(), "打印日志数据库的密码未能修改，密码未修改");
    }
    // The database's password is not the one the suite holds.
    {
        vmk::db::Error error;
        auto exclusive = vmk::db::Store::Open(db_, kDb, {true, false}, &error);
        ASSERT_TRUE(exclusive->ChangePassword(kDb, "elsewhere", &error));
    }
    // The stored value still gives the initial password, which the database no longer takes.
    EXPECT_EQ(Change(kLock, "1234", "1234"), 0);
    // The current password cannot be written as a bracketed name.
    std::u16string text;
    // The stored database value now gives "a]b", and the database is changed to match, so only the
    // ']' rule blocks the change.
    ASSERT_TRUE(vmk::ProtectDatabasePassword(u"a]b", &text));
    SetStored(u"IPHONENUMBER", text.c_str());
    {
        vmk::db::Error error;
        auto exclusive = vmk::db::Store::Open(db_, "elsewhere", {true, false}, &error);
        ASSERT_TRUE(exclusive->ChangePassword("elsewhere", "a]b", &error));
    }
    EXPECT_EQ(Change(kLock, "1234", "1234"), 0);
    EXPECT_EQ(LastBox(), "打印日志数据库的密码未能修改，密码未修改");
    // After the last refusal the lock key is still absent and the protected value is the one put
    // there, so neither password moved.
    EXPECT_EQ(Stored(u"TELEPHONENUMBER"), u"<absent>");
    EXPECT_EQ(Stored(u"IPHONENUMBER"), text);
    EXPECT_TRUE(DbOpensWith("a]b"));
    EXPECT_EQ(Login(kLock), IDOK);
}

// A failed resource-file write gives its own message and leaves both passwords, the database
// included, as they were.
TEST_F(LockTest, AReadOnlyResourceFileChangesNeitherPassword) {
    ASSERT_TRUE(SetFileAttributesW(res_.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(Change(kLock, "1234", "1234"), 0);
    // The attribute is restored right after the change so later reads and the fixture's cleanup
    // see a writable file.
    ASSERT_TRUE(SetFileAttributesW(res_.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(LastBox(), "无法保存密码，密码未修改");
    EXPECT_EQ(Stored(u"TELEPHONENUMBER"), u"<absent>");
    EXPECT_EQ(Stored(u"IPHONENUMBER"), u"<absent>");
    EXPECT_TRUE(DbOpensWith(kDb));
    EXPECT_EQ(Login(kLock), IDOK);
}

// The resource file takes the first writes of the change and then no more
// (every temporary name the profile writer tries is taken): the two
// passwords change together or the database gets its old one back.
TEST_F(LockTest, TheTwoPasswordsAreStoredTogetherOrTheDatabaseGetsItsOldOneBack) {
    const auto folder = MachinePath(kResWinPath).parent_path();
    // With no free temporary name the resource file takes no write and the database must get its
    // old password back; with one free name the change goes through.
    const struct {
        int writesTaken;
        bool changed;
    } kCases[] = {{0, false}, {1, true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.writesTaken);
        // Both keys are cleared at the start of each case so the change starts from the initial
        // passwords.
        SetStored(u"TELEPHONENUMBER", nullptr);
        SetStored(u"IPHONENUMBER", nullptr);
        std::vector<std::string> names;
        // Names listed first are free; the eight "taken" names have a file of that name already on
        // disk, so every write after the free ones fails.
        for (int i = 0; i < c.writesTaken; ++i) names.push_back("free" + std::to_string(i));
        for (int i = 0; i < 8; ++i) {
            const std::string name = "taken" + std::to_string(i);
            std::ofstream(folder / (".VMK731L_RES.DAT." + name + ".tmp")) << "taken";
            names.push_back(name);
        }
        // The profile writer tries these names in order; the empty list afterwards lets later
        // profile reads and writes work as usual.
        vmk::win32::UseProfileTempNames(names);
        const INT_PTR result = Change(kLock, "1234", "1234");
        vmk::win32::UseProfileTempNames({});
        if (c.changed) {
            EXPECT_EQ(result, IDOK);
            EXPECT_EQ(LastBox(), "密码修改成功");
            EXPECT_TRUE(DbOpensWith("1234"));
            // Logging in with the new password shows the lock took it along with the database.
            EXPECT_EQ(Login("1234"), IDOK) << "the lock took the password the database took";
            EXPECT_EQ(printlog::DatabasePassword(u"VMK731L_RES.DAT"), u"1234");
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(LastBox(), "无法保存密码，密码未修改");
            EXPECT_TRUE(DbOpensWith(kDb)) << "the database has its old password back";
            EXPECT_FALSE(DbOpensWith("1234"));
            EXPECT_EQ(Stored(u"TELEPHONENUMBER"), u"<absent>");
            EXPECT_EQ(Stored(u"IPHONENUMBER"), u"<absent>");
            EXPECT_EQ(Login(kLock), IDOK);
            EXPECT_EQ(printlog::DatabasePassword(u"VMK731L_RES.DAT"), vmk::win32::FromUtf8(kDb));
        }
        // Back to the first passwords for the next case.
        if (c.changed) {
            vmk::db::Error error;
            auto exclusive = vmk::db::Store::Open(db_, "1234", {true, false}, &error);
            ASSERT_TRUE(exclusive && exclusive->ChangePassword("1234", kDb, &error)) << error.text;
        }
    }
}

// The section is written whole: its other keys stay, and a key written in
// another case or with blanks is replaced, not doubled.
TEST_F(LockTest, TheChangeKeepsTheResourceFilesOtherSettings) {
    WriteResFile("VMK731L_RES.DAT",
                 "[COMMON]\r\nPRINTER_NAME=VMK731L Printer\r\n[SETDRV]\r\nPAPER_USERDEFINED=Mine\r\n"
                 " telephoneNumber = Abc\r\n[FILENAME]\r\nFN_DRV_HLP=K4XXE0HL.HLP\r\n");
    // There is no database key in this file, so the database change starts from the initial
    // password.
    ASSERT_EQ(Change("Abc", "Neu", "Neu"), IDOK);
    EXPECT_EQ(Stored(u"PAPER_USERDEFINED"), u"Mine");
    WCHAR help[32];
    GetPrivateProfileStringW(u"FILENAME", u"FN_DRV_HLP", u"", help, 32, res_.c_str());
    EXPECT_EQ(std::u16string(help), u"K4XXE0HL.HLP");
    std::ifstream in(MachinePath(kResWinPath), std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(text.find("Abc"), std::string::npos);
    size_t count = 0;
    // "PHONENUMBER" is part of both TELEPHONENUMBER and IPHONENUMBER, so a count of 2 means one of
    // each and no leftover copy of the old key.
    for (size_t at = 0; (at = text.find("PHONENUMBER", at)) != std::string::npos; ++at) ++count;
    EXPECT_EQ(count, 2u) << text;
    EXPECT_EQ(Login("Neu"), IDOK);
    EXPECT_EQ(Login("Abc"), 0);
    EXPECT_TRUE(DbOpensWith("Neu"));
}

// A machine key that others may read protects nothing: the new password is
// not given to the database, as it could not be stored.
TEST_F(LockTest, WhenThePasswordCannotBeProtectedTheDatabaseKeepsItsPassword) {
    std::u16string text = u"kept";
    ASSERT_TRUE(vmk::ProtectDatabasePassword(u"x", &text)); // the machine's key is made
    const auto key = root_ / "security" / "machine.key";
    ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
    text = u"kept";
    EXPECT_FALSE(vmk::ProtectDatabasePassword(u"1234", &text));
    EXPECT_EQ(text, u"kept");
    DWORD outcome = DBPW_CHANGED;
    // ADOOperation still returns 1; the outcome, set to DBPW_CHANGED beforehand so a write shows,
    // tells the password was kept.
    EXPECT_EQ(ADOOperation(u"1234", &outcome), 1);
    // Restored before the checks below so a failing check cannot leave the key readable by others.
    ASSERT_EQ(::chmod(key.c_str(), 0600), 0);
    EXPECT_EQ(outcome, static_cast<DWORD>(DBPW_KEPT));
    EXPECT_EQ(Stored(u"IPHONENUMBER"), u"<absent>");
    EXPECT_TRUE(DbOpensWith(kDb));
}

// With FAX/PrintLog deleted there is no database path: 1 is returned, the outcome is DBPW_KEPT and
// no database value is stored.
TEST_F(LockTest, NoDatabasePathChangesNothing) {
    ASSERT_TRUE(WritePrivateProfileStringW(u"FAX", u"PrintLog", nullptr, g_wszSmdFile));
    DWORD outcome = DBPW_CHANGED;
    EXPECT_EQ(ADOOperation(u"1234", &outcome), 1);
    EXPECT_EQ(outcome, static_cast<DWORD>(DBPW_KEPT));
    EXPECT_EQ(Stored(u"IPHONENUMBER"), u"<absent>");
}

// The trace marks ADOOperation's entry, its step 1 and its exit, and has no password and no
// connection-string word such as "Provider" or "Password".
TEST_F(LockTest, NoPasswordOrConnectStringIsTraced) {
    vmk::testing::DebugCapture capture;
    ASSERT_EQ(Change(kLock, "Geheim77", "Geheim77"), IDOK);
    const std::string traced = capture.Text();
    EXPECT_NE(traced.find("UI:  ADOOperation() entry.\r\n"), std::string::npos);
    EXPECT_NE(traced.find("UI:  ADOOperation() 1.\r\n"), std::string::npos);
    EXPECT_NE(traced.find("UI:  ADOOperation() Leave.\r\n"), std::string::npos);
    for (const std::string& secret :
         {std::string("Geheim77"), kLock, kDb, std::string("Provider"), std::string("Password")})
        EXPECT_EQ(traced.find(secret), std::string::npos) << secret;
}

// A value with no ';' or '"' is written bare; one with either is wrapped in double quotes with
// inner quotes doubled (p"w;1 becomes "p""w;1"); an empty password is left empty.
TEST(AdoOperationText, TheConnectStringAndTheStatementQuoteTheirValues) {
    EXPECT_EQ(AdoConnectString(u"C:\\PrintLog\\VMK731L_PLg.MDB", u"40719373"),
              u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\PrintLog\\VMK731L_PLg.MDB;"
              u"Jet OLEDB:Database Password=40719373;Mode=Share Deny Read|Share Deny Write");
    EXPECT_EQ(AdoConnectString(u"C:\\a;b\\x.mdb", u"p\"w;1"),
              u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"C:\\a;b\\x.mdb\";"
              u"Jet OLEDB:Database Password=\"p\"\"w;1\";Mode=Share Deny Read|Share Deny Write");
    EXPECT_EQ(AdoConnectString(u"C:\\q\"x.mdb", u""),
              u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"C:\\q\"\"x.mdb\";"
              u"Jet OLEDB:Database Password=;Mode=Share Deny Read|Share Deny Write");
    std::u16string statement;
    // The first argument goes in the first brackets; a blank is allowed inside them, but a ']' in
    // either argument makes the call return false.
    ASSERT_TRUE(AlterPasswordStatement(u"Neu 1", u"40719373", &statement));
    EXPECT_EQ(statement, u"ALTER DATABASE PASSWORD [Neu 1] [40719373]");
    EXPECT_FALSE(AlterPasswordStatement(u"a]b", u"40719373", &statement));
    EXPECT_FALSE(AlterPasswordStatement(u"ab", u"4]", &statement));
}

} // namespace
