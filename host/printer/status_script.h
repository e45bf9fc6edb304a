// The printer's status as a user scripts it from a shell: a state file in the
// machine (<machine>/printer/status.txt) that `vmk-printer status` writes and
// the running printer reads again whenever it changes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vmk::printer {

// Named limits of the state file (it is outside input to the printer).
inline constexpr size_t kMaxStatusFileBytes = 64 * 1024;
inline constexpr size_t kMaxStatusPolls = 100; // lines: one list of codes per poll
inline constexpr size_t kMaxCodesPerPoll = 30; // the monitor keeps at most 30 entries
inline constexpr int kMaxStatusCode = 32767;   // the monitor's codes are 16-bit signed

// One named state and its status code.
struct NamedStatus {
    const char* name;
    int code;
    const char* what;
};
const std::vector<NamedStatus>& NamedStatuses();

// One poll's codes from a word: a name ("jam"), or codes separated by commas
// ("3019" or "2006,3004"). nullopt with *error for anything else.
std::optional<std::vector<int>> ParseStatusWord(std::string_view word, std::string* error);

// The state file's text: comment lines start with '#'; every other non-empty
// line is one poll's codes (blanks or commas between them), the last line
// repeating. nullopt with *error on a bad line or a file over the limits.
std::optional<std::vector<std::vector<int>>> ParseStatusFile(std::string_view text, std::string* error);

// The text `vmk-printer status` writes for a sequence. stamp makes every
// write a change, so the same state given again is applied again.
std::string FormatStatusFile(const std::vector<std::vector<int>>& sequence, const std::string& stamp);

std::filesystem::path StatusFilePath(const std::filesystem::path& machineRoot);

// Writes the file whole (temporary file + rename). False with *error.
bool WriteStatusFile(const std::filesystem::path& path, const std::string& text, std::string* error);

// Watches the state file: Poll() gives the new sequence when the file's text
// changed since the last call (the first call gives the file's sequence when
// it exists), nullopt otherwise. A bad file is reported once in *error.
class StatusFileWatcher {
public:
    explicit StatusFileWatcher(std::filesystem::path path) : path_(std::move(path)) {}
    std::optional<std::vector<std::vector<int>>> Poll(std::string* error);

private:
    std::filesystem::path path_;
    std::optional<std::string> last_;
};

} // namespace vmk::printer
