// The status table, its message keys, the row lookup and the operator codes.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "status_table.h"

namespace {

TEST(StatusTable, RowsAndKeysAreWhole) {
    ASSERT_EQ(STATUS_TABLE_ROWS, 97);
    for (int i = 0; i < STATUS_TABLE_ROWS; i++) {
        const STATUS_ROW& r = StatusTable[i];
        EXPECT_LE(r.bIcon, 2) << "row " << i;
        EXPECT_GE(r.sMsgIndex, 0) << "row " << i;
        EXPECT_LT(r.sMsgIndex, STATUS_TEXT_KEYS) << "row " << i;
        EXPECT_EQ(r.bFilter & (STF_ORDERONLINE | STF_OTHERERRORS), 0) << "row " << i;
    }
    std::set<std::string> keys;
    for (int i = 0; i < STATUS_MESSAGE_KEYS; i++) keys.insert(StatusMessageKeys[i]);
    EXPECT_EQ(keys.size(), 84u);
    EXPECT_STREQ(StatusMessageKeys[46], "V_FATAL_ERROR");
    EXPECT_STREQ(StatusMessageKeys[76], "V_FINGER_UARTERROR");
    const char* drvmsg[] = {"msgCode", "msgRun",     "msgResult", "msgWorking",
                            "msgCmd",  "msgSending", "PortInUse"};
    for (int i = 0; i < 7; i++) EXPECT_STREQ(StatusMessageKeys[77 + i], drvmsg[i]);
}

struct RowCase {
    int row;
    int code;
    int icon;
    int filter;
    const char* buttons; // 1424..1427, '1' shown
    const char* key;
};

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
    for (const auto& t : toner) {
        EXPECT_EQ(IsOperatorStatus(2006, t.setting, t.seen) != 0, t.expected) << t.setting << "/" << t.seen;
        EXPECT_EQ(IsOperatorStatus(6206, t.setting, t.seen) != 0, t.expected) << t.setting << "/" << t.seen;
    }
}

} // namespace
