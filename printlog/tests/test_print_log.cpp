// The print-log recorder against a real encrypted database on a fresh machine:
// the row it appends, the paths that write nothing and lose nothing, one
// instance at a time, and the built program racing itself.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "db/store.h"
#include "db_password.h"
#include "machine/testing.h"
#include "machine/machine.h"
#include "print_log.h"
#include "shared/protected_password.h"
#include "printlog/print_log_store.h"
#include "win32/convert.h"
#include "win32/windows.h"
#include "vmk_build_settings.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::vector<std::string>>;

// The template that MakeTemplateDatabase makes opens with this password, and DatabasePassword
// falls back to it whenever no stored value can be unprotected.
constexpr const char* kInitialPassword = VMK_INITIAL_DATABASE_PASSWORD;
// The shared data file as the 32-bit recorder finds it: [PRINT] gives the row, and [FAX] PrintLog
// gives the database path.
constexpr const char* kDataFile = "C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731L_SMD.DAT";
// Where ResFilePath lands on the x64 machine the fixture sets up: the "3" folder of the x64 driver
// environment.
constexpr const char* kResFile = "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\VMK731L_RES.DAT";
// The path the recorder is given in [FAX] PrintLog; db_ is the same file as the host sees it.
constexpr const char* kDbWinPath = "C:\\Logs\\VMK731L_PLg.MDB";

class PrintLogTest : public vmk::testing::MachineTest {
protected:
    // Every test starts with a new template database that has an empty PRINTDOC and with PrintLog
    // pointing at it, so each row checked was written by that test.
    void SetUp() override {
        MachineTest::SetUp();
        vmk::win32::SetProcess32Bit(true); // as the recorder runs
        fs::create_directories(MachinePath("C:\\Program Files (x86)\\ZEKA\\VMK731L"));
        fs::create_directories(MachinePath("C:\\Logs"));
        fs::create_directories(MachinePath("C:\\Windows\\System32\\spool\\drivers\\x64\\3"));
        db_ = MachinePath(kDbWinPath);
        std::string error;
        ASSERT_TRUE(vmk::host::MakeTemplateDatabase(db_, &error)) << error;
        SetData("FAX", "PrintLog", kDbWinPath);
    }
    // Values as the rendering plug-in writes them: ANSI profile calls.
    void SetData(const char* section, const char* key, const std::string& utf8) {
        // The text goes through the ANSI code page while the recorder reads it back with wide
        // calls, so the Chinese values in kJobRow check that round trip.
        ASSERT_TRUE(
            WritePrivateProfileStringA(section, key, vmk::win32::Utf8ToAnsi(utf8).c_str(), kDataFile));
    }
    // PrintResult is never written, which is why the last column of kJobRow is empty.
    void WriteJob() {
        SetData("PRINT", "strDocmentName", "季度报告.doc");
        SetData("PRINT", "ComputerName", "VMK-PC");
        SetData("PRINT", "UserName", "张三");
        SetData("PRINT", "strPrintTime", "2024年05月06日 07时08分09秒");
        SetData("PRINT", "PageNum", "3");
        SetData("PRINT", "Copies", "2");
    }
    // A failure becomes a one-cell row "<error text>", so a test can compare a refusal as a value,
    // as with the wrong password below.
    static Rows RowsOf(const fs::path& file, const char* password, const char* table = "PRINTDOC") {
        vmk::db::Error error;
        auto store = vmk::db::Store::Open(file, password, {}, &error);
        if (!store) return {{"<" + error.text + ">"}};
        return store->Rows(table, &error).value_or(Rows{{"<" + error.text + ">"}});
    }
    Rows DbRows() const { return RowsOf(db_, kInitialPassword); }
    // The column names are those of kPrintDocColumnsW, so a row placed here sits in front of the
    // recorder's row and shows it appends rather than replaces.
    void AddRow(const std::vector<std::string>& row) {
        vmk::db::Error error;
        auto store = vmk::db::Store::Open(db_, kInitialPassword, {}, &error);
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->Insert(
            "PRINTDOC", {"用户名", "计算机名", "文件名", "打印时间", "打印页数", "打印份数", "打印结果"}, row,
            &error));
    }
    // Runs the whole program in this process; since PrintLogWinMain closes its mutex on the way
    // out, a test can run it again.
    static int RunRecorder() { return PrintLogWinMain(GetModuleHandleW(nullptr), nullptr, nullptr, SW_HIDE); }
    fs::path db_;
};

// Columns in kPrintDocColumnsW order; PageNum "3" and Copies "2" come back as decimal text through
// ReadRecordNumber.
const std::vector<std::string> kJobRow = {
    "张三", "VMK-PC", "季度报告.doc", "2024年05月06日 07时08分09秒", "3", "2", ""};
const std::vector<std::string> kOldRow = {"old", "PC", "a.doc", "t", "1", "1", "done"};

TEST_F(PrintLogTest, RecordsThePrintSectionAsOneRowReadableOnlyWithThePassword) {
    WriteJob();
    AddRow(kOldRow);
    EXPECT_EQ(RunRecorder(), 0);
    EXPECT_EQ(DbRows(), (Rows{kOldRow, kJobRow}));
    // A store opened with any other password is refused, so the row cannot be read without the
    // password.
    EXPECT_EQ(RowsOf(db_, "40719374").front().front(), "<Not a valid password.>");
    // Nothing marks the record done: a second run appends it again.
    RunRecorder();
    EXPECT_EQ(DbRows(), (Rows{kOldRow, kJobRow, kJobRow}));
}

TEST_F(PrintLogTest, NumbersAreRecordedInDecimalAndTheRecorderLeavesNoWindow) {
    WriteJob();
    SetData("PRINT", "PageNum", "12");
    SetData("PRINT", "Copies", "10");
    EXPECT_EQ(RunRecorder(), 0);
    EXPECT_EQ(FindWindowW(PRINTLOG_CLASS_NAME, nullptr), nullptr) << "its window goes with the run";
    // Called on its own, RecordPrintLog appends a second copy of the row and returns TRUE.
    EXPECT_TRUE(RecordPrintLog()) << "a row went in";
    auto row = kJobRow;
    row[4] = "12";
    row[5] = "10";
    EXPECT_EQ(DbRows(), (Rows{row, row}));
}

TEST_F(PrintLogTest, MissingKeysRecordTheDefaultsAndLongTextsAreCut) {
    // There is no WriteJob here, so user, computer and time stay empty. The 300 characters are cut
    // to 259 because kRecordChars leaves one slot for the terminator, and "x" reads as 0 through
    // GetPrivateProfileIntW.
    SetData("PRINT", "strDocmentName", std::string(300, 'd'));
    SetData("PRINT", "PageNum", "x");
    SetData("PRINT", "PrintResult", "OK");
    RunRecorder();
    EXPECT_EQ(DbRows(), (Rows{{"", "", std::string(259, 'd'), "", "0", "0", "OK"}}));
}

TEST_F(PrintLogTest, AStoredPasswordThatCannotBeUnprotectedLeavesTheInitialOne) {
    WriteJob();
    // 700 characters go past the first buffer: at 512 the call returns 511, which is nSize - 1, so
    // the size doubles to 1024 and the 700 returned is below 1023.
    ASSERT_TRUE(
        WritePrivateProfileStringA("SETDRV", "IPHONENUMBER", std::string(700, 'p').c_str(), kResFile));
    std::u16string stored;
    ASSERT_TRUE(printlog::ReadStoredDatabasePassword(vmk::win32::FromUtf8(kResFile), &stored));
    EXPECT_EQ(stored, std::u16string(700, u'p')) << "read whole";
    EXPECT_EQ(printlog::DatabasePassword(u"VMK731L_RES.DAT"), vmk::win32::FromUtf8(kInitialPassword));
    RunRecorder();
    EXPECT_EQ(DbRows(), (Rows{kJobRow}));

    // A value that begins like the first probe's default is still read whole.
    ASSERT_TRUE(WritePrivateProfileStringA("SETDRV", "IPHONENUMBER", "1pp", kResFile));
    EXPECT_TRUE(printlog::ReadStoredDatabasePassword(vmk::win32::FromUtf8(kResFile), &stored));
    EXPECT_EQ(stored, u"1pp");
    // Outside input: a value is read up to a million characters, no further.
    ASSERT_TRUE(
        WritePrivateProfileStringA("SETDRV", "IPHONENUMBER", std::string(1500000, 'p').c_str(), kResFile));
    EXPECT_TRUE(printlog::ReadStoredDatabasePassword(vmk::win32::FromUtf8(kResFile), &stored));
    EXPECT_EQ(stored.size(), (1u << 20) - 1);
    // An empty value fills the first probe with a terminator rather than '1', so the loop reads n
    // = 0 and reports a stored empty string.
    ASSERT_TRUE(WritePrivateProfileStringA("SETDRV", "IPHONENUMBER", "", kResFile));
    EXPECT_TRUE(printlog::ReadStoredDatabasePassword(vmk::win32::FromUtf8(kResFile), &stored));
    EXPECT_EQ(stored, u"");
    // A null value deletes the key; both probes then return their defaults, so the read reports
    // absent.
    ASSERT_TRUE(WritePrivateProfileStringA("SETDRV", "IPHONENUMBER", nullptr, kResFile));
    EXPECT_FALSE(printlog::ReadStoredDatabasePassword(vmk::win32::FromUtf8(kResFile), &stored));
}

// A stored text that is empty or not base64 is no password: the initial one
// applies, and the password asked for is left as it was.
TEST_F(PrintLogTest, AStoredTextThatIsNotBase64LeavesTheInitialPassword) {
    // Each case also checks that a failed unprotect leaves the output string as it was.
    for (const char* text : {"", "1pp", "not base64!", "===="}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(WritePrivateProfileStringA("SETDRV", "IPHONENUMBER", text, kResFile));
        EXPECT_EQ(printlog::DatabasePassword(u"VMK731L_RES.DAT"), vmk::win32::FromUtf8(kInitialPassword));
        std::u16string password = u"kept";
        EXPECT_FALSE(printlog::UnprotectDatabasePassword(vmk::win32::FromUtf8(text), &password));
        EXPECT_EQ(password, u"kept");
    }
}

TEST_F(PrintLogTest, AProtectedPasswordOfThisMachineOpensTheDatabaseItWasGiven) {
    WriteJob();
    {
        vmk::db::Error error;
        auto store = vmk::db::Store::Open(db_, kInitialPassword, vmk::db::OpenMode{true, false}, &error);
        ASSERT_TRUE(store) << error.text;
        // The new password holds ';' and ']', so opening with it works only if QuoteConnectValue
        // keeps the connect string intact.
        ASSERT_TRUE(store->ChangePassword(kInitialPassword, "新密码;]x", &error)) << error.text;
    }
    std::u16string text;
    ASSERT_TRUE(vmk::ProtectDatabasePassword(u"新密码;]x", &text));
    // The protected form must be one line of base64 to survive as a profile value.
    EXPECT_EQ(text.find_first_not_of(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::u16string::npos)
        << "one line of base64";
    ASSERT_TRUE(WritePrivateProfileStringW(u"SETDRV", u"IPHONENUMBER", text.c_str(),
                                           vmk::win32::FromUtf8(kResFile).c_str()));
    EXPECT_EQ(printlog::DatabasePassword(u"VMK731L_RES.DAT"), u"新密码;]x");
    RunRecorder();
    EXPECT_EQ(RowsOf(db_, "新密码;]x"), (Rows{kJobRow}));

    // The same text on another machine is not a password there: the initial one applies.
    const fs::path other = root_ / "other";
    // The protected text is bound to the machine: under a second machine root it no longer
    // unprotects.
    ASSERT_TRUE(vmk::machine::Create(other));
    vmk::machine::SetRoot(other);
    std::u16string password;
    EXPECT_FALSE(printlog::UnprotectDatabasePassword(text, &password));
    // One middle character is flipped and the original machine restored, so only the change to the
    // text can make this fail.
    text[text.size() / 2] = text[text.size() / 2] == u'A' ? u'B' : u'A';
    vmk::machine::SetRoot(root_);
    EXPECT_FALSE(printlog::UnprotectDatabasePassword(text, &password)) << "a changed text";
}

// A missing file gives an empty string, so the before/after comparison also catches a file that
// gets created.
std::string FileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(PrintLogTest, WritesNothingAndLosesNothingWhenTheDatabaseCannotTakeTheRow) {
    WriteJob();
    fs::create_directories(MachinePath("C:\\Logs\\Folder.MDB"));
    const fs::path other = MachinePath("C:\\Logs\\Other.MDB");
    const std::string allColumns = "(\"用户名\" TEXT, \"计算机名\" TEXT, \"文件名\" TEXT, \"打印时间\" TEXT, "
                                   "\"打印页数\" TEXT, \"打印份数\" TEXT, \"打印结果\" TEXT)";
    // The same trace covers three different refusals, whichever open step throws: the password,
    // the table or the columns.
    constexpr const char* kRefused = "PrintLog: the database refused the record; nothing recorded\r\n";
    struct Case {
        const char* name;
        const char* printLog;
        const char* otherPassword; // a database of its own at C:\Logs\Other.MDB, or none
        std::string otherSchema;
        const char* trace;
    } cases[] = {
        {"no PrintLog", "", nullptr, "",
         "PrintLog: no database path in [FAX] PrintLog; nothing recorded\r\n"},
        {"a folder", "C:\\Logs\\Folder.MDB", nullptr, "",
         "PrintLog: no database file at C:\\Logs\\Folder.MDB; nothing recorded\r\n"},
        {"a missing file", "C:\\Logs\\None.MDB", nullptr, "",
         "PrintLog: no database file at C:\\Logs\\None.MDB; nothing recorded\r\n"},
        {"a wrong password", "C:\\Logs\\Other.MDB", "12345678", "CREATE TABLE PRINTDOC " + allColumns + ";",
         kRefused},
        {"no PRINTDOC table", "C:\\Logs\\Other.MDB", kInitialPassword, "CREATE TABLE LOG (a TEXT);",
         kRefused},
        {"a column missing", "C:\\Logs\\Other.MDB", kInitialPassword,
         "CREATE TABLE PRINTDOC (\"用户名\" TEXT, \"计算机名\" TEXT);", kRefused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // The previous case's Other.MDB is removed first; the error code is ignored because the
        // file may not exist.
        fs::remove(other, ec);
        if (c.otherPassword) {
            ASSERT_TRUE(vmk::db::Store::Create(other, c.otherPassword, {c.otherSchema}, nullptr));
        }
        SetData("FAX", "PrintLog", c.printLog);
        const std::string before = FileBytes(other);
        vmk::testing::DebugCapture trace;
        EXPECT_EQ(RunRecorder(), 0);
        EXPECT_NE(trace.Text().find(c.trace), std::string::npos) << trace.Text();
        // The trace must never carry the password the recorder used.
        EXPECT_EQ(trace.Text().find(kInitialPassword), std::string::npos) << "a password in the trace";
        EXPECT_TRUE(DbRows().empty());
        // A missing path is caught by IsDatabaseFile before the engine could create a file there.
        EXPECT_FALSE(fs::exists(MachinePath("C:\\Logs\\None.MDB")));
        EXPECT_EQ(FileBytes(other), before) << "the other database changed";
        // Called directly, RecordPrintLog reports FALSE in every case.
        EXPECT_FALSE(RecordPrintLog());
    }
}

// The 32-bit recorder reads the resource file of the machine's own driver
// environment, not of its own.
TEST_F(PrintLogTest, TheResourceFileIsInTheMachinesDriverFolder) {
    const struct {
        vmk::win32::Arch arch;
        const char16_t* path;
    } cases[] = {
        {vmk::win32::Arch::X64, u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\VMK731L_RES.DAT"},
        {vmk::win32::Arch::X86, u"C:\\Windows\\System32\\spool\\drivers\\W32X86\\3\\VMK731L_RES.DAT"},
    };
    for (const auto& c : cases) {
        auto release = vmk::win32::WindowsRelease("7", c.arch);
        ASSERT_TRUE(release);
        ASSERT_TRUE(vmk::win32::SetMachineWindows(*release));
        // ResFilePath asks for "Windows x64" only on a 64-bit machine; on x86 it passes no
        // environment and gets the native W32X86 folder.
        EXPECT_EQ(printlog::ResFilePath(u"VMK731L_RES.DAT"), c.path);
    }
}

TEST_F(PrintLogTest, ADatabaseHeldExclusivelyElsewhereGetsNoRowAndKeepsItsRows) {
    WriteJob();
    AddRow(kOldRow);
    {
        vmk::db::Error error;
        // While this handle stays open, the recorder's db.Open throws, and the Run chain stops
        // before any row is added.
        auto holder = vmk::db::Store::Open(db_, kInitialPassword, vmk::db::OpenMode{true, false}, &error);
        ASSERT_TRUE(holder);
        RunRecorder();
    }
    EXPECT_EQ(DbRows(), (Rows{kOldRow}));
}

TEST_F(PrintLogTest, ASecondInstanceEndsAtOnceAndRecordsNothing) {
    WriteJob();
    // The test holds the name the recorder uses as its mutex, so the recorder takes it as a
    // running instance, returns 0 and writes nothing.
    HANDLE first = CreateMutexW(nullptr, FALSE, u"VMK731L_EXEPrintLog.DLL");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(RunRecorder(), 0);
    EXPECT_TRUE(DbRows().empty());
    CloseHandle(first);
    RunRecorder();
    EXPECT_EQ(DbRows(), (Rows{kJobRow}));
}

// The built program, started as the spooler's hook starts it.
class Recorders {
public:
    // The child gets only this one variable, which points the built program at the test's machine
    // root.
    explicit Recorders(const fs::path& machine) : env_("VMK731L_MACHINE=" + machine.string()) {}
    // Children still running when the test ends are killed and reaped, so none outlives the test.
    ~Recorders() {
        for (pid_t pid : pids_) {
            kill(pid, SIGKILL);
            int status = 0;
            waitpid(pid, &status, 0);
        }
    }
    void Start(int count) {
        std::vector<char*> envp{env_.data(), nullptr};
        // A writable copy is made because posix_spawn and argv take char*.
        char program[] = VMK_PRINTLOG_PROGRAM;
        char* argv[] = {program, nullptr};
        for (int i = 0; i < count; ++i) {
            pid_t pid = 0;
            // A spawn that fails is not added to pids_, so Wait returns fewer codes and the
            // comparison fails.
            if (posix_spawn(&pid, program, nullptr, nullptr, argv, envp.data()) == 0) pids_.push_back(pid);
        }
    }
    // Exit codes of all, -1 for one still running after a generous limit.
    std::vector<int> Wait() {
        std::vector<int> codes;
        // One deadline is shared by all children, so the 60 seconds cover the whole batch, not
        // each child.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (pid_t pid : pids_) {
            int status = 0, code = -1;
            while (std::chrono::steady_clock::now() < deadline) {
                if (waitpid(pid, &status, WNOHANG) == pid) {
                    // A child ended by a signal reports 128 plus the signal number, as shells do.
                    code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // A child still running at the deadline is killed and reaped, and its code is -1.
            if (code < 0) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
            }
            codes.push_back(code);
        }
        pids_.clear();
        return codes;
    }

private:
    std::string env_;
    std::vector<pid_t> pids_;
};

TEST_F(PrintLogTest, RacingProgramsLoseNoRowAndAnotherInstanceKeepsThemOut) {
    WriteJob();
    AddRow(kOldRow);
    Recorders recorders(root_);
    {
        // While one recorder runs (here: holds the name), others end at once.
        HANDLE running = CreateMutexW(nullptr, FALSE, u"VMK731L_EXEPrintLog.DLL");
        recorders.Start(3);
        // All three end with 0 and add nothing while the name is held.
        EXPECT_EQ(recorders.Wait(), (std::vector<int>{0, 0, 0}));
        EXPECT_EQ(DbRows(), (Rows{kOldRow}));
        CloseHandle(running);
    }
    recorders.Start(6);
    EXPECT_EQ(recorders.Wait(), (std::vector<int>(6, 0)));
    const Rows rows = DbRows();
    // Each of the six either appends one row or ends because another holds the mutex, so between
    // one and six job rows follow the old row.
    ASSERT_GE(rows.size(), 2u);
    ASSERT_LE(rows.size(), 7u);
    EXPECT_EQ(rows.front(), kOldRow);
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i], kJobRow);
}

} // namespace
