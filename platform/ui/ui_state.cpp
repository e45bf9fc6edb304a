// Process-wide state of the window manager: the reset hook and program identity.
#include "ui/ui_state.h"

#include <errno.h>
#include <mutex>
#include <unistd.h>
#include <vector>

#include "machine/machine.h"

namespace vmk::ui::detail {

namespace {
std::mutex g_resetMutex;
std::vector<std::function<void()>>& Resetters() {
    static std::vector<std::function<void()>> v;
    return v;
}
} // namespace

void OnReset(std::function<void()> fn) {
    static std::once_flag once;
    std::call_once(once, [] {
        vmk::machine::RegisterReset([] {
            std::vector<std::function<void()>> copy;
            {
                std::lock_guard<std::mutex> lock(g_resetMutex);
                copy = Resetters();
            }
            for (auto& f : copy) f();
        });
    });
    std::lock_guard<std::mutex> lock(g_resetMutex);
    Resetters().push_back(std::move(fn));
}

std::string ProgramName() {
    std::string name = program_invocation_short_name ? program_invocation_short_name : "program";
    // Windows names carry an extension; the socket and the log use the bare name.
    if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

int ProcessId() {
    return static_cast<int>(getpid());
}

std::string EscapeField(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace vmk::ui::detail
