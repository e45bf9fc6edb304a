// Tests of making a machine with the suite installed, in-process and through
// the vmk-machine program.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "machine/machine.h"
#include "machine/machine_setup.h"
#include "machine/testing.h"
#include "security/access_check.h"
#include "setupapi/devices.h"
#include "spool/spool_admin.h"
#include "win32/testsupport.h"
#include "win32/windows.h"

namespace fs = std::filesystem;

namespace {

// Fixture built on MachineTest, which supplies root_ and MachinePath. It adds a folder of built
// deliverables that every InitMachine call in these tests receives through options_.
class MachineSetupTest : public vmk::testing::MachineTest {
protected:
    // The base SetUp must run first so that root_ exists. Each deliverable holds a short, distinct
    // text so a test can tell which source an installed copy came from: a copied VMK731L_DRV.so
    // must read "usb" and the network one "net".
    void SetUp() override {
        MachineTest::SetUp();
        deliverables_ = root_ / "built";
        fs::create_directories(deliverables_);
        // Only the rendering plug-ins and the print-log templates are built
        // here; the UI plug-ins and the recorders are not.
        std::ofstream(deliverables_ / "VMK731L_DRV.so") << "usb";
        std::ofstream(deliverables_ / "VMK731LN_DRV.so") << "net";
        std::ofstream(deliverables_ / "VMK731L_PLg.MDB") << "usb log";
        std::ofstream(deliverables_ / "VMK731LN_PLg.MDB") << "net log";
        // Tests change other fields of options_, such as netAddress, before calling InitMachine
        // again; the deliverables folder stays the same for the whole test.
        options_.deliverables = deliverables_;
    }

    // Maps a Windows path into the machine's host folder and returns the whole file as raw bytes.
    // A missing file gives an empty string, because the stream never opens and the iterators read
    // nothing.
    std::string Read(const std::string& windowsPath) {
        std::ifstream in(MachinePath(windowsPath), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Reads win.ini through the profile API. The "(absent)" default keeps a missing key apart from
    // an empty value, and the 256-byte buffer caps a value at 255 characters.
    std::string WinIni(const char* section, const char* key) {
        char buf[256] = "";
        GetProfileStringA(section, key, "(absent)", buf, sizeof buf);
        return buf;
    }

    fs::path deliverables_;
    vmk::host::InitOptions options_;
};

// One InitMachine call must set up everything: both printers with their forms, the copied drivers,
// the data-folder files, the win.ini entries and the USB device. It must also report each
// deliverable it could not find.
TEST_F(MachineSetupTest, InitInstallsBothPrintersFilesAndWinIni) {
    std::string error;
    vmk::host::InitReport report;
    ASSERT_TRUE(vmk::host::InitMachine(root_, options_, &error, &report)) << error;

    struct Want {
        const char* name;
        const char* port;
    } printers[] = {{"VMK731L Printer", "USB001"}, {"VMK731LN Printer", "127.0.0.1"}};
    auto installed = vmk::spool::ListPrinters();
    ASSERT_EQ(installed.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(installed[i].name, printers[i].name);
        EXPECT_EQ(installed[i].driver, printers[i].name);
        EXPECT_EQ(installed[i].port, printers[i].port);
        // Each form is counted by its flags, and the nested conditional picks which counter to
        // increment. A printer must carry every built-in form, exactly 9 printer forms and no user
        // forms.
        size_t builtin = 0, printer = 0, user = 0;
        for (const auto& f : installed[i].forms)
            (f.flags == FORM_BUILTIN ? builtin : f.flags == FORM_PRINTER ? printer : user)++;
        EXPECT_EQ(builtin, vmk::spool::BuiltinForms().size());
        EXPECT_EQ(printer, 9u);
        EXPECT_EQ(user, 0u);
    }

    EXPECT_EQ(Read("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\VMK731L_DRV.so"), "usb");
    EXPECT_EQ(Read("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\VMK731LN_DRV.so"), "net");
    // A deliverable that was not built is not created in the driver folder; it is listed in
    // report.missing instead.
    EXPECT_FALSE(fs::exists(MachinePath("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\VMK731L_PUI.so")));
    // These are exactly the eight names that SetUp did not build, in this order, so both the
    // content and the order of the list are checked.
    EXPECT_EQ(report.missing,
              (std::vector<std::string>{"VMK731L_PUI.so", "VMK731LN_PUI.so", "VMK731L_VND_6.DLL",
                                        "VMK731LN_VND_6.DLL", "VMK731L_EXEPrintLog.DLL",
                                        "VMK731LN_EXEPrintLog.DLL", "VMK731L_PSM.EXE", "VMK731LN_PSM.EXE"}));
    EXPECT_EQ(Read("C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731L_PLg.MDB"), "usb log");
    EXPECT_EQ(Read("C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731LN_PLg.MDB"), "net log");
    // The SMD.DAT files come from no deliverable, yet init must create each one as an empty
    // regular file.
    for (const char* f : {"VMK731L_SMD.DAT", "VMK731LN_SMD.DAT"}) {
        fs::path p = MachinePath(std::string("C:\\Program Files (x86)\\ZEKA\\VMK731L\\") + f);
        ASSERT_TRUE(fs::is_regular_file(p)) << f;
        EXPECT_EQ(fs::file_size(p), 0u) << f;
    }

    // The USB printer becomes the [windows] device, and both printers are entered under winspool
    // with their own ports.
    EXPECT_EQ(WinIni("windows", "device"), "VMK731L Printer,winspool,USB001");
    EXPECT_EQ(WinIni("Devices", "VMK731LN Printer"), "winspool,127.0.0.1");
    EXPECT_EQ(WinIni("PrinterPorts", "VMK731L Printer"), "winspool,USB001,15,45");

    // The printer on the USB port: the build's vendor id, the scanner on
    // interface 00 and the printer on 01, served at the socket of its name.
    const auto devices = vmk::setupapi::ListDevices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].name, vmk::host::kUsbDeviceName);
    EXPECT_TRUE(devices[0].present);
    // "%04X" writes the vendor id as four uppercase hex digits; for example, 0x1A2B gives "1A2B".
    // The 8-byte buffer leaves room for the terminator.
    char vid[8];
    std::snprintf(vid, sizeof vid, "%04X", vmk::setupapi::BuildVendorId());
    const std::string prefix = std::string("USB\\VID_") + vid + "&PID_0032";
    ASSERT_EQ(devices[0].functions.size(), 2u);
    const struct {
        const char* number;
        const char* role;
        const char* klass;
    } functions[] = {{"00", "scanner", vmk::setupapi::kStillImageClass},
                     {"01", "printer", vmk::setupapi::kUsbPrintClass}};
    // Function 00 is expected first and 01 second. The first hardware id of each ends in its
    // interface number; for the printer that is prefix + "&REV_0001&MI_01".
    for (size_t i = 0; i < 2; ++i) {
        const auto& f = devices[0].functions[i];
        EXPECT_EQ(f.number, functions[i].number);
        EXPECT_EQ(f.role, functions[i].role);
        ASSERT_TRUE(f.hardwareIds && !f.hardwareIds->empty());
        EXPECT_EQ(f.hardwareIds->front(), prefix + "&REV_0001&MI_" + functions[i].number);
        ASSERT_EQ(f.interfaces.size(), 1u);
        EXPECT_EQ(f.interfaces[0].classGuid, functions[i].klass);
    }
    // A pipe path under the printer function's interface must resolve back to the device and the
    // pipe name. The device's socket then lies under root_/devices/usb, named after the device.
    auto target = vmk::setupapi::ResolveDevicePath(devices[0].functions[1].interfaces[0].path + "\\PIPE00");
    ASSERT_TRUE(target);
    EXPECT_EQ(target->pipe, "PIPE00");
    EXPECT_EQ(vmk::setupapi::SocketPath(target->device.name), root_ / "devices" / "usb" / "vmk731l.sock");

    // The machine works through the Windows functions.
    HANDLE h = nullptr;
    // OpenPrinterW takes a non-const wide string, so the name is held in a mutable u16string and
    // passed through data().
    std::u16string name = u"VMK731LN Printer";
    ASSERT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
    ClosePrinter(h);
}

// Running init a second time must keep every change made on the machine: a user form, an edited
// SMD.DAT, a changed default device, an unplugged device and a log holding rows. It must still
// refresh driver copies from rebuilt deliverables.
TEST_F(MachineSetupTest, InitAgainKeepsWhatTheMachineHolds) {
    std::string error;
    ASSERT_TRUE(vmk::host::InitMachine(root_, options_, &error)) << error;
    ASSERT_TRUE(vmk::spool::AddForm("VMK731L Printer", "Mine", 100000, 100000));
    std::ofstream(MachinePath("C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731L_SMD.DAT"))
        << "[PRINT]\r\nA=1\r\n";
    ASSERT_TRUE(WriteProfileStringA("windows", "device", "Other,winspool,LPT1:"));
    ASSERT_TRUE(vmk::setupapi::SetDevicePresent(vmk::host::kUsbDeviceName, false));
    std::ofstream(deliverables_ / "VMK731L_DRV.so") << "rebuilt";
    std::ofstream(MachinePath("C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731L_PLg.MDB")) << "rows";

    options_.netAddress = "127.0.0.2";
    ASSERT_TRUE(vmk::host::InitMachine(root_, options_, &error)) << error;
    auto usb = vmk::spool::FindPrinter("VMK731L Printer");
    ASSERT_TRUE(usb);
    // The user's form survives re-init and stays the last form of the printer.
    EXPECT_EQ(usb->forms.back().name, "Mine");
    EXPECT_EQ(Read("C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731L_SMD.DAT"), "[PRINT]\r\nA=1\r\n");
    EXPECT_EQ(WinIni("windows", "device"), "Other,winspool,LPT1:");
    EXPECT_EQ(Read("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\VMK731L_DRV.so"), "rebuilt");
    EXPECT_EQ(Read("C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731L_PLg.MDB"), "rows")
        << "a log keeps its rows";
    // Running InstallDeliverables on its own also leaves the log file's contents alone.
    ASSERT_TRUE(vmk::host::InstallDeliverables(root_, deliverables_, &error)) << error;
    EXPECT_EQ(Read("C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731L_PLg.MDB"), "rows");
    EXPECT_EQ(vmk::spool::FindPrinter("VMK731LN Printer")->port, "127.0.0.1"); // installed printers stay
    const auto devices = vmk::setupapi::ListDevices(); // the unplugged printer stays unplugged, listed once
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_FALSE(devices[0].present);
}

// A standard user on the machine init made reads and runs what lies in the
// driver folder and the system folders, writes only the files the install
// grants to every user, and makes nothing there.
TEST_F(MachineSetupTest, AStandardUserWritesOnlyTheGrantedFilesOfTheSystemFolders) {
    // Builds three more deliverables so that the UI plug-in and both vendor libraries are
    // installed and have their access checked as well.
    for (const char* built : {"VMK731L_PUI.so", "VMK731L_VND_6.DLL", "VMK731LN_VND_6.DLL"})
        std::ofstream(deliverables_ / built) << built;
    std::string error;
    ASSERT_TRUE(vmk::host::InitMachine(root_, options_, &error)) << error;
    // Makes "guest" a standard user and acts as that user; the user name goes back to "user" at
    // the end of the test.
    ASSERT_TRUE(vmk::security::SetStandardUser("guest", true));
    vmk::win32::SetUserName("guest");
    const std::string x64 = "C:\\Windows\\System32\\spool\\drivers\\x64";
    // Only the RES.DAT copies inside the "3" folder and win.ini are writable. The RES.DAT files
    // directly under x64, and every driver, stay read-only.
    const struct {
        std::string file;
        bool writable;
    } files[] = {
        {x64 + "\\3\\VMK731L_DRV.so", false},     {x64 + "\\3\\VMK731LN_DRV.so", false},
        {x64 + "\\3\\VMK731L_PUI.so", false},     {x64 + "\\3\\VMK731L_VND_6.DLL", false},
        {x64 + "\\3\\VMK731LN_VND_6.DLL", false}, {x64 + "\\VMK731L_RES.DAT", false},
        {x64 + "\\VMK731LN_RES.DAT", false},      {x64 + "\\3\\VMK731L_RES.DAT", true},
        {x64 + "\\3\\VMK731LN_RES.DAT", true},    {"C:\\Windows\\win.ini", true},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        // Every file must open for read and execute. A write must succeed both through CreateFile
        // and through the profile API exactly when writable is set.
        HANDLE h = CreateFileA(f.file.c_str(), GENERIC_READ | GENERIC_EXECUTE, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        CloseHandle(h);
        h = CreateFileA(f.file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, f.writable);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        EXPECT_EQ(WritePrivateProfileStringA("SETDRV", "Probe", "1", f.file.c_str()) != FALSE, f.writable);
    }
    // CREATE_NEW fails on an existing file as well, so a planted name that already existed could
    // not make the check pass. Each system folder and driver folder, including the 32-bit driver
    // folder, must refuse a new file.
    for (const std::string& folder : {std::string("C:\\Windows"), std::string("C:\\Windows\\System32"),
                                      std::string("C:\\Windows\\SysWOW64"), x64, x64 + "\\3",
                                      std::string("C:\\Windows\\System32\\spool\\drivers\\W32X86\\3")}) {
        const std::string made = folder + "\\planted.dll";
        HANDLE h = CreateFileA(made.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE) << made;
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    // The guest user cannot delete an installed driver either.
    EXPECT_FALSE(DeleteFileA((x64 + "\\3\\VMK731L_DRV.so").c_str()));
    vmk::win32::SetUserName("user");
}

// The six watermark bitmaps lie in the data folder as the installs leave
// them: a standard user may rewrite each (the UI plug-in does, in place) but
// may make no file in the folder; a bitmap there already is a user's
// watermark and stays.
TEST_F(MachineSetupTest, InitPlacesTheSixWatermarkBitmapsForEveryUserToRewrite) {
    const std::string data = "C:\\Program Files (x86)\\ZEKA\\VMK731L\\";
    const char* const bitmaps[] = {"WaterMarkA4.bmp",      "WaterMarkB5.bmp",      "WaterMarkC16K.bmp",
                                   "WaterMarkA4_1200.bmp", "WaterMarkB5_1200.bmp", "WaterMarkC16K_1200.bmp"};
    std::string error;
    vmk::host::InitReport report;
    ASSERT_TRUE(vmk::host::InitMachine(root_, options_, &error, &report)) << error;
    // Each bitmap must hold what WaterMarkBitmapStandIn returns, appear in report.installed by its
    // Windows path, and carry the recorded access list.
    for (const char* f : bitmaps) {
        EXPECT_EQ(Read(data + f), vmk::host::WaterMarkBitmapStandIn()) << f;
        EXPECT_NE(std::find(report.installed.begin(), report.installed.end(), data + f),
                  report.installed.end())
            << f;
        // The installs' grant: read, write, run and delete for every user.
        EXPECT_EQ(vmk::security::DescribeFileList(MachinePath(data + f)),
                  "inherits allow Everyone 0x001301BF OICI")
            << f;
    }
    // The bitmap is overwritten before init runs again. Init must then leave the existing bitmap
    // as the user's watermark, not put its own content back.
    std::ofstream(MachinePath(data + "WaterMarkB5_1200.bmp"), std::ios::binary) << "a user's watermark";
    ASSERT_TRUE(vmk::host::InitMachine(root_, options_, &error)) << error;
    EXPECT_EQ(Read(data + "WaterMarkB5_1200.bmp"), "a user's watermark");

    ASSERT_TRUE(vmk::security::SetStandardUser("guest", true));
    vmk::win32::SetUserName("guest");
    for (const char* f : bitmaps) {
        // FILE_FLAG_OPEN_REPARSE_POINT opens the file itself rather than a link target. The error
        // code is printed so a failure shows why the open was refused.
        HANDLE h = CreateFileA((data + f).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << f << ": error " << GetLastError();
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    // Making a new file in the data folder must fail, and fail with access denied in particular,
    // not with some other error.
    HANDLE h = CreateFileA((data + "planted.bmp").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    // The grant reaches the bitmaps alone: the data files stay as they were.
    EXPECT_FALSE(WritePrivateProfileStringA("a", "b", "c", (data + "VMK731L_SMD.DAT").c_str()));
    vmk::win32::SetUserName("user");
}

// A link in a bitmap's place is never written through: init says it cannot
// open the bitmap, and the file the link names is not made.
TEST_F(MachineSetupTest, InitWritesNoBitmapThroughALink) {
    std::string error;
    ASSERT_TRUE(vmk::host::InitMachine(root_, options_, &error)) << error;
    const fs::path bitmap = MachinePath("C:\\Program Files (x86)\\ZEKA\\VMK731L\\WaterMarkC16K.bmp");
    const fs::path outside = root_.parent_path() / (root_.filename().string() + "-outside.bmp");
    fs::remove(bitmap);
    fs::create_symlink(outside, bitmap);
    EXPECT_FALSE(vmk::host::InitMachine(root_, options_, &error));
    EXPECT_EQ(error,
              "cannot open C:\\Program Files (x86)\\ZEKA\\VMK731L\\WaterMarkC16K.bmp to every user: error 2");
    // symlink_status looks at the path itself without following any link, so this confirms that
    // nothing was made at that location.
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside)));
    EXPECT_TRUE(fs::is_symlink(bitmap));
}

// Each bad network address (empty, holding a comma, holding a space) must make init fail with a
// non-empty error. The "m" subfolder keeps root_'s machine untouched. DescribeMachine and
// InstallDeliverables must both fail on a folder that holds no machine.
TEST_F(MachineSetupTest, BadRequestsFailWithAReason) {
    struct Case {
        const char* what;
        std::string address;
    } cases[] = {{"empty address", ""}, {"comma", "1.2.3.4,5"}, {"blank", "1.2.3.4 x"}};
    for (const auto& c : cases) {
        std::string error;
        options_.netAddress = c.address;
        EXPECT_FALSE(vmk::host::InitMachine(root_ / "m", options_, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    std::string error, text;
    EXPECT_FALSE(vmk::host::DescribeMachine(root_ / "nothing", &text, &error));
    EXPECT_FALSE(vmk::host::InstallDeliverables(root_ / "nothing", deliverables_, &error));
    EXPECT_EQ(vmk::machine::Root(), root_); // the process's machine is left as it was
}

// DescribeMachine numbers jobs from 1 and quotes the document name. It shows the status as eight
// hex digits with a word, so JOB_STATUS_ERROR appears as "0x00000002 (error)", and it puts
// statusText on an indented line below.
TEST_F(MachineSetupTest, ShowListsTheQueuedJobsWithTheirStatus) {
    std::string error, text;
    ASSERT_TRUE(vmk::host::InitMachine(root_, options_, &error)) << error;
    vmk::spool::Job waiting;
    waiting.document = "report.png";
    waiting.status = JOB_STATUS_ERROR;
    waiting.statusText = "USB001: the USB printer does not answer";
    vmk::spool::Job printed;
    printed.document = "page.png";
    printed.status = JOB_STATUS_PRINTED;
    ASSERT_TRUE(vmk::spool::AddJob("VMK731L Printer", waiting));
    ASSERT_TRUE(vmk::spool::AddJob("VMK731L Printer", printed));
    ASSERT_TRUE(vmk::host::DescribeMachine(root_, &text, &error)) << error;
    for (const char* want : {"jobs: 2", "1  \"report.png\"  status 0x00000002 (error)",
                             "        USB001: the USB printer does not answer\n",
                             "2  \"page.png\"  status 0x00000080 (printed)"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
}

#ifdef VMK_MACHINE_TOOL
// The exit status of one run of the tool and its output, with stderr merged into stdout.
struct ToolRun {
    int status;
    std::string out;
};

// Runs the built vmk-machine through the shell. The program path is wrapped in single quotes, but
// args is passed as given, so callers quote their own paths. status stays -1 when popen fails or
// the program does not exit normally.
ToolRun Tool(const std::string& args) {
    std::string cmd = std::string("'") + VMK_MACHINE_TOOL + "' " + args + " 2>&1";
    ToolRun r{-1, ""};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    // Keeps appending output until fread returns 0, at end of input or on error.
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// The machine folder name contains a space, which checks the quoting. "VMK731L_DRV.so  3 bytes"
// matches the "usb" text SetUp wrote, and the SMD.DAT file shows as 0 bytes because init creates
// it empty.
TEST_F(MachineSetupTest, ToolInitAndShow) {
    std::string dir = (root_ / "tool machine").string();
    std::string built = deliverables_.string();
    ToolRun init = Tool("init '" + dir + "' --deliverables '" + built + "' --net-address=127.0.0.9");
    ASSERT_EQ(init.status, 0) << init.out;
    EXPECT_NE(init.out.find("VMK731L_DRV.so"), std::string::npos) << init.out;

    ToolRun show = Tool("show '" + dir + "'");
    ASSERT_EQ(show.status, 0) << show.out;
    for (const char* want :
         {"VMK731L Printer", "VMK731LN Printer", "port: USB001", "port: 127.0.0.9",
          "A4  210000 x 297000  built-in", "C16K  194900 x 269900  printer", "VMK731L_DRV.so  3 bytes",
          "VMK731LN_SMD.DAT  0 bytes", "vmk731l  socket ", "01 printer  USB\\VID_"})
        EXPECT_NE(show.out.find(want), std::string::npos) << want << "\n" << show.out;

    // Misuse exits 2 and --help exits 0, and both print the usage line. A run that fails on a
    // missing machine exits 1, and its output is not checked for the usage line.
    struct Case {
        const char* args;
        int status;
    } cases[] = {
        {"--help", 0},
        {"frobnicate x", 2},
        {"init x --deliverables", 2},
        {"show /nonexistent/machine", 1},
    };
    for (const auto& c : cases) {
        ToolRun r = Tool(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        if (c.status != 1) {
            EXPECT_NE(r.out.find("usage: vmk-machine"), std::string::npos) << c.args;
        }
    }
}
#endif

} // namespace
