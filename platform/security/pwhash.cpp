// The lock password's stored form: Argon2id through libsodium's crypto_pwhash,
// in libsodium's own text form, which names the algorithm and its costs.
#include "security/pwhash.h"

#include <sodium.h>

#include <cstring>
#include <string>
#include <string_view>

#include "win32/convert.h"
#include "win32/lasterror.h"

static_assert(crypto_pwhash_STRBYTES <= LOCK_PASSWORD_HASH_CCH);

namespace {

constexpr std::string_view kPrefix = "$argon2id$v=19$m=";
// Longer typed text is not a password anyone types; it is cut to this many
// characters before hashing, the same way on both sides.
constexpr size_t kMaxPassword = 1024;
// The salt's and the hash's characters in the text form (unpadded Base64 of
// the 16-byte salt and the 32-byte hash that crypto_pwhash_str writes).
constexpr size_t kSaltChars = 22, kHashChars = 43;

bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::string Utf8(LPCWSTR s) {
    std::u16string_view view = vmk::win32::WideView(s);
    if (view.size() > kMaxPassword) view = view.substr(0, kMaxPassword);
    return vmk::win32::ToUtf8(view);
}

// The stored value as the hash text, when it is one.
bool HashText(LPCWSTR pszStored, std::string* text) {
    if (!pszStored) return false;
    const std::u16string_view view = vmk::win32::WideView(pszStored);
    if (view.size() >= crypto_pwhash_STRBYTES) return false;
    for (char16_t c : view)
        if (c < 0x21 || c > 0x7E) return false;
    *text = vmk::win32::ToUtf8(view);
    if (text->compare(0, kPrefix.size(), kPrefix) != 0 || !SodiumReady()) return false;
    // The salt and the hash whole, as written: the engine's reading also takes
    // a shorter hash (a cut value), which then never matches anything.
    const size_t hashAt = text->rfind('$'), saltAt = text->rfind('$', hashAt - 1);
    if (text->size() - hashAt - 1 != kHashChars || hashAt - saltAt - 1 != kSaltChars) return false;
    // -1: not a valid hash text of this algorithm.
    return crypto_pwhash_str_needs_rehash(text->c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != -1;
}

} // namespace

BOOL WINAPI LockPasswordHash(LPCWSTR pszPassword, LPWSTR pszHash, DWORD cchHash) {
    if (!pszPassword || !pszHash) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!SodiumReady()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    std::string password = Utf8(pszPassword);
    char out[crypto_pwhash_STRBYTES] = {};
    const int rc =
        crypto_pwhash_str_alg(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13);
    sodium_memzero(password.data(), password.size());
    if (rc != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    const size_t n = std::strlen(out);
    if (cchHash < n + 1) {
        if (cchHash) pszHash[0] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    for (size_t i = 0; i <= n; ++i) pszHash[i] = static_cast<WCHAR>(static_cast<unsigned char>(out[i]));
    return TRUE;
}

BOOL WINAPI IsLockPasswordHash(LPCWSTR pszStored) {
    std::string text;
    return HashText(pszStored, &text) ? TRUE : FALSE;
}

BOOL WINAPI LockPasswordHashMatches(LPCWSTR pszStored, LPCWSTR pszTyped) {
    std::string text;
    if (!pszTyped || !HashText(pszStored, &text)) return FALSE;
    std::string typed = Utf8(pszTyped);
    const bool match = crypto_pwhash_str_verify(text.c_str(), typed.data(), typed.size()) == 0;
    sodium_memzero(typed.data(), typed.size());
    return match ? TRUE : FALSE;
}
