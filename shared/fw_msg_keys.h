// The 77 status message names of the status table, in table order: the keys
// of the status texts in [FW_MSG] of the driver resource file, which the
// status monitor reads and the shipped resource file carries.
#pragma once

// Expands to the 77 names as string literals separated by commas.
#define VMK_FW_MSG_STATUS_KEYS                                                                               \
    "V_READY", "V_PRINTING", "V_CANCEL", "V_WARMINGUP", "V_POWER_SAVE", "V_PRT_OTHER_PORT",                  \
        "V_INCOR_PAPER_WR", "V_NOT_ALL_PRINT", "V_CONSUM_N_END", "V_N_END_TONER", "V_N_END_OPC",             \
        "V_N_GENUINE_INST", "V_CONSUM_WARNING", "V_N_END_NONTONER", "V_TOO_MUCH_DATA", "V_NO_MEMORY",        \
        "V_SIZE_TYPE_ERR", "V_COVER_OPEN", "V_JAM_PRINT", "V_FEED_JAM", "V_FEED_JAM_PAP", "V_JAM_OUTPUT",    \
        "V_OUTPUT_C_OPEN", "V_TONER_OUT_ERR", "V_NO_CARTRIGE", "V_TONER_ID_ERR", "V_TONER_RW_ERR",           \
        "V_NGENUINE_TONER", "V_GENERAL_ERROR", "V_TEMP_ERROR_001", "V_TEMP_ERROR_002", "V_LSU_ERROR_001",    \
        "V_LSU_ERROR_002", "V_BLSU_ERROR_001", "V_BLSU_ERROR_002", "V_PRT_INTERRUPT", "V_ERR_OTHER_PC",      \
        "V_OTHER_PC_PRINT", "V_ERR_OTHER_PORT", "V_UNKNOWN_ERROR", "V_COMM_ERROR", "V_S_CONFIRM_ERR",        \
        "V_DIFF_DEVICE", "V_SEARCHING", "V_DRUM_END", "V_INCORRECT_MEDI", "V_FATAL_ERROR", "V_CST_N_PAPER",  \
        "V_MAN_N_PAPER", "V_AUTO_N_PAPER", "V_PRINTER_BUSY", "V_TEST_MODE", "V_TEST_MODE_ERR",               \
        "V_OPC_N_END", "V_TONER_N_END", "V_PRINT_FAILURE", "V_INSTALL_TONER", "V_ENDOFMESSAGE",              \
        "V_FINGER_OK", "V_FINGER_FAIL", "V_FINGER_NEEDSWEEP", "V_FINGER_ERRORIDENTIFY",                      \
        "V_FINGER_TEMPLATEEMPTY", "V_FINGER_TEMPLATENOTEMPTY", "V_FINGER_ALLTEMPLATEEMPTY",                  \
        "V_FINGER_EMPTYIDNOEXIST", "V_FINGER_DUPLICATIONID", "V_FINGER_BADQUALITY", "V_FINGER_TIMEOUT",      \
        "V_FINGER_FPCANCEL", "V_FINGER_INVALIDTEMPNO", "V_FINGER_IDENTIFYSUCCESS",                           \
        "V_FINGER_REGISTERSUCCESS", "V_FINGER_DELETESINGLESUCCESS", "V_FINGER_DELETEALLSUCCESS",             \
        "V_FINGER_NEEDRELEASE", "V_FINGER_UARTERROR"
