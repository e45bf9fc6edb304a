// The printer's job endpoints: the USB device's PRINT channel and TCP on 127.0.0.1.
#include "printer/printer_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

#include "setupapi/devices.h"

namespace vmk::printer {

namespace {

// The number of a job folder's name ("job-0042" is 42), or 0.
int JobFolderNumber(const std::string& name) {
    // Lengths 8 to 13 allow "job-" followed by 4 to 9 digits, which cannot overflow int.
    // "job-0042" gives 42, while "job-42" (too short) and "job-00a1" give 0.
    if (name.size() < 8 || name.size() > 13 || name.compare(0, 4, "job-") != 0) return 0;
    int n = 0;
    for (size_t i = 4; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return 0;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

} // namespace

// nextJob_ ends one past the highest folder number. If the folder cannot be listed, ec is set, the
// loop does not run, and numbering starts at 1.
JobSpool::JobSpool(std::filesystem::path outRoot, SecondColour colour)
    : outRoot_(std::move(outRoot)), colour_(colour) {
    // A printer started again goes on after the jobs already in its folder.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(outRoot_, ec))
        nextJob_ = std::max(nextJob_, JobFolderNumber(e.path().filename().string()) + 1);
}

// The settings are locked because BeginJob reads them from the serving threads.
void JobSpool::SetWritePlanes(bool write) {
    std::lock_guard lock(mutex_);
    writePlanes_ = write;
}

void JobSpool::SetWritePages(bool write) {
    std::lock_guard lock(mutex_);
    writePages_ = write;
}

void JobSpool::OnPage(std::function<void(int, const PrintedPage&)> fn) {
    std::lock_guard lock(mutex_);
    onPage_ = std::move(fn);
}

// The settings are copied once under the lock, so a change applies to later jobs and never to one
// under way.
std::unique_ptr<JobSink> JobSpool::BeginJob(int* number, std::filesystem::path* folder) {
    SinkOptions options;
    std::function<void(int, const PrintedPage&)> onPage;
    bool writePages = true;
    {
        std::lock_guard lock(mutex_);
        options.writePlanes = writePlanes_;
        writePages = writePages_;
        onPage = onPage_;
    }
    std::error_code ec;
    std::filesystem::create_directories(outRoot_, ec);
    // A folder is never shared: one that exists (another printer's, or one
    // made since) is passed over.
    for (int tries = 0; tries < 1000; ++tries) {
        {
            // The number is taken under the lock, so two servers sharing this spool never get the
            // same number.
            std::lock_guard lock(mutex_);
            *number = nextJob_++;
        }
        char szName[32];
        std::snprintf(szName, sizeof szName, "job-%04d", *number);
        *folder = outRoot_ / szName;
        // An existing folder gives false without an error, so the next number is tried. A new
        // folder, or any error, ends the loop with that path.
        if (std::filesystem::create_directory(*folder, ec) || ec) break;
    }
    // Without outDir the sink writes no files, so the decoded planes are kept in the pages
    // instead.
    if (writePages) options.outDir = *folder;
    options.colour = colour_;
    options.keepPlanes = !writePages;
    if (onPage) {
        const int job = *number;
        // The job number is captured by value, so each job's pages report their own job.
        options.onPage = [onPage, job](const PrintedPage& page) { onPage(job, page); };
    }
    return std::make_unique<JobSink>(options);
}

void JobSpool::EndJob(int number, const std::filesystem::path& folder, JobSink& sink) {
    // The report is written whether Finish succeeds or not; its scope closes the file before the
    // job is recorded and waiters wake.
    sink.Finish();
    {
        std::ofstream report(folder / "report.txt", std::ios::trunc);
        report << sink.Report();
    }
    PrintedJob job;
    job.number = number;
    job.folder = folder;
    job.bytes = sink.Bytes();
    job.pages = sink.Pages();
    job.errors = sink.Errors();
    std::function<void(const PrintedJob&)> onJob;
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(job);
        onJob = onJob_;
    }
    cv_.notify_all();
    if (onJob) onJob(job);
}

std::vector<PrintedJob> JobSpool::Jobs() const {
    std::lock_guard lock(mutex_);
    return jobs_;
}

// Counts every job ended since construction, not just new ones; returns false when the time runs
// out first.
bool JobSpool::WaitForJobs(size_t count, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return jobs_.size() >= count; });
}

void JobSpool::OnJob(std::function<void(const PrintedJob&)> fn) {
    std::lock_guard lock(mutex_);
    onJob_ = std::move(fn);
}

UsbPrintHandler::~UsbPrintHandler() {
    OnPrintEnd();
}

// The buffer is reset before the engine thread starts, so leftovers from an earlier job cannot be
// fed into this one.
void UsbPrintHandler::OnPrintBegin() {
    sink_ = spool_.BeginJob(&number_, &folder_);
    {
        std::lock_guard lock(mutex_);
        buffer_.clear();
        buffered_ = 0;
        ended_ = false;
    }
    engine_ = std::thread([this] { Engine(); });
}

size_t UsbPrintHandler::OnPrintData(std::string_view data) {
    // Bytes with no job to take them are not taken: the sender must know.
    if (!sink_) return 0;
    // A malformed job is still taken whole: the fault is in its report. The
    // write waits only while the buffer is full.
    std::unique_lock lock(mutex_);
    // An empty buffer always admits a write, even one larger than kUsbPrintBufferBytes. With 7 MiB
    // buffered, a 2 MiB write waits until the engine has fed at least 1 MiB.
    changed_.wait(lock, [&] { return buffered_ == 0 || buffered_ + data.size() <= kUsbPrintBufferBytes; });
    buffer_.emplace_back(data);
    buffered_ += data.size();
    changed_.notify_all();
    return data.size();
}

// The engine: prints the job's bytes in the order they came.
void UsbPrintHandler::Engine() {
    // The lock is held only to take a chunk; Feed runs unlocked, so OnPrintData can keep buffering
    // while pages are decoded.
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return !buffer_.empty() || ended_; });
        // The thread exits only once the buffer is empty, so every byte written before the end is
        // fed.
        if (buffer_.empty()) return;
        const std::string chunk = std::move(buffer_.front());
        buffer_.pop_front();
        lock.unlock();
        sink_->Feed(chunk);
        lock.lock();
        // buffered_ drops only after Feed, so the limit also counts the chunk being printed.
        buffered_ -= chunk.size();
        changed_.notify_all();
    }
}

// The join comes before EndJob, so Finish sees every byte. A second call, such as the destructor's
// after an ended job, finds no sink and does nothing.
void UsbPrintHandler::OnPrintEnd() {
    if (!sink_) return;
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    changed_.notify_all();
    if (engine_.joinable()) engine_.join();
    spool_.EndJob(number_, folder_, *sink_);
    sink_.reset();
}

TcpJobServer::~TcpJobServer() {
    Stop();
}

bool TcpJobServer::Start(uint16_t port, std::string* error, uint32_t address) {
    // errno is read before close, so the message names the call that failed.
    auto fail = [&](const std::string& what) {
        if (error) *error = what + ": " + std::strerror(errno);
        if (listenFd_ >= 0) close(listenFd_);
        listenFd_ = -1;
        return false;
    };
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return fail("socket");
    int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(address);
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        char text[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
        return fail("cannot listen on " + std::string(text) + ":" + std::to_string(port));
    }
    // While one job is served, up to this many further connections wait in the queue.
    if (listen(listenFd_, 8) != 0) return fail("listen");
    socklen_t len = sizeof addr;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Stop writes to this pipe to wake every poll in Serve.
    if (pipe2(wakeFd_, O_CLOEXEC) != 0) return fail("pipe");
    stopping_ = false;
    thread_ = std::thread([this] { Serve(); });
    progressThread_ = std::thread([this] { Progress(); });
    return true;
}

// While a job's connection is open: a NUL byte on it every so often, as long
// as the printer works on the job (reading it, or printing what it read).
void TcpJobServer::Progress() {
    // wait_for returns false on each timeout, so a byte is sent every kPrintProgressMs until
    // stopping_. MSG_DONTWAIT keeps a full socket from blocking with the lock held, and
    // MSG_NOSIGNAL avoids SIGPIPE.
    std::unique_lock lock(jobMutex_);
    while (!progressWake_.wait_for(lock, std::chrono::milliseconds(setupapi::kPrintProgressMs),
                                   [&] { return stopping_; }))
        if (jobFd_ >= 0) (void)!send(jobFd_, "", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// The progress thread is stopped first, then Serve is woken and joined, and the descriptors are
// closed last. A second call finds no thread and no descriptor.
void TcpJobServer::Stop() {
    if (progressThread_.joinable()) {
        {
            std::lock_guard lock(jobMutex_);
            stopping_ = true;
        }
        progressWake_.notify_all();
        progressThread_.join();
    }
    if (thread_.joinable()) {
        const char c = 'x';
        (void)!write(wakeFd_[1], &c, 1);
        thread_.join();
    }
    for (int* fd : {&listenFd_, &wakeFd_[0], &wakeFd_[1]}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

void TcpJobServer::Serve() {
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The wake byte is never read, so the pipe stays readable for every later poll here, in
        // ReadFirstBytes and in the hook's serve.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::string first;
        bool stopping = false;
        if (!ReadFirstBytes(fd, &first, &stopping)) {
            if (stopping) {
                close(fd);
                return;
            }
            hook_.serve(fd, std::move(first), wakeFd_[0]);
            continue;
        }
        int number = 0;
        std::filesystem::path folder;
        auto sink = spool_.BeginJob(&number, &folder);
        {
            std::lock_guard lock(jobMutex_);
            jobFd_ = fd;
        }
        // The bytes read to classify the connection are fed first, so the job loses none of them.
        if (!first.empty()) sink->Feed(first);
        for (;;) {
            pollfd jfds[2] = {{fd, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
            if (poll(jfds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            // A stop during a job still ends and records it with the bytes that arrived, before
            // Serve returns.
            if (jfds[1].revents) {
                stopping = true;
                break;
            }
            const ssize_t n = read(fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            sink->Feed(std::string_view(buffer.data(), static_cast<size_t>(n)));
        }
        {
            // jobFd_ is cleared under the lock before close, so Progress never sends on a closed
            // descriptor.
            std::lock_guard lock(jobMutex_);
            jobFd_ = -1;
        }
        close(fd);
        spool_.EndJob(number, folder, *sink);
        if (stopping) return;
    }
}

// Reads until the hook can tell a command from a job: true for a job (or no
// hook), false when the hook takes the connection or the server is stopping.
bool TcpJobServer::ReadFirstBytes(int fd, std::string* first, bool* stopping) {
    // classify is asked before anything is read, so a hook can decide on the empty string.
    if (!hook_.classify) return true;
    for (;;) {
        const int kind = hook_.classify(*first);
        if (kind >= 0) return kind == 0;
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            // A failed poll leaves the connection to the job path.
            return true;
        }
        if (fds[1].revents) {
            *stopping = true;
            return false;
        }
        char buf[256];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return true; // ended before it said anything: an empty job
        first->append(buf, static_cast<size_t>(n));
    }
}

std::filesystem::path UsbEndpoint(const std::string& deviceName) {
    return setupapi::SocketPath(deviceName);
}

} // namespace vmk::printer
