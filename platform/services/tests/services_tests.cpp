// The service control manager over the machine's service table: handles and
// rights, starts and stops that take time on the machine clock, check points,
// failures and hangs, dependents, and the table on disk.
#include <fstream>
#include <vector>

#include "machine/machine.h"
#include "machine/testing.h"
#include "services/services_admin.h"
#include "services/services_store.h"
#include "services/winsvc.h"
#include "win32/windows.h"

namespace {

namespace svc = vmk::services;

// The helpers keep every handle they open in open_, and TearDown closes them before the base class
// tears down.
class ServicesTest : public vmk::testing::MachineTest {
protected:
    void TearDown() override {
        for (SC_HANDLE h : open_) CloseServiceHandle(h);
        MachineTest::TearDown();
    }
    // Each call opens a new manager handle with every right and keeps it for closing.
    SC_HANDLE Manager() { return Keep(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)); }
    SC_HANDLE Service(const char* name, DWORD access = SERVICE_ALL_ACCESS) {
        return Keep(OpenServiceA(Manager(), name, access));
    }
    SC_HANDLE Keep(SC_HANDLE h) {
        if (h) open_.push_back(h);
        return h;
    }
    // EXPECT rather than ASSERT lets a failed query report and return a zeroed status, which the
    // caller's checks then catch.
    static SERVICE_STATUS_PROCESS Status(SC_HANDLE h) {
        SERVICE_STATUS_PROCESS st{};
        DWORD needed = 0;
        EXPECT_TRUE(QueryServiceStatusEx(h, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&st), sizeof st,
                                         &needed));
        return st;
    }
    // SetBehaviour replaces the whole Behaviour, so fields left out of the initializer go back to
    // their defaults.
    static void Script(const char* name, svc::Behaviour b) { ASSERT_TRUE(svc::SetBehaviour(name, b)); }
    std::vector<SC_HANDLE> open_;
};

TEST_F(ServicesTest, TheSpoolerRunsOnAFreshMachineAndHandlesCarryTheirRights) {
    // Opened in lower case with query rights only: the lookup ignores case, and calls needing any
    // other right must fail.
    SC_HANDLE h = Service("spooler", SERVICE_QUERY_STATUS);
    ASSERT_NE(h, nullptr);
    const auto st = Status(h);
    EXPECT_EQ(st.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_EQ(st.dwControlsAccepted & SERVICE_ACCEPT_STOP, static_cast<DWORD>(SERVICE_ACCEPT_STOP));
    EXPECT_NE(st.dwProcessId, 0u);

    SERVICE_STATUS s{};
    SetLastError(0);
    EXPECT_FALSE(ControlService(h, SERVICE_CONTROL_STOP, &s)); // opened without SERVICE_STOP
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(StartServiceA(h, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The denied stop never reached the table.
    EXPECT_EQ(svc::ServiceCounters("Spooler").stops, 0u);

    DWORD needed = 0;
    BYTE small[8];
    // Eight bytes is less than SERVICE_STATUS_PROCESS, yet needed still reports the full size.
    EXPECT_FALSE(QueryServiceStatusEx(h, SC_STATUS_PROCESS_INFO, small, sizeof small, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(needed, sizeof(SERVICE_STATUS_PROCESS));

    EXPECT_EQ(svc::FindService("Spooler")->displayName, "Print Spooler");
    // A service removed while a handle is open answers for itself, not with a crash.
    ASSERT_TRUE(svc::RemoveService("Spooler"));
    SERVICE_STATUS gone{};
    // The handle is still valid; only the lookup by name fails.
    EXPECT_FALSE(QueryServiceStatus(h, &gone));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_MARKED_FOR_DELETE));

    EXPECT_EQ(OpenServiceA(Manager(), "NoSuchService", SERVICE_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
    EXPECT_EQ(OpenSCManagerA("\\\\OTHER", nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
    EXPECT_FALSE(CloseServiceHandle(nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(ServicesTest, AStopAndAStartTakeTheirTimeOnTheMachineClock) {
    // With a 1000 ms step, the check point while pending is 1 + elapsed/1000.
    Script("Spooler", {.startMs = 3000, .stopMs = 1500, .waitHint = 4000, .checkPointStepMs = 1000});
    SC_HANDLE h = Service("Spooler");
    SERVICE_STATUS s{};
    ASSERT_TRUE(ControlService(h, SERVICE_CONTROL_STOP, &s));
    EXPECT_EQ(s.dwCurrentState, static_cast<DWORD>(SERVICE_STOP_PENDING));
    EXPECT_EQ(s.dwWaitHint, 4000u);
    EXPECT_EQ(s.dwCheckPoint, 1u);
    // 1499 ms into a 1500 ms stop, the service is still pending with check point 1 + 1499/1000 =
    // 2.
    vmk::machine::AdvanceMs(1499);
    EXPECT_EQ(Status(h).dwCurrentState, static_cast<DWORD>(SERVICE_STOP_PENDING));
    EXPECT_EQ(Status(h).dwCheckPoint, 2u);
    // The 1500th ms ends the stop, and the wait hint and process id drop to 0.
    vmk::machine::AdvanceMs(1);
    EXPECT_EQ(Status(h).dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(Status(h).dwWaitHint, 0u);
    EXPECT_EQ(Status(h).dwProcessId, 0u);
    EXPECT_FALSE(ControlService(h, SERVICE_CONTROL_STOP, &s));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));

    ASSERT_TRUE(StartServiceA(h, 0, nullptr));
    EXPECT_EQ(Status(h).dwCurrentState, static_cast<DWORD>(SERVICE_START_PENDING));
    // The start set since to now, so 2500 ms give check point 1 + 2500/1000 = 3.
    vmk::machine::AdvanceMs(2500);
    EXPECT_EQ(Status(h).dwCheckPoint, 3u);
    // A pending service is not STOPPED, so a second start is refused as already running.
    EXPECT_FALSE(StartServiceA(h, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));
    EXPECT_FALSE(ControlService(h, SERVICE_CONTROL_STOP, &s)); // pending: no controls
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_CANNOT_ACCEPT_CTRL));
    // 3000 ms reach startMs. Only the stop and start that went ahead were counted.
    vmk::machine::AdvanceMs(500);
    EXPECT_EQ(Status(h).dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_EQ(svc::ServiceCounters("Spooler").starts, 1u);
    EXPECT_EQ(svc::ServiceCounters("Spooler").stops, 1u);
}

TEST_F(ServicesTest, HangsAndFailuresAreScriptable) {
    SC_HANDLE h = Service("Spooler");
    SERVICE_STATUS s{};
    // Stops now hang with a step of 0, so even after ten minutes the state stays pending at check
    // point 1.
    Script("Spooler", {.stopHangs = true});
    ASSERT_TRUE(ControlService(h, SERVICE_CONTROL_STOP, &s));
    vmk::machine::AdvanceMs(600000);
    EXPECT_EQ(Status(h).dwCurrentState, static_cast<DWORD>(SERVICE_STOP_PENDING));
    EXPECT_EQ(Status(h).dwCheckPoint, 1u); // a hung service's check point does not move

    ASSERT_TRUE(svc::SetServiceState("Spooler", SERVICE_STOPPED));
    // The start now hangs with a 100 ms step, so 1000 ms give check point 1 + 10 = 11.
    Script("Spooler", {.checkPointStepMs = 100, .startHangs = true});
    ASSERT_TRUE(StartServiceA(h, 0, nullptr));
    vmk::machine::AdvanceMs(1000);
    EXPECT_EQ(Status(h).dwCurrentState, static_cast<DWORD>(SERVICE_START_PENDING));
    EXPECT_EQ(Status(h).dwCheckPoint, 11u);

    ASSERT_TRUE(svc::SetServiceState("Spooler", SERVICE_STOPPED));
    Script("Spooler", {.startError = 1053});
    // Nothing is written on the error, so the state stays STOPPED.
    EXPECT_FALSE(StartServiceA(h, 0, nullptr));
    EXPECT_EQ(GetLastError(), 1053u);
    EXPECT_EQ(Status(h).dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));

    ASSERT_TRUE(svc::SetServiceState("Spooler", SERVICE_RUNNING));
    // The stop error is returned at once, and the service keeps running.
    Script("Spooler", {.stopError = ERROR_SERVICE_REQUEST_TIMEOUT});
    EXPECT_FALSE(ControlService(h, SERVICE_CONTROL_STOP, &s));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_REQUEST_TIMEOUT));
    EXPECT_EQ(Status(h).dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
}

TEST_F(ServicesTest, DependentsBlockAStopAndAreListedInStopOrder) {
    // FaxExt depends on Fax, which depends on Spooler, so Spooler has two dependents, both
    // stopped.
    svc::Service ext;
    ext.name = "FaxExt";
    ext.displayName = "Fax Extension";
    ext.dependsOn = {"Fax"};
    ext.state = SERVICE_STOPPED;
    ASSERT_TRUE(svc::AddService(ext));
    SC_HANDLE spooler = Service("Spooler");
    // count starts at 7 to show that the call resets it.
    DWORD needed = 0, count = 7;
    // None active: the empty buffer is enough.
    ASSERT_TRUE(EnumDependentServicesA(spooler, SERVICE_ACTIVE, nullptr, 0, &needed, &count));
    EXPECT_EQ(count, 0u);

    // Fax is started as a dependency and forced to RUNNING, while FaxExt stays START_PENDING
    // because the clock does not move. Both count as active.
    ASSERT_TRUE(StartServiceA(Service("FaxExt"), 0, nullptr)); // starts Fax first
    EXPECT_EQ(Status(Service("Fax")).dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    SERVICE_STATUS s{};
    EXPECT_FALSE(ControlService(spooler, SERVICE_CONTROL_STOP, &s));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEPENDENT_SERVICES_RUNNING));

    SetLastError(0);
    EXPECT_FALSE(EnumDependentServicesA(spooler, SERVICE_ACTIVE, nullptr, 0, &needed, &count));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    ASSERT_GT(needed, 2 * sizeof(ENUM_SERVICE_STATUSA));
    std::vector<BYTE> buf(needed);
    auto* list = reinterpret_cast<LPENUM_SERVICE_STATUSA>(buf.data());
    // One byte short fails, and needed keeps the same value.
    EXPECT_FALSE(EnumDependentServicesA(spooler, SERVICE_ACTIVE, list, needed - 1, &needed, &count));
    ASSERT_TRUE(EnumDependentServicesA(spooler, SERVICE_ACTIVE, list, needed, &needed, &count));
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(list[0].lpServiceName, "FaxExt"); // the deepest dependent goes first
    EXPECT_STREQ(list[0].lpDisplayName, "Fax Extension");
    EXPECT_STREQ(list[1].lpServiceName, "Fax");
    // After the successful call needed is 0, so the buffer size passed is 0. That is enough
    // because no dependent is inactive.
    EXPECT_EQ(EnumDependentServicesA(spooler, SERVICE_INACTIVE, list, needed, &needed, &count), TRUE);
    EXPECT_EQ(count, 0u);
    // The handle lacks SERVICE_ENUMERATE_DEPENDENTS and is refused before anything is listed.
    EXPECT_FALSE(EnumDependentServicesA(Service("Spooler", SERVICE_QUERY_STATUS), SERVICE_ACTIVE, list,
                                        needed, &needed, &count));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(ServicesTest, TheStartTypeChangesAndADisabledServiceWillNotStart) {
    SC_HANDLE fax = Service("Fax");
    ASSERT_TRUE(ChangeServiceConfigA(fax, SERVICE_NO_CHANGE, SERVICE_DISABLED, SERVICE_NO_CHANGE, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(svc::FindService("Fax")->startType, static_cast<uint32_t>(SERVICE_DISABLED));
    EXPECT_FALSE(StartServiceA(fax, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DISABLED));
    ASSERT_TRUE(ChangeServiceConfigA(fax, SERVICE_NO_CHANGE, SERVICE_AUTO_START, SERVICE_NO_CHANGE, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(svc::FindService("Fax")->displayName, "Fax"); // untouched
    // Fax's only dependency, Spooler, is running, so the start goes ahead.
    EXPECT_TRUE(StartServiceA(fax, 0, nullptr));
}

TEST_F(ServicesTest, TheTableLivesInTheMachineAndToleratesStrangeLines) {
    SC_HANDLE h = Service("Spooler");
    SERVICE_STATUS s{};
    // A stopMs of 0 ends the stop within the same ControlService call.
    Script("Spooler", {.stopMs = 0});
    ASSERT_TRUE(ControlService(h, SERVICE_CONTROL_STOP, &s));
    const auto file = root_ / "services" / "services.txt";
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(svc::IsServiceRunning("Spooler")); // what another process reads

    // The comment and the printer record are skipped. A's state 99 becomes STOPPED and future-key
    // is ignored; "a" duplicates A; the last record has no name.
    const auto table = svc::store::Parse("# comment\nprinter\tname=x\n"
                                         "service\tname=A\tstate=99\tfuture-key=1\tdepends=B,C\n"
                                         "service\tname=a\tstate=4\nservice\tstate=4\n");
    ASSERT_EQ(table.size(), 1u); // duplicates and nameless records dropped
    EXPECT_EQ(table[0].service.state, static_cast<uint32_t>(SERVICE_STOPPED));
    EXPECT_EQ(table[0].service.dependsOn, (std::vector<std::string>{"B", "C"}));
    // The tab is refused before the table is touched, and "spooler" matches Spooler ignoring case.
    EXPECT_FALSE(svc::AddService(svc::Service{.name = "bad\tname"}));
    EXPECT_FALSE(svc::AddService(svc::Service{.name = "spooler"}));
}

} // namespace
