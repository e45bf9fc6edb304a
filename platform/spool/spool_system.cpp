// The spooler administration's shared ground: environments, the stopped
// service, the administrator check, and drivers, monitors and ports kept in
// the machine's registry where Windows keeps them.
#include "spool/spool_system.h"

#include <algorithm>

#include "security/access_check.h"
#include "services/services_admin.h"
#include "spool/spool_store.h"
#include "spool/spool_win32.h"
#include "win32/convert.h"
#include "win32/registry.h"
#include "win32/winver.h"

namespace vmk::spool::sys {

namespace {

// Driver folders of every environment lie below this root; Make appends the environment's folder
// name to it.
constexpr std::string_view kDriverRoot = "C:\\Windows\\System32\\spool\\drivers\\";

// One spooler environment as the registry names it, with the name of its folder below kDriverRoot.
struct KnownEnvironment {
    std::string_view name;
    std::string_view folder;
};
// Order matters: index 1 is the x86 entry that ResolveEnvironment hands a 32-bit process, and
// ByArch picks entries by index.
constexpr KnownEnvironment kEnvironments[] = {
    {"Windows x64", "x64"}, {"Windows NT x86", "W32X86"}, {"Windows IA64", "IA64"}};

// Turns a table entry into an Environment, e.g. {"Windows NT x86", "W32X86"} becomes a folder of
// "C:\Windows\System32\spool\drivers\W32X86".
Environment Make(const KnownEnvironment& e) {
    return {std::string(e.name), std::string(kDriverRoot) + std::string(e.folder)};
}

// X86 maps to the x86 entry and IA64 to the Itanium entry; every other architecture falls back to
// x64.
const KnownEnvironment& ByArch(win32::Arch arch) {
    if (arch == win32::Arch::X86) return kEnvironments[1];
    return arch == win32::Arch::IA64 ? kEnvironments[2] : kEnvironments[0];
}

// An open key below HKEY_LOCAL_MACHINE, closed with the object.
class Key {
public:
    // With create the key and any missing parents are made, otherwise only an existing key opens.
    // On failure key_ is reset to null, so every reader below sees no key and returns empty, while
    // status() keeps the error for the caller.
    Key(const std::string& path, REGSAM access, bool create) {
        const std::string ansi = win32::Utf8ToAnsi(path);
        if (create)
            status_ = RegCreateKeyExA(HKEY_LOCAL_MACHINE, ansi.c_str(), 0, nullptr, 0, access, nullptr, &key_,
                                      nullptr);
        else
            status_ = RegOpenKeyExA(HKEY_LOCAL_MACHINE, ansi.c_str(), 0, access, &key_);
        if (status_ != ERROR_SUCCESS) key_ = nullptr;
    }
    // The handle is closed exactly once because the object cannot be copied.
    ~Key() {
        if (key_) RegCloseKey(key_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY get() const { return key_; }
    LSTATUS status() const { return status_; }

    // Indexes upward until the enumeration stops succeeding, which ends the list at its last
    // subkey (or at once when the key is not open). Names longer than the 512-byte buffer also end
    // it.
    std::vector<std::string> SubKeys() const {
        std::vector<std::string> out;
        char name[512];
        for (DWORD i = 0; key_ && RegEnumKeyA(key_, i, name, sizeof name) == ERROR_SUCCESS; ++i)
            out.push_back(win32::AnsiToUtf8(name));
        return out;
    }
    // Value names (UTF-8) in the key's order.
    std::vector<std::string> ValueNames() const {
        std::vector<std::string> out;
        char name[512];
        for (DWORD i = 0; key_; ++i) {
            // The length is reset before each call because RegEnumValueA overwrites it with the
            // length of the name it returned.
            DWORD cch = sizeof name;
            if (RegEnumValueA(key_, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            out.push_back(win32::AnsiToUtf8(name));
        }
        return out;
    }
    // Two queries: the first learns the size, the second reads into a buffer of that size. The
    // data is then trimmed to the size the second call reports, and a missing key or value yields
    // an empty string with *type untouched.
    std::string Raw(const char* value, DWORD* type = nullptr) const {
        DWORD size = 0, t = REG_NONE;
        if (!key_ || RegQueryValueExA(key_, value, nullptr, &t, nullptr, &size) != ERROR_SUCCESS) return {};
        std::string data(size, '\0');
        if (RegQueryValueExA(key_, value, nullptr, &t, reinterpret_cast<LPBYTE>(data.data()), &size) !=
            ERROR_SUCCESS)
            return {};
        data.resize(size);
        if (type) *type = t;
        return data;
    }
    // REG_SZ data normally carries its terminating NUL, so trailing NULs are dropped before the
    // text is converted.
    std::string Text(const char* value) const {
        std::string s = Raw(value);
        while (!s.empty() && s.back() == '\0') s.pop_back();
        return win32::AnsiToUtf8(s);
    }
    // Splits REG_MULTI_SZ data at NULs and stops at the first empty item, so "A\0B\0\0" gives
    // {"A", "B"}. Data without a final NUL still yields its last item, because end is clamped to
    // the size.
    std::vector<std::string> Multi(const char* value) const {
        const std::string s = Raw(value);
        std::vector<std::string> out;
        size_t at = 0;
        while (at < s.size()) {
            const size_t end = std::min(s.find('\0', at), s.size());
            if (end == at) break;
            out.push_back(win32::AnsiToUtf8(s.substr(at, end - at)));
            at = end + 1;
        }
        return out;
    }
    // The stored size is one more than the ANSI length so that the NUL from c_str() is written as
    // the terminator.
    LSTATUS SetText(const char* value, const std::string& utf8) const {
        const std::string a = win32::Utf8ToAnsi(utf8);
        return RegSetValueExA(key_, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(a.c_str()),
                              static_cast<DWORD>(a.size() + 1));
    }
    // Each item is followed by a NUL and the list by one more. An empty list is stored as a single
    // NUL, which Multi reads back as no items.
    LSTATUS SetMulti(const char* value, const std::vector<std::string>& items) const {
        std::string a;
        for (const auto& i : items) a += win32::Utf8ToAnsi(i) + '\0';
        a += '\0';
        return RegSetValueExA(key_, value, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(a.data()),
                              static_cast<DWORD>(a.size()));
    }
    LSTATUS SetDword(const char* value, DWORD v) const {
        return RegSetValueExA(key_, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    }

private:
    HKEY key_ = nullptr;
    LSTATUS status_ = ERROR_FILE_NOT_FOUND;
};

// Below it each environment holds Drivers\Version-N\<driver name>, the layout FindDrivers walks
// and DriverKey builds.
std::string EnvironmentsKey() {
    return std::string(kPrintKey) + "\\Environments";
}

// The driver's values are read by the same value names WriteDriver writes. Values that are absent
// come back as empty strings or an empty list.
Driver ReadDriver(const Key& k, const std::string& environment, uint32_t version, const std::string& name) {
    Driver d;
    d.name = name;
    d.environment = environment;
    d.version = version;
    d.driverPath = k.Text("Driver");
    d.dataFile = k.Text("Data File");
    d.configFile = k.Text("Configuration File");
    d.helpFile = k.Text("Help File");
    d.dependentFiles = k.Multi("Dependent Files");
    d.monitor = k.Text("Monitor");
    d.datatype = k.Text("Datatype");
    return d;
}

// The version of a "Version-N" key name; nullopt for any other name.
std::optional<uint32_t> VersionOf(std::string_view key) {
    // The prefix is compared without regard to case, and the name needs at least one character
    // after it. "Version-3" gives 3, "version-3" also gives 3, and "Version-" or "Version-3a" give
    // nullopt. A digit arriving after the value passes 1000 is refused, which keeps the arithmetic
    // far from overflow: "Version-1001" gives 1001, but "Version-10010" gives nullopt.
    constexpr std::string_view prefix = "Version-";
    if (key.size() <= prefix.size() || !store::NameEquals(key.substr(0, prefix.size()), prefix))
        return std::nullopt;
    uint32_t v = 0;
    for (char c : key.substr(prefix.size())) {
        if (c < '0' || c > '9' || v > 1000) return std::nullopt;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    return v;
}

// A key that cannot be opened counts as not empty, so pruning stops there.
bool KeyEmpty(const std::string& path) {
    Key k(path, KEY_READ, false);
    return k.get() && k.SubKeys().empty() && k.ValueNames().empty();
}

// Removes the keys above a deleted one that are left empty, up to and with
// the print key: a machine whose spooler holds nothing has none of them.
void PruneEmptyAbove(std::string path) {
    // Each pass cuts the last path component. For …\Print\Environments\Windows
    // x64\Drivers\Version-3\X it tries Version-3, then Drivers, then Windows x64, then
    // Environments, then Print itself. It stops at the first key that still holds anything or
    // whose deletion fails, and it stops after the print key, because the path is then no longer
    // longer than it.
    for (size_t cut; path.size() > kPrintKey.size() && (cut = path.rfind('\\')) != std::string::npos;) {
        path.resize(cut);
        if (path.size() < kPrintKey.size() || !KeyEmpty(path)) return;
        if (RegDeleteKeyA(HKEY_LOCAL_MACHINE, win32::Utf8ToAnsi(path).c_str()) != ERROR_SUCCESS) return;
    }
}

// Each subkey of Monitors is one monitor; its DLL is that subkey's "Driver" value.
std::vector<Monitor> Monitors() {
    std::vector<Monitor> out;
    const std::string root = std::string(kPrintKey) + "\\Monitors";
    Key list(root, KEY_READ, false);
    for (const auto& n : list.SubKeys()) {
        Key k(root + "\\" + n, KEY_READ, false);
        out.push_back({n, k.Text("Driver")});
    }
    return out;
}

// Ports are the value names of the ports key; their data plays no part in the list.
std::vector<std::string> Ports() {
    Key k(std::string(kPortsKey), KEY_READ, false);
    return k.ValueNames();
}

} // namespace

std::optional<Environment> ResolveEnvironment(const std::string* name) {
    const auto arch = win32::MachineWindows().arch;
    // With no name given, a 32-bit process always gets x86 whatever the machine; otherwise the
    // machine's architecture decides.
    if (!name) return Make(win32::IsProcess32Bit() ? kEnvironments[1] : ByArch(arch));
    // Itanium drivers are known only to an Itanium machine's spooler.
    if (store::NameEquals(*name, "Windows IA64") && arch != win32::Arch::IA64) return std::nullopt;
    // The name is matched without regard to case, but the returned name is the table's spelling,
    // so callers store one canonical form.
    for (const auto& e : kEnvironments)
        if (store::NameEquals(*name, e.name)) return Make(e);
    return std::nullopt;
}

Environment NativeEnvironment() {
    return Make(ByArch(win32::MachineWindows().arch));
}

uint32_t Unavailable() {
    // Every administration entry point returns this first, so that a stopped service refuses each
    // call the same way.
    return services::IsServiceRunning("Spooler") ? 0 : RPC_S_SERVER_UNAVAILABLE;
}

uint32_t AdminRefusal(const std::u16string* server) {
    // Any non-empty server name is refused before the user is looked up; only the local machine
    // can be administered.
    if (server && !server->empty()) return ERROR_INVALID_NAME;
    char user[256] = "";
    DWORD cch = sizeof user;
    // A failed user lookup is treated the same as a user who is not an administrator.
    if (!GetUserNameA(user, &cch) || !security::IsAdministrator(win32::AnsiToUtf8(user)))
        return ERROR_ACCESS_DENIED;
    return 0;
}

// E.g. ("Windows x64", 3, "X") gives SYSTEM\CurrentControlSet\Control\Print\Environments\Windows
// x64\Drivers\Version-3\X.
std::string DriverKey(const std::string& environment, uint32_t version, const std::string& name) {
    return EnvironmentsKey() + "\\" + environment + "\\Drivers\\Version-" + std::to_string(version) + "\\" +
           name;
}

std::string MonitorKey(const std::string& name) {
    return std::string(kPrintKey) + "\\Monitors\\" + name;
}

// Empty filters match everything. Matching ignores case, but each Driver carries the registry's
// own spelling of its environment and name. Subkeys that are not "Version-N" are skipped, as are
// driver keys that cannot be opened.
std::vector<Driver> FindDrivers(std::string_view environment, std::string_view name) {
    std::vector<Driver> out;
    Key envs(EnvironmentsKey(), KEY_READ, false);
    for (const auto& env : envs.SubKeys()) {
        if (!environment.empty() && !store::NameEquals(env, environment)) continue;
        const std::string drivers = EnvironmentsKey() + "\\" + env + "\\Drivers";
        Key versions(drivers, KEY_READ, false);
        for (const auto& ver : versions.SubKeys()) {
            const auto v = VersionOf(ver);
            if (!v) continue;
            Key list(drivers + "\\" + ver, KEY_READ, false);
            for (const auto& n : list.SubKeys()) {
                if (!name.empty() && !store::NameEquals(n, name)) continue;
                Key k(drivers + "\\" + ver + "\\" + n, KEY_READ, false);
                if (k.get()) out.push_back(ReadDriver(k, env, *v, n));
            }
        }
    }
    return out;
}

std::optional<Monitor> FindMonitor(std::string_view name) {
    for (const auto& m : Monitors())
        if (store::NameEquals(m.name, name)) return m;
    return std::nullopt;
}

bool PortExists(std::string_view name) {
    for (const auto& p : Ports())
        if (store::NameEquals(p, name)) return true;
    return false;
}

uint32_t WriteDriver(const Driver& d) {
    // Deleting first means values from an earlier record of the same name are not left behind. The
    // result is ignored because the key may not exist yet.
    const std::string path = DriverKey(d.environment, d.version, d.name);
    // A replaced driver keeps nothing of its old record.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, win32::Utf8ToAnsi(path).c_str());
    Key k(path, KEY_ALL_ACCESS, true);
    if (!k.get()) return static_cast<uint32_t>(k.status());
    LSTATUS st = ERROR_SUCCESS;
    const std::pair<const char*, const std::string*> texts[] = {
        {"Driver", &d.driverPath},  {"Data File", &d.dataFile}, {"Configuration File", &d.configFile},
        {"Help File", &d.helpFile}, {"Monitor", &d.monitor},    {"Datatype", &d.datatype},
    };
    // Writing stops at the first failing value; its status is returned, and later values are not
    // written.
    for (const auto& [value, text] : texts)
        if (st == ERROR_SUCCESS) st = k.SetText(value, *text);
    if (st == ERROR_SUCCESS) st = k.SetMulti("Dependent Files", d.dependentFiles);
    // The version is stored as a value as well as in the key's name.
    if (st == ERROR_SUCCESS) st = k.SetDword("Version", d.version);
    return static_cast<uint32_t>(st);
}

uint32_t WriteMonitor(const Monitor& m) {
    Key k(MonitorKey(m.name), KEY_ALL_ACCESS, true);
    if (!k.get()) return static_cast<uint32_t>(k.status());
    return static_cast<uint32_t>(k.SetText("Driver", m.dll));
}

// A port is a value name with empty text. The ports key is created when it is missing, because
// RemoveLocalPort deletes it along with its last port.
uint32_t AddLocalPort(const std::string& name) {
    Key k(std::string(kPortsKey), KEY_ALL_ACCESS, true);
    if (!k.get()) return static_cast<uint32_t>(k.status());
    return static_cast<uint32_t>(k.SetText(win32::Utf8ToAnsi(name).c_str(), ""));
}

uint32_t RemoveLocalPort(const std::string& name) {
    uint32_t st;
    {
        Key k(std::string(kPortsKey), KEY_ALL_ACCESS, false);
        if (!k.get()) return static_cast<uint32_t>(k.status());
        st = static_cast<uint32_t>(RegDeleteValueA(k.get(), win32::Utf8ToAnsi(name).c_str()));
    }
    // The ports key goes once its last port has gone, so the registry ends as it was before the
    // first port was added.
    if (st == ERROR_SUCCESS && KeyEmpty(std::string(kPortsKey)))
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, std::string(kPortsKey).c_str());
    return st;
}

// The subtree is removed first; pruning the emptied parents runs only when that removal succeeded.
uint32_t DeleteKeyTree(const std::string& path) {
    const LSTATUS st = SHDeleteKeyA(HKEY_LOCAL_MACHINE, win32::Utf8ToAnsi(path).c_str());
    if (st == ERROR_SUCCESS) PruneEmptyAbove(path);
    return static_cast<uint32_t>(st);
}

// Reads the stored printers fresh on each call. A driver counts as in use when any printer names
// it, whatever the environment or version.
bool DriverInUse(std::string_view name) {
    for (const auto& p : store::Load().printers)
        if (store::NameEquals(p.driver, name)) return true;
    return false;
}

} // namespace vmk::spool::sys

namespace vmk::spool {

std::vector<Driver> ListDrivers() {
    auto out = sys::FindDrivers("", "");
    // std::tie compares environment, then version, then name, each by plain byte order, so case
    // matters in the ordering.
    std::sort(out.begin(), out.end(), [](const Driver& a, const Driver& b) {
        return std::tie(a.environment, a.version, a.name) < std::tie(b.environment, b.version, b.name);
    });
    return out;
}

std::vector<Monitor> ListMonitors() {
    auto out = sys::Monitors();
    // Sorted by name in byte order, independent of the registry's own enumeration order.
    std::sort(out.begin(), out.end(), [](const Monitor& a, const Monitor& b) { return a.name < b.name; });
    return out;
}

std::vector<std::string> ListPorts() {
    auto out = sys::Ports();
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace vmk::spool
