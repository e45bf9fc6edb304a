// The machine's Windows release: what GetVersionEx, RtlGetVersion and the
// processor queries report, kernel32's exports by release, and what a 32-bit
// program sees of folders and files on 64-bit Windows.
#include <cstring>
#include <fstream>
#include <thread>

#include "machine/machine.h"
#include "machine/testing.h"
#include "spool/winspool.h"
#include "win32/windows.h"

namespace {

using vmk::win32::Arch;

class WinverTest : public vmk::testing::MachineTest {
protected:
    // Make builds the release for a name and processor. On an unknown name or an unsupported
    // processor, WindowsRelease returns nothing and fills error, which the assertion prints. A
    // fatal assertion in this helper ends only the helper, so the calling test keeps running after
    // a failed Make.
    void Make(const char* release, Arch arch) {
        std::string error;
        auto v = vmk::win32::WindowsRelease(release, arch, &error);
        ASSERT_TRUE(v) << error;
        ASSERT_TRUE(vmk::win32::SetMachineWindows(*v));
    }
    // Setting dwOSVersionInfoSize to the extended record's size lets GetVersionExA fill
    // wProductType and the service-pack numbers. The cast is needed because the function's
    // parameter is the plain record type.
    static OSVERSIONINFOEXA VersionEx() {
        OSVERSIONINFOEXA v{};
        v.dwOSVersionInfoSize = sizeof(v);
        EXPECT_TRUE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&v)));
        return v;
    }
    // The two queries differ only for a 32-bit program on a 64-bit machine. GetSystemInfo reports
    // x86 there, while GetNativeSystemInfo reports the machine's own processor.
    static WORD Processor(bool native) {
        SYSTEM_INFO si{};
        native ? GetNativeSystemInfo(&si) : GetSystemInfo(&si);
        return si.wProcessorArchitecture;
    }
};

// Each row is a release and processor, with what GetVersionExA and the native processor query must
// report for it.
TEST_F(WinverTest, EachReleaseReportsItsVersionAndProcessor) {
    struct Case {
        const char* release;
        Arch arch;
        DWORD platform, major, minor, build;
        BYTE productType;
        WORD native;
    } cases[] = {
        {"98", Arch::X86, VER_PLATFORM_WIN32_WINDOWS, 4, 10, 2222, VER_NT_WORKSTATION,
         PROCESSOR_ARCHITECTURE_INTEL},
        {"2000", Arch::X86, VER_PLATFORM_WIN32_NT, 5, 0, 2195, VER_NT_WORKSTATION,
         PROCESSOR_ARCHITECTURE_INTEL},
        {"xp", Arch::X86, VER_PLATFORM_WIN32_NT, 5, 1, 2600, VER_NT_WORKSTATION,
         PROCESSOR_ARCHITECTURE_INTEL},
        // XP x64 is built on Server 2003: version 5.2.
        {"xp", Arch::X64, VER_PLATFORM_WIN32_NT, 5, 2, 3790, VER_NT_WORKSTATION,
         PROCESSOR_ARCHITECTURE_AMD64},
        {"2003", Arch::IA64, VER_PLATFORM_WIN32_NT, 5, 2, 3790, VER_NT_SERVER, PROCESSOR_ARCHITECTURE_IA64},
        {"vista", Arch::X64, VER_PLATFORM_WIN32_NT, 6, 0, 6002, VER_NT_WORKSTATION,
         PROCESSOR_ARCHITECTURE_AMD64},
        {"7", Arch::X86, VER_PLATFORM_WIN32_NT, 6, 1, 7601, VER_NT_WORKSTATION, PROCESSOR_ARCHITECTURE_INTEL},
        {"2008r2", Arch::IA64, VER_PLATFORM_WIN32_NT, 6, 1, 7601, VER_NT_SERVER, PROCESSOR_ARCHITECTURE_IA64},
        // Without a manifest naming them, later releases say they are Windows 8.
        {"10", Arch::X64, VER_PLATFORM_WIN32_NT, 6, 2, 9200, VER_NT_WORKSTATION,
         PROCESSOR_ARCHITECTURE_AMD64},
    };
    for (const auto& c : cases) {
        // Labels every failure in this pass with the release and the processor name, because one
        // loop covers all rows.
        SCOPED_TRACE(std::string(c.release) + " " + vmk::win32::ArchName(c.arch));
        Make(c.release, c.arch);
        const OSVERSIONINFOEXA v = VersionEx();
        EXPECT_EQ(v.dwPlatformId, c.platform);
        EXPECT_EQ(v.dwMajorVersion, c.major);
        EXPECT_EQ(v.dwMinorVersion, c.minor);
        EXPECT_EQ(v.dwBuildNumber, c.build);
        EXPECT_EQ(v.wProductType, c.productType);
        // The pass before this one left the process marked 32-bit at the end of the loop. It must
        // be cleared here, or GetSystemInfo would report x86 for every row after the first.
        vmk::win32::SetProcess32Bit(false);
        EXPECT_EQ(Processor(false), c.native);
        // A 32-bit program is told of an x86 processor unless it asks for the native one.
        vmk::win32::SetProcess32Bit(true);
        EXPECT_EQ(Processor(false), PROCESSOR_ARCHITECTURE_INTEL);
        // For example, "2003" on IA64 yields PROCESSOR_ARCHITECTURE_INTEL at the line above but
        // PROCESSOR_ARCHITECTURE_IA64 here.
        EXPECT_EQ(Processor(true), c.native);
    }
}

TEST_F(WinverTest, RtlGetVersionTellsTheTruthAndServicePacksAreNumbered) {
    Make("10", Arch::X64);
    RTL_OSVERSIONINFOW rv{};
    rv.dwOSVersionInfoSize = sizeof(rv);
    // For the same "10" machine, GetVersionExA gives 6.2.9200 in the table above, while
    // RtlGetVersion gives the true 10.0.19045.
    ASSERT_EQ(RtlGetVersion(&rv), STATUS_SUCCESS);
    EXPECT_EQ(rv.dwMajorVersion, 10u);
    EXPECT_EQ(rv.dwMinorVersion, 0u);
    EXPECT_EQ(rv.dwBuildNumber, 19045u);

    Make("xp", Arch::X86);
    const OSVERSIONINFOEXA v = VersionEx();
    EXPECT_STREQ(v.szCSDVersion, "Service Pack 3");
    EXPECT_EQ(v.wServicePackMajor, 3);
}

// A service-pack text longer than the record's field is cut to 127
// characters and ends there, in both character sets.
TEST_F(WinverTest, ALongServicePackTextIsCutToTheField) {
    std::string error;
    auto release = vmk::win32::WindowsRelease("xp", Arch::X86, &error);
    ASSERT_TRUE(release) << error;
    // The service-pack text is replaced with 200 characters before the release is installed.
    // GetVersionEx then has more text than its 128-character field holds.
    release->csd = std::string(200, 'S');
    ASSERT_TRUE(vmk::win32::SetMachineWindows(*release));
    // The trailing buffer sits in the same zeroed object as the record. Text written past
    // szCSDVersion would land there, not outside the variable.
    struct {
        OSVERSIONINFOEXA v;
        char after[256]; // where an uncut text would run on to
    } a{};
    a.v.dwOSVersionInfoSize = sizeof(a.v);
    ASSERT_TRUE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&a.v)));
    // strnlen is bounded by the field's 128 characters, so an unterminated field still measures
    // 128 and fails the comparison with 127.
    EXPECT_EQ(std::string(a.v.szCSDVersion, strnlen(a.v.szCSDVersion, 128)), std::string(127, 'S'));
    struct {
        OSVERSIONINFOW v;
        char16_t after[256];
    } w{};
    w.v.dwOSVersionInfoSize = sizeof(w.v);
    ASSERT_TRUE(GetVersionExW(&w.v));
    // The first zero among the 128 wide characters must sit at offset 127, the field's last slot.
    // If there is no zero, find returns null and the difference is far from 127.
    EXPECT_EQ(std::char_traits<WCHAR>::find(w.v.szCSDVersion, 128, 0) - w.v.szCSDVersion, 127);
}

// No Make call here, so this checks what an untouched machine reports.
TEST_F(WinverTest, AMachineThatRecordsNoReleaseIsWindows7x64) {
    const OSVERSIONINFOEXA v = VersionEx();
    EXPECT_EQ(v.dwMajorVersion, 6u);
    EXPECT_EQ(v.dwMinorVersion, 1u);
    EXPECT_EQ(Processor(true), PROCESSOR_ARCHITECTURE_AMD64);
}

TEST_F(WinverTest, ReleasesRefuseProcessorsTheyNeverRanOn) {
    std::string error;
    EXPECT_FALSE(vmk::win32::WindowsRelease("2000", Arch::X64, &error));
    // The error message names the processor that the release refuses.
    EXPECT_NE(error.find("does not run on x64"), std::string::npos);
    EXPECT_FALSE(vmk::win32::WindowsRelease("7", Arch::IA64, &error));
    EXPECT_FALSE(vmk::win32::WindowsRelease("11", Arch::X64, &error));
    // The exact message lists every release name WindowsRelease accepts, in its own order.
    EXPECT_EQ(error,
              "unknown Windows release \"11\" (one of 95 98 me nt4 2000 xp 2003 vista 2008 7 2008r2 8 8.1 10)");
    EXPECT_EQ(vmk::win32::ArchByName("AMD64"), Arch::X64);
    // An unknown processor name yields an empty result rather than a default.
    EXPECT_FALSE(vmk::win32::ArchByName("arm"));
}

TEST_F(WinverTest, GetVersionExChecksTheRecordSizeAndCanBeMadeToFail) {
    OSVERSIONINFOA v{};
    // The size is 4 bytes short of even the plain record, so the call must fail. SetLastError(0)
    // first proves that the call itself set the error.
    v.dwOSVersionInfoSize = sizeof(v) - 4;
    SetLastError(0);
    EXPECT_FALSE(GetVersionExA(&v));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    v.dwOSVersionInfoSize = sizeof(v);
    EXPECT_TRUE(GetVersionExA(&v)); // the plain record is fine too
    // From here on, version queries fail with the given error until ResetProcessState clears the
    // hook.
    vmk::win32::FailVersionQuery(ERROR_ACCESS_DENIED);
    EXPECT_FALSE(GetVersionExA(&v));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    vmk::machine::ResetProcessState();
    EXPECT_TRUE(GetVersionExA(&v));
    // A successful query leaves the last error alone.
    SetLastError(1234);
    EXPECT_TRUE(GetVersionExA(&v));
    EXPECT_EQ(GetLastError(), 1234u);
}

// Each row says whether kernel32 exports GetNativeSystemInfo and the two WOW64 redirection calls
// on that release. "7" on x86 exports them even though the calls fail on 32-bit Windows.
TEST_F(WinverTest, Kernel32ExportsDependOnTheRelease) {
    struct Case {
        const char* release;
        Arch arch;
        bool nativeInfo, redirection;
    } cases[] = {
        {"2000", Arch::X86, false, false},
        {"xp", Arch::X86, true, false},
        {"2003", Arch::X64, true, true},
        {"7", Arch::X86, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.release);
        Make(c.release, c.arch);
        HMODULE k = GetModuleHandleA("KERNEL32.DLL");
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(GetProcAddress(k, "GetNativeSystemInfo") != nullptr, c.nativeInfo);
        EXPECT_EQ(GetProcAddress(k, "Wow64DisableWow64FsRedirection") != nullptr, c.redirection);
        EXPECT_EQ(GetProcAddress(k, "Wow64RevertWow64FsRedirection") != nullptr, c.redirection);
    }
    SetLastError(0);
    // An unknown export name gives null and sets ERROR_PROC_NOT_FOUND.
    EXPECT_EQ(GetProcAddress(GetModuleHandleA("kernel32"), "NoSuchFunction"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    // The looked-up function is the real one.
    auto native = reinterpret_cast<void(WINAPI*)(LPSYSTEM_INFO)>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetNativeSystemInfo")));
    SYSTEM_INFO si{};
    // The loop's last row left the machine at "7" on x86, so the native query reports Intel.
    native(&si);
    EXPECT_EQ(si.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_INTEL);
}

class Wow64Test : public WinverTest {
protected:
    // CREATE_ALWAYS creates or truncates the file. The handle is closed at once; only the success
    // of the open matters.
    bool Write(const char* path) {
        HANDLE h =
            CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        CloseHandle(h);
        return true;
    }
    // Exists checks the host file behind the Windows path through std::filesystem, outside
    // CreateFileA. It therefore shows where a write really landed, whatever redirection is in
    // effect.
    bool Exists(const char* windowsPath) { return std::filesystem::exists(MachinePath(windowsPath)); }
};

TEST_F(Wow64Test, A32BitProgramOn64BitWindowsWritesIntoSysWOW64UnlessItSwitchesThatOff) {
    Make("7", Arch::X64);
    vmk::win32::SetProcess32Bit(true);
    // A 32-bit program on 64-bit Windows 7 that writes into System32 creates the file in SysWOW64,
    // and nothing in System32.
    ASSERT_TRUE(Write("C:\\Windows\\System32\\lm.dll"));
    EXPECT_TRUE(Exists("C:\\Windows\\SysWOW64\\lm.dll"));
    EXPECT_FALSE(Exists("C:\\Windows\\System32\\lm.dll"));
    // The spooler's folders are shared by both kinds of program.
    ASSERT_TRUE(Write("C:\\Windows\\system32\\spool\\drivers\\W32X86\\3\\x.dll"));
    EXPECT_TRUE(Exists("C:\\Windows\\System32\\spool\\drivers\\W32X86\\3\\x.dll"));

    PVOID old = nullptr;
    // old receives the state that Wow64RevertWow64FsRedirection needs to put redirection back.
    ASSERT_TRUE(Wow64DisableWow64FsRedirection(&old));
    ASSERT_TRUE(Write("C:\\Windows\\System32\\native.dll"));
    EXPECT_TRUE(Exists("C:\\Windows\\System32\\native.dll"));
    ASSERT_TRUE(Wow64RevertWow64FsRedirection(old));
    ASSERT_TRUE(Write("C:\\Windows\\System32\\again.dll"));
    EXPECT_TRUE(Exists("C:\\Windows\\SysWOW64\\again.dll"));

    // The redirection is the thread's own.
    ASSERT_TRUE(Wow64DisableWow64FsRedirection(&old));
    bool otherThreadRedirected = false;
    // Redirection is switched off only for the calling thread. This new thread writes with
    // redirection still on, so its file appears in SysWOW64.
    std::thread([&] {
        otherThreadRedirected =
            Write("C:\\Windows\\System32\\thread.dll") && Exists("C:\\Windows\\SysWOW64\\thread.dll");
    }).join();
    EXPECT_TRUE(otherThreadRedirected);
    // Restores redirection so the checks below run in the default state.
    Wow64RevertWow64FsRedirection(old);

    char sys[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryA(sys, MAX_PATH), 0u);
    EXPECT_STREQ(sys, "C:\\Windows\\System32"); // the name stays; the files move
}

TEST_F(Wow64Test, NoRedirectionFor64BitProgramsNorOn32BitWindows) {
    Make("7", Arch::X64);
    ASSERT_TRUE(Write("C:\\Windows\\System32\\a.dll"));
    EXPECT_TRUE(Exists("C:\\Windows\\System32\\a.dll"));
    PVOID old = nullptr;
    SetLastError(0);
    // A 64-bit program has no redirection to switch off, so the call fails with
    // ERROR_INVALID_FUNCTION.
    EXPECT_FALSE(Wow64DisableWow64FsRedirection(&old));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));

    Make("7", Arch::X86);
    vmk::win32::SetProcess32Bit(true);
    ASSERT_TRUE(Write("C:\\Windows\\System32\\b.dll"));
    EXPECT_TRUE(Exists("C:\\Windows\\System32\\b.dll"));
    // On 32-bit Windows both calls fail, even for a 32-bit program.
    EXPECT_FALSE(Wow64DisableWow64FsRedirection(&old));
    EXPECT_FALSE(Wow64RevertWow64FsRedirection(old));
}

TEST_F(Wow64Test, FoldersAndTheDriverDirectoryOfA32BitProgram) {
    // CSIDL_FLAG_CREATE asks for the folder to be made if it is missing. The result of the call is
    // ignored, so a failure shows up as an empty string.
    auto folder = [](int csidl) {
        char p[MAX_PATH] = "";
        SHGetFolderPathA(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, 0, p);
        return std::string(p);
    };
    auto driverDir = [] {
        char d[MAX_PATH] = "";
        DWORD needed = 0;
        // Level 1 with a null server and environment asks for this machine's own driver directory.
        EXPECT_TRUE(
            GetPrinterDriverDirectoryA(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(d), sizeof d, &needed));
        return std::string(d);
    };
    const std::string drivers = "C:\\Windows\\System32\\spool\\drivers\\";
    Make("7", Arch::X64);
    EXPECT_EQ(folder(CSIDL_PROGRAM_FILES), "C:\\Program Files");
    EXPECT_EQ(driverDir(), drivers + "x64");
    // For a 32-bit program, CSIDL_PROGRAM_FILES moves to the "(x86)" folder and the driver
    // directory becomes W32X86.
    vmk::win32::SetProcess32Bit(true);
    EXPECT_EQ(folder(CSIDL_PROGRAM_FILES), "C:\\Program Files (x86)");
    EXPECT_EQ(folder(CSIDL_PROGRAM_FILESX86), "C:\\Program Files (x86)");
    EXPECT_EQ(driverDir(), drivers + "W32X86");

    Make("xp", Arch::X86);
    EXPECT_EQ(folder(CSIDL_PROGRAM_FILES), "C:\\Program Files");
    // 32-bit Windows has no "(x86)" folder, so the x86 CSIDLs name the plain folders.
    EXPECT_EQ(folder(CSIDL_PROGRAM_FILESX86), "C:\\Program Files");
    EXPECT_EQ(folder(CSIDL_SYSTEMX86), "C:\\Windows\\System32");
    // The driver directory follows the machine's processor, not the program's: even a 64-bit
    // program on x86 gets W32X86.
    vmk::win32::SetProcess32Bit(false);
    EXPECT_EQ(driverDir(), drivers + "W32X86");

    Make("2003", Arch::IA64);
    EXPECT_EQ(driverDir(), drivers + "IA64");
}

} // namespace
