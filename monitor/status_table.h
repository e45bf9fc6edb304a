// The status table of the monitor: 97 rows of status code, picture, filter
// category, answer buttons and text key, the 84 message keys, the indexes
// counted from them, and the lookups over them.
#pragma once

#include <iterator>
#include <string_view>

#include "win32/wintypes.h"

#include "shared/fw_msg_keys.h"
#include "shared/status_codes.h"

// Filter flags of a row: the [DRVDRV] setting that can suppress it.
#define STF_COMMERR 0x01
#define STF_CONFERR 0x02
#define STF_WARNERR 0x04
#define STF_TONERLOW 0x08
#define STF_OTHERLOW 0x10
#define STF_ORDERONLINE 0x20
#define STF_OTHERERRORS 0x40
#define STF_PRINTERERROR 0x80 // the printer's error states; never suppressed

struct STATUS_ROW {
    WORD wCode;
    BYTE bIcon;      // 0, 1 or 2: pictures 328, 329, 330; 1 and 2 pop the window up
    BYTE bFilter;    // STF_* flags
    BYTE bButton[4]; // buttons 1424, 1425, 1426, 1427 shown
    SHORT sMsgIndex; // index into StatusMessageKeys
};

namespace status_table_data {

inline constexpr BYTE _ = 0;
inline constexpr BYTE X = 1;
inline constexpr BYTE PE = STF_PRINTERERROR;

// Code 8 stands in row 3 and in row 72; lookups find row 3 first.
inline constexpr STATUS_ROW kRows[] = {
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

inline constexpr const char* kTextKeys[] = {VMK_FW_MSG_STATUS_KEYS};

} // namespace status_table_data

inline constexpr const auto& StatusTable = status_table_data::kRows;
inline constexpr int STATUS_TABLE_ROWS = static_cast<int>(std::size(StatusTable));
static_assert(STATUS_TABLE_ROWS == 97);

// The [FW_MSG] status text keys, then the [DRVMSG] key names of the data file.
inline constexpr const char* const StatusMessageKeys[] = {
    VMK_FW_MSG_STATUS_KEYS, "msgCode", "msgRun",     "msgResult",
    "msgWorking",           "msgCmd",  "msgSending", "PortInUse",
};
inline constexpr int STATUS_MESSAGE_KEYS = static_cast<int>(std::size(StatusMessageKeys));
inline constexpr int STATUS_TEXT_KEYS = static_cast<int>(std::size(status_table_data::kTextKeys));
static_assert(STATUS_MESSAGE_KEYS == 84 && STATUS_TEXT_KEYS == 77);

// The index of a message key; -1 when there is none.
constexpr int MessageKeyIndex(std::string_view key) {
    for (int i = 0; i < STATUS_MESSAGE_KEYS; i++)
        if (key == StatusMessageKeys[i]) return i;
    return -1;
}

// The first row of a code; -1 when no row holds it.
constexpr int FirstStatusRow(int nCode) {
    for (int i = 0; i < STATUS_TABLE_ROWS; i++)
        if (StatusTable[i].wCode == nCode) return i;
    return -1;
}

// A code without a row of its own shows the output-cover row (5012), as a
// printer error, not the searching row.
inline constexpr int UNKNOWN_STATUS_ROW = FirstStatusRow(5012);
static_assert(UNKNOWN_STATUS_ROW == 43);

// Message indices the evaluation tests.
inline constexpr int MSG_V_READY = MessageKeyIndex("V_READY");
inline constexpr int MSG_V_PRINTING = MessageKeyIndex("V_PRINTING");
inline constexpr int MSG_V_FATAL_ERROR = MessageKeyIndex("V_FATAL_ERROR");
inline constexpr int MSG_FIRST_FINGER = MessageKeyIndex("V_FINGER_OK");
static_assert(MSG_V_READY == 0 && MSG_V_PRINTING == 1 && MSG_V_FATAL_ERROR == 46 && MSG_FIRST_FINGER == 58);

// Indices of the [DRVMSG] key names at the end of StatusMessageKeys.
inline constexpr int MSGKEY_MSGCODE = MessageKeyIndex("msgCode");
inline constexpr int MSGKEY_MSGRUN = MessageKeyIndex("msgRun");
inline constexpr int MSGKEY_MSGRESULT = MessageKeyIndex("msgResult");
inline constexpr int MSGKEY_MSGWORKING = MessageKeyIndex("msgWorking");
inline constexpr int MSGKEY_MSGCMD = MessageKeyIndex("msgCmd");
inline constexpr int MSGKEY_MSGSENDING = MessageKeyIndex("msgSending");
inline constexpr int MSGKEY_PORTINUSE = MessageKeyIndex("PortInUse");
static_assert(MSGKEY_MSGCODE == 77 && MSGKEY_MSGRUN == 78 && MSGKEY_MSGRESULT == 79 &&
              MSGKEY_MSGWORKING == 80 && MSGKEY_MSGCMD == 81 && MSGKEY_MSGSENDING == 82 &&
              MSGKEY_PORTINUSE == 83);

// Every code a remap gives has a row to show.
constexpr bool RemapTargetsHaveRows() {
    for (const auto& f : vmk::status::kCodeFacts)
        if (f.remapWhen != vmk::status::RemapWhen::Never && FirstStatusRow(f.remapTo) < 0) return false;
    return true;
}
static_assert(RemapTargetsHaveRows());

// The first row whose code equals wCode; UNKNOWN_STATUS_ROW when none does.
int FindStatusRow(int nCode);

// Codes the monitor shows from [DRVMSG] msgCode without asking the printer.
// 2006 and 6206 count only while toner-low warnings are shown once a day
// (nTonerLowSetting 2) and not yet seen today (nSeenToday 0).
BOOL IsOperatorStatus(int nCode, int nTonerLowSetting, int nSeenToday);
