// Every store the platform replaces whole, on a full disk, and every file it
// makes or replaces, with links planted at the names its writers used: the
// call fails with the disk's error and leaves the old store whole, and
// nothing outside the machine is written or made.
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "machine/state_file.h"
#include "machine/testing.h"
#include "security/access_check.h"
#include "security/aclapi.h"
#include "security/shutdown.h"
#include "spool/spool_admin.h"
#include "spool/winspool.h"
#include "ui/winuser.h"
#include "win32/registry.h"
#include "win32/windows.h"

namespace {

namespace fs = std::filesystem;

// The Run key, whose values are replaced in the full-disk case for registry values.
constexpr const char* kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
// A device key, whose protected list is set again in the full-disk and link cases.
constexpr const char* kDeviceKey = "SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_1234&PID_0032";

// A folder that cannot be listed gives an empty set, and the comparison still runs.
std::set<std::string> Entries(const fs::path& dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
    return names;
}

// This reads the host file directly, not through the platform's file calls.
std::string Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file's bytes through the file calls.
std::string ReadThroughApi(const char* path) {
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // A failed open gives a marker in angle brackets, so that outcome can be told apart from real
    // contents in a comparison.
    if (h == INVALID_HANDLE_VALUE) return "<cannot open>";
    std::string text;
    char buf[4096];
    // The loop below ends when ReadFile fails or reports end of file, which it answers as success
    // with n at 0.
    DWORD n = 0;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) text.append(buf, n);
    CloseHandle(h);
    return text;
}

void WriteThroughApi(const char* path, const std::string& text) {
    // CREATE_ALWAYS truncates an existing file, so afterwards text is the whole file.
    HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr));
    CloseHandle(h);
}

std::string RegString(HKEY key, const char* name) {
    char buf[512] = "";
    DWORD size = sizeof buf;
    const LSTATUS st = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size);
    // strnlen stops at the first NUL within the returned size, so the terminator is not part of
    // the string; a failure becomes its status in angle brackets, such as "<2>".
    return st == ERROR_SUCCESS ? std::string(buf, strnlen(buf, size)) : "<" + std::to_string(st) + ">";
}

LSTATUS SetString(HKEY key, const char* name, const std::string& value) {
    // The size includes the terminating NUL, which REG_SZ data carries.
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>(value.size() + 1));
}

// The key's descriptor as RegGetKeySecurity hands it out (self-relative).
std::vector<BYTE> KeyDescriptor(HKEY key) {
    DWORD size = 0;
    // With no buffer, this first call only reports the size needed.
    RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &size);
    std::vector<BYTE> bytes(size);
    if (RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, bytes.data(), &size) != ERROR_SUCCESS) return {};
    return bytes;
}

std::string KeyList(HKEY key) {
    const std::vector<BYTE> bytes = KeyDescriptor(key);
    // The descriptor's raw bytes become a string, so a before and after comparison catches any
    // change to them.
    return bytes.empty() ? "<none>" : std::string(bytes.begin(), bytes.end());
}

// Sets the key's list again, as it reads, and protected.
LSTATUS SetKeyListAgain(HKEY key) {
    std::vector<BYTE> sd = KeyDescriptor(key);
    // Setting the list the key already has, now with the protected flag, makes the platform write
    // the key's list again.
    return RegSetKeySecurity(key, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, sd.data());
}

// A devmode of the given copies.
std::vector<BYTE> Devmode(SHORT copies) {
    // The buffer holds exactly one DEVMODEW, with no bytes after it.
    std::vector<BYTE> bytes(sizeof(DEVMODEW));
    DEVMODEW dm{};
    dm.dmSize = sizeof dm;
    // DM_COPIES marks dmCopies as the only field that is set.
    dm.dmFields = DM_COPIES;
    dm.dmCopies = copies;
    std::memcpy(bytes.data(), &dm, sizeof dm);
    return bytes;
}

class StoreTest : public vmk::testing::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        // Each test gets a printer on its fresh machine and a handle to it, a C:\PrintLog folder,
        // and a 4096-byte template of 'T' for the copy cases.
        ASSERT_TRUE(vmk::spool::AddPrinter({"Test Printer", "Test Driver", "USB001"}));
        PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ACCESS_USE};
        std::u16string name = u"Test Printer";
        ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, &d));
        ASSERT_TRUE(CreateDirectoryA("C:\\PrintLog", nullptr));
        WriteThroughApi("C:\\Windows\\Temp\\template.mdb", std::string(4096, 'T'));
    }
    void TearDown() override {
        // The printer and every key handed out by Key are closed before the machine folder is
        // removed.
        ClosePrinter(printer_);
        for (HKEY key : keys_) RegCloseKey(key);
        MachineTest::TearDown();
    }
    HKEY Key(const char* path) {
        HKEY key = nullptr;
        EXPECT_EQ(
            RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        // Kept so that TearDown closes it.
        keys_.push_back(key);
        return key;
    }
    // A key the registry cannot place in a folder gives an empty path.
    fs::path KeyFolder(HKEY key) { return vmk::win32::RegistryKeyFolder(key).value_or(fs::path()); }
    BOOL SetCopies(SHORT copies) {
        auto dm = Devmode(copies);
        PRINTER_INFO_9W info{reinterpret_cast<DEVMODEW*>(dm.data())};
        // Level 9 sets the user's devmode, which is part of the spooler's state kept under spool/.
        return SetPrinterW(printer_, 9, reinterpret_cast<LPBYTE>(&info), 0);
    }
    std::string Copies() {
        DWORD needed = 0;
        GetPrinterW(printer_, 9, nullptr, 0, &needed);
        std::vector<BYTE> buf(needed);
        // The first call with a null buffer only reports the size; this second call reads level 9
        // back.
        if (!GetPrinterW(printer_, 9, buf.data(), needed, &needed)) return "<none>";
        const DEVMODEW* dm = reinterpret_cast<PRINTER_INFO_9W*>(buf.data())->pDevMode;
        return dm ? std::to_string(dm->dmCopies) : "<no devmode>";
    }

    // A job spooled whole (its document ended) or still being written.
    DWORD Spool(bool end) {
        DOC_INFO_1W doc{};
        std::u16string name = u"doc";
        doc.pDocName = name.data();
        const DWORD id = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc));
        char bytes[] = "job bytes";
        DWORD written = 0;
        // sizeof counts the array's NUL, so 10 bytes go to the job.
        EXPECT_TRUE(WritePrinter(printer_, bytes, sizeof bytes, &written));
        if (end) {
            EXPECT_TRUE(EndDocPrinter(printer_));
        }
        return id;
    }
    // The queue's jobs, each with its file's bytes.
    std::string Jobs() {
        DWORD needed = 0, count = 0;
        // Up to 100 jobs at level 1, starting with the first job; the first call only reports the
        // size needed.
        EnumJobsW(printer_, 0, 100, 1, nullptr, 0, &needed, &count);
        std::vector<BYTE> buf(needed);
        if (!EnumJobsW(printer_, 0, 100, 1, buf.data(), needed, &needed, &count)) return "<none>";
        std::string out;
        for (DWORD i = 0; i < count; ++i) {
            const DWORD id = reinterpret_cast<JOB_INFO_1W*>(buf.data())[i].JobId;
            // Each job reads as its id, "=", the bytes of spool/jobs/<id>.spl and ";", so a change
            // to the list or to any job's file shows.
            out += std::to_string(id) + "=" +
                   Bytes(root_ / "spool" / "jobs" / (std::to_string(id) + ".spl")) + ";";
        }
        return out;
    }

    HANDLE printer_ = nullptr;
    std::vector<HKEY> keys_;
};

// Each store the platform replaces: the write on a full disk answers the
// disk's error, the store reads back as it was, and no temporary is left.
TEST_F(StoreTest, AWriteOnAFullDiskFailsAndLeavesTheStoreWhole) {
    // 300 bytes, far past the 16-byte limit in force during each write.
    const std::string big(300, 'x');
    HKEY run = Key(kRunKey), device = Key(kDeviceKey);
    DWORD job = 0;
    // prepare puts the store in a known state, write is the one call made on the full disk, read
    // gives what the store holds, and folder is where a temporary of the write would be left.
    struct Case {
        const char* store;
        std::function<void()> prepare;
        std::function<DWORD()> write; // its error; ERROR_SUCCESS when it claims success
        std::function<std::string()> read;
        std::function<fs::path()> folder;
    } cases[] = {
        {"registry values: RegSetValueExA on the Run key",
         [&] {
             // The Run key gets two values, so the failed write has to keep both of them.
             ASSERT_EQ(
                 SetString(run, "VMK731L", "\"C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731L_PSM.EXE\""),
                 ERROR_SUCCESS);
             ASSERT_EQ(SetString(run, "Other", "other.exe"), ERROR_SUCCESS);
         },
         [&] { return static_cast<DWORD>(SetString(run, "New", big)); },
         [&] {
             return RegString(run, "VMK731L") + "|" + RegString(run, "Other") + "|" + RegString(run, "New");
         },
         [&] { return KeyFolder(run); }},
        {"a key's protected list: RegSetKeySecurity",
         [&] {
             std::string error;
             // The device key gets a protected list before the full-disk write sets that list
             // again.
             ASSERT_TRUE(vmk::security::ProtectDeviceKey(KeyFolder(device), &error)) << error;
         },
         [&] { return static_cast<DWORD>(SetKeyListAgain(device)); }, [&] { return KeyList(device); },
         [&] { return KeyFolder(device); }},
        {"a profile file: WritePrivateProfileStringA",
         [&] { ASSERT_TRUE(WritePrivateProfileStringA("S", "k", "old", "C:\\PrintLog\\test.ini")); },
         [&] {
             // A 300-byte value cannot fit under the limit.
             return WritePrivateProfileStringA("S", "k", big.c_str(), "C:\\PrintLog\\test.ini")
                        ? static_cast<DWORD>(ERROR_SUCCESS)
                        : GetLastError();
         },
         [&] {
             char value[512] = "";
             GetPrivateProfileStringA("S", "k", "<none>", value, sizeof value, "C:\\PrintLog\\test.ini");
             // The parsed value and the raw file are both read, so any change to the file shows.
             return std::string(value) + "|" + ReadThroughApi("C:\\PrintLog\\test.ini");
         },
         [&] { return MachinePath("C:\\PrintLog"); }},
        {"the spooler's state: SetPrinterW of the user's devmode", [&] { ASSERT_TRUE(SetCopies(2)); },
         [&] { return SetCopies(5) ? static_cast<DWORD>(ERROR_SUCCESS) : GetLastError(); },
         [&] { return Copies(); }, [&] { return root_ / "spool"; }},
        {"the spooler's state: StartDocPrinterW", [&] { Spool(true); },
         [&] {
             DOC_INFO_1W doc{};
             std::u16string name = u"new";
             doc.pDocName = name.data();
             // A second job started on the full disk must leave the job spooled by prepare as it
             // was.
             return StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc))
                        ? static_cast<DWORD>(ERROR_SUCCESS)
                        : GetLastError();
         },
         [&] { return Jobs(); }, [&] { return root_ / "spool" / "jobs"; }},
        {"the spooler's state: SetJobW deleting a job", [&] { job = Spool(true); },
         [&] {
             // job was set by prepare, which runs before write.
             return SetJobW(printer_, job, 0, nullptr, JOB_CONTROL_DELETE) ? static_cast<DWORD>(ERROR_SUCCESS)
                                                                           : GetLastError();
         },
         [&] { return Jobs(); }, [&] { return root_ / "spool" / "jobs"; }},
        {"the spooler's state: EndDocPrinter of a job cancelled while written",
         [&] {
             job = Spool(false);
             // The job is left unfinished and then cancelled, so ending the document has to remove
             // it.
             ASSERT_TRUE(SetJobW(printer_, job, 0, nullptr, JOB_CONTROL_CANCEL));
         },
         [&] { return EndDocPrinter(printer_) ? static_cast<DWORD>(ERROR_SUCCESS) : GetLastError(); },
         [&] { return Jobs(); }, [&] { return root_ / "spool" / "jobs"; }},
        {"the machine's file records: SetFileAttributesA",
         [&] {
             WriteThroughApi("C:\\PrintLog\\a.txt", "a");
             WriteThroughApi("C:\\PrintLog\\b.txt", "b");
             // a.txt gets a record first, so the failed write for b.txt has an existing entry to
             // keep.
             ASSERT_TRUE(SetFileAttributesA("C:\\PrintLog\\a.txt", FILE_ATTRIBUTE_HIDDEN));
         },
         [&] {
             return SetFileAttributesA("C:\\PrintLog\\b.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)
                        ? static_cast<DWORD>(ERROR_SUCCESS)
                        : GetLastError();
         },
         [&] {
             return std::to_string(GetFileAttributesA("C:\\PrintLog\\a.txt")) + "|" +
                    std::to_string(GetFileAttributesA("C:\\PrintLog\\b.txt"));
         },
         [&] { return root_ / "objects"; }},
        {"a copy over a file: CopyFileA", [&] { WriteThroughApi("C:\\PrintLog\\log.mdb", "old rows"); },
         [&] {
             // FALSE lets the copy replace an existing file; the 4096-byte template cannot be
             // written under the limit, so "old rows" has to remain.
             return CopyFileA("C:\\Windows\\Temp\\template.mdb", "C:\\PrintLog\\log.mdb", FALSE)
                        ? static_cast<DWORD>(ERROR_SUCCESS)
                        : GetLastError();
         },
         [&] { return ReadThroughApi("C:\\PrintLog\\log.mdb"); },
         [&] { return MachinePath("C:\\PrintLog"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.store);
        // The cases run in order on one machine, so each prepare starts from the state the cases
        // before it left.
        c.prepare();
        const std::string before = c.read();
        const std::set<std::string> entries = Entries(c.folder());
        DWORD error = 0;
        {
            // The limit is lifted when the block ends, before the store is read again.
            const vmk::testing::FullDisk full(16);
            error = c.write();
        }
        // Every store is expected to report the failed write as ERROR_DISK_FULL.
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_DISK_FULL));
        EXPECT_EQ(c.read(), before);
        // The same names as before the write means no temporary was left in the store's folder.
        EXPECT_EQ(Entries(c.folder()), entries);
    }
}

// Links planted where the platform's writers once put their own files: at
// fixed or guessable temporary names, lock files, logs and lists. Each
// operation either does its work in the machine or fails; nothing outside
// the machine is written or made, through a dangling link or one to a file.
class PlantedLinkTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // A folder outside the machine: the links point into it, and its contents are checked
        // after each run.
        char tmpl[] = "/tmp/vmk-outside-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        outside_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(outside_, ec);
        StoreTest::TearDown();
    }
    fs::path outside_;
};

TEST_F(PlantedLinkTest, NothingIsWrittenThroughALinkAtAPlatformFile) {
    const std::string pid = std::to_string(::getpid());
    HKEY vendor = Key("SOFTWARE\\Vendor"), device = Key(kDeviceKey);
    // objects/ is made ahead of time so that links can be planted in it before any file record
    // exists.
    fs::create_directories(root_ / "objects");
    // names gives where links are planted, victim is written to the outside file before each run,
    // and run performs the operation and makes that operation's own checks.
    struct Case {
        const char* what;
        std::function<std::vector<fs::path>()> names; // where a writer put its file
        std::string victim;                           // what the file outside holds
        std::function<void()> run;                    // the operation and its checks
    } cases[] = {
        {"CopyFileA of the template into C:\\PrintLog (the Plug and Play step)",
         [&] { return std::vector{MachinePath("C:\\PrintLog\\VMK731L_PLg.MDB") += ".vmkcopy~"}; }, "private",
         [&] {
             DeleteFileA("C:\\PrintLog\\VMK731L_PLg.MDB");
             // TRUE makes the copy fail when the target exists, so the delete just before it makes
             // the copy create the target anew.
             EXPECT_TRUE(CopyFileA("C:\\Windows\\Temp\\template.mdb", "C:\\PrintLog\\VMK731L_PLg.MDB", TRUE));
             // The finished target has to be a regular file in the machine that holds the
             // template's bytes.
             EXPECT_FALSE(fs::is_symlink(MachinePath("C:\\PrintLog\\VMK731L_PLg.MDB")));
             EXPECT_EQ(ReadThroughApi("C:\\PrintLog\\VMK731L_PLg.MDB"), std::string(4096, 'T'));
         }},
        {"CopyFileA over a file in C:\\PrintLog",
         [&] { return std::vector{MachinePath("C:\\PrintLog\\old.txt") += ".vmkcopy~"}; }, "private",
         [&] {
             WriteThroughApi("C:\\PrintLog\\old.txt", "old");
             EXPECT_TRUE(CopyFileA("C:\\Windows\\Temp\\template.mdb", "C:\\PrintLog\\old.txt", FALSE));
             EXPECT_EQ(ReadThroughApi("C:\\PrintLog\\old.txt"), std::string(4096, 'T'));
         }},
        {"MoveFileExA until a restart: the list of pending moves",
         [&] { return std::vector{root_ / "pending_file_renames.txt"}; }, "private",
         [&] {
             // A move delayed until a restart is refused with ERROR_ACCESS_DENIED, and the list of
             // pending moves must not be touched.
             EXPECT_FALSE(MoveFileExA("C:\\PrintLog\\a", "C:\\PrintLog\\b", MOVEFILE_DELAY_UNTIL_REBOOT));
             EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
         }},
        {"a message box: its script and its log in ui/",
         [&] {
             // Both the script a message box reads and the log it writes are links here, and
             // MessageBoxA still has to answer IDOK.
             return std::vector{root_ / "ui" / "msgbox-script", root_ / "ui" / "msgbox.log"};
         },
         "ok\n", [&] { EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_OKCANCEL), IDOK); }},
        {"the file records' lock", [&] { return std::vector{root_ / "objects" / "records.lock"}; }, "private",
         [&] {
             // The records are updated only for the writes this causes; the check is that nothing
             // outside appears or changes.
             WriteThroughApi("C:\\PrintLog\\c.txt", "c");
             SetFileAttributesA("C:\\PrintLog\\c.txt", FILE_ATTRIBUTE_HIDDEN);
         }},
        {"the file records' temporary",
         [&] { return std::vector{root_ / "objects" / ("records.txt.tmp." + pid)}; }, "private",
         [&] {
             WriteThroughApi("C:\\PrintLog\\d.txt", "d");
             EXPECT_TRUE(SetFileAttributesA("C:\\PrintLog\\d.txt", FILE_ATTRIBUTE_HIDDEN));
             EXPECT_EQ(GetFileAttributesA("C:\\PrintLog\\d.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
             // records.txt ends up a regular file inside the machine, not a link.
             EXPECT_FALSE(fs::is_symlink(root_ / "objects" / "records.txt"));
         }},
        {"a key's values temporary",
         [&] { return std::vector{KeyFolder(vendor) / ("values.reg.tmp" + pid)}; }, "private",
         [&] {
             // The value is written while a link sits at the values temporary's name and must
             // still read back.
             EXPECT_EQ(SetString(vendor, "Name", "value"), ERROR_SUCCESS);
             EXPECT_EQ(RegString(vendor, "Name"), "value");
             EXPECT_FALSE(fs::is_symlink(KeyFolder(vendor) / "values.reg"));
         }},
        {"a key list's temporary", [&] { return std::vector{KeyFolder(device) / "security.dacl.tmp"}; },
         "private",
         [&] {
             // The list is written again while a link sits at its temporary's name and must still
             // read back.
             EXPECT_EQ(SetKeyListAgain(device), ERROR_SUCCESS);
             EXPECT_NE(KeyList(device), "<none>");
             EXPECT_FALSE(fs::is_symlink(KeyFolder(device) / "security.dacl"));
         }},
        {"the spooler's lock", [&] { return std::vector{root_ / "spool" / "spooler.lock"}; }, "private",
         [&] { SetCopies(3); }},
        {"the spooler's state temporary",
         [&] { return std::vector{root_ / "spool" / ("spooler.txt.tmp." + pid)}; }, "private",
         [&] {
             // The devmode is written while links sit at the state temporary's name and must still
             // read back as 4.
             EXPECT_TRUE(SetCopies(4));
             EXPECT_EQ(Copies(), "4");
             EXPECT_FALSE(fs::is_symlink(root_ / "spool" / "spooler.txt"));
         }},
        {"the shutdown record", [&] { return std::vector{root_ / "power.txt"}; }, "private",
         [&] {
             // A logoff writes the shutdown record, which must replace the link with a regular
             // file.
             EXPECT_TRUE(ExitWindowsEx(EWX_LOGOFF, 0));
             EXPECT_FALSE(fs::is_symlink(root_ / "power.txt"));
             // The record holds the reason passed, 0, as eight hex digits.
             EXPECT_EQ(Bytes(root_ / "power.txt"), "logoff reason=0x00000000\n");
         }},
    };
    // created is what a dangling link points at, so it must never come into being.
    const fs::path victim = outside_ / "victim", created = outside_ / "created";
    for (const auto& c : cases) {
        // Each case runs twice: once with links to a name that does not exist, which a write
        // through the link would create, and once with links to an existing file, which a write
        // through the link would change.
        for (const bool dangling : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (dangling ? ", dangling link" : ", link to a file"));
            std::error_code ec;
            // Any created file an earlier run left behind is removed, so the check below sees only
            // this run.
            fs::remove(created, ec);
            // The victim is written fresh each time, so its bytes are known before the run.
            std::ofstream(victim, std::ios::binary | std::ios::trunc) << c.victim;
            const std::vector<fs::path> names = c.names();
            for (const fs::path& name : names) {
                // Whatever the previous run left at the name is removed first, since
                // create_symlink fails on an existing name.
                fs::remove(name, ec);
                fs::create_symlink(dangling ? created : victim, name);
            }
            c.run();
            // Only "victim" may be in the outside folder; a "created" entry means a write followed
            // a dangling link.
            EXPECT_EQ(Entries(outside_), std::set<std::string>{"victim"});
            EXPECT_EQ(Bytes(victim), c.victim);
            // The links are removed, so the next run and the fixture's teardown find only the
            // machine's own files.
            for (const fs::path& name : names) fs::remove(name, ec);
        }
    }
}

} // namespace
