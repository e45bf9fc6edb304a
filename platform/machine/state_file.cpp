// Locked read-modify-write and atomic replace of the machine's state files.
#include "machine/state_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include "machine/machine.h"

namespace vmk::machine {
namespace fs = std::filesystem;

namespace {

// Temporary names: tries before a replace gives up, and the suffixes a test
// wants next.
constexpr int kTempAttempts = 8;
// Guards g_tempNames, which UseTempNames fills and TempSuffix drains, possibly from different
// threads.
std::mutex g_tempNamesMutex;
// Queued suffixes, taken front first; while it is empty TempSuffix draws random ones.
std::vector<std::string> g_tempNames;

// Runs at static initialization, so the hook is registered before any test runs; each
// ResetProcessState drops suffixes a test queued but did not use, so they never name a later
// test's temporaries.
const bool g_registered = [] {
    RegisterReset([] {
        std::lock_guard<std::mutex> lock(g_tempNamesMutex);
        g_tempNames.clear();
    });
    return true;
}();

// An unpredictable suffix: a name another process can guess is a name it
// can plant a link at.
std::string TempSuffix() {
    {
        // A queued suffix wins over a random one, and erasing the front keeps the order
        // UseTempNames gave: with {"a", "b"} queued, the next two temporaries of file f are
        // ".f.a.tmp" and then ".f.b.tmp".
        std::lock_guard<std::mutex> lock(g_tempNamesMutex);
        if (!g_tempNames.empty()) {
            std::string next = std::move(g_tempNames.front());
            g_tempNames.erase(g_tempNames.begin());
            return next;
        }
    }
    unsigned char bytes[8] = {};
    size_t got = 0;
    // getrandom may return fewer bytes than asked or be interrupted, so the loop asks again for
    // the rest and retries on EINTR.
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    char hex[2 * sizeof bytes + 1];
    // Each byte becomes two lowercase hex digits, so 8 bytes give 16; the size 3 leaves room for
    // the terminator, and the last one written ends the string at hex[16].
    for (size_t i = 0; i < sizeof bytes; ++i) std::snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
    return hex;
}

} // namespace

StateFileLock::StateFileLock(const fs::path& lockFile) {
    // O_NOFOLLOW makes the open fail when the name is a symbolic link, so the lock is never taken
    // on a file elsewhere; a failed open or a failed flock leaves fd_ at -1 and Held() false.
    fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

StateFileLock::~StateFileLock() {
    if (fd_ >= 0) ::close(fd_); // closing releases the lock
}

int WriteAllTo(int fd, std::string_view text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // A write that takes no bytes while some remain is answered with EIO rather than retried,
        // so the loop cannot spin.
        if (n == 0) return EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

int ReplaceFileContents(const fs::path& file, const std::function<int(int fd)>& fill,
                        const ReplaceOptions& options) {
    fs::path tmp;
    int fd = -1;
    for (int attempt = 0; attempt < kTempAttempts && fd < 0; ++attempt) {
        // The temporary sits in the same folder as file, so the rename below stays within one file
        // system.
        tmp = file.parent_path() / ("." + file.filename().string() + "." + TempSuffix() + ".tmp");
        // O_EXCL with O_NOFOLLOW fails with EEXIST on any existing name, a link included; only
        // that error moves on to a fresh suffix.
        do fd = ::open(tmp.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0666);
        while (fd < 0 && errno == EINTR);
        // Any other open error ends the replace at once, before anything is written.
        if (fd < 0 && errno != EEXIST) return errno;
    }
    if (fd < 0) return EEXIST;
    int e = fill(fd);
    if (e == 0 && options.mode && ::fchmod(fd, *options.mode) != 0) e = errno;
    // The device and inode of the temporary, taken before the rename, later tell whether the name
    // still points at this file.
    struct stat made {};
    if (e == 0 && ::fstat(fd, &made) != 0) e = errno;
    // Some file systems report a lost write only here: before the rename.
    if (::close(fd) != 0 && e == 0) e = errno;
    // rename swaps the new file in as one step, so a reader of file sees the old contents or the
    // new ones, never part of either.
    if (e == 0 && ::rename(tmp.c_str(), file.c_str()) != 0) e = errno;
    // Every failure up to and including the rename removes the temporary, and file was never
    // opened here, so it keeps its old contents.
    if (e != 0) {
        ::unlink(tmp.c_str());
        return e;
    }
    if (options.written) {
        // The rename changes the file's times: the stat of the file in place,
        // while it is still the one made here.
        struct stat now {};
        // If another process replaced file between the rename and this lstat, device or inode
        // differ, and the stat of the temporary taken before the rename is handed back instead.
        const bool same =
            ::lstat(file.c_str(), &now) == 0 && now.st_dev == made.st_dev && now.st_ino == made.st_ino;
        *options.written = same ? now : made;
    }
    return 0;
}

int ReplaceFileContents(const fs::path& file, std::string_view text, const ReplaceOptions& options) {
    return ReplaceFileContents(
        file, [text](int fd) { return WriteAllTo(fd, text); }, options);
}

bool ReplaceStateFile(const fs::path& file, const std::string& text, std::string* error) {
    const int e = ReplaceFileContents(file, text);
    if (e != 0 && error) *error = "cannot replace " + file.string() + ": " + std::strerror(e);
    return e == 0;
}

void UseTempNames(std::vector<std::string> suffixes) {
    std::lock_guard<std::mutex> lock(g_tempNamesMutex);
    g_tempNames = std::move(suffixes);
}

InPlaceEdit EditStateFileInPlace(const fs::path& file, size_t maxBytes,
                                 const std::function<bool(std::string&)>& edit) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return InPlaceEdit::kMissing;
    if (::flock(fd, LOCK_EX) != 0) {
        ::close(fd);
        return InPlaceEdit::kMissing;
    }
    std::string text;
    char buf[4096];
    ssize_t n;
    // Reading stops once text passes maxBytes, so at most maxBytes plus one buffer is read: with
    // maxBytes 8, "12345678" takes one read of 8 bytes and one of 0 and is kDone, while
    // "123456789" takes one read of 9 bytes and is kTooLarge with edit never called.
    while (text.size() <= maxBytes && (n = ::read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    InPlaceEdit result = InPlaceEdit::kTooLarge;
    if (text.size() <= maxBytes) {
        result = InPlaceEdit::kDone;
        // Truncating, seeking back and writing keep the same inode, so the flock held on fd covers
        // the new text, and a process waiting on that lock reads it once this one closes.
        if (edit(text) && ::ftruncate(fd, 0) == 0) {
            ::lseek(fd, 0, SEEK_SET);
            [[maybe_unused]] const int e = WriteAllTo(fd, text);
        }
    }
    ::close(fd); // closing releases the lock
    return result;
}

std::string EscapeStateField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    // For example a, tab, b, backslash, c becomes a\tb\\c; no raw tab or line break is left, so a
    // line can be split on tabs.
    for (char c : field) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string UnescapeStateField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        // A backslash at the very end has nothing after it to escape and is kept as it is.
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const char c = field[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

std::string ReadStateFile(const fs::path& file) {
    // A file that cannot be opened leaves the stream failed, and the iterator range is then empty.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace vmk::machine
