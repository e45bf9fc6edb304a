// Test hooks of the win32 layer: failure injection and settable machine identity.
// Every hook is undone by vmk::machine::ResetProcessState.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "win32/wintypes.h"

namespace vmk::win32 {

// The next n heap allocations (HeapAlloc, HeapReAlloc, LocalAlloc, GlobalAlloc) fail.
void FailNextHeapAllocs(int n);
// Number of live blocks in all heaps (leak checks).
size_t LiveHeapBlocks();

// Computer and user names (UTF-8); defaults "VMK-PC" and "user".
void SetComputerName(const std::string& utf8);
void SetUserName(const std::string& utf8);
// Makes GetComputerName / GetUserName fail with the given error (0: succeed again).
void FailComputerName(DWORD error);
void FailUserName(DWORD error);

// The command line and module path reported by GetCommandLine / GetModuleFileName.
void SetCommandLine(const std::string& utf8);
void SetModuleFileName(const std::string& utf8WindowsPath);
// The Windows path GetModuleFileName reports for a module handle (the loader
// of plug-ins registers each library it loads). Empty path: forget the module.
void RegisterModulePath(HMODULE module, const std::string& utf8WindowsPath);

// The suffixes the next temporary files of the replacing writers (profiles,
// registry values, access lists, the spooler's and the machine's state, copies)
// take, one each, in order (".<file>.<suffix>.tmp"); after them random ones again.
void UseProfileTempNames(std::vector<std::string> suffixes);

// Called with the host path of a profile file each time the profile layer is
// about to read it from disk (not for a read the cache answers), on the
// reading thread; a hook that blocks holds that read. Null: no hook.
void SetProfileReadHook(std::function<void(const std::filesystem::path&)> hook);

} // namespace vmk::win32
