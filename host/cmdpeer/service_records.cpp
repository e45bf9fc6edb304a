// The printer's side of the service tools' records: offsets, network settings
// and their replies.
#include "cmdpeer/service_records.h"

#include <cstdio>

namespace vmk::cmdpeer {

// Seeds exactly the six keys with 0. MonitorReply's find relies on every key being present.
ServiceState::ServiceState() {
    for (const OffsetKeys& k : kOffsetKeys) offsets_[k.setting] = 0;
}

std::optional<int> ServiceState::Offset(std::string_view settingKey) const {
    auto it = offsets_.find(settingKey);
    if (it == offsets_.end()) return std::nullopt;
    return it->second;
}

bool ServiceState::SetOffset(std::string_view settingKey, int value) {
    auto it = offsets_.find(settingKey);
    // The range is -99 to 99, the values two digits and a sign can carry.
    if (it == offsets_.end() || value < -kMaxOffset || value > kMaxOffset) return false;
    it->second = value;
    return true;
}

std::string ServiceState::MonitorReply() const {
    std::string out;
    for (const OffsetKeys& k : kOffsetKeys) {
        const int v = offsets_.find(k.setting)->second;
        char item[40];
        // For example, -7 gives "redleftclip:-07" and 5 gives "+05". The items are joined by ','
        // and the reply ends with ';'.
        snprintf(item, sizeof item, "%s%c%02d", k.reply, v < 0 ? '-' : '+', v < 0 ? -v : v);
        out += (out.empty() ? "" : ",") + std::string(item);
    }
    return out + ";";
}

namespace {

// "+05", "-35": a sign and two digits.
std::optional<int> ParseOffsetValue(std::string_view v) {
    // Exactly a sign and two digits: "+5" and "-100" are rejected.
    if (v.size() != 3 || (v[0] != '+' && v[0] != '-') || v[1] < '0' || v[1] > '9' || v[2] < '0' || v[2] > '9')
        return std::nullopt;
    const int n = (v[1] - '0') * 10 + (v[2] - '0');
    return v[0] == '-' ? -n : n;
}

std::string Octets(const std::array<uint8_t, 4>& a) {
    // These are raw bytes, not dotted text, so the "CheckIP?" reply is 12 bytes: address, mask,
    // gateway.
    return std::string(reinterpret_cast<const char*>(a.data()), a.size());
}

} // namespace

std::optional<std::string> ServiceState::Answer(std::string_view request, bool overTcp) {
    if (request == "monitor?") return MonitorReply();
    if (request == "CheckIP?") return Octets(net_.ip) + Octets(net_.mask) + Octets(net_.gateway);
    if (request == "CheckMAC?") return std::string(kMacReplyHead) + net_.mac + ";";
    // 19 bytes: the 6-byte key, 12 raw bytes, then ';'. The raw bytes may be anything, so the
    // length decides where the record ends.
    if (request.size() == kSetIpRecordSize && request.substr(0, kSetIpKey.size()) == kSetIpKey &&
        request.back() == ';') {
        for (size_t i = 0; i < 4; i++) {
            // The address bytes sit at offsets 6–9, the mask at 10–13 and the gateway at 14–17.
            net_.ip[i] = static_cast<uint8_t>(request[6 + i]);
            net_.mask[i] = static_cast<uint8_t>(request[10 + i]);
            net_.gateway[i] = static_cast<uint8_t>(request[14 + i]);
        }
        // On USB the empty string counts as no answer.
        return overTcp ? Octets(net_.ip) + Octets(net_.mask) + Octets(net_.gateway) : std::string();
    }
    // An offset setting: "RedScanOffSet=-07;". A value the printer cannot take
    // changes nothing; either way it reports where the offsets stand.
    const size_t eq = request.find('=');
    if (eq == std::string_view::npos || request.back() != ';') return std::nullopt;
    const std::string_view key = request.substr(0, eq);
    if (!Offset(key)) return std::nullopt;
    // The value lies between '=' and the final ';'. For "RedScanOffSet=-07;", eq is 13 and the
    // size 18, giving "-07". A value that does not parse leaves the offsets unchanged.
    if (auto v = ParseOffsetValue(request.substr(eq + 1, request.size() - eq - 2))) SetOffset(key, *v);
    return MonitorReply();
}

size_t RequestLength(std::string_view bytes) {
    // The set record is checked first, because its raw bytes may hold '?' or ';'. It stays 0 until
    // all 19 bytes are present.
    if (bytes.substr(0, kSetIpKey.size()) == kSetIpKey)
        return bytes.size() >= kSetIpRecordSize ? kSetIpRecordSize : 0;
    const size_t end = bytes.find_first_of("?;");
    // The request ends at the first '?' or ';', inclusive: "Status?Version?" gives 7.
    return end == std::string_view::npos ? 0 : end + 1;
}

std::optional<std::array<uint8_t, 4>> ParseOctets(std::string_view text) {
    std::array<uint8_t, 4> out{};
    for (size_t part = 0; part < 4; part++) {
        const size_t dot = text.find('.');
        const std::string_view digits = text.substr(0, dot);
        // Parts 0–2 need a following dot and the last must have none, so "1.2.3" and "1.2.3.4.5"
        // fail. Each part has 1 to 3 digits.
        if ((part < 3) != (dot != std::string_view::npos) || digits.empty() || digits.size() > 3)
            return std::nullopt;
        int v = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + (c - '0');
        }
        // "256" parses but is rejected here.
        if (v > 255) return std::nullopt;
        out[part] = static_cast<uint8_t>(v);
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    }
    return out;
}

} // namespace vmk::cmdpeer
