// A small command-line parser for the host tools: a command word, positional
// arguments, long options (--name VALUE, --name=VALUE, --flag), their one-letter
// forms (-o FILE, -q) and other accepted spellings (--colour for --color).
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vmk::cli {

struct OptionDef {
    std::string name;                 // without the leading "--"
    bool takesValue = true;           // false: a flag
    char shortName = 0;               // -X, or 0 for none
    std::vector<std::string> aliases; // other spellings, taken as `name`
};

struct Parsed {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values; // options with values, by name
    std::set<std::string> flags;               // flags given, by name
    bool Has(const std::string& name) const { return values.count(name) || flags.count(name); }
    std::optional<std::string> Value(const std::string& name) const {
        auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
};

// Parses argv[first..]. "--" ends the options; "-" alone is a positional
// argument (standard input or output). A single-dash argument that is no
// option's one-letter form stays positional. Returns nullopt with *error set
// for an unknown long option, a missing value or a value given to a flag.
std::optional<Parsed> Parse(int argc, const char* const* argv, int first, const std::vector<OptionDef>& defs,
                            std::string* error);

// The standard "help" flag (--help, -h) for a tool's option list.
inline OptionDef HelpOption() {
    return {"help", false, 'h', {}};
}

} // namespace vmk::cli
