// The profile functions over the ini engine: file resolution, ANSI/wide
// conversion, the Windows buffer rules, and atomic writes under a lock.
#include "win32/profile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "machine/machine.h"
#include "machine/state_file.h"
#include "security/access_check.h"
#include "win32/convert.h"
#include "win32/files.h"
#include "win32/ini.h"
#include "win32/lasterror.h"
#include "win32/paths.h"
#include "win32/profile_cache.h"
#include "win32/testsupport.h"

namespace vmk::win32 {
namespace fs = std::filesystem;

namespace {

constexpr const char* kWinIni = "C:\\Windows\\win.ini";

// One writer at a time within the process too (flock also excludes threads,
// since each takes its own open of the lock file; this keeps it cheap).
std::mutex g_writeMutex;

// A file name without a full path lives in the Windows folder.
std::string ResolveName(const std::string& utf8) {
    const bool full =
        (utf8.size() >= 2 && utf8[1] == ':') || (!utf8.empty() && (utf8[0] == '\\' || utf8[0] == '/'));
    return full ? utf8 : std::string("C:\\Windows\\") + utf8;
}

std::optional<fs::path> MapIni(const std::string& utf8Name, DWORD* err) {
    if (utf8Name.empty()) {
        *err = ERROR_INVALID_PARAMETER;
        return std::nullopt;
    }
    return MapPath(ResolveName(utf8Name), err);
}

// Locks the profile file for writing through a lock file of the machine,
// so the ini's folder gets no extra files.
class WriteLock {
public:
    explicit WriteLock(const fs::path& target) : guard_(g_writeMutex) {
        const fs::path root = machine::Root();
        std::error_code ec;
        fs::create_directories(root / "locks", ec);
        std::string key = target.lexically_normal().string();
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const size_t h = std::hash<std::string>{}(key);
        char name[64];
        std::snprintf(name, sizeof(name), "profile-%016zx.lock", h);
        fd_ = ::open((root / "locks" / name).c_str(), O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0666);
        while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~WriteLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    std::lock_guard<std::mutex> guard_;
    int fd_ = -1;
};

// Replaces the file by text (machine/state_file.h: a new temporary file in
// the same folder, made exclusively and never through a link, written and
// closed before the rename), given the mode. *written: the new file's stat.
DWORD WriteAtomically(const fs::path& p, const std::string& text, std::optional<mode_t> mode,
                      struct stat* written) {
    const int e = machine::ReplaceFileContents(p, text, {mode, written});
    // Every temporary name taken: nothing was written.
    return e == EEXIST ? ERROR_ALREADY_EXISTS : Win32ErrorFromErrno(e);
}

// Read-modify-write of one profile file. edit changes the document and says
// whether it changed it.
BOOL EditProfile(const std::string& utf8Name, const std::function<bool(ini::Document&)>& edit) {
    DWORD err = 0;
    auto p = MapIni(utf8Name, &err);
    if (!p) {
        SetLastError(err);
        return FALSE;
    }
    std::error_code ec;
    if (!fs::is_directory(p->parent_path(), ec)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    WriteLock lock(*p);
    if (!lock.Held()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // The file itself, not what a link there points at: only a regular file
    // is replaced.
    struct stat st {};
    const bool exists = ::lstat(p->c_str(), &st) == 0;
    if (exists && (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // The file's access list: the file is rewritten in place as far as its
    // readers and its list can tell.
    if (exists ? !security::AccessAllowed(*p, FILE_WRITE_DATA) : !security::MayCreate(*p, false)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    profile_cache::Taken taken;
    if (exists)
        taken = profile_cache::TakeForEdit(*p);
    else
        taken.doc = std::make_shared<ini::Document>();
    if (!taken.doc) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!edit(*taken.doc)) {
        if (exists) {
            profile_cache::PutBack(*p, std::move(taken));
            return TRUE;
        }
    }
    std::shared_ptr<ini::Document> doc = std::move(taken.doc);
    // Never more than the permission bits: no set-id bit moves to the new file.
    struct stat written {};
    const DWORD e = WriteAtomically(
        *p, doc->Text(), exists ? std::optional<mode_t>(st.st_mode & 0777) : std::nullopt, &written);
    if (e != ERROR_SUCCESS) {
        SetLastError(e);
        return FALSE;
    }
    profile_cache::Store(*p, written, std::move(doc));
    return TRUE;
}

// The file parsed; null when it is missing or cannot be read.
std::shared_ptr<const ini::Document> ReadProfile(const std::string& utf8Name) {
    DWORD err = 0;
    auto p = MapIni(utf8Name, &err);
    if (!p) return nullptr;
    return profile_cache::Load(*p);
}

// Copies a value with the Windows rule: cut at nSize - 1 and terminated.
template <class Ch> DWORD CopyValue(const std::basic_string<Ch>& v, Ch* out, DWORD nSize) {
    if (!out || nSize == 0) return 0;
    const size_t n = std::min<size_t>(v.size(), nSize - 1);
    std::memcpy(out, v.data(), n * sizeof(Ch));
    out[n] = 0;
    return static_cast<DWORD>(n);
}

// Copies a list of names, each terminated and the list ended by another
// terminator; when it does not fit, the last name is cut and the return is nSize - 2.
template <class Ch> DWORD CopyList(const std::vector<std::basic_string<Ch>>& names, Ch* out, DWORD nSize) {
    if (!out || nSize == 0) return 0;
    if (nSize == 1) {
        out[0] = 0;
        return 0;
    }
    size_t pos = 0;
    for (const auto& name : names) {
        if (pos + name.size() + 1 > nSize - 1) {
            const size_t room = nSize - 2 - pos;
            std::memcpy(out + pos, name.data(), std::min(room, name.size()) * sizeof(Ch));
            out[nSize - 2] = 0;
            out[nSize - 1] = 0;
            return nSize - 2;
        }
        std::memcpy(out + pos, name.data(), name.size() * sizeof(Ch));
        pos += name.size();
        out[pos++] = 0;
    }
    out[pos] = 0;
    if (pos == 0 && nSize >= 2) out[1] = 0;
    return static_cast<DWORD>(pos);
}

// What a GetPrivateProfileString call asks for, in ANSI bytes.
struct Query {
    const std::string* section; // null: list the sections
    const std::string* key;     // null: list the keys
    std::string def;
};

enum class ResultKind { kValue, kList };
struct Result {
    ResultKind kind;
    std::string value;
    std::vector<std::string> list;
};

Result RunQuery(const std::string& utf8File, const Query& q) {
    const auto text = ReadProfile(utf8File);
    Result r;
    if (!q.section || !q.key) {
        r.kind = ResultKind::kList;
        if (text) r.list = q.section ? text->KeyNames(*q.section) : text->SectionNames();
        SetLastError(text ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
        return r;
    }
    r.kind = ResultKind::kValue;
    std::optional<std::string> v = text ? text->GetValue(*q.section, *q.key) : std::nullopt;
    if (v) {
        r.value = std::move(*v);
        SetLastError(ERROR_SUCCESS);
    } else {
        // The default loses its trailing blanks, as on Windows.
        std::string d = q.def;
        while (!d.empty() && (d.back() == ' ' || d.back() == '\t')) d.pop_back();
        r.value = std::move(d);
        SetLastError(ERROR_FILE_NOT_FOUND);
    }
    return r;
}

std::string FileA(LPCSTR f) {
    return f ? AnsiToUtf8(f) : std::string(kWinIni);
}
std::string FileW(LPCWSTR f) {
    return f ? ToUtf8(WideView(f)) : std::string(kWinIni);
}
std::string AnsiOf(LPCWSTR s) {
    return WideToAnsi(WideView(s));
}

DWORD GetStringA(LPCSTR app, LPCSTR key, LPCSTR def, LPSTR out, DWORD n, const std::string& file) {
    if (!out || n == 0) return 0;
    const std::string sApp = app ? app : "", sKey = key ? key : "";
    const Result r = RunQuery(file, {app ? &sApp : nullptr, key ? &sKey : nullptr, def ? def : ""});
    const DWORD err = GetLastError();
    const DWORD ret = r.kind == ResultKind::kList ? CopyList(r.list, out, n) : CopyValue(r.value, out, n);
    SetLastError(err);
    return ret;
}

DWORD GetStringW(LPCWSTR app, LPCWSTR key, LPCWSTR def, LPWSTR out, DWORD n, const std::string& file) {
    if (!out || n == 0) return 0;
    const std::string sApp = app ? AnsiOf(app) : "", sKey = key ? AnsiOf(key) : "";
    const Result r = RunQuery(file, {app ? &sApp : nullptr, key ? &sKey : nullptr, def ? AnsiOf(def) : ""});
    const DWORD err = GetLastError();
    DWORD ret;
    if (r.kind == ResultKind::kList) {
        std::vector<std::u16string> wide;
        for (const auto& s : r.list) wide.push_back(AnsiToWide(s));
        ret = CopyList(wide, out, n);
    } else if (err == ERROR_SUCCESS) {
        ret = CopyValue(AnsiToWide(r.value), out, n);
    } else {
        // The default is given back as passed, not through the ANSI code page.
        std::u16string d(WideView(def));
        while (!d.empty() && (d.back() == u' ' || d.back() == u'\t')) d.pop_back();
        ret = CopyValue(d, out, n);
    }
    SetLastError(err);
    return ret;
}

UINT ParseInt(const std::string& v, INT def, bool found) {
    if (!found || v.empty()) return static_cast<UINT>(def);
    size_t i = 0;
    bool neg = false;
    if (v[i] == '-' || v[i] == '+') neg = v[i++] == '-';
    int64_t n = 0;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') {
        n = n * 10 + (v[i++] - '0');
        if (n > 0xFFFFFFFFLL) n = 0xFFFFFFFFLL; // saturate instead of overflowing
    }
    return static_cast<UINT>(neg ? -n : n);
}

UINT GetIntA(LPCSTR app, LPCSTR key, INT def, const std::string& file) {
    if (!app || !key) return static_cast<UINT>(def);
    const std::string sApp = app, sKey = key;
    const Result r = RunQuery(file, {&sApp, &sKey, ""});
    return ParseInt(r.value, def, GetLastError() == ERROR_SUCCESS);
}

UINT GetIntW(LPCWSTR app, LPCWSTR key, INT def, const std::string& file) {
    if (!app || !key) return static_cast<UINT>(def);
    const std::string sApp = AnsiOf(app), sKey = AnsiOf(key);
    const Result r = RunQuery(file, {&sApp, &sKey, ""});
    return ParseInt(r.value, def, GetLastError() == ERROR_SUCCESS);
}

// WritePrivateProfileString on ANSI bytes (null pointers kept as null).
BOOL WriteString(const char* app, const char* key, const char* value, const std::string& file) {
    if (!app) {
        // All null flushes a cache there is not; Windows reports FALSE then too.
        SetLastError(key || value ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS);
        return FALSE;
    }
    const std::string section = ini::Sanitize(app);
    if (!key) return EditProfile(file, [&](ini::Document& d) { return d.DeleteSection(section); });
    const std::string k = ini::Sanitize(key);
    if (!value) return EditProfile(file, [&](ini::Document& d) { return d.DeleteKey(section, k); });
    const std::string v = ini::Sanitize(value);
    return EditProfile(file, [&](ini::Document& d) { return d.SetValue(section, k, &v); });
}

BOOL WriteStringW(LPCWSTR app, LPCWSTR key, LPCWSTR value, const std::string& file) {
    const std::string a = app ? AnsiOf(app) : "", k = key ? AnsiOf(key) : "", v = value ? AnsiOf(value) : "";
    return WriteString(app ? a.c_str() : nullptr, key ? k.c_str() : nullptr, value ? v.c_str() : nullptr,
                       file);
}

// The lines of a "key=value\0...\0\0" block, bounded by the block's end.
template <class Ch> std::vector<std::basic_string<Ch>> SplitBlock(const Ch* s) {
    std::vector<std::basic_string<Ch>> out;
    if (!s) return out;
    while (*s) {
        std::basic_string<Ch> line(s);
        s += line.size() + 1;
        out.push_back(std::move(line));
    }
    return out;
}

BOOL WriteSection(const std::string& app, const std::vector<std::string>& lines, const std::string& file) {
    std::vector<std::string> clean;
    for (const auto& l : lines) clean.push_back(ini::Sanitize(l));
    const std::string section = ini::Sanitize(app);
    return EditProfile(file, [&](ini::Document& d) { return d.ReplaceSection(section, clean); });
}

} // namespace

void UseProfileTempNames(std::vector<std::string> suffixes) {
    machine::UseTempNames(std::move(suffixes));
}

} // namespace vmk::win32

using namespace vmk::win32;

extern "C" {

DWORD WINAPI GetPrivateProfileStringA(LPCSTR a, LPCSTR k, LPCSTR d, LPSTR out, DWORD n, LPCSTR f) {
    return GetStringA(a, k, d, out, n, FileA(f));
}
DWORD WINAPI GetPrivateProfileStringW(LPCWSTR a, LPCWSTR k, LPCWSTR d, LPWSTR out, DWORD n, LPCWSTR f) {
    return GetStringW(a, k, d, out, n, FileW(f));
}
UINT WINAPI GetPrivateProfileIntA(LPCSTR a, LPCSTR k, INT d, LPCSTR f) {
    return GetIntA(a, k, d, FileA(f));
}
UINT WINAPI GetPrivateProfileIntW(LPCWSTR a, LPCWSTR k, INT d, LPCWSTR f) {
    return GetIntW(a, k, d, FileW(f));
}

DWORD WINAPI GetPrivateProfileSectionA(LPCSTR app, LPSTR out, DWORD n, LPCSTR f) {
    if (!out || n == 0 || !app) return 0;
    const auto text = ReadProfile(FileA(f));
    const auto lines = text ? text->SectionLines(app) : std::vector<std::string>();
    return CopyList(lines, out, n);
}
DWORD WINAPI GetPrivateProfileSectionW(LPCWSTR app, LPWSTR out, DWORD n, LPCWSTR f) {
    if (!out || n == 0 || !app) return 0;
    const auto text = ReadProfile(FileW(f));
    std::vector<std::u16string> lines;
    if (text)
        for (const auto& l : text->SectionLines(AnsiOf(app))) lines.push_back(AnsiToWide(l));
    return CopyList(lines, out, n);
}
DWORD WINAPI GetPrivateProfileSectionNamesA(LPSTR out, DWORD n, LPCSTR f) {
    return GetStringA(nullptr, nullptr, nullptr, out, n, FileA(f));
}
DWORD WINAPI GetPrivateProfileSectionNamesW(LPWSTR out, DWORD n, LPCWSTR f) {
    return GetStringW(nullptr, nullptr, nullptr, out, n, FileW(f));
}

BOOL WINAPI WritePrivateProfileStringA(LPCSTR a, LPCSTR k, LPCSTR v, LPCSTR f) {
    if (!f) return WriteString(a, k, v, kWinIni);
    return WriteString(a, k, v, FileA(f));
}
BOOL WINAPI WritePrivateProfileStringW(LPCWSTR a, LPCWSTR k, LPCWSTR v, LPCWSTR f) {
    return WriteStringW(a, k, v, FileW(f));
}
BOOL WINAPI WritePrivateProfileSectionA(LPCSTR app, LPCSTR s, LPCSTR f) {
    if (!app) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!s) return WriteString(app, nullptr, nullptr, FileA(f));
    return WriteSection(app, SplitBlock(s), FileA(f));
}
BOOL WINAPI WritePrivateProfileSectionW(LPCWSTR app, LPCWSTR s, LPCWSTR f) {
    if (!app) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!s) return WriteStringW(app, nullptr, nullptr, FileW(f));
    std::vector<std::string> lines;
    for (const auto& l : SplitBlock(s)) lines.push_back(WideToAnsi(l));
    return WriteSection(AnsiOf(app), lines, FileW(f));
}

DWORD WINAPI GetProfileStringA(LPCSTR a, LPCSTR k, LPCSTR d, LPSTR out, DWORD n) {
    return GetStringA(a, k, d, out, n, kWinIni);
}
DWORD WINAPI GetProfileStringW(LPCWSTR a, LPCWSTR k, LPCWSTR d, LPWSTR out, DWORD n) {
    return GetStringW(a, k, d, out, n, kWinIni);
}
UINT WINAPI GetProfileIntA(LPCSTR a, LPCSTR k, INT d) {
    return GetIntA(a, k, d, kWinIni);
}
UINT WINAPI GetProfileIntW(LPCWSTR a, LPCWSTR k, INT d) {
    return GetIntW(a, k, d, kWinIni);
}
BOOL WINAPI WriteProfileStringA(LPCSTR a, LPCSTR k, LPCSTR v) {
    return WriteString(a, k, v, kWinIni);
}
BOOL WINAPI WriteProfileStringW(LPCWSTR a, LPCWSTR k, LPCWSTR v) {
    return WriteStringW(a, k, v, kWinIni);
}
}
