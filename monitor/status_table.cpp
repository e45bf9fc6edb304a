// The 97 status rows, the 84 message keys and the lookups over them.
#include "status_table.h"

#define _ 0
#define X 1
#define PE STF_PRINTERERROR

// Code 8 stands in row 3 and in row 72; lookups find row 3 first.
const STATUS_ROW StatusTable[STATUS_TABLE_ROWS] = {
    {0, 0, 0, {_, _, _, X}, 0},                // 0
    {1, 0, 0, {_, _, _, X}, 0},                // 1
    {3, 0, 0, {_, _, _, X}, 0},                // 2
    {8, 0, 0, {_, _, _, X}, 0},                // 3
    {16, 0, 0, {_, _, _, X}, 0},               // 4
    {17, 0, 0, {_, _, _, X}, 0},               // 5
    {2, 0, 0, {_, _, X, X}, 1},                // 6
    {4, 0, 0, {_, _, X, X}, 2},                // 7
    {5, 0, 0, {_, _, X, X}, 1},                // 8
    {9, 0, 0, {_, _, X, X}, 1},                // 9
    {1001, 0, 0, {_, _, X, X}, 1},             // 10
    {1005, 0, 0, {_, _, X, X}, 1},             // 11
    {1010, 0, 0, {_, _, _, X}, 50},            // 12
    {1011, 0, 0, {_, _, _, X}, 50},            // 13
    {1012, 2, 0, {_, _, _, X}, 56},            // 14
    {1003, 0, 0, {_, _, X, X}, 3},             // 15
    {2009, 0, 0, {_, _, _, X}, 4},             // 16
    {6, 0, 0, {_, _, _, X}, 5},                // 17
    {1002, 0, 0, {_, _, _, X}, 5},             // 18
    {2010, 2, STF_WARNERR, {_, _, X, X}, 6},   // 19
    {3069, 2, STF_WARNERR, {_, _, X, X}, 6},   // 20
    {2012, 2, STF_WARNERR, {_, _, X, X}, 7},   // 21
    {6212, 1, PE, {_, X, X, _}, 7},            // 22
    {2006, 2, STF_TONERLOW, {_, _, X, X}, 9},  // 23
    {2007, 2, STF_OTHERLOW, {_, _, X, X}, 10}, // 24
    {2011, 2, 0, {_, _, X, X}, 11},            // 25
    {6206, 2, STF_TONERLOW, {_, _, X, X}, 13}, // 26
    {3038, 1, PE, {X, _, X, _}, 15},           // 27
    {6338, 1, PE, {_, X, X, _}, 15},           // 28
    {2008, 1, PE, {X, _, X, _}, 16},           // 29
    {3026, 1, PE, {X, _, X, _}, 16},           // 30
    {3016, 1, PE, {X, _, X, _}, 45},           // 31
    {3004, 1, PE, {_, _, X, X}, 17},           // 32
    {3070, 1, PE, {_, _, X, X}, 18},           // 33
    {3019, 1, PE, {X, _, X, _}, 19},           // 34
    {3020, 1, PE, {_, _, X, _}, 20},           // 35
    {6319, 1, PE, {_, _, _, X}, 20},           // 36
    {6320, 1, PE, {_, _, _, X}, 20},           // 37
    {3025, 1, PE, {_, _, X, X}, 21},           // 38
    {3078, 1, PE, {_, X, X, _}, 47},           // 39
    {3079, 1, PE, {_, _, X, _}, 48},           // 40
    {6378, 1, PE, {_, X, X, _}, 49},           // 41
    {6379, 1, PE, {_, X, X, _}, 49},           // 42
    {5012, 1, PE, {_, _, X, X}, 22},           // 43
    {3009, 1, PE, {_, _, X, X}, 23},           // 44
    {3010, 1, PE, {_, _, X, X}, 44},           // 45
    {3030, 1, PE, {_, _, X, X}, 24},           // 46
    {3075, 1, PE, {_, _, X, X}, 25},           // 47
    {3077, 1, PE, {_, _, X, X}, 26},           // 48
    {3076, 1, PE, {X, _, X, _}, 27},           // 49
    {6376, 1, PE, {_, _, _, X}, 27},           // 50
    {3071, 1, PE, {_, _, X, X}, 32},           // 51
    {3072, 1, PE, {_, _, X, X}, 31},           // 52
    {3171, 1, PE, {_, _, X, X}, 34},           // 53
    {3172, 1, PE, {_, _, X, X}, 33},           // 54
    {3073, 1, PE, {_, _, X, X}, 29},           // 55
    {3074, 1, PE, {_, _, X, X}, 30},           // 56
    {3063, 1, PE, {_, _, X, X}, 46},           // 57
    {3064, 1, PE, {_, _, X, X}, 46},           // 58
    {3000, 1, PE, {_, _, X, X}, 35},           // 59
    {3065, 1, PE, {_, _, X, X}, 35},           // 60
    {3066, 1, PE, {_, _, X, X}, 35},           // 61
    {3068, 1, PE, {_, _, X, X}, 35},           // 62
    {6368, 1, PE, {_, X, X, _}, 35},           // 63
    {4000, 1, PE, {_, _, X, X}, 35},           // 64
    {5013, 2, PE, {_, _, _, X}, 36},           // 65
    {5014, 2, PE, {_, _, _, X}, 38},           // 66
    {6006, 0, 0, {_, _, X, X}, 1},             // 67
    {6102, 0, 0, {_, _, X, X}, 1},             // 68
    {6365, 1, PE, {_, _, _, X}, 39},           // 69
    {6366, 1, PE, {_, _, _, X}, 39},           // 70
    {5001, 1, STF_COMMERR, {_, _, _, X}, 40},  // 71
    {8, 1, STF_COMMERR, {_, _, _, X}, 40},     // 72
    {5002, 1, STF_CONFERR, {_, _, _, X}, 41},  // 73
    {5003, 1, PE, {_, _, _, X}, 42},           // 74
    {5004, 0, 0, {_, _, _, X}, 43},            // 75
    {1013, 0, 0, {_, _, _, X}, 51},            // 76
    {4001, 1, PE, {_, _, _, X}, 52},           // 77
    {6000, 0, 0, {_, _, _, X}, 58},            // 78
    {6001, 1, 0, {_, _, _, X}, 59},            // 79
    {6002, 0, 0, {_, _, _, X}, 60},            // 80
    {6018, 1, 0, {_, _, X, X}, 61},            // 81
    {6019, 1, 0, {_, _, X, X}, 62},            // 82
    {6020, 1, 0, {_, _, X, X}, 63},            // 83
    {6021, 1, 0, {_, _, X, X}, 64},            // 84
    {6022, 1, 0, {_, _, X, X}, 65},            // 85
    {6025, 1, 0, {_, _, X, X}, 66},            // 86
    {6033, 1, 0, {_, _, X, X}, 67},            // 87
    {6035, 1, 0, {_, _, X, X}, 68},            // 88
    {6065, 1, 0, {_, _, X, X}, 69},            // 89
    {6096, 1, 0, {_, _, X, X}, 70},            // 90
    {6176, 0, 0, {_, _, X, X}, 71},            // 91
    {6177, 0, 0, {_, _, X, X}, 72},            // 92
    {6178, 0, 0, {_, _, X, X}, 73},            // 93
    {6179, 0, 0, {_, _, X, X}, 74},            // 94
    {6244, 0, 0, {_, _, _, X}, 75},            // 95
    {6245, 1, 0, {_, _, X, X}, 76},            // 96
};

#undef _
#undef X
#undef PE

const char* const StatusMessageKeys[STATUS_MESSAGE_KEYS] = {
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
    // [DRVMSG] keys of the shared data file.
    "msgCode",
    "msgRun",
    "msgResult",
    "msgWorking",
    "msgCmd",
    "msgSending",
    "PortInUse",
};

int FindStatusRow(int nCode) {
    for (int i = 0; i < STATUS_TABLE_ROWS; i++) {
        if (StatusTable[i].wCode == nCode) return i;
    }
    // Not the searching row: an unknown code is shown as a printer error.
    return UNKNOWN_STATUS_ROW;
}

BOOL IsOperatorStatus(int nCode, int nTonerLowSetting, int nSeenToday) {
    switch (nCode) {
    case 8:
    case 2008:
    case 2010:
    case 2012:
    case 3000:
    case 3016:
    case 3026:
    case 3038:
    case 3063:
    case 3064:
    case 3065:
    case 3066:
    case 3068:
    case 3069:
    case 3071:
    case 3072:
    case 3073:
    case 3074:
    case 3076:
    case 3171:
    case 3172:
    case 4000:
    case 4001:
    case 5001:
    case 5002:
    case 5003:
    case 6212:
    case 6338:
    case 6365:
    case 6366:
    case 6368:
        return TRUE;
    case 2006:
    case 6206:
        return nTonerLowSetting == 2 && nSeenToday == 0;
    default:
        return FALSE;
    }
}
