// The printer's command channel on TCP: connections carrying "NET." requests,
// answered by a CommandPeer with the TCP knobs (late and short answers,
// dropped connections); a server of its own on a loopback address for tests,
// and the classifier by which the printer's port 9100 tells a command
// connection from a print job.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include "cmdpeer/command_peer.h"
#include "shared/build_record.h"

namespace vmk::cmdpeer {

// The network build's prefix of every request.
inline constexpr std::string_view kNetPrefix = BuildOf(BuildId::Network).keyPrefix.A();

// What the first bytes of a connection to port 9100 are: a command of the
// monitor's or the service tools' (a query, an offset setting or the set
// record, each after "NET."), a print job, or not known yet.
enum class NetTraffic { kCommand, kJob, kNeedMore };
NetTraffic ClassifyNetBytes(std::string_view first);

// Serves one command connection on fd until the client closes it (or the
// peer drops it), then closes fd and logs its bytes in the peer. initial is
// what was already read from it. stopFd, when readable, ends it early.
void ServeNetConnection(CommandPeer& peer, int fd, std::string initial, int stopFd = -1);

// A command server on address:port (host order; port 0 picks a free one),
// one connection after the other, for tests.
class NetCommandServer {
public:
    explicit NetCommandServer(CommandPeer& peer) : peer_(peer) {}
    ~NetCommandServer();
    NetCommandServer(const NetCommandServer&) = delete;
    NetCommandServer& operator=(const NetCommandServer&) = delete;
    bool Start(uint32_t address, uint16_t port, std::string* error = nullptr);
    void Stop();
    uint16_t Port() const { return port_; }

private:
    void Serve();
    CommandPeer& peer_;
    int listenFd_ = -1;
    int wakeFd_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::thread thread_;
};

} // namespace vmk::cmdpeer
