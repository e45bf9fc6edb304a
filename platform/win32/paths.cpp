// Windows paths onto the machine folder: drive letter, separators, "." and
// "..", and case-insensitive matching of the components that exist.
#include "win32/paths.h"

#include <cerrno>
#include <strings.h>
#include <mutex>
#include <system_error>
#include <vector>

#include "machine/machine.h"
#include "win32/convert.h"
#include "win32/strings.h"
#include "win32/winver.h"

namespace vmk::win32 {
namespace fs = std::filesystem;

namespace {

// Guards g_cwd, because CurrentFolder, SetCurrentFolder and the reset hook may run on different
// threads.
std::mutex g_cwdMutex;
// Kept in the form NormalizeWinPath gives: absolute and starting with C:\. That lets Components
// split it again without consulting the current folder a second time.
std::string g_cwd = "C:\\";

// Runs once during static initialisation to register a reset that puts the current folder back to
// C:\. The bool only gives the lambda somewhere to run.
const bool g_registered = [] {
    machine::RegisterReset([] {
        std::lock_guard<std::mutex> lock(g_cwdMutex);
        g_cwd = "C:\\";
    });
    return true;
}();

// Control bytes and the characters Windows forbids in names. Separators are split off before this
// is asked and the drive's colon is removed earlier, so any ':' seen here lies inside a component.
bool InvalidChar(unsigned char c) {
    return c < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*';
}

// Splits a Windows path into its drive-relative components, resolving "." and
// "..". Returns false with error set when the path cannot name a C: file.
bool Components(std::string_view in, std::vector<std::string>* out, DWORD* error) {
    // Works on a copy so that '/' becomes '\' before the prefix tests. For example, \\?\C:/x first
    // becomes \\?\C:\x, then C:\x.
    std::string p(in);
    for (char& c : p)
        if (c == '/') c = '\\';
    // "\\?\C:\..." is a plain path written without length limits.
    if (p.rfind("\\\\?\\", 0) == 0 && p.size() >= 6 && p[5] == ':') p = p.substr(4);
    if (p.rfind("\\\\", 0) == 0) {
        *error = ERROR_BAD_NETPATH;
        return false;
    }
    std::string rest;
    bool absolute = false;
    // Only a letter followed by ':' is read as a drive. "C:foo" has a drive but no leading
    // backslash, so it is resolved against the current folder just like "foo".
    if (p.size() >= 2 && p[1] == ':') {
        const char d = p[0];
        if (!((d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z'))) {
            *error = ERROR_INVALID_NAME;
            return false;
        }
        if (d != 'C' && d != 'c') {
            *error = ERROR_INVALID_DRIVE;
            return false;
        }
        rest = p.substr(2);
        absolute = !rest.empty() && rest[0] == '\\';
    } else {
        rest = p;
        absolute = !rest.empty() && rest[0] == '\\';
    }
    std::vector<std::string> parts;
    // The size test skips the root "C:\" (three characters), which has no components. A stored
    // folder that fails to parse also leaves the start at the root.
    if (!absolute) {
        std::string cwd = CurrentFolder();
        std::vector<std::string> base;
        DWORD ignored = 0;
        if (cwd.size() > 3 && Components(cwd, &base, &ignored)) parts = std::move(base);
    }
    size_t i = 0;
    // The <= lets a component after the last backslash be read, and lets an empty rest pass once
    // as an empty component. Example: with current folder C:\Windows and rest ..\foo\bar., the
    // ".." pops Windows, then foo and bar are pushed, giving [foo, bar].
    while (i <= rest.size()) {
        size_t j = rest.find('\\', i);
        if (j == std::string::npos) j = rest.size();
        std::string comp = rest.substr(i, j - i);
        i = j + 1;
        if (comp.empty() || comp == ".") continue;
        if (comp == "..") {
            // A ".." above the drive's root fails rather than staying at the root.
            if (parts.empty()) {
                *error = ERROR_PATH_NOT_FOUND;
                return false;
            }
            parts.pop_back();
            continue;
        }
        for (unsigned char c : comp)
            if (InvalidChar(c)) {
                *error = ERROR_INVALID_NAME;
                return false;
            }
        // Windows drops trailing dots and blanks of a component.
        while (!comp.empty() && (comp.back() == '.' || comp.back() == ' ')) comp.pop_back();
        // A component made only of dots and blanks, such as "...", is emptied by the trim and so
        // names nothing.
        if (comp.empty()) {
            *error = ERROR_INVALID_NAME;
            return false;
        }
        parts.push_back(std::move(comp));
    }
    *out = std::move(parts);
    return true;
}

// A byte-wise case-insensitive match of equal-length names settles the common case. Any other pair
// is decided by comparing the UTF-16 forms with lstrcmpiW.
bool SameNameNoCase(const std::string& a, const std::string& b) {
    if (a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0) return true;
    const std::u16string wa = FromUtf8(a), wb = FromUtf8(b);
    return lstrcmpiW(wa.c_str(), wb.c_str()) == 0;
}

} // namespace

namespace {
// Declared ahead so that the two public entry points placed before its body can call it.
std::optional<fs::path> MapComponents(std::string_view utf8WinPath, DWORD* error, bool redirect);
} // namespace

std::optional<fs::path> MapPath(std::string_view utf8WinPath, DWORD* error) {
    return MapComponents(utf8WinPath, error, true);
}

std::optional<fs::path> MapPathUnredirected(std::string_view utf8WinPath, DWORD* error) {
    return MapComponents(utf8WinPath, error, false);
}

namespace {
std::optional<fs::path> MapComponents(std::string_view utf8WinPath, DWORD* error, bool redirect) {
    // Callers may pass a null error pointer; the codes then go to a local instead.
    DWORD dummy = 0;
    if (!error) error = &dummy;
    *error = 0;
    if (utf8WinPath.empty()) {
        *error = ERROR_PATH_NOT_FOUND;
        return std::nullopt;
    }
    // An empty root means no machine is in use, which is reported as a missing path.
    const fs::path root = machine::Root();
    if (root.empty()) {
        *error = ERROR_PATH_NOT_FOUND;
        return std::nullopt;
    }
    std::vector<std::string> parts;
    if (!Components(utf8WinPath, &parts, error)) return std::nullopt;
    // Redirection rewrites the components before any of them is matched on disk.
    if (redirect) ApplyFsRedirection(&parts);
    fs::path cur = root / "drive_c";
    bool exists = true;
    std::error_code ec;
    for (const auto& comp : parts) {
        if (exists) {
            fs::path exact = cur / comp;
            // symlink_status does not follow links, so a link with the exact name counts as
            // present even when its target is missing, and the folder scan is skipped.
            if (fs::symlink_status(exact, ec).type() != fs::file_type::not_found) {
                cur = std::move(exact);
                continue;
            }
            bool found = false;
            // With no exact entry, the folder is scanned for a case-insensitive match, and the
            // entry's own spelling is kept. A read error ends the scan as if nothing matched. The
            // first match the iteration yields wins.
            if (fs::is_directory(cur, ec)) {
                for (auto it = fs::directory_iterator(cur, ec); !ec && it != fs::directory_iterator();
                     it.increment(ec)) {
                    const std::string name = it->path().filename().string();
                    if (SameNameNoCase(name, comp)) {
                        cur /= name;
                        found = true;
                        break;
                    }
                }
            }
            if (found) continue;
            // From the first component that matches nothing, it and all later components are
            // appended as given, so the result can name something still to be created. For
            // example, C:\NewDir\a.txt with no NewDir maps to drive_c/NewDir/a.txt.
            exists = false;
        }
        cur /= comp;
    }
    return cur;
}
} // namespace

std::optional<fs::path> MapPathW(std::u16string_view winPath, DWORD* error) {
    return MapPath(ToUtf8(winPath), error);
}
std::optional<fs::path> MapPathA(std::string_view ansiWinPath, DWORD* error) {
    return MapPath(AnsiToUtf8(ansiWinPath), error);
}

// Returns empty on failure. The case is kept as given: c:/windows/./win.ini gives
// C:\windows\win.ini. A lone "\" gives C:\, and C:\.. fails.
std::string NormalizeWinPath(std::string_view utf8WinPath) {
    std::vector<std::string> parts;
    DWORD error = 0;
    if (!Components(utf8WinPath, &parts, &error)) return {};
    std::string out = "C:";
    for (const auto& p : parts) out += "\\" + p;
    if (parts.empty()) out += "\\";
    return out;
}

// "a." passes because it still has a letter, while ". ." and ".." fail.
bool IsBareFileName(std::string_view utf8Name) {
    return !utf8Name.empty() && utf8Name.find_first_of("\\/:") == std::string_view::npos &&
           utf8Name.find_first_not_of(". ") != std::string_view::npos;
}

// Both paths go through weakly_canonical, so links and ".." in their existing parts are resolved
// before the element-wise prefix test. Example: with drive_c at /m/drive_c,
// /m/drive_c/Windows/win.ini gives C:\Windows\win.ini, and /m/drive_c itself gives C:\.
std::string UnmapPath(const fs::path& hostPath) {
    const fs::path root = machine::Root();
    if (root.empty()) return {};
    std::error_code ec;
    const fs::path drive = fs::weakly_canonical(root / "drive_c", ec);
    if (ec) return {};
    const fs::path p = fs::weakly_canonical(hostPath, ec);
    if (ec) return {};
    auto d = drive.begin();
    auto q = p.begin();
    for (; d != drive.end(); ++d, ++q)
        if (q == p.end() || *d != *q) return {};
    std::string out = "C:";
    bool any = false;
    for (; q != p.end(); ++q) {
        // A trailing separator leaves an empty last element, which adds no component.
        if (q->empty()) continue;
        out += "\\" + q->string();
        any = true;
    }
    if (!any) out += "\\";
    return out;
}

// Returns a copy taken under the lock, so it stays valid while another thread changes the folder.
std::string CurrentFolder() {
    std::lock_guard<std::mutex> lock(g_cwdMutex);
    return g_cwd;
}

// Only the form is checked; the folder need not exist. A relative argument is resolved against the
// current folder before it replaces it.
bool SetCurrentFolder(std::string_view utf8WinPath) {
    const std::string norm = NormalizeWinPath(utf8WinPath);
    if (norm.empty()) return false;
    std::lock_guard<std::mutex> lock(g_cwdMutex);
    g_cwd = norm;
    return true;
}

// Unlisted values become ERROR_GEN_FAILURE, and 0 maps to ERROR_SUCCESS.
DWORD Win32ErrorFromErrno(int err) {
    switch (err) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: // past the file size limit: as full as the disk is to this process
        return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EBUSY:
    case EWOULDBLOCK:
        return ERROR_SHARING_VIOLATION;
    case EPIPE:
        return ERROR_BROKEN_PIPE;
    case EXDEV:
        return 17; // ERROR_NOT_SAME_DEVICE
    default:
        return ERROR_GEN_FAILURE;
    }
}

} // namespace vmk::win32
