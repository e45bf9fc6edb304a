// Chinese names through the built programs, in both builds: Plug and Play's
// last step (vmk-machine pnp) given a print-log folder named in Chinese places
// the print log in exactly that folder and records it in [FAX] PrintLog; a page
// printed with vmk-print from a file named in Chinese is listed by
// vmk-printlog show under that name.
#include <filesystem>
#include <string>

#include "common/testing/program_run.h"
#include "spool/spool_admin.h"
#include "win32/convert.h"
#include "win32/windows.h"

namespace {

namespace fs = std::filesystem;
using service_test::Child;
using service_test::ReadFile;
using service_test::WaitFor;

constexpr const char* kDataFolder = "C:\\Program Files (x86)\\ZEKA\\VMK731L";

class ChineseNamesEndToEnd : public service_test::ProgramTest {
protected:
    // [FAX] PrintLog of a build's data file, in UTF-8.
    static std::string PrintLog(const std::string& dataFile) {
        WCHAR value[MAX_PATH] = u"";
        const std::u16string file = vmk::win32::FromUtf8(std::string(kDataFolder) + "\\" + dataFile);
        GetPrivateProfileStringW(u"FAX", u"PrintLog", u"", value, MAX_PATH, file.c_str());
        return vmk::win32::ToUtf8(value);
    }
};

TEST_F(ChineseNamesEndToEnd, ThePrintLogGoesToAChineseFolderAndNamesAChineseDocument) {
    const std::string root = root_.string();
    ASSERT_EQ(Run(VMK_MACHINE_TOOL, {"init", root, "--deliverables", VMK_DELIVERABLE_DIR}), 0);
    // 資 is D9 59 in code page 936: its trail byte is a capital letter.
    const fs::path page = root_ / "日志测试.png";
    fs::copy_file(VMK_SAMPLE_PAGE, page);
    struct Build {
        const char *printer, *library, *dataFile, *database, *folder;
    } const builds[] = {
        {"VMK731L Printer", "VMK731L_VND_6", "VMK731L_SMD.DAT", "VMK731L_PLg.MDB", "C:\\打印日志\\資料"},
        {"VMK731LN Printer", "VMK731LN_VND_6", "VMK731LN_SMD.DAT", "VMK731LN_PLg.MDB", "C:\\Logs\\網路資Y"},
    };
    for (const Build& b : builds) {
        SCOPED_TRACE(b.printer);
        const bool net = std::string(b.printer) == "VMK731LN Printer";
        // No status monitor: this test has no use for one.
        fs::remove(
            MachinePath(std::string(kDataFolder) + "\\" + (net ? "VMK731LN_PSM.EXE" : "VMK731L_PSM.EXE")));
        fs::create_directories(MachinePath(b.folder));
        std::ofstream(root_ / "ui" / "commdlg-script") << "folder " << b.folder << "\n";
        {
            Child pnp(VMK_MACHINE_TOOL, {"pnp", root, "--printer", b.printer}, Env(), root_ / "pnp.out");
            ASSERT_TRUE(Ui(b.library, {"--timeout", "30000", "wait"})) << ReadFile(root_ / "pnp.out");
            ASSERT_TRUE(Ui(b.library, {"click", "设置打印日志保存路径", "浏览"}));
            ASSERT_TRUE(Ui(b.library, {"click", "设置打印日志保存路径", "确定"}));
            ASSERT_EQ(pnp.WaitExit(60000), 0) << ReadFile(root_ / "pnp.out");
            const std::string database = std::string(b.folder) + "\\" + b.database;
            EXPECT_NE(ReadFile(root_ / "pnp.out").find("print log: " + database), std::string::npos)
                << ReadFile(root_ / "pnp.out");
            EXPECT_EQ(PrintLog(b.dataFile), database);
            EXPECT_TRUE(fs::is_regular_file(MachinePath(database))) << database;
        }

        // The printer: the USB device, or TCP on the network printer's loopback address.
        std::vector<std::string> args = {"--machine", root, "--jobs",
                                         "1",         "-o", (root_ / "printed").string()};
        if (net) args.insert(args.end(), {"--tcp-port", "0"});
        Child printer(VMK_PRINTER_TOOL, args, Env(), root_ / "printer.out");
        const auto info = vmk::spool::FindPrinter(b.printer);
        ASSERT_TRUE(info);
        const std::string listening = net ? "listening on " + info->port + ":" : "listening on";
        ASSERT_TRUE(WaitFor(
            [&] {
                const std::string out = ReadFile(root_ / "printer.out");
                const size_t at = out.find(listening);
                return at != std::string::npos && (!net || out.find(',', at) != std::string::npos);
            },
            20000))
            << ReadFile(root_ / "printer.out");
        std::vector<std::string> print = {"--machine", root,      "-q",         "--mono",
                                          "--printer", b.printer, page.string()};
        if (net) {
            const std::string out = ReadFile(root_ / "printer.out");
            print.insert(print.begin(),
                         {"--tcp-port", out.substr(out.find(listening) + listening.size(),
                                                   out.find(',', out.find(listening)) - out.find(listening) -
                                                       listening.size())});
        }
        ASSERT_EQ(Run(VMK_PRINT_TOOL, print), 0);
        ASSERT_EQ(printer.WaitExit(60000), 0) << ReadFile(root_ / "printer.out");

        Child show(VMK_PRINTLOG_TOOL, {"--machine", root, "--printer", b.printer, "show"}, Env(),
                   root_ / "printlog.out");
        ASSERT_EQ(show.WaitExit(30000), 0) << ReadFile(root_ / "printlog.out");
        const std::string rows = ReadFile(root_ / "printlog.out");
        EXPECT_NE(rows.find("print log " + std::string(b.folder) + "\\" + b.database + " (1 rows)"),
                  std::string::npos)
            << rows;
        EXPECT_NE(rows.find("\t日志测试.png\t"), std::string::npos) << rows;
        fs::remove_all(root_ / "printed");
    }
}

} // namespace
