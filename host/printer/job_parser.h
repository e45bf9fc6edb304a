// The printer's reader of the job stream: splits the bytes into records
// (settings, payloads, queries), checks their framing and reports the offset
// of the first fault. Incremental, so that a socket can feed it piece by piece.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vmk::printer {

// Limits checked against every record (the plug-in stays far below them).
inline constexpr size_t kMaxKeyBytes = 128;
inline constexpr size_t kMaxValueBytes = 1024;
inline constexpr size_t kMaxPayloadBytes = 32768; // one payload record
inline constexpr size_t kMaxLengthDigits = 6;

enum class RecordKind {
    kSetting, // key "=" value ";"  (events are settings of the key "Event")
    kPayload, // key "#" n "=" n bytes ";"
    kQuery,   // name "?"
};

struct Record {
    RecordKind kind = RecordKind::kSetting;
    uint64_t offset = 0; // of the record's first byte in the stream
    std::string key;     // as on the wire, with a "NET." prefix if any; queries with their "?"
    std::string value;   // settings
    std::string payload; // payloads
    uint64_t size = 0;   // bytes of the whole record on the wire
};

struct StreamError {
    uint64_t offset = 0; // where the fault was found
    std::string message;
};

// The key without the network build's "NET." prefix.
std::string_view BaseKey(std::string_view key);

class StreamParser {
public:
    // Called once per complete record; returning false stops the parser
    // (Feed then returns false without an error).
    using RecordFn = std::function<bool(const Record&)>;
    explicit StreamParser(RecordFn onRecord);

    // Takes the next bytes of the stream. False once the stream is malformed
    // (Error() tells where) or the callback stopped it; later calls do nothing.
    bool Feed(std::string_view data);
    // The end of the stream: false when it ends inside a record.
    bool Finish();

    const std::optional<StreamError>& Error() const { return error_; }
    uint64_t Offset() const { return offset_; } // bytes taken so far

private:
    enum class State { kKey, kValue, kLength, kPayload, kPayloadEnd };
    bool Fail(uint64_t offset, std::string message);
    bool Emit();

    RecordFn onRecord_;
    State state_ = State::kKey;
    Record current_;
    size_t lengthDigits_ = 0;
    size_t payloadLength_ = 0;
    uint64_t offset_ = 0;
    bool stopped_ = false;
    std::optional<StreamError> error_;
};

// Parses a whole stream; the records before the first fault are kept.
std::optional<StreamError> ParseStream(std::string_view stream, std::vector<Record>* records);

// One line per record, as vmk-jobdump prints them: the offset, then the
// setting ("Origin.Top=+50;"), the payload by key and length
// ("RasterObject.Data#32768 (32768 bytes)") or the query.
std::string DescribeRecord(const Record& record);

} // namespace vmk::printer
