// Process-wide state of the window manager: the reset hook, program identity
// and the logs and scripts in the machine's ui/ folder.
#include "ui/ui_state.h"

#include <cstdio>
#include <errno.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <unistd.h>
#include <vector>

#include "machine/machine.h"
#include "machine/state_file.h"
#include "win32/windows.h"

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

std::string ProgramNameOf(std::string_view invocation) {
    // A program started by its Windows path (WinExec, CreateProcess) has it
    // as its invocation name: the folders end at either separator.
    if (auto sep = invocation.find_last_of("\\/"); sep != std::string_view::npos)
        invocation.remove_prefix(sep + 1);
    std::string name(invocation);
    // Windows names carry an extension; the socket and the log use the bare name.
    if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    return name.empty() ? "program" : name;
}

std::string ProgramName() {
    return ProgramNameOf(program_invocation_name ? program_invocation_name : "");
}

int ProcessId() {
    return static_cast<int>(getpid());
}

void AppendMachineLog(const char* file, const std::string& fields) {
    const auto root = vmk::machine::Root();
    if (root.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(root / "ui", ec);
    SYSTEMTIME st{};
    vmk::machine::GetLocalTime(&st);
    char when[64];
    std::snprintf(when, sizeof when, "%04u-%02u-%02u %02u:%02u:%02u.%03u", st.wYear, st.wMonth, st.wDay,
                  st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
    const std::string line = std::string(when) + "\tprogram=" + ProgramName() +
                             "\tpid=" + std::to_string(ProcessId()) + "\t" + fields + "\n";
    // The machine's own log: a link at its name is not written through.
    const int fd =
        ::open((root / "ui" / file).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return;
    [[maybe_unused]] auto w = ::write(fd, line.data(), line.size());
    ::close(fd);
}

std::optional<std::string>
TakeScriptLine(const char* file, const std::function<std::optional<bool>(const std::string&)>& match) {
    const auto root = vmk::machine::Root();
    if (root.empty()) return std::nullopt;
    // The file is outside input: one larger than any script is ignored.
    constexpr size_t kMaxScript = 256 * 1024;
    std::optional<std::string> taken;
    const auto done =
        vmk::machine::EditStateFileInPlace(root / "ui" / file, kMaxScript, [&](std::string& text) {
            std::vector<std::string> lines;
            std::istringstream in(text);
            for (std::string l; std::getline(in, l);) lines.push_back(l);
            for (size_t i = 0; i < lines.size(); ++i) {
                const auto keep = match(lines[i]);
                if (!keep) continue;
                taken = lines[i];
                if (*keep) return false;
                lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
                text.clear();
                for (auto& line : lines) text += line + "\n";
                return true;
            }
            return false;
        });
    if (done == vmk::machine::InPlaceEdit::kTooLarge)
        OutputDebugStringA(("ui: " + std::string(file) + " is larger than 256 KiB and is ignored\n").c_str());
    return taken;
}

} // namespace vmk::ui::detail
