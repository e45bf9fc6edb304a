// The bench's work in a child process, the machine removed however it ends.
#include "machine_guard.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <system_error>

namespace vmk::bench {

namespace {

volatile std::sig_atomic_t g_signal = 0;

void OnSignal(int signo) {
    g_signal = signo;
}

void OnChildEnd(int) {} // wakes the wait

void Remove(const std::filesystem::path& root, bool keep) {
    if (keep) {
        std::printf("machine kept in %s\n", root.c_str());
        return;
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    if (ec) std::fprintf(stderr, "vmk-bench: %s not removed: %s\n", root.c_str(), ec.message().c_str());
}

} // namespace

int RunWithMachine(const std::filesystem::path& root, bool keep, const std::function<int()>& work) {
    // Held but while the bench waits for a signal or the child's end, so
    // that none is missed between a look and the wait.
    sigset_t held, old;
    sigemptyset(&held);
    for (int s : {SIGINT, SIGTERM, SIGCHLD}) sigaddset(&held, s);
    sigprocmask(SIG_BLOCK, &held, &old);
    std::fflush(nullptr); // the child must not write our buffered output again
    const pid_t child = fork();
    if (child == 0) {
        // Its own group, so that one signal reaches all it starts (the whole
        // processes, the peak's child); Ctrl-C reaches the bench alone.
        setpgid(0, 0);
        sigprocmask(SIG_SETMASK, &old, nullptr);
        const int code = work();
        std::fflush(nullptr);
        _exit(code);
    }
    if (child < 0) {
        sigprocmask(SIG_SETMASK, &old, nullptr);
        std::perror("vmk-bench: fork");
        return 1;
    }
    setpgid(child, child);
    struct sigaction sa {};
    sa.sa_handler = &OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sa.sa_handler = &OnChildEnd;
    sigaction(SIGCHLD, &sa, nullptr);
    sigset_t waiting = old;
    for (int s : {SIGINT, SIGTERM, SIGCHLD}) sigdelset(&waiting, s);

    int status = 0;
    pid_t ended;
    while ((ended = waitpid(child, &status, WNOHANG)) == 0) {
        if (g_signal) {
            kill(-child, SIGKILL);
            while ((ended = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
            }
            break;
        }
        sigsuspend(&waiting);
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    Remove(root, keep);
    if (g_signal) {
        std::fprintf(stderr, "vmk-bench: interrupted\n");
        return 128 + static_cast<int>(g_signal);
    }
    return ended == child && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace vmk::bench
