// The build variant and the names every deliverable shares: files, printers,
// the network build's prefixes. One source, two builds: VMK_NETWORK_BUILD
// selects the network build's names.
#pragma once

#include "win32/wintypes.h"

namespace vmk {

#if defined(VMK_NETWORK_BUILD)
inline constexpr bool kNetworkBuild = true;
#else
inline constexpr bool kNetworkBuild = false;
#endif

// Printer and driver names of the two builds.
inline constexpr const char16_t* kUsbPrinterNameW = u"VMK731L Printer";
inline constexpr const char16_t* kNetPrinterNameW = u"VMK731LN Printer";
inline constexpr const char* kUsbPrinterNameA = "VMK731L Printer";
inline constexpr const char* kNetPrinterNameA = "VMK731LN Printer";

// The print-log recorder's program and the print-log database of each build.
inline constexpr const char* kUsbPrintLogProgramA = "VMK731L_EXEPrintLog.DLL";
inline constexpr const char* kNetPrintLogProgramA = "VMK731LN_EXEPrintLog.DLL";
inline constexpr const char* kUsbPrintLogDatabaseA = "VMK731L_PLg.MDB";
inline constexpr const char* kNetPrintLogDatabaseA = "VMK731LN_PLg.MDB";

// The status monitor's start at every logon: a value of HKLM's Run key, one
// name per build (the setup program writes and removes the same names).
inline constexpr const char* kRunKeyA = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* kUsbRunValueA = "VMK731LPrinterState";
inline constexpr const char* kNetRunValueA = "VMK731LNPrinterState";

// The data folder below the 32-bit Program Files folder.
inline constexpr const char* kDataFolderA = "ZEKA\\VMK731L";
inline constexpr const char16_t* kDataFolderW = u"ZEKA\\VMK731L";

} // namespace vmk

#if defined(VMK_NETWORK_BUILD)
#define VMK_PRINTER_NAME_W u"VMK731LN Printer"
#define VMK_PRINTER_NAME_A "VMK731LN Printer"
#define VMK_RES_FILE_W u"VMK731LN_RES.DAT"
#define VMK_RES_FILE_A "VMK731LN_RES.DAT"
#define VMK_SMD_FILE_W u"VMK731LN_SMD.DAT"
#define VMK_SMD_FILE_A "VMK731LN_SMD.DAT"
#define VMK_PLG_FILE_A "VMK731LN_PLg.MDB"
#define VMK_PSM_FILE_A "VMK731LN_PSM.EXE"
#define VMK_RUN_VALUE_A "VMK731LNPrinterState"
#define VMK_PRINTLOG_FILE_W u"VMK731LN_EXEPrintLog.DLL"
#define VMK_KEY_PREFIX "NET."
#define VMK_TEMP_PREFIX_A "Nic"
#else
#define VMK_PRINTER_NAME_W u"VMK731L Printer"
#define VMK_PRINTER_NAME_A "VMK731L Printer"
#define VMK_RES_FILE_W u"VMK731L_RES.DAT"
#define VMK_RES_FILE_A "VMK731L_RES.DAT"
#define VMK_SMD_FILE_W u"VMK731L_SMD.DAT"
#define VMK_SMD_FILE_A "VMK731L_SMD.DAT"
#define VMK_PLG_FILE_A "VMK731L_PLg.MDB"
#define VMK_PSM_FILE_A "VMK731L_PSM.EXE"
#define VMK_RUN_VALUE_A "VMK731LPrinterState"
#define VMK_PRINTLOG_FILE_W u"VMK731L_EXEPrintLog.DLL"
#define VMK_KEY_PREFIX ""
#define VMK_TEMP_PREFIX_A ""
#endif
