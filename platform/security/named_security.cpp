// The DACLs of the machine's files and folders: each object's own list kept
// as a file record ("dacl": null, or protected / inherits and the list's
// bytes), the list an object has with what it inherits, the access check the
// file functions make, and the named-object calls.
#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "machine/machine.h"
#include "security/access_check.h"
#include "security/security_internal.h"
#include "win32/convert.h"
#include "win32/file_records.h"
#include "win32/paths.h"

namespace vmk::security {

namespace fs = std::filesystem;
using internal::Ace;
using internal::OwnList;

namespace {

// The records are named "dacl" per path; kDacls.None() lets AccessAllowed skip every check while
// no list has been recorded anywhere.
constexpr win32::FileRecords kDacls("dacl");

// A record that cannot be read is no list (the parents' list applies).
std::optional<OwnList> ReadOwnList(const fs::path& p) {
    const auto record = kDacls.Get(p);
    if (!record) return std::nullopt;
    return internal::ParseOwnList(*record);
}

fs::path DriveRoot() {
    const fs::path root = machine::Root();
    // Normalized once here, so the string comparisons in OnDrive and IsDrive match.
    return root.empty() ? fs::path() : (root / "drive_c").lexically_normal();
}

bool OnDrive(const fs::path& p) {
    const fs::path drive = DriveRoot();
    if (drive.empty()) return false;
    const std::string s = p.lexically_normal().string(), d = drive.string();
    // The drive must be followed by '/' or the end, so ".../drive_c2/x" is not on the drive.
    return s.compare(0, d.size(), d) == 0 && (s.size() == d.size() || s[d.size()] == '/');
}

bool IsDrive(const fs::path& p) {
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s == DriveRoot().string();
}

// The object's list with what it inherits; nullopt for a null list.
std::optional<std::vector<Ace>> Effective(const fs::path& p, bool folder, bool* isProtected = nullptr) {
    const std::optional<OwnList> own = ReadOwnList(p);
    if (isProtected) *isProtected = own && own->isProtected;
    if (own && own->null) return std::nullopt;
    std::optional<std::vector<Ace>> parent;
    // The walk ends at the drive root, whose list is the last that counts, or at a protected list;
    // each parent is a folder.
    if ((!own || !own->isProtected) && !IsDrive(p)) parent = Effective(p.parent_path(), true);
    if (!own && !parent) return std::nullopt;
    std::vector<Ace> out = own ? own->aces : std::vector<Ace>{};
    if (parent) {
        // folder decides whether this object takes object-inherit or container-inherit entries
        // from its parent.
        const auto inherited = internal::Inherit(*parent, folder);
        out.insert(out.end(), inherited.begin(), inherited.end());
    }
    return out;
}

bool IsFolder(const fs::path& p) {
    struct stat st {};
    // stat follows links; an object that cannot be stat-ed counts as a file.
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Ace Entry(const internal::Sid& sid, ACCESS_MASK mask, BYTE flags) {
    return Ace{ACCESS_ALLOWED_ACE_TYPE, flags, mask, sid};
}

constexpr BYTE kInheritAll = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
constexpr ACCESS_MASK kReadRun = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;
constexpr ACCESS_MASK kModify = FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE;

bool SetOwnList(const fs::path& p, const OwnList& own, std::string* error, const std::string& what) {
    if (kDacls.Set(p, internal::RecordOf(own))) return true;
    if (error) *error = "cannot record the access list of " + what;
    return false;
}

} // namespace

// Gives the list a creating call's descriptor asks for. No DACL returns with given unset, so the
// new object only inherits; a null DACL gives a null record. All entries are kept as its own,
// INHERITED_ACE cleared. error is written only on failure.
std::optional<NewObjectList> ReadNewObjectList(const void* securityDescriptor, DWORD* error) {
    const ACL* dacl = nullptr;
    bool present = false, isProtected = false;
    if (!internal::DaclOf(const_cast<void*>(securityDescriptor), &dacl, &present, &isProtected)) {
        *error = ERROR_INVALID_SECURITY_DESCR;
        return std::nullopt;
    }
    NewObjectList out;
    if (!present) return out;
    OwnList own;
    if (!dacl) {
        own.null = true;
    } else {
        auto aces = internal::ParseAcl(dacl);
        if (!aces) {
            *error = ERROR_INVALID_ACL;
            return std::nullopt;
        }
        own.isProtected = isProtected;
        for (Ace& ace : *aces) ace.flags &= static_cast<BYTE>(~INHERITED_ACE);
        own.aces = std::move(*aces);
    }
    const internal::Sid self = internal::AccountSid(internal::ProcessUserName());
    // ownerOnly needs a protected, non-empty list whose every allow entry names the process's
    // user; deny entries do not clear it.
    bool onlySelf = own.isProtected && !own.aces.empty();
    for (const Ace& ace : own.aces)
        if (ace.type == ACCESS_ALLOWED_ACE_TYPE && ace.sid != self) onlySelf = false;
    out.given = true;
    out.ownerOnly = onlySelf;
    out.record = internal::RecordOf(own);
    return out;
}

bool RecordNewObjectList(const fs::path& mapped, const NewObjectList& list) {
    // Nothing is written when no list was given; otherwise the result of the write.
    return !list.given || kDacls.Set(mapped, list.record);
}

bool AccessAllowed(const fs::path& mapped, DWORD desired) {
    const ACCESS_MASK want = internal::MapGenericFileRights(desired);
    // No check when nothing is asked, when no list has ever been recorded, or outside the drive.
    if (want == 0 || kDacls.None() || !OnDrive(mapped)) return true;
    const auto list = Effective(mapped.lexically_normal(), IsFolder(mapped));
    // A null list, or none up to the drive, allows everything.
    return !list || internal::Allowed(*list, want, internal::MapGenericFileRights);
}

bool MayCreate(const fs::path& mapped, bool folder) {
    // Creation is checked on the parent folder, with the right for a subfolder or a file.
    return AccessAllowed(mapped.parent_path(), folder ? FILE_ADD_SUBDIRECTORY : FILE_ADD_FILE);
}

bool MayDelete(const fs::path& mapped) {
    // Delete is allowed by DELETE on the object or by FILE_DELETE_CHILD on its parent.
    return AccessAllowed(mapped, DELETE) || AccessAllowed(mapped.parent_path(), FILE_DELETE_CHILD);
}

namespace {

// What Windows protects: administrators and the system everything, users
// read and run, inherited by everything below.
OwnList ProtectedFolderList() {
    OwnList own;
    own.isProtected = true;
    own.aces = {Entry(internal::Administrators(), FILE_ALL_ACCESS, kInheritAll),
                Entry(internal::LocalSystem(), FILE_ALL_ACCESS, kInheritAll),
                Entry(internal::Users(), kReadRun, kInheritAll)};
    return own;
}

constexpr const char* kDriverFolders = "C:\\Windows\\System32\\spool\\drivers\\";
constexpr const char* kDriverEnvironments[] = {"W32X86", "x64", "IA64"};

// The folders Windows protects that the machine has: the Program Files
// folders, Windows's own and its system folders, and the spooler's driver
// folders (each environment's and its version folders "0" to "3").
std::vector<std::string> ProtectedFolders() {
    std::vector<std::string> folders = {"C:\\Program Files", "C:\\Program Files (x86)", "C:\\Windows",
                                        "C:\\Windows\\System32", "C:\\Windows\\SysWOW64"};
    // Each environment's folder is listed even when absent, as ApplyWindowsDefaults skips those,
    // followed by its all-digit subfolders sorted as strings, so "10" comes before "2".
    for (const char* env : kDriverEnvironments) {
        const std::string folder = std::string(kDriverFolders) + env;
        folders.push_back(folder);
        const fs::path p = machine::MapWindowsPath(folder);
        std::error_code ec;
        std::vector<std::string> versions;
        if (!p.empty() && fs::is_directory(p, ec))
            for (const auto& e : fs::directory_iterator(p, ec)) {
                const std::string name = e.path().filename().string();
                if (e.is_directory(ec) && !name.empty() &&
                    name.find_first_not_of("0123456789") == std::string::npos)
                    versions.push_back(folder + "\\" + name);
            }
        std::sort(versions.begin(), versions.end());
        folders.insert(folders.end(), versions.begin(), versions.end());
    }
    return folders;
}

// What signed-in users keep changing below the protected Windows folder, as
// the file virtualisation of Windows lets a standard user's programs write
// there: the Temp folder (and what is made in it) and win.ini.
struct KeptOpen {
    const char* path;
    // Inheritance flags for the entry: kInheritAll so Temp passes it on, 0 for win.ini, which is a
    // file.
    BYTE inheritance;
};
constexpr KeptOpen kKeptOpen[] = {{"C:\\Windows\\Temp", kInheritAll}, {"C:\\Windows\\win.ini", 0}};

} // namespace

// Fills in only lists not yet recorded, in order: the drive root, the protected folders, then the
// kept-open places; running it again changes nothing. It stops at the first failed write, leaving
// the lists already written.
bool ApplyWindowsDefaults(std::string* error) {
    const fs::path drive = DriveRoot();
    if (drive.empty()) {
        if (error) *error = "no machine";
        return false;
    }
    if (!kDacls.Get(drive)) {
        OwnList root;
        root.aces = {Entry(internal::Administrators(), FILE_ALL_ACCESS, kInheritAll),
                     Entry(internal::LocalSystem(), FILE_ALL_ACCESS, kInheritAll),
                     Entry(internal::Users(), kReadRun, kInheritAll),
                     Entry(internal::AuthenticatedUsers(), kModify, kInheritAll | INHERIT_ONLY_ACE)};
        if (!SetOwnList(drive, root, error, "C:\\")) return false;
    }
    for (const std::string& folder : ProtectedFolders()) {
        const fs::path p = machine::MapWindowsPath(folder);
        std::error_code ec;
        // A recorded list, whoever wrote it, is left as it is; missing folders are skipped.
        if (p.empty() || !fs::is_directory(p, ec) || kDacls.Get(p)) continue;
        if (!SetOwnList(p, ProtectedFolderList(), error, folder)) return false;
    }
    for (const KeptOpen& k : kKeptOpen) {
        const fs::path p = machine::MapWindowsPath(k.path);
        std::error_code ec;
        if (p.empty() || !fs::exists(p, ec) || kDacls.Get(p)) continue;
        OwnList own;
        // Unprotected, so this entry adds to what the protected Windows folder passes down.
        own.aces = {Entry(internal::AuthenticatedUsers(), kModify, k.inheritance)};
        if (!SetOwnList(p, own, error, k.path)) return false;
    }
    return true;
}

namespace {

// The mapped object of a tool's call, which must exist.
std::optional<fs::path> ExistingObject(std::string_view utf8WindowsPath, std::string* error) {
    const fs::path p = machine::MapWindowsPath(utf8WindowsPath);
    std::error_code ec;
    if (!p.empty() && fs::exists(p, ec)) return p;
    if (error) *error = "no file " + std::string(utf8WindowsPath);
    return std::nullopt;
}

} // namespace

bool GrantEveryoneModify(std::string_view utf8WindowsPath, std::string* error) {
    const auto p = ExistingObject(utf8WindowsPath, error);
    if (!p) return false;
    // No record, or one that does not parse, starts an empty unprotected list, which then replaces
    // the broken record.
    OwnList own = ReadOwnList(*p).value_or(OwnList{});
    if (own.null) return true; // every right already
    const Ace grant = Entry(internal::Everyone(), kModify, kInheritAll);
    bool merged = false;
    // Every entry with the same type, flags and SID gets the modify bits; only when none matches
    // is a new entry appended.
    for (Ace& ace : own.aces)
        if (ace.type == grant.type && ace.flags == grant.flags && ace.sid == grant.sid) {
            ace.mask |= grant.mask;
            merged = true;
        }
    if (!merged) own.aces.push_back(grant);
    return SetOwnList(*p, own, error, std::string(utf8WindowsPath));
}

bool ProtectProgramFile(std::string_view utf8WindowsPath, std::string* error) {
    const auto p = ExistingObject(utf8WindowsPath, error);
    if (!p) return false;
    // Protected and with flags 0, so nothing is inherited and nothing passes on; any earlier own
    // list is replaced.
    OwnList own;
    own.isProtected = true;
    own.aces = {Entry(internal::Administrators(), FILE_ALL_ACCESS, 0),
                Entry(internal::LocalSystem(), FILE_ALL_ACCESS, 0), Entry(internal::Users(), kReadRun, 0)};
    return SetOwnList(*p, own, error, std::string(utf8WindowsPath));
}

namespace {

// Group and audit lists are not kept; the owner is handled apart, read in GetInfo and refused in
// SetInfo.
constexpr SECURITY_INFORMATION kNotKept = GROUP_SECURITY_INFORMATION | SACL_SECURITY_INFORMATION;

// The mapped object of a call, or the error to return.
std::optional<fs::path> Object(const std::u16string& name, SE_OBJECT_TYPE type, SECURITY_INFORMATION info,
                               DWORD* error) {
    // Only file objects are served. A missing object gives ERROR_FILE_NOT_FOUND when its folder
    // exists, else ERROR_PATH_NOT_FOUND; mapping errors come from MapPathW.
    if (type != SE_FILE_OBJECT || (info & kNotKept)) {
        *error = ERROR_NOT_SUPPORTED;
        return std::nullopt;
    }
    auto p = win32::MapPathW(name, error);
    if (!p) return std::nullopt;
    struct stat st {};
    if (::stat(p->c_str(), &st) != 0) {
        std::error_code ec;
        *error = fs::is_directory(p->parent_path(), ec) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
        return std::nullopt;
    }
    return p->lexically_normal();
}

DWORD GetInfo(const std::u16string& name, SE_OBJECT_TYPE type, SECURITY_INFORMATION info, PSID* owner,
              PSID* group, PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* sd) {
    if (owner) *owner = nullptr;
    if (group) *group = nullptr;
    if (dacl) *dacl = nullptr;
    if (sacl) *sacl = nullptr;
    if (sd) *sd = nullptr;
    // The part pointers point into the descriptor block, so they need sd to own it; group and SACL
    // are always returned null.
    if ((owner || group || dacl || sacl) && !sd) return ERROR_INVALID_PARAMETER;
    DWORD error = 0;
    auto p = Object(name, type, info, &error);
    if (!p) return error;
    // READ_CONTROL is checked against the object's own effective list.
    if (!AccessAllowed(*p, READ_CONTROL)) return ERROR_ACCESS_DENIED;
    bool isProtected = false;
    const auto list = Effective(*p, IsFolder(*p), &isProtected);
    std::vector<BYTE> aclBytes;
    if (list && (info & DACL_SECURITY_INFORMATION)) aclBytes = internal::AclBytes(*list);
    // Whoever's host account owns the object: the process's user when it is
    // ours, an owner nobody here is otherwise.
    internal::Sid ownerSid;
    if (info & OWNER_SECURITY_INFORMATION) {
        struct stat st {};
        ownerSid = ::stat(p->c_str(), &st) == 0 && st.st_uid == ::geteuid()
                       ? internal::AccountSid(internal::ProcessUserName())
                       : internal::MakeSid(0, {0});
    }
    SECURITY_DESCRIPTOR_RELATIVE header{};
    header.Revision = 1;
    header.Control = SE_SELF_RELATIVE;
    if (info & DACL_SECURITY_INFORMATION) header.Control |= SE_DACL_PRESENT;
    if (isProtected) header.Control |= SE_DACL_PROTECTED;
    // Layout: header, then owner SID, then ACL, each located by its offset, with zero marking
    // absence. E.g. a 20-byte header and a 28-byte SID put the ACL at 48.
    header.Owner = ownerSid.empty() ? 0 : sizeof header;
    header.Dacl = aclBytes.empty() ? 0 : static_cast<DWORD>(sizeof header + ownerSid.size());
    // One LocalAlloc block holds everything, so the caller frees the descriptor once with
    // LocalFree and the owner and DACL pointers stay valid until then.
    BYTE* out = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, sizeof header + ownerSid.size() + aclBytes.size()));
    if (!out) return ERROR_NOT_ENOUGH_MEMORY;
    std::memcpy(out, &header, sizeof header);
    if (!ownerSid.empty()) std::memcpy(out + header.Owner, ownerSid.data(), ownerSid.size());
    if (!aclBytes.empty()) std::memcpy(out + header.Dacl, aclBytes.data(), aclBytes.size());
    if (owner && header.Owner) *owner = out + header.Owner;
    if (dacl && header.Dacl) *dacl = reinterpret_cast<PACL>(out + header.Dacl);
    // Reached without sd only when no part was asked for, so such a call just checks the object
    // and READ_CONTROL.
    if (sd)
        *sd = out;
    else
        LocalFree(out);
    return ERROR_SUCCESS;
}

DWORD SetInfo(const std::u16string& name, SE_OBJECT_TYPE type, SECURITY_INFORMATION info, PACL dacl) {
    DWORD error = 0;
    // Refused before the object is looked up, so no error about the path is reported.
    if (info & OWNER_SECURITY_INFORMATION) return ERROR_NOT_SUPPORTED; // the host account owns it
    auto p = Object(name, type, info, &error);
    if (!p) return error;
    if (!(info & DACL_SECURITY_INFORMATION)) return ERROR_SUCCESS;
    // WRITE_DAC is checked against the object's current effective list.
    if (!AccessAllowed(*p, WRITE_DAC)) return ERROR_ACCESS_DENIED;
    OwnList own;
    if (!dacl) {
        // A null PACL stores a null list: everything allowed and nothing inherited.
        own.null = true;
    } else {
        auto aces = internal::ParseAcl(dacl);
        if (!aces) return ERROR_INVALID_ACL;
        const auto current = ReadOwnList(*p);
        // An explicit flag wins; otherwise the object keeps the protection its current record has.
        own.isProtected = (info & PROTECTED_DACL_SECURITY_INFORMATION)     ? true
                          : (info & UNPROTECTED_DACL_SECURITY_INFORMATION) ? false
                                                                           : current && current->isProtected;
        for (Ace& ace : *aces) {
            // The inherited entries come from the parents again, unless the
            // list now stands on its own and keeps all it was given.
            if ((ace.flags & INHERITED_ACE) && !(info & PROTECTED_DACL_SECURITY_INFORMATION)) continue;
            ace.flags &= static_cast<BYTE>(~INHERITED_ACE);
            own.aces.push_back(std::move(ace));
        }
    }
    DWORD written = ERROR_SUCCESS;
    // Set reports its error through written, which is returned as is.
    kDacls.Set(*p, internal::RecordOf(own), &written);
    return written;
}

} // namespace

} // namespace vmk::security

using vmk::security::GetInfo;
using vmk::security::SetInfo;

extern "C" {

DWORD WINAPI GetNamedSecurityInfoA(LPCSTR pObjectName, SE_OBJECT_TYPE ObjectType,
                                   SECURITY_INFORMATION SecurityInfo, PSID* ppsidOwner, PSID* ppsidGroup,
                                   PACL* ppDacl, PACL* ppSacl, PSECURITY_DESCRIPTOR* ppSecurityDescriptor) {
    if (!pObjectName) return ERROR_INVALID_PARAMETER;
    // The ANSI name is widened and both forms share GetInfo, as the Set calls share SetInfo.
    return GetInfo(vmk::win32::AnsiToWide(pObjectName), ObjectType, SecurityInfo, ppsidOwner, ppsidGroup,
                   ppDacl, ppSacl, ppSecurityDescriptor);
}

DWORD WINAPI GetNamedSecurityInfoW(LPCWSTR pObjectName, SE_OBJECT_TYPE ObjectType,
                                   SECURITY_INFORMATION SecurityInfo, PSID* ppsidOwner, PSID* ppsidGroup,
                                   PACL* ppDacl, PACL* ppSacl, PSECURITY_DESCRIPTOR* ppSecurityDescriptor) {
    if (!pObjectName) return ERROR_INVALID_PARAMETER;
    return GetInfo(std::u16string(vmk::win32::WideView(pObjectName)), ObjectType, SecurityInfo, ppsidOwner,
                   ppsidGroup, ppDacl, ppSacl, ppSecurityDescriptor);
}

DWORD WINAPI SetNamedSecurityInfoA(LPSTR pObjectName, SE_OBJECT_TYPE ObjectType,
                                   SECURITY_INFORMATION SecurityInfo, PSID, PSID, PACL pDacl, PACL) {
    if (!pObjectName) return ERROR_INVALID_PARAMETER;
    return SetInfo(vmk::win32::AnsiToWide(pObjectName), ObjectType, SecurityInfo, pDacl);
}

DWORD WINAPI SetNamedSecurityInfoW(LPWSTR pObjectName, SE_OBJECT_TYPE ObjectType,
                                   SECURITY_INFORMATION SecurityInfo, PSID, PSID, PACL pDacl, PACL) {
    if (!pObjectName) return ERROR_INVALID_PARAMETER;
    return SetInfo(std::u16string(vmk::win32::WideView(pObjectName)), ObjectType, SecurityInfo, pDacl);
}

} // extern "C"
