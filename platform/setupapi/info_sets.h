// What the SetupDi functions of this folder share: the device information
// sets with their elements, install parameters and driver lists, and the
// device-node numbers of the configuration manager.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "setupapi/devices.h"
#include "setupapi/inf.h"
#include "setupapi/setupapi.h"

namespace vmk::setupapi {

// The setup class of a node Windows drives itself: USB.
inline constexpr const char* kUsbSetupClass = "{36FC9E60-C465-11CF-8056-444553540000}";

struct SetElement {
    std::string device; // the listed device's name
    std::string number; // the function's number; empty for the composite node
    DeviceFunction node;
    DWORD devInst = 0;
};

struct DriverNode {
    InfModel model;
    std::string infPath; // ANSI, as the set's DriverPath named it
};

struct InfoSet {
    std::vector<SetElement> elements;
    std::string classFilter; // empty: every class
    SP_DEVINSTALL_PARAMS_A params{};
    std::optional<std::vector<DriverNode>> classDrivers;
};

// Held around every use of a set.
std::mutex& SetsMutex();
// Null for a handle that is no live set (the lock held).
InfoSet* FindSet(HDEVINFO h);
// The element a SP_DEVINFO_DATA of the set names, or null.
SetElement* ElementOf(InfoSet* set, PSP_DEVINFO_DATA data);

// The configuration manager's number of a node, the same for the process's
// life (1 is the root); and back.
DWORD DevInstOf(const std::string& device, const std::string& number);
std::optional<std::pair<std::string, std::string>> NodeOfDevInst(DWORD devInst);

// The setup class of a node: its driver's class, else USB.
std::string NodeClass(const DeviceFunction& node);

} // namespace vmk::setupapi
