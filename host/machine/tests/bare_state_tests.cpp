// A bare machine of a chosen Windows with the install medium, and the
// canonical state listing that two machines compare by.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "machine/bare_machine.h"
#include "machine/machine.h"
#include "machine/machine_setup.h"
#include "machine/machine_state.h"
#include "machine/pnp.h"
#include "machine/testing.h"
#include "security/access_check.h"
#include "spool/spool_admin.h"
#include "win32/registry.h"
#include "win32/testsupport.h"
#include "win32/windows.h"
#include "vmk_build_settings.h"

namespace {

namespace fs = std::filesystem;
using vmk::host::BareOptions;

// Each test gets a "-built" folder beside the fixture's machine holding five files whose contents
// are "built <name>", registered in options_.built for the bare machine to copy. The bare machine
// goes in a "-bare" sibling. TearDown removes both before the base class tears down.
class BareMachineTest : public vmk::testing::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        built_ = root_.parent_path() / (root_.filename().string() + "-built");
        fs::create_directories(built_);
        for (const char* t :
             {"VMK731LSetup", "VMK731L_DRV", "VMK731LN_PUI", "VMK731L_PLg.MDB", "PnpInstall"}) {
            std::ofstream(built_ / t) << "built " << t;
            options_.built[t] = built_ / t;
        }
        bare_ = root_.parent_path() / (root_.filename().string() + "-bare");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(built_, ec);
        fs::remove_all(bare_, ec);
        MachineTest::TearDown();
    }
    // Exists and Read switch the process's machine to bare_ only for the path mapping and then
    // return it to root_, which the rest of the fixture expects. Read opens the stream before
    // switching back, and a missing file reads as "".
    bool Exists(const std::string& windowsPath) {
        vmk::machine::SetRoot(bare_);
        const bool e = fs::exists(vmk::machine::MapWindowsPath(windowsPath));
        vmk::machine::SetRoot(root_);
        return e;
    }
    std::string Read(const std::string& windowsPath) {
        vmk::machine::SetRoot(bare_);
        std::ifstream in(vmk::machine::MapWindowsPath(windowsPath), std::ios::binary);
        vmk::machine::SetRoot(root_);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // DescribeState sets and restores the root itself, so no switching is needed here. EXPECT
    // rather than ASSERT lets a failed listing return "" and fail the comparisons that follow.
    static std::string State(const fs::path& dir) {
        std::string text, error;
        EXPECT_TRUE(vmk::host::DescribeState(dir, &text, &error)) << error;
        return text;
    }
    fs::path built_, bare_;
    BareOptions options_;
};

// An XP x86 machine reports release 5.1, has no printers, and has the W32X86\3 driver folder but
// no x64 folders and no Program Files (x86).
TEST_F(BareMachineTest, ABareXpMachineHasNoSuiteButTheInstallMedium) {
    options_.windows = "xp";
    options_.arch = "x86";
    vmk::host::BareReport report;
    std::string error;
    ASSERT_TRUE(vmk::host::InitBareMachine(bare_, options_, &error, &report)) << error;
    vmk::machine::SetRoot(bare_);
    const auto v = vmk::win32::MachineWindows();
    EXPECT_EQ(v.major, 5u);
    EXPECT_EQ(v.minor, 1u);
    EXPECT_EQ(v.arch, vmk::win32::Arch::X86);
    EXPECT_TRUE(vmk::spool::ListPrinters().empty());
    vmk::machine::SetRoot(root_);
    EXPECT_FALSE(Exists("C:\\Program Files (x86)"));
    EXPECT_FALSE(Exists("C:\\Windows\\System32\\spool\\drivers\\x64"));
    EXPECT_TRUE(Exists("C:\\Windows\\System32\\spool\\drivers\\W32X86\\3"));
    EXPECT_FALSE(Exists("C:\\Program Files\\ZEKA"));

    // Each file set on the medium receives the built file under that set's own name, so the same
    // VMK731L_DRV appears as _1.DLL in Setup_XP and as _6.DLL in Setup_win7_x64.
    EXPECT_EQ(Read("C:\\Setup\\VMK731LSetup.exe"), "built VMK731LSetup");
    EXPECT_EQ(Read("C:\\Setup\\Setup_XP\\VMK731L_DRV_1.DLL"), "built VMK731L_DRV");
    EXPECT_EQ(Read("C:\\Setup\\Setup_win7_x64\\VMK731L_DRV_6.DLL"), "built VMK731L_DRV");
    EXPECT_EQ(Read("C:\\Setup\\Setup_vista_IA64\\VMK731LN_PUI_4.DLL"), "built VMK731LN_PUI");
    EXPECT_EQ(Read("C:\\Setup\\Setup_XP\\VMK731L_PLg.MDB"), "built VMK731L_PLg.MDB");
    EXPECT_NE(Read("C:\\Setup\\VMK731L_PrinterINF.INF").find("OEM_PRINT=\"VMK731L Printer\""),
              std::string::npos);
    EXPECT_NE(Read("C:\\Setup\\VMK731L_ScanINF.INF").find("OEM_SCAN=\"ZEKA VMK731L SCAN\""),
              std::string::npos);
    EXPECT_NE(Read("C:\\Setup\\Setup_win7_x86\\VMK731LN_RES.DAT").find("VMK731LN Printer"),
              std::string::npos);
    EXPECT_NE(Read("C:\\Setup\\Setup_XP\\VMK731L_UNIDRV_1.DLL").find("stand-in"), std::string::npos);
    EXPECT_TRUE(Exists("C:\\Setup\\SCAN\\twain_32.DLL"));
    // Every file set carries the six watermark bitmaps the installs place.
    for (const char* set : {"Setup_XP", "Setup_win7_x64"})
        for (const char* f : {"WaterMarkA4.bmp", "WaterMarkB5.bmp", "WaterMarkC16K.bmp",
                              "WaterMarkA4_1200.bmp", "WaterMarkB5_1200.bmp", "WaterMarkC16K_1200.bmp"})
            EXPECT_EQ(Read(std::string("C:\\Setup\\") + set + "\\" + f), vmk::host::WaterMarkBitmapStandIn())
                << set << " " << f;
    // Windows's own lists: a standard user makes nothing in Program Files.
    vmk::machine::SetRoot(bare_);
    // As the standard user "guest", creating a folder in Program Files fails with
    // ERROR_ACCESS_DENIED. The user name is set back to "user" before the root returns to root_.
    ASSERT_TRUE(vmk::security::SetStandardUser("guest", true));
    vmk::win32::SetUserName("guest");
    EXPECT_FALSE(CreateDirectoryA("C:\\Program Files\\ZEKA", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    vmk::win32::SetUserName("user");
    vmk::machine::SetRoot(root_);
    // Both fallback installers are the one stand-in program, which reads its own name.
    EXPECT_EQ(Read("C:\\Setup\\Setup_win7_IA64\\PrintInstall.exe"), "built PnpInstall");
    EXPECT_EQ(Read("C:\\Setup\\Setup_XP\\ScanInstall.exe"), "built PnpInstall");
    EXPECT_TRUE(Exists("C:\\Setup\\VMK731L_IP_Set.exe") == false); // not built: reported, left out
    // The built map has no NetAddr entry, so report.missing must name it.
    bool reported = false;
    for (const auto& m : report.missing) reported |= m.find("NetAddr") != std::string::npos;
    EXPECT_TRUE(reported);
    // A second init over it is refused: nothing already there is lost.
    EXPECT_FALSE(vmk::host::InitBareMachine(bare_, options_, &error));
    EXPECT_NE(error.find("holds a machine already"), std::string::npos);
}

// Every processor's bare machine protects the Windows folders it has as
// Windows does: a standard user reads there and changes only the Temp
// folder and win.ini.
TEST_F(BareMachineTest, TheSystemFoldersOfEachProcessorCarryWindowsLists) {
    // The leading space joins the list to the folder name. Since each search requires folder +
    // this text after "\nfile-list ", "...\W32X86" cannot match the line of "...\W32X86\3".
    const std::string windows = " protected allow Administrators 0x001F01FF OICI allow SYSTEM 0x001F01FF "
                                "OICI allow Users 0x001200A9 OICI\n";
    const std::string drivers = "C:\\Windows\\System32\\spool\\drivers\\";
    const struct {
        const char *windows, *arch;
        std::vector<std::string> present, absent;
    } machines[] = {
        {"7",
         "x86",
         {"C:\\Windows", "C:\\Windows\\System32", drivers + "W32X86", drivers + "W32X86\\3",
          "C:\\Program Files"},
         {"C:\\Windows\\SysWOW64", drivers + "x64", "C:\\Program Files (x86)"}},
        {"7",
         "x64",
         {"C:\\Windows\\SysWOW64", drivers + "x64", drivers + "x64\\3", drivers + "W32X86\\3",
          "C:\\Program Files (x86)"},
         {drivers + "IA64"}},
        {"2008r2", "ia64", {drivers + "IA64", drivers + "IA64\\3", drivers + "W32X86\\3"}, {drivers + "x64"}},
    };
    // bare_ is wiped for each case because InitBareMachine refuses a directory that already holds
    // a machine. Absent folders are checked with folder + " " so no line starts with that path. As
    // guest, creating planted.dll fails in every present folder, while a file in Windows\Temp and
    // a win.ini write succeed.
    for (const auto& m : machines) {
        SCOPED_TRACE(m.arch);
        std::error_code ec;
        fs::remove_all(bare_, ec);
        options_.windows = m.windows;
        options_.arch = m.arch;
        std::string error;
        ASSERT_TRUE(vmk::host::InitBareMachine(bare_, options_, &error)) << error;
        const std::string state = State(bare_);
        for (const std::string& folder : m.present)
            EXPECT_NE(state.find("\nfile-list " + folder + windows), std::string::npos) << folder;
        for (const std::string& folder : m.absent)
            EXPECT_EQ(state.find("\nfile-list " + folder + " "), std::string::npos) << folder;

        vmk::machine::SetRoot(bare_);
        ASSERT_TRUE(vmk::security::SetStandardUser("guest", true));
        vmk::win32::SetUserName("guest");
        for (const std::string& folder : m.present) {
            const std::string made = folder + "\\planted.dll";
            HANDLE h = CreateFileA(made.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
            EXPECT_EQ(h, INVALID_HANDLE_VALUE) << made;
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        }
        HANDLE h =
            CreateFileA("C:\\Windows\\Temp\\guest.tmp", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        CloseHandle(h);
        EXPECT_TRUE(WriteProfileStringA("DRVSTM", "StmInUse", "0"));
        vmk::win32::SetUserName("user");
        vmk::machine::SetRoot(root_);
    }
}

// A mismatch is refused before anything is written, so no drive_c appears. An unknown processor
// gives its own message.
TEST_F(BareMachineTest, AReleaseAndProcessorThatDoNotGoTogetherAreRefused) {
    std::string error;
    options_.windows = "2000";
    options_.arch = "x64";
    EXPECT_FALSE(vmk::host::InitBareMachine(bare_, options_, &error));
    EXPECT_NE(error.find("does not run on x64"), std::string::npos);
    EXPECT_FALSE(fs::exists(bare_ / "drive_c"));
    options_.windows = "7";
    options_.arch = "arm";
    EXPECT_FALSE(vmk::host::InitBareMachine(bare_, options_, &error));
    EXPECT_NE(error.find("unknown processor"), std::string::npos);
}

// Default options give release 6.1.7601 SP1 on x64. Worked size: "built VMK731LSetup" is 6 + 12 =
// 18 bytes, hence size=18.
TEST_F(BareMachineTest, TheStateListsEachFactOnceSortedAndLeavesOutWhatIsVolatile) {
    std::string error;
    ASSERT_TRUE(vmk::host::InitBareMachine(bare_, options_, &error)) << error;
    const std::string before = State(bare_);
    EXPECT_EQ(State(bare_), before); // the same machine, the same text
    EXPECT_NE(before.find("[windows]\nrelease 6.1.7601 \"Service Pack 1\" x64"), std::string::npos);
    EXPECT_NE(before.find("service Spooler \"Print Spooler\""), std::string::npos);
    EXPECT_NE(before.find("file C:\\Setup\\VMK731LSetup.exe size=18 fnv1a64="), std::string::npos);
    EXPECT_NE(before.find("value HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion "
                          "\"CurrentVersion\" REG_SZ \"6.1\""),
              std::string::npos);

    // The programs' sockets and logs are not the machine's state.
    std::ofstream(bare_ / "ui" / "VMK731LSetup-1.sock") << "x";
    // The socket file lies under ui/, outside drive_c and the registry folders, so the listing is
    // unchanged byte for byte.
    EXPECT_EQ(State(bare_), before);

    vmk::machine::SetRoot(bare_);
    // The win.ini write shows up as an entry line, and the read-only bit shows as "attributes=R"
    // at the end of the file's line.
    ASSERT_TRUE(WriteProfileStringA("DRVSTM_VMK731LN", "PrintPortInUse", "192.168.0.20"));
    ASSERT_TRUE(SetFileAttributesA("C:\\Setup\\VMK731LSetup.exe", FILE_ATTRIBUTE_READONLY));
    vmk::machine::SetRoot(root_);
    const std::string after = State(bare_);
    EXPECT_NE(after.find("entry [DRVSTM_VMK731LN] PrintPortInUse=192.168.0.20"), std::string::npos);
    EXPECT_NE(after.find("VMK731LSetup.exe size=18 fnv1a64="), std::string::npos);
    EXPECT_NE(after.find("VMK731LSetup.exe size=18 fnv1a64="), std::string::npos);
    EXPECT_NE(after.find(" attributes=R\n"), std::string::npos);

    // The access lists of files and keys that carry their own.
    vmk::machine::SetRoot(bare_);
    ASSERT_TRUE(vmk::security::ApplyWindowsDefaults(&error)) << error;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_1", 0, nullptr,
                              0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_TRUE(vmk::security::ProtectDeviceKey(*vmk::win32::RegistryKeyFolder(key), &error)) << error;
    RegCloseKey(key);
    vmk::machine::SetRoot(root_);
    const std::string rights = State(bare_);
    EXPECT_NE(rights.find(
                  "[rights]\n"
                  "file-list C:\\ inherits allow Administrators 0x001F01FF OICI allow SYSTEM 0x001F01FF OICI "
                  "allow Users 0x001200A9 OICI allow Authenticated Users 0x001301BF OICIIO\n"),
              std::string::npos);
    EXPECT_NE(
        rights.find(
            "\nkey-list HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_1 protected "
            "allow SYSTEM 0x000F003F CI allow Administrators 0x00060019 CI allow Everyone 0x00020019 CI\n"),
        std::string::npos);
    EXPECT_NE(rights.find("file-list C:\\Program Files protected allow Administrators"), std::string::npos);

    // A directory without drive_c fails even with a null text.
    EXPECT_FALSE(vmk::host::DescribeState(bare_ / "nothing", nullptr, &error));
}

// The vendor id is printed as four uppercase hex digits, as the device ids hold it. After the
// plug, the composite and the scanner function carry a problem while the printer function does
// not. After a pull the device is listed as unplugged, and plugging it back gives exactly the
// first plugged state. A path without a machine fails with "no machine in".
TEST_F(BareMachineTest, ThePluggedPrinterShowsItsNodesAndStaysListedWhenPulled) {
    std::string error;
    ASSERT_TRUE(vmk::host::InitBareMachine(bare_, options_, &error)) << error;
    EXPECT_EQ(State(bare_).find("device vmk731l"), std::string::npos);
    ASSERT_TRUE(vmk::host::PlugPrinter(bare_, &error)) << error;
    const std::string plugged = State(bare_);
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(VMK_USB_VENDOR_ID));
    const std::string vid = "USB\\VID_" + std::string(hex) + "&PID_0032";
    for (const std::string& want :
         {std::string("device vmk731l present\n"),
          "composite vmk731l " + vid + "&REV_0001 " + vid + " problem=28\n",
          "function vmk731l 00 scanner " + vid + "&REV_0001&MI_00 " + vid + "&MI_00 problem=28\n",
          "function vmk731l 01 printer " + vid + "&REV_0001&MI_01 " + vid + "&MI_01\n",
          std::string("key HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\USBPRINT\n")})
        EXPECT_NE(plugged.find(want), std::string::npos) << want << plugged;
    ASSERT_TRUE(vmk::host::UnplugPrinter(bare_, &error)) << error;
    EXPECT_NE(State(bare_).find("device vmk731l unplugged\n"), std::string::npos);
    ASSERT_TRUE(vmk::host::PlugPrinter(bare_, &error)) << error;
    EXPECT_EQ(State(bare_), plugged);
    EXPECT_FALSE(vmk::host::PlugPrinter(bare_ / "nothing", &error));
    EXPECT_NE(error.find("no machine in"), std::string::npos);
}

} // namespace
