// Where the database password comes from: the resource file's IPHONENUMBER,
// else the build's initial password.
#include "db_password.h"

#include <vector>

#include "shared/protected_password.h"
#include "spool/winspool.h"
#include "vmk_build_settings.h"
#include "win32/windows.h"

namespace printlog {

namespace {
constexpr const char16_t* kSetDrv = u"SETDRV";
constexpr const char16_t* kIPhoneNumber = u"IPHONENUMBER";
} // namespace

std::u16string ResFilePath(std::u16string_view resFileName) {
    // The recorder is a 32-bit program: on 64-bit Windows the installed driver
    // lives in the 64-bit environment's folder, not in its own.
    SYSTEM_INFO si{};
    GetNativeSystemInfo(&si);
    WCHAR szEnv[] = u"Windows x64";
    const bool bWin64 = si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
                        si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
    WCHAR szDriverDir[MAX_PATH] = u"";
    DWORD cbNeeded = 0;
    if (!GetPrinterDriverDirectoryW(nullptr, bWin64 ? szEnv : nullptr, 1,
                                    reinterpret_cast<LPBYTE>(szDriverDir), sizeof szDriverDir, &cbNeeded))
        return {};
    return std::u16string(szDriverDir) + u"\\3\\" + std::u16string(resFileName);
}

bool ReadStoredDatabasePassword(const std::u16string& resFile, std::u16string* stored) {
    WCHAR szProbe[2];
    // Two different defaults tell an absent key from an empty value.
    GetPrivateProfileStringW(kSetDrv, kIPhoneNumber, u"1", szProbe, 2, resFile.c_str());
    const bool bMaybeAbsent = szProbe[0] == u'1' && szProbe[1] == 0;
    if (bMaybeAbsent) {
        GetPrivateProfileStringW(kSetDrv, kIPhoneNumber, u"2", szProbe, 2, resFile.c_str());
        if (szProbe[0] == u'2') return false;
    }
    for (DWORD nSize = 512;; nSize *= 2) {
        std::vector<WCHAR> buf(nSize);
        const DWORD n =
            GetPrivateProfileStringW(kSetDrv, kIPhoneNumber, u"", buf.data(), nSize, resFile.c_str());
        if (n < nSize - 1 || nSize >= (1u << 20)) {
            stored->assign(buf.data(), n);
            return true;
        }
    }
}

bool UnprotectDatabasePassword(const std::u16string& stored, std::u16string* password) {
    return vmk::UnprotectDatabasePassword(stored, password);
}

std::u16string InitialDatabasePassword() {
    return u"" VMK_INITIAL_DATABASE_PASSWORD;
}

std::u16string DatabasePassword(std::u16string_view resFileName) {
    std::u16string stored, password;
    const std::u16string resFile = ResFilePath(resFileName);
    if (!resFile.empty() && ReadStoredDatabasePassword(resFile, &stored) &&
        UnprotectDatabasePassword(stored, &password))
        return password;
    return InitialDatabasePassword();
}

} // namespace printlog
