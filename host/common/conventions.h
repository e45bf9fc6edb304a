// The conventions every host tool keeps: where its machine comes from
// (--machine DIR, else VMK731L_MACHINE) and where its output goes (-o FILE,
// standard output for none or "-").
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "common/cli.h"

namespace vmk::cli {

// The machine a tool works on. exitCode 0: dir is the machine's folder
// (absolute); 2: none was given (a usage error); 1: the folder holds no
// machine. error says which, in the words every tool uses.
struct MachineChoice {
    std::filesystem::path dir;
    std::string error;
    int exitCode = 0;
};
MachineChoice ChooseMachine(const std::optional<std::string>& machineOption);
inline MachineChoice ChooseMachine(const Parsed& parsed) {
    return ChooseMachine(parsed.Value("machine"));
}

// Whether a folder holds a machine (its drive_c).
bool IsMachineFolder(const std::filesystem::path& dir);

// The printers a tool's --printer names, for its --help: every build's printer
// in quotes, the first one (the default) marked, joined by "or"
// ("\"<USB printer>\" (default) or \"<network printer>\"").
std::string PrinterChoices();

// Writes a tool's output whole: into FILE, or to standardOutput when file is
// none or "-". False with *error when FILE cannot be written.
bool WriteOutput(const std::optional<std::string>& file, std::string_view text, std::ostream& standardOutput,
                 std::string* error);

} // namespace vmk::cli
