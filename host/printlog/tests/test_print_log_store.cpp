// The template database the build makes and vmk-printlog show on a machine
// made by vmk-machine init.
#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "db/store.h"
#include "machine/machine.h"
#include "machine/machine_setup.h"
#include "machine/testing.h"
#include "printlog/print_log_store.h"
#include "win32/windows.h"

namespace {

namespace fs = std::filesystem;

// PRINTDOC's columns as the table of the print-log database names them.
const std::vector<std::string> kColumns = {"用户名",   "计算机名", "文件名",  "打印时间",
                                           "打印页数", "打印份数", "打印结果"};

class PrintLogStoreTest : public vmk::testing::MachineTest {};

// Each template database built for the two printer files must open with the initial password and
// hold PRINTDOC with exactly these seven columns, in this order, and no rows. Opening it with an
// empty password must fail, which shows the file is encrypted.
TEST_F(PrintLogStoreTest, TheBuiltTemplatesHoldAnEmptyPrintDocUnderTheInitialPassword) {
    for (const char* name : {"VMK731L_PLg.MDB", "VMK731LN_PLg.MDB"}) {
        vmk::db::Error error;
        auto store = vmk::db::Store::Open(fs::path(VMK_TEMPLATE_DIR) / name, "40719373", {}, &error);
        ASSERT_TRUE(store) << name << ": " << error.text;
        EXPECT_EQ(store->Columns("PRINTDOC", &error), kColumns) << name;
        EXPECT_EQ(store->Rows("PRINTDOC", &error)->size(), 0u) << name;
        EXPECT_FALSE(vmk::db::Store::Open(fs::path(VMK_TEMPLATE_DIR) / name, "", {}, nullptr)) << name;
    }
}

// Runs the command through the shell with "2>&1" so stderr lands in the same text, reading it in
// 512-byte chunks. The exit code goes to *code; it is -1 when popen failed or the process did not
// exit normally, for example when a signal killed it.
std::string RunTool(const std::string& command, int* code) {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    char buf[512];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    const int status = p ? pclose(p) : -1;
    *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

TEST_F(PrintLogStoreTest, ShowListsTheRowsOfTheLogTheDataFileNames) {
    const fs::path machine = root_ / "m";
    std::string error;
    ASSERT_TRUE(vmk::host::InitMachine(machine, {}, &error)) << error;
    // The machine path is single-quoted so that a root containing spaces reaches the tool as one
    // argument.
    const std::string tool = std::string(VMK_PRINTLOG_TOOL) + " --machine '" + machine.string() + "' ";
    int code = 0;
    std::string out = RunTool(tool + "show", &code);
    // A freshly initialised machine's data file names no print log yet, so show exits with 1 and
    // gives a reason.
    EXPECT_EQ(code, 1) << out;
    EXPECT_NE(out.find("no print log recorded"), std::string::npos) << out;

    // Points this process's Win32 profile calls at the machine's files, so the write below lands
    // in the machine's data file.
    vmk::machine::SetRoot(machine);
    const char* db = "C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731L_PLg.MDB";
    // show finds the log through the FAX section's PrintLog key of the USB data file, so this line
    // alone makes the database visible to the tool.
    ASSERT_TRUE(WritePrivateProfileStringA("FAX", "PrintLog", db,
                                           "C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731L_SMD.DAT"));
    {
        // The store is closed at the end of this block, before vmk-printlog opens the same file.
        vmk::db::Error dbError;
        auto store = vmk::db::Store::Open(MachinePath(db), "40719373", {}, &dbError);
        ASSERT_TRUE(store) << dbError.text;
        ASSERT_TRUE(
            store->Insert("PRINTDOC", kColumns, {"张三", "PC", "a\tb.doc", "t", "3", "2", ""}, &dbError));
    }
    out = RunTool(tool + "show", &code);
    EXPECT_EQ(code, 0) << out;
    // The tab inside "a\tb.doc" comes out as a space, so the tab-separated columns stay aligned.
    // The empty result column leaves a trailing tab before the newline.
    EXPECT_EQ(out, std::string("print log ") + db + " (1 rows)\n" +
                       "用户名\t计算机名\t文件名\t打印时间\t打印页数\t打印份数\t打印结果\n" +
                       "张三\tPC\ta b.doc\tt\t3\t2\t\n");
    // The network printer reads its own data file, which names no log, so show fails with 1. An
    // unknown printer also gives 1, and an unknown command gives the usage exit code 2.
    out = RunTool(tool + "--printer 'VMK731LN Printer' show", &code);
    EXPECT_EQ(code, 1) << "the network build's data file names no log: " << out;
    out = RunTool(tool + "--printer Nobody show", &code);
    EXPECT_EQ(code, 1) << out;
    out = RunTool(tool + "list", &code);
    EXPECT_EQ(code, 2) << out;
}

} // namespace
