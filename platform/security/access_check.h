// The access check of the machine's files for the process's user, for the
// platform's own file functions (win32 files and profiles, the database), and
// the machine's accounts and default lists for tools and tests.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "win32/wintypes.h"

namespace vmk::security {

// Whether the process's user holds every right of desired (generic rights
// mapped to the file rights) on the machine file or folder at a mapped path.
// An object without a list of its own or inherited has a null list: every
// right. A path outside the machine's drive is not checked.
bool AccessAllowed(const std::filesystem::path& mapped, DWORD desired);
// A new file (or folder) may be made at mapped: FILE_ADD_FILE (or
// FILE_ADD_SUBDIRECTORY) on its folder.
bool MayCreate(const std::filesystem::path& mapped, bool folder);
// The object may be deleted or renamed away: DELETE on it, or
// FILE_DELETE_CHILD on its folder.
bool MayDelete(const std::filesystem::path& mapped);

// The list a security descriptor gives a new folder (CreateDirectory's
// attributes), read before the folder is made: nullopt for a descriptor or
// list that is not one (*error set). A folder whose protected list lets in
// only the process's user is closed to the host's other accounts too (0700).
struct NewObjectList {
    bool given = false; // the descriptor carries a list
    bool ownerOnly = false;
    std::string record;
};
std::optional<NewObjectList> ReadNewObjectList(const void* securityDescriptor, DWORD* error);
// Records the list as the new object's own.
bool RecordNewObjectList(const std::filesystem::path& mapped, const NewObjectList& list);

// ---- Registry keys --------------------------------------------------------------------
// A key (its folder under win32::RegistryRoot()) keeps its own list in
// win32::kKeyDaclFile; a key without one inherits from the keys above it up to
// its hive, and a key with no list there at all has a null list: every right.
// Generic rights are mapped onto the key rights (KEY_READ, KEY_WRITE, ...).
bool KeyAccessAllowed(const std::filesystem::path& keyFolder, DWORD desired);
DWORD MapGenericKeyAccess(DWORD desired);
// What Windows puts on the keys of a device it enumerates: protected, the
// system every right, administrators reading and changing the list, everyone
// reading; inherited by the sub-keys.
bool ProtectDeviceKey(const std::filesystem::path& keyFolder, std::string* error);

// ---- Listings -------------------------------------------------------------------------
// An object's own list in words, for listings: "protected" or "inherits",
// then each entry as "allow|deny NAME-OR-SID 0xMASK FLAGS" ("null" for a
// null list); nullopt when the object has no list of its own.
std::optional<std::string> DescribeFileList(const std::filesystem::path& mapped);
std::optional<std::string> DescribeKeyList(const std::filesystem::path& keyFolder);

// ---- Accounts ---------------------------------------------------------------------
// The machine's users are administrators unless the machine lists them as
// standard users (<machine>/security/accounts.txt, "name<TAB>standard" or
// "name<TAB>administrator"; names without regard to case).
bool SetStandardUser(std::string_view utf8Name, bool standard);
bool IsAdministrator(std::string_view utf8Name);

// ---- Lists an installed Windows carries ----------------------------------------------
// C:\ lets administrators and the system do everything, users read and run,
// and signed-in users change what lies below it; the two Program Files
// folders, C:\Windows, System32, SysWOW64 and the spooler's driver folders
// (each environment's and its version folders) keep a protected list of
// their own (administrators and the system everything, users read and run);
// the Temp folder and win.ini below C:\Windows stay open to signed-in users'
// changes. Lists already there are kept.
bool ApplyWindowsDefaults(std::string* error);
// What an installer's grant to every user leaves on a file or folder of the
// machine (a Windows path): an own entry for Everyone, read, write, run and
// delete, inherited below, merged into its own list.
bool GrantEveryoneModify(std::string_view utf8WindowsPath, std::string* error);
// The installer's list for a program placed in a folder every user may
// change: protected, administrators and the system everything, users read
// and run (a Windows path of the machine).
bool ProtectProgramFile(std::string_view utf8WindowsPath, std::string* error);

} // namespace vmk::security
