// The profile layer's cache of parsed ini files, checked against the file's
// identity and times on every use.
#include "win32/profile_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "machine/machine.h"
#include "win32/testsupport.h"

namespace vmk::win32::profile_cache {
namespace {

// Files kept at once; the least recently used goes first.
constexpr size_t kFiles = 8;
// A change this close to the read may have a twin in the same timestamp tick
// (a coarse clock tick; whole seconds on file systems without fractions).
constexpr int64_t kFineTickNs = 50'000'000;
constexpr int64_t kCoarseTickNs = 2'000'000'000;

struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    int64_t mtime = 0; // ns
    int64_t ctime = 0;
    bool operator==(const Stamp&) const = default;
};

int64_t Ns(const timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

Stamp StampOf(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, Ns(st.st_mtim), Ns(st.st_ctim)};
}

// True when nothing can change the file again without changing its stamp:
// its last change lies a whole tick before now.
bool Settled(const struct stat& st) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t tick = st.st_mtim.tv_nsec == 0 && st.st_ctim.tv_nsec == 0 ? kCoarseTickNs : kFineTickNs;
    const int64_t last = std::max(Ns(st.st_mtim), Ns(st.st_ctim));
    return Ns(now) - last > tick;
}

struct Entry {
    Stamp stamp;
    bool settled = false;
    std::shared_ptr<ini::Document> doc;
    uint64_t used = 0;
};

std::mutex g_mutex;
std::map<std::string, Entry> g_files;
uint64_t g_clock = 0;
std::atomic<size_t> g_reads{0};
std::mutex g_hookMutex;
std::function<void(const std::filesystem::path&)> g_readHook;

const bool g_registered = [] {
    machine::RegisterReset([] {
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_files.clear();
        }
        std::lock_guard<std::mutex> lock(g_hookMutex);
        g_readHook = nullptr;
    });
    return true;
}();

void BeforeDiskRead(const std::filesystem::path& file) {
    std::function<void(const std::filesystem::path&)> hook;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        hook = g_readHook;
    }
    if (hook) hook(file);
}

void Keep(const std::string& key, Entry entry) {
    entry.used = ++g_clock;
    g_files[key] = std::move(entry);
    while (g_files.size() > kFiles) {
        auto oldest = g_files.begin();
        for (auto it = g_files.begin(); it != g_files.end(); ++it)
            if (it->second.used < oldest->second.used) oldest = it;
        g_files.erase(oldest);
    }
}

// The file's bytes and their stamp; false with *error.
bool ReadFile(const std::filesystem::path& file, std::string* bytes, struct stat* st, bool* steady,
              int* error) {
    // Not blocking: a FIFO planted at the name is refused, not waited on.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    bool ok = ::fstat(fd, st) == 0 && S_ISREG(st->st_mode);
    if (!ok) *error = EACCES;
    if (ok) {
        bytes->clear();
        bytes->reserve(static_cast<size_t>(st->st_size));
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                *error = errno;
                ok = false;
            }
            if (n <= 0) break;
            bytes->append(buf, static_cast<size_t>(n));
        }
    }
    // Changed while it was read: the bytes are used once, not kept as settled.
    struct stat after {};
    *steady = ok && ::fstat(fd, &after) == 0 && StampOf(after) == StampOf(*st);
    ::close(fd);
    if (ok) g_reads++;
    return ok;
}

// Whether the file holds exactly text, read piece by piece against it (a
// 50 MB file is not copied to learn that it did not change); *st its stamp.
bool SameBytes(const std::filesystem::path& file, std::string_view text, struct stat* st, bool* steady) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    bool same =
        ::fstat(fd, st) == 0 && S_ISREG(st->st_mode) && static_cast<size_t>(st->st_size) == text.size();
    char buf[65536];
    size_t at = 0;
    while (same) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            same = n == 0 && at == text.size();
            break;
        }
        same = at + static_cast<size_t>(n) <= text.size() &&
               text.compare(at, static_cast<size_t>(n), buf, static_cast<size_t>(n)) == 0;
        at += static_cast<size_t>(n);
    }
    struct stat after {};
    *steady = same && ::fstat(fd, &after) == 0 && StampOf(after) == StampOf(*st);
    ::close(fd);
    if (same) g_reads++;
    return same;
}

// The file's entry, fresh: from the cache, or read again and kept.
bool LoadEntry(const std::filesystem::path& file, Entry* out, struct stat* seen, int* error) {
    int dummy = 0;
    if (!error) error = &dummy;
    const std::string key = file.string();
    struct stat st {};
    const bool found = ::stat(file.c_str(), &st) == 0;
    if (!found || !S_ISREG(st.st_mode)) {
        *error = found ? EACCES : errno;
        std::lock_guard<std::mutex> lock(g_mutex);
        g_files.erase(key);
        return false;
    }
    std::shared_ptr<ini::Document> known;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (auto it = g_files.find(key); it != g_files.end()) {
            if (it->second.settled && it->second.stamp == StampOf(st)) {
                it->second.used = ++g_clock;
                *out = it->second;
                *seen = st;
                return true;
            }
            known = it->second.doc;
        }
    }
    // In doubt (changed lately, or another stamp): the bytes decide, and the
    // same bytes keep their parse without a copy of them.
    BeforeDiskRead(file);
    bool steady = false;
    if (known && SameBytes(file, known->Text(), &st, &steady)) {
        *out = {StampOf(st), steady && Settled(st), known, 0};
        *seen = st;
        std::lock_guard<std::mutex> lock(g_mutex);
        Keep(key, *out);
        return true;
    }
    std::string bytes;
    if (!ReadFile(file, &bytes, &st, &steady, error)) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_files.erase(key);
        return false;
    }
    auto doc = std::make_shared<ini::Document>(std::move(bytes));
    *out = {StampOf(st), steady && Settled(st), doc, 0};
    *seen = st;
    std::lock_guard<std::mutex> lock(g_mutex);
    Keep(key, *out);
    return true;
}

} // namespace

std::shared_ptr<const ini::Document> Load(const std::filesystem::path& file, int* error) {
    Entry entry;
    struct stat seen {};
    return LoadEntry(file, &entry, &seen, error) ? entry.doc : nullptr;
}

Taken TakeForEdit(const std::filesystem::path& file, int* error) {
    Entry entry;
    Taken taken;
    if (!LoadEntry(file, &entry, &taken.seen, error)) return taken;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_files.erase(file.string());
    }
    taken.settled = entry.settled;
    taken.doc = std::move(entry.doc);
    // Nobody can take it from the cache now; only readers that hold it already.
    if (taken.doc.use_count() > 1) taken.doc = std::make_shared<ini::Document>(*taken.doc);
    return taken;
}

void PutBack(const std::filesystem::path& file, Taken taken) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Keep(file.string(), {StampOf(taken.seen), taken.settled, std::move(taken.doc), 0});
}

void Store(const std::filesystem::path& file, const struct stat& written,
           std::shared_ptr<ini::Document> doc) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Just written, so not settled: the next read looks at the bytes again.
    Keep(file.string(), {StampOf(written), false, std::move(doc), 0});
}

size_t DiskReads() {
    return g_reads;
}

} // namespace vmk::win32::profile_cache

namespace vmk::win32 {

void SetProfileReadHook(std::function<void(const std::filesystem::path&)> hook) {
    std::lock_guard<std::mutex> lock(profile_cache::g_hookMutex);
    profile_cache::g_readHook = std::move(hook);
}

} // namespace vmk::win32
