// The ini engine behind the profile functions: parsing and editing of ini text
// as bytes (the ANSI code page), with the Windows rules. No I/O here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vmk::win32::ini {

// ASCII case-insensitive equality, as the profile functions compare names.
bool EqualNoCase(std::string_view a, std::string_view b);

// The value of key in section: trimmed, one pair of surrounding quotes (" or ')
// removed; nullopt when the section or key is absent (first match wins). A
// line "key" without '=' is a key with an empty value only for the listing;
// it is not found as a key.
std::optional<std::string> GetValue(std::string_view text, std::string_view section, std::string_view key);
// The names of the sections / of the section's keys, in file order (first
// spelling of each name, duplicates kept once).
std::vector<std::string> SectionNames(std::string_view text);
std::vector<std::string> KeyNames(std::string_view text, std::string_view section);
bool HasSection(std::string_view text, std::string_view section);
// The section's lines, "key=value" with the value as stored (not trimmed of
// quotes), comments and blank lines left out.
std::vector<std::string> SectionLines(std::string_view text, std::string_view section);

// Replaces control characters (below 0x20 and 0x7F) by blanks, so text from
// outside cannot start a new line.
std::string Sanitize(std::string_view s);

// Editing: the result is the whole new text. value null deletes the key. A key
// updated in place keeps its line's position; a new key goes after the
// section's last key line; a new section is appended at the end of the file.
// Line endings follow the file (CRLF unless the file uses LF only).
std::string SetValue(std::string_view text, std::string_view section, std::string_view key,
                     const std::string* value);
std::string DeleteKey(std::string_view text, std::string_view section, std::string_view key);
std::string DeleteSection(std::string_view text, std::string_view section);
// Replaces the section's contents by lines ("key=value" each), making the
// section at the end when absent.
std::string ReplaceSection(std::string_view text, std::string_view section,
                           const std::vector<std::string>& lines);

} // namespace vmk::win32::ini
