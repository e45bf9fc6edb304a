// The Winsock tests' loopback server, on the system's own sockets.
#include "loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace net_test {

struct LoopbackServer::Impl {
    int listenFd = -1;
    // The destructor writes one byte into wake[1]. Every wait also polls wake[0], so the thread
    // stops whether it is waiting on accept or on a client's data.
    int wake[2] = {-1, -1};
    uint16_t port = 0;
    std::thread thread;
    mutable std::mutex mutex;
    mutable std::condition_variable cv;
    std::string reply;
    bool closeAfterReply = false;
    bool dropOnAccept = false;
    std::vector<std::string> received;

    // Waits for fd to be readable or the server to stop; false when stopping.
    bool WaitReadable(int fd) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
        while (poll(fds, 2, -1) < 0) {
        }
        // Stopping takes priority even when fd is also readable. The wake byte is never read, so
        // every later wait also returns false.
        return !fds[1].revents;
    }

    void Serve() {
        while (WaitReadable(listenFd)) {
            const int fd = accept(listenFd, nullptr, nullptr);
            if (fd < 0) continue;
            std::string got, answer;
            bool drop, close;
            {
                std::lock_guard lock(mutex);
                answer = reply;
                close = closeAfterReply;
                drop = dropOnAccept;
            }
            bool answered = false;
            // When dropping, the connection is closed without reading, and an empty string is
            // recorded for it.
            while (!drop && WaitReadable(fd)) {
                char buf[4096];
                const ssize_t n = read(fd, buf, sizeof buf);
                // 0 is the client's end of stream; an error also ends the connection.
                if (n <= 0) break;
                got.append(buf, static_cast<size_t>(n));
                // The reply goes out once, after the first chunk of data, which need not hold the
                // client's whole request.
                if (!answered && !answer.empty()) {
                    (void)!::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
                    answered = true;
                    if (close) break;
                }
            }
            ::close(fd);
            std::lock_guard lock(mutex);
            // The connection is recorded and signalled only after its socket is closed. A waiter
            // woken through WaitConnections can therefore count on that connection having ended.
            received.push_back(got);
            cv.notify_all();
        }
    }
};

LoopbackServer::LoopbackServer(uint32_t address) : impl_(std::make_unique<Impl>()) {
    // The listening socket blocks, but accept is only called after poll reports it readable.
    impl_->listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    // sin_port stays 0, so the system picks a free port, and getsockname reads it back below.
    sa.sin_addr.s_addr = htonl(address);
    socklen_t len = sizeof sa;
    // Any failure returns with port 0 and no thread. The destructor then closes only the
    // descriptors that were opened.
    if (impl_->listenFd < 0 || bind(impl_->listenFd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        listen(impl_->listenFd, 8) != 0 ||
        getsockname(impl_->listenFd, reinterpret_cast<sockaddr*>(&sa), &len) || pipe(impl_->wake) != 0)
        return;
    impl_->port = ntohs(sa.sin_port);
    // The thread starts last, once every descriptor it polls exists.
    impl_->thread = std::thread([this] { impl_->Serve(); });
}

LoopbackServer::~LoopbackServer() {
    if (impl_->thread.joinable()) {
        (void)!write(impl_->wake[1], "x", 1);
        impl_->thread.join();
    }
    // Descriptors are closed after join, so the thread never polls a closed descriptor.
    for (int fd : {impl_->listenFd, impl_->wake[0], impl_->wake[1]})
        if (fd >= 0) close(fd);
}

uint16_t LoopbackServer::Port() const {
    return impl_->port;
}

void LoopbackServer::SetReply(std::string reply, bool close) {
    std::lock_guard lock(impl_->mutex);
    impl_->reply = std::move(reply);
    impl_->closeAfterReply = close;
}

void LoopbackServer::SetDropOnAccept(bool drop) {
    std::lock_guard lock(impl_->mutex);
    impl_->dropOnAccept = drop;
}

std::vector<std::string> LoopbackServer::Received() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received;
}

bool LoopbackServer::WaitConnections(size_t count) const {
    std::unique_lock lock(impl_->mutex);
    // The wait is bounded by 20 seconds of real time and returns false on a time-out. Dropped
    // connections count as ended.
    return impl_->cv.wait_for(lock, std::chrono::seconds(20),
                              [&] { return impl_->received.size() >= count; });
}

} // namespace net_test
