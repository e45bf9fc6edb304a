// What GrantEveryoneModify leaves on an object, for the tests of shared/ and
// of the vendor setup library.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "security/aclapi.h"
#include "win32/windows.h"

namespace vmk::testing {

// The object's own entries for every user ("S-1-1-0"), as "allow|deny flags mask" each.
inline std::vector<std::string> EveryoneEntries(const std::string& path) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacl, nullptr, &sd) != ERROR_SUCCESS)
        return {"<no list>"};
    std::vector<std::string> out;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* p = nullptr;
        if (!GetAce(dacl, i, &p)) break;
        auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(p);
        LPSTR sid = nullptr;
        if (!ConvertSidToStringSidA(&ace->SidStart, &sid)) continue;
        if (std::string(sid) == "S-1-1-0" && !(ace->Header.AceFlags & INHERITED_ACE)) {
            char entry[64];
            std::snprintf(entry, sizeof entry, "%s %u 0x%lx",
                          ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE ? "allow" : "deny",
                          static_cast<unsigned>(ace->Header.AceFlags), static_cast<unsigned long>(ace->Mask));
            out.push_back(entry);
        }
        LocalFree(sid);
    }
    LocalFree(sd);
    return out;
}

// What GrantEveryoneModify leaves: read, write, run and delete, for
// sub-folders and files, and no right to change the list or the owner.
inline std::vector<std::string> GrantedEntries() {
    char entry[64];
    std::snprintf(
        entry, sizeof entry, "allow %u 0x%lx", OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
        static_cast<unsigned long>(FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE));
    return {entry};
}

} // namespace vmk::testing
