// The shared constant tables pinned as data: the monitor's [DRVDRV] options
// with their defaults, the [DRVGET] keys by reply code, the monitor's win.ini
// key table, and the ordered dither's thresholds.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "shared/dither.h"
#include "shared/smd_names.h"
#include "shared/winini_names.h"

namespace {

// The table is turned into (key, default) pairs and compared with the whole list, so the order,
// the count and every default are pinned: a moved, added or dropped option fails the test. The
// enum lookup is checked on one entry only.
TEST(SharedTables, TheMonitorsOptionsAndTheirDefaults) {
    // -1: AutoContinue's default is 1 when the setup flag is 0 or missing, else 0.
    const std::vector<std::pair<std::string, int>> want = {
        {"CommErr", 1},      {"ConfErr", 0},      {"WarnErr", 1},       {"TonerLow", 2},
        {"OtherLow", 1},     {"OrderOnline", 1},  {"OtherErrors", 1},   {"SkipBlankPage", 0},
        {"IgnorePaper", 0},  {"AvoidMemory", 0},  {"AutoContinue", -1}, {"MonitorPrint", 1},
        {"ExtendedArea", 0}, {"AllowMonitor", 1}, {"MonitorTime", 3},   {"NoOrderAuto", 0}};
    // The pairs are built in table order, and EXPECT_EQ on two vectors compares their lengths
    // first and then each pair at the same position.
    std::vector<std::pair<std::string, int>> got;
    for (const auto& o : vmk::smd::kDrvDrvOptions) got.emplace_back(o.key, o.value);
    EXPECT_EQ(got, want);
    // Option() must find the entry through its DrvOption value: the enum and the table's rows have
    // to stay in step.
    EXPECT_STREQ(vmk::smd::Option(vmk::smd::DrvOption::NoOrderAuto).key, "NoOrderAuto");
}

TEST(SharedTables, TheValuesReadFromThePrinterByReplyCode) {
    // These are listed in ascending code order. The comparison goes position by position, so
    // kDrvGetByReplyCode has to hold its entries in this same order, not just the same set.
    const std::vector<std::pair<int, std::string>> want = {{200, "SleepMode"},
                                                           {201, "CassettePaper"},
                                                           {202, "TonerOutError"},
                                                           {203, "FeedOffset"},
                                                           {204, "ScanOffset"},
                                                           {205, "InstalledMemory"},
                                                           {206, "AvailableMemory"},
                                                           {300, "TonerRemain"},
                                                           {301, "TonerPartNumber"},
                                                           {400, "TotalPages"},
                                                           {401, "JamCounts"},
                                                           {402, "GenuineTonerCount"},
                                                           {403, "NonGenuineTonerCount"},
                                                           {404, "GenuineToner"},
                                                           {500, "OPCRemain"},
                                                           {501, "OPCPartNumber"},
                                                           {600, "RunPaperSource"},
                                                           {601, "RunPaperSize"},
                                                           {602, "HostName"},
                                                           {700, "UsbID"},
                                                           {701, "CommMode"},
                                                           {702, "ModelID"},
                                                           {703, "ConFWDate"},
                                                           {704, "EngFWVer"}};
    std::vector<std::pair<int, std::string>> got;
    // Each entry gives its code and its key; nothing is sorted here, so the table's own order is
    // what gets tested.
    for (const auto& r : vmk::smd::kDrvGetByReplyCode) got.emplace_back(r.code, r.key);
    EXPECT_EQ(got, want);
}

// There are two checks. The first is the array as a whole; the second is each STM_KEY_ index
// against its spelling, so renumbering a macro without moving its string fails.
TEST(SharedTables, TheMonitorsWinIniKeysInTheirOrder) {
    const std::vector<std::string> want = {"Open",    "File",    "Path",   "RunSTM", "StmInUse", "PgmCode",
                                           "PgmExit", "DrvInit", "DrvCmd", "DrvDrv", "DrvMon",   "Connect"};
    // std::begin and std::end cover the full fixed-size array, all STM_KEY_COUNT (12) entries, so
    // a missing name or an extra one fails too.
    EXPECT_EQ(std::vector<std::string>(std::begin(StmKeys), std::end(StmKeys)), want);
    const std::pair<int, const char*> named[] = {
        {STM_KEY_OPEN, "Open"},       {STM_KEY_FILE, "File"},         {STM_KEY_PATH, "Path"},
        {STM_KEY_RUNSTM, "RunSTM"},   {STM_KEY_STMINUSE, "StmInUse"}, {STM_KEY_PGMCODE, "PgmCode"},
        {STM_KEY_PGMEXIT, "PgmExit"}, {STM_KEY_DRVINIT, "DrvInit"},   {STM_KEY_DRVCMD, "DrvCmd"},
        {STM_KEY_DRVDRV, "DrvDrv"},   {STM_KEY_DRVMON, "DrvMon"},     {STM_KEY_CONNECT, "Connect"}};
    // The failing index is streamed into the message, so a mismatch names the macro value that
    // points at the wrong key.
    for (const auto& [index, key] : named) EXPECT_STREQ(StmKeys[index], key) << index;
}

// The threshold repeats every four pixels both ways. Running x and y from 0 to 7 checks that wrap:
// at (5, 6) it must give want[6 % 4][5 % 4] = want[2][1] = 216.
TEST(SharedTables, TheOrderedDitherByRowAndColumn) {
    // The rows are indexed by y and the columns by x, the same order the loop reads them in.
    const int want[4][4] = {{56, 168, 104, 40}, {120, 200, 248, 184}, {152, 216, 232, 136}, {8, 72, 88, 24}};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(vmk::DitherThreshold(x, y), want[y % 4][x % 4]) << x << "," << y;
}

} // namespace
