// The machine's processes: the snapshot of the process list
// (CreateToolhelp32Snapshot, Process32First/Next), OpenProcess,
// TerminateProcess and ExitProcess.
#pragma once

#include <functional>
#include <memory>

#include "win32/handles.h"
#include "win32/wintypes.h"

#define TH32CS_SNAPHEAPLIST 0x00000001
#define TH32CS_SNAPPROCESS 0x00000002
#define TH32CS_SNAPTHREAD 0x00000004
#define TH32CS_SNAPMODULE 0x00000008

#define PROCESS_TERMINATE 0x0001
#define PROCESS_VM_OPERATION 0x0008
#define PROCESS_VM_READ 0x0010
#define PROCESS_VM_WRITE 0x0020
#define PROCESS_QUERY_INFORMATION 0x0400
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
#define SYNCHRONIZE 0x00100000L
#define PROCESS_ALL_ACCESS 0x001FFFFF

struct PROCESSENTRY32 {
    DWORD dwSize;
    DWORD cntUsage;
    DWORD th32ProcessID;
    ULONG_PTR th32DefaultHeapID;
    DWORD th32ModuleID;
    DWORD cntThreads;
    DWORD th32ParentProcessID;
    LONG pcPriClassBase;
    DWORD dwFlags;
    CHAR szExeFile[MAX_PATH];
};
using LPPROCESSENTRY32 = PROCESSENTRY32*;

struct PROCESSENTRY32W {
    DWORD dwSize;
    DWORD cntUsage;
    DWORD th32ProcessID;
    ULONG_PTR th32DefaultHeapID;
    DWORD th32ModuleID;
    DWORD cntThreads;
    DWORD th32ParentProcessID;
    LONG pcPriClassBase;
    DWORD dwFlags;
    WCHAR szExeFile[MAX_PATH];
};
using LPPROCESSENTRY32W = PROCESSENTRY32W*;

extern "C" {
// Only TH32CS_SNAPPROCESS is offered (other flags: ERROR_INVALID_PARAMETER).
// The list holds the system's "[System Process]" (0) and "System" (4), then
// every process that runs on this machine, in process-id order: programs
// started from the machine's files (named by their Windows file name) and
// programs whose VMK731L_MACHINE is this machine (named by their file name).
HANDLE WINAPI CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID);
// dwSize must be the record's size, else ERROR_INVALID_PARAMETER; past the end
// ERROR_NO_MORE_FILES.
BOOL WINAPI Process32First(HANDLE hSnapshot, LPPROCESSENTRY32 lppe);
BOOL WINAPI Process32Next(HANDLE hSnapshot, LPPROCESSENTRY32 lppe);
BOOL WINAPI Process32FirstW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe);
BOOL WINAPI Process32NextW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe);
// A process of the machine (ERROR_INVALID_PARAMETER for another id; the
// system's own processes: ERROR_ACCESS_DENIED).
HANDLE WINAPI OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId);
// Needs PROCESS_TERMINATE (else ERROR_ACCESS_DENIED); a process that has ended
// already: ERROR_ACCESS_DENIED, as on Windows.
BOOL WINAPI TerminateProcess(HANDLE hProcess, UINT uExitCode);
// Runs the process-exit hooks, then ends the process with the code.
[[noreturn]] void WINAPI ExitProcess(UINT uExitCode);
}

namespace vmk::win32 {

// A process handle (OpenProcess, CreateProcess): the Linux process id (0 for
// a start a test answered without a process) and the rights it was opened with.
class ProcessHandleObject : public HandleObject {
public:
    ProcessHandleObject(DWORD pid, DWORD access) : pid_(pid), access_(access) {}
    DWORD Pid() const { return pid_; }
    DWORD Access() const { return access_; }

private:
    DWORD pid_;
    DWORD access_;
};

// Work that must be done before ExitProcess ends the process (closing the
// control socket, for instance); run in the order registered.
void RegisterProcessExitHook(std::function<void()> hook);

} // namespace vmk::win32
