// CreateProcessA over posix_spawn: the program is the machine file of the given
// Windows name, its arguments come from the command line by the Windows rules,
// and no shell ever sees the line.
#include "win32/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "machine/machine.h"
#include "win32/convert.h"
#include "win32/handles.h"
#include "win32/lasterror.h"
#include "win32/paths.h"
#include "win32/sync.h"
#include "win32/toolhelp.h"

// The process environment, which is copied into each child's envp below.
extern char** environ;

namespace {

// The end of a started child, recorded by the thread that reaps it.
struct ChildEnd {
    // Shared by the reaping thread and the handle through shared_ptr, so whichever lets go last
    // frees it.
    std::mutex m;
    std::condition_variable cv;
    // Set under m when waitpid returns, and never cleared afterwards.
    bool ended = false;
};

// The handle of a process this program started: signalled once the child has
// ended (a start that a test's hook answered has no process: signalled at once).
class ChildProcessObject : public vmk::win32::ProcessHandleObject {
public:
    ChildProcessObject(DWORD pid, std::shared_ptr<ChildEnd> end)
        : ProcessHandleObject(pid, PROCESS_ALL_ACCESS), end_(std::move(end)) {}
    bool IsWaitable() const override { return true; }
    DWORD Wait(DWORD timeoutMs) override {
        // No record means a hook answered the start and nothing runs, so the wait succeeds at
        // once.
        if (!end_) return WAIT_OBJECT_0;
        std::unique_lock<std::mutex> lock(end_->m);
        const auto ended = [this] { return end_->ended; };
        // A real process: its wait is real time.
        if (timeoutMs == INFINITE) {
            end_->cv.wait(lock, ended);
            return WAIT_OBJECT_0;
        }
        // The predicate makes wait_for ignore spurious wakeups and report whether the child ended.
        // A timeout of 0 only tests the flag.
        return end_->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ended) ? WAIT_OBJECT_0
                                                                                    : WAIT_TIMEOUT;
    }

private:
    std::shared_ptr<ChildEnd> end_;
};

std::mutex g_hookMutex;
// Empty unless a test set one. CreateProcessA reads it by copying it.
vmk::win32::ProcessStartHook g_hook;

// Registers at static initialisation a reset that drops any test hook, so a hook does not outlive
// a machine reset.
const bool g_registered = [] {
    vmk::machine::RegisterReset([] {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        g_hook = nullptr;
    });
    return true;
}();

} // namespace

namespace vmk::win32 {

// Backslashes count only before a double quote: 2n of them give n backslashes and the quote
// toggles quoting, while 2n+1 give n backslashes and a literal quote. Example: the line "x y" z
// gives the two arguments x y and z. Three backslashes then a quote give one backslash then a
// quote.
std::vector<std::string> SplitCommandLine(const std::string& line) {
    std::vector<std::string> args;
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        while (i < n && (line[i] == ' ' || line[i] == '\t')) i++;
        if (i >= n) break;
        std::string arg;
        // Quoting lasts to the end of the line when no closing quote follows, so blanks there stay
        // inside the argument.
        bool quoted = false;
        while (i < n && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            if (line[i] == '\\') {
                size_t slashes = 0;
                while (i < n && line[i] == '\\') {
                    slashes++;
                    i++;
                }
                if (i < n && line[i] == '"') {
                    arg.append(slashes / 2, '\\');
                    if (slashes % 2) {
                        arg += '"';
                        i++;
                    }
                } else {
                    arg.append(slashes, '\\');
                }
            } else if (line[i] == '"') {
                quoted = !quoted;
                i++;
            } else {
                arg += line[i++];
            }
        }
        // Pushed even when empty, so a "" on the line yields an empty argument.
        args.push_back(arg);
    }
    return args;
}

// An empty function removes the hook.
void SetProcessStartHook(ProcessStartHook hook) {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_hook = std::move(hook);
}

} // namespace vmk::win32

extern "C" BOOL WINAPI CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine, void*, void*, BOOL,
                                      DWORD, LPVOID, LPCSTR, LPSTARTUPINFOA,
                                      LPPROCESS_INFORMATION lpProcessInformation) {
    // The application name is required: the program is never looked up from the command line.
    if (lpApplicationName == nullptr || lpProcessInformation == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    vmk::win32::ProcessStart start;
    start.application = lpApplicationName;
    // A null command line is split from the application name itself. A line of blanks gives no
    // arguments, so args[0] becomes the application name.
    start.args = vmk::win32::SplitCommandLine(lpCommandLine ? lpCommandLine : lpApplicationName);
    if (start.args.empty()) start.args.push_back(start.application);

    // The hook is copied under the lock and called after the lock is released, so a hook may call
    // SetProcessStartHook without deadlocking on g_hookMutex.
    vmk::win32::ProcessStartHook hook;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        hook = g_hook;
    }
    DWORD pid = 0;
    std::shared_ptr<ChildEnd> end;
    // When a hook reports success, pid stays 0 and there is no end record, so the handle is
    // signalled at once.
    if (hook) {
        if (DWORD err = hook(start); err != 0) {
            SetLastError(err);
            return FALSE;
        }
    } else {
        DWORD err = 0;
        auto file = vmk::win32::MapPathA(start.application, &err);
        if (!file) {
            SetLastError(err);
            return FALSE;
        }
        // Checked before spawning so a missing file and a non-executable one give different Win32
        // errors. Every errno other than ENOENT counts as access denied.
        if (::access(file->c_str(), X_OK) != 0) {
            SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
            return FALSE;
        }
        std::vector<std::string> utf8;
        // Arguments arrive in the ANSI code page and are handed to the host program as UTF-8.
        for (const auto& a : start.args) utf8.push_back(vmk::win32::AnsiToUtf8(a));
        std::vector<char*> argv;
        for (auto& a : utf8) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The child runs on the same machine, however this process found it.
        std::vector<std::string> env;
        // Any inherited VMK731L_MACHINE entry is dropped and one naming this machine's root is
        // appended, so the child sees exactly one.
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).rfind("VMK731L_MACHINE=", 0) != 0) env.emplace_back(*e);
        env.push_back("VMK731L_MACHINE=" + vmk::machine::Root().string());
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t child = 0;
        // posix_spawn returns its error number instead of setting errno.
        if (int rc = posix_spawn(&child, file->c_str(), nullptr, nullptr, argv.data(), envp.data());
            rc != 0) {
            SetLastError(vmk::win32::Win32ErrorFromErrno(rc));
            return FALSE;
        }
        // Reap the child when it ends, and tell the waiters of its handle.
        end = std::make_shared<ChildEnd>();
        // The thread holds its own reference to the record, so closing the process handle early
        // does not free it. waitpid also collects the ended child, so it is not left as a zombie.
        std::thread([child, end] {
            int status = 0;
            waitpid(child, &status, 0);
            std::lock_guard<std::mutex> lock(end->m);
            end->ended = true;
            end->cv.notify_all();
        }).detach();
        pid = static_cast<DWORD>(child);
    }
    // The thread handle carries pid 0 and no access, and dwThreadId repeats the process id. Both
    // handles are the caller's to close.
    lpProcessInformation->hProcess =
        vmk::win32::RegisterHandle(std::make_shared<ChildProcessObject>(pid, end));
    lpProcessInformation->hThread =
        vmk::win32::RegisterHandle(std::make_shared<vmk::win32::ProcessHandleObject>(0, 0));
    lpProcessInformation->dwProcessId = pid;
    lpProcessInformation->dwThreadId = pid;
    return TRUE;
}

extern "C" UINT WINAPI WinExec(LPCSTR lpCmdLine, UINT uCmdShow) {
    if (lpCmdLine == nullptr) return 0;
    const auto args = vmk::win32::SplitCommandLine(lpCmdLine);
    // An empty first argument, as for a line starting with "", fails before anything starts.
    if (args.empty() || args[0].empty()) return ERROR_FILE_NOT_FOUND;
    // Copied because CreateProcessA takes a writable command line.
    std::string line = lpCmdLine;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = static_cast<WORD>(uCmdShow);
    PROCESS_INFORMATION pi{};
    // The first argument goes in as the application name, and the whole line again as the command
    // line, so the child's args[0] is that argument once more.
    if (!CreateProcessA(args[0].c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi)) {
        const DWORD err = GetLastError();
        // Not-found errors and access denied pass through unchanged; every other failure reads as
        // ERROR_BAD_FORMAT.
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return err;
        return err == ERROR_ACCESS_DENIED ? ERROR_ACCESS_DENIED : ERROR_BAD_FORMAT;
    }
    // WinExec gives the caller no handles, so both are closed here. The child keeps running, and
    // its reaper thread still collects it.
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return 33;
}
