// The framework's main() for programs written in the class library's style:
// it finds the program's machine (--machine DIR or VMK731L_MACHINE), serves the
// program's windows on the machine's control socket and runs AfxWinMain with
// the program's own command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "machine/machine.h"
#include "ui/afxmain/program_help.h"
#include "ui/afxwin.h"
#include "ui/control_socket.h"
#include "ui/ui_state.h"

// The default for a program without arguments of its own; a program's
// definition replaces it.
extern "C" __attribute__((weak)) const VmkProgramHelp* vmk_program_help() {
    return nullptr;
}

namespace {

void PrintHelp(const std::string& program) {
    const VmkProgramHelp* own = vmk_program_help();
    std::printf("usage: %s [--machine DIR] %s\n"
                "\n"
                "Runs on a simulated machine; its windows are served on the machine's control\n"
                "socket for vmk-ui.%s\n"
                "\n"
                "%s"
                "options:\n"
                "  --machine DIR   the machine folder (default: $VMK731L_MACHINE)\n"
                "  -h, --help      this text\n"
                "\n"
                "environment:\n"
                "  VMK731L_MACHINE the machine folder when --machine is not given\n"
                "  VMK731L_CLOCK   \"virtual\": time passes only when vmk-ui advances it\n",
                program.c_str(), own ? own->arguments : "[ARGUMENTS]",
                own ? "" : " ARGUMENTS reach the program unchanged.", own ? own->text : "");
}

// The words after the program name, as one command line; a word with a blank
// keeps its quotes.
std::string JoinArguments(const std::vector<std::string>& words) {
    std::string tail;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i) tail += ' ';
        const bool quote = words[i].find(' ') != std::string::npos;
        tail += quote ? "\"" + words[i] + "\"" : words[i];
    }
    return tail;
}

} // namespace

int main(int argc, char** argv) {
    const std::string program = vmk::ui::detail::ProgramNameOf(argc > 0 && argv[0] ? argv[0] : "");
    std::vector<std::string> own;
    std::string machineDir;
    bool haveMachineOption = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            PrintHelp(program);
            return 0;
        }
        if (a == "--machine") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s: --machine needs a folder\n", program.c_str());
                return 2;
            }
            machineDir = argv[++i];
            haveMachineOption = true;
            continue;
        }
        if (a.rfind("--machine=", 0) == 0) {
            machineDir = a.substr(10);
            haveMachineOption = true;
            continue;
        }
        own.push_back(a);
    }
    std::error_code ec;
    if (haveMachineOption && !machineDir.empty()) {
        // The programs this one starts run on the same machine.
        const std::filesystem::path dir = std::filesystem::absolute(machineDir, ec);
        vmk::machine::SetRoot(dir);
        setenv("VMK731L_MACHINE", dir.c_str(), 1);
    }
    const std::filesystem::path root =
        haveMachineOption && machineDir.empty() ? std::filesystem::path() : vmk::machine::Root();
    if (root.empty()) {
        std::fprintf(stderr, "%s: no machine: give --machine DIR or set VMK731L_MACHINE\n", program.c_str());
        return 2;
    }
    if (!std::filesystem::is_directory(root / "drive_c", ec)) {
        std::fprintf(stderr, "%s: %s is not a machine (it has no drive_c folder)\n", program.c_str(),
                     root.string().c_str());
        return 2;
    }
    // A machine can run its programs on the virtual clock: then time passes
    // only when the controller says so (vmk-ui advance MS).
    if (const char* clock = std::getenv("VMK731L_CLOCK"); clock && std::strcmp(clock, "virtual") == 0)
        vmk::machine::UseVirtualClock(true);
    std::string tail = JoinArguments(own);
    const bool served = vmk::ui::StartControlServer();
    const int code = AfxWinMain(AfxGetInstanceHandle(), nullptr, tail.data(), SW_SHOWNORMAL);
    if (served) vmk::ui::StopControlServer();
    return code;
}
