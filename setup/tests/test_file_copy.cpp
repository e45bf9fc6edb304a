// The printer installer's files: the file set of each printer copied into the
// data folder, the driver directory and the system directory with the grants
// and protected lists, an install over an install, and the removal.
#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "driver.h"
#include "security/access_check.h"
#include "setup_fixture.h"
#include "ui/commctrl.h"
#include "win32/testsupport.h"

namespace {

using setup_test::SetupTest;
using vmk::win32::Arch;

constexpr const char* kData = "C:\\Program Files (x86)\\ZEKA\\VMK731L";
constexpr const char* kDataX86 = "C:\\Program Files\\ZEKA\\VMK731L";
constexpr const char* kRegistrationTool = "VMK731L_精度校准工具.exe";
constexpr const char* kSampleSheet = "VMK731L_精度校准样张.pdf";
constexpr const char* kUserManual = "VMK731L_使用说明书.pdf";
const std::vector<std::string> kTools = {kRegistrationTool, kSampleSheet, kUserManual, "VMK731L_IP_Set.exe"};

// The install medium in C:\Setup: each file of the sub-folder holds "sub NAME",
// the tools and documents beside it "root NAME" (they are in both places).
class FileCopyTest : public SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        ASSERT_TRUE(vmk::security::SetStandardUser("guest", true));
    }
    void TearDown() override {
        vmk::win32::SetUserName("user");
        SetupTest::TearDown();
    }
    // Also gives the machine (of its release) the lists Windows puts on its folders.
    void Medium(const char* sub, const std::string& prefix, int n) {
        for (const char* f : {"C:\\Program Files", "C:\\Program Files (x86)"})
            std::filesystem::create_directories(MachinePath(f));
        std::string error;
        ASSERT_TRUE(vmk::security::ApplyWindowsDefaults(&error)) << error;
        const std::string i = std::to_string(n);
        std::vector<std::string> files = {prefix + "_UNIDRV_" + i + ".DLL",
                                          prefix + "_UNIDRVUI_" + i + ".DLL",
                                          prefix + "_UNIDRV_" + i + ".HLP", prefix + "_UNIRES_" + i + ".DLL",
                                          prefix + "_STDNAMES_" + i + ".GPD"};
        for (const char* kind : {"_DRV_%.INI", "_DRV_%.DLL", "_PUI_%.DLL", "_DRV_%.GPD", "_PLM_%.DLL",
                                 "_PSM_%.EXE", "_VND_%.DLL"}) {
            std::string name = prefix + kind;
            name.replace(name.find('%'), 1, i);
            files.push_back(name);
        }
        for (const char* f : {"_SMD.DAT", "_RES.DAT", "_EXEPrintLog.DLL"}) files.push_back(prefix + f);
        files.insert(files.end(), setup_test::kWaterMarkBitmaps.begin(), setup_test::kWaterMarkBitmaps.end());
        for (const auto& t : kTools) {
            files.push_back(t);
            Write(std::string("C:\\Setup\\") + t, "root " + t);
        }
        for (const auto& f : files) Write(std::string("C:\\Setup\\") + sub + "\\" + f, "sub " + f);
        ASSERT_TRUE(SetCurrentDirectoryA("C:\\Setup"));
    }
    void Write(const std::string& windowsPath, const std::string& text) {
        const auto p = MachinePath(windowsPath);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    std::string Read(const std::string& windowsPath) {
        std::ifstream in(MachinePath(windowsPath), std::ios::binary);
        if (!in) return "(missing)";
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static std::string DriverDirectory() {
        char dir[MAX_PATH];
        DWORD needed = 0;
        EXPECT_TRUE(GetPrinterDriverDirectoryA(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(dir), MAX_PATH,
                                               &needed));
        return dir;
    }
    // OEMn.INF (read-only, with the [Strings] line given) and OEMn.PNF; after
    // a removal, whether each pair is gone as expected.
    struct Inf {
        int n;
        const char* strings;
        bool goes;
    };
    void WriteInfs(const std::vector<Inf>& infs) {
        for (const Inf& i : infs) {
            const std::string inf = "C:\\Windows\\INF\\OEM" + std::to_string(i.n);
            Write(inf + ".INF", std::string("[Strings]\r\n") + i.strings + "\r\n");
            Write(inf + ".PNF", "p");
            ASSERT_TRUE(SetFileAttributesA((inf + ".INF").c_str(), FILE_ATTRIBUTE_READONLY));
        }
    }
    void ExpectInfsGone(const std::vector<Inf>& infs) {
        for (const Inf& i : infs)
            for (const char* ext : {".INF", ".PNF"})
                EXPECT_EQ(
                    std::filesystem::exists(MachinePath("C:\\Windows\\INF\\OEM" + std::to_string(i.n) + ext)),
                    !i.goes)
                    << i.n << ext;
    }
    static bool Writes(const std::string& path) {
        HANDLE h =
            CreateFileA(SetupAnsi(path.c_str()).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        CloseHandle(h);
        return true;
    }
};

TEST_F(FileCopyTest, TheUsbPrintersFileSetOn64BitWindows7) {
    Windows("7", Arch::X64);
    Medium("Setup_win7_x64", "VMK731L", 6);
    HWND lines[3];
    for (HWND& h : lines)
        h = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND bar = CreateWindowExA(0, "msctls_progress32", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                               nullptr);
    char folder[MAX_PATH] = "";
    CPrintDriver d("", "", "");
    d.Bind(lines[0], lines[1], lines[2], bar, folder);
    EXPECT_EQ(d.CopyFiles(0), 0u);

    // The data folder: the data files and programs from the sub-folder, the tools from the medium's root.
    const std::string data = kData;
    for (const char* f : {"VMK731L_RES.DAT", "VMK731L_SMD.DAT", "VMK731L_EXEPrintLog.DLL", "WaterMarkA4.bmp",
                          "WaterMarkB5.bmp", "VMK731L_PSM_6.EXE", "VMK731L_DRV_6.INI"})
        EXPECT_EQ(Read(data + "\\" + f), std::string("sub ") + f);
    for (const auto& t : kTools) EXPECT_EQ(Read(data + "\\" + t), "root " + t);
    EXPECT_EQ(Read(data + "\\VMK731L_PLM_6.DLL"), "(missing)");
    // The driver directory: everything from the sub-folder.
    const std::string dir = DriverDirectory();
    for (const std::string f : std::initializer_list<const char*>{"VMK731L_UNIDRV_6.DLL",
                                                                  "VMK731L_UNIDRVUI_6.DLL",
                                                                  "VMK731L_UNIDRV_6.HLP",
                                                                  "VMK731L_UNIRES_6.DLL",
                                                                  "VMK731L_STDNAMES_6.GPD",
                                                                  "VMK731L_PSM_6.EXE",
                                                                  "VMK731L_RES.DAT",
                                                                  "VMK731L_SMD.DAT",
                                                                  "VMK731L_EXEPrintLog.DLL",
                                                                  "WaterMarkA4.bmp",
                                                                  "WaterMarkB5.bmp",
                                                                  "VMK731L_VND_6.DLL",
                                                                  "VMK731L_DRV_6.INI",
                                                                  "VMK731L_DRV_6.DLL",
                                                                  "VMK731L_PUI_6.DLL",
                                                                  "VMK731L_DRV_6.GPD",
                                                                  "VMK731L_PLM_6.DLL",
                                                                  kRegistrationTool,
                                                                  kSampleSheet,
                                                                  kUserManual,
                                                                  "VMK731L_IP_Set.exe"})
        EXPECT_EQ(Read(dir + "\\" + f), "sub " + f);
    // The system directory of the 32-bit program: the USB build's monitor goes where redirection sends it.
    EXPECT_EQ(Read("C:\\Windows\\SysWOW64\\VMK731L_PLM_6.DLL"), "sub VMK731L_PLM_6.DLL");
    EXPECT_EQ(Read("C:\\Windows\\System32\\VMK731L_PLM_6.DLL"), "(missing)");
    EXPECT_EQ(Read("C:\\Windows\\SysWOW64\\VMK731L_VND_6.DLL"), "(missing)");
    // The last copy is on the progress page.
    char system[MAX_PATH];
    GetSystemDirectoryA(system, MAX_PATH);
    EXPECT_EQ(vmk::ui::driver::ReadWindow(lines[0])->caption, "正在复制驱动文件...");
    EXPECT_EQ(vmk::ui::driver::ReadWindow(lines[1])->caption,
              "从:C:\\Setup\\Setup_win7_x64\\VMK731L_PLM_6.DLL");
    EXPECT_EQ(vmk::ui::driver::ReadWindow(lines[2])->caption,
              std::string("到:") + system + "\\VMK731L_PLM_6.DLL");
    EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 61);

    // Every user writes the data files, but neither the programs nor the folder that holds them.
    vmk::win32::SetUserName("guest");
    for (const char* f :
         {"VMK731L_RES.DAT", "VMK731L_SMD.DAT", "WaterMarkA4.bmp", "WaterMarkB5.bmp", "VMK731L_DRV_6.INI"})
        EXPECT_TRUE(Writes(data + "\\" + f)) << f;
    for (const std::string f :
         std::initializer_list<const char*>{"VMK731L_PSM_6.EXE", "VMK731L_EXEPrintLog.DLL",
                                            "VMK731L_IP_Set.exe", kRegistrationTool, kSampleSheet})
        EXPECT_FALSE(Writes(data + "\\" + f)) << f;
    EXPECT_FALSE(Writes(data + "\\planted.dll"));
    vmk::win32::SetUserName("user");
    EXPECT_EQ(vmk::security::DescribeFileList(MachinePath(data + "\\VMK731L_PSM_6.EXE")),
              "protected allow Administrators 0x001F01FF allow SYSTEM 0x001F01FF allow Users 0x001200A9");
    // The documents are no programs: they keep what the folder hands them.
    for (const char* f : {kSampleSheet, kUserManual})
        EXPECT_EQ(vmk::security::DescribeFileList(MachinePath(data + "\\" + f))
                      .value_or("(none)")
                      .rfind("protected", 0),
                  std::string::npos)
            << f;
    for (HWND h : lines) DestroyWindow(h);
    DestroyWindow(bar);
}

// The progress bar's positions, one for each PBM_SETPOS it is sent.
std::vector<int> g_positions;
LRESULT CALLBACK RecordPositions(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == PBM_SETPOS) g_positions.push_back(static_cast<int>(wp));
    return DefWindowProcA(h, msg, wp, lp);
}

// Both printers place all six watermark bitmaps from the sub-folder, each
// open to every user, in the folder no standard user may add to, beside the
// other data files (granted), the programs (protected) and the documents
// (the folder's list); the driver directory gets the A4 and B5 bitmaps; the
// last printer's removal takes all six.
TEST_F(FileCopyTest, EachPrinterPlacesTheSixWatermarkBitmapsForEveryUserToRewrite) {
    Windows("7", Arch::X64);
    for (const auto& [prefix, network] : {std::pair{"VMK731L", 0}, std::pair{"VMK731LN", 1}}) {
        std::filesystem::remove_all(MachinePath(kData));
        Medium("Setup_win7_x64", prefix, 6);
        CPrintDriver d("", "", "");
        ASSERT_EQ(d.CopyDriverFiles(network), 0u) << prefix;
        const std::string data = kData, p = prefix;
        for (const std::string& f : setup_test::kWaterMarkBitmaps)
            EXPECT_EQ(Read(data + "\\" + f), "sub " + f);
        std::map<std::string, std::string> lists = {{p + "_RES.DAT", "everyone"},
                                                    {p + "_SMD.DAT", "everyone"},
                                                    {p + "_EXEPrintLog.DLL", "protected"},
                                                    {kRegistrationTool, "protected"},
                                                    {kSampleSheet, "folder's"},
                                                    {kUserManual, "folder's"},
                                                    {"VMK731L_IP_Set.exe", "protected"},
                                                    {p + "_PSM_6.EXE", "protected"}};
        if (!network) lists[p + "_DRV_6.INI"] = "everyone";
        for (const std::string& f : setup_test::kWaterMarkBitmaps) lists[f] = "everyone";
        EXPECT_EQ(setup_test::ListsIn(MachinePath(data)), lists) << prefix;
        setup_test::ExpectAStandardUserRewritesEachBitmap(data);
        const std::string dir = DriverDirectory();
        for (const std::string& f : setup_test::kWaterMarkBitmaps)
            EXPECT_EQ(Read(dir + "\\" + f),
                      f == "WaterMarkA4.bmp" || f == "WaterMarkB5.bmp" ? "sub " + f : "(missing)")
                << prefix << " " << f;
        d.RemoveToolShortcuts();
        for (const std::string& f : setup_test::kWaterMarkBitmaps)
            EXPECT_EQ(Read(data + "\\" + f), "(missing)") << prefix << " " << f;
    }
}

TEST_F(FileCopyTest, TheBarMovesThroughEachCopysPosition) {
    Windows("7", Arch::X64);
    Medium("Setup_win7_x64", "VMK731L", 6);
    WNDCLASSA wc{};
    wc.lpfnWndProc = RecordPositions;
    wc.lpszClassName = "PositionRecorder";
    RegisterClassA(&wc);
    HWND lines[3];
    for (HWND& h : lines)
        h = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND bar = CreateWindowExA(0, "PositionRecorder", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                               nullptr);
    ASSERT_NE(bar, nullptr);
    g_positions.clear();
    char folder[MAX_PATH] = "";
    CPrintDriver d("", "", "");
    d.Bind(lines[0], lines[1], lines[2], bar, folder);
    ASSERT_EQ(d.CopyDriverFiles(0), 0u);
    // The driver directory's files: the Unidrv files, the status monitor, the
    // data files, the tools and bitmaps; the file set of the OS code; then the
    // language monitor in the system directory.
    EXPECT_EQ(g_positions, (std::vector<int>{10, 12, 14, 16, 18, 18, 21, 24, 27, 30, 33,
                                             33, 33, 33, 33, 33, 36, 39, 42, 45, 48, 61}));
}

TEST_F(FileCopyTest, AnInstallOverAnInstallReplacesOnlyTheDataFolder) {
    Windows("xp", Arch::X86);
    Medium("Setup_XP", "VMK731L", 1);
    // A missing source file is passed over.
    std::filesystem::remove(MachinePath("C:\\Setup\\Setup_XP\\VMK731L_PUI_1.DLL"));
    CPrintDriver d("", "", "");
    ASSERT_EQ(d.CopyDriverFiles(0), 0u);
    const std::string dir = DriverDirectory();
    EXPECT_EQ(Read(dir + "\\VMK731L_PUI_1.DLL"), "(missing)");
    EXPECT_EQ(Read(dir + "\\VMK731L_DRV_1.DLL"), "sub VMK731L_DRV_1.DLL");
    for (const char* f : {"Setup_XP\\VMK731L_SMD.DAT", "Setup_XP\\VMK731L_DRV_1.DLL",
                          "Setup_XP\\VMK731L_PLM_1.DLL", "VMK731L_IP_Set.exe"})
        Write(std::string("C:\\Setup\\") + f, "new");
    ASSERT_EQ(d.CopyDriverFiles(0), 0u);
    EXPECT_EQ(Read(std::string(kDataX86) + "\\VMK731L_SMD.DAT"), "new");
    EXPECT_EQ(Read(std::string(kDataX86) + "\\VMK731L_IP_Set.exe"), "new");
    EXPECT_EQ(Read(dir + "\\VMK731L_SMD.DAT"), "sub VMK731L_SMD.DAT");
    EXPECT_EQ(Read(dir + "\\VMK731L_DRV_1.DLL"), "sub VMK731L_DRV_1.DLL");
    EXPECT_EQ(Read("C:\\Windows\\System32\\VMK731L_PLM_1.DLL"), "sub VMK731L_PLM_1.DLL");
}

TEST_F(FileCopyTest, TheNetworkBuildPlacesItsSystemFilesPastTheRedirection) {
    Windows("7", Arch::X64);
    Medium("Setup_win7_x64", "VMK731LN", 6);
    CPrintDriver d("", "", "");
    ASSERT_EQ(d.CopyDriverFiles(1), 0u);
    for (const char* f : {"VMK731LN_PLM_6.DLL", "VMK731LN_VND_6.DLL"}) {
        EXPECT_EQ(Read(std::string("C:\\Windows\\System32\\") + f), std::string("sub ") + f);
        EXPECT_EQ(Read(std::string("C:\\Windows\\SysWOW64\\") + f), "(missing)");
    }
    // The network build's data files under its own names, the tools under the USB build's; no plug-in INI.
    const std::string data = kData;
    for (const char* f :
         {"VMK731LN_RES.DAT", "VMK731LN_SMD.DAT", "VMK731LN_EXEPrintLog.DLL", "VMK731LN_PSM_6.EXE"})
        EXPECT_EQ(Read(data + "\\" + f), std::string("sub ") + f);
    EXPECT_EQ(Read(data + "\\VMK731L_IP_Set.exe"), "root VMK731L_IP_Set.exe");
    EXPECT_EQ(Read(data + "\\VMK731LN_DRV_6.INI"), "(missing)");
    // A redirection left off would send the 32-bit program's next system file elsewhere.
    char system[MAX_PATH];
    GetSystemDirectoryA(system, MAX_PATH);
    ASSERT_TRUE(
        CopyFileA("C:\\Setup\\VMK731L_IP_Set.exe", (std::string(system) + "\\probe.exe").c_str(), FALSE));
    EXPECT_EQ(Read("C:\\Windows\\SysWOW64\\probe.exe"), "root VMK731L_IP_Set.exe");

    // The removal takes them from the same place, and leaves what has the name under the redirection.
    Write("C:\\Windows\\SysWOW64\\VMK731LN_PLM_6.DLL", "other");
    EXPECT_EQ(d.DeleteDriverFiles(1), 0u);
    EXPECT_EQ(Read("C:\\Windows\\System32\\VMK731LN_PLM_6.DLL"), "(missing)");
    EXPECT_EQ(Read("C:\\Windows\\System32\\VMK731LN_VND_6.DLL"), "(missing)");
    EXPECT_EQ(Read("C:\\Windows\\SysWOW64\\VMK731LN_PLM_6.DLL"), "other");
}

TEST_F(FileCopyTest, Windows2000GetsNoDataFolder) {
    Windows("2000", Arch::X86);
    Medium("Setup_XP", "VMK731L", 1);
    CPrintDriver d("", "", "");
    ASSERT_EQ(d.CopyDriverFiles(0), 0u);
    EXPECT_FALSE(std::filesystem::exists(MachinePath(kDataX86)));
    EXPECT_EQ(Read(DriverDirectory() + "\\VMK731L_PLM_1.DLL"), "sub VMK731L_PLM_1.DLL");
    EXPECT_EQ(d.CopyDriverFiles(2), 0u); // another flag: nothing
}

TEST_F(FileCopyTest, TheRemovalTakesWhatTheInstallPutDownAndThePrintersInfFiles) {
    Windows("xp", Arch::X86);
    Medium("Setup_XP", "VMK731L", 1);
    CPrintDriver d("", "", "");
    ASSERT_EQ(d.CopyDriverFiles(0), 0u);
    const std::string dir = DriverDirectory();
    for (const char* sub : {"\\3\\", "\\zeka_vmk731l0829\\"})
        for (const char* f : {"VMK731L_UNIDRV_1.DLL", "VMK731L_DRV_1.GPD", "VMK731L_RES.DAT", "other.dll"})
            Write(dir + sub + f, "x");
    const std::vector<Inf> infs = {
        {0, "OEM_PRINT=vmk731l printer", true},
        {1, "OEM_SCAN=ZEKA VMK731L SCAN", true},
        {2, "OEM_PRINT=VMK731LN Printer", false}, // the network printer's
        {3, "Other=VMK731L Printer", false},
        {1000, "OEM_PRINT=VMK731L Printer", false}, // never looked at
    };
    WriteInfs(infs);

    EXPECT_EQ(d.DeleteDriverFiles(0), 0u);
    ExpectInfsGone(infs);
    EXPECT_EQ(Read("C:\\Windows\\System32\\VMK731L_PLM_1.DLL"), "(missing)");
    // The driver directory keeps nothing of the set, the bitmaps included.
    for (const std::string f : std::initializer_list<const char*>{"VMK731L_UNIDRV_1.DLL",
                                                                  "VMK731L_UNIDRVUI_1.DLL",
                                                                  "VMK731L_UNIDRV_1.HLP",
                                                                  "VMK731L_UNIRES_1.DLL",
                                                                  "VMK731L_STDNAMES_1.GPD",
                                                                  "VMK731L_PSM_1.EXE",
                                                                  "VMK731L_RES.DAT",
                                                                  "VMK731L_SMD.DAT",
                                                                  "VMK731L_EXEPrintLog.DLL",
                                                                  "WaterMarkA4.bmp",
                                                                  "WaterMarkB5.bmp",
                                                                  "VMK731L_VND_1.DLL",
                                                                  "VMK731L_DRV_1.INI",
                                                                  "VMK731L_DRV_1.DLL",
                                                                  "VMK731L_PUI_1.DLL",
                                                                  "VMK731L_DRV_1.GPD",
                                                                  "VMK731L_PLM_1.DLL",
                                                                  kRegistrationTool,
                                                                  kSampleSheet,
                                                                  kUserManual,
                                                                  "VMK731L_IP_Set.exe"})
        EXPECT_EQ(Read(dir + "\\" + f), "(missing)") << f;
    for (const char* sub : {"\\3\\", "\\zeka_vmk731l0829\\"}) {
        for (const char* f : {"VMK731L_UNIDRV_1.DLL", "VMK731L_DRV_1.GPD", "VMK731L_RES.DAT"})
            EXPECT_EQ(Read(dir + sub + f), "(missing)") << sub << f;
        EXPECT_EQ(Read(dir + sub + "other.dll"), "x");
    }
    // In the data folder only the programs and data files; the tools, documents and bitmaps are the
    // shortcuts' removal.
    const std::string data = kDataX86;
    for (const char* f : {"VMK731L_PSM_1.EXE", "VMK731L_DRV_1.INI", "VMK731L_SMD.DAT", "VMK731L_RES.DAT",
                          "VMK731L_EXEPrintLog.DLL"})
        EXPECT_EQ(Read(data + "\\" + f), "(missing)") << f;
    EXPECT_EQ(Read(data + "\\WaterMarkA4.bmp"), "sub WaterMarkA4.bmp");
    EXPECT_EQ(Read(data + "\\VMK731L_IP_Set.exe"), "root VMK731L_IP_Set.exe");

    // Nothing left to remove: nothing changes.
    EXPECT_EQ(d.DeleteDriverFiles(0), 0u);
    EXPECT_EQ(d.DeleteDriverFiles(5), 0u);
    EXPECT_EQ(Read(data + "\\WaterMarkA4.bmp"), "sub WaterMarkA4.bmp");
}

} // namespace

namespace {

TEST_F(FileCopyTest, OnlyTheDirectoryQueriesEndTheCopyAndTheRemoval) {
    Windows("xp", Arch::X86);
    Medium("Setup_XP", "VMK731L", 1);
    CPrintDriver d("", "", "");
    // The first query is the file set's own (BuildDriverInfo), the second the operation's.
    vmk::spool::FailCall(vmk::spool::Call::GetPrinterDriverDirectory, ERROR_INVALID_ENVIRONMENT, 1);
    EXPECT_EQ(d.CopyDriverFiles(0), static_cast<DWORD>(ERROR_INVALID_ENVIRONMENT));
    EXPECT_FALSE(std::filesystem::exists(MachinePath(kDataX86)));
    ASSERT_EQ(d.CopyDriverFiles(0), 0u);
    const std::string dir = DriverDirectory();

    // The removal has taken the system directory's files when the driver directory cannot be read.
    vmk::spool::FailCall(vmk::spool::Call::GetPrinterDriverDirectory, ERROR_INVALID_ENVIRONMENT, 1);
    EXPECT_EQ(d.DeleteDriverFiles(0), static_cast<DWORD>(ERROR_INVALID_ENVIRONMENT));
    EXPECT_EQ(Read("C:\\Windows\\System32\\VMK731L_PLM_1.DLL"), "(missing)");
    EXPECT_EQ(Read(dir + "\\VMK731L_PLM_1.DLL"), "sub VMK731L_PLM_1.DLL");
    EXPECT_EQ(Read(std::string(kDataX86) + "\\VMK731L_SMD.DAT"), "sub VMK731L_SMD.DAT");
}

// The network printer's removal takes its own printer's INF files only: the
// USB printer's and the scanner's stay.
TEST_F(FileCopyTest, TheNetworkRemovalTakesOnlyTheNetworkPrintersInfFiles) {
    Windows("xp", Arch::X86);
    Medium("Setup_XP", "VMK731LN", 1);
    CPrintDriver d("", "", "");
    ASSERT_EQ(d.CopyDriverFiles(1), 0u);
    const std::vector<Inf> infs = {
        {0, "OEM_PRINT=vmk731ln printer", true},
        {1, "OEM_PRINT=VMK731L Printer", false},
        {2, "OEM_SCAN=ZEKA VMK731L SCAN", false},
        {3, "OEM_PRINT=VMK731LN Printer2", false},
    };
    WriteInfs(infs);
    EXPECT_EQ(d.DeleteDriverFiles(1), 0u);
    ExpectInfsGone(infs);
}

// A driver directory the machine lacks is made with the folders above it,
// and no other folder comes with them.
TEST_F(FileCopyTest, AMissingDriverDirectoryIsMadeWithItsParentsOnly) {
    Windows("7", Arch::X64);
    Medium("Setup_win7_x64", "VMK731L", 6);
    const auto drivers = MachinePath("C:\\Windows\\System32\\spool\\drivers");
    std::filesystem::remove_all(drivers);
    const auto folders = [this] {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(MachinePath("C:\\")))
            if (e.is_directory()) out.push_back(e.path().string());
        std::sort(out.begin(), out.end());
        return out;
    };
    std::vector<std::string> before = folders();
    CPrintDriver d("", "", "");
    ASSERT_EQ(d.CopyDriverFiles(0), 0u);
    EXPECT_EQ(Read(DriverDirectory() + "\\VMK731L_DRV_6.GPD"), "sub VMK731L_DRV_6.GPD");
    for (auto p = MachinePath(DriverDirectory()); p != drivers.parent_path(); p = p.parent_path())
        before.push_back(p.string());
    before.push_back(MachinePath(kData).string()); // the data folder, and the vendor's above it
    before.push_back(MachinePath(kData).parent_path().string());
    std::sort(before.begin(), before.end());
    EXPECT_EQ(folders(), before);
}

} // namespace
