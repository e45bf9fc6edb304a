// Identity, time, known folders, heaps, virtual memory, the debug sink and registry keys.
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "machine/machine.h"
#include "machine/testing.h"
#include "win32/memoryapi.h"
#include "win32/module_handle.h"
#include "win32/registry.h"
#include "win32/testsupport.h"
#include "win32/windows.h"

namespace {

using SystemTest = vmk::testing::MachineTest;

// GetComputerNameA counts without the terminator and GetUserNameA with it. On a short buffer they
// fail with different errors, but both report the size needed including the terminator: 6 + 1 = 7
// and 4 + 1 = 5.
TEST_F(SystemTest, ComputerAndUserNames) {
    char buf[32];
    DWORD n = sizeof(buf);
    ASSERT_TRUE(GetComputerNameA(buf, &n));
    EXPECT_STREQ(buf, "VMK-PC");
    EXPECT_EQ(n, 6u); // without the terminator
    n = sizeof(buf);
    ASSERT_TRUE(GetUserNameA(buf, &n));
    EXPECT_STREQ(buf, "user");
    EXPECT_EQ(n, 5u); // with the terminator
    n = 3;
    EXPECT_FALSE(GetComputerNameA(buf, &n));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    EXPECT_EQ(n, 7u);
    n = 2;
    EXPECT_FALSE(GetUserNameA(buf, &n));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(n, 5u);

    // The user name is given in UTF-8. GetUserNameW converts it to UTF-16 and GetUserNameA to the
    // ANSI code page, two characters each.
    vmk::win32::SetUserName("\xE5\xBC\xA0\xE4\xB8\x89"); // a Chinese name, UTF-8
    WCHAR w[16];
    n = 16;
    ASSERT_TRUE(GetUserNameW(w, &n));
    EXPECT_EQ(std::u16string(w), u"\u5F20\u4E09");
    n = sizeof(buf);
    ASSERT_TRUE(GetUserNameA(buf, &n));
    EXPECT_STREQ(buf, "\xD5\xC5\xC8\xFD"); // GBK
    // After FailComputerName the call fails with the given error. ResetProcessState below brings
    // the default name back.
    vmk::win32::FailComputerName(ERROR_ACCESS_DENIED);
    n = sizeof(buf);
    EXPECT_FALSE(GetComputerNameA(buf, &n));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    vmk::machine::ResetProcessState();
    n = 16;
    ASSERT_TRUE(GetComputerNameW(w, &n));
    EXPECT_EQ(std::u16string(w), u"VMK-PC");
}

// The virtual clock starts at a fixed local time on a Saturday, wDayOfWeek 6.
TEST_F(SystemTest, TimeFollowsTheVirtualClock) {
    SYSTEMTIME st;
    GetLocalTime(&st);
    EXPECT_EQ(st.wYear, 2026);
    EXPECT_EQ(st.wMonth, 3);
    EXPECT_EQ(st.wDay, 14);
    EXPECT_EQ(st.wDayOfWeek, 6);
    EXPECT_EQ(st.wHour, 9);
    EXPECT_EQ(st.wMinute, 26);
    EXPECT_EQ(st.wSecond, 53);
    const DWORD t0 = GetTickCount();
    // Sleep advances virtual time at once. 09:26 plus 15 hours is 00:26 on the 15th, and the day
    // of week wraps from 6 to 0.
    Sleep(15 * 60 * 60 * 1000); // 15 hours, at once
    EXPECT_EQ(GetTickCount() - t0, 15u * 60 * 60 * 1000);
    GetLocalTime(&st);
    EXPECT_EQ(st.wDay, 15);
    EXPECT_EQ(st.wDayOfWeek, 0);
    EXPECT_EQ(st.wHour, 0);
    EXPECT_EQ(st.wMinute, 26);
    FILETIME ft;
    // A round trip through FILETIME must give back every field unchanged, including milliseconds
    // and day of week, compared byte by byte.
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
    SYSTEMTIME back;
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(std::memcmp(&back, &st, sizeof(st)), 0);
}

// Each CSIDL maps to a fixed path on the machine's C: drive, with the per-user folders under the
// profile "user".
TEST_F(SystemTest, KnownFolders) {
    struct Case {
        int csidl;
        const char* want;
    } cases[] = {
        {CSIDL_WINDOWS, "C:\\Windows"},
        {CSIDL_SYSTEM, "C:\\Windows\\System32"},
        {CSIDL_FONTS, "C:\\Windows\\Fonts"},
        {CSIDL_PROGRAM_FILES, "C:\\Program Files"},
        {CSIDL_PROGRAM_FILESX86, "C:\\Program Files (x86)"},
        {CSIDL_COMMON_APPDATA, "C:\\ProgramData"},
        {CSIDL_APPDATA, "C:\\Users\\user\\AppData\\Roaming"},
        {CSIDL_LOCAL_APPDATA, "C:\\Users\\user\\AppData\\Local"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        char buf[MAX_PATH];
        EXPECT_EQ(SHGetFolderPathA(nullptr, c.csidl, nullptr, SHGFP_TYPE_CURRENT, buf), S_OK);
        EXPECT_STREQ(buf, c.want);
    }
    char buf[MAX_PATH];
    // An unknown CSIDL fails with an HRESULT that FAILED recognises.
    EXPECT_TRUE(FAILED(SHGetFolderPathA(nullptr, 0x7F, nullptr, 0, buf)));
    WCHAR w[MAX_PATH];
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, 0, w), S_OK);
    EXPECT_EQ(std::u16string(w), u"C:\\Program Files (x86)");
    // GetWindowsDirectory returns the length without the terminator on success, 10 for
    // "C:\Windows". When a 10-element buffer is too small, it returns the size needed with the
    // terminator, 11.
    EXPECT_EQ(GetWindowsDirectoryA(buf, MAX_PATH), 10u);
    EXPECT_STREQ(buf, "C:\\Windows");
    EXPECT_EQ(GetWindowsDirectoryA(buf, 10), 11u); // too small: the size needed
    // "C:\Windows\System32" is 19 characters.
    EXPECT_EQ(GetSystemDirectoryW(w, MAX_PATH), 19u);
    EXPECT_EQ(std::u16string(w), u"C:\\Windows\\System32");
}

TEST_F(SystemTest, HeapsAndInjectedFailures) {
    HANDLE heap = GetProcessHeap();
    // HEAP_ZERO_MEMORY zeroes all 64 bytes, and HeapSize reports the size asked for.
    auto* p = static_cast<unsigned char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 64));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(HeapSize(heap, 0, p), 64u);
    bool zero = true;
    for (int i = 0; i < 64; ++i) zero = zero && p[i] == 0;
    EXPECT_TRUE(zero);
    p[0] = 9;
    // With one allocation set to fail, HeapReAlloc returns null and the old block stays valid with
    // its contents. That is why the failed call's result is not stored in p.
    vmk::win32::FailNextHeapAllocs(1);
    EXPECT_EQ(HeapReAlloc(heap, 0, p, 128), nullptr); // the old block survives
    EXPECT_EQ(p[0], 9);
    // A zeroing realloc keeps the old bytes and zeroes only the added ones: p[0] is still 9 and
    // p[127] is 0.
    p = static_cast<unsigned char*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, p, 128));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 9);
    EXPECT_EQ(p[127], 0);
    HANDLE own = HeapCreate(0, 0, 0);
    // Freeing through the wrong heap fails, which leaves the block for its own heap to free.
    EXPECT_FALSE(HeapFree(own, 0, p)); // not that heap's block
    EXPECT_TRUE(HeapFree(heap, 0, p));
    // Two injected failures cover HeapAlloc on a private heap and LocalAlloc alike, and the third
    // request succeeds.
    vmk::win32::FailNextHeapAllocs(2);
    EXPECT_EQ(HeapAlloc(own, 0, 8), nullptr);
    EXPECT_EQ(LocalAlloc(LPTR, 8), nullptr);
    void* q = HeapAlloc(own, 0, 8);
    EXPECT_NE(q, nullptr);
    EXPECT_TRUE(HeapFree(own, 0, q));
    // Blocks left on a heap go with it (the leak checker of the sanitizer build sees them otherwise).
    const size_t live = vmk::win32::LiveHeapBlocks();
    ASSERT_NE(HeapAlloc(own, 0, 16), nullptr);
    // The realloc's block replaces the 8-byte one, so three allocating calls leave two live
    // blocks: live + 2.
    ASSERT_NE(HeapReAlloc(own, 0, HeapAlloc(own, 0, 8), 32), nullptr);
    EXPECT_EQ(vmk::win32::LiveHeapBlocks(), live + 2);
    // HeapDestroy frees both blocks and brings the count back, and a second destroy of the same
    // heap fails.
    EXPECT_TRUE(HeapDestroy(own));
    EXPECT_EQ(vmk::win32::LiveHeapBlocks(), live);
    EXPECT_FALSE(HeapDestroy(own));
}

// A region is zero and writable to its last byte, small or laid for large pages.
TEST_F(SystemTest, VirtualRegionsAreZeroWritableAndReleasedOnce) {
    // The sizes are one byte, a size spanning two 4096-byte pages, one byte below 1 << 20, and a
    // larger one. Only the last reaches 1 << 20, so only it is checked for 2 MiB alignment.
    for (const SIZE_T size : {SIZE_T{1}, SIZE_T{5000}, SIZE_T{(1u << 20) - 1}, SIZE_T{4352000}}) {
        SCOPED_TRACE(size);
        auto* p = static_cast<unsigned char*>(
            VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        ASSERT_NE(p, nullptr);
        if (size >= (1u << 20)) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (2u << 20), 0u) << "not on a large page";
        }
        // The first, middle and last bytes are checked for zero before the whole region is written
        // with 0xA5, which proves the last byte is writable.
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[size / 2], 0);
        EXPECT_EQ(p[size - 1], 0);
        std::memset(p, 0xA5, size);
        EXPECT_EQ(p[size - 1], 0xA5);
        EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
        // Its memory went back to the system: the pages are no longer mapped.
        unsigned char resident = 0;
        errno = 0;
        // mincore on one byte fails with ENOMEM when the address has no mapping, so the release
        // unmapped the region rather than keeping it.
        EXPECT_EQ(mincore(p, 1, &resident), -1);
        EXPECT_EQ(errno, ENOMEM);
        // Clearing the error first ensures that the ERROR_INVALID_ADDRESS checked below comes from
        // this second free.
        SetLastError(0);
        EXPECT_FALSE(VirtualFree(p, 0, MEM_RELEASE)); // released already
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
    }
}

// Each refused request returns null with ERROR_INVALID_PARAMETER: a fixed address, zero size,
// reserve without commit, another protection, an extra type bit, and a size of all ones.
TEST_F(SystemTest, VirtualAllocRefusesWhatItDoesNotOffer) {
    int local = 0;
    const struct {
        const char* what;
        LPVOID address;
        SIZE_T size;
        DWORD type, protect;
    } refused[] = {
        {"a given address", &local, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE},
        {"no bytes", nullptr, 0, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE},
        {"reserved only", nullptr, 4096, MEM_RESERVE, PAGE_READWRITE},
        {"another protection", nullptr, 4096, MEM_COMMIT | MEM_RESERVE, 0x02},
        {"an unknown type", nullptr, 4096, MEM_COMMIT | 0x00100000, PAGE_READWRITE},
        {"a size beyond memory", nullptr, ~SIZE_T{0}, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        SetLastError(0);
        EXPECT_EQ(VirtualAlloc(c.address, c.size, c.type, c.protect), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    // The largest size asked for at all, and one past it: memory the system
    // cannot give, and a size refused before it is asked.
    SetLastError(0);
    // SIZE_MAX >> 2 passes validation, but the system cannot give that much, so the error is
    // ERROR_NOT_ENOUGH_MEMORY. One more byte is rejected as a parameter before anything is asked.
    EXPECT_EQ(VirtualAlloc(nullptr, SIZE_MAX >> 2, MEM_COMMIT, PAGE_READWRITE), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(VirtualAlloc(nullptr, (SIZE_MAX >> 2) + 1, MEM_COMMIT, PAGE_READWRITE), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // MEM_COMMIT alone is accepted, unlike MEM_RESERVE alone above.
    void* p = VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READWRITE);
    ASSERT_NE(p, nullptr);
    SetLastError(0);
    // A release must pass size 0, and any other size is refused.
    EXPECT_FALSE(VirtualFree(p, 4096, MEM_RELEASE)); // a release is of the whole region
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(VirtualFree(p, 0, 0x4000)); // a decommit is not offered
    // An address that no VirtualAlloc returned, here a stack variable, fails with
    // ERROR_INVALID_ADDRESS.
    EXPECT_FALSE(VirtualFree(&local, 0, MEM_RELEASE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
    // The failed frees left the region in place, so the proper release still succeeds.
    EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
}

// DebugCapture collects what OutputDebugString writes. Narrow text is read as ANSI and wide text
// as UTF-16, and both arrive as UTF-8 lines with their newlines kept.
TEST_F(SystemTest, DebugOutputReachesTheCaptureAsUtf8) {
    vmk::testing::DebugCapture capture;
    OutputDebugStringA("OEMUNI: \xD6\xD0\n");
    OutputDebugStringW(u"UI: \u6587\n");
    EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"OEMUNI: \xE4\xB8\xAD\n", "UI: \xE6\x96\x87\n"}));
    // Clear empties the capture, so Text then returns an empty string.
    capture.Clear();
    EXPECT_EQ(capture.Text(), "");
}

TEST_F(SystemTest, EnvironmentCommandLineAndModule) {
    ASSERT_TRUE(SetEnvironmentVariableA("VMK_TEST_VAR", "abc"));
    char buf[8];
    // Success returns the length without the terminator, 3. A 3-byte buffer is too small, so the
    // size needed with the terminator, 4, is returned.
    EXPECT_EQ(GetEnvironmentVariableA("VMK_TEST_VAR", buf, sizeof(buf)), 3u);
    EXPECT_EQ(GetEnvironmentVariableA("VMK_TEST_VAR", buf, 3), 4u);
    // A null value deletes the variable, after which a lookup returns 0 with
    // ERROR_ENVVAR_NOT_FOUND.
    ASSERT_TRUE(SetEnvironmentVariableA("VMK_TEST_VAR", nullptr));
    EXPECT_EQ(GetEnvironmentVariableA("VMK_TEST_VAR", buf, sizeof(buf)), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));

    // The text given to SetCommandLine comes back as given from both forms, the wide one converted
    // to UTF-16.
    vmk::win32::SetCommandLine("\"C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731L_PSM.EXE\" /start");
    EXPECT_STREQ(GetCommandLineA(), "\"C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731L_PSM.EXE\" /start");
    EXPECT_EQ(std::u16string(GetCommandLineW()),
              u"\"C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731L_PSM.EXE\" /start");
    vmk::win32::SetModuleFileName("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\VMK731L_DRV.DLL");
    char path[MAX_PATH];
    // The path is 55 characters. With a buffer of 11 the call returns 11, sets
    // ERROR_INSUFFICIENT_BUFFER and writes the first 10 characters plus a terminator,
    // "C:\Windows".
    EXPECT_EQ(GetModuleFileNameA(nullptr, path, MAX_PATH), 55u);
    EXPECT_EQ(GetModuleFileNameA(nullptr, path, 11), 11u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_STREQ(path, "C:\\Windows");
    // A library's handle (its load address) names the library's file.
    HMODULE self = nullptr;
    // With FROM_ADDRESS, the name argument is really an address inside a module, here a function
    // of the platform library.
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                   reinterpret_cast<LPCWSTR>(&GetModuleFileNameA), &self));
    ASSERT_GT(GetModuleFileNameA(self, path, MAX_PATH), 0u);
    // Without a registered path, the library's file is reported under C:\Windows\System32 by its
    // own file name.
    EXPECT_STREQ(path, "C:\\Windows\\System32\\libvmk_platform.so");
    // RegisterModulePath replaces the reported path for that handle.
    vmk::win32::RegisterModulePath(self, "C:\\Drivers\\VMK731L_DRV.DLL");
    ASSERT_GT(GetModuleFileNameA(self, path, MAX_PATH), 0u);
    EXPECT_STREQ(path, "C:\\Drivers\\VMK731L_DRV.DLL");
    vmk::win32::RegisterModulePath(self, "");
    // An address in no library (the heap) names no module.
    auto heap = std::make_unique<int>(0);
    // none starts non-null so the check below proves that a failed lookup writes null.
    HMODULE none = self;
    EXPECT_FALSE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                    reinterpret_cast<LPCWSTR>(heap.get()), &none));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(none, nullptr);
}

// A key made by its whole path is the key found again step by step and in
// another case, with its values; a key never made is not found.
TEST_F(SystemTest, RegistryKeysByPathOrByStep) {
    HKEY k = nullptr;
    DWORD disp = 0;
    // The first create makes all three levels at once and reports REG_CREATED_NEW_KEY.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Zeka\\VMK731L", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &k, &disp),
              ERROR_SUCCESS);
    EXPECT_EQ(disp, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    const DWORD port = 9100;
    // Value data is passed as bytes with its size, 4 for a DWORD.
    ASSERT_EQ(RegSetValueExA(k, "Port", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&port), sizeof port),
              ERROR_SUCCESS);
    RegCloseKey(k);

    HKEY soft = nullptr, again = nullptr;
    // Names match without regard to case. "SOFTWARE" opens the key created as "Software", and the
    // lowercase relative path from it opens the same key, reported as REG_OPENED_EXISTING_KEY.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &soft), ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKeyExA(soft, "zeka\\vmk731l", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &again, &disp),
              ERROR_SUCCESS);
    EXPECT_EQ(disp, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    DWORD type = 0, value = 0, cb = sizeof value;
    // cb passes the buffer size in, and the query returns the stored type and the 9100 written
    // above.
    EXPECT_EQ(RegQueryValueExA(again, "Port", nullptr, &type, reinterpret_cast<LPBYTE>(&value), &cb),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(value, port);
    RegCloseKey(again);
    RegCloseKey(soft);

    HKEY none = nullptr;
    // A path whose last step was never created returns ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Zeka\\Nobody", 0, KEY_READ, &none),
              ERROR_FILE_NOT_FOUND);
}

} // namespace
