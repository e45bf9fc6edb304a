// The access lists of the machine's registry keys: each key's own list in a
// file beside its values, what it inherits from the keys above it, the check
// the registry functions make, RegGetKeySecurity and RegSetKeySecurity with
// the security-descriptor calls they take, and the lists in words for the
// machine's state listing.
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "machine/state_file.h"
#include "security/access_check.h"
#include "security/security_internal.h"
#include "win32/file_records.h"
#include "win32/lasterror.h"
#include "win32/paths.h"
#include "win32/registry.h"

namespace vmk::security {

namespace fs = std::filesystem;
using internal::Ace;
using internal::OwnList;

namespace {

// The key's own list is a file named by win32::kKeyDaclFile inside the key's folder, beside the
// files that hold its values.
fs::path ListFile(const fs::path& key) {
    return key / win32::kKeyDaclFile;
}

// Gives nullopt both when the file cannot be opened and when its record does not parse, so a
// broken list reads as no list and the parents' list applies.
std::optional<OwnList> ReadKeyList(const fs::path& key) {
    std::ifstream in(ListFile(key), std::ios::binary);
    if (!in) return std::nullopt;
    // Line ends are stripped below because WriteKeyList always appends a '\n' that ParseOwnList
    // would not accept.
    std::string record((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!record.empty() && (record.back() == '\n' || record.back() == '\r')) record.pop_back();
    return internal::ParseOwnList(record);
}

// Replaces the key's list whole (machine/state_file.h): ERROR_SUCCESS, or
// the error with the old list as it was.
DWORD WriteKeyList(const fs::path& key, const OwnList& own) {
    // ReplaceFileContents reports an errno, which Win32ErrorFromErrno turns into the code
    // RegSetKeySecurity returns as its LSTATUS.
    return win32::Win32ErrorFromErrno(
        machine::ReplaceFileContents(ListFile(key), internal::RecordOf(own) + '\n'));
}

// A hive's folder is the last whose list counts: its parent holds the hives.
bool IsHive(const fs::path& key) {
    // Both paths are normalized so spellings such as "a/./b" compare equal. A key folder directly
    // under RegistryRoot() is a hive, so EffectiveKey stops climbing there and the root folder
    // itself never lends a list.
    return key.lexically_normal().parent_path() == win32::RegistryRoot().lexically_normal();
}

// Builds the key's own entries followed by what its parent's effective list passes down to a
// container, climbing until a protected list, a hive or a path that is its own parent. It gives
// nullopt for a null own list and when neither the key nor any folder up to the hive has a list.
// isProtected reports only this key's own flag.
std::optional<std::vector<Ace>> EffectiveKey(const fs::path& key, bool* isProtected = nullptr) {
    const std::optional<OwnList> own = ReadKeyList(key);
    if (isProtected) *isProtected = own && own->isProtected;
    // A null list grants everything, so nothing above matters; KeyAccessAllowed and
    // RegGetKeySecurity both read nullopt as no restriction.
    if (own && own->null) return std::nullopt;
    std::optional<std::vector<Ace>> parent;
    // The key != parent_path test ends the recursion at a root such as "/" whose parent is itself.
    if ((!own || !own->isProtected) && !IsHive(key) && key.has_parent_path() && key != key.parent_path())
        parent = EffectiveKey(key.parent_path());
    // If the parent gave nullopt because a key above has a null list, a key with its own list
    // keeps only its own entries, since a null list has nothing to inherit.
    if (!own && !parent) return std::nullopt;
    // Own entries come first, so Allowed meets an explicit allow or deny on the key before
    // anything inherited.
    std::vector<Ace> out = own ? own->aces : std::vector<Ace>{};
    if (parent) {
        const auto inherited = internal::Inherit(*parent, true);
        out.insert(out.end(), inherited.begin(), inherited.end());
    }
    return out;
}

// Example of the text: "protected allow <name> 0x00000001 CI deny <name> 0x00000002"; each entry
// is its type, SID name, mask and any of OI, CI, NP and IO in that order.
std::string Words(const OwnList& own) {
    if (own.null) return "null";
    std::string out = own.isProtected ? "protected" : "inherits";
    for (const Ace& ace : own.aces) {
        char mask[16];
        // Sixteen bytes hold "0x", eight zero-padded digits and the terminator for any 32-bit
        // mask.
        std::snprintf(mask, sizeof mask, "0x%08X", static_cast<unsigned>(ace.mask));
        std::string flags;
        if (ace.flags & OBJECT_INHERIT_ACE) flags += "OI";
        if (ace.flags & CONTAINER_INHERIT_ACE) flags += "CI";
        if (ace.flags & NO_PROPAGATE_INHERIT_ACE) flags += "NP";
        if (ace.flags & INHERIT_ONLY_ACE) flags += "IO";
        // Every type other than ACCESS_DENIED_ACE_TYPE is shown as allow.
        out += std::string(" ") + (ace.type == ACCESS_DENIED_ACE_TYPE ? "deny " : "allow ") +
               internal::SidName(ace.sid) + " " + mask + (flags.empty() ? "" : " " + flags);
    }
    return out;
}

} // namespace

namespace internal {

// Reads Revision and Control through the relative layout for both kinds of descriptor, as both
// begin with the same fields; only the DACL's location differs. Returns false, with the outputs
// untouched, for a null descriptor or a wrong revision.
bool DaclOf(PSECURITY_DESCRIPTOR sd, const ACL** dacl, bool* present, bool* isProtected) {
    if (!sd) return false;
    const auto* rel = static_cast<const SECURITY_DESCRIPTOR_RELATIVE*>(sd);
    if (rel->Revision != SECURITY_DESCRIPTOR_REVISION) return false;
    *present = rel->Control & SE_DACL_PRESENT;
    *isProtected = rel->Control & SE_DACL_PROTECTED;
    // A self-relative descriptor holds the DACL as an offset from its start, where zero means no
    // DACL; an absolute one holds a pointer.
    if (rel->Control & SE_SELF_RELATIVE)
        *dacl = rel->Dacl ? reinterpret_cast<const ACL*>(static_cast<const BYTE*>(sd) + rel->Dacl) : nullptr;
    else
        *dacl = static_cast<const SECURITY_DESCRIPTOR*>(sd)->Dacl;
    return true;
}

} // namespace internal

// MAXIMUM_ALLOWED is dropped before mapping, so a request for only MAXIMUM_ALLOWED maps to zero
// and KeyAccessAllowed lets it through.
DWORD MapGenericKeyAccess(DWORD desired) {
    return internal::MapGenericKeyRights(desired & ~static_cast<DWORD>(MAXIMUM_ALLOWED));
}

bool KeyAccessAllowed(const fs::path& keyFolder, DWORD desired) {
    const ACCESS_MASK want = MapGenericKeyAccess(desired);
    if (want == 0) return true;
    // Normalized here because EffectiveKey compares paths in IsHive and walks parent_path, both of
    // which need a normalized spelling.
    const auto list = EffectiveKey(keyFolder.lexically_normal());
    // No list at all, or a null one, allows everything; otherwise every mapped bit must be granted
    // by the token's entries.
    return !list || internal::Allowed(*list, want, internal::MapGenericKeyRights);
}

// Replaces any list the key had with a protected one, so nothing from the keys above applies to it
// any longer.
bool ProtectDeviceKey(const fs::path& keyFolder, std::string* error) {
    OwnList own;
    own.isProtected = true;
    own.aces = {
        Ace{ACCESS_ALLOWED_ACE_TYPE, CONTAINER_INHERIT_ACE, KEY_ALL_ACCESS, internal::LocalSystem()},
        Ace{ACCESS_ALLOWED_ACE_TYPE, CONTAINER_INHERIT_ACE, KEY_READ | WRITE_DAC, internal::Administrators()},
        Ace{ACCESS_ALLOWED_ACE_TYPE, CONTAINER_INHERIT_ACE, KEY_READ, internal::Everyone()}};
    if (WriteKeyList(keyFolder, own) == ERROR_SUCCESS) return true;
    if (error) *error = "cannot record the access list of the key " + keyFolder.string();
    return false;
}

// A missing list and an unreadable one both give nullopt here, unlike DescribeFileList, which
// reports the second as "unreadable".
std::optional<std::string> DescribeKeyList(const fs::path& keyFolder) {
    const auto own = ReadKeyList(keyFolder);
    if (!own) return std::nullopt;
    return Words(*own);
}

std::optional<std::string> DescribeFileList(const fs::path& mapped) {
    static constexpr win32::FileRecords kDacls("dacl");
    const auto record = kDacls.Get(mapped);
    if (!record) return std::nullopt;
    const auto own = internal::ParseOwnList(*record);
    // A record that exists but does not parse is shown as "unreadable", so the listing tells it
    // apart from no record.
    if (!own) return "unreadable";
    return Words(*own);
}

} // namespace vmk::security

using vmk::security::internal::Ace;
using vmk::security::internal::OwnList;

extern "C" {

BOOL WINAPI InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR pSecurityDescriptor, DWORD dwRevision) {
    if (!pSecurityDescriptor) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (dwRevision != SECURITY_DESCRIPTOR_REVISION) {
        SetLastError(ERROR_UNKNOWN_REVISION);
        return FALSE;
    }
    auto* sd = static_cast<SECURITY_DESCRIPTOR*>(pSecurityDescriptor);
    *sd = SECURITY_DESCRIPTOR{};
    sd->Revision = SECURITY_DESCRIPTOR_REVISION;
    return TRUE;
}

BOOL WINAPI SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR pSecurityDescriptor, BOOL bDaclPresent, PACL pDacl,
                                      BOOL bDaclDefaulted) {
    auto* sd = static_cast<SECURITY_DESCRIPTOR*>(pSecurityDescriptor);
    // Only absolute descriptors are accepted, because the DACL is stored below as a pointer rather
    // than an offset.
    if (!sd || sd->Revision != SECURITY_DESCRIPTOR_REVISION || (sd->Control & SE_SELF_RELATIVE)) {
        SetLastError(ERROR_INVALID_SECURITY_DESCR);
        return FALSE;
    }
    // Both flags are cleared first, so a call with bDaclPresent FALSE leaves no DACL and no stale
    // defaulted bit. A present null pDacl is kept, and DaclOf later reads it as a null list that
    // grants everything.
    sd->Control &= static_cast<WORD>(~(SE_DACL_PRESENT | SE_DACL_DEFAULTED));
    sd->Dacl = nullptr;
    if (bDaclPresent) {
        sd->Control |= SE_DACL_PRESENT;
        sd->Dacl = pDacl;
        if (bDaclDefaulted) sd->Control |= SE_DACL_DEFAULTED;
    }
    return TRUE;
}

BOOL WINAPI SetSecurityDescriptorControl(PSECURITY_DESCRIPTOR pSecurityDescriptor, WORD ControlBitsOfInterest,
                                         WORD ControlBitsToSet) {
    auto* sd = static_cast<SECURITY_DESCRIPTOR*>(pSecurityDescriptor);
    if (!sd || sd->Revision != SECURITY_DESCRIPTOR_REVISION) {
        SetLastError(ERROR_INVALID_SECURITY_DESCR);
        return FALSE;
    }
    // Only SE_DACL_PROTECTED may be named; any other bit in either mask fails with
    // ERROR_INVALID_PARAMETER.
    if ((ControlBitsOfInterest | ControlBitsToSet) & ~static_cast<WORD>(SE_DACL_PROTECTED)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Bits to set outside the interest mask are ignored; e.g. interest SE_DACL_PROTECTED with set
    // 0 clears protection and keeps every other bit.
    sd->Control = static_cast<WORD>((sd->Control & ~ControlBitsOfInterest) |
                                    (ControlBitsToSet & ControlBitsOfInterest));
    return TRUE;
}

LSTATUS WINAPI RegSetKeySecurity(HKEY hKey, SECURITY_INFORMATION SecurityInformation,
                                 PSECURITY_DESCRIPTOR pSecurityDescriptor) {
    DWORD access = 0;
    // RegistryKeyFolder also yields the access the handle was opened with; WRITE_DAC is checked
    // against that, not against the key's list.
    const auto key = vmk::win32::RegistryKeyFolder(hKey, &access);
    if (!key) return ERROR_INVALID_HANDLE;
    // A request for the owner, group or audit list fails even when it also carries the DACL, so
    // nothing is written partly.
    if (SecurityInformation &
        (OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | SACL_SECURITY_INFORMATION))
        return ERROR_NOT_SUPPORTED; // owners and audit lists are not kept
    if (!(SecurityInformation & DACL_SECURITY_INFORMATION)) return ERROR_SUCCESS;
    if (!(access & WRITE_DAC)) return ERROR_ACCESS_DENIED;
    const ACL* dacl = nullptr;
    bool present = false, isProtected = false;
    if (!vmk::security::internal::DaclOf(pSecurityDescriptor, &dacl, &present, &isProtected))
        return ERROR_INVALID_SECURITY_DESCR;
    std::error_code ec;
    // A key deleted after its handle was opened has no folder left to hold the list.
    if (!std::filesystem::is_directory(*key, ec)) return ERROR_KEY_DELETED;
    OwnList own;
    // A descriptor with no DACL and one with a present null DACL are both stored as a null list:
    // everything allowed and nothing inherited.
    if (!present || !dacl) {
        own.null = true;
    } else {
        auto aces = vmk::security::internal::ParseAcl(dacl);
        if (!aces) return ERROR_INVALID_ACL;
        // Protection comes from either the descriptor's control bit or
        // PROTECTED_DACL_SECURITY_INFORMATION.
        isProtected = isProtected || (SecurityInformation & PROTECTED_DACL_SECURITY_INFORMATION);
        own.isProtected = isProtected;
        for (Ace& ace : *aces) {
            // An unprotected list drops inherited entries, since EffectiveKey adds them again from
            // the parents; writing back what RegGetKeySecurity returned therefore stores no
            // duplicates. A protected list keeps them as its own entries.
            if ((ace.flags & INHERITED_ACE) && !isProtected) continue;
            ace.flags &= static_cast<BYTE>(~INHERITED_ACE);
            own.aces.push_back(std::move(ace));
        }
    }
    return static_cast<LSTATUS>(vmk::security::WriteKeyList(*key, own));
}

LSTATUS WINAPI RegGetKeySecurity(HKEY hKey, SECURITY_INFORMATION SecurityInformation,
                                 PSECURITY_DESCRIPTOR pSecurityDescriptor, LPDWORD lpcbSecurityDescriptor) {
    DWORD access = 0;
    const auto key = vmk::win32::RegistryKeyFolder(hKey, &access);
    if (!key) return ERROR_INVALID_HANDLE;
    if (!lpcbSecurityDescriptor) return ERROR_INVALID_PARAMETER;
    // The handle's own access decides, as RegSetKeySecurity does for WRITE_DAC.
    if (!(access & READ_CONTROL)) return ERROR_ACCESS_DENIED;
    bool isProtected = false;
    // The effective list, own plus inherited entries, with protection taken from the key's own
    // list only.
    const auto list = vmk::security::EffectiveKey(key->lexically_normal(), &isProtected);
    std::vector<BYTE> aclBytes;
    const bool wantDacl = SecurityInformation & DACL_SECURITY_INFORMATION;
    if (list && wantDacl) aclBytes = vmk::security::internal::AclBytes(*list);
    SECURITY_DESCRIPTOR_RELATIVE header{};
    header.Revision = SECURITY_DESCRIPTOR_REVISION;
    header.Control = SE_SELF_RELATIVE;
    // SE_DACL_PRESENT is set whenever the DACL was asked for, even with no list; the zero offset
    // then reads back through DaclOf as a present null DACL, which grants everything like a
    // missing list.
    if (wantDacl) header.Control |= SE_DACL_PRESENT;
    if (isProtected) header.Control |= SE_DACL_PROTECTED;
    // The ACL directly follows the header, so its offset is the header's size.
    header.Dacl = aclBytes.empty() ? 0 : sizeof header;
    // E.g. the 20-byte relative header plus a 28-byte ACL needs 48 bytes.
    const DWORD needed = static_cast<DWORD>(sizeof header + aclBytes.size());
    // A null buffer or a short one reports the size needed, so callers ask once for the size and
    // again with the buffer.
    if (!pSecurityDescriptor || *lpcbSecurityDescriptor < needed) {
        *lpcbSecurityDescriptor = needed;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    std::memcpy(pSecurityDescriptor, &header, sizeof header);
    if (!aclBytes.empty())
        std::memcpy(static_cast<BYTE*>(pSecurityDescriptor) + sizeof header, aclBytes.data(),
                    aclBytes.size());
    *lpcbSecurityDescriptor = needed;
    return ERROR_SUCCESS;
}

} // extern "C"
