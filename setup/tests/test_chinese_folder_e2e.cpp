// A print-log folder named in Chinese through the built setup program, in both
// builds: the wizard on a bare Windows 7 machine, the folder answered in the
// folder dialog, and the print log placed in exactly that folder (its ASCII
// letters in lower case, as the dialog hands it back) and recorded in [FAX]
// PrintLog. Byte by byte, 資 (D9 59) was lowered into 賧 (D9 79).
#include <algorithm>

#include "e2e_fixture.h"
#include "win32/convert.h"

namespace {

using setup_test::Read;
namespace fs = std::filesystem;

class ChineseFolderEndToEnd : public setup_test::EndToEnd {
protected:
    // A bare Windows 7 machine whose user made the folder for the print logs.
    void Prepare(const std::string& folder) {
        ASSERT_EQ(
            Run({VMK_MACHINE_PROGRAM, "init", "--bare", "--windows", "7", "--arch", "x86", machine_.string()},
                "init"),
            0)
            << Err("init");
        fs::create_directories(machine_ / "drive_c" / folder);
        fs::create_directories(machine_ / "ui");
        std::ofstream(machine_ / "ui" / "commdlg-script") << "folder C:\\" << folder << "\n";
    }
    // The installed print log: the database in the folder, and the data file's entry (ANSI bytes on disk).
    void ExpectPrintLog(const std::string& folder, const std::string& dataFile, const std::string& database) {
        std::string listing = folder;
        std::replace(listing.begin(), listing.end(), '/', '\\');
        EXPECT_NE(State("installed.txt").find("file C:\\" + listing + "\\" + database), std::string::npos);
        std::string lowered = "c:\\" + listing;
        for (char& c : lowered)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        const std::string entry = vmk::win32::Utf8ToAnsi("PrintLog=" + lowered + "\\" + database);
        EXPECT_NE(Read(machine_ / "drive_c/Program Files/ZEKA/VMK731L" / dataFile).find(entry),
                  std::string::npos)
            << Read(machine_ / "drive_c/Program Files/ZEKA/VMK731L" / dataFile);
    }
};

TEST_F(ChineseFolderEndToEnd, TheLocalInstallPlacesThePrintLogInAChineseFolder) {
    ASSERT_NO_FATAL_FAILURE(Prepare("資料"));
    ASSERT_EQ(Run({VMK_MACHINE_PROGRAM, "plug", machine_.string()}, "plug"), 0) << Err("plug");
    ASSERT_NO_FATAL_FAILURE(Walk(LocalInstallWalk()));
    ExpectPrintLog("資料", "VMK731L_SMD.DAT", "VMK731L_PLg.MDB");
}

TEST_F(ChineseFolderEndToEnd, TheNetworkInstallPlacesThePrintLogInAChineseFolder) {
    ASSERT_NO_FATAL_FAILURE(Prepare("PrintLogs/打印日志資Y"));
    const std::string address = "127.0.0." + std::to_string(20 + getpid() % 200);
    ASSERT_NO_FATAL_FAILURE(Walk(NetInstallWalk(address)));
    ExpectPrintLog("PrintLogs/打印日志資Y", "VMK731LN_SMD.DAT", "VMK731LN_PLg.MDB");
}

} // namespace
