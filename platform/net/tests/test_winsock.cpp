// Winsock over BSD sockets: start-up balance, a round trip to a loopback
// server, the machine's network (routes, unreachable hosts), time-outs on the
// virtual clock, a peer that drops the connection, closed sockets, select and
// the address conversion.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstring>
#include <fstream>
#include <string>

#include "loopback_server.h"
#include "machine/machine.h"
#include "machine/testing.h"
#include "net/network.h"
#include "net/winsock2.h"
#include "win32/windows.h"

namespace {

// Each test runs on the machine MachineTest sets up and holds one Winsock start-up taken in SetUp.
class WinsockTest : public vmk::testing::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    }
    void TearDown() override {
        while (vmk::net::StartupCount() > 0) WSACleanup();
        MachineTest::TearDown();
    }
    // A connected socket to 127.0.0.1:port, or INVALID_SOCKET.
    SOCKET Connect(uint32_t address, uint16_t port, int* error = nullptr) {
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(address);
        // On failure the socket is closed here, so a failed Connect leaves OpenSocketCount
        // unchanged.
        if (connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return s;
        if (error) *error = WSAGetLastError();
        closesocket(s);
        return INVALID_SOCKET;
    }
    void SetTimeout(SOCKET s, int option, DWORD ms) {
        // The option value is a DWORD of milliseconds, passed through a char pointer as Winsock
        // expects.
        ASSERT_EQ(setsockopt(s, SOL_SOCKET, option, reinterpret_cast<const char*>(&ms), sizeof ms), 0);
    }
    static constexpr uint32_t kLoopback = 0x7f000001;
};

TEST_F(WinsockTest, StartupAndCleanupBalance) {
    // Each row holds the version asked for, the expected result and the version expected in
    // wVersion. Versions above 2.2, such as 3.0 and 2.3, are lowered to 2.2, while 0.9 is refused.
    const struct {
        WORD asked;
        int result;
        WORD version;
    } versions[] = {{MAKEWORD(2, 2), 0, MAKEWORD(2, 2)},
                    {MAKEWORD(1, 1), 0, MAKEWORD(1, 1)},
                    {MAKEWORD(3, 0), 0, MAKEWORD(2, 2)},
                    {MAKEWORD(2, 3), 0, MAKEWORD(2, 2)},
                    {MAKEWORD(0, 9), WSAVERNOTSUPPORTED, 0}};
    for (const auto& v : versions) {
        SCOPED_TRACE(v.asked);
        WSADATA data;
        // Filling data with 0xcc makes any field the call leaves unwritten fail the checks instead
        // of passing as zero.
        memset(&data, 0xcc, sizeof data);
        EXPECT_EQ(WSAStartup(v.asked, &data), v.result);
        if (v.result == 0) {
            EXPECT_EQ(data.wVersion, v.version);
            EXPECT_EQ(data.wHighVersion, MAKEWORD(2, 2));
            EXPECT_STREQ(data.szDescription, "WinSock 2.0");
            EXPECT_STREQ(data.szSystemStatus, "Running");
            // Each successful start-up is cleaned up at once, so only the fixture's one is left
            // after the loop.
            EXPECT_EQ(WSACleanup(), 0);
        }
    }
    // The fixture's start-up is the only one left; after its clean-up nothing works.
    EXPECT_EQ(vmk::net::StartupCount(), 1);
    WSADATA data;
    // Two start-ups now stand, so one clean-up still leaves sockets usable.
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    EXPECT_EQ(WSACleanup(), 0);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_NE(s, INVALID_SOCKET); // one start-up still stands
    EXPECT_EQ(closesocket(s), 0);
    EXPECT_EQ(WSACleanup(), 0);
    // The last clean-up brought the count to zero, so creating a socket and cleaning up again both
    // fail with WSANOTINITIALISED.
    EXPECT_EQ(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

TEST_F(WinsockTest, RoundTripOverLoopback) {
    net_test::LoopbackServer server;
    ASSERT_NE(server.Port(), 0);
    // With close set, the server answers "pong" after the first data and then closes, which the
    // second recv sees as 0.
    server.SetReply("pong", true);
    SOCKET s = Connect(kLoopback, server.Port());
    ASSERT_NE(s, INVALID_SOCKET);
    EXPECT_EQ(send(s, "ping", 4, 0), 4);
    // The buffer is zeroed and larger than the reply, so "pong" stays terminated for the string
    // comparison.
    char buf[16] = {};
    EXPECT_EQ(recv(s, buf, sizeof buf, 0), 4);
    EXPECT_EQ(std::string(buf), "pong");
    EXPECT_EQ(recv(s, buf, sizeof buf, 0), 0); // the server closed
    EXPECT_EQ(closesocket(s), 0);
    // The server thread records a connection only after closing its side, so the test waits before
    // reading Received.
    ASSERT_TRUE(server.WaitConnections(1));
    EXPECT_EQ(server.Received(), std::vector<std::string>{"ping"});
    EXPECT_EQ(vmk::net::OpenSocketCount(), 0);
}

TEST_F(WinsockTest, TheMachineReachesLoopbackAndRoutedHostsOnly) {
    net_test::LoopbackServer server;
    ASSERT_NE(server.Port(), 0);
    const std::string port = std::to_string(server.Port());
    // This address is reachable only through a route.
    const uint32_t printer = 0xc0a80064; // 192.168.0.100
    const struct {
        const char* label;
        const char* from;
        const char* to;
        uint16_t connectPort;
        int error; // 0: reaches the server
    } cases[] = {
        {"no route: unreachable", nullptr, nullptr, 9100, WSAENETUNREACH},
        {"the address and port", "192.168.0.100:9100", "127.0.0.1:", 9100, 0},
        {"the address alone keeps the port", "192.168.0.100", "127.0.0.1", server.Port(), 0},
        {"another port of the address", "192.168.0.100:9101", "127.0.0.1:", 9100, WSAENETUNREACH},
        {"another address", "192.168.0.101:9100", "127.0.0.1:", 9100, WSAENETUNREACH},
    };
    // reached counts the cases that connected. Two rows have error 0, which the size check after
    // the loop confirms.
    size_t reached = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(vmk::net::ClearRoutes());
        if (c.from) {
            std::string to = c.to;
            if (to.back() == ':') to += port;
            ASSERT_TRUE(vmk::net::AddRoute(c.from, to));
        }
        const uint64_t t0 = vmk::machine::NowMs();
        int error = 0;
        // In the address-only row, the connection goes to the printer address at the server's port
        // because a TO without a port keeps the target's port.
        SOCKET s = Connect(printer, c.connectPort, &error);
        EXPECT_EQ(error, c.error);
        // Neither reaching the server nor failing as unreachable may advance the machine clock.
        EXPECT_EQ(vmk::machine::NowMs(), t0); // no waiting either way
        if (s != INVALID_SOCKET) {
            EXPECT_EQ(send(s, c.label, static_cast<int>(strlen(c.label)), 0),
                      static_cast<int>(strlen(c.label)));
            closesocket(s);
            // WaitConnections counts every ended connection so far, so it is given the running
            // total.
            ASSERT_TRUE(server.WaitConnections(++reached));
            EXPECT_EQ(server.Received().back(), c.label);
        }
    }
    EXPECT_EQ(server.Received().size(), 2u);
    // A route must lead to loopback.
    EXPECT_FALSE(vmk::net::AddRoute("192.168.0.100", "10.0.0.1:9100"));
    EXPECT_FALSE(vmk::net::AddRoute("192.168.0.100", "127.0.0.1:0"));
    EXPECT_FALSE(vmk::net::AddRoute("printer", "127.0.0.1"));
}

TEST_F(WinsockTest, RoutesFileLinesThatDoNotParseAreIgnored) {
    // The directory is created here because the test writes the file directly rather than through
    // AddRoute.
    std::filesystem::create_directories(vmk::net::RoutesFile().parent_path());
    {
        std::ofstream out(vmk::net::RoutesFile());
        // Only the last two lines load. The others fail ParseLine, and the comment line is
        // skipped.
        out << "# comment\n"
               "10.1.1.1 10.2.2.2\n"        // not to loopback
               "10.1.1.1:99999 127.0.0.5\n" // no such port
               "10.1.1.1\n"                 // no target
               "10.1.1.1:80 127.0.0.7:8080\n"
               "10.1.1.1 127.0.0.6\n";
    }
    using vmk::net::Endpoint;
    // Port 80 matches the port-specific line and takes that line's port 8080.
    EXPECT_EQ(vmk::net::Route({0x0a010101, 80}), (Endpoint{0x7f000007, 8080}));
    // Port 81 matches only the address-only route, which keeps the target's port.
    EXPECT_EQ(vmk::net::Route({0x0a010101, 81}), (Endpoint{0x7f000006, 81}));
    // A loopback address that no route names goes as it is.
    EXPECT_EQ(vmk::net::Route({0x7f000009, 81}), (Endpoint{0x7f000009, 81}));
    EXPECT_EQ(vmk::net::Route({0x0a020202, 81}), std::nullopt);
    // AddRoute replaces the line of the same origin and keeps the others.
    ASSERT_TRUE(vmk::net::AddRoute("10.1.1.1:80", "127.0.0.8"));
    EXPECT_EQ(vmk::net::Route({0x0a010101, 80}), (Endpoint{0x7f000008, 80}));
    EXPECT_EQ(vmk::net::Route({0x0a010101, 81}), (Endpoint{0x7f000006, 81}));
}

TEST_F(WinsockTest, RoutesFileOverItsLimitIsNotUsed) {
    std::filesystem::create_directories(vmk::net::RoutesFile().parent_path());
    const std::string route = "10.1.1.1 127.0.0.6\n";
    // The two sizes straddle kMaxRoutesFileBytes, which is 65536.
    for (const size_t size : {size_t{65536}, size_t{65537}}) {
        SCOPED_TRACE(size);
        {
            std::ofstream out(vmk::net::RoutesFile(), std::ios::binary | std::ios::trunc);
            // The file comes out at exactly size bytes: the 19-byte route, '#', size − 21 x's and
            // '\n'. For 65536 that is 19 + 1 + 65515 + 1.
            out << route << '#' << std::string(size - route.size() - 2, 'x') << '\n';
        }
        ASSERT_EQ(std::filesystem::file_size(vmk::net::RoutesFile()), size);
        const auto routed = vmk::net::Route({0x0a010101, 81});
        // At the limit the file is used. One byte over, it is ignored whole, so even its first
        // valid line does not route.
        if (size == 65536) {
            EXPECT_EQ(routed, (vmk::net::Endpoint{0x7f000006, 81}));
        } else {
            EXPECT_EQ(routed, std::nullopt);
        }
    }
}

TEST_F(WinsockTest, EmptySendZeroSelectShutdownAndNoDescriptorLeft) {
    net_test::LoopbackServer server; // silent
    SOCKET s = Connect(kLoopback, server.Port());
    ASSERT_NE(s, INVALID_SOCKET);
    // Both time-outs start as no limit.
    for (int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
        // Seeding ms with 7 makes a call that leaves the value unwritten fail the check.
        DWORD ms = 7;
        int len = sizeof ms;
        ASSERT_EQ(getsockopt(s, SOL_SOCKET, option, reinterpret_cast<char*>(&ms), &len), 0);
        EXPECT_EQ(ms, 0u) << option;
    }
    // Nothing to send is sent at once, whatever the buffer.
    EXPECT_EQ(send(s, "x", 0, 0), 0);
    EXPECT_EQ(send(s, nullptr, 0, 0), 0);
    // A zero time-out looks and returns: nothing to read yet, no time passed.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval tv{0, 0};
    const uint64_t t0 = vmk::machine::NowMs();
    // Winsock ignores select's first argument, so 0 is passed.
    EXPECT_EQ(select(0, &readable, nullptr, nullptr, &tv), 0);
    EXPECT_FALSE(FD_ISSET(s, &readable));
    EXPECT_EQ(vmk::machine::NowMs(), t0);
    // The end of sending reaches the peer while the socket stays open.
    ASSERT_EQ(send(s, "bye", 3, 0), 3);
    // SD_SEND gives the server's read an end of stream, so the server ends and records the
    // connection while this socket is still open.
    EXPECT_EQ(shutdown(s, SD_SEND), 0);
    ASSERT_TRUE(server.WaitConnections(1));
    EXPECT_EQ(server.Received(), std::vector<std::string>{"bye"});
    EXPECT_EQ(closesocket(s), 0);

    // No descriptor left for the socket: the system's error, nothing kept open.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit none = old;
    none.rlim_cur = 0;
    // With a soft limit of 0, any new descriptor fails with EMFILE.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    const SOCKET t = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The error is read at once, and the limit is restored before any check, so a failing check
    // still runs with the old limit.
    const int error = WSAGetLastError();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
    EXPECT_EQ(t, INVALID_SOCKET);
    EXPECT_EQ(error, WSAEMFILE);
    // The socket that failed must not stay counted as open.
    EXPECT_EQ(vmk::net::OpenSocketCount(), 0);
}

TEST_F(WinsockTest, RefusedConnectionFailsAtOnce) {
    uint16_t port;
    {
        // The server is destroyed at the end of this scope, so no one listens on the port
        // afterwards.
        net_test::LoopbackServer gone;
        port = gone.Port();
    }
    int error = 0;
    EXPECT_EQ(Connect(kLoopback, port, &error), INVALID_SOCKET);
    EXPECT_EQ(error, WSAECONNREFUSED);
    EXPECT_EQ(vmk::net::OpenSocketCount(), 0);
}

TEST_F(WinsockTest, ReceiveTimeoutRunsOnTheMachineClock) {
    net_test::LoopbackServer server; // silent
    SOCKET s = Connect(kLoopback, server.Port());
    ASSERT_NE(s, INVALID_SOCKET);
    // The receive time-out is set to 5000 ms.
    SetTimeout(s, SO_RCVTIMEO, 5000);
    DWORD ms = 0;
    int len = sizeof ms;
    ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&ms), &len), 0);
    EXPECT_EQ(ms, 5000u);
    ASSERT_EQ(send(s, "?", 1, 0), 1);
    const uint64_t t0 = vmk::machine::NowMs();
    char buf[8];
    EXPECT_EQ(recv(s, buf, sizeof buf, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
    // The server stays silent, so recv waits out the whole time-out, measured on the machine
    // clock.
    EXPECT_EQ(vmk::machine::NowMs() - t0, 5000u);

    // select waits the same way, and sees the socket readable once data is there.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    // 1.5 s added to the earlier 5 s puts the machine clock 6500 ms past t0.
    timeval tv{1, 500000};
    EXPECT_EQ(select(0, &readable, nullptr, nullptr, &tv), 0);
    EXPECT_EQ(vmk::machine::NowMs() - t0, 6500u);
    EXPECT_FALSE(FD_ISSET(s, &readable));
    closesocket(s);

    // The reply applies to connections accepted from now on, and close false keeps each connection
    // open after "late".
    server.SetReply("late", false);
    s = Connect(kLoopback, server.Port());
    ASSERT_EQ(send(s, "?", 1, 0), 1);
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    tv = {5, 0};
    // The reply arrives within the 5 s limit, so select returns 1 with the socket still in the
    // set.
    EXPECT_EQ(select(0, &readable, nullptr, nullptr, &tv), 1);
    EXPECT_TRUE(FD_ISSET(s, &readable));
    closesocket(s);
}

TEST_F(WinsockTest, DroppedConnectionNeverRaisesASignal) {
    net_test::LoopbackServer server;
    server.SetDropOnAccept(true);
    SOCKET s = Connect(kLoopback, server.Port());
    ASSERT_NE(s, INVALID_SOCKET);
    // Waiting for the server makes sure it has closed the connection before recv runs.
    ASSERT_TRUE(server.WaitConnections(1));
    // With a time-out set, a recv that found no end of stream would fail rather than wait with no
    // limit.
    SetTimeout(s, SO_RCVTIMEO, 5000);
    char buf[8];
    EXPECT_EQ(recv(s, buf, sizeof buf, 0), 0); // the peer's end
    // Writing into the dropped connection fails with an error, not SIGPIPE.
    int result = 0;
    // A send right after the peer's close can still succeed. The failure comes on a later send, so
    // up to 50 are tried.
    for (int i = 0; i < 50 && result != SOCKET_ERROR; i++) result = send(s, "data", 4, 0);
    EXPECT_EQ(result, SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    closesocket(s);
}

TEST_F(WinsockTest, ClosedSocketsAreNeverUsedAgain) {
    net_test::LoopbackServer server;
    SOCKET a = Connect(kLoopback, server.Port());
    ASSERT_NE(a, INVALID_SOCKET);
    EXPECT_EQ(closesocket(a), 0);
    char buf[4];
    // A closed handle is refused with WSAENOTSOCK.
    EXPECT_EQ(recv(a, buf, sizeof buf, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(send(a, buf, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(closesocket(a), SOCKET_ERROR);
    SOCKET b = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_NE(b, a);
    // Before connect there is nothing to read or write; options are checked.
    EXPECT_EQ(recv(b, buf, sizeof buf, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTCONN);
    DWORD ms = 1;
    // An option length of 2 is shorter than a DWORD, so the call fails with WSAEFAULT.
    EXPECT_EQ(setsockopt(b, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), 2), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(setsockopt(b, IPPROTO_TCP, 1, reinterpret_cast<const char*>(&ms), 4), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
    // A failed connect leaves the socket for closing only.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(9100);
    sa.sin_addr.s_addr = htonl(0x0a000001);
    EXPECT_EQ(connect(b, reinterpret_cast<sockaddr*>(&sa), sizeof sa), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENETUNREACH);
    sa.sin_port = htons(server.Port());
    sa.sin_addr.s_addr = htonl(kLoopback);
    // Once a connect has failed, the socket cannot connect again, even to a live server.
    EXPECT_EQ(connect(b, reinterpret_cast<sockaddr*>(&sa), sizeof sa), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    // The last clean-up resets what was left open.
    EXPECT_EQ(vmk::net::OpenSocketCount(), 1);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(vmk::net::OpenSocketCount(), 0);
    EXPECT_EQ(vmk::net::SocketsResetByCleanup(), 1);
}

// The table covers the forms inet_addr reads: octal with a leading 0, hex with 0x, and fewer parts
// where the last fills the remaining bytes. For example, "127.1" gives 0x7f000001, and "09" is
// refused because 9 is not an octal digit.
TEST(InetAddr, ReadsTheDottedForms) {
    const struct {
        const char* text;
        uint32_t host; // INADDR_NONE for a refused text
    } cases[] = {
        {"127.0.0.1", 0x7f000001},        {"192.168.0.20", 0xc0a80014},
        {"255.255.255.255", 0xffffffff},  {"010.0.0.1", 0x08000001}, // octal
        {"0x7f.0.0.1", 0x7f000001},       {"0xc0.0xa8.0x1.0xFA", 0xc0a801fa},
        {"192.168.000.001", 0xc0a80001},  {"127.1", 0x7f000001},
        {"1.2.65535", 0x0102ffff},        {"16909060", 0x01020304},
        {"1.2.3.4 trailing", 0x01020304}, {"", INADDR_NONE},
        {" 1.2.3.4", INADDR_NONE},        {"1.2.3.4x", INADDR_NONE},
        {"256.0.0.1", INADDR_NONE},       {"1.2.3.256", INADDR_NONE},
        {"1.2.3.4.5", INADDR_NONE},       {"1.2.3.", INADDR_NONE},
        {"09.1.1.1", INADDR_NONE},        {"1.2.3.-4", INADDR_NONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const unsigned long net = inet_addr(c.text);
        // inet_addr returns network order, so results are compared after ntohl. INADDR_NONE has
        // all bits set and reads the same in either order, so it is compared directly.
        EXPECT_EQ(c.host == INADDR_NONE ? net : ntohl(static_cast<u_long>(net)), c.host);
    }
    EXPECT_EQ(inet_addr(nullptr), INADDR_NONE);
    in_addr a;
    a.s_addr = inet_addr("192.168.0.20");
    EXPECT_STREQ(inet_ntoa(a), "192.168.0.20");
    // The first octet first on the wire.
    EXPECT_EQ(a.S_un.S_un_b.s_b1, 192);
    EXPECT_EQ(a.S_un.S_un_b.s_b4, 20);
    // The expected values are byte-swapped, as they are on a little-endian host.
    EXPECT_EQ(htons(0x2384), 0x8423);
    EXPECT_EQ(htonl(0x01020304u), 0x04030201u);
}

} // namespace
