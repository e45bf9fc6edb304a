// The network printer's install and uninstall by the built programs, as the
// README walks them: a bare Windows 7 machine, the wizard driven with vmk-ui
// on its control socket, a page printed through the installed printer to
// vmk-printer on the printer's loopback address, and the uninstall that
// leaves the machine as it was but for what the install keeps.
#include "e2e_fixture.h"

namespace {

using setup_test::Read;
namespace fs = std::filesystem;

class NetInstallEndToEnd : public setup_test::EndToEnd {};

TEST_F(NetInstallEndToEnd, TheNetworkPrinterIsInstalledPrintsAPageAndIsRemovedAgain) {
    ASSERT_EQ(
        Run({VMK_MACHINE_PROGRAM, "init", "--bare", "--windows", "7", "--arch", "x86", machine_.string()},
            "init"),
        0)
        << Err("init");
    // The user's folder for the print logs, there before the install.
    fs::create_directories(machine_ / "drive_c" / "PrintLogs");
    const std::string before = State("before.txt");
    // The printer on a loopback address of its own, a free port.
    const std::string address = "127.0.0." + std::to_string(20 + getpid() % 200);
    const pid_t printer = Start({VMK_PRINTER_PROGRAM, "--machine", machine_.string(), "--tcp-port", "0",
                                 "--tcp-address", address, "--jobs", "1", "-o", (root_ / "printed").string()},
                                "printer");
    int port = 0;
    for (int i = 0; i < 3000 && port == 0; ++i) {
        const std::string text = Out("printer");
        const std::string head = "listening on " + address + ":";
        const size_t at = text.find(head);
        if (at != std::string::npos && text.find(',', at) != std::string::npos)
            port = std::stoi(text.substr(at + head.size()));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(port, 0) << Out("printer") << Err("printer");

    // The install: page 1, the network box of page 3, the address, the print-log folder.
    fs::create_directories(machine_ / "ui");
    std::ofstream(machine_ / "ui" / "commdlg-script") << "folder C:\\PrintLogs\n";
    ASSERT_NO_FATAL_FAILURE(Walk(NetInstallWalk(address)));

    const std::string installed = State("installed.txt");
    for (const std::string& fact :
         {"printer \"VMK731LN Printer\" driver=\"VMK731LN Printer\" port=\"" + address + "\"",
          std::string("Environments\\Windows NT x86\\Drivers\\Version-3\\VMK731LN Printer"),
          std::string(
              "Print\\Monitors\\VMK731LN MONITOR Language Monitor \"Driver\" REG_SZ \"VMK731LN_PLM_5.DLL\""),
          "Windows NT\\CurrentVersion\\Ports \"" + address + "\" REG_SZ",
          std::string("Run \"VMK731LNPrinterState\" REG_SZ \"\"C:\\Program "
                      "Files\\ZEKA\\VMK731L\\VMK731LN_PSM_5.EXE\"\""),
          "entry [windows] device=VMK731LN Printer,winspool," + address,
          "entry [DRVSTM_VMK731LN] PrintPortInUse=" + address,
          std::string("file C:\\PrintLogs\\VMK731LN_PLg.MDB"),
          std::string("VMK731LN Printer状态监视.lnk -> C:\\Program Files\\ZEKA\\VMK731L\\VMK731LN_PSM_5.EXE"),
          std::string("VMK731L_IP_Set.exe.lnk -> C:\\Program Files\\ZEKA\\VMK731L\\VMK731L_IP_Set.exe"),
          std::string("file-list C:\\Program Files\\ZEKA\\VMK731L\\WaterMarkA4.bmp")})
        EXPECT_NE(installed.find(fact), std::string::npos) << fact;
    EXPECT_NE(Read(machine_ / "drive_c/Program Files/ZEKA/VMK731L/VMK731LN_SMD.DAT")
                  .find("PrintLog=c:\\printlogs\\VMK731LN_PLg.MDB"),
              std::string::npos);

    // A page through the installed printer, its port the printer's address.
    const pid_t print = Start({VMK_PRINT_PROGRAM, "--machine", machine_.string(), "--printer",
                               "VMK731LN Printer", "--tcp-port", std::to_string(port), VMK_SAMPLE_PAGE},
                              "print");
    EXPECT_EQ(Wait(print), 0) << Err("print");
    EXPECT_EQ(Wait(printer), 0) << Out("printer") << Err("printer");
    EXPECT_NE(Out("printer").find("printer job 1: 1 page(s)"), std::string::npos) << Out("printer");

    // The uninstall: page 1 finds the printer, page 3 its box.
    ASSERT_NO_FATAL_FAILURE(Walk({{kWizard, "&Next >", "&Next >"},
                                  {kWizard, "卸载", "1024"},
                                  {kWizard, "", "&Next >"},
                                  {kWizard, "1026", "1026"},
                                  {kWizard, "", "&Next >"},
                                  {kWizard, "网络打印驱动卸载成功!", "&Next >"}}));

    // What differs is what the software keeps by design: the print-log database, the flags
    // of win.ini (so win.ini itself), the empty port-in-use key, the fax entry
    // of the uninstall, the data folder the installs made (empty), the status
    // monitor's instance lock in the user's folder.
    ExpectAsBefore(before, [](const std::string& a) {
        return a.rfind("file C:\\PrintLogs\\VMK731LN_PLg.MDB", 0) == 0 ||
               a.rfind("file-list C:\\PrintLogs\\VMK731LN_PLg.MDB", 0) == 0 ||
               a.rfind("entry [VMK731LNSetup] ", 0) == 0 || a.rfind("entry [VMK731JNSetup] ", 0) == 0 ||
               a.rfind("entry [DRVSTM_VMK731LN] ", 0) == 0 || a.find("OEMF.ini") != std::string::npos ||
               a == "folder C:\\Program Files\\ZEKA attributes=-" ||
               a == "folder C:\\Program Files\\ZEKA\\VMK731L attributes=-" ||
               a.rfind("file C:\\Users\\user\\AppData\\Local\\VMK731LN_PSM_", 0) == 0;
    });
}

} // namespace
