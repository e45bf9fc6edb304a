// The printer's state file: the names, the parser and the watcher.
#include "printer/status_script.h"

#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <unistd.h>

#include "machine/state_file.h"

namespace vmk::printer {

namespace {

// Stores the reason only when the caller gave somewhere to put it, and always returns false, so a
// parser can end with `return Fail(...)`.
bool Fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
}

// Codes of one line or word; separators are blanks, tabs and commas.
bool ParseCodes(std::string_view text, std::vector<int>* codes, std::string* error) {
    // Walks the text once: separators are skipped, each run of digits becomes one code, and
    // anything else fails. For example, "2006, 3004" appends 2006 and then 3004. Codes are
    // appended rather than replaced, so the per-poll cap also counts codes already in the vector.
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == ',' || c == '\r') {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        // A run of zero digits means a character that is neither a digit nor a separator, such as
        // '-' or a letter. Capping the run at five digits keeps from_chars within int range (at
        // most 99999) before the range check below.
        if (end == i || end - i > 5)
            return Fail(error, "\"" + std::string(text) + "\": codes are numbers 0.." +
                                   std::to_string(kMaxStatusCode));
        int code = 0;
        std::from_chars(text.data() + i, text.data() + end, code);
        if (code > kMaxStatusCode)
            return Fail(error,
                        "code " + std::to_string(code) + " is above " + std::to_string(kMaxStatusCode));
        // Checked before the push, so the 30th code is taken and a 31st fails.
        if (codes->size() == kMaxCodesPerPoll)
            return Fail(error, "more than " + std::to_string(kMaxCodesPerPoll) + " codes in one poll");
        codes->push_back(code);
        i = end;
        // A number must end at a separator or at the end of the text, so "3019x" fails instead of
        // giving 3019.
        if (i < text.size() && !(text[i] == ' ' || text[i] == '\t' || text[i] == ',' || text[i] == '\r'))
            return Fail(error, "\"" + std::string(text) + "\": codes are numbers separated by commas");
    }
    // Empty text, or text of separators alone, fails here.
    if (codes->empty()) return Fail(error, "no status code given");
    return true;
}

} // namespace

const std::vector<NamedStatus>& NamedStatuses() {
    // A function-local static, built on the first call and shared by every later caller.
    static const std::vector<NamedStatus> kNames = {
        {"ready", 1, "ready"},
        {"printing", 1001, "printing"},
        {"jam", 3019, "paper jam at the feed (retry or cancel)"},
        {"mismatch", 2008, "paper size mismatch (continue or cancel)"},
        {"no-paper", 3078, "no paper in the cassette"},
        {"cover-open", 3004, "top cover open"},
        {"toner-low", 2006, "toner low"},
        {"toner-out", 3009, "toner out"},
        {"non-genuine", 3076, "non-genuine toner (continue or cancel)"},
    };
    return kNames;
}

std::optional<std::vector<int>> ParseStatusWord(std::string_view word, std::string* error) {
    // Names match exactly and are tried before any code parsing, so "jam" gives {3019}.
    for (const auto& n : NamedStatuses())
        if (word == n.name) return std::vector<int>{n.code};
    std::vector<int> codes;
    // Commas may separate codes inside the word; a blank or tab means several words were given.
    if (word.find_first_of(" \t") != std::string_view::npos) {
        Fail(error, "\"" + std::string(word) + "\": one name or codes separated by commas");
        return std::nullopt;
    }
    if (!ParseCodes(word, &codes, error)) {
        // A word that does not start with a digit was meant as a name, so the code parser's
        // message is replaced: "jamm" reports an unknown state, while "30x" keeps the message
        // about codes.
        if (error && !word.empty() && (word[0] < '0' || word[0] > '9'))
            *error = "unknown state \"" + std::string(word) + "\" (see vmk-printer status --help)";
        return std::nullopt;
    }
    return codes;
}

std::optional<std::vector<std::vector<int>>> ParseStatusFile(std::string_view text, std::string* error) {
    if (text.size() > kMaxStatusFileBytes) {
        Fail(error, "the state file is larger than " + std::to_string(kMaxStatusFileBytes) + " bytes");
        return std::nullopt;
    }
    std::vector<std::vector<int>> sequence;
    // lineNo counts every line, blank and comment lines included, so messages name the line as it
    // stands in the file.
    size_t lineNo = 0;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // The last line may lack a newline; then the rest of the text becomes the line and text
        // empties, which ends the loop.
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        ++lineNo;
        const size_t first = line.find_first_not_of(" \t\r");
        // Only a line whose first non-blank character is '#' is a comment; a '#' after codes on
        // the same line fails in ParseCodes.
        if (first == std::string_view::npos || line[first] == '#') continue;
        // Checked before the 101st poll line is parsed. Example: "# x\n3019\n\n2006,3004\n" gives
        // {{3019}, {2006,3004}}.
        if (sequence.size() == kMaxStatusPolls) {
            Fail(error, "more than " + std::to_string(kMaxStatusPolls) + " polls");
            return std::nullopt;
        }
        std::vector<int> codes;
        std::string why;
        if (!ParseCodes(line, &codes, &why)) {
            Fail(error, "line " + std::to_string(lineNo) + ": " + why);
            return std::nullopt;
        }
        sequence.push_back(std::move(codes));
    }
    if (sequence.empty()) {
        Fail(error, "the state file holds no status");
        return std::nullopt;
    }
    return sequence;
}

std::string FormatStatusFile(const std::vector<std::vector<int>>& sequence, const std::string& stamp) {
    // The header starts with '#', so ParseStatusFile skips it as long as stamp holds no newline.
    // For example, {{2006,3004},{1}} becomes the header, then "2006,3004\n", then "1\n".
    std::string text = "# vmk-printer status, " + stamp + "\n";
    for (const auto& poll : sequence) {
        for (size_t i = 0; i < poll.size(); ++i) text += (i ? "," : "") + std::to_string(poll[i]);
        text += "\n";
    }
    return text;
}

std::filesystem::path StatusFilePath(const std::filesystem::path& machineRoot) {
    return machineRoot / "printer" / "status.txt";
}

bool WriteStatusFile(const std::filesystem::path& path, const std::string& text, std::string* error) {
    std::error_code ec;
    // A failure here is ignored; if the folder cannot be made, the write below reports it.
    std::filesystem::create_directories(path.parent_path(), ec);
    const int e = vmk::machine::ReplaceFileContents(path, text);
    // The nonzero result is taken as an errno value for strerror.
    if (e != 0) return Fail(error, "cannot write " + path.string() + ": " + std::strerror(e));
    return true;
}

std::optional<std::vector<std::vector<int>>> StatusFileWatcher::Poll(std::string* error) {
    std::ifstream in(path_, std::ios::binary);
    // A missing or unreadable file gives nullopt without an error and leaves last_ untouched, so
    // the file's first appearance is still reported.
    if (!in) return std::nullopt;
    std::string text;
    // One byte over the limit is read, so an oversized file reaches ParseStatusFile still over the
    // limit and is rejected there. Only these bytes are compared with last_.
    text.resize(kMaxStatusFileBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    if (last_ && *last_ == text) return std::nullopt;
    // last_ is set before parsing, so a bad file's error is given once and then nullopt until the
    // text changes. A file removed and written again with the same text is not reported again
    // either.
    last_ = text;
    return ParseStatusFile(text, error);
}

} // namespace vmk::printer
