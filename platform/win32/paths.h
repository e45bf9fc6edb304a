// Windows paths on the machine: mapping a Windows path onto the machine folder
// with the Win32 error for paths that cannot be mapped.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "win32/wintypes.h"

namespace vmk::win32 {

// Maps "C:\dir\file" (any case, '\' or '/', UTF-8) onto <machine>/drive_c/...,
// matching existing components case-insensitively. Relative paths start at the
// current folder (C:\ by default). On failure sets error to ERROR_INVALID_DRIVE
// (another drive, a UNC path), ERROR_PATH_NOT_FOUND (no machine, ".." above C:\)
// or ERROR_INVALID_NAME (characters Windows forbids) and returns nullopt.
std::optional<std::filesystem::path> MapPath(std::string_view utf8WinPath, DWORD* error);
// The same without the file-system redirection of a 32-bit program: the
// machine as its administrator sees it (tools, tests).
std::optional<std::filesystem::path> MapPathUnredirected(std::string_view utf8WinPath, DWORD* error);
std::optional<std::filesystem::path> MapPathW(std::u16string_view winPath, DWORD* error);
std::optional<std::filesystem::path> MapPathA(std::string_view ansiWinPath, DWORD* error);

// The normalised Windows form ("C:\Windows\win.ini") of a path, or empty when
// it cannot be mapped.
std::string NormalizeWinPath(std::string_view utf8WinPath);

// A name of one file in its folder, as the calls that take a bare file name
// need it: no separator, no drive, and not a name of dots and blanks alone
// (Windows drops trailing dots and blanks, so ".." and ". ." name folders).
bool IsBareFileName(std::string_view utf8Name);

// The Windows form ("C:\\dir\\file", UTF-8) of a host path inside the machine's
// drive_c; empty when the path lies outside it.
std::string UnmapPath(const std::filesystem::path& hostPath);

// The current folder of the process (Windows form, "C:\" by default).
std::string CurrentFolder();
bool SetCurrentFolder(std::string_view utf8WinPath);

// POSIX errno to the nearest Win32 error.
DWORD Win32ErrorFromErrno(int err);

} // namespace vmk::win32
