// The printer's command-channel peer: request assembly, scripted answers,
// latency and write knobs, the request log, the TCP side's answers and knobs,
// and the in-process device.
#include "command_peer.h"

#include <algorithm>

#include "setupapi/devices.h"

#include "shared/status_codes.h"

namespace vmk::cmdpeer {

// Each record becomes "code,name,value;" in order, so {20,"Ack","OK"} gives "20,Ack,OK;", and an
// empty list gives an empty string.
std::string FormatRecords(const std::vector<Record>& records) {
    std::string out;
    for (const Record& r : records) out += std::to_string(r.code) + "," + r.name + "," + r.value + ";";
    return out;
}

namespace {

// The name is the text before '=', while the value keeps the whole "Key=Value":
// {200,"SleepMode=15"} gives "200,SleepMode,SleepMode=15;". With no '=' the whole text becomes the
// name.
std::vector<Record> Values(std::initializer_list<std::pair<int, const char*>> items) {
    std::vector<Record> out;
    for (const auto& [code, kv] : items) {
        std::string s(kv);
        std::string key = s.substr(0, s.find('='));
        // Reply names have room for 15 characters at the monitor.
        if (key.size() > 15) key = key.substr(0, 15);
        out.push_back({code, key, s});
    }
    return out;
}

// The codes the monitor answers with a request, from its table of codes.
std::set<int> AnsweredBy(vmk::status::Answer answer) {
    std::set<int> codes;
    for (const auto& f : vmk::status::kCodeFacts)
        if (f.answer == answer) codes.insert(f.code);
    return codes;
}

// A request is a query when its last character is '?'; an empty request is not one.
bool IsQuery(const std::string& request) {
    return !request.empty() && request.back() == '?';
}

} // namespace

CommandPeer::CommandPeer() {
    // The status starts as the single list {1}.
    status_ = {{1}};
    // This record is built directly rather than through Values, so its name is "FW=V1.05" and its
    // value is "OPL=A01".
    queries_["Version?"] = {{100, "FW=V1.05", "OPL=A01"}};
    queries_["Features?"] = Values({{200, "SleepMode=15"},
                                    {201, "CassettePaper=Auto"},
                                    {202, "TonerOutError=Stop"},
                                    {203, "FeedOffset=+0.0"},
                                    {204, "ScanOffset=+0.0"},
                                    {205, "InstalledMemory=32MB"},
                                    {206, "AvailableMemory=24MB"},
                                    {600, "RunPaperSource=Auto"},
                                    {601, "RunPaperSize=A4"},
                                    {602, "HostName=VMK-PC"}});
    queries_["SER.Features?"] = Values({{400, "TotalPages=1234"},
                                        {401, "JamCounts=3"},
                                        {402, "GenuineTonerCount=2"},
                                        {403, "NonGenuineTonerCount=0"},
                                        {404, "GenuineToner=1"}});
    queries_["CSICValues?"] = Values({{300, "TonerRemain=80"}, {301, "TonerPartNumber=TN-731"}});
    queries_["OPCValues?"] = Values({{500, "OPCRemain=90"}, {501, "OPCPartNumber=DR-731"}});
    queries_["USBInfo?"] = Values({{700, "UsbID=VMK731L-0001"},
                                   {701, "CommMode=High"},
                                   {702, "ModelID=VMK731L"},
                                   {703, "ConFWDate=2024-03-01"},
                                   {704, "EngFWVer=E1.02"}});
    // The setter of the host's system is sent without waiting for an answer.
    settingAnswers_["OSVersion"] = std::nullopt;

    // The operator's answers clear the states they answer.
    using vmk::status::Answer;
    // Each operator answer is tied to the codes the monitor answers with it, and turns the status
    // into 1001 when one of those codes is showing.
    transitions_["MismatchPageAdd?"] = {AnsweredBy(Answer::SizeMismatch), {{1001}}};
    transitions_["MismatchPageDelete?"] = {AnsweredBy(Answer::SizeMismatch), {{1001}}};
    transitions_["ContinuePrint?"] = {AnsweredBy(Answer::ContinuePrint), {{1001}}};
    transitions_["RetryCurrentPage?"] = {AnsweredBy(Answer::RetryPage), {{1001}}};
    transitions_["GoNextPage?"] = {AnsweredBy(Answer::NextPage), {{1001}}};
    // With an empty from, this applies to any status: the next poll shows 4, and every poll after
    // that shows 1.
    transitions_["CancelJob?"] = {{}, {{4}, {1}}};
}

void CommandPeer::SetStatus(std::vector<int> codes) {
    SetStatusSequence({std::move(codes)});
}

void CommandPeer::SetStatusSequence(std::vector<std::vector<int>> sequence) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty sequence is replaced with {1}, so status_ is never empty; every status_.size() - 1
    // index below depends on this.
    if (sequence.empty()) sequence = {{1}};
    status_ = std::move(sequence);
    statusIndex_ = 0;
}

std::vector<int> CommandPeer::CurrentStatus() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Reads the list a poll would get without moving the sequence on, unlike TakeStatus.
    return Shown(status_[std::min(statusIndex_, status_.size() - 1)]);
}

void CommandPeer::SetReceivingJob(bool receiving) {
    std::lock_guard<std::mutex> lock(mutex_);
    receivingJob_ = receiving;
}

std::vector<int> CommandPeer::Shown(std::vector<int> codes) const {
    // Only a status of exactly {1} is replaced; {1, 5} is reported as it is.
    if (receivingJob_ && codes == std::vector<int>{1}) return {1001};
    return codes;
}

std::vector<int> CommandPeer::TakeStatus() {
    // The index stops at the last list, so {{4},{1}} answers successive polls with 4, 1, 1 and so
    // on.
    std::vector<int> codes = status_[std::min(statusIndex_, status_.size() - 1)];
    if (statusIndex_ + 1 < status_.size()) statusIndex_++;
    return Shown(std::move(codes));
}

// Rewrites every record with this code in every query, keeping its name and its "Key=" prefix:
// code 300 and "10" turn "TonerRemain=80" into "TonerRemain=10". A value with no '=' is replaced
// entirely, and an unknown code changes nothing.
void CommandPeer::SetValue(int code, std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [query, records] : queries_) {
        for (Record& r : records) {
            if (r.code != code) continue;
            size_t eq = r.value.find('=');
            r.value = (eq == std::string::npos ? std::string() : r.value.substr(0, eq + 1)) + text;
        }
    }
}

void CommandPeer::SetQueryRecords(const std::string& query, std::vector<Record> records) {
    std::lock_guard<std::mutex> lock(mutex_);
    queries_[query] = std::move(records);
}

// The code used for any setting key that has no entry of its own; it starts at 20.
void CommandPeer::SetSettingAnswer(int code) {
    std::lock_guard<std::mutex> lock(mutex_);
    settingAnswer_ = code;
}

void CommandPeer::SetSettingAnswer(const std::string& key, int code) {
    std::lock_guard<std::mutex> lock(mutex_);
    settingAnswers_[key] = code;
}

// A nullopt entry overrides the default code, so this key gets no answer.
void CommandPeer::SetSettingSilent(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    settingAnswers_[key] = std::nullopt;
}

void CommandPeer::SetTransition(const std::string& query, std::set<int> from,
                                std::vector<std::vector<int>> to) {
    std::lock_guard<std::mutex> lock(mutex_);
    transitions_[query] = {std::move(from), std::move(to)};
}

void CommandPeer::ClearTransitions() {
    // This also removes the transitions the constructor set, after which those operator queries
    // are neither acknowledged by ReplyFor nor able to change the status.
    std::lock_guard<std::mutex> lock(mutex_);
    transitions_.clear();
}

void CommandPeer::SetLatency(Latency latency) {
    std::lock_guard<std::mutex> lock(mutex_);
    latency_ = latency;
}

void CommandPeer::PushLatency(Latency latency) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Queued first in, first out; OnCommandWrite takes one per complete request, whether or not
    // that request gets a reply.
    nextLatencies_.push_back(latency);
}

void CommandPeer::SetRawReply(const std::string& request, std::string bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    raw_[request] = std::move(bytes);
}

void CommandPeer::SetSilent(const std::string& request, bool silent) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (silent)
        silent_.insert(request);
    else
        silent_.erase(request);
}

void CommandPeer::SetWriteLimit(size_t bytesPerWrite) {
    std::lock_guard<std::mutex> lock(mutex_);
    // 0 means no limit.
    writeLimit_ = bytesPerWrite;
}

void CommandPeer::FailNextWrites(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    failWrites_ = count;
}

void CommandPeer::SetRequestHook(std::function<void(const std::string&)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    hook_ = std::move(hook);
}

std::vector<std::string> CommandPeer::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<std::string> CommandPeer::Writes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
}

int CommandPeer::ReadCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reads_;
}

int CommandPeer::PendingReplies() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(pending_.size());
}

void CommandPeer::ClearLog() {
    // The queued replies, a partly written request and every knob are kept.
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
    writes_.clear();
    reads_ = 0;
    netConnections_.clear();
}

size_t CommandPeer::OnCommandWrite(std::string_view data) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The whole write is logged even when it is failed or only partly taken.
    writes_.emplace_back(data);
    if (failWrites_ > 0) {
        failWrites_--;
        return 0;
    }
    // Only the bytes taken go into the buffer, and the count is returned so the writer can send
    // the rest again; RequestLength returning 0 means no complete request is buffered yet.
    size_t taken = writeLimit_ != 0 && writeLimit_ < data.size() ? writeLimit_ : data.size();
    partial_.append(data.substr(0, taken));
    for (size_t length; (length = RequestLength(partial_)) != 0;) {
        std::string request = partial_.substr(0, length);
        partial_.erase(0, length);
        std::optional<std::string> reply = HandleRequest(request, false);
        // A busy reader's latency applies only to fingerprint requests, and a pushed latency
        // overrides both.
        Latency latency = fingerLatency_ && IsFingerRequest(request) ? *fingerLatency_ : latency_;
        if (!nextLatencies_.empty()) {
            latency = nextLatencies_.front();
            nextLatencies_.erase(nextLatencies_.begin());
        }
        // An empty reply or a never latency queues nothing, so the request goes unanswered; a
        // negative read count is treated as 0.
        if (reply && !reply->empty() && !latency.never)
            pending_.push_back({*reply, std::max(0, latency.reads)});
    }
    return taken;
}

// Only the front reply is delivered, and only once its wait has reached 0, so replies keep their
// order even when a later one is ready sooner. With Latency::At(2) the first two reads return
// nullopt (wait 2 then 1 then 0) and the third returns the reply.
std::optional<std::string> CommandPeer::OnReplyRead(size_t maxBytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    reads_++;
    std::optional<std::string> out;
    size_t first = 0;
    if (!pending_.empty() && pending_.front().wait == 0) {
        Pending& p = pending_.front();
        out = p.bytes.substr(0, maxBytes);
        // What does not fit stays for the next read, as on a bulk pipe.
        p.bytes.erase(0, out->size());
        if (p.bytes.empty()) {
            pending_.erase(pending_.begin());
        } else {
            first = 1;
        }
    }
    // Every reply still waiting counts this read down, except a front reply that was just partly
    // read.
    for (size_t i = first; i < pending_.size(); i++) {
        if (pending_[i].wait > 0) pending_[i].wait--;
    }
    return out;
}

// Logs the request and calls the hook before answering; the hook runs with mutex_ held. A raw
// reply takes precedence over silence. Transitions still apply to silent requests and change only
// later polls, never this reply.
std::optional<std::string> CommandPeer::HandleRequest(const std::string& request, bool overTcp) {
    requests_.push_back(request);
    if (hook_) hook_(request);
    std::optional<std::string> reply;
    if (auto it = raw_.find(request); it != raw_.end()) {
        reply = it->second;
    } else if (!silent_.count(request)) {
        reply = ReplyFor(request, overTcp);
    }
    if (IsQuery(request)) ApplyTransition(request);
    return reply;
}

std::optional<std::string> CommandPeer::ReplyFor(const std::string& request, bool overTcp) {
    // The service state handles the request first; an empty answer from it means the request is
    // handled but not answered.
    if (auto answer = service_.Answer(request, overTcp)) {
        if (answer->empty()) return std::nullopt;
        return answer;
    }
    if (auto answer = finger_.Answer(request)) return answer;
    // A set record the printer could not read is not answered.
    if (request.rfind(kSetIpKey, 0) == 0) return std::nullopt;
    if (request == "Status?") {
        std::vector<Record> records;
        // Each step of the sequence is used up here: every code becomes a record named "Status"
        // with an empty value, so {4} gives "4,Status,;".
        for (int code : TakeStatus()) records.push_back({code, "Status", ""});
        return FormatRecords(records);
    }
    if (IsQuery(request)) {
        if (auto it = queries_.find(request); it != queries_.end()) return FormatRecords(it->second);
        if (transitions_.count(request) || request == "LockPrinter?" || request == "UnlockPrinter?" ||
            request == "Monitor?")
            return FormatRecords({{20, "Ack", "OK"}});
        return std::nullopt; // a query this printer does not know goes unanswered
    }
    // A setting record "Key=Value;".
    std::string key = request.substr(0, request.find_first_of("=;"));
    std::optional<int> code = settingAnswer_;
    if (auto it = settingAnswers_.find(key); it != settingAnswers_.end()) code = it->second;
    if (!code) return std::nullopt;
    std::string name = key.size() > 15 ? key.substr(0, 15) : key;
    return FormatRecords({{*code, name, *code == 20 || *code == 21 ? "OK" : "Error"}});
}

void CommandPeer::ApplyTransition(const std::string& query) {
    auto it = transitions_.find(query);
    if (it == transitions_.end()) return;
    const Transition& t = it->second;
    bool applies = t.from.empty();
    // Only the list a poll would now get is checked, before Shown, so a ready status reported as
    // 1001 during a job counts as 1.
    for (int code : status_[std::min(statusIndex_, status_.size() - 1)]) {
        if (t.from.count(code)) applies = true;
    }
    if (!applies || t.to.empty()) return;
    // The whole sequence is replaced and restarted from its first list; an empty to leaves the
    // status unchanged.
    status_ = t.to;
    statusIndex_ = 0;
}

std::optional<int> CommandPeer::Offset(std::string_view settingKey) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The service and fingerprint state is reached only under the same mutex that request handling
    // holds.
    return service_.Offset(settingKey);
}

bool CommandPeer::SetOffset(std::string_view settingKey, int value) {
    std::lock_guard<std::mutex> lock(mutex_);
    return service_.SetOffset(settingKey, value);
}

NetSettings CommandPeer::Net() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return service_.Net();
}

void CommandPeer::SetNet(const NetSettings& net) {
    std::lock_guard<std::mutex> lock(mutex_);
    service_.SetNet(net);
}

std::vector<std::string> CommandPeer::EnrolledFingers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return finger_.Enrolled();
}

void CommandPeer::SetEnrolledFingers(std::vector<std::string> names) {
    std::lock_guard<std::mutex> lock(mutex_);
    finger_.SetEnrolled(std::move(names));
}

void CommandPeer::PlaceFinger(std::string name) {
    std::lock_guard<std::mutex> lock(mutex_);
    finger_.PlaceFinger(std::move(name));
}

void CommandPeer::SetFingerBadQuality(bool bad) {
    std::lock_guard<std::mutex> lock(mutex_);
    finger_.SetBadQuality(bad);
}

void CommandPeer::SetFingerFault(int code) {
    std::lock_guard<std::mutex> lock(mutex_);
    finger_.SetFault(code);
}

bool CommandPeer::FingerSwitchOn() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return finger_.SwitchOn();
}

void CommandPeer::SetFingerLatency(Latency latency) {
    std::lock_guard<std::mutex> lock(mutex_);
    fingerLatency_ = latency;
}

void CommandPeer::SetNetLatencyMs(uint32_t ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    netKnobs_.latencyMs = ms;
}

void CommandPeer::SetNetReplyLimit(size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    netKnobs_.replyLimit = bytes;
}

void CommandPeer::DropNextConnections(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    netKnobs_.drops = count;
}

CommandPeer::NetKnobs CommandPeer::TakeNetKnobs() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The copy is taken before the decrement, so with drops at 1 this connection sees 1 and the
    // next sees 0.
    NetKnobs knobs = netKnobs_;
    if (netKnobs_.drops > 0) netKnobs_.drops--;
    return knobs;
}

std::optional<std::string> CommandPeer::AnswerNet(const std::string& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    // This goes through the same log, hook, raw, silent and transition steps as USB, but without
    // the latency queue; the reply is returned directly.
    return HandleRequest(request, true);
}

void CommandPeer::NoteNetConnection(std::string bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    netConnections_.push_back(std::move(bytes));
}

std::vector<std::string> CommandPeer::NetConnections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return netConnections_;
}

// ---- in-process device ----

class InProcessPrinter::Device : public setupapi::UsbDeviceHandler {
public:
    Device(CommandPeer& peer, setupapi::UsbDeviceHandler* printSink) : peer_(peer), printSink_(printSink) {}
    size_t OnCommandWrite(std::string_view data) override { return peer_.OnCommandWrite(data); }
    std::optional<std::string> OnReplyRead(size_t maxBytes) override { return peer_.OnReplyRead(maxBytes); }
    // No print is accepted when there is no sink.
    bool AcceptsPrint() const override { return printSink_ && printSink_->AcceptsPrint(); }
    void OnPrintBegin() override {
        // The flag is set before the sink begins and cleared after it ends, so every poll during
        // the job shows a ready status as 1001.
        peer_.SetReceivingJob(true);
        printSink_->OnPrintBegin();
    }
    size_t OnPrintData(std::string_view data) override { return printSink_->OnPrintData(data); }
    void OnPrintEnd() override {
        printSink_->OnPrintEnd();
        peer_.SetReceivingJob(false);
    }

private:
    CommandPeer& peer_;
    setupapi::UsbDeviceHandler* printSink_;
};

// Members are built in declaration order: peer_ exists before Device takes a reference to it, and
// device_ exists before the server is given it.
InProcessPrinter::InProcessPrinter(std::string_view deviceName, setupapi::UsbDeviceHandler* printSink)
    : device_(std::make_unique<Device>(peer_, printSink)),
      server_(std::make_unique<setupapi::UsbDeviceServer>(setupapi::SocketPath(deviceName), *device_)) {}

InProcessPrinter::~InProcessPrinter() {
    // The server is stopped before the members are destroyed.
    Stop();
}

bool InProcessPrinter::Start(std::string* error) {
    // An empty socket path fails without starting the server, and the message is set only when a
    // pointer is given.
    if (server_->Socket().empty()) {
        if (error) *error = "no machine";
        return false;
    }
    return server_->Start(error);
}

void InProcessPrinter::Stop() {
    server_->Stop();
}

} // namespace vmk::cmdpeer
