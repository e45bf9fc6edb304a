// Test helpers of the job stream tests: a device whose DrvWriteSpoolBuf
// records each write, and JBIG-KIT decoding of a plane stream.
#pragma once

#include <string>
#include <vector>

#include "ddi/devobj.h"
#include "devmode/devmode.h"

extern "C" {
#include <jbig.h>
}

namespace jobtest {

// A device object with a private devmode; every spooler write is kept.
struct FakeDevice {
    DEVOBJ devobj{};
    DRVPROCS procs{};
    OEMDEV oemDev{};
    std::vector<std::string> writes;

    FakeDevice() {
        procs.DrvWriteSpoolBuf = &FakeDevice::Write;
        devobj.dwSize = sizeof(DEVOBJ);
        devobj.pDrvProcs = &procs;
        devobj.pOEMDM = &oemDev;
    }
    FakeDevice(const FakeDevice&) = delete;
    FakeDevice& operator=(const FakeDevice&) = delete;
    PDEVOBJ Obj() { return &devobj; }
    std::string Bytes() const {
        std::string all;
        for (const auto& w : writes) all += w;
        return all;
    }

    static DWORD Write(PDEVOBJ pdevobj, PVOID pBuffer, DWORD cbSize) {
        // devobj is the first member: the device is found from it.
        auto* self = reinterpret_cast<FakeDevice*>(pdevobj);
        self->writes.emplace_back(static_cast<const char*>(pBuffer), cbSize);
        return cbSize;
    }
};
static_assert(offsetof(FakeDevice, devobj) == 0);

struct Decoded {
    bool ok = false;
    unsigned long width = 0, height = 0;
    std::vector<unsigned char> bits;
};

// Decodes one whole JBIG stream with the library's decoder.
inline Decoded DecodeJbig(const std::string& stream) {
    Decoded d;
    jbg_dec_state s;
    jbg_dec_init(&s);
    size_t cnt = 0;
    std::string copy = stream;
    const int rc = jbg_dec_in(&s, reinterpret_cast<unsigned char*>(copy.data()), copy.size(), &cnt);
    if (rc == JBG_EOK && cnt == copy.size()) {
        d.ok = true;
        d.width = jbg_dec_getwidth(&s);
        d.height = jbg_dec_getheight(&s);
        const unsigned char* p = jbg_dec_getimage(&s, 0);
        d.bits.assign(p, p + jbg_dec_getsize(&s));
    }
    jbg_dec_free(&s);
    return d;
}

} // namespace jobtest
