// Events, mutexes and the waits on them, under one lock for all of them so
// that a wait on several objects sees one consistent state.
#include "win32/sync.h"

#include <atomic>
#include <memory>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "machine/machine.h"
#include "win32/convert.h"
#include "win32/lasterror.h"
#include "win32/named_presence.h"
#include "win32/sysinfo.h"

namespace vmk::win32 {
namespace {

// Implements Win32 events, mutexes, named-object lookup, single and multiple waits, and critical
// sections on top of standard C++ primitives. Event and mutex state changes only under g_sync.
// Setting an event or releasing a mutex wakes every waiter through g_changed, and each waiter then
// re-tests its own ready predicate. WaitForMultipleObjects holds g_sync across its whole
// predicate, so it can check and take several objects in one step. Named objects are weak entries
// in g_names, guarded by g_namesMutex and cleared on machine reset. WaitOnCondition handles
// timeouts, including a virtual-clock mode where an idle wait moves the clock to its deadline.
std::mutex g_sync;
// Shared by every event and mutex, so a wake may concern another object; the predicate passed to
// each wait filters that out.
std::condition_variable g_changed;

// Events and mutexes: their state is guarded by g_sync.
class SyncObject : public HandleObject {
public:
    // Lets WaitForSingleObject accept events and mutexes.
    bool IsWaitable() const override { return true; }
    // Caller must hold g_sync. On success it takes the object: it consumes an auto-reset signal or
    // adds one level of mutex ownership.
    virtual bool TryAcquireLocked() = 0;
    // Side-effect-free check under g_sync, used by wait-all so nothing is taken until every object
    // can be.
    virtual bool CanAcquireLocked() const = 0;
    // Locks g_sync itself, so it must not be called by a thread that already holds it, because
    // std::mutex is not recursive.
    bool TryAcquire() override {
        std::lock_guard<std::mutex> lock(g_sync);
        return TryAcquireLocked();
    }
    // The predicate runs with g_sync held; WaitOnCondition releases the lock only while blocked.
    DWORD Wait(DWORD timeoutMs) override {
        std::unique_lock<std::mutex> lock(g_sync);
        return WaitOnCondition(
            lock, g_changed, [this] { return TryAcquireLocked(); }, timeoutMs);
    }
};

// A manual-reset event stays signaled for every waiter. An auto-reset event is cleared by the
// first successful acquire, so a Set wakes all waiters but lets only one through.
class EventObject : public SyncObject {
public:
    EventObject(bool manual, bool initial) : manual_(manual), signaled_(initial) {}
    bool CanAcquireLocked() const override { return signaled_; }
    bool TryAcquireLocked() override {
        if (!signaled_) return false;
        if (!manual_) signaled_ = false;
        return true;
    }
    // Counts as activity for virtual-clock idle detection. Notifying after the lock is dropped
    // lets woken waiters take g_sync at once. A reset does not notify, since no waiter can become
    // ready from it.
    void Set(bool on) {
        NoteActivity();
        {
            std::lock_guard<std::mutex> lock(g_sync);
            signaled_ = on;
        }
        if (on) g_changed.notify_all();
    }

private:
    bool manual_;
    bool signaled_;
};

// Recursive mutex: the same thread may acquire repeatedly, and each acquire needs its own Release.
class MutexObject : public SyncObject {
public:
    bool CanAcquireLocked() const override { return count_ == 0 || owner_ == GetCurrentThreadId(); }
    bool TryAcquireLocked() override {
        const DWORD self = GetCurrentThreadId();
        // Example: thread A acquires twice, giving count 2. Thread B fails here until A has
        // released twice.
        if (count_ > 0 && owner_ != self) return false;
        owner_ = self;
        ++count_;
        return true;
    }
    // Fails when the mutex is free or held by another thread, which ReleaseMutex reports as
    // ERROR_NOT_OWNER. Waiters are notified after every successful release, even when the count is
    // still above zero.
    bool Release() {
        {
            std::lock_guard<std::mutex> lock(g_sync);
            if (count_ == 0 || owner_ != GetCurrentThreadId()) return false;
            --count_;
        }
        g_changed.notify_all();
        return true;
    }

    // Held while this process has the named mutex open (named ones only).
    std::unique_ptr<NamePresence> presence;

private:
    // Meaningful only while count_ > 0; it is not cleared when the count returns to zero.
    DWORD owner_ = 0;
    int count_ = 0;
};

// Named objects of this process (events and mutexes share one namespace).
std::mutex g_namesMutex;
// Weak entries do not keep objects alive. Once an object is gone, lock() yields null and the next
// create with that name replaces the entry. Names are compared exactly, so the lookup is
// case-sensitive.
std::map<std::u16string, std::weak_ptr<SyncObject>> g_names;

// Static initializer that registers a reset hook. The hook forgets all names, but handles already
// open stay usable.
const bool g_registered = [] {
    machine::RegisterReset([] {
        std::lock_guard<std::mutex> lock(g_namesMutex);
        g_names.clear();
    });
    return true;
}();

// A null or empty name makes an anonymous object that is never registered. A live object of the
// same type gets a new handle and ERROR_ALREADY_EXISTS, and one of another type fails with
// ERROR_INVALID_HANDLE. make() runs only when a new object is created, which CreateMutexW relies
// on.
template <class T, class Make> HANDLE CreateNamed(const WCHAR* name, Make make) {
    if (!name || !*name) {
        SetLastError(ERROR_SUCCESS);
        return RegisterHandle(make());
    }
    std::lock_guard<std::mutex> lock(g_namesMutex);
    const std::u16string key(WideView(name));
    auto it = g_names.find(key);
    if (it != g_names.end()) {
        // An expired entry falls through and is overwritten below.
        if (auto existing = it->second.lock()) {
            if (!std::dynamic_pointer_cast<T>(existing)) {
                SetLastError(ERROR_INVALID_HANDLE);
                return nullptr;
            }
            HANDLE h = RegisterHandle(existing);
            SetLastError(ERROR_ALREADY_EXISTS);
            return h;
        }
    }
    std::shared_ptr<T> obj = make();
    g_names[key] = obj;
    SetLastError(ERROR_SUCCESS);
    return RegisterHandle(obj);
}

// A null name is a parameter error. An empty name finds nothing, since CreateNamed never registers
// one, and fails with ERROR_FILE_NOT_FOUND.
template <class T> HANDLE OpenNamed(const WCHAR* name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(g_namesMutex);
    auto it = g_names.find(std::u16string(WideView(name)));
    std::shared_ptr<SyncObject> obj = it == g_names.end() ? nullptr : it->second.lock();
    if (!obj) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    if (!std::dynamic_pointer_cast<T>(obj)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return RegisterHandle(obj);
}

// Longest real-time sleep between checks of the virtual clock and of activity.
constexpr auto kPollSlice = std::chrono::milliseconds(2);
// Only changes to this counter matter, so relaxed ordering is enough.
std::atomic<uint64_t> g_activity{0};

} // namespace

void NoteActivity() {
    g_activity.fetch_add(1, std::memory_order_relaxed);
}

DWORD WaitOnCondition(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                      const std::function<bool()>& ready, DWORD timeoutMs) {
    // Checked before any timeout handling, so a ready object succeeds even with a zero timeout.
    if (ready()) return WAIT_OBJECT_0;
    if (timeoutMs == 0) return WAIT_TIMEOUT;
    if (timeoutMs == INFINITE) {
        // The predicate form re-checks after spurious wakeups.
        cv.wait(lock, ready);
        return WAIT_OBJECT_0;
    }
    if (!machine::IsVirtualClock()) {
        // wait_for returns the predicate's final value, so an object that becomes ready right at
        // the timeout counts as signaled.
        return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }
    // Virtual clock: the wait ends when the clock, moved by other threads,
    // reaches the deadline; when nothing happens for a while, the clock is
    // moved there, as if the timeout had been slept through.
    const uint64_t deadline = machine::NowMs() + timeoutMs;
    // The last clock value and activity count seen; a change in either restarts the idle timer.
    uint64_t seen = machine::NowMs();
    uint64_t seenActivity = g_activity.load(std::memory_order_relaxed);
    auto idleSince = std::chrono::steady_clock::now();
    for (;;) {
        // No predicate here: the loop wakes on a notify, a spurious wakeup or after kPollSlice,
        // and re-checks every case itself.
        cv.wait_for(lock, kPollSlice);
        if (ready()) return WAIT_OBJECT_0;
        const uint64_t now = machine::NowMs();
        if (now >= deadline) return WAIT_TIMEOUT;
        const auto real = std::chrono::steady_clock::now();
        const uint64_t activity = g_activity.load(std::memory_order_relaxed);
        if (now != seen || activity != seenActivity) {
            seen = now;
            seenActivity = activity;
            idleSince = real;
        } else if (real - idleSince >= std::chrono::milliseconds(machine::VirtualWaitGraceMs())) {
            machine::AdvanceMs(deadline - now);
            return ready() ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
        }
    }
}

} // namespace vmk::win32

using namespace vmk::win32;

extern "C" {

// Security attributes are ignored.
HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
    return CreateNamed<EventObject>(
        lpName, [&] { return std::make_shared<EventObject>(bManualReset, bInitialState); });
}
// A null name stays null, so the event stays anonymous; otherwise the name is converted from the
// ANSI code page.
HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES sa, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName) {
    if (!lpName) return CreateEventW(sa, bManualReset, bInitialState, nullptr);
    const std::u16string name = AnsiToWide(lpName);
    return CreateEventW(sa, bManualReset, bInitialState, name.c_str());
}
// Access rights and inheritance are ignored.
HANDLE WINAPI OpenEventW(DWORD, BOOL, LPCWSTR lpName) {
    return OpenNamed<EventObject>(lpName);
}
HANDLE WINAPI OpenEventA(DWORD a, BOOL b, LPCSTR lpName) {
    if (!lpName) return OpenEventW(a, b, nullptr);
    const std::u16string name = AnsiToWide(lpName);
    return OpenEventW(a, b, name.c_str());
}

BOOL WINAPI SetEvent(HANDLE hEvent) {
    auto ev = LookupHandle<EventObject>(hEvent);
    if (!ev) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Wakes every waiter; for an auto-reset event only one of them gets through.
    ev->Set(true);
    return TRUE;
}
BOOL WINAPI ResetEvent(HANDLE hEvent) {
    auto ev = LookupHandle<EventObject>(hEvent);
    if (!ev) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    ev->Set(false);
    return TRUE;
}

// created is set only inside make, so it is true just for a new object. elsewhere comes from
// NamePresence::Take; when it is set, the call reports ERROR_ALREADY_EXISTS and skips initial
// ownership.
HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCWSTR lpName) {
    bool created = false;
    bool elsewhere = false;
    HANDLE h = CreateNamed<MutexObject>(lpName, [&] {
        created = true;
        auto mutex = std::make_shared<MutexObject>();
        // A name another process of the user holds exists already, as on
        // Windows (its ownership is not shared across processes here).
        if (lpName && *lpName) mutex->presence = NamePresence::Take(WideView(lpName), &elsewhere);
        return mutex;
    });
    if (elsewhere) {
        created = false;
        SetLastError(ERROR_ALREADY_EXISTS);
    }
    // The creation error is saved and restored so that the initial-ownership step cannot replace
    // it.
    const DWORD err = GetLastError();
    // Only the creator takes initial ownership, as on Windows.
    if (h && created && bInitialOwner) {
        // TryAcquire from the calling thread makes it the owner with count 1.
        if (auto m = LookupHandle<MutexObject>(h)) m->TryAcquire();
    }
    SetLastError(err);
    return h;
}
HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES sa, BOOL bInitialOwner, LPCSTR lpName) {
    if (!lpName) return CreateMutexW(sa, bInitialOwner, nullptr);
    const std::u16string name = AnsiToWide(lpName);
    return CreateMutexW(sa, bInitialOwner, name.c_str());
}
// Access rights and inheritance are ignored.
HANDLE WINAPI OpenMutexW(DWORD, BOOL, LPCWSTR lpName) {
    return OpenNamed<MutexObject>(lpName);
}
HANDLE WINAPI OpenMutexA(DWORD a, BOOL b, LPCSTR lpName) {
    if (!lpName) return OpenMutexW(a, b, nullptr);
    const std::u16string name = AnsiToWide(lpName);
    return OpenMutexW(a, b, name.c_str());
}
// Each successful call drops one level of recursive ownership.
BOOL WINAPI ReleaseMutex(HANDLE hMutex) {
    auto m = LookupHandle<MutexObject>(hMutex);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!m->Release()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}

// Dispatches to the object's own Wait. Events and mutexes use g_sync; other waitable kinds use
// their own waits.
DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    auto obj = LookupHandleObject(hHandle);
    if (!obj || !obj->IsWaitable()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return obj->Wait(dwMilliseconds);
}

DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                    DWORD dwMilliseconds) {
    // Accepts 1 to MAXIMUM_WAIT_OBJECTS handles.
    if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !lpHandles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<SyncObject>> objs;
    for (DWORD i = 0; i < nCount; ++i) {
        auto obj = LookupHandle<SyncObject>(lpHandles[i]);
        if (!obj) {
            // Other kinds of waitable objects: one at a time, without blocking.
            auto any = LookupHandleObject(lpHandles[i]);
            if (!any || !any->IsWaitable()) {
                SetLastError(ERROR_INVALID_HANDLE);
                return WAIT_FAILED;
            }
            // A single other-kind handle is waited on directly. Mixing it with other handles is
            // not supported, and nothing has been acquired at this point.
            if (nCount == 1) return any->Wait(dwMilliseconds);
            SetLastError(ERROR_NOT_SUPPORTED);
            return WAIT_FAILED;
        }
        objs.push_back(std::move(obj));
    }
    // Set by the predicate to the result to report when the wait succeeds.
    DWORD which = WAIT_TIMEOUT;
    auto ready = [&] {
        if (bWaitAll) {
            // All or none: take them only when every one can be taken.
            for (auto& o : objs)
                if (!o->CanAcquireLocked()) return false;
            // Results are ignored because every object was just checked under the same hold of
            // g_sync.
            for (auto& o : objs) o->TryAcquireLocked();
            which = WAIT_OBJECT_0;
            return true;
        }
        // The first ready object in array order wins, and only it is taken. Example: with 0
        // unsignaled and 1 and 2 signaled, the result is WAIT_OBJECT_0 + 1 and object 2 is left
        // untouched.
        for (DWORD i = 0; i < objs.size(); ++i) {
            if (objs[i]->TryAcquireLocked()) {
                which = WAIT_OBJECT_0 + i;
                return true;
            }
        }
        return false;
    };
    std::unique_lock<std::mutex> lock(g_sync);
    const DWORD r = WaitOnCondition(lock, g_changed, ready, dwMilliseconds);
    // Maps success to the index in which; WAIT_TIMEOUT passes through unchanged.
    return r == WAIT_OBJECT_0 ? which : r;
}

// Each section owns a heap-allocated std::recursive_mutex, independent of g_sync and not waitable.
void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs) {
    if (cs) cs->impl = new std::recursive_mutex;
}
void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs) {
    if (!cs) return;
    delete static_cast<std::recursive_mutex*>(cs->impl);
    // A null impl makes later Enter and Leave calls do nothing.
    cs->impl = nullptr;
}
void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs) {
    if (cs && cs->impl) static_cast<std::recursive_mutex*>(cs->impl)->lock();
}
void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs) {
    if (cs && cs->impl) static_cast<std::recursive_mutex*>(cs->impl)->unlock();
}
}
