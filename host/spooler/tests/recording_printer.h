// A USB printer for the spooler's tests: it takes a job's bytes, notes the
// data file's [DRVSPA] Printing with every chunk, and can hold its
// acknowledgements (a printer busy with a page) or stop taking bytes.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setupapi/usb_transport.h"
#include "win32/windows.h"

namespace vmk::spooler::testing {

inline constexpr const char* kUsbDataFile = "C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731L_SMD.DAT";
inline constexpr const char* kNetDataFile = "C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731LN_SMD.DAT";

inline std::string Printing(const char* file) {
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
    void OnPrintBegin() override {
        std::lock_guard lock(mutex);
        jobs.emplace_back();
    }
    size_t OnPrintData(std::string_view data) override {
        std::unique_lock lock(mutex);
        if (takes != SIZE_MAX) {
            data = data.substr(0, std::min(data.size(), takes));
            takes -= data.size();
        }
        bytes.append(data);
        if (!jobs.empty()) jobs.back().append(data);
        flags.push_back(Printing(kUsbDataFile));
        if (hold) {
            held = true;
            gate.notify_all();
            gate.wait(lock, [&] { return !hold; });
        }
        return data.size();
    }
    // Holds the acknowledgement of every write until Release.
    bool WaitHeld() {
        std::unique_lock lock(mutex);
        return gate.wait_for(lock, std::chrono::seconds(60), [&] { return held; });
    }
    void Release() {
        std::lock_guard lock(mutex);
        hold = false;
        gate.notify_all();
    }
    std::mutex mutex;
    std::condition_variable gate;
    bool hold = false, held = false;
    std::string bytes;
    std::vector<std::string> jobs; // one per print connection
    std::vector<std::string> flags;
    size_t takes = SIZE_MAX; // bytes it takes before it stops taking any
};

} // namespace vmk::spooler::testing
