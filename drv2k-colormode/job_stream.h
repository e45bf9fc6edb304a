// The job data stream: the key table, every page's record sequence, payload
// chunking, the manual-duplex parity and blank even page, and the sender that
// hands each record to the spooler through the device's DrvWriteSpoolBuf.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "ddi/devobj.h"
#include "ddi/winddi.h"
#include "win32/wintypes.h"

struct OEMDEV;

// ---- Key table --------------------------------------------------------------

inline constexpr int kRecordKeyCount = 73;
// Entries 0..66 are keys, events and queries (each after the build's key
// prefix); 67..72 are value words, the same in both builds.
inline constexpr int kRecordKeyPrefixed = 67;

// The positions the plug-in sends from the table.
enum RECORDKEY : INT {
    RK_COMPRESSION = 0,
    RK_WIDTH = 1,
    RK_HEIGHT = 2,
    RK_PLANES = 3,
    RK_BITSPERPIXEL = 4,
    RK_DATA = 5,
    RK_EVENT_ENDOFPAGE = 8,
    RK_EVENT_ENDOFPLANE = 9,
    RK_EVENT_ODDPAGE = 10,
    RK_EVENT_EVENPAGE = 11,
    RK_ORIGIN_TOP = 12,
    RK_ORIGIN_LEFT = 13,
    RK_SIDES = 19,
    RK_NUMBEROFDOTS = 25,
};

// This build's table, and either build's (for the host and the tests).
extern const char* const RecordKeyTable[kRecordKeyCount];
const char* const* RecordKeyTableOf(BOOL bNetwork);

// ---- Constants --------------------------------------------------------------

// A payload longer than this goes out as several records of the same key.
inline constexpr size_t kPayloadChunkBytes = 32768;
inline constexpr LONG kDotsMono = 1740;  // monochrome, whole and blank pages
inline constexpr LONG kDotsColor = 1640; // banded colour pages

// The JBIG stream of an all-white 4832 x 6874 plane: the colour plane of
// monochrome pages and both planes of the blank even page.
inline constexpr size_t kBlankPlaneJbigBytes = 128;
extern const BYTE BlankPlaneJbig[kBlankPlaneJbigBytes];
inline constexpr LONG kBlankPlaneWidth = 4832;
inline constexpr LONG kBlankPlaneHeight = 6874;

// ---- Records (pure) ---------------------------------------------------------

// One spooler write.
struct JOBRECORD {
    std::string strBytes; // the bytes of one DrvWriteSpoolBuf call
    size_t cchText = 0;   // its text part: the whole record, or a payload's header
    bool bEcho = false;   // also echoed to the debugger as "OEMUNI:  << %s >> \n"
};
using JOBRECORDS = std::vector<JOBRECORD>;

// What a page's records take from the private devmode and the job state.
struct PAGERECORDINFO {
    SHORT TopMargin = 0; // mm; sent x 10 with its sign
    SHORT LeftMargin = 0;
    SHORT ManuDblPrtFlag = 0;
    SHORT DSided = 0;
    SHORT ds_edge = 0;
    SHORT sPageNum = 0;      // pages already written in this job
    DWORD JobTotalPages = 0; // the manual-duplex page total (0 counts as 1)
    LONG lWidth = 0;         // RasterObject.Width
    LONG lHeight = 0;        // RasterObject.Height
};
// The devmode's fields of a page of lWidth x lHeight with the job state.
PAGERECORDINFO MakePageRecordInfo(const OEMDEV* pOemDev, LONG lWidth, LONG lHeight, SHORT sPageNum,
                                  DWORD JobTotalPages);

// The manual-duplex parity of the next page: 1 = even page, 0 = odd page.
INT PageParity(SHORT sPageNum, DWORD JobTotalPages);
// Whether a blank even page follows the page just written (sPageNum already
// counts it).
BOOL NeedsBlankEvenPage(SHORT ManuDblPrtFlag, SHORT sPageNum, DWORD JobTotalPages);

// The plane payloads: the black plane ("%s#%d=" with the table's
// RasterObject.Data), the colour plane ("RasterObject.RedData#%d="), and the
// blank even page's black plane ("RasterObject.Data#%d=").
enum JOBPLANE : INT { JOBPLANE_BLACK = 0, JOBPLANE_COLOR, JOBPLANE_BLANK_BLACK };

// Appenders of the record sequences; bNetwork selects the network build's texts.
void AppendPageEvent(JOBRECORDS* pRecords, BOOL bNetwork, const PAGERECORDINFO& info, BOOL bWholePage,
                     bool bEcho);
void AppendOrigins(JOBRECORDS* pRecords, BOOL bNetwork, const PAGERECORDINFO& info, bool bEcho);
void AppendSize(JOBRECORDS* pRecords, BOOL bNetwork, const PAGERECORDINFO& info, bool bEcho);
// Payload records of at most kPayloadChunkBytes each; none for an empty stream.
void AppendPlanePayload(JOBRECORDS* pRecords, BOOL bNetwork, JOBPLANE ePlane, std::span<const BYTE> stream,
                        bool bEcho);
// Page event, origins, width and height of a banded page.
void AppendBandedPageOpening(JOBRECORDS* pRecords, BOOL bNetwork, const PAGERECORDINFO& info);
// NumberOfDots 1740, EndofPlane, the blank colour plane, EndOfPage (echoed).
void AppendMonoPageClosing(JOBRECORDS* pRecords, BOOL bNetwork);
// "Event=EndofPlane;" of a colour page.
void AppendColorPageEndOfPlane(JOBRECORDS* pRecords, BOOL bNetwork);
// NumberOfDots 1640, EndOfPage of a colour page.
void AppendColorPageClosing(JOBRECORDS* pRecords, BOOL bNetwork);

// Whole sequences.
JOBRECORDS BuildBandedMonoPage(BOOL bNetwork, const PAGERECORDINFO& info, std::span<const BYTE> black);
JOBRECORDS BuildBandedColorPage(BOOL bNetwork, const PAGERECORDINFO& info, std::span<const BYTE> black,
                                std::span<const BYTE> color);
JOBRECORDS BuildWholePage(BOOL bNetwork, const PAGERECORDINFO& info, std::span<const BYTE> stream);
JOBRECORDS BuildBlankEvenPage(BOOL bNetwork, const PAGERECORDINFO& info);

// The bytes of the records as they reach the job.
std::string JoinJobRecords(const JOBRECORDS& records);

// ---- Sender -----------------------------------------------------------------

// Hands each record to the spooler in one DrvWriteSpoolBuf call of the
// device's helper table (results are not tested), echoing the marked ones.
// Without a device or helper table nothing is written.
void WriteJobRecords(PDEVOBJ pdevobj, const JOBRECORDS& records);

// The page records of this build, from the device's private devmode and the
// device's job state. Each writes at once.
void SendBandedPageOpening(PDEVOBJ pdevobj, LONG lWidth, LONG lHeight);
// Encodes the plane (rows of ((lWidth + 31) / 32) * 4 bytes, 1 = ink) and sends
// it as payload records. FALSE when it cannot be encoded: the error is traced
// and the plane gets no payload records (the page's other records still follow).
BOOL SendJbigPlane(PDEVOBJ pdevobj, JOBPLANE ePlane, const BYTE* pPlane, LONG lWidth, LONG lHeight);
// Sends an encoded stream as the plane's payload records.
void SendPlaneStream(PDEVOBJ pdevobj, JOBPLANE ePlane, std::span<const BYTE> stream);
void SendMonoPageClosing(PDEVOBJ pdevobj);
void SendColorPageEndOfPlane(PDEVOBJ pdevobj);
void SendColorPageClosing(PDEVOBJ pdevobj);

// After a banded page's last record: the device's sPageNum + 1 (verbose trace) and
// SendManuDblLastEvenPage.
void FinishBandedPage(PDEVOBJ pdevobj, LONG lWidth, LONG lHeight);

// The whole page: its records around the page's JBIG stream, which lies in
// the surface's bits with its length in cjBits; then sPageNum + 1 and
// SendManuDblLastEvenPage. A surface that is not a 1-bit bitmap sends nothing
// (error traced). Returns 0.
INT Send_JBIG_File(SURFOBJ* pso, SHORT sPaperCode, SHORT sZoomPaperCode, LONG lWidth, LONG lHeight);
// The same for a stream held elsewhere (one longer than the surface's bits).
INT Send_JBIG_File(PDEVOBJ pdevobj, std::span<const BYTE> stream, SHORT sPaperCode, SHORT sZoomPaperCode,
                   LONG lWidth, LONG lHeight);

// The blank back page of a manual-duplex job with an odd page count, after
// every page: recomputes JobTotalPages from the spooler's count and writes the
// blank even page when the job's last page (of a copy) was odd.
void SendManuDblLastEvenPage(PDEVOBJ pdevobj, LONG lWidth, LONG lHeight);
