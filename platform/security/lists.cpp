// What the access lists of files and of registry keys share: an object's own
// list as its record holds it, what a child inherits from its parent, and the
// check of a list against the process's token.
#include <algorithm>

#include "security/security_internal.h"

namespace vmk::security::internal {

namespace {

// Two lowercase digits per byte, high nibble first: the only form Unhex accepts.
std::string Hex(const std::vector<BYTE>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (BYTE b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Rejects an odd length and any character outside 0-9 and a-f; e.g. "0aFf" fails at the uppercase
// 'F'.
std::optional<std::vector<BYTE>> Unhex(std::string_view s) {
    if (s.size() % 2) return std::nullopt;
    std::vector<BYTE> out;
    for (size_t i = 0; i < s.size(); i += 2) {
        auto nibble = [](char c) {
            return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        };
        const int hi = nibble(s[i]), lo = nibble(s[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<BYTE>(hi << 4 | lo));
    }
    return out;
}

} // namespace

std::string RecordOf(const OwnList& own) {
    if (own.null) return "null";
    // The record is "null", or "protected " or "inherits " followed by the hex of the ACL bytes
    // AclBytes builds.
    return std::string(own.isProtected ? "protected " : "inherits ") + Hex(AclBytes(own.aces));
}

std::optional<OwnList> ParseOwnList(std::string_view record) {
    OwnList own;
    if (record == "null") {
        own.null = true;
        return own;
    }
    const size_t blank = record.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    // Any first word other than "protected" reads as an inheriting list.
    own.isProtected = record.substr(0, blank) == "protected";
    auto bytes = Unhex(record.substr(blank + 1));
    // Too few bytes for an ACL header are refused before ParseAcl reads one.
    if (!bytes || bytes->size() < sizeof(ACL)) return std::nullopt;
    auto aces = ParseAcl(reinterpret_cast<const ACL*>(bytes->data()));
    if (!aces) return std::nullopt;
    own.aces = std::move(*aces);
    return own;
}

// A file takes only object-inherit entries, flagged just INHERITED_ACE. A container takes
// container-inherit entries, keeping OI and CI so they pass further unless NO_PROPAGATE stops
// them, and object-inherit-only entries as inherit-only for the files below. A parent's
// INHERIT_ONLY_ACE is never copied, so such entries apply to the child.
std::vector<Ace> Inherit(const std::vector<Ace>& parent, bool container) {
    std::vector<Ace> out;
    for (const Ace& ace : parent) {
        const bool oi = ace.flags & OBJECT_INHERIT_ACE, ci = ace.flags & CONTAINER_INHERIT_ACE;
        const bool noPropagate = ace.flags & NO_PROPAGATE_INHERIT_ACE;
        Ace child = ace;
        if (!container) {
            if (!oi) continue;
            child.flags = INHERITED_ACE;
        } else if (ci) {
            child.flags = noPropagate
                              ? INHERITED_ACE
                              : static_cast<BYTE>((ace.flags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) |
                                                  INHERITED_ACE);
        } else if (oi && !noPropagate) {
            // Only for the files further down.
            child.flags = OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE | INHERITED_ACE;
        } else {
            // Entries with neither inherit flag, and object-inherit ones marked no-propagate,
            // never reach a container.
            continue;
        }
        out.push_back(std::move(child));
    }
    return out;
}

// Entries are checked in order, and each counts only for bits not yet granted. E.g. desired
// read|write, allow read, then deny read|write: the deny's mask is write, so false. An empty list,
// or one that ends with bits missing, gives false.
bool Allowed(const std::vector<Ace>& list, ACCESS_MASK desired, ACCESS_MASK (*map)(ACCESS_MASK)) {
    const auto token = TokenSids();
    ACCESS_MASK granted = 0;
    for (const Ace& ace : list) {
        if (ace.flags & INHERIT_ONLY_ACE) continue;
        if (std::find(token.begin(), token.end(), ace.sid) == token.end()) continue;
        const ACCESS_MASK mask = map(ace.mask) & desired & ~granted;
        if (ace.type == ACCESS_DENIED_ACE_TYPE) {
            if (mask) return false;
        } else {
            granted |= mask;
            if (granted == desired) return true;
        }
    }
    return false;
}

} // namespace vmk::security::internal
