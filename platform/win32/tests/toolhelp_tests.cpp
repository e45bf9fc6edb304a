// The machine's process list: which processes it shows and by what name,
// opening, ending and waiting for them, and ExitProcess's hooks and exit code.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "machine/testing.h"
#include "win32/process.h"
#include "win32/windows.h"

// environ is declared here so the test process's environment can be copied into the outsiders'
// environments.
extern char** environ;

namespace {

// The fixture remembers each process it starts so TearDown can end them even when an assertion
// returns early.
class ToolhelpTest : public vmk::testing::MachineTest {
protected:
    // Outsiders are killed and reaped with waitpid so no zombie remains. Machine processes are
    // ended through their handles, which are then closed, before the base TearDown runs.
    void TearDown() override {
        for (pid_t p : outsiders_) {
            ::kill(p, SIGKILL);
            ::waitpid(p, nullptr, 0);
        }
        for (HANDLE h : started_) {
            TerminateProcess(h, 0);
            CloseHandle(h);
        }
        MachineTest::TearDown();
    }

    // Starts a long sleep from a program file of the machine with the given Windows name.
    DWORD StartMachineProgram(const std::string& folder, const std::string& name) {
        // MachinePath gives the host directory behind the Windows folder. It is created first so
        // the copy has a place to land.
        const auto dir = MachinePath(folder);
        std::filesystem::create_directories(dir);
        // A copy of /bin/sleep under the Windows name gives a real process whose executable
        // carries that name. Overwriting lets several tests reuse the same name.
        std::filesystem::copy_file("/bin/sleep", dir / name,
                                   std::filesystem::copy_options::overwrite_existing);
        const std::string path = folder + "\\" + name;
        // The command line quotes the path because folders may contain spaces, and 30 keeps the
        // process alive through the test.
        std::string line = "\"" + path + "\" 30";
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        EXPECT_TRUE(CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &si, &pi));
        // The process handle is kept for TearDown, while the thread handle is not needed and is
        // closed now.
        started_.push_back(pi.hProcess);
        CloseHandle(pi.hThread);
        return pi.dwProcessId;
    }

    // Starts a sleep outside the machine, with or without this machine in its environment.
    pid_t StartOutsider(bool withMachineVariable) {
        // Any inherited machine variable is dropped (16 is the length of its prefix with the '=').
        // It is then set to this machine's root only when asked, so the outsider belongs either to
        // this machine or to none.
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "VMK731L_MACHINE=", 16) != 0) env.emplace_back(*e);
        if (withMachineVariable) env.push_back("VMK731L_MACHINE=" + root_.string());
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        char prog[] = "/bin/sleep";
        char arg[] = "30";
        char* argv[] = {prog, arg, nullptr};
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, prog, nullptr, nullptr, argv, envp.data()), 0);
        outsiders_.push_back(pid);
        return pid;
    }

    struct Entry {
        DWORD pid;
        std::string name;
    };
    // Walks a process snapshot into a list. The walk ends when Process32Next fails, which must
    // happen with ERROR_NO_MORE_FILES rather than another error.
    static std::vector<Entry> Snapshot() {
        std::vector<Entry> out;
        HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        EXPECT_NE(snap, INVALID_HANDLE_VALUE);
        PROCESSENTRY32 pe{};
        pe.dwSize = sizeof pe;
        for (BOOL ok = Process32First(snap, &pe); ok; ok = Process32Next(snap, &pe))
            out.push_back({pe.th32ProcessID, pe.szExeFile});
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
        CloseHandle(snap);
        return out;
    }
    // Returns the entry with that pid, or null. The pointer refers into list, so it is valid only
    // while the list lives.
    static const Entry* Find(const std::vector<Entry>& list, DWORD pid) {
        for (const auto& e : list)
            if (e.pid == pid) return &e;
        return nullptr;
    }

    std::vector<HANDLE> started_;
    std::vector<pid_t> outsiders_;
};

TEST_F(ToolhelpTest, TheListShowsTheMachinesProcessesByTheirWindowsNames) {
    const DWORD monitor = StartMachineProgram("C:\\Program Files (x86)\\ZEKA\\VMK731L", "VMK731L_PSM_6.EXE");
    const pid_t stranger = StartOutsider(false);
    const pid_t guest = StartOutsider(true);
    const auto list = Snapshot();
    // The two fixed system entries, pids 0 and 4, come first, followed by the machine's processes,
    // so at least four entries are expected.
    ASSERT_GE(list.size(), 4u);
    EXPECT_EQ(list[0].pid, 0u);
    EXPECT_EQ(list[0].name, "[System Process]");
    EXPECT_EQ(list[1].pid, 4u);
    EXPECT_EQ(list[1].name, "System");
    ASSERT_NE(Find(list, monitor), nullptr);
    EXPECT_EQ(Find(list, monitor)->name, "VMK731L_PSM_6.EXE");
    EXPECT_NE(Find(list, static_cast<DWORD>(::getpid())), nullptr); // the caller itself
    // An outsider without the machine variable is not listed. One started with it is listed under
    // its host program's name.
    EXPECT_EQ(Find(list, static_cast<DWORD>(stranger)), nullptr);   // another machine's, or none
    ASSERT_NE(Find(list, static_cast<DWORD>(guest)), nullptr);      // runs with this machine
    EXPECT_EQ(Find(list, static_cast<DWORD>(guest))->name, "sleep");
    // From index 2 on, entries are sorted by increasing pid. The fixed pair at indexes 0 and 1 is
    // left out of the comparison.
    for (size_t i = 3; i < list.size(); ++i) EXPECT_LT(list[i - 1].pid, list[i].pid);

    PROCESSENTRY32W pw{};
    pw.dwSize = sizeof pw;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_TRUE(Process32FirstW(snap, &pw));
    EXPECT_EQ(std::u16string(pw.szExeFile), u"[System Process]");
    // Process32NextW checks dwSize against the wide record and fails with ERROR_INVALID_PARAMETER
    // when it holds the narrow record's size.
    pw.dwSize = sizeof(PROCESSENTRY32); // the wrong record
    SetLastError(0);
    EXPECT_FALSE(Process32NextW(snap, &pw));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    CloseHandle(snap);
    // Only process snapshots are offered, so a module snapshot returns INVALID_HANDLE_VALUE.
    EXPECT_EQ(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0), INVALID_HANDLE_VALUE);
}

// A handle without PROCESS_TERMINATE may query the process but not end it. A handle with that
// right ends it, after which a fresh snapshot no longer lists it.
TEST_F(ToolhelpTest, TerminateEndsAProcessOpenedWithTheRight) {
    const DWORD pid = StartMachineProgram("C:\\Tools", "VMK731LN_PSM_6.EXE");
    HANDLE query = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid);
    ASSERT_NE(query, nullptr);
    SetLastError(0);
    EXPECT_FALSE(TerminateProcess(query, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(query);

    HANDLE h = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION, FALSE, pid);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(TerminateProcess(h, 0));
    EXPECT_EQ(Find(Snapshot(), pid), nullptr);
    // Ended already: refused, as Windows does.
    EXPECT_FALSE(TerminateProcess(h, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(h);
}

TEST_F(ToolhelpTest, OpenProcessRefusesTheSystemAndStrangers) {
    SetLastError(0);
    // Pid 4, the System entry, is refused as access denied, and pid 0 as an invalid parameter. A
    // process outside the machine is refused as if it did not exist and is left running, as kill
    // with signal 0 shows.
    EXPECT_EQ(OpenProcess(PROCESS_TERMINATE, FALSE, 4), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(OpenProcess(PROCESS_TERMINATE, FALSE, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    const pid_t stranger = StartOutsider(false);
    EXPECT_EQ(OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(stranger)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(::kill(stranger, 0), 0); // untouched
}

TEST_F(ToolhelpTest, CreateProcessHandlesCanBeTerminated) {
    const DWORD pid = StartMachineProgram("C:\\Tools", "child.exe");
    ASSERT_NE(Find(Snapshot(), pid), nullptr);
    // The handle returned by CreateProcessA ends the process directly, with no OpenProcess step.
    ASSERT_TRUE(TerminateProcess(started_.back(), 1));
    EXPECT_EQ(Find(Snapshot(), pid), nullptr);
}

TEST_F(ToolhelpTest, AStartedProcessIsWaitedForUntilItEnds) {
    StartMachineProgram("C:\\Tools", "child.exe");
    HANDLE h = started_.back();
    EXPECT_EQ(WaitForSingleObject(h, 0), static_cast<DWORD>(WAIT_TIMEOUT)); // its 30 s sleep runs
    ASSERT_TRUE(TerminateProcess(h, 1));
    // A real process ends in real time: a generous bound.
    EXPECT_EQ(WaitForSingleObject(h, 60000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(h, 0), static_cast<DWORD>(WAIT_OBJECT_0)); // and stays signalled

    // A start that a hook answers has no process to wait for.
    vmk::win32::SetProcessStartHook([](const vmk::win32::ProcessStart&) { return DWORD{0}; });
    std::string line = "\"C:\\Tools\\child.exe\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessA("C:\\Tools\\child.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &si, &pi));
    // The hook is removed right after the start so it cannot answer starts in later tests, and the
    // wait on the returned handle must still return at once.
    vmk::win32::SetProcessStartHook(nullptr);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
}

TEST_F(ToolhelpTest, ProcessesEndingWhileTheListIsTakenAreLeftOut) {
    // Short-lived processes of this machine end while the snapshots read
    // their /proc files; a read that fails halfway leaves the process out.
    const auto churn = [&](std::stop_token stop) {
        // Each churn thread keeps spawning and reaping /bin/true with only the machine variable
        // set, so processes of this machine appear and vanish while the snapshots are taken.
        std::vector<std::string> env{"VMK731L_MACHINE=" + root_.string()};
        std::vector<char*> envp{env[0].data(), nullptr};
        char prog[] = "/bin/true";
        char* argv[] = {prog, nullptr};
        while (!stop.stop_requested()) {
            pid_t pid = 0;
            if (posix_spawn(&pid, prog, nullptr, nullptr, argv, envp.data()) == 0) ::waitpid(pid, nullptr, 0);
        }
    };
    std::jthread first(churn), second(churn); // stopped and joined however the test ends
    size_t snapshots = 0;
    // All 300 snapshots in a row must succeed. A break on the first INVALID_HANDLE_VALUE leaves
    // the count below 300 and fails the check.
    for (; snapshots < 300; ++snapshots) {
        HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snap == INVALID_HANDLE_VALUE) break;
        CloseHandle(snap);
    }
    EXPECT_EQ(snapshots, 300u);
}

TEST(ExitProcessDeathTest, RunsTheExitHooksAndEndsWithTheCode) {
    // The threadsafe style runs the death test in a freshly started copy of the test binary, so
    // the hook and ExitProcess run there rather than in this process with its other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child must exit with code 7, and its stderr must match "hook ran", which shows the
    // registered hook ran before the exit.
    EXPECT_EXIT(
        {
            vmk::win32::RegisterProcessExitHook([] { std::fputs("hook ran\n", stderr); });
            ExitProcess(7);
        },
        ::testing::ExitedWithCode(7), "hook ran");
}

} // namespace
