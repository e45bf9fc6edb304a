// The BSD socket calls under the Winsock stand-in, kept apart because the
// system's socket headers and the Windows ones cannot share a file. Every
// socket here is non-blocking; waiting is the caller's (on the machine clock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vmk::net::bsd {

// A non-blocking TCP socket (close-on-exec), or -1 with *err (an errno value).
int OpenTcp(int* err);
void Close(int fd);
// Starts a connection to address:port (host order): 0 when connected at once,
// else EINPROGRESS or the errno value of the failure.
int ConnectStart(int fd, uint32_t address, uint16_t port);
// The outcome of a connection that was in progress: 0 or an errno value.
int ConnectError(int fd);
// One non-blocking send (never raising SIGPIPE) or receive: the byte count,
// or -1 with *err (EAGAIN when it would block).
long Send(int fd, const char* data, size_t size, int* err);
long Recv(int fd, char* data, size_t size, int* err);
int Shutdown(int fd, int how); // 0 or an errno value

// One socket to watch: for reading (data, end or error) or writing.
struct Watch {
    int fd;
    bool write;
    bool ready = false;
};
// Polls the watches for at most timeoutMs of real time (-1: no limit);
// true when at least one is ready (their ready flags set).
bool Poll(std::vector<Watch>& watches, int timeoutMs);

} // namespace vmk::net::bsd
