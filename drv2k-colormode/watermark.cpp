// The watermark overlay of a page: the visible watermark bitmap and the hidden
// bar code laid over the black plane (banded) or the working page (whole page).
#include "watermark.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <span>

#include "banded_page.h"
#include "devmode/devmode.h"
#include "gdi/bmp_header.h"
#include "jobstate.h"
#include "oempdev.h"
#include "shared/smd_names.h"
#include "shared/variant.h"
#include "trace.h"
#include "win32/windows.h"

namespace {

// Bounds of a bitmap we are willing to read: far above the six real ones,
// low enough that no size computed from them overflows.
constexpr LONG kMaxBitmapWidth = 1 << 16;
constexpr LONG kMaxBitmapRows = 1 << 17;
// Bitmap rows are read in pieces of about this size.
constexpr size_t kReadChunkBytes = size_t{4} << 20;

constexpr size_t kWaterMarkTextUnits = 120;
constexpr DWORD kBiRgb = 0; // uncompressed
// The widest working page a whole-page path can hand us (far above 1200 dpi).
constexpr LONG kMaxPageWidth = 1 << 20;

// The rows a hidden watermark takes, and where its bars lie in them.
constexpr LONG kBarRowFromEdge = 300;

void TraceOpenError() {
    OEMDBG(DBG_ERROR, u"OEMUNI:  (ImageManage) CreatFile Error \r\n");
}

// Reads up to cb bytes; answers the count read (short at the end of the file
// or on an error).
size_t ReadUpTo(HANDLE h, BYTE* pb, size_t cb) {
    size_t cbDone = 0;
    while (cbDone < cb) {
        const DWORD cbAsk = static_cast<DWORD>(std::min<size_t>(cb - cbDone, 0x40000000));
        DWORD cbRead = 0;
        if (!ReadFile(h, pb + cbDone, cbAsk, &cbRead, nullptr) || cbRead == 0) break;
        cbDone += cbRead;
    }
    return cbDone;
}

// Closes a file handle on every way out.
struct FileCloser {
    HANDLE h;
    ~FileCloser() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

} // namespace

BOOL WaterMarkOnPage(const OEMDEV& oemDev, SHORT sPage) {
    if (!oemDev.wm.printing) return FALSE;
    return sPage == 0 || oemDev.wm.firstonly != 1;
}

LPCSTR WaterMarkBitmapName(SHORT sPrintQuality, SHORT dmPaperSize) {
    // The names run A4, B5, 16K at 600 dpi, then the same at 1200 dpi.
    size_t iFirst;
    if (sPrintQuality == 600)
        iFirst = 0;
    else if (sPrintQuality == 1200)
        iFirst = 3;
    else
        return nullptr;
    const size_t iPaper = dmPaperSize == DMPAPER_A4 ? 0 : dmPaperSize == DMPAPER_B5 ? 1 : 2;
    return vmk::kWaterMarkBitmaps[iFirst + iPaper];
}

BOOL GetWaterMarkBitmapPath(SHORT sPrintQuality, SHORT dmPaperSize, LPSTR pszPath, DWORD cchPath) {
    const LPCSTR pszName = WaterMarkBitmapName(sPrintQuality, dmPaperSize);
    if (pszName == nullptr || pszPath == nullptr || cchPath == 0) return FALSE;
    pszPath[0] = '\0';
    char szFolder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, 0, szFolder))) return FALSE;
    const int n = std::snprintf(pszPath, cchPath, vmk::smd::kPathFormatA, szFolder,
                                vmk::kThisBuild.vendorFolder.A(), vmk::kThisBuild.modelFolder.A(), pszName);
    if (n <= 0 || static_cast<DWORD>(n) >= cchPath) {
        pszPath[0] = '\0';
        return FALSE;
    }
    return TRUE;
}

const BARCODEGEOMETRY* BandedBarCodeGeometry(BOOL bColorPage, SHORT sPrintQuality) {
    if (!bColorPage) return &kBarCode1200;
    if (sPrintQuality == 600) return &kBarCode600;
    if (sPrintQuality == 1200) return &kBarCode1200;
    return nullptr;
}

size_t WaterMarkTextBytes(const OEMDEV& oemDev, BYTE abText[kWaterMarkTextBytes]) {
    std::memset(abText, 0, kWaterMarkTextBytes);
    static_assert(sizeof(oemDev.wm.text) / sizeof(WCHAR) >= kWaterMarkTextUnits);
    const WCHAR* pwsz = oemDev.wm.text;
    int cch = 0;
    while (cch < static_cast<int>(kWaterMarkTextUnits) && pwsz[cch] != 0) ++cch;
    // The last byte stays the terminator. A code page of more than two bytes
    // a character may not fit the whole text: then its end is dropped.
    constexpr int cbOut = static_cast<int>(kWaterMarkTextBytes) - 1;
    while (cch > 0) {
        const int n = WideCharToMultiByte(CP_ACP, 0, pwsz, cch, reinterpret_cast<LPSTR>(abText), cbOut,
                                          nullptr, nullptr);
        if (n > 0) break;
        std::memset(abText, 0, kWaterMarkTextBytes);
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return 0;
        --cch;
        if (cch > 0 && pwsz[cch - 1] >= 0xD800 && pwsz[cch - 1] <= 0xDBFF) --cch; // keep pairs whole
    }
    return strnlen(reinterpret_cast<const char*>(abText), cbOut);
}

LONG WriteHiddenBarCode(BYTE* pPlane, LONG lHeight, DWORD cjRow, const BARCODEGEOMETRY& geometry,
                        const BYTE* pText, size_t cbText, BOOL bWholePage) {
    if (pPlane == nullptr || lHeight <= 0 || cjRow == 0) return 0;
    const BYTE bClear = bWholePage ? 0xFF : 0x00;
    const BYTE bBar = bWholePage ? 0x00 : 0xFF;

    // The region is the encoded page's last rows: the working page's first
    // ones, the banded plane's last ones; a short page is cleared whole.
    const LONG lRows = std::min<LONG>(lHeight, kHiddenWatermarkRows);
    const LONG lFirst = bWholePage ? 0 : lHeight - lRows;
    std::memset(pPlane + static_cast<size_t>(lFirst) * cjRow, bClear, static_cast<size_t>(lRows) * cjRow);

    const LONG alBarRows[2] = {bWholePage ? kBarRowFromEdge : lHeight - kBarRowFromEdge,
                               bWholePage ? kBarRowFromEdge - 1 : lHeight - kBarRowFromEdge + 1};
    BYTE* apRow[2] = {};
    int nRows = 0;
    for (const LONG r : alBarRows)
        if (r >= 0 && r < lHeight) apRow[nRows++] = pPlane + static_cast<size_t>(r) * cjRow;
    if (nRows == 0) return 0;

    // The marks run from the start index towards the row's first byte; one
    // that would pass it ends the code (it must not run into the row before).
    int64_t index = static_cast<int64_t>(cjRow) - geometry.cjStartBack;
    LONG nMarks = 0;
    auto mark = [&](LONG lStep, LONG lBytes) {
        if (index - lStep < 0) return false;
        index -= lStep;
        for (int i = 0; i < nRows; ++i) std::memset(apRow[i] + index, bBar, static_cast<size_t>(lBytes));
        ++nMarks;
        return true;
    };
    if (!mark(geometry.lStartStep, geometry.lStartBytes)) return nMarks;
    for (size_t c = 0; c < cbText && pText != nullptr; ++c) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool bLong = (pText[c] >> bit) & 1;
            if (!mark(bLong ? geometry.lLongStep : geometry.lShortStep,
                      bLong ? geometry.lLongBytes : geometry.lShortBytes))
                return nMarks;
        }
    }
    return nMarks;
}

BOOL ParseWaterMarkBitmap(const BYTE* pHeader, size_t cbHeader, DWORD cbFile, WATERMARKBITMAP* pBitmap) {
    if (pHeader == nullptr || pBitmap == nullptr || cbHeader < kBmpHeaderBytes) return FALSE;
    BITMAPFILEHEADER fh{};
    BITMAPINFOHEADER ih{};
    if (!vmk::gdi::ReadBmpHeaders(std::span<const BYTE>(pHeader, cbHeader), &fh, &ih)) return FALSE;
    if (ih.biSize < 40 || ih.biPlanes != 1 || ih.biBitCount != 1 || ih.biCompression != kBiRgb) return FALSE;
    if (ih.biWidth <= 0 || ih.biWidth > kMaxBitmapWidth) return FALSE;
    if (ih.biHeight == 0 || ih.biHeight < -kMaxBitmapRows || ih.biHeight > kMaxBitmapRows) return FALSE;
    // The rows start after the headers and inside the file.
    if (fh.bfOffBits < 14 + ih.biSize || fh.bfOffBits > cbFile) return FALSE;
    pBitmap->dwOffBits = fh.bfOffBits;
    pBitmap->lWidth = ih.biWidth;
    pBitmap->lRows = ih.biHeight < 0 ? -ih.biHeight : ih.biHeight;
    pBitmap->cjRow = static_cast<DWORD>((ih.biWidth + 31) / 32) * 4;
    return TRUE;
}

void ApplyWaterMarkBitmap(const WATERMARKBITMAP& bitmap, LONG lFirstRow, const BYTE* pBits, size_t cbBits,
                          BYTE* pPlane, LONG lWidth, LONG lHeight, DWORD cjRow, BOOL bWholePage) {
    if (pBits == nullptr || pPlane == nullptr || lWidth <= 0 || lHeight <= 0 || lFirstRow < 0 ||
        bitmap.cjRow == 0)
        return;
    // Only the pixels both have: whole bytes, then the bits of a last part byte.
    const LONG lPixels = std::min({bitmap.lWidth, lWidth, static_cast<LONG>(cjRow) * 8});
    const size_t cbFull = static_cast<size_t>(lPixels / 8);
    const BYTE bLastMask = static_cast<BYTE>(0xFF00u >> (lPixels % 8));
    const LONG lRowEnd = std::min(bitmap.lRows, lHeight);

    for (LONG j = lFirstRow; j < lRowEnd; ++j) {
        const size_t off = static_cast<size_t>(j - lFirstRow) * bitmap.cjRow;
        if (off >= cbBits) break;
        const BYTE* pSrc = pBits + off;
        const size_t cbHave = cbBits - off;
        const size_t cbRun = std::min(cbFull, cbHave);
        const LONG lRow = bWholePage ? lHeight - 1 - j : j;
        BYTE* pDst = pPlane + static_cast<size_t>(lRow) * cjRow;
        if (bWholePage) {
            for (size_t i = 0; i < cbRun; ++i) pDst[i] &= static_cast<BYTE>(~pSrc[i]);
            if (bLastMask != 0 && cbFull < cbHave)
                pDst[cbFull] &= static_cast<BYTE>(~(pSrc[cbFull] & bLastMask));
        } else {
            for (size_t i = 0; i < cbRun; ++i) pDst[i] |= pSrc[i];
            if (bLastMask != 0 && cbFull < cbHave)
                pDst[cbFull] |= static_cast<BYTE>(pSrc[cbFull] & bLastMask);
        }
    }
}

BOOL ApplyVisibleWaterMark(SHORT sPrintQuality, SHORT dmPaperSize, BYTE* pPlane, LONG lWidth, LONG lHeight,
                           DWORD cjRow, BOOL bWholePage) {
    if (pPlane == nullptr || lWidth <= 0 || lHeight <= 0) return FALSE;
    if (WaterMarkBitmapName(sPrintQuality, dmPaperSize) == nullptr) return FALSE;
    char szPath[MAX_PATH];
    if (!GetWaterMarkBitmapPath(sPrintQuality, dmPaperSize, szPath, sizeof szPath)) {
        TraceOpenError();
        return FALSE;
    }
    // Shared for reading: pages of other jobs may read the same bitmap.
    FileCloser file{CreateFileA(szPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr)};
    if (file.h == INVALID_HANDLE_VALUE) {
        TraceOpenError();
        return FALSE;
    }
    DWORD dwHigh = 0;
    const DWORD cbFile = GetFileSize(file.h, &dwHigh);
    BYTE abHeader[kBmpHeaderBytes];
    WATERMARKBITMAP bitmap{};
    if ((cbFile == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) || dwHigh != 0 ||
        ReadUpTo(file.h, abHeader, sizeof abHeader) != sizeof abHeader ||
        !ParseWaterMarkBitmap(abHeader, sizeof abHeader, cbFile, &bitmap)) {
        OEMDBG(DBG_ERROR, u"OEMUNI:  (ImageManage) %S is not a 1-bit bitmap \r\n", szPath);
        TraceOpenError();
        return FALSE;
    }
    if (bitmap.dwOffBits != kBmpHeaderBytes &&
        SetFilePointer(file.h, static_cast<LONG>(bitmap.dwOffBits), nullptr, FILE_BEGIN) ==
            INVALID_SET_FILE_POINTER) {
        TraceOpenError();
        return FALSE;
    }

    // Only the rows the plane can take, as far as the file holds them, in a
    // few pieces of whole rows.
    const LONG lRows = std::min(bitmap.lRows, lHeight);
    const size_t cbWanted =
        std::min(static_cast<size_t>(lRows) * bitmap.cjRow, static_cast<size_t>(cbFile - bitmap.dwOffBits));
    const size_t cRowsPerChunk = std::max<size_t>(1, kReadChunkBytes / bitmap.cjRow);
    const size_t cbChunk = std::min(cbWanted, cRowsPerChunk * bitmap.cjRow);
    if (cbChunk == 0) return TRUE;
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[cbChunk]);
    if (!buffer) {
        OEMDBG(DBG_ERROR, u"ERROR OEMUNI:  (ImageManage) no memory for the watermark.\r\n");
        return FALSE;
    }
    size_t cbDone = 0;
    while (cbDone < cbWanted) {
        const size_t cbAsk = std::min(cbChunk, cbWanted - cbDone);
        const size_t cbRead = ReadUpTo(file.h, buffer.get(), cbAsk);
        const LONG lFirstRow = static_cast<LONG>(cbDone / bitmap.cjRow);
        ApplyWaterMarkBitmap(bitmap, lFirstRow, buffer.get(), cbRead, pPlane, lWidth, lHeight, cjRow,
                             bWholePage);
        cbDone += cbRead;
        if (cbRead < cbAsk) break; // a short file: only what is there
    }
    return TRUE;
}

void WaterMark_BandedPage(PDEVOBJ pdevobj, BYTE* pPlane, const PAGEGEOMETRY& page, BOOL bColorPage) {
    if (pdevobj == nullptr || pPlane == nullptr || pdevobj->pOEMDM == nullptr) return;
    const OEMDEV& oemDev = *static_cast<const OEMDEV*>(pdevobj->pOEMDM);
    if (!WaterMarkOnPage(oemDev, PagesWritten(pdevobj))) return;

    if (oemDev.wm.placement == 0) {
        if (pdevobj->pPublicDM == nullptr) return;
        ApplyVisibleWaterMark(oemDev.PrintQuality, pdevobj->pPublicDM->dmPaperSize, pPlane, page.lWidth,
                              page.lHeight, page.cjRow, FALSE);
    } else if (oemDev.wm.placement == 1) {
        const BARCODEGEOMETRY* pGeometry = BandedBarCodeGeometry(bColorPage, oemDev.PrintQuality);
        // No bar code at this resolution: the page keeps its content.
        if (pGeometry == nullptr) return;
        BYTE abText[kWaterMarkTextBytes];
        const size_t cbText = WaterMarkTextBytes(oemDev, abText);
        WriteHiddenBarCode(pPlane, page.lHeight, page.cjRow, *pGeometry, abText, cbText, FALSE);
    }
}

void Save_Bitmap2_WaterMark(SURFOBJ* pso, BYTE* pPage, LONG lWidth, LONG lHeight) {
    const PDEVOBJ pdevobj = DevObjOf(pso);
    if (pdevobj == nullptr || pPage == nullptr || pdevobj->pOEMDM == nullptr) return;
    if (lWidth <= 0 || lHeight <= 0 || lWidth > kMaxPageWidth) return;
    const OEMDEV& oemDev = *static_cast<const OEMDEV*>(pdevobj->pOEMDM);
    if (!WaterMarkOnPage(oemDev, PagesWritten(pdevobj))) return;
    const DWORD cjRow = static_cast<DWORD>((lWidth + 31) / 32) * 4;

    if (oemDev.wm.placement == 0) {
        if (pdevobj->pPublicDM == nullptr) return;
        ApplyVisibleWaterMark(oemDev.PrintQuality, pdevobj->pPublicDM->dmPaperSize, pPage, lWidth, lHeight,
                              cjRow, TRUE);
    } else if (oemDev.wm.placement == 1) {
        BYTE abText[kWaterMarkTextBytes];
        const size_t cbText = WaterMarkTextBytes(oemDev, abText);
        WriteHiddenBarCode(pPage, lHeight, cjRow, kBarCode600, abText, cbText, TRUE);
    }
}
