// Both ends of the USB device socket: the channel client and the device server.
#include "setupapi/usb_transport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <list>
#include <thread>

#include "machine/machine.h"

namespace vmk::setupapi {

namespace fs = std::filesystem;

namespace {

using RealClock = std::chrono::steady_clock;

std::atomic<int> g_linkRealBackstopMs{kLinkRealBackstopMs};
const bool g_backstopReset =
    (machine::RegisterReset([] { g_linkRealBackstopMs = kLinkRealBackstopMs; }), true);

// What a PRINT client says of a device that stayed silent.
std::string Silent() {
    return "nothing from it for " + std::to_string(kLinkPatienceMs / 1000) + " s";
}

// A socket address for a path of any length: long paths go through the
// folder's descriptor, as sun_path holds only about a hundred bytes.
class SocketAddress {
public:
    explicit SocketAddress(const fs::path& path) {
        memset(&addr_, 0, sizeof(addr_));
        addr_.sun_family = AF_UNIX;
        std::string s = path.string();
        if (s.size() >= sizeof(addr_.sun_path)) {
            dirFd_ = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (dirFd_ < 0) return;
            s = "/proc/self/fd/" + std::to_string(dirFd_) + "/" + path.filename().string();
            if (s.size() >= sizeof(addr_.sun_path)) return;
        }
        memcpy(addr_.sun_path, s.data(), s.size());
        ok_ = true;
    }
    ~SocketAddress() {
        if (dirFd_ >= 0) ::close(dirFd_);
    }
    SocketAddress(const SocketAddress&) = delete;
    SocketAddress& operator=(const SocketAddress&) = delete;
    bool ok() const { return ok_; }
    const sockaddr* addr() const { return reinterpret_cast<const sockaddr*>(&addr_); }
    socklen_t len() const { return sizeof(addr_); }

private:
    sockaddr_un addr_;
    int dirFd_ = -1;
    bool ok_ = false;
};

bool SendMessage(int fd, char op, std::string_view payload) {
    std::string msg;
    msg.reserve(payload.size() + 1);
    msg.push_back(op);
    msg.append(payload);
    for (;;) {
        ssize_t n = ::send(fd, msg.data(), msg.size(), MSG_NOSIGNAL);
        if (n >= 0) return static_cast<size_t>(n) == msg.size();
        if (errno != EINTR) return false;
    }
}

// The answer to a request the device held: no progress message follows it.
bool Answer(std::mutex& sendMutex, std::atomic<bool>& working, int fd, char op, std::string_view payload) {
    std::lock_guard<std::mutex> lock(sendMutex);
    working = false;
    return SendMessage(fd, op, payload);
}

// One whole message; nullopt on close, error, time-out or an oversized message.
std::optional<std::string> ReceiveMessage(int fd) {
    std::string buf(kMaxMessage + 16, '\0');
    for (;;) {
        ssize_t n = ::recv(fd, buf.data(), buf.size(), MSG_TRUNC);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || static_cast<size_t>(n) > buf.size()) return std::nullopt;
        buf.resize(static_cast<size_t>(n));
        return buf;
    }
}

std::optional<size_t> ParseCount(std::string_view s) {
    size_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

void SetTimeouts(int fd) {
    timeval tv{kLinkPatienceMs / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

// A connection to the device, or -1; busy tells a device that listens but
// takes no connection now (its queue is full: the process is stopped) from
// one that is not there. Never waits for the device.
int ConnectTo(const fs::path& socket, bool* busy = nullptr) {
    if (busy) *busy = false;
    SocketAddress addr(socket);
    if (!addr.ok()) return -1;
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (::connect(fd, addr.addr(), addr.len()) != 0) {
        if (busy) *busy = errno == EAGAIN;
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    SetTimeouts(fd);
    return fd;
}

// Whether the client has closed its end: what it left queued it gave up on.
bool ClientGone(int fd) {
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0;
}

} // namespace

// ---- client ----

void SetLinkRealBackstopMs(int ms) {
    g_linkRealBackstopMs = ms;
}

LinkSilence::LinkSilence() : LinkSilence(machine::NowMs()) {}

LinkSilence::LinkSilence(uint64_t heardMs) : heard_(heardMs), heardReal_(RealClock::now()) {}

void LinkSilence::Heard() {
    heard_ = machine::NowMs();
    heardReal_ = RealClock::now();
}

bool LinkSilence::Over(uint64_t now) const {
    return now - heard_ >= static_cast<uint64_t>(kLinkPatienceMs) ||
           RealClock::now() - heardReal_ >= std::chrono::milliseconds(g_linkRealBackstopMs.load());
}

std::unique_ptr<UsbChannelClient> UsbChannelClient::Connect(const fs::path& socket, std::string_view channel,
                                                            std::string* error) {
    const bool print = channel == kChannelPrint;
    const uint64_t asked = machine::NowMs();
    const LinkSilence silence(asked);
    int fd = -1;
    for (;;) {
        const uint64_t now = machine::NowMs();
        bool busy = false;
        fd = ConnectTo(socket, &busy);
        if (fd >= 0) break;
        if (!busy) {
            if (error) *error = "no device listening on " + socket.string();
            return nullptr;
        }
        if (!print || silence.Over(now)) {
            if (error)
                *error = print ? "it takes no connection (" + Silent() + ")" : "it takes no connection";
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::unique_ptr<UsbChannelClient> client(new UsbChannelClient(fd, print));
    if (!SendMessage(fd, 'H', channel)) {
        if (error) *error = "device closed the link";
        return nullptr;
    }
    if (!print) {
        client->helloOwed_ = true;
        return client;
    }
    auto reply = client->Reply(asked);
    if (!reply || reply->empty() || (*reply)[0] != 'K') {
        if (error)
            *error = !reply ? Silent() : reply->size() > 1 ? reply->substr(1) : "device refused the channel";
        return nullptr;
    }
    return client;
}

UsbChannelClient::~UsbChannelClient() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> UsbChannelClient::Reply(uint64_t askedMs) {
    auto reply = print_ ? PrintReply(askedMs) : PipeReply(askedMs);
    if (!reply || reply->empty()) broken_ = true;
    return reply;
}

// The device's answer on PRINT. The device may hold it while it works, saying
// so with progress messages; the wait ends only after kLinkPatienceMs of the
// machine clock without one (counted from askedMs, taken before the request).
std::optional<std::string> UsbChannelClient::PrintReply(uint64_t askedMs) {
    LinkSilence silence(askedMs);
    for (;;) {
        const uint64_t now = machine::NowMs();
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, 50);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return std::nullopt;
        if (r == 0) {
            if (silence.Over(now)) return std::nullopt;
            continue;
        }
        auto msg = ReceiveMessage(fd_);
        if (!msg || msg->empty() || (*msg)[0] != 'P') return msg;
        silence.Heard();
    }
}

// The device's answer on a pipe, after the hello's when that is still owed.
// A device silent for kPipePatienceMs of real time is gone; on the virtual
// clock the machine time moves to the end of the patience then, as a timed
// wait that nothing ends does.
std::optional<std::string> UsbChannelClient::PipeReply(uint64_t askedMs) {
    const auto askedReal = RealClock::now();
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, 10);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return std::nullopt;
        if (r == 0) {
            if (RealClock::now() - askedReal < std::chrono::milliseconds(kPipePatienceMs)) continue;
            const uint64_t end = askedMs + kPipePatienceMs;
            const uint64_t now = machine::NowMs();
            if (now < end) machine::AdvanceMs(end - now);
            return std::nullopt;
        }
        auto msg = ReceiveMessage(fd_);
        if (!helloOwed_) return msg;
        if (!msg || msg->empty() || (*msg)[0] != 'K') return std::nullopt; // the channel was refused
        helloOwed_ = false;
    }
}

std::optional<size_t> UsbChannelClient::Write(std::string_view data) {
    if (broken_) return std::nullopt;
    if (data.size() > kMaxMessage) data = data.substr(0, kMaxMessage);
    const uint64_t asked = machine::NowMs();
    auto reply = SendMessage(fd_, 'W', data) ? Reply(asked) : std::nullopt;
    auto n = reply && !reply->empty() && (*reply)[0] == 'A' ? ParseCount(std::string_view(*reply).substr(1))
                                                            : std::nullopt;
    if (!n) {
        broken_ = true;
        return std::nullopt;
    }
    return *n < data.size() ? *n : data.size();
}

std::optional<std::string> UsbChannelClient::Read(size_t maxBytes) {
    if (broken_) return std::nullopt;
    if (maxBytes > kMaxMessage) maxBytes = kMaxMessage;
    const uint64_t asked = machine::NowMs();
    auto reply = SendMessage(fd_, 'R', std::to_string(maxBytes)) ? Reply(asked) : std::nullopt;
    if (!reply || reply->empty() || ((*reply)[0] != 'E' && (*reply)[0] != 'D')) {
        broken_ = true;
        return std::nullopt;
    }
    std::string data = reply->substr(1);
    if ((*reply)[0] == 'E') data.clear();
    if (data.size() > maxBytes) data.resize(maxBytes);
    return data;
}

// ---- server ----

UsbDeviceServer::UsbDeviceServer(fs::path socket, UsbDeviceHandler& handler)
    : socket_(std::move(socket)), handler_(handler) {}

UsbDeviceServer::~UsbDeviceServer() {
    Stop();
}

bool UsbDeviceServer::Start(std::string* error) {
    auto fail = [&](const std::string& what) {
        if (error) *error = what;
        if (listenFd_ >= 0) ::close(listenFd_);
        listenFd_ = -1;
        return false;
    };
    if (listenFd_ >= 0) return fail("already started");
    std::error_code ec;
    fs::create_directories(socket_.parent_path(), ec);
    struct stat st;
    if (::lstat(socket_.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) return fail(socket_.string() + " exists and is not a socket");
        bool busy = false;
        int other = ConnectTo(socket_, &busy);
        if (other >= 0 || busy) {
            if (other >= 0) ::close(other);
            return fail("another device serves " + socket_.string());
        }
        ::unlink(socket_.c_str()); // left behind by a device that is gone
    }
    // The device listens under a name of its own first and appears under the
    // device's name only then, so whoever sees the name can connect at once;
    // the link also refuses a device that started meanwhile.
    if (!SocketAddress(socket_).ok()) return fail("socket path cannot be used: " + socket_.string());
    static std::atomic<unsigned> starts{0};
    const fs::path unseen =
        socket_.parent_path() / (".new-" + std::to_string(::getpid()) + "-" + std::to_string(starts++));
    SocketAddress addr(unseen);
    if (!addr.ok()) return fail("socket path cannot be used: " + unseen.string());
    ::unlink(unseen.c_str());
    listenFd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return fail(std::string("socket: ") + strerror(errno));
    if (::bind(listenFd_, addr.addr(), addr.len()) != 0) return fail(std::string("bind: ") + strerror(errno));
    const bool listening = ::listen(listenFd_, 16) == 0;
    const int listenErrno = errno;
    const bool named = listening && ::link(unseen.c_str(), socket_.c_str()) == 0;
    const int linkErrno = errno;
    ::unlink(unseen.c_str());
    if (!listening) return fail(std::string("listen: ") + strerror(listenErrno));
    if (!named)
        return fail(linkErrno == EEXIST ? "another device serves " + socket_.string()
                                        : std::string("link: ") + strerror(linkErrno));
    if (::pipe2(wakeFd_, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + strerror(errno));
    stopping_ = false;
    stopRequested_ = false;
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    progressThread_ = std::thread([this] { ProgressLoop(); });
    return true;
}

void UsbDeviceServer::Stop() {
    if (listenFd_ < 0) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    progressWake_.notify_all();
    if (progressThread_.joinable()) progressThread_.join();
    {
        // A print connection waiting for the job before it gives up now.
        std::lock_guard<std::mutex> lock(printMutex_);
        stopRequested_ = true;
    }
    printIdle_.notify_all();
    char c = 'x';
    [[maybe_unused]] ssize_t ignored = ::write(wakeFd_[1], &c, 1);
    if (acceptThread_.joinable()) acceptThread_.join();
    // No more connections come now; end the open ones.
    std::list<std::unique_ptr<Connection>> connections;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& conn : connections_) ::shutdown(conn->fd, SHUT_RDWR);
        connections.swap(connections_);
    }
    for (auto& conn : connections) {
        if (conn->thread.joinable()) conn->thread.join();
        ::close(conn->fd);
    }
    ::close(listenFd_);
    listenFd_ = -1;
    ::close(wakeFd_[0]);
    ::close(wakeFd_[1]);
    wakeFd_[0] = wakeFd_[1] = -1;
    ::unlink(socket_.c_str());
}

void UsbDeviceServer::AcceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
        int r = ::poll(fds, 2, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || (fds[1].revents & POLLIN)) return;
        if (!(fds[0].revents & POLLIN)) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        SetTimeouts(fd);
        std::lock_guard<std::mutex> lock(mutex_);
        ReapFinished();
        if (stopping_) {
            ::close(fd);
            return;
        }
        auto conn = std::make_unique<Connection>();
        conn->fd = fd;
        Connection* p = conn.get();
        connections_.push_back(std::move(conn));
        p->thread = std::thread([this, p] { Serve(p); });
    }
}

// Tells the clients whose answers the device holds that it is still working.
// A progress message that does not fit in the socket now is left out.
void UsbDeviceServer::ProgressLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        const int ms = progressMs_.load();
        progressWake_.wait_for(lock, std::chrono::milliseconds(ms > 0 ? ms : 100));
        // An interval set to 0 meanwhile is a device fallen silent now.
        if (stopping_ || progressMs_.load() <= 0) continue;
        for (auto& conn : connections_) {
            if (!conn->working || conn->done) continue;
            std::lock_guard<std::mutex> send(conn->sendMutex);
            if (conn->working && ::send(conn->fd, "P", 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) ++progressSent_;
        }
    }
}

// Under the progress loop's lock: once set, no message of the old interval
// is still on its way.
void UsbDeviceServer::SetProgressInterval(int ms) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        progressMs_ = ms;
    }
    progressWake_.notify_all();
}

void UsbDeviceServer::ReapFinished() {
    for (auto it = connections_.begin(); it != connections_.end();) {
        if ((*it)->done) {
            if ((*it)->thread.joinable()) (*it)->thread.join();
            ::close((*it)->fd);
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
}

// A PRINT hello: waits for the job before it to end, with progress, and takes
// the device's print job; false (refused) when that job's sender keeps it
// open past the busy wait, or the server stops.
bool UsbDeviceServer::BeginPrint(Connection* connection) {
    using Clock = std::chrono::steady_clock;
    connection->working = true;
    std::unique_lock<std::mutex> lock(printMutex_);
    Clock::duration waitedOpen{};
    const auto limit = std::chrono::milliseconds(printBusyWaitMs_.load());
    while (printBusy_ && !stopRequested_ && waitedOpen < limit) {
        const bool open = printOpen_;
        const auto t0 = Clock::now();
        printIdle_.wait_for(lock,
                            std::min<Clock::duration>(limit - waitedOpen, std::chrono::milliseconds(50)));
        if (open && printOpen_) waitedOpen += Clock::now() - t0;
    }
    if (printBusy_ || stopRequested_) {
        lock.unlock();
        Answer(connection->sendMutex, connection->working, connection->fd, 'N',
               "the printer is busy with another job");
        return false;
    }
    printBusy_ = true;
    printOpen_ = true;
    lock.unlock();
    handler_.OnPrintBegin();
    return Answer(connection->sendMutex, connection->working, connection->fd, 'K', "");
}

void UsbDeviceServer::Serve(Connection* connection) {
    const int fd = connection->fd;
    auto hello = ReceiveMessage(fd);
    std::string channel;
    if (hello && !hello->empty() && (*hello)[0] == 'H') channel = hello->substr(1);
    bool ok = false;
    bool printing = false; // this connection holds the device's print job
    if (channel == kChannelCommand || channel == kChannelReply) {
        ok = SendMessage(fd, 'K', "");
    } else if (channel == kChannelPrint) {
        if (!handler_.AcceptsPrint()) {
            SendMessage(fd, 'N', "this device takes no print jobs");
        } else {
            // One job at a time: a job never replaces the one being received.
            printing = BeginPrint(connection);
            ok = printing;
        }
    } else {
        SendMessage(fd, 'N', "unknown channel");
    }

    while (ok) {
        auto msg = ReceiveMessage(fd);
        if (!msg || msg->empty()) break;
        const char op = (*msg)[0];
        std::string_view payload = std::string_view(*msg).substr(1);
        if (op == 'W' && channel == kChannelCommand) {
            size_t n;
            {
                std::lock_guard<std::mutex> lock(commandMutex_);
                if (ClientGone(fd)) break;
                n = handler_.OnCommandWrite(payload);
            }
            ok = SendMessage(fd, 'A', std::to_string(n < payload.size() ? n : payload.size()));
        } else if (op == 'W' && channel == kChannelPrint) {
            // Only the job's own connection writes here; the device may take
            // its time, and says so while it does.
            connection->working = true;
            const size_t n = handler_.OnPrintData(payload);
            ok = Answer(connection->sendMutex, connection->working, fd, 'A',
                        std::to_string(n < payload.size() ? n : payload.size()));
        } else if (op == 'R' && channel == kChannelReply) {
            auto max = ParseCount(payload);
            if (!max) break;
            std::optional<std::string> data;
            {
                std::lock_guard<std::mutex> lock(commandMutex_);
                data = handler_.OnReplyRead(*max < kMaxMessage ? *max : kMaxMessage);
            }
            if (data && !data->empty()) {
                if (data->size() > *max) data->resize(*max);
                ok = SendMessage(fd, 'D', *data);
            } else {
                ok = SendMessage(fd, 'E', "");
            }
        } else {
            break; // a message this channel does not carry: drop the link
        }
    }
    if (printing) {
        // The sender is gone; a connection waiting for the device now waits
        // on the device alone, however long it takes to finish the job.
        {
            std::lock_guard<std::mutex> lock(printMutex_);
            printOpen_ = false;
        }
        printIdle_.notify_all();
        handler_.OnPrintEnd();
        {
            std::lock_guard<std::mutex> lock(printMutex_);
            printBusy_ = false;
        }
        printIdle_.notify_all();
    }
    // The descriptor is closed by whoever reaps the connection, so that its
    // number is not reused while Stop may still shut it down.
    ::shutdown(fd, SHUT_RDWR);
    std::lock_guard<std::mutex> lock(mutex_);
    connection->done = true;
}

// ---- a stopped device ----

StoppedDeviceSocket::StoppedDeviceSocket(const fs::path& socket, bool queueFull) : socket_(socket) {
    SocketAddress addr(socket_);
    if (!addr.ok()) return;
    ::unlink(socket_.c_str());
    listenFd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return;
    bool ok = ::bind(listenFd_, addr.addr(), addr.len()) == 0 && ::listen(listenFd_, queueFull ? 0 : 16) == 0;
    if (ok && queueFull) {
        fillerFd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        ok = fillerFd_ >= 0 && ::connect(fillerFd_, addr.addr(), addr.len()) == 0;
    }
    if (!ok) {
        ::close(listenFd_);
        listenFd_ = -1;
    }
}

StoppedDeviceSocket::~StoppedDeviceSocket() {
    if (fillerFd_ >= 0) ::close(fillerFd_);
    if (listenFd_ < 0) return;
    ::close(listenFd_);
    ::unlink(socket_.c_str());
}

bool StoppedDeviceSocket::Waiting() const {
    pollfd p{listenFd_, POLLIN, 0};
    return listenFd_ >= 0 && ::poll(&p, 1, 0) > 0;
}

} // namespace vmk::setupapi
