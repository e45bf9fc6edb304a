// The framework's main() for programs written in the class library's style:
// it serves the program's windows on the machine's control socket and runs
// AfxWinMain with the command line after the program name.
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/machine.h"
#include "ui/afxwin.h"
#include "ui/control.h"

int main(int argc, char** argv) {
    // A machine can run its programs on the virtual clock: then time passes
    // only when the controller says so (vmk-ui advance MS).
    if (const char* clock = std::getenv("VMK731L_CLOCK"); clock && std::strcmp(clock, "virtual") == 0)
        vmk::machine::UseVirtualClock(true);
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) tail += ' ';
        const bool quote = std::strchr(argv[i], ' ') != nullptr;
        tail += quote ? "\"" + std::string(argv[i]) + "\"" : std::string(argv[i]);
    }
    const bool served = vmk::ui::StartControlServer();
    const int code = AfxWinMain(AfxGetInstanceHandle(), nullptr, tail.data(), SW_SHOWNORMAL);
    if (served) vmk::ui::StopControlServer();
    return code;
}
