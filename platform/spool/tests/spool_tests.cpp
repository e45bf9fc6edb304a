// Tests of the spooler: forms with the two-call size protocol, printer
// handles, driver directories, jobs, the state file and failure injection.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "machine/testing.h"
#include "spool/tests/test_printer.h"
#include "spool/spool_admin.h"
#include "spool/spool_store.h"
#include "spool/spool_win32.h"
#include "spool/winspool.h"

namespace {

using vmk::spool::Call;

std::u16string W(const std::string& s) {
    // Converts UTF-8 test text to the UTF-16 the wide API returns, so expected names can be
    // compared with pName strings.
    return vmk::spool::store::Widen(s);
}

// This process's open descriptors on a file (a removed file's too).
int OpenDescriptorsOn(const std::filesystem::path& file) {
    // Targets are matched by prefix, so a link to a removed file, whose target text carries an
    // extra suffix, still counts. If /proc/self/fd cannot be read, ec is set, the loop does not
    // run and the count is 0.
    const std::string want = file.string();
    int n = 0;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code link;
        const std::string target = std::filesystem::read_symlink(fd.path(), link).string();
        if (!link && target.compare(0, want.size(), want) == 0) ++n;
    }
    return n;
}

// Tests rely on the machine already holding "Test Printer" with driver "Test Driver" and no forms.
// AdminRejectsBadInput shows it is the only printer, since the list is empty once it is removed.
class SpoolTest : public vmk::spool::testing::TestPrinterMachine {
protected:
    HANDLE Open(const std::u16string& name = u"Test Printer") {
        HANDLE h = nullptr;
        std::u16string n = name;
        // EXPECT rather than ASSERT, so a failed open returns nullptr and the test continues; the
        // last error is printed with the failure.
        EXPECT_TRUE(OpenPrinterW(n.data(), &h, nullptr)) << GetLastError();
        return h;
    }

    // The forms through the two calls, as every caller does it.
    std::vector<FORM_INFO_1W> Forms(HANDLE h, std::vector<BYTE>* storage) {
        // The first call only learns the byte count. The strings that pName points to live in
        // storage, so storage must outlive any use of the returned structs. Copying the structs
        // out with memcpy avoids reading them in place from a byte vector.
        DWORD needed = 0, returned = 0;
        EnumFormsW(h, 1, nullptr, 0, &needed, &returned);
        storage->assign(needed, 0);
        EXPECT_TRUE(EnumFormsW(h, 1, storage->data(), needed, &needed, &returned));
        std::vector<FORM_INFO_1W> forms(returned);
        if (returned) std::memcpy(forms.data(), storage->data(), returned * sizeof(FORM_INFO_1W));
        return forms;
    }
};

TEST_F(SpoolTest, EnumFormsSizeProtocolPlacesStringsInsideTheBuffer) {
    ASSERT_TRUE(vmk::spool::AddForm("Test Printer", "Mine", 100000, 150000, FORM_USER));
    ASSERT_TRUE(vmk::spool::AddForm("Test Printer", "Printer's", 120000, 180000, FORM_PRINTER));
    HANDLE h = Open();

    // returned starts at 99 so the check below shows a failed size query resets it to 0.
    DWORD needed = 0, returned = 99;
    SetLastError(0);
    EXPECT_FALSE(EnumFormsW(h, 1, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(returned, 0u);
    // Two structs followed by each name as UTF-16 with its terminator. "Mine" takes (4+1)*2 = 10
    // bytes and "Printer's" takes (9+1)*2 = 20 bytes, so 30 bytes of strings follow the array.
    const DWORD expected = 2 * sizeof(FORM_INFO_1W) + (4 + 1) * 2 + (9 + 1) * 2;
    EXPECT_EQ(needed, expected);

    // One byte short still fails and writes nothing.
    std::vector<BYTE> buf(expected + 16, 0xAB);
    // A buffer one byte short fails the same way. buf[0] keeping its fill byte shows nothing is
    // written partially.
    EXPECT_FALSE(EnumFormsW(h, 1, buf.data(), expected - 1, &needed, &returned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(buf[0], 0xAB);

    ASSERT_TRUE(EnumFormsW(h, 1, buf.data(), static_cast<DWORD>(buf.size()), &needed, &returned));
    EXPECT_EQ(returned, 2u);
    EXPECT_EQ(needed, expected);
    // The fill byte just past the needed count survives, so the call writes exactly needed bytes
    // even into a larger buffer.
    EXPECT_EQ(buf[expected], 0xAB); // nothing past what was needed
    FORM_INFO_1W f[2];
    std::memcpy(f, buf.data(), sizeof f);
    // The string area begins right after the struct array, and the first name is placed at its
    // start. The second only has to fall inside the needed range.
    const BYTE* strings = buf.data() + 2 * sizeof(FORM_INFO_1W);
    EXPECT_EQ(reinterpret_cast<const BYTE*>(f[0].pName), strings);
    EXPECT_EQ(std::u16string(f[0].pName), u"Mine");
    EXPECT_EQ(std::u16string(f[1].pName), u"Printer's");
    EXPECT_GE(reinterpret_cast<const BYTE*>(f[1].pName), strings);
    EXPECT_LT(reinterpret_cast<const BYTE*>(f[1].pName), buf.data() + expected);
    EXPECT_EQ(f[0].Flags, static_cast<DWORD>(FORM_USER));
    EXPECT_EQ(f[1].Flags, static_cast<DWORD>(FORM_PRINTER));
    EXPECT_EQ(f[0].Size.cx, 100000);
    EXPECT_EQ(f[0].Size.cy, 150000);
    // For forms added with just a size, the imageable area's right and bottom equal the form's
    // width and height.
    EXPECT_EQ(f[1].ImageableArea.right, 120000);
    EXPECT_EQ(f[1].ImageableArea.bottom, 180000);
    ClosePrinter(h);
}

TEST_F(SpoolTest, EnumFormsOfAPrinterWithoutFormsSucceedsEmpty) {
    HANDLE h = Open();
    DWORD needed = 5, returned = 5;
    // With no forms the size query succeeds, reporting 0 bytes and 0 entries, instead of failing
    // with ERROR_INSUFFICIENT_BUFFER.
    EXPECT_TRUE(EnumFormsW(h, 1, nullptr, 0, &needed, &returned));
    EXPECT_EQ(needed, 0u);
    EXPECT_EQ(returned, 0u);
    ClosePrinter(h);
}

TEST_F(SpoolTest, TwentyUserFormsComeBackInOrderAfterTheBuiltinOnes) {
    vmk::spool::NewPrinter def{"Full Printer", "Test Driver", "USB002"};
    ASSERT_TRUE(vmk::spool::AddPrinter(def));
    // A 31-character name at position 3 checks that long names come back whole and keep their
    // place in the order.
    const std::string longName(31, 'N');
    for (int i = 0; i < 20; ++i) {
        std::string name = i == 3 ? longName : "User " + std::to_string(i);
        ASSERT_TRUE(vmk::spool::AddForm("Full Printer", name, 100000 + 1000 * i, 200000 + 1000 * i));
    }
    // Opening with different case reaches the printer, and the forms for it come back in a fixed
    // order. Builtin forms come first, in a fixed order that puts A4 at index 8 with width 210000,
    // followed by the 20 user forms in the order they were added.
    HANDLE h = Open(u"FULL PRINTER"); // printer names are case-insensitive
    std::vector<BYTE> storage;
    auto forms = Forms(h, &storage);
    const size_t builtins = vmk::spool::BuiltinForms().size();
    ASSERT_EQ(forms.size(), builtins + 20);
    EXPECT_EQ(std::u16string(forms[8].pName), u"A4");
    EXPECT_EQ(forms[8].Size.cx, 210000);
    EXPECT_EQ(forms[8].Flags, static_cast<DWORD>(FORM_BUILTIN));
    for (int i = 0; i < 20; ++i) {
        const FORM_INFO_1W& f = forms[builtins + i];
        EXPECT_EQ(f.Flags, static_cast<DWORD>(FORM_USER));
        EXPECT_EQ(std::u16string(f.pName), i == 3 ? W(longName) : W("User " + std::to_string(i)));
        EXPECT_EQ(f.Size.cx, 100000 + 1000 * i);
        EXPECT_EQ(f.Size.cy, 200000 + 1000 * i);
    }
    ClosePrinter(h);
}

TEST_F(SpoolTest, EnumFormsFailures) {
    HANDLE h = Open();
    HANDLE closed = Open();
    ASSERT_TRUE(ClosePrinter(closed));
    DWORD needed = 0, returned = 0;
    struct Case {
        const char* what;
        HANDLE handle;
        DWORD level;
        LPDWORD pNeeded;
        DWORD error;
    } cases[] = {
        {"null handle", nullptr, 1, &needed, ERROR_INVALID_HANDLE},
        {"closed handle", closed, 1, &needed, ERROR_INVALID_HANDLE},
        {"made-up handle", reinterpret_cast<HANDLE>(0x1234), 1, &needed, ERROR_INVALID_HANDLE},
        {"level 2", h, 2, &needed, ERROR_INVALID_LEVEL},
        {"level 0", h, 0, &needed, ERROR_INVALID_LEVEL},
        {"no needed", h, 1, nullptr, ERROR_INVALID_PARAMETER},
    };
    // Every case passes a null buffer of size 0, so the handle, level and needed-pointer errors
    // must take precedence over the insufficient-buffer result.
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(EnumFormsW(c.handle, c.level, nullptr, 0, c.pNeeded, &returned)) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // Pins the numeric value of the level error the cases above rely on.
    EXPECT_EQ(ERROR_INVALID_LEVEL, 124);

    // An injected failure hits exactly the call it names, then calls work again.
    vmk::spool::FailCall(Call::EnumForms, ERROR_ACCESS_DENIED, 1);
    EXPECT_TRUE(EnumFormsW(h, 1, nullptr, 0, &needed, &returned)); // no forms: the size query succeeds
    EXPECT_FALSE(EnumFormsW(h, 1, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(EnumFormsW(h, 1, nullptr, 0, &needed, &returned));
    ClosePrinter(h);
}

TEST_F(SpoolTest, OpenPrinterNamesAndHandles) {
    struct Case {
        const char* what;
        std::u16string name;
        bool ok;
    } cases[] = {
        {"exact", u"Test Printer", true},
        {"other case", u"test PRINTER", true},
        {"unknown", u"No Such Printer", false},
        {"prefix", u"Test", false},
        {"trailing blank", u"Test Printer ", false},
        {"empty", u"", false},
        {"overlong", std::u16string(5000, u'x'), false},
    };
    for (auto& c : cases) {
        // h is preset to a non-null value so the failing cases show OpenPrinterW clears it to
        // nullptr.
        HANDLE h = reinterpret_cast<HANDLE>(1);
        SetLastError(0);
        EXPECT_EQ(OpenPrinterW(c.name.data(), &h, nullptr), c.ok ? TRUE : FALSE) << c.what;
        // Only an exact match ignoring case opens. A prefix, a trailing blank, an empty name and a
        // 5000-character name all fail with ERROR_INVALID_PRINTER_NAME.
        if (c.ok) {
            EXPECT_NE(h, nullptr) << c.what;
            EXPECT_TRUE(ClosePrinter(h)) << c.what;
        } else {
            EXPECT_EQ(h, nullptr) << c.what;
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME)) << c.what;
        }
    }
    HANDLE h = nullptr;
    EXPECT_FALSE(OpenPrinterW(nullptr, &h, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
    char ansi[] = "TEST PRINTER";
    // The ANSI entry point also matches the name without regard to case; this handle is the h
    // closed further down.
    ASSERT_TRUE(OpenPrinterA(ansi, &h, nullptr));

    // Handles are distinct, and a closed one stays invalid.
    HANDLE h2 = Open();
    EXPECT_NE(h, h2);
    EXPECT_TRUE(ClosePrinter(h));
    // A second close of the same handle fails with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(ClosePrinter(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(ClosePrinter(h2));

    // Without a count the very next OpenPrinter call fails, with h cleared. The Open that follows
    // succeeds, so the injected failure is used up by one call.
    vmk::spool::FailCall(Call::OpenPrinter, ERROR_ACCESS_DENIED);
    std::u16string name = u"Test Printer";
    EXPECT_FALSE(OpenPrinterW(name.data(), &h, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(h, nullptr);
    h = Open();
    ClosePrinter(h);
}

// A queue the user named in Chinese opens by the ANSI name EnumPrintersA lists
// it under (code page 936), as the setup program's port recorder opens it.
TEST_F(SpoolTest, APrinterNamedInChineseOpensByItsAnsiName) {
    ASSERT_TRUE(vmk::spool::AddPrinter({"\xE7\xBD\x91\xE7\xBB\x9C\xE6\x89\x93\xE5\x8D\xB0\xE6\x9C\xBA",
                                        "Test Driver", "USB001"})); // 网络打印机 in UTF-8
    DWORD needed = 0, count = 0;
    // First call learns the size of the level-2 listing; the second fills it, and the listed ANSI
    // names are collected for the membership check.
    EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
    std::vector<BYTE> buf(needed);
    ASSERT_TRUE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buf.data(), needed, &needed, &count));
    std::vector<std::string> names;
    for (DWORD i = 0; i < count; ++i)
        names.emplace_back(reinterpret_cast<PRINTER_INFO_2A*>(buf.data())[i].pPrinterName);
    const std::string ansi = "\xCD\xF8\xC2\xE7\xB4\xF2\xD3\xA1\xBB\xFA"; // 网络打印机 in code page 936
    ASSERT_NE(std::find(names.begin(), names.end(), ansi), names.end());
    struct Case {
        std::string name;
        bool ok;
    } const cases[] = {{ansi, true},
                       {ansi.substr(0, 8), false},                          // 网络打印
                       {"\xCD\xF8\xC2\xE7\xB4\xF2\xD3\xA1\xBB\xFB", false}, // a last character of its own
                       {std::string(2 * 300, '\xB4'), false}}; // a long name of double-byte characters
    for (const auto& c : cases) {
        std::string name = c.name;
        HANDLE h = nullptr;
        EXPECT_EQ(OpenPrinterA(name.data(), &h, nullptr), c.ok ? TRUE : FALSE) << c.name.size();
        if (h) {
            // Once the ANSI name opens, the same printer must also open under its wide name.
            HANDLE w = Open(u"\u7F51\u7EDC\u6253\u5370\u673A");
            EXPECT_NE(w, nullptr);
            ClosePrinter(w);
            ClosePrinter(h);
        } else {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
        }
    }
}

TEST_F(SpoolTest, DriverDirectoryPerEnvironment) {
    struct Case {
        const char16_t* env;
        const char16_t* dir; // null: the environment is unknown
    } cases[] = {
        {nullptr, u"C:\\Windows\\System32\\spool\\drivers\\x64"},
        {u"Windows x64", u"C:\\Windows\\System32\\spool\\drivers\\x64"},
        {u"windows X64", u"C:\\Windows\\System32\\spool\\drivers\\x64"},
        {u"Windows NT x86", u"C:\\Windows\\System32\\spool\\drivers\\W32X86"},
        {u"Windows IA64", nullptr},
        {u"Windows 4.0", nullptr},
        {u"", nullptr},
    };
    for (const auto& c : cases) {
        // A null entry passes a null environment pointer, which gets the x64 directory.
        // Environment names match without regard to case, and unknown ones fail with
        // ERROR_INVALID_ENVIRONMENT even on the size query.
        std::u16string env = c.env ? c.env : u"";
        LPWSTR pEnv = c.env ? env.data() : nullptr;
        DWORD needed = 0;
        SetLastError(0);
        BOOL sized = GetPrinterDriverDirectoryW(nullptr, pEnv, 1, nullptr, 0, &needed);
        EXPECT_FALSE(sized);
        if (!c.dir) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ENVIRONMENT));
            continue;
        }
        std::u16string want = c.dir;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        // The needed count is the path's UTF-16 length plus its terminator, in bytes; a buffer one
        // byte smaller is refused.
        EXPECT_EQ(needed, (want.size() + 1) * 2);
        std::vector<BYTE> buf(needed);
        EXPECT_FALSE(GetPrinterDriverDirectoryW(nullptr, pEnv, 1, buf.data(), needed - 1, &needed));
        ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, pEnv, 1, buf.data(), needed, &needed));
        std::u16string got(reinterpret_cast<const char16_t*>(buf.data()));
        EXPECT_EQ(got, want);
    }

    DWORD needed = 0;
    BYTE buf[200];
    // Level 2 is ERROR_INVALID_LEVEL and a null needed pointer is ERROR_INVALID_PARAMETER, even
    // with a buffer large enough.
    EXPECT_FALSE(GetPrinterDriverDirectoryW(nullptr, nullptr, 2, buf, sizeof buf, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
    EXPECT_FALSE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, buf, sizeof buf, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    char env[] = "Windows NT x86";
    ASSERT_TRUE(GetPrinterDriverDirectoryA(nullptr, env, 1, buf, sizeof buf, &needed));
    EXPECT_STREQ(reinterpret_cast<const char*>(buf), "C:\\Windows\\System32\\spool\\drivers\\W32X86");
    // For the ANSI call, needed counts single bytes: the path's length plus one for the
    // terminator.
    EXPECT_EQ(needed, std::strlen(reinterpret_cast<const char*>(buf)) + 1);
}

TEST_F(SpoolTest, JobWritingIsMachineState) {
    HANDLE h = Open();
    std::u16string doc = u"Report\tone\nline";
    DOC_INFO_1W di{doc.data(), nullptr, nullptr};
    // The returned job id is nonzero. A second StartDocPrinterW on the same handle returns 0 while
    // the first document is open.
    DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&di));
    ASSERT_NE(id, 0u);
    EXPECT_EQ(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&di)), 0u); // one document per handle
    ASSERT_TRUE(StartPagePrinter(h));
    const char bytes[] = "PAGE=1;";
    DWORD written = 0;
    ASSERT_TRUE(WritePrinter(h, const_cast<char*>(bytes), 7, &written));
    EXPECT_EQ(written, 7u);
    ASSERT_TRUE(EndPagePrinter(h));

    // Another reader of the machine (here: the admin API) sees the job.
    auto p = vmk::spool::FindPrinter("Test Printer");
    ASSERT_TRUE(p);
    ASSERT_EQ(p->jobs.size(), 1u);
    EXPECT_EQ(p->jobs[0].document, "Report\tone\nline");
    EXPECT_EQ(p->jobs[0].status, static_cast<uint32_t>(JOB_STATUS_SPOOLING));
    EXPECT_EQ(p->jobs[0].totalPages, 1u);
    // After one page and one 7-byte write, the job is spooling with 1 page and 7 bytes. The
    // document name with its tab and newline comes back unchanged.
    EXPECT_EQ(p->jobs[0].size, 7u);

    // The job's status and pages are settable, as the port's monitor does.
    JOB_INFO_1W set{};
    set.Status = JOB_STATUS_PRINTING;
    set.TotalPages = 4;
    set.Priority = 1;
    // Level 1 overwrites status and page count. The zero Position in set leaves the queue order
    // alone.
    ASSERT_TRUE(SetJobW(h, id, 1, reinterpret_cast<LPBYTE>(&set), 0));
    ASSERT_TRUE(EndDocPrinter(h));
    // After EndDocPrinter the handle has no document, so writes fail with ERROR_SPL_NO_STARTDOC.
    EXPECT_FALSE(WritePrinter(h, const_cast<char*>(bytes), 7, &written));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SPL_NO_STARTDOC));

    DWORD needed = 0, returned = 0;
    // Arguments are first job 0, up to 10 jobs, level 2. The size query fails because one job is
    // listed; the second call fills the buffer.
    EXPECT_FALSE(EnumJobsW(h, 0, 10, 2, nullptr, 0, &needed, &returned));
    std::vector<BYTE> buf(needed);
    ASSERT_TRUE(EnumJobsW(h, 0, 10, 2, buf.data(), needed, &needed, &returned));
    ASSERT_EQ(returned, 1u);
    JOB_INFO_2W j;
    std::memcpy(&j, buf.data(), sizeof j);
    EXPECT_EQ(j.JobId, id);
    EXPECT_EQ(j.Status, static_cast<DWORD>(JOB_STATUS_PRINTING));
    EXPECT_EQ(j.TotalPages, 4u);
    EXPECT_EQ(j.Size, 7u);
    EXPECT_EQ(std::u16string(j.pDocument), doc);
    EXPECT_EQ(std::u16string(j.pDriverName), u"Test Driver");
    auto data = vmk::spool::JobData(id);
    EXPECT_EQ(std::string(data.begin(), data.end()), "PAGE=1;");

    // Cancelling a job that is not being written removes it and its bytes.
    ASSERT_TRUE(SetJobW(h, id, 0, nullptr, JOB_CONTROL_CANCEL));
    EXPECT_TRUE(EnumJobsW(h, 0, 10, 2, nullptr, 0, &needed, &returned));
    EXPECT_EQ(returned, 0u);
    EXPECT_TRUE(vmk::spool::JobData(id).empty());
    EXPECT_FALSE(SetJobW(h, id, 0, nullptr, JOB_CONTROL_PAUSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    ClosePrinter(h);
}

TEST_F(SpoolTest, PrinterInformationAtLevelTwo) {
    vmk::spool::NewPrinter def{"Net Printer", "Net Driver", "127.0.0.1"};
    ASSERT_TRUE(vmk::spool::AddPrinter(def));
    DWORD needed = 0, returned = 0;
    // The size query with PRINTER_ENUM_LOCAL and the fill with PRINTER_ENUM_NAME and a null name
    // list the same two printers. The one added here comes second, with no jobs.
    EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    std::vector<BYTE> buf(needed);
    ASSERT_TRUE(EnumPrintersW(PRINTER_ENUM_NAME, nullptr, 2, buf.data(), needed, &needed, &returned));
    ASSERT_EQ(returned, 2u);
    PRINTER_INFO_2W p[2];
    std::memcpy(p, buf.data(), sizeof p);
    EXPECT_EQ(std::u16string(p[1].pPrinterName), u"Net Printer");
    EXPECT_EQ(std::u16string(p[1].pDriverName), u"Net Driver");
    EXPECT_EQ(std::u16string(p[1].pPortName), u"127.0.0.1");
    EXPECT_EQ(p[1].cJobs, 0u);
    // EnumPrintersW refuses level 1 with ERROR_INVALID_LEVEL.
    EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 1, buf.data(), needed, &needed, &returned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));

    // A status set through the admin API is visible through GetPrinterW at level 2. p[0] is reused
    // for the single struct.
    ASSERT_TRUE(vmk::spool::SetPrinterStatus("Net Printer", PRINTER_STATUS_PAPER_OUT));
    HANDLE h = Open(u"Net Printer");
    ASSERT_FALSE(GetPrinterW(h, 2, nullptr, 0, &needed));
    buf.assign(needed, 0);
    ASSERT_TRUE(GetPrinterW(h, 2, buf.data(), needed, &needed));
    std::memcpy(p, buf.data(), sizeof p[0]);
    EXPECT_EQ(p[0].Status, static_cast<DWORD>(PRINTER_STATUS_PAPER_OUT));
    ClosePrinter(h);
}

TEST_F(SpoolTest, AdminRejectsBadInput) {
    std::string why;
    struct Case {
        const char* what;
        vmk::spool::NewPrinter def;
    } printers[] = {
        {"duplicate", {"TEST printer", "D", "USB001"}},
        {"empty name", {"", "D", "USB001"}},
        {"backslash", {"A\\B", "D", "USB001"}},
        {"comma", {"A,B", "D", "USB001"}},
        {"no driver", {"A", "", "USB001"}},
        {"no port", {"A", "D", ""}},
        {"newline", {"A\nB", "D", "USB001"}},
    };
    // Printer names are unique without regard to case and may not be empty or contain a backslash,
    // comma or newline. Driver and port must be non-empty.
    for (const auto& c : printers) EXPECT_FALSE(vmk::spool::AddPrinter(c.def, &why)) << c.what;
    // Forms need a name and a nonzero width and an existing printer. Form names are unique without
    // regard to case, so "FORM" is refused after "Form".
    EXPECT_FALSE(vmk::spool::AddForm("Test Printer", "", 1, 1));
    EXPECT_FALSE(vmk::spool::AddForm("Test Printer", "Zero", 0, 1));
    EXPECT_FALSE(vmk::spool::AddForm("Nobody", "Form", 1, 1));
    ASSERT_TRUE(vmk::spool::AddForm("Test Printer", "Form", 1, 1));
    EXPECT_FALSE(vmk::spool::AddForm("Test Printer", "FORM", 1, 1));
    ASSERT_TRUE(vmk::spool::ClearForms("Test Printer"));
    EXPECT_TRUE(vmk::spool::FindPrinter("Test Printer")->forms.empty());
    // Removal also matches without regard to case. Removing the only printer empties the list, and
    // a second removal fails.
    ASSERT_TRUE(vmk::spool::RemovePrinter("test printer"));
    EXPECT_TRUE(vmk::spool::ListPrinters().empty());
    EXPECT_FALSE(vmk::spool::RemovePrinter("test printer"));
}

TEST_F(SpoolTest, TwoProcessesChangingTheStateLoseNothing) {
    constexpr int kEach = 10;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    const char* who = child == 0 ? "child" : "parent";
    bool ok = true;
    // AddForm is evaluated before ok, so one failure does not skip the remaining adds. Both
    // processes add 10 differently named forms to the same state.
    for (int i = 0; i < kEach; ++i)
        ok =
            vmk::spool::AddForm("Test Printer", std::string(who) + " " + std::to_string(i), 1000, 1000) && ok;
    // _exit ends the child at once, without running the test framework's teardown or exit handlers
    // in the forked copy.
    if (child == 0) _exit(ok ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // 20 forms means neither process's additions overwrote the other's.
    EXPECT_EQ(vmk::spool::FindPrinter("Test Printer")->forms.size(), 2u * kEach);
}

TEST(SpoolStateFile, RoundTripsAwkwardTextAndSkipsDamage) {
    using namespace vmk::spool;
    store::State s;
    s.nextJobId = 7;
    Printer p;
    p.name = "P\\1";
    p.driver = "D\ttab";
    p.port = "10.0.0.1";
    p.attributes = 0x44;
    p.forms.push_back(Form{"F=1\r\n[x]", FORM_PRINTER, 1, 2, RECTL{3, 4, 5, 6}});
    Job j;
    j.id = 3;
    j.document = "a\\tb\nc";
    j.status = JOB_STATUS_PRINTING;
    j.totalPages = 12;
    j.submitted = SYSTEMTIME{2026, 3, 6, 14, 9, 26, 53, 120};
    j.client = "4242:98765";
    j.logRecord = {{"strDocmentName", "a\tb=c\nd"}, {"PageNum", "3"}, {"Copies", ""}};
    p.jobs.push_back(j);
    s.printers.push_back(p);

    // The five lines show that the backslash, tab, CR/LF, brackets and newlines in these fields
    // are all escaped within single lines.
    std::string text = store::Serialize(s);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5); // header, spooler, printer, form, job
    // None of the three appended lines adds anything: an unrecognized line, a form for a printer
    // that does not exist, and a job whose id is not a number. The original printer, form and job
    // come back intact.
    store::State back =
        store::Parse(text + "garbage line\nform\tprinter=Nobody\tname=X\njob\tprinter=P\\\\1\tid=x\n");
    ASSERT_EQ(back.printers.size(), 1u);
    const Printer& q = back.printers[0];
    EXPECT_EQ(q.name, p.name);
    EXPECT_EQ(q.driver, p.driver);
    EXPECT_EQ(q.attributes, 0x44u);
    ASSERT_EQ(q.forms.size(), 1u);
    EXPECT_EQ(q.forms[0].name, p.forms[0].name);
    EXPECT_EQ(q.forms[0].imageable.bottom, 6);
    ASSERT_EQ(q.jobs.size(), 1u);
    EXPECT_EQ(q.jobs[0].document, j.document);
    EXPECT_EQ(q.jobs[0].totalPages, 12u);
    EXPECT_EQ(q.jobs[0].submitted.wMilliseconds, 120);
    EXPECT_EQ(q.jobs[0].client, j.client);
    EXPECT_EQ(q.jobs[0].logRecord, j.logRecord);
    EXPECT_EQ(back.nextJobId, 7u);

    // A damaged counter never hands out an id that is in use.
    store::State damaged = store::Parse("spooler\tnext-job=zz\n" + text.substr(text.find("printer\t")));
    EXPECT_EQ(damaged.nextJobId, 4u);
}

// SetJob's Position moves the job to that place of the queue (1 the first);
// 0 or a place past the queue leaves the order alone.
TEST_F(SpoolTest, SetJobPositionMovesTheJobInTheQueue) {
    std::vector<uint32_t> ids;
    for (const char* doc : {"first", "second", "third"}) {
        vmk::spool::Job job;
        job.document = doc;
        auto added = vmk::spool::AddJob("Test Printer", job);
        ASSERT_TRUE(added);
        ids.push_back(added->id);
    }
    HANDLE h = Open();
    // Re-reads the printer on each call, so each check sees the queue as SetJobW left it.
    const auto order = [] {
        std::vector<std::string> docs;
        const auto printer = vmk::spool::FindPrinter("Test Printer");
        for (const auto& j : printer->jobs) docs.push_back(j.document);
        return docs;
    };
    // Traced from first, second, third: third to 1 gives third, first, second; back to 3 restores
    // the order; position 0 and position 4 on a 3-job queue change nothing; first to 2 gives
    // second, first, third.
    const struct {
        uint32_t job; // index into ids
        DWORD position;
        std::vector<std::string> after;
    } steps[] = {
        {2, 1, {"third", "first", "second"}}, {2, 3, {"first", "second", "third"}},
        {0, 0, {"first", "second", "third"}}, {0, 4, {"first", "second", "third"}},
        {0, 2, {"second", "first", "third"}},
    };
    for (const auto& s : steps) {
        JOB_INFO_1W set{};
        set.Position = s.position;
        // JOB_INFO_1W's Priority is given as 1 here, as in the other level-1 SetJobW calls.
        set.Priority = 1;
        ASSERT_TRUE(SetJobW(h, ids[s.job], 1, reinterpret_cast<LPBYTE>(&set), 0));
        EXPECT_EQ(order(), s.after) << "job " << s.job << " to " << s.position;
    }
    ClosePrinter(h);
}

// A document refused at its start has no job id; writes of every size land
// whole, the one-byte write too.
TEST_F(SpoolTest, StartDocFailuresAndWritesOfEachSize) {
    HANDLE h = Open();
    std::u16string doc = u"Sizes";
    DOC_INFO_1W di{doc.data(), nullptr, nullptr};
    const struct {
        const char* name;
        HANDLE handle;
        DWORD level;
        LPBYTE info;
        DWORD error;
    } refused[] = {
        {"no handle", nullptr, 1, reinterpret_cast<LPBYTE>(&di), ERROR_INVALID_HANDLE},
        {"level 2", h, 2, reinterpret_cast<LPBYTE>(&di), ERROR_INVALID_LEVEL},
        {"no document", h, 1, nullptr, ERROR_INVALID_PARAMETER},
    };
    // A missing handle, level 2 and a null info pointer are each refused with job id 0 and their
    // own error.
    for (const auto& r : refused) {
        SetLastError(0);
        EXPECT_EQ(StartDocPrinterW(r.handle, r.level, r.info), 0u) << r.name;
        EXPECT_EQ(GetLastError(), r.error) << r.name;
    }
    const DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&di));
    ASSERT_NE(id, 0u);
    char bytes[] = "abc";
    // Writes of 0 bytes, then "a", then "bc" from bytes + 1 each report exactly their length
    // written. Together they leave "abc" as the job data.
    for (DWORD n : {0u, 1u, 2u}) {
        DWORD written = 99;
        ASSERT_TRUE(WritePrinter(h, bytes + (n == 2 ? 1 : 0), n, &written)) << n;
        EXPECT_EQ(written, n);
    }
    ASSERT_TRUE(EndDocPrinter(h));
    auto data = vmk::spool::JobData(id);
    EXPECT_EQ(std::string(data.begin(), data.end()), "abc");
    ClosePrinter(h);
}

TEST_F(SpoolTest, EndingOrAbortingADocumentClosesItsFile) {
    std::u16string doc = u"Closed";
    DOC_INFO_1W di{doc.data(), nullptr, nullptr};
    for (const bool abort : {false, true}) {
        HANDLE h = Open();
        const DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&di));
        ASSERT_NE(id, 0u) << abort;
        // canonical needs the job file to exist already, so StartDocPrinterW creates it. The
        // resolved path is what the /proc links point to.
        const auto file = std::filesystem::canonical(vmk::spool::store::JobFile(id));
        // While the document is open the process holds exactly one descriptor on the job file.
        // EndDocPrinter and AbortPrinter each leave none.
        EXPECT_EQ(OpenDescriptorsOn(file), 1) << abort;
        char bytes[] = "x";
        DWORD written = 0;
        ASSERT_TRUE(WritePrinter(h, bytes, 1, &written)) << abort;
        ASSERT_TRUE(abort ? AbortPrinter(h) : EndDocPrinter(h)) << abort;
        EXPECT_EQ(OpenDescriptorsOn(file), 0) << abort;
        ClosePrinter(h);
    }
}

TEST_F(SpoolTest, SetJobRefusesAnUnknownCommand) {
    vmk::spool::Job job;
    job.document = "doc";
    auto added = vmk::spool::AddJob("Test Printer", job);
    ASSERT_TRUE(added);
    HANDLE h = Open();
    SetLastError(0);
    // The command one past JOB_CONTROL_LAST_PAGE_EJECTED is rejected with ERROR_INVALID_PARAMETER.
    // JOB_CONTROL_LAST_PAGE_EJECTED itself marks the job JOB_STATUS_PRINTED.
    EXPECT_FALSE(SetJobW(h, added->id, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED + 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(SetJobW(h, added->id, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED));
    EXPECT_EQ(vmk::spool::FindPrinter("Test Printer")->jobs.at(0).status,
              static_cast<uint32_t>(JOB_STATUS_PRINTED));
    ClosePrinter(h);
}

TEST_F(SpoolTest, SetJobTakesLevelTwoInformation) {
    vmk::spool::Job job;
    job.document = "doc";
    auto added = vmk::spool::AddJob("Test Printer", job);
    ASSERT_TRUE(added);
    HANDLE h = Open();
    JOB_INFO_2W set{};
    set.Status = JOB_STATUS_PRINTING;
    set.Priority = 7;
    set.TotalPages = 5;
    set.PagesPrinted = 2;
    // At level 2, SetJobW sets status, priority, total pages and pages printed, all of which are
    // read back from the stored job.
    ASSERT_TRUE(SetJobW(h, added->id, 2, reinterpret_cast<LPBYTE>(&set), 0));
    const auto j = vmk::spool::FindPrinter("Test Printer")->jobs.at(0);
    EXPECT_EQ(j.status, static_cast<uint32_t>(JOB_STATUS_PRINTING));
    EXPECT_EQ(j.priority, 7u);
    EXPECT_EQ(j.totalPages, 5u);
    EXPECT_EQ(j.pagesPrinted, 2u);
    ClosePrinter(h);
}

} // namespace
