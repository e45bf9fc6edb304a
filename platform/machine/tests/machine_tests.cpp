// The machine skeleton, path mapping through the machine, the virtual clock,
// the reset hooks and the edit of a state file in place.
#include <cstdlib>
#include <fstream>

#include "machine/machine.h"
#include "machine/state_file.h"
#include "machine/testing.h"
#include "win32/windows.h"

namespace {

namespace fs = std::filesystem;
namespace machine = vmk::machine;
using MachineFixture = vmk::testing::MachineTest;

TEST_F(MachineFixture, CreateMakesTheSkeletonAndKeepsFiles) {
    const char* folders[] = {
        "drive_c/Windows/Temp",
        "drive_c/Windows/Fonts",
        "drive_c/Windows/System32/spool/drivers/x64/3",
        "drive_c/Windows/System32/spool/drivers/W32X86/3",
        "drive_c/Program Files",
        "drive_c/Program Files (x86)",
        "drive_c/ProgramData",
        "drive_c/Users/user/AppData/Roaming",
        "registry",
        "spool",
        "devices",
        "ui",
    };
    // A missing folder is reported by name through the streamed message.
    for (const char* f : folders) EXPECT_TRUE(fs::is_directory(root_ / f)) << f;
    EXPECT_TRUE(fs::is_regular_file(root_ / "drive_c/Windows/win.ini"));
    // This value goes into the machine's win.ini, which the second Create must keep.
    ASSERT_TRUE(WriteProfileStringA("S", "k", "v"));
    ASSERT_TRUE(machine::Create(root_)); // again: existing files stay
    char buf[8];
    // 1 is the length of "v", so the value written before the second Create is still there.
    EXPECT_EQ(GetProfileStringA("S", "k", "", buf, sizeof(buf)), 1u);
    // win.ini is a regular file, so no folder can be made beneath it and Create answers false.
    EXPECT_FALSE(machine::Create(root_ / "drive_c/Windows/win.ini/sub"));
}

TEST_F(MachineFixture, RootFromSetRootOrEnvironment) {
    EXPECT_EQ(machine::Root(), root_);
    EXPECT_EQ(machine::MapWindowsPath("c:\\windows\\WIN.INI"), root_ / "drive_c/Windows/win.ini");
    EXPECT_EQ(MachinePath("C:\\Windows"), root_ / "drive_c/Windows");
    // With no root set, Root falls back to the environment; the variable's old value is saved
    // first and put back afterwards.
    machine::SetRoot({});
    const char* old = std::getenv("VMK731L_MACHINE");
    const std::string saved = old ? old : "";
    unsetenv("VMK731L_MACHINE");
    EXPECT_TRUE(machine::Root().empty());
    EXPECT_TRUE(machine::MapWindowsPath("C:\\Windows").empty());
    setenv("VMK731L_MACHINE", root_.c_str(), 1);
    EXPECT_EQ(machine::Root(), root_);
    if (old)
        setenv("VMK731L_MACHINE", saved.c_str(), 1);
    else
        unsetenv("VMK731L_MACHINE");
    // The fixture's root is restored so that TearDown works on this test's folder.
    machine::SetRoot(root_);
}

TEST_F(MachineFixture, VirtualClockMovesOnlyWhenTold) {
    ASSERT_TRUE(machine::IsVirtualClock());
    const uint64_t t0 = machine::NowMs();
    // Without AdvanceMs or SleepMs, the virtual clock does not move.
    EXPECT_EQ(machine::NowMs(), t0);
    machine::AdvanceMs(250);
    EXPECT_EQ(machine::NowMs(), t0 + 250);
    machine::SleepMs(1000);
    // On the virtual clock SleepMs advances at once: 250 + 1000 = 1250.
    EXPECT_EQ(machine::NowMs(), t0 + 1250);

    SYSTEMTIME st{};
    st.wYear = 2024;
    st.wMonth = 2;
    st.wDay = 28;
    st.wHour = 23;
    st.wMinute = 59;
    st.wSecond = 59;
    st.wMilliseconds = 500;
    machine::SetVirtualLocalTime(st);
    // 23:59:59.500 plus 600 ms is 00:00:00.100 on the next day; 2024 is a leap year, so that day
    // is February 29, and wDayOfWeek counts Sunday as 0, so Thursday is 4.
    machine::AdvanceMs(600); // into the leap day
    SYSTEMTIME now{};
    machine::GetLocalTime(&now);
    EXPECT_EQ(now.wYear, 2024);
    EXPECT_EQ(now.wMonth, 2);
    EXPECT_EQ(now.wDay, 29);
    EXPECT_EQ(now.wDayOfWeek, 4); // a Thursday
    EXPECT_EQ(now.wHour, 0);
    EXPECT_EQ(now.wSecond, 0);
    EXPECT_EQ(now.wMilliseconds, 100);

    // A reset puts the clock back to its fixed start.
    machine::ResetProcessState();
    machine::GetLocalTime(&now);
    EXPECT_EQ(now.wYear, 2026);
    EXPECT_EQ(now.wDay, 14);
    // The reset also returns NowMs to the value left by the fixture's own reset, which is the
    // value t0 captured.
    EXPECT_EQ(machine::NowMs(), t0);
}

TEST_F(MachineFixture, RealClockIgnoresAdvance) {
    machine::UseVirtualClock(false);
    const uint64_t t0 = machine::NowMs();
    machine::AdvanceMs(1000000);
    // The real clock ignores AdvanceMs, so far fewer than a million milliseconds pass.
    EXPECT_LT(machine::NowMs() - t0, 1000000u);
    SYSTEMTIME st{};
    machine::GetLocalTime(&st);
    EXPECT_GE(st.wYear, 2024);
    // The virtual clock is switched back on before TearDown's reset.
    machine::UseVirtualClock(true);
}

TEST_F(MachineFixture, ResetRunsEveryHook) {
    // Hooks stay registered across tests and resets, so static flags register this one only once
    // per process, even when the test runs repeatedly; the count is checked against its value just
    // before the reset.
    static int calls = 0;
    static bool registered = false;
    if (!registered) {
        machine::RegisterReset([] { ++calls; });
        machine::RegisterReset(nullptr); // ignored
        registered = true;
    }
    const int before = calls;
    machine::ResetProcessState();
    EXPECT_EQ(calls, before + 1);
    // The platform's own state is among the hooks: handles left open are closed.
    HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(ev, nullptr);
    machine::ResetProcessState();
    // SetEvent fails because the reset closed the event's handle.
    EXPECT_FALSE(SetEvent(ev));
}

// An edit in place: a missing file stays missing, a declined edit and a
// file over the limit leave the text as it was, a shorter text leaves no tail.
TEST_F(MachineFixture, AStateFileIsEditedInPlaceWithinItsLimit) {
    struct Case {
        const char* name;
        const char* before; // nullptr: no file
        size_t limit;
        bool write;
        machine::InPlaceEdit result;
        const char* after; // nullptr: no file
        bool edited;
    } cases[] = {
        {"missing", nullptr, 100, true, machine::InPlaceEdit::kMissing, nullptr, false},
        {"declined", "one\ntwo\n", 100, false, machine::InPlaceEdit::kDone, "one\ntwo\n", true},
        {"shorter", "one\ntwo\n", 100, true, machine::InPlaceEdit::kDone, "x", true},
        {"at the limit", "12345678", 8, true, machine::InPlaceEdit::kDone, "x", true},
        {"over the limit", "123456789", 8, true, machine::InPlaceEdit::kTooLarge, "123456789", false},
    };
    // Each case uses a file of its own, so no case sees another case's text.
    for (const Case& c : cases) {
        const fs::path file = root_ / "ui" / (std::string(c.name) + "-script");
        if (c.before) std::ofstream(file, std::ios::binary) << c.before;
        bool edited = false;
        // edit replaces the text with "x" in every case; c.write decides whether that text reaches
        // the file.
        const auto result = machine::EditStateFileInPlace(file, c.limit, [&](std::string& text) {
            edited = true;
            EXPECT_EQ(text, c.before) << c.name;
            text = "x";
            return c.write;
        });
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(edited, c.edited) << c.name;
        EXPECT_EQ(fs::exists(file), c.after != nullptr) << c.name;
        // ReadStateFile answers empty for a file that does not exist, matching a nullptr "after".
        EXPECT_EQ(machine::ReadStateFile(file), c.after ? c.after : "") << c.name;
    }
}

} // namespace
