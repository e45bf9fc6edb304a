// The printer's command channel on TCP: request assembly after "NET.", the
// TCP knobs, the classifier of port 9100's connections, and a test server.
#include "cmdpeer/net_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "machine/machine.h"
#include "win32/sync.h"

namespace vmk::cmdpeer {

namespace {

// A job's first record is short; a command is known within these bytes.
constexpr size_t kClassifyBytes = 64;

// The key is the text before '='; with no '=', it is the whole request. A request counts as a
// setting if its key is one of the offset keys, it starts the SetIP record, or it is a fingerprint
// command.
bool IsServiceSetting(std::string_view request) {
    const std::string_view key = request.substr(0, request.find('='));
    for (const OffsetKeys& k : kOffsetKeys)
        if (key == k.setting) return true;
    return request.rfind(kSetIpKey, 0) == 0 || IsFingerRequest(request);
}

// Waits until fd is readable; false when stopFd is readable first.
bool WaitReadable(int fd, int stopFd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    int n;
    do {
        // The timeout is infinite, and a negative stopFd leaves the second entry out. A signal
        // interruption retries.
        n = poll(fds, stopFd >= 0 ? 2 : 1, -1);
    } while (n < 0 && errno == EINTR);
    // When stopFd is readable, the result is false even if fd is readable too. A poll error also
    // gives false.
    return n > 0 && !(stopFd >= 0 && fds[1].revents);
}

void SendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        // MSG_NOSIGNAL turns a send to a closed client into an error instead of SIGPIPE. Partial
        // sends loop on, and an error or a zero-byte send drops the rest.
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data.remove_prefix(static_cast<size_t>(n));
    }
}

} // namespace

NetTraffic ClassifyNetBytes(std::string_view first) {
    const std::string_view prefix = first.substr(0, kNetPrefix.size());
    // Only the bytes that have arrived are compared, so "NE" still matches the prefix and waits
    // for more, while anything else is a job.
    if (prefix != kNetPrefix.substr(0, prefix.size())) return NetTraffic::kJob;
    if (prefix.size() < kNetPrefix.size()) return NetTraffic::kNeedMore;
    const std::string_view rest = first.substr(kNetPrefix.size());
    const size_t length = RequestLength(rest);
    // Without a terminator, classification waits until 64 bytes have arrived, then takes the
    // connection for a job.
    if (length == 0) return first.size() < kClassifyBytes ? NetTraffic::kNeedMore : NetTraffic::kJob;
    const std::string_view request = rest.substr(0, length);
    // "NET.Status?" is a command. "NET.SleepMode=15;" ends in ';' but is no service setting, so it
    // is a job.
    return request.back() == '?' || IsServiceSetting(request) ? NetTraffic::kCommand : NetTraffic::kJob;
}

void ServeNetConnection(CommandPeer& peer, int fd, std::string initial, int stopFd) {
    // The knobs are read once, so they hold for the whole connection.
    const CommandPeer::NetKnobs knobs = peer.TakeNetKnobs();
    // all keeps every byte for the log, while pending loses each request as it is parsed.
    std::string all = initial;
    std::string pending = std::move(initial);
    bool open = true;
    while (open) {
        // Every complete request in what came so far.
        for (;;) {
            if (pending.size() < kNetPrefix.size()) break;
            const bool prefixed = pending.compare(0, kNetPrefix.size(), kNetPrefix) == 0;
            // Unprefixed requests are still cut out so that their bytes are consumed, but they get
            // no answer.
            const size_t skip = prefixed ? kNetPrefix.size() : 0;
            const size_t length = RequestLength(std::string_view(pending).substr(skip));
            if (length == 0) break;
            const std::string request = pending.substr(skip, length);
            pending.erase(0, skip + length);
            win32::NoteActivity();
            // A drop knob closes the connection at the first complete request, before it is
            // answered.
            if (knobs.drops > 0) {
                open = false;
                break;
            }
            // On TCP the printer knows its names with "NET." only.
            std::optional<std::string> reply = prefixed ? peer.AnswerNet(request) : std::nullopt;
            if (!reply) continue;
            if (knobs.latencyMs) machine::SleepMs(knobs.latencyMs);
            // A replyLimit of 0 means the reply is not truncated.
            if (knobs.replyLimit && reply->size() > knobs.replyLimit) reply->resize(knobs.replyLimit);
            SendAll(fd, *reply);
            win32::NoteActivity();
        }
        if (!open || !WaitReadable(fd, stopFd)) break;
        char buf[4096];
        ssize_t n;
        do {
            n = ::read(fd, buf, sizeof buf);
        } while (n < 0 && errno == EINTR);
        // A read of 0 means the client closed; an error also ends the connection.
        if (n <= 0) break;
        all.append(buf, static_cast<size_t>(n));
        pending.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    // Logged after the close, with the initial bytes included.
    peer.NoteNetConnection(std::move(all));
}

NetCommandServer::~NetCommandServer() {
    Stop();
}

bool NetCommandServer::Start(uint32_t address, uint16_t port, std::string* error) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address);
    // getsockname reads back the bound port, which is the only way to learn the port picked when
    // port is 0.
    socklen_t len = sizeof sa;
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::listen(listenFd_, 8) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0 ||
        ::pipe2(wakeFd_, O_CLOEXEC) != 0) {
        if (error) *error = std::string("cannot listen: ") + std::strerror(errno);
        // Closes whatever was opened so far; no thread exists yet to join.
        Stop();
        return false;
    }
    port_ = ntohs(sa.sin_port);
    thread_ = std::thread([this] { Serve(); });
    return true;
}

void NetCommandServer::Stop() {
    if (thread_.joinable()) {
        (void)!::write(wakeFd_[1], "x", 1);
        thread_.join();
    }
    // Each descriptor is reset to -1, so a second Stop, such as the destructor's, closes nothing
    // twice.
    for (int* fd : {&listenFd_, &wakeFd_[0], &wakeFd_[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

void NetCommandServer::Serve() {
    while (WaitReadable(listenFd_, wakeFd_[0])) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        win32::NoteActivity();
        // Connections are served one at a time on this thread; others wait in the backlog of 8.
        ServeNetConnection(peer_, fd, std::string(), wakeFd_[0]);
    }
}

} // namespace vmk::cmdpeer
