// Internal to platform/security: identifiers and access-list entries as
// values, shared by the identifier, list, account and named-object code.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "security/aclapi.h"

namespace vmk::security::internal {

using Sid = std::vector<BYTE>; // the Windows layout of a SID

Sid MakeSid(BYTE authority, std::initializer_list<DWORD> subAuthorities);
Sid Everyone();
Sid AuthenticatedUsers();
Sid Interactive();
Sid LocalSystem();
Sid Administrators();
Sid Users();
// The SID of a machine account, derived from its name (case ignored).
Sid AccountSid(std::string_view utf8Name);
// A copy of a valid SID at p, else nullopt.
std::optional<Sid> CopySid(const void* p);
// The SID a trustee name stands for: the well-known groups (English names,
// with or without "BUILTIN\" or "NT AUTHORITY\"), "CURRENT_USER", the
// machine's accounts and the process's own user; else nullopt.
std::optional<Sid> SidOfName(std::string_view utf8Name);
std::string SidString(const Sid& sid);
// A well-known group's English name ("Administrators", "SYSTEM", ...), else
// the SID's text.
std::string SidName(const Sid& sid);

// The SIDs the process's user acts with: its own, Everyone, Authenticated
// Users, Interactive, Users, and Administrators for an administrator.
std::vector<Sid> TokenSids();

struct Ace {
    BYTE type = ACCESS_ALLOWED_ACE_TYPE;
    BYTE flags = 0;
    ACCESS_MASK mask = 0;
    Sid sid;
    bool operator==(const Ace&) const = default;
};

// The entries of a valid list; nullopt for a list that is not one.
std::optional<std::vector<Ace>> ParseAcl(const ACL* acl);
// A list in the Windows layout, from LocalAlloc (null when it cannot be had).
PACL BuildAcl(const std::vector<Ace>& aces);
std::vector<BYTE> AclBytes(const std::vector<Ace>& aces);

// Generic rights mapped onto the file rights, and onto the registry key rights.
ACCESS_MASK MapGenericFileRights(ACCESS_MASK mask);
ACCESS_MASK MapGenericKeyRights(ACCESS_MASK mask);

// An object's own list, as its record holds it: "null", or "protected" or
// "inherits" and the list's bytes in hex.
struct OwnList {
    bool null = false;
    bool isProtected = false;
    std::vector<Ace> aces;
};
std::string RecordOf(const OwnList& own);
// nullopt for a record that cannot be read.
std::optional<OwnList> ParseOwnList(std::string_view record);
// What a child (a container, or a leaf object) takes from its parent's list.
std::vector<Ace> Inherit(const std::vector<Ace>& parent, bool container);
// Whether the process's token holds every right of desired (already mapped)
// by the list in its order, each entry's rights mapped with map.
bool Allowed(const std::vector<Ace>& list, ACCESS_MASK desired, ACCESS_MASK (*map)(ACCESS_MASK));

// The list a security descriptor carries (absolute or self-relative); false
// when it is not one. *present false: no list given (a null list).
bool DaclOf(PSECURITY_DESCRIPTOR sd, const ACL** dacl, bool* present, bool* isProtected);

bool IsAdministratorAccount(std::string_view utf8Name);
// Named in the machine's account list (lower-cased name).
bool IsListedAccount(std::string_view lowerName);
std::string ProcessUserName();

} // namespace vmk::security::internal
