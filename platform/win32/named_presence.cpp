// Named objects across processes: one file per name in the user's folder of
// the machine, held with a shared lock by every process that has the name open.
#include "win32/named_presence.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "machine/machine.h"
#include "win32/convert.h"
#include "win32/sysinfo.h"

namespace vmk::win32 {
namespace {

namespace fs = std::filesystem;

// The user's folder of marks, created private; empty when there is no
// machine or the folder is not a private directory of this process's owner.
fs::path MarksFolder() {
    const fs::path root = machine::Root();
    if (root.empty()) return {};
    char szUser[256] = {};
    DWORD cch = sizeof szUser;
    std::string user = GetUserNameA(szUser, &cch) ? szUser : "";
    for (char& c : user)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    if (user.empty()) user.push_back('_');
    std::string leaf = "objects-";
    leaf.append(user);
    const fs::path dir = root / "kernel" / leaf;
    std::error_code ec;
    fs::create_directories(dir, ec);
    ::chmod(dir.c_str(), 0700);
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0)
        return {};
    return dir;
}

// A file name for any object name: FNV-1a of its UTF-8 text, in hex.
std::string MarkName(std::u16string_view name) {
    uint64_t h = 14695981039346656037ull;
    for (const unsigned char c : ToUtf8(name)) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char sz[32];
    std::snprintf(sz, sizeof sz, "%016llx.mark", static_cast<unsigned long long>(h));
    return sz;
}

int OpenMark(const fs::path& path) {
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

} // namespace

NamePresence::~NamePresence() {
    if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<NamePresence> NamePresence::Take(std::u16string_view name, bool* elsewhere) {
    *elsewhere = false;
    const fs::path dir = MarksFolder();
    if (dir.empty()) return nullptr;
    // The guard makes the test and the taking one step: a mark is held
    // exclusively only for that moment, under the guard.
    const int guard = OpenMark(dir / "guard");
    if (guard < 0) return nullptr;
    if (::flock(guard, LOCK_EX) != 0) {
        ::close(guard);
        return nullptr;
    }
    const int fd = OpenMark(dir / MarkName(name));
    if (fd >= 0) {
        *elsewhere = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::flock(fd, LOCK_SH);
    }
    ::close(guard);
    if (fd < 0) return nullptr;
    return std::unique_ptr<NamePresence>(new NamePresence(fd));
}

} // namespace vmk::win32
