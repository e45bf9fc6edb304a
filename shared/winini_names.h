// The win.ini sections and keys through which the monitor, the setup program,
// the vendor setup library and the service tools meet, spelt as they are stored.
#pragma once

// The monitor's own section: [DRVSTM] in the USB build, [DRVSTM_VMK731LN] in
// the network build.
#define STM_SECTION_USB "DRVSTM"
#define STM_SECTION_NET "DRVSTM_VMK731LN"
#if defined(VMK_NETWORK_BUILD)
#define STM_SECTION STM_SECTION_NET
#else
#define STM_SECTION STM_SECTION_USB
#endif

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

// Only the network build's section carries the printer's address.
#define STM_KEY_PRINTPORTINUSE "PrintPortInUse"

// The setup flags: [K4Setup] for the USB build, [VMK731LNSetup] for the
// network build, and the network install's record of the resource file.
#define SETUP_SECTION_USB "K4Setup"
#define SETUP_SECTION_NET "VMK731LNSetup"
#if defined(VMK_NETWORK_BUILD)
#define SETUP_SECTION SETUP_SECTION_NET
#else
#define SETUP_SECTION SETUP_SECTION_USB
#endif
#define SETUP_KEY_AUTOSELECT "AUTOSELECT"
#define SETUP_KEY_STM "STM"
#define SETUP_KEY_DRIVER "Driver"
#define SETUP_SECTION_JN "VMK731JNSetup"
#define SETUP_KEY_INI_DRVRES "ini_drvres"
