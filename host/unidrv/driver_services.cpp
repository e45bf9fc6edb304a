// The driver-services object: what the universal driver does for a plug-in
// that asks it to write to the job.
#include "unidrv/driver_services.h"

#include <algorithm>

namespace vmk::unidrv {

DriverServices* DriverServices::Create() {
    return new DriverServices();
}

// The lock keeps a Write running on another thread from seeing the sink while it is being
// replaced.
void DriverServices::SetSink(Sink sink) {
    std::lock_guard<std::mutex> g(lock_);
    sink_ = std::move(sink);
}

// An empty optional removes the clamp. A limit of 0 makes every write take nothing.
void DriverServices::SetWriteLimit(std::optional<DWORD> limit) {
    std::lock_guard<std::mutex> g(lock_);
    limit_ = limit;
}

// Returns a copy taken under the lock, so the caller can go on reading it while the plug-in keeps
// writing.
std::vector<BYTE> DriverServices::Spooled() const {
    std::lock_guard<std::mutex> g(lock_);
    return spooled_;
}

void DriverServices::ClearSpooled() {
    std::lock_guard<std::mutex> g(lock_);
    spooled_.clear();
}

STDMETHODIMP DriverServices::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    // Only IUnknown and IPrintOemDriverUni are answered, and both give the same pointer. A
    // reference taken through either one counts against the single refs_.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPrintOemDriverUni)) {
        *ppv = static_cast<IPrintOemDriverUni*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) DriverServices::AddRef() {
    return ++refs_;
}

// The count is read into n before the delete, so no member is touched after the object is gone.
// The caller's reference from Create is ended here, never by delete, since the destructor is
// private.
STDMETHODIMP_(ULONG) DriverServices::Release() {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
}

// The limit clamps first, and then a sink may take fewer bytes still. With a limit of 2 and a
// 5-byte buffer, n is 2, and a sink answering 10 is still reported as 2. Without a sink, all n
// clamped bytes are appended to spooled_ and count as written.
DWORD DriverServices::Write(const void* buffer, DWORD size) {
    std::lock_guard<std::mutex> g(lock_);
    DWORD n = limit_ ? std::min(size, *limit_) : size;
    std::span<const BYTE> bytes(static_cast<const BYTE*>(buffer), n);
    if (sink_) return std::min(sink_(bytes), n);
    spooled_.insert(spooled_.end(), bytes.begin(), bytes.end());
    return n;
}

// *pdwResult is zeroed before the checks, so a failing call reports nothing written. A zero-size
// write succeeds even with a null buffer.
STDMETHODIMP DriverServices::DrvWriteSpoolBuf(PDEVOBJ, PVOID pBuffer, DWORD cbSize, DWORD* pdwResult) {
    if (!pdwResult) return E_POINTER;
    *pdwResult = 0;
    if (cbSize == 0) return S_OK;
    if (!pBuffer) return E_INVALIDARG;
    *pdwResult = Write(pBuffer, cbSize);
    return S_OK;
}

// There is no result parameter here, so a short write (for example under SetWriteLimit) becomes
// E_FAIL instead of a count. dwWait is not used.
STDMETHODIMP DriverServices::DrvWriteAbortBuf(PDEVOBJ, PVOID pBuffer, DWORD cbSize, DWORD) {
    if (cbSize == 0) return S_OK;
    if (!pBuffer) return E_INVALIDARG;
    return Write(pBuffer, cbSize) == cbSize ? S_OK : E_FAIL;
}

// The universal driver's other services are not offered to this plug-in.
STDMETHODIMP DriverServices::DrvGetDriverSetting(PVOID, PCSTR, PVOID, DWORD, PDWORD, PDWORD) {
    return E_NOTIMPL;
}
// The out value is zeroed when given, so a caller that reads it despite E_NOTIMPL sees no
// movement.
STDMETHODIMP DriverServices::DrvXMoveTo(PDEVOBJ, INT, DWORD, INT* piResult) {
    if (piResult) *piResult = 0;
    return E_NOTIMPL;
}
STDMETHODIMP DriverServices::DrvYMoveTo(PDEVOBJ, INT, DWORD, INT* piResult) {
    if (piResult) *piResult = 0;
    return E_NOTIMPL;
}
STDMETHODIMP DriverServices::DrvGetStandardVariable(PDEVOBJ, DWORD, PVOID, DWORD, PDWORD) {
    return E_NOTIMPL;
}
STDMETHODIMP DriverServices::DrvGetGPDData(PDEVOBJ, DWORD, PVOID, PVOID, DWORD, PDWORD) {
    return E_NOTIMPL;
}
STDMETHODIMP DriverServices::DrvUniTextOut(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*,
                                           BRUSHOBJ*, POINTL*, MIX) {
    return E_NOTIMPL;
}

} // namespace vmk::unidrv
