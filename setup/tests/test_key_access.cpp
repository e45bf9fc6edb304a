// Slots 11 and 12 of both installers: the full-access list on one key, and on
// a whole tree Windows protects, so that the tree can be deleted afterwards.
#include <string>

#include "driver.h"
#include "security/access_check.h"
#include "security/aclapi.h"
#include "setup_fixture.h"
#include "win32/testsupport.h"

namespace {

using setup_test::SetupTest;

constexpr const char* kDevice = "SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_1234&PID_0032&MI_01";
// What SetEntriesInAcl makes of the two entries, in words.
constexpr const char* kFullAccess =
    "inherits allow Administrators 0x000F003F OICI allow SYSTEM 0x000F003F OICI";

class KeyAccessTest : public SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        MakeTree();
    }
    // The device key as Windows leaves it: two instances, protected.
    void MakeTree() {
        for (const char* sub : {"\\6&1&0&0000", "\\6&2&0&0000\\Device Parameters"}) {
            HKEY k = nullptr;
            ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (std::string(kDevice) + sub).c_str(), 0, nullptr, 0,
                                      KEY_ALL_ACCESS, nullptr, &k, nullptr),
                      ERROR_SUCCESS);
            RegCloseKey(k);
        }
        ASSERT_TRUE(vmk::security::ProtectDeviceKey(Folder(kDevice), nullptr));
    }
    void TearDown() override {
        vmk::win32::SetUserName("user");
        SetupTest::TearDown();
    }
    static std::filesystem::path Folder(const std::string& path) {
        HKEY k = nullptr;
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
        const auto folder = vmk::win32::RegistryKeyFolder(k);
        RegCloseKey(k);
        return folder.value_or(std::filesystem::path());
    }
    static std::string List(const std::string& path) {
        return vmk::security::DescribeKeyList(Folder(path)).value_or("(none)");
    }
};

TEST_F(KeyAccessTest, EachInstallerOpensAProtectedTreeForItsDelete) {
    CPrintDriver printer("", "", "");
    CScanDriver scanner("", "", "");
    struct Installer {
        const char* what;
        BOOL (*tree)(CPrintDriver&, CScanDriver&, LPCSTR);
    } installers[] = {
        {"printer", [](CPrintDriver& p, CScanDriver&, LPCSTR path) { return p.SetKeyTreeAccess(path); }},
        {"scanner", [](CPrintDriver&, CScanDriver& s, LPCSTR path) { return s.SetKeyTreeAccess(path); }},
    };
    for (const Installer& i : installers) {
        SCOPED_TRACE(i.what);
        ASSERT_EQ(SHDeleteKeyA(HKEY_LOCAL_MACHINE, kDevice), ERROR_ACCESS_DENIED);
        EXPECT_TRUE(i.tree(printer, scanner, kDevice));
        // Every key of the tree carries the list of its own, the deepest too.
        for (const char* sub : {"", "\\6&1&0&0000", "\\6&2&0&0000", "\\6&2&0&0000\\Device Parameters"})
            EXPECT_EQ(List(std::string(kDevice) + sub), kFullAccess) << sub;
        EXPECT_EQ(SHDeleteKeyA(HKEY_LOCAL_MACHINE, kDevice), ERROR_SUCCESS);
        EXPECT_FALSE(i.tree(printer, scanner, kDevice)); // gone: it cannot be opened
        MakeTree();
    }
}

TEST_F(KeyAccessTest, AKeyThatCannotBeOpenedForItsListIsRefused) {
    CPrintDriver printer("", "", "");
    CScanDriver scanner("", "", "");
    // A standard user reads the device key but may not change its list.
    vmk::win32::SetUserName("guest");
    ASSERT_TRUE(vmk::security::SetStandardUser("guest", true));
    EXPECT_FALSE(printer.SetKeyTreeAccess(kDevice));
    EXPECT_FALSE(scanner.SetKeyTreeAccess(kDevice));
    vmk::win32::SetUserName("user");
    EXPECT_EQ(List(kDevice).rfind("protected", 0), 0u);

    // Slot 11 on a handle without WRITE_DAC: the registry's own refusal.
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDevice, 0, KEY_READ, &k), ERROR_SUCCESS);
    EXPECT_EQ(printer.SetKeyAccess(k), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(scanner.SetKeyAccess(k), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    RegCloseKey(k);
    EXPECT_EQ(printer.SetKeyAccess(nullptr), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDevice, 0, WRITE_DAC, &k), ERROR_SUCCESS);
    EXPECT_EQ(scanner.SetKeyAccess(k), 0u);
    RegCloseKey(k);
    EXPECT_EQ(List(kDevice), kFullAccess);
}

} // namespace
