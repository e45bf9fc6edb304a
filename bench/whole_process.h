// The whole-process figures of vmk-print against its peers on the same page,
// in one run: JBIG-KIT's own encoder (pbmtojbg) of the planes it sends, and
// Debian's host-based JBIG driver (foo2zjs) of the same bitmap.
#pragma once

#include <filesystem>

namespace vmk::bench {

// Makes the A4 pages in `dir` (a machine folder made by InitMachine), runs
// each case `runs` times paired with its peer and prints the table. False
// when a run fails (a missing peer is said and its ratio left out).
bool RunWholeProcess(const std::filesystem::path& machine, int runs, bool detail);

} // namespace vmk::bench
