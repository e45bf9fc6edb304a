// Access lists of registry keys: a device key as Windows protects it, the
// rights a handle carries, the full-access list an uninstall sets before it
// deletes a tree, the descriptor calls, enumeration and deletes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/testing.h"
#include "security/access_check.h"
#include "security/aclapi.h"
#include "win32/registry.h"
#include "win32/testsupport.h"
#include "win32/windows.h"

namespace {

// kInstance sits directly below kDevice, so a list set on the device key reaches it by
// inheritance, and SetUp makes both keys with one create.
constexpr const char* kDevice = "SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_1234&PID_0032&MI_01";
constexpr const char* kInstance =
    "SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_1234&PID_0032&MI_01\\6&1a2b&0&0000";

// Every path in this file is relative to HKEY_LOCAL_MACHINE; the table test expects the handle to
// stay null when the open fails.
LSTATUS Open(const char* path, REGSAM sam, HKEY* key) {
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, sam, key);
}

// Reading is the right asked for, so a key the current user may not read also answers false here,
// not only a missing one.
bool Exists(const char* path) {
    HKEY k = nullptr;
    if (Open(path, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}

// Missing parents along the path are made too (SetUp makes the instance in one call). When out is
// given the caller owns the open handle and must close it; otherwise it is closed here.
LSTATUS Make(const char* path, HKEY* out = nullptr) {
    HKEY k = nullptr;
    LSTATUS st =
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
    if (st != ERROR_SUCCESS) return st;
    if (out)
        *out = k;
    else
        RegCloseKey(k);
    return st;
}

// What an uninstall puts on a key before deleting it: administrators and the
// system every right, set as the key's only entries.
LSTATUS SetFullAccess(HKEY key, SECURITY_INFORMATION extra = 0) {
    // Builds the two well-known SIDs: Administrators as S-1-5-32-544 from two sub-authorities, and
    // SYSTEM as S-1-5-18 from one.
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr, system = nullptr;
    EXPECT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                         0, 0, 0, 0, &admins));
    EXPECT_TRUE(AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system));
    EXPLICIT_ACCESS_A ea[2] = {};
    PSID sids[2] = {admins, system};
    for (int i = 0; i < 2; ++i) {
        // SET_ACCESS with no old list makes these two entries the whole list, and the inheritance
        // flag carries them to every sub-key.
        ea[i].grfAccessPermissions = KEY_ALL_ACCESS;
        ea[i].grfAccessMode = SET_ACCESS;
        ea[i].grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
        ea[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
        ea[i].Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
        // The trustee is given by SID, so the cast only passes the pointer through the
        // string-typed field.
        ea[i].Trustee.ptstrName = static_cast<LPSTR>(sids[i]);
    }
    PACL acl = nullptr;
    // The call allocates the list, which is freed with LocalFree once the key has been set; on
    // failure st carries the error and the key is not touched.
    DWORD st = SetEntriesInAclA(2, ea, nullptr, &acl);
    if (st == ERROR_SUCCESS) {
        SECURITY_DESCRIPTOR sd;
        EXPECT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
        // Present and not defaulted, so the key gets exactly this list.
        EXPECT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE));
        // extra lets a caller add PROTECTED_DACL_SECURITY_INFORMATION, so the lists of the keys
        // above stop reaching this key.
        st = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION | extra, &sd);
        LocalFree(acl);
    }
    // The SIDs are freed on both paths, after the list has been built from them.
    FreeSid(admins);
    FreeSid(system);
    return st;
}

// A machine whose USB printer's device key carries the list Windows gives
// device keys, with one instance below it; "guest" is a standard user.
class KeySecurityTest : public vmk::testing::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        // Marks guest as a standard user (true adds the account); the key tests rely on guest not
        // counting as an administrator.
        ASSERT_TRUE(vmk::security::SetStandardUser("guest", true));
        HKEY k = nullptr;
        // Make keeps the instance handle open so its value can be written before it is closed.
        ASSERT_EQ(Make(kInstance, &k), ERROR_SUCCESS);
        const char driver[] = "{4d36e979-e325-11ce-bfc1-08002be10318}\\0001";
        // sizeof driver counts the terminating zero, which REG_SZ data carries.
        ASSERT_EQ(
            RegSetValueExA(k, "Driver", 0, REG_SZ, reinterpret_cast<const BYTE*>(driver), sizeof driver),
            ERROR_SUCCESS);
        RegCloseKey(k);
        ASSERT_EQ(Open(kDevice, KEY_READ, &k), ERROR_SUCCESS);
        // Maps the key to the host folder that holds it; the optional is checked only after the
        // handle is closed, so a failed ASSERT does not leave it open.
        const auto folder = vmk::win32::RegistryKeyFolder(k);
        RegCloseKey(k);
        ASSERT_TRUE(folder);
        // Kept so tests can describe the device key's list through its folder.
        deviceFolder_ = *folder;
        std::string error;
        // Puts on the device key the list Windows gives device keys; error holds the reason if it
        // fails.
        ASSERT_TRUE(vmk::security::ProtectDeviceKey(deviceFolder_, &error)) << error;
    }
    void TearDown() override {
        // Puts the administrator back, so a test that switched to guest does not carry that
        // account into the next test.
        vmk::win32::SetUserName("user");
        MachineTest::TearDown();
    }
    std::filesystem::path deviceFolder_;
};

TEST_F(KeySecurityTest, ADeviceKeyOpensOnlyForTheRightsItsListGrants) {
    struct Case {
        const char* user;
        const char* path;
        REGSAM sam;
        LSTATUS expected;
    } cases[] = {
        {"user", kDevice, KEY_READ, ERROR_SUCCESS},
        {"user", kDevice, KEY_READ | WRITE_DAC, ERROR_SUCCESS},
        {"user", kDevice, KEY_READ | KEY_WOW64_64KEY, ERROR_SUCCESS},
        {"user", kDevice, KEY_ALL_ACCESS, ERROR_ACCESS_DENIED},
        {"user", kDevice, DELETE, ERROR_ACCESS_DENIED},
        {"user", kDevice, KEY_SET_VALUE, ERROR_ACCESS_DENIED},
        {"user", kInstance, KEY_READ | WRITE_DAC, ERROR_SUCCESS}, // inherited
        {"user", kInstance, KEY_WRITE, ERROR_ACCESS_DENIED},
        {"user", kInstance, GENERIC_READ, ERROR_SUCCESS},
        {"user", kInstance, GENERIC_ALL, ERROR_ACCESS_DENIED},
        {"guest", kDevice, KEY_READ, ERROR_SUCCESS},
        {"guest", kDevice, WRITE_DAC, ERROR_ACCESS_DENIED},
        {"guest", kInstance, KEY_SET_VALUE, ERROR_ACCESS_DENIED},
        // Above the device key nothing carries a list: every right.
        {"guest", "SYSTEM\\CurrentControlSet\\Enum\\USB", KEY_ALL_ACCESS, ERROR_SUCCESS},
    };
    // Each case opens as its user with exactly the asked rights. KEY_WOW64_64KEY picks a view and
    // grants nothing, so it leaves the result as KEY_READ alone. GENERIC_READ succeeds and
    // GENERIC_ALL is refused, like KEY_ALL_ACCESS.
    for (const Case& c : cases) {
        // The mask is printed in decimal, e.g. KEY_READ shows as 131097.
        SCOPED_TRACE(std::string(c.user) + " " + c.path + " " + std::to_string(c.sam));
        vmk::win32::SetUserName(c.user);
        HKEY k = nullptr;
        EXPECT_EQ(Open(c.path, c.sam, &k), c.expected);
        // A refused open must leave the handle null, and a granted one must fill it.
        EXPECT_EQ(k != nullptr, c.expected == ERROR_SUCCESS);
        if (k) RegCloseKey(k);
    }
}

TEST_F(KeySecurityTest, ATreeIsDeletedOnlyOnceEachKeyGivesFullAccess) {
    // Windows' list refuses the delete; the key and its instance stay.
    EXPECT_EQ(SHDeleteKeyA(HKEY_LOCAL_MACHINE, kDevice), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(Exists(kInstance));

    // Only the device key opened up: its instance inherits the new list too.
    HKEY k = nullptr;
    // Windows' list grants the administrator WRITE_DAC, which is enough to replace that list with
    // full access.
    ASSERT_EQ(Open(kDevice, WRITE_DAC | KEY_READ, &k), ERROR_SUCCESS);
    EXPECT_EQ(SetFullAccess(k), ERROR_SUCCESS);
    RegCloseKey(k);
    // Full access on the instance shows the new list reached it through inheritance, since only
    // the device key was set.
    ASSERT_EQ(Open(kInstance, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    RegCloseKey(k);
    // A standard user gets nothing of it.
    vmk::win32::SetUserName("guest");
    // Guest is neither Administrators nor SYSTEM, and those two are now the whole list, so even
    // reading is refused.
    EXPECT_EQ(Open(kDevice, KEY_READ, &k), ERROR_ACCESS_DENIED);
    EXPECT_EQ(SHDeleteKeyA(HKEY_LOCAL_MACHINE, kDevice), ERROR_ACCESS_DENIED);
    vmk::win32::SetUserName("user");

    // Back as the administrator, the whole tree goes; the next checks show the parent is left
    // standing.
    EXPECT_EQ(SHDeleteKeyA(HKEY_LOCAL_MACHINE, kDevice), ERROR_SUCCESS);
    EXPECT_FALSE(Exists(kDevice));
    EXPECT_TRUE(Exists("SYSTEM\\CurrentControlSet\\Enum\\USB"));
    // A second delete finds nothing and reports ERROR_FILE_NOT_FOUND rather than success.
    EXPECT_EQ(SHDeleteKeyA(HKEY_LOCAL_MACHINE, kDevice), ERROR_FILE_NOT_FOUND);
}

TEST_F(KeySecurityTest, ARefusedKeyStopsTheTreeDeleteWhereItStands) {
    // Sub-keys go in name order: "a" first, then the protected "b"; "c" is never reached.
    constexpr const char* kTree = "SOFTWARE\\Tree";
    // The key is made as "B" but opened below as "b": names match without regard to case, which is
    // also why a, B, c sort in that order.
    for (const char* sub : {"SOFTWARE\\Tree\\a\\x", "SOFTWARE\\Tree\\B", "SOFTWARE\\Tree\\c"})
        ASSERT_EQ(Make(sub), ERROR_SUCCESS);
    HKEY k = nullptr;
    ASSERT_EQ(Open("SOFTWARE\\Tree\\b", KEY_READ, &k), ERROR_SUCCESS);
    const auto folder = vmk::win32::RegistryKeyFolder(k);
    RegCloseKey(k);
    // nullptr for the error is accepted when the reason is not wanted.
    ASSERT_TRUE(folder && vmk::security::ProtectDeviceKey(*folder, nullptr));

    EXPECT_EQ(SHDeleteKeyA(HKEY_LOCAL_MACHINE, kTree), ERROR_ACCESS_DENIED);
    // "a" and its "x" are already gone when the refusal at "b" stops the walk.
    EXPECT_FALSE(Exists("SOFTWARE\\Tree\\a"));
    EXPECT_TRUE(Exists("SOFTWARE\\Tree\\b"));
    EXPECT_TRUE(Exists("SOFTWARE\\Tree\\c"));

    // RegDeleteKey takes only a key without sub-keys; neither call deletes the handle's own key.
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, kTree), ERROR_ACCESS_DENIED);
    // "c" has no sub-keys, so RegDeleteKey removes it; the repeat reports ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tree\\c"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tree\\c"), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(Open(kTree, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    EXPECT_EQ(SHDeleteKeyA(k, ""), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegDeleteKeyA(k, nullptr), ERROR_INVALID_PARAMETER);
    RegCloseKey(k);
}

TEST_F(KeySecurityTest, EachCallNeedsTheRightItsHandleWasOpenedWith) {
    HKEY k = nullptr;
    ASSERT_EQ(Make("SOFTWARE\\Open"), ERROR_SUCCESS);
    ASSERT_EQ(Make("SOFTWARE\\Open\\Sub"), ERROR_SUCCESS);
    // "1" with its zero is the two bytes every set in this test writes.
    const BYTE one[] = "1";
    char name[64];
    // size is only scratch for the lambdas, which set it to 64, the length of name, before their
    // calls.
    DWORD size = 0;
    SECURITY_DESCRIPTOR sd;
    ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
    struct Op {
        const char* what;
        REGSAM needs;
        // A plain function pointer, so the capture-less lambdas below convert to it; each receives
        // the same scratch buffers and uses only what its call needs.
        LSTATUS (*run)(HKEY, char*, DWORD*, SECURITY_DESCRIPTOR*, const BYTE*);
    } ops[] = {
        {"set", KEY_SET_VALUE,
         [](HKEY h, char*, DWORD*, SECURITY_DESCRIPTOR*, const BYTE* v) {
             return RegSetValueExA(h, "v", 0, REG_SZ, v, 2);
         }},
        {"query", KEY_QUERY_VALUE,
         [](HKEY h, char*, DWORD*, SECURITY_DESCRIPTOR*, const BYTE*) {
             return RegQueryValueExA(h, "v", nullptr, nullptr, nullptr, nullptr);
         }},
        {"enum values", KEY_QUERY_VALUE,
         [](HKEY h, char* n, DWORD* s, SECURITY_DESCRIPTOR*, const BYTE*) {
             *s = 64;
             return RegEnumValueA(h, 0, n, s, nullptr, nullptr, nullptr, nullptr);
         }},
        {"enum keys", KEY_ENUMERATE_SUB_KEYS,
         [](HKEY h, char* n, DWORD*, SECURITY_DESCRIPTOR*, const BYTE*) { return RegEnumKeyA(h, 0, n, 64); }},
        {"delete value", KEY_SET_VALUE,
         [](HKEY h, char*, DWORD*, SECURITY_DESCRIPTOR*, const BYTE*) { return RegDeleteValueA(h, "v"); }},
        {"get security", READ_CONTROL,
         [](HKEY h, char* n, DWORD* s, SECURITY_DESCRIPTOR*, const BYTE*) {
             *s = 64;
             // name doubles as a 64-byte descriptor buffer; the size is set to match it first.
             return RegGetKeySecurity(h, DACL_SECURITY_INFORMATION, n, s);
         }},
        {"set security", WRITE_DAC,
         [](HKEY h, char*, DWORD*, SECURITY_DESCRIPTOR* d, const BYTE*) {
             // sd is a fresh descriptor without a list, which the call accepts once the handle
             // carries WRITE_DAC.
             return RegSetKeySecurity(h, DACL_SECURITY_INFORMATION, d);
         }},
    };
    for (const Op& op : ops) {
        SCOPED_TRACE(op.what);
        ASSERT_EQ(Open("SOFTWARE\\Open", KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
        // The value is written again before each op because "delete value" removes it, and query
        // and enumeration need one to find.
        ASSERT_EQ(RegSetValueExA(k, "v", 0, REG_SZ, one, 2), ERROR_SUCCESS);
        RegCloseKey(k);
        // Opened with every right but the one needed: refused, whatever the list allows.
        ASSERT_EQ(Open("SOFTWARE\\Open", KEY_ALL_ACCESS & ~op.needs, &k), ERROR_SUCCESS);
        EXPECT_EQ(op.run(k, name, &size, &sd, one), ERROR_ACCESS_DENIED);
        RegCloseKey(k);
        // Only the needed right is asked for, and that alone lets the call through.
        ASSERT_EQ(Open("SOFTWARE\\Open", op.needs, &k), ERROR_SUCCESS);
        EXPECT_EQ(op.run(k, name, &size, &sd, one), ERROR_SUCCESS);
        RegCloseKey(k);
    }
    // A new key needs KEY_CREATE_SUB_KEY on the handle and by its parent's list.
    ASSERT_EQ(Open("SOFTWARE\\Open", KEY_READ, &k), ERROR_SUCCESS);
    HKEY made = nullptr;
    // "New" does not exist, so making it needs KEY_CREATE_SUB_KEY, which a KEY_READ handle lacks.
    EXPECT_EQ(RegCreateKeyExA(k, "New", 0, nullptr, 0, KEY_READ, nullptr, &made, nullptr),
              ERROR_ACCESS_DENIED);
    // "sub" matches the existing "Sub" without regard to case, so this only opens it and needs no
    // create right.
    EXPECT_EQ(RegCreateKeyExA(k, "sub", 0, nullptr, 0, KEY_READ, nullptr, &made, nullptr), ERROR_SUCCESS);
    RegCloseKey(made);
    RegCloseKey(k);
    EXPECT_FALSE(Exists("SOFTWARE\\Open\\New"));
    // The administrator may not make sub-keys under the device key, so the first missing level is
    // refused and nothing below it is made.
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (std::string(kDevice) + "\\New\\Deeper").c_str(), 0,
                              nullptr, 0, KEY_READ, nullptr, &made, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_FALSE(Exists((std::string(kDevice) + "\\New").c_str()));
}

TEST_F(KeySecurityTest, AHandleOfADeletedKeyAnswersKeyDeleted) {
    HKEY k = nullptr;
    // The handle stays open across the delete.
    ASSERT_EQ(Make("SOFTWARE\\Gone", &k), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Gone"), ERROR_SUCCESS);
    // The still-open handle answers ERROR_KEY_DELETED instead of a value.
    EXPECT_EQ(RegQueryValueExA(k, "v", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    const BYTE v[] = "1";
    EXPECT_EQ(RegSetValueExA(k, "v", 0, REG_SZ, v, 2), ERROR_KEY_DELETED);
    EXPECT_FALSE(Exists("SOFTWARE\\Gone")); // the write did not make it again
    RegCloseKey(k);
}

TEST_F(KeySecurityTest, TheDescriptorCallsReturnTheOwnAndTheInheritedEntries) {
    HKEY k = nullptr;
    // The instance has only inherited entries, and the administrator may read and change its list.
    ASSERT_EQ(Open(kInstance, KEY_READ | WRITE_DAC, &k), ERROR_SUCCESS);
    DWORD size = 0;
    // Asking with no buffer reports in size how many bytes are needed.
    EXPECT_EQ(RegGetKeySecurity(k, DACL_SECURITY_INFORMATION, nullptr, &size), ERROR_INSUFFICIENT_BUFFER);
    ASSERT_GT(size, sizeof(SECURITY_DESCRIPTOR_RELATIVE));
    std::vector<BYTE> buf(size);
    // One byte short still fails and writes the full size back into small, so a caller can retry
    // with it.
    DWORD small = size - 1;
    EXPECT_EQ(RegGetKeySecurity(k, DACL_SECURITY_INFORMATION, buf.data(), &small), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(small, size);
    ASSERT_EQ(RegGetKeySecurity(k, DACL_SECURITY_INFORMATION, buf.data(), &size), ERROR_SUCCESS);
    // Self-relative, so Dacl holds an offset from the start of the buffer rather than a pointer,
    // hence the addition below.
    auto* sd = reinterpret_cast<SECURITY_DESCRIPTOR_RELATIVE*>(buf.data());
    // The list is present but not protected, which is what lets the device key's entries flow in.
    EXPECT_EQ(sd->Control & (SE_SELF_RELATIVE | SE_DACL_PRESENT | SE_DACL_PROTECTED),
              SE_SELF_RELATIVE | SE_DACL_PRESENT);
    ASSERT_NE(sd->Dacl, 0u);
    auto* acl = reinterpret_cast<PACL>(buf.data() + sd->Dacl);
    // All three entries come from the device key, in its order, each marked container-inherit and
    // inherited.
    ASSERT_EQ(acl->AceCount, 3);
    const ACCESS_MASK masks[] = {KEY_ALL_ACCESS, KEY_READ | WRITE_DAC, KEY_READ};
    for (DWORD i = 0; i < 3; ++i) {
        void* ace = nullptr;
        ASSERT_TRUE(GetAce(acl, i, &ace));
        auto* a = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        EXPECT_EQ(a->Mask, masks[i]);
        EXPECT_EQ(a->Header.AceFlags, CONTAINER_INHERIT_ACE | INHERITED_ACE);
    }
    // Given back as it came, the inherited entries are not made the key's own.
    EXPECT_EQ(RegSetKeySecurity(k, DACL_SECURITY_INFORMATION, buf.data()), ERROR_SUCCESS);
    // Setting them back unchanged leaves the key with no list of its own, which the description
    // reports as "inherits".
    EXPECT_EQ(vmk::security::DescribeKeyList(*vmk::win32::RegistryKeyFolder(k)), "inherits");
    // A descriptor without a list gives a null list: every right for everyone.
    SECURITY_DESCRIPTOR none;
    ASSERT_TRUE(InitializeSecurityDescriptor(&none, SECURITY_DESCRIPTOR_REVISION));
    // Only the list can be set on a key; an owner is refused with ERROR_NOT_SUPPORTED.
    EXPECT_EQ(RegSetKeySecurity(k, OWNER_SECURITY_INFORMATION, &none), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(RegSetKeySecurity(k, DACL_SECURITY_INFORMATION, nullptr), ERROR_INVALID_SECURITY_DESCR);
    // none has no list, so the key gets a null list, described as "null", under which guest opens
    // it with every right.
    EXPECT_EQ(RegSetKeySecurity(k, DACL_SECURITY_INFORMATION, &none), ERROR_SUCCESS);
    EXPECT_EQ(vmk::security::DescribeKeyList(*vmk::win32::RegistryKeyFolder(k)), "null");
    RegCloseKey(k);
    vmk::win32::SetUserName("guest");
    ASSERT_EQ(Open(kInstance, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    RegCloseKey(k);
    // Only SECURITY_DESCRIPTOR_REVISION is accepted; 2 fails and sets ERROR_UNKNOWN_REVISION as
    // the last error.
    EXPECT_FALSE(InitializeSecurityDescriptor(&none, 2));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_REVISION));
    EXPECT_FALSE(InitializeSecurityDescriptor(nullptr, SECURITY_DESCRIPTOR_REVISION));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// A list set again without one takes the list away: the descriptor no longer
// says it has one.
TEST_F(KeySecurityTest, ADescriptorsListIsTakenAwayWhenSetAgainWithoutOne) {
    SECURITY_DESCRIPTOR sd;
    ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
    ACL acl{}; // only its address is kept
    // Defaulted TRUE sets SE_DACL_DEFAULTED alongside SE_DACL_PRESENT.
    ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, &acl, TRUE));
    EXPECT_EQ(sd.Control & (SE_DACL_PRESENT | SE_DACL_DEFAULTED), SE_DACL_PRESENT | SE_DACL_DEFAULTED);
    // With present FALSE the address passed is dropped and both flags are cleared.
    ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, FALSE, &acl, FALSE));
    EXPECT_EQ(sd.Control & (SE_DACL_PRESENT | SE_DACL_DEFAULTED), 0);
    EXPECT_EQ(sd.Dacl, nullptr);
}

// A protected list keeps out what the keys above grant: a standard user may
// open the key for no right at all, but not to read it.
TEST_F(KeySecurityTest, AProtectedListClosesAKeyToWhatItDoesNotGrant) {
    HKEY k = nullptr;
    ASSERT_EQ(Open(kInstance, KEY_READ | WRITE_DAC, &k), ERROR_SUCCESS);
    // Administrators and SYSTEM get every right, marked protected, so the device key's Everyone
    // entry no longer reaches the instance.
    ASSERT_EQ(SetFullAccess(k, PROTECTED_DACL_SECURITY_INFORMATION), ERROR_SUCCESS);
    const auto folder = *vmk::win32::RegistryKeyFolder(k);
    RegCloseKey(k);
    // rfind at position 0 is a prefix test, and value_or("") turns a missing description into a
    // failed match.
    EXPECT_EQ(vmk::security::DescribeKeyList(folder).value_or("").rfind("protected allow ", 0), 0u);
    vmk::win32::SetUserName("guest");
    EXPECT_EQ(Open(kInstance, KEY_QUERY_VALUE, &k), ERROR_ACCESS_DENIED);
    // An open asking for no right passes the check even though the list has no entry for guest.
    ASSERT_EQ(Open(kInstance, 0, &k), ERROR_SUCCESS);
    RegCloseKey(k);
    // The device key's own list is untouched, so guest may still read there.
    EXPECT_EQ(Open(kDevice, KEY_QUERY_VALUE, &k), ERROR_SUCCESS) << "the key above still grants reading";
    RegCloseKey(k);
}

TEST_F(KeySecurityTest, TheListIsDescribedInWords) {
    // Each entry reads as allow, trustee, mask in hex and inheritance flags, after the word
    // "protected" for a protected list.
    EXPECT_EQ(vmk::security::DescribeKeyList(deviceFolder_),
              "protected allow SYSTEM 0x000F003F CI allow Administrators 0x00060019 CI allow Everyone "
              "0x00020019 CI");
    // The instance has only inherited entries, so it has no list of its own to describe.
    EXPECT_EQ(vmk::security::DescribeKeyList(deviceFolder_ / "6&1a2b&0&0000"), std::nullopt);
}

TEST_F(KeySecurityTest, SubKeysAndValuesAreEnumeratedInNameOrder) {
    HKEY k = nullptr;
    // "c/d" is one key: the slash is an ordinary character, and only the backslash separates
    // levels.
    for (const char* sub : {"SOFTWARE\\E\\b", "SOFTWARE\\E\\A", "SOFTWARE\\E\\c/d"})
        ASSERT_EQ(Make(sub), ERROR_SUCCESS);
    ASSERT_EQ(Make("SOFTWARE\\E", &k), ERROR_SUCCESS);
    std::vector<std::string> names;
    // Eight characters hold every name here, the longest being "c/d" with its zero.
    char name[8];
    for (DWORD i = 0;; ++i) {
        DWORD cch = sizeof name;
        LSTATUS st = RegEnumKeyExA(k, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
        if (st == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(st, ERROR_SUCCESS);
        // On success cch is the name's length without the zero.
        EXPECT_EQ(cch, std::string(name).size());
        names.push_back(name);
    }
    // The order ignores case: "A", then "b", then "c/d".
    EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "c/d"}));
    DWORD cch = 3; // "c/d" needs four with its zero
    // Three is one short, so the call reports ERROR_MORE_DATA; four fits.
    EXPECT_EQ(RegEnumKeyExA(k, 2, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    cch = 4;
    EXPECT_EQ(RegEnumKeyExA(k, 2, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);

    const DWORD seven = 7;
    ASSERT_EQ(RegSetValueExA(k, "Zed", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&seven), 4),
              ERROR_SUCCESS);
    // Four bytes: "xyz" and its zero.
    ASSERT_EQ(RegSetValueExA(k, "alpha", 0, REG_SZ, reinterpret_cast<const BYTE*>("xyz"), 4), ERROR_SUCCESS);
    // cb goes in as the room offered in data and comes back as the size written.
    DWORD type = 0, cb = 4;
    BYTE data[8] = {};
    cch = sizeof name;
    // Index 0 is "alpha", since the order ignores case and a comes before Z.
    ASSERT_EQ(RegEnumValueA(k, 0, name, &cch, nullptr, &type, data, &cb), ERROR_SUCCESS);
    EXPECT_EQ(std::string(name), "alpha");
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(cb, 4u);
    EXPECT_STREQ(reinterpret_cast<char*>(data), "xyz");
    cch = sizeof name;
    // Three bytes are too few for the four-byte DWORD, so the call fails with ERROR_MORE_DATA and
    // sets cb to 4, the size the retry then offers.
    cb = 3;
    EXPECT_EQ(RegEnumValueA(k, 1, name, &cch, nullptr, &type, data, &cb), ERROR_MORE_DATA);
    EXPECT_EQ(cb, 4u);
    cch = sizeof name;
    ASSERT_EQ(RegEnumValueA(k, 1, name, &cch, nullptr, &type, data, &cb), ERROR_SUCCESS);
    EXPECT_EQ(std::string(name), "Zed");
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    cch = sizeof name;
    // With only two values, index 2 ends the enumeration with ERROR_NO_MORE_ITEMS.
    EXPECT_EQ(RegEnumValueA(k, 2, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    RegCloseKey(k);
}

} // namespace
