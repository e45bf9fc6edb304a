// The host tools' command-line parser.
#include "common/cli.h"

namespace vmk::cli {

std::optional<Parsed> Parse(int argc, const char* const* argv, int first, const std::vector<OptionDef>& defs,
                            std::string* error) {
    Parsed out;
    bool optionsDone = false;
    for (int i = first; i < argc; ++i) {
        std::string arg = argv[i];
        if (optionsDone || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            out.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsDone = true;
            continue;
        }
        std::string name = arg.substr(2);
        std::optional<std::string> inlineValue;
        if (auto eq = name.find('='); eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        const OptionDef* def = nullptr;
        for (const auto& s : defs)
            if (s.name == name) def = &s;
        if (!def) {
            if (error) *error = "unknown option --" + name;
            return std::nullopt;
        }
        if (!def->takesValue) {
            if (inlineValue) {
                if (error) *error = "option --" + name + " takes no value";
                return std::nullopt;
            }
            out.flags.insert(name);
            continue;
        }
        if (inlineValue) {
            out.values[name] = *inlineValue;
        } else if (i + 1 < argc) {
            out.values[name] = argv[++i];
        } else {
            if (error) *error = "option --" + name + " needs a value";
            return std::nullopt;
        }
    }
    return out;
}

} // namespace vmk::cli
