// Winsock over BSD sockets: the start-up count, the socket table (handles are
// never reused, so a closed socket is never read by mistake), connect with a
// bound, send without SIGPIPE, recv and select with time-outs on the machine
// clock, and the address conversions.
#include "net/winsock2.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "machine/machine.h"
#include "net/bsd_sockets.h"
#include "net/network.h"
#include "win32/lasterror.h"
#include "win32/sync.h"

namespace {

using vmk::net::bsd::Watch;

// How long a connect may take before it fails with WSAETIMEDOUT (machine clock).
constexpr DWORD kConnectBoundMs = 21000;

// One table entry per handle that socket() returns; connect, send, recv, shutdown and the option
// calls read and change it through the shared_ptr that Find hands out.
struct Socket {
    // Never -1 in a stored entry, because socket() drops the entry when OpenTcp fails.
    int fd = -1;
    DWORD sendTimeoutMs = 0; // 0: no limit, as on Windows
    DWORD recvTimeoutMs = 0;
    // Set only by a successful connect; send, recv and shutdown refuse the socket with WSAENOTCONN
    // until then.
    bool connected = false;
    bool failed = false; // a connect failed: the socket must be closed
};

// One mutex guards every field below; each entry point takes it only for table and counter work,
// never across a wait or a system call.
struct State {
    std::mutex mutex;
    int startups = 0;
    // Handles start at 0x100 and grow by 4 (0x100, 0x104, 0x108...), and nothing lowers this
    // value, not even the machine reset, so a closed handle is never handed out again.
    SOCKET next = 0x100;
    std::map<SOCKET, std::shared_ptr<Socket>> sockets;
    // Adds up the sockets closed by each last WSACleanup; only the machine reset sets it back to
    // zero.
    int resetByCleanup = 0;
};

State& TheState() {
    static State* s = new State; // outlives every static socket user
    return *s;
}

// Registered while statics are initialised; the reset closes every open descriptor and zeroes both
// counters, but leaves next alone so old handles stay unknown.
const bool g_reset = [] {
    vmk::machine::RegisterReset([] {
        State& s = TheState();
        std::lock_guard lock(s.mutex);
        for (auto& [id, sock] : s.sockets) vmk::net::bsd::Close(sock->fd);
        s.sockets.clear();
        s.startups = 0;
        s.resetByCleanup = 0;
    });
    return true;
}();

// Sets the thread's error and returns SOCKET_ERROR, so callers can write return Fail(code).
int Fail(int error) {
    WSASetLastError(error);
    return SOCKET_ERROR;
}

// EPIPE counts as a reset connection, and any errno not listed here becomes WSAENETDOWN.
int FromErrno(int e) {
    switch (e) {
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case ECONNRESET:
    case EPIPE:
        return WSAECONNRESET;
    case ECONNABORTED:
        return WSAECONNABORTED;
    case ETIMEDOUT:
        return WSAETIMEDOUT;
    case ENETUNREACH:
        return WSAENETUNREACH;
    case EHOSTUNREACH:
        return WSAEHOSTUNREACH;
    case EADDRINUSE:
        return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case ENOTCONN:
        return WSAENOTCONN;
    case EISCONN:
        return WSAEISCONN;
    case EMFILE:
    case ENFILE:
        return WSAEMFILE;
    case ENOBUFS:
    case ENOMEM:
        return WSAENOBUFS;
    case EAGAIN:
        return WSAEWOULDBLOCK;
    case EINVAL:
        return WSAEINVAL;
    default:
        return WSAENETDOWN;
    }
}

// Waits until a watch is ready or timeoutMs (INFINITE: no limit) passes on the
// machine clock. On the virtual clock the wait follows the rule of every timed
// wait: it ends when the clock passes the deadline, or when nothing happens for
// a while, by moving the clock there.
bool WaitReady(std::vector<Watch>& watches, DWORD timeoutMs) {
    // A zero-length poll first, so a watch that is already ready succeeds even when timeoutMs is
    // 0.
    if (vmk::net::bsd::Poll(watches, 0)) return true;
    if (timeoutMs == 0) return false;
    if (!vmk::machine::IsVirtualClock()) {
        if (timeoutMs == INFINITE) return vmk::net::bsd::Poll(watches, -1);
        // Polls again until the steady-clock deadline, because one Poll may come back false before
        // the full time has passed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // Once the deadline is reached, one last zero-length poll decides the result.
            if (left.count() <= 0) return vmk::net::bsd::Poll(watches, 0);
            // The cast drops part of a millisecond, so 1 is added: with 1.9 ms left this polls for
            // 2 ms, not 1.
            if (vmk::net::bsd::Poll(watches, static_cast<int>(left.count()) + 1)) return true;
        }
    }
    // With no limit on the virtual clock, this polls in 50 ms slices and returns only when a watch
    // is ready.
    if (timeoutMs == INFINITE) {
        while (!vmk::net::bsd::Poll(watches, 50)) {
        }
        return true;
    }
    // The mutex and condition variable are local, so nothing else signals them; readiness counts
    // only when WaitOnCondition returns WAIT_OBJECT_0 after its zero-length poll predicate.
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock lock(m);
    return vmk::win32::WaitOnCondition(
               lock, cv, [&] { return vmk::net::bsd::Poll(watches, 0); }, timeoutMs) == WAIT_OBJECT_0;
}

// The socket behind a handle, with the start-up checked; null with the error set.
std::shared_ptr<Socket> Find(SOCKET s) {
    State& st = TheState();
    std::lock_guard lock(st.mutex);
    // The start-up is checked under the same lock as the lookup, so any socket found belongs to a
    // started session.
    if (st.startups == 0) {
        WSASetLastError(WSANOTINITIALISED);
        return nullptr;
    }
    auto it = st.sockets.find(s);
    if (it == st.sockets.end()) {
        WSASetLastError(WSAENOTSOCK);
        return nullptr;
    }
    // The copied shared_ptr keeps the Socket object alive even if closesocket erases the entry
    // meanwhile.
    return it->second;
}

} // namespace

// Unlike the other calls, failures come back as the return value and WSASetLastError is not
// called; the major version is the low byte.
int WINAPI WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData) {
    const BYTE major = LOBYTE(wVersionRequested);
    const BYTE minor = HIBYTE(wVersionRequested);
    // A zero major version is rejected before the struct is touched.
    if (major == 0) return WSAVERNOTSUPPORTED;
    if (lpWSAData == nullptr) return WSAEFAULT;
    memset(lpWSAData, 0, sizeof(*lpWSAData));
    // The highest version up to 2.2 that was asked for.
    const bool above = major > 2 || (major == 2 && minor > 2);
    // For example, a request for 1.1 comes back as 1.1, and a request for 3.0 comes back as 2.2.
    lpWSAData->wVersion = above ? MAKEWORD(2, 2) : wVersionRequested;
    lpWSAData->wHighVersion = MAKEWORD(2, 2);
    snprintf(lpWSAData->szDescription, sizeof(lpWSAData->szDescription), "WinSock 2.0");
    snprintf(lpWSAData->szSystemStatus, sizeof(lpWSAData->szSystemStatus), "Running");
    State& st = TheState();
    std::lock_guard lock(st.mutex);
    // Each success must be matched by one WSACleanup before the sockets are closed.
    st.startups++;
    return 0;
}

int WINAPI WSACleanup() {
    State& st = TheState();
    std::lock_guard lock(st.mutex);
    if (st.startups == 0) return Fail(WSANOTINITIALISED);
    // The last clean-up resets every socket still open.
    if (--st.startups == 0) {
        for (auto& [id, sock] : st.sockets) vmk::net::bsd::Close(sock->fd);
        // The sockets are counted here, before clear() empties the table.
        st.resetByCleanup += static_cast<int>(st.sockets.size());
        st.sockets.clear();
    }
    return 0;
}

// Winsock errors share the thread's GetLastError slot, so any later call that sets that slot
// overwrites them.
int WINAPI WSAGetLastError() {
    return static_cast<int>(GetLastError());
}

void WINAPI WSASetLastError(int iError) {
    SetLastError(static_cast<DWORD>(iError));
}

SOCKET WINAPI socket(int af, int type, int protocol) {
    State& st = TheState();
    {
        // The lock is held only for the check and let go before OpenTcp, then taken again below to
        // store the entry.
        std::lock_guard lock(st.mutex);
        if (st.startups == 0) {
            WSASetLastError(WSANOTINITIALISED);
            return INVALID_SOCKET;
        }
    }
    // Only IPv4 TCP is offered; protocol may be 0 or IPPROTO_TCP.
    if (af != AF_INET) {
        WSASetLastError(WSAEAFNOSUPPORT);
        return INVALID_SOCKET;
    }
    if (type != SOCK_STREAM) {
        WSASetLastError(WSAESOCKTNOSUPPORT);
        return INVALID_SOCKET;
    }
    if (protocol != 0 && protocol != IPPROTO_TCP) {
        WSASetLastError(WSAEPROTONOSUPPORT);
        return INVALID_SOCKET;
    }
    int err = 0;
    auto sock = std::make_shared<Socket>();
    sock->fd = vmk::net::bsd::OpenTcp(&err);
    if (sock->fd < 0) {
        WSASetLastError(FromErrno(err));
        return INVALID_SOCKET;
    }
    std::lock_guard lock(st.mutex);
    // The handle is taken and next advanced under the lock, so two threads never get the same
    // handle.
    const SOCKET id = st.next;
    st.next += 4;
    st.sockets[id] = sock;
    return id;
}

int WINAPI connect(SOCKET s, const sockaddr* name, int namelen) {
    auto sock = Find(s);
    if (!sock) return SOCKET_ERROR;
    // The name must hold a whole sockaddr_in, not just a sockaddr header.
    if (name == nullptr || namelen < static_cast<int>(sizeof(sockaddr_in))) return Fail(WSAEFAULT);
    const auto* sin = reinterpret_cast<const sockaddr_in*>(name);
    if (sin->sin_family != AF_INET) return Fail(WSAEAFNOSUPPORT);
    if (sock->connected) return Fail(WSAEISCONN);
    // A failed socket cannot try again; the caller must close it and open a new one.
    if (sock->failed) return Fail(WSAEINVAL);
    // The address and port arrive in network order and are turned into host order for the routing.
    const vmk::net::Endpoint target{ntohl(sin->sin_addr.s_addr), ntohs(sin->sin_port)};
    // Address 0 and port 0 are both rejected with WSAEADDRNOTAVAIL.
    if (target.address == INADDR_ANY || target.port == 0) return Fail(WSAEADDRNOTAVAIL);
    // The machine reaches loopback, and other hosts only through its routes.
    const auto where = vmk::net::Route(target);
    if (!where) {
        sock->failed = true;
        return Fail(WSAENETUNREACH);
    }
    int err = vmk::net::bsd::ConnectStart(sock->fd, where->address, where->port);
    // EINPROGRESS means the connect has started; writable within kConnectBoundMs means
    // ConnectError gives the outcome, otherwise it fails as ETIMEDOUT and so WSAETIMEDOUT.
    if (err == EINPROGRESS) {
        std::vector<Watch> w{{sock->fd, true}};
        err = WaitReady(w, kConnectBoundMs) ? vmk::net::bsd::ConnectError(sock->fd) : ETIMEDOUT;
    }
    if (err != 0) {
        sock->failed = true;
        return Fail(FromErrno(err));
    }
    sock->connected = true;
    vmk::win32::NoteActivity();
    return 0;
}

int WINAPI send(SOCKET s, const char* buf, int len, int flags) {
    auto sock = Find(s);
    if (!sock) return SOCKET_ERROR;
    if (!sock->connected) return Fail(WSAENOTCONN);
    if (flags != 0) return Fail(WSAEOPNOTSUPP);
    // When len is 0 the loop never runs and 0 is returned without any system call.
    if (len < 0 || (buf == nullptr && len > 0)) return Fail(WSAEFAULT);
    // A blocking send returns when every byte is with the system.
    int sent = 0;
    while (sent < len) {
        int err = 0;
        const long n = vmk::net::bsd::Send(sock->fd, buf + sent, static_cast<size_t>(len - sent), &err);
        if (n > 0) {
            sent += static_cast<int>(n);
            vmk::win32::NoteActivity(); // a peer now has something to answer
            continue;
        }
        // A zero count, or EAGAIN, waits until the socket is writable; a send timeout of 0 means
        // wait with no limit.
        if (n < 0 && err != EAGAIN) return Fail(FromErrno(err));
        std::vector<Watch> w{{sock->fd, true}};
        // On time-out the call returns SOCKET_ERROR, even if some bytes had already gone out.
        if (!WaitReady(w, sock->sendTimeoutMs ? sock->sendTimeoutMs : INFINITE)) return Fail(WSAETIMEDOUT);
    }
    return sent;
}

int WINAPI recv(SOCKET s, char* buf, int len, int flags) {
    auto sock = Find(s);
    if (!sock) return SOCKET_ERROR;
    if (!sock->connected) return Fail(WSAENOTCONN);
    if (flags != 0) return Fail(WSAEOPNOTSUPP);
    if (len < 0 || (buf == nullptr && len > 0)) return Fail(WSAEFAULT);
    // Returns what the first successful Recv gives, which may be fewer than len bytes.
    for (;;) {
        int err = 0;
        const long n = vmk::net::bsd::Recv(sock->fd, buf, static_cast<size_t>(len), &err);
        if (n >= 0) return static_cast<int>(n); // 0: the peer closed the connection
        if (err != EAGAIN) return Fail(FromErrno(err));
        // The false in the watch asks for readability (select passes true for the write set).
        std::vector<Watch> w{{sock->fd, false}};
        if (!WaitReady(w, sock->recvTimeoutMs ? sock->recvTimeoutMs : INFINITE)) return Fail(WSAETIMEDOUT);
    }
}

int WINAPI setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen) {
    auto sock = Find(s);
    if (!sock) return SOCKET_ERROR;
    if (level != SOL_SOCKET || (optname != SO_SNDTIMEO && optname != SO_RCVTIMEO))
        return Fail(WSAENOPROTOOPT);
    // The value is a DWORD of milliseconds, read with memcpy because optval need not be aligned; 0
    // means no limit.
    if (optval == nullptr || optlen < static_cast<int>(sizeof(DWORD))) return Fail(WSAEFAULT);
    DWORD ms;
    memcpy(&ms, optval, sizeof ms);
    (optname == SO_SNDTIMEO ? sock->sendTimeoutMs : sock->recvTimeoutMs) = ms;
    return 0;
}

int WINAPI getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen) {
    auto sock = Find(s);
    if (!sock) return SOCKET_ERROR;
    if (level != SOL_SOCKET || (optname != SO_SNDTIMEO && optname != SO_RCVTIMEO))
        return Fail(WSAENOPROTOOPT);
    if (optval == nullptr || optlen == nullptr || *optlen < static_cast<int>(sizeof(DWORD)))
        return Fail(WSAEFAULT);
    const DWORD ms = optname == SO_SNDTIMEO ? sock->sendTimeoutMs : sock->recvTimeoutMs;
    memcpy(optval, &ms, sizeof ms);
    *optlen = sizeof(DWORD);
    return 0;
}

int WINAPI shutdown(SOCKET s, int how) {
    auto sock = Find(s);
    if (!sock) return SOCKET_ERROR;
    // how is checked before the connection, so a bad value gives WSAEINVAL even on an unconnected
    // socket.
    if (how < SD_RECEIVE || how > SD_BOTH) return Fail(WSAEINVAL);
    if (!sock->connected) return Fail(WSAENOTCONN);
    const int err = vmk::net::bsd::Shutdown(sock->fd, how);
    return err == 0 ? 0 : Fail(FromErrno(err));
}

int WINAPI closesocket(SOCKET s) {
    State& st = TheState();
    std::shared_ptr<Socket> sock;
    {
        std::lock_guard lock(st.mutex);
        if (st.startups == 0) return Fail(WSANOTINITIALISED);
        auto it = st.sockets.find(s);
        if (it == st.sockets.end()) return Fail(WSAENOTSOCK);
        sock = it->second;
        // The entry leaves the table under the lock, and the descriptor is closed after the lock
        // is let go.
        st.sockets.erase(it);
    }
    vmk::net::bsd::Close(sock->fd);
    return 0;
}

// nfds is ignored, and exceptfds is never watched: it is only emptied on return.
int WINAPI select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const timeval* timeout) {
    std::vector<Watch> watches;
    std::vector<std::pair<fd_set*, SOCKET>> owners;
    for (fd_set* set : {readfds, writefds}) {
        if (set == nullptr) continue;
        if (set->fd_count > FD_SETSIZE) return Fail(WSAEINVAL);
        for (u_int i = 0; i < set->fd_count; i++) {
            // One unknown handle in either set fails the whole call, with the error Find set.
            auto sock = Find(set->fd_array[i]);
            if (!sock) return SOCKET_ERROR;
            watches.push_back({sock->fd, set == writefds});
            owners.push_back({set, set->fd_array[i]});
        }
    }
    // Nothing to wait for is an error on Windows.
    if (watches.empty()) {
        // Find(INVALID_SOCKET) is used only to tell a missing start-up (WSANOTINITIALISED) from an
        // empty wait (WSAEINVAL).
        if (Find(INVALID_SOCKET) == nullptr && WSAGetLastError() == WSANOTINITIALISED) return SOCKET_ERROR;
        return Fail(WSAEINVAL);
    }
    if (timeout && (timeout->tv_sec < 0 || timeout->tv_usec < 0)) return Fail(WSAEINVAL);
    DWORD ms = INFINITE;
    if (timeout) {
        // For example, 2 s and 500000 us give 2500 ms; a tv_usec under 1000 adds nothing, so {0,
        // 999} is a zero-length poll.
        const long long total = static_cast<long long>(timeout->tv_sec) * 1000 + timeout->tv_usec / 1000;
        // A huge timeout is clamped to INFINITE - 1, so it stays a bounded wait and does not
        // become no limit.
        ms = total >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(total);
    }
    // The return value is not needed: readiness is read from each watch's ready flag below.
    WaitReady(watches, ms);
    // The sets are rewritten in place, which works because owners already holds copies of every
    // handle.
    if (readfds) readfds->fd_count = 0;
    if (writefds) writefds->fd_count = 0;
    if (exceptfds) exceptfds->fd_count = 0;
    int ready = 0;
    for (size_t i = 0; i < watches.size(); i++) {
        if (!watches[i].ready) continue;
        fd_set* set = owners[i].first;
        // Ready handles are packed from index 0, in the order they were listed.
        set->fd_array[set->fd_count++] = owners[i].second;
        ready++;
    }
    return ready;
}

int WINAPI __WSAFDIsSet(SOCKET s, fd_set* set) {
    if (set == nullptr) return 0;
    // Stops at FD_SETSIZE even if fd_count claims more.
    for (u_int i = 0; i < set->fd_count && i < FD_SETSIZE; i++) {
        if (set->fd_array[i] == s) return 1;
    }
    return 0;
}

// "a.b.c.d" and the shorter forms ("a.b.c", "a.b", "a"), each part decimal,
// octal (0...) or hexadecimal (0x...), as the BSD and Windows parsers read them.
unsigned long WINAPI inet_addr(const char* cp) {
    if (cp == nullptr || *cp == '\0') return INADDR_NONE;
    uint32_t parts[4];
    int count = 0;
    const char* p = cp;
    for (;;) {
        // Each part must start with a decimal digit; a fifth part fails.
        if (count == 4 || !(*p >= '0' && *p <= '9')) return INADDR_NONE;
        uint64_t v = 0;
        int base = 10;
        // A leading 0 makes the part octal, and 0x makes it hexadecimal; "0" alone, or "0x" with
        // no digits, reads as 0.
        if (*p == '0') {
            base = 8;
            p++;
            if (*p == 'x' || *p == 'X') {
                base = 16;
                p++;
            }
        }
        for (;; p++) {
            int digit;
            if (*p >= '0' && *p <= '9')
                digit = *p - '0';
            else if (base == 16 && *p >= 'a' && *p <= 'f')
                digit = *p - 'a' + 10;
            else if (base == 16 && *p >= 'A' && *p <= 'F')
                digit = *p - 'A' + 10;
            else
                break;
            // Digits 8 and 9 fail in an octal part.
            if (digit >= base) return INADDR_NONE;
            v = v * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
            // Checked after each digit, so a part can never go past 32 bits.
            if (v > 0xffffffffu) return INADDR_NONE;
        }
        parts[count++] = static_cast<uint32_t>(v);
        if (*p != '.') break;
        p++;
    }
    // The text may end with blanks and whatever follows them.
    if (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\n') return INADDR_NONE;
    // The last part fills every byte left over: with one part it may take 32 bits, with four parts
    // 8.
    static const uint32_t kLastMax[] = {0xffffffffu, 0xffffffu, 0xffffu, 0xffu};
    for (int i = 0; i < count - 1; i++) {
        if (parts[i] > 0xff) return INADDR_NONE;
    }
    if (parts[count - 1] > kLastMax[count - 1]) return INADDR_NONE;
    uint32_t host = parts[count - 1];
    // For example, "10.1" gives 10 << 24 | 1, the same address as 10.0.0.1.
    for (int i = 0; i < count - 1; i++) host |= parts[i] << (24 - 8 * i);
    return htonl(host);
}

char* WINAPI inet_ntoa(in_addr in) {
    thread_local char text[16];
    const uint32_t host = ntohl(in.s_addr);
    snprintf(text, sizeof text, "%u.%u.%u.%u", host >> 24, (host >> 16) & 0xff, (host >> 8) & 0xff,
             host & 0xff);
    return text;
}

u_short WINAPI htons(u_short hostshort) {
    // The bytes are always swapped, whatever the host's byte order; 0x1234 becomes 0x3412.
    return static_cast<u_short>(((hostshort & 0xff) << 8) | (hostshort >> 8));
}

u_short WINAPI ntohs(u_short netshort) {
    // A byte swap undoes itself, so one function serves both directions.
    return htons(netshort);
}

u_long WINAPI htonl(u_long hostlong) {
    // For example, 0x7f000001 becomes 0x0100007f.
    return ((hostlong & 0xff) << 24) | ((hostlong & 0xff00) << 8) | ((hostlong >> 8) & 0xff00) |
           (hostlong >> 24);
}

u_long WINAPI ntohl(u_long netlong) {
    return htonl(netlong);
}

namespace vmk::net {

// These counters are read under the table lock.
int StartupCount() {
    State& st = TheState();
    std::lock_guard lock(st.mutex);
    return st.startups;
}

int OpenSocketCount() {
    State& st = TheState();
    std::lock_guard lock(st.mutex);
    return static_cast<int>(st.sockets.size());
}

int SocketsResetByCleanup() {
    State& st = TheState();
    std::lock_guard lock(st.mutex);
    return st.resetByCleanup;
}

} // namespace vmk::net
