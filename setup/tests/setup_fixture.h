// The setup program's tests: a fresh machine of a chosen Windows release, the
// setup program as the 32-bit program it is, a few spooler helpers, and the
// steps a test plays into a modal loop.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "machine/machine.h"
#include "machine/testing.h"
#include "setupapi/devices.h"
#include "spool/spool_admin.h"
#include "ui/automation.h"
#include "win32/testsupport.h"
#include "win32/windows.h"
#include "ui/testing/idle_script.h"

namespace setup_test {

using Script = vmk::testing::IdleScript;

class SetupTest : public vmk::testing::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        vmk::win32::SetProcess32Bit(true);
        // The program as it lies on its medium.
        vmk::win32::SetModuleFileName("C:\\Setup\\VMK731LSetup.exe");
    }
    void TearDown() override {
        // Every step destroys the device sets it made, on every path.
        EXPECT_EQ(vmk::setupapi::OpenDeviceInfoSets(), 0u) << "a device information set was left open";
        MachineTest::TearDown();
    }
    // Makes the machine the given Windows release.
    static void Windows(const char* release, vmk::win32::Arch arch) {
        std::string error;
        auto v = vmk::win32::WindowsRelease(release, arch, &error);
        ASSERT_TRUE(v) << error;
        ASSERT_TRUE(vmk::win32::SetMachineWindows(*v));
    }
    static void AddPrinter(const std::string& name, const std::string& driver, const std::string& port) {
        vmk::spool::NewPrinter p;
        p.name = name;
        p.driver = driver;
        p.port = port;
        std::string error;
        ASSERT_TRUE(vmk::spool::AddPrinter(p, &error)) << error;
    }
    static void AddJob(const std::string& printer) {
        vmk::spool::Job job;
        job.document = "page";
        ASSERT_TRUE(vmk::spool::AddJob(printer, job));
    }
    static std::string WinIni(const char* section, const char* key) {
        char value[256];
        GetProfileStringA(section, key, "(none)", value, sizeof(value));
        return value;
    }
};

} // namespace setup_test
