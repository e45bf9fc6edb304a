// The status table of the monitor: 97 rows of status code, picture, filter
// category, answer buttons and text key, and the lookups over it.
#pragma once

#include "win32/wintypes.h"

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

#define STATUS_TABLE_ROWS 97
#define STATUS_MESSAGE_KEYS 84
#define STATUS_TEXT_KEYS 77   // the [FW_MSG] keys among StatusMessageKeys
#define UNKNOWN_STATUS_ROW 43 // the row a code without a row of its own shows

// Message indices the evaluation tests.
#define MSG_V_READY 0
#define MSG_V_PRINTING 1
#define MSG_V_FATAL_ERROR 46
#define MSG_FIRST_FINGER 58

// Indices of the [DRVMSG] key names at the end of StatusMessageKeys.
#define MSGKEY_MSGCODE 77
#define MSGKEY_MSGRUN 78
#define MSGKEY_MSGRESULT 79
#define MSGKEY_MSGWORKING 80
#define MSGKEY_MSGCMD 81
#define MSGKEY_MSGSENDING 82
#define MSGKEY_PORTINUSE 83

extern const STATUS_ROW StatusTable[STATUS_TABLE_ROWS];
extern const char* const StatusMessageKeys[STATUS_MESSAGE_KEYS];

// The first row whose code equals wCode; UNKNOWN_STATUS_ROW when none does.
int FindStatusRow(int nCode);

// Codes the monitor shows from [DRVMSG] msgCode without asking the printer.
// 2006 and 6206 count only while toner-low warnings are shown once a day
// (nTonerLowSetting 2) and not yet seen today (nSeenToday 0).
BOOL IsOperatorStatus(int nCode, int nTonerLowSetting, int nSeenToday);
