// vmk-ui: looks at and drives the windows of the programs running on a
// machine, through their control sockets (<machine>/ui/<program>-<pid>.sock).
#pragma once

#include <iosfwd>

namespace vmk::hostui {

// The whole tool: argv as main() has it; data lines go to out (or the -o
// file), errors to err. Exit codes: 0 done, 1 the request failed or no
// program answered, 2 a usage error.
int RunVmkUi(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace vmk::hostui
