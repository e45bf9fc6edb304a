// The spooler's port monitor: USB through the machine's device socket, TCP
// to port 9100 of the printer's address.
#include "spooler/port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "setupapi/devices.h"
#include "setupapi/usb_transport.h"
#include "spooler/language_monitor.h"
#include "spool/spool_admin.h"
#include "spool/winspool.h"

namespace vmk::spooler {

namespace {

bool Fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
}

bool IsUsbPort(std::string_view port) {
    return port.size() >= 3 && (port[0] == 'U' || port[0] == 'u') && (port[1] == 'S' || port[1] == 's') &&
           (port[2] == 'B' || port[2] == 'b');
}

// The USB printer behind a USB port: the machine's first printer device, or
// a device named like the port.
std::string UsbDeviceFor(std::string_view port) {
    for (const auto& d : setupapi::ListDevices()) {
        if (!d.present) continue;
        for (const auto& f : d.functions)
            if (f.role == "printer") return d.name;
    }
    return std::string(port);
}

bool SendUsb(std::string_view port, std::string_view bytes, std::string* error) {
    std::string why;
    auto client = setupapi::UsbChannelClient::Connect(setupapi::SocketPath(UsbDeviceFor(port)),
                                                      setupapi::kChannelPrint, &why);
    if (!client) return Fail(error, std::string(port) + ": the USB printer does not answer: " + why);
    while (!bytes.empty()) {
        const auto n = client->Write(bytes.substr(0, setupapi::kMaxMessage));
        if (!n || *n == 0) return Fail(error, std::string(port) + ": the USB printer stopped taking the job");
        bytes.remove_prefix(*n);
    }
    return true;
}

bool SendTcp(std::string_view address, std::string_view bytes, std::string* error, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    const std::string host(address);
    if (inet_pton(AF_INET, host.c_str(), &sa.sin_addr) != 1)
        return Fail(error, host + ": not a port or an IPv4 address");
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Fail(error, std::string("socket: ") + std::strerror(errno));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        const std::string why = std::strerror(errno);
        ::close(fd);
        return Fail(error, host + ":" + std::to_string(port) + ": " + why);
    }
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const std::string why = std::strerror(errno);
            ::close(fd);
            return Fail(error, host + ": the printer stopped taking the job: " + why);
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    ::shutdown(fd, SHUT_WR);
    // The printer closes when it has read the job.
    char sink[256];
    while (::recv(fd, sink, sizeof sink, 0) > 0) {
    }
    ::close(fd);
    return true;
}

} // namespace

bool SendToPort(std::string_view port, std::string_view bytes, std::string* error, uint16_t tcpPort) {
    if (port.empty()) return Fail(error, "the printer has no port");
    if (IsUsbPort(port)) return SendUsb(port, bytes, error);
    return SendTcp(port, bytes, error, tcpPort ? tcpPort : kRawTcpPort);
}

bool SendJob(std::string_view printer, uint32_t jobId, std::string* error, uint16_t tcpPort) {
    const auto p = spool::FindPrinter(printer);
    if (!p) return Fail(error, std::string(printer) + ": no such printer");
    const std::vector<uint8_t> data = spool::JobData(jobId);
    const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
    {
        const PrintingFlag printing(p->driver);
        if (!SendToPort(p->port, bytes, error, tcpPort)) return false;
    }
    std::u16string name(p->name.begin(), p->name.end());
    HANDLE h = nullptr;
    if (OpenPrinterW(name.data(), &h, nullptr)) {
        SetJobW(h, jobId, 0, nullptr, JOB_CONTROL_SENT_TO_PRINTER);
        ClosePrinter(h);
    }
    // Every byte was taken: the job is finished and its [PRINT] record stands.
    RunPrintLogRecorder(p->driver);
    return true;
}

} // namespace vmk::spooler
