// The spooler service control on the virtual clock: how long the start and
// stop waits take, their poll intervals and time-outs, the dependents, a
// hanging spooler; and the message-pumping wait.
#include <atomic>
#include <chrono>
#include <thread>

#include "driver.h"
#include "services/services_admin.h"
#include "setup_fixture.h"
#include "ui/winuser.h"

namespace {

namespace svc = vmk::services;
using setup_test::SetupTest;

class ServiceControlTest : public SetupTest {
protected:
    static void Script(const char* name, svc::Behaviour b) { ASSERT_TRUE(svc::SetBehaviour(name, b)); }
    static void State(const char* name, DWORD state) { ASSERT_TRUE(svc::SetServiceState(name, state)); }
    static DWORD StateOf(const char* name) { return svc::FindService(name)->state; }
    // Virtual milliseconds that fn takes.
    template <class F> static uint64_t Elapsed(F fn) {
        const uint64_t t0 = vmk::machine::NowMs();
        fn();
        return vmk::machine::NowMs() - t0;
    }
    CPrintDriver driver_{"", "", "VMK731L Printer"};
};

TEST_F(ServiceControlTest, AStartWaitsWhilePendingAndSetsTheStartTypeToAutomatic) {
    ASSERT_TRUE(svc::SetServiceState("Spooler", SERVICE_STOPPED));
    Script("Spooler", {.startMs = 2500, .waitHint = 5000, .checkPointStepMs = 500});
    svc::Service spooler = *svc::FindService("Spooler");
    // Polled each 1000 ms (a tenth of the hint is below the floor): running at the third poll.
    EXPECT_EQ(Elapsed([&] { driver_.StartServiceAndWait(SPOOLER_SERVICE); }), 3000u);
    EXPECT_EQ(StateOf("Spooler"), static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_EQ(svc::FindService("Spooler")->startType, static_cast<uint32_t>(SERVICE_AUTO_START));
    (void)spooler;
}

TEST_F(ServiceControlTest, AServiceThatRunsAlreadyBecomesAutomaticAndIsNotWaitedFor) {
    SC_HANDLE m = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE s = OpenServiceA(m, "Spooler", SERVICE_ALL_ACCESS);
    ASSERT_TRUE(ChangeServiceConfigA(s, SERVICE_NO_CHANGE, SERVICE_DEMAND_START, SERVICE_NO_CHANGE, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    CloseServiceHandle(s);
    CloseServiceHandle(m);
    EXPECT_EQ(Elapsed([&] { driver_.StartServiceAndWait(SPOOLER_SERVICE); }), 0u);
    EXPECT_EQ(svc::FindService("Spooler")->startType, static_cast<uint32_t>(SERVICE_AUTO_START));
    EXPECT_EQ(svc::ServiceCounters("Spooler").starts, 0u);
}

TEST_F(ServiceControlTest, TheStartPollIntervalIsATenthOfTheHintWithinOneToTenSeconds) {
    struct Case {
        uint32_t waitHint, startMs, step;
        uint64_t elapsed;
    } cases[] = {
        {10000, 2500, 1000, 3000},    // 1000 ms polls
        {40000, 2500, 1000, 4000},    // 4000 ms polls
        {100000, 25000, 1000, 30000}, // 10000 ms polls
        {250000, 25000, 1000, 30000}, // still 10000 ms polls
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.waitHint);
        State("Spooler", SERVICE_STOPPED);
        Script("Spooler", {.startMs = c.startMs, .waitHint = c.waitHint, .checkPointStepMs = c.step});
        EXPECT_EQ(Elapsed([&] { driver_.StartServiceAndWait(SPOOLER_SERVICE); }), c.elapsed);
    }
}

TEST_F(ServiceControlTest, AStartWhoseCheckPointStopsEndsAfterOneWaitHint) {
    State("Spooler", SERVICE_STOPPED);
    Script("Spooler", {.waitHint = 3000, .startHangs = true});
    // Polls at 1, 2, 3 s; at 4 s more than the hint has passed since the last advance.
    EXPECT_EQ(Elapsed([&] { driver_.StartServiceAndWait(SPOOLER_SERVICE); }), 4000u);
    EXPECT_EQ(StateOf("Spooler"), static_cast<DWORD>(SERVICE_START_PENDING));
}

TEST_F(ServiceControlTest, AStopSleepsForTheWaitHintUntilStopped) {
    Script("Spooler", {.stopMs = 2500, .waitHint = 1000});
    EXPECT_EQ(Elapsed([&] { driver_.StopServiceAndWait(SPOOLER_SERVICE); }), 3000u);
    EXPECT_EQ(StateOf("Spooler"), static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(svc::ServiceCounters("Spooler").stops, 1u);
    // Stopped already: at once, no stop sent.
    EXPECT_EQ(Elapsed([&] { driver_.StopServiceAndWait(SPOOLER_SERVICE); }), 0u);
    EXPECT_EQ(svc::ServiceCounters("Spooler").stops, 1u);
}

TEST_F(ServiceControlTest, AStopAlreadyUnderWayIsWaitedOutWithoutAControlOrTheDependents) {
    State("Fax", SERVICE_RUNNING);
    Script("Spooler", {.stopMs = 1500, .waitHint = 1000});
    State("Spooler", SERVICE_STOP_PENDING);
    EXPECT_EQ(Elapsed([&] { driver_.StopServiceAndWait(SPOOLER_SERVICE); }), 2000u);
    EXPECT_EQ(StateOf("Spooler"), static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(svc::ServiceCounters("Spooler").stops, 0u);
    EXPECT_EQ(StateOf("Fax"), static_cast<DWORD>(SERVICE_RUNNING));
}

TEST_F(ServiceControlTest, AHangingSpoolerIsGivenUpAtTheFirstPollAfterThirtySeconds) {
    Script("Spooler", {.waitHint = 7000, .stopHangs = true});
    // Polls at 7, 14, 21, 28 and 35 s: the last is the first past the budget.
    EXPECT_EQ(Elapsed([&] { driver_.StopServiceAndWait(SPOOLER_SERVICE); }), 35000u);
    EXPECT_EQ(StateOf("Spooler"), static_cast<DWORD>(SERVICE_STOP_PENDING));
    // Hanging in a stop that was under way before the call: the same budget.
    State("Spooler", SERVICE_STOP_PENDING);
    EXPECT_EQ(Elapsed([&] { driver_.StopServiceAndWait(SPOOLER_SERVICE); }), 35000u);
}

TEST_F(ServiceControlTest, AZeroWaitHintPollsBackToBackUntilTheBudgetIsSpent) {
    Script("Spooler", {.waitHint = 0, .stopHangs = true});
    // The virtual clock moves only when something moves it: another thread does,
    // as real time would, in steps small enough that a poller held up by a busy
    // machine for a while still ends well before a second past the budget.
    std::atomic<bool> done{false};
    std::thread clock([&] {
        while (!done) {
            vmk::machine::AdvanceMs(2);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    const uint64_t elapsed = Elapsed([&] { driver_.StopServiceAndWait(SPOOLER_SERVICE); });
    done = true;
    clock.join();
    EXPECT_GT(elapsed, 30000u);
    EXPECT_LT(elapsed, 31000u); // each poll follows the last at once
}

TEST_F(ServiceControlTest, ActiveDependentsAreStoppedFirst) {
    State("Fax", SERVICE_RUNNING);
    Script("Fax", {.stopMs = 1200, .waitHint = 500});
    Script("Spooler", {.stopMs = 0, .waitHint = 1000});
    EXPECT_EQ(Elapsed([&] { driver_.StopServiceAndWait(SPOOLER_SERVICE); }), 1500u);
    EXPECT_EQ(StateOf("Fax"), static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(StateOf("Spooler"), static_cast<DWORD>(SERVICE_STOPPED));
}

TEST_F(ServiceControlTest, ADependentThatWillNotStopFailsItsPartAndKeepsTheServiceRunning) {
    State("Fax", SERVICE_RUNNING);
    Script("Fax", {.stopError = ERROR_SERVICE_REQUEST_TIMEOUT});
    SC_HANDLE m = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE s = OpenServiceA(m, "Spooler", SERVICE_ALL_ACCESS);
    EXPECT_FALSE(driver_.StopDependentServices(m, s));
    Script("Fax", {.waitHint = 4000, .stopHangs = true});
    EXPECT_EQ(Elapsed([&] { EXPECT_FALSE(driver_.StopDependentServices(m, s)); }), 32000u);
    CloseServiceHandle(s);
    CloseServiceHandle(m);
    driver_.StopServiceAndWait(SPOOLER_SERVICE); // the spooler refuses while Fax is not stopped
    EXPECT_EQ(StateOf("Spooler"), static_cast<DWORD>(SERVICE_RUNNING));
}

TEST_F(ServiceControlTest, AnUnknownServiceIsPassedOverQuietly) {
    EXPECT_EQ(Elapsed([&] {
                  driver_.StartServiceAndWait("NoSuchService");
                  driver_.StopServiceAndWait("NoSuchService");
              }),
              0u);
}

int g_ticks = 0;
void CALLBACK CountTick(HWND, UINT, UINT_PTR, DWORD) {
    g_ticks++;
}

TEST_F(ServiceControlTest, WaitPumpingDispatchesMessagesForItsWholeTime) {
    g_ticks = 0;
    const UINT_PTR timer = SetTimer(nullptr, 0, 100, CountTick);
    ASSERT_NE(timer, 0u);
    EXPECT_EQ(Elapsed([&] { EXPECT_TRUE(driver_.WaitPumping(1000)); }), 1000u);
    KillTimer(nullptr, timer);
    EXPECT_GE(g_ticks, 9);
    EXPECT_LE(g_ticks, 10);
}

TEST_F(ServiceControlTest, WaitPumpingEndsOnTimeAcrossTheTickCountsWrap) {
    const DWORD now = GetTickCount();
    vmk::machine::AdvanceMs(0xFFFFFFFFull - now - 200); // 200 ms before the wrap
    const DWORD before = GetTickCount();
    EXPECT_GT(before, 0xFFFFFF00u);
    EXPECT_EQ(Elapsed([&] { driver_.WaitPumping(500); }), 500u);
    EXPECT_LT(GetTickCount(), 1000u); // it did wrap
}

TEST_F(ServiceControlTest, WaitPumpingLeavesAQuitToTheLoopOutside) {
    PostQuitMessage(3);
    EXPECT_EQ(Elapsed([&] { driver_.WaitPumping(1000); }), 0u);
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 3u);
    PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
}

} // namespace
