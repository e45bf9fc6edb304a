// The shell's link files for tools and tests: what a .lnk of the machine
// holds, and the user's shell folders that Explorer records at logon.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vmk::shell {

// A link's contents (UTF-8 texts; Windows paths).
struct Link {
    std::string target;
    std::string arguments;
    std::string workingDirectory;
    std::string iconPath;
    int iconIndex = 0;
    std::string description;
    int showCommand = 1; // SW_SHOWNORMAL
    unsigned hotkey = 0;
};

// The link file at a host path (a file of the machine); nullopt when it is
// no link file of this shell.
std::optional<Link> ReadLinkFile(const std::filesystem::path& hostPath);
std::string FormatLinkFile(const Link& link);

// Writes what Explorer keeps for the current user under HKCU
// "Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders": the
// values "Programs", "Startup", "Start Menu", "Desktop", "AppData" and
// "Personal" (the folders of the machine's Windows release, made when
// missing, as a signed-in user's profile has them). False when the registry
// cannot be written.
bool RecordShellFolders();

} // namespace vmk::shell
