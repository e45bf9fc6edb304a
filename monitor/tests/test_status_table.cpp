// The status table, its message keys, the row lookup and the operator codes.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "status_table.h"

namespace {

// Checks the printer status table against its listed form. Each of the 97 rows pairs a status code
// with an icon level, filter bits, four button flags for controls 1424 to 1427, and an index into
// StatusMessageKeys. A code reaches its row through FindStatusRow, and the row's sMsgIndex then
// names its message key, so both the row data and the key order are pinned. StatusMessageKeys
// holds 77 text keys followed by seven [DRVMSG] entry names. IsOperatorStatus decides which codes
// concern the operator; the toner-low codes 2006 and 6206 also depend on a display setting and a
// seen flag.
TEST(StatusTable, RowsAndKeysAreWhole) {
    ASSERT_EQ(STATUS_TABLE_ROWS, 97);
    for (int i = 0; i < STATUS_TABLE_ROWS; i++) {
        const STATUS_ROW& r = StatusTable[i];
        // Icons go up to 2, message indexes stay inside the text keys, and no row carries the
        // STF_ORDERONLINE or STF_OTHERERRORS bits.
        EXPECT_LE(r.bIcon, 2) << "row " << i;
        EXPECT_GE(r.sMsgIndex, 0) << "row " << i;
        EXPECT_LT(r.sMsgIndex, STATUS_TEXT_KEYS) << "row " << i;
        EXPECT_EQ(r.bFilter & (STF_ORDERONLINE | STF_OTHERERRORS), 0) << "row " << i;
    }
    std::set<std::string> keys;
    for (int i = 0; i < STATUS_MESSAGE_KEYS; i++) keys.insert(StatusMessageKeys[i]);
    // 77 text keys plus seven [DRVMSG] names give 84; a repeated name would shrink the set.
    EXPECT_EQ(keys.size(), 84u);
    EXPECT_STREQ(StatusMessageKeys[46], "V_FATAL_ERROR");
    EXPECT_STREQ(StatusMessageKeys[76], "V_FINGER_UARTERROR");
    // The names after the text keys, from index 77 on. PortInUse is the [DRVMSG] flag the status
    // poll raises around its request.
    const char* drvmsg[] = {"msgCode", "msgRun",     "msgResult", "msgWorking",
                            "msgCmd",  "msgSending", "PortInUse"};
    for (int i = 0; i < 7; i++) EXPECT_STREQ(StatusMessageKeys[77 + i], drvmsg[i]);
}

// One spot-checked row. The button string gives controls 1424 to 1427 from left to right, '1'
// meaning that flag is 1.
struct RowCase {
    int row;
    int code;
    int icon;
    int filter;
    const char* buttons; // 1424..1427, '1' shown
    const char* key;
};

// Rows 3 and 72 both carry code 8. Row 3 is V_READY with icon 0; row 72 is V_COMM_ERROR with icon
// 1 and filter 0x01. So a code alone does not identify a row.
TEST(StatusTable, RowsAsListed) {
    const RowCase cases[] = {
        {0, 0, 0, 0, "0001", "V_READY"},
        {3, 8, 0, 0, "0001", "V_READY"},
        {6, 2, 0, 0, "0011", "V_PRINTING"},
        {14, 1012, 2, 0, "0001", "V_INSTALL_TONER"},
        {19, 2010, 2, 0x04, "0011", "V_INCOR_PAPER_WR"},
        {22, 6212, 1, 0x80, "0110", "V_NOT_ALL_PRINT"},
        {23, 2006, 2, 0x08, "0011", "V_N_END_TONER"},
        {24, 2007, 2, 0x10, "0011", "V_N_END_OPC"},
        {29, 2008, 1, 0x80, "1010", "V_SIZE_TYPE_ERR"},
        {35, 3020, 1, 0x80, "0010", "V_FEED_JAM_PAP"},
        {39, 3078, 1, 0x80, "0110", "V_CST_N_PAPER"},
        {43, 5012, 1, 0x80, "0011", "V_OUTPUT_C_OPEN"},
        {57, 3063, 1, 0x80, "0011", "V_FATAL_ERROR"},
        {65, 5013, 2, 0x80, "0001", "V_ERR_OTHER_PC"},
        {71, 5001, 1, 0x01, "0001", "V_COMM_ERROR"},
        {72, 8, 1, 0x01, "0001", "V_COMM_ERROR"},
        {73, 5002, 1, 0x02, "0001", "V_S_CONFIRM_ERR"},
        {75, 5004, 0, 0, "0001", "V_SEARCHING"},
        {92, 6177, 0, 0, "0011", "V_FINGER_REGISTERSUCCESS"},
        {96, 6245, 1, 0, "0011", "V_FINGER_UARTERROR"},
    };
    for (const RowCase& c : cases) {
        const STATUS_ROW& r = StatusTable[c.row];
        SCOPED_TRACE("row " + std::to_string(c.row));
        EXPECT_EQ(r.wCode, c.code);
        EXPECT_EQ(r.bIcon, c.icon);
        EXPECT_EQ(r.bFilter, c.filter);
        for (int b = 0; b < 4; b++)
            EXPECT_EQ(r.bButton[b], c.buttons[b] == '1' ? 1 : 0) << "button " << 1424 + b;
        EXPECT_STREQ(StatusMessageKeys[r.sMsgIndex], c.key);
    }
}

// The 97 rows as the printer's documentation lists them: row, code, icon,
// filter, buttons 1424 to 1427 ("1" shown) and the message key with its index.
constexpr const char* kListedRows = R"(
| 0 | 0 | 0 | - | - | - | - | 1 | V_READY (0) |
| 1 | 1 | 0 | - | - | - | - | 1 | V_READY (0) |
| 2 | 3 | 0 | - | - | - | - | 1 | V_READY (0) |
| 3 | 8 | 0 | - | - | - | - | 1 | V_READY (0) |
| 4 | 16 | 0 | - | - | - | - | 1 | V_READY (0) |
| 5 | 17 | 0 | - | - | - | - | 1 | V_READY (0) |
| 6 | 2 | 0 | - | - | - | 1 | 1 | V_PRINTING (1) |
| 7 | 4 | 0 | - | - | - | 1 | 1 | V_CANCEL (2) |
| 8 | 5 | 0 | - | - | - | 1 | 1 | V_PRINTING (1) |
| 9 | 9 | 0 | - | - | - | 1 | 1 | V_PRINTING (1) |
| 10 | 1001 | 0 | - | - | - | 1 | 1 | V_PRINTING (1) |
| 11 | 1005 | 0 | - | - | - | 1 | 1 | V_PRINTING (1) |
| 12 | 1010 | 0 | - | - | - | - | 1 | V_PRINTER_BUSY (50) |
| 13 | 1011 | 0 | - | - | - | - | 1 | V_PRINTER_BUSY (50) |
| 14 | 1012 | 2 | - | - | - | - | 1 | V_INSTALL_TONER (56) |
| 15 | 1003 | 0 | - | - | - | 1 | 1 | V_WARMINGUP (3) |
| 16 | 2009 | 0 | - | - | - | - | 1 | V_POWER_SAVE (4) |
| 17 | 6 | 0 | - | - | - | - | 1 | V_PRT_OTHER_PORT (5) |
| 18 | 1002 | 0 | - | - | - | - | 1 | V_PRT_OTHER_PORT (5) |
| 19 | 2010 | 2 | 0x04 | - | - | 1 | 1 | V_INCOR_PAPER_WR (6) |
| 20 | 3069 | 2 | 0x04 | - | - | 1 | 1 | V_INCOR_PAPER_WR (6) |
| 21 | 2012 | 2 | 0x04 | - | - | 1 | 1 | V_NOT_ALL_PRINT (7) |
| 22 | 6212 | 1 | 0x80 | - | 1 | 1 | - | V_NOT_ALL_PRINT (7) |
| 23 | 2006 | 2 | 0x08 | - | - | 1 | 1 | V_N_END_TONER (9) |
| 24 | 2007 | 2 | 0x10 | - | - | 1 | 1 | V_N_END_OPC (10) |
| 25 | 2011 | 2 | - | - | - | 1 | 1 | V_N_GENUINE_INST (11) |
| 26 | 6206 | 2 | 0x08 | - | - | 1 | 1 | V_N_END_NONTONER (13) |
| 27 | 3038 | 1 | 0x80 | 1 | - | 1 | - | V_NO_MEMORY (15) |
| 28 | 6338 | 1 | 0x80 | - | 1 | 1 | - | V_NO_MEMORY (15) |
| 29 | 2008 | 1 | 0x80 | 1 | - | 1 | - | V_SIZE_TYPE_ERR (16) |
| 30 | 3026 | 1 | 0x80 | 1 | - | 1 | - | V_SIZE_TYPE_ERR (16) |
| 31 | 3016 | 1 | 0x80 | 1 | - | 1 | - | V_INCORRECT_MEDI (45) |
| 32 | 3004 | 1 | 0x80 | - | - | 1 | 1 | V_COVER_OPEN (17) |
| 33 | 3070 | 1 | 0x80 | - | - | 1 | 1 | V_JAM_PRINT (18) |
| 34 | 3019 | 1 | 0x80 | 1 | - | 1 | - | V_FEED_JAM (19) |
| 35 | 3020 | 1 | 0x80 | - | - | 1 | - | V_FEED_JAM_PAP (20) |
| 36 | 6319 | 1 | 0x80 | - | - | - | 1 | V_FEED_JAM_PAP (20) |
| 37 | 6320 | 1 | 0x80 | - | - | - | 1 | V_FEED_JAM_PAP (20) |
| 38 | 3025 | 1 | 0x80 | - | - | 1 | 1 | V_JAM_OUTPUT (21) |
| 39 | 3078 | 1 | 0x80 | - | 1 | 1 | - | V_CST_N_PAPER (47) |
| 40 | 3079 | 1 | 0x80 | - | - | 1 | - | V_MAN_N_PAPER (48) |
| 41 | 6378 | 1 | 0x80 | - | 1 | 1 | - | V_AUTO_N_PAPER (49) |
| 42 | 6379 | 1 | 0x80 | - | 1 | 1 | - | V_AUTO_N_PAPER (49) |
| 43 | 5012 | 1 | 0x80 | - | - | 1 | 1 | V_OUTPUT_C_OPEN (22) |
| 44 | 3009 | 1 | 0x80 | - | - | 1 | 1 | V_TONER_OUT_ERR (23) |
| 45 | 3010 | 1 | 0x80 | - | - | 1 | 1 | V_DRUM_END (44) |
| 46 | 3030 | 1 | 0x80 | - | - | 1 | 1 | V_NO_CARTRIGE (24) |
| 47 | 3075 | 1 | 0x80 | - | - | 1 | 1 | V_TONER_ID_ERR (25) |
| 48 | 3077 | 1 | 0x80 | - | - | 1 | 1 | V_TONER_RW_ERR (26) |
| 49 | 3076 | 1 | 0x80 | 1 | - | 1 | - | V_NGENUINE_TONER (27) |
| 50 | 6376 | 1 | 0x80 | - | - | - | 1 | V_NGENUINE_TONER (27) |
| 51 | 3071 | 1 | 0x80 | - | - | 1 | 1 | V_LSU_ERROR_002 (32) |
| 52 | 3072 | 1 | 0x80 | - | - | 1 | 1 | V_LSU_ERROR_001 (31) |
| 53 | 3171 | 1 | 0x80 | - | - | 1 | 1 | V_BLSU_ERROR_002 (34) |
| 54 | 3172 | 1 | 0x80 | - | - | 1 | 1 | V_BLSU_ERROR_001 (33) |
| 55 | 3073 | 1 | 0x80 | - | - | 1 | 1 | V_TEMP_ERROR_001 (29) |
| 56 | 3074 | 1 | 0x80 | - | - | 1 | 1 | V_TEMP_ERROR_002 (30) |
| 57 | 3063 | 1 | 0x80 | - | - | 1 | 1 | V_FATAL_ERROR (46) |
| 58 | 3064 | 1 | 0x80 | - | - | 1 | 1 | V_FATAL_ERROR (46) |
| 59 | 3000 | 1 | 0x80 | - | - | 1 | 1 | V_PRT_INTERRUPT (35) |
| 60 | 3065 | 1 | 0x80 | - | - | 1 | 1 | V_PRT_INTERRUPT (35) |
| 61 | 3066 | 1 | 0x80 | - | - | 1 | 1 | V_PRT_INTERRUPT (35) |
| 62 | 3068 | 1 | 0x80 | - | - | 1 | 1 | V_PRT_INTERRUPT (35) |
| 63 | 6368 | 1 | 0x80 | - | 1 | 1 | - | V_PRT_INTERRUPT (35) |
| 64 | 4000 | 1 | 0x80 | - | - | 1 | 1 | V_PRT_INTERRUPT (35) |
| 65 | 5013 | 2 | 0x80 | - | - | - | 1 | V_ERR_OTHER_PC (36) |
| 66 | 5014 | 2 | 0x80 | - | - | - | 1 | V_ERR_OTHER_PORT (38) |
| 67 | 6006 | 0 | - | - | - | 1 | 1 | V_PRINTING (1) |
| 68 | 6102 | 0 | - | - | - | 1 | 1 | V_PRINTING (1) |
| 69 | 6365 | 1 | 0x80 | - | - | - | 1 | V_UNKNOWN_ERROR (39) |
| 70 | 6366 | 1 | 0x80 | - | - | - | 1 | V_UNKNOWN_ERROR (39) |
| 71 | 5001 | 1 | 0x01 | - | - | - | 1 | V_COMM_ERROR (40) |
| 72 | 8 | 1 | 0x01 | - | - | - | 1 | V_COMM_ERROR (40) |
| 73 | 5002 | 1 | 0x02 | - | - | - | 1 | V_S_CONFIRM_ERR (41) |
| 74 | 5003 | 1 | 0x80 | - | - | - | 1 | V_DIFF_DEVICE (42) |
| 75 | 5004 | 0 | - | - | - | - | 1 | V_SEARCHING (43) |
| 76 | 1013 | 0 | - | - | - | - | 1 | V_TEST_MODE (51) |
| 77 | 4001 | 1 | 0x80 | - | - | - | 1 | V_TEST_MODE_ERR (52) |
| 78 | 6000 | 0 | - | - | - | - | 1 | V_FINGER_OK (58) |
| 79 | 6001 | 1 | - | - | - | - | 1 | V_FINGER_FAIL (59) |
| 80 | 6002 | 0 | - | - | - | - | 1 | V_FINGER_NEEDSWEEP (60) |
| 81 | 6018 | 1 | - | - | - | 1 | 1 | V_FINGER_ERRORIDENTIFY (61) |
| 82 | 6019 | 1 | - | - | - | 1 | 1 | V_FINGER_TEMPLATEEMPTY (62) |
| 83 | 6020 | 1 | - | - | - | 1 | 1 | V_FINGER_TEMPLATENOTEMPTY (63) |
| 84 | 6021 | 1 | - | - | - | 1 | 1 | V_FINGER_ALLTEMPLATEEMPTY (64) |
| 85 | 6022 | 1 | - | - | - | 1 | 1 | V_FINGER_EMPTYIDNOEXIST (65) |
| 86 | 6025 | 1 | - | - | - | 1 | 1 | V_FINGER_DUPLICATIONID (66) |
| 87 | 6033 | 1 | - | - | - | 1 | 1 | V_FINGER_BADQUALITY (67) |
| 88 | 6035 | 1 | - | - | - | 1 | 1 | V_FINGER_TIMEOUT (68) |
| 89 | 6065 | 1 | - | - | - | 1 | 1 | V_FINGER_FPCANCEL (69) |
| 90 | 6096 | 1 | - | - | - | 1 | 1 | V_FINGER_INVALIDTEMPNO (70) |
| 91 | 6176 | 0 | - | - | - | 1 | 1 | V_FINGER_IDENTIFYSUCCESS (71) |
| 92 | 6177 | 0 | - | - | - | 1 | 1 | V_FINGER_REGISTERSUCCESS (72) |
| 93 | 6178 | 0 | - | - | - | 1 | 1 | V_FINGER_DELETESINGLESUCCESS (73) |
| 94 | 6179 | 0 | - | - | - | 1 | 1 | V_FINGER_DELETEALLSUCCESS (74) |
| 95 | 6244 | 0 | - | - | - | - | 1 | V_FINGER_NEEDRELEASE (75) |
| 96 | 6245 | 1 | - | - | - | 1 | 1 | V_FINGER_UARTERROR (76) |
)";

// Each listing line is split on '|' and trimmed. Pieces of only spaces, like the one before the
// first '|', are dropped, leaving nine cells: row, code, icon, filter, four buttons, and "KEY
// (index)".
TEST(StatusTable, EveryRowAsListed) {
    std::istringstream in(kListedRows);
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        // The raw string begins with a newline, so the first line read is empty.
        if (line.empty()) continue;
        std::vector<std::string> cells;
        std::istringstream cellIn(line);
        std::string cell;
        while (std::getline(cellIn, cell, '|')) {
            const size_t a = cell.find_first_not_of(' '), b = cell.find_last_not_of(' ');
            if (a != std::string::npos) cells.push_back(cell.substr(a, b - a + 1));
        }
        ASSERT_EQ(cells.size(), 9u) << line;
        const int row = std::stoi(cells[0]);
        // Rows must appear in order from 0, with none skipped.
        ASSERT_EQ(row, rows) << line;
        SCOPED_TRACE(line);
        const STATUS_ROW& r = StatusTable[row];
        EXPECT_EQ(r.wCode, std::stoi(cells[1]));
        EXPECT_EQ(r.bIcon, std::stoi(cells[2]));
        // "-" means no filter bits. Otherwise the cell is hex; stoi with base 16 accepts the
        // leading 0x, so "0x80" gives 128.
        EXPECT_EQ(r.bFilter, cells[3] == "-" ? 0 : std::stoi(cells[3], nullptr, 16));
        for (int b = 0; b < 4; b++) EXPECT_EQ(r.bButton[b], cells[4 + b] == "1" ? 1 : 0) << 1424 + b;
        // For "V_READY (0)", open points at " (". The index parses from "0)", where stoi stops at
        // ')', and the key is the text before it, "V_READY".
        const size_t open = cells[8].find(" (");
        EXPECT_EQ(r.sMsgIndex, std::stoi(cells[8].substr(open + 2)));
        EXPECT_EQ(StatusMessageKeys[r.sMsgIndex], cells[8].substr(0, open));
        rows++;
    }
    // Together with the order check, this proves the listing covers every row exactly once.
    EXPECT_EQ(rows, STATUS_TABLE_ROWS);
}

// Each key's position here is the index rows store in sMsgIndex; for example, V_FATAL_ERROR at 46
// serves rows 57 and 58.
TEST(StatusTable, MessageKeysAsListed) {
    const char* const listed[] = {
        "V_READY",
        "V_PRINTING",
        "V_CANCEL",
        "V_WARMINGUP",
        "V_POWER_SAVE",
        "V_PRT_OTHER_PORT",
        "V_INCOR_PAPER_WR",
        "V_NOT_ALL_PRINT",
        "V_CONSUM_N_END",
        "V_N_END_TONER",
        "V_N_END_OPC",
        "V_N_GENUINE_INST",
        "V_CONSUM_WARNING",
        "V_N_END_NONTONER",
        "V_TOO_MUCH_DATA",
        "V_NO_MEMORY",
        "V_SIZE_TYPE_ERR",
        "V_COVER_OPEN",
        "V_JAM_PRINT",
        "V_FEED_JAM",
        "V_FEED_JAM_PAP",
        "V_JAM_OUTPUT",
        "V_OUTPUT_C_OPEN",
        "V_TONER_OUT_ERR",
        "V_NO_CARTRIGE",
        "V_TONER_ID_ERR",
        "V_TONER_RW_ERR",
        "V_NGENUINE_TONER",
        "V_GENERAL_ERROR",
        "V_TEMP_ERROR_001",
        "V_TEMP_ERROR_002",
        "V_LSU_ERROR_001",
        "V_LSU_ERROR_002",
        "V_BLSU_ERROR_001",
        "V_BLSU_ERROR_002",
        "V_PRT_INTERRUPT",
        "V_ERR_OTHER_PC",
        "V_OTHER_PC_PRINT",
        "V_ERR_OTHER_PORT",
        "V_UNKNOWN_ERROR",
        "V_COMM_ERROR",
        "V_S_CONFIRM_ERR",
        "V_DIFF_DEVICE",
        "V_SEARCHING",
        "V_DRUM_END",
        "V_INCORRECT_MEDI",
        "V_FATAL_ERROR",
        "V_CST_N_PAPER",
        "V_MAN_N_PAPER",
        "V_AUTO_N_PAPER",
        "V_PRINTER_BUSY",
        "V_TEST_MODE",
        "V_TEST_MODE_ERR",
        "V_OPC_N_END",
        "V_TONER_N_END",
        "V_PRINT_FAILURE",
        "V_INSTALL_TONER",
        "V_ENDOFMESSAGE",
        "V_FINGER_OK",
        "V_FINGER_FAIL",
        "V_FINGER_NEEDSWEEP",
        "V_FINGER_ERRORIDENTIFY",
        "V_FINGER_TEMPLATEEMPTY",
        "V_FINGER_TEMPLATENOTEMPTY",
        "V_FINGER_ALLTEMPLATEEMPTY",
        "V_FINGER_EMPTYIDNOEXIST",
        "V_FINGER_DUPLICATIONID",
        "V_FINGER_BADQUALITY",
        "V_FINGER_TIMEOUT",
        "V_FINGER_FPCANCEL",
        "V_FINGER_INVALIDTEMPNO",
        "V_FINGER_IDENTIFYSUCCESS",
        "V_FINGER_REGISTERSUCCESS",
        "V_FINGER_DELETESINGLESUCCESS",
        "V_FINGER_DELETEALLSUCCESS",
        "V_FINGER_NEEDRELEASE",
        "V_FINGER_UARTERROR",
    };
    // Ties the list length to STATUS_TEXT_KEYS at compile time, so a text key added without being
    // listed here stops the build.
    static_assert(sizeof(listed) / sizeof(listed[0]) == STATUS_TEXT_KEYS);
    for (int i = 0; i < STATUS_TEXT_KEYS; i++) EXPECT_STREQ(StatusMessageKeys[i], listed[i]) << i;
}

// A known code yields its first matching row. A code with no row, including the extremes -1 and
// 32767, yields row 43, the 5012 output-cover row.
TEST(StatusTable, FindStatusRow) {
    const struct {
        int code;
        int row;
    } cases[] = {{0, 0},     {1, 1},     {8, 3} /* the first of its two rows */,
                 {1001, 10}, {2008, 29}, {5012, 43},
                 {5004, 75}, {6245, 96}, {777, 43} /* unknown: the output-cover row, not searching */,
                 {-1, 43},   {32767, 43}};
    for (const auto& c : cases) EXPECT_EQ(FindStatusRow(c.code), c.row) << "code " << c.code;
}

// Codes in the first list count as operator status with setting 1 and nothing seen. Those in the
// second list do not, even with setting 2.
TEST(StatusTable, OperatorStatus) {
    for (int code :
         {8,    2008, 2010, 2012, 3000, 3016, 3026, 3038, 3063, 3064, 3065, 3066, 3068, 3069, 3071, 3072,
          3073, 3074, 3076, 3171, 3172, 4000, 4001, 5001, 5002, 5003, 6212, 6338, 6365, 6366, 6368})
        EXPECT_TRUE(IsOperatorStatus(code, 1, 0)) << code;
    for (int code : {0, 1, 1001, 2007, 3004, 3019, 3062, 3067, 3075, 5004, 6177})
        EXPECT_FALSE(IsOperatorStatus(code, 2, 0)) << code;
    // Toner low is the operator's only while shown once a day and not yet seen.
    const struct {
        int setting, seen;
        bool expected;
    } toner[] = {{2, 0, true}, {2, 1, false}, {1, 0, false}, {0, 0, false}};
    // 2006 and 6206 are the two rows with filter 0x08 (rows 23 and 26), and both give a nonzero
    // result only for setting 2 with seen 0.
    for (const auto& t : toner) {
        // Compared with != 0, so any nonzero return counts as true.
        EXPECT_EQ(IsOperatorStatus(2006, t.setting, t.seen) != 0, t.expected) << t.setting << "/" << t.seen;
        EXPECT_EQ(IsOperatorStatus(6206, t.setting, t.seen) != 0, t.expected) << t.setting << "/" << t.seen;
    }
}

} // namespace
