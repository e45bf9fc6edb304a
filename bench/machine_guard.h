// The bench's temporary machine goes with the bench: the work runs in a
// child process of its own process group, and the machine folder is removed
// however that work ends, also when SIGINT or SIGTERM interrupts the bench.
#pragma once

#include <filesystem>
#include <functional>

namespace vmk::bench {

// Runs work (which makes and uses the machine at root) in a child process and
// returns its exit code; keep leaves the machine. On SIGINT or SIGTERM the
// child and every process it started are killed, the machine is removed (kept
// with keep) and the result is 128 + the signal, as the shell reports it.
int RunWithMachine(const std::filesystem::path& root, bool keep, const std::function<int()>& work);

} // namespace vmk::bench
