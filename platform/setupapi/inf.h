// The INF reader behind SetupDiGetINFClass, the driver lists and the Plug and
// Play update: sections of "key = value, value" lines with [Strings]
// substitution, the setup class, and the models that fit the machine.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win32/wintypes.h"

namespace vmk::setupapi {

struct InfLine {
    std::string key;                 // empty for a line without "="
    std::vector<std::string> values; // %strings% substituted, quotes removed
};

// One driver of the INF: a line of a models section that fits the machine.
struct InfModel {
    std::string description;  // the model's name (the printer's)
    std::string manufacturer; // the [Manufacturer] line's name
    std::string provider;     // [Version] Provider
    std::string section;      // the install section, decorated when the INF has it so
    std::string hardwareId;
    std::vector<std::string> compatibleIds;
};

class Inf {
public:
    // Parses the text; nullopt with *error (line and why) when it is no INF.
    static std::optional<Inf> Parse(std::string_view text, std::string* error = nullptr);
    // Reads an INF by its Windows path (ANSI). nullopt with the Win32 error:
    // ERROR_FILE_NOT_FOUND, or ERROR_WRONG_INF_STYLE for a text that is no INF.
    static std::optional<Inf> Load(std::string_view ansiPath, DWORD* error);

    // Case-insensitive, like every name of an INF; null when absent.
    const std::vector<InfLine>* Section(std::string_view name) const;
    // The first value of the first line with the key.
    std::optional<std::string> Value(std::string_view section, std::string_view key) const;
    // All values of every line with the key, in order.
    std::vector<std::string> Values(std::string_view section, std::string_view key) const;

    std::string ClassGuid() const; // [Version] ClassGUID, as written
    std::string ClassName() const; // [Version] Class

    // The models of every manufacturer for this machine's processor and
    // Windows version: each manufacturer's best decoration
    // (NT<arch>[.<major>[.<minor>]], the highest version not above the
    // machine's), else its undecorated section.
    std::vector<InfModel> Models() const;

private:
    struct Sec {
        std::string name;
        std::vector<InfLine> lines;
    };
    std::vector<Sec> sections_;
};

bool EqualNoCaseAscii(std::string_view a, std::string_view b);
std::string UpperAscii(std::string_view s);

} // namespace vmk::setupapi
