// Tests of the JBIG plane encoder (planes decoded back with JBIG-KIT), the
// JBIG file with its read-back, and the private temporary files.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "jbig_encoder.h"
#include "job_stream.h"
#include "job_test_support.h"
#include "machine/machine.h"
#include "machine/testing.h"
#include "security/aclapi.h"
#include "temp_files.h"
#include "win32/windows.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::vector<BYTE> Pattern(LONG w, LONG h, unsigned seed) {
    std::vector<BYTE> plane(JbigPlaneRowBytes(w) * static_cast<size_t>(h));
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<BYTE>((i * 131 + seed) ^ (i >> 3));
    return plane;
}

std::string ToString(const std::vector<BYTE>& v) {
    return std::string(v.begin(), v.end());
}

std::string FileText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every entry under the machine's Temp folder.
std::vector<std::string> TempEntries(const fs::path& temp) {
    std::vector<std::string> out;
    // recursive_directory_iterator throws if temp itself is missing, so an empty result means the
    // folder still exists but holds nothing; each path is given relative to temp.
    for (const auto& e : fs::recursive_directory_iterator(temp))
        out.push_back(e.path().lexically_relative(temp).string());
    return out;
}

TEST(JbigEncoder, BlankPlaneIsTheLibrarysWhitePlane) {
    // The all-zero plane at the blank-plane size must encode byte for byte to the stored
    // BlankPlaneJbig, so any change to the encoder's parameters makes this fail.
    const std::vector<BYTE> white(JbigPlaneRowBytes(kBlankPlaneWidth) * kBlankPlaneHeight, 0);
    std::vector<BYTE> stream;
    ASSERT_TRUE(EncodeJbigPlane(white.data(), kBlankPlaneWidth, kBlankPlaneHeight, &stream));
    EXPECT_EQ(stream, std::vector<BYTE>(BlankPlaneJbig, BlankPlaneJbig + kBlankPlaneJbigBytes));
    // DL 0, D 0, P 1, XD 4832, YD 6874, L0 128, MX 8, MY 0, order 0x03, options 0x1C.
    const std::vector<BYTE> header = {0,    0,    1, 0, 0, 0,    0x12, 0xE0, 0, 0,
                                      0x1A, 0xDA, 0, 0, 0, 0x80, 8,    0,    3, 0x1C};
    // Only the 20 header bytes are checked field by field, and multi-byte fields are big-endian:
    // bytes 4..7 are 0,0,0x12,0xE0, giving XD 0x12E0 = 4832, and bytes 8..11 give YD 0x1ADA =
    // 6874.
    EXPECT_EQ(std::vector<BYTE>(BlankPlaneJbig, BlankPlaneJbig + 20), header);
}

TEST(JbigEncoder, PlanesDecodeBackAtTheirWidthRoundedUpTo32) {
    struct Case {
        LONG w, h;
        unsigned long xd;
    };
    // xd is the width the decoder reports, which is w rounded up to a multiple of 32: 33 becomes
    // 64 and 4961 becomes 4992. Comparing the bits with the plane therefore needs
    // JbigPlaneRowBytes(w) to equal xd / 8, for example 8 bytes for w = 33.
    const std::vector<Case> cases = {{1, 1, 32},  {31, 3, 32},      {32, 2, 32},
                                     {33, 7, 64}, {4961, 10, 4992}, {64, 200, 64}};
    for (const auto& c : cases) {
        // The padding bits are pixels too: they are encoded as they are.
        const auto plane = Pattern(c.w, c.h, static_cast<unsigned>(c.w));
        std::vector<BYTE> stream;
        ASSERT_TRUE(EncodeJbigPlane(plane.data(), c.w, c.h, &stream)) << c.w;
        // The stream goes through an independent decoder, so the encoder must produce a valid
        // stream and not just a stable one.
        const auto d = jobtest::DecodeJbig(ToString(stream));
        ASSERT_TRUE(d.ok) << c.w;
        EXPECT_EQ(d.width, c.xd);
        EXPECT_EQ(d.height, static_cast<unsigned long>(c.h));
        // Equal bits show that the pad bits past w come back unchanged, not cleared.
        EXPECT_EQ(d.bits, plane) << c.w;
    }
}

TEST(JbigEncoder, RejectsPlanesItCannotEncode) {
    const std::vector<BYTE> plane(64, 0);
    // The output starts with junk so the test can show that a failed call clears it.
    std::vector<BYTE> stream = {1, 2, 3};
    EXPECT_FALSE(EncodeJbigPlane(nullptr, 32, 1, &stream));
    EXPECT_TRUE(stream.empty());
    // A zero or negative side, or a side one past kJbigMaxPlaneSide, is refused. Only the
    // null-plane call shows the clearing, because stream is already empty after it.
    for (const auto& [w, h] :
         std::vector<std::pair<LONG, LONG>>{{0, 1}, {32, 0}, {-32, 1}, {32, -1}, {kJbigMaxPlaneSide + 1, 1}})
        EXPECT_FALSE(EncodeJbigPlane(plane.data(), w, h, &stream)) << w << "x" << h;
}

class JbigFile : public vmk::testing::MachineTest {
protected:
    // Temp() is the host path of the machine's C:\Windows\Temp, so files the code writes by their
    // Windows names can be inspected directly.
    fs::path Temp() const { return MachinePath("C:\\Windows\\Temp"); }
};

TEST_F(JbigFile, WritesTheSameBytesAsInMemoryAndReadsThemBackOnce) {
    const auto plane = Pattern(100, 30, 9);
    std::vector<BYTE> memory;
    ASSERT_TRUE(EncodeJbigPlane(plane.data(), 100, 30, &memory));
    // The file on disk must hold exactly the in-memory encoding of the same plane.
    ASSERT_TRUE(Write_JBIG_File("C:\\Windows\\Temp\\RedelseFile001.jbg", plane.data(), 100, 30));
    EXPECT_EQ(FileText(Temp() / "RedelseFile001.jbg"), ToString(memory));

    std::vector<BYTE> back;
    const uint64_t t0 = vmk::machine::NowMs();
    // An unchanged clock shows the first try succeeded without waiting.
    EXPECT_TRUE(ReadBackJbigFile("C:\\Windows\\Temp\\RedelseFile001.jbg", &back));
    EXPECT_EQ(back, memory);
    EXPECT_EQ(vmk::machine::NowMs(), t0); // no retry pause
    // Reading back also removes the file, so nothing is left in Temp.
    EXPECT_TRUE(TempEntries(Temp()).empty());
}

TEST_F(JbigFile, ReplacesAnOldFileAndNeverWritesThroughALink) {
    // root_ lies outside Temp, so this file stands for data the encoder must never touch.
    const fs::path outside = root_ / "outside.txt";
    { std::ofstream(outside) << "keep"; }
    // A symlink planted under the target name points outside.
    fs::create_symlink(outside, Temp() / "RedFile001.jbg");
    const auto plane = Pattern(32, 4, 1);
    ASSERT_TRUE(Write_JBIG_File("C:\\Windows\\Temp\\RedFile001.jbg", plane.data(), 32, 4));
    EXPECT_EQ(FileText(outside), "keep");
    // The link was replaced by a regular file holding a valid stream instead of being followed.
    EXPECT_FALSE(fs::is_symlink(Temp() / "RedFile001.jbg"));
    EXPECT_TRUE(jobtest::DecodeJbig(FileText(Temp() / "RedFile001.jbg")).ok);
}

TEST_F(JbigFile, AMissingFolderGivesFalseTheTraceAndNoFile) {
    // DebugCapture collects the debug trace while it is in scope.
    vmk::testing::DebugCapture capture;
    const auto plane = Pattern(32, 4, 1);
    EXPECT_FALSE(Write_JBIG_File("C:\\Windows\\Temp\\nowhere\\x.jbg", plane.data(), 32, 4));
    // The trace names the missing path.
    EXPECT_NE(capture.Text().find("not found (C:\\Windows\\Temp\\nowhere\\x.jbg)"), std::string::npos);
    // A failed open leaves neither a partial file nor a folder behind.
    EXPECT_TRUE(TempEntries(Temp()).empty());
}

TEST_F(JbigFile, AWriteErrorRemovesTheCutFile) {
    // A file size limit makes the writes fail part way, as a full disk would.
    const auto plane = Pattern(2048, 512, 5);
    vmk::testing::DebugCapture capture;
    BOOL ok = TRUE;
    {
        // FullDisk caps file size only while it is in scope, so the checks below run without the
        // limit.
        const vmk::testing::FullDisk full(1000);
        ok = Write_JBIG_File("C:\\Windows\\Temp\\RedelseFile001.jbg", plane.data(), 2048, 512);
    }
    EXPECT_FALSE(ok);
    // The partly written file is deleted, not left cut short.
    EXPECT_FALSE(fs::exists(Temp() / "RedelseFile001.jbg"));
    EXPECT_NE(capture.Text().find("write error"), std::string::npos);
}

TEST_F(JbigFile, ReadBackGivesUpAfterThreeTries) {
    // The Pattern temporary lives to the end of the full expression, so its data() stays valid for
    // the call.
    ASSERT_TRUE(Write_JBIG_File("C:\\Windows\\Temp\\RedFile001.jbg", Pattern(32, 2, 3).data(), 32, 2));
    // Held open without sharing, the file cannot be read.
    HANDLE h = CreateFileA("C:\\Windows\\Temp\\RedFile001.jbg", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    vmk::testing::DebugCapture capture;
    // back starts non-empty to show that failure clears it.
    std::vector<BYTE> back = {1};
    const uint64_t t0 = vmk::machine::NowMs();
    EXPECT_FALSE(ReadBackJbigFile("C:\\Windows\\Temp\\RedFile001.jbg", &back));
    // There is a pause between each pair of tries and none after the last one: kJbigReadTries
    // tries make kJbigReadTries - 1 pauses of kJbigReadRetryMs.
    EXPECT_EQ(vmk::machine::NowMs() - t0, (kJbigReadTries - 1) * uint64_t{kJbigReadRetryMs});
    EXPECT_TRUE(back.empty());
    // The error trace carries the function's name in parentheses.
    EXPECT_NE(capture.Text().find("ERROR OEMUNI:  (ReadBackJbigFile)"), std::string::npos);
    CloseHandle(h);

    // A file that was never written is given up at once.
    const uint64_t t1 = vmk::machine::NowMs();
    EXPECT_FALSE(ReadBackJbigFile("C:\\Windows\\Temp\\never.jbg", &back));
    // A missing file is not retried, since the clock has not moved.
    EXPECT_EQ(vmk::machine::NowMs(), t1);
}

class TempFiles : public vmk::testing::MachineTest {
protected:
    fs::path Temp() const { return MachinePath("C:\\Windows\\Temp"); }
    // Path gives the owner's temp path for a kind and fails the test if the lookup fails. Only the
    // address of owner matters, so &a and &b act as two devices.
    std::string Path(const void* owner, TEMPFILEKIND kind) {
        char sz[MAX_PATH] = {};
        EXPECT_TRUE(GetDeviceTempPath(owner, kind, sz, MAX_PATH));
        return sz;
    }
    static bool Write(HANDLE h, const std::string& s) {
        DWORD cb = 0;
        // Write succeeds only when the whole string was written.
        return WriteFile(h, s.data(), static_cast<DWORD>(s.size()), &cb, nullptr) && cb == s.size();
    }
    int a = 0, b = 0; // two devices
};

TEST_F(TempFiles, NamesArePerDeviceInAPrivateFolderOfTheProcess) {
    const std::string pid = std::to_string(GetCurrentProcessId());
    // The private folder is named after this process's id, and each file name also carries the id.
    const std::string folder = "C:\\Windows\\Temp\\VMK731L-" + pid + "\\";
    const std::string pa = Path(&a, TEMPFILE_BLACK_BMP);
    const std::string pb = Path(&b, TEMPFILE_BLACK_BMP);
    // rfind(x, 0) == 0 is a prefix test.
    EXPECT_EQ(pa.rfind(folder + "TempRedelseFile-" + pid + "-", 0), 0u) << pa;
    // Two devices get different file names for the same kind.
    EXPECT_NE(pa, pb);
    EXPECT_EQ(Path(&a, TEMPFILE_BLACK_BMP), pa); // stable for the device
    struct Case {
        TEMPFILEKIND kind;
        const char* prefix;
        const char* ext;
    };
    // Each kind has its own prefix and extension. The two black JBIG kinds share a prefix, and
    // only the prefix is checked for them.
    for (const auto& c : std::vector<Case>{{TEMPFILE_COLOR_BMP, "TempRedFile-", ".bmp"},
                                           {TEMPFILE_MONO_BLACK_JBG, "RedelseFile001-", ".jbg"},
                                           {TEMPFILE_COLOR_BLACK_JBG, "RedelseFile001-", ".jbg"},
                                           {TEMPFILE_COLOR_JBG, "RedFile001-", ".jbg"},
                                           {TEMPFILE_PAGE_JBG, "Page-", ".jbg"}}) {
        const std::string p = Path(&a, c.kind);
        EXPECT_EQ(p.rfind(folder + c.prefix + pid + "-", 0), 0u) << p;
        EXPECT_EQ(p.substr(p.size() - 4), c.ext);
    }
    struct stat st {};
    // lstat is used so that a symlink in the folder's place would fail S_ISDIR.
    ASSERT_EQ(lstat((Temp() / ("VMK731L-" + pid)).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Only the owner may read, write or enter the folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    char sz[8];
    // An 8-byte buffer cannot hold the path, so the call fails.
    EXPECT_FALSE(GetDeviceTempPath(&a, TEMPFILE_BLACK_BMP, sz, sizeof sz)); // too small
    // A null owner is refused.
    EXPECT_FALSE(GetDeviceTempPath(nullptr, TEMPFILE_BLACK_BMP, sz, sizeof sz));
}

TEST_F(TempFiles, TwoDevicesInterleavedKeepTheirOwnBytesAndLeaveTempClean) {
    // Both devices' files are open at once, and their writes alternate band by band.
    HANDLE ha = CreateDeviceTempFile(&a, TEMPFILE_BLACK_BMP);
    HANDLE hb = CreateDeviceTempFile(&b, TEMPFILE_BLACK_BMP);
    ASSERT_NE(ha, INVALID_HANDLE_VALUE);
    ASSERT_NE(hb, INVALID_HANDLE_VALUE);
    for (int band = 0; band < 3; ++band) {
        ASSERT_TRUE(Write(ha, "A" + std::to_string(band)));
        ASSERT_TRUE(Write(hb, "B" + std::to_string(band)));
    }
    CloseHandle(ha);
    CloseHandle(hb);
    // Each file holds only its own device's bytes, in write order.
    EXPECT_EQ(FileText(vmk::machine::MapWindowsPath(Path(&a, TEMPFILE_BLACK_BMP))), "A0A1A2");
    EXPECT_EQ(FileText(vmk::machine::MapWindowsPath(Path(&b, TEMPFILE_BLACK_BMP))), "B0B1B2");

    // The second device's files keep the folder while they exist.
    DeleteDeviceTempFiles(&a);
    // DeleteDeviceTempFiles removes only the named device's files.
    EXPECT_FALSE(fs::exists(vmk::machine::MapWindowsPath(Path(&a, TEMPFILE_BLACK_BMP))));
    EXPECT_TRUE(fs::exists(vmk::machine::MapWindowsPath(Path(&b, TEMPFILE_BLACK_BMP))));
    // Releasing the last device with files also removes the shared folder, so Temp is empty.
    ReleaseDeviceTempFiles(&b);
    EXPECT_TRUE(TempEntries(Temp()).empty());
}

// The scratch buffers: one per device and kind, kept while a page fits, and
// none for a kind outside the list.
TEST_F(TempFiles, PageBuffersArePerDeviceAndKind) {
    // A 64-byte page buffer is taken for device a.
    BYTE* pa = GetDevicePageBuffer(&a, PAGEBUF_PAGE_PLANE, 64);
    ASSERT_NE(pa, nullptr);
    pa[63] = 7;
    // A smaller request returns the same buffer with its contents kept.
    EXPECT_EQ(GetDevicePageBuffer(&a, PAGEBUF_PAGE_PLANE, 32), pa); // a smaller page keeps it
    EXPECT_EQ(pa[63], 7);
    // Another device, or another kind on the same device, gets its own buffer.
    EXPECT_NE(GetDevicePageBuffer(&b, PAGEBUF_PAGE_PLANE, 64), pa);
    EXPECT_NE(GetDevicePageBuffer(&a, PAGEBUF_COLOR_PLANE, 64), pa);
    // Kinds outside 0..PAGEBUF_KIND_COUNT-1 yield null, including a negative value.
    for (PAGEBUFFERKIND bad : {PAGEBUF_KIND_COUNT, static_cast<PAGEBUFFERKIND>(-1)})
        EXPECT_EQ(GetDevicePageBuffer(&a, bad, 16), nullptr) << bad;
    EXPECT_EQ(GetDevicePageBuffer(nullptr, PAGEBUF_PAGE_PLANE, 16), nullptr);
    ReleaseDeviceTempFiles(&a);
    ReleaseDeviceTempFiles(&b);
}

TEST_F(TempFiles, ALeftoverOfTheDeviceIsReplacedAndOpenFindsOnlyExistingFiles) {
    // Opening before anything has been created fails, so open never makes a file.
    EXPECT_EQ(OpenDeviceTempFile(&a, TEMPFILE_COLOR_BMP, GENERIC_READ), INVALID_HANDLE_VALUE);
    HANDLE h = CreateDeviceTempFile(&a, TEMPFILE_COLOR_BMP);
    ASSERT_TRUE(Write(h, "old page"));
    CloseHandle(h);
    // Creating again over the leftover truncates it: the 16-byte read returns exactly the 3 bytes
    // "new", not "newpage" from writing over the 8-byte "old page".
    h = CreateDeviceTempFile(&a, TEMPFILE_COLOR_BMP);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(Write(h, "new"));
    CloseHandle(h);
    h = OpenDeviceTempFile(&a, TEMPFILE_COLOR_BMP, GENERIC_READ);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char buf[16] = {};
    DWORD cb = 0;
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &cb, nullptr));
    EXPECT_EQ(std::string(buf, cb), "new");
    CloseHandle(h);
    EXPECT_TRUE(DeleteDeviceTempFile(&a, TEMPFILE_COLOR_BMP));
    EXPECT_TRUE(DeleteDeviceTempFile(&a, TEMPFILE_COLOR_BMP)); // already gone is fine
    // Deleting the device's files also takes the folder, since this device was the only user.
    DeleteDeviceTempFiles(&a);
    EXPECT_TRUE(TempEntries(Temp()).empty());
}

TEST_F(TempFiles, AFolderPlantedByOthersIsNeverTakenOver) {
    const std::string pid = std::to_string(GetCurrentProcessId());
    // elsewhere lies outside Temp, where nothing may be written.
    const fs::path elsewhere = root_ / "elsewhere";
    fs::create_directory(elsewhere);
    // A link in the folder's place, and an open folder in the next one's.
    fs::create_directory_symlink(elsewhere, Temp() / ("VMK731L-" + pid));
    fs::create_directory(Temp() / ("VMK731L-" + pid + "-1"));
    // The -1 folder is open to all, so it is not private.
    fs::permissions(Temp() / ("VMK731L-" + pid + "-1"), fs::perms::all);
    HANDLE h = CreateDeviceTempFile(&a, TEMPFILE_BLACK_BMP);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    const std::string p = Path(&a, TEMPFILE_BLACK_BMP);
    // The code skips both the link and the open folder and settles on the -2 name.
    EXPECT_NE(p.find("\\VMK731L-" + pid + "-2\\"), std::string::npos) << p;
    // Nothing was written through the link.
    EXPECT_TRUE(fs::is_empty(elsewhere));
    ReleaseDeviceTempFiles(&a);
}

// Folders that processes left behind when they died go when a process makes
// its folder; only folders of exactly our names, ours and private, whose
// process no longer runs.
TEST_F(TempFiles, DeadProcessesFoldersGoAndNothingElse) {
    // A process of this machine that keeps running.
    std::vector<std::string> env;
    // The environment is copied without any VMK731L_MACHINE entry (its 16-character prefix), and
    // the entry is then set to root_ so the sleeper is a process of this test machine.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "VMK731L_MACHINE=", 16) != 0) env.emplace_back(*e);
    env.push_back("VMK731L_MACHINE=" + root_.string());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char prog[] = "/bin/sleep", arg[] = "60";
    char* argv[] = {prog, arg, nullptr};
    pid_t live = 0;
    // The sleeper keeps running for the whole test, so its pid names a live process.
    ASSERT_EQ(posix_spawn(&live, prog, nullptr, nullptr, argv, envp.data()), 0);
    // Reap kills and reaps the sleeper on every exit path, including a failed ASSERT returning
    // early.
    struct Reap {
        pid_t pid;
        ~Reap() {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reapLive{live};

    // A process that made its folder and a page file, and died.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        HANDLE h = CreateDeviceTempFile(&a, TEMPFILE_BLACK_BMP);
        // _exit skips destructors and exit handlers, so the folder and file stay as a dead process
        // would leave them.
        _exit(h != INVALID_HANDLE_VALUE && Write(h, "left") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string dead = std::to_string(child);
    ASSERT_TRUE(fs::exists(Temp() / ("VMK731L-" + dead)));

    // A process the process list does not show (forked here) that runs on
    // with its folder and page file: its mark keeps them.
    int ready[2], hold[2];
    // ready carries the child's result to the parent. hold keeps the child alive until the parent
    // closes its write end.
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(hold), 0);
    const pid_t unseen = fork();
    ASSERT_GE(unseen, 0);
    if (unseen == 0) {
        close(hold[1]); // the parent's close ends the wait
        HANDLE h = CreateDeviceTempFile(&a, TEMPFILE_BLACK_BMP);
        const bool ok = h != INVALID_HANDLE_VALUE && Write(h, "kept");
        CloseHandle(h);
        (void)!write(ready[1], ok ? "1" : "0", 1);
        char c;
        (void)!read(hold[0], &c, 1);
        _exit(0);
    }
    // Release closes hold[1] and reaps the child at scope exit, so the unseen child stays alive
    // through every check below.
    struct Release {
        int fd;
        pid_t pid;
        ~Release() {
            close(fd);
            ::waitpid(pid, nullptr, 0);
        }
    } releaseUnseen{hold[1], unseen};
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, '1');
    // The parent closes the pipe ends it no longer uses.
    close(ready[0]);
    close(ready[1]);
    close(hold[0]);

    // Folders as the plug-in makes them, or open to all; a page file in each.
    const auto makeFolder = jobtest::MakeTempStyleFolder;
    const std::string temp = "C:\\Windows\\Temp\\VMK731L-";
    struct Case {
        std::string name;
        // bGoes says whether the new process should remove the folder. Suffixes 1, 9 and 15 go,
        // while 16, a leading zero, a lowercase prefix or any extra text keep the folder.
        bool bGoes;
    } cases[] = {
        {"VMK731L-" + dead + "-1", true}, // later attempts' names
        {"VMK731L-" + dead + "-9", true},
        {"VMK731L-" + dead + "-15", true},
        {"VMK731L-" + std::to_string(live), false},
        {"VMK731L-" + dead + "-16", false}, // names the plug-in never makes
        {"VMK731L-0" + dead, false},
        {"VMK731L-" + dead + "x", false},
        {"VMK731L-" + dead + "-01", false},
        {"VMK731L-" + dead + "-", false},
        {"vmk731l-" + dead + "-5", false},
        {"VMK731L-" + dead + ".old", false},
    };
    for (const Case& c : cases) makeFolder("C:\\Windows\\Temp\\" + c.name, true);
    // A folder others may enter, and one another user owns (where this test
    // may give it away; else it is ours and goes).
    makeFolder(temp + dead + "-2", false);
    makeFolder(temp + dead + "-3", true);
    // chown to another user succeeds only with enough privilege, and bGivenAway records whether it
    // did, since the folder's fate depends on it.
    const bool bGivenAway = ::chown((Temp() / ("VMK731L-" + dead + "-3")).c_str(), 4242, 4242) == 0;
    // A link in a dead process's name, where a private folder was, to a
    // private folder elsewhere: neither the link nor what it points to goes.
    makeFolder("C:\\Elsewhere", true);
    makeFolder(temp + dead + "-4", true);
    // The private -4 folder is replaced by a link to a private folder outside Temp.
    fs::remove_all(Temp() / ("VMK731L-" + dead + "-4"));
    fs::create_directory_symlink(MachinePath("C:\\Elsewhere"), Temp() / ("VMK731L-" + dead + "-4"));

    // A new process makes its first folder (and removes it again).
    ASSERT_TRUE(jobtest::FirstFolderOfANewProcess(&b));

    // symlink_status is used so that even a dangling link would count; the dead process's own
    // folder is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Temp() / ("VMK731L-" + dead))));
    for (const Case& c : cases) {
        EXPECT_EQ(fs::exists(Temp() / c.name), !c.bGoes) << c.name;
        // A removed folder loses its page file as well, and a kept folder keeps it.
        EXPECT_EQ(fs::exists(Temp() / c.name / "TempRedelseFile-1-1.bmp"), !c.bGoes) << c.name;
    }
    // The folder open to others is kept even though its process is dead.
    EXPECT_TRUE(fs::exists(Temp() / ("VMK731L-" + dead + "-2") / "TempRedelseFile-1-1.bmp"));
    EXPECT_EQ(fs::exists(Temp() / ("VMK731L-" + dead + "-3") / "TempRedelseFile-1-1.bmp"), bGivenAway);
    EXPECT_TRUE(fs::is_symlink(Temp() / ("VMK731L-" + dead + "-4")));
    EXPECT_TRUE(fs::exists(MachinePath("C:\\Elsewhere\\TempRedelseFile-1-1.bmp")));
    const std::string unseenFolder = "VMK731L-" + std::to_string(unseen);
    ASSERT_TRUE(fs::is_directory(Temp() / unseenFolder)) << unseenFolder;
    // The running but unlisted child's folder keeps its single page file.
    EXPECT_EQ(TempEntries(Temp() / unseenFolder).size(), 1u) << unseenFolder;
}

TEST_F(TempFiles, TwoProcessesUseTheirOwnFolders) {
    // The child sends its temp path back through this pipe.
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child writes its page file and reports its path.
        HANDLE h = CreateDeviceTempFile(&a, TEMPFILE_BLACK_BMP);
        const bool ok = h != INVALID_HANDLE_VALUE && Write(h, "child");
        CloseHandle(h);
        char sz[MAX_PATH] = {};
        GetDeviceTempPath(&a, TEMPFILE_BLACK_BMP, sz, MAX_PATH);
        (void)!write(pipefd[1], sz, strlen(sz));
        close(pipefd[1]);
        _exit(ok ? 0 : 1);
    }
    // The parent closes its write end, so the child's close brings end of file.
    close(pipefd[1]);
    HANDLE h = CreateDeviceTempFile(&a, TEMPFILE_BLACK_BMP);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(Write(h, "parent"));
    CloseHandle(h);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    char sz[MAX_PATH] = {};
    const ssize_t n = read(pipefd[0], sz, sizeof sz - 1);
    close(pipefd[0]);
    ASSERT_GT(n, 0);
    const std::string childPath(sz, static_cast<size_t>(n));
    // The two paths differ because each process has its own folder named after its pid.
    EXPECT_NE(childPath, Path(&a, TEMPFILE_BLACK_BMP));
    EXPECT_EQ(FileText(vmk::machine::MapWindowsPath(childPath)), "child");
    EXPECT_EQ(FileText(vmk::machine::MapWindowsPath(Path(&a, TEMPFILE_BLACK_BMP))), "parent");
    ReleaseDeviceTempFiles(&a);
}

TEST_F(TempFiles, TwoDevicesPrintingAtOnceMakeCorrectStreams) {
    // Each thread is a device encoding and sending its own planes, with its
    // JBIG file in its own name, while the other does the same.
    struct Worker {
        jobtest::FakeDevice dev;
        std::vector<BYTE> plane;
        bool ok = false;
    };
    Worker w[2];
    std::thread threads[2];
    for (int i = 0; i < 2; ++i) {
        // Seeds 1 and 2 give different planes, so any mixing between the devices would show up in
        // the decoded bits.
        w[i].plane = Pattern(200, 64, static_cast<unsigned>(i + 1));
        // The lambda captures w by reference, and each thread touches only w[i].
        threads[i] = std::thread([&, i] {
            bool ok = true;
            for (int page = 0; page < 4 && ok; ++page) {
                char sz[MAX_PATH] = {};
                // Each page reuses the device's single JBIG path; reading it back deletes the file
                // before the next page writes it again.
                ok = GetDeviceTempPath(w[i].dev.Obj(), TEMPFILE_MONO_BLACK_JBG, sz, MAX_PATH) &&
                     Write_JBIG_File(sz, w[i].plane.data(), 200, 64);
                std::vector<BYTE> stream;
                ok = ok && ReadBackJbigFile(sz, &stream);
                SendPlaneStream(w[i].dev.Obj(), JOBPLANE_BLACK, stream);
            }
            w[i].ok = ok;
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(w[i].ok);
        // Each device records one write per page.
        ASSERT_EQ(w[i].dev.writes.size(), 4u);
        for (const auto& rec : w[i].dev.writes) {
            const size_t eq = rec.find('=');
            // Each record holds the stream after '=' plus one trailing byte, which is dropped: for
            // "X=abc;", eq is 1 and substr(2, 6 - 1 - 2) gives "abc".
            const auto d = jobtest::DecodeJbig(rec.substr(eq + 1, rec.size() - eq - 2));
            ASSERT_TRUE(d.ok);
            EXPECT_EQ(d.bits, w[i].plane);
        }
        ReleaseDeviceTempFiles(w[i].dev.Obj());
    }
    // Releasing both devices leaves Temp with no files or folders.
    EXPECT_TRUE(TempEntries(Temp()).empty());
}

} // namespace
