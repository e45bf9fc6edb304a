// Data protection with the machine's key: libsodium's secretbox under a key
// file that only the machine's own processes can read, and base64 for the
// protected value as text.
#include "security/wincrypt.h"

#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "win32/heap.h"
#include "win32/lasterror.h"

namespace {

namespace fs = std::filesystem;

// A protected blob: magic, version, nonce, then the sealed data (its MAC first).
constexpr std::array<unsigned char, 4> kMagic = {'V', 'M', 'K', 'P'};
constexpr unsigned char kVersion = 1;
constexpr size_t kHeader = kMagic.size() + 1 + crypto_secretbox_NONCEBYTES;
// A value larger than this is not a password or a setting; refuse it.
constexpr DWORD kMaxData = 1u << 20;

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

fs::path KeyFile() {
    const fs::path root = vmk::machine::Root();
    return root.empty() ? fs::path() : root / "security" / "machine.key";
}

// Reads the key: a regular file of exactly the key's size that no other user
// of the host can read or write; anything else is refused, never repaired.
std::optional<Key> ReadKey(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    Key key{};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) == 0 &&
                    st.st_uid == ::geteuid() && st.st_size == static_cast<off_t>(key.size()) &&
                    ::read(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
    ::close(fd);
    if (!ok) {
        sodium_memzero(key.data(), key.size());
        return std::nullopt;
    }
    return key;
}

// The machine's key, made on first use. A new key is written whole to a
// private temporary file and linked into place, so two processes making it
// at once agree on the one that got there first.
std::optional<Key> MachineKey() {
    const fs::path file = KeyFile();
    if (file.empty() || !SodiumReady()) return std::nullopt;
    if (auto key = ReadKey(file)) return key;
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    Key key{};
    randombytes_buf(key.data(), key.size());
    static std::atomic<unsigned> serial{0};
    const fs::path temp =
        file.string() + ".new." + std::to_string(::getpid()) + "." + std::to_string(serial++);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool written = fd >= 0 && ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
    if (fd >= 0) {
        written = ::fsync(fd) == 0 && written;
        ::close(fd);
    }
    sodium_memzero(key.data(), key.size());
    // EEXIST: another process made it first, and its key is the one read below.
    if (written && ::link(temp.c_str(), file.c_str()) != 0 && errno != EEXIST) written = false;
    ::unlink(temp.c_str());
    return ReadKey(file);
}

// The key for one entropy: the machine key itself, or keyed BLAKE2b of the
// entropy under it.
bool ScopedKey(const DATA_BLOB* entropy, Key* out) {
    auto key = MachineKey();
    if (!key) return false;
    if (!entropy || entropy->cbData == 0) {
        *out = *key;
    } else {
        crypto_generichash(out->data(), out->size(), entropy->pbData, entropy->cbData, key->data(),
                           key->size());
    }
    sodium_memzero(key->data(), key->size());
    return true;
}

bool ValidBlob(const DATA_BLOB* blob) {
    return blob && (blob->cbData == 0 || blob->pbData) && blob->cbData <= kMaxData;
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

} // namespace

BOOL WINAPI CryptProtectData(DATA_BLOB* pDataIn, LPCWSTR, DATA_BLOB* pOptionalEntropy, PVOID,
                             CRYPTPROTECT_PROMPTSTRUCT*, DWORD dwFlags, DATA_BLOB* pDataOut) {
    if (!ValidBlob(pDataIn) || !pDataOut || (pOptionalEntropy && !ValidBlob(pOptionalEntropy)))
        return Fail(ERROR_INVALID_PARAMETER);
    if (!(dwFlags & CRYPTPROTECT_LOCAL_MACHINE)) return Fail(ERROR_NOT_SUPPORTED);
    Key key{};
    if (!ScopedKey(pOptionalEntropy, &key)) return Fail(ERROR_ACCESS_DENIED);
    const DWORD size = static_cast<DWORD>(kHeader + crypto_secretbox_MACBYTES + pDataIn->cbData);
    auto* out = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, size));
    if (!out) {
        sodium_memzero(key.data(), key.size());
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    std::memcpy(out, kMagic.data(), kMagic.size());
    out[kMagic.size()] = kVersion;
    unsigned char* nonce = out + kMagic.size() + 1;
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out + kHeader, pDataIn->pbData, pDataIn->cbData, nonce, key.data());
    sodium_memzero(key.data(), key.size());
    pDataOut->cbData = size;
    pDataOut->pbData = out;
    return TRUE;
}

BOOL WINAPI CryptUnprotectData(DATA_BLOB* pDataIn, LPWSTR* ppszDataDescr, DATA_BLOB* pOptionalEntropy, PVOID,
                               CRYPTPROTECT_PROMPTSTRUCT*, DWORD, DATA_BLOB* pDataOut) {
    if (!ValidBlob(pDataIn) || !pDataOut || (pOptionalEntropy && !ValidBlob(pOptionalEntropy)))
        return Fail(ERROR_INVALID_PARAMETER);
    if (ppszDataDescr) *ppszDataDescr = nullptr;
    const BYTE* in = pDataIn->pbData;
    if (pDataIn->cbData < kHeader + crypto_secretbox_MACBYTES ||
        std::memcmp(in, kMagic.data(), kMagic.size()) != 0 || in[kMagic.size()] != kVersion)
        return Fail(ERROR_INVALID_DATA);
    Key key{};
    if (!ScopedKey(pOptionalEntropy, &key)) return Fail(ERROR_ACCESS_DENIED);
    const DWORD size = pDataIn->cbData - static_cast<DWORD>(kHeader + crypto_secretbox_MACBYTES);
    // One byte more than the data, so that empty data still has a buffer.
    auto* out = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, size + 1));
    if (!out) {
        sodium_memzero(key.data(), key.size());
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    const bool opened = crypto_secretbox_open_easy(out, in + kHeader, pDataIn->cbData - kHeader,
                                                   in + kMagic.size() + 1, key.data()) == 0;
    sodium_memzero(key.data(), key.size());
    if (!opened) {
        LocalFree(out);
        return Fail(ERROR_INVALID_DATA);
    }
    if (ppszDataDescr) {
        *ppszDataDescr = static_cast<LPWSTR>(LocalAlloc(LPTR, sizeof(WCHAR)));
        if (!*ppszDataDescr) {
            sodium_memzero(out, size);
            LocalFree(out);
            return Fail(ERROR_NOT_ENOUGH_MEMORY);
        }
    }
    pDataOut->cbData = size;
    pDataOut->pbData = out;
    return TRUE;
}

// ---- Base64 --------------------------------------------------------------------------

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kLine = 64;

int Sextet(char16_t c) {
    if (c >= u'A' && c <= u'Z') return c - u'A';
    if (c >= u'a' && c <= u'z') return c - u'a' + 26;
    if (c >= u'0' && c <= u'9') return c - u'0' + 52;
    if (c == u'+') return 62;
    if (c == u'/') return 63;
    return -1;
}

std::u16string Encode(const BYTE* p, DWORD n, bool lines) {
    std::u16string plain;
    for (DWORD i = 0; i < n; i += 3) {
        const unsigned v = (unsigned{p[i]} << 16) | (i + 1 < n ? unsigned{p[i + 1]} << 8 : 0u) |
                           (i + 2 < n ? unsigned{p[i + 2]} : 0u);
        plain += static_cast<char16_t>(kAlphabet[(v >> 18) & 63]);
        plain += static_cast<char16_t>(kAlphabet[(v >> 12) & 63]);
        plain += i + 1 < n ? static_cast<char16_t>(kAlphabet[(v >> 6) & 63]) : u'=';
        plain += i + 2 < n ? static_cast<char16_t>(kAlphabet[v & 63]) : u'=';
    }
    if (!lines) return plain;
    std::u16string out;
    for (size_t i = 0; i < plain.size(); i += kLine) out += plain.substr(i, kLine) + u"\r\n";
    return out;
}

// Decodes base64 text (blanks and line ends skipped, padding only at the end).
std::optional<std::vector<BYTE>> Decode(std::u16string_view text) {
    std::vector<BYTE> out;
    unsigned acc = 0;
    int bits = 0, pad = 0, count = 0;
    for (char16_t c : text) {
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') continue;
        if (c == u'=') {
            if (++pad > 2) return std::nullopt;
            ++count;
            continue;
        }
        const int v = Sextet(c);
        if (v < 0 || pad) return std::nullopt;
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        ++count;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<BYTE>((acc >> bits) & 0xFF));
        }
    }
    // Whole groups of four; the bits a padded group leaves over must be zero.
    if (count % 4 != 0 || (pad && (acc & ((1u << bits) - 1)) != 0)) return std::nullopt;
    if ((pad == 1 && bits != 2) || (pad == 2 && bits != 4) || (!pad && bits != 0)) return std::nullopt;
    return out;
}

} // namespace

BOOL WINAPI CryptBinaryToStringW(const BYTE* pbBinary, DWORD cbBinary, DWORD dwFlags, LPWSTR pszString,
                                 DWORD* pcchString) {
    if (!pcchString || (cbBinary && !pbBinary) || (dwFlags & 0xFFFF) != CRYPT_STRING_BASE64 ||
        cbBinary > kMaxData)
        return Fail(ERROR_INVALID_PARAMETER);
    const std::u16string text = Encode(pbBinary, cbBinary, !(dwFlags & CRYPT_STRING_NOCRLF));
    const DWORD needed = static_cast<DWORD>(text.size() + 1);
    if (!pszString) {
        *pcchString = needed;
        return TRUE;
    }
    if (*pcchString < needed) {
        *pcchString = needed;
        return Fail(ERROR_MORE_DATA);
    }
    std::memcpy(pszString, text.data(), text.size() * sizeof(WCHAR));
    pszString[text.size()] = 0;
    *pcchString = needed - 1;
    return TRUE;
}

BOOL WINAPI CryptStringToBinaryW(LPCWSTR pszString, DWORD cchString, DWORD dwFlags, BYTE* pbBinary,
                                 DWORD* pcbBinary, DWORD* pdwSkip, DWORD* pdwFlags) {
    if (!pszString || !pcbBinary || (dwFlags & 0xFFFF) != CRYPT_STRING_BASE64)
        return Fail(ERROR_INVALID_PARAMETER);
    std::u16string_view text(pszString,
                             cchString ? cchString : std::char_traits<char16_t>::length(pszString));
    if (text.size() > 2 * size_t{kMaxData}) return Fail(ERROR_INVALID_DATA);
    const auto bytes = Decode(text);
    if (!bytes) return Fail(ERROR_INVALID_DATA);
    if (pdwSkip) *pdwSkip = 0;
    if (pdwFlags) *pdwFlags = CRYPT_STRING_BASE64;
    const DWORD needed = static_cast<DWORD>(bytes->size());
    if (pbBinary && *pcbBinary < needed) {
        *pcbBinary = needed;
        return Fail(ERROR_MORE_DATA);
    }
    if (pbBinary && needed) std::memcpy(pbBinary, bytes->data(), needed);
    *pcbBinary = needed;
    return TRUE;
}
