// The printer as the peer of the command channel: it answers the queries and
// setting records of the monitor and the service tools, written to its USB
// command pipe or (with "NET." in front) sent on TCP, from a state that tests
// and tools script, and logs every request.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cmdpeer/fingerprint.h"
#include "cmdpeer/service_records.h"
#include "setupapi/usb_transport.h"

namespace vmk::cmdpeer {

// One reply record: code, name and value, sent as "code,name,value;".
struct Record {
    int code;
    std::string name;
    std::string value;
};

std::string FormatRecords(const std::vector<Record>& records);

// A latency: the reply is there at the read after this many empty reads.
struct Latency {
    int reads = 0;
    bool never = false;
    static Latency At(int reads) { return {reads, false}; }
    static Latency Never() { return {0, true}; }
};

class CommandPeer : public setupapi::UsbDeviceHandler {
public:
    CommandPeer();

    // Status: one list of codes for every poll, or a sequence (one list per
    // poll, the last one repeating).
    void SetStatus(std::vector<int> codes);
    void SetStatusSequence(std::vector<std::vector<int>> sequence);
    std::vector<int> CurrentStatus() const;
    // While a print job is being received, a ready status (1) is reported
    // as printing (1001), as the engine reports it.
    void SetReceivingJob(bool receiving);

    // Values: the text of a value record by its reply code (the record keeps
    // its name and "Key=" form), or a whole query's records.
    void SetValue(int code, std::string text);
    void SetQueryRecords(const std::string& query, std::vector<Record> records);

    // Settings ("Key=Value;"): the code of the acknowledgement (20, 21 or a
    // fatal code); per key or for every key; Latency::Never for silence.
    void SetSettingAnswer(int code);
    void SetSettingAnswer(const std::string& key, int code);
    void SetSettingSilent(const std::string& key);

    // What an operator's answer does to the status: when the status holds one
    // of the codes in from (any status when from is empty), it becomes to.
    void SetTransition(const std::string& query, std::set<int> from, std::vector<std::vector<int>> to);
    void ClearTransitions();

    // Knobs.
    void SetLatency(Latency latency);  // every request from now on
    void PushLatency(Latency latency); // the next request only (queued in order)
    void SetRawReply(const std::string& request, std::string bytes); // sent as it is, malformed or long
    void SetSilent(const std::string& request, bool silent = true);  // never answered
    void SetWriteLimit(size_t bytesPerWrite); // short writes: each write takes at most this
    void FailNextWrites(int count);           // the next writes take no byte at all

    // The service tools' state: the colour plane's offsets by setting key and
    // the network settings.
    std::optional<int> Offset(std::string_view settingKey) const;
    bool SetOffset(std::string_view settingKey, int value);
    NetSettings Net() const;
    void SetNet(const NetSettings& net);

    // The fingerprint reader (fingerprint.h): the enrolled names, whose
    // finger is on it, a smudged finger, a failing reader (every command
    // answered with that code, 0 for none), fingerprint printing's switch.
    std::vector<std::string> EnrolledFingers() const;
    void SetEnrolledFingers(std::vector<std::string> names);
    void PlaceFinger(std::string name);
    void SetFingerBadQuality(bool bad);
    void SetFingerFault(int code);
    bool FingerSwitchOn() const;
    // A busy reader: the fingerprint commands' answers come this late on USB
    // (PushLatency still wins for the next request).
    void SetFingerLatency(Latency latency);

    // TCP knobs: each answer comes this much later on the machine clock; is
    // cut to at most this many bytes (0: whole); the next connections are
    // closed as soon as their request came, unanswered.
    struct NetKnobs {
        uint32_t latencyMs = 0;
        size_t replyLimit = 0;
        int drops = 0;
    };
    void SetNetLatencyMs(uint32_t ms);
    void SetNetReplyLimit(size_t bytes);
    void DropNextConnections(int count);
    // The knobs for one connection (a drop is used up by it).
    NetKnobs TakeNetKnobs();

    // One request that came on TCP, without its "NET.": the answer, nullopt
    // for none. The request log holds it as on USB.
    std::optional<std::string> AnswerNet(const std::string& request);
    // Every TCP connection's bytes as they came, once it ended.
    void NoteNetConnection(std::string bytes);
    std::vector<std::string> NetConnections() const;

    // Called with every complete request as it arrives (on the device's
    // thread), before it is answered.
    void SetRequestHook(std::function<void(const std::string&)> hook);

    // Log.
    std::vector<std::string> Requests() const; // complete requests in order
    std::vector<std::string> Writes() const;   // every write message as it came
    int ReadCount() const;                     // reads of the reply pipe
    int PendingReplies() const;
    void ClearLog();

    // UsbDeviceHandler.
    size_t OnCommandWrite(std::string_view data) override;
    std::optional<std::string> OnReplyRead(size_t maxBytes) override;

private:
    struct Pending {
        std::string bytes;
        int wait; // empty reads left before it can be read
    };
    std::optional<std::string> HandleRequest(const std::string& request, bool overTcp); // mutex_ held
    std::optional<std::string> ReplyFor(const std::string& request, bool overTcp);      // mutex_ held
    void ApplyTransition(const std::string& query);                                     // mutex_ held
    std::vector<int> TakeStatus();                                                      // mutex_ held
    std::vector<int> Shown(std::vector<int> codes) const;                               // mutex_ held

    mutable std::mutex mutex_;
    std::vector<std::vector<int>> status_;
    size_t statusIndex_ = 0;
    bool receivingJob_ = false;
    std::map<std::string, std::vector<Record>> queries_;
    int settingAnswer_ = 20;
    std::map<std::string, std::optional<int>> settingAnswers_;
    struct Transition {
        std::set<int> from;
        std::vector<std::vector<int>> to;
    };
    std::map<std::string, Transition> transitions_;
    Latency latency_;
    std::vector<Latency> nextLatencies_;
    std::map<std::string, std::string> raw_;
    std::set<std::string> silent_;
    std::function<void(const std::string&)> hook_;
    size_t writeLimit_ = 0;
    int failWrites_ = 0;
    ServiceState service_;
    FingerReader finger_;
    std::optional<Latency> fingerLatency_;
    NetKnobs netKnobs_;
    std::vector<std::string> netConnections_;

    std::string partial_;
    std::vector<Pending> pending_;
    std::vector<std::string> requests_;
    std::vector<std::string> writes_;
    int reads_ = 0;
};

// The printer in this process: the peer serving its device's socket on
// background threads, for tests and for vmk-printer. Print jobs on the same
// device go to printSink when one is given (the printer's job sink).
class InProcessPrinter {
public:
    explicit InProcessPrinter(std::string_view deviceName, setupapi::UsbDeviceHandler* printSink = nullptr);
    ~InProcessPrinter();
    InProcessPrinter(const InProcessPrinter&) = delete;
    InProcessPrinter& operator=(const InProcessPrinter&) = delete;
    bool Start(std::string* error = nullptr);
    void Stop();
    CommandPeer& Peer() { return peer_; }

private:
    class Device;
    CommandPeer peer_;
    std::unique_ptr<Device> device_;
    std::unique_ptr<setupapi::UsbDeviceServer> server_;
};

} // namespace vmk::cmdpeer
