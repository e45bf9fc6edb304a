// The printer sheet of the built programs as a person runs it: a fresh machine
// (vmk-machine init, Plug and Play's last step for the print log), the printer
// as its own process, vmk-properties --printer-sheet driven with vmk-ui: the
// fingerprint page unlocked with the build's initial password, a fingerprint
// registered and listed, the lock password changed; then a printed job's row
// is still recorded, in a print log that opens only with the new password.
// A standard user walks the same way once Plug and Play's last step ran.
#include <filesystem>
#include <fstream>
#include <string>

#include "common/testing/program_run.h"
#include "db/store.h"
#include "security/access_check.h"
#include "setupapi/devices.h"
#include "vmk_build_settings.h"

namespace {

using service_test::Child;
using service_test::ReadFile;
using service_test::WaitFor;

constexpr const char* kSheet = "VMK731L Printer Properties";
constexpr const char* kNewPassword = "Neu2027";

class PrinterSheetEndToEnd : public service_test::ProgramTest {
protected:
    bool Sheet(std::vector<std::string> args, std::string* out = nullptr) {
        args.insert(args.begin(), {"--timeout", "30000"});
        std::string text;
        const bool ok = Ui("vmk-properties", args, &text);
        if (!ok) ADD_FAILURE() << "vmk-ui " << args[2] << ": " << text;
        if (out) *out = text;
        return ok;
    }

    // The README's walk; every program after Plug and Play's last step runs
    // as a standard user when asked.
    void Walk(bool standardUser);
};

TEST_F(PrinterSheetEndToEnd, TheLockGuardsTheFingerprintsAndItsPasswordBecomesThePrintLogs) {
    Walk(false);
}

// The settings lock writes the driver folder's resource file, the print
// path the data file and the log: what the install grants every user.
TEST_F(PrinterSheetEndToEnd, AStandardUserWalksTheSameWay) {
    Walk(true);
}

void PrinterSheetEndToEnd::Walk(bool standardUser) {
    const std::string root = root_.string();
    ASSERT_EQ(Run(VMK_MACHINE_TOOL, {"init", root, "--deliverables", VMK_DELIVERABLE_DIR}), 0);
    Child printer(VMK_PRINTER_TOOL, {"--machine", root, "-o", (root_ / "printed").string()}, Env(),
                  root_ / "printer.out");
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(vmk::setupapi::SocketPath("vmk731l")); }, 20000))
        << ReadFile(root_ / "printer.out");

    // Plug and Play's last step puts the print log in C:\PrintLog (without
    // starting a status monitor, which this test has no use for).
    std::filesystem::remove(MachinePath("C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731L_PSM.EXE"));
    std::filesystem::create_directories(MachinePath("C:\\PrintLog"));
    std::ofstream(root_ / "ui" / "commdlg-script") << "folder C:\\PrintLog\n";
    {
        Child pnp(VMK_MACHINE_TOOL, {"pnp", root}, Env(), root_ / "pnp.out");
        ASSERT_TRUE(Ui("VMK731L_VND_6", {"--timeout", "30000", "wait"})) << ReadFile(root_ / "pnp.out");
        ASSERT_TRUE(Ui("VMK731L_VND_6", {"click", "设置打印日志保存路径", "浏览"}));
        ASSERT_TRUE(Ui("VMK731L_VND_6", {"click", "设置打印日志保存路径", "确定"}));
        ASSERT_EQ(pnp.WaitExit(60000), 0) << ReadFile(root_ / "pnp.out");
    }
    const auto database = MachinePath("C:\\PrintLog\\VMK731L_PLg.MDB");
    ASSERT_TRUE(std::filesystem::exists(database));
    // The machine's user: every program runs as "user".
    if (standardUser) {
        ASSERT_TRUE(vmk::security::SetStandardUser("user", true));
    }

    Child sheet(VMK_PROPERTIES_TOOL, {"--machine", root, "--printer-sheet"}, Env(), root_ / "sheet.out");
    ASSERT_TRUE(Sheet({"wait"})) << ReadFile(root_ / "sheet.out");
    ASSERT_TRUE(Sheet({"tab", kSheet, "指纹识别"}));
    ASSERT_TRUE(Sheet({"click", kSheet, "1126"}));
    ASSERT_TRUE(Sheet({"type", "管理员权限认证", "1530", VMK_INITIAL_LOCK_PASSWORD}));
    ASSERT_TRUE(Sheet({"click", "管理员权限认证", "1531"}));
    ASSERT_TRUE(Sheet({"type", kSheet, "1526", "Tom"}));
    ASSERT_TRUE(Sheet({"click", kSheet, "1520"}));
    ASSERT_TRUE(Sheet({"click", kSheet, "1538"}));
    std::string page;
    ASSERT_TRUE(Sheet({"show", kSheet}, &page));
    EXPECT_EQ(service_test::ParseShow(page)[1527]["items"], "[\"Tom\"]") << page;
    ASSERT_TRUE(Sheet({"click", kSheet, "1539"}));
    ASSERT_TRUE(Sheet({"type", "更改密码", "1533", VMK_INITIAL_LOCK_PASSWORD}));
    ASSERT_TRUE(Sheet({"type", "更改密码", "1534", kNewPassword}));
    ASSERT_TRUE(Sheet({"type", "更改密码", "1535", kNewPassword}));
    ASSERT_TRUE(Sheet({"click", "更改密码", "1536"}));
    ASSERT_TRUE(Sheet({"click", kSheet, "ok"}));
    ASSERT_EQ(sheet.WaitExit(30000), 0) << ReadFile(root_ / "sheet.out");
    EXPECT_NE(ReadFile(root_ / "ui" / "msgbox.log").find("密码修改成功"), std::string::npos);

    // A job printed afterwards is recorded, in a print log only the new password opens.
    ASSERT_EQ(Run(VMK_PRINT_TOOL, {"--machine", root, "-q", "--mono", VMK_SAMPLE_PAGE}), 0);
    Child show(VMK_PRINTLOG_TOOL, {"--machine", root, "show"}, Env(), root_ / "printlog.out");
    ASSERT_EQ(show.WaitExit(30000), 0) << ReadFile(root_ / "printlog.out");
    const std::string rows = ReadFile(root_ / "printlog.out");
    EXPECT_NE(rows.find("(1 rows)"), std::string::npos) << rows;
    EXPECT_NE(rows.find("mono-page.png"), std::string::npos) << rows;
    vmk::db::Error error;
    EXPECT_TRUE(vmk::db::Store::Open(database, kNewPassword, {}, &error)) << error.text;
    EXPECT_FALSE(vmk::db::Store::Open(database, VMK_INITIAL_DATABASE_PASSWORD, {}, &error));
}

} // namespace
