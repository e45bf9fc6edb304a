// Connect-string attributes: split on ';' outside quotes, keys without case.
#include "db/connect_string.h"

#include <vector>

namespace vmk::db {

namespace {

// Only spaces and tabs are trimmed.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// True when both have equal length and match after folding ASCII A-Z to lower case.
bool SameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

} // namespace

std::optional<std::string> ConnectAttribute(std::string_view connect, std::string_view key) {
    size_t i = 0;
    const size_t n = connect.size();
    while (i < n) {
        // Searching for both characters makes a segment without '=' end at its ';', so it is
        // skipped.
        const size_t eq = connect.find_first_of("=;", i);
        if (eq == std::string_view::npos) break;
        if (connect[eq] == ';') {
            i = eq + 1; // an attribute without a value
            continue;
        }
        // Inner blanks are kept, so "Jet OLEDB:Database Password" must match with single spaces.
        const std::string_view name = Trim(connect.substr(i, eq - i));
        size_t j = eq + 1;
        while (j < n && (connect[j] == ' ' || connect[j] == '\t')) j++;
        std::string value;
        if (j < n && connect[j] == '"') {
            for (++j; j < n; ++j) {
                if (connect[j] == '"') {
                    // Inside quotes a doubled quote yields one quote: "a;""b" reads as a;"b.
                    if (j + 1 < n && connect[j + 1] == '"') {
                        value += '"';
                        ++j;
                        continue;
                    }
                    ++j;
                    break;
                }
                value += connect[j];
            }
            // Text after the closing quote is dropped up to the next ';'; an unclosed quote takes
            // the rest of the string.
            const size_t end = connect.find(';', j);
            i = end == std::string_view::npos ? n : end + 1;
        } else {
            const size_t end = connect.find(';', j);
            // An unquoted value is trimmed and runs to the next ';' or to the end.
            value = std::string(Trim(connect.substr(j, end == std::string_view::npos ? n - j : end - j)));
            i = end == std::string_view::npos ? n : end + 1;
        }
        // The first attribute with a matching key wins, even when the key appears again later.
        if (SameKey(name, key)) return value;
    }
    return std::nullopt;
}

std::string QuoteConnectValue(std::string_view value) {
    const bool blankEdge = !value.empty() && (value.front() == ' ' || value.back() == ' ' ||
                                              value.front() == '\t' || value.back() == '\t');
    // Blank edges force quoting because unquoted values are trimmed when they are read back.
    if (value.find_first_of(";\"") == std::string_view::npos && !blankEdge) return std::string(value);
    std::string out = "\"";
    for (char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    // For example, a;"b becomes "a;""b", which ConnectAttribute reads back as a;"b.
    return out + "\"";
}

} // namespace vmk::db
