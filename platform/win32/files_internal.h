// Internal to win32's file calls: the helpers that files.cpp and find.cpp share.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <sys/stat.h>

#include "win32/files.h"
#include "win32/lasterror.h"

namespace vmk::win32::internal {

inline BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Read-only is the absence of the owner's write bit.
inline bool IsReadOnly(const struct stat& st) {
    return (st.st_mode & S_IWUSR) == 0;
}

// The file attributes Windows reports for a stat'ed file or folder.
inline DWORD AttributesOf(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    return IsReadOnly(st) ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
}

// AttributesOf with the attributes the machine keeps for the object (hidden,
// system, archive).
DWORD AttributesAt(const std::filesystem::path& p, const struct stat& st);

// A link shows as a reparse point with its target's attributes, as a
// symbolic link does on Windows.
inline DWORD AsReparsePoint(DWORD attributes) {
    return (attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL)) | FILE_ATTRIBUTE_REPARSE_POINT;
}

// A host time as a FILETIME (100 ns since 1601).
inline FILETIME ToFileTime(time_t t) {
    const uint64_t v = (static_cast<uint64_t>(t) + 11644473600ULL) * 10000000ULL;
    return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}

// A Windows file name (ANSI or wide) on the machine; a null name is
// ERROR_INVALID_PARAMETER.
std::optional<std::filesystem::path> MapName(LPCSTR name, DWORD* err);
std::optional<std::filesystem::path> MapName(LPCWSTR name, DWORD* err);

// Calls fn with the mapped path of name, or sets the mapping's error and
// returns failValue: every path-taking call goes through here.
template <class Ch, class R, class Fn> R WithMappedName(const Ch* name, R failValue, Fn fn) {
    DWORD err = 0;
    auto p = MapName(name, &err);
    if (!p) {
        SetLastError(err);
        return failValue;
    }
    return fn(*p);
}

} // namespace vmk::win32::internal
