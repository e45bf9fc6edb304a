// The spooler's port monitor: USB through the machine's device socket, TCP
// to port 9100 of the printer's address.
#include "spooler/port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "machine/machine.h"
#include "setupapi/devices.h"
#include "setupapi/usb_transport.h"
#include "spooler/language_monitor.h"
#include "spool/spool_admin.h"
#include "spool/winspool.h"

namespace vmk::spooler {

namespace {

// A sender gives up on a printer that has not been heard of for this long on
// the machine clock (setupapi::LinkSilence, with its real-time backstop): on
// TCP as on USB (a byte taken or sent back, or the close, is a sign of it; on
// USB an answer or a progress message).
constexpr uint64_t kSilenceMs = static_cast<uint64_t>(setupapi::kLinkPatienceMs);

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

class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Waits for events on fd until they come (their revents), or until the
// printer has been silent too long (0).
short WaitFor(int fd, short events, const setupapi::LinkSilence& silence) {
    for (;;) {
        const uint64_t now = machine::NowMs();
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, 50);
        if (r > 0) return p.revents;
        if (r < 0 && errno != EINTR) return POLLERR;
        if (r == 0 && silence.Over(now)) return 0;
    }
}

bool SendTcp(std::string_view address, std::string_view bytes, std::string* error, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    const std::string host(address);
    if (inet_pton(AF_INET, host.c_str(), &sa.sin_addr) != 1)
        return Fail(error, host + ": not a port or an IPv4 address");
    const Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (s.fd() < 0) return Fail(error, std::string("socket: ") + std::strerror(errno));
    const auto silent = [&] {
        return Fail(error, host + ": the printer stopped answering (nothing from it for " +
                               std::to_string(kSilenceMs / 1000) + " s)");
    };
    setupapi::LinkSilence silence;
    if (::connect(s.fd(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        int why = errno;
        if (why == EINPROGRESS) {
            if (!WaitFor(s.fd(), POLLOUT, silence)) return silent();
            socklen_t len = sizeof why;
            if (::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &why, &len) != 0) why = errno;
        }
        if (why != 0) return Fail(error, host + ":" + std::to_string(port) + ": " + std::strerror(why));
    }
    silence.Heard();
    // The job goes out as the printer takes it; then the printer closes when
    // it has read the whole job. A reset, or silence, means it did not take
    // it all. What the printer sends back (a sign that it is still working)
    // is read and dropped.
    bool shut = false;
    for (;;) {
        if (bytes.empty() && !shut) {
            ::shutdown(s.fd(), SHUT_WR);
            shut = true;
        }
        const short revents = WaitFor(s.fd(), bytes.empty() ? POLLIN : POLLIN | POLLOUT, silence);
        if (!revents) return silent();
        if (revents & (POLLIN | POLLHUP | POLLERR)) {
            char sink[256];
            const ssize_t n = ::recv(s.fd(), sink, sizeof sink, 0);
            if (n > 0) silence.Heard();
            if (n == 0 && bytes.empty()) return true;
            if (n == 0) return Fail(error, host + ": the printer closed before it took the whole job");
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return Fail(error,
                            host + ": the printer did not take the whole job: " + std::strerror(errno));
        }
        if (!bytes.empty() && (revents & POLLOUT)) {
            const ssize_t n = ::send(s.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n > 0) {
                bytes.remove_prefix(static_cast<size_t>(n));
                silence.Heard();
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return Fail(error, host + ": the printer stopped taking the job: " + std::strerror(errno));
            }
        }
    }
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

// A lock of the machine (<machine>/spool/<folder>/<name>.lock, flock): one
// process at a time holds it, whichever asks.
class MachineLock {
public:
    // cancelled, when given, is asked while another process holds the lock;
    // true gives up the wait (Held() false, GaveUp() true).
    MachineLock(std::string_view folder, std::string_view what, const std::function<bool()>& cancelled) {
        const std::filesystem::path root = machine::Root();
        if (root.empty()) return;
        std::string name;
        for (char c : what) {
            const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '.' || c == '-';
            name += plain ? c : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : '_';
        }
        const auto dir = root / "spool" / folder;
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
    ~MachineLock() {
        if (fd_ >= 0) ::close(fd_); // closing releases the lock
    }
    MachineLock(const MachineLock&) = delete;
    MachineLock& operator=(const MachineLock&) = delete;
    bool Held() const { return fd_ >= 0; }
    bool GaveUp() const { return gaveUp_; }

private:
    int fd_ = -1;
    bool gaveUp_ = false;
};

// What a printer's turn is kept by: its driver's data file, which holds the
// one print-log record ([PRINT]) that every job of that driver passes through,
// else the printer itself.
std::string TurnOf(std::string_view printer) {
    const auto p = spool::FindPrinter(printer);
    const std::string file = p ? DataFileForDriver(p->driver) : std::string();
    if (!file.empty()) return file.substr(file.find_last_of('\\') + 1);
    return "printer " + std::string(printer);
}

} // namespace

// A turn of this process: taken again by the same thread it is just counted,
// so a sender holding its printer's turn can call SendJob.
struct PrinterTurn::State {
    std::recursive_mutex thread;
    std::unique_ptr<MachineLock> lock;
    int depth = 0;
};

namespace {

PrinterTurn::State& TurnNamed(const std::string& name) {
    static std::mutex m;
    static std::map<std::string, std::unique_ptr<PrinterTurn::State>> turns;
    std::lock_guard<std::mutex> g(m);
    auto& t = turns[name];
    if (!t) t = std::make_unique<PrinterTurn::State>();
    return *t;
}

} // namespace

PrinterTurn::PrinterTurn(std::string_view printer, const std::function<bool()>& cancelled) {
    const std::string name = TurnOf(printer);
    State& t = TurnNamed(name);
    if (cancelled) {
        while (!t.thread.try_lock()) {
            if (cancelled()) {
                gaveUp_ = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    } else {
        t.thread.lock();
    }
    if (t.depth == 0) {
        t.lock = std::make_unique<MachineLock>("printers", name, cancelled);
        if (!t.lock->Held()) {
            gaveUp_ = t.lock->GaveUp();
            t.lock.reset();
            t.thread.unlock();
            return;
        }
    }
    ++t.depth;
    turn_ = &t;
}

PrinterTurn::~PrinterTurn() {
    if (!turn_) return;
    if (--turn_->depth == 0) turn_->lock.reset();
    turn_->thread.unlock();
}

namespace {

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
    // Every byte was taken: the job is recorded as itself, whichever job was
    // rendered since (the printer's turn keeps others off [PRINT] meanwhile).
    if (!job.logRecord.empty()) WriteLogRecord(p.driver, job.logRecord);
    RunPrintLogRecorder(p.driver);
    return true;
}

} // namespace

bool SendJob(std::string_view printer, uint32_t jobId, std::string* error, uint16_t tcpPort, PortWait* wait) {
    auto p = spool::FindPrinter(printer);
    if (!p) return Fail(error, std::string(printer) + ": no such printer");
    // A job whose sender ended in the middle waits again, and goes first.
    PutBackJobsOfEndedSenders();
    const std::function<bool()> none;
    const auto gaveUp = [&](const std::string& what) {
        wait->gaveUp = true;
        return Fail(error, "job " + std::to_string(jobId) + " not sent: given up while waiting for " + what);
    };
    const PrinterTurn turn(p->name, wait ? wait->cancelled : none);
    if (turn.GaveUp()) return gaveUp(p->name);
    if (!turn.Held()) return Fail(error, p->name + ": the printer's turn cannot be taken");
    const MachineLock lock("ports", p->port, wait ? wait->cancelled : none);
    if (lock.GaveUp()) return gaveUp(p->port);
    if (!lock.Held()) return Fail(error, p->port + ": the port cannot be locked");
    if (wait && wait->held) wait->held();
    if (wait && wait->cancelled && wait->cancelled()) return gaveUp(p->port);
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
