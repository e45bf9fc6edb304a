// Plug and Play on the machine's device list: a device plugged in or pulled,
// the driver update from an INF (the class installers of the printer and of
// every other class), device removal, and a device node's status.
#include <dlfcn.h>

#include <cstring>
#include <filesystem>

#include "machine/machine.h"
#include "setupapi/cfgmgr32.h"
#include "setupapi/info_sets.h"
#include "setupapi/pnp_install.h"
#include "win32/convert.h"
#include "win32/registry.h"
#include "win32/windows.h"
#include "win32/winver.h"

namespace vmk::setupapi {
namespace {

// Paths under HKEY_LOCAL_MACHINE with a trailing backslash, so names are appended directly.
constexpr const char* kEnumKey = "SYSTEM\\CurrentControlSet\\Enum\\";
constexpr const char* kClassKey = "SYSTEM\\CurrentControlSet\\Control\\Class\\";
constexpr const char* kDeviceClassesKey = "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\";
// The hardware id of the print queue's node, which is written and removed along with the printer.
constexpr const char* kPrintQueueId = "USBPRINT\\ZEKA_VMK731L";

// A node that Windows cannot drive without a package: the composite printer
// and the companion scanner; the printer interface runs on Windows's own
// USB printing driver.
bool NeedsPackage(const DeviceFunction& f) {
    // The composite node is the one with an empty number.
    return f.number.empty() || f.role != "printer";
}

// The node's device id: its most general hardware id.
std::string DeviceIdOf(const DeviceFunction& f) {
    // The last id is the most general. It is upper-cased so that key names come out the same
    // whatever the case of the device's ids; with no ids the result is empty.
    return f.hardwareIds && !f.hardwareIds->empty() ? UpperAscii(f.hardwareIds->back()) : "";
}

std::string InstanceKey(const UsbDevice& d, const DeviceFunction& f) {
    return kEnumKey + DeviceIdOf(f) + "\\" + d.name;
}

void SetString(HKEY key, const char* name, const std::string& value) {
    // The size counts the terminating NUL, as REG_SZ data expects; the result is not checked.
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
}

void SetMultiString(HKEY key, const char* name, const std::vector<std::string>& values) {
    // Each string keeps its NUL and one more NUL ends the list, so an empty list is a single NUL.
    std::string bytes;
    for (const std::string& v : values) bytes += v + '\0';
    bytes += '\0';
    RegSetValueExA(key, name, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(bytes.data()),
                   static_cast<DWORD>(bytes.size()));
}

HKEY CreateKey(const std::string& path) {
    HKEY key = nullptr;
    // Opens the key when it exists, else creates it. Callers must close what is returned, and get
    // null on failure.
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

bool KeyExists(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// A new driver key of the class: "{GUID}\NNNN", the first free number.
std::string NewDriverKey(const std::string& classGuid, const DriverNode& driver) {
    // The first unused number wins: with 0000 and 0001 taken, the result is "{GUID}\0002". The
    // GUID is upper-cased so that every INF of a class uses the same folder. The returned name is
    // relative to the Class key, which is the form the node's "Driver" value and RemoveNodeKeys
    // expect. It is empty when creation fails or all 10000 numbers are taken.
    for (int n = 0; n < 10000; n++) {
        char number[8];
        snprintf(number, sizeof number, "%04d", n);
        const std::string name = UpperAscii(classGuid) + "\\" + number;
        if (KeyExists(kClassKey + name)) continue;
        HKEY key = CreateKey(kClassKey + name);
        if (!key) return "";
        SetString(key, "DriverDesc", driver.model.description);
        SetString(key, "ProviderName", driver.model.provider);
        SetString(key, "InfPath", driver.infPath);
        SetString(key, "InfSection", driver.model.section);
        SetString(key, "MatchingDeviceId", driver.model.hardwareId);
        RegCloseKey(key);
        return name;
    }
    return "";
}

// The node's key under Enum; with a driver, its class key and "Driver" value.
void WriteNodeKeys(const UsbDevice& d, DeviceFunction* f, const std::string& classGuid,
                   const std::string& className, const std::string& description, const DriverNode* driver) {
    HKEY key = CreateKey(InstanceKey(d, *f));
    // Without its Enum key, nothing is written and f->driver keeps its value.
    if (!key) return;
    if (f->hardwareIds) SetMultiString(key, "HardwareID", *f->hardwareIds);
    SetString(key, "DeviceDesc", description);
    SetString(key, "Class", className);
    SetString(key, "ClassGUID", UpperAscii(classGuid));
    if (driver) {
        // Only the in-memory node gets the new key name; the caller stores it with UpdateDevice.
        // If the driver key cannot be made, f->driver stays empty and no "Driver" value is
        // written.
        f->driver = NewDriverKey(classGuid, *driver);
        if (!f->driver.empty()) SetString(key, "Driver", f->driver);
    }
    RegCloseKey(key);
}

// "\\?\usb#vid_2b17&...#{guid}" is kept as "##?#USB#VID_2B17&...#{guid}".
std::string InterfaceKeyName(const std::string& path) {
    std::string name = path;
    if (name.rfind("\\\\?\\", 0) == 0) name = "##?#" + name.substr(4);
    const size_t guid = name.rfind("#{");
    return UpperAscii(name.substr(0, guid)) + (guid == std::string::npos ? "" : name.substr(guid));
}

void WriteInterfaceKeys(const UsbDevice& d, const DeviceFunction& f) {
    for (const DeviceInterface& i : f.interfaces) {
        HKEY key = CreateKey(kDeviceClassesKey + i.classGuid + "\\" + InterfaceKeyName(i.path));
        if (!key) continue;
        // Links the interface back to the node's Enum path, device id plus device name.
        SetString(key, "DeviceInstance", DeviceIdOf(f) + "\\" + d.name);
        RegCloseKey(key);
    }
}

void RemoveNodeKeys(const UsbDevice& d, const DeviceFunction& f) {
    // The Enum subtree and any driver key are deleted; failures are ignored.
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, InstanceKey(d, f).c_str());
    if (!f.driver.empty()) SHDeleteKeyA(HKEY_LOCAL_MACHINE, (kClassKey + f.driver).c_str());
}

// The keys every Windows has for its USB devices and their classes.
void EnsureBaseKeys() {
    // Each key is created if missing and closed at once; existing keys and their values are left
    // alone.
    for (const std::string& k :
         {std::string(kEnumKey) + "USB", std::string(kEnumKey) + "USBPRINT",
          std::string(kClassKey) + kUsbSetupClass, std::string(kClassKey) + kPrinterSetupClass,
          std::string(kClassKey) + kStillImageClass, std::string(kDeviceClassesKey) + kUsbPrintClass,
          std::string(kDeviceClassesKey) + kStillImageClass})
        if (HKEY key = CreateKey(k)) RegCloseKey(key);
}

bool HasId(const DeviceFunction& node, const std::string& id) {
    if (!node.hardwareIds) return false;
    for (const std::string& h : *node.hardwareIds)
        if (EqualNoCaseAscii(h, id)) return true;
    return false;
}

// An empty number picks the composite; an unknown number gives null.
DeviceFunction* NodeOf(UsbDevice* d, const std::string& number) {
    if (number.empty()) return &d->composite;
    for (DeviceFunction& f : d->functions)
        if (f.number == number) return &f;
    return nullptr;
}

// The class installers: the printer's on the composite node, every other
// class's on the node the driver was chosen for.
DWORD InstallOnNode(HWND hwndParent, UsbDevice* d, DeviceFunction* f, const Inf& inf,
                    const DriverNode& driver) {
    // On the printer path, the package is installed first; if that fails, nothing is written to
    // the registry. Then the composite gets the printer class and the only driver key, each
    // "printer" function gets the USB class with no driver key, and the queue node gets the
    // printer class with no driver key either.
    if (EqualNoCaseAscii(inf.ClassGuid(), kPrinterSetupClass)) {
        PrinterInstall job{hwndParent, d->name, inf, driver};
        const DWORD error = InstallPrinterPackage(job);
        if (error != 0) return error;
        WriteNodeKeys(*d, f, kPrinterSetupClass, inf.ClassName(), driver.model.description, &driver);
        // Only the node passed in is marked working. The printer functions keep their problem
        // value, which PlugDevice left at 0 because they need no package.
        f->problem = 0;
        // The printer interface and the print queue's device below it.
        for (DeviceFunction& printer : d->functions) {
            if (printer.role != "printer") continue;
            WriteNodeKeys(*d, &printer, kUsbSetupClass, "USB", "USB Printing Support", nullptr);
            WriteInterfaceKeys(*d, printer);
        }
        // A temporary node whose single hardware id decides the queue's Enum path; it is not saved
        // to the device list.
        DeviceFunction queue{"", "", std::vector<std::string>{kPrintQueueId}, {}};
        WriteNodeKeys(*d, &queue, kPrinterSetupClass, inf.ClassName(), driver.model.description, nullptr);
        return 0;
    }
    // For any other class, the chosen node itself gets its class, its driver key and its interface
    // keys.
    WriteNodeKeys(*d, f, inf.ClassGuid(), inf.ClassName(), driver.model.description, &driver);
    WriteInterfaceKeys(*d, *f);
    f->problem = 0;
    return 0;
}

// Installs the model on every present node with the hardware id.
DWORD UpdateDriver(HWND hwndParent, const std::string& hardwareId, const std::string& infPath, bool force,
                   const std::optional<std::string>& onlyDevice) {
    DWORD error = 0;
    auto inf = Inf::Load(infPath, &error);
    if (!inf) return error;
    std::optional<DriverNode> driver;
    for (InfModel& m : inf->Models()) {
        bool fits = EqualNoCaseAscii(m.hardwareId, hardwareId);
        for (const std::string& c : m.compatibleIds) fits = fits || EqualNoCaseAscii(c, hardwareId);
        // The first model listing hardwareId as its hardware id or a compatible id is used; later
        // matches are ignored.
        if (fits && !driver) driver = DriverNode{std::move(m), infPath};
    }
    bool matched = false, installed = false;
    // d is a copy; changes to its nodes take effect only through UpdateDevice. Only present
    // devices count, and only the named one when onlyDevice is given.
    for (UsbDevice d : ListDevices()) {
        if (!d.present || (onlyDevice && !EqualNoCaseAscii(d.name, *onlyDevice))) continue;
        std::vector<std::string> numbers;
        // The composite comes first, then the functions in their stored order.
        if (HasId(d.composite, hardwareId)) numbers.push_back("");
        for (const DeviceFunction& f : d.functions)
            if (HasId(f, hardwareId)) numbers.push_back(f.number);
        if (numbers.empty()) continue;
        matched = true;
        // matched is set before the driver check, so the result can tell "no such device" from "no
        // fitting driver".
        if (!driver) continue;
        for (const std::string& n : numbers) {
            DeviceFunction* f = NodeOf(&d, n);
            // Without force a working node keeps its driver.
            if (!force && f->problem == 0 && !f->driver.empty()) continue;
            // The old keys are deleted first, so a reinstall takes a fresh driver key instead of
            // leaving the old one behind.
            if (!f->driver.empty()) RemoveNodeKeys(d, *f);
            f->driver.clear();
            EnsureBaseKeys();
            error = InstallOnNode(hwndParent, &d, f, *inf, *driver);
            // On failure, the device is still saved so that its deleted keys and cleared driver
            // are recorded; nodes and devices not yet handled are left as they were.
            if (error != 0) {
                UpdateDevice(d);
                return error;
            }
            installed = true;
        }
        UpdateDevice(d);
    }
    // Precedence: no present node with the id gives ERROR_NO_SUCH_DEVINST, nodes without a fitting
    // model give ERROR_NO_COMPAT_DRIVERS, and nodes that all kept their working drivers give
    // ERROR_NO_MORE_ITEMS.
    if (!matched) return ERROR_NO_SUCH_DEVINST;
    if (!driver) return ERROR_NO_COMPAT_DRIVERS;
    if (!installed) return ERROR_NO_MORE_ITEMS;
    return 0;
}

} // namespace

void CallVendorSetup(HWND hwndParent, const std::string& windowsPath, const std::string& entry) {
    const std::filesystem::path file = machine::MapWindowsPath(win32::AnsiToUtf8(windowsPath));
    std::error_code ec;
    // A path that cannot be mapped or is not a regular file is skipped silently.
    if (file.empty() || !std::filesystem::is_regular_file(file, ec)) return;
    // A vendor setup that cannot be loaded or has no entry leaves the install as it is.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    using VendorSetupFn = void (*)(HWND, HINSTANCE, LPSTR, int);
    auto fn = reinterpret_cast<VendorSetupFn>(::dlsym(handle, entry.c_str()));
    // The entry takes a writable LPSTR, hence a local empty buffer; the instance handle is passed
    // as null.
    char cmdLine[] = "";
    if (fn) fn(hwndParent, nullptr, cmdLine, 1); // SW_SHOWNORMAL
    // The library stays loaded: its application object lives until the process ends.
}

bool PlugDevice(const UsbDevice& device, std::string* error) {
    auto fail = [error](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    EnsureBaseKeys();
    bool listed = false;
    // Names match ignoring ASCII case, whether the listed device is present or not.
    for (const UsbDevice& d : ListDevices()) listed = listed || EqualNoCaseAscii(d.name, device.name);
    if (listed) {
        // Plugged again: the nodes keep the drivers they had.
        if (!SetDevicePresent(device.name, true)) return fail("cannot write the device list");
    } else {
        UsbDevice fresh = device;
        fresh.present = true;
        // Pointers to the composite and to every function of fresh. They stay valid because
        // fresh.functions is not resized in the loop.
        for (DeviceFunction* f : [&] {
                 std::vector<DeviceFunction*> all{&fresh.composite};
                 for (DeviceFunction& g : fresh.functions) all.push_back(&g);
                 return all;
             }()) {
            f->driver.clear();
            // The composite counts as a node only when it has hardware ids; every function counts.
            // Nodes that need a package start with CM_PROB_FAILED_INSTALL, all others with 0.
            const bool isNode = f != &fresh.composite || (f->hardwareIds && !f->hardwareIds->empty());
            f->problem = isNode && NeedsPackage(*f) ? CM_PROB_FAILED_INSTALL : 0;
        }
        if (!AddDevice(fresh)) return fail("cannot add \"" + device.name + "\" to the device list");
    }
    // The nodes still without a driver get one from the machine's INF folder.
    std::vector<std::pair<std::string, std::string>> todo; // hardware id, INF
    // The list is read again so that a device plugged again is judged by its stored state.
    for (const UsbDevice& d : ListDevices()) {
        if (!EqualNoCaseAscii(d.name, device.name)) continue;
        std::vector<const DeviceFunction*> nodes{&d.composite};
        for (const DeviceFunction& f : d.functions) nodes.push_back(&f);
        for (const DeviceFunction* f : nodes) {
            // Only nodes with a problem and an id list are tried. The first driver, in folder
            // order, whose hardware id the node carries is picked, and the folder is scanned again
            // for each node.
            if (f->problem == 0 || !f->hardwareIds) continue;
            for (const DriverNode& drv : DriversOfMachine())
                if (HasId(*f, drv.model.hardwareId)) {
                    todo.emplace_back(drv.model.hardwareId, drv.infPath);
                    break;
                }
        }
    }
    // The results are ignored: plugging succeeds even when no driver installs. Force is off, and
    // the update is limited to this device.
    for (const auto& [id, inf] : todo) UpdateDriver(nullptr, id, inf, false, device.name);
    return true;
}

bool UnplugDevice(std::string_view name) {
    // Only the presence flag changes; registry keys and drivers stay, so plugging the device in
    // again finds them.
    return SetDevicePresent(name, false);
}

} // namespace vmk::setupapi

using namespace vmk::setupapi;

extern "C" {

BOOL UpdateDriverForPlugAndPlayDevicesA(HWND hwndParent, LPCSTR HardwareId, LPCSTR FullInfPath,
                                        DWORD InstallFlags, PBOOL bRebootRequired) {
    // Cleared first, so the out value is defined on every return.
    if (bRebootRequired) *bRebootRequired = FALSE;
    if (HardwareId == nullptr || FullInfPath == nullptr || HardwareId[0] == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Any flag bit outside INSTALLFLAG_BITS is refused.
    if (InstallFlags & ~INSTALLFLAG_BITS) {
        SetLastError(ERROR_INVALID_FLAGS);
        return FALSE;
    }
    // Only a program of the system's own width may install drivers.
    if (vmk::win32::IsWow64()) {
        SetLastError(ERROR_IN_WOW64);
        return FALSE;
    }
    // Only INSTALLFLAG_FORCE is acted on. The last error is set on success too, and TRUE comes
    // back exactly when the error is 0.
    const DWORD error = UpdateDriver(hwndParent, HardwareId, FullInfPath,
                                     (InstallFlags & INSTALLFLAG_FORCE) != 0, std::nullopt);
    SetLastError(error);
    return error == 0;
}

BOOL SetupDiRemoveDevice(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData) {
    std::string device, number;
    {
        // Device and function names are copied under the lock, which is released before the device
        // list and registry work below.
        std::lock_guard<std::mutex> lock(SetsMutex());
        InfoSet* set = FindSet(DeviceInfoSet);
        if (!set) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        SetElement* e = ElementOf(set, DeviceInfoData);
        if (!e) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        device = e->device;
        number = e->number;
    }
    // The device is found by name whether present or not.
    for (UsbDevice d : ListDevices()) {
        if (!EqualNoCaseAscii(d.name, device)) continue;
        // The composite takes its functions and the print queue's device with it.
        std::vector<DeviceFunction*> nodes;
        if (number.empty()) {
            nodes.push_back(&d.composite);
            for (DeviceFunction& f : d.functions) nodes.push_back(&f);
        } else if (DeviceFunction* f = NodeOf(&d, number)) {
            nodes.push_back(f);
        }
        for (DeviceFunction* f : nodes) {
            RemoveNodeKeys(d, *f);
            // The queue node is tied to the printer, so it goes with a printer function or with
            // the composite.
            if (f->role == "printer" || f->number.empty()) {
                DeviceFunction queue{"", "", std::vector<std::string>{kPrintQueueId}, {}};
                RemoveNodeKeys(d, queue);
            }
            f->driver.clear();
            // Like a freshly plugged node, a node that needs a package goes back to
            // CM_PROB_FAILED_INSTALL.
            f->problem = NeedsPackage(*f) ? CM_PROB_FAILED_INSTALL : 0;
        }
        // By now the registry keys are already deleted; a failure to save the device list is
        // reported as ERROR_ACCESS_DENIED.
        if (!UpdateDevice(d)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    // No listed device has the element's name.
    SetLastError(ERROR_NO_SUCH_DEVINST);
    return FALSE;
}

CONFIGRET CM_Get_DevNode_Status(PULONG pulStatus, PULONG pulProblemNumber, DEVINST dnDevInst, ULONG ulFlags) {
    if (!pulStatus || !pulProblemNumber) return CR_INVALID_POINTER;
    *pulStatus = *pulProblemNumber = 0;
    if (ulFlags != 0) return CR_INVALID_FLAG;
    // Node 1 is the root, which is always reported as started.
    if (dnDevInst == 1) {
        *pulStatus = DN_DRIVER_LOADED | DN_STARTED;
        return CR_SUCCESS;
    }
    auto node = NodeOfDevInst(dnDevInst);
    if (!node) return CR_INVALID_DEVNODE;
    for (UsbDevice d : ListDevices()) {
        // Absent devices are skipped, so a node of an unplugged device gives CR_NO_SUCH_DEVNODE.
        if (!EqualNoCaseAscii(d.name, node->first) || !d.present) continue;
        const DeviceFunction* f = NodeOf(&d, node->second);
        if (!f) break;
        // A stored problem code is reported with DN_HAS_PROBLEM; otherwise the node counts as
        // loaded and started.
        if (f->problem != 0) {
            *pulStatus = DN_HAS_PROBLEM;
            *pulProblemNumber = f->problem;
        } else {
            *pulStatus = DN_DRIVER_LOADED | DN_STARTED;
        }
        return CR_SUCCESS;
    }
    return CR_NO_SUCH_DEVNODE;
}

} // extern "C"
