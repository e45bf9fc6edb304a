// The print-log database password's stored form, shared by the UI plug-in
// (which writes it) and the print-log recorder (which reads it): the
// password's UTF-16 characters protected with the machine's key, written as
// one line of base64.
#pragma once

#include <string>
#include <vector>

#include "security/wincrypt.h"
#include "win32/heap.h"

namespace vmk {

// The protected text of a password; false when it cannot be protected.
inline bool ProtectDatabasePassword(const std::u16string& password, std::u16string* text) {
    std::u16string plain = password;
    DATA_BLOB in{static_cast<DWORD>(plain.size() * sizeof(WCHAR)), reinterpret_cast<BYTE*>(plain.data())};
    DATA_BLOB out{};
    const BOOL sealed = CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr,
                                         CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN, &out);
    for (auto& c : plain) c = 0;
    if (!sealed) return false;
    DWORD cch = 0;
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    bool ok = CryptBinaryToStringW(out.pbData, out.cbData, flags, nullptr, &cch) && cch > 0;
    if (ok) {
        std::vector<WCHAR> buf(cch);
        ok = CryptBinaryToStringW(out.pbData, out.cbData, flags, buf.data(), &cch);
        if (ok) text->assign(buf.data(), cch);
    }
    LocalFree(out.pbData);
    return ok;
}

// The password out of its protected text; false when the text is not one
// this machine protected.
inline bool UnprotectDatabasePassword(const std::u16string& text, std::u16string* password) {
    DWORD cb = 0;
    if (text.empty() || !CryptStringToBinaryW(text.c_str(), static_cast<DWORD>(text.size()),
                                              CRYPT_STRING_BASE64, nullptr, &cb, nullptr, nullptr))
        return false;
    std::vector<BYTE> blob(cb);
    if (!CryptStringToBinaryW(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, blob.data(),
                              &cb, nullptr, nullptr))
        return false;
    DATA_BLOB in{cb, blob.data()};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return false;
    const bool whole = out.cbData % sizeof(WCHAR) == 0;
    if (whole) password->assign(reinterpret_cast<const WCHAR*>(out.pbData), out.cbData / sizeof(WCHAR));
    for (DWORD i = 0; i < out.cbData; ++i) out.pbData[i] = 0;
    LocalFree(out.pbData);
    return whole;
}

} // namespace vmk
