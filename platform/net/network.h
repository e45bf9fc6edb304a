// The machine's network as the Winsock stand-in sees it: loopback (127/8) is
// reached as it is, and other addresses only through the machine's routes
// file, which maps them onto loopback; every other address is unreachable, so
// nothing run on a machine ever sends to an outside host. For tools and tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vmk::net {

// An IPv4 endpoint; address and port in host order.
struct Endpoint {
    uint32_t address = 0;
    uint16_t port = 0;
    bool operator==(const Endpoint&) const = default;
};

// Named limits of the routes file (outside input to every program).
inline constexpr size_t kMaxRoutesFileBytes = 64 * 1024;
inline constexpr size_t kMaxRoutes = 256;

// <machine>/network/routes.txt: one route per line, "FROM TO", where FROM is
// an address with or without ":port" and TO a loopback address with or
// without ":port" (without, the port stays). '#' starts a comment line; a
// line that does not parse, or whose TO is not loopback, is ignored.
std::filesystem::path RoutesFile();

// Adds a route (replacing one with the same FROM) or removes every route.
// False when the text does not parse, TO is not loopback or the file cannot
// be written.
bool AddRoute(std::string_view from, std::string_view to);
bool ClearRoutes();

// Where a connection to target goes: the route that names its address and
// port, else the one that names its address alone, else target itself when
// it is loopback; nullopt when the machine cannot reach it.
std::optional<Endpoint> Route(Endpoint target);

// "a.b.c.d" and "a.b.c.d:port" (decimal, four parts, 0..255, port 1..65535).
std::optional<Endpoint> ParseEndpoint(std::string_view text, bool portRequired);
std::string FormatAddress(uint32_t address);
bool IsLoopback(uint32_t address);

// For tests: Winsock start-ups not yet cleaned up, sockets open, and sockets
// that a last WSACleanup had to reset because they were never closed.
int StartupCount();
int OpenSocketCount();
int SocketsResetByCleanup();

} // namespace vmk::net
