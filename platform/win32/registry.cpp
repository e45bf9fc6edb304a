// The machine's registry: each key a folder under <machine>/registry/<hive>,
// sub-keys matched case-insensitively, the key's values in "values.reg" (one
// line per value: type, hex name, hex data), replaced atomically on a write;
// a key's access list (platform/security) is checked when it is opened, and
// each call checks the rights its handle was opened with.
#include "win32/registry.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "machine/machine.h"
#include "machine/state_file.h"
#include "security/access_check.h"
#include "win32/convert.h"
#include "win32/files.h"
#include "win32/lasterror.h"
#include "win32/paths.h"

namespace {

namespace fs = std::filesystem;

// The object behind every handle that is not a hive: the key's folder and the rights it was opened
// with, which are the result of Wanted on the caller's samDesired. The HKEY is this object's
// address, and BaseDir accepts it only while it is in Keys().
struct OpenKey {
    fs::path dir;
    DWORD access = 0;
};

// Every right a hive's predefined handle carries.
constexpr DWORD kHiveAccess = KEY_ALL_ACCESS;

// Guards Keys(). NewKey inserts into it, BaseDir looks up in it, and RegCloseKey erases and
// deletes. Because the set is a function-local static, it exists on first use.
std::mutex g_keysMutex;
std::set<OpenKey*>& Keys() {
    static std::set<OpenKey*> keys;
    return keys;
}

// Maps the four predefined handle values to their hive folder names. Any other value gives null,
// and callers then treat the handle as an OpenKey pointer.
const char* HiveName(HKEY h) {
    switch (reinterpret_cast<ULONG_PTR>(h)) {
    case 0x80000000u:
        return "HKEY_CLASSES_ROOT";
    case 0x80000001u:
        return "HKEY_CURRENT_USER";
    case 0x80000002u:
        return "HKEY_LOCAL_MACHINE";
    case 0x80000003u:
        return "HKEY_USERS";
    default:
        return nullptr;
    }
}

// Case folding works byte by byte through std::tolower, so only single-byte letters fold.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// A key name as a folder name: '/' and '%' escaped, "." and ".." kept apart.
std::string FolderName(const std::string& name) {
    // Example: "a/b" becomes "a%2Fb" and "50%" becomes "50%25". Escaping '%' as well is what lets
    // KeyName undo the mapping without mixing up a literal "%2F" in a key name.
    std::string out;
    for (char c : name) {
        if (c == '/')
            out += "%2F";
        else if (c == '%')
            out += "%25";
        else
            out += c;
    }
    // "." becomes "%2E" and ".." becomes "%2E.", so neither can name the current or parent folder.
    // Other names that contain dots are left unchanged.
    if (out == "." || out == "..") out = "%2E" + out.substr(1);
    return out;
}

// A folder name back to its key name.
std::string KeyName(const std::string& folder) {
    std::string out;
    for (size_t i = 0; i < folder.size(); ++i) {
        // A '%' followed by two characters is decoded only for the three codes that FolderName
        // writes. Any other '%' sequence is copied as it stands. For example, "%2E." turns back
        // into "..".
        if (folder[i] == '%' && i + 2 < folder.size()) {
            const std::string code = folder.substr(i + 1, 2);
            if (code == "2F" || code == "25" || code == "2E") {
                out += code == "2F" ? '/' : code == "25" ? '%' : '.';
                i += 2;
                continue;
            }
        }
        out += folder[i];
    }
    return out;
}

// The sub-keys of a key folder, in name order without regard to case.
std::vector<fs::path> SubKeys(const fs::path& dir) {
    // A folder that cannot be listed, such as one that is missing, gives an empty vector because
    // the error_code overload is used. The sorted order is the index space that RegEnumKeyExA and
    // DeleteTree walk.
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.is_directory()) out.push_back(e.path());
    std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
        return Lower(KeyName(a.filename().string())) < Lower(KeyName(b.filename().string()));
    });
    return out;
}

// The folder of hKey's base: a hive's root, or an open key's folder.
std::optional<fs::path> BaseDir(HKEY hKey, DWORD* access = nullptr) {
    // A hive resolves to <root>/registry/<hive> with every right. With no machine root, the result
    // is nullopt, which callers report as ERROR_INVALID_HANDLE.
    if (const char* hive = HiveName(hKey)) {
        fs::path root = vmk::machine::Root();
        if (root.empty()) return std::nullopt;
        if (access) *access = kHiveAccess;
        return root / "registry" / hive;
    }
    std::lock_guard<std::mutex> lock(g_keysMutex);
    auto* k = reinterpret_cast<OpenKey*>(hKey);
    // Looking up the pointer under the lock means that a closed or made-up handle is refused
    // rather than dereferenced.
    if (Keys().count(k) == 0) return std::nullopt;
    if (access) *access = k->access;
    return k->dir;
}

// The rights asked for, as a key's list grants them (the WOW64 view flags and
// MAXIMUM_ALLOWED ask for nothing).
DWORD Wanted(REGSAM sam) {
    // The WOW64 view bits are removed before the generic rights are mapped, so both views resolve
    // to the same folders.
    return vmk::security::MapGenericKeyAccess(sam & ~static_cast<DWORD>(KEY_WOW64_64KEY | KEY_WOW64_32KEY));
}

// The folder and rights of a handle that must hold need, or the error.
std::optional<fs::path> KeyFor(HKEY hKey, DWORD need, LSTATUS* status) {
    // The checks run in this order: the handle must be valid, its rights must cover need, and the
    // folder must still exist. This is why a key that was deleted while open reports
    // ERROR_KEY_DELETED only to a handle that had the rights.
    DWORD access = 0;
    auto dir = BaseDir(hKey, &access);
    if (!dir) {
        *status = ERROR_INVALID_HANDLE;
        return std::nullopt;
    }
    if ((access & need) != need) {
        *status = ERROR_ACCESS_DENIED;
        return std::nullopt;
    }
    // A hive folder is created on demand. An open key whose folder has vanished is not recreated.
    if (!fs::is_directory(*dir)) {
        // A hive nobody wrote to yet is there all the same.
        if (HiveName(hKey)) {
            std::error_code ec;
            fs::create_directories(*dir, ec);
        } else {
            *status = ERROR_KEY_DELETED;
            return std::nullopt;
        }
    }
    return dir;
}

// Walks lpSubKey below base, matching existing components case-insensitively;
// missing components keep their case. exists tells whether every one was there.
std::optional<fs::path> Resolve(const fs::path& base, const char* lpSubKey, bool* exists) {
    // The walk continues while components are found. After the first missing component, exists
    // stays false and the remaining components are appended without searching. Example: in HKCU
    // with a folder "Software", the path "software\NewApp" matches "Software" and then gives
    // <hive>/Software/NewApp with exists false.
    fs::path dir = base;
    *exists = fs::is_directory(dir);
    if (lpSubKey == nullptr) return dir;
    std::string sub = vmk::win32::AnsiToUtf8(lpSubKey);
    size_t pos = 0;
    // Empty components from a leading, doubled or trailing backslash are skipped. An empty
    // lpSubKey leaves base itself with its existence unchanged.
    while (pos <= sub.size()) {
        size_t end = sub.find('\\', pos);
        if (end == std::string::npos) end = sub.size();
        std::string part = sub.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty()) {
            if (end == sub.size()) break;
            continue;
        }
        std::string folder = FolderName(part);
        fs::path next = dir / folder;
        if (*exists) {
            std::error_code ec;
            bool found = false;
            for (const auto& e : fs::directory_iterator(dir, ec)) {
                // The comparison uses the escaped folder names, both lower-cased, so the first
                // matching directory in listing order wins.
                if (e.is_directory() && Lower(e.path().filename().string()) == Lower(folder)) {
                    next = e.path();
                    found = true;
                    break;
                }
            }
            *exists = found;
        }
        dir = next;
    }
    return dir;
}

// The OpenKey lives on the heap until RegCloseKey deletes it. Until then its address stays in
// Keys().
HKEY NewKey(const fs::path& dir, DWORD access) {
    auto* k = new OpenKey{dir, access};
    std::lock_guard<std::mutex> lock(g_keysMutex);
    Keys().insert(k);
    return reinterpret_cast<HKEY>(k);
}

struct Value {
    DWORD type = REG_NONE;
    std::string data;
};

// Writes two lower-case digits per byte. Example: "Ab" becomes "4162".
std::string Hex(const std::string& s) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// This is the inverse of Hex. It accepts only lower-case digits and an even length, and on any
// other input it returns false with *out partly filled.
bool Unhex(const std::string& s, std::string* out) {
    if (s.size() % 2) return false;
    out->clear();
    for (size_t i = 0; i < s.size(); i += 2) {
        int v = 0;
        for (int j = 0; j < 2; j++) {
            char c = s[i + j];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0) return false;
            v = v * 16 + d;
        }
        out->push_back(static_cast<char>(v));
    }
    return true;
}

// Values by lower-cased name; the stored name keeps its case.
using ValueMap = std::map<std::string, std::pair<std::string, Value>>;

// A missing values.reg gives an empty map. A line without both tabs, or with bad hex, is skipped
// without an error. When two lines have names that fold to the same lower-cased name, the later
// line wins.
ValueMap ReadValues(const fs::path& dir) {
    ValueMap values;
    std::ifstream in(dir / "values.reg");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string type, name, data;
        if (!std::getline(ls, type, '\t') || !std::getline(ls, name, '\t')) continue;
        // When nothing follows the second tab, data stays empty, which is a value of zero bytes.
        std::getline(ls, data);
        Value v;
        std::string n;
        if (!Unhex(name, &n) || !Unhex(data, &v.data)) continue;
        // A type field that is not a number reads as 0.
        v.type = static_cast<DWORD>(std::strtoul(type.c_str(), nullptr, 10));
        values[Lower(n)] = {n, v};
    }
    return values;
}

// Replaces the key's values file whole (machine/state_file.h): a full disk
// leaves the old values as they were.
LSTATUS WriteValues(const fs::path& dir, const ValueMap& values) {
    // The file is rebuilt from the whole map, so lines come out in lower-cased name order.
    // ReplaceFileContents returns an errno, which is turned into a Win32 code.
    std::string text;
    for (const auto& [key, nv] : values)
        text += std::to_string(nv.second.type) + '\t' + Hex(nv.first) + '\t' + Hex(nv.second.data) + '\n';
    return static_cast<LSTATUS>(
        vmk::win32::Win32ErrorFromErrno(vmk::machine::ReplaceFileContents(dir / "values.reg", text)));
}

// A null name becomes "", which is the key's default value.
std::string ValueName(LPCSTR lpValueName) {
    return lpValueName ? vmk::win32::AnsiToUtf8(lpValueName) : std::string();
}

// Deletes the key folder dir and everything below it, depth first; each key
// needs its sub-keys' enumeration and DELETE by its list.
LSTATUS DeleteTree(const fs::path& dir) {
    // Enumeration rights are checked only when there are children. Deletion goes depth first and
    // stops at the first failure, and children removed before that failure stay removed.
    const std::vector<fs::path> children = SubKeys(dir);
    if (!children.empty() && !vmk::security::KeyAccessAllowed(dir, KEY_ENUMERATE_SUB_KEYS))
        return ERROR_ACCESS_DENIED;
    for (const fs::path& child : children)
        if (LSTATUS st = DeleteTree(child); st != ERROR_SUCCESS) return st;
    if (!vmk::security::KeyAccessAllowed(dir, DELETE)) return ERROR_ACCESS_DENIED;
    std::error_code ec;
    fs::remove_all(dir, ec);
    return ec ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

// The existing sub-key folder of a delete, or the error.
std::optional<fs::path> KeyToDelete(HKEY hKey, LPCSTR lpSubKey, LSTATUS* status) {
    // Passing need 0 means the handle's own rights are not checked here. The DELETE check against
    // the key's own list is done by each caller.
    auto base = KeyFor(hKey, 0, status);
    if (!base) return std::nullopt;
    if (lpSubKey == nullptr || *lpSubKey == '\0') {
        *status = ERROR_INVALID_PARAMETER; // a hive or the handle's own key is not deleted here
        return std::nullopt;
    }
    bool exists = false;
    auto dir = Resolve(*base, lpSubKey, &exists);
    if (!dir || !exists) {
        *status = ERROR_FILE_NOT_FOUND;
        return std::nullopt;
    }
    return dir;
}

// Copies text (ANSI) and its terminator with the registry's size protocol:
// *lpcch characters of room; on success it holds the length without the zero.
LSTATUS CopyName(const std::string& ansi, LPSTR lpName, LPDWORD lpcch) {
    // Example: for "Run" with *lpcch 3, the result is ERROR_MORE_DATA and *lpcch becomes 4. With
    // *lpcch 4, four bytes are copied and *lpcch becomes 3.
    if (lpcch == nullptr) return ERROR_INVALID_PARAMETER;
    if (lpName == nullptr || *lpcch <= ansi.size()) {
        *lpcch = static_cast<DWORD>(ansi.size() + 1);
        return ERROR_MORE_DATA;
    }
    std::memcpy(lpName, ansi.c_str(), ansi.size() + 1);
    *lpcch = static_cast<DWORD>(ansi.size());
    return ERROR_SUCCESS;
}

} // namespace

namespace vmk::win32 {

// Exposes BaseDir, which returns the same folder and rights for a hive or an open handle.
std::optional<fs::path> RegistryKeyFolder(HKEY hKey, DWORD* access) {
    return BaseDir(hKey, access);
}

// Gives an empty path when there is no machine root.
fs::path RegistryRoot() {
    const fs::path root = vmk::machine::Root();
    return root.empty() ? fs::path() : root / "registry";
}

} // namespace vmk::win32

extern "C" {

// Only the target key's list is checked against the rights asked for. The rights of the handle
// passed in are not consulted. The new handle carries exactly the rights that were asked for.
LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
    if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    auto base = BaseDir(hKey);
    if (!base) return ERROR_INVALID_HANDLE;
    bool exists = false;
    auto dir = Resolve(*base, lpSubKey, &exists);
    if (!dir || !exists) return ERROR_FILE_NOT_FOUND;
    const DWORD wanted = Wanted(samDesired);
    if (!vmk::security::KeyAccessAllowed(*dir, wanted)) return ERROR_ACCESS_DENIED;
    *phkResult = NewKey(*dir, wanted);
    return ERROR_SUCCESS;
}

// The handle's KEY_CREATE_SUB_KEY right is required only when something must be made. Opening an
// existing key checks only that key's list.
LSTATUS WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD, REGSAM samDesired, void*,
                               PHKEY phkResult, LPDWORD lpdwDisposition) {
    if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    DWORD baseAccess = 0;
    auto base = BaseDir(hKey, &baseAccess);
    if (!base) return ERROR_INVALID_HANDLE;
    bool exists = false;
    auto dir = Resolve(*base, lpSubKey, &exists);
    if (!dir) return ERROR_FILE_NOT_FOUND;
    const DWORD wanted = Wanted(samDesired);
    if (!exists) {
        // A new key: its parent's list (and the handle) must let sub-keys be made.
        fs::path parent = *dir;
        // Climbs to the nearest existing ancestor, so that when several levels are missing the
        // list consulted is the one on the folder that really exists. The loop stops at the
        // filesystem root.
        while (!fs::is_directory(parent) && parent.has_parent_path() && parent != parent.parent_path())
            parent = parent.parent_path();
        if (!(baseAccess & KEY_CREATE_SUB_KEY) ||
            !vmk::security::KeyAccessAllowed(parent, KEY_CREATE_SUB_KEY))
            return ERROR_ACCESS_DENIED;
        std::error_code ec;
        // Creates every missing level in one call. A failure here is reported as
        // ERROR_ACCESS_DENIED.
        fs::create_directories(*dir, ec);
        if (ec) return ERROR_ACCESS_DENIED;
    }
    if (!vmk::security::KeyAccessAllowed(*dir, wanted)) return ERROR_ACCESS_DENIED;
    if (lpdwDisposition) *lpdwDisposition = exists ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    *phkResult = NewKey(*dir, wanted);
    return ERROR_SUCCESS;
}

// The size reported is the size of the ANSI bytes after conversion, which can differ from the
// stored UTF-8 length. A null lpcbData reports only the type, and a null lpData reports only the
// size.
LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                                LPDWORD lpcbData) {
    LSTATUS status = ERROR_SUCCESS;
    auto base = KeyFor(hKey, KEY_QUERY_VALUE, &status);
    if (!base) return status;
    if (lpData != nullptr && lpcbData == nullptr) return ERROR_INVALID_PARAMETER;
    ValueMap values = ReadValues(*base);
    auto it = values.find(Lower(ValueName(lpValueName)));
    if (it == values.end()) return ERROR_FILE_NOT_FOUND;
    const Value& v = it->second.second;
    // Strings are kept in UTF-8 and handed out in the ANSI code page.
    std::string data = v.data;
    if (v.type == REG_SZ || v.type == REG_EXPAND_SZ || v.type == REG_MULTI_SZ)
        data = vmk::win32::Utf8ToAnsi(data);
    if (lpType) *lpType = v.type;
    if (lpcbData == nullptr) return ERROR_SUCCESS;
    const DWORD cbNeeded = static_cast<DWORD>(data.size());
    if (lpData == nullptr) {
        *lpcbData = cbNeeded;
        return ERROR_SUCCESS;
    }
    if (*lpcbData < cbNeeded) {
        *lpcbData = cbNeeded;
        return ERROR_MORE_DATA;
    }
    std::memcpy(lpData, data.data(), cbNeeded);
    *lpcbData = cbNeeded;
    return ERROR_SUCCESS;
}

// This is a read-modify-write of the whole values file. A value whose name matches without regard
// to case is replaced, and it takes the case of the new name.
LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                              DWORD cbData) {
    LSTATUS status = ERROR_SUCCESS;
    auto base = KeyFor(hKey, KEY_SET_VALUE, &status);
    if (!base) return status;
    if (lpData == nullptr && cbData != 0) return ERROR_INVALID_PARAMETER;
    Value v;
    v.type = dwType;
    v.data.assign(reinterpret_cast<const char*>(lpData), cbData);
    if (dwType == REG_SZ || dwType == REG_EXPAND_SZ) {
        // A string without its terminator is stored with one, as Windows reads it back.
        if (v.data.empty() || v.data.back() != '\0') v.data.push_back('\0');
        v.data = vmk::win32::AnsiToUtf8(v.data);
    } else if (dwType == REG_MULTI_SZ) {
        // REG_MULTI_SZ data is converted as given, and no terminator is added.
        v.data = vmk::win32::AnsiToUtf8(v.data);
    }
    ValueMap values = ReadValues(*base);
    const std::string name = ValueName(lpValueName);
    values[Lower(name)] = {name, v};
    return WriteValues(*base, values);
}

LSTATUS WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
    LSTATUS status = ERROR_SUCCESS;
    auto base = KeyFor(hKey, KEY_SET_VALUE, &status);
    if (!base) return status;
    ValueMap values = ReadValues(*base);
    // A name that is absent reports ERROR_FILE_NOT_FOUND, and the file is not rewritten.
    if (values.erase(Lower(ValueName(lpValueName))) == 0) return ERROR_FILE_NOT_FOUND;
    return WriteValues(*base, values);
}

// dwIndex counts into SubKeys' case-insensitive name order. The name then follows CopyName's size
// protocol, and the class length is always reported as 0.
LSTATUS WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD, LPSTR,
                             LPDWORD lpcchClass, void*) {
    LSTATUS status = ERROR_SUCCESS;
    auto base = KeyFor(hKey, KEY_ENUMERATE_SUB_KEYS, &status);
    if (!base) return status;
    const std::vector<fs::path> children = SubKeys(*base);
    if (dwIndex >= children.size()) return ERROR_NO_MORE_ITEMS;
    if (lpcchClass) *lpcchClass = 0;
    return CopyName(vmk::win32::Utf8ToAnsi(KeyName(children[dwIndex].filename().string())), lpName,
                    lpcchName);
}

LSTATUS WINAPI RegEnumKeyA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName) {
    DWORD cch = cchName;
    // The length written back into cch is discarded, because this form has no length
    // out-parameter.
    return RegEnumKeyExA(hKey, dwIndex, lpName, &cch, nullptr, nullptr, nullptr, nullptr);
}

// Indexes the values in lower-cased name order. The name is copied first, so when the name buffer
// is too small the call returns ERROR_MORE_DATA before the type or data are touched.
LSTATUS WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD,
                             LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    LSTATUS status = ERROR_SUCCESS;
    auto base = KeyFor(hKey, KEY_QUERY_VALUE, &status);
    if (!base) return status;
    if (lpData != nullptr && lpcbData == nullptr) return ERROR_INVALID_PARAMETER;
    const ValueMap values = ReadValues(*base);
    if (dwIndex >= values.size()) return ERROR_NO_MORE_ITEMS;
    auto it = std::next(values.begin(), dwIndex);
    const Value& v = it->second.second;
    std::string data = v.data;
    if (v.type == REG_SZ || v.type == REG_EXPAND_SZ || v.type == REG_MULTI_SZ)
        data = vmk::win32::Utf8ToAnsi(data);
    if (LSTATUS st = CopyName(vmk::win32::Utf8ToAnsi(it->second.first), lpValueName, lpcchValueName);
        st != ERROR_SUCCESS)
        return st;
    if (lpType) *lpType = v.type;
    if (lpcbData) {
        const DWORD cbNeeded = static_cast<DWORD>(data.size());
        // When lpData is null but lpcbData is given, the call only reports the size.
        if (lpData != nullptr && *lpcbData < cbNeeded) {
            *lpcbData = cbNeeded;
            return ERROR_MORE_DATA;
        }
        if (lpData != nullptr) std::memcpy(lpData, data.data(), cbNeeded);
        *lpcbData = cbNeeded;
    }
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
    LSTATUS status = ERROR_SUCCESS;
    auto dir = KeyToDelete(hKey, lpSubKey, &status);
    if (!dir) return status;
    // Only a key with no sub-keys is deleted here. A key that still has sub-keys gives
    // ERROR_ACCESS_DENIED. remove_all also takes the key's values.reg.
    if (!vmk::security::KeyAccessAllowed(*dir, DELETE) || !SubKeys(*dir).empty()) return ERROR_ACCESS_DENIED;
    std::error_code ec;
    fs::remove_all(*dir, ec);
    return ec ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

// Deletes the whole tree, with per-key list checks, through DeleteTree.
LSTATUS WINAPI SHDeleteKeyA(HKEY hKey, LPCSTR pszSubKey) {
    LSTATUS status = ERROR_SUCCESS;
    auto dir = KeyToDelete(hKey, pszSubKey, &status);
    if (!dir) return status;
    return DeleteTree(*dir);
}

LSTATUS WINAPI RegCloseKey(HKEY hKey) {
    // Closing a hive handle does nothing. A handle that is not in the set, including one that was
    // already closed, gives ERROR_INVALID_HANDLE.
    if (HiveName(hKey)) return ERROR_SUCCESS;
    std::lock_guard<std::mutex> lock(g_keysMutex);
    auto* k = reinterpret_cast<OpenKey*>(hKey);
    if (Keys().erase(k) == 0) return ERROR_INVALID_HANDLE;
    delete k;
    return ERROR_SUCCESS;
}

} // extern "C"
