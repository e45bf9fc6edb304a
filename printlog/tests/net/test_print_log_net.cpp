// The network build's recorder: its own data file, database and mutex.
#include <gtest/gtest.h>

#include "db/store.h"
#include "machine/testing.h"
#include "print_log.h"
#include "printlog/print_log_store.h"
#include "win32/windows.h"

namespace {

namespace fs = std::filesystem;

// The password of the template the build makes, a setting of the build.
constexpr const char* kInitialPassword = VMK_INITIAL_DATABASE_PASSWORD_TEST;

// Each test starts on MachineTest's fresh machine with the process marked 32-bit, so folder
// lookups give the recorder's view and the data files below are the ones DataFilePath builds.
class PrintLogNetTest : public vmk::testing::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        vmk::win32::SetProcess32Bit(true); // as the recorder runs
    }
};

TEST_F(PrintLogNetTest, RecordsTheNetworkDataFilesJobUnderItsOwnName) {
    fs::create_directories(MachinePath("C:\\Program Files (x86)\\ZEKA\\VMK731L"));
    const fs::path db = MachinePath("C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731LN_PLg.MDB");
    ASSERT_TRUE(vmk::host::MakeTemplateDatabase(db, nullptr));
    const char* usb = "C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731L_SMD.DAT";
    const char* net = "C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731LN_SMD.DAT";
    // Both data files point [FAX] PrintLog at the same database, so only the document name shows
    // which data file the recorder read.
    for (const char* file : {usb, net})
        WritePrivateProfileStringA("FAX", "PrintLog",
                                   "C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731LN_PLg.MDB", file);
    WritePrivateProfileStringA("PRINT", "strDocmentName", "usb.doc", usb);
    WritePrivateProfileStringA("PRINT", "strDocmentName", "net.doc", net);
    // The USB build's name is held by another process here, yet the network recorder still runs
    // and records net.doc, not usb.doc: its mutex has a name of its own.
    HANDLE usbRecorder = CreateMutexW(nullptr, FALSE, u"VMK731L_EXEPrintLog.DLL");
    EXPECT_EQ(PrintLogWinMain(nullptr, nullptr, nullptr, SW_HIDE), 0);
    CloseHandle(usbRecorder);
    vmk::db::Error error;
    auto store = vmk::db::Store::Open(db, kInitialPassword, {}, &error);
    ASSERT_TRUE(store) << error.text;
    // Only strDocmentName was written, so the other texts come back empty and both numbers fall
    // back to 0.
    EXPECT_EQ(store->Rows("PRINTDOC", &error),
              (std::vector<std::vector<std::string>>{{"", "", "net.doc", "", "0", "0", ""}}));
    // With the network build's own name held, the run ends at once and the table keeps its one
    // row.
    HANDLE netRecorder = CreateMutexW(nullptr, FALSE, u"VMK731LN_EXEPrintLog.DLL");
    PrintLogWinMain(nullptr, nullptr, nullptr, SW_HIDE);
    CloseHandle(netRecorder);
    EXPECT_EQ(store->Rows("PRINTDOC", &error)->size(), 1u);
}

} // namespace
