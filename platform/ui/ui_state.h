// Process-wide state of the window manager: one reset hook with the machine's
// test fixture, and the program identity used in logs and socket names.
#pragma once

#include <functional>
#include <string>

namespace vmk::ui::detail {

// Registers a reset function of one ui module; all of them run when the test
// fixture resets the process state.
void OnReset(std::function<void()> fn);

// The running program's name (its executable's base name) and process id.
std::string ProgramName();
int ProcessId();

// Escapes a text for one log field or protocol word: backslash, tab, CR, LF.
std::string EscapeField(const std::string& s);

} // namespace vmk::ui::detail
