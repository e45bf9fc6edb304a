// Access lists in the Windows layout: reading and building them, merging
// explicit-access entries into one (SetEntriesInAcl), and the entry calls.
#include <algorithm>
#include <cstring>

#include "security/security_internal.h"
#include "win32/convert.h"
#include "win32/registry.h"
#include "win32/lasterror.h"

namespace vmk::security::internal {

namespace {
// The ACL header is 8 bytes. An entry's fixed part is its 4-byte header plus its 4-byte mask, and
// its SID starts right after.
constexpr size_t kAclHeader = sizeof(ACL);
constexpr size_t kAceFixed = sizeof(ACE_HEADER) + sizeof(ACCESS_MASK);
} // namespace

std::optional<std::vector<Ace>> ParseAcl(const ACL* acl) {
    // Accepts revisions 2 to 4 and only allow and deny entries. Any entry that breaks the layout
    // makes the whole list nullopt, as does a null list.
    if (!acl || acl->AclRevision < ACL_REVISION || acl->AclRevision > 4 || acl->AclSize < kAclHeader)
        return std::nullopt;
    const BYTE* base = reinterpret_cast<const BYTE*>(acl);
    std::vector<Ace> out;
    size_t at = kAclHeader;
    for (WORD i = 0; i < acl->AceCount; ++i) {
        // Before the header is read, the entry must have room for its fixed part and a SID with no
        // sub-authorities (8 bytes).
        if (at + kAceFixed + 8 > acl->AclSize) return std::nullopt;
        ACE_HEADER h;
        std::memcpy(&h, base + at, sizeof h);
        if (h.AceSize < kAceFixed + 8 || at + h.AceSize > acl->AclSize) return std::nullopt;
        if (h.AceType != ACCESS_ALLOWED_ACE_TYPE && h.AceType != ACCESS_DENIED_ACE_TYPE) return std::nullopt;
        Ace ace;
        ace.type = h.AceType;
        ace.flags = h.AceFlags;
        std::memcpy(&ace.mask, base + at + sizeof h, sizeof ace.mask);
        const BYTE* sid = base + at + kAceFixed;
        // sid[1] is the sub-authority count, and the SID takes 8 + 4×count bytes: S-1-5-32-544 has
        // 2, so 16 bytes, and its entry at least 24.
        if (sid[0] != SID_REVISION || sid[1] > SID_MAX_SUB_AUTHORITIES ||
            kAceFixed + 8 + 4 * static_cast<size_t>(sid[1]) > h.AceSize)
            return std::nullopt;
        // Only the SID's own bytes are kept; any padding after it in the entry is dropped.
        ace.sid.assign(sid, sid + 8 + 4 * static_cast<size_t>(sid[1]));
        out.push_back(std::move(ace));
        at += h.AceSize;
    }
    return out;
}

std::vector<BYTE> AclBytes(const std::vector<Ace>& aces) {
    std::vector<BYTE> out(kAclHeader, 0);
    for (const Ace& ace : aces) {
        // The entry size is rounded up to a multiple of 4: a 16-byte SID gives (8 + 16 + 3) & ~3 =
        // 24.
        const size_t size = (kAceFixed + ace.sid.size() + 3) & ~size_t{3};
        const size_t at = out.size();
        out.resize(at + size, 0);
        const ACE_HEADER h{ace.type, ace.flags, static_cast<WORD>(size)};
        std::memcpy(out.data() + at, &h, sizeof h);
        std::memcpy(out.data() + at + sizeof h, &ace.mask, sizeof ace.mask);
        std::memcpy(out.data() + at + kAceFixed, ace.sid.data(), ace.sid.size());
    }
    // The header is written last, because the total size and entry count are known only once every
    // entry is appended.
    const ACL header{ACL_REVISION, 0, static_cast<WORD>(out.size()), static_cast<WORD>(aces.size()), 0};
    std::memcpy(out.data(), &header, sizeof header);
    return out;
}

// The memory comes from LocalAlloc, so the caller frees it with LocalFree; the result is null if
// allocation fails.
PACL BuildAcl(const std::vector<Ace>& aces) {
    const std::vector<BYTE> bytes = AclBytes(aces);
    void* p = LocalAlloc(LMEM_FIXED, bytes.size());
    if (p) std::memcpy(p, bytes.data(), bytes.size());
    return static_cast<PACL>(p);
}

ACCESS_MASK MapGenericFileRights(ACCESS_MASK mask) {
    // Generic bits and MAXIMUM_ALLOWED are removed and specific bits pass through: GENERIC_READ |
    // DELETE becomes FILE_GENERIC_READ | DELETE.
    ACCESS_MASK out =
        mask & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED);
    if (mask & GENERIC_READ) out |= FILE_GENERIC_READ;
    if (mask & GENERIC_WRITE) out |= FILE_GENERIC_WRITE;
    if (mask & GENERIC_EXECUTE) out |= FILE_GENERIC_EXECUTE;
    if (mask & GENERIC_ALL) out |= FILE_ALL_ACCESS;
    return out;
}

ACCESS_MASK MapGenericKeyRights(ACCESS_MASK mask) {
    ACCESS_MASK out =
        mask & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED);
    // For keys, execute maps to reading, so GENERIC_EXECUTE alone yields KEY_READ.
    if (mask & (GENERIC_READ | GENERIC_EXECUTE)) out |= KEY_READ;
    if (mask & GENERIC_WRITE) out |= KEY_WRITE;
    if (mask & GENERIC_ALL) out |= KEY_ALL_ACCESS;
    return out;
}

namespace {

// An entry of either character width: name is filled for TRUSTEE_IS_NAME, sid for every other
// form.
struct Entry {
    ACCESS_MASK mask;
    ACCESS_MODE mode;
    DWORD inheritance;
    TRUSTEE_FORM form;
    std::string name; // UTF-8, with TRUSTEE_IS_NAME
    const void* sid;  // with TRUSTEE_IS_SID
};

DWORD Merge(const std::vector<Entry>& entries, PACL oldAcl, PACL* newAcl) {
    // Entries apply in order to the old list's own entries only; inherited ones pass through
    // untouched. Any failing entry returns its error with *newAcl left null.
    if (!newAcl) return ERROR_INVALID_PARAMETER;
    *newAcl = nullptr;
    std::vector<Ace> explicitAces, inherited;
    if (oldAcl) {
        auto old = ParseAcl(oldAcl);
        if (!old) return ERROR_INVALID_ACL;
        for (Ace& ace : *old)
            (ace.flags & INHERITED_ACE ? inherited : explicitAces).push_back(std::move(ace));
    }
    for (const Entry& e : entries) {
        if (e.mode == NOT_USED_ACCESS) continue;
        if (e.mode > REVOKE_ACCESS) return ERROR_NOT_SUPPORTED; // audits belong to the SACL
        std::optional<Sid> sid;
        if (e.form == TRUSTEE_IS_NAME) {
            sid = SidOfName(e.name);
            if (!sid) return ERROR_NONE_MAPPED;
        } else if (e.form == TRUSTEE_IS_SID) {
            sid = CopySid(e.sid);
            if (!sid) return ERROR_INVALID_SID;
        } else {
            return ERROR_INVALID_PARAMETER;
        }
        // Only the four inheritance bits are kept, so a caller cannot mark an entry INHERITED_ACE.
        const BYTE flags = static_cast<BYTE>(e.inheritance & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE |
                                                              NO_PROPAGATE_INHERIT_ACE | INHERIT_ONLY_ACE));
        // Trustees match by exact SID bytes.
        auto ofTrustee = [&](const Ace& a) { return a.sid == *sid; };
        // SET and REVOKE drop every own entry of the trustee, allow or deny, whatever its flags.
        if (e.mode == SET_ACCESS || e.mode == REVOKE_ACCESS) std::erase_if(explicitAces, ofTrustee);
        if (e.mode == REVOKE_ACCESS) continue;
        const BYTE type = e.mode == DENY_ACCESS ? ACCESS_DENIED_ACE_TYPE : ACCESS_ALLOWED_ACE_TYPE;
        // A grant of 0x1 after a denial of 0x3 leaves a denial of 0x2. Any own entry whose mask
        // reaches 0 is then removed, whatever its trustee.
        if (e.mode == GRANT_ACCESS) {
            // What is granted is no longer denied to the trustee.
            for (Ace& a : explicitAces)
                if (a.type == ACCESS_DENIED_ACE_TYPE && ofTrustee(a)) a.mask &= ~e.mask;
            std::erase_if(explicitAces, [](const Ace& a) { return a.mask == 0; });
        }
        // An entry with the same type, flags and trustee absorbs the mask instead of being
        // duplicated: grants of 0x1 and 0x2 give one allow of 0x3.
        auto same = std::find_if(explicitAces.begin(), explicitAces.end(), [&](const Ace& a) {
            return a.type == type && a.flags == flags && ofTrustee(a);
        });
        if (same != explicitAces.end())
            same->mask |= e.mask;
        else
            explicitAces.push_back(Ace{type, flags, e.mask, *sid});
    }
    // Canonical order: the own denials, the own grants, then the inherited.
    std::stable_partition(explicitAces.begin(), explicitAces.end(),
                          [](const Ace& a) { return a.type == ACCESS_DENIED_ACE_TYPE; });
    // Inherited entries follow in their original order.
    explicitAces.insert(explicitAces.end(), inherited.begin(), inherited.end());
    *newAcl = BuildAcl(explicitAces);
    return *newAcl ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
}

template <class EA, class ToUtf8>
DWORD SetEntries(ULONG count, EA* list, PACL oldAcl, PACL* newAcl, ToUtf8 toUtf8) {
    // A count of 0 is allowed with a null list, and yields the old list reordered into canonical
    // order.
    if (count && !list) return ERROR_INVALID_PARAMETER;
    std::vector<Entry> entries;
    for (ULONG i = 0; i < count; ++i) {
        const EA& ea = list[i];
        Entry e{ea.grfAccessPermissions,
                ea.grfAccessMode,
                ea.grfInheritance,
                ea.Trustee.TrusteeForm,
                {},
                nullptr};
        // Multiple trustees are not supported and are refused.
        if (ea.Trustee.pMultipleTrustee) return ERROR_INVALID_PARAMETER;
        if (e.form == TRUSTEE_IS_NAME) {
            if (!ea.Trustee.ptstrName) return ERROR_INVALID_PARAMETER;
            e.name = toUtf8(ea.Trustee.ptstrName);
        } else {
            // For a SID form, ptstrName holds the PSID; Merge refuses forms other than a name or a
            // SID.
            e.sid = ea.Trustee.ptstrName;
        }
        entries.push_back(std::move(e));
    }
    return Merge(entries, oldAcl, newAcl);
}

template <class EA, class Ch>
void BuildWithName(EA* ea, Ch* name, DWORD permissions, ACCESS_MODE mode, DWORD inheritance) {
    // The trustee name pointer is stored, not copied, so it must stay valid until SetEntriesInAcl
    // reads it.
    if (!ea) return;
    std::memset(ea, 0, sizeof *ea);
    ea->grfAccessPermissions = permissions;
    ea->grfAccessMode = mode;
    ea->grfInheritance = inheritance;
    ea->Trustee.MultipleTrusteeOperation = NO_MULTIPLE_TRUSTEE;
    ea->Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    ea->Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
    ea->Trustee.ptstrName = name;
}

} // namespace

} // namespace vmk::security::internal

using namespace vmk::security::internal;

extern "C" {

DWORD WINAPI SetEntriesInAclA(ULONG cCountOfExplicitEntries, PEXPLICIT_ACCESS_A pListOfExplicitEntries,
                              PACL OldAcl, PACL* NewAcl) {
    // ANSI names pass through win32::AnsiToUtf8 before the SID lookup.
    return SetEntries(cCountOfExplicitEntries, pListOfExplicitEntries, OldAcl, NewAcl,
                      [](LPCSTR s) { return vmk::win32::AnsiToUtf8(s); });
}

DWORD WINAPI SetEntriesInAclW(ULONG cCountOfExplicitEntries, PEXPLICIT_ACCESS_W pListOfExplicitEntries,
                              PACL OldAcl, PACL* NewAcl) {
    return SetEntries(cCountOfExplicitEntries, pListOfExplicitEntries, OldAcl, NewAcl,
                      [](LPCWSTR s) { return vmk::win32::ToUtf8(vmk::win32::WideView(s)); });
}

void WINAPI BuildExplicitAccessWithNameA(PEXPLICIT_ACCESS_A pExplicitAccess, LPSTR pTrusteeName,
                                         DWORD AccessPermissions, ACCESS_MODE AccessMode, DWORD Inheritance) {
    BuildWithName(pExplicitAccess, pTrusteeName, AccessPermissions, AccessMode, Inheritance);
}

void WINAPI BuildExplicitAccessWithNameW(PEXPLICIT_ACCESS_W pExplicitAccess, LPWSTR pTrusteeName,
                                         DWORD AccessPermissions, ACCESS_MODE AccessMode, DWORD Inheritance) {
    BuildWithName(pExplicitAccess, pTrusteeName, AccessPermissions, AccessMode, Inheritance);
}

BOOL WINAPI IsValidAcl(PACL pAcl) {
    // Valid means ParseAcl accepts it; the last error is not set.
    return ParseAcl(pAcl) ? TRUE : FALSE;
}

BOOL WINAPI GetAce(PACL pAcl, DWORD dwAceIndex, LPVOID* pAce) {
    // The whole list is checked first, so the walk by AceSize below stays inside it.
    if (!pAce || !ParseAcl(pAcl) || dwAceIndex >= pAcl->AceCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // *pAce points into the caller's list, not a copy; each entry before the index is skipped by
    // its AceSize.
    BYTE* at = reinterpret_cast<BYTE*>(pAcl) + sizeof(ACL);
    for (DWORD i = 0; i < dwAceIndex; ++i) {
        ACE_HEADER h;
        std::memcpy(&h, at, sizeof h);
        at += h.AceSize;
    }
    *pAce = at;
    return TRUE;
}

} // extern "C"
