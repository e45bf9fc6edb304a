// Slots 11 and 12 of both installers: a registry key opened up to the
// administrators and the system, alone or with everything below it, so that
// a forced removal can delete keys Windows protects.
#include <cstdio>

#include "driver.h"
#include "security/aclapi.h"

namespace {

// The key's list becomes two entries: administrators and the system, every
// right, inherited by the sub-keys.
DWORD SetKeyFullAccess(HKEY hKey) {
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID pAdmins = nullptr;
    PSID pSystem = nullptr;
    PACL pAcl = nullptr;
    DWORD dwResult = 0;
    if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                  0, 0, 0, 0, &pAdmins) ||
        !AllocateAndInitializeSid(&ntAuthority, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0,
                                  &pSystem)) {
        dwResult = GetLastError();
    } else {
        EXPLICIT_ACCESS_A ea[2] = {};
        const PSID sids[2] = {pAdmins, pSystem};
        for (int i = 0; i < 2; i++) {
            ea[i].grfAccessPermissions = KEY_ALL_ACCESS;
            ea[i].grfAccessMode = SET_ACCESS;
            ea[i].grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
            ea[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
            ea[i].Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
            ea[i].Trustee.ptstrName = static_cast<LPSTR>(sids[i]);
        }
        dwResult = SetEntriesInAclA(2, ea, nullptr, &pAcl);
        if (dwResult == ERROR_SUCCESS) {
            SECURITY_DESCRIPTOR sd;
            if (!InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) ||
                !SetSecurityDescriptorDacl(&sd, TRUE, pAcl, FALSE))
                dwResult = GetLastError();
            else
                dwResult = static_cast<DWORD>(RegSetKeySecurity(hKey, DACL_SECURITY_INFORMATION, &sd));
        }
    }
    if (pAdmins) FreeSid(pAdmins);
    if (pSystem) FreeSid(pSystem);
    if (pAcl) LocalFree(pAcl);
    return dwResult;
}

// The key below HKEY_LOCAL_MACHINE and its sub-keys, children first; FALSE
// when the key cannot be opened.
template <class Installer> BOOL SetKeyTreeFullAccess(Installer* pInstaller, LPCSTR pszPath) {
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, pszPath, 0, WRITE_DAC | KEY_READ, &hKey) != ERROR_SUCCESS)
        return FALSE;
    char szName[MAX_PATH];
    for (DWORD i = 0; RegEnumKeyA(hKey, i, szName, MAX_PATH) == ERROR_SUCCESS; i++) {
        char szChild[2 * MAX_PATH + 2];
        snprintf(szChild, sizeof(szChild), "%s\\%s", pszPath, szName);
        pInstaller->SetKeyTreeAccess(szChild);
    }
    pInstaller->SetKeyAccess(hKey);
    RegCloseKey(hKey);
    return TRUE;
}

} // namespace

DWORD CPrintDriver::SetKeyAccess(HKEY hKey) {
    return SetKeyFullAccess(hKey);
}
BOOL CPrintDriver::SetKeyTreeAccess(LPCSTR pszPath) {
    return SetKeyTreeFullAccess(this, pszPath);
}
DWORD CScanDriver::SetKeyAccess(HKEY hKey) {
    return SetKeyFullAccess(hKey);
}
BOOL CScanDriver::SetKeyTreeAccess(LPCSTR pszPath) {
    return SetKeyTreeFullAccess(this, pszPath);
}
