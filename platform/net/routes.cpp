// The machine's network: the routes file that maps outside addresses onto
// loopback, endpoint parsing, and where a connection really goes.
#include "net/network.h"

#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "machine/machine.h"
#include "machine/state_file.h"

namespace vmk::net {

namespace fs = std::filesystem;

namespace {

// The HasPort flags keep whether the text carried ":port". A FROM without one matches every port
// of its address, and a TO without one keeps the target's port.
struct RouteLine {
    Endpoint from;
    bool fromHasPort;
    Endpoint to;
    bool toHasPort;
};

std::optional<uint32_t> ParseNumber(std::string_view s, uint32_t max) {
    // Only 1 to 5 decimal digits are taken, so v cannot overflow before the max check. For
    // example, "99999" with max 65535 is refused, and so are "" and "+1".
    if (s.empty() || s.size() > 5) return std::nullopt;
    uint32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    if (v > max) return std::nullopt;
    return v;
}

std::optional<RouteLine> ParseLine(std::string_view line) {
    // FROM ends at the first space or tab. TO starts at the next non-blank character and ends
    // before any further blank or a '\r' left by CRLF line endings, so text after TO is ignored.
    const size_t blank = line.find_first_of(" \t");
    if (blank == std::string_view::npos) return std::nullopt;
    std::string_view from = line.substr(0, blank);
    std::string_view to = line.substr(line.find_first_not_of(" \t", blank));
    if (const size_t end = to.find_first_of(" \t\r"); end != std::string_view::npos) to = to.substr(0, end);
    auto f = ParseEndpoint(from, false);
    auto t = ParseEndpoint(to, false);
    if (!f || !t || !IsLoopback(t->address)) return std::nullopt;
    // The flags come from the presence of ':' because ParseEndpoint leaves port 0 when no port was
    // written.
    return RouteLine{*f, from.find(':') != std::string_view::npos, *t,
                     to.find(':') != std::string_view::npos};
}

std::vector<RouteLine> LoadRoutes() {
    std::vector<RouteLine> routes;
    const fs::path path = RoutesFile();
    if (path.empty()) return routes;
    std::ifstream in(path, std::ios::binary);
    if (!in) return routes;
    // Reading one byte past the limit separates a file of exactly kMaxRoutesFileBytes, which is
    // used, from a larger one, which is ignored whole rather than cut short. Of a 65537-byte file,
    // all 65537 bytes are read and gcount exceeds 65536.
    std::string text(kMaxRoutesFileBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (static_cast<size_t>(in.gcount()) > kMaxRoutesFileBytes) return routes; // too large: not used
    text.resize(static_cast<size_t>(in.gcount()));
    std::istringstream lines(text);
    // Lines are taken in file order until kMaxRoutes routes have loaded. Comment lines and lines
    // that do not parse do not count toward that limit.
    for (std::string line; std::getline(lines, line) && routes.size() < kMaxRoutes;) {
        if (line.empty() || line[0] == '#') continue;
        if (auto r = ParseLine(line)) routes.push_back(*r);
    }
    return routes;
}

// Read-modify-write of the file under a lock; the file is replaced whole.
bool EditRoutes(const std::function<void(std::vector<std::string>&)>& edit) {
    const fs::path path = RoutesFile();
    if (path.empty()) return false;
    std::error_code ec;
    // An error here is not reported directly; it shows up as a lock that is not held or a write
    // that fails.
    fs::create_directories(path.parent_path(), ec);
    // The lock spans the read, the edit and the replacement, so two concurrent edits cannot drop
    // each other's lines.
    machine::StateFileLock lock(path.parent_path() / ".routes.lock");
    if (!lock.Held()) return false;
    std::vector<std::string> lines;
    {
        std::ifstream in(path, std::ios::binary);
        // A missing file reads as no lines, so the first edit creates it.
        for (std::string line; in && std::getline(in, line);) lines.push_back(line);
    }
    edit(lines);
    std::string text;
    // Every kept line is written back, including comments and lines that do not parse, each ending
    // in '\n'.
    for (const auto& line : lines) text += line + '\n';
    return machine::ReplaceFileContents(path, text) == 0;
}

} // namespace

fs::path RoutesFile() {
    const fs::path root = machine::Root();
    // An empty path means the machine root is empty. LoadRoutes then returns no routes and
    // EditRoutes returns false.
    return root.empty() ? fs::path() : root / "network" / "routes.txt";
}

std::optional<Endpoint> ParseEndpoint(std::string_view text, bool portRequired) {
    Endpoint e;
    const size_t colon = text.find(':');
    if (colon != std::string_view::npos) {
        auto port = ParseNumber(text.substr(colon + 1), 65535);
        // Port 0 is refused, so a parsed endpoint with port 0 always means that no port was
        // written.
        if (!port || *port == 0) return std::nullopt;
        e.port = static_cast<uint16_t>(*port);
        text = text.substr(0, colon);
    } else if (portRequired) {
        return std::nullopt;
    }
    for (int part = 0; part < 4; part++) {
        const size_t dot = text.find('.');
        // The first three parts must end in a dot and the fourth must not. "1.2.3" fails on its
        // third part, which has no dot, and "1.2.3.4.5" fails on its fourth part, which still has
        // one.
        if ((part < 3) != (dot != std::string_view::npos)) return std::nullopt;
        auto octet = ParseNumber(text.substr(0, dot), 255);
        if (!octet) return std::nullopt;
        e.address = (e.address << 8) | *octet;
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    }
    return e;
}

std::string FormatAddress(uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xff) + "." +
           std::to_string((address >> 8) & 0xff) + "." + std::to_string(address & 0xff);
}

bool IsLoopback(uint32_t address) {
    return (address >> 24) == 127;
}

bool AddRoute(std::string_view from, std::string_view to) {
    const std::string line = std::string(from) + " " + std::string(to);
    // The pair is checked with the same ParseLine that LoadRoutes uses, so only a line that would
    // load is written.
    auto parsed = ParseLine(line);
    if (!parsed) return false;
    return EditRoutes([&](std::vector<std::string>& lines) {
        std::erase_if(lines, [&](const std::string& l) {
            auto r = ParseLine(l);
            return r && r->from == parsed->from && r->fromHasPort == parsed->fromHasPort;
        });
        lines.push_back(line);
    });
}

bool ClearRoutes() {
    return EditRoutes([](std::vector<std::string>& lines) { lines.clear(); });
}

std::optional<Endpoint> Route(Endpoint target) {
    // The file is read again on every call, so an edit applies to the next connection.
    const std::vector<RouteLine> routes = LoadRoutes();
    const RouteLine* best = nullptr;
    for (const RouteLine& r : routes) {
        if (r.from.address != target.address) continue;
        // A route naming the address and port wins at once. A route naming the address alone is
        // kept only if it is the first match, so the earliest address-only line wins unless an
        // exact-port line follows. A route with a different port is skipped.
        if (r.fromHasPort && r.from.port == target.port) {
            best = &r;
            break;
        }
        if (!r.fromHasPort && best == nullptr) best = &r;
    }
    if (best) return Endpoint{best->to.address, best->toHasPort ? best->to.port : target.port};
    // A loopback target goes as it is only when no route names its address.
    if (IsLoopback(target.address)) return target;
    return std::nullopt;
}

} // namespace vmk::net
