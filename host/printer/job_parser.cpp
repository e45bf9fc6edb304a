// The job stream's record reader: framing checks with fault offsets.
#include "printer/job_parser.h"

#include <algorithm>
#include <cstdio>

#include "shared/build_record.h"

namespace vmk::printer {
namespace {

// Key bytes are printable ASCII without the space and the four framing characters, so '=', '#',
// '?' and ';' always end or break a key.
bool IsKeyByte(unsigned char c) {
    return c > 0x20 && c < 0x7F && c != '=' && c != '#' && c != ';' && c != '?';
}
// Values allow the space but not ';', which ends the setting; there is no escape, so a value can
// never hold a ';'.
bool IsValueByte(unsigned char c) {
    return c >= 0x20 && c < 0x7F && c != ';';
}

// Printable non-space bytes are quoted and all others shown in hex: 'A' gives "'A'", a newline
// "0x0A", a space "0x20".
std::string ByteText(unsigned char c) {
    char sz[16];
    if (c > 0x20 && c < 0x7F)
        std::snprintf(sz, sizeof sz, "'%c'", c);
    else
        std::snprintf(sz, sizeof sz, "0x%02X", c);
    return sz;
}

} // namespace

std::string_view BaseKey(std::string_view key) {
    // The network build's key prefix.
    constexpr std::string_view kNet = vmk::BuildOf(vmk::BuildId::Network).keyPrefix.A();
    // Only a prefix at the very start is removed; a key without it, or shorter than it, comes back
    // whole as a view into the caller's string.
    return key.substr(0, kNet.size()) == kNet ? key.substr(kNet.size()) : key;
}

StreamParser::StreamParser(RecordFn onRecord) : onRecord_(std::move(onRecord)) {}

// Keeps the fault and returns false for return Fail(...); Feed and Finish test error_ first, so
// nothing after the fault is parsed.
bool StreamParser::Fail(uint64_t offset, std::string message) {
    error_ = StreamError{offset, std::move(message)};
    return false;
}

// Called only after the terminating byte is counted in offset_, so size spans the whole record:
// "Origin.Top=+50;" at offset 0 ends with offset_ 15 and gets size 15. A missing callback counts
// as accepting.
bool StreamParser::Emit() {
    current_.size = offset_ - current_.offset;
    const bool keepGoing = !onRecord_ || onRecord_(current_);
    current_ = Record{};
    state_ = State::kKey;
    if (!keepGoing) stopped_ = true;
    return keepGoing;
}

bool StreamParser::Feed(std::string_view data) {
    // A failed or stopped parser ignores all later data and returns false each time, leaving
    // error_ as it was.
    if (error_ || stopped_) return false;
    size_t i = 0;
    while (i < data.size()) {
        const auto c = static_cast<unsigned char>(data[i]);
        switch (state_) {
        case State::kKey:
            if (current_.key.empty()) current_.offset = offset_;
            if (c == '=' || c == '#' || c == '?') {
                if (current_.key.empty())
                    return Fail(offset_, "record without a key: " + ByteText(c) + " at its start");
                // The terminator is consumed before the kind is chosen, so offsets already point
                // at the next record's byte when Emit runs.
                ++i;
                ++offset_;
                if (c == '=') {
                    current_.kind = RecordKind::kSetting;
                    state_ = State::kValue;
                } else if (c == '#') {
                    current_.kind = RecordKind::kPayload;
                    lengthDigits_ = 0;
                    payloadLength_ = 0;
                    state_ = State::kLength;
                } else {
                    // A query has no body: the '?' stays in the key and the record is emitted at
                    // once, e.g. "Status?" with size 7.
                    current_.kind = RecordKind::kQuery;
                    current_.key.push_back('?');
                    if (!Emit()) return false;
                }
                continue;
            }
            if (!IsKeyByte(c)) {
                return Fail(offset_, "unexpected byte " + ByteText(c) +
                                         (current_.key.empty() ? std::string(" where a record should start")
                                                               : " in the key \"" + current_.key + "\""));
            }
            if (current_.key.size() >= kMaxKeyBytes)
                return Fail(offset_, "key longer than " + std::to_string(kMaxKeyBytes) + " bytes");
            current_.key.push_back(static_cast<char>(c));
            ++i;
            ++offset_;
            break;
        case State::kValue:
            if (c == ';') {
                ++i;
                ++offset_;
                if (!Emit()) return false;
                continue;
            }
            if (!IsValueByte(c))
                return Fail(offset_,
                            "unexpected byte " + ByteText(c) + " in the value of \"" + current_.key + "\"");
            if (current_.value.size() >= kMaxValueBytes)
                return Fail(offset_, "value of \"" + current_.key + "\" longer than " +
                                         std::to_string(kMaxValueBytes) + " bytes");
            current_.value.push_back(static_cast<char>(c));
            ++i;
            ++offset_;
            break;
        case State::kLength:
            if (c >= '0' && c <= '9') {
                // Capping the digits keeps payloadLength_ below one million, so it cannot overflow
                // before the limit check.
                if (lengthDigits_ >= kMaxLengthDigits)
                    return Fail(offset_, "payload length of \"" + current_.key + "\" has too many digits");
                payloadLength_ = payloadLength_ * 10 + (c - '0');
                ++lengthDigits_;
                ++i;
                ++offset_;
                break;
            }
            // The length needs at least one digit and ends only with '=': "K#=" and "K#3;" both
            // fail here.
            if (c != '=' || lengthDigits_ == 0)
                return Fail(offset_, "unexpected byte " + ByteText(c) + " in the payload length of \"" +
                                         current_.key + "\"");
            // An oversized length is reported at the record's start, before any payload byte is
            // read or memory reserved.
            if (payloadLength_ > kMaxPayloadBytes)
                return Fail(current_.offset, "payload of \"" + current_.key + "\" announces " +
                                                 std::to_string(payloadLength_) + " bytes, more than " +
                                                 std::to_string(kMaxPayloadBytes));
            ++i;
            ++offset_;
            current_.payload.reserve(payloadLength_);
            // A zero length skips the payload state: "K#0=;" is a valid empty payload.
            state_ = payloadLength_ == 0 ? State::kPayloadEnd : State::kPayload;
            break;
        case State::kPayload: {
            const size_t need = payloadLength_ - current_.payload.size();
            // Payload bytes are copied raw; a payload split over Feed calls takes what this chunk
            // holds and resumes on the next call.
            const size_t take = std::min(need, data.size() - i);
            current_.payload.append(data.data() + i, take);
            i += take;
            offset_ += take;
            if (current_.payload.size() == payloadLength_) state_ = State::kPayloadEnd;
            break;
        }
        case State::kPayloadEnd:
            // Exactly one ';' must follow: with "K#3=abcd;" the fault is at 'd'.
            if (c != ';')
                return Fail(offset_, "payload of \"" + current_.key + "\" (" +
                                         std::to_string(payloadLength_) + " bytes) not followed by ';' but " +
                                         ByteText(c));
            ++i;
            ++offset_;
            if (!Emit()) return false;
            break;
        }
    }
    return true;
}

bool StreamParser::Finish() {
    if (error_ || stopped_) return false;
    // Only a stream that ends between records is complete; a partial key, value, length or payload
    // is a fault at the end offset.
    if (state_ == State::kKey && current_.key.empty()) return true;
    return Fail(offset_, "stream ends inside the record \"" + current_.key + "\" that starts at offset " +
                             std::to_string(current_.offset));
}

std::optional<StreamError> ParseStream(std::string_view stream, std::vector<Record>* records) {
    // The callback never stops the parser, so only a malformed stream ends it early; a null
    // records pointer parses for the error alone.
    StreamParser parser([records](const Record& r) {
        if (records) records->push_back(r);
        return true;
    });
    // Finish runs only after a clean Feed, so Error() holds at most the first fault.
    if (parser.Feed(stream)) parser.Finish();
    return parser.Error();
}

std::string DescribeRecord(const Record& record) {
    char szOffset[32];
    std::snprintf(szOffset, sizeof szOffset, "%10llu  ", static_cast<unsigned long long>(record.offset));
    std::string line = szOffset;
    switch (record.kind) {
    case RecordKind::kSetting:
        line += record.key + "=" + record.value + ";";
        break;
    case RecordKind::kPayload:
        line += record.key + "#" + std::to_string(record.payload.size()) + " (" +
                std::to_string(record.payload.size()) + " bytes)";
        break;
    case RecordKind::kQuery:
        line += record.key;
        break;
    }
    return line;
}

} // namespace vmk::printer
