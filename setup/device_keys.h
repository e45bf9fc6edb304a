// What the installers read and clean up of a device: its first hardware id,
// and for the uninstalls its registry keys (its instances under Enum with
// their class keys, its device-interface keys), each opened up with the
// installer's SetKeyTreeAccess before it is deleted.
#pragma once

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "security/aclapi.h"
#include "setupapi/setupapi.h"
#include "win32/registry.h"
#include "win32/windows.h"

// The lower-cased first hardware id of a device of the set ("" when unreadable).
inline std::string FirstHardwareId(HDEVINFO hDevInfo, SP_DEVINFO_DATA* pDid) {
    char szIds[1024] = {};
    if (!SetupDiGetDeviceRegistryPropertyA(hDevInfo, pDid, SPDRP_HARDWAREID, nullptr,
                                           reinterpret_cast<PBYTE>(szIds), sizeof(szIds) - 2, nullptr))
        return "";
    for (char* p = szIds; *p; p++) *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
    return szIds;
}

// A class key path ends in "{GUID}\NNNN": only that form is deleted with
// everything below it, so that a changed "Driver" value cannot aim the
// recursive delete at another key.
inline bool IsClassKeyName(LPCSTR psz) {
    if (strlen(psz) != 43 || psz[0] != '{' || psz[37] != '}' || psz[38] != '\\') return false;
    for (int i = 1; i < 37; i++) {
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? psz[i] != '-' : !isxdigit(static_cast<unsigned char>(psz[i]))) return false;
    }
    for (int i = 39; i < 43; i++)
        if (!isdigit(static_cast<unsigned char>(psz[i]))) return false;
    return true;
}

// The value "Driver" of an open instance key (exact name, the first found).
inline BOOL ReadDriverValue(HKEY hInstance, LPSTR pszDriver, DWORD cch) {
    char szName[MAX_PATH];
    for (DWORD i = 0;; i++) {
        DWORD cchName = MAX_PATH, dwType = 0, cbData = cch - 1;
        std::memset(pszDriver, 0, cch);
        const LSTATUS s = RegEnumValueA(hInstance, i, szName, &cchName, nullptr, &dwType,
                                        reinterpret_cast<LPBYTE>(pszDriver), &cbData);
        if (s == ERROR_NO_MORE_ITEMS) return FALSE;
        if (s == ERROR_SUCCESS && strcmp(szName, "Driver") == 0) return dwType == REG_SZ;
    }
}

// Every instance below the Enum path: its class key goes (after being opened
// up), then the Enum path itself. Missing keys are skipped.
template <class Installer> void DeleteDeviceInstanceKeys(Installer* pInstaller, LPCSTR pszEnumPath) {
    pInstaller->SetKeyTreeAccess(pszEnumPath);
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, pszEnumPath, 0, WRITE_DAC | KEY_READ, &hKey) == ERROR_SUCCESS) {
        char szInstance[MAX_PATH];
        for (DWORD i = 0; RegEnumKeyA(hKey, i, szInstance, MAX_PATH) == ERROR_SUCCESS; i++) {
            char szPath[2 * MAX_PATH + 2];
            snprintf(szPath, sizeof(szPath), "%s\\%s", pszEnumPath, szInstance);
            HKEY hInstance = nullptr;
            if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, szPath, 0, KEY_READ, &hInstance) != ERROR_SUCCESS) continue;
            char szDriver[MAX_PATH];
            if (ReadDriverValue(hInstance, szDriver, sizeof(szDriver)) && IsClassKeyName(szDriver)) {
                char szClass[2 * MAX_PATH];
                snprintf(szClass, sizeof(szClass), "SYSTEM\\CurrentControlSet\\Control\\Class\\%s", szDriver);
                pInstaller->SetKeyTreeAccess(szClass);
                SHDeleteKeyA(HKEY_LOCAL_MACHINE, szClass);
            }
            RegCloseKey(hInstance);
        }
        RegCloseKey(hKey);
    }
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, pszEnumPath);
}

// Every sub-key of the interface class path whose upper-cased name holds the
// device key name; the walk starts again after each deletion. The open's
// error when the class path cannot be opened, else ERROR_SUCCESS.
template <class Installer>
LSTATUS DeleteInterfaceKeys(Installer* pInstaller, LPCSTR pszClassesPath, LPCSTR pszDeviceKeyName) {
    HKEY hKey = nullptr;
    const LSTATUS sOpen = RegOpenKeyExA(HKEY_LOCAL_MACHINE, pszClassesPath, 0, KEY_ALL_ACCESS, &hKey);
    if (sOpen != ERROR_SUCCESS) return sOpen;
    char szName[MAX_PATH];
    for (DWORD i = 0; RegEnumKeyA(hKey, i, szName, MAX_PATH) == ERROR_SUCCESS;) {
        char szUpper[MAX_PATH];
        for (size_t n = 0; n < sizeof(szUpper); n++) {
            szUpper[n] = static_cast<char>(toupper(static_cast<unsigned char>(szName[n])));
            if (!szName[n]) break;
        }
        if (!strstr(szUpper, pszDeviceKeyName)) {
            i++;
            continue;
        }
        char szPath[2 * MAX_PATH + 2];
        snprintf(szPath, sizeof(szPath), "%s\\%s", pszClassesPath, szName);
        pInstaller->SetKeyTreeAccess(szPath);
        // A key that will not go would be found again and again: stop there.
        if (SHDeleteKeyA(HKEY_LOCAL_MACHINE, szPath) != ERROR_SUCCESS) break;
        i = 0;
    }
    RegCloseKey(hKey);
    return ERROR_SUCCESS;
}
