// `vmk-machine init --bare`: a Windows install without the suite, of a chosen
// release and processor, with the setup program's install medium in the
// setup program's own folder.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vmk::host {

// Where the install medium lies on a bare machine: VMK731LSetup.exe and the
// files it installs from.
inline constexpr const char* kSetupFolder = "C:\\Setup";

struct BareOptions {
    std::string windows = "7"; // a release vmk::win32::WindowsRelease knows
    std::string arch = "x64";
    // The built programs and libraries by target name (VMK731L_DRV, ...); a
    // missing one leaves its files out of the medium (reported).
    std::map<std::string, std::filesystem::path> built;
};

struct BareReport {
    std::vector<std::string> placed;  // Windows paths of the medium's files
    std::vector<std::string> missing; // built files that were not there
};

// The build's own programs (VMK_BUILT_PROGRAMS of the build: target=file|...).
std::map<std::string, std::filesystem::path> BuiltPrograms();

// Makes dir a bare machine: the Windows skeleton of the release (a 32-bit one
// has no 64-bit folders) with the access lists of C:\ and the Program Files
// folders that every Windows install has, its version in the registry, win.ini without
// printers, no printer, driver, monitor or data folder, and the medium in
// kSetupFolder: the setup program, the printer and scanner INF files, the
// tools and documents, a sub-folder per OS code with that code's file set of
// both builds, the print-log templates in Setup_XP and the scanner's files in
// SCAN. Files that are not the suite's own (the universal driver's, the
// language monitor, the fallback installers, the TWAIN runtime, the shipped
// documents and bitmaps) are small stand-ins that say what they stand for.
// A dir that holds a machine already is refused.
bool InitBareMachine(const std::filesystem::path& dir, const BareOptions& options, std::string* error,
                     BareReport* report = nullptr);

// Records a release on an existing machine (init --windows / --arch).
bool SetWindowsRelease(const std::filesystem::path& dir, const std::string& windows, const std::string& arch,
                       std::string* error);

} // namespace vmk::host
