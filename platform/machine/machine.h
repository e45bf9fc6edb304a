// The simulated machine: one folder that is a whole Windows install (drive_c,
// registry, spooler state, device list, win.ini), and the machine clock.
// A process finds its machine through VMK731L_MACHINE.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "win32/wintypes.h"

namespace vmk::machine {

// The machine folder of this process: the one set by SetRoot, else the folder
// named by VMK731L_MACHINE; empty when neither is there.
std::filesystem::path Root();
void SetRoot(const std::filesystem::path& dir);

// Makes the bare Windows skeleton in dir (drive_c/Windows with win.ini and
// Temp, System32, the spooler's driver folders of both environments with their
// "3" folders, Program Files and Program Files (x86), registry/, spool/,
// devices/, ui/). Existing files are kept. Returns false when dir cannot be made.
bool Create(const std::filesystem::path& dir);

// Maps a Windows path ("C:\Windows\win.ini", "c:/windows/WIN.INI", UTF-8) onto
// the machine folder; path components match case-insensitively like NTFS, and
// components that do not exist yet keep the case given. A relative path is
// taken relative to the current folder, C:\ by default. Empty on a path that
// cannot name a machine file (no machine, other drive letter, "..") above the root.
// A 32-bit program's file-system redirection does not apply here.
std::filesystem::path MapWindowsPath(std::string_view utf8Path);

// The machine clock: real time, or a virtual clock for tests where Sleep
// advances time at once and timers fire in order.
void UseVirtualClock(bool on);
bool IsVirtualClock();
uint64_t NowMs();                  // milliseconds since an arbitrary start
void AdvanceMs(uint64_t ms);       // virtual clock only
void SleepMs(uint32_t ms);         // real sleep, or virtual advance
void GetLocalTime(SYSTEMTIME* st); // local wall time (virtual clock: settable)
void SetVirtualLocalTime(const SYSTEMTIME& st);
// UTC wall time (the virtual machine's time zone is UTC, so it equals local time).
void GetUtcTime(SYSTEMTIME* st);
// Civil time <-> milliseconds since 1970-01-01 (no time zone applied).
int64_t SystemTimeToUnixMs(const SYSTEMTIME& st);
SYSTEMTIME UnixMsToSystemTime(int64_t ms);
// Waits (real time, at most realTimeoutMs) until the virtual clock moves away
// from seenMs or is switched off; true when it did. For timed waits.
bool WaitClockChange(uint64_t seenMs, uint32_t realTimeoutMs);
// On the virtual clock a timed wait that nothing signals ends, after this much
// real time without the clock moving, by advancing the clock to its deadline
// (default 100 ms; reset per test).
void SetVirtualWaitGraceMs(uint32_t ms);
uint32_t VirtualWaitGraceMs();

// Process-wide state of the platform and of code under test registers a reset
// hook here; the test fixture calls ResetProcessState between tests.
void RegisterReset(std::function<void()> hook);
void ResetProcessState();

} // namespace vmk::machine
