// The printer's fingerprint reader as the command-channel peer plays it: the
// enrolled names, the fingerprint commands and their result codes, and knobs
// for the finger on the reader, its quality and a failing reader.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vmk::cmdpeer {

// The result codes of the reader, as the status monitor knows them.
enum FingerCode : int {
    kFingerOk = 6000,
    kFingerFail = 6001,
    kFingerErrorIdentify = 6018,
    kFingerTemplateEmpty = 6019,
    kFingerAllTemplateEmpty = 6021,
    kFingerEmptyIdNoExist = 6022,
    kFingerDuplicationId = 6025,
    kFingerBadQuality = 6033,
    kFingerTimeout = 6035,
    kFingerNameList = 6007,
    kFingerIdentifySuccess = 6176,
    kFingerRegisterSuccess = 6177,
    kFingerDeleteSingleSuccess = 6178,
    kFingerDeleteAllSuccess = 6179,
    kFingerUartError = 6245,
};

// The longest name in bytes (20 characters of the host's two-byte code
// page) and the most fingers the reader keeps.
inline constexpr size_t kMaxFingerNameBytes = 40;
inline constexpr size_t kMaxFingers = 100;

// Whether a name may be enrolled: 1 to 40 bytes, none of them a separator of
// the reader's records or lists (',', ';', '-', '=', '?', '#') or a control
// character. The bytes are the host's; the reader does not read them.
bool IsValidFingerName(std::string_view name);

// Whether a request (without "NET.") is one of the reader's commands:
// "FingerName?", "IdentifyFinger?", "DeleteAllFinger?", "RegisterFinger=...;",
// "DeleteSingleFinger=...;", "StartFinger=On;" / "StartFinger=Off;".
bool IsFingerRequest(std::string_view request);

class FingerReader {
public:
    // The reply record ("code,name,value;") of a fingerprint command, nullopt
    // for a request that is not one. "FingerName?" gives 6007 with the
    // names joined by '-' in the order they were enrolled.
    std::optional<std::string> Answer(std::string_view request);

    std::vector<std::string> Enrolled() const { return enrolled_; }
    void SetEnrolled(std::vector<std::string> names) { enrolled_ = std::move(names); }
    // Whose finger lies on the reader when it identifies ("" an unknown one).
    void PlaceFinger(std::string name) { onReader_ = std::move(name); }
    // A smudged finger: registering and identifying give 6033.
    void SetBadQuality(bool bad) { badQuality_ = bad; }
    // A failing reader answers every command but the switch with this code
    // (6245, 6035, ...), changing nothing; 0 for a working one.
    void SetFault(int code) { fault_ = code; }
    // Fingerprint printing as "StartFinger=On;" / "Off;" left it.
    bool SwitchOn() const { return switchOn_; }

private:
    std::vector<std::string> enrolled_;
    std::string onReader_;
    bool badQuality_ = false;
    int fault_ = 0;
    bool switchOn_ = false;
};

} // namespace vmk::cmdpeer
