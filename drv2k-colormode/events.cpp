// The job and page events: StartDoc and EndDoc with their shared data file
// records, StartPage, the banded page (StartBanding, NextBand, the text
// snapshot of TextOut) and the whole page of SendPage.
#include "events.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "band_capture.h"
#include "band_separation.h"
#include "banded_page.h"
#include "devmode/devmode.h"
#include "devmode/paper.h"
#include "enable.h"
#include "jbig_encoder.h"
#include "job_pages.h"
#include "job_stream.h"
#include "jobstate.h"
#include "oempdev.h"
#include "shared/smd_names.h"
#include "shared_data.h"
#include "trace.h"
#include "whole_page.h"
#include "win32/windows.h"

namespace {

// The private devmode of the device, or null when either the device or its private devmode is
// missing.
POEMDEV OemDmOf(PDEVOBJ pdevobj) {
    return pdevobj != nullptr ? static_cast<POEMDEV>(pdevobj->pOEMDM) : nullptr;
}

// A job counts as colour only when the public devmode asks for DMCOLOR_COLOR; a missing devmode
// means monochrome.
bool IsColorJob(PDEVOBJ pdevobj) {
    return pdevobj != nullptr && pdevobj->pPublicDM != nullptr &&
           pdevobj->pPublicDM->dmColor == DMCOLOR_COLOR;
}

// wcscmp on UTF-16 code units: a prefix sorts first.
int CompareUnits(const WCHAR* a, size_t cchA, const char16_t* b) {
    // Walks both texts together; b ends at its terminator, a at cchA units, so a need not be
    // terminated.
    size_t i = 0;
    for (; i < cchA && b[i] != 0; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    // a ran out first: equal when b ends here too, otherwise a is a prefix of b, e.g. "0" against
    // "0.0" gives -1.
    if (i == cchA) return b[i] == 0 ? 0 : -1;
    // b ran out first, so a is longer and sorts after it, e.g. "0.05" against "0.0" gives 1.
    return 1;
}

// Sets every byte of the surface's bits to 0xFF, the whole cjBits, and does nothing without bits.
void FillWhite(SURFOBJ* pso) {
    if (pso != nullptr && pso->pvBits != nullptr) std::memset(pso->pvBits, 0xFF, pso->cjBits);
}

} // namespace

double ContrastGammaFromText(const WCHAR* pwszText, size_t cchMax) {
    // Length of the text up to its terminator but never past cchMax units, so an unterminated
    // buffer is still safe to scan.
    size_t cch = 0;
    if (pwszText != nullptr) {
        while (cch < cchMax && pwszText[cch] != 0) ++cch;
    }
    const WCHAR kEmpty[1] = {0};
    // A null text is read as the empty text, which sorts before "0.0" and so yields 1.0.
    const WCHAR* t = pwszText != nullptr ? pwszText : kEmpty;
    // Coarse range check by text order before the table: "3.5" passes the first test but compares
    // above "3.0" ('5' > '0') and gives 1.0 here.
    if (CompareUnits(t, cch, u"0.0") < 0) return 1.0;
    if (CompareUnits(t, cch, u"3.0") > 0) return 1.0;
    // Text that lies inside the range but is not an exact row, such as "0.05" or "1.25", falls
    // through to 1.0; "1" and "1.0" both give 1.0.
    static const struct {
        const char16_t* pwsz;
        double dGamma;
    } kContrast[] = {{u"1", 1.0},   {u"2", 2.0},   {u"3", 3.0},   {u"0.0", 0.0}, {u"0.1", 0.1}, {u"0.2", 0.2},
                     {u"0.3", 0.3}, {u"0.4", 0.4}, {u"0.5", 0.5}, {u"0.6", 0.6}, {u"0.7", 0.7}, {u"0.8", 0.8},
                     {u"0.9", 0.9}, {u"1.0", 1.0}, {u"1.1", 1.1}, {u"1.2", 1.2}, {u"1.3", 1.3}, {u"1.4", 1.4},
                     {u"1.5", 1.5}, {u"1.6", 1.6}, {u"1.7", 1.7}, {u"1.8", 1.8}, {u"1.9", 1.9}, {u"2.0", 2.0},
                     {u"2.1", 2.1}, {u"2.2", 2.2}, {u"2.3", 2.3}, {u"2.4", 2.4}, {u"2.5", 2.5}, {u"2.6", 2.6},
                     {u"2.7", 2.7}, {u"2.8", 2.8}, {u"2.9", 2.9}, {u"3.0", 3.0}};
    // Linear search for an exact match, including length; the first matching row wins.
    for (const auto& row : kContrast)
        if (CompareUnits(t, cch, row.pwsz) == 0) return row.dGamma;
    return 1.0;
}

void FormatPrintTime(const SYSTEMTIME& st, LPSTR pszOut, size_t cbOut) {
    if (pszOut == nullptr || cbOut == 0) return;
    char16_t wsz[64];
    // Six fields, each printed with its own width, e.g. month 3 gives "03" and year 2024 gives
    // "2024".
    const int aiPart[6] = {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
    const char* const apszDigits[6] = {"%04d", "%02d", "%02d", "%02d", "%02d", "%02d"};
    const char16_t* const apszUnit[6] = {u"年", u"月", u"日 ", u"时", u"分", u"秒"};
    size_t n = 0;
    for (int i = 0; i < 6; ++i) {
        char szDigits[16];
        std::snprintf(szDigits, sizeof szDigits, apszDigits[i], aiPart[i]);
        // Digits are ASCII, so each byte widens to one UTF-16 unit; n + 1 < 64 keeps one unit free
        // for the terminator.
        for (const char* p = szDigits; *p != 0 && n + 1 < 64; ++p) wsz[n++] = static_cast<char16_t>(*p);
        for (const char16_t* p = apszUnit[i]; *p != 0 && n + 1 < 64; ++p) wsz[n++] = *p;
    }
    wsz[n] = 0;
    // Converts the n units to the ANSI code page into pszOut, asking for at most cbOut - 1 bytes
    // of text.
    ToIniTextA(CP_ACP, wsz, n, pszOut, cbOut, cbOut - 1);
}

void ClearSurfaceRows(SURFOBJ* pso) {
    if (pso == nullptr || pso->pvBits == nullptr) return;
    VERBOSE(u"OEMUNI:  --- Clear Image Buffer --- StartDoc ---\r\n");
    const LONG cx = pso->sizlBitmap.cx;
    const LONG cy = pso->sizlBitmap.cy;
    if (cx > 0 && cy > 0) {
        // Rows of PlaneRowBytes(cx) bytes times cy rows, e.g. 16-byte rows and cy = 10 give 160
        // bytes, cut to cjBits if that is smaller.
        const size_t cb = static_cast<size_t>(PlaneRowBytes(cx)) * static_cast<size_t>(cy);
        std::memset(pso->pvBits, 0xFF, std::min<size_t>(cb, pso->cjBits));
    }
    VERBOSE(u"OEMUNI:  --- Clear Image Buffer over\r\n");
}

BOOL OEMStartDoc(SURFOBJ* pso, PWSTR pwszDocName, DWORD dwJobId) {
    VERBOSE(u"OEMUNI:  OEMStartDoc() entry.\r\n");
    const PDEVOBJ pdevobj = DevObjOf(pso);
    const POEMDEV pOemDM = OemDmOf(pdevobj);
    JOBSTATE* pJob = JobStateOf(pdevobj);
    if (pOemDM != nullptr) {
        // The job's work counters start over for every document: two at zero and the third with
        // all bits set.
        pOemDM->JobWorkB = 0;
        pOemDM->JobWorkA = 0;
        pOemDM->JobWorkC = ~DWORDLONG{0};
        if (pJob != nullptr)
            pJob->ContrastGamma = ContrastGammaFromText(pOemDM->ContrastText, CCH_CONTRASTTEXT);
    }
    // The job id is kept for the rest of the job; OEMEndDoc sets it back to 0.
    if (pJob != nullptr) pJob->dwJobId = dwJobId;

    // The name is recorded on the first, third, fifth ... StartDoc of the process.
    if (DocNameToggle != 0) {
        DocNameToggle = 0;
        if (pwszDocName != nullptr) {
            char szName[SMD_DOCNAME_MAX_BYTES + 1];
            // The name is read up to 32767 units and cut to SMD_DOCNAME_MAX_BYTES bytes; the
            // buffer keeps one more byte for the terminator.
            ToIniTextA(CP_ACP, pwszDocName, 32767, szName, sizeof szName, SMD_DOCNAME_MAX_BYTES);
            WriteSharedDataA(vmk::smd::kPrint, vmk::smd::kDocName, szName);
        }
    } else {
        DocNameToggle = 1;
    }

    ClearSurfaceRows(pso);
    VERBOSE(u"OEMUNI:  OEMStartDoc() Leave.\r\n");
    // Runs after the plug-in's own job state is set up and before Unidrv's StartDoc, whose result
    // is returned; without Unidrv's entry the call fails.
    TakeNewJobTotalPages(pJob);

    auto pfnUnidrv = UnidrvEntry<PFN_DrvStartDoc>(OemPdev(pdevobj), UD_DrvStartDoc);
    if (pfnUnidrv == nullptr) return FALSE;
    return pfnUnidrv(pso, pwszDocName, dwJobId);
}

BOOL OEMEndDoc(SURFOBJ* pso, FLONG fl) {
    VERBOSE(u"OEMUNI:  OEMEndDoc() entry.\r\n");
    const PDEVOBJ pdevobj = DevObjOf(pso);

    SYSTEMTIME st{};
    GetLocalTime(&st);
    char szTime[64];
    FormatPrintTime(st, szTime, sizeof szTime);

    char szComputer[MAX_PATH] = {};
    char szUser[MAX_PATH] = {};
    DWORD cchComputer = MAX_PATH;
    DWORD cchUser = MAX_PATH;
    // The whole record is written only when both names are found; otherwise no field of it is
    // written, not even the time or page count.
    if (GetComputerNameA(szComputer, &cchComputer) && GetUserNameA(szUser, &cchUser)) {
        // Forces a terminator at the buffer's end even when a name fills it.
        szComputer[MAX_PATH - 1] = '\0';
        szUser[MAX_PATH - 1] = '\0';
        // The names end up in one ini value each: no line breaks.
        for (char* p : {szComputer, szUser})
            for (; *p != 0; ++p)
                if (static_cast<BYTE>(*p) < 0x20) *p = ' ';
        // Copies default to 1 when the device has no public devmode.
        const INT iCopies =
            pdevobj != nullptr && pdevobj->pPublicDM != nullptr ? pdevobj->pPublicDM->dmCopies : 1;
        WriteSharedDataA(vmk::smd::kPrint, vmk::smd::kComputerName, szComputer);
        WriteSharedDataA(vmk::smd::kPrint, vmk::smd::kUserName, szUser);
        WriteSharedDataA(vmk::smd::kPrint, vmk::smd::kPrintTime, szTime);
        // The page count is read here, before the job state below clears it.
        WriteSharedDataInt(vmk::smd::kPrint, vmk::smd::kPageNum, PagesWritten(pdevobj));
        WriteSharedDataInt(vmk::smd::kPrint, vmk::smd::kCopies, iCopies);
    }

    // The job ends: page number and total go back to 0 and NewJob marks the next StartDoc as a
    // fresh job.
    if (JOBSTATE* pJob = JobStateOf(pdevobj)) {
        pJob->sPageNum = 0;
        pJob->JobTotalPages = 0;
        pJob->NewJob = 1;
        pJob->dwJobId = 0;
    }
    // Process-wide flag; OEMEnablePDEV sets it back to 0 for each new device.
    EndDocSeen = 1;

    auto pfnUnidrv = UnidrvEntry<PFN_DrvEndDoc>(OemPdev(pdevobj), UD_DrvEndDoc);
    if (pfnUnidrv == nullptr) return FALSE;
    return pfnUnidrv(pso, fl);
}

BOOL OEMStartPage(SURFOBJ* pso) {
    VERBOSE(u"OEMUNI:  OEMStartPage() entry.\r\n");
    const PDEVOBJ pdevobj = DevObjOf(pso);
    // Records the current page settings from both devmodes for OEMSendPage, which reads them back
    // through GetCurrentPage.
    if (pdevobj != nullptr) SetCurrentPage(pso, pdevobj->pPublicDM, OemDmOf(pdevobj));
    VERBOSE(u"OEMUNI:  OEMStartPage() Leave.\r\n");
    const POEMPDEV poempdev = OemPdev(pdevobj);
    // A page is taken as whole until OEMStartBanding says otherwise.
    if (poempdev != nullptr) poempdev->BandingActive = 0;
    auto pfnUnidrv = UnidrvEntry<PFN_DrvStartPage>(poempdev, UD_DrvStartPage);
    if (pfnUnidrv == nullptr) return FALSE;
    return pfnUnidrv(pso);
}

BOOL OEMStartBanding(SURFOBJ* pso, POINTL* pptl) {
    VERBOSE(u"OEMUNI:  OEMStartBanding() entry.\r\n");
    const PDEVOBJ pdevobj = DevObjOf(pso);
    const POEMPDEV poempdev = OemPdev(pdevobj);
    if (poempdev == nullptr) return FALSE;

    // A page that was never finished gives its snapshot back first.
    FreeTextSnapshot(poempdev);
    // May be null when memory is short; TextOut then records nothing pending and the snapshot copy
    // is skipped.
    poempdev->TextSnapshot = AllocTextSnapshot();
    poempdev->TextDrawn = 0;
    poempdev->BandingActive = 1;

    // The page bitmaps of W x H; a failure here is reported by the page finish.
    StartBandedPage(pdevobj, pso);

    auto pfnUnidrv = UnidrvEntry<PFN_DrvStartBanding>(poempdev, UD_DrvStartBanding);
    const BOOL bResult = pfnUnidrv != nullptr ? pfnUnidrv(pso, pptl) : FALSE;
    // The band surface is set to all 0xFF after Unidrv's StartBanding, before the first band is
    // drawn.
    FillWhite(pso);
    // The job's total pages are taken again at the start of each banded page.
    TakeNewJobTotalPages(&poempdev->Job);
    return bResult;
}

BOOL OEMNextBand(SURFOBJ* pso, POINTL* pptl) {
    VERBOSE(u"OEMUNI:  OEMNextBand() entry.\r\n");
    const PDEVOBJ pdevobj = DevObjOf(pso);
    const POEMPDEV poempdev = OemPdev(pdevobj);
    if (poempdev == nullptr) return FALSE;
    // Colour is decided per band from the public devmode; the same choice picks the page finish
    // below.
    const bool bColor = IsColorJob(pdevobj);
    if (bColor) {
        SaveColorBmp_Color(pso);
        VERBOSE(u"OEMUNI:  OEMNextBand() DMCOLOR_COLOR.\r\n");
    } else {
        SaveColorBmp_Mono(pso);
        VERBOSE(u"OEMUNI:  OEMNextBand() DMCOLOR_COLOR else.\r\n");
    }

    // The band is captured: a snapshot still pending is never read now (the
    // next band's text takes its own).
    poempdev->pvTextPending = nullptr;
    poempdev->cjTextPending = 0;

    auto pfnUnidrv = UnidrvEntry<PFN_DrvNextBand>(poempdev, UD_DrvNextBand);
    // Unidrv's result decides the return value; the band surface is then cleared for the next
    // band's drawing.
    const BOOL bResult = pfnUnidrv != nullptr ? pfnUnidrv(pso, pptl) : FALSE;
    FillWhite(pso);

    // Unidrv's origin (-1, -1) means there is no further band, so the page is finished with the
    // bitmaps captured so far.
    if (bResult && pptl != nullptr && pptl->x == -1 && pptl->y == -1) {
        if (bColor)
            ImageManage_Color(pso);
        else
            ImageManage_Mono(pso);
        // The finish frees the snapshot on every path; make sure of it.
        FreeTextSnapshot(poempdev);
        // Back to whole-page mode, so a later OEMSendPage on this device is not skipped.
        poempdev->BandingActive = 0;
    }
    return bResult;
}

BOOL OEMTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
    VERBOSE(u"OEMUNI:  OEMTextOut() entry.\r\n");
    const POEMPDEV poempdev = OemPdev(DevObjOf(pso));
    if (poempdev == nullptr) return FALSE;
    // Set before anything can fail, so even a text that Unidrv never draws marks the page as
    // having text.
    poempdev->TextDrawn = 1;
    auto pfnUnidrv = UnidrvEntry<PFN_DrvTextOut>(poempdev, UD_DrvTextOut);
    if (pfnUnidrv == nullptr) return FALSE;
    // A snapshot pending from text on other bits is taken before this text
    // draws; one of these same bits is taken over by this one's.
    if (poempdev->pvTextPending != pso->pvBits || pso->pvBits == nullptr) TakeTextSnapshot(poempdev);
    const BOOL bResult =
        pfnUnidrv(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
    // The snapshot is the band as this text left it; the copy waits until
    // something else draws or the band is captured.
    if (poempdev->TextSnapshot != nullptr && pso->pvBits != nullptr) {
        // Only the surface's pointer and size are kept here; TakeTextSnapshot copies at most
        // TEXT_SNAPSHOT_BYTES of them later.
        poempdev->pvTextPending = pso->pvBits;
        poempdev->cjTextPending = pso->cjBits;
    }
    return bResult;
}

BOOL OEMSendPage(SURFOBJ* pso) {
    VERBOSE(u"OEMUNI:  OEMSendPage() entry.\r\n");
    const PDEVOBJ pdevobj = DevObjOf(pso);
    const POEMPDEV poempdev = OemPdev(pdevobj);
    // A banded page was written by its last band.
    if (poempdev == nullptr || poempdev->BandingActive == 1) return TRUE;
    const POEMDEV pOemDM = OemDmOf(pdevobj);
    // Without either devmode the page is dropped but still reported as sent.
    if (pOemDM == nullptr || pdevobj->pPublicDM == nullptr) return TRUE;

    SHORT sPaper = GetPaperIndex(pdevobj, pdevobj->pPublicDM->dmPaperSize);
    SHORT sZoomPaper = GetPaperIndex(pdevobj, pOemDM->ZoomPaperSize);
    // Paper that needs zooming turns zoom on in the private devmode, where it stays for later
    // pages, and the zoom paper index becomes 0.
    if (pOemDM->ZoomOptions == 0 && IsZoomRequiredPaper(sPaper)) {
        pOemDM->ZoomOptions = 1;
        sZoomPaper = 0;
    }
    SHORT sLayout = pOemDM->PrintLayout;
    static const SHORT kPages[] = {1, 2, 4, 6, 9, 16};
    // NupPages is an index 0..5 into the pages per sheet, e.g. 3 gives 6; any other value gives 1.
    SHORT sPages = pOemDM->NupPages >= 0 && pOemDM->NupPages <= 5 ? kPages[pOemDM->NupPages] : 1;
    // A single page per sheet has no layout.
    if (sPages == 1) sLayout = 0;

    static const INT kPosters[] = {1, 2, 4};
    // Poster is an index 0..2 into 1, 2 or 4 sheets; any other value gives 1.
    const INT iPoster = pOemDM->Poster >= 0 && pOemDM->Poster <= 2 ? kPosters[pOemDM->Poster] : 1;

    // The page is composed whole; its stream stays in the plug-in's own
    // buffer, so the surface is never written beyond its bits.
    PAGEFILEHEADER fileHeader{};
    PAGEINFOHEADER infoHeader{};
    PAGEPALETTE palette{};
    const PBYTE pBits = Save_Bitmap2(pso, &fileHeader, &infoHeader, &palette);
    // The page settings recorded at StartPage are passed by pointer and used from here on; both
    // paper indexes are then capped at PAPER_USER_DEFINED.
    GetCurrentPage(pdevobj, &sPaper, &sZoomPaper, &sLayout, &sPages);
    sPaper = std::min<SHORT>(sPaper, PAPER_USER_DEFINED);
    sZoomPaper = std::min<SHORT>(sZoomPaper, PAPER_USER_DEFINED);
    if (pBits == nullptr) {
        // Only a 1-bit bitmap is a page; anything else sends nothing.
        OEMDBG(DBG_ERROR,
               u"ERROR OEMUNI:  (OEMSendPage) the page surface is not a 1-bit bitmap, page not sent\r\n");
    } else {
        std::vector<BYTE> stream;
        WORD wWidth = 0;
        WORD wHeight = 0;
        if (!ImageProcessing(pso, sPaper, sZoomPaper, &fileHeader, &infoHeader, &palette, pBits, &wWidth,
                             &wHeight, sPages, sLayout, iPoster, &stream)) {
            OEMDBG(DBG_ERROR, u"ERROR OEMUNI:  (OEMSendPage) the page makes no page, nothing sent\r\n");
        } else if (iPoster < 2) {
            Send_JBIG_File(pdevobj, stream, sPaper, sZoomPaper, wWidth, wHeight);
        }
    }
    // The surface is cleared on every path that reaches here; Unidrv's own SendPage is not called
    // anywhere in this hook.
    ClearSurfaceRows(pso);
    return TRUE;
}
