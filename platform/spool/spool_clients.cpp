// The spooler's clients: which run of a process holds a job, whether it has
// ended, and what becomes of the jobs of a client that has gone.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "spool/spool_admin.h"
#include "spool/spool_store.h"

namespace vmk::spool {
namespace fs = std::filesystem;

namespace {

// What /proc says of a process: its state letter and start time (clock
// ticks since boot); false when it is not there.
bool ReadProcessStat(uint32_t pid, char* state, std::string* start) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[1024];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf - 1)) < 0 && errno == EINTR) {
    }
    ::close(fd);
    if (n <= 0) return false;
    const std::string_view stat(buf, static_cast<size_t>(n));
    // The name in parentheses may hold anything; the fields follow the last ')'.
    size_t i = stat.rfind(')');
    if (i == std::string_view::npos || i + 2 >= stat.size()) return false;
    i += 2;
    *state = stat[i];
    // The start time is the 22nd field; the state is the 3rd.
    for (int field = 3; field < 22; ++field) {
        i = stat.find(' ', i);
        if (i == std::string_view::npos) return false;
        ++i;
    }
    const size_t end = stat.find(' ', i);
    *start = std::string(stat.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
    return !start->empty();
}

const char* const kEndedSender = "sending stopped: the process sending it ended before the printer took all "
                                 "of it";

// Whether any job of the machine is so; most calls find none and write nothing.
bool AnyJob(const std::function<bool(const Job&)>& pred) {
    for (const auto& p : store::Load().printers)
        for (const auto& j : p.jobs)
            if (pred(j)) return true;
    return false;
}

} // namespace

std::string ClientOf(uint32_t pid) {
    char state = 0;
    std::string start;
    if (!ReadProcessStat(pid, &state, &start)) return {};
    return std::to_string(pid) + ":" + start;
}

std::string CurrentClient() {
    return ClientOf(static_cast<uint32_t>(::getpid()));
}

bool ClientEnded(std::string_view client) {
    if (client.empty()) return false;
    const size_t colon = client.find(':');
    uint32_t pid = 0;
    if (colon == std::string_view::npos ||
        std::from_chars(client.data(), client.data() + colon, pid).ptr != client.data() + colon || pid == 0)
        return false; // not a client this spooler wrote: nothing to go by
    char state = 0;
    std::string start;
    if (!ReadProcessStat(pid, &state, &start)) return true;
    return state == 'Z' || state == 'X' || start != client.substr(colon + 1);
}

std::vector<JobRef> RemoveJobsOfEndedWriters() {
    const auto ended = [](const Job& j) { return (j.status & JOB_STATUS_SPOOLING) && ClientEnded(j.client); };
    if (!AnyJob(ended)) return {};
    std::vector<JobRef> removed;
    const bool written = store::Update(
        [&](store::State& s) {
            for (auto& p : s.printers)
                std::erase_if(p.jobs, [&](const Job& j) {
                    if (!ended(j)) return false;
                    removed.push_back({p.name, j.id});
                    return true;
                });
            return !removed.empty();
        },
        nullptr);
    if (!written) return {};
    for (const auto& r : removed) {
        std::error_code ec;
        fs::remove(store::JobFile(r.id), ec);
    }
    return removed;
}

std::vector<JobRef> RequeueJobsOfEndedSenders(const RequeuedFn& whileLocked) {
    const auto ended = [](const Job& j) { return (j.status & JOB_STATUS_PRINTING) && ClientEnded(j.client); };
    if (!AnyJob(ended)) return {};
    std::vector<JobRef> requeued;
    const bool written = store::Update(
        [&](store::State& s) {
            for (auto& p : s.printers)
                for (auto& j : p.jobs) {
                    if (!ended(j)) continue;
                    j.status = (j.status & ~static_cast<uint32_t>(JOB_STATUS_PRINTING)) | JOB_STATUS_ERROR;
                    j.statusText = kEndedSender;
                    j.client.clear();
                    requeued.push_back({p.name, j.id});
                }
            if (!requeued.empty() && whileLocked) whileLocked(s.printers, requeued);
            return !requeued.empty();
        },
        nullptr);
    if (!written) requeued.clear();
    return requeued;
}

} // namespace vmk::spool
