// Security identifiers: the well-known groups, the machine's accounts, the
// process's user and the groups it acts with, and the SID calls.
#include <cstring>
#include <utility>

#include "security/access_check.h"
#include "security/security_internal.h"
#include "win32/convert.h"
#include "win32/lasterror.h"
#include "win32/sysinfo.h"

namespace vmk::security::internal {

namespace {

// MakeSid writes the authority into the last byte of the six-byte authority field, so these
// helpers can only express authorities up to 255.
constexpr BYTE kWorldAuthority = 1;
constexpr BYTE kNtAuthority = 5;
// The machine's own domain part of its accounts' SIDs.
constexpr DWORD kMachineDomain[] = {21, 1004336348, 1177238915, 682003330};

// An 8-byte header plus 4 bytes per sub-authority, counted from byte 1: two sub-authorities give
// 16 bytes. The count is not checked here; CopySid checks it first.
size_t SidLength(const void* p) {
    return 8 + 4 * static_cast<size_t>(static_cast<const BYTE*>(p)[1]);
}

// Only ASCII A to Z are folded; other UTF-8 bytes pass through unchanged, so non-ASCII letters
// still differ by case.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view WithoutPrefix(std::string_view lower) {
    for (std::string_view prefix : {"builtin\\", "nt authority\\"})
        if (lower.substr(0, prefix.size()) == prefix) return lower.substr(prefix.size());
    return lower;
}

} // namespace

// Byte 0 holds the revision and byte 1 the count; bytes 2 to 7 hold the big-endian authority, of
// which only byte 7 is set. The sub-authorities follow in host byte order.
Sid MakeSid(BYTE authority, std::initializer_list<DWORD> subAuthorities) {
    Sid sid(8 + 4 * subAuthorities.size(), 0);
    sid[0] = SID_REVISION;
    sid[1] = static_cast<BYTE>(subAuthorities.size());
    sid[7] = authority;
    size_t at = 8;
    for (DWORD sub : subAuthorities) {
        std::memcpy(sid.data() + at, &sub, 4);
        at += 4;
    }
    return sid;
}

Sid Everyone() {
    return MakeSid(kWorldAuthority, {SECURITY_WORLD_RID});
}
Sid AuthenticatedUsers() {
    return MakeSid(kNtAuthority, {SECURITY_AUTHENTICATED_USER_RID});
}
Sid Interactive() {
    return MakeSid(kNtAuthority, {SECURITY_INTERACTIVE_RID});
}
Sid LocalSystem() {
    return MakeSid(kNtAuthority, {SECURITY_LOCAL_SYSTEM_RID});
}
Sid Administrators() {
    return MakeSid(kNtAuthority, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS});
}
Sid Users() {
    return MakeSid(kNtAuthority, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS});
}

Sid AccountSid(std::string_view utf8Name) {
    // FNV-1a of the lower-cased name: the same account has the same SID in
    // every process of the machine.
    uint32_t h = 2166136261u;
    for (char c : Lower(utf8Name)) h = (h ^ static_cast<BYTE>(c)) * 16777619u;
    // RIDs fall in 1000..1000000999. An empty name leaves h at 2166136261, giving RID 1000 +
    // 166136261 = 166137261; this is what CURRENT_USER yields when the user name cannot be read.
    const DWORD rid = 1000 + h % 1000000000u;
    return MakeSid(kNtAuthority,
                   {kMachineDomain[0], kMachineDomain[1], kMachineDomain[2], kMachineDomain[3], rid});
}

// Only the revision and the sub-authority count are checked; the length taken from byte 1 is
// trusted for the copy.
std::optional<Sid> CopySid(const void* p) {
    if (!p) return std::nullopt;
    const BYTE* b = static_cast<const BYTE*>(p);
    if (b[0] != SID_REVISION || b[1] > SID_MAX_SUB_AUTHORITIES) return std::nullopt;
    return Sid(b, b + SidLength(p));
}

// Empty when GetUserNameW fails; 257 characters covers a 256-character user name and its
// terminator.
std::string ProcessUserName() {
    WCHAR name[257];
    DWORD n = 257;
    if (!GetUserNameW(name, &n)) return {};
    return win32::ToUtf8(win32::WideView(name));
}

// Groups are matched first, so an account named "users" resolves to the Users group.
// "current_user" must appear without a prefix, and any other name containing a backslash, such as
// "host\\bob", gives nullopt.
std::optional<Sid> SidOfName(std::string_view utf8Name) {
    const std::string lower = Lower(utf8Name);
    const std::string_view bare = WithoutPrefix(lower);
    if (bare == "everyone") return Everyone();
    if (bare == "authenticated users") return AuthenticatedUsers();
    if (bare == "interactive") return Interactive();
    if (bare == "system") return LocalSystem();
    if (bare == "administrators") return Administrators();
    if (bare == "users") return Users();
    if (lower == "current_user") return AccountSid(ProcessUserName());
    if (lower.empty() || lower.find('\\') != std::string::npos) return std::nullopt;
    if (lower == Lower(ProcessUserName()) || IsListedAccount(lower)) return AccountSid(lower);
    return std::nullopt;
}

// The authority is read big-endian from bytes 2 to 7, so Everyone prints as "S-1-1-0".
std::string SidString(const Sid& sid) {
    uint64_t authority = 0;
    for (int i = 2; i < 8; ++i) authority = (authority << 8) | sid[i];
    std::string out = "S-" + std::to_string(sid[0]) + "-" + std::to_string(authority);
    for (size_t i = 0; i < sid[1]; ++i) {
        DWORD sub;
        std::memcpy(&sub, sid.data() + 8 + 4 * i, 4);
        out += "-" + std::to_string(sub);
    }
    return out;
}

// Matches the whole byte layout against the groups; account SIDs and any other SID come back as
// their "S-..." text.
std::string SidName(const Sid& sid) {
    const std::pair<Sid, const char*> known[] = {{Everyone(), "Everyone"},
                                                 {AuthenticatedUsers(), "Authenticated Users"},
                                                 {Interactive(), "INTERACTIVE"},
                                                 {LocalSystem(), "SYSTEM"},
                                                 {Administrators(), "Administrators"},
                                                 {Users(), "Users"}};
    for (const auto& [s, name] : known)
        if (s == sid) return name;
    return SidString(sid);
}

// The user's own SID comes first and Administrators last; the user name is read anew on each call.
std::vector<Sid> TokenSids() {
    const std::string user = ProcessUserName();
    std::vector<Sid> sids = {AccountSid(user), Everyone(), AuthenticatedUsers(), Interactive(), Users()};
    if (IsAdministratorAccount(user)) sids.push_back(Administrators());
    return sids;
}

} // namespace vmk::security::internal

using namespace vmk::security::internal;

extern "C" {

BOOL WINAPI IsValidSid(PSID pSid) {
    return CopySid(pSid) ? TRUE : FALSE;
}

DWORD WINAPI GetLengthSid(PSID pSid) {
    auto sid = CopySid(pSid);
    return sid ? static_cast<DWORD>(sid->size()) : 0;
}

// The last error is ERROR_SUCCESS even when a SID is invalid, so an invalid SID and an unequal one
// look the same to the caller.
BOOL WINAPI EqualSid(PSID pSid1, PSID pSid2) {
    auto a = CopySid(pSid1);
    auto b = CopySid(pSid2);
    SetLastError(ERROR_SUCCESS);
    return a && b && *a == *b ? TRUE : FALSE;
}

// Accepts 1 to 8 sub-authorities and ignores the values past nSubAuthorityCount. The six authority
// bytes are copied as given, and the result comes from LocalAlloc for FreeSid to release.
BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY pIdentifierAuthority, BYTE nSubAuthorityCount,
                                     DWORD n0, DWORD n1, DWORD n2, DWORD n3, DWORD n4, DWORD n5, DWORD n6,
                                     DWORD n7, PSID* pSid) {
    if (!pIdentifierAuthority || !pSid || nSubAuthorityCount == 0 || nSubAuthorityCount > 8) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD subs[8] = {n0, n1, n2, n3, n4, n5, n6, n7};
    Sid sid(8 + 4 * nSubAuthorityCount, 0);
    sid[0] = SID_REVISION;
    sid[1] = nSubAuthorityCount;
    std::memcpy(sid.data() + 2, pIdentifierAuthority->Value, 6);
    std::memcpy(sid.data() + 8, subs, 4 * nSubAuthorityCount);
    void* out = LocalAlloc(LMEM_FIXED, sid.size());
    if (!out) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    std::memcpy(out, sid.data(), sid.size());
    *pSid = out;
    return TRUE;
}

// Always returns null, matching the Windows convention for a successful free.
PVOID WINAPI FreeSid(PSID pSid) {
    LocalFree(pSid);
    return nullptr;
}

// A null StringSid is also reported as ERROR_INVALID_SID. The caller releases the text with
// LocalFree.
BOOL WINAPI ConvertSidToStringSidA(PSID Sid, LPSTR* StringSid) {
    auto sid = CopySid(Sid);
    if (!sid || !StringSid) {
        SetLastError(ERROR_INVALID_SID);
        return FALSE;
    }
    const std::string text = SidString(*sid);
    char* out = static_cast<char*>(LocalAlloc(LMEM_FIXED, text.size() + 1));
    if (!out) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
    *StringSid = out;
    return TRUE;
}

} // extern "C"
