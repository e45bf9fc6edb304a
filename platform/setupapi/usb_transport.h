// The wire between the machine's USB devices and the programs that use them: a
// Unix SEQPACKET socket per device (<machine>/devices/usb/<name>.sock) on which
// the device serves its channels. Both ends live here: the client that the pipe
// handles and the spooler's port use, and the server that a device (the
// printer) runs. The protocol is in platform/setupapi/README.md.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <list>
#include <string>
#include <string_view>
#include <thread>

namespace vmk::setupapi {

// Channel names of the hello message.
inline constexpr std::string_view kChannelCommand = "PIPE00"; // requests to the device
inline constexpr std::string_view kChannelReply = "PIPE01";   // the device's replies
inline constexpr std::string_view kChannelPrint = "PRINT";    // one print job per connection

// The largest message either side sends or takes; a longer write is cut to it
// (the caller sees a short write).
inline constexpr size_t kMaxMessage = 64 * 1024;

// How long a PRINT client waits for a device's answer (or for a device that
// takes no connection now to take one): the machine clock, from the request or
// the device's last progress message, so a printer that is still taking a job
// is waited for as long as it says so and only silence ends the wait.
inline constexpr int kLinkPatienceMs = 10000;
// ... and on a virtual clock that nobody moves, this much real silence.
inline constexpr int kLinkRealBackstopMs = 60000;
// Tests shorten the backstop; the process state's reset restores it.
void SetLinkRealBackstopMs(int ms);

// How long a printer has not been heard of, as a PRINT client and the
// spooler's TCP sender count it: kLinkPatienceMs on the machine clock since
// the last sign of it, or the real-time backstop.
class LinkSilence {
public:
    // Heard of at heardMs on the machine clock (now by default), and now.
    LinkSilence();
    explicit LinkSilence(uint64_t heardMs);
    void Heard();
    // now is the machine time read before the last look at the printer, so a
    // sign that came before the clock moved is always taken first.
    bool Over(uint64_t now) const;

private:
    uint64_t heard_;
    std::chrono::steady_clock::time_point heardReal_;
};
// How often a device that holds a PRINT answer says it is still working.
inline constexpr int kPrintProgressMs = 1000;
// How long a PIPE00/PIPE01 client waits for a device's answer, in real time. A
// printer answers its pipes at once; one that does not (its process stopped)
// is gone after this, well inside the status monitor's own timed reads, and
// on the virtual clock the wait then passes on the machine clock too, so the
// caller's time shows it.
inline constexpr int kPipePatienceMs = 1000;

// The client end of one channel. Every call blocks until the device answered
// (a silent device counts as gone after the channel's patience); once a call
// failed the link is gone and every later call fails at once, as an answer
// that comes after all would be taken for the next one's.
class UsbChannelClient {
public:
    // A pipe channel opens at once, as a plugged device's pipe does: the
    // device's answer to the hello is taken with the first answer. A PRINT
    // channel waits for the device to take the job. A device that takes no
    // connection now (a stopped process whose queue is full) fails a pipe at
    // once and a PRINT channel after the patience.
    static std::unique_ptr<UsbChannelClient> Connect(const std::filesystem::path& socket,
                                                     std::string_view channel, std::string* error = nullptr);
    ~UsbChannelClient();
    UsbChannelClient(const UsbChannelClient&) = delete;
    UsbChannelClient& operator=(const UsbChannelClient&) = delete;

    // One write: the bytes the device accepted, or nullopt when the link failed.
    std::optional<size_t> Write(std::string_view data);
    // One read of at most maxBytes: what the device had ("" when nothing now),
    // or nullopt when the link failed.
    std::optional<std::string> Read(size_t maxBytes);

private:
    UsbChannelClient(int fd, bool print) : fd_(fd), print_(print) {}
    std::optional<std::string> Reply(uint64_t askedMs);
    std::optional<std::string> PrintReply(uint64_t askedMs);
    std::optional<std::string> PipeReply(uint64_t askedMs);
    int fd_;
    bool print_;             // the PRINT channel: answers may come late, with progress
    bool helloOwed_ = false; // a pipe's hello is answered before its first request
    bool broken_ = false;    // a call failed: the link is gone
};

// What a device does with its channels. Command and reply calls come one at a
// time; print calls one at a time among themselves, possibly alongside them.
class UsbDeviceHandler {
public:
    virtual ~UsbDeviceHandler() = default;
    // One message written to PIPE00: how many of its bytes the device took.
    virtual size_t OnCommandWrite(std::string_view data) = 0;
    // One read of PIPE01: at most maxBytes, nullopt when there is nothing now.
    virtual std::optional<std::string> OnReplyRead(size_t maxBytes) = 0;
    // A print job: begins with the connection, ends when it closes.
    virtual bool AcceptsPrint() const { return false; }
    virtual void OnPrintBegin() {}
    virtual size_t OnPrintData(std::string_view data) { return data.size(); }
    virtual void OnPrintEnd() {}
};

// A print connection that finds another sender's job open waits this long for
// it to end, then is refused as busy. Time the device spends finishing a job
// whose sender is gone is not counted: the waiter is told of progress.
inline constexpr int kPrintBusyWaitMs = 5000;

// The device end: serves the socket on its own threads until stopped. Print
// connections are served one at a time: a later one waits for the job before
// it to end, and is refused as busy after kPrintBusyWaitMs of that job's
// sender still sending. While a print write or hello waits on the device, a
// progress message goes to its client every kPrintProgressMs. A PIPE00 write
// whose client has gone by the time the device takes it (it gave up waiting)
// is not carried out.
class UsbDeviceServer {
public:
    UsbDeviceServer(std::filesystem::path socket, UsbDeviceHandler& handler);
    ~UsbDeviceServer();
    UsbDeviceServer(const UsbDeviceServer&) = delete;
    UsbDeviceServer& operator=(const UsbDeviceServer&) = delete;

    // Fails when the socket cannot be made or another device serves it.
    bool Start(std::string* error = nullptr);
    // How long a print connection waits for the job before it (tests shorten it).
    void SetPrintBusyWait(int ms) { printBusyWaitMs_ = ms; }
    // Real time between progress messages; 0 sends none from now on (a device
    // that falls silent).
    void SetProgressInterval(int ms);
    // Progress messages sent so far.
    size_t ProgressSent() const { return progressSent_.load(); }
    void Stop();
    const std::filesystem::path& Socket() const { return socket_; }

private:
    struct Connection {
        int fd = -1;
        std::thread thread;
        bool done = false;
        std::mutex sendMutex;             // one message at a time; no progress after the answer
        std::atomic<bool> working{false}; // the device holds this connection's answer
    };
    void AcceptLoop();
    void ProgressLoop();
    void Serve(Connection* connection);
    bool BeginPrint(Connection* connection);
    void ReapFinished(); // with mutex_ held

    std::filesystem::path socket_;
    UsbDeviceHandler& handler_;
    int listenFd_ = -1;
    int wakeFd_[2] = {-1, -1};
    std::thread acceptThread_;
    std::mutex mutex_; // guards connections_ and stopping_
    std::list<std::unique_ptr<Connection>> connections_;
    std::mutex commandMutex_;
    std::mutex printMutex_; // guards printBusy_, printOpen_ and stopRequested_'s wake-up
    std::condition_variable printIdle_;
    bool printBusy_ = false; // a job is being received or finished
    bool printOpen_ = false; // ... and its sender is still connected
    std::atomic<int> printBusyWaitMs_{kPrintBusyWaitMs};
    std::atomic<int> progressMs_{kPrintProgressMs};
    std::atomic<size_t> progressSent_{0};
    std::thread progressThread_;
    std::condition_variable progressWake_; // with mutex_: Stop ends the progress loop
    std::atomic<bool> stopRequested_{false};
    bool stopping_ = false;
};

// What a device whose process is stopped looks like from outside, for tests:
// its socket listens and never takes a connection; with queueFull its queue
// of waiting connections is full as well, so none is even queued.
class StoppedDeviceSocket {
public:
    StoppedDeviceSocket(const std::filesystem::path& socket, bool queueFull);
    ~StoppedDeviceSocket();
    StoppedDeviceSocket(const StoppedDeviceSocket&) = delete;
    StoppedDeviceSocket& operator=(const StoppedDeviceSocket&) = delete;
    bool ok() const { return listenFd_ >= 0; }
    // Whether a client's connection waits in the queue.
    bool Waiting() const;

private:
    std::filesystem::path socket_;
    int listenFd_ = -1;
    int fillerFd_ = -1; // the one connection a queue of none holds
};

} // namespace vmk::setupapi
