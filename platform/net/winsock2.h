// Winsock 2 as the service tools use it: start-up and clean-up, TCP client
// sockets over the machine's network (connect, send, recv, select, time-outs),
// address conversion. The functions are C++ (not C) symbols so that they never
// stand in for the C library's socket calls of the same names.
#pragma once

#include <cstdint>

// The C library's own fd_set, timeval and u_long come first (its common headers
// bring them in anyway); the Windows ones below take those names from here on.
#include <sys/select.h>
#include <sys/time.h>
#include <sys/types.h>

#include "win32/wintypes.h"

#undef FD_SETSIZE
#undef FD_ZERO
#undef FD_SET
#undef FD_CLR
#undef FD_ISSET
// From here on, every use of these three names means the vmk_ types declared below, so they never
// clash with the C library's types included above.
#define u_long vmk_u_long
#define timeval vmk_timeval
#define fd_set vmk_fd_set

using u_char = unsigned char;
using u_short = unsigned short;
using u_int = unsigned int;
using u_long = uint32_t; // 32 bits, as on Windows

using SOCKET = UINT_PTR;
// All bits set, a value that the handle counter starting at 0x100 does not reach in use.
#define INVALID_SOCKET (static_cast<SOCKET>(~static_cast<SOCKET>(0)))
#define SOCKET_ERROR (-1)

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128

// Each text field has one extra byte for the terminator; WSAStartup zeroes the whole struct before
// filling it.
struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
};
using LPWSADATA = WSADATA*;

#define AF_UNSPEC 0
#define AF_INET 2
#define PF_INET AF_INET
#define SOCK_STREAM 1
#define SOCK_DGRAM 2
#define IPPROTO_IP 0
#define IPPROTO_TCP 6

// These are the Windows option numbers, not the BSD ones; setsockopt and getsockopt only compare
// against them.
#define SOL_SOCKET 0xffff
#define SO_SNDTIMEO 0x1005
#define SO_RCVTIMEO 0x1006

#define SD_RECEIVE 0
#define SD_SEND 1
#define SD_BOTH 2

#define INADDR_ANY static_cast<u_long>(0x00000000)
#define INADDR_LOOPBACK 0x7f000001
// inet_addr returns this on any parse failure.
#define INADDR_NONE 0xffffffff

// Three views of the same four bytes in network order; the code above uses S_addr.
struct in_addr {
    union {
        struct {
            u_char s_b1, s_b2, s_b3, s_b4;
        } S_un_b;
        struct {
            u_short s_w1, s_w2;
        } S_un_w;
        u_long S_addr;
    } S_un;
};
// This macro renames every later identifier s_addr in any file that includes this header.
#define s_addr S_un.S_addr

struct sockaddr {
    u_short sa_family;
    char sa_data[14];
};

// connect reads only the family, port and address, and insists on a namelen of at least this size.
struct sockaddr_in {
    short sin_family;
    u_short sin_port;
    struct in_addr sin_addr;
    char sin_zero[8];
};

using SOCKADDR = sockaddr;
using PSOCKADDR = sockaddr*;
using LPSOCKADDR = sockaddr*;
using SOCKADDR_IN = sockaddr_in;
using PSOCKADDR_IN = sockaddr_in*;
using LPSOCKADDR_IN = sockaddr_in*;
using IN_ADDR = in_addr;

// tv_usec is whole microseconds; select turns the pair into milliseconds and rejects negative
// fields.
struct timeval {
    long tv_sec;
    long tv_usec;
};

#define FD_SETSIZE 64
// A list of up to 64 handles counted by fd_count, not a bit map; select packs the ready ones back
// into it.
struct fd_set {
    u_int fd_count;
    SOCKET fd_array[FD_SETSIZE];
};

// Error codes (WSAGetLastError; the same slot as GetLastError).
#define WSABASEERR 10000
#define WSAEINTR 10004L
#define WSAEBADF 10009L
#define WSAEACCES 10013L
#define WSAEFAULT 10014L
#define WSAEINVAL 10022L
#define WSAEMFILE 10024L
#define WSAEWOULDBLOCK 10035L
#define WSAEINPROGRESS 10036L
#define WSAEALREADY 10037L
#define WSAENOTSOCK 10038L
#define WSAEMSGSIZE 10040L
#define WSAENOPROTOOPT 10042L
#define WSAEPROTONOSUPPORT 10043L
#define WSAESOCKTNOSUPPORT 10044L
#define WSAEOPNOTSUPP 10045L
#define WSAEAFNOSUPPORT 10047L
#define WSAEADDRINUSE 10048L
#define WSAEADDRNOTAVAIL 10049L
#define WSAENETDOWN 10050L
#define WSAENETUNREACH 10051L
#define WSAECONNABORTED 10053L
#define WSAECONNRESET 10054L
#define WSAENOBUFS 10055L
#define WSAEISCONN 10056L
#define WSAENOTCONN 10057L
#define WSAESHUTDOWN 10058L
#define WSAETIMEDOUT 10060L
#define WSAECONNREFUSED 10061L
#define WSAEHOSTUNREACH 10065L
#define WSASYSNOTREADY 10091L
#define WSAVERNOTSUPPORTED 10092L
#define WSANOTINITIALISED 10093L

// Returns its error code directly instead of setting the last error.
int WINAPI WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData);
int WINAPI WSACleanup();
int WINAPI WSAGetLastError();
void WINAPI WSASetLastError(int iError);

SOCKET WINAPI socket(int af, int type, int protocol);
int WINAPI connect(SOCKET s, const sockaddr* name, int namelen);
int WINAPI send(SOCKET s, const char* buf, int len, int flags);
int WINAPI recv(SOCKET s, char* buf, int len, int flags);
int WINAPI setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);
int WINAPI getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen);
int WINAPI shutdown(SOCKET s, int how);
int WINAPI closesocket(SOCKET s);
int WINAPI select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const timeval* timeout);
// FD_ISSET calls this; it answers 1 or 0.
int WINAPI __WSAFDIsSet(SOCKET s, fd_set* set);

unsigned long WINAPI inet_addr(const char* cp);
char* WINAPI inet_ntoa(in_addr in);

u_short WINAPI htons(u_short hostshort);
u_short WINAPI ntohs(u_short netshort);
u_long WINAPI htonl(u_long hostlong);
u_long WINAPI ntohl(u_long netlong);

// Only the count is reset; the old handles stay in the array, unused.
#define FD_ZERO(set) (static_cast<fd_set*>(set)->fd_count = 0)
#define FD_ISSET(fd, set) __WSAFDIsSet(static_cast<SOCKET>(fd), static_cast<fd_set*>(set))
// A handle already present is not added twice, and a full set silently ignores new handles.
#define FD_SET(fd, set)                                                                                      \
    do {                                                                                                     \
        fd_set* vmk_set_ = (set);                                                                            \
        u_int vmk_i_ = 0;                                                                                    \
        while (vmk_i_ < vmk_set_->fd_count && vmk_set_->fd_array[vmk_i_] != static_cast<SOCKET>(fd))         \
            vmk_i_++;                                                                                        \
        if (vmk_i_ == vmk_set_->fd_count && vmk_set_->fd_count < FD_SETSIZE)                                 \
            vmk_set_->fd_array[vmk_set_->fd_count++] = static_cast<SOCKET>(fd);                              \
    } while (0)
// Only the first match is removed, and the last entry moves into its place, so the order changes.
#define FD_CLR(fd, set)                                                                                      \
    do {                                                                                                     \
        fd_set* vmk_set_ = (set);                                                                            \
        for (u_int vmk_i_ = 0; vmk_i_ < vmk_set_->fd_count; vmk_i_++) {                                      \
            if (vmk_set_->fd_array[vmk_i_] == static_cast<SOCKET>(fd)) {                                     \
                vmk_set_->fd_array[vmk_i_] = vmk_set_->fd_array[--vmk_set_->fd_count];                       \
                break;                                                                                       \
            }                                                                                                \
        }                                                                                                    \
    } while (0)
