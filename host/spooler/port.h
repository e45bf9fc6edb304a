// The spooler's port: a finished job's bytes go unchanged to the printer
// behind the printer's port (USB001 ... the machine's USB printer device, an
// IPv4 address its TCP port 9100), and the job is marked sent.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vmk::spooler {

inline constexpr uint16_t kRawTcpPort = 9100;

// Whether a port is a USB port (USB001 ...), and the USB printer device behind
// it: the machine's first present device with a printer function, else a
// device named like the port.
bool IsUsbPort(std::string_view port);
std::string UsbDeviceForPort(std::string_view port);

// Sends bytes to a port. tcpPort overrides 9100 (tests use a free loopback
// port). False with *error when the printer cannot be reached, refuses the
// job (busy) or takes less than the whole job.
bool SendToPort(std::string_view port, std::string_view bytes, std::string* error, uint16_t tcpPort = 0);

// A printer's turn, as the Windows spooler renders, sends and records one job
// of a printer at a time: while a process holds it no other process renders
// or sends a job of that printer, or of another printer of the same driver
// (they share the data file whose [PRINT] record each job passes through).
// Held across the machine's processes (a lock in the machine); the same
// thread may take it again (SendJob does). cancelled, when given, is asked
// every few milliseconds while another process holds it; true gives up the
// wait (Held() false, GaveUp() true).
class PrinterTurn {
public:
    explicit PrinterTurn(std::string_view printer, const std::function<bool()>& cancelled = {});
    ~PrinterTurn();
    PrinterTurn(const PrinterTurn&) = delete;
    PrinterTurn& operator=(const PrinterTurn&) = delete;
    bool Held() const { return turn_ != nullptr; }
    bool GaveUp() const { return gaveUp_; }

    struct State;

private:
    State* turn_ = nullptr;
    bool gaveUp_ = false;
};

// Sends the finished job id of the printer to its port, as the spooler's port
// thread does: in the printer's turn, one job at a time per port across the
// machine's processes (a lock of the port in the machine), the jobs waiting
// before it first, in queue order (also those that failed before, and one
// whose sender ended in the middle). A job is marked printing while it goes
// out and printed only when the printer took all of its bytes; then the
// driver's print-log recorder runs on the job's own record (the [PRINT]
// record kept with the job, language_monitor.h). One that could not be sent
// stays in the queue marked JOB_STATUS_ERROR with the reason as its status
// text, and so does this job when one before it fails. True when the job is
// printed (also by another process meanwhile). While the bytes go out,
// [DRVSPA] Printing of the driver's shared data file is "1".
//
// A printer that is not heard of for setupapi::kLinkPatienceMs (10 s) on the
// machine clock fails the job, on USB (no answer or progress message) and on
// TCP (no byte taken, none sent back, no close) alike.
//
// wait, when given, lets the caller give up while another process holds the
// printer's turn or the port: cancelled() is asked every few milliseconds of
// that wait; when it answers true nothing is sent, wait->gaveUp is set and
// SendJob is false.
// held() runs once the port is this process's, before any byte goes out
// (a caller blocks its interrupts there); cancelled() is asked once more
// after it.
struct PortWait {
    std::function<bool()> cancelled;
    std::function<void()> held;
    bool gaveUp = false;
};
bool SendJob(std::string_view printer, uint32_t jobId, std::string* error, uint16_t tcpPort = 0,
             PortWait* wait = nullptr);

} // namespace vmk::spooler
