// The host tools' machine folder and output file.
#include "common/conventions.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "shared/build_record.h"

namespace vmk::cli {

// Walks kBuilds in order, putting " or " between entries. The default mark goes to the entry whose
// address is the USB build's record.
std::string PrinterChoices() {
    std::string text;
    for (const BuildRecord& build : kBuilds) {
        if (!text.empty()) text += " or ";
        text += "\"" + std::string(build.printer.A()) + "\"";
        if (&build == &BuildOf(BuildId::Usb)) text += " (default)";
    }
    return text;
}

bool IsMachineFolder(const std::filesystem::path& dir) {
    std::error_code ec;
    // Passing ec means a filesystem error reads as "no machine" instead of throwing.
    return !dir.empty() && std::filesystem::is_directory(dir / "drive_c", ec);
}

MachineChoice ChooseMachine(const std::optional<std::string>& machineOption) {
    MachineChoice choice;
    std::string dir = machineOption.value_or("");
    // The environment variable is read only when no option was given. An explicit but empty
    // --machine still ends in the exit-2 error.
    if (!machineOption)
        if (const char* env = std::getenv("VMK731L_MACHINE")) dir = env;
    if (dir.empty()) {
        choice.error = "no machine: give --machine DIR or set VMK731L_MACHINE";
        choice.exitCode = 2;
        return choice;
    }
    if (!IsMachineFolder(dir)) {
        choice.error = "no machine in " + dir;
        choice.exitCode = 1;
        return choice;
    }
    std::error_code ec;
    // If the absolute path cannot be formed, the path is kept as given.
    choice.dir = std::filesystem::absolute(dir, ec);
    if (ec) choice.dir = dir;
    return choice;
}

bool WriteOutput(const std::optional<std::string>& file, std::string_view text, std::ostream& standardOutput,
                 std::string* error) {
    // Output goes to the stream when there is no file or the file is "-". Flushing first lets a
    // write failure show in the stream's state.
    if (!file || *file == "-") {
        standardOutput << text;
        standardOutput.flush();
        if (standardOutput) return true;
        if (error) *error = "cannot write standard output";
        return false;
    }
    std::FILE* f = std::fopen(file->c_str(), "wb");
    // If the file cannot be opened, f is null, written is false and fclose is skipped. A failing
    // fclose also counts, since buffered bytes are written there.
    bool written = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f && std::fclose(f) != 0) written = false;
    if (!written && error) *error = "cannot write " + *file;
    return written;
}

} // namespace vmk::cli
