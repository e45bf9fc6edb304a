// Starting programs without a shell: CreateProcessA runs the program file that
// the machine holds under the given Windows name, with the command line split
// into arguments by the Windows rules. Tests can watch (and answer) the starts.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "win32/wintypes.h"

#define STARTF_USESHOWWINDOW 0x00000001
#define CREATE_NO_WINDOW 0x08000000
#define DETACHED_PROCESS 0x00000008

struct STARTUPINFOA {
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput, hStdOutput, hStdError;
};
using LPSTARTUPINFOA = STARTUPINFOA*;

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

extern "C" {
// lpApplicationName: the program's Windows path (required here: the program is
// never looked up through a shell). lpCommandLine: the whole command line, its
// first word the program. hProcess and hThread are handles to close.
BOOL WINAPI CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine, void* lpProcessAttributes,
                           void* lpThreadAttributes, BOOL bInheritHandles, DWORD dwCreationFlags,
                           LPVOID lpEnvironment, LPCSTR lpCurrentDirectory, LPSTARTUPINFOA lpStartupInfo,
                           LPPROCESS_INFORMATION lpProcessInformation);
// The program is the command line's first argument by the Windows rules (a
// path with blanks must be in double quotes; no prefix of it is tried), started
// through CreateProcessA. Returns more than 31 on success, else
// ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_BAD_FORMAT or 0.
UINT WINAPI WinExec(LPCSTR lpCmdLine, UINT uCmdShow);
}

namespace vmk::win32 {

// The arguments of a Windows command line (CommandLineToArgv rules: blanks
// separate, double quotes group, backslashes before a quote escape it).
std::vector<std::string> SplitCommandLine(const std::string& line);

struct ProcessStart {
    std::string application;       // Windows path as given (ANSI)
    std::vector<std::string> args; // the command line's arguments, args[0] the program
};
// A test's observer of every start: it returns the Win32 error to fail with, or
// 0 to report success without starting anything. Reset between tests.
using ProcessStartHook = std::function<DWORD(const ProcessStart&)>;
void SetProcessStartHook(ProcessStartHook hook);

} // namespace vmk::win32
