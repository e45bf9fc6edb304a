// The fingerprint reader's commands and result codes.
#include "cmdpeer/fingerprint.h"

#include <algorithm>

namespace vmk::cmdpeer {

namespace {

constexpr std::string_view kRegister = "RegisterFinger=";
constexpr std::string_view kDeleteSingle = "DeleteSingleFinger=";

// Builds one reply record "code,name,value;"; for example, Reply(20, "StartFinger", "OK") gives
// "20,StartFinger,OK;". An empty value still keeps both commas, as in "6021,DeleteAllFinger,;".
std::string Reply(int code, std::string_view name, std::string_view value) {
    return std::to_string(code) + "," + std::string(name) + "," + std::string(value) + ";";
}

// The name of a "Key=name;" record, when the request is one.
std::optional<std::string_view> Parameter(std::string_view request, std::string_view key) {
    // The key must lead, something must follow it, and the request must end in ';'.
    // "RegisterFinger=Ann;" yields "Ann", while "RegisterFinger=;" yields an empty name, which
    // IsValidFingerName later rejects.
    if (request.substr(0, key.size()) != key || request.size() <= key.size() || request.back() != ';')
        return std::nullopt;
    return request.substr(key.size(), request.size() - key.size() - 1);
}

} // namespace

bool IsValidFingerName(std::string_view name) {
    if (name.empty() || name.size() > kMaxFingerNameBytes) return false;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // Only control bytes, DEL and the record and list separators are refused. Bytes from 0x80
        // up pass, so the names of the host's two-byte code page can be enrolled.
        if (u < 0x20 || u == 0x7F || std::string_view(",;-=?#").find(c) != std::string_view::npos)
            return false;
    }
    return true;
}

bool IsFingerRequest(std::string_view request) {
    return request == "FingerName?" || request == "IdentifyFinger?" || request == "DeleteAllFinger?" ||
           request == "StartFinger=On;" || request == "StartFinger=Off;" || Parameter(request, kRegister) ||
           Parameter(request, kDeleteSingle);
}

std::optional<std::string> FingerReader::Answer(std::string_view request) {
    if (!IsFingerRequest(request)) return std::nullopt;
    // The switch is handled before the fault check, so a failing reader still answers it.
    if (request == "StartFinger=On;" || request == "StartFinger=Off;") {
        switchOn_ = request == "StartFinger=On;";
        return Reply(20, "StartFinger", "OK");
    }
    // The command word before '?' or '=', for example "RegisterFinger", names every reply below.
    const std::string_view name = request.substr(0, request.find_first_of("?="));
    // A fault returns before any list is read or changed.
    if (fault_) return Reply(fault_, name, "Error");
    const auto known = [&](std::string_view n) {
        return std::find(enrolled_.begin(), enrolled_.end(), n) != enrolled_.end();
    };
    if (request == "FingerName?") {
        std::string list;
        // Joins the names with '-' in enrolment order: {"Ann","Bob"} gives "Ann-Bob". No names
        // gives "6007,FingerName,;".
        for (const auto& n : enrolled_) list += (list.empty() ? "" : "-") + n;
        return Reply(kFingerNameList, name, list);
    }
    if (auto who = Parameter(request, kRegister)) {
        // The checks run in this order: an invalid name or a full list gives 6001, a known name
        // gives 6025, then a smudged finger gives 6033. So a duplicate reports 6025 even when the
        // quality is bad.
        if (!IsValidFingerName(*who) || enrolled_.size() >= kMaxFingers) return Reply(kFingerFail, name, "");
        if (known(*who)) return Reply(kFingerDuplicationId, name, *who);
        if (badQuality_) return Reply(kFingerBadQuality, name, "");
        enrolled_.emplace_back(*who);
        return Reply(kFingerRegisterSuccess, name, *who);
    }
    if (request == "IdentifyFinger?") {
        if (enrolled_.empty()) return Reply(kFingerTemplateEmpty, name, "");
        if (badQuality_) return Reply(kFingerBadQuality, name, "");
        // An onReader_ that is empty or not enrolled gives 6018.
        if (!known(onReader_)) return Reply(kFingerErrorIdentify, name, "");
        return Reply(kFingerIdentifySuccess, name, onReader_);
    }
    if (auto who = Parameter(request, kDeleteSingle)) {
        const auto it = std::find(enrolled_.begin(), enrolled_.end(), *who);
        if (it == enrolled_.end()) return Reply(kFingerEmptyIdNoExist, name, "");
        enrolled_.erase(it);
        return Reply(kFingerDeleteSingleSuccess, name, *who);
    }
    // DeleteAllFinger?
    if (enrolled_.empty()) return Reply(kFingerAllTemplateEmpty, name, "");
    enrolled_.clear();
    return Reply(kFingerDeleteAllSuccess, name, "");
}

} // namespace vmk::cmdpeer
