// The spooler's port and its language-monitor flag: a job's bytes reach the
// printer unchanged, and [DRVSPA] Printing is "1" exactly while they go out.
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/testing.h"
#include "setupapi/devices.h"
#include "setupapi/usb_transport.h"
#include "spool/spool_admin.h"
#include "spool/winspool.h"
#include "spooler/language_monitor.h"
#include "spooler/port.h"
#include "win32/windows.h"

namespace {

constexpr const char* kUsbDataFile = "C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731L_SMD.DAT";
constexpr const char* kNetDataFile = "C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731LN_SMD.DAT";

std::string Printing(const char* file) {
    char buf[32];
    GetPrivateProfileStringA("DRVSPA", "Printing", "<none>", buf, sizeof buf, file);
    return buf;
}

// The printer's print channel; notes the data file's flag with every chunk.
class RecordingPrinter : public vmk::setupapi::UsbDeviceHandler {
public:
    size_t OnCommandWrite(std::string_view data) override { return data.size(); }
    std::optional<std::string> OnReplyRead(size_t) override { return std::nullopt; }
    bool AcceptsPrint() const override { return true; }
    size_t OnPrintData(std::string_view data) override {
        std::lock_guard lock(mutex);
        bytes.append(data);
        flags.push_back(Printing(kUsbDataFile));
        return data.size();
    }
    std::mutex mutex;
    std::string bytes;
    std::vector<std::string> flags;
};

class PortTest : public vmk::testing::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        std::filesystem::create_directories(MachinePath("C:\\Program Files (x86)\\ZEKA\\VMK731L"));
        ASSERT_TRUE(vmk::spool::AddPrinter({"VMK731L Printer", "VMK731L Printer", "USB001"}));
        ASSERT_TRUE(vmk::spool::AddPrinter({"Other", "Other Driver", "USB001"}));
        ASSERT_TRUE(vmk::setupapi::AddDevice(vmk::setupapi::MakePrinterDevice("vmk731l", 0x2B17)));
    }
    // A finished job of the printer holding bytes.
    uint32_t Spool(const char* printer, const std::string& bytes) {
        std::u16string name(printer, printer + std::char_traits<char>::length(printer));
        HANDLE h = nullptr;
        EXPECT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
        std::u16string doc = u"page";
        DOC_INFO_1W info{doc.data(), nullptr, nullptr};
        const DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info));
        EXPECT_NE(id, 0u);
        DWORD written = 0;
        EXPECT_TRUE(
            WritePrinter(h, const_cast<char*>(bytes.data()), static_cast<DWORD>(bytes.size()), &written));
        EXPECT_TRUE(EndDocPrinter(h));
        ClosePrinter(h);
        return id;
    }
};

TEST_F(PortTest, PrintingIsSetWhileTheJobIsSentAndClearedAfter) {
    RecordingPrinter device;
    vmk::setupapi::UsbDeviceServer server(vmk::setupapi::SocketPath("vmk731l"), device);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    // Larger than one message, so the flag is seen on several chunks.
    std::string job(3 * vmk::setupapi::kMaxMessage + 17, 'x');
    for (size_t i = 0; i < job.size(); i += 7) job[i] = static_cast<char>('a' + i % 26);
    const uint32_t id = Spool("VMK731L Printer", job);

    ASSERT_TRUE(vmk::spooler::SendJob("VMK731L Printer", id, &error)) << error;
    server.Stop();
    EXPECT_EQ(device.bytes, job);
    ASSERT_FALSE(device.flags.empty());
    for (const auto& f : device.flags) EXPECT_EQ(f, "1");
    EXPECT_EQ(Printing(kUsbDataFile), "0");
    EXPECT_EQ(Printing(kNetDataFile), "<none>"); // the other build's file is not touched
}

TEST_F(PortTest, PrintingIsClearedWhenThePrinterCannotBeReached) {
    // No device serves the socket: the job fails with a reason, the flag ends "0".
    const uint32_t id = Spool("VMK731L Printer", "Job=1;");
    std::string error;
    EXPECT_FALSE(vmk::spooler::SendJob("VMK731L Printer", id, &error));
    EXPECT_NE(error.find("USB001"), std::string::npos) << error;
    EXPECT_EQ(Printing(kUsbDataFile), "0");
}

TEST_F(PortTest, DataFileByDriver) {
    const struct {
        const char* driver;
        std::string file;
    } cases[] = {{"VMK731L Printer", kUsbDataFile},
                 {"vmk731l printer", kUsbDataFile},
                 {"VMK731LN Printer", kNetDataFile},
                 {"Other Driver", ""},
                 {"VMK731L Printer2", ""}};
    for (const auto& c : cases) EXPECT_EQ(vmk::spooler::DataFileForDriver(c.driver), c.file) << c.driver;

    // A printer of another driver leaves the data files alone.
    RecordingPrinter device;
    vmk::setupapi::UsbDeviceServer server(vmk::setupapi::SocketPath("vmk731l"), device);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    ASSERT_TRUE(vmk::spooler::SendJob("Other", Spool("Other", "Job=2;"), &error)) << error;
    server.Stop();
    EXPECT_EQ(device.flags, std::vector<std::string>{"<none>"});
    EXPECT_EQ(Printing(kUsbDataFile), "<none>");
}

// A stand-in recorder: notes each run, and which machine it was given, in the
// machine folder.
void InstallRecorder(const std::filesystem::path& dataFolder, const char* name) {
    const auto file = dataFolder / name;
    std::ofstream(file) << "#!/bin/sh\necho \"$VMK731L_MACHINE\" >> \"$VMK731L_MACHINE/recorder-runs\"\n";
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}

TEST_F(PortTest, TheRecorderRunsOnceAfterAJobWasTakenWhole) {
    const auto folder = MachinePath("C:\\Program Files (x86)\\ZEKA\\VMK731L");
    InstallRecorder(folder, "VMK731L_EXEPrintLog.DLL");
    InstallRecorder(folder, "VMK731LN_EXEPrintLog.DLL");
    const auto runs = root_ / "recorder-runs";
    auto lines = [&] {
        std::ifstream in(runs);
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    };
    std::string error;
    // The printer cannot be reached: no finished job, no record.
    EXPECT_FALSE(vmk::spooler::SendJob("VMK731L Printer", Spool("VMK731L Printer", "Job=1;"), &error));
    EXPECT_TRUE(lines().empty());

    RecordingPrinter device;
    vmk::setupapi::UsbDeviceServer server(vmk::setupapi::SocketPath("vmk731l"), device);
    ASSERT_TRUE(server.Start(&error)) << error;
    ASSERT_TRUE(vmk::spooler::SendJob("VMK731L Printer", Spool("VMK731L Printer", "Job=2;"), &error))
        << error;
    EXPECT_EQ(lines(), std::vector<std::string>{root_.string()});
    // Another suite's printer has no recorder.
    ASSERT_TRUE(vmk::spooler::SendJob("Other", Spool("Other", "Job=3;"), &error)) << error;
    server.Stop();
    EXPECT_EQ(lines().size(), 1u);
}

} // namespace
