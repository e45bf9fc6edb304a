// Process-wide state of the window manager: one reset hook with the machine's
// test fixture, and the program identity used in logs and socket names.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vmk::ui::detail {

// Registers a reset function of one ui module; all of them run when the test
// fixture resets the process state.
void OnReset(std::function<void()> fn);

// The running program's name (its executable's base name without extension,
// also when it was started by its Windows path) and process id.
std::string ProgramName();
std::string ProgramNameOf(std::string_view invocation);
int ProcessId();

// The machine's ui/ files that several programs share. A log line goes out
// in one write (O_APPEND keeps the lines of several programs whole), after
// the local time and the program's name and process id.
void AppendMachineLog(const char* file, const std::string& fields);
// Takes the first line of a script file that match accepts (it answers
// whether the line stays, for a rule that is kept); a line that stays not is
// removed. The file is locked while used; one larger than 256 KiB is ignored.
std::optional<std::string>
TakeScriptLine(const char* file, const std::function<std::optional<bool>(const std::string&)>& match);

} // namespace vmk::ui::detail
