// The machine's process list from /proc: the processes started from the
// machine's files or running with the machine as VMK731L_MACHINE; opening and
// ending them; ending this process after its exit hooks.
#include "win32/toolhelp.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "machine/machine.h"
#include "win32/convert.h"
#include "win32/lasterror.h"
#include "win32/paths.h"

namespace vmk::win32 {
namespace fs = std::filesystem;

namespace {

struct ProcessEntry {
    DWORD pid = 0;
    DWORD parent = 0;
    DWORD threads = 1;
    std::string name; // UTF-8
};

// The system's own processes head every list; they cannot be opened.
constexpr DWORD kIdlePid = 0;
constexpr DWORD kSystemPid = 4;

class SnapshotObject : public HandleObject {
public:
    explicit SnapshotObject(std::vector<ProcessEntry> entries) : entries(std::move(entries)) {}
    std::vector<ProcessEntry> entries;
    size_t next = 0;
};

std::mutex g_exitMutex;
std::vector<std::function<void()>>& ExitHooks() {
    static std::vector<std::function<void()>> hooks;
    return hooks;
}

// The whole of a /proc file; empty if it cannot be read. A process can end
// while it is read (the read then fails with ESRCH): that is no error here,
// the process is simply no longer listed.
std::string ReadWhole(const fs::path& p) {
    std::string out;
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            if (n < 0) out.clear();
            break;
        }
    }
    ::close(fd);
    return out;
}

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

// State, parent and thread count from /proc/<pid>/stat; false for a process
// that has ended (gone, or a zombie nobody reaped yet).
bool ReadStat(DWORD pid, DWORD* parent, DWORD* threads) {
    const std::string stat = ReadWhole("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return false;
    const char state = stat[close + 2];
    if (state == 'Z' || state == 'X' || state == 'x') return false;
    // Fields after the name: state(3) ppid(4) ... num_threads(20).
    std::vector<std::string> fields;
    size_t i = close + 2;
    while (i < stat.size()) {
        size_t j = stat.find(' ', i);
        if (j == std::string::npos) j = stat.size();
        fields.push_back(stat.substr(i, j - i));
        i = j + 1;
    }
    if (fields.size() < 18) return false;
    if (parent) *parent = static_cast<DWORD>(std::strtoul(fields[1].c_str(), nullptr, 10));
    if (threads) *threads = static_cast<DWORD>(std::strtoul(fields[17].c_str(), nullptr, 10));
    return true;
}

bool Within(const fs::path& p, const fs::path& folder) {
    auto f = folder.begin();
    auto q = p.begin();
    for (; f != folder.end(); ++f, ++q)
        if (q == p.end() || *f != *q) return false;
    return true;
}

std::string MachineOfEnvironment(DWORD pid) {
    const std::string env = ReadWhole("/proc/" + std::to_string(pid) + "/environ");
    static constexpr std::string_view kVar = "VMK731L_MACHINE=";
    size_t i = 0;
    while (i < env.size()) {
        size_t j = env.find('\0', i);
        if (j == std::string::npos) j = env.size();
        std::string_view entry(env.data() + i, j - i);
        if (entry.substr(0, kVar.size()) == kVar) return std::string(entry.substr(kVar.size()));
        i = j + 1;
    }
    return {};
}

// The machine's processes, in process-id order.
std::vector<ProcessEntry> ListProcesses() {
    std::vector<ProcessEntry> out{{kIdlePid, 0, 2, "[System Process]"}, {kSystemPid, 0, 100, "System"}};
    const fs::path root = machine::Root();
    if (root.empty()) return out;
    std::error_code ec;
    const fs::path machineRoot = fs::weakly_canonical(root, ec);
    const fs::path drive = machineRoot / "drive_c";
    const DWORD self = static_cast<DWORD>(::getpid());

    std::vector<ProcessEntry> found;
    const std::unique_ptr<DIR, DirCloser> d(::opendir("/proc"));
    if (!d) return out;
    while (dirent* e = ::readdir(d.get())) {
        char* end = nullptr;
        const unsigned long pid = std::strtoul(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0' || pid <= kSystemPid) continue;
        ProcessEntry entry;
        entry.pid = static_cast<DWORD>(pid);
        if (!ReadStat(entry.pid, &entry.parent, &entry.threads)) continue;
        char link[4096];
        const ssize_t n =
            ::readlink(("/proc/" + std::string(e->d_name) + "/exe").c_str(), link, sizeof link - 1);
        if (n <= 0) continue;
        std::string exe(link, static_cast<size_t>(n));
        static constexpr std::string_view kDeleted = " (deleted)";
        if (exe.size() > kDeleted.size() &&
            exe.compare(exe.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
            exe.resize(exe.size() - kDeleted.size());
        const fs::path exePath(exe);
        bool ours = entry.pid == self || Within(exePath, drive);
        if (!ours) {
            const std::string m = MachineOfEnvironment(entry.pid);
            ours = !m.empty() && fs::weakly_canonical(fs::path(m), ec) == machineRoot;
        }
        if (!ours) continue;
        entry.name = exePath.filename().string();
        found.push_back(std::move(entry));
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
    out.insert(out.end(), found.begin(), found.end());
    return out;
}

template <class Entry> BOOL NextEntry(HANDLE h, Entry* pe, bool first) {
    auto snap = LookupHandle<SnapshotObject>(h);
    if (!snap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!pe || pe->dwSize != sizeof(Entry)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (first) snap->next = 0;
    if (snap->next >= snap->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    const ProcessEntry& e = snap->entries[snap->next++];
    const DWORD size = pe->dwSize;
    std::memset(pe, 0, sizeof(Entry));
    pe->dwSize = size;
    pe->th32ProcessID = e.pid;
    pe->th32ParentProcessID = e.parent;
    pe->cntThreads = e.threads;
    pe->pcPriClassBase = 8;
    if constexpr (std::is_same_v<Entry, PROCESSENTRY32>) {
        const std::string a = Utf8ToAnsi(e.name);
        std::snprintf(pe->szExeFile, MAX_PATH, "%s", a.c_str());
    } else {
        std::u16string w = FromUtf8(e.name);
        w.resize(std::min<size_t>(w.size(), MAX_PATH - 1));
        std::copy(w.begin(), w.end(), pe->szExeFile);
    }
    return TRUE;
}

// A descriptor of the process that turns readable once it has ended (a
// zombie or gone); -1 if it has ended already or cannot be named.
int OpenProcessDescriptor(DWORD pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
}

// Waits for the end of the killed process, so that the next snapshot no longer
// lists it. Its end is an event of the kernel, not a time: however loaded the
// machine, the wait returns when it comes. The bound only keeps a stuck kernel
// from hanging the caller.
void AwaitEnd(int fd) {
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 60000) < 0 && errno == EINTR) {
    }
}

} // namespace

void RegisterProcessExitHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(g_exitMutex);
    ExitHooks().push_back(std::move(hook));
}

} // namespace vmk::win32

using namespace vmk::win32;

extern "C" {

HANDLE WINAPI CreateToolhelp32Snapshot(DWORD dwFlags, DWORD) {
    if (dwFlags != TH32CS_SNAPPROCESS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    return RegisterHandle(std::make_shared<SnapshotObject>(ListProcesses()));
}

BOOL WINAPI Process32First(HANDLE h, LPPROCESSENTRY32 pe) {
    return NextEntry(h, pe, true);
}
BOOL WINAPI Process32Next(HANDLE h, LPPROCESSENTRY32 pe) {
    return NextEntry(h, pe, false);
}
BOOL WINAPI Process32FirstW(HANDLE h, LPPROCESSENTRY32W pe) {
    return NextEntry(h, pe, true);
}
BOOL WINAPI Process32NextW(HANDLE h, LPPROCESSENTRY32W pe) {
    return NextEntry(h, pe, false);
}

HANDLE WINAPI OpenProcess(DWORD dwDesiredAccess, BOOL, DWORD dwProcessId) {
    if (dwProcessId == kSystemPid) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    for (const auto& e : ListProcesses()) {
        if (e.pid != dwProcessId || e.pid == kIdlePid) continue;
        if (::kill(static_cast<pid_t>(e.pid), 0) != 0 && errno == EPERM) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        return RegisterHandle(std::make_shared<ProcessHandleObject>(e.pid, dwDesiredAccess));
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

BOOL WINAPI TerminateProcess(HANDLE hProcess, UINT uExitCode) {
    if (hProcess == reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1))) ExitProcess(uExitCode);
    auto p = LookupHandle<ProcessHandleObject>(hProcess);
    if (!p) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!(p->Access() & PROCESS_TERMINATE) || p->Pid() == 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (p->Pid() == static_cast<DWORD>(::getpid())) ExitProcess(uExitCode);
    // The descriptor names this process even if its id is reused meanwhile.
    const int fd = OpenProcessDescriptor(p->Pid());
    const bool killed = fd >= 0 && ReadStat(p->Pid(), nullptr, nullptr) &&
                        ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0) == 0;
    if (killed) AwaitEnd(fd);
    if (fd >= 0) ::close(fd);
    if (!killed) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

void WINAPI ExitProcess(UINT uExitCode) {
    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard<std::mutex> lock(g_exitMutex);
        hooks = ExitHooks();
    }
    for (auto& h : hooks) h();
    std::fflush(nullptr);
    std::_Exit(static_cast<int>(uExitCode));
}
}
