// The machine's service table on disk, the states of its services on the
// machine clock, and the admin functions over it.
#include "services/services_store.h"

#include <strings.h>

#include <cstdlib>
#include <mutex>
#include <sstream>
#include <system_error>

#include "machine/machine.h"
#include "machine/state_file.h"

namespace vmk::services {
namespace store {
namespace fs = std::filesystem;

namespace {

constexpr const char* kStateFile = "services.txt";
constexpr const char* kLockFile = "services.lock";
// Serialize writes this line first, and Parse skips lines starting with '#'.
constexpr const char* kHeader = "# VMK731L machine service table, version 1\n";

// One mutex for the process. Update takes it before the lock file, so threads of this process
// queue on it while the lock file orders the machine's processes.
std::mutex& ProcessLock() {
    static std::mutex m;
    return m;
}

// An empty path means the process has no machine; Load and Update check for it.
fs::path Dir() {
    const fs::path root = machine::Root();
    return root.empty() ? fs::path() : root / "services";
}

// Names and texts are single-line and carry no tab.
std::string Clean(std::string s) {
    // Tabs separate fields and line ends separate records, so each becomes a space; otherwise the
    // text would break its record when read back.
    for (char& c : s)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return s;
}

std::string Join(const std::vector<std::string>& items) {
    std::string out;
    // {"B", "C"} is written as B,C; each item is cleaned too.
    for (const auto& i : items) out += (out.empty() ? "" : ",") + Clean(i);
    return out;
}

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    // Empty items are skipped, so an empty depends= or a doubled comma yields no empty name.
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty()) out.push_back(item);
    return out;
}

uint32_t Number(const std::string& s) {
    // Text that is not a number reads as 0, because the end pointer is not checked.
    return static_cast<uint32_t>(std::strtoul(s.c_str(), nullptr, 10));
}

} // namespace

int64_t NowMs() {
    SYSTEMTIME st{};
    machine::GetLocalTime(&st);
    // Reads the machine's clock, so advancing it moves every pending state along in every process.
    return machine::SystemTimeToUnixMs(st);
}

bool NameEquals(std::string_view a, std::string_view b) {
    // Sizes are compared first, so Fax never matches FaxExt as a prefix.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

Record* Find(std::vector<Record>& table, std::string_view name) {
    // Returns the first match in table order.
    for (auto& r : table)
        if (NameEquals(r.service.name, name)) return &r;
    return nullptr;
}

std::string Serialize(const std::vector<Record>& table) {
    std::ostringstream out;
    out << kHeader;
    for (const auto& r : table) {
        const Service& s = r.service;
        const Behaviour& b = s.behaviour;
        // Every field is written, so a reload restores behaviour, counters and since, the start of
        // the current state.
        out << "service\tname=" << Clean(s.name) << "\tdisplay=" << Clean(s.displayName)
            << "\ttype=" << s.type << "\tstart-type=" << s.startType << "\tdepends=" << Join(s.dependsOn)
            << "\tstate=" << s.state << "\tsince=" << r.since << "\tstart-ms=" << b.startMs
            << "\tstop-ms=" << b.stopMs << "\twait-hint=" << b.waitHint
            << "\tcheckpoint-step-ms=" << b.checkPointStepMs << "\tstart-hangs=" << (b.startHangs ? 1 : 0)
            << "\tstop-hangs=" << (b.stopHangs ? 1 : 0) << "\tstart-error=" << b.startError
            << "\tstop-error=" << b.stopError << "\tstarts=" << r.counters.starts
            << "\tstops=" << r.counters.stops << "\n";
    }
    return out.str();
}

std::vector<Record> Parse(std::string_view text) {
    std::vector<Record> table;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) {
        // Blank lines, comments and records of other kinds are skipped.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string kind;
        std::getline(fields, kind, '\t');
        if (kind != "service") continue;
        Record r;
        Service& s = r.service;
        Behaviour& b = s.behaviour;
        // Fields without '=' and unknown keys are ignored. Absent keys keep the defaults of
        // Service and Behaviour, so a record without state= reads as RUNNING.
        for (std::string f; std::getline(fields, f, '\t');) {
            const size_t eq = f.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = f.substr(0, eq), v = f.substr(eq + 1);
            if (key == "name")
                s.name = v;
            else if (key == "display")
                s.displayName = v;
            else if (key == "type")
                s.type = Number(v);
            else if (key == "start-type")
                s.startType = Number(v);
            else if (key == "depends")
                s.dependsOn = Split(v);
            else if (key == "state")
                s.state = Number(v);
            else if (key == "since")
                r.since = std::strtoll(v.c_str(), nullptr, 10);
            else if (key == "start-ms")
                b.startMs = Number(v);
            else if (key == "stop-ms")
                b.stopMs = Number(v);
            else if (key == "wait-hint")
                b.waitHint = Number(v);
            else if (key == "checkpoint-step-ms")
                b.checkPointStepMs = Number(v);
            else if (key == "start-hangs")
                b.startHangs = v == "1";
            else if (key == "stop-hangs")
                b.stopHangs = v == "1";
            else if (key == "start-error")
                b.startError = Number(v);
            else if (key == "stop-error")
                b.stopError = Number(v);
            else if (key == "starts")
                r.counters.starts = Number(v);
            else if (key == "stops")
                r.counters.stops = Number(v);
        }
        // For example, state=99 reads as STOPPED.
        if (s.state < SERVICE_STOPPED || s.state > SERVICE_PAUSED) s.state = SERVICE_STOPPED;
        // Nameless records are dropped. Because Find ignores case, of "A" and "a" only the first
        // is kept.
        if (!s.name.empty() && !Find(table, s.name)) table.push_back(std::move(r));
    }
    return table;
}

void Settle(Record& r, int64_t now) {
    Service& s = r.service;
    const Behaviour& b = s.behaviour;
    const bool starting = s.state == SERVICE_START_PENDING;
    const bool stopping = s.state == SERVICE_STOP_PENDING;
    if (!starting && !stopping) {
        s.checkPoint = 0;
        return;
    }
    // A clock behind since counts as no time spent.
    const int64_t spent = now > r.since ? now - r.since : 0;
    const bool hangs = starting ? b.startHangs : b.stopHangs;
    const uint32_t takes = starting ? b.startMs : b.stopMs;
    // since moves to the moment the pending state ended, not to now. A stop begun at T with stopMs
    // 1500, read at T+2000, is STOPPED with since T+1500.
    if (!hangs && spent >= takes) {
        s.state = starting ? SERVICE_RUNNING : SERVICE_STOPPED;
        r.since += takes;
        s.checkPoint = 0;
        return;
    }
    // While pending, the check point is 1 plus the whole steps spent: a 1000 ms step and 2500 ms
    // spent give 3, and a step of 0 keeps it at 1. A hang only keeps the state from ending; the
    // check point still moves when a step is set.
    s.checkPoint = 1 + (b.checkPointStepMs ? static_cast<uint32_t>(spent / b.checkPointStepMs) : 0);
}

std::vector<Record> Load() {
    const fs::path dir = Dir();
    // Without a machine, ListServices, FindService and ServiceCounters see no services.
    if (dir.empty()) return {};
    std::error_code ec;
    std::vector<Record> table;
    if (fs::exists(dir / kStateFile, ec)) {
        table = Parse(machine::ReadStateFile(dir / kStateFile));
    } else {
        // The default table is not written here. It is stored when an Update first writes.
        for (auto& s : DefaultServices()) table.push_back(Record{std::move(s), 0, {}});
    }
    const int64_t now = NowMs();
    // The settled states are returned, but only Update writes them back.
    for (auto& r : table) Settle(r, now);
    return table;
}

bool Update(const std::function<bool(std::vector<Record>&)>& fn, std::string* error) {
    const fs::path dir = Dir();
    if (dir.empty()) {
        if (error) *error = "no machine (set VMK731L_MACHINE)";
        return false;
    }
    std::error_code ec;
    // The directory must exist before the lock file inside it can be made.
    fs::create_directories(dir, ec);
    std::lock_guard<std::mutex> guard(ProcessLock());
    machine::StateFileLock lock(dir / kLockFile);
    if (!lock.Held()) {
        if (error) *error = "cannot lock the service table in " + dir.string();
        return false;
    }
    // The table is loaded only after both locks are held, so the read, fn and the write form one
    // step for every thread and process.
    std::vector<Record> table = Load();
    // On false nothing is written, whatever fn changed in its copy.
    if (!fn(table)) return false;
    return machine::ReplaceStateFile(dir / kStateFile, Serialize(table), error);
}

} // namespace store

namespace {

// Setting the message and returning false lets a callback report its reason and stop Update from
// writing in one statement.
bool Fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

} // namespace

std::vector<Service> DefaultServices() {
    // Fields not set keep Service's defaults: RpcSs and Spooler start automatically and are
    // running.
    Service rpc;
    rpc.name = "RpcSs";
    rpc.displayName = "Remote Procedure Call (RPC)";
    rpc.type = SERVICE_WIN32_SHARE_PROCESS;
    Service spooler;
    spooler.name = "Spooler";
    spooler.displayName = "Print Spooler";
    spooler.dependsOn = {"RpcSs"};
    Service fax;
    fax.name = "Fax";
    fax.displayName = "Fax";
    fax.startType = SERVICE_DEMAND_START;
    fax.state = SERVICE_STOPPED;
    fax.dependsOn = {"Spooler"};
    return {rpc, spooler, fax};
}

std::vector<Service> ListServices() {
    std::vector<Service> out;
    for (auto& r : store::Load()) out.push_back(std::move(r.service));
    return out;
}

std::optional<Service> FindService(std::string_view name) {
    // Each lookup loads and settles the whole table again.
    for (auto& s : ListServices())
        if (store::NameEquals(s.name, name)) return s;
    return std::nullopt;
}

bool IsServiceRunning(std::string_view name) {
    auto s = FindService(name);
    return s && s->state == SERVICE_RUNNING;
}

bool AddService(const Service& service, std::string* error) {
    // A tab or line end would be cleaned to a space on writing, and a comma would split the name
    // when it is listed as a dependency.
    if (service.name.empty() || service.name.find_first_of("\t\r\n,") != std::string::npos)
        return Fail(error, "bad service name \"" + service.name + "\"");
    return store::Update(
        [&](std::vector<store::Record>& table) {
            // The check ignores case, so adding "spooler" fails when Spooler exists.
            if (store::Find(table, service.name)) return Fail(error, "service " + service.name + " exists");
            // A pending state given here begins its time now.
            table.push_back(store::Record{service, store::NowMs(), {}});
            return true;
        },
        error);
}

bool RemoveService(std::string_view name, std::string* error) {
    return store::Update(
        [&](std::vector<store::Record>& table) {
            for (auto it = table.begin(); it != table.end(); ++it)
                if (store::NameEquals(it->service.name, name)) {
                    // The loop returns right after erase, which invalidates the iterator; only the
                    // first match is removed.
                    table.erase(it);
                    return true;
                }
            return Fail(error, "no service " + std::string(name));
        },
        error);
}

bool SetBehaviour(std::string_view name, const Behaviour& behaviour, std::string* error) {
    return store::Update(
        [&](std::vector<store::Record>& table) {
            store::Record* r = store::Find(table, name);
            if (!r) return Fail(error, "no service " + std::string(name));
            r->service.behaviour = behaviour;
            return true;
        },
        error);
}

bool SetServiceState(std::string_view name, uint32_t state, std::string* error) {
    if (state < SERVICE_STOPPED || state > SERVICE_PAUSED) return Fail(error, "bad service state");
    return store::Update(
        [&](std::vector<store::Record>& table) {
            store::Record* r = store::Find(table, name);
            if (!r) return Fail(error, "no service " + std::string(name));
            // No Settle runs here; the next Load brings the check point up to date.
            r->service.state = state;
            r->since = store::NowMs();
            return true;
        },
        error);
}

Counters ServiceCounters(std::string_view name) {
    auto table = store::Load();
    store::Record* r = store::Find(table, name);
    // An unknown name gives zero counters.
    return r ? r->counters : Counters{};
}

} // namespace vmk::services
