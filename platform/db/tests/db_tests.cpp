// The database layer against real encrypted files: keys, shared and exclusive
// use, bound values, DAO's recordset, ADO's connection and password change.
#include <cstdio>
#include <cstdlib>
#include <stdlib.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "db/adodb.h"
#include "db/afxdao.h"
#include "db/connect_string.h"
#include "db/store.h"
#include "machine/testing.h"
#include "win32/convert.h"
#include "win32/windows.h"

namespace {

namespace fs = std::filesystem;
using vmk::db::JetError;
using vmk::db::OpenMode;
using vmk::db::Store;

// Every database in these tests is created with this password, and the DAO and ADO connect strings
// below spell out the same digits, so a change here must be made there too.
constexpr const char* kPassword = "40719373";
// The Windows form of file_ as DAO and ADO open it; the tests expect rows written through this
// path to be read back from file_.
constexpr const char16_t* kDbPathW = u"C:\\Logs\\log.mdb";

// Each test starts from one freshly created encrypted database whose only table T has a non-ASCII
// column "名" and a column "b", both empty of rows.
class DbTest : public vmk::testing::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        fs::create_directories(root_ / "drive_c" / "Logs");
        file_ = root_ / "drive_c" / "Logs" / "log.mdb";
        vmk::db::Error error;
        // ASSERT in SetUp stops the test before its body runs, so no test ever works on a missing
        // database; the column name is double-quoted inside the schema text.
        ASSERT_TRUE(Store::Create(file_, kPassword, {"CREATE TABLE T (\"名\" TEXT, \"b\" TEXT);"}, &error))
            << error.text;
    }
    // Opens shared with the given password, reads T and closes again at the end of the call; a
    // failed open and an empty table both give {}, so callers compare against the exact rows they
    // expect, e.g. Rows("wrong") is {}.
    std::vector<std::vector<std::string>> Rows(const char* password = kPassword) {
        vmk::db::Error error;
        auto store = Store::Open(file_, password, {}, &error);
        if (!store) return {};
        return store->Rows("T", &error).value_or(std::vector<std::vector<std::string>>{});
    }
    // The whole file as raw bytes, for looking for text that encryption must hide.
    std::string FileBytes() const {
        std::ifstream in(file_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    fs::path file_;
};

// The second value is full of quotes and SQL words; since Insert binds values as parameters it
// must come back byte for byte, with table T intact.
TEST_F(DbTest, ValuesAreStoredEncryptedAndBoundLiterally) {
    vmk::db::Error error;
    auto store = Store::Open(file_, kPassword, {}, &error);
    ASSERT_TRUE(store) << error.text;
    const std::string hostile = "x'); DROP TABLE T; --\"";
    ASSERT_TRUE(store->Insert("T", {"名", "b"}, {"打印机日志", hostile}, &error)) << error.text;
    // Drops the connection and its shared flock before the file is reopened and read raw.
    store.reset();
    EXPECT_EQ(Rows(), (std::vector<std::vector<std::string>>{{"打印机日志", hostile}}));
    const std::string bytes = FileBytes();
    // A plain SQLite file begins with this header; with SQLCipher even the first page is
    // encrypted, so neither the header nor the stored text may appear.
    EXPECT_EQ(bytes.find("SQLite format 3"), std::string::npos);
    EXPECT_EQ(bytes.find("打印机日志"), std::string::npos);
    EXPECT_EQ(bytes.find("DROP TABLE"), std::string::npos);
}

// Each case must fail with its own Jet error and create nothing: a missing file, a folder, two
// wrong passwords and an empty path.
TEST_F(DbTest, OpenRefusesAndNeverCreates) {
    fs::create_directories(root_ / "drive_c" / "Logs" / "folder.mdb");
    struct Case {
        fs::path file;
        const char* password;
        JetError expected;
    } cases[] = {
        {root_ / "drive_c" / "Logs" / "missing.mdb", kPassword, JetError::FileNotFound},
        {root_ / "drive_c" / "Logs" / "folder.mdb", kPassword, JetError::InvalidPath},
        {file_, "40719374", JetError::NotValidPassword},
        {file_, "", JetError::NotValidPassword},
        {{}, kPassword, JetError::FileNotFound},
    };
    for (const auto& c : cases) {
        vmk::db::Error error;
        EXPECT_FALSE(Store::Open(c.file, c.password, {}, &error)) << c.file;
        EXPECT_EQ(error.code, c.expected) << c.file;
        // The password must never appear in the error text; for the empty password find("")
        // returns 0, so 0 is the expected result in that case only.
        EXPECT_EQ(error.text.find(c.password), c.password[0] ? std::string::npos : 0u) << "password in text";
    }
    EXPECT_FALSE(fs::exists(root_ / "drive_c" / "Logs" / "missing.mdb"));
    // Create checks for an existing file first, and may be given a null error pointer.
    EXPECT_FALSE(Store::Create(file_, kPassword, {}, nullptr)) << "an existing database is never replaced";
    EXPECT_TRUE(Rows().empty());
    vmk::db::Error error;
    // After all the refusals the original database still opens with its password.
    EXPECT_TRUE(Store::Open(file_, kPassword, {}, &error)) << error.text;
}

// Only shared followed by shared may open together. flock locks belong to each open file
// description, so two Opens in one process contend just as two processes would.
TEST_F(DbTest, ExclusiveUseRefusesEveryOtherOpen) {
    struct Case {
        bool firstExclusive, secondExclusive, secondOpens;
    } cases[] = {{false, false, true}, {false, true, false}, {true, false, false}, {true, true, false}};
    // first and second go out of scope at the end of each round, closing their descriptors and so
    // releasing their flocks before the next case.
    for (const auto& c : cases) {
        vmk::db::Error error;
        auto first = Store::Open(file_, kPassword, OpenMode{c.firstExclusive, false}, &error);
        ASSERT_TRUE(first) << error.text;
        auto second = Store::Open(file_, kPassword, OpenMode{c.secondExclusive, false}, &error);
        EXPECT_EQ(second != nullptr, c.secondOpens) << c.firstExclusive << c.secondExclusive;
        if (!second) {
            EXPECT_EQ(error.code, JetError::FileInUse);
            EXPECT_EQ(error.text, "Could not use 'log.mdb'; file already in use.");
        }
    }
    // Closing lets the next exclusive open in.
    EXPECT_TRUE(Store::Open(file_, kPassword, OpenMode{true, false}, nullptr));
}

// A shared open is refused with FileInUse before the old password is even compared; the exclusive
// open then fails on a wrong old password.
TEST_F(DbTest, PasswordChangeNeedsExclusiveUseAndTheOldPassword) {
    vmk::db::Error error;
    auto shared = Store::Open(file_, kPassword, {}, &error);
    EXPECT_FALSE(shared->ChangePassword(kPassword, "new", &error));
    EXPECT_EQ(error.code, JetError::FileInUse);
    shared.reset();
    auto exclusive = Store::Open(file_, kPassword, OpenMode{true, false}, &error);
    EXPECT_FALSE(exclusive->ChangePassword("wrong", "new", &error));
    EXPECT_EQ(error.code, JetError::NotValidPassword);
    // A row inserted before the rekey must survive it and be readable under the new password.
    ASSERT_TRUE(exclusive->Insert("T", {"b"}, {"kept"}, &error));
    ASSERT_TRUE(exclusive->ChangePassword(kPassword, "new", &error)) << error.text;
    exclusive.reset();
    EXPECT_FALSE(Store::Open(file_, kPassword, {}, nullptr));
    // Column 名 was never given a value, so it is NULL and Rows turns it into "".
    EXPECT_EQ(Rows("new"), (std::vector<std::vector<std::string>>{{"", "kept"}}));
}

// FailNextPasswordConfirmation makes the next fresh-connection check report failure once, since
// the flag is cleared when read; ChangePassword then rekeys back to the old password.
TEST_F(DbTest, APasswordChangeCountsOnlyOnceAFreshConnectionOpensWithTheNewPassword) {
    vmk::db::Error error;
    auto exclusive = Store::Open(file_, kPassword, OpenMode{true, false}, &error);
    ASSERT_TRUE(exclusive) << error.text;
    ASSERT_TRUE(exclusive->Insert("T", {"b"}, {"kept"}, &error));
    // The fresh connection does not open the file with the new password: the
    // change fails and the database keeps its old one, also for the
    // connection that asked.
    vmk::db::FailNextPasswordConfirmation();
    EXPECT_FALSE(exclusive->ChangePassword(kPassword, "Zq9x", &error));
    EXPECT_EQ(error.code, JetError::Failed);
    EXPECT_EQ(error.text, "The new password could not be confirmed; the database keeps its password.");
    ASSERT_TRUE(exclusive->Insert("T", {"b"}, {"after"}, &error)) << error.text;
    // The store's remembered password is still the old one, so "Zq9x" is refused as a wrong old
    // password.
    EXPECT_FALSE(exclusive->ChangePassword("Zq9x", "newer", &error)) << "the old password still counts";
    exclusive.reset();
    EXPECT_FALSE(Store::Open(file_, "Zq9x", {}, nullptr));
    // Both rows, one written before and one after the failed change, still read with the original
    // password.
    EXPECT_EQ(Rows(), (std::vector<std::vector<std::string>>{{"", "kept"}, {"", "after"}}));
}

// The limit counts UTF-8 characters, not bytes: each of these Chinese characters takes three
// bytes, so 20 of them (60 bytes) pass and 21 are refused.
TEST_F(DbTest, APasswordLongerThanTwentyCharactersIsRefusedBeforeAnythingChanges) {
    const struct {
        std::string password;
        bool taken;
    } kCases[] = {{std::string(20, '7'), true},
                  {std::string(21, '7'), false},
                  {"二十个汉字二十个汉字二十个汉字二十个汉字", true},
                  {"二十个汉字二十个汉字二十个汉字二十个汉字字", false}};
    std::string current = kPassword;
    // Each case reopens with the password currently in force; a refused change leaves it as it
    // was, so current runs: 20 sevens, unchanged, the 20 Chinese characters, unchanged.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.password);
        vmk::db::Error error;
        auto exclusive = Store::Open(file_, current, OpenMode{true, false}, &error);
        ASSERT_TRUE(exclusive) << error.text;
        EXPECT_EQ(exclusive->ChangePassword(current, c.password, &error), c.taken);
        exclusive.reset();
        if (c.taken) current = c.password;
        EXPECT_TRUE(Store::Open(file_, current, {}, nullptr));
    }
}

// Keys match without regard to case and only as whole names ("xpwd" is not "pwd"); spaces around
// key and value are trimmed; a quoted value may hold ';' and doubled quotes; a missing key, or one
// with no '=', gives nullopt.
TEST(ConnectString, Attributes) {
    struct Case {
        const char* connect;
        const char* key;
        std::optional<std::string> value;
    } cases[] = {
        {";pwd=40719373", "PWD", "40719373"},
        {";PWD=a b", "pwd", "a b"},
        {";pwd=", "pwd", ""},
        {";pwd=\"a;b\"\"c\"", "pwd", "a;b\"c"},
        {";pwd=\"a;b\";x=1", "x", "1"},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\a b\\x.mdb;Jet OLEDB:Database Password=p",
         "data source", "C:\\a b\\x.mdb"},
        {"Provider=P; Jet OLEDB:Database Password = q ;Mode=Share Deny Read|Share Deny Write",
         "Jet OLEDB:Database Password", "q"},
        {";x=1", "pwd", std::nullopt},
        {"pwd", "pwd", std::nullopt},
        {"xpwd=1", "pwd", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(vmk::db::ConnectAttribute(c.connect, c.key), c.value) << c.connect;
    // QuoteConnectValue followed by ConnectAttribute must give back the value unchanged, even with
    // ';', a quote, leading or trailing spaces or nothing at all, and must leave the next
    // attribute readable.
    for (const char* v : {"plain", "a;b", "a\"b", " lead", "trail ", ""}) {
        const std::string connect = ";pwd=" + vmk::db::QuoteConnectValue(v) + ";next=1";
        EXPECT_EQ(vmk::db::ConnectAttribute(connect, "pwd"), v) << connect;
        EXPECT_EQ(vmk::db::ConnectAttribute(connect, "next"), "1") << connect;
    }
    EXPECT_EQ(vmk::db::QuoteConnectValue("plain"), "plain");
}

// DAO errors are thrown as CDaoException pointers; this reads the Jet code, frees the exception
// with Delete and returns the code, or 0 when nothing was thrown. Any other exception passes
// through.
long JetCodeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (CDaoException* e) {
        const long code = e->m_pErrorInfo->m_lErrorCode;
        e->Delete();
        return code;
    }
    return 0;
}

// The engine's rollback journal ("<db>-journal") lies beside the database, in
// a folder other users may write: a link planted at its name is never written
// through, by the recorder's inserts or by the password change; the work is
// done in the database itself.
TEST_F(DbTest, AJournalLinkPlantedBesideTheDatabaseIsNotWrittenThrough) {
    // The link targets lie in a folder of their own outside root_, so a write through the link
    // would show there and nowhere else.
    char tmpl[] = "/tmp/vmk-outside-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path outside = tmpl, victim = outside / "victim", created = outside / "created";
    // The engine names its rollback journal after the database with "-journal" appended.
    const fs::path journal = file_.string() + "-journal";
    struct Case {
        const char* what;
        std::function<bool(vmk::db::Error*)> run;
    } cases[] = {
        {"a row added",
         [&](vmk::db::Error* error) {
             auto store = Store::Open(file_, kPassword, {}, error);
             return store && store->Insert("T", {"名", "b"}, {"row", "x"}, error);
         }},
        {"the password changed and back",
         [&](vmk::db::Error* error) {
             auto store = Store::Open(file_, kPassword, {true, false}, error);
             return store && store->ChangePassword(kPassword, "other", error) &&
                    store->ChangePassword("other", kPassword, error);
         }},
    };
    size_t rows = 0;
    for (const auto& c : cases) {
        // A dangling link would let a write create a new file at its target; a link to an existing
        // file would let a write overwrite it. Both are tried for each case.
        for (const bool dangling : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (dangling ? ", dangling link" : ", link to a file"));
            std::error_code ec;
            // Each round starts with no created file, the victim holding exactly "private", and a
            // fresh link at the journal name.
            fs::remove(created, ec);
            std::ofstream(victim, std::ios::binary | std::ios::trunc) << "private";
            fs::remove(journal, ec);
            fs::create_symlink(dangling ? created : victim, journal);
            vmk::db::Error error;
            EXPECT_TRUE(c.run(&error)) << error.text;
            EXPECT_FALSE(fs::exists(created));
            std::ifstream in(victim, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "private");
            // symlink_status is used so that a dangling link still counts as existing.
            EXPECT_FALSE(fs::exists(fs::symlink_status(journal))); // the engine's own, gone at the commit
            // Only the insert case adds a row; the password case ends back on kPassword, so Rows()
            // still opens the file. The expected count goes 1, 2, 2, 2.
            if (std::string(c.what) == "a row added") ++rows;
            EXPECT_EQ(Rows().size(), rows);
        }
    }
    std::error_code ec;
    fs::remove_all(outside, ec);
}

// Field names match whatever their case ("B" and "b" are one field) and the last value set wins; a
// record given AddNew but never Update is dropped when its recordset goes away.
TEST_F(DbTest, DaoAppendsAFieldByNameAndDropsARecordNotUpdated) {
    CDaoDatabase db;
    db.Open(kDbPathW, FALSE, FALSE, u";pwd=40719373");
    {
        CDaoRecordset rs(&db);
        rs.Open(dbOpenDynaset, u"Select * from T");
        rs.AddNew();
        rs.SetFieldValue(u"名", u"旧"); // the first field set, set again below
        rs.SetFieldValue(u"名", u"用户");
        rs.SetFieldValue(u"B", u"first");
        rs.SetFieldValue(u"b", u"second"); // the last value counts
        rs.Update();
        rs.AddNew();
        rs.SetFieldValue(u"b", u"never updated");
    }
    {
        // A table-type recordset over T; AddNew followed directly by Update stores a row with
        // every column NULL, read back as "".
        CDaoRecordset table(&db);
        table.Open(dbOpenTable, u"T");
        table.AddNew();
        table.Update(); // a record of defaults
    }
    db.Close();
    EXPECT_EQ(Rows(), (std::vector<std::vector<std::string>>{{"用户", "second"}, {"", ""}}));
}

// Each DAO failure must carry Jet's number, and none of them may write a row.
TEST_F(DbTest, DaoFailuresCarryJetsErrorNumbers) {
    CDaoDatabase db;
    CDaoRecordset rs(&db);
    EXPECT_EQ(JetCodeOf([&] { rs.Open(dbOpenDynaset, u"Select * from T"); }), 3420) << "database not open";
    EXPECT_EQ(JetCodeOf([&] { db.Open(u"C:\\Logs\\none.mdb", FALSE, FALSE, u";pwd=40719373"); }), 3024);
    EXPECT_EQ(JetCodeOf([&] { db.Open(u"", FALSE, FALSE, u";pwd=40719373"); }), 3044);
    EXPECT_EQ(JetCodeOf([&] { db.Open(kDbPathW, FALSE, FALSE, u";pwd=1"); }), 3031);
    // The failed opens leave the database closed.
    EXPECT_FALSE(db.IsOpen());
    db.Open(kDbPathW, FALSE, FALSE, u";pwd=40719373");
    EXPECT_EQ(JetCodeOf([&] { rs.Open(dbOpenDynaset, u"Select * from PRINTDOC"); }), 3078);
    // Only a plain select of every column of one table is taken as a recordset source; deletes,
    // column lists, extra statements and non-SQL text all give 3134.
    for (const char16_t* sql :
         {u"Delete from T", u"Select a from T", u"Select * from T; drop table T", u"T x"})
        EXPECT_EQ(JetCodeOf([&] { rs.Open(dbOpenDynaset, sql); }), 3134) << vmk::win32::ToUtf8(sql);
    {
        CDaoRecordset other(&db);
        EXPECT_EQ(JetCodeOf([&] { other.Open(3, u"Select * from T"); }), 3001) << "no such type";
        other.Open(dbOpenSnapshot, u"Select * from T");
        EXPECT_EQ(JetCodeOf([&] { other.AddNew(); }), 3027) << "a snapshot";
    }
    rs.Open(dbOpenDynaset, u"SELECT * FROM [T];");
    EXPECT_EQ(JetCodeOf([&] { rs.SetFieldValue(u"b", u"x"); }), 3020) << "no AddNew";
    rs.AddNew();
    EXPECT_EQ(JetCodeOf([&] { rs.SetFieldValue(u"c", u"x"); }), 3265);
    rs.Close();
    db.Close();
    // Neither the failures nor the AddNew closed without Update wrote a row.
    EXPECT_TRUE(Rows().empty());
}

// In ADO the Mode attribute chooses the kind of open: "Share Deny None" is shared and "Share Deny
// Read|Share Deny Write" is exclusive.
TEST_F(DbTest, AdoChangesThePasswordOnlyWhenOpenedExclusively) {
    const std::u16string base = u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\Logs\\log.mdb;"
                                u"Jet OLEDB:Database Password=40719373;Mode=";
    {
        ADOConnection shared;
        ASSERT_EQ(shared.Open((base + u"Share Deny None").c_str(), u"", u"", adConnectUnspecified), S_OK);
        EXPECT_EQ(shared.Execute(u"ALTER DATABASE PASSWORD [new] [40719373]", nullptr,
                                 adCmdText | adExecuteNoRecords),
                  DB_E_ERRORSINCOMMAND);
        ADOConnection exclusive;
        EXPECT_EQ(exclusive.Open((base + u"Share Deny Read|Share Deny Write").c_str(), u"", u"", -1), E_FAIL)
            << "another connection has it open";
        // The shared connection still holds the file, so the exclusive open fails with Jet's 3045;
        // the shared connection closes at the end of this block.
        EXPECT_EQ(exclusive.LastJetError(), 3045);
    }
    ADOConnection c;
    ASSERT_EQ(c.Open((base + u"Share Deny Read|Share Deny Write").c_str(), u"", u"", -1), S_OK);
    EXPECT_EQ(c.Execute(u"ALTER DATABASE PASSWORD [new] [wrong]", nullptr, adCmdText), DB_SEC_E_AUTH_FAILED);
    EXPECT_EQ(c.Execute(u"ALTER DATABASE PASSWORD NULL [wrong]", nullptr, adCmdText), DB_SEC_E_AUTH_FAILED)
        << "NULL, a password of its own";
    // A bracket closed too early makes the statement malformed rather than a wrong password.
    EXPECT_EQ(c.Execute(u"ALTER DATABASE PASSWORD [a]b] [40719373]", nullptr, adCmdText),
              DB_E_ERRORSINCOMMAND);
    // Keywords in lower case, a trailing semicolon, and a new password containing ';' and '"' are
    // all accepted; the password is read back from the file further down.
    EXPECT_EQ(c.Execute(u"alter database password [new;\"pw] [40719373];", nullptr, adCmdText), S_OK);
    // Other statements go to the database as they are.
    EXPECT_EQ(c.Execute(u"INSERT INTO T VALUES ('a', 'b')", nullptr, adCmdText), S_OK);
    EXPECT_EQ(c.Execute(u"INSERT INTO NONE VALUES ('a')", nullptr, adCmdText), DB_E_ERRORSINCOMMAND);
    EXPECT_EQ(c.Close(), S_OK);
    // Closing a connection that is already closed reports it as closed.
    EXPECT_EQ(c.Close(), ADO_E_OBJECT_CLOSED);
    EXPECT_EQ(Rows("new;\"pw"), (std::vector<std::vector<std::string>>{{"a", "b"}}));
    EXPECT_FALSE(Store::Open(file_, kPassword, {}, nullptr));
}

// After every refused Open the connection stays closed, and Execute reports it as closed.
TEST_F(DbTest, AdoRefusesWhatItCannotOpen) {
    struct Case {
        const char16_t* connect;
        HRESULT expected;
    } cases[] = {
        {u"Provider=SQLOLEDB;Data Source=C:\\Logs\\log.mdb", ADO_E_PROVIDER_NOT_FOUND},
        {u"Data Source=C:\\Logs\\log.mdb", ADO_E_PROVIDER_NOT_FOUND},
        {u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\Logs\\none.mdb", E_FAIL},
        {u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=", E_FAIL},
        {u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\Logs\\log.mdb;Jet OLEDB:Database Password=x",
         DB_SEC_E_AUTH_FAILED},
        {u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\Logs\\log.mdb;Mode=Share Sometimes",
         E_INVALIDARG},
    };
    for (const auto& c : cases) {
        ADOConnection conn;
        EXPECT_EQ(conn.Open(c.connect, u"", u"", -1), c.expected) << vmk::win32::ToUtf8(c.connect);
        EXPECT_FALSE(conn.IsOpen());
        EXPECT_EQ(conn.Execute(u"SELECT 1", nullptr, adCmdText), ADO_E_OBJECT_CLOSED);
    }
    // Opening a missing file must never create it.
    EXPECT_FALSE(fs::exists(root_ / "drive_c" / "Logs" / "none.mdb"));
}

// The engine is loaded at the first open or create; when it cannot be, both
// say so with Jet's 3000 and the loader's reason, and nothing is created. The
// engine is loaded once per process, so a fresh one (a death test) finds,
// first on its library path, a file by the engine's name that is no library.
class DbEngineDeathTest : public vmk::testing::MachineTest {};

// Opens one database and creates another; says how each went on stderr. 3
// when neither worked.
int OpenAndCreate(const fs::path& existing, const fs::path& fresh) {
    // Plain text under a database name: Open gets past its file and lock checks and fails only at
    // the engine.
    std::ofstream(existing) << "a database";
    vmk::db::Error open, create;
    const bool opened = Store::Open(existing, kPassword, {}, &open) != nullptr;
    const bool created = Store::Create(fresh, kPassword, {}, &create);
    std::fprintf(stderr, "open %ld %s\ncreate %ld %s exists %d\n", static_cast<long>(open.code),
                 open.text.c_str(), static_cast<long>(create.code), create.text.c_str(),
                 fs::exists(fresh) ? 1 : 0);
    // Returns 3 only when both Open and Create failed.
    return opened || created ? 1 : 3;
}

TEST_F(DbEngineDeathTest, AnEngineThatCannotBeLoadedIsJetsReservedErrorWithTheReason) {
    // The threadsafe style starts the test binary afresh for the child, so the engine is loaded
    // anew there and the loader reads the changed LD_LIBRARY_PATH from the child's environment.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path libs = root_ / "libs";
    fs::create_directories(libs);
    std::ofstream(libs / "libsqlcipher.so.0") << "not a library";
    const char* before = std::getenv("LD_LIBRARY_PATH");
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    // Set before EXPECT_EXIT so that the child inherits it and finds the non-library first.
    setenv("LD_LIBRARY_PATH", libs.c_str(), 1);
    const fs::path logs = root_ / "drive_c" / "Logs";
    fs::create_directories(logs);
    const fs::path existing = logs / "log.mdb", fresh = logs / "new.mdb";
    // The open line must name the library in the loader's reason, and the create line must show
    // that the new file was never made.
    EXPECT_EXIT(std::_Exit(OpenAndCreate(existing, fresh)), ::testing::ExitedWithCode(3),
                "open 3000 The database engine cannot be loaded: [^\n]*libsqlcipher\\.so\\.0[^\n]*\n"
                "create 3000 The database engine cannot be loaded: [^\n]* exists 0");
    // Puts the variable back as it was, or removes it, for whatever runs later in this process.
    if (saved)
        setenv("LD_LIBRARY_PATH", saved->c_str(), 1);
    else
        unsetenv("LD_LIBRARY_PATH");
}

} // namespace
