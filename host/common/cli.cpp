// The host tools' command-line parser.
#include "common/cli.h"

namespace vmk::cli {

namespace {

// Checks each definition's name and then its aliases, in definition order, so the first match
// wins. It returns the definition, so results are stored under the main name: "colour" is recorded
// as "color".
const OptionDef* FindLong(const std::vector<OptionDef>& defs, const std::string& name) {
    for (const auto& d : defs) {
        if (d.name == name) return &d;
        for (const auto& a : d.aliases)
            if (a == name) return &d;
    }
    return nullptr;
}

// shortName 0 means the option has no one-letter form, so such a definition never matches.
const OptionDef* FindShort(const std::vector<OptionDef>& defs, char c) {
    for (const auto& d : defs)
        if (d.shortName != 0 && d.shortName == c) return &d;
    return nullptr;
}

} // namespace

// Each word from argv[first] on is "--", a one-letter option, a long option or a positional
// argument.
std::optional<Parsed> Parse(int argc, const char* const* argv, int first, const std::vector<OptionDef>& defs,
                            std::string* error) {
    Parsed out;
    bool optionsDone = false;
    for (int i = first; i < argc; ++i) {
        std::string arg = argv[i];
        const OptionDef* def = nullptr;
        std::string shown = arg; // the option as given, for messages
        std::optional<std::string> inlineValue;
        // Only the first "--" ends the options; any later "--" becomes a positional argument.
        if (!optionsDone && arg == "--") {
            optionsDone = true;
            continue;
        }
        // Only words of exactly two characters, "-x" with x not '-', are tried as one-letter
        // forms. "-" alone and an undefined "-x" stay positional, whereas an unknown long option
        // fails.
        if (!optionsDone && arg.size() == 2 && arg[0] == '-' && arg[1] != '-') def = FindShort(defs, arg[1]);
        if (!optionsDone && !def && arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            std::string name = arg.substr(2);
            // "--dpi=600" splits into the name "dpi" and the value "600"; "--dpi=" gives an empty
            // value.
            if (auto eq = name.find('='); eq != std::string::npos) {
                inlineValue = name.substr(eq + 1);
                name.resize(eq);
            }
            // Messages name the option without its value, as the user spelled it, for example
            // "--colour".
            shown = "--" + name;
            def = FindLong(defs, name);
            if (!def) {
                if (error) *error = "unknown option " + shown;
                return std::nullopt;
            }
        }
        if (!def) {
            out.positional.push_back(arg);
            continue;
        }
        if (!def->takesValue) {
            if (inlineValue) {
                if (error) *error = "option " + shown + " takes no value";
                return std::nullopt;
            }
            out.flags.insert(def->name);
            continue;
        }
        if (inlineValue) {
            out.values[def->name] = *inlineValue;
        } else if (i + 1 < argc) {
            out.values[def->name] = argv[++i];
        } else {
            if (error) *error = "option " + shown + " needs a value";
            return std::nullopt;
        }
    }
    return out;
}

} // namespace vmk::cli
