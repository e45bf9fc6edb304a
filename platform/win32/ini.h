// The ini engine behind the profile functions: parsing and editing of ini text
// as bytes (the ANSI code page), with the Windows rules. No I/O here.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vmk::win32::ini {

// ASCII case-insensitive equality, as the profile functions compare names.
bool EqualNoCase(std::string_view a, std::string_view b);

// Replaces control characters (below 0x20 and 0x7F) by blanks, so text from
// outside cannot start a new line.
std::string Sanitize(std::string_view s);

// An ini text with an index of its sections, so that a lookup reads only its
// own section's lines and an edit rewrites only its section: what the profile
// layer keeps of a file while the file is unchanged.
//
// Reading: a value is trimmed and loses one pair of surrounding quotes (" or
// '); the first section and the first key of a name win. A line "key" without
// '=' is a key with an empty value only for the listing; it is not found.
// Editing: a key updated in place keeps its line's position and its spelling;
// a new key goes after the section's last key line; a new section is appended
// at the end of the file. Line endings follow the file (CRLF unless it uses LF
// only). Each edit returns whether the text changed.
class Document {
public:
    explicit Document(std::string text = {});

    const std::string& Text() const { return text_; }

    std::optional<std::string> GetValue(std::string_view section, std::string_view key) const;
    // The names of the sections / of the section's keys, in file order (first
    // spelling of each name, duplicates kept once).
    std::vector<std::string> SectionNames() const;
    std::vector<std::string> KeyNames(std::string_view section) const;
    bool HasSection(std::string_view section) const;
    // The section's lines, "key=value" with the value as stored (not trimmed of
    // quotes), comments and blank lines left out.
    std::vector<std::string> SectionLines(std::string_view section) const;

    // value null deletes the key.
    bool SetValue(std::string_view section, std::string_view key, const std::string* value);
    bool DeleteKey(std::string_view section, std::string_view key);
    bool DeleteSection(std::string_view section);
    // Replaces the section's contents by lines ("key=value" each), making the
    // section at the end when absent.
    bool ReplaceSection(std::string_view section, const std::vector<std::string>& lines);

private:
    struct Section {
        size_t start;  // of its header line
        size_t end;    // of the next header line, or the end of the text
        size_t nameAt; // its name (trimmed) from start on
        size_t nameLen;
    };
    // Section names compared as the profile functions compare them.
    struct NoCaseHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const;
    };
    struct NoCaseEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const { return EqualNoCase(a, b); }
    };
    std::string_view Name(const Section& s) const {
        return std::string_view(text_).substr(s.start + s.nameAt, s.nameLen);
    }
    // The sections found in [from, to) of the text (from: a line start).
    std::vector<Section> Scan(size_t from, size_t to) const;
    void IndexNames();
    const Section* Find(std::string_view section) const;
    // Replaces [from, to) inside section i (npos: at the end of the text) and
    // brings the index up to date.
    void Splice(size_t i, size_t from, size_t to, std::string_view with);
    std::string Eol() const;

    std::string text_;
    std::vector<Section> sections_;                                          // in file order
    std::unordered_map<std::string, size_t, NoCaseHash, NoCaseEqual> first_; // name -> its first section
};

// The same on a whole text at once (a Document made for the one call).
std::optional<std::string> GetValue(std::string_view text, std::string_view section, std::string_view key);
std::vector<std::string> SectionNames(std::string_view text);
std::vector<std::string> KeyNames(std::string_view text, std::string_view section);
bool HasSection(std::string_view text, std::string_view section);
std::vector<std::string> SectionLines(std::string_view text, std::string_view section);
std::string SetValue(std::string_view text, std::string_view section, std::string_view key,
                     const std::string* value);
std::string DeleteKey(std::string_view text, std::string_view section, std::string_view key);
std::string DeleteSection(std::string_view text, std::string_view section);
std::string ReplaceSection(std::string_view text, std::string_view section,
                           const std::vector<std::string>& lines);

} // namespace vmk::win32::ini
