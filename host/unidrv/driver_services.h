// The universal driver's services object for a rendering plug-in
// (IPrintOemDriverUni): spool-buffer writes go to a byte buffer or a sink.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "ddi/prcomoem.h"

namespace vmk::unidrv {

class DriverServices final : public IPrintOemDriverUni {
public:
    // A new object holding one reference, the caller's.
    static DriverServices* Create();

    // Receives each spool-buffer write; returns the bytes it took.
    using Sink = std::function<DWORD(std::span<const BYTE> bytes)>;
    void SetSink(Sink sink);
    // Test knob: each write takes at most this many bytes (a short write).
    void SetWriteLimit(std::optional<DWORD> limit);
    // The bytes written so far when no sink is set.
    std::vector<BYTE> Spooled() const;
    void ClearSpooled();
    ULONG References() const { return refs_.load(); }

    // IUnknown
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    // IPrintOemDriverUni
    STDMETHOD(DrvGetDriverSetting)
    (PVOID pdriverobj, PCSTR Feature, PVOID pOutput, DWORD cbSize, PDWORD pcbNeeded,
     PDWORD pdwOptionsReturned) override;
    STDMETHOD(DrvWriteSpoolBuf)(PDEVOBJ pdevobj, PVOID pBuffer, DWORD cbSize, DWORD* pdwResult) override;
    STDMETHOD(DrvXMoveTo)(PDEVOBJ pdevobj, INT x, DWORD dwFlags, INT* piResult) override;
    STDMETHOD(DrvYMoveTo)(PDEVOBJ pdevobj, INT y, DWORD dwFlags, INT* piResult) override;
    STDMETHOD(DrvGetStandardVariable)
    (PDEVOBJ pdevobj, DWORD dwIndex, PVOID pBuffer, DWORD cbSize, PDWORD pcbNeeded) override;
    STDMETHOD(DrvGetGPDData)
    (PDEVOBJ pdevobj, DWORD dwType, PVOID pInputData, PVOID pBuffer, DWORD cbSize, PDWORD pcbNeeded) override;
    STDMETHOD(DrvUniTextOut)
    (SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
     BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlBrushOrg, MIX mix) override;
    STDMETHOD(DrvWriteAbortBuf)(PDEVOBJ pdevobj, PVOID pBuffer, DWORD cbSize, DWORD dwWait) override;

private:
    DriverServices() = default;
    ~DriverServices() = default;
    DWORD Write(const void* buffer, DWORD size);

    std::atomic<ULONG> refs_{1};
    mutable std::mutex lock_;
    Sink sink_;
    std::optional<DWORD> limit_;
    std::vector<BYTE> spooled_;
};

} // namespace vmk::unidrv
