// The job data stream: record texts, page record sequences, payload chunking,
// the manual-duplex rules, and the sender through DrvWriteSpoolBuf.
#include "job_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "devmode/devmode.h"
#include "jbig_encoder.h"
#include "job_pages.h"
#include "jobstate.h"
#include "oempdev.h"
#include "shared/variant.h"
#include "trace.h"
#include "win32/windows.h"

namespace {

// An X-macro list: each entry that P wraps becomes a prefixed key, while the last six system names
// go in bare with no prefix. Key(bNetwork, eKey) indexes this order directly, so an entry's
// position is its RECORDKEY index.
#define VMK_RECORD_KEYS(P)                                                                                   \
    P("RasterObject.Compression"), P("RasterObject.Width"), P("RasterObject.Height"),                        \
        P("RasterObject.Planes"), P("RasterObject.BitsPerPixel"), P("RasterObject.Data"),                    \
        P("Event=StartOfJob;"), P("Event=EndOfJob;"), P("Event=EndOfPage;"), P("Event=EndofPlane;"),         \
        P("Event=OddPage;"), P("Event=EvenPage;"), P("Origin.Top"), P("Origin.Left"), P("Resolution"),       \
        P("MediaSize"), P("MediaType"), P("MediaInputTrayCheck"), P("Copies"), P("Sides"), P("Temp"),        \
        P("HostName"), P("ExtendArea"), P("IgnorePaper"), P("AutoContinue"), P("NumberOfDots"),              \
        P("SleepMode"), P("CassettePaper"), P("TonerOutError"), P("ResetOPCLevel"), P("FeedOffset"),         \
        P("ScanOffset"), P("UserSetInitial"), P("SER.TotalPages"), P("SER.JamCount"),                        \
        P("SER.GenuineTonerCount"), P("SER.NonGenuineTonerCount"), P("SER.TonerLifeCount"),                  \
        P("SER.OPCLifeCount"), P("EEPROMClear"), P("TEST.MainMotor"), P("TEST.CheckLSU"),                    \
        P("TEST.CheckSolenoid"), P("TEST.Fan"), P("TEST.TRControl"), P("TEST.FuserTemp"), P("OSVersion"),    \
        P("Features?"), P("Version?"), P("CancelJob?"), P("LockPrinter?"), P("UnlockPrinter?"),              \
        P("Status?"), P("SER.Features?"), P("CSICValues?"), P("OPCValues?"), P("Monitor?"), P("USBInfo?"),   \
        P("MismatchPageAdd?"), P("MismatchPageDelete?"), P("ContinuePrint?"), P("GoNextPage?"),              \
        P("RetryCurrentPage?"), P("Windows"), P("Collate"), P("PageOrder"), P("StatusID"), "Windows98",      \
        "Windows98SE", "WindowsME", "Windows2000", "WindowsXP", "Windows2003"

// Each build's table: the first kRecordKeyPrefixed entries after its key prefix.
#define VMK_USB_KEY(key) vmk::BuildName::Join(vmk::BuildOf(vmk::BuildId::Usb).keyPrefix, key)
#define VMK_NET_KEY(key) vmk::BuildName::Join(vmk::BuildOf(vmk::BuildId::Network).keyPrefix, key)
// Both builds' tables are made at compile time, so a single binary holds the USB and network keys
// and RecordKeyTableOf can pick one at run time.
constexpr vmk::BuildName kUsbKeyNames[kRecordKeyCount] = {VMK_RECORD_KEYS(VMK_USB_KEY)};
constexpr vmk::BuildName kNetKeyNames[kRecordKeyCount] = {VMK_RECORD_KEYS(VMK_NET_KEY)};
constexpr auto kUsbKeys = vmk::AnsiNames(kUsbKeyNames);
constexpr auto kNetKeys = vmk::AnsiNames(kNetKeyNames);
#undef VMK_USB_KEY
#undef VMK_NET_KEY
#undef VMK_RECORD_KEYS

// There is no range check, so eKey must be below kRecordKeyCount.
const char* Key(BOOL bNetwork, RECORDKEY eKey) {
    return RecordKeyTableOf(bNetwork)[eKey];
}
const char* Prefix(BOOL bNetwork) {
    // The comparison with FALSE turns any nonzero BOOL into true before the build is looked up.
    return vmk::BuildOf(bNetwork != FALSE).keyPrefix.A();
}

void AppendText(JOBRECORDS* pRecords, std::string text, bool bEcho) {
    JOBRECORD rec;
    // The whole text counts as echoable text; only payload records set cchText shorter than the
    // record.
    rec.cchText = text.size();
    rec.strBytes = std::move(text);
    rec.bEcho = bEcho;
    pRecords->push_back(std::move(rec));
}

std::string Format(const char* pszFormat, const char* pszKey, long lValue) {
    char sz[160];
    // snprintf returns the length it would have written, so the min caps the string at the 159
    // characters that fit. An encoding error gives an empty string, and the caller still appends
    // it as a record. For example, key "X.Width" with 4832 gives "X.Width=4832;".
    const int n = std::snprintf(sz, sizeof sz, pszFormat, pszKey, lValue);
    return n > 0 ? std::string(sz, std::min<size_t>(static_cast<size_t>(n), sizeof sz - 1)) : std::string();
}

void AppendSetting(JOBRECORDS* pRecords, BOOL bNetwork, RECORDKEY eKey, LONG lValue, bool bEcho) {
    AppendText(pRecords, Format("%s=%ld;", Key(bNetwork, eKey), lValue), bEcho);
}

void AppendFixed(JOBRECORDS* pRecords, BOOL bNetwork, const char* pszText, bool bEcho) {
    // Only the start of pszText gets the prefix; any further keys inside the text go out without
    // one.
    AppendText(pRecords, std::string(Prefix(bNetwork)) + pszText, bEcho);
}

// The job state's page number as a count (a wrapped counter keeps counting).
DWORD PageCount(SHORT sPageNum) {
    // For example, a wrapped value of -32768 reads as 32768.
    return static_cast<USHORT>(sPageNum);
}

const OEMDEV* OemDevOf(PDEVOBJ pdevobj) {
    // pOEMDM is Unidrv's pointer to the plug-in's private devmode part, read here as an OEMDEV.
    return pdevobj == nullptr ? nullptr : static_cast<const OEMDEV*>(pdevobj->pOEMDM);
}

PAGERECORDINFO CurrentInfo(PDEVOBJ pdevobj, LONG lWidth, LONG lHeight) {
    const JOBSTATE* pJob = JobStateOf(pdevobj);
    // Without a job state, the page number and the job total both go in as 0.
    return MakePageRecordInfo(OemDevOf(pdevobj), lWidth, lHeight, pJob ? pJob->sPageNum : 0,
                              pJob ? pJob->JobTotalPages : 0);
}

// One more page written in the device's job; the count after it.
int CountPage(PDEVOBJ pdevobj) {
    JOBSTATE* pJob = JobStateOf(pdevobj);
    if (pJob == nullptr) return 0;
    // 32767 + 1 wraps to -32768, so the returned int can be negative after a wrap, while PageCount
    // still reads the same bits as 32768.
    pJob->sPageNum = static_cast<SHORT>(pJob->sPageNum + 1);
    return pJob->sPageNum;
}

} // namespace

// The compile-time choice of table: 73 entries, indices 0 to 72, pointing into kNetKeys or
// kUsbKeys depending on whether VMK_NETWORK_BUILD is defined.
const char* const RecordKeyTable[kRecordKeyCount] = {
#if defined(VMK_NETWORK_BUILD)
#define VMK_TABLE_OF kNetKeys
#else
#define VMK_TABLE_OF kUsbKeys
#endif
    VMK_TABLE_OF[0],  VMK_TABLE_OF[1],  VMK_TABLE_OF[2],  VMK_TABLE_OF[3],  VMK_TABLE_OF[4],
    VMK_TABLE_OF[5],  VMK_TABLE_OF[6],  VMK_TABLE_OF[7],  VMK_TABLE_OF[8],  VMK_TABLE_OF[9],
    VMK_TABLE_OF[10], VMK_TABLE_OF[11], VMK_TABLE_OF[12], VMK_TABLE_OF[13], VMK_TABLE_OF[14],
    VMK_TABLE_OF[15], VMK_TABLE_OF[16], VMK_TABLE_OF[17], VMK_TABLE_OF[18], VMK_TABLE_OF[19],
    VMK_TABLE_OF[20], VMK_TABLE_OF[21], VMK_TABLE_OF[22], VMK_TABLE_OF[23], VMK_TABLE_OF[24],
    VMK_TABLE_OF[25], VMK_TABLE_OF[26], VMK_TABLE_OF[27], VMK_TABLE_OF[28], VMK_TABLE_OF[29],
    VMK_TABLE_OF[30], VMK_TABLE_OF[31], VMK_TABLE_OF[32], VMK_TABLE_OF[33], VMK_TABLE_OF[34],
    VMK_TABLE_OF[35], VMK_TABLE_OF[36], VMK_TABLE_OF[37], VMK_TABLE_OF[38], VMK_TABLE_OF[39],
    VMK_TABLE_OF[40], VMK_TABLE_OF[41], VMK_TABLE_OF[42], VMK_TABLE_OF[43], VMK_TABLE_OF[44],
    VMK_TABLE_OF[45], VMK_TABLE_OF[46], VMK_TABLE_OF[47], VMK_TABLE_OF[48], VMK_TABLE_OF[49],
    VMK_TABLE_OF[50], VMK_TABLE_OF[51], VMK_TABLE_OF[52], VMK_TABLE_OF[53], VMK_TABLE_OF[54],
    VMK_TABLE_OF[55], VMK_TABLE_OF[56], VMK_TABLE_OF[57], VMK_TABLE_OF[58], VMK_TABLE_OF[59],
    VMK_TABLE_OF[60], VMK_TABLE_OF[61], VMK_TABLE_OF[62], VMK_TABLE_OF[63], VMK_TABLE_OF[64],
    VMK_TABLE_OF[65], VMK_TABLE_OF[66], VMK_TABLE_OF[67], VMK_TABLE_OF[68], VMK_TABLE_OF[69],
    VMK_TABLE_OF[70], VMK_TABLE_OF[71], VMK_TABLE_OF[72],
#undef VMK_TABLE_OF
};

const char* const* RecordKeyTableOf(BOOL bNetwork) {
    // A run-time choice that does not depend on RecordKeyTable's compile-time build.
    return bNetwork ? kNetKeys.data() : kUsbKeys.data();
}

// 4832 x 6874, one plane, stripes of 128 rows, the library's default options;
// every one of the 54 stripes is empty (only its end marker).
const BYTE BlankPlaneJbig[kBlankPlaneJbigBytes] = {
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x12, 0xE0, 0x00, 0x00, 0x1A, 0xDA, 0x00, 0x00, 0x00, 0x80,
    0x08, 0x00, 0x03, 0x1C, 0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02,
    0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02,
    0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02,
    0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02,
    0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02,
    0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02,
    0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02,
};

PAGERECORDINFO MakePageRecordInfo(const OEMDEV* pOemDev, LONG lWidth, LONG lHeight, SHORT sPageNumNow,
                                  DWORD dwJobTotalPages) {
    PAGERECORDINFO info;
    // Without an OEMDEV, the margin and duplex fields keep whatever PAGERECORDINFO's own
    // initialisers give.
    if (pOemDev) {
        info.TopMargin = pOemDev->TopMargin;
        info.LeftMargin = pOemDev->LeftMargin;
        info.ManuDblPrtFlag = pOemDev->ManuDblPrtFlag;
        info.DSided = pOemDev->DSided;
        info.ds_edge = pOemDev->ds_edge;
    }
    info.sPageNum = sPageNumNow;
    info.JobTotalPages = dwJobTotalPages;
    info.lWidth = lWidth;
    info.lHeight = lHeight;
    return info;
}

INT PageParity(SHORT sPageNumNow, DWORD dwJobTotalPages) {
    const DWORD s = PageCount(sPageNumNow);
    // A job without a known total counts as one page.
    const DWORD t = dwJobTotalPages == 0 ? 1 : dwJobTotalPages;
    // s is the number of pages already written, so 1 means the next page is even. Counts past the
    // total restart per copy. For t = 3, s = 1..5 gives 1, 0, 0, 1, 0. With an unknown total (t =
    // 1), every s gives 0.
    return static_cast<INT>(s < t ? s % 2 : (s % t) % 2);
}

BOOL NeedsBlankEvenPage(SHORT ManuDblPrtFlag, SHORT sPageNumNow, DWORD dwJobTotalPages) {
    const DWORD s = PageCount(sPageNumNow);
    const DWORD t = dwJobTotalPages;
    // This is called after CountPage, so s includes the page just written. Only an odd total needs
    // the blank back page: for t = 3, s = 3 or 6 gives TRUE and s = 4 gives FALSE, and an even t
    // never does.
    return ManuDblPrtFlag != 0 && t != 0 && s >= t && (t % 2) == 1 && s % t == 0;
}

void AppendPageEvent(JOBRECORDS* pRecords, BOOL bNetwork, const PAGERECORDINFO& info, BOOL bWholePage,
                     bool bEcho) {
    // Manual duplex replaces the Sides record with an odd- or even-page event, where parity 1
    // sends EvenPage.
    if (info.ManuDblPrtFlag != 0) {
        const RECORDKEY eKey =
            PageParity(info.sPageNum, info.JobTotalPages) == 1 ? RK_EVENT_EVENPAGE : RK_EVENT_ODDPAGE;
        AppendText(pRecords, Key(bNetwork, eKey), bEcho);
        return;
    }
    const char* pszFormat = "%s=OneSided;";
    // Only a whole page can go out two-sided; a banded page always says OneSided. A nonzero
    // ds_edge picks the short edge.
    if (bWholePage && info.DSided != 0)
        pszFormat = info.ds_edge != 0 ? "%s=TwoSidedShortEdge;" : "%s=TwoSidedLongEdge;";
    char sz[96];
    std::snprintf(sz, sizeof sz, pszFormat, Key(bNetwork, RK_SIDES));
    AppendText(pRecords, sz, bEcho);
}

void AppendOrigins(JOBRECORDS* pRecords, BOOL bNetwork, const PAGERECORDINFO& info, bool bEcho) {
    // Tenths of a millimetre; a value of 0 or more carries an explicit "+".
    const long lTop = static_cast<long>(info.TopMargin) * 10;
    const long lLeft = static_cast<long>(info.LeftMargin) * 10;
    // For example, a TopMargin of 5 gives "+50" and -3 gives "-30".
    AppendText(pRecords, Format(lTop >= 0 ? "%s=+%ld;" : "%s=%ld;", Key(bNetwork, RK_ORIGIN_TOP), lTop),
               bEcho);
    AppendText(pRecords, Format(lLeft >= 0 ? "%s=+%ld;" : "%s=%ld;", Key(bNetwork, RK_ORIGIN_LEFT), lLeft),
               bEcho);
}

void AppendSize(JOBRECORDS* pRecords, BOOL bNetwork, const PAGERECORDINFO& info, bool bEcho) {
    AppendSetting(pRecords, bNetwork, RK_WIDTH, info.lWidth, bEcho);
    AppendSetting(pRecords, bNetwork, RK_HEIGHT, info.lHeight, bEcho);
}

void AppendPlanePayload(JOBRECORDS* pRecords, BOOL bNetwork, JOBPLANE ePlane, std::span<const BYTE> stream,
                        bool bEcho) {
    // A colour plane goes out under a RedData key built from text, a black plane under the table's
    // RK_DATA key, and any other plane (the blank black one) under a Data key built from text with
    // the prefix.
    const std::string key = ePlane == JOBPLANE_COLOR ? std::string(Prefix(bNetwork)) + "RasterObject.RedData"
                            : ePlane == JOBPLANE_BLACK ? std::string(Key(bNetwork, RK_DATA))
                                                       : std::string(Prefix(bNetwork)) + "RasterObject.Data";
    // An empty stream gives no record. Otherwise each chunk is one record of the form key#cb=,
    // then cb raw bytes, then ";". For example, a stream of 2.5 × kPayloadChunkBytes gives three
    // records, the last with half a chunk.
    for (size_t off = 0; off < stream.size(); off += kPayloadChunkBytes) {
        const size_t cb = std::min(kPayloadChunkBytes, stream.size() - off);
        char szHeader[96];
        const int n = std::snprintf(szHeader, sizeof szHeader, "%s#%d=", key.c_str(), static_cast<int>(cb));
        JOBRECORD rec;
        // cchText covers only the header, so an echo shows "key#cb=" and never the binary bytes.
        rec.cchText = static_cast<size_t>(n);
        rec.strBytes.reserve(rec.cchText + cb + 1);
        rec.strBytes.append(szHeader, rec.cchText);
        rec.strBytes.append(reinterpret_cast<const char*>(stream.data() + off), cb);
        rec.strBytes.push_back(';');
        rec.bEcho = bEcho;
        pRecords->push_back(std::move(rec));
    }
}

void AppendBandedPageOpening(JOBRECORDS* pRecords, BOOL bNetwork, const PAGERECORDINFO& info) {
    // Banded opening records are not echoed, and FALSE for bWholePage keeps Sides at OneSided.
    AppendPageEvent(pRecords, bNetwork, info, FALSE, false);
    AppendOrigins(pRecords, bNetwork, info, false);
    AppendSize(pRecords, bNetwork, info, false);
}

void AppendMonoPageClosing(JOBRECORDS* pRecords, BOOL bNetwork) {
    // Even a mono page ends with an end-of-plane event and the prebuilt blank plane sent as the
    // colour payload, all echoed.
    AppendSetting(pRecords, bNetwork, RK_NUMBEROFDOTS, kDotsMono, true);
    AppendText(pRecords, Key(bNetwork, RK_EVENT_ENDOFPLANE), true);
    AppendPlanePayload(pRecords, bNetwork, JOBPLANE_COLOR, BlankPlaneJbig, true);
    AppendText(pRecords, Key(bNetwork, RK_EVENT_ENDOFPAGE), true);
}

// The colour page's separator between its black and colour payloads; it is not echoed.
void AppendColorPageEndOfPlane(JOBRECORDS* pRecords, BOOL bNetwork) {
    AppendText(pRecords, Key(bNetwork, RK_EVENT_ENDOFPLANE), false);
}

void AppendColorPageClosing(JOBRECORDS* pRecords, BOOL bNetwork) {
    // The colour closing sends no blank plane, because the colour payload has already gone out.
    AppendSetting(pRecords, bNetwork, RK_NUMBEROFDOTS, kDotsColor, false);
    AppendText(pRecords, Key(bNetwork, RK_EVENT_ENDOFPAGE), false);
}

JOBRECORDS BuildBandedMonoPage(BOOL bNetwork, const PAGERECORDINFO& info, std::span<const BYTE> black) {
    // Order: opening, black payload, then the mono closing with its blank colour plane.
    JOBRECORDS recs;
    AppendBandedPageOpening(&recs, bNetwork, info);
    AppendPlanePayload(&recs, bNetwork, JOBPLANE_BLACK, black, false);
    AppendMonoPageClosing(&recs, bNetwork);
    return recs;
}

JOBRECORDS BuildBandedColorPage(BOOL bNetwork, const PAGERECORDINFO& info, std::span<const BYTE> black,
                                std::span<const BYTE> color) {
    // Order: opening, black payload, end of plane, colour payload, then the closing with
    // kDotsColor.
    JOBRECORDS recs;
    AppendBandedPageOpening(&recs, bNetwork, info);
    AppendPlanePayload(&recs, bNetwork, JOBPLANE_BLACK, black, false);
    AppendColorPageEndOfPlane(&recs, bNetwork);
    AppendPlanePayload(&recs, bNetwork, JOBPLANE_COLOR, color, false);
    AppendColorPageClosing(&recs, bNetwork);
    return recs;
}

JOBRECORDS BuildWholePage(BOOL bNetwork, const PAGERECORDINFO& info, std::span<const BYTE> stream) {
    JOBRECORDS recs;
    // The two builds differ in where the raster description goes and how it is split. The network
    // build sends three records before the page event, each with its own prefix. The USB build
    // sends the compression record between the origins and the size, then the planes and
    // bits-per-pixel in one record after the size.
    if (bNetwork) {
        // The network printer takes the raster description ahead of the page event.
        AppendFixed(&recs, bNetwork, "RasterObject.Compression=JBIG;", true);
        AppendFixed(&recs, bNetwork, "RasterObject.Planes=000000,1P0000;", true);
        AppendFixed(&recs, bNetwork, "RasterObject.BitsPerPixel=1;", true);
    }
    AppendPageEvent(&recs, bNetwork, info, TRUE, true);
    AppendOrigins(&recs, bNetwork, info, true);
    if (!bNetwork) AppendFixed(&recs, bNetwork, "RasterObject.Compression=JBIG;", true);
    AppendSize(&recs, bNetwork, info, true);
    if (!bNetwork)
        AppendFixed(&recs, bNetwork, "RasterObject.Planes=000000,1P0000;RasterObject.BitsPerPixel=1;", true);
    AppendPlanePayload(&recs, bNetwork, JOBPLANE_BLACK, stream, false);
    AppendMonoPageClosing(&recs, bNetwork);
    return recs;
}

JOBRECORDS BuildBlankEvenPage(BOOL bNetwork, const PAGERECORDINFO& info) {
    JOBRECORDS recs;
    // The event is EvenPage whatever the duplex flags say. It is the one record here that is not
    // echoed.
    AppendText(&recs, Key(bNetwork, RK_EVENT_EVENPAGE), false);
    AppendOrigins(&recs, bNetwork, info, true);
    AppendFixed(&recs, bNetwork, "RasterObject.Compression=JBIG;", true);
    AppendSize(&recs, bNetwork, info, true);
    // Only the first key carries the prefix in the network build: its peer reads it so.
    AppendFixed(&recs, bNetwork, "RasterObject.Planes=000000,1P0000;RasterObject.BitsPerPixel=1;", true);
    // A prebuilt blank stream goes out as the black plane, under the Data key built from text
    // rather than RK_DATA.
    AppendPlanePayload(&recs, bNetwork, JOBPLANE_BLANK_BLACK, BlankPlaneJbig, true);
    AppendMonoPageClosing(&recs, bNetwork);
    return recs;
}

std::string JoinJobRecords(const JOBRECORDS& records) {
    // Sized first so the output is allocated once. std::string carries the binary payload bytes,
    // embedded zeros included.
    size_t cb = 0;
    for (const auto& rec : records) cb += rec.strBytes.size();
    std::string out;
    out.reserve(cb);
    for (const auto& rec : records) out += rec.strBytes;
    return out;
}

void WriteJobRecords(PDEVOBJ pdevobj, const JOBRECORDS& records) {
    // Without Unidrv's spool-write procedure, nothing is written and no error is returned.
    if (!pdevobj || !pdevobj->pDrvProcs || !pdevobj->pDrvProcs->DrvWriteSpoolBuf) return;
    for (const auto& rec : records) {
        // The spooler's result is not tested: the job carries on regardless.
        pdevobj->pDrvProcs->DrvWriteSpoolBuf(pdevobj, const_cast<char*>(rec.strBytes.data()),
                                             static_cast<DWORD>(rec.strBytes.size()));
        if (rec.bEcho) {
            // The echo is written whatever DebugLevel says.
            const std::string text = rec.strBytes.substr(0, rec.cchText);
            UniTraceA("OEMUNI:  << %s >> \n", text.c_str());
        }
    }
}

void SendBandedPageOpening(PDEVOBJ pdevobj, LONG lWidth, LONG lHeight) {
    JOBRECORDS recs;
    // The build comes from the compile-time vmk::kNetworkBuild, not from a run-time flag.
    AppendBandedPageOpening(&recs, vmk::kNetworkBuild, CurrentInfo(pdevobj, lWidth, lHeight));
    WriteJobRecords(pdevobj, recs);
}

void SendPlaneStream(PDEVOBJ pdevobj, JOBPLANE ePlane, std::span<const BYTE> stream) {
    // One chunk at a time: the stream is not copied whole a second time.
    for (size_t off = 0; off < stream.size(); off += kPayloadChunkBytes) {
        // Each chunk is built into its own record list and written before the next one is built; a
        // stream shorter than one chunk makes a single record.
        JOBRECORDS recs;
        AppendPlanePayload(&recs, vmk::kNetworkBuild, ePlane,
                           stream.subspan(off, std::min(kPayloadChunkBytes, stream.size() - off)), false);
        WriteJobRecords(pdevobj, recs);
    }
}

namespace {

// The encoder's output gathered into payload records: each record goes out
// as soon as it is full, so the plane's stream is never held whole.
struct PAYLOADSINK {
    PDEVOBJ pdevobj;
    JOBPLANE ePlane;
    // The fill level of ab, from 0 to kPayloadChunkBytes; it is reset to 0 after each full chunk
    // is sent.
    size_t cb;
    BYTE ab[kPayloadChunkBytes];
};

void ToPayloadRecords(const BYTE* pb, size_t cb, void* pContext) {
    auto* pSink = static_cast<PAYLOADSINK*>(pContext);
    while (cb > 0) {
        // The chunk is filled piece by piece. For example, with K - 10 bytes buffered and 25 bytes
        // arriving, 10 complete and send the chunk, and the other 15 start the next one.
        const size_t cbTake = std::min(cb, kPayloadChunkBytes - pSink->cb);
        std::memcpy(pSink->ab + pSink->cb, pb, cbTake);
        pSink->cb += cbTake;
        pb += cbTake;
        cb -= cbTake;
        if (pSink->cb == kPayloadChunkBytes) {
            SendPlaneStream(pSink->pdevobj, pSink->ePlane, std::span<const BYTE>(pSink->ab, pSink->cb));
            pSink->cb = 0;
        }
    }
}

} // namespace

BOOL SendJbigPlane(PDEVOBJ pdevobj, JOBPLANE ePlane, const BYTE* pPlane, LONG lWidth, LONG lHeight) {
    // The encoder refuses a plane before it writes anything, so a refused
    // plane sends no record at all.
    std::unique_ptr<PAYLOADSINK> sink(new (std::nothrow) PAYLOADSINK{pdevobj, ePlane, 0, {}});
    if (!sink || !EncodeJbigPlane(pPlane, lWidth, lHeight, ToPayloadRecords, sink.get())) {
        if (DebugLevel <= DBG_ERROR)
            UniTraceA("ERROR OEMUNI:  (SendJbigPlane) plane %d of %d x %d not encoded, no payload sent\r\n",
                      static_cast<int>(ePlane), static_cast<int>(lWidth), static_cast<int>(lHeight));
        return FALSE;
    }
    // The last, partial chunk is flushed here, after the encoder has returned.
    if (sink->cb > 0) SendPlaneStream(pdevobj, ePlane, std::span<const BYTE>(sink->ab, sink->cb));
    return TRUE;
}

void SendMonoPageClosing(PDEVOBJ pdevobj) {
    JOBRECORDS recs;
    AppendMonoPageClosing(&recs, vmk::kNetworkBuild);
    WriteJobRecords(pdevobj, recs);
}

void SendColorPageEndOfPlane(PDEVOBJ pdevobj) {
    JOBRECORDS recs;
    AppendColorPageEndOfPlane(&recs, vmk::kNetworkBuild);
    WriteJobRecords(pdevobj, recs);
}

void SendColorPageClosing(PDEVOBJ pdevobj) {
    JOBRECORDS recs;
    AppendColorPageClosing(&recs, vmk::kNetworkBuild);
    WriteJobRecords(pdevobj, recs);
}

void FinishBandedPage(PDEVOBJ pdevobj, LONG lWidth, LONG lHeight) {
    // The page is counted before the even-page check, so NeedsBlankEvenPage sees the page just
    // finished.
    const int nPages = CountPage(pdevobj);
    VERBOSE(u"OEMUNI:  eop poempdev->sPageNum=%d\r\n", nPages);
    SendManuDblLastEvenPage(pdevobj, lWidth, lHeight);
}

INT Send_JBIG_File(PDEVOBJ pdevobj, std::span<const BYTE> stream, SHORT sPaperCode, SHORT sZoomPaperCode,
                   LONG lWidth, LONG lHeight) {
    VERBOSE(u"OEMUNI:  (Send_JBIG_File)Enter Send_JBIG_File\r\n");
    // The whole page's records go out first, with the page number as it stood before this page.
    WriteJobRecords(pdevobj,
                    BuildWholePage(vmk::kNetworkBuild, CurrentInfo(pdevobj, lWidth, lHeight), stream));
    const int nPages = CountPage(pdevobj);
    VERBOSE(u"OEMUNI:  eop 11 poempdev->sPageNum=%d\r\n", nPages);
    SendManuDblLastEvenPage(pdevobj, lWidth, lHeight);
    VERBOSE(u"OEMUNI:  (Send_JBIG_File)Leave Send_JBIG_File\r\n");
    // The result is 0 whether or not records could be written.
    return 0;
}

INT Send_JBIG_File(SURFOBJ* pso, SHORT sPaperCode, SHORT sZoomPaperCode, LONG lWidth, LONG lHeight) {
    // Only a 1-bit bitmap surface carries a page's stream; anything else
    // would send the raw surface as if it were JBIG.
    if (!pso || pso->iType != STYPE_BITMAP || pso->iBitmapFormat != BMF_1BPP ||
        (!pso->pvBits && pso->cjBits)) {
        if (DebugLevel <= DBG_ERROR)
            UniTraceA(
                "ERROR OEMUNI:  (Send_JBIG_File) the page surface is not a 1-bit bitmap, page not sent\r\n");
        return 0;
    }
    const std::span<const BYTE> stream(static_cast<const BYTE*>(pso->pvBits), pso->cjBits);
    return Send_JBIG_File(DevObjOf(pso), stream, sPaperCode, sZoomPaperCode, lWidth, lHeight);
}

void SendManuDblLastEvenPage(PDEVOBJ pdevobj, LONG lWidth, LONG lHeight) {
    const OEMDEV* pOemDev = OemDevOf(pdevobj);
    const SHORT sManuDbl = pOemDev ? pOemDev->ManuDblPrtFlag : 0;
    JOBSTATE* pJob = JobStateOf(pdevobj);
    if (pJob == nullptr) return;
    // The spooler's count is the job's own total, whatever has been printed.
    const DWORD dwCount = GetJobTotalPages(pJob->dwJobId);
    // A failed or empty query gives 0, which keeps the previous total instead of clearing it.
    if (dwCount > 0) pJob->JobTotalPages = dwCount;
    VERBOSE(
        u"OEMUNI:  SendManuDblLastEvenPage Totalpages %d %d sPageNum %d pOEMDevOut->ManuDblPrtFlag %d.\r\n",
        static_cast<int>(dwCount), static_cast<int>(pJob->JobTotalPages), static_cast<int>(pJob->sPageNum),
        static_cast<int>(sManuDbl));
    if (!NeedsBlankEvenPage(sManuDbl, pJob->sPageNum, pJob->JobTotalPages)) return;
    // The blank back page uses the same width and height as the page just sent.
    WriteJobRecords(pdevobj, BuildBlankEvenPage(vmk::kNetworkBuild, CurrentInfo(pdevobj, lWidth, lHeight)));
}
