// The ini engine: an index of the sections of an ini text, lookups within one
// section, and edits that touch only the lines they concern.
#include "win32/ini.h"

#include <algorithm>
#include <unordered_set>

#include "win32/convert.h"

namespace vmk::win32::ini {
namespace {

// Passed to Splice as the section index to mean an append after the last section.
constexpr size_t kNone = static_cast<size_t>(-1);

// end - start is the body size plus the length of the line end: 1 for "\n", 2 for "\r\n", 0 for a
// last line with no end.
struct Line {
    std::string_view body; // without the line end
    size_t start;          // offset of the line in the text
    size_t end;            // offset after the line end
};

// The line that starts at pos.
Line LineAt(std::string_view text, size_t pos) {
    // For "a=1\r\nb", position 0 gives body "a=1", start 0 and end 5; position 5 gives body "b"
    // and end 6.
    const size_t nl = text.find('\n', pos);
    const size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
    size_t bodyEnd = nl == std::string_view::npos ? text.size() : nl;
    if (bodyEnd > pos && text[bodyEnd - 1] == '\r') --bodyEnd;
    return {text.substr(pos, bodyEnd - pos), pos, next};
}

// Trims only spaces and tabs; a "\r" has already been cut off by LineAt.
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

// A blank line is kOther with an empty name, and a line starting with ';' is a comment. For a
// header, the name is the trimmed text up to the first ']', or to the end when there is none: "[
// Main ]x" gives "Main". A key splits on the first '=': " Path = a=b " gives name "Path" and value
// "a=b".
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

// Only a matching pair is stripped: 'x' gives x, but "x' stays as it is. Spaces inside the quotes
// survive because trimming came first.
std::string_view Unquote(std::string_view v) {
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) return v.substr(1, v.size() - 2);
    return v;
}

// A key line that is listed (a key, or a bare word).
bool Listed(const Parsed& p) {
    return p.kind == Kind::kKey || (p.kind == Kind::kOther && !p.name.empty());
}

} // namespace

// Names are ANSI text: a double-byte character's trail byte never folds.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CompareAnsiNoCase(a, b) == 0;
}

// Bytes below 0x20 and DEL become spaces, so text that holds a line end stays on one line.
std::string Sanitize(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = ' ';
    }
    return out;
}

// Hashes the lowered bytes FNV-1a style, so names that differ only in case share a hash, as the
// case-insensitive lookup in first_ needs.
size_t Document::NoCaseHash::operator()(std::string_view s) const {
    size_t h = 14695981039346656037u;
    for (char c : LowerAnsi(s)) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211u;
    return h;
}

Document::Document(std::string text) : text_(std::move(text)) {
    sections_ = Scan(0, text_.size());
    IndexNames();
}

// Each section runs from the start of its header line to the start of the next header, and the
// last one to `to`; text before the first header belongs to no section. The name is kept as an
// offset into the header line plus a length. For "x=1\n[A]\nk=v\n[B]\n", A covers 4..12 and B
// covers 12..16.
std::vector<Document::Section> Document::Scan(size_t from, size_t to) const {
    std::vector<Section> found;
    for (size_t pos = from; pos < to;) {
        const Line l = LineAt(text_, pos);
        const Parsed p = Parse(l.body);
        if (p.kind == Kind::kSection) {
            if (!found.empty()) found.back().end = l.start;
            found.push_back({l.start, to, static_cast<size_t>(p.name.data() - l.body.data()), p.name.size()});
        }
        pos = l.end;
    }
    return found;
}

// Only the first section with a given name is indexed, so lookups, edits and SectionNames all see
// the first of any duplicates.
void Document::IndexNames() {
    first_.clear();
    for (size_t i = 0; i < sections_.size(); ++i) {
        const std::string_view name = Name(sections_[i]);
        if (first_.find(name) == first_.end()) first_.emplace(std::string(name), i);
    }
}

const Document::Section* Document::Find(std::string_view section) const {
    const auto it = first_.find(section);
    return it == first_.end() ? nullptr : &sections_[it->second];
}

// Follows the text's first line end; text with no "\n" gets "\r\n".
std::string Document::Eol() const {
    const size_t nl = text_.find('\n');
    if (nl == std::string::npos) return "\r\n";
    return nl > 0 && text_[nl - 1] == '\r' ? "\r\n" : "\n";
}

// i is the section that contains [from, to), or kNone for an append at the end. The old name of
// section i is kept so the rescan can tell whether the index has changed.
void Document::Splice(size_t i, size_t from, size_t to, std::string_view with) {
    // The names of the sections scanned again, as they were.
    std::vector<std::string> before;
    if (i != kNone) before.emplace_back(Name(sections_[i]));
    text_.replace(from, to - from, with);
    const size_t delta = with.size() - (to - from); // modulo arithmetic: a shrink wraps and adds back
    // The text that section i covered (or the appended text) is scanned again:
    // a line there may read as a header now, and a deleted header is gone.
    size_t a = sections_.size(), b = a, scanFrom = from, scanTo = text_.size();
    if (i != kNone) {
        a = i;
        b = i + 1;
        scanFrom = sections_[i].start;
        // The section's old end is moved by the size change, so the rescan covers exactly the
        // edited section.
        scanTo = sections_[i].end + delta;
    }
    const std::vector<Section> fresh = Scan(scanFrom, scanTo);
    bool renamed = fresh.size() != before.size();
    for (size_t k = 0; !renamed && k < fresh.size(); ++k) renamed = Name(fresh[k]) != before[k];
    // Later sections shift by delta. Replacing 5 bytes with 2 gives delta = 2 - 5, which wraps to
    // SIZE_MAX - 2; adding that subtracts 3.
    for (size_t k = b; k < sections_.size(); ++k) {
        sections_[k].start += delta;
        sections_[k].end += delta;
    }
    sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(a),
                    sections_.begin() + static_cast<std::ptrdiff_t>(b));
    sections_.insert(sections_.begin() + static_cast<std::ptrdiff_t>(a), fresh.begin(), fresh.end());
    // The section before now reaches to the first header after it.
    if (a > 0) sections_[a - 1].end = a < sections_.size() ? sections_[a].start : text_.size();
    // The indices in first_ stay valid only when the rescan found the same number of sections with
    // the same names. A deleted header, a new header line or an appended section rebuilds the
    // index.
    if (renamed) IndexNames();
}

// Searches from the line after the header to the section's end. The first key that matches
// case-insensitively wins, and its value is unquoted.
std::optional<std::string> Document::GetValue(std::string_view section, std::string_view key) const {
    const Section* s = Find(section);
    if (!s) return std::nullopt;
    for (size_t pos = LineAt(text_, s->start).end; pos < s->end;) {
        const Line l = LineAt(text_, pos);
        const Parsed p = Parse(l.body);
        if (p.kind == Kind::kKey && EqualNoCase(p.name, key)) return std::string(Unquote(p.value));
        pos = l.end;
    }
    return std::nullopt;
}

std::vector<std::string> Document::SectionNames() const {
    std::vector<std::string> names;
    for (size_t i = 0; i < sections_.size(); ++i)
        if (first_.find(Name(sections_[i]))->second == i) names.emplace_back(Name(sections_[i]));
    return names;
}

// Names are compared in lowered form, so "Key" and "KEY" are listed once, with the first spelling.
// A bare word is listed as well.
std::vector<std::string> Document::KeyNames(std::string_view section) const {
    std::vector<std::string> names;
    const Section* s = Find(section);
    if (!s) return names;
    std::unordered_set<std::string> seen;
    for (size_t pos = LineAt(text_, s->start).end; pos < s->end;) {
        const Line l = LineAt(text_, pos);
        const Parsed p = Parse(l.body);
        if (Listed(p) && seen.insert(LowerAnsi(p.name)).second) names.emplace_back(p.name);
        pos = l.end;
    }
    return names;
}

bool Document::HasSection(std::string_view section) const {
    return Find(section) != nullptr;
}

// Each key is rebuilt as its trimmed name, "=" and its trimmed value: " a = 1 " gives "a=1", with
// quotes kept. Comments and blank lines are dropped, and bare words are kept.
std::vector<std::string> Document::SectionLines(std::string_view section) const {
    std::vector<std::string> out;
    const Section* s = Find(section);
    if (!s) return out;
    for (size_t pos = LineAt(text_, s->start).end; pos < s->end;) {
        const Line l = LineAt(text_, pos);
        const Parsed p = Parse(l.body);
        if (p.kind == Kind::kKey)
            out.push_back(std::string(p.name) + "=" + std::string(p.value));
        else if (p.kind == Kind::kOther && !p.name.empty())
            out.emplace_back(p.name);
        pos = l.end;
    }
    return out;
}

// A null value deletes the key. A missing section is appended at the end, after a line end if the
// text does not end with one. An existing key has only its body replaced, so its line end stays. A
// new key goes after the section's last listed line: in "[A]\nk=1\n\n[B]", a new j= goes between
// "k=1" and the blank line.
bool Document::SetValue(std::string_view section, std::string_view key, const std::string* value) {
    if (!value) return DeleteKey(section, key);
    const std::string eol = Eol();
    const std::string entry = std::string(key) + "=" + *value;
    const Section* s = Find(section);
    if (!s) {
        const std::string prefix = !text_.empty() && text_.back() != '\n' ? eol : "";
        Splice(kNone, text_.size(), text_.size(),
               prefix + "[" + std::string(section) + "]" + eol + entry + eol);
        return true;
    }
    const size_t i = static_cast<size_t>(s - sections_.data());
    Line lastKey = LineAt(text_, s->start);
    for (size_t pos = lastKey.end; pos < s->end;) {
        const Line l = LineAt(text_, pos);
        const Parsed p = Parse(l.body);
        if (p.kind == Kind::kKey && EqualNoCase(p.name, key)) {
            // In place, keeping the key's spelling in the file.
            const std::string line = std::string(p.name) + "=" + *value;
            // A line that is already the same is left untouched and reported as no change.
            if (line == l.body) return false;
            Splice(i, l.start, l.start + l.body.size(), line);
            return true;
        }
        if (Listed(p)) lastKey = l;
        pos = l.end;
    }
    // A last line without its end gets one first.
    if (lastKey.end == lastKey.start + lastKey.body.size() && lastKey.end == text_.size())
        Splice(i, text_.size(), text_.size(), eol + entry + eol);
    else
        Splice(i, lastKey.end, lastKey.end, entry + eol);
    return true;
}

// Removes the first matching key's whole line, line end included.
bool Document::DeleteKey(std::string_view section, std::string_view key) {
    const Section* s = Find(section);
    if (!s) return false;
    for (size_t pos = LineAt(text_, s->start).end; pos < s->end;) {
        const Line l = LineAt(text_, pos);
        const Parsed p = Parse(l.body);
        if (p.kind == Kind::kKey && EqualNoCase(p.name, key)) {
            Splice(static_cast<size_t>(s - sections_.data()), l.start, l.end, "");
            return true;
        }
        pos = l.end;
    }
    return false;
}

// Removes the header and every line up to the next header, comments included. Only the first
// section with that name is removed.
bool Document::DeleteSection(std::string_view section) {
    const Section* s = Find(section);
    if (!s) return false;
    Splice(static_cast<size_t>(s - sections_.data()), s->start, s->end, "");
    return true;
}

// Keeps the header line and replaces the section's body with the given lines, each followed by the
// text's line end. Returns false when the body already reads the same.
bool Document::ReplaceSection(std::string_view section, const std::vector<std::string>& lines) {
    const std::string eol = Eol();
    std::string block;
    for (const auto& l : lines) block += l + eol;
    const Section* s = Find(section);
    if (!s) {
        const std::string prefix = !text_.empty() && text_.back() != '\n' ? eol : "";
        Splice(kNone, text_.size(), text_.size(), prefix + "[" + std::string(section) + "]" + eol + block);
        return true;
    }
    const size_t i = static_cast<size_t>(s - sections_.data());
    const Line header = LineAt(text_, s->start);
    // A header that is the last line and has no end gets one before the block.
    if (header.end == header.start + header.body.size() && header.end == text_.size()) {
        Splice(i, text_.size(), text_.size(), eol + block);
        return true;
    }
    if (std::string_view(text_).substr(header.end, s->end - header.end) == block) return false;
    Splice(i, header.end, s->end, block);
    return true;
}

// Each free function parses a new Document from the text. An edit that finds nothing returns the
// text unchanged.
std::optional<std::string> GetValue(std::string_view text, std::string_view section, std::string_view key) {
    return Document(std::string(text)).GetValue(section, key);
}

std::vector<std::string> SectionNames(std::string_view text) {
    return Document(std::string(text)).SectionNames();
}

std::vector<std::string> KeyNames(std::string_view text, std::string_view section) {
    return Document(std::string(text)).KeyNames(section);
}

bool HasSection(std::string_view text, std::string_view section) {
    return Document(std::string(text)).HasSection(section);
}

std::vector<std::string> SectionLines(std::string_view text, std::string_view section) {
    return Document(std::string(text)).SectionLines(section);
}

std::string SetValue(std::string_view text, std::string_view section, std::string_view key,
                     const std::string* value) {
    Document d{std::string(text)};
    d.SetValue(section, key, value);
    return d.Text();
}

std::string DeleteKey(std::string_view text, std::string_view section, std::string_view key) {
    Document d{std::string(text)};
    d.DeleteKey(section, key);
    return d.Text();
}

std::string DeleteSection(std::string_view text, std::string_view section) {
    Document d{std::string(text)};
    d.DeleteSection(section);
    return d.Text();
}

std::string ReplaceSection(std::string_view text, std::string_view section,
                           const std::vector<std::string>& lines) {
    Document d{std::string(text)};
    d.ReplaceSection(section, lines);
    return d.Text();
}

} // namespace vmk::win32::ini
