// The machine's USB device list, SetupDi* over it with the Windows size
// protocols, and CreateFile on the printer's pipes with overlapped reads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "machine/machine.h"
#include "machine/testing.h"
#include "setupapi/devices.h"
#include "setupapi/setupapi.h"
#include "setupapi/usb_transport.h"
#include "win32/windows.h"

using namespace vmk::setupapi;

namespace {

class SetupApiTest : public vmk::testing::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        vmk::machine::SetVirtualWaitGraceMs(0); // no read completes in the background
    }
};

TEST_F(SetupApiTest, DeviceListRoundTrip) {
    auto printer = MakePrinterDevice("vmk731l", 0x2B17);
    ASSERT_EQ(printer.functions.size(), 2u);
    EXPECT_EQ(printer.functions[0].hardwareIds->at(0), "USB\\VID_2B17&PID_0032&REV_0001&MI_00");
    EXPECT_EQ(printer.functions[1].hardwareIds->at(0), "USB\\VID_2B17&PID_0032&REV_0001&MI_01");
    EXPECT_EQ(printer.functions[1].interfaces[0].classGuid, kUsbPrintClass);
    EXPECT_EQ(printer.functions[1].interfaces[0].path,
              "\\\\?\\usb#vid_2b17&pid_0032&mi_01#vmk731l#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}");

    UsbDevice odd;
    odd.name = "odd";
    odd.present = false;
    odd.functions.push_back({"01", "printer", std::nullopt, {{kUsbPrintClass, "\\\\?\\usb#odd"}}});
    auto parsed = ParseDeviceList(FormatDeviceList({printer, odd}));
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), 2u);
    EXPECT_EQ(FormatDeviceList(*parsed), FormatDeviceList({printer, odd}));
    EXPECT_FALSE((*parsed)[1].present);
    EXPECT_FALSE((*parsed)[1].functions[0].hardwareIds);
}

TEST_F(SetupApiTest, DeviceListErrors) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"device a\n", "line 2: last device without end"},
        {"present 1\n", "line 1: 'present' outside a device"},
        {"device ../x\nend\n", "line 1: bad device name"},
        {"device a\nhardware-id X\nend\n", "line 2: 'hardware-id' before a function"},
        {"device a\nfunction 01 p\ninterface {X}\nend\n", "line 3: interface needs a class and a path"},
        {"device a\npresent maybe\nend\n", "line 2: present must be 0 or 1"},
        {"device a\ncolour red\nend\n", "line 2: unknown key 'colour'"},
        {"device a\ndevice b\n", "line 2: device without end"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseDeviceList(c.text, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    EXPECT_TRUE(ParseDeviceList("# nothing\n\n"));
}

TEST_F(SetupApiTest, AdminApi) {
    EXPECT_TRUE(ListDevices().empty());
    ASSERT_TRUE(AddDevice(MakePrinterDevice("first", 0x2B17)));
    ASSERT_TRUE(AddDevice(MakePrinterDevice("second", 0x1234)));
    EXPECT_FALSE(AddDevice(MakePrinterDevice("FIRST", 0x2B17))); // names are one namespace, any case
    EXPECT_FALSE(AddDevice(MakePrinterDevice("bad/name", 0x2B17)));
    UsbDevice spaced = MakePrinterDevice("spaced", 0x2B17);
    spaced.functions[0].hardwareIds->push_back("has blank");
    EXPECT_FALSE(AddDevice(spaced)); // would not read back
    auto list = ListDevices();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "first");
    EXPECT_TRUE(SetDevicePresent("second", false));
    EXPECT_FALSE(ListDevices()[1].present);
    EXPECT_TRUE(RemoveDevice("first"));
    EXPECT_FALSE(RemoveDevice("first"));
    ASSERT_EQ(ListDevices().size(), 1u);
    EXPECT_EQ(SocketPath("second"), root_ / "devices" / "usb" / "second.sock");
    EXPECT_TRUE(std::filesystem::exists(root_ / "devices" / "usb-devices.txt"));
}

TEST_F(SetupApiTest, ClassDevsAndHardwareIds) {
    ASSERT_TRUE(AddDevice(MakePrinterDevice("p1", 0x2B17)));
    auto absent = MakePrinterDevice("p2", 0x2B17);
    absent.present = false;
    ASSERT_TRUE(AddDevice(absent));

    const struct {
        const GUID* cls;
        DWORD flags;
        int elements;
    } cases[] = {
        {&GUID_DEVINTERFACE_USBPRINT, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE, 1},
        {&GUID_DEVINTERFACE_USBPRINT, DIGCF_DEVICEINTERFACE, 2},
        {nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE | DIGCF_ALLCLASSES, 2}, // the scanner function too
    };
    for (const auto& c : cases) {
        HDEVINFO h = SetupDiGetClassDevsA(c.cls, nullptr, nullptr, c.flags);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        SP_DEVINFO_DATA d{};
        d.cbSize = sizeof(d);
        int n = 0;
        while (SetupDiEnumDeviceInfo(h, n, &d)) n++;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
        EXPECT_EQ(n, c.elements) << c.flags;
        EXPECT_TRUE(SetupDiDestroyDeviceInfoList(h));
    }
    // Without DIGCF_DEVICEINTERFACE the GUID is a setup class: no node is of
    // the printing interface's class, so the set is empty.
    HDEVINFO none = SetupDiGetClassDevsA(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr, DIGCF_PRESENT);
    ASSERT_NE(none, INVALID_HANDLE_VALUE);
    SP_DEVINFO_DATA nothing{};
    nothing.cbSize = sizeof(nothing);
    EXPECT_FALSE(SetupDiEnumDeviceInfo(none, 0, &nothing));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(none));

    HDEVINFO h = SetupDiGetClassDevsA(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVINFO_DATA d{};
    d.cbSize = sizeof(d) - 1;
    EXPECT_FALSE(SetupDiEnumDeviceInfo(h, 0, &d));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
    d.cbSize = sizeof(d);
    ASSERT_TRUE(SetupDiEnumDeviceInfo(h, 0, &d));

    // Hardware ids: REG_MULTI_SZ with the two-call size protocol.
    const std::string expected = std::string("USB\\VID_2B17&PID_0032&REV_0001&MI_01") + '\0' +
                                 "USB\\VID_2B17&PID_0032&MI_01" + '\0' + '\0';
    DWORD type = 0, needed = 0;
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(h, &d, SPDRP_HARDWAREID, &type, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(needed, expected.size());
    std::vector<BYTE> buf(needed);
    EXPECT_FALSE(
        SetupDiGetDeviceRegistryPropertyA(h, &d, SPDRP_HARDWAREID, &type, buf.data(), needed - 1, &needed));
    ASSERT_TRUE(
        SetupDiGetDeviceRegistryPropertyA(h, &d, SPDRP_HARDWAREID, &type, buf.data(), needed, &needed));
    EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
    EXPECT_EQ(std::string(buf.begin(), buf.end()), expected);
    // The wide form counts bytes of UTF-16.
    ASSERT_FALSE(SetupDiGetDeviceRegistryPropertyW(h, &d, SPDRP_HARDWAREID, &type, nullptr, 0, &needed));
    EXPECT_EQ(needed, expected.size() * 2);
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(h, &d, 0x99, &type, buf.data(), needed, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(h));
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(SetupDiEnumDeviceInfo(h, 0, &d));
}

TEST_F(SetupApiTest, UnreadableHardwareId) {
    UsbDevice d;
    d.name = "noid";
    d.functions.push_back({"01", "printer", std::nullopt, {{kUsbPrintClass, "\\\\?\\usb#noid"}}});
    ASSERT_TRUE(AddDevice(d));
    HDEVINFO h = SetupDiGetClassDevsA(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof(info);
    ASSERT_TRUE(SetupDiEnumDeviceInfo(h, 0, &info));
    BYTE buf[64];
    DWORD needed = 0;
    EXPECT_FALSE(
        SetupDiGetDeviceRegistryPropertyA(h, &info, SPDRP_HARDWAREID, nullptr, buf, sizeof(buf), &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    SetupDiDestroyDeviceInfoList(h);
}

TEST_F(SetupApiTest, InterfaceDetailSizeProtocol) {
    ASSERT_TRUE(AddDevice(MakePrinterDevice("vmk731l", 0x2B17)));
    const std::string path = MakePrinterDevice("vmk731l", 0x2B17).functions[1].interfaces[0].path;
    HDEVINFO h = SetupDiGetClassDevsA(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof(info);
    ASSERT_TRUE(SetupDiEnumDeviceInfo(h, 0, &info));
    SP_DEVICE_INTERFACE_DATA ifd{};
    ifd.cbSize = sizeof(ifd);
    ASSERT_TRUE(SetupDiEnumDeviceInterfaces(h, &info, &GUID_DEVINTERFACE_USBPRINT, 0, &ifd));
    EXPECT_TRUE(IsEqualGUID(ifd.InterfaceClassGuid, GUID_DEVINTERFACE_USBPRINT));
    EXPECT_EQ(ifd.Flags, static_cast<DWORD>(SPINT_ACTIVE));
    SP_DEVICE_INTERFACE_DATA more = ifd;
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(h, &info, &GUID_DEVINTERFACE_USBPRINT, 1, &more));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    ASSERT_TRUE(SetupDiEnumDeviceInterfaces(h, nullptr, &GUID_DEVINTERFACE_USBPRINT, 0, &more));

    DWORD needed = 0;
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(h, &ifd, nullptr, 0, &needed, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(needed, offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + path.size() + 1);
    std::vector<BYTE> buf(needed + 8);
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buf.data());
    detail->cbSize = 5; // the 32-bit size is not this process's
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(h, &ifd, detail, needed, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
    detail->cbSize = sizeof(*detail);
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(h, &ifd, detail, needed - 1, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    SP_DEVINFO_DATA back{};
    back.cbSize = sizeof(back);
    ASSERT_TRUE(SetupDiGetDeviceInterfaceDetailA(h, &ifd, detail, needed, nullptr, &back));
    EXPECT_EQ(std::string(detail->DevicePath), path);
    EXPECT_EQ(back.DevInst, info.DevInst);

    std::vector<BYTE> wbuf(needed * 2 + 8);
    auto* wdetail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(wbuf.data());
    wdetail->cbSize = sizeof(*wdetail);
    ASSERT_TRUE(SetupDiGetDeviceInterfaceDetailW(h, &ifd, wdetail, static_cast<DWORD>(wbuf.size()), &needed,
                                                 nullptr));
    EXPECT_EQ(needed, offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) + (path.size() + 1) * 2);
    EXPECT_EQ(wdetail->DevicePath[0], u'\\');
    SetupDiDestroyDeviceInfoList(h);
}

// A device that answers every write with the next scripted reply.
class EchoDevice : public UsbDeviceHandler {
public:
    size_t OnCommandWrite(std::string_view data) override {
        std::unique_lock<std::mutex> lock(mutex);
        writes.emplace_back(data);
        if (!replies.empty()) {
            ready.push_back(replies.front());
            replies.pop_front();
        }
        Gate(lock, holdCommand);
        return data.size();
    }
    std::optional<std::string> OnReplyRead(size_t maxBytes) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (ready.empty()) return std::nullopt;
        std::string r = ready.front().substr(0, maxBytes);
        ready.front().erase(0, r.size());
        if (ready.front().empty()) ready.pop_front();
        return r;
    }
    bool AcceptsPrint() const override { return true; }
    void OnPrintBegin() override { jobs.emplace_back(); }
    size_t OnPrintData(std::string_view data) override {
        std::unique_lock<std::mutex> lock(mutex);
        jobs.back().append(data);
        Gate(lock, holdData);
        return data.size();
    }
    void OnPrintEnd() override {
        std::unique_lock<std::mutex> lock(mutex);
        Gate(lock, holdEnd);
        ended++;
    }

    // A print write (holdData), a job's end (holdEnd) or a pipe write
    // (holdCommand) held until Release.
    void Hold(bool data, bool end, bool command = false) {
        std::lock_guard<std::mutex> lock(mutex);
        holdData = data;
        holdEnd = end;
        holdCommand = command;
        held = false;
    }
    bool WaitHeld() {
        std::unique_lock<std::mutex> lock(mutex);
        return gate.wait_for(lock, std::chrono::seconds(60), [&] { return held; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex);
        holdData = holdEnd = holdCommand = false;
        releases++;
        gate.notify_all();
    }

    std::mutex mutex;
    std::condition_variable gate;
    bool holdData = false, holdEnd = false, holdCommand = false, held = false;
    int releases = 0;
    std::deque<std::string> replies;
    std::deque<std::string> ready;
    std::vector<std::string> writes;
    std::vector<std::string> jobs;
    int ended = 0;

private:
    // A call held until the next Release, also when a Hold follows it at once.
    void Gate(std::unique_lock<std::mutex>& lock, const bool& hold) {
        if (!hold) return;
        held = true;
        gate.notify_all();
        const int release = releases;
        gate.wait(lock, [&] { return releases != release; });
    }
};

class PipeTest : public SetupApiTest {
protected:
    void SetUp() override {
        SetupApiTest::SetUp();
        ASSERT_TRUE(AddDevice(MakePrinterDevice("vmk731l", 0x2B17)));
        path_ = MakePrinterDevice("vmk731l", 0x2B17).functions[1].interfaces[0].path;
        server_ = std::make_unique<UsbDeviceServer>(SocketPath("vmk731l"), device_);
        std::string error;
        ASSERT_TRUE(server_->Start(&error)) << error;
    }
    void TearDown() override {
        server_.reset();
        SetupApiTest::TearDown();
    }
    HANDLE Open(const std::string& suffix, DWORD access, DWORD flags = 0) {
        return CreateFileA((path_ + suffix).c_str(), access, 0, nullptr, OPEN_EXISTING, flags, nullptr);
    }
    std::string path_;
    EchoDevice device_;
    std::unique_ptr<UsbDeviceServer> server_;
};

TEST_F(PipeTest, OpenTheDeviceAndItsPipes) {
    const struct {
        std::string path;
        bool opens;
    } cases[] = {
        {path_, true},
        {path_ + "\\PIPE00", true},
        {path_ + "\\pipe01", true},
        {"\\\\.\\" + path_.substr(4) + "\\PIPE00", true},
        {path_ + "\\PIPE02", false},
        {"\\\\?\\usb#unknown#device", false},
        // The scanner function has no printer pipes.
        {MakePrinterDevice("vmk731l", 0x2B17).functions[0].interfaces[0].path + "\\PIPE00", false},
    };
    for (const auto& c : cases) {
        HANDLE h = CreateFileA(c.path.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE && h != nullptr, c.opens) << c.path;
        if (h != INVALID_HANDLE_VALUE && h != nullptr) CloseHandle(h);
    }
    // Pipes need the device to be served; the device itself only to be present.
    server_->Stop();
    HANDLE h = Open("\\PIPE00", GENERIC_WRITE);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    h = Open("", GENERIC_READ | GENERIC_WRITE);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    ASSERT_TRUE(SetDevicePresent("vmk731l", false));
    EXPECT_EQ(Open("", GENERIC_READ | GENERIC_WRITE), INVALID_HANDLE_VALUE);
}

TEST_F(PipeTest, MessageBoundariesAndOverlappedReads) {
    device_.replies = {"first reply", "0123456789"};
    HANDLE hw = Open("\\PIPE00", GENERIC_WRITE);
    HANDLE hr = Open("\\PIPE01", GENERIC_READ, FILE_FLAG_OVERLAPPED);
    ASSERT_NE(hw, INVALID_HANDLE_VALUE);
    ASSERT_NE(hr, INVALID_HANDLE_VALUE);
    HANDLE ev = CreateEventA(nullptr, TRUE, TRUE, nullptr);

    // Nothing to read yet: the read stays pending, the wait times out on the
    // machine clock and the cancelled read completes with its event.
    char buf[64] = {};
    OVERLAPPED ov{};
    ov.hEvent = ev;
    DWORD n = 0;
    EXPECT_FALSE(ReadFile(hr, buf, sizeof(buf), &n, &ov));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    const uint64_t t0 = vmk::machine::NowMs();
    EXPECT_EQ(WaitForSingleObject(ev, 100), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(vmk::machine::NowMs() - t0, 100u);
    EXPECT_TRUE(CancelIo(hr));
    EXPECT_EQ(WaitForSingleObject(ev, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_FALSE(GetOverlappedResult(hr, &ov, &n, TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));

    // One write is one message.
    ASSERT_TRUE(WriteFile(hw, "Status?", 7, &n, nullptr));
    EXPECT_EQ(n, 7u);
    ASSERT_TRUE(WriteFile(hw, "Version?", 8, &n, nullptr));
    EXPECT_EQ(device_.writes, (std::vector<std::string>{"Status?", "Version?"}));

    // A read returns one reply, at most the buffer; the rest comes next.
    ov = OVERLAPPED{};
    ov.hEvent = ev;
    memset(buf, 0, sizeof(buf));
    ReadFile(hr, buf, 5, &n, &ov);
    EXPECT_EQ(WaitForSingleObject(ev, 100), static_cast<DWORD>(WAIT_OBJECT_0));
    ASSERT_TRUE(GetOverlappedResult(hr, &ov, &n, FALSE));
    EXPECT_EQ(std::string(buf, n), "first");
    ov = OVERLAPPED{};
    ov.hEvent = ev;
    ASSERT_TRUE(ReadFile(hr, buf, sizeof(buf), &n, &ov));
    EXPECT_EQ(std::string(buf, n), " reply");
    ASSERT_TRUE(ReadFile(hr, buf, sizeof(buf), &n, &ov));
    EXPECT_EQ(std::string(buf, n), "0123456789");

    // Wrong direction.
    EXPECT_FALSE(WriteFile(hr, "x", 1, &n, nullptr));
    EXPECT_FALSE(ReadFile(hw, buf, 1, &n, nullptr));

    CloseHandle(ev);
    CloseHandle(hw);
    CloseHandle(hr);
}

TEST_F(PipeTest, PrintChannelAndLongSocketPaths) {
    auto job = UsbChannelClient::Connect(SocketPath("vmk731l"), kChannelPrint);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->Write("page one,").value_or(0), 9u);
    EXPECT_EQ(job->Write("page two").value_or(0), 8u);
    job.reset();
    server_->Stop(); // waits for the connection to end
    ASSERT_EQ(device_.jobs.size(), 1u);
    EXPECT_EQ(device_.jobs[0], "page one,page two");
    EXPECT_EQ(device_.ended, 1);

    // A socket path longer than a socket address holds still works (a machine
    // folder deep down).
    const auto deep = root_ / std::string(100, 'd') / "printer.sock";
    ASSERT_GT(deep.string().size(), 108u);
    UsbDeviceServer server(deep, device_);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    auto out = UsbChannelClient::Connect(deep, kChannelCommand, &error);
    ASSERT_TRUE(out) << error;
    EXPECT_EQ(out->Write("x?").value_or(0), 2u);
}

// One print job at a time: a second connection waits for the first job to
// end (its bytes never join the first job), and is refused as busy when the
// first one takes too long.
TEST_F(PipeTest, APrintConnectionWaitsForTheJobBeforeIt) {
    auto first = UsbChannelClient::Connect(SocketPath("vmk731l"), kChannelPrint);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Write("A1,").value_or(0), 3u);
    std::atomic<bool> connected{false};
    std::thread second([&] {
        auto job = UsbChannelClient::Connect(SocketPath("vmk731l"), kChannelPrint);
        connected = job != nullptr;
        if (job) job->Write("B");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(connected);
    EXPECT_EQ(first->Write("A2").value_or(0), 2u);
    first.reset();
    second.join();
    EXPECT_TRUE(connected);
    server_->Stop();
    EXPECT_EQ(device_.jobs, (std::vector<std::string>{"A1,A2", "B"}));
    EXPECT_EQ(device_.ended, 2);
}

TEST_F(PipeTest, APrintConnectionIsRefusedWhileTheJobBeforeItGoesOn) {
    server_->SetPrintBusyWait(50);
    auto first = UsbChannelClient::Connect(SocketPath("vmk731l"), kChannelPrint);
    ASSERT_TRUE(first);
    std::string error;
    EXPECT_FALSE(UsbChannelClient::Connect(SocketPath("vmk731l"), kChannelPrint, &error));
    EXPECT_NE(error.find("busy"), std::string::npos) << error;
    EXPECT_EQ(first->Write("A").value_or(0), 1u);
    first.reset();
    server_->Stop();
    EXPECT_EQ(device_.jobs, std::vector<std::string>{"A"});
}

// An event awaited with a generous real-time bound.
bool WaitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Moves the machine clock three times the client's patience in steps of half
// of it; with progress, each step waits for a progress message sent after it,
// so a client that hears them never meets a patience of silence.
void PassThreePatiences(UsbDeviceServer& server, bool progress) {
    for (int step = 0; step < 6; ++step) {
        vmk::machine::AdvanceMs(kLinkPatienceMs / 2);
        const size_t sent = server.ProgressSent();
        if (progress && !WaitFor([&] { return server.ProgressSent() > sent; })) {
            ADD_FAILURE() << "no progress message after step " << step;
            return;
        }
    }
}

// One print write on a thread of its own, held by the device until Finish.
class HeldPrintWrite {
public:
    HeldPrintWrite(EchoDevice& device, const std::string& page) : device_(device) {
        device_.Hold(true, false);
        job_ = UsbChannelClient::Connect(SocketPath("vmk731l"), kChannelPrint);
        if (!job_) return;
        writer_ = std::thread([this, page] {
            taken_ = job_->Write(page);
            ended_ = true;
        });
        held_ = device_.WaitHeld();
    }
    ~HeldPrintWrite() { Finish(); }
    bool Held() const { return held_; }
    bool Ended() const { return ended_; }
    // Lets the device answer; what the write was told the device took.
    std::optional<size_t> Finish() {
        device_.Release();
        if (writer_.joinable()) writer_.join();
        job_.reset();
        return taken_;
    }

private:
    EchoDevice& device_;
    std::unique_ptr<UsbChannelClient> job_;
    std::thread writer_;
    std::optional<size_t> taken_;
    std::atomic<bool> ended_{false};
    bool held_ = false;
};

// A print write the device holds is waited for as long as the device says it
// is still working, however long that is on the machine clock; only silence
// ends the wait, and then the write is not reported as taken.
TEST_F(PipeTest, APrintWriteIsWaitedForWhileTheDeviceSaysItIsWorking) {
    SetLinkRealBackstopMs(std::numeric_limits<int>::max()); // only the machine clock ends a wait here
    for (const bool progress : {true, false}) {
        SCOPED_TRACE(progress ? "progress" : "silent");
        server_->SetProgressInterval(progress ? 10 : 0);
        const size_t sent = server_->ProgressSent();
        HeldPrintWrite write(device_, "slow page");
        ASSERT_TRUE(write.Held());
        PassThreePatiences(*server_, progress);
        if (progress) {
            EXPECT_FALSE(write.Ended());
        } else {
            // A silent device is given up before it answers, and says nothing meanwhile.
            EXPECT_TRUE(WaitFor([&] { return write.Ended(); })) << "the writer did not give up";
            EXPECT_EQ(server_->ProgressSent(), sent);
        }
        EXPECT_EQ(write.Finish(), progress ? std::optional<size_t>(9) : std::nullopt);
    }
    server_->Stop();
    EXPECT_EQ(device_.jobs, (std::vector<std::string>{"slow page", "slow page"}));
    EXPECT_EQ(device_.ended, 2);
}

// On a virtual clock that nobody moves, real silence still ends a print wait
// (after the backstop, shortened here); a device that keeps saying it works is
// waited for past it. The machine clock never moves.
TEST_F(PipeTest, RealSilenceEndsAPrintWaitOnAClockThatNobodyMoves) {
    constexpr int kBackstopMs = 400;
    SetLinkRealBackstopMs(kBackstopMs);
    // Silent first: the next hello waits for that job to end, with progress.
    for (const bool progress : {false, true}) {
        SCOPED_TRACE(progress ? "progress" : "silent");
        server_->SetProgressInterval(progress ? 10 : 0);
        const uint64_t t0 = vmk::machine::NowMs();
        HeldPrintWrite write(device_, "page");
        ASSERT_TRUE(write.Held());
        if (progress) {
            std::this_thread::sleep_for(std::chrono::milliseconds(3 * kBackstopMs / 2));
            EXPECT_FALSE(write.Ended());
        } else {
            EXPECT_TRUE(WaitFor([&] { return write.Ended(); }));
        }
        EXPECT_EQ(write.Finish(), progress ? std::optional<size_t>(4) : std::nullopt);
        EXPECT_EQ(vmk::machine::NowMs(), t0);
    }
}

// A device whose process is stopped: something listens on its socket but
// never takes a connection, with room in its queue or with the queue full.
// Its pipes open at once when the queue has room, as a plugged device's do
// (and fail at once when it is full); a write or read then gives up after the
// pipe's patience, which passes on the machine clock, and the pipe is gone:
// every later call fails at once. A print connection is given up after the
// link's patience on the machine clock, never before.
TEST_F(PipeTest, AStoppedDeviceIsGivenUpOnAfterThePatience) {
    server_->Stop();
    SetLinkRealBackstopMs(std::numeric_limits<int>::max());
    const struct {
        const char* label;
        bool full;
        const char* printError;
    } cases[] = {{"queue with room", false, "nothing from it for 10 s"},
                 {"queue full", true, "it takes no connection (nothing from it for 10 s)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const StoppedDeviceSocket stopped(SocketPath("vmk731l"), c.full);
        ASSERT_TRUE(stopped.ok());
        const uint64_t t0 = vmk::machine::NowMs();
        const auto real0 = std::chrono::steady_clock::now();
        HANDLE hw = Open("\\PIPE00", GENERIC_WRITE);
        HANDLE hr = Open("\\PIPE01", GENERIC_READ, FILE_FLAG_OVERLAPPED);
        const DWORD openError = GetLastError();
        EXPECT_LT(std::chrono::steady_clock::now() - real0, std::chrono::milliseconds(kPipePatienceMs));
        EXPECT_EQ(vmk::machine::NowMs(), t0);
        if (c.full) {
            EXPECT_EQ(hw, INVALID_HANDLE_VALUE);
            EXPECT_EQ(hr, INVALID_HANDLE_VALUE);
            EXPECT_EQ(openError, static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
        } else {
            ASSERT_NE(hw, INVALID_HANDLE_VALUE);
            ASSERT_NE(hr, INVALID_HANDLE_VALUE);
            DWORD n = 1;
            EXPECT_FALSE(WriteFile(hw, "Status?", 7, &n, nullptr));
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
            EXPECT_EQ(n, 0u);
            EXPECT_EQ(vmk::machine::NowMs(), t0 + kPipePatienceMs);
            char buf[16];
            OVERLAPPED ov{};
            ov.hEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
            EXPECT_FALSE(ReadFile(hr, buf, sizeof(buf), &n, &ov));
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
            EXPECT_EQ(vmk::machine::NowMs(), t0 + 2 * kPipePatienceMs);
            // Gone: no more waiting.
            EXPECT_FALSE(WriteFile(hw, "Status?", 7, &n, nullptr));
            EXPECT_FALSE(ReadFile(hr, buf, sizeof(buf), &n, &ov));
            EXPECT_EQ(vmk::machine::NowMs(), t0 + 2 * kPipePatienceMs);
            CloseHandle(ov.hEvent);
            CloseHandle(hw);
            CloseHandle(hr);
        }

        // The print connection: the clock moves in tenths of the patience
        // until the sender gives up.
        std::string error;
        std::atomic<bool> ended{false};
        std::atomic<uint64_t> endedAt{0};
        const uint64_t p0 = vmk::machine::NowMs();
        std::thread sender([&] {
            auto job = UsbChannelClient::Connect(SocketPath("vmk731l"), kChannelPrint, &error);
            EXPECT_FALSE(job);
            endedAt = vmk::machine::NowMs();
            ended = true;
        });
        EXPECT_TRUE(WaitFor([&] {
            if (!ended) vmk::machine::AdvanceMs(kLinkPatienceMs / 10);
            return ended.load();
        }));
        sender.join();
        EXPECT_GE(endedAt.load(), p0 + kLinkPatienceMs);
        EXPECT_EQ(error, c.printError);

        // Another device does not take the socket over: it is served.
        UsbDeviceServer other(SocketPath("vmk731l"), device_);
        EXPECT_FALSE(other.Start(&error));
        EXPECT_EQ(error, "another device serves " + SocketPath("vmk731l").string());
        EXPECT_TRUE(stopped.Waiting());
    }
}

// A device that holds a pipe write (busy, or stopped in the middle of it) is
// given up after the pipe's patience, and the write reached it once; a write
// whose sender gave up before the device took it is never carried out.
TEST_F(PipeTest, APipeWriteTheDeviceHoldsIsGivenUpAndNotCarriedOutLate) {
    device_.Hold(false, false, true);
    HANDLE first = Open("\\PIPE00", GENERIC_WRITE);
    HANDLE second = Open("\\PIPE00", GENERIC_WRITE);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    const uint64_t t0 = vmk::machine::NowMs();
    DWORD n = 0;
    EXPECT_FALSE(WriteFile(first, "held", 4, &n, nullptr));
    EXPECT_TRUE(device_.WaitHeld());
    // The device is busy with the first: the second waits behind it.
    EXPECT_FALSE(WriteFile(second, "late", 4, &n, nullptr));
    EXPECT_EQ(vmk::machine::NowMs(), t0 + 2 * kPipePatienceMs);
    CloseHandle(second);
    EXPECT_FALSE(WriteFile(first, "again", 5, &n, nullptr));
    EXPECT_EQ(vmk::machine::NowMs(), t0 + 2 * kPipePatienceMs);
    device_.Release();
    CloseHandle(first);
    server_->Stop();
    EXPECT_EQ(device_.writes, std::vector<std::string>{"held"});
}

// A job whose sender is gone but which the device is still finishing keeps
// the next print connection waiting, past the busy wait and the client's
// patience, and never refused as busy.
TEST_F(PipeTest, APrintConnectionWaitsWhileTheDeviceFinishesTheJobBeforeIt) {
    server_->SetPrintBusyWait(20);
    server_->SetProgressInterval(10);
    device_.Hold(false, true);
    {
        auto first = UsbChannelClient::Connect(SocketPath("vmk731l"), kChannelPrint);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->Write("A").value_or(0), 1u);
    }
    ASSERT_TRUE(device_.WaitHeld());
    std::unique_ptr<UsbChannelClient> second;
    std::string error;
    std::thread connect(
        [&] { second = UsbChannelClient::Connect(SocketPath("vmk731l"), kChannelPrint, &error); });
    PassThreePatiences(*server_, true);
    device_.Release();
    connect.join();
    ASSERT_TRUE(second) << error;
    EXPECT_EQ(second->Write("B").value_or(0), 1u);
    second.reset();
    server_->Stop();
    EXPECT_EQ(device_.jobs, (std::vector<std::string>{"A", "B"}));
}

} // namespace
