// The win.ini keys through which the monitor, the setup program, the vendor
// setup library and the service tools meet, spelt as they are stored. Each
// build's sections stand in its record (BuildRecord::stmSection, setupSection).
#pragma once

// The monitor's key table, in its order; WriteDrvstmKey takes these indices.
#define STM_KEY_OPEN 0
#define STM_KEY_FILE 1
#define STM_KEY_PATH 2
#define STM_KEY_RUNSTM 3
#define STM_KEY_STMINUSE 4
#define STM_KEY_PGMCODE 5
#define STM_KEY_PGMEXIT 6
#define STM_KEY_DRVINIT 7
#define STM_KEY_DRVCMD 8
#define STM_KEY_DRVDRV 9
#define STM_KEY_DRVMON 10
#define STM_KEY_CONNECT 11
#define STM_KEY_COUNT 12

inline constexpr const char* StmKeys[STM_KEY_COUNT] = {"Open",     "File",    "Path",    "RunSTM",
                                                       "StmInUse", "PgmCode", "PgmExit", "DrvInit",
                                                       "DrvCmd",   "DrvDrv",  "DrvMon",  "Connect"};

// Only the network build's monitor section carries the printer's address.
#define STM_KEY_PRINTPORTINUSE "PrintPortInUse"

// The keys of the setup flags' section, and the network install's record of
// the resource file.
#define SETUP_KEY_AUTOSELECT "AUTOSELECT"
#define SETUP_KEY_STM "STM"
#define SETUP_KEY_DRIVER "Driver"
#define SETUP_SECTION_JN "VMK731JNSetup"
#define SETUP_KEY_INI_DRVRES "ini_drvres"
