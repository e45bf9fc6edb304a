// The printer's side of the service tools' records: the colour plane's offsets
// per paper and the network settings it holds, the replies it gives ("monitor?",
// "CheckIP?", "CheckMAC?", the offset settings, "SetIP=" with its raw bytes),
// and where one request ends in the bytes written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vmk::cmdpeer {

// One offset of the colour plane: the key that sets it and the key of the
// "monitor?" reply that reports it. Spelt here as the printer spells them.
struct OffsetKeys {
    const char* setting;
    const char* reply;
};
inline constexpr OffsetKeys kOffsetKeys[] = {
    {"RedFeedOffSet", "redtopclip:"},         {"RedScanOffSet", "redleftclip:"},
    {"B5RedFeedOffSet", "B5redtopclip:"},     {"B5RedScanOffSet", "B5redleftclip:"},
    {"C16KRedFeedOffSet", "C16Kredtopclip:"}, {"C16KRedScanOffSet", "C16Kredleftclip:"},
};
// What an offset may hold: two digits and a sign on the wire.
inline constexpr int kMaxOffset = 99;

// The printer's network settings, first octet first.
struct NetSettings {
    std::array<uint8_t, 4> ip{192, 168, 1, 250};
    std::array<uint8_t, 4> mask{255, 255, 255, 0};
    std::array<uint8_t, 4> gateway{192, 168, 1, 1};
    std::string mac = "00-1B-2C-3D-4E-5F";
    bool operator==(const NetSettings&) const = default;
};

// The set record: "SetIP=", address, mask and gateway as raw bytes, ";".
inline constexpr std::string_view kSetIpKey = "SetIP=";
inline constexpr size_t kSetIpRecordSize = 19;
// The reply to "CheckMAC?": this text, the address, ";" (the tool shows the
// bytes after the first seven and before the last).
inline constexpr std::string_view kMacReplyHead = "CurMAC=";

class ServiceState {
public:
    ServiceState();
    // The value of an offset by its setting key; nullopt for another key.
    std::optional<int> Offset(std::string_view settingKey) const;
    bool SetOffset(std::string_view settingKey, int value); // false: no such key or out of range
    const NetSettings& Net() const { return net_; }
    void SetNet(const NetSettings& net) { net_ = net; }

    // The answer to one request (without "NET."): nullopt when the request
    // is none of the service tools'; an empty answer is no answer. "SetIP="
    // is answered on TCP only (with the new address): on USB nothing reads it.
    std::optional<std::string> Answer(std::string_view request, bool overTcp);
    std::string MonitorReply() const;

private:
    std::map<std::string, int, std::less<>> offsets_;
    NetSettings net_;
};

// The length of the request at the start of bytes, 0 while it is incomplete:
// a query ends with '?', a setting with ';', the set record is 19 bytes
// whatever its raw bytes are.
size_t RequestLength(std::string_view bytes);

// "a.b.c.d" as four octets.
std::optional<std::array<uint8_t, 4>> ParseOctets(std::string_view text);

} // namespace vmk::cmdpeer
