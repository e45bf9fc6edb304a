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

// Sends the finished job id of the printer to its port, as the spooler's port
// thread does: one job at a time per port across the machine's processes
// (a lock of the port in the machine), the jobs waiting before it first, in
// queue order (also those that failed before). A job is marked printing while
// it goes out and printed only when the printer took all of its bytes; one
// that could not be sent stays in the queue marked JOB_STATUS_ERROR with the
// reason as its status text, and so does this job when one before it fails.
// True when the job is printed (also by another process meanwhile). While the
// bytes go out, [DRVSPA] Printing of the driver's shared data file is "1"
// (language_monitor.h).
//
// wait, when given, lets the caller give up while another process holds the
// port: cancelled() is asked every few milliseconds of that wait; when it
// answers true nothing is sent, wait->gaveUp is set and SendJob is false.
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
