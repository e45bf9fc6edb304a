// The spooler's watch over a printing process: when the process ends before
// it said it was done (killed, crashed), its job is dealt with at once, as the
// Windows spooler deals with the job of a client that has gone.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace vmk::spooler {

// Made while the process has one thread (it forks a watcher that waits for
// the process's end). When the process ends without the guard's destruction:
// a job it was still writing is removed with its bytes; the job it had
// written and was waiting to send or sending (Job) is sent now, after any job
// whose sender ended in the middle is put back and its printing flag cleared
// (PutBackJobsOfEndedSenders). tcpPort as SendJob's. Without a machine, or
// when the watcher cannot be made, nothing watches.
class ClientGuard {
public:
    ClientGuard(std::string printer, uint16_t tcpPort);
    // Tells the watcher that the process is done: it ends doing nothing
    // (after HandOver: it deals with the job as if the process had died).
    ~ClientGuard();
    ClientGuard(const ClientGuard&) = delete;
    ClientGuard& operator=(const ClientGuard&) = delete;

    // The job the process writes and sends.
    void Job(uint32_t id);
    // The process could not remove or end its job (the spooler could not
    // write its state): once it has ended, the watcher does.
    void HandOver() { handOver_ = true; }

private:
    int fd_ = -1;
    pid_t watcher_ = -1;
    bool handOver_ = false;
};

} // namespace vmk::spooler
