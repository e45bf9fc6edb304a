// Events, mutexes and waits on the virtual clock; last error per thread;
// handle objects with background overlapped I/O.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "machine/machine.h"
#include "machine/testing.h"
#include "win32/testsupport.h"
#include "win32/windows.h"

namespace {

using SyncTest = vmk::testing::MachineTest;
namespace machine = vmk::machine;

// A manual-reset event stays signalled across waits until ResetEvent. An auto-reset event created
// signalled is consumed by the first successful wait.
TEST_F(SyncTest, EventsManualAndAuto) {
    HANDLE manual = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE autoEv = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(manual, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(SetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(manual, 0), static_cast<DWORD>(WAIT_OBJECT_0)); // stays set
    EXPECT_TRUE(ResetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(WaitForSingleObject(autoEv, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(autoEv, 0), static_cast<DWORD>(WAIT_TIMEOUT)); // reset by the wait
    // manual is unset at this point, so a wait-any on both reports index 1, the auto event, as
    // WAIT_OBJECT_0 + 1 and consumes it.
    HANDLE both[] = {manual, autoEv};
    SetEvent(autoEv);
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), static_cast<DWORD>(WAIT_OBJECT_0 + 1));
    SetEvent(autoEv);
    // A wait-all fails while manual is unset, and it must take neither object, so the auto event
    // set just before is still there for the next wait.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // The failed wait-all took nothing.
    EXPECT_EQ(WaitForSingleObject(autoEv, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    // A null handle fails the wait and sets the thread's last error.
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(manual);
    CloseHandle(autoEv);
}

// Waits run on the virtual clock: a 5000 ms timeout advances NowMs by exactly 5000 instead of the
// test sleeping for five seconds.
TEST_F(SyncTest, TimedWaitOnVirtualClockEndsAtItsDeadline) {
    HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Unlike the 60000 of the next test, a grace of 1 lets this wait reach its deadline by itself,
    // and the check below expects the clock to land exactly there.
    machine::SetVirtualWaitGraceMs(1);
    const uint64_t before = machine::NowMs();
    EXPECT_EQ(WaitForSingleObject(ev, 5000), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(machine::NowMs() - before, 5000u);
    CloseHandle(ev);
}

// Ten Sleep(100) calls on another thread move the shared virtual clock past 250 ms, which must
// time the wait out. The join then waits for the remaining sleeps.
TEST_F(SyncTest, WaitEndsWhenAnotherThreadSleepsPastTheDeadline) {
    HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    machine::SetVirtualWaitGraceMs(60000); // only the other thread's Sleep may end it
    std::thread sleeper([] {
        for (int i = 0; i < 10; ++i) Sleep(100);
    });
    EXPECT_EQ(WaitForSingleObject(ev, 250), static_cast<DWORD>(WAIT_TIMEOUT));
    sleeper.join();
    CloseHandle(ev);
}

TEST_F(SyncTest, InfiniteWaitWokenByAnotherThread) {
    HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // The setter may run before or after the wait starts. Either way the auto-reset event must end
    // the INFINITE wait with WAIT_OBJECT_0.
    std::thread setter([ev] { SetEvent(ev); });
    EXPECT_EQ(WaitForSingleObject(ev, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    setter.join();
    CloseHandle(ev);
}

TEST_F(SyncTest, MutexOwnershipAndNames) {
    // The initial TRUE makes this thread the owner, and a name not yet in use leaves
    // ERROR_SUCCESS. A second create of the same name returns another handle to it with
    // ERROR_ALREADY_EXISTS.
    HANDLE m = CreateMutexA(nullptr, TRUE, "Global\\VMK731L_PSM");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE again = CreateMutexA(nullptr, FALSE, "Global\\VMK731L_PSM");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // Ownership belongs to the thread, not the handle, so the owner acquires the mutex again
    // through the second handle. It now holds two counts, released below once per handle.
    EXPECT_EQ(WaitForSingleObject(again, 0), static_cast<DWORD>(WAIT_OBJECT_0)); // recursive for the owner
    std::atomic<DWORD> other{0};
    // Another thread can neither take the owned mutex nor release it. other becomes 1 only when
    // both refusals happen as expected, and 2 otherwise.
    std::thread t([&] {
        other = WaitForSingleObject(m, 0);
        other = other == WAIT_TIMEOUT && !ReleaseMutex(m) && GetLastError() == ERROR_NOT_OWNER ? 1 : 2;
    });
    t.join();
    EXPECT_EQ(other.load(), 1u);
    // Two acquisitions need two releases, and a third release fails because the thread no longer
    // owns the mutex.
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(ReleaseMutex(again));
    EXPECT_FALSE(ReleaseMutex(m));
    // Once fully released, another thread can take it. That thread releases it again so the closes
    // below leave it unowned.
    std::thread t2([&] {
        other = WaitForSingleObject(m, 0);
        ReleaseMutex(m);
    });
    t2.join();
    EXPECT_EQ(other.load(), static_cast<DWORD>(WAIT_OBJECT_0));
    // An event cannot take a mutex's name.
    EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, "Global\\VMK731L_PSM"), nullptr);
    CloseHandle(m);
    CloseHandle(again);
    // Closed everywhere: the name is free again.
    HANDLE fresh = CreateMutexA(nullptr, FALSE, "Global\\VMK731L_PSM");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(fresh);
}

// A named mutex exists for every process of its user while one of them holds
// it: the monitor's single instance. Another user's processes do not see it.
TEST_F(SyncTest, NamedMutexExistsAcrossProcessesOfOneUser) {
    // The pipes order the two processes: the child reports its create result on toParent, then
    // holds its handle until the parent writes to toChild.
    int toParent[2], toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child creates the name first, so it must see ERROR_SUCCESS, and ok is '1' only then.
        HANDLE h = CreateMutexA(nullptr, FALSE, "Local\\VMK731L_PSM");
        const char ok = h != nullptr && GetLastError() == ERROR_SUCCESS ? '1' : '0';
        char c = 0;
        // Exit code 2 marks a broken pipe, which the parent's status check catches.
        if (write(toParent[1], &ok, 1) != 1 || read(toChild[0], &c, 1) != 1) _exit(2);
        _exit(0); // the process's handles go with it
    }
    char c = 0;
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    EXPECT_EQ(c, '1');

    // While the child still holds its handle, the same name in the parent opens the existing
    // mutex.
    HANDLE seen = CreateMutexA(nullptr, TRUE, "Local\\VMK731L_PSM");
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(seen);

    char szUser[256] = {};
    DWORD cch = sizeof szUser;
    ASSERT_TRUE(GetUserNameA(szUser, &cch));
    // Under another user name the same name creates a new mutex. The saved name is restored
    // afterwards so the later steps run as the first user.
    vmk::win32::SetUserName("someone-else");
    HANDLE theirs = CreateMutexA(nullptr, FALSE, "Local\\VMK731L_PSM");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(theirs);
    vmk::win32::SetUserName(szUser);

    // Writing to toChild lets the child exit. After waitpid its handle is gone, so the name is
    // created fresh.
    ASSERT_EQ(write(toChild[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    HANDLE fresh = CreateMutexA(nullptr, FALSE, "Local\\VMK731L_PSM");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(fresh);
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);
}

// The new thread starts with last error 0, and its SetLastError(222) leaves the main thread's 111
// intact.
TEST_F(SyncTest, LastErrorIsPerThread) {
    SetLastError(111);
    DWORD seen = 0;
    std::thread t([&] {
        seen = GetLastError();
        SetLastError(222);
    });
    t.join();
    EXPECT_EQ(seen, 0u);
    EXPECT_EQ(GetLastError(), 111u);
}

// A handle object whose reads finish later on another thread, as the USB pipes do.
struct LateReader : vmk::win32::HandleObject {
    // The destructor joins the worker, so the thread that writes into the caller's buffer finishes
    // before the object is destroyed.
    std::thread worker;
    ~LateReader() override {
        if (worker.joinable()) worker.join();
    }
    // Starts a thread that fills the buffer with 'r' and completes the OVERLAPPED with status 0
    // and toRead bytes. The read itself is reported as pending through FALSE and ERROR_IO_PENDING,
    // and the bytes-read pointer is not written.
    BOOL ReadOverlapped(void* buffer, DWORD toRead, DWORD*, OVERLAPPED* ov) override {
        worker = std::thread([buffer, toRead, ov] {
            std::memset(buffer, 'r', toRead);
            vmk::win32::CompleteOverlapped(ov, 0, toRead);
        });
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    }
};

// ReadFile on a registered handle passes the pending result through. The event in the OVERLAPPED
// signals completion, after which GetOverlappedResult reports the 4 bytes.
TEST_F(SyncTest, PendingOverlappedReadCompletesThroughEvent) {
    auto obj = std::make_shared<LateReader>();
    HANDLE h = vmk::win32::RegisterHandle(obj);
    OVERLAPPED ov{};
    ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    char buf[4];
    DWORD n = 0;
    EXPECT_FALSE(ReadFile(h, buf, 4, &n, &ov));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    // Waiting on the event before reading buf places the check after the worker's memset.
    EXPECT_EQ(WaitForSingleObject(ov.hEvent, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_TRUE(GetOverlappedResult(h, &ov, &n, TRUE));
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(std::string(buf, 4), "rrrr");
    // CancelIo still succeeds after the read has already completed.
    EXPECT_TRUE(CancelIo(h));
    CloseHandle(ov.hEvent);
    CloseHandle(h);
    // Once closed, the handle no longer looks up to any object.
    EXPECT_EQ(vmk::win32::LookupHandle<LateReader>(h), nullptr);
}

} // namespace
