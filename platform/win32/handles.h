// The handle table: every kernel-style HANDLE (files, events, mutexes, device
// pipes, and later printers and processes) names an object with a virtual
// interface, so other areas add their own kinds of handle.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "win32/wintypes.h"

struct OVERLAPPED {
    ULONG_PTR Internal;     // status of the operation (0 or ERROR_IO_PENDING or an error)
    ULONG_PTR InternalHigh; // bytes transferred
    union {
        struct {
            DWORD Offset;
            DWORD OffsetHigh;
        };
        PVOID Pointer;
    };
    HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;

extern "C" {
BOOL WINAPI CloseHandle(HANDLE hObject);
BOOL WINAPI DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle, HANDLE hTargetProcessHandle,
                            LPHANDLE lpTargetHandle, DWORD dwDesiredAccess, BOOL bInheritHandle,
                            DWORD dwOptions);
}

namespace vmk::win32 {

// The object behind a handle. Defaults fail with ERROR_INVALID_HANDLE-style
// errors (set through SetLastError), so a kind implements only what it supports.
class HandleObject {
public:
    virtual ~HandleObject();

    // Synchronous I/O (ReadFile / WriteFile without OVERLAPPED).
    virtual BOOL Read(void* buffer, DWORD toRead, DWORD* read);
    virtual BOOL Write(const void* buffer, DWORD toWrite, DWORD* written);
    virtual BOOL Flush();

    // Overlapped I/O. The default completes synchronously through Read / Write
    // and marks the OVERLAPPED done (Internal 0, InternalHigh the bytes, its
    // event set). An object that really runs I/O in the background returns FALSE
    // with ERROR_IO_PENDING and completes through CompleteOverlapped.
    virtual BOOL ReadOverlapped(void* buffer, DWORD toRead, DWORD* read, OVERLAPPED* ov);
    virtual BOOL WriteOverlapped(const void* buffer, DWORD toWrite, DWORD* written, OVERLAPPED* ov);
    // GetOverlappedResult: the default reads Internal / InternalHigh and, when
    // wait is set and the operation is pending, waits on the OVERLAPPED's event.
    virtual BOOL OverlappedResult(OVERLAPPED* ov, DWORD* transferred, BOOL wait);
    // CancelIo: the default has nothing in flight and succeeds.
    virtual BOOL CancelIo();

    // Waitable objects (events, mutexes, processes).
    virtual bool IsWaitable() const { return false; }
    // Returns WAIT_OBJECT_0, WAIT_ABANDONED, WAIT_TIMEOUT or WAIT_FAILED.
    virtual DWORD Wait(DWORD timeoutMs);
    // Non-blocking attempt to take the object (for WaitForMultipleObjects).
    virtual bool TryAcquire() { return false; }

    // Called once, when the last handle to the object is closed.
    virtual void Close() {}
};

// Adds an object to the table; returns its new handle (never null or
// INVALID_HANDLE_VALUE), or null when obj is null.
HANDLE RegisterHandle(std::shared_ptr<HandleObject> obj);
// The object behind a handle, or null for an unknown or closed handle.
std::shared_ptr<HandleObject> LookupHandleObject(HANDLE h);
template <class T> std::shared_ptr<T> LookupHandle(HANDLE h) {
    return std::dynamic_pointer_cast<T>(LookupHandleObject(h));
}
// Number of open handles (leak checks in tests).
size_t OpenHandleCount();

// Marks an OVERLAPPED complete (status 0 or an error, bytes) and sets its event;
// also wakes GetOverlappedResult waiters. For background I/O of HandleObjects.
void CompleteOverlapped(OVERLAPPED* ov, DWORD status, DWORD bytes);

// CreateFile on "\\?\..." or "\\.\..." asks the registered openers in order; an
// opener returns a handle, or INVALID_HANDLE_VALUE with a last error when the
// path is its own but cannot be opened, or null when the path is not its own.
using DevicePathOpener =
    std::function<HANDLE(std::u16string_view path, DWORD access, DWORD share, DWORD flags)>;
// Returns an id for UnregisterDevicePathOpener. Openers survive ResetProcessState.
int RegisterDevicePathOpener(DevicePathOpener opener);
void UnregisterDevicePathOpener(int id);

} // namespace vmk::win32
