// The ini engine: finds and edits sections and keys in ini text with the
// Windows profile rules, touching only the lines an edit concerns.
#include "win32/ini.h"

#include <algorithm>
#include <strings.h>

namespace vmk::win32::ini {
namespace {

struct Line {
    std::string_view body; // without the line end
    size_t start;          // offset of the line in the text
    size_t end;            // offset after the line end
};

std::vector<Line> SplitLines(std::string_view text) {
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        const size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
        size_t bodyEnd = nl == std::string_view::npos ? text.size() : nl;
        if (bodyEnd > pos && text[bodyEnd - 1] == '\r') --bodyEnd;
        lines.push_back({text.substr(pos, bodyEnd - pos), pos, next});
        pos = next;
    }
    return lines;
}

std::string_view Trim(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
    return s.substr(a, b - a);
}

enum class Kind { kOther, kSection, kKey, kComment };

struct Parsed {
    Kind kind = Kind::kOther;
    std::string_view name;  // section or key name
    std::string_view value; // key value, trimmed
};

Parsed Parse(std::string_view body) {
    const std::string_view t = Trim(body);
    Parsed p;
    if (t.empty()) return p;
    if (t[0] == ';') {
        p.kind = Kind::kComment;
        return p;
    }
    if (t[0] == '[') {
        const size_t close = t.find(']');
        p.kind = Kind::kSection;
        p.name = Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        return p;
    }
    const size_t eq = t.find('=');
    if (eq == std::string_view::npos) {
        p.name = t; // a bare word: listed as a key, never found as one
        return p;
    }
    p.kind = Kind::kKey;
    p.name = Trim(t.substr(0, eq));
    p.value = Trim(t.substr(eq + 1));
    return p;
}

std::string_view Unquote(std::string_view v) {
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) return v.substr(1, v.size() - 2);
    return v;
}

// The lines [first, last) of the first section named section; false when absent.
bool FindSection(const std::vector<Line>& lines, std::string_view section, size_t* header, size_t* last) {
    for (size_t i = 0; i < lines.size(); ++i) {
        const Parsed p = Parse(lines[i].body);
        if (p.kind != Kind::kSection || !EqualNoCase(p.name, section)) continue;
        size_t j = i + 1;
        while (j < lines.size() && Parse(lines[j].body).kind != Kind::kSection) ++j;
        *header = i;
        *last = j;
        return true;
    }
    return false;
}

std::string Eol(std::string_view text) {
    const size_t nl = text.find('\n');
    if (nl == std::string_view::npos) return "\r\n";
    return nl > 0 && text[nl - 1] == '\r' ? "\r\n" : "\n";
}

// The text with [from, to) replaced.
std::string Splice(std::string_view text, size_t from, size_t to, std::string_view with) {
    std::string out;
    out.reserve(text.size() + with.size());
    out.append(text.substr(0, from));
    out.append(with);
    out.append(text.substr(to));
    return out;
}

// Offset where a line can be inserted after line index i (adds a line end to
// a last line that has none).
size_t InsertAfter(const std::vector<Line>& lines, size_t i, std::string& text, const std::string& eol) {
    const Line& l = lines[i];
    if (l.end == l.start + l.body.size() && (l.end == text.size())) {
        // The last line has no line end: give it one. A '\r' before the end was
        // part of the body only when there is no '\n'.
        text += eol;
        return text.size();
    }
    return l.end;
}

} // namespace

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a.empty() || strncasecmp(a.data(), b.data(), a.size()) == 0);
}

std::optional<std::string> GetValue(std::string_view text, std::string_view section, std::string_view key) {
    const auto lines = SplitLines(text);
    size_t h, e;
    if (!FindSection(lines, section, &h, &e)) return std::nullopt;
    for (size_t i = h + 1; i < e; ++i) {
        const Parsed p = Parse(lines[i].body);
        if (p.kind == Kind::kKey && EqualNoCase(p.name, key)) return std::string(Unquote(p.value));
    }
    return std::nullopt;
}

std::vector<std::string> SectionNames(std::string_view text) {
    std::vector<std::string> names;
    for (const auto& l : SplitLines(text)) {
        const Parsed p = Parse(l.body);
        if (p.kind != Kind::kSection) continue;
        bool seen = false;
        for (const auto& n : names) seen = seen || EqualNoCase(n, p.name);
        if (!seen) names.emplace_back(p.name);
    }
    return names;
}

std::vector<std::string> KeyNames(std::string_view text, std::string_view section) {
    std::vector<std::string> names;
    const auto lines = SplitLines(text);
    size_t h, e;
    if (!FindSection(lines, section, &h, &e)) return names;
    for (size_t i = h + 1; i < e; ++i) {
        const Parsed p = Parse(lines[i].body);
        if ((p.kind != Kind::kKey && p.kind != Kind::kOther) || p.name.empty()) continue;
        bool seen = false;
        for (const auto& n : names) seen = seen || EqualNoCase(n, p.name);
        if (!seen) names.emplace_back(p.name);
    }
    return names;
}

bool HasSection(std::string_view text, std::string_view section) {
    const auto lines = SplitLines(text);
    size_t h, e;
    return FindSection(lines, section, &h, &e);
}

std::vector<std::string> SectionLines(std::string_view text, std::string_view section) {
    std::vector<std::string> out;
    const auto lines = SplitLines(text);
    size_t h, e;
    if (!FindSection(lines, section, &h, &e)) return out;
    for (size_t i = h + 1; i < e; ++i) {
        const Parsed p = Parse(lines[i].body);
        if (p.kind == Kind::kKey)
            out.push_back(std::string(p.name) + "=" + std::string(p.value));
        else if (p.kind == Kind::kOther && !p.name.empty())
            out.emplace_back(p.name);
    }
    return out;
}

std::string Sanitize(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = ' ';
    }
    return out;
}

std::string SetValue(std::string_view text, std::string_view section, std::string_view key,
                     const std::string* value) {
    if (!value) return DeleteKey(text, section, key);
    const std::string eol = Eol(text);
    const auto lines = SplitLines(text);
    const std::string entry = std::string(key) + "=" + *value;
    size_t h, e;
    if (!FindSection(lines, section, &h, &e)) {
        std::string out(text);
        if (!out.empty() && out.back() != '\n') out += eol;
        out += "[" + std::string(section) + "]" + eol + entry + eol;
        return out;
    }
    size_t lastKey = h;
    for (size_t i = h + 1; i < e; ++i) {
        const Parsed p = Parse(lines[i].body);
        if (p.kind == Kind::kKey && EqualNoCase(p.name, key)) {
            // In place, keeping the key's spelling in the file.
            const std::string line = std::string(p.name) + "=" + *value;
            return Splice(text, lines[i].start, lines[i].start + lines[i].body.size(), line);
        }
        if (p.kind == Kind::kKey || (p.kind == Kind::kOther && !p.name.empty())) lastKey = i;
    }
    std::string out(text);
    const size_t at = InsertAfter(lines, lastKey, out, eol);
    return Splice(out, at, at, entry + eol);
}

std::string DeleteKey(std::string_view text, std::string_view section, std::string_view key) {
    const auto lines = SplitLines(text);
    size_t h, e;
    if (!FindSection(lines, section, &h, &e)) return std::string(text);
    for (size_t i = h + 1; i < e; ++i) {
        const Parsed p = Parse(lines[i].body);
        if (p.kind == Kind::kKey && EqualNoCase(p.name, key))
            return Splice(text, lines[i].start, lines[i].end, "");
    }
    return std::string(text);
}

std::string DeleteSection(std::string_view text, std::string_view section) {
    const auto lines = SplitLines(text);
    size_t h, e;
    if (!FindSection(lines, section, &h, &e)) return std::string(text);
    const size_t to = e < lines.size() ? lines[e].start : text.size();
    return Splice(text, lines[h].start, to, "");
}

std::string ReplaceSection(std::string_view text, std::string_view section,
                           const std::vector<std::string>& body) {
    const std::string eol = Eol(text);
    std::string block;
    for (const auto& l : body) block += l + eol;
    const auto lines = SplitLines(text);
    size_t h, e;
    if (!FindSection(lines, section, &h, &e)) {
        std::string out(text);
        if (!out.empty() && out.back() != '\n') out += eol;
        return out + "[" + std::string(section) + "]" + eol + block;
    }
    std::string out(text);
    const size_t from = InsertAfter(lines, h, out, eol);
    const size_t to = e < lines.size() ? lines[e].start : out.size();
    return Splice(out, from, std::max(from, to), block);
}

} // namespace vmk::win32::ini
