// The watermark bitmaps: the text drawn once per paper and resolution, turned
// by 180 degrees, dithered to one bit and stored as BMP files for the
// rendering plug-in; and the tone table that lightens the text's colour.
#include "watermark_bmp.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "gdi/bmp_header.h"
#include "gdi/wingdi.h"
#include "security/aclapi.h"
#include "shared/dither.h"
#include "shared/smd_names.h"
#include "shared/variant.h"
#include "ui_trace.h"
#include "win32/windows.h"

namespace {

// In the dialog's order, which is the order of the names; the 1200-dpi
// origins are twice the 600-dpi ones.
static_assert(WMBMP_ROWS == vmk::kWaterMarkBitmapCount);
const WATERMARKBMPROW kRows[WMBMP_ROWS] = {
    {vmk::kWaterMarkBitmaps[WMBMP_ROW_A4], 4960, 7072, 2386, 3436, 620},
    {vmk::kWaterMarkBitmaps[WMBMP_ROW_B5], 4288, 6136, 2000, 2800, 536},
    {vmk::kWaterMarkBitmaps[WMBMP_ROW_C16K], 4576, 6384, 2200, 3000, 572},
    {vmk::kWaterMarkBitmaps[WMBMP_ROW_A4_1200], 9920, 14144, 4772, 6872, 1240},
    {vmk::kWaterMarkBitmaps[WMBMP_ROW_B5_1200], 8576, 12272, 4000, 5600, 1072},
    {vmk::kWaterMarkBitmaps[WMBMP_ROW_C16K_1200], 9152, 12760, 4400, 6000, 1144},
};

constexpr INT kTextChars = CCH_MARKTEXT - 1; // 120
constexpr INT kFaceChars = 31;
constexpr SHORT kMinFontSize = 5; // the dialog's range; a devmode may hold anything
constexpr SHORT kMaxFontSize = 150;
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr int kTempTries = 16;
static_assert(WMBMP_HEADER_BYTES == vmk::gdi::kBmp1HeaderBytes);

// BuildToneTable's working arrays, module-wide as the dialog's previews expect.
LONG g_lSrcCount[256];
LONG g_lDstCount[256];
BYTE g_bTone[256];

// The 62 bytes before the pixels; the table's rows are whole 32-pixel words,
// so the rows the header counts are the table's row bytes.
void BuildHeader(const WATERMARKBMPROW& row, BYTE* pHeader) {
    vmk::gdi::WriteBmp1Header(row.lWidth, row.lHeight, pHeader);
}

// Rendered rows top down into 1-bit rows: data row m holds rendered row m
// mirrored, which is the output image (turned by 180 degrees) stored bottom
// row first. Rows and columns outside rcDrawn are white and stay 0. FALSE
// when no row buffer could be had.
BOOL ConvertRows(HDC hdc, HBITMAP hbm, const WATERMARKBMPROW& row, const RECT& rcDrawn, BYTE* pBits) {
    const LONG W = row.lWidth, H = row.lHeight;
    std::memset(pBits, 0, static_cast<size_t>(row.lRowBytes) * static_cast<size_t>(H));
    const LONG yTop = std::max<LONG>(rcDrawn.top, 0), yEnd = std::min<LONG>(rcDrawn.bottom, H);
    const LONG xLeft = std::max<LONG>(rcDrawn.left, 0), xEnd = std::min<LONG>(rcDrawn.right, W);
    if (yTop >= yEnd || xLeft >= xEnd) return TRUE;
    const size_t cbRow = (static_cast<size_t>(W) * 3 + 3) & ~size_t{3};
    BYTE* pRow = new (std::nothrow) BYTE[cbRow];
    if (!pRow) return FALSE;
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = W;
    bmi.bmiHeader.biHeight = -H; // scan lines counted from the top
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 24;
    bmi.bmiHeader.biCompression = BI_RGB;
    // Output column x reads rendered column W - 1 - x.
    const LONG xOutFirst = W - xEnd, xOutEnd = W - xLeft;
    for (LONG m = yTop; m < yEnd; ++m) {
        if (GetDIBits(hdc, hbm, static_cast<UINT>(m), 1, pRow, &bmi, DIB_RGB_COLORS) != 1) continue;
        BYTE* pOut = pBits + static_cast<size_t>(m) * static_cast<size_t>(row.lRowBytes);
        const LONG yOut = H - 1 - m;
        for (LONG x = xOutFirst; x < xOutEnd; ++x) {
            const BYTE* p = pRow + static_cast<size_t>(W - 1 - x) * 3; // B, G, R
            const int iLum = (306 * p[2] + 601 * p[1] + 117 * p[0]) >> 10;
            if (iLum <= vmk::DitherThreshold(x, yOut)) pOut[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7));
        }
    }
    delete[] pRow;
    return TRUE;
}

// Header and pixels from the handle's position on; FALSE on any failure or
// short write.
BOOL WriteBitmap(HANDLE hFile, const BYTE* pHeader, const BYTE* pBits, DWORD cbBits) {
    DWORD cbWritten = 0;
    if (!WriteFile(hFile, pHeader, WMBMP_HEADER_BYTES, &cbWritten, nullptr) ||
        cbWritten != WMBMP_HEADER_BYTES)
        return FALSE;
    constexpr DWORD kBlock = 4u << 20;
    for (DWORD cbDone = 0; cbDone < cbBits; cbDone += kBlock) {
        const DWORD cb = std::min(kBlock, cbBits - cbDone);
        if (!WriteFile(hFile, pBits + cbDone, cb, &cbWritten, nullptr) || cbWritten != cb) return FALSE;
    }
    return TRUE;
}

// A new file of a fresh name in the folder, created exclusively (never an
// existing file or link); INVALID_HANDLE_VALUE with *pdwError otherwise.
HANDLE CreateTempBeside(LPCSTR pszFolder, char (&szTemp)[MAX_PATH], DWORD* pdwError) {
    static LONG s_lCounter = 0;
    *pdwError = ERROR_FILE_EXISTS;
    for (int i = 0; i < kTempTries; ++i) {
        const LONG lUnique = InterlockedIncrement(&s_lCounter);
        const int n = std::snprintf(
            szTemp, sizeof szTemp, "%s\\~WM%08lX%04lX%08lX.tmp", pszFolder,
            static_cast<unsigned long>(GetCurrentProcessId()), static_cast<unsigned long>(lUnique & 0xFFFF),
            static_cast<unsigned long>(GetTickCount() ^ (static_cast<DWORD>(i) << 24)));
        if (n <= 0 || static_cast<size_t>(n) >= sizeof szTemp) {
            *pdwError = ERROR_FILENAME_EXCED_RANGE;
            return INVALID_HANDLE_VALUE;
        }
        HANDLE hFile = CreateFileA(szTemp, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        if (hFile != INVALID_HANDLE_VALUE) return hFile;
        *pdwError = GetLastError();
        if (*pdwError != ERROR_FILE_EXISTS && *pdwError != ERROR_ALREADY_EXISTS) break;
    }
    return INVALID_HANDLE_VALUE;
}

// The old file's own access entries onto the new one, so that a grant to
// every user survives the rename (a renamed file keeps its own list). TRUE
// when there was nothing to carry.
BOOL CarryAccessList(LPCSTR pszFrom, LPSTR pszTo) {
    PACL pDacl = nullptr;
    PSECURITY_DESCRIPTOR pSD = nullptr;
    const DWORD dwError = GetNamedSecurityInfoA(pszFrom, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                                nullptr, &pDacl, nullptr, &pSD);
    if (dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND) return TRUE;
    if (dwError != ERROR_SUCCESS) return FALSE;
    const BOOL bOk = !pDacl || SetNamedSecurityInfoA(pszTo, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                                     nullptr, nullptr, pDacl, nullptr) == ERROR_SUCCESS;
    LocalFree(pSD);
    return bOk;
}

// Where the user may not create a file (the setup program keeps the data
// folder closed), the bitmap granted to every user is rewritten in place:
// opened without following a link and without sharing (so the rendering
// plug-in finds it unopenable while it is written), and only a regular file.
// The old bytes the rendering plug-in reads are put back when the rewrite
// fails midway; failing that, the file is emptied, which prints no watermark
// rather than half of one.
void RewriteInPlace(LPCSTR pszPath, const BYTE* pHeader, const BYTE* pBits, DWORD cbBits) {
    HANDLE hFile = CreateFileA(pszPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return; // not there, not granted, or being read
    BY_HANDLE_FILE_INFORMATION info{};
    const DWORD cbFile = WMBMP_HEADER_BYTES + cbBits;
    BYTE* pOld = nullptr;
    DWORD cbOld = 0;
    if (GetFileInformationByHandle(hFile, &info) &&
        !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        cbOld = info.nFileSizeHigh ? cbFile : std::min(info.nFileSizeLow, cbFile);
        pOld = new (std::nothrow) BYTE[cbOld ? cbOld : 1];
    }
    DWORD cbRead = 0;
    if (pOld && ReadFile(hFile, pOld, cbOld, &cbRead, nullptr) && cbRead == cbOld) {
        const auto rewind = [&] { return SetFilePointer(hFile, 0, nullptr, FILE_BEGIN) == 0; };
        const BOOL bDone = rewind() && WriteBitmap(hFile, pHeader, pBits, cbBits) && SetEndOfFile(hFile) &&
                           FlushFileBuffers(hFile);
        if (!bDone) {
            DWORD cbWritten = 0;
            const BOOL bBack = rewind() && WriteFile(hFile, pOld, cbOld, &cbWritten, nullptr) &&
                               cbWritten == cbOld && SetEndOfFile(hFile);
            if (!bBack && rewind()) SetEndOfFile(hFile);
        }
    }
    delete[] pOld;
    CloseHandle(hFile);
}

// Writes header and pixels to a new file beside szPath and puts it in place of
// the old one, which keeps its own access list: the new file is created
// exclusively (never an existing file or link), the old name is only renamed
// over, and any failure leaves the old file and removes the new one. Where
// no file may be created, the old one is rewritten in place.
void ReplaceFile(LPCSTR pszFolder, LPSTR pszPath, const BYTE* pHeader, const BYTE* pBits, DWORD cbBits) {
    char szTemp[MAX_PATH];
    DWORD dwError = 0;
    HANDLE hFile = CreateTempBeside(pszFolder, szTemp, &dwError);
    if (hFile == INVALID_HANDLE_VALUE) {
        if (dwError == ERROR_ACCESS_DENIED) RewriteInPlace(pszPath, pHeader, pBits, cbBits);
        return; // otherwise no folder, or no free name
    }
    BOOL bOk = WriteBitmap(hFile, pHeader, pBits, cbBits);
    if (!CloseHandle(hFile)) bOk = FALSE;
    if (!bOk) {
        DeleteFileA(szTemp);
    } else if (!CarryAccessList(pszPath, szTemp)) {
        DeleteFileA(szTemp);
        RewriteInPlace(pszPath, pHeader, pBits, cbBits);
    } else if (!MoveFileExA(szTemp, pszPath, MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileA(szTemp);
    }
}

BOOL GetWaterMarkFolder(LPSTR pszFolder, DWORD cchFolder) {
    char szProgramFiles[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, 0, szProgramFiles))) return FALSE;
    const int n = std::snprintf(pszFolder, cchFolder, "%s\\%s\\%s", szProgramFiles,
                                vmk::kThisBuild.vendorFolder.A(), vmk::kThisBuild.modelFolder.A());
    return n > 0 && static_cast<DWORD>(n) < cchFolder;
}

BOOL CallTextOut(HDC hdc, int x, int y, LPCWSTR lpString, int c) {
    return TextOutW(hdc, x, y, lpString, c);
}

} // namespace

PFN_WATERMARKTEXTOUT g_pfnWaterMarkTextOut = &CallTextOut;

const WATERMARKBMPROW* GetWaterMarkBmpRow(INT iRow) {
    return iRow >= 0 && iRow < WMBMP_ROWS ? &kRows[iRow] : nullptr;
}

BOOL GetWaterMarkBmpPath(INT iRow, LPSTR pszPath, DWORD cchPath) {
    const WATERMARKBMPROW* pRow = GetWaterMarkBmpRow(iRow);
    if (!pRow || !pszPath || cchPath == 0) return FALSE;
    char szProgramFiles[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, 0, szProgramFiles))) return FALSE;
    const int n =
        std::snprintf(pszPath, cchPath, vmk::smd::kPathFormatA, szProgramFiles,
                      vmk::kThisBuild.vendorFolder.A(), vmk::kThisBuild.modelFolder.A(), pRow->pszFileName);
    return n > 0 && static_cast<DWORD>(n) < cchPath;
}

void BuildToneTable(BYTE* pTable, INT iCount, SHORT a, SHORT b) {
    if (!pTable || iCount <= 0) return;
    // 64-bit where the sums of large (a, b) would leave 32 bits; the same
    // values wherever 32 bits hold them.
    const int64_t f = 640000LL * a / 100000, h = 1280000LL * b / 100000;
    const int64_t F = 256 + f - h, G = 256 - f, L = 256 + f + h;
    for (int j = 0; j < 256; ++j) g_lSrcCount[j] = 256 * (j + 1);
    int64_t K[256];
    int64_t sum = 0;
    const int64_t d1 = 100 * (G - F) / 128;
    for (int i = 0; i < 128; ++i) K[i] = sum += d1 * i + 100 * F + d1 / 2;
    const int64_t d2 = 100 * (L - G) / 128;
    for (int i = 128; i < 256; ++i) K[i] = sum += d2 * (i - 128) + 100 * G + d2 / 2;
    for (int i = 0; i < 256; ++i) {
        K[i] /= 100;
        g_lDstCount[i] = static_cast<LONG>(std::clamp<int64_t>(K[i], INT32_MIN, INT32_MAX));
    }
    for (int j = 0; j < 128; ++j) {
        const int64_t c = g_lSrcCount[j];
        int t = 0;
        while (t < 256 && K[t] <= c) ++t;
        if (t == 256) {
            g_bTone[j] = j ? g_bTone[j - 1] : 0;
        } else if (t > 0 && K[t] - c > c - K[t - 1]) {
            g_bTone[j] = static_cast<BYTE>(t - 1);
        } else {
            g_bTone[j] = static_cast<BYTE>(t);
        }
    }
    for (int j = 128; j < 256; ++j) {
        const int64_t c = g_lSrcCount[j];
        int k = 255;
        while (k >= 0 && K[k] >= c) --k;
        if (k < 0) {
            g_bTone[j] = g_bTone[j - 1];
        } else if (k < 255 && c - K[k] > K[k + 1] - c) {
            g_bTone[j] = static_cast<BYTE>(k + 1);
        } else {
            g_bTone[j] = static_cast<BYTE>(k);
        }
    }
    for (INT i = 0; i < iCount; ++i) pTable[i] = g_bTone[pTable[i]];
}

INT SaveWaterMarkBmp(INT iRow, const MARKSETTINGS* pwm) {
    const WATERMARKBMPROW* pRow = GetWaterMarkBmpRow(iRow);
    if (!pRow || !pwm) return 1;
    char szFolder[MAX_PATH], szPath[MAX_PATH];
    if (!GetWaterMarkFolder(szFolder, sizeof szFolder) || !GetWaterMarkBmpPath(iRow, szPath, sizeof szPath))
        return 1;

    // The record comes from a devmode: every field is bounded before use.
    WCHAR wszText[kTextChars + 1] = {};
    INT cchText = 0;
    while (cchText < kTextChars && pwm->text[cchText]) {
        wszText[cchText] = pwm->text[cchText];
        ++cchText;
    }
    const SHORT sFontSize = std::clamp<SHORT>(pwm->fontsize, kMinFontSize, kMaxFontSize);
    LOGFONTW lf{};
    lf.lfHeight = 5 * sFontSize / 2 + 210;
    lf.lfWidth = lf.lfHeight / 2;
    lf.lfEscapement = pwm->angle * 10;
    lf.lfOrientation = 0;
    lf.lfWeight = pwm->bold ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = pwm->italic ? 1 : 0;
    lf.lfUnderline = pwm->underline ? 1 : 0;
    lf.lfStrikeOut = pwm->strikeout ? 1 : 0;
    lf.lfCharSet = DEFAULT_CHARSET;
    for (INT i = 0; i < kFaceChars && pwm->fontname[i]; ++i) lf.lfFaceName[i] = pwm->fontname[i];

    COLORREF crText = pwm->fontcolor & 0x00FFFFFFu;
    const SHORT sIntensity = std::clamp<SHORT>(pwm->intensity, 0, 100);
    if (sIntensity < 100) {
        BYTE bTable[256];
        for (int i = 0; i < 256; ++i) bTable[i] = static_cast<BYTE>(i);
        BuildToneTable(bTable, 256, 0, static_cast<SHORT>(100 - sIntensity));
        crText = RGB(bTable[GetRValue(crText)], bTable[GetGValue(crText)], bTable[GetBValue(crText)]);
    }
    UITraceA("...Out Color = 0x%0x\n", static_cast<unsigned>(crText));

    HDC hdcScreen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    HDC hdcMem = hdcScreen ? CreateCompatibleDC(hdcScreen) : nullptr;
    HBITMAP hbm = hdcMem ? CreateCompatibleBitmap(hdcScreen, pRow->lWidth, pRow->lHeight) : nullptr;
    HFONT hFont = hbm ? CreateFontIndirectW(&lf) : nullptr;
    const DWORD cbBits = static_cast<DWORD>(pRow->lRowBytes) * static_cast<DWORD>(pRow->lHeight);
    BYTE* pBits = hFont ? new (std::nothrow) BYTE[cbBits] : nullptr;
    if (pBits) {
        HGDIOBJ hOldBitmap = SelectObject(hdcMem, hbm);
        HGDIOBJ hOldFont = SelectObject(hdcMem, hFont);
        SetBkColor(hdcMem, kWhite);
        SetBkMode(hdcMem, OPAQUE);
        SetTextColor(hdcMem, crText);
        PatBlt(hdcMem, 0, 0, pRow->lWidth, pRow->lHeight, WHITENESS);
        SetTextAlign(hdcMem, TA_CENTER | TA_TOP);
        // Only what the text touches needs converting: the rest is white.
        SetBoundsRect(hdcMem, nullptr, DCB_RESET | DCB_ENABLE);
        g_pfnWaterMarkTextOut(hdcMem, pRow->lX, pRow->lY, wszText, cchText);
        RECT rcDrawn{0, 0, pRow->lWidth, pRow->lHeight};
        if (GetBoundsRect(hdcMem, &rcDrawn, DCB_RESET) == DCB_RESET) rcDrawn = RECT{0, 0, 0, 0};
        SetBoundsRect(hdcMem, nullptr, DCB_DISABLE);
        const BOOL bConverted = ConvertRows(hdcMem, hbm, *pRow, rcDrawn, pBits);
        SelectObject(hdcMem, hOldFont);
        SelectObject(hdcMem, hOldBitmap);

        if (bConverted) {
            BYTE bHeader[WMBMP_HEADER_BYTES];
            BuildHeader(*pRow, bHeader);
            ReplaceFile(szFolder, szPath, bHeader, pBits, cbBits);
        }
    }
    delete[] pBits;
    if (hFont) DeleteObject(hFont);
    if (hbm) DeleteObject(hbm);
    if (hdcMem) DeleteDC(hdcMem);
    if (hdcScreen) DeleteDC(hdcScreen);
    return 1;
}
