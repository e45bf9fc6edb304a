// CreateFile on a USB device's interface path and its pipes: the device
// handle, the write pipe "\PIPE00" and the overlapped read pipe "\PIPE01",
// each a channel on the device's socket.
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "machine/machine.h"
#include "setupapi/devices.h"
#include "setupapi/usb_transport.h"
#include "win32/windows.h"

namespace vmk::setupapi {

namespace {

// The device itself: opening it tells that it is there; it carries no I/O.
class UsbDeviceObject : public win32::HandleObject {};

class UsbWritePipe : public win32::HandleObject {
public:
    UsbWritePipe(std::unique_ptr<UsbChannelClient> client, DWORD access)
        : client_(std::move(client)), access_(access) {}

    // Access is checked first, so a handle without write access fails even a zero-byte write; a
    // zero-byte write with access succeeds without a buffer and without asking the device.
    BOOL Write(const void* buffer, DWORD toWrite, DWORD* written) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (written) *written = 0;
        if (!(access_ & (GENERIC_WRITE | GENERIC_ALL))) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (toWrite == 0) return TRUE;
        if (buffer == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // The client sends at most kMaxMessage bytes in one message and reports no more than it
        // sent, so *written can be less than toWrite and callers must loop over the rest.
        auto n = client_->Write(std::string_view(static_cast<const char*>(buffer), toWrite));
        // Once the client has failed it stays failed, so every later write on this handle fails
        // the same way.
        if (!n) {
            SetLastError(ERROR_DEVICE_NOT_CONNECTED);
            return FALSE;
        }
        if (written) *written = static_cast<DWORD>(*n);
        return TRUE;
    }

private:
    std::mutex mutex_;
    std::unique_ptr<UsbChannelClient> client_;
    DWORD access_;
};

// Every read asks the device once: what it has is the read's data at once;
// nothing leaves an overlapped read pending until it is cancelled (or waited
// for with GetOverlappedResult, which asks again).
class UsbReadPipe : public win32::HandleObject {
public:
    UsbReadPipe(std::unique_ptr<UsbChannelClient> client, DWORD access)
        : client_(std::move(client)), access_(access) {}

    // A device with nothing to give answers with empty data, so a synchronous read returns TRUE
    // with *read 0 at once rather than waiting.
    BOOL Read(void* buffer, DWORD toRead, DWORD* read) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (read) *read = 0;
        if (!CheckRead(buffer, toRead)) return FALSE;
        auto data = client_->Read(toRead);
        if (!data) {
            SetLastError(ERROR_DEVICE_NOT_CONNECTED);
            return FALSE;
        }
        memcpy(buffer, data->data(), data->size());
        if (read) *read = static_cast<DWORD>(data->size());
        return TRUE;
    }

    BOOL ReadOverlapped(void* buffer, DWORD toRead, DWORD* read, OVERLAPPED* ov) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (read) *read = 0;
        // Only one overlapped read may be outstanding; a second one while the first is pending is
        // refused.
        if (ov == nullptr || pending_ != nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (!CheckRead(buffer, toRead)) return FALSE;
        // Starting the I/O resets the event, as Windows does.
        if (ov->hEvent) ResetEvent(ov->hEvent);
        ov->Internal = ERROR_IO_PENDING;
        ov->InternalHigh = 0;
        auto data = client_->Read(toRead);
        if (!data) {
            ov->Internal = ERROR_DEVICE_NOT_CONNECTED;
            SetLastError(ERROR_DEVICE_NOT_CONNECTED);
            return FALSE;
        }
        if (!data->empty()) {
            memcpy(buffer, data->data(), data->size());
            if (read) *read = static_cast<DWORD>(data->size());
            win32::CompleteOverlapped(ov, 0, static_cast<DWORD>(data->size()));
            return TRUE;
        }
        // The caller's OVERLAPPED and buffer are kept and written later, so both must stay valid
        // until the read completes, is cancelled or the handle is closed.
        pending_ = ov;
        pendingBuffer_ = buffer;
        pendingSize_ = toRead;
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    }

    // The lock is dropped for each 10 ms sleep, so CancelIo or Close can complete the read
    // meanwhile; the loop then sees ov no longer pending and stops. With wait FALSE the device is
    // not asked at all.
    BOOL OverlappedResult(OVERLAPPED* ov, DWORD* transferred, BOOL wait) override {
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (ov != pending_ || !wait) break;
                auto data = client_->Read(pendingSize_);
                // A failed link completes the read too, with ERROR_DEVICE_NOT_CONNECTED and 0
                // bytes, so a waiter never loops on a device that is gone.
                if (!data || !data->empty()) {
                    if (data) memcpy(pendingBuffer_, data->data(), data->size());
                    pending_ = nullptr;
                    win32::CompleteOverlapped(ov, data ? 0 : ERROR_DEVICE_NOT_CONNECTED,
                                              data ? static_cast<DWORD>(data->size()) : 0);
                    break;
                }
            }
            machine::SleepMs(10);
        }
        // The result comes from the status that CompleteOverlapped left in ov.
        return HandleObject::OverlappedResult(ov, transferred, wait);
    }

    BOOL CancelIo() override {
        std::lock_guard<std::mutex> lock(mutex_);
        CancelPending();
        return TRUE;
    }

    // A read still pending at close completes with ERROR_OPERATION_ABORTED, so nothing keeps the
    // caller's OVERLAPPED after the handle ends.
    void Close() override {
        std::lock_guard<std::mutex> lock(mutex_);
        CancelPending();
    }

private:
    bool CheckRead(void* buffer, DWORD toRead) {
        if (!(access_ & (GENERIC_READ | GENERIC_ALL))) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        if (buffer == nullptr && toRead != 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        return true;
    }
    void CancelPending() {
        if (pending_ == nullptr) return;
        win32::CompleteOverlapped(pending_, ERROR_OPERATION_ABORTED, 0);
        pending_ = nullptr;
    }

    std::mutex mutex_;
    std::unique_ptr<UsbChannelClient> client_;
    DWORD access_;
    OVERLAPPED* pending_ = nullptr;
    void* pendingBuffer_ = nullptr;
    DWORD pendingSize_ = 0;
};

// Each UTF-16 unit at or above 0x80 becomes '?', so a path with such characters resolves only if
// the resolver accepts the '?'. nullptr is kept apart from INVALID_HANDLE_VALUE, which marks one
// of our paths that failed to open, with the last error set.
HANDLE OpenUsbPath(std::u16string_view path, DWORD access, DWORD share, DWORD flags) {
    std::string narrow;
    for (char16_t c : path) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    auto target = ResolveDevicePath(narrow);
    if (!target) return nullptr; // not a device of ours
    if (target->pipe.empty()) return win32::RegisterHandle(std::make_shared<UsbDeviceObject>());
    // Only the printer interface has the two pipes.
    if (target->interfaceClass != kUsbPrintClass) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Every pipe name other than "PIPE00" gets the reply channel.
    const std::string_view channel = target->pipe == "PIPE00" ? kChannelCommand : kChannelReply;
    // On a non-print channel Connect neither waits for a busy device nor for the hello's answer; a
    // refused channel shows only on the first read or write.
    auto client = UsbChannelClient::Connect(SocketPath(target->device.name), channel);
    if (!client) {
        SetLastError(ERROR_DEVICE_NOT_CONNECTED); // nothing serves the device
        return INVALID_HANDLE_VALUE;
    }
    std::shared_ptr<win32::HandleObject> pipe;
    // The access mask is not checked here: a write pipe opened without write access opens, and
    // each Write then fails with ERROR_ACCESS_DENIED.
    if (channel == kChannelCommand)
        pipe = std::make_shared<UsbWritePipe>(std::move(client), access);
    else
        pipe = std::make_shared<UsbReadPipe>(std::move(client), access);
    SetLastError(ERROR_SUCCESS);
    return win32::RegisterHandle(pipe);
}

} // namespace

void EnsureUsbPathOpener() {
    // The function-local static makes registration happen once, whether through g_registered at
    // load or through later explicit calls.
    static const int id = win32::RegisterDevicePathOpener(OpenUsbPath);
    (void)id;
}

namespace {
// Present from the library's load on, for programs that open a known path.
const bool g_registered = (EnsureUsbPathOpener(), true);
} // namespace

} // namespace vmk::setupapi
