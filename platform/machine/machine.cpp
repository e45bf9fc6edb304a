// The machine folder, the machine clock and the process-state reset hooks.
#include "machine/machine.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "win32/identity.h"
#include "win32/paths.h"

namespace vmk::machine {
namespace fs = std::filesystem;

namespace {

// Built on first use as a function-local static, so the guard exists before any caller, whatever
// the order of static initialisation; it guards only RootSlot.
std::mutex& RootMutex() {
    static std::mutex m;
    return m;
}
// An empty path here means no root was set with SetRoot, and Root then falls back to the
// environment.
fs::path& RootSlot() {
    static fs::path p;
    return p;
}

// The virtual clock starts at a fixed date so that traces and records made in
// tests are reproducible.
constexpr SYSTEMTIME kVirtualStart = {2026, 3, 6, 14, 9, 26, 53, 0};
constexpr uint64_t kVirtualStartMs = 1000000; // tick count at start, away from 0

// Local virtual time is derived as localBase plus (virtualMs - localBaseMs), so moving virtualMs
// also moves the local time and no date field is ever stored per tick; m guards these fields
// together and changed wakes WaitClockChange.
struct Clock {
    std::mutex m;
    std::condition_variable changed;
    std::atomic<bool> virtualOn{false};
    std::atomic<uint64_t> virtualMs{kVirtualStartMs};
    SYSTEMTIME localBase = kVirtualStart;
    uint64_t localBaseMs = kVirtualStartMs;
    std::atomic<uint32_t> waitGraceMs{100};
};
Clock& TheClock() {
    static Clock c;
    return c;
}

// A steady clock is monotonic, so real tick counts never step back when the wall clock is changed.
uint64_t RealNowMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Counting Jan and Feb as months of the previous year puts the leap day last in the year.
    // Example 1970-01-01: y=1969, era=4, yoe=369, doy=306, doe=135080, and 4*146097+135080-719468
    // gives 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil: z=0 gives 1970, month 1, day 1.
void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

// Treats the fields as UTC with no zone offset, and ignores wDayOfWeek.
int64_t SystemTimeToMs(const SYSTEMTIME& st) {
    const int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay);
    return ((days * 24 + st.wHour) * 60 + st.wMinute) * 60000 + st.wSecond * 1000 + st.wMilliseconds;
}

SYSTEMTIME MsToSystemTime(int64_t ms) {
    // C++ division truncates toward zero, so a negative ms is floored by hand: -1 gives days=-1
    // and rest=86399999, which is 23:59:59.999 the day before.
    int64_t days = ms / 86400000;
    int64_t rest = ms % 86400000;
    if (rest < 0) {
        rest += 86400000;
        --days;
    }
    int64_t y;
    unsigned mo, d;
    CivilFromDays(days, &y, &mo, &d);
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(mo);
    st.wDay = static_cast<WORD>(d);
    // days % 7 can be as low as -6, and adding 11 keeps the sum positive: days=-1 gives 3, a
    // Wednesday.
    st.wDayOfWeek = static_cast<WORD>(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday
    st.wHour = static_cast<WORD>(rest / 3600000);
    st.wMinute = static_cast<WORD>(rest / 60000 % 60);
    st.wSecond = static_cast<WORD>(rest / 1000 % 60);
    st.wMilliseconds = static_cast<WORD>(rest % 1000);
    return st;
}

// Hooks are kept in registration order, which is the order ResetProcessState runs them.
struct Resets {
    std::mutex m;
    std::vector<std::function<void()>> hooks;
};
Resets& TheResets() {
    static Resets r;
    return r;
}

// Succeeds when the directory already exists, since only is_directory decides the result.
bool MakeDir(const fs::path& p) {
    std::error_code ec;
    fs::create_directories(p, ec);
    return fs::is_directory(p, ec);
}

} // namespace

// A root set with SetRoot wins over VMK731L_MACHINE; with neither, the empty path is returned. The
// lock is dropped before reading the environment.
fs::path Root() {
    {
        std::lock_guard<std::mutex> lock(RootMutex());
        if (!RootSlot().empty()) return RootSlot();
    }
    const char* env = std::getenv("VMK731L_MACHINE");
    if (env && *env) return fs::path(env);
    return {};
}

void SetRoot(const fs::path& dir) {
    std::lock_guard<std::mutex> lock(RootMutex());
    RootSlot() = dir;
}

// Can be run again on an existing folder: existing directories are kept and win.ini is created
// empty only when missing. It stops with false at the first folder that cannot be made.
bool Create(const fs::path& dir) {
    if (dir.empty() || !MakeDir(dir)) return false;
    const fs::path c = dir / "drive_c";
    const std::string user = win32::UserNameUtf8();
    const fs::path folders[] = {
        c / "Windows" / "Temp",
        c / "Windows" / "Fonts",
        c / "Windows" / "System32" / "spool" / "drivers" / "x64" / "3",
        c / "Windows" / "System32" / "spool" / "drivers" / "W32X86" / "3",
        c / "Windows" / "SysWOW64", // what a 32-bit program sees as System32
        c / "Program Files",
        c / "Program Files (x86)",
        c / "ProgramData",
        c / "Users" / user / "AppData" / "Roaming",
        c / "Users" / user / "AppData" / "Local",
        c / "Users" / user / "Desktop",
        c / "Users" / user / "Documents",
        c / "Users" / "Public" / "Desktop",
        dir / "registry",
        dir / "spool",
        dir / "devices",
        dir / "ui",
    };
    for (const auto& f : folders)
        if (!MakeDir(f)) return false;
    const fs::path winIni = c / "Windows" / "win.ini";
    std::error_code ec;
    if (!fs::exists(winIni, ec)) {
        std::ofstream out(winIni, std::ios::binary);
        if (!out) return false;
    }
    return true;
}

// The mapping error is dropped; a failed mapping gives an empty path.
fs::path MapWindowsPath(std::string_view utf8Path) {
    DWORD error = 0;
    auto p = win32::MapPathUnredirected(utf8Path, &error);
    return p ? *p : fs::path();
}

// Notifying under the lock wakes waiters in WaitClockChange, whose predicate is true once the
// virtual clock is off.
void UseVirtualClock(bool on) {
    Clock& c = TheClock();
    std::lock_guard<std::mutex> lock(c.m);
    c.virtualOn = on;
    c.changed.notify_all();
}

bool IsVirtualClock() {
    return TheClock().virtualOn.load();
}

// Virtual ticks only move through AdvanceMs or SleepMs, never by themselves.
uint64_t NowMs() {
    Clock& c = TheClock();
    if (c.virtualOn) return c.virtualMs.load();
    return RealNowMs();
}

// Adding under the mutex means a waiter cannot check the predicate between the change and the
// notify and then miss it.
void AdvanceMs(uint64_t ms) {
    Clock& c = TheClock();
    if (!c.virtualOn) return;
    {
        std::lock_guard<std::mutex> lock(c.m);
        c.virtualMs += ms;
    }
    c.changed.notify_all();
}

// A virtual sleep returns at once, having moved the clock by ms for every thread.
void SleepMs(uint32_t ms) {
    if (IsVirtualClock()) {
        AdvanceMs(ms);
        // Let other threads run, as a real Sleep would.
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Example: after SetVirtualLocalTime at tick 1000000 and an AdvanceMs(1500), the result is the set
// time plus 1.5 seconds.
void GetLocalTime(SYSTEMTIME* st) {
    if (!st) return;
    Clock& c = TheClock();
    if (c.virtualOn) {
        std::lock_guard<std::mutex> lock(c.m);
        *st = MsToSystemTime(SystemTimeToMs(c.localBase) + static_cast<int64_t>(c.virtualMs - c.localBaseMs));
        return;
    }
    using namespace std::chrono;
    const auto now = system_clock::now();
    const time_t t = system_clock::to_time_t(now);
    struct tm tmv {};
    localtime_r(&t, &tmv);
    st->wYear = static_cast<WORD>(tmv.tm_year + 1900);
    st->wMonth = static_cast<WORD>(tmv.tm_mon + 1);
    st->wDayOfWeek = static_cast<WORD>(tmv.tm_wday);
    st->wDay = static_cast<WORD>(tmv.tm_mday);
    st->wHour = static_cast<WORD>(tmv.tm_hour);
    st->wMinute = static_cast<WORD>(tmv.tm_min);
    st->wSecond = static_cast<WORD>(tmv.tm_sec);
    // Seconds come from tm, only the millisecond part from the epoch count.
    st->wMilliseconds = static_cast<WORD>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
}

void SetVirtualLocalTime(const SYSTEMTIME& st) {
    Clock& c = TheClock();
    std::lock_guard<std::mutex> lock(c.m);
    c.localBase = MsToSystemTime(SystemTimeToMs(st)); // normalises the day of the week
    // Records the tick at which st holds, so only ticks advanced after this call are added to it.
    c.localBaseMs = c.virtualMs;
}

void GetUtcTime(SYSTEMTIME* st) {
    if (!st) return;
    if (IsVirtualClock()) {
        // The virtual machine's time zone is UTC.
        GetLocalTime(st);
        return;
    }
    using namespace std::chrono;
    // The real UTC time, from the wall clock rather than the steady clock used for ticks.
    const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    *st = MsToSystemTime(ms);
}

// Both count milliseconds from 1970-01-01 00:00 UTC.
int64_t SystemTimeToUnixMs(const SYSTEMTIME& st) {
    return SystemTimeToMs(st);
}
SYSTEMTIME UnixMsToSystemTime(int64_t ms) {
    return MsToSystemTime(ms);
}

// The predicate is checked before waiting, so an already changed clock returns true at once; false
// means the real-time timeout ran out with the virtual clock on and at seenMs.
bool WaitClockChange(uint64_t seenMs, uint32_t realTimeoutMs) {
    Clock& c = TheClock();
    std::unique_lock<std::mutex> lock(c.m);
    return c.changed.wait_for(lock, std::chrono::milliseconds(realTimeoutMs),
                              [&] { return !c.virtualOn || c.virtualMs.load() != seenMs; });
}

// Only stored and read back here; ResetProcessState restores it to 100.
void SetVirtualWaitGraceMs(uint32_t ms) {
    TheClock().waitGraceMs = ms;
}
uint32_t VirtualWaitGraceMs() {
    return TheClock().waitGraceMs;
}

// An empty function is ignored, so every stored hook is callable.
void RegisterReset(std::function<void()> hook) {
    if (!hook) return;
    Resets& r = TheResets();
    std::lock_guard<std::mutex> lock(r.m);
    r.hooks.push_back(std::move(hook));
}

// Hooks are copied and run outside the lock, so a hook can call RegisterReset without blocking on
// the same mutex; one added meanwhile runs only on the next reset. The clock is rewound to its
// start but virtualOn is left as it was, and waiters are not notified.
void ResetProcessState() {
    std::vector<std::function<void()>> hooks;
    {
        Resets& r = TheResets();
        std::lock_guard<std::mutex> lock(r.m);
        hooks = r.hooks;
    }
    {
        Clock& c = TheClock();
        std::lock_guard<std::mutex> lock(c.m);
        c.virtualMs = kVirtualStartMs;
        c.localBase = kVirtualStart;
        c.localBaseMs = kVirtualStartMs;
        c.waitGraceMs = 100;
    }
    for (auto& h : hooks) h();
}

} // namespace vmk::machine
