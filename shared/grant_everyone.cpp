// GrantEveryoneModify: read the object's DACL, merge one explicit entry for
// "EVERYONE" (read, write, execute and delete, inherited by sub-folders and
// files), write the list back.
#include "shared/grant_everyone.h"

#include "security/aclapi.h"

void GrantEveryoneModify(LPCSTR pszPath) {
    PACL pOldDacl = nullptr;
    PSECURITY_DESCRIPTOR pSD = nullptr;
    if (GetNamedSecurityInfoA(pszPath, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &pOldDacl,
                              nullptr, &pSD) != ERROR_SUCCESS)
        return;
    EXPLICIT_ACCESS_A ea{};
    char szEveryone[] = "EVERYONE";
    ea.grfAccessPermissions = FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE;
    ea.grfAccessMode = GRANT_ACCESS;
    ea.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    ea.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    ea.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    ea.Trustee.ptstrName = szEveryone;
    PACL pNewDacl = nullptr;
    if (SetEntriesInAclA(1, &ea, pOldDacl, &pNewDacl) == ERROR_SUCCESS) {
        // The call takes the name as LPSTR but only reads it; a copy cut to
        // MAX_PATH would give the list to another object.
        SetNamedSecurityInfoA(const_cast<LPSTR>(pszPath), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, pNewDacl, nullptr);
        LocalFree(pNewDacl);
    }
    LocalFree(pSD);
}
