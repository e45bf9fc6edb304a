// The machine's USB device list: its text form, its file, and the admin API.
#include "setupapi/devices.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "machine/machine.h"
#include "machine/state_file.h"
#include "vmk_build_settings.h"

namespace vmk::setupapi {

namespace fs = std::filesystem;

namespace {

constexpr const char* kListFile = "usb-devices.txt";
constexpr size_t kMaxNameLength = 64;

// Folds only ASCII A-Z and leaves every other byte as it is, so the result does not depend on the
// locale.
std::string Lower(std::string_view s) {
    std::string r(s);
    for (char& c : r) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return r;
}

// The size check first skips the two copies when the lengths differ; case folding never changes a
// length.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && Lower(a) == Lower(b);
}

// Names end up in socket file names: keep them to a plain portable set.
bool IsValidName(std::string_view name) {
    // A leading dot is refused, which keeps out ".", ".." and hidden names; 64 bytes is the
    // longest name.
    if (name.empty() || name.size() > kMaxNameLength || name[0] == '.') return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_' || c == '.';
        if (!ok) return false;
    }
    return true;
}

// Refuses space, control bytes and DEL, but lets bytes from 0x80 up through; an empty string is
// refused too.
bool IsPrintable(std::string_view s) {
    for (unsigned char c : s) {
        if (c < 0x21 || c == 0x7F) return false;
    }
    return !s.empty();
}

// Strips only space, tab and CR, so CRLF text parses like LF text: "  driver x\r" gives "driver
// x".
std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) b++;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) e--;
    return std::string(s.substr(b, e - b));
}

// Empty when there is no machine root; every caller treats an empty path as failure.
fs::path ListPath() {
    fs::path root = machine::Root();
    if (root.empty()) return {};
    return root / "devices" / kListFile;
}

// Distinguishes no machine or an unparsable file (nullopt) from a missing or unopenable file
// (empty list).
std::optional<std::vector<UsbDevice>> LoadList() {
    fs::path p = ListPath();
    if (p.empty()) return std::nullopt;
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::vector<UsbDevice>{}; // no list: no devices
    std::stringstream ss;
    ss << in.rdbuf();
    return ParseDeviceList(ss.str());
}

// Replaces the list file whole (machine/state_file.h), so that a reader
// never sees half of it and a failed write leaves it as it was.
bool SaveList(const std::vector<UsbDevice>& devices) {
    fs::path p = ListPath();
    if (p.empty()) return false;
    std::error_code ec;
    // A failure to make the folder is ignored here; the write that follows then fails and reports
    // it.
    fs::create_directories(p.parent_path(), ec);
    return machine::ReplaceFileContents(p, FormatDeviceList(devices)) == 0;
}

// The lock file that serialises read-modify-write of the list between
// processes (its folder made); empty without a machine.
fs::path ListLockFile() {
    fs::path p = ListPath();
    if (p.empty()) return {};
    std::error_code ec;
    fs::create_directories(p.parent_path(), ec);
    return p.parent_path() / ".usb-devices.lock";
}

// Holds the lock file from construction to destruction, so each admin call takes it before
// LoadList and keeps it through SaveList.
class ListLock {
public:
    ListLock() : lock_(ListLockFile()) {}

private:
    machine::StateFileLock lock_;
};

// Zero-padded to four digits, e.g. 0x32 gives "0032"; eight bytes hold the four digits and the
// terminator.
std::string Hex4(uint16_t v, bool upper) {
    char buf[8];
    snprintf(buf, sizeof(buf), upper ? "%04X" : "%04x", v);
    return buf;
}

} // namespace

// Truncates the build setting to 16 bits.
uint16_t BuildVendorId() {
    return static_cast<uint16_t>(VMK_USB_VENDOR_ID);
}

UsbDevice MakePrinterDevice(std::string_view name, uint16_t vendor, uint16_t product, uint16_t revision) {
    UsbDevice d;
    d.name = std::string(name);
    const std::string vid = Hex4(vendor, true), pid = Hex4(product, true), rev = Hex4(revision, true);
    // Captures by reference and reads d.name, so the name must be set before the first call.
    auto function = [&](const char* number, const char* role, const char* classGuid) {
        DeviceFunction f;
        f.number = number;
        f.role = role;
        f.hardwareIds = std::vector<std::string>{
            "USB\\VID_" + vid + "&PID_" + pid + "&REV_" + rev + "&MI_" + number,
            "USB\\VID_" + vid + "&PID_" + pid + "&MI_" + number,
        };
        f.interfaces.push_back({classGuid, "\\\\?\\usb#vid_" + Lower(vid) + "&pid_" + Lower(pid) + "&mi_" +
                                               number + "#" + Lower(d.name) + "#" + Lower(classGuid)});
        return f;
    };
    d.composite.hardwareIds = std::vector<std::string>{
        "USB\\VID_" + vid + "&PID_" + pid + "&REV_" + rev,
        "USB\\VID_" + vid + "&PID_" + pid,
    };
    d.functions.push_back(function("00", "scanner", kStillImageClass));
    d.functions.push_back(function("01", "printer", kUsbPrintClass));
    return d;
}

// The key order is what the parser needs: composite ids and the composite's problem and driver
// before any "function" line, and each function's problem and driver after its ids and interfaces.
// Problem 0 and an empty driver are left out, which parse back as the defaults.
std::string FormatDeviceList(const std::vector<UsbDevice>& devices) {
    // The heading starts with '#', so the parser skips it.
    std::string out = "# USB devices of this machine, in enumeration order (platform/setupapi/README.md)\n";
    for (const UsbDevice& d : devices) {
        out += "device " + d.name + "\n";
        out += std::string("present ") + (d.present ? "1" : "0") + "\n";
        const auto node = [&out](const DeviceFunction& f) {
            if (f.problem != 0) out += "problem " + std::to_string(f.problem) + "\n";
            if (!f.driver.empty()) out += "driver " + f.driver + "\n";
        };
        if (d.composite.hardwareIds)
            for (const std::string& id : *d.composite.hardwareIds) out += "composite-id " + id + "\n";
        node(d.composite);
        for (const DeviceFunction& f : d.functions) {
            out += "function " + f.number + " " + f.role + "\n";
            // An unreadable id list is written as a marker line that resets the list when it is
            // read back.
            if (!f.hardwareIds) {
                out += "hardware-id-unreadable\n";
            } else {
                for (const std::string& id : *f.hardwareIds) out += "hardware-id " + id + "\n";
            }
            for (const DeviceInterface& i : f.interfaces)
                out += "interface " + i.classGuid + " " + i.path + "\n";
            node(f);
        }
        out += "end\n";
    }
    return out;
}

// Line-based: each line is trimmed, blank and '#' lines are skipped, and the key runs up to the
// first space. The first error stops the parse, and the message carries the 1-based line number.
std::optional<std::vector<UsbDevice>> ParseDeviceList(std::string_view text, std::string* error) {
    std::vector<UsbDevice> devices;
    std::optional<UsbDevice> current;
    int lineNo = 0;
    auto fail = [&](const std::string& what) -> std::optional<std::vector<UsbDevice>> {
        if (error) *error = "line " + std::to_string(lineNo) + ": " + what;
        return std::nullopt;
    };
    size_t pos = 0;
    // Once the last newline is passed, pos is set one beyond the end, so a final line without a
    // newline is still read. Text ending in '\n' gives one more empty line, which is skipped;
    // empty text gives an empty list.
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line =
            Trim(text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos));
        pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
        lineNo++;
        if (line.empty() || line[0] == '#') continue;
        size_t sp = line.find(' ');
        std::string key = line.substr(0, sp);
        // Extra spaces around the value go, so "device   p1" names "p1".
        std::string rest = sp == std::string::npos ? "" : Trim(line.substr(sp + 1));
        if (key == "device") {
            // Devices do not nest: a second "device" before "end" is an error.
            if (current) return fail("device without end");
            if (!IsValidName(rest)) return fail("bad device name");
            current = UsbDevice{};
            current->name = rest;
            continue;
        }
        // Every key but "device" needs an open device.
        if (!current) return fail("'" + key + "' outside a device");
        if (key == "present") {
            if (rest != "0" && rest != "1") return fail("present must be 0 or 1");
            current->present = rest == "1";
        } else if (key == "function") {
            size_t sp2 = rest.find(' ');
            DeviceFunction f;
            f.number = rest.substr(0, sp2);
            f.role = sp2 == std::string::npos ? "" : Trim(rest.substr(sp2 + 1));
            // The number must be non-empty and printable; the role is not checked and may be
            // empty.
            if (!IsPrintable(f.number)) return fail("bad function number");
            // A function starts with a readable, empty id list; only the unreadable marker makes
            // it nullopt.
            f.hardwareIds = std::vector<std::string>{};
            current->functions.push_back(std::move(f));
        } else if (key == "composite-id") {
            // Composite ids are refused once a function has begun, because "problem" and "driver"
            // keys then belong to that function.
            if (!current->functions.empty()) return fail("'composite-id' after a function");
            if (!IsPrintable(rest)) return fail("bad hardware id");
            current->composite.hardwareIds->push_back(rest);
        } else if (key == "problem" || key == "driver") {
            // Before the first function: the composite node's.
            DeviceFunction& f = current->functions.empty() ? current->composite : current->functions.back();
            if (key == "driver") {
                if (!IsPrintable(rest)) return fail("bad driver key");
                f.driver = rest;
            } else {
                char* end = nullptr;
                const unsigned long v = strtoul(rest.c_str(), &end, 10);
                // Only decimal 1 to 65535: "28" gives 28, while "28x" fails the end check and "-1"
                // wraps above 0xFFFF. Zero is refused because a working node is written without
                // this key.
                if (rest.empty() || *end != '\0' || v == 0 || v > 0xFFFF) return fail("bad problem code");
                f.problem = static_cast<uint32_t>(v);
            }
        } else if (key == "hardware-id" || key == "hardware-id-unreadable" || key == "interface") {
            if (current->functions.empty()) return fail("'" + key + "' before a function");
            DeviceFunction& f = current->functions.back();
            if (key == "hardware-id-unreadable") {
                f.hardwareIds.reset();
            } else if (key == "hardware-id") {
                if (!IsPrintable(rest)) return fail("bad hardware id");
                // An id after the unreadable marker makes the list readable again.
                if (!f.hardwareIds) f.hardwareIds = std::vector<std::string>{};
                f.hardwareIds->push_back(rest);
            } else {
                size_t sp2 = rest.find(' ');
                if (sp2 == std::string::npos) return fail("interface needs a class and a path");
                // The path is everything after the first space; since IsPrintable refuses spaces,
                // a path holding one fails.
                DeviceInterface i{rest.substr(0, sp2), Trim(rest.substr(sp2 + 1))};
                if (!IsPrintable(i.classGuid) || !IsPrintable(i.path)) return fail("bad interface");
                f.interfaces.push_back(std::move(i));
            }
        } else if (key == "end") {
            // Devices keep file order, which is the enumeration order; duplicate names are not
            // detected here.
            devices.push_back(std::move(*current));
            current.reset();
        } else {
            return fail("unknown key '" + key + "'");
        }
    }
    if (current) return fail("last device without end");
    return devices;
}

// No machine and a bad file both come back as an empty list, the same as having no devices.
std::vector<UsbDevice> ListDevices() {
    auto list = LoadList();
    return list ? *list : std::vector<UsbDevice>{};
}

// Names match without regard to case, so "P1" is refused when "p1" is listed. A list file that
// does not parse makes this fail and leaves it untouched.
bool AddDevice(const UsbDevice& device) {
    if (!IsValidName(device.name)) return false;
    ListLock lock;
    auto list = LoadList();
    if (!list) return false;
    for (const UsbDevice& d : *list) {
        if (EqualNoCase(d.name, device.name)) return false;
    }
    // The stored form must read back as it was given.
    auto check = ParseDeviceList(FormatDeviceList({device}));
    // A device whose form does not read back, such as an id with a space, is refused before
    // anything is written.
    if (!check || check->size() != 1) return false;
    list->push_back(device);
    return SaveList(*list);
}

// Removes the first entry whose name matches without regard to case and writes only then; false
// when none matches or there is no machine.
bool RemoveDevice(std::string_view name) {
    ListLock lock;
    auto list = LoadList();
    if (!list) return false;
    for (auto it = list->begin(); it != list->end(); ++it) {
        if (EqualNoCase(it->name, name)) {
            list->erase(it);
            return SaveList(*list);
        }
    }
    return false;
}

// The device stays listed and keeps its nodes and drivers; only the flag changes.
bool SetDevicePresent(std::string_view name, bool present) {
    ListLock lock;
    auto list = LoadList();
    if (!list) return false;
    for (UsbDevice& d : *list) {
        if (EqualNoCase(d.name, name)) {
            d.present = present;
            return SaveList(*list);
        }
    }
    return false;
}

// The given device replaces the whole entry, the spelling of its name included.
bool UpdateDevice(const UsbDevice& device) {
    ListLock lock;
    auto list = LoadList();
    if (!list) return false;
    for (UsbDevice& d : *list) {
        if (EqualNoCase(d.name, device.name)) {
            d = device;
            return SaveList(*list);
        }
    }
    return false;
}

// Empty without a machine; "p1" gives <root>/devices/usb/p1.sock.
fs::path SocketPath(std::string_view name) {
    fs::path root = machine::Root();
    if (root.empty()) return {};
    return root / "devices" / "usb" / (std::string(name) + ".sock");
}

std::optional<DevicePathTarget> ResolveDevicePath(std::string_view path) {
    std::string pipe;
    // "\\.\" and "\\?\" name the same device namespace.
    std::string normalized(path);
    // Only the third character changes: "\\.\" becomes "\\?\".
    if (normalized.rfind("\\\\.\\", 0) == 0) normalized[2] = '?';
    std::string_view base = normalized;
    for (const char* suffix : {"\\PIPE00", "\\PIPE01"}) {
        std::string_view s(suffix);
        // The path must be longer than the suffix, so a bare "\PIPE00" keeps it and is looked up
        // whole.
        if (base.size() > s.size() && EqualNoCase(base.substr(base.size() - s.size()), s)) {
            pipe = std::string(s.substr(1));
            base = base.substr(0, base.size() - s.size());
            break;
        }
    }
    for (const UsbDevice& d : ListDevices()) {
        // Pulled devices stay listed but their paths do not resolve.
        if (!d.present) continue;
        for (const DeviceFunction& f : d.functions) {
            for (const DeviceInterface& i : f.interfaces) {
                if (EqualNoCase(i.path, base)) return DevicePathTarget{d, pipe, i.classGuid};
            }
        }
    }
    return std::nullopt;
}

} // namespace vmk::setupapi
