// A small TCP server on a loopback address for the Winsock tests: it takes
// connections one after the other, keeps what each one sent and answers the
// first bytes of each with a set reply (or nothing).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace net_test {

class LoopbackServer {
public:
    // Listens on address (host order):0; Port() is 0 when that failed.
    explicit LoopbackServer(uint32_t address = 0x7f000001);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    uint16_t Port() const;
    // What to answer once a connection sent something; empty: stay silent.
    // close: end the connection after the answer (else when the client does).
    void SetReply(std::string reply, bool close);
    // Closes each connection as soon as it is accepted, without reading.
    void SetDropOnAccept(bool drop);
    // What each connection sent, in order of connection, once it ended.
    std::vector<std::string> Received() const;
    // Waits (real time, bounded) until count connections have ended.
    bool WaitConnections(size_t count) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace net_test
