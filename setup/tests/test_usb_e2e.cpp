// The USB printer's install and uninstall by the built programs, as the
// README walks them: a bare Windows 7 machine with the printer plugged in,
// the wizard driven with vmk-ui on its control socket, a page printed
// through the installed printer to vmk-printer on the USB device, and the
// uninstall (with the scanner's companion driver) that leaves the machine as
// it was but for what the install keeps.
#include "e2e_fixture.h"
#include "machine/machine.h"
#include "security/access_check.h"
#include "win32/convert.h"
#include "win32/testsupport.h"
#include "win32/windows.h"

namespace {

using setup_test::Read;
namespace fs = std::filesystem;

class UsbInstallEndToEnd : public setup_test::EndToEnd {
protected:
    // A bare machine of the release with the printer plugged in and the
    // user's folder for the print logs: its state before the install.
    std::string Prepare(const char* arch) {
        PlugIntoBareMachine(arch);
        return State("before.txt");
    }
    // Page 1, the local printer's box of page 3, the print-log folder; the
    // wizard's result on page 4 (what it shows last in walked_).
    void Install(const char* result = "本地打印驱动安装成功!") { Walk(LocalInstallWalk(result)); }
    // Page 2's 卸载, page 3's local box.
    void Uninstall() {
        Walk({{kWizard, "&Next >", "&Next >"},
              {kWizard, "卸载", "1024"},
              {kWizard, "", "&Next >"},
              {kWizard, "卸载本地打印驱动", "1025"},
              {kWizard, "", "&Next >"},
              {kWizard, "本地打印驱动卸载成功!", "&Next >"}});
    }
    // A page through the installed printer to vmk-printer on the USB device.
    void PrintAPage() {
        const pid_t printer = Start({VMK_PRINTER_PROGRAM, "--machine", machine_.string(), "--jobs", "1", "-o",
                                     (root_ / "printed").string()},
                                    "printer");
        ASSERT_GT(printer, 0);
        for (int i = 0; i < 3000 && Out("printer").find("listening on") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const pid_t print = Start({VMK_PRINT_PROGRAM, "--machine", machine_.string(), "--printer",
                                   "VMK731L Printer", VMK_SAMPLE_PAGE},
                                  "print");
        EXPECT_EQ(Wait(print), 0) << Err("print");
        EXPECT_EQ(Wait(printer), 0) << Out("printer") << Err("printer");
        EXPECT_NE(Out("printer").find("printer job 1: 1 page(s)"), std::string::npos) << Out("printer");
        EXPECT_TRUE(fs::exists(root_ / "printed" / "job-0001" / "page-0001.png"));
    }
    // A standard user on the installed machine: every file of the folder is
    // read and run, only the granted ones are written, nothing new is made.
    void ExpectOnlyGrantedFilesWritable(const std::string& folder, const std::set<std::string>& granted) {
        const fs::path was = vmk::machine::Root();
        vmk::machine::SetRoot(machine_);
        ASSERT_TRUE(vmk::security::SetStandardUser("guest", true));
        vmk::win32::SetUserName("guest");
        std::set<std::string> writable;
        for (const auto& e : fs::directory_iterator(vmk::machine::MapWindowsPath(folder))) {
            if (!e.is_regular_file()) continue;
            // The host's names are UTF-8, the ANSI calls take the code page's.
            const std::string name = e.path().filename().string(),
                              file = vmk::win32::Utf8ToAnsi(folder + "\\" + name);
            HANDLE h = CreateFileA(file.c_str(), GENERIC_READ | GENERIC_EXECUTE, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
            EXPECT_NE(h, INVALID_HANDLE_VALUE) << file;
            CloseHandle(h);
            h = CreateFileA(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
            if (h != INVALID_HANDLE_VALUE) writable.insert(name);
            CloseHandle(h);
        }
        EXPECT_EQ(writable, granted) << folder;
        const std::string made = folder + "\\planted.dll";
        HANDLE h = CreateFileA(made.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE) << made;
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        vmk::win32::SetUserName("user");
        ASSERT_TRUE(vmk::security::SetStandardUser("guest", false));
        vmk::machine::SetRoot(was);
    }
    // The status monitor of the machine runs (its program's name in its command line).
    bool MonitorRuns(const std::string& file) const {
        for (const auto& [pid, cmdline] : MachineProcesses())
            if (cmdline.find(file) != std::string::npos) return true;
        return false;
    }
};

TEST_F(UsbInstallEndToEnd, ThePrinterIsInstalledPrintsAPageAndIsRemovedAgain) {
    const std::string before = Prepare("x86");
    ASSERT_NO_FATAL_FAILURE(Install());
    const std::string data = "C:\\Program Files\\ZEKA\\VMK731L";
    const std::string installed = State("installed.txt");
    for (const std::string& fact : {
             std::string("printer \"VMK731L Printer\" driver=\"VMK731L Printer\" port=\"USB001\""),
             std::string(
                 "Environments\\Windows NT x86\\Drivers\\Version-3\\VMK731L Printer \"Monitor\" REG_SZ "
                 "\"VMK731L Language Monitor\""),
             std::string("Print\\Monitors\\VMK731L Language Monitor \"Driver\" REG_SZ \"VMK731L_PLM_5.DLL\""),
             std::string("file C:\\Windows\\System32\\VMK731L_PLM_5.DLL"),
             std::string("file C:\\Windows\\System32\\spool\\drivers\\W32X86\\3\\VMK731L_DRV_5.GPD"),
             "Run \"VMK731LPrinterState\" REG_SZ \"\"" + data + "\\VMK731L_PSM_5.EXE\"\"",
             std::string("entry [windows] device=VMK731L Printer,winspool,USB001"),
             std::string("entry [K4Setup] AUTOSELECT=0"),
             std::string("entry [K4Setup] STM=1"),
             std::string("file C:\\PrintLogs\\VMK731L_PLg.MDB"),
             std::string("file-list C:\\PrintLogs\\VMK731L_PLg.MDB inherits allow Everyone"),
             "file-list " + data + "\\WaterMarkA4.bmp inherits allow Everyone",
             "file-list " + data + "\\VMK731L_PSM_5.EXE protected",
             "VMK731L Printer状态监视.lnk -> " + data + "\\VMK731L_PSM_5.EXE",
             "VMK731L_IP_Set.exe.lnk -> " + data + "\\VMK731L_IP_Set.exe",
             // The printer's and the companion scanner's drivers on their nodes.
             std::string("composite vmk731l USB\\VID_"),
             std::string("driver={4D36E979-E325-11CE-BFC1-08002BE10318}\\0000"),
             std::string("scanner USB\\VID_"),
             std::string("driver={6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000"),
         })
        EXPECT_NE(installed.find(fact), std::string::npos) << fact;
    EXPECT_EQ(installed.find("problem=28"), std::string::npos);
    for (const auto& smd : {machine_ / "drive_c/Program Files/ZEKA/VMK731L/VMK731L_SMD.DAT",
                            machine_ / "drive_c/Windows/System32/spool/drivers/W32X86/3/VMK731L_SMD.DAT"})
        EXPECT_NE(Read(smd).find("PrintLog=c:\\printlogs\\VMK731L_PLg.MDB"), std::string::npos) << smd;
    EXPECT_TRUE(MonitorRuns("VMK731L_PSM_5.EXE"));
    // The driver's plug-ins, the vendor setup library and the other files
    // of the driver folders and the system folder stay the administrators';
    // the 3 folder's resource file is every user's, as the install grants it
    // (its data file there is made after the grant, by the print log's entry).
    const std::string drivers = "C:\\Windows\\System32\\spool\\drivers\\W32X86";
    for (const char* file : {"\\3\\VMK731L_DRV_5.DLL", "\\3\\VMK731L_PUI_5.DLL", "\\VMK731L_VND_5.DLL"})
        EXPECT_NE(installed.find("file " + drivers + file), std::string::npos) << file;
    ExpectOnlyGrantedFilesWritable(drivers + "\\3", {"VMK731L_RES.DAT"});
    ExpectOnlyGrantedFilesWritable(drivers, {});
    ExpectOnlyGrantedFilesWritable("C:\\Windows\\System32", {});

    PrintAPage();

    ASSERT_NO_FATAL_FAILURE(Uninstall());
    EXPECT_FALSE(MonitorRuns("VMK731L_PSM_5.EXE"));
    // What differs is what the software keeps by design: the print-log
    // database, the flags of win.ini (so win.ini itself), the data folder the
    // install made (empty), the status monitor's instance lock in the user's folder.
    ExpectAsBefore(before, [&](const std::string& a) {
        return a.rfind("file C:\\PrintLogs\\VMK731L_PLg.MDB", 0) == 0 ||
               a.rfind("file-list C:\\PrintLogs\\VMK731L_PLg.MDB", 0) == 0 ||
               a.rfind("entry [K4Setup] ", 0) == 0 || a.rfind("entry [DRVSTM] ", 0) == 0 ||
               a == "folder C:\\Program Files\\ZEKA attributes=-" ||
               a == "folder " + data + " attributes=-" ||
               a.rfind("file C:\\Users\\user\\AppData\\Local\\VMK731L_PSM_", 0) == 0;
    });
}

TEST_F(UsbInstallEndToEnd, AnInstallThatFailsInThePrinterPartIsRolledBack) {
    // A medium without the printer INF: the companion's driver and slot 0's
    // language monitor, driver and files are in place when the Plug and Play
    // step cannot read the INF's class (ERROR_FILE_NOT_FOUND).
    Prepare("x86");
    fs::remove(machine_ / "drive_c" / "Setup" / "VMK731L_PrinterINF.INF");
    const std::string before = State("before.txt");
    ASSERT_NO_FATAL_FAILURE(Install("错误代码："));
    // Page 4's lines (control 1029 line 1 ... 1016 line 4) as the wizard showed them.
    const std::string& page = walked_.back();
    const auto text = [&](int id) {
        const size_t at = page.find("control " + std::to_string(id) + " ");
        const size_t from = page.find(" text=\"", at), to = page.find("\" visible", from);
        return to == std::string::npos ? std::string("(missing)") : page.substr(from + 7, to - from - 7);
    };
    EXPECT_EQ(text(1029), "本地打印驱动安装失败!");
    EXPECT_EQ(text(1015), "错误代码：");
    EXPECT_EQ(text(1016), "2"); // ERROR_FILE_NOT_FOUND
    // What the failed install placed is gone again: the printer's monitor,
    // driver and files, the companion's driver, the data folder's files;
    // what stays is what an uninstall keeps by design (the win.ini flags, the
    // empty data folder).
    ExpectAsBefore(before, [](const std::string& a) {
        return a.rfind("entry [K4Setup] ", 0) == 0 || a == "folder C:\\Program Files\\ZEKA attributes=-" ||
               a == "folder C:\\Program Files\\ZEKA\\VMK731L attributes=-";
    });
}

} // namespace
