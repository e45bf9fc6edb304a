// The monitor's command language: requests to the printer and what is kept of
// its answers in the shared data file.
#include "qcl_y5.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "win32/windows.h"
#include "spool/winspool.h"
#include "ui/winuser.h"

#include "shared/smd_names.h"
#include "shared/variant.h"

#include "quil_usb.h"
#include "status_table.h"

// Each name after the build's key prefix, up to entry 63.
#define P(name) vmk::BuildName::Join(vmk::kThisBuild.keyPrefix, name)

namespace {
// Indexed by the RQ_ request ids. SendJobQuery sends one of these names as a whole request. The
// six OS words at the end carry no prefix, and RunDrvInit picks one of them counting from
// RQ_FIRST_OSWORD.
constexpr vmk::BuildName kQclNameTexts[QCL_NAME_COUNT] = {
    P("RasterObject.Compression"),
    P("RasterObject.Width"),
    P("RasterObject.Height"),
    P("RasterObject.Planes"),
    P("RasterObject.BitsPerPixel"),
    P("RasterObject.Data"),
    P("Event=StartOfJob;"),
    P("Event=EndOfJob;"),
    P("Event=EndOfPage;"),
    P("Origin.Top"),
    P("Origin.Left"),
    P("Resolution"),
    P("MediaSize"),
    P("MediaType"),
    P("MediaInputTrayCheck"),
    P("Copies"),
    P("Sides"),
    P("Temp"),
    P("HostName"),
    P("ExtendArea"),
    P("IgnorePaper"),
    P("AutoContinue"),
    P("NumberOfDots"),
    P("SleepMode"),
    P("CassettePaper"),
    P("TonerOutError"),
    P("ResetOPCLevel"),
    P("FeedOffset"),
    P("ScanOffset"),
    P("UserSetInitial"),
    P("SER.TotalPages"),
    P("SER.JamCount"),
    P("SER.GenuineTonerCount"),
    P("SER.NonGenuineTonerCount"),
    P("SER.TonerLifeCount"),
    P("SER.OPCLifeCount"),
    P("EEPROMClear"),
    P("TEST.MainMotor"),
    P("TEST.CheckLSU"),
    P("TEST.CheckSolenoid"),
    P("TEST.Fan"),
    P("TEST.TRControl"),
    P("TEST.FuserTemp"),
    P("OSVersion"),
    P("Features?"),
    P("Version?"),
    P("CancelJob?"),
    P("LockPrinter?"),
    P("UnlockPrinter?"),
    P("Status?"),
    P("SER.Features?"),
    P("CSICValues?"),
    P("OPCValues?"),
    P("Monitor?"),
    P("USBInfo?"),
    P("MismatchPageAdd?"),
    P("MismatchPageDelete?"),
    P("ContinuePrint?"),
    P("GoNextPage?"),
    P("RetryCurrentPage?"),
    P("Windows"),
    P("Collate"),
    P("PageOrder"),
    P("StatusID"),
    "Windows98",
    "Windows98SE",
    "WindowsME",
    "Windows2000",
    "WindowsXP",
    "Windows2003",
};
} // namespace

#undef P

// constinit makes the table ready before any dynamic initialization, so global objects in other
// files may use it while they are being constructed.
constinit const std::array<const char*, QCL_NAME_COUNT> QclNames = vmk::AnsiNames(kQclNameTexts);

// Key names in the data file. The asserts below tie reply keys and the Cmd indices to this table.
constexpr const char* const QclDataKeys[QCL_KEY_COUNT] = {
    "SleepModeOff",
    "SleepMode",
    "CassettePaper",
    "TonerOutError",
    "ResetOPCLevel",
    "FeedOffset",
    "ScanOffset",
    "UserSetInitial",
    "EEPROMClear",
    "InstalledMemory",
    "TotalPages",
    "JamCounts",
    "GenuineTonerCount",
    "NonGenuineTonerCount",
    "TonerRemain",
    "TonerPartNumber",
    "OPCRemain",
    "OPCPartNumber",
    "RunPaperSource",
    "RunPaperSize",
    "CommMode",
    "UsbID",
    "HostName",
    "AvailableMemory",
    "GenuineToner",
    "ModelID",
    "ConFWDate",
    "EngFWVer",
    "MaxCount",
    "Cmd1",
    "Cmd2",
    "Cmd3",
    "Cmd4",
    "Cmd5",
    "Cmd6",
    "Cmd7",
    "Cmd8",
    "Cmd9",
    "Cmd10",
    "Run",
    "Result",
    "FWVersion",
    "OPLVersion",
};

namespace {

// This is constexpr so the static_asserts can check key names at compile time.
constexpr bool IsDataKey(std::string_view key) {
    for (const char* k : QclDataKeys)
        if (key == k) return true;
    return false;
}

constexpr bool EveryReplyKeyIsADataKey() {
    for (const auto& r : vmk::smd::kDrvGetByReplyCode)
        if (!IsDataKey(r.key)) return false;
    return true;
}

// The monitor writes only keys of its table.
static_assert(EveryReplyKeyIsADataKey());
static_assert(IsDataKey(vmk::smd::kFWVersion) && IsDataKey(vmk::smd::kOPLVersion));
static_assert(IsDataKey(vmk::smd::kMaxCount) && IsDataKey(vmk::smd::kRun) && IsDataKey(vmk::smd::kResult));
// Cmd1 to Cmd10 sit in a row, so QCL_KEY_CMD1 + i - 1 in RunDrvCmdScript names Cmd i for i from 1
// to SCRIPT_MAX_COMMANDS.
static_assert(std::string_view(QclDataKeys[QCL_KEY_CMD1]) == "Cmd1" &&
              std::string_view(QclDataKeys[QCL_KEY_CMD1 + SCRIPT_MAX_COMMANDS - 1]) == "Cmd10");

// The part of a reply field after its last '='; the whole field when it has none.
const char* AfterLastEquals(const char* psz) {
    // "A=B=C" gives "C"; "ABC" gives "ABC".
    const char* p = strrchr(psz, '=');
    return p ? p + 1 : psz;
}

// The [DRVGET] key of a reply code; null for codes that carry no value.
const char* DrvGetKeyOf(int nCode) {
    // The scan is linear, and the first entry with the code wins.
    for (const auto& r : vmk::smd::kDrvGetByReplyCode) {
        if (r.code == nCode) return r.key;
    }
    return nullptr;
}

// The comparison is exact and case-sensitive; a null on either side gives FALSE.
BOOL SameWide(const WCHAR* a, const WCHAR* b) {
    if (a == nullptr || b == nullptr) return FALSE;
    while (*a && *a == *b) a++, b++;
    return *a == *b;
}

#if !defined(VMK_NETWORK_BUILD)
// The one-record form a script command must have before the monitor adds its
// ';': printable ASCII only, and no record end of its own.
BOOL IsSendableScriptCommand(const char* psz) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(psz); *p; p++) {
        // For example, "Temp=5" passes, while "A;B", a tab or byte 0x7F refuse the command.
        if (*p < 0x20 || *p > 0x7E || *p == ';') return FALSE;
    }
    return TRUE;
}
#endif

} // namespace

const char* SleepModeSetting(const char* pszText) {
    // A leading 'O' or 'o', as in "Off", gives "0" before any number is parsed.
    if (pszText[0] == 'O' || pszText[0] == 'o') return "0";
    // Minutes map to levels: "30" gives "3" and "240" gives "7". Unlisted values such as "45" give
    // "1". Text with no leading number parses as 0 and gives "0".
    switch (strtol(pszText, nullptr, 10)) {
    case 0:
        return "0";
    case 15:
        return "2";
    case 30:
        return "3";
    case 60:
        return "4";
    case 120:
        return "5";
    case 180:
        return "6";
    case 240:
        return "7";
    default:
        return "1";
    }
}

BOOL ParseOffsetTenths(const char* pszText, int* pnTenths) {
    // Only the exact form sign, digit, '.', digit is accepted: "-1.5" gives -15 and "+0.3" gives
    // 3, while "1.5" and "+1.50" are refused.
    if (strlen(pszText) != 4) return FALSE;
    if (pszText[0] != '+' && pszText[0] != '-') return FALSE;
    if (pszText[1] < '0' || pszText[1] > '9' || pszText[2] != '.' || pszText[3] < '0' || pszText[3] > '9')
        return FALSE;
    int nTenths = 10 * (pszText[1] - '0') + (pszText[3] - '0');
    *pnTenths = pszText[0] == '-' ? -nTenths : nTenths;
    return TRUE;
}

CQCL_Y5::CQCL_Y5(CQuilUsb* pChannel)
    : m_wOsIndex(0), m_wCurrentRow(0), m_wPaperSource(0), m_wPaperSize(0), m_lTonerRemain(100),
      m_lDrumRemain(100), m_wGenuineToner(1), m_wCassette(0), m_wTonerOut(0), m_pChannel(pChannel) {
    m_szRequest[0] = '\0';
    m_szDataFile[0] = '\0';
    m_szResFile[0] = '\0';

    // A 32-bit program gets the 32-bit Program Files folder on every system;
    // this build asks for that folder by name.
    char szFolder[MAX_PATH] = "";
    // The call's result is not checked, and the data-file path is built from whatever the buffer
    // holds.
    SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, 0, szFolder);
    snprintf(m_szDataFile, sizeof(m_szDataFile), "%s\\%s\\%s\\%s", szFolder, vmk::kThisBuild.vendorFolder.A(),
             vmk::kThisBuild.modelFolder.A(), vmk::kThisBuild.smdFile.A());

    char szDriverDir[MAX_PATH] = "";
    DWORD cbNeeded = 0;
    // If the call fails, the driver directory is empty and the resource path starts with "\3\".
    if (!GetPrinterDriverDirectoryA(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(szDriverDir),
                                    sizeof(szDriverDir), &cbNeeded))
        szDriverDir[0] = '\0';
    snprintf(m_szResFile, sizeof(m_szResFile), "%s\\3\\%s", szDriverDir, vmk::kThisBuild.resFile.A());

    // FILE_ATTRIBUTE_NORMAL clears read-only and other attributes, so the profile writes to both
    // files are not refused for that reason.
    SetFileAttributesA(m_szDataFile, FILE_ATTRIBUTE_NORMAL);
    SetFileAttributesA(m_szResFile, FILE_ATTRIBUTE_NORMAL);
}

CQCL_Y5::~CQCL_Y5() {}

void CQCL_Y5::WriteDataFile(const char* pszSection, const char* pszKey, const char* pszValue) {
    WritePrivateProfileStringA(pszSection, pszKey, pszValue, m_szDataFile);
}

BOOL CQCL_Y5::SendJobQuery(WORD wRequestId) {
    // The request name goes into m_szRequest, and the channel tries the exchange up to
    // REQUEST_ATTEMPTS times.
    snprintf(m_szRequest, sizeof(m_szRequest), "%s", QclNames[wRequestId]);
    return m_pChannel->SendAndReceive(m_szRequest, REQUEST_ATTEMPTS);
}

BOOL CQCL_Y5::SendCancelJob() {
    return SendJobQuery(RQ_CANCELJOB);
}
BOOL CQCL_Y5::SendMismatchPageAdd() {
    return SendJobQuery(RQ_MISMATCHPAGEADD);
}
BOOL CQCL_Y5::SendMismatchPageDelete() {
    return SendJobQuery(RQ_MISMATCHPAGEDELETE);
}
BOOL CQCL_Y5::SendContinuePrint() {
    return SendJobQuery(RQ_CONTINUEPRINT);
}
BOOL CQCL_Y5::SendGoNextPage() {
    return SendJobQuery(RQ_GONEXTPAGE);
}
BOOL CQCL_Y5::SendRetryCurrentPage() {
    return SendJobQuery(RQ_RETRYCURRENTPAGE);
}

BOOL CQCL_Y5::ReadFirmwareVersion() {
    if (!SendJobQuery(RQ_VERSION)) return FALSE;
    // Only the first reply entry is used: the firmware version from its name and the OPL version
    // from its value.
    const StatusReplyEntry& e = m_pChannel->m_Entries[0];
    WriteDataFile(vmk::smd::kDrvGet, vmk::smd::kFWVersion, AfterLastEquals(e.szName));
    // The OPL version is the three characters after the value's last '='.
    char szOpl[4] = "";
    const char* pszOpl = AfterLastEquals(e.szValue);
    // At most three characters are taken; a shorter tail is kept as it is.
    for (size_t i = 0; i < sizeof(szOpl) - 1 && pszOpl[i] != '\0'; i++) szOpl[i] = pszOpl[i];
    WriteDataFile(vmk::smd::kDrvGet, vmk::smd::kOPLVersion, szOpl);
    return TRUE;
}

BOOL CQCL_Y5::QueryValues(WORD wRequestId) {
    // Ids past the name table are refused before anything is sent.
    if (wRequestId >= QCL_NAME_COUNT) return FALSE;
    BOOL bResult = TRUE;
    // Id 0 sends nothing and processes the entries left from the last exchange.
    if (wRequestId != 0) {
        bResult = SendJobQuery(wRequestId);
        // A failed exchange leaves the entries of an earlier reply.
        if (!bResult) return FALSE;
    }

    const char* const pszGet = vmk::smd::kDrvGet;
    const char* const pszSet = vmk::smd::kDrvSet;
    char szNumber[16];
    // The loop is bounded both by the entry count and by the array size.
    for (int i = 0; i < m_pChannel->m_cEntries && i < MAX_REPLY_ENTRIES; i++) {
        const StatusReplyEntry& e = m_pChannel->m_Entries[i];
        const char* pszText = AfterLastEquals(e.szValue);
        // Text that does not start with a number gives 0.
        const long lNumber = strtol(pszText, nullptr, 10);
        const char* pszKey = DrvGetKeyOf(e.sCode);
        if (pszKey == nullptr) {
            // Records of no known code may be followed by more of the reply.
#if !defined(VMK_NETWORK_BUILD)
            if (!m_pChannel->OpenPipes(PIPE_READ)) return bResult;
            char szScratch[RECEIVE_BUFFER_SIZE];
            m_pChannel->ReadPipe(szScratch, sizeof(szScratch));
            m_pChannel->ClosePipes();
#endif
            continue;
        }
        // Code 701 writes "1" for a value starting with 'H' or 'h' and "0" otherwise, and skips
        // the raw write.
        if (e.sCode == 701) {
            WriteDataFile(pszGet, pszKey, (pszText[0] == 'H' || pszText[0] == 'h') ? "1" : "0");
            continue;
        }
        // Every keyed value goes raw into the get section. Codes 200 to 204 also write a converted
        // value into the set section.
        WriteDataFile(pszGet, pszKey, pszText);

        switch (e.sCode) {
        case 200:
            WriteDataFile(pszSet, pszKey, SleepModeSetting(pszText));
            break;
        case 201:
            // Any other first letter keeps the previous m_wCassette, and that kept value is the
            // one written.
            if (pszText[0] == 'A' || pszText[0] == 'a') m_wCassette = 0;
            if (pszText[0] == 'L' || pszText[0] == 'l') m_wCassette = 1;
            WriteDataFile(pszSet, pszKey, m_wCassette ? "1" : "0");
            break;
        case 202:
            if (pszText[0] == 'S' || pszText[0] == 's') m_wTonerOut = 1;
            if (pszText[0] == 'C' || pszText[0] == 'c') m_wTonerOut = 0;
            WriteDataFile(pszSet, pszKey, m_wTonerOut ? "1" : "0");
            break;
        case 203:
        case 204: {
            int nTenths = 0;
            // "+1.2" writes "12". A value in any other form leaves the set key as it was.
            if (ParseOffsetTenths(pszText, &nTenths)) {
                snprintf(szNumber, sizeof(szNumber), "%d", nTenths);
                WriteDataFile(pszSet, pszKey, szNumber);
            }
            break;
        }
        case 300:
            m_lTonerRemain = static_cast<LONG>(lNumber);
            break;
        case 404:
            m_wGenuineToner = static_cast<WORD>(lNumber);
            break;
        case 500:
            m_lDrumRemain = static_cast<LONG>(lNumber);
            break;
        case 600:
            // 'C' gives 1, 'M' gives 2, and any other first letter gives 0.
            if (pszText[0] == 'C' || pszText[0] == 'c')
                m_wPaperSource = 1;
            else if (pszText[0] == 'M' || pszText[0] == 'm')
                m_wPaperSource = 2;
            else
                m_wPaperSource = 0;
            break;
        case 601:
            // A value starting with 'L' gives 5; any other gives 0.
            m_wPaperSize = (pszText[0] == 'L' || pszText[0] == 'l') ? 5 : 0;
            break;
        default:
            break;
        }
    }
    return bResult;
}

BOOL CQCL_Y5::RunDrvInit() {
#if defined(VMK_NETWORK_BUILD)
    return FALSE;
#else
    // An OS index past the OS words falls back to the first OS word.
    const WORD wOs = m_wOsIndex < QCL_NAME_COUNT - RQ_FIRST_OSWORD ? m_wOsIndex : 0;
    char szSetter[64];
    // The setter has the form "<OSVersion name>=<OS word>;". It is sent without a reply through
    // SendOnly.
    snprintf(szSetter, sizeof(szSetter), "%s=%s;", QclNames[RQ_OSVERSION], QclNames[RQ_FIRST_OSWORD + wOs]);
    if (!m_pChannel->SendOnly(szSetter, WRITE_TRIES)) return FALSE;
    if (!RunDrvDrv()) return FALSE;
    // A single status poll is enough here, and any reply code is accepted.
    return WaitStatus(1, TRUE);
#endif
}

BOOL CQCL_Y5::RunDrvDrv() {
#if defined(VMK_NETWORK_BUILD)
    return FALSE;
#else
    if (!ReadFirmwareVersion()) return FALSE;
    // After the version, the five queries run in this order. The first failure stops the rest, and
    // values already written stay in the file.
    static const WORD awQueries[] = {RQ_FEATURES, RQ_SER_FEATURES, RQ_CSICVALUES, RQ_OPCVALUES, RQ_USBINFO};
    for (WORD wId : awQueries) {
        if (!QueryValues(wId)) return FALSE;
    }
    return TRUE;
#endif
}

BOOL CQCL_Y5::WaitStatus(WORD wCount, BOOL bAcceptAny) {
    // The polls run back to back with no delay between them. Without bAcceptAny, only codes 0 or 1
    // end the wait early.
    for (WORD i = 0; i < wCount; i++) {
        BOOL bSent = SendJobQuery(RQ_STATUS);
        if (bSent && m_pChannel->m_bDeviceFound && m_pChannel->m_cEntries >= 1) {
            // Without bAcceptAny only a ready printer ends the wait.
            const SHORT sCode = m_pChannel->m_Entries[0].sCode;
            if (bAcceptAny || sCode == 0 || sCode == 1) return TRUE;
        }
    }
    return FALSE;
}

BOOL CQCL_Y5::RunDrvCmdScript() {
#if defined(VMK_NETWORK_BUILD)
    return FALSE;
#else
    const char* const pszCmd = vmk::smd::kDrvCmd;
    // Run stays "1" while the script runs and goes back to "0" after Result is written.
    WriteDataFile(pszCmd, vmk::smd::kRun, "1");

    // The script has keys Cmd1 to Cmd10 only.
    int nCount = static_cast<int>(GetPrivateProfileIntA(pszCmd, vmk::smd::kMaxCount, 0, m_szDataFile));
    if (nCount < 0) nCount = 0;
    // Counts below 0 become 0 and counts above SCRIPT_MAX_COMMANDS are cut to it. For example,
    // MaxCount 12 runs Cmd1 to Cmd10.
    if (nCount > SCRIPT_MAX_COMMANDS) nCount = SCRIPT_MAX_COMMANDS;

    BOOL bResult = FALSE;
    for (int i = 1; i <= nCount; i++) {
        char szCommand[SCRIPT_CMD_CHARS + 1] = "";
        // A missing key reads as "0", which passes the check and is sent as "0;".
        GetPrivateProfileStringA(pszCmd, QclDataKeys[QCL_KEY_CMD1 + i - 1], "0", szCommand, sizeof(szCommand),
                                 m_szDataFile);
        if (szCommand[0] == '\0') {
            bResult = FALSE;
            continue;
        }
        if (!IsSendableScriptCommand(szCommand)) {
            // Refused unsent; to the operator it is a command that failed.
            ShowScriptError();
            bResult = FALSE;
            continue;
        }
        // Two bytes beyond the command: one for the added ';' and one for the terminator.
        char szRecord[SCRIPT_CMD_CHARS + 2];
        snprintf(szRecord, sizeof(szRecord), "%s;", szCommand);
        // Each command overwrites bResult, so Result reflects only the last command. For example,
        // Cmd1 failing and Cmd2 succeeding records 1.
        bResult = SendScriptCommand(szRecord);
    }

    char szResult[16];
    snprintf(szResult, sizeof(szResult), "%d", bResult ? 1 : 0);
    WriteDataFile(pszCmd, vmk::smd::kResult, szResult);
    WriteDataFile(pszCmd, vmk::smd::kRun, "0");
    return bResult;
#endif
}

BOOL CQCL_Y5::SendScriptCommand(const char* pszRecord) {
    BOOL bResult = FALSE;
    // Each try is a single exchange, and it counts as success only when the reply passes the
    // setting-record check.
    for (int nTry = 0; nTry < SCRIPT_TRIES && !bResult; nTry++) {
        if (m_pChannel->SendAndReceive(pszRecord, 1))
            bResult = m_pChannel->CheckResponse(CHECK_SETTING_RECORD);
    }
    // The error box appears once, after all SCRIPT_TRIES tries have failed.
    if (!bResult) ShowScriptError();
    return bResult;
}

void CQCL_Y5::ShowScriptError() {
    const char* const pszMsg = "FW_MSG";
    char szCaption[128] = "";
    GetPrivateProfileStringA(pszMsg, "V_GENERAL_ERROR", "", szCaption, sizeof(szCaption), m_szResFile);
    if (szCaption[0] == '\0') snprintf(szCaption, sizeof(szCaption), "%s", "ERROR!");

    // Nine lines of up to 259 characters plus CRLF each, and a terminator, so the appends never
    // cut a line.
    char szText[9 * (259 + 2) + 1] = "";
    size_t cchText = 0;
    for (int i = 1; i <= 9; i++) {
        char szKey[32];
        char szLine[260] = "";
        snprintf(szKey, sizeof(szKey), "V_GENERAL_ERRORi%d", i);
        GetPrivateProfileStringA(pszMsg, szKey, "", szLine, sizeof(szLine), m_szResFile);
        // Lines are read from i1 upward and reading stops at the first missing one.
        if (szLine[0] == '\0') break;
        int n = snprintf(szText + cchText, sizeof(szText) - cchText, "%s\r\n", szLine);
        if (n > 0) cchText += static_cast<size_t>(n);
    }
    if (cchText == 0) snprintf(szText, sizeof(szText), "%s", "Flash Writing Error");
    // MessageBoxA runs its own message loop, so the dialog's refresh timer can fire while the box
    // is open; g_bTickBusy skips those ticks.
    MessageBoxA(nullptr, szText, szCaption, MB_OK | MB_ICONERROR);
}

BOOL CQCL_Y5::PollStatusOnce() {
    snprintf(m_szRequest, sizeof(m_szRequest), "%s", QclNames[RQ_STATUS]);
    BOOL bResult = m_pChannel->SendAndReceive(m_szRequest, POLL_ATTEMPTS);
    // Only a fresh reply may cancel, and one job per poll at most.
    if (!bResult) return FALSE;
#if defined(VMK_NETWORK_BUILD)
    // The network build checks only the first entry for code 4, while the USB build checks every
    // entry. Either way at most one job is cancelled.
    if (m_pChannel->m_cEntries >= 1 && m_pChannel->m_Entries[0].sCode == 4) CancelPrintingJob();
#else
    for (int i = 0; i < m_pChannel->m_cEntries; i++) {
        if (m_pChannel->m_Entries[i].sCode == 4) {
            CancelPrintingJob();
            break;
        }
    }
#endif
    return bResult;
}

BOOL CQCL_Y5::PollStatusWithPortLock() {
    const char* pszPortInUse = StatusMessageKeys[MSGKEY_PORTINUSE];
    // PortInUse is "1" only for the length of the poll, and it is reset whatever the poll returns.
    WriteDataFile(vmk::smd::kDrvMsg, pszPortInUse, "1");
    BOOL bResult = PollStatusOnce();
    WriteDataFile(vmk::smd::kDrvMsg, pszPortInUse, "0");
    return bResult;
}

BOOL CQCL_Y5::CancelPrintingJob() {
    DWORD cbNeeded = 0;
    DWORD cReturned = 0;
    // The first call only asks for the buffer size; an empty result returns FALSE.
    EnumPrintersW(PRINTER_ENUM_NAME, nullptr, 2, nullptr, 0, &cbNeeded, &cReturned);
    if (cbNeeded == 0) return FALSE;
    BYTE* pPrinters = static_cast<BYTE*>(calloc(1, cbNeeded));
    if (pPrinters == nullptr) return FALSE;
    BOOL bResult = FALSE;
    if (EnumPrintersW(PRINTER_ENUM_NAME, nullptr, 2, pPrinters, cbNeeded, &cbNeeded, &cReturned)) {
        const PRINTER_INFO_2W* pInfo = reinterpret_cast<const PRINTER_INFO_2W*>(pPrinters);
        for (DWORD i = 0; i < cReturned; i++) {
            // Printers are matched by driver name against this build's printer name.
            if (!SameWide(pInfo[i].pDriverName, vmk::kThisBuild.printer.W())) continue;
            HANDLE hPrinter = nullptr;
            if (OpenPrinterW(pInfo[i].pPrinterName, &hPrinter, nullptr)) {
                DWORD cbJobs = 0;
                DWORD cJobs = 0;
                // Up to 0xFFFF jobs are listed, starting from the first.
                const DWORD dwAllJobs = 0xFFFF;
                EnumJobsW(hPrinter, 0, dwAllJobs, 1, nullptr, 0, &cbJobs, &cJobs);
                BYTE* pJobs = cbJobs ? static_cast<BYTE*>(calloc(1, cbJobs)) : nullptr;
                if (pJobs && EnumJobsW(hPrinter, 0, dwAllJobs, 1, pJobs, cbJobs, &cbJobs, &cJobs)) {
                    const JOB_INFO_1W* pJob = reinterpret_cast<const JOB_INFO_1W*>(pJobs);
                    for (DWORD j = 0; j < cJobs; j++) {
                        // Only the first job marked printing is cancelled, and the SetJobW result
                        // becomes the return value.
                        if (pJob[j].Status & JOB_STATUS_PRINTING) {
                            bResult = SetJobW(hPrinter, pJob[j].JobId, 0, nullptr, JOB_CONTROL_CANCEL);
                            break;
                        }
                    }
                }
                free(pJobs);
                ClosePrinter(hPrinter);
            }
            // Only the first printer with a matching driver is examined, whether or not it could
            // be opened.
            break;
        }
    }
    free(pPrinters);
    return bResult;
}
