// The spooler's administration: drivers, monitors, the local port monitor's
// ports, printers added and deleted, the refusal while the spooler is stopped
// and for a standard user, the ANSI job calls an installer cancels jobs with.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "machine/testing.h"
#include "security/access_check.h"
#include "services/services_admin.h"
#include "spool/spool_admin.h"
#include "spool/winspool.h"
#include "win32/registry.h"
#include "win32/windows.h"
#include "win32/winver.h"

namespace {

namespace fs = std::filesystem;
using vmk::spool::ListDrivers;

// The x64 driver folder that the tests' drivers are placed in. Copied files land in its "3"
// subfolder, named for their driver version.
constexpr const char* kX64 = "C:\\Windows\\System32\\spool\\drivers\\x64";
// The spooler's registry root. After everything is removed again, the tests expect it to be gone.
constexpr const char* kPrintKey = "SYSTEM\\CurrentControlSet\\Control\\Print";

class SpoolAdminTest : public vmk::testing::MachineTest {
protected:
    // Writes text to the host file that MachinePath gives for a Windows path, creating the folders
    // as needed.
    void Place(const std::string& winPath, const std::string& text = "bytes") {
        const fs::path p = MachinePath(winPath);
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    bool Exists(const std::string& winPath) const { return fs::exists(MachinePath(winPath)); }
    // Checks through the registry API, so it sees exactly what the code under test wrote.
    static bool KeyExists(const char* path) {
        HKEY k = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
        RegCloseKey(k);
        return true;
    }

    // A level-3 record of files placed in the x64 driver folder.
    struct Record {
        // Fields are kept as strings of their own so that the pointers Get places in info stay
        // valid for the record's lifetime.
        std::string name = "VMK731LN Printer";
        std::string env = "Windows x64";
        std::string driver = std::string(kX64) + "\\UNIDRV.DLL";
        // A multi-string: each name ends with a NUL and the list with a second NUL.
        std::string deps = std::string("VMK731LN_RES.DAT") + '\0' + "SHARED.DLL" + '\0' + '\0';
        std::string monitor = "VMK731LN MONITOR Language Monitor";
        DRIVER_INFO_3A info{};
        // info is rebuilt from the fields on every call, so editing a field before calling Get
        // again changes the request. The returned pointer points into this record.
        LPBYTE Get() {
            info = DRIVER_INFO_3A{};
            info.cVersion = 3;
            info.pName = name.data();
            info.pEnvironment = env.data();
            info.pDriverPath = driver.data();
            info.pDataFile = const_cast<LPSTR>("VMK731LN.GPD");
            info.pConfigFile = const_cast<LPSTR>("UNIDRVUI.DLL");
            info.pHelpFile = const_cast<LPSTR>("UNIDRV.HLP");
            info.pDependentFiles = deps.data();
            info.pMonitorName = monitor.data();
            info.pDefaultDataType = const_cast<LPSTR>("RAW");
            return reinterpret_cast<LPBYTE>(&info);
        }
    };
    // Each file's content is its own name, so a test can read a copied file and tell which source
    // it came from.
    void PlaceDriverFiles() {
        for (const char* f :
             {"UNIDRV.DLL", "VMK731LN.GPD", "UNIDRVUI.DLL", "UNIDRV.HLP", "VMK731LN_RES.DAT", "SHARED.DLL"})
            Place(std::string(kX64) + "\\" + f, f);
    }
    void AddDriver(Record& r) {
        PlaceDriverFiles();
        // An ASSERT inside a helper returns only from the helper; the last error is streamed out
        // to show why the add failed.
        ASSERT_TRUE(AddPrinterDriverA(nullptr, 3, r.Get())) << GetLastError();
    }
    void AddPort(const char16_t* name) {
        // Adding a port needs a monitor handle opened with the administer right.
        HANDLE h = OpenXcv(SERVER_ACCESS_ADMINISTER);
        ASSERT_NE(h, nullptr);
        // status starts non-zero, so the expectation of 0 shows that the monitor actually wrote
        // it.
        DWORD status = 1, needed = 0;
        std::u16string port = name;
        // The input size counts the terminating NUL, at two bytes per UTF-16 unit.
        ASSERT_TRUE(XcvDataW(h, u"AddPort", reinterpret_cast<PBYTE>(port.data()),
                             static_cast<DWORD>((port.size() + 1) * 2), nullptr, 0, &needed, &status));
        EXPECT_EQ(status, 0u);
        ClosePrinter(h);
    }
    static HANDLE OpenXcv(DWORD access) {
        PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
        HANDLE h = nullptr;
        // The ",XcvMonitor <name>" form opens the port monitor itself rather than a printer; h
        // stays null when the open fails.
        OpenPrinterA(const_cast<LPSTR>(",XcvMonitor Local Port"), &h, &defaults);
        return h;
    }
    static DWORD Xcv(HANDLE h, const char16_t* command, std::u16string port, DWORD* out = nullptr) {
        // status starts at a value no monitor returns, and 0xFFFFFFFF is returned when XcvDataW
        // itself fails. The result thus tells a refused call apart from a monitor's status. value
        // receives the command's DWORD output, e.g. 0 or 1 for PortExists.
        DWORD status = 0xDEAD, needed = 0, value = 0;
        if (!XcvDataW(h, command, reinterpret_cast<PBYTE>(port.data()),
                      static_cast<DWORD>((port.size() + 1) * 2), reinterpret_cast<PBYTE>(&value),
                      sizeof value, &needed, &status))
            return 0xFFFFFFFF;
        if (out) *out = value;
        return status;
    }
    // The driver's name also serves as the comment, which the test at 856 reads back. A null
    // processor lets a case leave the print processor out.
    static HANDLE AddQueue(const char* name, const char* port, const char* driver = "VMK731LN Printer",
                           const char* processor = "winprint") {
        PRINTER_INFO_2A info{};
        info.pPrinterName = const_cast<LPSTR>(name);
        info.pPortName = const_cast<LPSTR>(port);
        info.pDriverName = const_cast<LPSTR>(driver);
        info.pComment = const_cast<LPSTR>(driver);
        info.pPrintProcessor = const_cast<LPSTR>(processor);
        return AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    }
};

// A full driver is added, read back from the registry, and survives a spooler restart; adding it
// again replaces it.
TEST_F(SpoolAdminTest, ADriverIsCopiedIntoItsVersionFolderAndRecordedWhereWindowsKeepsIt) {
    Record r;
    AddDriver(r);
    const auto drivers = ListDrivers();
    ASSERT_EQ(drivers.size(), 1u);
    const auto& d = drivers[0];
    EXPECT_EQ(d.name, "VMK731LN Printer");
    EXPECT_EQ(d.environment, "Windows x64");
    EXPECT_EQ(d.version, 3u);
    // The full path given for the driver file is recorded as the bare file name.
    EXPECT_EQ(d.driverPath, "UNIDRV.DLL");
    EXPECT_EQ(d.dataFile, "VMK731LN.GPD");
    EXPECT_EQ(d.configFile, "UNIDRVUI.DLL");
    EXPECT_EQ(d.helpFile, "UNIDRV.HLP");
    EXPECT_EQ(d.dependentFiles, (std::vector<std::string>{"VMK731LN_RES.DAT", "SHARED.DLL"}));
    EXPECT_EQ(d.monitor, "VMK731LN MONITOR Language Monitor");
    EXPECT_EQ(d.datatype, "RAW");
    for (const char* f : {"UNIDRV.DLL", "VMK731LN.GPD", "UNIDRVUI.DLL", "UNIDRV.HLP", "VMK731LN_RES.DAT"}) {
        // Reading only the first word is enough, because each placed file holds just its own name.
        std::ifstream in(MachinePath(std::string(kX64) + "\\3\\" + f));
        std::string text;
        in >> text;
        EXPECT_EQ(text, f);
    }
    EXPECT_TRUE(KeyExists("SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Drivers\\"
                          "Version-3\\VMK731LN Printer"));
    // The record is machine state: a spooler restart finds it.
    ASSERT_TRUE(vmk::services::SetServiceState("Spooler", SERVICE_STOPPED));
    ASSERT_TRUE(vmk::services::SetServiceState("Spooler", SERVICE_RUNNING));
    EXPECT_EQ(ListDrivers().size(), 1u);
    // Adding it again replaces it.
    r.monitor.clear();
    ASSERT_TRUE(AddPrinterDriverA(nullptr, 3, r.Get()));
    ASSERT_EQ(ListDrivers().size(), 1u);
    EXPECT_EQ(ListDrivers()[0].monitor, "");
}

// When one dependent file is missing, nothing is recorded and not even the present files are
// copied.
TEST_F(SpoolAdminTest, ADriverWithAFileMissingIsNotAdded) {
    Record r;
    PlaceDriverFiles();
    fs::remove(MachinePath(std::string(kX64) + "\\SHARED.DLL"));
    EXPECT_FALSE(AddPrinterDriverA(nullptr, 3, r.Get()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(ListDrivers().empty());
    EXPECT_FALSE(Exists(std::string(kX64) + "\\3\\UNIDRV.DLL"));
}

// Each bad request fails with a specific Windows error and leaves nothing installed.
TEST_F(SpoolAdminTest, BadDriverRequestsFailWithWindowsErrors) {
    PlaceDriverFiles();
    struct Case {
        const char* what;
        // Captureless lambdas convert to this function pointer, so each case edits a fresh record,
        // the level, or the server name.
        void (*change)(Record&, DWORD& level, std::string& server);
        DWORD error;
    } cases[] = {
        {"level 1", [](Record&, DWORD& l, std::string&) { l = 1; }, ERROR_INVALID_LEVEL},
        {"unknown environment", [](Record& r, DWORD&, std::string&) { r.env = "Windows 4.0"; },
         ERROR_INVALID_ENVIRONMENT},
        {"Itanium on an x64 machine", [](Record& r, DWORD&, std::string&) { r.env = "Windows IA64"; },
         ERROR_INVALID_ENVIRONMENT},
        {"another server", [](Record&, DWORD&, std::string& s) { s = "\\\\OTHER"; }, ERROR_INVALID_NAME},
        {"empty name", [](Record& r, DWORD&, std::string&) { r.name.clear(); }, ERROR_INVALID_PARAMETER},
        {"comma in the name", [](Record& r, DWORD&, std::string&) { r.name = "A,B"; },
         ERROR_INVALID_PARAMETER},
        {"no driver file", [](Record& r, DWORD&, std::string&) { r.driver.clear(); },
         ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        Record r;
        DWORD level = 3;
        std::string server;
        c.change(r, level, server);
        // The error is cleared first, so a stale value from an earlier case cannot satisfy the
        // check.
        SetLastError(0);
        EXPECT_FALSE(AddPrinterDriverA(server.empty() ? nullptr : server.data(), level, r.Get())) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    Record r;
    // Get fills info, and cVersion is then edited in place; calling Get again would reset it to 3.
    r.Get();
    r.info.cVersion = 4;
    EXPECT_FALSE(AddPrinterDriverA(nullptr, 3, reinterpret_cast<LPBYTE>(&r.info)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(AddPrinterDriverA(nullptr, 3, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(ListDrivers().empty());
}

TEST_F(SpoolAdminTest, NoEnvironmentIsTheCallersOwn) {
    // A 32-bit caller that names no environment gets x86, so the files are placed in the W32X86
    // folder.
    vmk::win32::SetProcess32Bit(true);
    const std::string x86 = "C:\\Windows\\System32\\spool\\drivers\\W32X86";
    for (const char* f : {"D.DLL", "D.GPD", "UI.DLL"}) Place(x86 + "\\" + f);
    // A level-2 record whose environment is null and whose files are given by bare names only.
    DRIVER_INFO_2A info{3,
                        const_cast<LPSTR>("Two"),
                        nullptr,
                        const_cast<LPSTR>("D.DLL"),
                        const_cast<LPSTR>("D.GPD"),
                        const_cast<LPSTR>("UI.DLL")};
    ASSERT_TRUE(AddPrinterDriverExA(nullptr, 2, reinterpret_cast<LPBYTE>(&info), APD_COPY_NEW_FILES));
    ASSERT_EQ(ListDrivers().size(), 1u);
    EXPECT_EQ(ListDrivers()[0].environment, "Windows NT x86");
    EXPECT_TRUE(Exists(x86 + "\\3\\UI.DLL"));
}

// A driver used by a printer cannot be deleted. Once unused, its deletion removes its registry
// keys but keeps its files.
TEST_F(SpoolAdminTest, ADriverInUseStaysAndAnUnusedOneGoesWithItsKeys) {
    Record r;
    AddDriver(r);
    // A name that was never added is reported as an unknown driver.
    EXPECT_FALSE(DeletePrinterDriverA(nullptr, const_cast<LPSTR>("Windows x64"), const_cast<LPSTR>("Other")));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINTER_DRIVER));
    // The port is added first because a printer needs an existing port.
    AddPort(u"127.0.0.5");
    HANDLE h = AddQueue("Net", "127.0.0.5");
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(DeletePrinterDriverA(nullptr, const_cast<LPSTR>("Windows x64"), r.name.data()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINTER_DRIVER_IN_USE));
    EXPECT_EQ(ListDrivers().size(), 1u);
    ASSERT_TRUE(DeletePrinter(h));
    ClosePrinter(h);
    ASSERT_TRUE(DeletePrinterDriverA(nullptr, const_cast<LPSTR>("Windows x64"), r.name.data()));
    EXPECT_TRUE(ListDrivers().empty());
    // The files stay; the registry is as it was before the driver came.
    EXPECT_TRUE(Exists(std::string(kX64) + "\\3\\UNIDRV.DLL"));
    // With no printers, monitors, or ports left, pruning removes the whole print key.
    EXPECT_FALSE(KeyExists(kPrintKey));
}

// With DPD_DELETE_UNUSED_FILES, only the files that no other driver lists are deleted.
TEST_F(SpoolAdminTest, TheExFormDeletesTheFilesNoOtherDriverNames) {
    Record a, b;
    AddDriver(a);
    // Record b keeps the default driver, data, config, and help files and lists only SHARED.DLL as
    // dependent, so VMK731LN_RES.DAT is named by driver a alone.
    b.name = "Other";
    b.deps = std::string("SHARED.DLL") + '\0' + '\0';
    ASSERT_TRUE(AddPrinterDriverA(nullptr, 3, b.Get()));
    ASSERT_TRUE(DeletePrinterDriverExA(nullptr, const_cast<LPSTR>("Windows x64"), a.name.data(),
                                       DPD_DELETE_UNUSED_FILES, 0));
    EXPECT_FALSE(Exists(std::string(kX64) + "\\3\\VMK731LN_RES.DAT"));
    EXPECT_TRUE(Exists(std::string(kX64) + "\\3\\SHARED.DLL"));
    EXPECT_TRUE(Exists(std::string(kX64) + "\\3\\UNIDRV.DLL")); // named by the other driver too
    // A specific version that is not there is an unknown driver.
    EXPECT_FALSE(DeletePrinterDriverExA(nullptr, const_cast<LPSTR>("Windows x64"), b.name.data(),
                                        DPD_DELETE_SPECIFIC_VERSION, 2));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINTER_DRIVER));
    EXPECT_EQ(ListDrivers().size(), 1u);
}

// A monitor needs its DLL in the system folder and is added only once. It cannot be deleted while
// a driver names it.
TEST_F(SpoolAdminTest, MonitorsAreAddedOnceAndDeletedWhenNoDriverNamesThem) {
    MONITOR_INFO_2A info{const_cast<LPSTR>("VMK731LN MONITOR Language Monitor"),
                         const_cast<LPSTR>("Windows x64"), const_cast<LPSTR>("VMK731LN_PLM_6.DLL")};
    // Before the DLL is placed, the add fails with a missing-module error.
    EXPECT_FALSE(AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&info)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    Place("C:\\Windows\\System32\\VMK731LN_PLM_6.DLL");
    ASSERT_TRUE(AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&info)));
    EXPECT_FALSE(AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&info)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINT_MONITOR_ALREADY_INSTALLED));
    ASSERT_EQ(vmk::spool::ListMonitors().size(), 1u);
    EXPECT_EQ(vmk::spool::ListMonitors()[0].dll, "VMK731LN_PLM_6.DLL");

    MONITOR_INFO_2A x86 = info, noDll = info;
    x86.pEnvironment = const_cast<LPSTR>("Windows NT x86");
    noDll.pName = const_cast<LPSTR>("Another");
    noDll.pDLLName = nullptr;
    // On this x64 machine only the machine's own environment is accepted for a monitor.
    EXPECT_FALSE(AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&x86)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ENVIRONMENT));
    EXPECT_FALSE(AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&noDll)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(AddMonitorA(nullptr, 1, reinterpret_cast<LPBYTE>(&info)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));

    Record r;
    AddDriver(r);
    // Driver r names this monitor as its language monitor, so deleting the monitor is refused
    // until the driver is gone.
    EXPECT_FALSE(DeleteMonitorA(nullptr, nullptr, info.pName));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINT_MONITOR_IN_USE));
    ASSERT_TRUE(DeletePrinterDriverA(nullptr, nullptr, r.name.data()));
    ASSERT_TRUE(DeleteMonitorA(nullptr, const_cast<LPSTR>("Windows x64"), info.pName));
    EXPECT_TRUE(vmk::spool::ListMonitors().empty());
    EXPECT_FALSE(DeleteMonitorA(nullptr, nullptr, info.pName));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINT_MONITOR));
    // Removing the last monitor prunes the Monitors key and the print key above it.
    EXPECT_FALSE(KeyExists(kPrintKey));
}

// The monitor's DLL is a file of the system folder: a name that reaches
// another folder is refused even where a file lies at its end.
TEST_F(SpoolAdminTest, AMonitorDllNamedOutsideTheSystemFolderIsRefused) {
    // Each case plants a file where its name would lead, so the refusal cannot be explained by a
    // missing file.
    const struct {
        const char* dll;
        const char* planted; // where the name leads from the system folder
    } cases[] = {
        {"../evil.dll", "C:\\Windows\\evil.dll"},
        {"../../evil.dll", "C:\\evil.dll"},
        {"sub/evil.dll", "C:\\Windows\\System32\\sub\\evil.dll"},
        {"C:evil.dll", "C:\\Windows\\System32\\evil.dll"},
        {"..", nullptr},
        {". .", nullptr},
    };
    int n = 0;
    for (const auto& c : cases) {
        if (c.planted) Place(c.planted);
        // Each case uses a monitor name of its own, so an "already installed" error cannot stand
        // in for the refusal.
        std::string name = "Evil Monitor " + std::to_string(++n);
        MONITOR_INFO_2A info{name.data(), nullptr, const_cast<LPSTR>(c.dll)};
        SetLastError(0);
        EXPECT_FALSE(AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&info))) << c.dll;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << c.dll;
    }
    EXPECT_TRUE(vmk::spool::ListMonitors().empty());
}

// Ports are added, queried, and deleted through XcvData on the local port monitor's handle.
TEST_F(SpoolAdminTest, TheLocalPortMonitorAddsAndDeletesPortsThroughXcvData) {
    HANDLE h = OpenXcv(SERVER_ACCESS_ADMINISTER);
    ASSERT_NE(h, nullptr);
    // exists starts at 7, so reading 0 shows that PortExists wrote its answer.
    DWORD exists = 7;
    EXPECT_EQ(Xcv(h, u"PortExists", u"127.0.0.5", &exists), 0u);
    EXPECT_EQ(exists, 0u);
    EXPECT_EQ(Xcv(h, u"AddPort", u"127.0.0.5"), 0u);
    EXPECT_EQ(Xcv(h, u"AddPort", u"127.0.0.5"), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(Xcv(h, u"PortExists", u"127.0.0.5", &exists), 0u);
    EXPECT_EQ(exists, 1u);
    EXPECT_EQ(vmk::spool::ListPorts(), std::vector<std::string>{"127.0.0.5"});
    EXPECT_EQ(Xcv(h, u"AddPort", u""), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(Xcv(h, u"Frobnicate", u"127.0.0.5"), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    // A port a printer uses stays.
    Record r;
    AddDriver(r);
    HANDLE queue = AddQueue("Net", "127.0.0.5");
    ASSERT_NE(queue, nullptr);
    // A port that a printer uses is refused as busy until the printer is deleted.
    EXPECT_EQ(Xcv(h, u"DeletePort", u"127.0.0.5"), static_cast<DWORD>(ERROR_BUSY));
    ASSERT_TRUE(DeletePrinter(queue));
    ClosePrinter(queue);
    EXPECT_EQ(Xcv(h, u"DeletePort", u"127.0.0.5"), 0u);
    EXPECT_EQ(Xcv(h, u"DeletePort", u"127.0.0.5"), static_cast<DWORD>(ERROR_UNKNOWN_PORT));
    EXPECT_TRUE(vmk::spool::ListPorts().empty());
    // Deleting the last port removes the ports key as well.
    EXPECT_FALSE(KeyExists("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports"));
    ClosePrinter(h);

    // Without the administer right the monitor refuses; a printer's handle is no monitor's.
    HANDLE user = OpenXcv(SERVER_ACCESS_ENUMERATE);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(Xcv(user, u"AddPort", u"127.0.0.6"), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ClosePrinter(user);
    ASSERT_TRUE(vmk::spool::AddPrinter({"Plain", "Plain", "USB001"}));
    HANDLE plain = nullptr;
    ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("Plain"), &plain, nullptr));
    // XcvData on an ordinary printer handle fails as a call, so the helper returns 0xFFFFFFFF with
    // an invalid-handle error.
    EXPECT_EQ(Xcv(plain, u"AddPort", u"127.0.0.6"), 0xFFFFFFFFu);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    ClosePrinter(plain);
    HANDLE other = nullptr;
    // Only the local port monitor can be opened; any other monitor name is an invalid printer
    // name.
    EXPECT_FALSE(OpenPrinterA(const_cast<LPSTR>(",XcvMonitor Standard Port"), &other, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
}

// Each missing piece fails with its own error. A valid printer gets the local attribute and forms,
// and printer names ignore case.
TEST_F(SpoolAdminTest, APrinterNeedsAnInstalledDriverAPortAndThePrintProcessor) {
    Record r;
    AddDriver(r);
    AddPort(u"127.0.0.5");
    struct Case {
        const char* name;
        const char* port;
        const char* driver;
        const char* processor;
        DWORD error;
    } cases[] = {
        {"Net", "127.0.0.9", "VMK731LN Printer", "winprint", ERROR_UNKNOWN_PORT},
        {"Net", "127.0.0.5", "Unknown Driver", "winprint", ERROR_UNKNOWN_PRINTER_DRIVER},
        {"Net", "127.0.0.5", "VMK731LN Printer", "lpr", ERROR_UNKNOWN_PRINTPROCESSOR},
        {"Net", "127.0.0.5", "VMK731LN Printer", nullptr, ERROR_UNKNOWN_PRINTPROCESSOR},
        {"A\\B", "127.0.0.5", "VMK731LN Printer", "winprint", ERROR_INVALID_PRINTER_NAME},
        {"", "127.0.0.5", "VMK731LN Printer", "winprint", ERROR_INVALID_PRINTER_NAME},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        // A null processor counts as unknown as well, just like "lpr".
        EXPECT_EQ(AddQueue(c.name, c.port, c.driver, c.processor), nullptr) << c.port << c.driver;
        EXPECT_EQ(GetLastError(), c.error) << c.port << " " << c.driver;
    }
    EXPECT_TRUE(vmk::spool::ListPrinters().empty());

    HANDLE h = AddQueue("VMK731LN Printer", "127.0.0.5");
    ASSERT_NE(h, nullptr);
    const auto p = vmk::spool::FindPrinter("VMK731LN Printer");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->driver, "VMK731LN Printer");
    EXPECT_EQ(p->port, "127.0.0.5");
    EXPECT_EQ(p->comment, "VMK731LN Printer");
    EXPECT_EQ(p->attributes, static_cast<uint32_t>(PRINTER_ATTRIBUTE_LOCAL));
    EXPECT_FALSE(p->forms.empty());
    // A name that differs only in case counts as the same printer.
    EXPECT_EQ(AddQueue("vmk731ln printer", "127.0.0.5"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINTER_ALREADY_EXISTS));
    // The USB port monitor's ports are there without being added.
    HANDLE usb = AddQueue("On USB", "USB001");
    EXPECT_NE(usb, nullptr);
    ClosePrinter(usb);
    ClosePrinter(h);
}

// Deleting a printer removes it with its jobs and moves the default to a remaining printer.
// Deleting the last printer clears the default.
TEST_F(SpoolAdminTest, DeletingThePrinterTakesItsJobsAndPassesTheDefaultOn) {
    Record r;
    AddDriver(r);
    AddPort(u"127.0.0.5");
    HANDLE first = AddQueue("First", "127.0.0.5");
    HANDLE second = AddQueue("Second", "USB001");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(SetDefaultPrinterA("Second"));
    ASSERT_TRUE(vmk::spool::AddJob("Second", vmk::spool::Job{}));

    HANDLE readOnly = nullptr;
    // A handle opened only for use may not delete the printer.
    PRINTER_DEFAULTSW use{nullptr, nullptr, PRINTER_ACCESS_USE};
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Second"), &readOnly, &use));
    EXPECT_FALSE(DeletePrinter(readOnly));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ClosePrinter(readOnly);

    ASSERT_TRUE(DeletePrinter(second));
    EXPECT_FALSE(vmk::spool::FindPrinter("Second"));
    char device[256] = "";
    GetProfileStringA("windows", "device", "", device, sizeof device);
    // The default moves to "First" in the profile's "name,winspool,port" form.
    EXPECT_STREQ(device, "First,winspool,127.0.0.5");
    // The handle outlives its printer: further calls on it fail as invalid, but closing it still
    // succeeds.
    EXPECT_FALSE(DeletePrinter(second)); // its printer is gone
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(ClosePrinter(second));

    ASSERT_TRUE(DeletePrinter(first));
    ClosePrinter(first);
    // With no printers left the device entry is gone, so the supplied default comes back.
    GetProfileStringA("windows", "device", "(none)", device, sizeof device);
    EXPECT_STREQ(device, "(none)");
}

// While the service is stopped, every administration and printer call fails with
// RPC_S_SERVER_UNAVAILABLE. Once it runs again, calls work and the machine state is kept.
TEST_F(SpoolAdminTest, EveryCallIsRefusedWhileTheSpoolerIsStopped) {
    Record r;
    AddDriver(r);
    AddPort(u"127.0.0.5");
    // The monitor handle is opened while the service runs, so XcvData is tested on a handle that
    // was valid beforehand.
    HANDLE xcv = OpenXcv(SERVER_ACCESS_ADMINISTER);
    ASSERT_NE(xcv, nullptr);
    ASSERT_TRUE(vmk::services::SetServiceState("Spooler", SERVICE_STOPPED));
    MONITOR_INFO_2A monitor{const_cast<LPSTR>("M"), nullptr, const_cast<LPSTR>("M.DLL")};
    const struct {
        const char* call;
        bool (*run)(Record&, HANDLE);
    } calls[] = {
        {"AddPrinterDriver", [](Record& r, HANDLE) { return AddPrinterDriverA(nullptr, 3, r.Get()) != 0; }},
        {"DeletePrinterDriver",
         [](Record& r, HANDLE) { return DeletePrinterDriverA(nullptr, nullptr, r.name.data()) != 0; }},
        {"DeleteMonitor",
         [](Record& r, HANDLE) { return DeleteMonitorA(nullptr, nullptr, r.monitor.data()) != 0; }},
        {"AddPrinter", [](Record&, HANDLE) { return AddQueue("Net", "127.0.0.5") != nullptr; }},
        {"OpenPrinter",
         [](Record& r, HANDLE) {
             HANDLE h = nullptr;
             return OpenPrinterA(r.name.data(), &h, nullptr) != 0;
         }},
        {"EnumPrinters",
         [](Record&, HANDLE) {
             DWORD needed = 0, count = 0;
             // An insufficient buffer is the normal answer to a size query, so it counts as
             // success; only the refusal makes this case fail.
             return EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count) != 0 ||
                    GetLastError() == ERROR_INSUFFICIENT_BUFFER;
         }},
        {"GetPrinterDriverDirectory",
         [](Record&, HANDLE) {
             BYTE buf[520];
             DWORD needed = 0;
             return GetPrinterDriverDirectoryA(nullptr, nullptr, 1, buf, sizeof buf, &needed) != 0;
         }},
        {"XcvData", [](Record&, HANDLE h) { return Xcv(h, u"AddPort", u"127.0.0.6") != 0xFFFFFFFF; }},
    };
    for (const auto& c : calls) {
        SetLastError(0);
        EXPECT_FALSE(c.run(r, xcv)) << c.call;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE)) << c.call;
    }
    EXPECT_FALSE(AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&monitor)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
    // The stopped service refused the calls but did not lose the recorded driver.
    EXPECT_EQ(ListDrivers().size(), 1u);
    ASSERT_TRUE(vmk::services::SetServiceState("Spooler", SERVICE_RUNNING));
    HANDLE queue = AddQueue("Net", "127.0.0.5");
    EXPECT_NE(queue, nullptr);
    ClosePrinter(queue);
    ClosePrinter(xcv);
}

// Once the process's user is made a standard user, adding a driver, a printer, or a monitor is
// denied and nothing is recorded.
TEST_F(SpoolAdminTest, AStandardUserMayNotAdministerTheSpooler) {
    char user[256] = "";
    DWORD cch = sizeof user;
    ASSERT_TRUE(GetUserNameA(user, &cch));
    ASSERT_TRUE(vmk::security::SetStandardUser(user, true));
    Record r;
    PlaceDriverFiles();
    EXPECT_FALSE(AddPrinterDriverA(nullptr, 3, r.Get()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(AddQueue("Net", "USB001"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The DLL is placed so the monitor has its file, leaving the user check as what decides the
    // outcome.
    Place("C:\\Windows\\System32\\VMK731LN_PLM_6.DLL");
    MONITOR_INFO_2A monitor{r.monitor.data(), nullptr, const_cast<LPSTR>("VMK731LN_PLM_6.DLL")};
    EXPECT_FALSE(AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&monitor)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(ListDrivers().empty());
    EXPECT_TRUE(vmk::spool::ListMonitors().empty());
}

// An ANSI caller sizes, lists, and cancels jobs at level 1. Setting a job at level 1 without data
// is refused.
TEST_F(SpoolAdminTest, AnAnsiCallerListsJobsAtLevelOneAndCancelsThem) {
    ASSERT_TRUE(vmk::spool::AddPrinter({"P", "P", "USB001"}));
    for (const char* doc : {"one", "two"}) {
        vmk::spool::Job j;
        j.document = doc;
        ASSERT_TRUE(vmk::spool::AddJob("P", j));
    }
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("P"), &h, nullptr));
    DWORD needed = 0, count = 0;
    // Starting at job 0 with 0xFFFFFFFF asks for every job. The first call passes no buffer, only
    // to learn the needed size.
    EXPECT_FALSE(EnumJobsA(h, 0, 0xFFFFFFFF, 1, nullptr, 0, &needed, &count));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    std::vector<BYTE> buf(needed);
    ASSERT_TRUE(EnumJobsA(h, 0, 0xFFFFFFFF, 1, buf.data(), needed, &needed, &count));
    ASSERT_EQ(count, 2u);
    const auto* jobs = reinterpret_cast<const JOB_INFO_1A*>(buf.data());
    EXPECT_STREQ(jobs[0].pDocument, "one");
    EXPECT_STREQ(jobs[1].pDocument, "two");
    EXPECT_STREQ(jobs[1].pPrinterName, "P");
    // A level-1 set without job data is refused as an invalid level. Cancelling uses level 0 with
    // only the command.
    EXPECT_FALSE(SetJobA(h, jobs[0].JobId, 1, buf.data(), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
    for (DWORD i = 0; i < count; ++i) EXPECT_TRUE(SetJobA(h, jobs[i].JobId, 0, nullptr, JOB_CONTROL_CANCEL));
    EXPECT_TRUE(vmk::spool::FindPrinter("P")->jobs.empty());
    ClosePrinter(h);
}

} // namespace
