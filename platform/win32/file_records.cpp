// The machine's file records: <machine>/objects/records.txt, one line per
// record (kind, path below the machine folder in lower case, value; tab-
// separated, with \\ \t \n \r escaped), read through a cache that a changed
// file invalidates, written under a lock with an atomic replace.
#include "win32/file_records.h"

#include <map>
#include <mutex>
#include <sys/stat.h>
#include <utility>

#include "machine/machine.h"
#include "machine/state_file.h"
#include "win32/paths.h"

namespace vmk::win32 {

namespace fs = std::filesystem;

namespace {

using Key = std::pair<std::string, std::string>; // kind, path
using Records = std::map<Key, std::string>;

// Holds what the cache parsed last and the identity of the file it came from: path, existence,
// inode, size and mtime to the nanosecond. LoadLocked parses again whenever any of these differs,
// so a rewrite by another process is noticed.
struct Cache {
    std::mutex m;
    fs::path file;
    bool exists = false;
    ino_t ino = 0;
    struct timespec mtime {};
    off_t size = 0;
    Records records;
};

Cache& TheCache() {
    // Allocated once and kept for the life of the process. The reset hook empties the file path,
    // so the next LoadLocked compares unequal and reads the file again.
    static Cache* c = [] {
        auto* cache = new Cache;
        machine::RegisterReset([cache] {
            std::lock_guard<std::mutex> lock(cache->m);
            cache->file.clear();
            cache->records.clear();
        });
        return cache;
    }();
    return *c;
}

fs::path RecordFile() {
    const fs::path root = machine::Root();
    // With no machine root there is no record file. Update turns the empty path into
    // ERROR_PATH_NOT_FOUND, and LoadLocked treats it as an absent file.
    return root.empty() ? fs::path() : root / "objects" / "records.txt";
}

// The record key of a mapped path: below the machine's drive, lower case.
std::optional<std::string> PathKey(const fs::path& mapped) {
    // With no machine root, no path has a key.
    const fs::path root = machine::Root();
    if (root.empty()) return std::nullopt;
    const std::string prefix = (root / "drive_c").lexically_normal().string();
    std::string p = mapped.lexically_normal().string();
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p.compare(0, prefix.size(), prefix) != 0 || (p.size() > prefix.size() && p[prefix.size()] != '/'))
        return std::nullopt;
    // Example: root /m and mapped /m/drive_c/Users/A.txt give "drive_c/users/a.txt". /m/drive_c
    // itself gives "drive_c". /m/drive_cx/f is refused because the character after the prefix is
    // not '/'.
    std::string key = "drive_c" + p.substr(prefix.size());
    // Only ASCII letters fold. Other bytes, including UTF-8 sequences, keep their case.
    for (char& ch : key)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return key;
}

// Strictly below only. "drive_c/a/b" is below "drive_c/a", but neither "drive_c/a" itself nor
// "drive_c/ab" is.
bool Below(const std::string& key, const std::string& folder) {
    return key.size() > folder.size() && key.compare(0, folder.size(), folder) == 0 &&
           key[folder.size()] == '/';
}

// A line with fewer than two tabs is skipped. The value is everything after the second tab. A
// later line with the same kind and path overwrites an earlier one. A trailing newline ends the
// loop without adding an empty record.
Records Parse(const std::string& text) {
    Records out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + start, end - start);
        const size_t t1 = line.find('\t');
        const size_t t2 = t1 == std::string_view::npos ? t1 : line.find('\t', t1 + 1);
        if (t2 != std::string_view::npos)
            out[{machine::UnescapeStateField(line.substr(0, t1)),
                 machine::UnescapeStateField(line.substr(t1 + 1, t2 - t1 - 1))}] =
                machine::UnescapeStateField(line.substr(t2 + 1));
        start = end + 1;
    }
    return out;
}

std::string Serialize(const Records& records) {
    std::string out;
    for (const auto& [key, value] : records)
        out += machine::EscapeStateField(key.first) + '\t' + machine::EscapeStateField(key.second) + '\t' +
               machine::EscapeStateField(value) + '\n';
    return out;
}

// The records as the file holds them now; the cache's lock is held.
const Records& LoadLocked(Cache& c) {
    const fs::path file = RecordFile();
    struct stat st {};
    const bool exists = !file.empty() && ::stat(file.c_str(), &st) == 0;
    // Equal when the path is unchanged and either the file is still absent, or it is present with
    // the same inode, size and mtime as when last parsed.
    const bool same =
        file == c.file && exists == c.exists &&
        (!exists || (st.st_ino == c.ino && st.st_size == c.size && st.st_mtim.tv_sec == c.mtime.tv_sec &&
                     st.st_mtim.tv_nsec == c.mtime.tv_nsec));
    if (!same) {
        c.file = file;
        c.exists = exists;
        c.records = exists ? Parse(machine::ReadStateFile(file)) : Records{};
        if (exists) {
            c.ino = st.st_ino;
            c.size = st.st_size;
            c.mtime = st.st_mtim;
        }
    }
    return c.records;
}

// Runs edit on the current records under the machine's lock and writes them
// back when edit changed something: ERROR_SUCCESS, or the error of a write
// that left the records as they were.
template <class Edit> DWORD Update(Edit edit) {
    // Update reads the file itself rather than the cache, under the lock file. Each writer in any
    // process therefore starts from the latest contents. The cache notices the rewrite on its next
    // read, because the file's identity has changed.
    const fs::path file = RecordFile();
    if (file.empty()) return ERROR_PATH_NOT_FOUND;
    std::error_code ec;
    // Errors are ignored here. A folder that cannot be made then shows up as a lock failure or a
    // write failure.
    fs::create_directories(file.parent_path(), ec);
    machine::StateFileLock lock(file.parent_path() / "records.lock");
    if (!lock.Held()) return ERROR_ACCESS_DENIED;
    Records records = Parse(machine::ReadStateFile(file));
    // When edit reports no change, nothing is written, so the file keeps its identity and the
    // cache stays valid.
    if (!edit(records)) return ERROR_SUCCESS;
    return Win32ErrorFromErrno(machine::ReplaceFileContents(file, Serialize(records)));
}

} // namespace

// Looks up by kind first, then by the folded path key, so the lookup ignores ASCII case.
std::optional<std::string> FileRecords::Get(const fs::path& mapped) const {
    const auto key = PathKey(mapped);
    if (!key) return std::nullopt;
    Cache& c = TheCache();
    std::lock_guard<std::mutex> lock(c.m);
    const Records& records = LoadLocked(c);
    auto it = records.find({std::string(kind_), *key});
    if (it == records.end()) return std::nullopt;
    return it->second;
}

// A path outside the machine's drive is refused with ERROR_ACCESS_DENIED. Setting an equal value,
// or removing a record that is absent, succeeds without writing.
bool FileRecords::Set(const fs::path& mapped, const std::optional<std::string>& record, DWORD* error) const {
    const auto key = PathKey(mapped);
    if (!key) {
        if (error) *error = ERROR_ACCESS_DENIED;
        return false;
    }
    const DWORD e = Update([&](Records& records) {
        const Key k{std::string(kind_), *key};
        if (!record) return records.erase(k) != 0;
        auto it = records.find(k);
        if (it != records.end() && it->second == *record) return false;
        records[k] = *record;
        return true;
    });
    if (error) *error = e;
    return e == ERROR_SUCCESS;
}

// Scans every record of every kind.
bool FileRecords::None() const {
    Cache& c = TheCache();
    std::lock_guard<std::mutex> lock(c.m);
    const Records& records = LoadLocked(c);
    for (const auto& [key, value] : records)
        if (key.first == kind_) return false;
    return true;
}

namespace {

// Whether any record names the object or something below it.
bool AnyRecordAt(const std::string& key) {
    // Checked through the cache, so the common case of no matching record takes no lock file and
    // does no write.
    Cache& c = TheCache();
    std::lock_guard<std::mutex> lock(c.m);
    for (const auto& [k, value] : LoadLocked(c))
        if (k.second == key || Below(k.second, key)) return true;
    return false;
}

} // namespace

void ForgetFileRecords(const fs::path& mapped) {
    const auto key = PathKey(mapped);
    if (!key || !AnyRecordAt(*key)) return;
    Update([&](Records& records) {
        bool changed = false;
        for (auto it = records.begin(); it != records.end();) {
            if (it->first.second == *key || Below(it->first.second, *key)) {
                it = records.erase(it);
                changed = true;
            } else {
                ++it;
            }
        }
        return changed;
    });
}

void MoveFileRecords(const fs::path& from, const fs::path& to) {
    const auto a = PathKey(from);
    const auto b = PathKey(to);
    // Renaming onto the same key changes nothing. An end outside the drive carries no records.
    if (!a || !b || *a == *b) return;
    // Records at the target are also a reason to write, since a replaced target loses its records.
    if (!AnyRecordAt(*a) && !AnyRecordAt(*b)) return;
    Update([&](Records& records) {
        Records moved;
        for (auto it = records.begin(); it != records.end();) {
            const std::string& k = it->first.second;
            // Example: a "drive_c/x" and b "drive_c/y". "drive_c/y/g" is erased. "drive_c/x/f"
            // becomes "drive_c/y" + "/f".
            if (k == *b || Below(k, *b)) {
                it = records.erase(it); // the replaced target's records go
            } else if (k == *a || Below(k, *a)) {
                moved[{it->first.first, *b + k.substr(a->size())}] = it->second;
                it = records.erase(it);
            } else {
                ++it;
            }
        }
        // Every key at or below b was erased above, so each moved entry is inserted. The edit
        // always reports a change, so the file is rewritten once AnyRecordAt has found a match.
        records.merge(moved);
        return true;
    });
}

} // namespace vmk::win32
