// Sections and keys of the shared data file (each build's BuildRecord::smdFile),
// through which the deliverables talk to each other. ANSI and wide forms.
#pragma once

#include <cstddef>
#include <iterator>

namespace vmk::smd {

// Location: <Program Files (x86)>\<vendorFolder>\<modelFolder>\<file> of the
// build's record, formed with "%s\%s\%s\%s".
inline constexpr const char* kPathFormatA = "%s\\%s\\%s\\%s";

// Sections.
inline constexpr const char* kPrint = "PRINT";
// The section names of LetterHead and WaterMark below are the same strings as the last two entries
// of kJobInfoKeys, so one text names both a [JobInfo] key and a section of its own.
inline constexpr const char* kJobInfo = "JobInfo";
inline constexpr const char* kLetterHead = "LetterHead";
inline constexpr const char* kWaterMark = "WaterMark";
// The DRV sections below share one file, so the same key text can appear in several of them with
// different meanings; always pair a key with its section.
inline constexpr const char* kDrvMsg = "DRVMSG";
inline constexpr const char* kDrvSet = "DRVSET";
inline constexpr const char* kDrvGet = "DRVGET";
inline constexpr const char* kDrvCmd = "DRVCMD";
inline constexpr const char* kDrvSpa = "DRVSPA";
inline constexpr const char* kDrvDrv = "DRVDRV";
inline constexpr const char* kFinger = "FINGER";
inline constexpr const char* kFax = "FAX";

// [PRINT]: the print-log record of the last document.
inline constexpr const char* kDocName = "strDocmentName";
// These [PRINT] keys describe one document only: each print overwrites the same keys rather than
// adding new ones.
inline constexpr const char* kComputerName = "ComputerName";
inline constexpr const char* kUserName = "UserName";
inline constexpr const char* kPrintTime = "strPrintTime";
inline constexpr const char* kPageNum = "PageNum";
// Same text as "Copies" in kJobInfoKeys (index 7), but stored under [PRINT] for the log record
// rather than under [JobInfo].
inline constexpr const char* kCopies = "Copies";
inline constexpr const char* kPrintResult = "PrintResult";

// [JobInfo]: the 33 keys of the current page, in the order they are written.
inline constexpr const char* kJobInfoKeys[33] = {
    "OS",        "ManualDouble", "xResolution", "PrintQuality",  "yResolution", "ColorMode",   "Orientation",
    "Copies",    "Collate",      "PaperSize",   "PaperType",     "TonerSave",   "PrintLayout", "NupPages",
    "NupOrder",  "NupFrame",     "ZoomOptions", "ZoomPaperSize", "ZoomTo",      "ZoomRatio",   "ZoomLocation",
    "Rotate180", "TopMargin",    "LeftMargin",  "PaperWidth",    "PaperLength", "UserWidth",   "UserLength",
    "Poster",    "DSided",       "ds_edge",     "LetterHead",    "WaterMark"};
// Kept outside kJobInfoKeys, so a loop that writes the array's 33 keys does not write this key or
// kPaperSource.
inline constexpr const char* kFingerSwitch = "fingerswitch";
inline constexpr const char* kPaperSource = "PaperSource";

// [LetterHead] keys, in the order they are written.
inline constexpr const char* kLetterHeadKeys[11] = {"printing", "placement", "firstonly", "text",
                                                    "fontname", "fontsize",  "fontcolor", "underline",
                                                    "bold",     "italic",    "strikeout"};
// [WaterMark] keys, in the order they are written.
inline constexpr const char* kWaterMarkKeys[21] = {
    "printing", "placement", "type",     "firstonly", "intensity", "xoffset", "yoffset",
    "unit",     "text",      "fontname", "fontsize",  "fontcolor", "angle",   "underline",
    "bold",     "italic",    "outline",  "strikeout", "file",      "format",  "imagesize"};

// [DRVMSG]: messages between the UI plug-in, the status monitor and outside components.
inline constexpr const char* kMsgSending = "msgSending";
// msgCode carries the status code that the message is about.
inline constexpr const char* kMsgCode = "msgCode";
inline constexpr const char* kMsgData = "msgData";
inline constexpr const char* kMsgResult = "msgResult";
inline constexpr const char* kMsgRun = "msgRun";
inline constexpr const char* kMsgWorking = "msgWorking";
inline constexpr const char* kMsgCmd = "msgCmd";
// Stored in [DRVMSG] alongside the message keys, not in [DRVSPA] with the port key.
inline constexpr const char* kPortInUse = "PortInUse";

// [DRVSET]: printer settings and the monitor's daily flags.
inline constexpr const char* kYear = "Year";
// Year, Month and Day are three separate keys, so code that compares a stored day must read all
// three.
inline constexpr const char* kMonth = "Month";
inline constexpr const char* kDay = "Day";
// Same identifier as the unsigned flag vmk::status::kTonerLow; qualify the namespace where both
// are visible. The text "TonerLow" is also an option key in [DRVDRV].
inline constexpr const char* kTonerLow = "TonerLow";
inline constexpr const char* kPopupOrder = "PopupOrder";
// SleepMode through ScanOffset use the same key text as reply codes 200 to 204 in
// kDrvGetByReplyCode, so a setting is written under [DRVSET] and read back from the printer under
// [DRVGET] with the same key name.
inline constexpr const char* kSleepMode = "SleepMode";
inline constexpr const char* kCassettePaper = "CassettePaper";
inline constexpr const char* kTonerOutError = "TonerOutError";
inline constexpr const char* kFeedOffset = "FeedOffset";
inline constexpr const char* kScanOffset = "ScanOffset";

// [DRVGET]: values read from the printer.
inline constexpr const char* kFWVersion = "FWVersion";
inline constexpr const char* kOPLVersion = "OPLVersion";
// Pairs a printer reply code with the [DRVGET] key under which that reply's value is stored.
struct ReplyKey {
    int code;
    const char* key;
};
// There are 24 rows, in ascending code order, grouped by hundreds (200s, 300s, 400s, 500s, 600s,
// 700s). No lookup helper is declared here, so a caller scans the array to find a code; an unknown
// code has no key.
inline constexpr ReplyKey kDrvGetByReplyCode[] = {{200, "SleepMode"},
                                                  {201, "CassettePaper"},
                                                  {202, "TonerOutError"},
                                                  {203, "FeedOffset"},
                                                  {204, "ScanOffset"},
                                                  {205, "InstalledMemory"},
                                                  {206, "AvailableMemory"},
                                                  {300, "TonerRemain"},
                                                  {301, "TonerPartNumber"},
                                                  {400, "TotalPages"},
                                                  {401, "JamCounts"},
                                                  {402, "GenuineTonerCount"},
                                                  {403, "NonGenuineTonerCount"},
                                                  {404, "GenuineToner"},
                                                  {500, "OPCRemain"},
                                                  {501, "OPCPartNumber"},
                                                  {600, "RunPaperSource"},
                                                  {601, "RunPaperSize"},
                                                  {602, "HostName"},
                                                  {700, "UsbID"},
                                                  {701, "CommMode"},
                                                  {702, "ModelID"},
                                                  {703, "ConFWDate"},
                                                  {704, "EngFWVer"}};

// [DRVCMD]: command scripts for the monitor.
inline constexpr const char* kMaxCount = "MaxCount";
// These are the key names of [DRVCMD]: MaxCount, Run and Result.
inline constexpr const char* kRun = "Run";
inline constexpr const char* kResult = "Result";

// [DRVSPA].
inline constexpr const char* kZPort = "zPort";
// zPort and Printing are the two keys of [DRVSPA].
inline constexpr const char* kPrinting = "Printing";

// [DRVDRV]: the printer name and the monitor's options with their defaults,
// in the order of DrvOption.
inline constexpr const char* kMdl = "MDL";
// One [DRVDRV] option: its key text and the value used when the key is absent, apart from the
// marker noted on AutoContinue.
struct OptionDefault {
    const char* key;
    int value;
};
// Each enumerator's position is its row index in kDrvDrvOptions; for example TonerLow is 3, which
// selects {"TonerLow", 2}.
enum class DrvOption {
    CommErr,
    ConfErr,
    WarnErr,
    TonerLow,
    OtherLow,
    OrderOnline,
    OtherErrors,
    SkipBlankPage,
    IgnorePaper,
    AvoidMemory,
    AutoContinue,
    MonitorPrint,
    ExtendedArea,
    AllowMonitor,
    MonitorTime,
    NoOrderAuto,
    // Count must stay last. It equals the number of options (16) and is not itself an option, so
    // it must not be passed to Option().
    Count
};
// AutoContinue's -1 is not a stored default. A reader must resolve it as its comment says before
// writing or using the value.
inline constexpr OptionDefault kDrvDrvOptions[] = {
    {"CommErr", 1},       {"ConfErr", 0},      {"WarnErr", 1},       {"TonerLow", 2},    {"OtherLow", 1},
    {"OrderOnline", 1},   {"OtherErrors", 1},  {"SkipBlankPage", 0}, {"IgnorePaper", 0}, {"AvoidMemory", 0},
    {"AutoContinue", -1}, // 1 when the setup flag is 0 or missing, else 0
    {"MonitorPrint", 1},  {"ExtendedArea", 0}, {"AllowMonitor", 1},  {"MonitorTime", 3}, {"NoOrderAuto", 0}};
// This checks only that the row count matches. A reordered row still compiles, so keep the rows in
// the order of DrvOption by hand.
static_assert(std::size(kDrvDrvOptions) == static_cast<size_t>(DrvOption::Count));
// Indexes the table directly with no range check. Option(DrvOption::MonitorTime) is index 14 and
// gives {"MonitorTime", 3}.
constexpr const OptionDefault& Option(DrvOption o) {
    return kDrvDrvOptions[static_cast<size_t>(o)];
}

// [FINGER].
inline constexpr const char* kRegisterFinger = "RegisterFinger";
// RegisterFinger and DeleteSingleFinger are the two [FINGER] keys.
inline constexpr const char* kDeleteSingleFinger = "DeleteSingleFinger";

// [FAX].
inline constexpr const char* kPrintLog = "PrintLog";

} // namespace vmk::smd
