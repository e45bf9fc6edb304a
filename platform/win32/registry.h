// The registry of the machine: keys as folders under <machine>/registry/<hive>,
// each key's values in one file, its access list beside them. Only what the
// programs use: open, create, enumerate, query and set values, delete values
// and keys (also a whole tree), close.
#pragma once

#include <filesystem>
#include <optional>

#include "win32/wintypes.h"

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000003u)))

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_EXECUTE KEY_READ
#define KEY_ALL_ACCESS 0xF003F
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200

#define REG_OPTION_NON_VOLATILE 0
#define REG_CREATED_NEW_KEY 1
#define REG_OPENED_EXISTING_KEY 2

using LSTATUS = LONG;
using REGSAM = DWORD;

extern "C" {
LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
LSTATUS WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                               REGSAM samDesired, void* lpSecurityAttributes, PHKEY phkResult,
                               LPDWORD lpdwDisposition);
// Size protocol: *lpcbData is the buffer size in bytes; ERROR_MORE_DATA with the
// size needed when too small; lpData null asks only for type and size. Strings
// are stored with their terminator.
LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                LPBYTE lpData, LPDWORD lpcbData);
LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                              DWORD cbData);
LSTATUS WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);
// Sub-keys and values in name order (case ignored); ERROR_NO_MORE_ITEMS past
// the last, ERROR_MORE_DATA when the name (or data) does not fit. The handle
// needs KEY_ENUMERATE_SUB_KEYS, KEY_QUERY_VALUE for values.
LSTATUS WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                             LPSTR lpClass, LPDWORD lpcchClass, void* lpftLastWriteTime);
LSTATUS WINAPI RegEnumKeyA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName);
LSTATUS WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName,
                             LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
// A key without sub-keys; DELETE on it (a key with sub-keys: ERROR_ACCESS_DENIED).
LSTATUS WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);
// The shell's recursive delete (shlwapi): the key and everything below it,
// each key needing DELETE and its sub-keys' enumeration; a key refused stops
// the delete there with ERROR_ACCESS_DENIED (what went before stays gone).
LSTATUS WINAPI SHDeleteKeyA(HKEY hKey, LPCSTR pszSubKey);
LSTATUS WINAPI RegCloseKey(HKEY hKey);
}

namespace vmk::win32 {

// The folder of an open key or a hive and the rights the handle holds (a
// hive: every right); nullopt for a handle that is no key.
std::optional<std::filesystem::path> RegistryKeyFolder(HKEY hKey, DWORD* access = nullptr);
// <machine>/registry: the folder that holds the hives.
std::filesystem::path RegistryRoot();
// The file beside a key's values that holds its own access list.
inline constexpr const char* kKeyDaclFile = "security.dacl";

} // namespace vmk::win32
