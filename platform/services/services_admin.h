// The machine's service table for tools and tests: the services, how each
// behaves when it is started or stopped (time taken, wait hint, check points,
// failures, hangs), and their state on the machine clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/winsvc.h"

namespace vmk::services {

// How a service answers a start or a stop. Times are milliseconds of the
// machine clock; a pending state lasts its time and then ends by itself.
struct Behaviour {
    uint32_t startMs = 500;        // START_PENDING -> RUNNING
    uint32_t stopMs = 300;         // STOP_PENDING -> STOPPED
    uint32_t waitHint = 2000;      // reported while pending
    uint32_t checkPointStepMs = 0; // the check point goes up by one each step; 0: it stays at 1
    bool startHangs = false;       // START_PENDING never ends
    bool stopHangs = false;        // STOP_PENDING never ends
    uint32_t startError = 0;       // StartService fails at once with this error
    uint32_t stopError = 0;        // ControlService(STOP) fails at once with this error
};

struct Service {
    std::string name;        // the key name ("Spooler")
    std::string displayName; // "Print Spooler"
    uint32_t type = SERVICE_WIN32_OWN_PROCESS;
    uint32_t startType = SERVICE_AUTO_START;
    std::vector<std::string> dependsOn; // services that must run first
    uint32_t state = SERVICE_RUNNING;   // as of the machine clock when read
    uint32_t checkPoint = 0;            // while pending
    Behaviour behaviour;
};

// The table of a machine that has none of its own: RpcSs and Spooler running
// (the spooler needs RpcSs), Fax (needs the spooler) stopped, started on demand.
std::vector<Service> DefaultServices();

// The services with their states now, in table order.
std::vector<Service> ListServices();
std::optional<Service> FindService(std::string_view name); // case-insensitive
bool IsServiceRunning(std::string_view name);

// Each returns false with a reason in *error: no machine, an unknown or
// duplicate name, the table not writable.
bool AddService(const Service& service, std::string* error = nullptr);
bool RemoveService(std::string_view name, std::string* error = nullptr);
bool SetBehaviour(std::string_view name, const Behaviour& behaviour, std::string* error = nullptr);
// Puts the service into a state now (a pending state starts its time now).
bool SetServiceState(std::string_view name, uint32_t state, std::string* error = nullptr);

// How many controls and starts each service was sent (since the table was made):
// for tests that a stop was not sent.
struct Counters {
    uint32_t starts = 0;
    uint32_t stops = 0;
};
Counters ServiceCounters(std::string_view name);

} // namespace vmk::services
