// The printer as a program or an in-process peer: takes jobs on the machine's
// USB endpoint (the device socket's PRINT channel) or on a TCP port of
// 127.0.0.1, one job per connection, and prints each into a folder of its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "printer/job_sink.h"
#include "setupapi/usb_transport.h"

namespace vmk::printer {

inline constexpr uint16_t kDefaultTcpPort = 9100;

// One finished job.
struct PrintedJob {
    int number = 0;               // the printer's count: 1, 2, ... over its output folder
    std::filesystem::path folder; // <out>/job-NNNN, with page-NNNN.png ... and report.txt
    uint64_t bytes = 0;
    std::vector<PrintedPage> pages; // without their planes
    std::vector<StreamError> errors;
};

// Numbers jobs, prints them into their folders and keeps what was printed.
// The numbers are the printer's own count (not the spooler's job ids): they go
// on after the highest job-NNNN folder already in outRoot, and a folder that
// exists is never used again.
class JobSpool {
public:
    JobSpool(std::filesystem::path outRoot, SecondColour colour);

    // Whether the plane PBMs are written beside the page PNGs (default yes).
    void SetWritePlanes(bool write);
    // Whether each page's files (PNG and plane PBMs) are written (default
    // yes); without them the job's pages keep their decoded planes instead, so
    // a load that only checks what arrived does not wait on the files.
    void SetWritePages(bool write);
    // Called as each page of a job is printed (from the serving thread).
    void OnPage(std::function<void(int job, const PrintedPage&)> fn);

    // A sink for the next job; its folder is made now.
    std::unique_ptr<JobSink> BeginJob(int* number, std::filesystem::path* folder);
    // The job is over: writes its report.txt, keeps it, wakes waiters.
    void EndJob(int number, const std::filesystem::path& folder, JobSink& sink);

    std::vector<PrintedJob> Jobs() const;
    // Waits until at least count jobs ended or the real-time limit passed.
    bool WaitForJobs(size_t count, int timeoutMs) const;
    // Called after each job (from the serving thread).
    void OnJob(std::function<void(const PrintedJob&)> fn);

private:
    std::filesystem::path outRoot_;
    SecondColour colour_;
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    int nextJob_ = 1;
    bool writePlanes_ = true;
    bool writePages_ = true;
    std::vector<PrintedJob> jobs_;
    std::function<void(const PrintedJob&)> onJob_;
    std::function<void(int, const PrintedPage&)> onPage_;
};

// The most job bytes the USB printer holds that its engine has not read yet:
// a write is acknowledged once its bytes are in there, not when its pages are
// decoded and written, so the disk work of a page never holds the sender's
// acknowledgement (unless the printer is this far behind).
inline constexpr size_t kUsbPrintBufferBytes = size_t{8} << 20;

// The USB printer's print channel: each PRINT connection is a job, read into
// the printer's buffer and printed from it on a thread of the job's own.
class UsbPrintHandler : public setupapi::UsbDeviceHandler {
public:
    explicit UsbPrintHandler(JobSpool& spool) : spool_(spool) {}
    ~UsbPrintHandler() override;
    // The command channel is the command peer's: nothing is answered here.
    size_t OnCommandWrite(std::string_view data) override { return data.size(); }
    std::optional<std::string> OnReplyRead(size_t) override { return std::nullopt; }
    bool AcceptsPrint() const override { return true; }
    void OnPrintBegin() override;
    size_t OnPrintData(std::string_view data) override;
    void OnPrintEnd() override;

private:
    void Engine();

    JobSpool& spool_;
    std::unique_ptr<JobSink> sink_;
    int number_ = 0;
    std::filesystem::path folder_;
    std::thread engine_;
    std::mutex mutex_; // guards the buffer
    std::condition_variable changed_;
    std::deque<std::string> buffer_;
    size_t buffered_ = 0;
    bool ended_ = false;
};

// The printer on a TCP port of a loopback address: each connection is a job,
// read to its end, unless it carries commands (see SetCommandHook).
// Connections are served one after the other, as the engine prints. While it
// holds a job's connection it sends a NUL byte on it every
// setupapi::kPrintProgressMs (its sign that it is still working, as the USB
// printer's progress messages are).
class TcpJobServer {
public:
    explicit TcpJobServer(JobSpool& spool) : spool_(spool) {}
    ~TcpJobServer();
    TcpJobServer(const TcpJobServer&) = delete;
    TcpJobServer& operator=(const TcpJobServer&) = delete;

    // Listens on 127.0.0.1:port (0 picks a free port). False with *error set
    // when the port cannot be had.
    bool Start(uint16_t port, std::string* error, uint32_t address = 0x7f000001);
    void Stop();
    uint16_t Port() const { return port_; }
    // Commands on the same port: a connection whose first bytes classify as a
    // command goes to serve (which closes it) instead of the job sink.
    struct CommandHook {
        std::function<int(std::string_view first)> classify; // 1 command, 0 job, -1 more bytes needed
        std::function<void(int fd, std::string first, int stopFd)> serve;
    };
    void SetCommandHook(CommandHook hook) { hook_ = std::move(hook); }

private:
    void Serve();
    void Progress();
    bool ReadFirstBytes(int fd, std::string* first, bool* stopping);
    JobSpool& spool_;
    CommandHook hook_;
    int listenFd_ = -1;
    int wakeFd_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::thread thread_;
    std::thread progressThread_;
    std::mutex jobMutex_; // guards jobFd_ and stopping_
    std::condition_variable progressWake_;
    int jobFd_ = -1; // the job's connection, while it is open
    bool stopping_ = false;
};

// The USB endpoint of a printer device: <machine>/devices/usb/<device>.sock.
std::filesystem::path UsbEndpoint(const std::string& deviceName);

} // namespace vmk::printer
