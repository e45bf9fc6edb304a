// The INF reader, SetupDiGetINFClass, device sets of setup classes, install
// parameters, driver lists, the Plug and Play update (the scanner's class),
// device removal, the node status and the plug and unplug of a device.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "machine/testing.h"
#include "setupapi/cfgmgr32.h"
#include "setupapi/devices.h"
#include "setupapi/inf.h"
#include "setupapi/setupapi.h"
#include "win32/registry.h"
#include "win32/windows.h"
#include "win32/winver.h"

using namespace vmk::setupapi;

namespace {

// A scanner INF of two decorations and a model without any.
constexpr const char* kScanInf =
    "; a test INF\r\n"
    "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Image\r\n"
    "ClassGuid={6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\r\nProvider=%MFG%\r\n\r\n"
    "[Manufacturer]\r\n%MFG%=Models,NTx86.6.0,NTamd64.6.1\r\n\r\n"
    "[Models.NTx86.6.0]\r\n\"%SCAN% (x86)\"=Scan,USB\\VID_2B17&PID_0032&REV_0001&MI_00\r\n"
    "[Models.NTamd64.6.1]\r\n\"%SCAN%\"=Scan,USB\\VID_2B17&PID_0032&REV_0001&MI_00,USB\\VID_2B17&PID_0032&MI_"
    "00\r\n"
    "[Scan.NTamd64.6.1]\r\nSubClass=StillImage\r\n"
    "[Strings]\r\nMFG=\"ZEKA\"\r\nSCAN=\"ZEKA VMK731L SCAN\"\r\n";

// Installs create numbered subkeys under this class key, such as \0000 for the first driver
// instance; the install test checks that \0000 appears, that a forced reinstall creates no \0001,
// and that removal deletes \0000 but keeps this key.
constexpr const char* kScanClassKey =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";

// Tests run against the machine that MachineTest provides: helpers write files into its file tree,
// switch its Windows release and read its HKEY_LOCAL_MACHINE, and the SetupDi and newdev calls act
// on the same machine.
class PnpTest : public vmk::testing::MachineTest {
protected:
    // MachinePath maps the Windows path to a host path, and the parent folders are created so that
    // a fresh folder such as C:\Setup works. Binary mode keeps kScanInf's CRLF line ends byte for
    // byte.
    void WriteFile(const std::string& windowsPath, const std::string& text) {
        const auto p = MachinePath(windowsPath);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    // ASSERT_TRUE in a void helper only returns from the helper, so a bad release name records a
    // failure while the calling test goes on with the previous Windows.
    static void Windows(const char* release, vmk::win32::Arch arch) {
        auto v = vmk::win32::WindowsRelease(release, arch);
        ASSERT_TRUE(v);
        ASSERT_TRUE(vmk::win32::SetMachineWindows(*v));
    }
    // Any failure to open the key for reading counts as absent, and the key is closed at once.
    static bool KeyExists(const std::string& path) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        RegCloseKey(key);
        return true;
    }
    // The two bracketed markers tell a missing key apart from a missing value in EXPECT_EQ output.
    // The value is read as a NUL-ended string of at most 512 bytes.
    static std::string Value(const std::string& path, const char* name) {
        char data[512] = "";
        DWORD size = sizeof(data);
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return "(no key)";
        const LSTATUS s = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
        RegCloseKey(key);
        return s == ERROR_SUCCESS ? std::string(data) : "(no value)";
    }
    // The node's status through the configuration manager.
    static std::pair<CONFIGRET, ULONG> Problem(const char* firstId) {
        // The set is built without DIGCF_PRESENT, yet the plug test still gets CR_NO_SUCH_DEVNODE
        // here for an unplugged device.
        HDEVINFO set = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES);
        SP_DEVINFO_DATA d{};
        d.cbSize = sizeof(d);
        // The loop ends when SetupDiEnumDeviceInfo fails past the last element.
        for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &d); i++) {
            char ids[512] = {};
            SetupDiGetDeviceRegistryPropertyA(set, &d, SPDRP_HARDWAREID, nullptr,
                                              reinterpret_cast<BYTE*>(ids), sizeof(ids), nullptr);
            // The hardware ids come as REG_MULTI_SZ, and std::string stops at the first NUL, so
            // only the first id is compared. For the composite this is
            // "USB\VID_2B17&PID_0032&REV_0001".
            if (std::string(ids) != firstId) continue;
            ULONG status = 0, problem = 0;
            const CONFIGRET r = CM_Get_DevNode_Status(&status, &problem, d.DevInst, 0);
            // Checks that the DN_HAS_PROBLEM bit agrees with a nonzero problem code on every node
            // found.
            EXPECT_EQ((status & DN_HAS_PROBLEM) != 0, problem != 0);
            SetupDiDestroyDeviceInfoList(set);
            return {r, problem};
        }
        SetupDiDestroyDeviceInfoList(set);
        // No matching node gives CR_NO_SUCH_DEVNODE with problem 0, which the plug test expects
        // after an unplug.
        return {CR_NO_SUCH_DEVNODE, 0};
    }
};

// Section and key names match in any case ("s" finds [S], "K" finds k). Quotes keep commas and
// semicolons, and a doubled quote becomes one. %n% comes from [strings] and %% becomes %, while
// the unknown %none% stays as written. A ';' outside quotes starts a comment, and a line without
// '=' has the key "".
TEST_F(PnpTest, TheInfReaderTakesValuesAsWindowsWritesThem) {
    auto inf = Inf::Parse("[version]\nclass = \"Print, er\" ; comment\nClassGUID={X}\n"
                          "[S]\n a , \"b;c\" ,%n%,%%,%none%\nk=\"say \"\"hi\"\"\"\n"
                          "[T]\ne = x=y\n[strings]\nn=\"fifty, five\"\n");
    ASSERT_TRUE(inf);
    EXPECT_EQ(inf->ClassName(), "Print, er"); // a section's and a key's name in any case
    EXPECT_EQ(inf->ClassGuid(), "{X}");
    const auto* s = inf->Section("s");
    ASSERT_TRUE(s);
    ASSERT_EQ(s->size(), 2u);
    EXPECT_EQ((*s)[0].key, "");
    EXPECT_EQ((*s)[0].values, (std::vector<std::string>{"a", "b;c", "fifty, five", "%", "%none%"}));
    EXPECT_EQ(inf->Value("S", "K"), "say \"hi\"");
    EXPECT_EQ(inf->Value("T", "e"), "x=y"); // only the first '=' parts the key from the values

    // Each bad text makes Parse return null and set the message. Errors tied to a line carry its
    // 1-based number, while the missing [Version] has none.
    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"[Other]\na=b\n", "no [Version] section"},
        {"a=b\n[Version]\n", "line 1: a line outside a section"},
        {"[Version]\nClass=\"open\n", "line 2: a quote is not closed"},
        {"[Version]\n[]\n", "line 2: bad section name"},
    };
    for (const auto& c : bad) {
        std::string error;
        EXPECT_FALSE(Inf::Parse(c.text, &error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

// kScanInf decorates its models NTx86.6.0 and NTamd64.6.1. The reader takes the decoration of the
// machine's architecture with the highest version not above the system's, e.g. Windows 10 x64
// gives NTamd64.6.1. Vista x64 (6.0) is below amd64's 6.1 and XP is below x86's 6.0. With no
// undecorated [Models], these yield no model.
TEST_F(PnpTest, ModelsComeFromTheBestDecorationForTheMachine) {
    const struct {
        const char* release;
        vmk::win32::Arch arch;
        const char* description; // "" for none
        const char* section;
    } cases[] = {
        {"7", vmk::win32::Arch::X64, "ZEKA VMK731L SCAN", "Scan.NTamd64.6.1"},
        {"10", vmk::win32::Arch::X64, "ZEKA VMK731L SCAN",
         "Scan.NTamd64.6.1"},                                                // the highest below the system
        {"vista", vmk::win32::Arch::X86, "ZEKA VMK731L SCAN (x86)", "Scan"}, // no decorated install section
        {"7", vmk::win32::Arch::X86, "ZEKA VMK731L SCAN (x86)", "Scan"},
        {"vista", vmk::win32::Arch::X64, "", ""}, // amd64 only from 6.1
        {"xp", vmk::win32::Arch::X86, "", ""},
    };
    auto inf = Inf::Parse(kScanInf);
    ASSERT_TRUE(inf);
    for (const auto& c : cases) {
        Windows(c.release, c.arch);
        const auto models = inf->Models();
        // An empty description marks the cases that must yield no model at all.
        if (!*c.description) {
            EXPECT_TRUE(models.empty()) << c.release;
            continue;
        }
        ASSERT_EQ(models.size(), 1u) << c.release;
        EXPECT_EQ(models[0].description, c.description);
        // The install section takes the decoration when the INF has it ([Scan.NTamd64.6.1]); the
        // x86 models have none, so they fall back to plain "Scan".
        EXPECT_EQ(models[0].section, c.section);
        EXPECT_EQ(models[0].manufacturer, "ZEKA");
        // The amd64 line lists two ids but yields one model whose hardwareId is the first.
        EXPECT_EQ(models[0].hardwareId, "USB\\VID_2B17&PID_0032&REV_0001&MI_00");
    }
}

// ClassNameSize 5 is one short of "Image" and its NUL: the call fails with
// ERROR_INSUFFICIENT_BUFFER and reports 6 as needed. With room, the name and the GUID parsed from
// ClassGuid come back, checked by Data1 and the last Data4 byte.
TEST_F(PnpTest, TheInfClassAndItsErrors) {
    WriteFile("C:\\Setup\\scan.inf", kScanInf);
    WriteFile("C:\\Setup\\classless.inf", "[Version]\nSignature=\"$Windows NT$\"\n");
    WriteFile("C:\\Setup\\text.inf", "just text\n");
    GUID g{};
    char name[6];
    DWORD required = 0;
    EXPECT_FALSE(SetupDiGetINFClassA("C:\\Setup\\scan.inf", &g, name, 5, &required));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(required, 6u); // "Image" and its NUL
    // RequiredSize may be null when the buffer is big enough.
    ASSERT_TRUE(SetupDiGetINFClassA("C:\\Setup\\scan.inf", &g, name, sizeof(name), nullptr));
    EXPECT_STREQ(name, "Image");
    EXPECT_EQ(g.Data1, 0x6BDD1FC6u);
    EXPECT_EQ(g.Data4[7], 0x2F);
    const struct {
        const char* path;
        DWORD error;
    } cases[] = {
        {"C:\\Setup\\missing.inf", ERROR_FILE_NOT_FOUND},
        {"C:\\Setup", ERROR_FILE_NOT_FOUND},
        {"C:\\Setup\\classless.inf", ERROR_INVALID_CLASS},
        {"C:\\Setup\\text.inf", ERROR_WRONG_INF_STYLE},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(SetupDiGetINFClassA(c.path, &g, name, sizeof(name), nullptr)) << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
}

TEST_F(PnpTest, SetsOfSetupClassesHoldTheCompositeAndItsFunctions) {
    // One plug yields three nodes, enumerated as the composite first and then its functions MI_00
    // and MI_01. Each is matched here by its first hardware id.
    ASSERT_TRUE(PlugDevice(MakePrinterDevice("vmk731l", 0x2B17)));
    HDEVINFO set =
        SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES | DIGCF_PROFILE);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    std::vector<std::string> ids;
    SP_DEVINFO_DATA d{};
    d.cbSize = sizeof(d);
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &d); i++) {
        char buf[512] = {};
        // The type pointer and RequiredSize are null, so only the buffer is filled, and it holds
        // the first id as a string.
        ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyA(set, &d, SPDRP_HARDWAREID, nullptr,
                                                      reinterpret_cast<BYTE*>(buf), sizeof(buf), nullptr));
        ids.push_back(buf);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"USB\\VID_2B17&PID_0032&REV_0001",
                                             "USB\\VID_2B17&PID_0032&REV_0001&MI_00",
                                             "USB\\VID_2B17&PID_0032&REV_0001&MI_01"}));
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    // The scanner's class holds nothing until its driver is installed.
    const GUID image = {0x6BDD1FC6, 0x810F, 0x11D0, {0xBE, 0xC7, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F}};
    // The set is filtered by class GUID: the plugged functions are not yet of the image class, so
    // index 0 already fails.
    set = SetupDiGetClassDevsA(&image, nullptr, nullptr, DIGCF_PRESENT);
    EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, &d));
    SetupDiDestroyDeviceInfoList(set);
    // Once pulled, DIGCF_PRESENT leaves it out.
    ASSERT_TRUE(UnplugDevice("vmk731l"));
    // After the unplug no element is present, so enumeration fails at index 0.
    set = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, &d));
    SetupDiDestroyDeviceInfoList(set);
}

TEST_F(PnpTest, InstallParametersAndTheDriverListOfOneInf) {
    Windows("7", vmk::win32::Arch::X64);
    WriteFile("C:\\Setup\\scan.inf", kScanInf);
    HDEVINFO set = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    SP_DEVINSTALL_PARAMS_A p{};
    // cbSize must equal the structure's size; one byte less fails with ERROR_INVALID_USER_BUFFER.
    p.cbSize = sizeof(p) - 1;
    EXPECT_FALSE(SetupDiGetDeviceInstallParamsA(set, nullptr, &p));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
    p.cbSize = sizeof(p);
    ASSERT_TRUE(SetupDiGetDeviceInstallParamsA(set, nullptr, &p));
    p.Flags = DI_ENUMSINGLEINF;
    // DI_ENUMSINGLEINF with an empty DriverPath is refused with ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(SetupDiSetDeviceInstallParamsA(set, nullptr, &p)); // one INF, but which?
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    snprintf(p.DriverPath, sizeof(p.DriverPath), "C:\\Setup\\missing.inf");
    p.FlagsEx = DI_FLAGSEX_ALLOWEXCLUDEDDRVS;
    // Setting a path to a missing file succeeds; the ERROR_FILE_NOT_FOUND shows only when the
    // driver list is built from it.
    ASSERT_TRUE(SetupDiSetDeviceInstallParamsA(set, nullptr, &p));
    EXPECT_FALSE(SetupDiBuildDriverInfoList(set, nullptr, SPDIT_CLASSDRIVER));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    snprintf(p.DriverPath, sizeof(p.DriverPath), "C:\\Setup\\scan.inf");
    ASSERT_TRUE(SetupDiSetDeviceInstallParamsA(set, nullptr, &p));
    SP_DEVINSTALL_PARAMS_A back{};
    back.cbSize = sizeof(back);
    ASSERT_TRUE(SetupDiGetDeviceInstallParamsA(set, nullptr, &back));
    EXPECT_EQ(back.Flags, static_cast<DWORD>(DI_ENUMSINGLEINF));
    EXPECT_EQ(back.FlagsEx, static_cast<DWORD>(DI_FLAGSEX_ALLOWEXCLUDEDDRVS));
    EXPECT_STREQ(back.DriverPath, "C:\\Setup\\scan.inf");

    // On Windows 7 x64 the single INF yields one class driver, from its amd64 model, so index 1
    // below gives ERROR_NO_MORE_ITEMS.
    ASSERT_TRUE(SetupDiBuildDriverInfoList(set, nullptr, SPDIT_CLASSDRIVER));
    SP_DRVINFO_DATA_V1_A v1{};
    v1.cbSize = sizeof(v1); // the first version of the record is taken too
    ASSERT_TRUE(SetupDiEnumDriverInfoA(set, nullptr, SPDIT_CLASSDRIVER, 0,
                                       reinterpret_cast<PSP_DRVINFO_DATA_A>(&v1)));
    EXPECT_STREQ(v1.Description, "ZEKA VMK731L SCAN");
    EXPECT_STREQ(v1.MfgName, "ZEKA");
    EXPECT_STREQ(v1.ProviderName, "ZEKA");
    // A null record fails with ERROR_INVALID_USER_BUFFER, the same error as a bad cbSize.
    EXPECT_FALSE(SetupDiEnumDriverInfoA(set, nullptr, SPDIT_CLASSDRIVER, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
    v1.cbSize = sizeof(v1) + 1; // a record of neither version
    EXPECT_FALSE(SetupDiEnumDriverInfoA(set, nullptr, SPDIT_CLASSDRIVER, 0,
                                        reinterpret_cast<PSP_DRVINFO_DATA_A>(&v1)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
    v1.cbSize = sizeof(v1);
    SP_DRVINFO_DATA_A v2{};
    v2.cbSize = sizeof(v2);
    EXPECT_FALSE(SetupDiEnumDriverInfoA(set, nullptr, SPDIT_CLASSDRIVER, 1, &v2));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));

    // The detail: its size first, then the ids after the record.
    DWORD required = 0;
    // A null buffer of size 0 fails with ERROR_INSUFFICIENT_BUFFER but writes the needed size.
    EXPECT_FALSE(SetupDiGetDriverInfoDetailA(set, nullptr, reinterpret_cast<PSP_DRVINFO_DATA_A>(&v1), nullptr,
                                             0, &required));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // The ids are the model's two hardware ids, each NUL-ended, plus a closing NUL: 37 + 28 + 1 =
    // 66 bytes. Required is the fixed part up to HardwareID plus these 66.
    const std::string ids = std::string("USB\\VID_2B17&PID_0032&REV_0001&MI_00") + '\0' +
                            "USB\\VID_2B17&PID_0032&MI_00" + '\0' + '\0';
    EXPECT_EQ(required, offsetof(SP_DRVINFO_DETAIL_DATA_A, HardwareID) + ids.size());
    alignas(SP_DRVINFO_DETAIL_DATA_A) BYTE buffer[1024];
    auto* detail = reinterpret_cast<PSP_DRVINFO_DETAIL_DATA_A>(buffer);
    // cbSize holds the fixed structure size, not the buffer size; the buffer size is passed
    // separately, and one byte short of required still fails.
    detail->cbSize = sizeof(SP_DRVINFO_DETAIL_DATA_A);
    EXPECT_FALSE(SetupDiGetDriverInfoDetailA(set, nullptr, reinterpret_cast<PSP_DRVINFO_DATA_A>(&v1), detail,
                                             required - 1, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    ASSERT_TRUE(SetupDiGetDriverInfoDetailA(set, nullptr, reinterpret_cast<PSP_DRVINFO_DATA_A>(&v1), detail,
                                            sizeof(buffer), nullptr));
    EXPECT_EQ(std::string(detail->HardwareID, ids.size()), ids);
    // "USB\VID_2B17&PID_0032&REV_0001&MI_00" is 36 characters, so with its NUL the compatible ids
    // start at 37. They take the remaining 29 bytes: 27 characters, their NUL and the closing NUL.
    EXPECT_EQ(detail->CompatIDsOffset, 37u);
    EXPECT_EQ(detail->CompatIDsLength, static_cast<DWORD>(ids.size() - 37));
    EXPECT_STREQ(detail->SectionName, "Scan.NTamd64.6.1");
    EXPECT_STREQ(detail->InfFileName, "C:\\Setup\\scan.inf");
    EXPECT_STREQ(detail->DrvDescription, "ZEKA VMK731L SCAN");

    // Destroying the driver list keeps the set usable: enumeration then reports
    // ERROR_NO_MORE_ITEMS, not a bad handle.
    ASSERT_TRUE(SetupDiDestroyDriverInfoList(set, nullptr, SPDIT_CLASSDRIVER));
    EXPECT_FALSE(SetupDiEnumDriverInfoA(set, nullptr, SPDIT_CLASSDRIVER, 0, &v2));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    ASSERT_TRUE(SetupDiDestroyDeviceInfoList(set));
    // After the set itself is destroyed, its handle gives ERROR_INVALID_HANDLE.
    EXPECT_FALSE(SetupDiBuildDriverInfoList(set, nullptr, SPDIT_CLASSDRIVER));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(PnpTest, TheUpdateInstallsTheScannerAndTheRemovalUndoesIt) {
    Windows("7", vmk::win32::Arch::X64);
    WriteFile("C:\\Setup\\scan.inf", kScanInf);
    ASSERT_TRUE(PlugDevice(MakePrinterDevice("vmk731l", 0x2B17)));
    const char* scanner = "USB\\VID_2B17&PID_0032&REV_0001&MI_00";
    // Before the update, the scanner function has no driver and reports CM_PROB_FAILED_INSTALL.
    EXPECT_EQ(Problem(scanner), std::make_pair(CONFIGRET(CR_SUCCESS), ULONG(CM_PROB_FAILED_INSTALL)));
    EXPECT_EQ(Problem("USB\\VID_2B17&PID_0032&REV_0001&MI_01").second, 0u); // Windows's own printing driver

    // reboot starts TRUE so that EXPECT_FALSE proves the update wrote it.
    BOOL reboot = TRUE;
    ASSERT_TRUE(UpdateDriverForPlugAndPlayDevicesA(nullptr, scanner, "C:\\Setup\\scan.inf", 0, &reboot));
    EXPECT_FALSE(reboot);
    EXPECT_EQ(Problem(scanner).second, 0u);
    // The instance key is named by the id without REV and by the device's name. Its Driver value
    // points at the class key's \0000, which records the INF path and the matched id.
    const std::string instance = "SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_2B17&PID_0032&MI_00\\vmk731l";
    EXPECT_EQ(Value(instance, "Driver"), "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000");
    EXPECT_EQ(Value(instance, "Class"), "Image");
    EXPECT_EQ(Value(std::string(kScanClassKey) + "\\0000", "InfPath"), "C:\\Setup\\scan.inf");
    EXPECT_EQ(Value(std::string(kScanClassKey) + "\\0000", "MatchingDeviceId"), scanner);
    const std::string iface =
        "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}"
        "\\##?#USB#VID_2B17&PID_0032&MI_00#VMK731L#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
    EXPECT_EQ(Value(iface, "DeviceInstance"), "USB\\VID_2B17&PID_0032&MI_00\\vmk731l");
    // The node is of the scanner's class now.
    const GUID image = {0x6BDD1FC6, 0x810F, 0x11D0, {0xBE, 0xC7, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F}};
    HDEVINFO set = SetupDiGetClassDevsA(&image, nullptr, nullptr, DIGCF_PRESENT);
    SP_DEVINFO_DATA d{};
    d.cbSize = sizeof(d);
    // Exactly one present device now has the image class, the scanner function.
    ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &d));
    EXPECT_EQ(d.ClassGuid.Data1, image.Data1);
    EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 1, &d));
    SetupDiDestroyDeviceInfoList(set);

    // Installed already: only a forced update installs again, on a new key.
    EXPECT_FALSE(UpdateDriverForPlugAndPlayDevicesA(nullptr, scanner, "C:\\Setup\\scan.inf", 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    ASSERT_TRUE(UpdateDriverForPlugAndPlayDevicesA(nullptr, scanner, "C:\\Setup\\scan.inf", INSTALLFLAG_FORCE,
                                                   nullptr));
    // The forced reinstall leaves Driver at \0000 and creates no \0001 key.
    EXPECT_EQ(Value(instance, "Driver"), "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000");
    EXPECT_FALSE(KeyExists(std::string(kScanClassKey) + "\\0001"));

    // The composite goes with its functions; the interface keys stay for the uninstall.
    set = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    // Element 0 is the composite, as enumerated in the sets test. Removing it takes the functions
    // and their driver key with it.
    ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &d));
    ASSERT_TRUE(SetupDiRemoveDevice(set, &d));
    SetupDiDestroyDeviceInfoList(set);
    // The hardware stays plugged, so Problem still finds the scanner node, now back to
    // CM_PROB_FAILED_INSTALL.
    EXPECT_EQ(Problem(scanner).second, ULONG(CM_PROB_FAILED_INSTALL));
    EXPECT_FALSE(KeyExists(instance));
    EXPECT_FALSE(KeyExists(std::string(kScanClassKey) + "\\0000"));
    // The class key and the interface key are left in place.
    EXPECT_TRUE(KeyExists(kScanClassKey));
    EXPECT_TRUE(KeyExists(iface));
}

TEST_F(PnpTest, TheUpdateRefusesWhatItCannotInstall) {
    Windows("7", vmk::win32::Arch::X64);
    WriteFile("C:\\Setup\\scan.inf", kScanInf);
    ASSERT_TRUE(PlugDevice(MakePrinterDevice("vmk731l", 0x2B17)));
    const char* scanner = "USB\\VID_2B17&PID_0032&REV_0001&MI_00";
    const struct {
        const char* id;
        const char* inf;
        DWORD flags;
        bool wow64;
        DWORD error;
    } cases[] = {
        {scanner, "C:\\Setup\\scan.inf", INSTALLFLAG_FORCE, true, ERROR_IN_WOW64},
        {scanner, "C:\\Setup\\missing.inf", INSTALLFLAG_FORCE, false, ERROR_FILE_NOT_FOUND},
        {"USB\\VID_FFFF&PID_0001", "C:\\Setup\\scan.inf", 0, false, ERROR_NO_SUCH_DEVINST},
        {"USB\\VID_2B17&PID_0032&REV_0001&MI_01", "C:\\Setup\\scan.inf", 0, false, ERROR_NO_COMPAT_DRIVERS},
        {scanner, "C:\\Setup\\scan.inf", 0x100, false, ERROR_INVALID_FLAGS},
        {"", "C:\\Setup\\scan.inf", 0, false, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        vmk::win32::SetProcess32Bit(c.wow64);
        EXPECT_FALSE(UpdateDriverForPlugAndPlayDevicesA(nullptr, c.id, c.inf, c.flags, nullptr)) << c.id;
        EXPECT_EQ(GetLastError(), c.error) << c.id << " " << c.inf;
        EXPECT_EQ(Problem(scanner).second, ULONG(CM_PROB_FAILED_INSTALL));
    }
    // The process is set back to 64-bit so the rest of the test runs as such.
    vmk::win32::SetProcess32Bit(false);
    // The same device pulled out is no device to install on.
    ASSERT_TRUE(UnplugDevice("vmk731l"));
    // Even a forced update finds no present device with the id after the unplug.
    EXPECT_FALSE(UpdateDriverForPlugAndPlayDevicesA(nullptr, scanner, "C:\\Setup\\scan.inf",
                                                    INSTALLFLAG_FORCE, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SUCH_DEVINST));
}

TEST_F(PnpTest, PlugAndPlayInstallsFromAPackageAndKeepsDriversWhileUnplugged) {
    Windows("7", vmk::win32::Arch::X64);
    // A package of the machine's INF folder installs itself on the plug.
    WriteFile("C:\\Windows\\inf\\oem0.inf", kScanInf);
    ASSERT_TRUE(PlugDevice(MakePrinterDevice("vmk731l", 0x2B17)));
    const char* scanner = "USB\\VID_2B17&PID_0032&REV_0001&MI_00";
    EXPECT_EQ(Problem(scanner).second, 0u);
    EXPECT_EQ(Problem("USB\\VID_2B17&PID_0032&REV_0001").second,
              ULONG(CM_PROB_FAILED_INSTALL)); // no printer package
    ASSERT_TRUE(UnplugDevice("vmk731l"));
    // After the unplug Problem finds no node and returns its own CR_NO_SUCH_DEVNODE marker.
    EXPECT_EQ(Problem(scanner).first, CONFIGRET(CR_NO_SUCH_DEVNODE)); // not in a set of present devices
    ASSERT_TRUE(std::filesystem::remove(MachinePath("C:\\Windows\\inf\\oem0.inf")));
    // Plugged again it has the driver it had, package or not.
    ASSERT_TRUE(PlugDevice(MakePrinterDevice("vmk731l", 0x2B17)));
    EXPECT_EQ(Problem(scanner).second, 0u);
    // ListDevices reports the one plugged device, and its first function carries the class key
    // \0000 as its driver.
    auto list = ListDevices();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].functions[0].driver, "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000");
    // Unplugging a name that was never plugged fails.
    EXPECT_FALSE(UnplugDevice("other"));
}

TEST_F(PnpTest, TheNodeStatusOfWhatIsNoNode) {
    // Both outputs start at 1 so the root check below shows that problem was written as 0.
    ULONG status = 1, problem = 1;
    // 0x7FFF is no node and gives CR_INVALID_DEVNODE. A null status pointer gives
    // CR_INVALID_POINTER, and nonzero flags give CR_INVALID_FLAG, each checked on node 1.
    EXPECT_EQ(CM_Get_DevNode_Status(&status, &problem, 0x7FFF, 0), CONFIGRET(CR_INVALID_DEVNODE));
    EXPECT_EQ(CM_Get_DevNode_Status(nullptr, &problem, 1, 0), CONFIGRET(CR_INVALID_POINTER));
    EXPECT_EQ(CM_Get_DevNode_Status(&status, &problem, 1, 1), CONFIGRET(CR_INVALID_FLAG));
    ASSERT_EQ(CM_Get_DevNode_Status(&status, &problem, 1, 0), CONFIGRET(CR_SUCCESS)); // the root runs
    EXPECT_EQ(problem, 0u);
    EXPECT_NE(status & DN_STARTED, 0u);
}

} // namespace
