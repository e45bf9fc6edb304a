// A small command-line parser for the host tools: a command word, positional
// arguments and long options (--name VALUE, --name=VALUE, --flag).
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vmk::cli {

struct OptionDef {
    std::string name;       // without the leading "--"
    bool takesValue = true; // false: a flag
};

struct Parsed {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values; // options with values
    std::set<std::string> flags;               // flags given
    bool Has(const std::string& name) const { return values.count(name) || flags.count(name); }
    std::optional<std::string> Value(const std::string& name) const {
        auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
};

// Parses argv[first..]. "--" ends the options. Returns nullopt with *error set
// for an unknown option, a missing value or a value given to a flag.
std::optional<Parsed> Parse(int argc, const char* const* argv, int first, const std::vector<OptionDef>& defs,
                            std::string* error);

} // namespace vmk::cli
