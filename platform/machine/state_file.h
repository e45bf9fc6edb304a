// Machine state files shared by every process of the machine: an exclusive
// lock held for a read-modify-write, a whole-file replace that a reader
// never sees half done, and an edit in place under the file's own lock.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace vmk::machine {

// flock(LOCK_EX) on the file (made when missing) for the object's life.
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

// Writes text to a temporary file beside file and renames it over file.
// False with a reason in *error.
bool ReplaceStateFile(const std::filesystem::path& file, const std::string& text, std::string* error);

// The whole file, or empty when it cannot be read.
std::string ReadStateFile(const std::filesystem::path& file);

// A read-modify-write of a file that exists, under the file's own lock
// (flock; the text goes back in place, so a process that waits for the lock
// reads what this one wrote). edit changes the text and answers whether it
// is written back. A file larger than maxBytes is left alone, edit uncalled.
enum class InPlaceEdit { kDone, kMissing, kTooLarge };
InPlaceEdit EditStateFileInPlace(const std::filesystem::path& file, size_t maxBytes,
                                 const std::function<bool(std::string&)>& edit);

// A field of a tab-separated state line: backslash, tab, LF and CR as \\,
// \t, \n, \r; Unescape takes an unknown escape as the character itself.
std::string EscapeStateField(std::string_view field);
std::string UnescapeStateField(std::string_view field);

} // namespace vmk::machine
