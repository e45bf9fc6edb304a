// What the spooler's administration shares: its environments, the refusal
// while the spooler service is stopped, the administrator check, and its
// registry state (drivers, monitors, ports) below HKEY_LOCAL_MACHINE.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "spool/spool_admin.h"

namespace vmk::spool::sys {

// A spooler environment: its name ("Windows NT x86") and its driver folder
// ("C:\Windows\System32\spool\drivers\W32X86").
struct Environment {
    std::string name;
    std::string folder;
};
// The environment a caller names (case ignored), or the caller's own for
// none (x86 for a 32-bit program or on 32-bit Windows); nullopt when the
// machine's spooler does not know it (Itanium only on an Itanium machine).
std::optional<Environment> ResolveEnvironment(const std::string* name);
// The machine's own environment (what its printers use).
Environment NativeEnvironment();

// 0 while the spooler service runs, else RPC_S_SERVER_UNAVAILABLE.
uint32_t Unavailable();
// 0 when the server name is none or "" and the process's user is an
// administrator; ERROR_INVALID_NAME or ERROR_ACCESS_DENIED otherwise.
uint32_t AdminRefusal(const std::u16string* server);

// Registry state, paths below HKEY_LOCAL_MACHINE.
inline constexpr std::string_view kPrintKey = "SYSTEM\\CurrentControlSet\\Control\\Print";
inline constexpr std::string_view kPortsKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports";
std::string DriverKey(const std::string& environment, uint32_t version, const std::string& name);
std::string MonitorKey(const std::string& name);

// The drivers of one environment (all when empty), of a name (all when empty).
std::vector<Driver> FindDrivers(std::string_view environment, std::string_view name);
std::optional<Monitor> FindMonitor(std::string_view name);
bool PortExists(std::string_view name);

// Registry writes of the spooler (UTF-8 names); 0 or the registry's error.
uint32_t WriteDriver(const Driver& d);
uint32_t WriteMonitor(const Monitor& m);
uint32_t AddLocalPort(const std::string& name);
uint32_t RemoveLocalPort(const std::string& name);
// Deletes the key and its tree, then the keys above it that are left empty
// (up to the spooler's own roots), so a removal leaves the registry as it was.
uint32_t DeleteKeyTree(const std::string& path);

// The port monitor a ",XcvMonitor <name>" printer name opens (the local
// port monitor only); nullopt for any other name.
std::optional<std::string> XcvMonitorOf(const std::u16string& printerName);
inline constexpr std::string_view kLocalPortMonitor = "Local Port";

// The printers using a driver (case ignored).
bool DriverInUse(std::string_view name);

} // namespace vmk::spool::sys
