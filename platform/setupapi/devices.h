// The machine's USB device list (<machine>/devices/usb-devices.txt) and the
// admin API that tools and tests use to add, list and remove devices.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vmk::setupapi {

// Interface classes, in the text form the list stores.
inline constexpr const char* kUsbPrintClass = "{28D78FAD-5A12-11D1-AE5B-0000F803A8C2}";
inline constexpr const char* kStillImageClass = "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";

struct DeviceInterface {
    std::string classGuid; // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case
    std::string path;      // the device interface path, "\\?\usb#..."
};

// One function of a composite USB device: one device information element.
struct DeviceFunction {
    std::string number;                                  // "00", "01"
    std::string role;                                    // "scanner", "printer", ...
    std::optional<std::vector<std::string>> hardwareIds; // nullopt: the property cannot be read
    std::vector<DeviceInterface> interfaces;
    // The node's driver: the problem code while it has none it can run
    // (0: working), and its class key "{GUID}\NNNN" once a package installed
    // it (empty for a driver Windows brings itself).
    uint32_t problem = 0;
    std::string driver;
};

struct UsbDevice {
    std::string name; // instance name; also names the device's socket
    bool present = true;
    // The composite device itself (number and role empty; no hardware ids:
    // a device listed without its composite node).
    DeviceFunction composite{"", "", std::vector<std::string>{}, {}};
    std::vector<DeviceFunction> functions;
};

// The build's USB vendor id of the printer.
uint16_t BuildVendorId();

// The printer as Windows sees it: the composite device, interface 00 the
// companion scanner, 01 the printer with the USB printing class interface.
// Product 0032, revision 0001 unless given.
UsbDevice MakePrinterDevice(std::string_view name, uint16_t vendor, uint16_t product = 0x0032,
                            uint16_t revision = 0x0001);

// The list, in enumeration order. All functions act on the current machine.
std::vector<UsbDevice> ListDevices();
bool AddDevice(const UsbDevice& device); // false when the name is taken or the list cannot be written
bool RemoveDevice(std::string_view name);
bool SetDevicePresent(std::string_view name, bool present);
// Replaces the listed device of the same name (false when it is not listed).
bool UpdateDevice(const UsbDevice& device);

// Plug and Play: the device is plugged in. A device listed already is present
// again with the drivers it had; a new one is listed with its composite and
// scanner nodes lacking a driver (CM_PROB_FAILED_INSTALL), and each node
// without one gets it from a package in C:\Windows\inf when one has its id.
bool PlugDevice(const UsbDevice& device, std::string* error = nullptr);
// The device is pulled: still listed, not present, its drivers kept.
bool UnplugDevice(std::string_view name);

// <machine>/devices/usb/<name>.sock: where the device (the printer) listens.
std::filesystem::path SocketPath(std::string_view name);

// The device and pipe a Windows path names: the interface path itself, or
// the path followed by "\PIPE00" / "\PIPE01" (any case).
struct DevicePathTarget {
    UsbDevice device;
    std::string pipe; // "" for the device itself, "PIPE00" or "PIPE01"
    std::string interfaceClass;
};
std::optional<DevicePathTarget> ResolveDevicePath(std::string_view path);

// Lets CreateFile open device interface paths and their pipes; done when the
// platform loads, callable again at no cost.
void EnsureUsbPathOpener();

// Device information sets made and not yet destroyed, in this process: a
// caller that forgets SetupDiDestroyDeviceInfoList shows here.
size_t OpenDeviceInfoSets();

// The list's text form, exposed for tests.
std::string FormatDeviceList(const std::vector<UsbDevice>& devices);
std::optional<std::vector<UsbDevice>> ParseDeviceList(std::string_view text, std::string* error = nullptr);

} // namespace vmk::setupapi
