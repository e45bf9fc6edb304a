// The watcher of a printing process: a forked child that waits on a pipe for
// the process's word that it is done, and finishes the spooler's part of the
// process's job when the pipe ends without it.
#include "spooler/client_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "machine/machine.h"
#include "spool/spool_admin.h"
#include "spooler/language_monitor.h"
#include "spooler/port.h"

namespace vmk::spooler {

namespace {

// How long the watcher waits for the system to report the process ended once
// its pipe closed (the process is in the middle of exiting then).
constexpr auto kEndingLimit = std::chrono::seconds(10);

void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

[[noreturn]] void Watch(int fd, const std::string& printer, uint16_t tcpPort, const std::string& process) {
    // Nothing of the process's but the pipe: whoever reads its output to the
    // end must not wait for the watcher, and its interrupts are its own.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int stdFd = 0; stdFd < 3; ++stdFd)
        if (null >= 0) ::dup2(null, stdFd);
    if (fd > 3) ::close_range(3, static_cast<unsigned>(fd) - 1, 0);
    ::close_range(static_cast<unsigned>(fd) + 1, ~0u, 0);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::signal(sig, SIG_IGN);

    uint32_t job = 0;
    std::string line;
    char c;
    for (;;) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (c != '\n') {
            line += c;
            continue;
        }
        if (line == "D") ::_exit(0);
        if (line.rfind("J ", 0) == 0)
            job = static_cast<uint32_t>(std::strtoul(line.c_str() + 2, nullptr, 10));
        line.clear();
    }
    // The process ended without its word: once the system says so, the
    // spooler's clean-up sees it as gone.
    const auto deadline = std::chrono::steady_clock::now() + kEndingLimit;
    while (!spool::ClientEnded(process) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    spool::RemoveJobsOfEndedWriters();
    PutBackJobsOfEndedSenders();
    if (job) SendJob(printer, job, nullptr, tcpPort);
    ::_exit(0);
}

} // namespace

ClientGuard::ClientGuard(std::string printer, uint16_t tcpPort) {
    if (machine::Root().empty()) return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    const std::string process = spool::CurrentClient();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[1]);
        Watch(fds[0], printer, tcpPort, process);
    }
    ::close(fds[0]);
    if (pid < 0) {
        ::close(fds[1]);
        return;
    }
    fd_ = fds[1];
    watcher_ = pid;
}

ClientGuard::~ClientGuard() {
    if (fd_ < 0) return;
    // Handed over, the watcher outlives the process: it waits for its end.
    if (!handOver_) WriteAll(fd_, "D\n");
    ::close(fd_);
    while (!handOver_ && ::waitpid(watcher_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void ClientGuard::Job(uint32_t id) {
    if (fd_ >= 0) WriteAll(fd_, "J " + std::to_string(id) + "\n");
}

} // namespace vmk::spooler
