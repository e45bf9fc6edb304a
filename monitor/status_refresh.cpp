// The monitor's status refresh: where the codes come from, how they are
// remapped, filtered and chosen, and what the dialog shows for the chosen row.
#include "status_refresh.h"

#include <cstdio>
#include <cstring>

#include "win32/windows.h"

#include "shared/smd_names.h"

#include "qcl_y5.h"
#include "quil_usb.h"
#include "status_table.h"
#include "shared/variant.h"
#include "shared/winini_names.h"

namespace {

// The resource file's section that holds every status title and instruction line;
// UpdateInformation also writes a ready line into it.
const char kFwMsg[] = "FW_MSG";
// "打印机就绪" in the ANSI code page (936), as the resource file holds it.
const char kReadyLine[] = "\xB4\xF2\xD3\xA1\xBB\xFA\xBE\xCD\xD0\xF7";

// Indexes StatusMessageKeys without a range check; callers pass a table row's sMsgIndex or one of
// the MSGKEY_ constants.
const char* MsgKey(int nIndex) {
    return StatusMessageKeys[nIndex];
}

// Errors, warnings and the fingerprint texts bring the window up.
BOOL RowPopsUp(const STATUS_ROW& row) {
    return row.bIcon == 1 || row.bIcon == 2 || row.sMsgIndex >= MSG_FIRST_FINGER;
}

BOOL IsServiceError(int nCode) {
    return vmk::status::Has(nCode, vmk::status::kService);
}

vmk::status::Order OrderOf(int nCode) {
    return vmk::status::Facts(nCode).order;
}

} // namespace

// Puts the code, as four zero-padded digits, in place of the first "%s" of the pattern; the
// pattern itself is never used as a format, so other percent signs in resource text are copied as
// they are. Example: "Code %s." with 3040 gives "Code 3040.", with 7 gives "Code 0007."; a pattern
// without "%s" is copied whole. Output is cut to cbOut, and a zero-sized buffer is left untouched.
void FormatFatalCodeLine(const char* pszPattern, int nCode, char* pszOut, size_t cbOut) {
    if (cbOut == 0) return;
    pszOut[0] = '\0';
    const char* pMark = strstr(pszPattern, "%s");
    if (pMark == nullptr) {
        snprintf(pszOut, cbOut, "%s", pszPattern);
        return;
    }
    snprintf(pszOut, cbOut, "%.*s%04d%s", static_cast<int>(pMark - pszPattern), pszPattern, nCode, pMark + 2);
}

namespace {

// The settings from one value per option (the defaults, or the data file's).
template <class Value> MONITOR_SETTINGS SettingsFrom(Value value) {
    using vmk::smd::DrvOption;
    // The braces fill MONITOR_SETTINGS in its declaration order, so this list must follow the
    // struct's field order or options land in the wrong fields.
    return {value(DrvOption::CommErr),    value(DrvOption::ConfErr),  value(DrvOption::WarnErr),
            value(DrvOption::TonerLow),   value(DrvOption::OtherLow), value(DrvOption::OrderOnline),
            value(DrvOption::OtherErrors)};
}

} // namespace

// The settings start from the built-in defaults until ReadMonitorSettings runs; m_bPopped starts
// TRUE so the first row that pops up is shown at once.
CStatusRefresh::CStatusRefresh(CQuilUsb* pChannel, CQCL_Y5* pQcl, BYTE bAlertMode, WORD wPort)
    : m_pChannel(pChannel), m_pQcl(pQcl), m_bAlertMode(bAlertMode), m_wPort(wPort),
      m_Settings(SettingsFrom([](vmk::smd::DrvOption o) { return vmk::smd::Option(o).value; })),
      m_nSending(0), m_nConnect(0), m_wShownRow(0), m_wShownPaperSource(0), m_wShownPaperSize(0),
      m_lShownToner(100), m_lShownDrum(100), m_wChosenCode(1), m_wLastPopupCode(0), m_bPopped(TRUE),
      m_cCloseCount(0), m_bOrderPopup(FALSE), m_bPrinting(FALSE), m_bOtherHost(FALSE), m_bTopmost(FALSE) {
    m_szTitle[0] = '\0';
    m_szInstructions[0] = '\0';
}

CStatusRefresh::~CStatusRefresh() {}

int CStatusRefresh::ReadDataInt(const char* pszSection, const char* pszKey, int nDefault) const {
    return static_cast<int>(GetPrivateProfileIntA(pszSection, pszKey, nDefault, m_pQcl->DataFilePath()));
}

void CStatusRefresh::WriteDataString(const char* pszSection, const char* pszKey, const char* pszValue) const {
    WritePrivateProfileStringA(pszSection, pszKey, pszValue, m_pQcl->DataFilePath());
}

// Each option is read from the [DRVDRV]-side section of the data file by its own key, falling back
// to its default when the key is absent.
void CStatusRefresh::ReadMonitorSettings() {
    m_Settings = SettingsFrom([this](vmk::smd::DrvOption o) {
        const vmk::smd::OptionDefault& opt = vmk::smd::Option(o);
        return ReadDataInt(vmk::smd::kDrvDrv, opt.key, opt.value);
    });
}

// In mode 1, a stored date that differs from today is replaced by today's and the TonerLow and
// PopupOrder flags are cleared, so once-a-day notices can come back. Any other mode only reads.
// The result is whether today's TonerLow flag is set.
BOOL CStatusRefresh::CheckDailyReset(int nMode) {
    const char* const pszSet = vmk::smd::kDrvSet;
    if (nMode == 1) {
        SYSTEMTIME st;
        GetLocalTime(&st);
        if (ReadDataInt(pszSet, vmk::smd::kYear, 0) != st.wYear ||
            ReadDataInt(pszSet, vmk::smd::kMonth, 0) != st.wMonth ||
            ReadDataInt(pszSet, vmk::smd::kDay, 0) != st.wDay) {
            char sz[16];
            snprintf(sz, sizeof(sz), "%d", st.wYear);
            WriteDataString(pszSet, vmk::smd::kYear, sz);
            snprintf(sz, sizeof(sz), "%d", st.wMonth);
            WriteDataString(pszSet, vmk::smd::kMonth, sz);
            snprintf(sz, sizeof(sz), "%d", st.wDay);
            WriteDataString(pszSet, vmk::smd::kDay, sz);
            WriteDataString(pszSet, vmk::smd::kTonerLow, "0");
            WriteDataString(pszSet, vmk::smd::kPopupOrder, "0");
        }
    }
    return ReadDataInt(pszSet, vmk::smd::kTonerLow, 0) != 0;
}

// Hands the toner-low setting and today's TonerLow flag to the free function of the same name.
BOOL CStatusRefresh::IsOperatorStatus(int nCode) const {
    const int nSeen = ReadDataInt(vmk::smd::kDrvSet, vmk::smd::kTonerLow, 0);
    return ::IsOperatorStatus(nCode, m_Settings.nTonerLow, nSeen);
}

// Two passes: the first gathers the sign codes over the whole list, the second rewrites codes, so
// rewriting one entry never changes whether another is rewritten. AutomaticSource looks at the
// paper source last shown, not the one just read.
void CStatusRefresh::RemapStatusCodes() {
    using vmk::status::RemapWhen;
    CQuilUsb& ch = *m_pChannel;
    const int nCount = ch.m_cEntries;
    // Every condition looks at the list as the printer sent it.
    BOOL bNotGenuine = m_pQcl->m_wGenuineToner == 0;
    BOOL bOtherPort = FALSE;
    for (int i = 0; i < nCount; i++) {
        const int nCode = ch.m_Entries[i].sCode;
        if (vmk::status::Has(nCode, vmk::status::kNotGenuineSign)) bNotGenuine = TRUE;
        if (vmk::status::Has(nCode, vmk::status::kOtherPortSign)) bOtherPort = TRUE;
    }
    for (int i = 0; i < nCount; i++) {
        SHORT& sCode = ch.m_Entries[i].sCode;
        const vmk::status::CodeFacts& f = vmk::status::Facts(sCode);
        BOOL bRemap = FALSE;
        switch (f.remapWhen) {
        case RemapWhen::Never:
            break;
        case RemapWhen::TonerNotGenuine:
            bRemap = bNotGenuine;
            break;
        case RemapWhen::OtherPortPrints:
            bRemap = bOtherPort;
            break;
        case RemapWhen::NotPrinting:
            bRemap = !m_bPrinting;
            break;
        case RemapWhen::AutomaticSource:
            bRemap = m_wShownPaperSource == 0;
            break;
        case RemapWhen::OtherHost:
            bRemap = m_bOtherHost;
            break;
        }
        if (bRemap) sCode = static_cast<SHORT>(f.remapTo);
    }
}

// An entry whose row carries a filter bit for a category switched off becomes the neutral code:
// 1001 while printing, 1 otherwise. The five plain categories are tested first, then the warning
// category, then toner low; each entry takes at most one of these branches.
void CStatusRefresh::FilterStatusBySettings() {
    CQuilUsb& ch = *m_pChannel;
    const SHORT sNeutral = m_bPrinting ? 1001 : 1;
    const MONITOR_SETTINGS& s = m_Settings;
    for (int i = 0; i < ch.m_cEntries; i++) {
        const int nCode = ch.m_Entries[i].sCode;
        const BYTE bFilter = StatusTable[FindStatusRow(nCode)].bFilter;
        if (((bFilter & STF_COMMERR) && s.nCommErr == 0) || ((bFilter & STF_CONFERR) && s.nConfErr == 0) ||
            ((bFilter & STF_OTHERLOW) && s.nOtherLow == 0) ||
            ((bFilter & STF_ORDERONLINE) && s.nOrderOnline == 0) ||
            ((bFilter & STF_OTHERERRORS) && s.nOtherErrors == 0)) {
            ch.m_Entries[i].sCode = sNeutral;
            continue;
        }
        // With warnings off, a warning that needs a next-page answer is answered by the monitor
        // itself so the job goes on; code 2012 is only hidden, and any other warning stays in the
        // list.
        if ((bFilter & STF_WARNERR) && s.nWarnErr == 0) {
            if (vmk::status::Facts(nCode).answer == vmk::status::Answer::NextPage) {
                // The request's own reply must not replace the status list.
                signed char cSaved = ch.m_cEntries;
                StatusReplyEntry aSaved[MAX_REPLY_ENTRIES];
                memcpy(aSaved, ch.m_Entries, sizeof(aSaved));
                m_pQcl->SendGoNextPage();
                memcpy(ch.m_Entries, aSaved, sizeof(aSaved));
                ch.m_cEntries = cSaved;
                // Entry 0 is set neutral as well as the warning's own entry; when the warning is
                // entry 0 this is the same write.
                ch.m_Entries[0].sCode = sNeutral;
                ch.m_Entries[i].sCode = sNeutral;
            } else if (nCode == 2012) {
                ch.m_Entries[i].sCode = sNeutral;
            }
            continue;
        }
        // Setting 0 always hides toner low; setting 2 hides it once today's flag is set (mode 0
        // reads it without touching the date); any other setting keeps it.
        if ((bFilter & STF_TONERLOW) && (s.nTonerLow == 0 || (s.nTonerLow == 2 && CheckDailyReset(0))))
            ch.m_Entries[i].sCode = sNeutral;
    }
}

int CStatusRefresh::FindServiceError() const {
    for (int i = 0; i < m_pChannel->m_cEntries; i++) {
        if (IsServiceError(m_pChannel->m_Entries[i].sCode)) return i;
    }
    return -1;
}

// The smallest nonzero priority wins and ties keep the earlier entry; priority 0 marks a code that
// is not an error. Example: priorities 0, 5, 3, 3 choose index 2.
int CStatusRefresh::FindTopPriorityError() const {
    int nBest = -1;
    int nBestPriority = 0;
    for (int i = 0; i < m_pChannel->m_cEntries; i++) {
        const int nPriority = vmk::status::Facts(m_pChannel->m_Entries[i].sCode).priority;
        if (nPriority != 0 && (nBest < 0 || nPriority < nBestPriority)) {
            nBest = i;
            nBestPriority = nPriority;
        }
    }
    return nBest;
}

// Two passes, so a FixedFirst code anywhere beats a Fixed code earlier in the list.
int CStatusRefresh::FindFixedOrderStatus() const {
    for (int i = 0; i < m_pChannel->m_cEntries; i++) {
        if (OrderOf(m_pChannel->m_Entries[i].sCode) == vmk::status::Order::FixedFirst) return i;
    }
    for (int i = 0; i < m_pChannel->m_cEntries; i++) {
        if (OrderOf(m_pChannel->m_Entries[i].sCode) == vmk::status::Order::Fixed) return i;
    }
    return -1;
}

int CStatusRefresh::FindFallbackStatus() const {
    for (int i = 0; i < m_pChannel->m_cEntries; i++) {
        if (OrderOf(m_pChannel->m_Entries[i].sCode) == vmk::status::Order::Fallback) return i;
    }
    return -1;
}

// Service errors come before prioritised errors, then fixed-order and fallback statuses; only an
// error choice makes the window topmost. With no match, entry 0 is handed back and FALSE returned.
BOOL CStatusRefresh::ChooseStatus(int* pnEntry) {
    int nEntry = FindServiceError();
    if (nEntry < 0) nEntry = FindTopPriorityError();
    if (nEntry >= 0) {
        m_bTopmost = TRUE;
    } else {
        nEntry = FindFixedOrderStatus();
        if (nEntry < 0) nEntry = FindFallbackStatus();
    }
    *pnEntry = nEntry < 0 ? 0 : nEntry;
    return nEntry >= 0;
}

// Remapping runs before filtering because the filter looks up the row of the remapped code.
// m_bTopmost is cleared first so only this evaluation's choice can set it. With no status chosen,
// the row last shown is returned, although m_wChosenCode still takes entry 0's code.
int CStatusRefresh::EvaluateStatus() {
    m_bTopmost = FALSE;
    RemapStatusCodes();
    FilterStatusBySettings();

    int nEntry = 0;
    const BOOL bFound = ChooseStatus(&nEntry);
    const SHORT sCode = m_pChannel->m_Entries[nEntry].sCode;
    m_wChosenCode = static_cast<WORD>(sCode);
    const int nRow = FindStatusRow(sCode);

    if (!m_bAlertMode) {
        const STATUS_ROW& row = StatusTable[nRow];
        // The popup latch is re-armed only when the chosen code changes, and PopUp clears it; a
        // popping code seen on many refreshes therefore pops up once until a different code is
        // chosen.
        if (row.wCode != m_wLastPopupCode) {
            m_bPopped = TRUE;
            m_wLastPopupCode = row.wCode;
        }
        if (RowPopsUp(row) && m_bPopped) PopUp();
    }
    return bFound ? nRow : m_wShownRow;
}

// A row out of range falls back to the unknown-status row. Fatal rows add a second title line from
// the key with "c2" appended, carrying the row's code; instruction lines come from keys "i1" to
// "i9" and stop at the first missing one, each followed by CR LF.
void CStatusRefresh::LoadStatusTexts(int nRow) {
    if (nRow < 0 || nRow >= STATUS_TABLE_ROWS) nRow = UNKNOWN_STATUS_ROW;
    const STATUS_ROW& row = StatusTable[nRow];
    const char* pszKey = MsgKey(row.sMsgIndex);
    const char* pszRes = m_pQcl->ResourceFilePath();

    char szText[128] = "";
    GetPrivateProfileStringA(kFwMsg, pszKey, "", szText, sizeof(szText), pszRes);
    if (row.sMsgIndex == MSG_V_FATAL_ERROR) {
        char szKey[64];
        char szPattern[128] = "";
        char szLine[160] = "";
        snprintf(szKey, sizeof(szKey), "%sc2", pszKey);
        GetPrivateProfileStringA(kFwMsg, szKey, "", szPattern, sizeof(szPattern), pszRes);
        FormatFatalCodeLine(szPattern, row.wCode, szLine, sizeof(szLine));
        snprintf(m_szTitle, sizeof(m_szTitle), "%s\r\n%s", szText, szLine);
    } else {
        snprintf(m_szTitle, sizeof(m_szTitle), "%s", szText);
    }

    m_szInstructions[0] = '\0';
    size_t cch = 0;
    for (int i = 1; i <= 9; i++) {
        char szKey[64];
        char szLine[128] = "";
        snprintf(szKey, sizeof(szKey), "%si%d", pszKey, i);
        GetPrivateProfileStringA(kFwMsg, szKey, "", szLine, sizeof(szLine), pszRes);
        if (szLine[0] == '\0') break;
        // snprintf returns the length it wanted, so after a cut line cch can pass the buffer size;
        // the check below ends the loop before the next call could get a wrapped size.
        int n = snprintf(m_szInstructions + cch, sizeof(m_szInstructions) - cch, "%s\r\n", szLine);
        if (n > 0) cch += static_cast<size_t>(n);
        if (cch >= sizeof(m_szInstructions)) break;
    }
}

// Stores the source, size, toner and drum values now shown, which UpdateInformation compares to
// decide whether to redraw.
void CStatusRefresh::ShowRow(int nRow) {
    const STATUS_ROW& row = StatusTable[nRow];
    m_wShownRow = static_cast<WORD>(nRow);
    m_wShownPaperSource = m_pQcl->m_wPaperSource;
    m_wShownPaperSize = m_pQcl->m_wPaperSize;
    m_lShownToner = m_pQcl->m_lTonerRemain;
    m_lShownDrum = m_pQcl->m_lDrumRemain;

    // The order page opens only for the first such row in this object's life; the stored
    // PopupOrder flag it sets is cleared again by the daily reset.
    if (!m_bOrderPopup && vmk::status::Has(row.wCode, vmk::status::kOrderPopup)) {
        m_bOrderPopup = TRUE;
        WriteDataString(vmk::smd::kDrvSet, vmk::smd::kPopupOrder, "1");
        OpenOrderWebSite();
    }

    LoadStatusTexts(nRow);

    char sz[16];
    snprintf(sz, sizeof(sz), "%u", static_cast<unsigned>(m_pQcl->m_lTonerRemain));
    SetStatusItemText(IDC_TONER_REMAIN, sz);
    snprintf(sz, sizeof(sz), "%u", static_cast<unsigned>(m_pQcl->m_lDrumRemain));
    SetStatusItemText(IDC_DRUM_REMAIN, sz);
    SetStatusItemText(IDC_JOB_COPIES, "");
    SetStatusItemText(IDC_JOB_COLLATED, "  ");
    SetStatusItemText(IDC_JOB_QUALITY, "");
    SetStatusItemText(IDC_JOB_PAPERSIZE, "");
    SetStatusItemText(IDC_JOB_SOURCE, "");
    SetStatusItemText(IDC_JOB_TYPE, "");

    // While printing, the USB build shows all four buttons as the row sets them; the network build
    // shows only the close button and, with no connection, forces the window visible and on top.
    // When not printing only the close button can show and the close counter restarts.
    if (m_bPrinting) {
#if defined(VMK_NETWORK_BUILD)
        ShowStatusItem(IDC_BTN_CLOSE, row.bButton[3]);
        if (m_nConnect != 0) {
            SetStatusTopmost(m_bTopmost);
        } else {
            ShowStatusWindow();
            BringStatusToTop();
        }
#else
        for (int i = 0; i < 4; i++) ShowStatusItem(IDC_BTN_CONTINUE + i, row.bButton[i]);
        SetStatusTopmost(m_bTopmost);
#endif
    } else {
        m_cCloseCount = 0;
        ShowStatusItem(IDC_BTN_CONTINUE, FALSE);
        ShowStatusItem(IDC_BTN_RETRY, FALSE);
        ShowStatusItem(IDC_BTN_CANCEL, FALSE);
        ShowStatusItem(IDC_BTN_CLOSE, row.bButton[3]);
    }
}

// One refresh: reads the sending flag and the settings, fills the entry list from a fixed code,
// the stored message code or a fresh poll, evaluates it, and redraws only when something shown has
// changed.
void CStatusRefresh::UpdateInformation() {
    OutputDebugStringA("UpdateInformation\n");
    const char* const pszMsg = vmk::smd::kDrvMsg;
    m_nSending = ReadDataInt(pszMsg, MsgKey(MSGKEY_MSGSENDING), 0);
    ReadMonitorSettings();

#if defined(VMK_NETWORK_BUILD)
    m_nConnect =
        static_cast<int>(GetProfileIntA(vmk::kThisBuild.stmSection.A(), StmKeys[STM_KEY_CONNECT], 0));
    if (m_nConnect == 0) {
        m_pChannel->SetSingleEntry(5001);
    } else if (m_nSending != 0) {
        m_pChannel->SetSingleEntry(static_cast<SHORT>(ReadDataInt(pszMsg, MsgKey(MSGKEY_MSGCODE), 1001)));
        m_wShownRow = 0;
    } else {
        m_pChannel->SetSingleEntry(static_cast<SHORT>(ReadDataInt(pszMsg, MsgKey(MSGKEY_MSGCODE), 1)));
        m_pQcl->PollStatusWithPortLock();
        // A poll that leaves code 0 in entry 0 resets the stored message code to 1.
        if (m_pChannel->m_Entries[0].sCode == 0) WriteDataString(pszMsg, MsgKey(MSGKEY_MSGCODE), "1");
    }
#else
    if (m_wPort == 0) {
        m_pChannel->SetSingleEntry(5003);
        m_wShownRow = 0;
    } else if (m_nSending != 0) {
        m_pChannel->SetSingleEntry(static_cast<SHORT>(ReadDataInt(pszMsg, MsgKey(MSGKEY_MSGCODE), 1001)));
        m_wShownRow = 0;
    } else {
        // Requests set in the build's profile section run in this order, and each flag is written
        // back to "0" so a request runs once.
        static const struct {
            int nKey;
            BOOL (CQCL_Y5::*pfnRun)();
        } aRequests[] = {{STM_KEY_DRVINIT, &CQCL_Y5::RunDrvInit},
                         {STM_KEY_DRVCMD, &CQCL_Y5::RunDrvCmdScript},
                         {STM_KEY_DRVDRV, &CQCL_Y5::RunDrvDrv}};
        for (const auto& r : aRequests) {
            if (GetProfileIntA(vmk::kThisBuild.stmSection.A(), StmKeys[r.nKey], 0) != 0) {
                (m_pQcl->*r.pfnRun)();
                WriteProfileStringA(vmk::kThisBuild.stmSection.A(), StmKeys[r.nKey], "0");
            }
        }
        // An operator status stored by the driver goes before the printer's own status; a failed
        // poll leaves 5001 as the only entry.
        const int nCode = ReadDataInt(pszMsg, MsgKey(MSGKEY_MSGCODE), 1001);
        if (IsOperatorStatus(nCode))
            m_pChannel->SetSingleEntry(static_cast<SHORT>(nCode));
        else if (!m_pQcl->PollStatusWithPortLock())
            m_pChannel->SetSingleEntry(5001);
    }
#endif

    // Read before evaluating, since remapping, filtering and the neutral code all depend on it.
    m_bPrinting = ReadDataInt(vmk::smd::kDrvSpa, vmk::smd::kPrinting, 0) != 0;
    const int nRow = EvaluateStatus();
    m_pQcl->m_wCurrentRow = static_cast<WORD>(nRow);
    const STATUS_ROW& row = StatusTable[nRow];

    // In alert mode a ready or printing row ends the mode without drawing anything.
    if (m_bAlertMode && (row.sMsgIndex == MSG_V_READY || row.sMsgIndex == MSG_V_PRINTING)) {
        EndAlertMode();
        return;
    }

    const BOOL bUnchanged = nRow == m_wShownRow && m_pQcl->m_wPaperSource == m_wShownPaperSource &&
                            m_pQcl->m_wPaperSize == m_wShownPaperSize &&
                            m_pQcl->m_lTonerRemain == m_lShownToner && m_pQcl->m_lDrumRemain == m_lShownDrum;
#if defined(VMK_NETWORK_BUILD)
    if (bUnchanged) {
        if (m_nConnect != 0 && m_wShownRow == 1 && nRow == 1) HideStatusWindow();
        if (m_nConnect == 0 && m_wShownRow == 71 && nRow == 71 && m_nSending == 0) HideStatusWindow();
        return;
    }
#else
    if (bUnchanged) {
        // Row 1 seen twice in a row rewrites the ready instruction line into the resource file and
        // hides the window.
        if (m_wShownRow == 1 && nRow == 1) {
            WritePrivateProfileStringA(kFwMsg, "V_READYi1", kReadyLine, m_pQcl->ResourceFilePath());
            HideStatusWindow();
        }
        if (m_wShownRow == 71 && nRow == 71 && m_nSending == 0) HideStatusWindow();
        if (!m_bPrinting) {
            m_cCloseCount = 0;
            return;
        }
        // Once the counter reaches 2, each unchanged refresh while printing counts up and returns;
        // starting at 2, nine refreshes stay quiet and the tenth (before-value 11) resets it and
        // redraws. Below 2, an unchanged row is still redrawn at the end.
        if (m_cCloseCount >= 2) {
            const signed char cBefore = m_cCloseCount++;
            if (cBefore <= 10) return;
            // Closed twice: the quiet time is over, the status comes back.
            m_cCloseCount = 0;
            ShowRow(nRow);
            if (!m_bAlertMode && RowPopsUp(row)) PopUp();
            return;
        }
    } else {
        m_cCloseCount = 0;
    }
#endif
    ShowRow(nRow);
}

// Clearing m_bPopped keeps EvaluateStatus from popping up again until the chosen code changes.
void CStatusRefresh::PopUp() {
    ShowStatusWindow();
    MoveToCorner();
    m_bPopped = FALSE;
    BringStatusToTop();
}
