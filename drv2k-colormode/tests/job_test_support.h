// Test helpers of the job stream tests: a device whose DrvWriteSpoolBuf
// records each write, and JBIG-KIT decoding of a plane stream.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

#include "banded_page.h"
#include "ddi/devobj.h"
#include "devmode/devmode.h"
#include "oempdev.h"
#include "security/aclapi.h"
#include "temp_files.h"
#include "win32/windows.h"

#include <gtest/gtest.h>

extern "C" {
#include <jbig.h>
}

namespace jobtest {

// A device object with a private devmode and a device record (its job is
// one page long, as after StartDoc); every spooler write is kept.
struct FakeDevice {
    DEVOBJ devobj{};
    DRVPROCS procs{};
    OEMDEV oemDev{};
    OEMPDEV pdev{};
    std::vector<std::string> writes;

    FakeDevice() {
        procs.DrvWriteSpoolBuf = &FakeDevice::Write;
        devobj.dwSize = sizeof(DEVOBJ);
        devobj.pDrvProcs = &procs;
        devobj.pOEMDM = &oemDev;
        devobj.pdevOEM = &pdev;
        pdev.Job.JobTotalPages = 1;
    }
    JOBSTATE& Job() { return pdev.Job; }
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

// A device as the universal driver hands it to the banded page: public and
// private devmodes (Letter, 600 dpi: 14 colour bands), the device record (its
// job one page long, as after StartDoc) and its job's bytes. The page's files
// and buffers go with the device.
struct BandedDevice {
    DEVOBJ devobj{}; // first: the spooler write finds the device from it
    DRVPROCS procs{};
    DEVMODEW dm{};
    OEMDEV oem{};
    OEMPDEV pdev{};
    std::string spool;

    explicit BandedDevice(bool color) {
        dm.dmColor = color ? DMCOLOR_COLOR : DMCOLOR_MONOCHROME;
        dm.dmPaperSize = DMPAPER_LETTER;
        oem.dwSize = OEMDEV_SIZE;
        oem.dwSignature = OEMDEV_SIGNATURE;
        oem.PrintQuality = 600;
        oem.ZoomRatio = 100;
        oem.TopMargin = 5;
        oem.LeftMargin = 5;
        procs.DrvWriteSpoolBuf = &BandedDevice::Write;
        devobj.pdevOEM = &pdev;
        pdev.Job.JobTotalPages = 1;
        devobj.pPublicDM = &dm;
        devobj.pOEMDM = &oem;
        devobj.pDrvProcs = &procs;
    }
    ~BandedDevice() {
        EndBandedPage(&devobj);
        ReleaseDeviceTempFiles(&devobj);
    }
    BandedDevice(const BandedDevice&) = delete;
    BandedDevice& operator=(const BandedDevice&) = delete;

    static DWORD Write(PDEVOBJ pdevobj, PVOID pBuffer, DWORD cbSize) {
        reinterpret_cast<BandedDevice*>(pdevobj)->spool.append(static_cast<const char*>(pBuffer), cbSize);
        return cbSize;
    }
};
static_assert(offsetof(BandedDevice, devobj) == 0);

struct Decoded {
    bool ok = false;
    unsigned long width = 0, height = 0;
    std::vector<unsigned char> bits;
};

// Runs a device's first page file in a new process (fork), which makes its
// first folder and removes it again; true when that went well.
inline bool FirstFolderOfANewProcess(TEMPFILEOWNER owner) {
    const pid_t pid = fork();
    if (pid == 0) {
        HANDLE h = CreateDeviceTempFile(owner, TEMPFILE_BLACK_BMP);
        const bool ok = h != INVALID_HANDLE_VALUE;
        CloseHandle(h);
        ReleaseDeviceTempFiles(owner);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A folder made as the plug-in makes its temporary folder (only this user
// may enter; else with the list it inherits), with a page file in it.
inline void MakeTempStyleFolder(const std::string& win, bool bPrivate) {
    EXPLICIT_ACCESS_A ea{};
    char trustee[] = "CURRENT_USER";
    BuildExplicitAccessWithNameA(&ea, trustee, FILE_ALL_ACCESS, SET_ACCESS,
                                 SUB_CONTAINERS_AND_OBJECTS_INHERIT);
    PACL acl = nullptr;
    ASSERT_EQ(SetEntriesInAclA(1, &ea, nullptr, &acl), static_cast<DWORD>(ERROR_SUCCESS));
    SECURITY_DESCRIPTOR sd;
    InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE);
    SetSecurityDescriptorControl(&sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    SECURITY_ATTRIBUTES sa{sizeof sa, &sd, FALSE};
    EXPECT_TRUE(CreateDirectoryA(win.c_str(), bPrivate ? &sa : nullptr)) << win;
    LocalFree(acl);
    HANDLE h = CreateFileA((win + "\\TempRedelseFile-1-1.bmp").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD cb = 0;
    EXPECT_TRUE(h != INVALID_HANDLE_VALUE && WriteFile(h, "page", 4, &cb, nullptr)) << win;
    CloseHandle(h);
}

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

// A plane as the printer decodes it, with its encoded size; ok is false (and
// the test fails) when the stream does not decode.
struct Plane {
    bool ok = false;
    LONG width = 0, height = 0;
    std::vector<BYTE> bits;
};
inline Plane DecodePlane(const std::string& stream) {
    const Decoded d = DecodeJbig(stream);
    EXPECT_TRUE(d.ok);
    Plane p;
    p.ok = d.ok;
    if (d.ok) {
        p.width = static_cast<LONG>(d.width);
        p.height = static_cast<LONG>(d.height);
        p.bits.assign(d.bits.begin(), d.bits.end());
    }
    return p;
}

} // namespace jobtest
