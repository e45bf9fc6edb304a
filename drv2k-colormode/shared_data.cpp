// The shared data file as the rendering plug-in writes it: the file's path,
// bounded ANSI values, and the page settings of SetCurrentPage.
#include "shared_data.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "devmode/paper.h"
#include "shared/smd_names.h"
#include "shared/variant.h"
#include "trace.h"
#include "win32/windows.h"

namespace {

// Code page 936 lead bytes; a lead byte and its trail byte form one character.
bool IsLeadByte936(BYTE b) {
    // Code page 936 counts bytes 0x81 to 0xFE as lead bytes. CutOnCharBoundary applies the same
    // test when the code page is CP_ACP or CP_OEMCP.
    return b >= 0x81 && b <= 0xFE;
}

// Bytes of a character boundary at or below cbLimit.
size_t CutOnCharBoundary(UINT uCodePage, const BYTE* pb, size_t cb, size_t cbLimit) {
    // Text that already fits is returned whole.
    if (cb <= cbLimit) return cb;
    // Any other code page is cut at exactly cbLimit bytes, since each byte there is taken as one
    // character.
    const bool bDbcs = uCodePage == 936 || uCodePage == CP_ACP || uCodePage == CP_OEMCP;
    if (!bDbcs) return cbLimit;
    // Walks whole characters until the next one would pass the limit. Example: cbLimit 4 on the
    // bytes A, lead, trail, lead, trail gives i = 1, then 3. The next pair would end at 5, so the
    // result is 3.
    size_t i = 0;
    while (i < cbLimit) {
        // A lead byte in the last position has no trail byte, so it counts as one byte.
        const size_t n = (IsLeadByte936(pb[i]) && i + 1 < cb) ? 2 : 1;
        if (i + n > cbLimit) break;
        i += n;
    }
    return i;
}

void WriteMarkText(LPCSTR pszSection, LPCSTR pszKey, const WCHAR* pwsz, size_t cchMax) {
    // An OEM character takes at most two bytes.
    char sz[2 * 260 + 1];
    // The text is converted to the OEM code page and cut to at most 520 bytes. The result goes to
    // the file even when it is empty.
    ToIniTextA(CP_OEMCP, pwsz, cchMax, sz, sizeof sz, sizeof sz - 1);
    WriteSharedDataA(pszSection, pszKey, sz);
}

SHORT PagesPerSheet(SHORT sNupPages) {
    // Index 3 gives 6 pages per sheet. Any index outside 0..5 gives 1.
    static const SHORT kPages[] = {1, 2, 4, 6, 9, 16};
    return sNupPages >= 0 && sNupPages <= 5 ? kPages[sNupPages] : 1;
}

SHORT PosterCount(SHORT sPoster) {
    // Index 0..2 maps to 1, 2 or 4 tiles. Any other value gives 1.
    static const SHORT kCount[] = {1, 2, 4};
    return sPoster >= 0 && sPoster <= 2 ? kCount[sPoster] : 1;
}

} // namespace

BOOL GetSharedDataPath(LPSTR pszPath, DWORD cchPath) {
    if (pszPath == nullptr || cchPath == 0) return FALSE;
    char szFolder[MAX_PATH] = {};
    // The file lives under the 32-bit Program Files folder. It fails if that folder cannot be
    // found.
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, 0, szFolder))) return FALSE;
    const int n =
        std::snprintf(pszPath, cchPath, vmk::smd::kPathFormatA, szFolder, vmk::kThisBuild.vendorFolder.A(),
                      vmk::kThisBuild.modelFolder.A(), vmk::kThisBuild.smdFile.A());
    // snprintf returns the full length it needed, so a result at or above cchPath means the path
    // was cut. That case returns FALSE.
    return n > 0 && static_cast<DWORD>(n) < cchPath;
}

BOOL WriteSharedDataA(LPCSTR pszSection, LPCSTR pszKey, LPCSTR pszValue) {
    char szPath[MAX_PATH];
    // Each write works out the path again and does nothing if no path fits in MAX_PATH.
    if (!GetSharedDataPath(szPath, sizeof szPath)) return FALSE;
    return WritePrivateProfileStringA(pszSection, pszKey, pszValue, szPath);
}

BOOL WriteSharedDataInt(LPCSTR pszSection, LPCSTR pszKey, INT iValue) {
    // 16 bytes hold any 32-bit int with its sign and terminator.
    char sz[16];
    std::snprintf(sz, sizeof sz, "%d", iValue);
    return WriteSharedDataA(pszSection, pszKey, sz);
}

int ToIniTextA(UINT uCodePage, LPCWSTR pwsz, size_t cchMax, LPSTR pszOut, size_t cbOut, size_t cbMax) {
    // Returns the bytes written, not counting the terminator. pszOut is always terminated once
    // cbOut is nonzero.
    if (pszOut == nullptr || cbOut == 0) return 0;
    pszOut[0] = '\0';
    // cbMax is clamped so the terminator fits. For example, cbOut 521 with cbMax 600 gives 520.
    if (cbMax >= cbOut) cbMax = cbOut - 1;
    if (pwsz == nullptr) return 0;
    size_t cch = 0;
    while (cch < cchMax && pwsz[cch] != 0) ++cch;
    if (cch == 0) return 0;
    // The whole text first, then the cut, so that no character is split.
    const int cbNeed =
        WideCharToMultiByte(uCodePage, 0, pwsz, static_cast<int>(cch), nullptr, 0, nullptr, nullptr);
    // A text that cannot be converted is written as an empty string.
    if (cbNeed <= 0) return 0;
    BYTE* pb = new (std::nothrow) BYTE[static_cast<size_t>(cbNeed)];
    if (pb == nullptr) return 0;
    const int cb = WideCharToMultiByte(uCodePage, 0, pwsz, static_cast<int>(cch), reinterpret_cast<LPSTR>(pb),
                                       cbNeed, nullptr, nullptr);
    size_t cbOk = cb > 0 ? CutOnCharBoundary(uCodePage, pb, static_cast<size_t>(cb), cbMax) : 0;
    for (size_t i = 0; i < cbOk; ++i) {
        const BYTE b = pb[i];
        // Control bytes, line breaks among them, become spaces, so a value stays on its own line
        // in the file.
        pszOut[i] = static_cast<char>(b < 0x20 || b == 0x7F ? ' ' : b);
    }
    pszOut[cbOk] = '\0';
    delete[] pb;
    return static_cast<int>(cbOk);
}

BOOL SetCurrentPage(SURFOBJ* pso, PDEVMODEW pPublicDM, POEMDEV pOemDM) {
    (void)pso;
    VERBOSE(u"OEMUNI:  SetCurrentPage log\r\n");
    // Without both devmodes nothing is written, and the call still reports TRUE.
    if (pPublicDM == nullptr || pOemDM == nullptr) return TRUE;
    const OEMDEV& D = *pOemDM;
    const DEVMODEW& P = *pPublicDM;

    const SHORT sPaper = GetPaperIndex(pPublicDM, P.dmPaperSize);
    SHORT sPaperType = 0;
    // Only these three PaperType values are mapped, to 1, 2 and 3. Every other value becomes 0.
    if (D.PaperType == 358)
        sPaperType = 1;
    else if (D.PaperType == 359)
        sPaperType = 2;
    else if (D.PaperType == 360)
        sPaperType = 3;
    SHORT sZoomPaper = GetPaperIndex(pPublicDM, D.ZoomPaperSize);
    SHORT sZoom = D.ZoomOptions;
    // Papers wider than the printer are always zoomed; the devmode keeps its value.
    if (sZoom == 0 && IsZoomRequiredPaper(sPaper)) {
        sZoom = 1;
        sZoomPaper = 0;
    }
    const SHORT sPages = PagesPerSheet(D.NupPages);
    // The layout is written as 0 unless more than one page goes on a sheet.
    const SHORT sLayout = sPages == 1 ? 0 : D.PrintLayout;

    // Entry i goes under key kJobInfoKeys[i], so the order here must match that table. The margins
    // are written multiplied by ten.
    const INT aiJobInfo[33] = {2000,
                               D.ManuDblPrtFlag,
                               D.xResolution,
                               D.PrintQuality,
                               P.dmYResolution,
                               D.ColorMode,
                               P.dmOrientation == DMORIENT_LANDSCAPE ? 1 : 0,
                               P.dmCopies,
                               P.dmCollate,
                               sPaper,
                               sPaperType,
                               D.TonerSave,
                               sLayout,
                               sPages,
                               D.NupOrder,
                               D.NupFrame,
                               sZoom,
                               sZoomPaper,
                               D.ZoomTo,
                               D.ZoomRatio,
                               D.ZoomLocation,
                               D.Rotate180,
                               D.TopMargin * 10,
                               D.LeftMargin * 10,
                               P.dmPaperWidth,
                               P.dmPaperLength,
                               D.UserWidth,
                               D.UserLength,
                               PosterCount(D.Poster),
                               D.DSided,
                               D.ds_edge,
                               D.lh.printing,
                               D.wm.printing};
    // Each entry is a separate write to the file, and a failed write is ignored.
    for (int i = 0; i < 33; ++i)
        WriteSharedDataInt(vmk::smd::kJobInfo, vmk::smd::kJobInfoKeys[i], aiJobInfo[i]);

    const char* const* lhKeys = vmk::smd::kLetterHeadKeys;
    // With letterhead printing off, this call leaves the letterhead section untouched.
    if (D.lh.printing != 0) {
        const MARKSETTINGS& m = D.lh;
        const char* s = vmk::smd::kLetterHead;
        WriteSharedDataInt(s, lhKeys[0], m.printing);
        WriteSharedDataInt(s, lhKeys[1], m.placement);
        WriteSharedDataInt(s, lhKeys[2], m.firstonly);
        // The text and font name go through the OEM code page, limited to one character less than
        // their fields.
        WriteMarkText(s, lhKeys[3], m.text, CCH_MARKTEXT - 1);
        WriteMarkText(s, lhKeys[4], m.fontname, CCH_MARKFONTNAME - 1);
        WriteSharedDataInt(s, lhKeys[5], m.fontsize);
        WriteSharedDataInt(s, lhKeys[6], static_cast<INT>(m.fontcolor));
        WriteSharedDataInt(s, lhKeys[7], m.underline);
        WriteSharedDataInt(s, lhKeys[8], m.bold);
        WriteSharedDataInt(s, lhKeys[9], m.italic);
        WriteSharedDataInt(s, lhKeys[10], m.strikeout);
    }
    const char* const* wmKeys = vmk::smd::kWaterMarkKeys;
    // The watermark section has its own key table of 21 keys. Its indices differ from the
    // letterhead's.
    if (D.wm.printing != 0) {
        const MARKSETTINGS& m = D.wm;
        const char* s = vmk::smd::kWaterMark;
        WriteSharedDataInt(s, wmKeys[0], m.printing);
        WriteSharedDataInt(s, wmKeys[1], m.placement);
        WriteSharedDataInt(s, wmKeys[2], m.type);
        WriteSharedDataInt(s, wmKeys[3], m.firstonly);
        WriteSharedDataInt(s, wmKeys[4], m.intensity);
        WriteSharedDataInt(s, wmKeys[5], m.xoffset);
        WriteSharedDataInt(s, wmKeys[6], m.yoffset);
        WriteSharedDataInt(s, wmKeys[7], m.unit);
        WriteMarkText(s, wmKeys[8], m.text, CCH_MARKTEXT - 1);
        WriteMarkText(s, wmKeys[9], m.fontname, CCH_MARKFONTNAME - 1);
        WriteSharedDataInt(s, wmKeys[10], m.fontsize);
        WriteSharedDataInt(s, wmKeys[11], static_cast<INT>(m.fontcolor));
        WriteSharedDataInt(s, wmKeys[12], m.angle);
        WriteSharedDataInt(s, wmKeys[13], m.underline);
        WriteSharedDataInt(s, wmKeys[14], m.bold);
        WriteSharedDataInt(s, wmKeys[15], m.italic);
        WriteSharedDataInt(s, wmKeys[16], m.outline);
        WriteSharedDataInt(s, wmKeys[17], m.strikeout);
        // The watermark file name is converted like the texts, limited to CCH_MARKFILE - 1
        // characters.
        WriteMarkText(s, wmKeys[18], m.file, CCH_MARKFILE - 1);
        WriteSharedDataInt(s, wmKeys[19], m.format);
        WriteSharedDataInt(s, wmKeys[20], m.imagesize);
    }
    // TRUE is returned even if some writes failed.
    return TRUE;
}
