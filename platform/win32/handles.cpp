// The handle table and the default behaviour of handle objects, including
// synchronous completion of overlapped I/O.
#include "win32/handles.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "machine/machine.h"
#include "win32/lasterror.h"
#include "win32/sync.h"

namespace vmk::win32 {
namespace {

// Maps handle values to the objects behind them. A duplicated handle shares its object, so refs
// counts the handles per object and Close runs only when that count reaches zero. Handle values
// start at 0x1000 and step by 4 (0x1000, 0x1004, ...), so a handle is never null and never the -1
// or -2 pseudo handle values.
struct Table {
    std::mutex m;
    std::map<uintptr_t, std::shared_ptr<HandleObject>> handles;
    std::map<HandleObject*, int> refs; // handles per object
    uintptr_t next = 0x1000;
};
// Never destroyed: objects with static storage may still close their handles
// while the process exits, after function-local statics are gone.
Table& TheTable() {
    static Table* t = new Table;
    return *t;
}

// Completion of overlapped operations that have no event to wait on.
std::mutex g_ovMutex;
// OverlappedResult waits on this with g_ovMutex held. CompleteOverlapped notifies it after storing
// a status under the same mutex, so a completion that lands between the check and the wait is not
// lost.
std::condition_variable g_ovDone;

// Opener ids start at 1 and only grow, so an id that has been unregistered is never handed out
// again.
struct Openers {
    std::mutex m;
    std::vector<std::pair<int, DevicePathOpener>> list;
    int nextId = 1;
};
Openers& TheOpeners() {
    static Openers o;
    return o;
}

// The acquire load pairs with the release store in CompleteOverlapped: once a final status is
// seen, the InternalHigh byte count written before it is visible too.
ULONG_PTR LoadStatus(const OVERLAPPED* ov) {
    return __atomic_load_n(&ov->Internal, __ATOMIC_ACQUIRE);
}

// Objects are gathered with the table lock held and closed after it is released, so a Close that
// closes or registers handles does not block on t.m. refs.erase returns 1 only for the first
// handle of an object, so an object shared by several handles is closed once. Openers are left
// untouched.
const bool g_registered = [] {
    // Handles left open by a test are closed before the next one.
    machine::RegisterReset([] {
        std::vector<std::shared_ptr<HandleObject>> closing;
        {
            Table& t = TheTable();
            std::lock_guard<std::mutex> lock(t.m);
            for (auto& [h, obj] : t.handles)
                if (t.refs.erase(obj.get())) closing.push_back(obj);
            t.handles.clear();
            t.refs.clear();
        }
        for (auto& obj : closing) obj->Close();
    });
    return true;
}();

} // namespace

HandleObject::~HandleObject() = default;

BOOL HandleObject::Read(void*, DWORD, DWORD* read) {
    if (read) *read = 0;
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
}
BOOL HandleObject::Write(const void*, DWORD, DWORD* written) {
    if (written) *written = 0;
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
}
BOOL HandleObject::Flush() {
    return TRUE;
}

// Runs the synchronous Read and records the result in ov. The error is read before
// CompleteOverlapped and set again after it, so the caller sees Read's error whatever the
// completion's own calls do to the last error.
BOOL HandleObject::ReadOverlapped(void* buffer, DWORD toRead, DWORD* read, OVERLAPPED* ov) {
    DWORD got = 0;
    if (!Read(buffer, toRead, &got)) {
        const DWORD err = GetLastError();
        CompleteOverlapped(ov, err, 0);
        SetLastError(err);
        return FALSE;
    }
    if (read) *read = got;
    CompleteOverlapped(ov, 0, got);
    return TRUE;
}
BOOL HandleObject::WriteOverlapped(const void* buffer, DWORD toWrite, DWORD* written, OVERLAPPED* ov) {
    DWORD put = 0;
    if (!Write(buffer, toWrite, &put)) {
        const DWORD err = GetLastError();
        CompleteOverlapped(ov, err, 0);
        SetLastError(err);
        return FALSE;
    }
    if (written) *written = put;
    CompleteOverlapped(ov, 0, put);
    return TRUE;
}

// Returns at once unless Internal still reads ERROR_IO_PENDING. Without wait that gives
// ERROR_IO_INCOMPLETE; with wait it blocks until CompleteOverlapped stores another status. The
// byte count is copied even when the stored status is an error.
BOOL HandleObject::OverlappedResult(OVERLAPPED* ov, DWORD* transferred, BOOL wait) {
    if (!ov) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (LoadStatus(ov) == static_cast<ULONG_PTR>(ERROR_IO_PENDING)) {
        if (!wait) {
            SetLastError(ERROR_IO_INCOMPLETE);
            return FALSE;
        }
        std::unique_lock<std::mutex> lock(g_ovMutex);
        g_ovDone.wait(lock, [&] { return LoadStatus(ov) != static_cast<ULONG_PTR>(ERROR_IO_PENDING); });
    }
    if (transferred) *transferred = static_cast<DWORD>(ov->InternalHigh);
    const DWORD status = static_cast<DWORD>(LoadStatus(ov));
    if (status != 0) {
        SetLastError(status);
        return FALSE;
    }
    return TRUE;
}

BOOL HandleObject::CancelIo() {
    return TRUE;
}

DWORD HandleObject::Wait(DWORD) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

// Each call makes a new handle value, even for an object that is already registered, and raises
// that object's count. For example, two calls for the same object on a fresh table give 0x1000 and
// 0x1004 with a count of 2.
HANDLE RegisterHandle(std::shared_ptr<HandleObject> obj) {
    if (!obj) return nullptr;
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.m);
    const uintptr_t h = t.next;
    t.next += 4;
    ++t.refs[obj.get()];
    t.handles.emplace(h, std::move(obj));
    return reinterpret_cast<HANDLE>(h);
}

std::shared_ptr<HandleObject> LookupHandleObject(HANDLE h) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.m);
    auto it = t.handles.find(reinterpret_cast<uintptr_t>(h));
    return it == t.handles.end() ? nullptr : it->second;
}

size_t OpenHandleCount() {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.m);
    return t.handles.size();
}

// A null ov is ignored. The byte count is written before Internal is released, so a reader that
// sees the final status also sees the bytes. Waiters are notified after the lock is dropped, and
// the event is set last.
void CompleteOverlapped(OVERLAPPED* ov, DWORD status, DWORD bytes) {
    if (!ov) return;
    NoteActivity();
    {
        std::lock_guard<std::mutex> lock(g_ovMutex);
        ov->InternalHigh = bytes;
        __atomic_store_n(&ov->Internal, static_cast<ULONG_PTR>(status), __ATOMIC_RELEASE);
    }
    g_ovDone.notify_all();
    if (ov->hEvent) SetEvent(ov->hEvent);
}

int RegisterDevicePathOpener(DevicePathOpener opener) {
    Openers& o = TheOpeners();
    std::lock_guard<std::mutex> lock(o.m);
    const int id = o.nextId++;
    o.list.emplace_back(id, std::move(opener));
    return id;
}

void UnregisterDevicePathOpener(int id) {
    Openers& o = TheOpeners();
    std::lock_guard<std::mutex> lock(o.m);
    std::erase_if(o.list, [&](const auto& e) { return e.first == id; });
}

namespace internal {
// Asks the openers in order; null when no opener takes the path.
HANDLE OpenDevicePath(std::u16string_view path, DWORD access, DWORD share, DWORD flags) {
    // The openers are copied under the lock and then called without it, so an opener may register
    // or unregister openers without blocking. The first non-null answer ends the search,
    // INVALID_HANDLE_VALUE included.
    std::vector<DevicePathOpener> list;
    {
        Openers& o = TheOpeners();
        std::lock_guard<std::mutex> lock(o.m);
        for (auto& e : o.list) list.push_back(e.second);
    }
    for (auto& fn : list) {
        HANDLE h = fn(path, access, share, flags);
        if (h) return h;
    }
    return nullptr;
}
} // namespace internal

} // namespace vmk::win32

using namespace vmk::win32;

extern "C" {

// The -1 and -2 pseudo handles succeed without a lookup. The object is held past the lock so that
// Close, run only for the object's last handle, runs unlocked.
BOOL WINAPI CloseHandle(HANDLE hObject) {
    if (hObject == reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)) ||
        hObject == reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2)))
        return TRUE; // pseudo handles of the process and thread
    std::shared_ptr<HandleObject> obj;
    bool last = false;
    {
        Table& t = TheTable();
        std::lock_guard<std::mutex> lock(t.m);
        auto it = t.handles.find(reinterpret_cast<uintptr_t>(hObject));
        if (it == t.handles.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        obj = it->second;
        t.handles.erase(it);
        auto r = t.refs.find(obj.get());
        if (r != t.refs.end() && --r->second == 0) {
            t.refs.erase(r);
            last = true;
        }
    }
    if (last) obj->Close();
    return TRUE;
}

// The process handles, access and inherit arguments are not used. The source is closed only after
// the new handle is registered, so the object's count never drops to zero and Close does not run.
BOOL WINAPI DuplicateHandle(HANDLE, HANDLE hSourceHandle, HANDLE, LPHANDLE lpTargetHandle, DWORD, BOOL,
                            DWORD dwOptions) {
    auto obj = LookupHandleObject(hSourceHandle);
    if (!obj || !lpTargetHandle) {
        SetLastError(obj ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *lpTargetHandle = RegisterHandle(obj);
    constexpr DWORD kCloseSource = 0x1; // DUPLICATE_CLOSE_SOURCE
    if (dwOptions & kCloseSource) CloseHandle(hSourceHandle);
    return TRUE;
}
}
