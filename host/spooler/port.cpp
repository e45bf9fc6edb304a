// The spooler's port monitor: USB through the machine's device socket, TCP
// to port 9100 of the printer's address.
#include "spooler/port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "machine/machine.h"
#include "setupapi/devices.h"
#include "setupapi/usb_transport.h"
#include "spooler/language_monitor.h"
#include "spool/spool_admin.h"
#include "spool/winspool.h"

namespace vmk::spooler {

namespace {

// How long a TCP printer may keep the port without reading or closing.
constexpr int kTcpPatienceSeconds = 30;

bool Fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
}

} // namespace

bool IsUsbPort(std::string_view port) {
    return port.size() >= 3 && (port[0] == 'U' || port[0] == 'u') && (port[1] == 'S' || port[1] == 's') &&
           (port[2] == 'B' || port[2] == 'b');
}

namespace {

bool SendUsb(std::string_view port, std::string_view bytes, std::string* error) {
    std::string why;
    auto client = setupapi::UsbChannelClient::Connect(setupapi::SocketPath(UsbDeviceForPort(port)),
                                                      setupapi::kChannelPrint, &why);
    if (!client) return Fail(error, std::string(port) + ": the USB printer does not answer: " + why);
    // Each write counts only the bytes the printer acknowledged; a printer
    // that is slow to acknowledge but says it is still working is waited for.
    while (!bytes.empty()) {
        const auto n = client->Write(bytes.substr(0, setupapi::kMaxMessage));
        if (!n) return Fail(error, std::string(port) + ": the USB printer stopped answering");
        if (*n == 0) return Fail(error, std::string(port) + ": the USB printer stopped taking the job");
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
    // A printer that stops reading fails the job instead of holding the port.
    const timeval patience{kTcpPatienceSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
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
    // The printer closes when it has read the whole job; a reset or silence
    // instead means it did not take it all.
    char sink[256];
    ssize_t n;
    while ((n = ::recv(fd, sink, sizeof sink, 0)) > 0 || (n < 0 && errno == EINTR)) {
    }
    const std::string why = n < 0 ? std::strerror(errno) : "";
    ::close(fd);
    if (n < 0) return Fail(error, host + ": the printer did not take the whole job: " + why);
    return true;
}

} // namespace

std::string UsbDeviceForPort(std::string_view port) {
    for (const auto& d : setupapi::ListDevices()) {
        if (!d.present) continue;
        for (const auto& f : d.functions)
            if (f.role == "printer") return d.name;
    }
    return std::string(port);
}

bool SendToPort(std::string_view port, std::string_view bytes, std::string* error, uint16_t tcpPort) {
    if (port.empty()) return Fail(error, "the printer has no port");
    if (IsUsbPort(port)) return SendUsb(port, bytes, error);
    return SendTcp(port, bytes, error, tcpPort ? tcpPort : kRawTcpPort);
}

namespace {

// The machine's lock of one port (<machine>/spool/ports/<port>.lock): as the
// spooler's port thread, one job at a time goes to a port, whichever process
// asks for it.
class PortLock {
public:
    // cancelled, when given, is asked while another process holds the port;
    // true gives up the wait (Held() false, GaveUp() true).
    explicit PortLock(std::string_view port, const std::function<bool()>& cancelled = {}) {
        const std::filesystem::path root = machine::Root();
        if (root.empty()) return;
        std::string name;
        for (char c : port) {
            const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '.' || c == '-';
            name += plain ? c : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : '_';
        }
        const auto dir = root / "spool" / "ports";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        fd_ = ::open((dir / (name + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        const int how = cancelled ? LOCK_EX | LOCK_NB : LOCK_EX;
        while (fd_ >= 0 && ::flock(fd_, how) != 0) {
            if (errno == EINTR) continue;
            if (errno == EWOULDBLOCK && cancelled) {
                if (!cancelled()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    continue;
                }
                gaveUp_ = true;
            }
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~PortLock() {
        if (fd_ >= 0) ::close(fd_); // closing releases the lock
    }
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;
    bool Held() const { return fd_ >= 0; }
    bool GaveUp() const { return gaveUp_; }

private:
    int fd_ = -1;
    bool gaveUp_ = false;
};

// A job the port may send: written to its end, not sent yet, neither held
// nor on its way out of the queue. One that failed before waits as well.
bool Waiting(const spool::Job& job) {
    return (job.status & (JOB_STATUS_SPOOLING | JOB_STATUS_PRINTED | JOB_STATUS_DELETING |
                          JOB_STATUS_DELETED | JOB_STATUS_PAUSED)) == 0;
}

// Sends one job; it is marked printed only when the printer took all of its
// bytes, else it keeps its place marked with the error.
bool SendOne(const spool::Printer& p, const spool::Job& job, std::string* error, uint16_t tcpPort) {
    spool::SetJobStatus(p.name, job.id, JOB_STATUS_PRINTING, JOB_STATUS_ERROR, "");
    const std::vector<uint8_t> data = spool::JobData(job.id);
    const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
    std::string why;
    bool sent;
    {
        const PrintingFlag printing(p.driver);
        sent = SendToPort(p.port, bytes, &why, tcpPort);
    }
    if (!sent) {
        spool::SetJobStatus(p.name, job.id, JOB_STATUS_ERROR, JOB_STATUS_PRINTING, why);
        return Fail(error, why);
    }
    spool::SetJobStatus(p.name, job.id, JOB_STATUS_PRINTED, JOB_STATUS_PRINTING | JOB_STATUS_ERROR, "");
    // Every byte was taken: the job is finished and its [PRINT] record stands.
    RunPrintLogRecorder(p.driver);
    return true;
}

} // namespace

bool SendJob(std::string_view printer, uint32_t jobId, std::string* error, uint16_t tcpPort, PortWait* wait) {
    auto p = spool::FindPrinter(printer);
    if (!p) return Fail(error, std::string(printer) + ": no such printer");
    const std::function<bool()> none;
    const PortLock lock(p->port, wait ? wait->cancelled : none);
    const auto gaveUp = [&] {
        wait->gaveUp = true;
        return Fail(error,
                    "job " + std::to_string(jobId) + " not sent: given up while waiting for " + p->port);
    };
    if (lock.GaveUp()) return gaveUp();
    if (!lock.Held()) return Fail(error, p->port + ": the port cannot be locked");
    if (wait && wait->held) wait->held();
    if (wait && wait->cancelled && wait->cancelled()) return gaveUp();
    // The jobs waiting before this one go first, in queue order; a job that
    // another process sent meanwhile is done.
    for (;;) {
        p = spool::FindPrinter(printer);
        if (!p) return Fail(error, std::string(printer) + ": no such printer");
        const spool::Job* mine = nullptr;
        const spool::Job* next = nullptr;
        for (const auto& j : p->jobs) {
            if (!next && Waiting(j)) next = &j;
            if (j.id == jobId) {
                mine = &j;
                break;
            }
        }
        if (!mine) return Fail(error, "job " + std::to_string(jobId) + " is not in the queue of " + p->name);
        if (mine->status & JOB_STATUS_PRINTED) return true;
        if (!next)
            return Fail(error, "job " + std::to_string(jobId) + " cannot be sent now (" +
                                   spool::JobStatusWords(mine->status) + ")");
        const uint32_t nextId = next->id;
        if (!SendOne(*p, *next, error, tcpPort)) {
            if (nextId != jobId)
                spool::SetJobStatus(p->name, jobId, JOB_STATUS_ERROR, 0,
                                    "waiting behind job " + std::to_string(nextId) + ": " +
                                        (error ? *error : std::string()));
            return false;
        }
    }
}

} // namespace vmk::spooler
