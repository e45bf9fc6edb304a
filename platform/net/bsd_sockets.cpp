// The BSD socket calls under the Winsock stand-in: non-blocking TCP sockets,
// sends without SIGPIPE, and one poll over several sockets.
#include "net/bsd_sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace vmk::net::bsd {

int OpenTcp(int* err) {
    // SOCK_NONBLOCK makes connect report EINPROGRESS instead of waiting, so the caller waits
    // through Poll and then reads the outcome with ConnectError. errno is stored only on failure
    // and only when err is non-null.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0 && err) *err = errno;
    return fd;
}

void Close(int fd) {
    if (fd >= 0) ::close(fd);
}

int ConnectStart(int fd, uint32_t address, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address);
    for (;;) {
        // connect is retried only when a signal interrupts it. Any other failure, including
        // EINPROGRESS on this non-blocking socket, is returned as its errno value.
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

int ConnectError(int fd) {
    int error = 0;
    socklen_t len = sizeof error;
    // SO_ERROR holds the pending error of a connect that was in progress, and 0 once it succeeded.
    // If getsockopt itself fails, its own errno is returned instead.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return errno;
    return error;
}

long Send(int fd, const char* data, size_t size, int* err) {
    for (;;) {
        // MSG_NOSIGNAL turns a write into a connection the peer has closed into an error return
        // instead of SIGPIPE. MSG_DONTWAIT keeps the call from blocking even on a blocking
        // descriptor.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        // EWOULDBLOCK is folded into EAGAIN so that callers test one value.
        if (err) *err = errno == EWOULDBLOCK ? EAGAIN : errno;
        return -1;
    }
}

long Recv(int fd, char* data, size_t size, int* err) {
    for (;;) {
        const ssize_t n = ::recv(fd, data, size, MSG_DONTWAIT);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        if (err) *err = errno == EWOULDBLOCK ? EAGAIN : errno;
        return -1;
    }
}

int Shutdown(int fd, int how) {
    // 0 maps to SHUT_RD, 1 to SHUT_WR, and any other value to SHUT_RDWR.
    const int mode = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR;
    return ::shutdown(fd, mode) == 0 ? 0 : errno;
}

bool Poll(std::vector<Watch>& watches, int timeoutMs) {
    std::vector<pollfd> fds;
    fds.reserve(watches.size());
    // A read watch asks for POLLIN, which also fires at end of stream. poll reports POLLERR and
    // POLLHUP in revents without being asked, so any nonzero revents counts as ready.
    for (const Watch& w : watches) fds.push_back({w.fd, static_cast<short>(w.write ? POLLOUT : POLLIN), 0});
    int n;
    do {
        // After EINTR the wait restarts with the whole timeout.
        n = ::poll(fds.data(), fds.size(), timeoutMs);
    } while (n < 0 && errno == EINTR);
    bool any = false;
    for (size_t i = 0; i < watches.size(); i++) {
        // When poll fails or times out (n <= 0), every flag is cleared, so no ready flag from an
        // earlier call survives.
        watches[i].ready = n > 0 && fds[i].revents != 0;
        any = any || watches[i].ready;
    }
    return any;
}

} // namespace vmk::net::bsd
