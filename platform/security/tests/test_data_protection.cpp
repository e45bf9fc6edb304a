// Data protection with the machine's key and the lock password's hash: values
// that only this machine opens, a key file nobody else reads, base64 text,
// hash texts told apart from plain passwords.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <barrier>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "machine/machine.h"
#include "machine/testing.h"
#include "security/pwhash.h"
#include "security/wincrypt.h"
#include "win32/convert.h"
#include "win32/windows.h"

namespace {

// Both helpers use the machine scope. Without CRYPTPROTECT_LOCAL_MACHINE, protection fails with
// ERROR_NOT_SUPPORTED, as the last data protection test shows.
constexpr DWORD kFlags = CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN;

// Copies only the characters of the view, with no terminating zero, so "" gives an empty vector.
std::vector<BYTE> Bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

// Protects data; empty with the last error on failure.
std::vector<BYTE> Protect(std::vector<BYTE> data, std::vector<BYTE>* entropy = nullptr) {
    // The data is taken by value so that the non-const pointer DATA_BLOB needs points into a copy
    // the helper owns.
    DATA_BLOB in{static_cast<DWORD>(data.size()), data.data()}, out{};
    // The entropy blob is built even when none is given, but it is only passed when entropy is
    // present. So a value protected without entropy does not open with it, and the other way
    // round.
    DATA_BLOB ent{entropy ? static_cast<DWORD>(entropy->size()) : 0, entropy ? entropy->data() : nullptr};
    // The description u"pwd" goes into the blob. Unprotect expects a non-null description back on
    // success.
    if (!CryptProtectData(&in, u"pwd", entropy ? &ent : nullptr, nullptr, nullptr, kFlags, &out)) return {};
    std::vector<BYTE> blob(out.pbData, out.pbData + out.cbData);
    // The output buffer belongs to the call and is copied out before it is freed with LocalFree.
    LocalFree(out.pbData);
    return blob;
}

// Unprotects a blob; false with the last error on failure.
bool Unprotect(std::vector<BYTE> blob, std::vector<BYTE>* data, std::vector<BYTE>* entropy = nullptr) {
    DATA_BLOB in{static_cast<DWORD>(blob.size()), blob.data()}, out{};
    DATA_BLOB ent{entropy ? static_cast<DWORD>(entropy->size()) : 0, entropy ? entropy->data() : nullptr};
    LPWSTR descr = nullptr;
    if (!CryptUnprotectData(&in, &descr, entropy ? &ent : nullptr, nullptr, nullptr, kFlags, &out)) {
        // On failure no description is handed back, so there is nothing to free.
        EXPECT_EQ(descr, nullptr);
        return false;
    }
    data->assign(out.pbData, out.pbData + out.cbData);
    EXPECT_NE(descr, nullptr);
    // On success both the description and the data are allocated by the call and freed here.
    LocalFree(descr);
    LocalFree(out.pbData);
    return true;
}

// Uses the two-call size protocol. The first call, with a null buffer, reports the length
// including the terminating zero. The second call reports the characters written without it. That
// is why text[cch] is the zero before the resize.
std::u16string ToText(const std::vector<BYTE>& bytes,
                      DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF) {
    DWORD cch = 0;
    EXPECT_TRUE(CryptBinaryToStringW(bytes.data(), static_cast<DWORD>(bytes.size()), flags, nullptr, &cch));
    std::u16string text(cch, u'?');
    EXPECT_TRUE(
        CryptBinaryToStringW(bytes.data(), static_cast<DWORD>(bytes.size()), flags, text.data(), &cch));
    EXPECT_EQ(text[cch], u'\0');
    text.resize(cch);
    return text;
}

// A length of 0 means the text is read up to its terminating zero. The second call must return
// exactly the byte count the first one reported.
bool FromText(const std::u16string& text, std::vector<BYTE>* bytes) {
    DWORD cb = 0;
    if (!CryptStringToBinaryW(text.c_str(), 0, CRYPT_STRING_BASE64, nullptr, &cb, nullptr, nullptr))
        return false;
    bytes->assign(cb, 0);
    return CryptStringToBinaryW(text.c_str(), 0, CRYPT_STRING_BASE64, bytes->data(), &cb, nullptr, nullptr) &&
           cb == bytes->size();
}

using DataProtectionTest = vmk::testing::MachineTest;

TEST_F(DataProtectionTest, AValueComesBackOnTheMachineThatProtectedItAndOnNoOther) {
    // Covers an empty value, a single byte, a short PIN, and a long multibyte UTF-8 value with
    // brackets and quotes.
    for (std::string_view value : {"", "4", "40719373", "一个很长的密码;with]brackets\"and quotes"}) {
        SCOPED_TRACE(std::string(value));
        const std::vector<BYTE> blob = Protect(Bytes(value));
        // Even the empty value gives a non-empty blob.
        ASSERT_FALSE(blob.empty());
        // Not in the clear (a value this long turns up by chance in random bytes
        // at odds below 2^-26; a shorter one would often).
        if (value.size() >= 4) {
            EXPECT_EQ(std::string(blob.begin(), blob.end()).find(value), std::string::npos);
        }
        std::vector<BYTE> back;
        ASSERT_TRUE(Unprotect(blob, &back));
        EXPECT_EQ(back, Bytes(value));
        // Protecting again gives another blob (a fresh nonce) of the same value.
        EXPECT_NE(Protect(Bytes(value)), blob);
    }
    const std::vector<BYTE> blob = Protect(Bytes("40719373"));
    const auto other = root_ / "other-machine";
    ASSERT_TRUE(vmk::machine::Create(other));
    // Pointing the machine root at a freshly created machine switches the key. The blob is then
    // refused with ERROR_INVALID_DATA.
    vmk::machine::SetRoot(other);
    std::vector<BYTE> back;
    EXPECT_FALSE(Unprotect(blob, &back));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    vmk::machine::SetRoot(root_);
    // Switching back opens the same blob again, so the failure came from the other key and not
    // from a damaged blob.
    EXPECT_TRUE(Unprotect(blob, &back));
}

TEST_F(DataProtectionTest, AChangedOrCutBlobOrAnotherEntropyIsRefused) {
    std::vector<BYTE> entropy = Bytes("lock");
    const std::vector<BYTE> blob = Protect(Bytes("40719373"), &entropy);
    ASSERT_FALSE(blob.empty());
    std::vector<BYTE> back;
    ASSERT_TRUE(Unprotect(blob, &back, &entropy));
    // Every byte counts: magic, version, nonce, seal and data.
    for (size_t i = 0; i < blob.size(); ++i) {
        std::vector<BYTE> bad = blob;
        bad[i] ^= 0x01;
        // A flip anywhere reports the same ERROR_INVALID_DATA as a wrong machine, so a caller
        // cannot tell from the error which part failed.
        EXPECT_FALSE(Unprotect(bad, &back, &entropy)) << "byte " << i;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    }
    // Three cuts are tried: an empty blob, 4 bytes, and every byte but the last.
    for (size_t n : {size_t{0}, size_t{4}, blob.size() - 1}) {
        EXPECT_FALSE(
            Unprotect(std::vector<BYTE>(blob.begin(), blob.begin() + static_cast<long>(n)), &back, &entropy));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    }
    std::vector<BYTE> otherEntropy = Bytes("lock!");
    // Entropy one character longer fails, and so does leaving the entropy out.
    EXPECT_FALSE(Unprotect(blob, &back, &otherEntropy));
    EXPECT_FALSE(Unprotect(blob, &back));
    // Without entropy the machine key itself is used, and entropy does not open it.
    const std::vector<BYTE> plain = Protect(Bytes("40719373"));
    EXPECT_FALSE(Unprotect(plain, &back, &entropy));
}

TEST_F(DataProtectionTest, TheMachineKeyIsReadableOnlyByTheMachinesOwnUserAndNeverRepaired) {
    // The value is protected first, so the key file exists by the time it is examined.
    const std::vector<BYTE> blob = Protect(Bytes("40719373"));
    const auto key = root_ / "security" / "machine.key";
    struct stat st {};
    ASSERT_EQ(::stat(key.c_str(), &st), 0);
    // Only the owner may read or write the key, and it holds 32 bytes.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    // Not a file of the machine's drive: the deliverables' file calls never reach it.
    EXPECT_EQ(key.string().find("drive_c"), std::string::npos);

    // A key others may read is not used, and stays as it is.
    ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
    std::vector<BYTE> back;
    // While the key is 0644, protecting and unprotecting are both refused with
    // ERROR_ACCESS_DENIED.
    EXPECT_FALSE(Unprotect(blob, &back));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(Protect(Bytes("x")).empty());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ASSERT_EQ(::chmod(key.c_str(), 0600), 0);
    // After restoring 0600 the earlier blob opens again, so the refusal did not rewrite or replace
    // the key.
    EXPECT_TRUE(Unprotect(blob, &back));
    EXPECT_EQ(back, Bytes("40719373"));
}

TEST_F(DataProtectionTest, ThreadsMakingTheFirstKeyAtOnceShareOneKey) {
    constexpr int kThreads = 6;
    std::vector<std::vector<BYTE>> blobs(kThreads);
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            // The barrier lets all six threads call Protect at the same moment, while no key
            // exists yet.
            start.arrive_and_wait();
            blobs[i] = Protect(Bytes("pw" + std::to_string(i)));
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        std::vector<BYTE> back;
        // Every blob opens afterwards only if all six threads ended up using one and the same key.
        ASSERT_TRUE(Unprotect(blobs[i], &back)) << i;
        EXPECT_EQ(back, Bytes("pw" + std::to_string(i)));
    }
}

TEST_F(DataProtectionTest, TheCallsRefuseWhatTheyDoNotOffer) {
    std::vector<BYTE> data = Bytes("x");
    DATA_BLOB in{1, data.data()}, out{};
    EXPECT_FALSE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_FALSE(CryptProtectData(nullptr, nullptr, nullptr, nullptr, nullptr, kFlags, &out));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // A size of 4 with a null pointer is rejected as a parameter error.
    DATA_BLOB hollow{4, nullptr};
    EXPECT_FALSE(CryptUnprotectData(&hollow, nullptr, nullptr, nullptr, nullptr, kFlags, &out));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // No machine: no key.
    vmk::machine::SetRoot({});
    EXPECT_FALSE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, kFlags, &out));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    vmk::machine::SetRoot(root_);
}

TEST(Base64Test, TheKnownVectorsBothWays) {
    const struct {
        const char* bytes;
        const char16_t* text;
    } kCases[] = {{"", u""},
                  {"f", u"Zg=="},
                  {"fo", u"Zm8="},
                  {"foo", u"Zm9v"},
                  {"foob", u"Zm9vYg=="},
                  {"fooba", u"Zm9vYmE="},
                  {"foobar", u"Zm9vYmFy"},
                  {"\xff\xfe\x00", u"//4A"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.bytes);
        const std::vector<BYTE> bytes =
            c.bytes[0] == '\xff' ? std::vector<BYTE>{0xff, 0xfe, 0x00} : Bytes(c.bytes);
        EXPECT_EQ(ToText(bytes), c.text);
        std::vector<BYTE> back;
        ASSERT_TRUE(FromText(c.text, &back));
        EXPECT_EQ(back, bytes);
    }
}

TEST(Base64Test, LinesOfSixtyFourAndTheSizeProtocol) {
    // 60 bytes are 20 groups of three, which makes 80 characters.
    const std::vector<BYTE> bytes(60, 0xAB); // 80 characters
    const std::u16string lined = ToText(bytes, CRYPT_STRING_BASE64);
    // Without CRYPT_STRING_NOCRLF a CRLF follows the first 64 characters and another ends the
    // text: 80 + 2 + 2 = 84.
    ASSERT_EQ(lined.size(), 84u);
    EXPECT_EQ(lined.substr(64, 2), u"\r\n");
    EXPECT_EQ(lined.substr(82), u"\r\n");
    std::vector<BYTE> back;
    ASSERT_TRUE(FromText(lined, &back));
    EXPECT_EQ(back, bytes);

    WCHAR small[4];
    DWORD cch = 4;
    // Three bytes need 4 characters plus a zero. The buffer holds 4, so the call fails and reports
    // 5 in cch.
    EXPECT_FALSE(
        CryptBinaryToStringW(bytes.data(), 3, CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, small, &cch));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(cch, 5u);
    BYTE one[1];
    DWORD cb = 1;
    // "Zm8=" decodes to 2 bytes. A 1-byte buffer fails, and the needed size is reported back in
    // cb.
    EXPECT_FALSE(CryptStringToBinaryW(u"Zm8=", 0, CRYPT_STRING_BASE64, one, &cb, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(cb, 2u);
    // cchString counts the characters taken.
    cb = 1;
    // Only the first 4 characters, "Zg==", are read, so the one byte fits and the second group is
    // ignored.
    EXPECT_TRUE(CryptStringToBinaryW(u"Zg==Zm8=", 4, CRYPT_STRING_BASE64, one, &cb, nullptr, nullptr));
    EXPECT_EQ(one[0], 'f');
}

TEST(Base64Test, TextThatIsNotBase64IsRefused) {
    // The refused forms are: wrong padding length, too much padding, a stray character, data after
    // padding, non-zero leftover bits, missing padding, padding inside a group, and non-ASCII
    // characters.
    for (const char16_t* text : {u"Zg=", u"Z===", u"Zm9v!", u"Zg==Zg==", u"Zh==", u"Zm9", u"Zm=8", u"中文"}) {
        std::vector<BYTE> back;
        EXPECT_FALSE(FromText(text, &back)) << vmk::win32::ToUtf8(text);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    }
}

TEST(LockPasswordHashTest, AHashMatchesOnlyItsPasswordAndNamesItsAlgorithm) {
    // LOCK_PASSWORD_HASH_CCH is the buffer size the hash functions are given. The last check shows
    // that 20 characters is too small.
    WCHAR hash[LOCK_PASSWORD_HASH_CCH], again[LOCK_PASSWORD_HASH_CCH];
    ASSERT_TRUE(LockPasswordHash(u"Secret8062", hash, LOCK_PASSWORD_HASH_CCH));
    ASSERT_TRUE(LockPasswordHash(u"Secret8062", again, LOCK_PASSWORD_HASH_CCH));
    EXPECT_EQ(std::u16string(hash).rfind(u"$argon2id$v=19$m=", 0), 0u);
    EXPECT_EQ(std::u16string(hash).find(u"Secret8062"), std::u16string::npos);
    // The same password hashed twice gives two different texts, and each one still matches that
    // password.
    EXPECT_NE(std::u16string(hash), std::u16string(again)); // a fresh salt each time
    EXPECT_TRUE(IsLockPasswordHash(hash));
    // Only the exact password matches. A change of case, a missing character, an extra character
    // and the empty text are all rejected.
    for (const char16_t* typed : {u"Secret8062", u"secret8062", u"Secret806", u"Secret80622", u""})
        EXPECT_EQ(LockPasswordHashMatches(hash, typed), std::u16string(typed) == u"Secret8062")
            << vmk::win32::ToUtf8(typed);
    EXPECT_TRUE(LockPasswordHashMatches(again, u"Secret8062"));

    ASSERT_TRUE(LockPasswordHash(u"指纹管理员", hash, LOCK_PASSWORD_HASH_CCH));
    EXPECT_TRUE(LockPasswordHashMatches(hash, u"指纹管理员"));
    // A non-ASCII password matches only in full, not when it is cut short.
    EXPECT_FALSE(LockPasswordHashMatches(hash, u"指纹管理"));
    ASSERT_TRUE(LockPasswordHash(u"", hash, LOCK_PASSWORD_HASH_CCH));
    // The empty password can be hashed and matches itself.
    EXPECT_TRUE(LockPasswordHashMatches(hash, u""));

    WCHAR small[20];
    EXPECT_FALSE(LockPasswordHash(u"x", small, 20));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(LockPasswordHashTest, PlainValuesOfEarlierVersionsAreNotHashes) {
    WCHAR hash[LOCK_PASSWORD_HASH_CCH];
    ASSERT_TRUE(LockPasswordHash(u"8062", hash, LOCK_PASSWORD_HASH_CCH));
    const std::u16string h = hash;
    // The rejected texts are: empty, a plain PIN, the bare prefix, a hash-shaped text not made by
    // LockPasswordHash, a real hash with a space added before or after, a real hash with its last
    // character cut, and a real hash with its ten-character "$argon2id$" prefix swapped for
    // "$argon2i$".
    for (const std::u16string& plain :
         {std::u16string(u""), std::u16string(u"8062"), std::u16string(u"$argon2id$"),
          std::u16string(u"$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA"), h + u" ", u" " + h,
          h.substr(0, h.size() - 1), u"$argon2i$" + h.substr(10)}) {
        EXPECT_FALSE(IsLockPasswordHash(plain.c_str())) << vmk::win32::ToUtf8(plain);
        // None of these texts is treated as a hash, and none of them matches the password.
        EXPECT_FALSE(LockPasswordHashMatches(plain.c_str(), u"8062")) << vmk::win32::ToUtf8(plain);
    }
    // A null text is not a hash.
    EXPECT_FALSE(IsLockPasswordHash(nullptr));
    EXPECT_FALSE(LockPasswordHashMatches(h.substr(0, h.size() - 1).c_str(), u"8062")) << "a cut hash";
}

} // namespace
