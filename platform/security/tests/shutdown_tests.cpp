// The shutdown privilege of the process token and the restart request the
// machine records.
#include <gtest/gtest.h>

#include "machine/testing.h"
#include "security/shutdown.h"
#include "win32/windows.h"

namespace {

// Shared helpers for both tests. They use EXPECT rather than ASSERT because gtest's ASSERT cannot
// be used in a function that returns a value.
class ShutdownTest : public vmk::testing::MachineTest {
protected:
    // Sets the shutdown privilege (or another LUID) through a fresh token.
    static BOOL Adjust(DWORD access, LUID luid, DWORD attributes, DWORD* error) {
        HANDLE token = nullptr;
        // The caller chooses the access. With TOKEN_QUERY alone, the adjust call below is refused
        // with ERROR_ACCESS_DENIED.
        EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), access, &token));
        TOKEN_PRIVILEGES tp{};
        tp.PrivilegeCount = 1;
        tp.Privileges[0].Luid = luid;
        tp.Privileges[0].Attributes = attributes;
        // AdjustTokenPrivileges can return TRUE and still report ERROR_NOT_ALL_ASSIGNED, so the
        // last error is read straight away, before CloseHandle runs, and handed back so callers
        // can check both.
        const BOOL ok = AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr);
        *error = GetLastError();
        EXPECT_TRUE(CloseHandle(token));
        return ok;
    }
    // Looks up the shutdown privilege's LUID again on every call, so each Adjust call gets its own
    // lookup.
    static LUID Shutdown() {
        LUID luid{};
        EXPECT_TRUE(LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &luid));
        return luid;
    }
};

TEST_F(ShutdownTest, ARestartNeedsTheEnabledPrivilegeAndIsRecorded) {
    // The privilege starts out disabled, so the reboot is refused, and the check below shows a
    // refused request leaves nothing recorded.
    EXPECT_FALSE(ExitWindowsEx(EWX_REBOOT | EWX_FORCE, SHTDN_REASON_MAJOR_HARDWARE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD));
    EXPECT_FALSE(vmk::security::LastShutdownRequest());
    ASSERT_TRUE(ExitWindowsEx(EWX_LOGOFF, 0)); // a logoff needs none
    // The recorded text is the action word and then the reason as eight hex digits, so reason 0
    // becomes 0x00000000.
    EXPECT_EQ(vmk::security::LastShutdownRequest(), "logoff reason=0x00000000");

    DWORD error = 0;
    ASSERT_TRUE(Adjust(TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, Shutdown(), SE_PRIVILEGE_ENABLED, &error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_TRUE(ExitWindowsEx(EWX_REBOOT | EWX_FORCE, SHTDN_REASON_MAJOR_HARDWARE));
    // EWX_FORCE adds the word "force", and SHTDN_REASON_MAJOR_HARDWARE is recorded as 0x00010000.
    EXPECT_EQ(vmk::security::LastShutdownRequest(), "reboot force reason=0x00010000");
    ASSERT_TRUE(ExitWindowsEx(EWX_SHUTDOWN, 7));
    // Each accepted request replaces the last one, so the reboot text is gone and reason 7 reads
    // 0x00000007.
    EXPECT_EQ(vmk::security::LastShutdownRequest(), "shutdown reason=0x00000007");

    // Disabled again, the privilege no longer serves.
    ASSERT_TRUE(Adjust(TOKEN_ADJUST_PRIVILEGES, Shutdown(), 0, &error));
    // Power-off needs the privilege as well, and it is refused once the attributes are set to 0.
    EXPECT_FALSE(ExitWindowsEx(EWX_POWEROFF, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD));
}

TEST_F(ShutdownTest, WhatTheTokenCallsRefuse) {
    DWORD error = 0;
    // The token was opened with TOKEN_QUERY only, so the adjust call fails with
    // ERROR_ACCESS_DENIED.
    EXPECT_FALSE(Adjust(TOKEN_QUERY, Shutdown(), SE_PRIVILEGE_ENABLED, &error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // A privilege the user does not hold: success with a warning, nothing enabled.
    ASSERT_TRUE(Adjust(TOKEN_ADJUST_PRIVILEGES, LUID{5, 0}, SE_PRIVILEGE_ENABLED, &error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_ALL_ASSIGNED));
    // The privilege was not enabled, so the reboot is still refused.
    EXPECT_FALSE(ExitWindowsEx(EWX_REBOOT, 0));

    LUID luid{};
    // The machine's lookup does not know this privilege name.
    EXPECT_FALSE(LookupPrivilegeValueA(nullptr, "SeDebugPrivilege", &luid));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SUCH_PRIVILEGE));
    HANDLE token = nullptr;
    EXPECT_FALSE(
        OpenProcessToken(reinterpret_cast<HANDLE>(static_cast<intptr_t>(0x1234)), TOKEN_QUERY, &token));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // A failed open leaves the token null.
    EXPECT_EQ(token, nullptr);
    TOKEN_PRIVILEGES tp{};
    // That null token is itself refused as an invalid handle.
    EXPECT_FALSE(AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

} // namespace
