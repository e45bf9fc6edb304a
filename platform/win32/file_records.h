// What the platform keeps about a machine file or folder beside its bytes
// (its hidden and system attributes, its access list): records by kind and
// path, shared by every process of the machine, gone with the object when it
// is deleted and moved with it when it is renamed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "win32/wintypes.h"

namespace vmk::win32 {

// One kind of record ("attributes", "dacl"). Paths are mapped machine paths;
// a path outside the machine's drive has no records.
class FileRecords {
public:
    explicit constexpr FileRecords(std::string_view kind) : kind_(kind) {}

    std::optional<std::string> Get(const std::filesystem::path& mapped) const;
    // Sets (or, with nullopt, removes) the record; false, with the error in
    // *error, when the machine's record file cannot be written (the records
    // then stay as they were).
    bool Set(const std::filesystem::path& mapped, const std::optional<std::string>& record,
             DWORD* error = nullptr) const;
    // True when no object of the machine has a record of this kind.
    bool None() const;

private:
    std::string_view kind_;
};

// The file functions call these: the records of an object (and of everything
// below a folder) go when it is deleted or made anew, and follow it on a move.
void ForgetFileRecords(const std::filesystem::path& mapped);
void MoveFileRecords(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace vmk::win32
