// Machine state files shared by every process of the machine: an exclusive
// lock held for a read-modify-write, a whole-file replace that a reader
// never sees half done and a full disk never empties, and an edit in place
// under the file's own lock.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vmk::machine {

// flock(LOCK_EX) on the file (made when missing, never through a link) for
// the object's life.
class StateFileLock {
public:
    explicit StateFileLock(const std::filesystem::path& lockFile);
    ~StateFileLock();
    StateFileLock(const StateFileLock&) = delete;
    StateFileLock& operator=(const StateFileLock&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// How a whole-file replace leaves the new file.
struct ReplaceOptions {
    // Its permission bits; without them what 0666 and the umask give.
    std::optional<mode_t> mode;
    // Its stat once it is in place.
    struct stat* written = nullptr;
};

// Replaces file by what fill writes into a new temporary file beside it:
// ".<name>.<16 random hex digits>.tmp", made exclusively and never through a
// link (a name taken is skipped; after 8 taken names the replace fails with
// EEXIST). The temporary is written fully and closed, each step checked,
// before it is renamed over file; on any failure it is removed and file stays
// as it was. fill writes to the descriptor and answers 0 or an errno.
// Answers 0 or the errno of the failure (ENOSPC, EFBIG on a full disk).
int ReplaceFileContents(const std::filesystem::path& file, const std::function<int(int fd)>& fill,
                        const ReplaceOptions& options = {});
int ReplaceFileContents(const std::filesystem::path& file, std::string_view text,
                        const ReplaceOptions& options = {});

// All of text to fd (short writes and EINTR taken in turn): 0 or the errno.
int WriteAllTo(int fd, std::string_view text);

// ReplaceFileContents of text, false with a reason in *error.
bool ReplaceStateFile(const std::filesystem::path& file, const std::string& text, std::string* error);

// Tests: the suffixes the next temporaries of ReplaceFileContents take, each
// once and in order; after them random ones again.
void UseTempNames(std::vector<std::string> suffixes);

// The whole file, or empty when it cannot be read.
std::string ReadStateFile(const std::filesystem::path& file);

// A read-modify-write of a file that exists, under the file's own lock
// (flock; the text goes back in place, so a process that waits for the lock
// reads what this one wrote). edit changes the text and answers whether it
// is written back. A file larger than maxBytes is left alone, edit uncalled;
// a link at the name is not followed (kMissing).
enum class InPlaceEdit { kDone, kMissing, kTooLarge };
InPlaceEdit EditStateFileInPlace(const std::filesystem::path& file, size_t maxBytes,
                                 const std::function<bool(std::string&)>& edit);

// A field of a tab-separated state line: backslash, tab, LF and CR as \\,
// \t, \n, \r; Unescape takes an unknown escape as the character itself.
std::string EscapeStateField(std::string_view field);
std::string UnescapeStateField(std::string_view field);

} // namespace vmk::machine
