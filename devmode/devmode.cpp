// The private devmode module: the DevMode operation (size, default, convert,
// merge), the record defaults, the user forms and the user-size name. One
// source for both plug-ins; VMK_DEVMODE_UI selects the UI plug-in's build.
#include "devmode/devmode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>

#include "devmode/dm_trace.h"
#include "devmode/paper.h"
#include "shared/variant.h"
#include "spool/winspool.h"
#include "win32/windows.h"

#if defined(VMK_DEVMODE_UI) && VMK_DEVMODE_UI
// Defined as 0 or 1 so the same switch works in `#if` tests and in constant expressions such as
// kWaterMarkPlacement and the bOwnPrinter argument in SetDefault_OemDev.
#define DM_UI_BUILD 1
#else
#define DM_UI_BUILD 0
#endif

namespace {

constexpr PCWSTR kLetterHeadText = vmk::kThisBuild.letterHeadText.W();
constexpr PCWSTR kWaterMarkText = u"Confidential";
constexpr PCWSTR kMarkFontName = u"Arial";
constexpr PCWSTR kContrastText = u"1.0";
constexpr PCWSTR kUserSizeNameDefault = u"User Defined Size";

// The UI plug-in shows the watermark by default; the rendering plug-in's own
// records default to the hidden bar code.
constexpr BYTE kWaterMarkPlacement = DM_UI_BUILD ? 0 : 1;

// Copied whole into MinUserSize of every default record, in the order of that seven-element field;
// kCurrentUserSize feeds CurrentUserSize the same way.
constexpr SHORT kMinUserSize[7] = {980, 1480, 0, 980, 1480, 386, 583};
constexpr SHORT kCurrentUserSize[7] = {2100, 2970, 0, 2100, 2970, 827, 1169};

// Caps how many user forms StoreUserForms counts and writes into the paper table. Only the first
// USERFORM_SLOTS of them also reach the record's slots.
constexpr SHORT kMaxUserForms = PAPER_FREE_ROWS;
// A form list larger than this is not a printer's: refuse it rather than
// allocate what a broken spooler reply asks for.
constexpr DWORD kMaxFormListBytes = 1u << 20;

// Passed as the source length when the source is a terminated string rather than a fixed field.
// The copy is then bounded only by the terminator and the destination width.
constexpr size_t kNoBound = SIZE_MAX;

// The user-size name as last read from the driver resource file.
WCHAR g_wszUserSizeName[CCH_PAPERSETTING] = {};

// Copies a text of at most cchSrc units, which need not be terminated (records
// come from applications), into a field of cchDst units: cut to cchDst - 1,
// terminated, the rest of the field zeroed. The source may be the field itself.
void CopyText(WCHAR* pDst, size_t cchDst, const WCHAR* pSrc, size_t cchSrc) {
    // Trace: cchDst 4 with source "abcdef" stops at n = 3, copies "abc" and zeroes index 3. A null
    // source leaves the whole field zeroed. memmove rather than memcpy lets the source be the
    // field itself.
    size_t n = 0;
    if (pSrc) {
        while (n + 1 < cchDst && n < cchSrc && pSrc[n] != 0) ++n;
        std::memmove(pDst, pSrc, n * sizeof(WCHAR));
    }
    std::fill(pDst + n, pDst + cchDst, WCHAR{0});
}

// Bounding by both array sizes means an unterminated source field is never read past its end, and
// the copy is always re-terminated.
template <size_t N, size_t M> void CopyField(WCHAR (&dst)[N], const WCHAR (&src)[M]) {
    CopyText(dst, N, src, M);
}

template <size_t N> void SetText(WCHAR (&dst)[N], PCWSTR pwszText) {
    CopyText(dst, N, pwszText, kNoBound);
}

// FORM_INFO_1 sizes are in thousandths of a millimetre; dividing by 100 gives the record's tenths.
// For example, 210000 becomes 2100 and 215900 becomes 2159 (truncated). Negative values clamp to 0
// and anything too large clamps to 32767.
SHORT FormSizeToTenths(LONG lThousandths) {
    return static_cast<SHORT>(std::clamp<LONG>(lThousandths / 100, 0, 0x7FFF));
}

// The input, when it is a record of ours that is long enough to read.
PCOEMDEV UsableRecord(PCOEMDEV pOemDev) {
    // The size check guarantees that every field up to OEMDEV_SIZE lies inside the record before
    // any of them is read.
    if (!pOemDev || pOemDev->dwSize < OEMDEV_SIZE || pOemDev->dwSignature != OEMDEV_SIGNATURE) return nullptr;
    return pOemDev;
}

// "<driver directory>\3\<resource file>" of the build's environment.
bool BuildResFilePath(WCHAR (&wszPath)[MAX_PATH]) {
    WCHAR wszDir[MAX_PATH] = {};
    DWORD cbNeeded = 0;
#if DM_UI_BUILD
    // The UI build asks for the x86 driver folder by name. The array is not const because the API
    // takes an LPWSTR. The rendering build passes null, which selects the caller's own
    // environment.
    WCHAR wszEnvironment[] = u"Windows NT x86";
    LPWSTR pEnvironment = wszEnvironment;
#else
    LPWSTR pEnvironment = nullptr;
#endif
    if (!GetPrinterDriverDirectoryW(nullptr, pEnvironment, 1, reinterpret_cast<LPBYTE>(wszDir),
                                    sizeof(wszDir), &cbNeeded)) {
        return false;
    }
    // Forces a terminator in case the API filled the buffer to its end.
    wszDir[MAX_PATH - 1] = 0;
    // Fails when the joined path does not fit in MAX_PATH, since StringCchPrintfW reports
    // truncation as an error.
    return SUCCEEDED(StringCchPrintfW(wszPath, MAX_PATH, u"%s\\3\\%s", wszDir, vmk::kThisBuild.resFile.W()));
}

// Fills the user forms from a printer handle that the caller owns.
// bAcceptNoError: a size query that fails without an error code goes on.
SHORT StoreUserForms(POEMDEV pOemDev, HANDLE hPrinter, bool bAcceptNoError) {
    if (!pOemDev) return 0;

    DWORD cbNeeded = 0;
    DWORD cReturned = 0;
    // A first call with no buffer only asks for the size. Failing with ERROR_INSUFFICIENT_BUFFER
    // is the expected outcome; any other error ends the listing with 0 forms.
    if (!EnumFormsW(hPrinter, 1, nullptr, 0, &cbNeeded, &cReturned)) {
        const DWORD dwError = GetLastError();
        if (dwError != ERROR_INSUFFICIENT_BUFFER && !(bAcceptNoError && dwError == 0)) return 0;
    }
    // A zero size (no forms, or a call that succeeded without reporting one) and an implausibly
    // large reply both end with 0.
    if (cbNeeded == 0 || cbNeeded > kMaxFormListBytes) return 0;

    BYTE* pbForms = new (std::nothrow) BYTE[cbNeeded];
    if (!pbForms) return 0;
    // If the form list grew between the two calls, this call fails and no forms are stored.
    // cbNeededAgain is not consulted.
    DWORD cbNeededAgain = 0;
    cReturned = 0;
    if (!EnumFormsW(hPrinter, 1, pbForms, cbNeeded, &cbNeededAgain, &cReturned)) {
        delete[] pbForms;
        return 0;
    }
    // Limits the count to the entries that fit in the buffer, so `pForms[i]` never reads past the
    // allocation.
    cReturned = std::min<DWORD>(cReturned, cbNeeded / sizeof(FORM_INFO_1W));

    const auto* pForms = reinterpret_cast<const FORM_INFO_1W*>(pbForms);
    SHORT nUserForms = 0;
    for (DWORD i = 0; i < cReturned && nUserForms < kMaxUserForms; ++i) {
        const FORM_INFO_1W& form = pForms[i];
        // FORM_USER is zero, so this keeps only forms that carry neither the built-in flag nor the
        // printer flag.
        if ((form.Flags & (FORM_BUILTIN | FORM_PRINTER)) != FORM_USER) continue;
        const SHORT sWidth = FormSizeToTenths(form.Size.cx);
        const SHORT sLength = FormSizeToTenths(form.Size.cy);
        // Slot USERFORM_DEFINED_SLOT may be written here, but FillDefaults overwrites it
        // afterwards with the user-defined size.
        if (nUserForms < USERFORM_SLOTS) {
            USERFORMSLOT& slot = pOemDev->UserForms[nUserForms];
            slot.sIndex = nUserForms;
            slot.sReserved = 0;
            slot.sWidth = sWidth;
            slot.sLength = sLength;
            CopyText(slot.szName, CCH_FORMNAME, form.pName, kNoBound);
        }
        // PaperSizeTable is process-wide, so each listing rewrites the free rows that every later
        // record and paper lookup sees. Rows beyond the returned count keep their earlier
        // contents.
        PaperSizeTable[PAPER_FIRST_FREE_ROW + nUserForms].sWidth = sWidth;
        PaperSizeTable[PAPER_FIRST_FREE_ROW + nUserForms].sLength = sLength;
        ++nUserForms;
    }
    delete[] pbForms;
    return nUserForms;
}

// Copies the settings field by field. The header, ulHorzRes, ulVertRes, the JobWork fields and the
// byte reserves are not copied and keep whatever pOut already held. Every text is re-terminated
// through CopyField.
void CopyFromInput(POEMDEV pOut, PCOEMDEV pIn) {
    pOut->Orientation = pIn->Orientation;
    pOut->PrintQuality = pIn->PrintQuality;
    pOut->yResolution = pIn->yResolution;

    pOut->PaperSize = pIn->PaperSize;
    pOut->PaperSource = pIn->PaperSource;
    pOut->Copies = pIn->Copies;
    pOut->Collate = pIn->Collate;
    pOut->PaperType = pIn->PaperType;
    pOut->Dithering = pIn->Dithering;
    pOut->DitherType = pIn->DitherType;
    pOut->Brightness = pIn->Brightness;
    pOut->PageOrder = pIn->PageOrder;
    pOut->TonerSave = pIn->TonerSave;
    pOut->PrintLayout = pIn->PrintLayout;
    pOut->NupPages = pIn->NupPages;
    pOut->NupOrder = pIn->NupOrder;
    pOut->NupFrame = pIn->NupFrame;
    pOut->ZoomOptions = pIn->ZoomOptions;
    pOut->ZoomPaperSize = pIn->ZoomPaperSize;
    pOut->ZoomTo = pIn->ZoomTo;
    pOut->ZoomRatio = pIn->ZoomRatio;
    pOut->ZoomLocation = pIn->ZoomLocation;
    pOut->Rotate180 = pIn->Rotate180;

    pOut->TopMargin = pIn->TopMargin;
    pOut->LeftMargin = pIn->LeftMargin;
    pOut->Poster = pIn->Poster;
    pOut->DSided = pIn->DSided;
    pOut->xResolution = pIn->xResolution;
    pOut->ColorMode = pIn->ColorMode;
    pOut->ds_edge = pIn->ds_edge;

    // InitMarkSettings copies only part of each mark record. Fields it skips, such as outline in
    // both records, keep pOut's previous bytes.
    InitMarkSettings(pOut, pIn, MARK_LETTERHEAD);
    InitMarkSettings(pOut, pIn, MARK_WATERMARK);

    pOut->UserLength = pIn->UserLength;
    pOut->UserWidth = pIn->UserWidth;
    for (int i = 0; i < 7; ++i) pOut->MinUserSize[i] = pIn->MinUserSize[i];
    pOut->AdvancedFlag = pIn->AdvancedFlag;
    pOut->sReserved122 = pIn->sReserved122;
    pOut->ContrastOn = pIn->ContrastOn;
    pOut->ManuDblPrtFlag = pIn->ManuDblPrtFlag;
    CopyField(pOut->ContrastText, pIn->ContrastText);

    for (int i = 0; i < USERFORM_SLOTS; ++i) {
        pOut->UserForms[i].sIndex = pIn->UserForms[i].sIndex;
        pOut->UserForms[i].sReserved = pIn->UserForms[i].sReserved;
        pOut->UserForms[i].sWidth = pIn->UserForms[i].sWidth;
        pOut->UserForms[i].sLength = pIn->UserForms[i].sLength;
        CopyField(pOut->UserForms[i].szName, pIn->UserForms[i].szName);
    }

    pOut->sReserved154 = pIn->sReserved154;
    pOut->UserFormCount = pIn->UserFormCount;
    for (int i = 0; i < 7; ++i) pOut->CurrentUserSize[i] = pIn->CurrentUserSize[i];
    CopyField(pOut->UserSizeName, pIn->UserSizeName);
}

// bOwnPrinter: list the user forms on a printer the module opens by name
// (the UI plug-in's records) instead of on hPrinter.
void FillDefaults(POEMDEV pOut, HANDLE hPrinter, bool bOwnPrinter) {
    pOut->Orientation = DMORIENT_PORTRAIT;
    pOut->PrintQuality = 600;
    pOut->xResolution = 0;
    pOut->yResolution = 600;
    pOut->ColorMode = 0;
    pOut->PaperSize = DMPAPER_A4;
    pOut->PaperSource = 7;
    pOut->Copies = 1;
    pOut->Collate = 0;
    pOut->PaperType = 357;
    pOut->Dithering = 1;
    pOut->DitherType = 2;
    pOut->Brightness = 0;
    pOut->PageOrder = 0;
    pOut->TonerSave = 0;
    pOut->PrintLayout = 0;
    pOut->NupPages = 0;
    pOut->NupOrder = 0;
    pOut->NupFrame = 0;
    pOut->ZoomOptions = 0;
    pOut->ZoomPaperSize = DMPAPER_A4;
    pOut->ZoomTo = 0;
    pOut->ZoomRatio = 100;
    pOut->ZoomLocation = 0;
    pOut->Rotate180 = 0;
    pOut->Poster = 0;
    pOut->DSided = 0;
    pOut->ds_edge = 0;
    pOut->TopMargin = 5;
    pOut->LeftMargin = 5;

    InitMarkSettings(pOut, nullptr, MARK_LETTERHEAD);
    InitMarkSettings(pOut, nullptr, MARK_WATERMARK);

    pOut->UserLength = 2970;
    pOut->UserWidth = 2100;
    for (int i = 0; i < 7; ++i) pOut->MinUserSize[i] = kMinUserSize[i];
    pOut->AdvancedFlag = 1;
    pOut->sReserved122 = 0;
    pOut->ContrastOn = 0;
    pOut->ManuDblPrtFlag = 0;
    SetText(pOut->ContrastText, kContrastText);

    // Must run before the form listing. It refreshes the user-size name used below, and in the UI
    // build it also sets the printer name that EnumUserFormsByName opens.
    ReadPaperSettings(g_wszUserSizeName);
    pOut->sReserved154 = 0;
#if DM_UI_BUILD
    // DefaultOEMDevmode always passes false, so the UI build opens its own printer only when
    // SetDefault_OemDev is called with a null input.
    pOut->UserFormCount = bOwnPrinter ? EnumUserFormsByName(pOut) : EnumUserForms(pOut, hPrinter);
#else
    (void)bOwnPrinter;
    pOut->UserFormCount = EnumUserForms(pOut, hPrinter);
#endif

    // The last slot is the user-defined size, whatever the printer listed.
    USERFORMSLOT& slot = pOut->UserForms[USERFORM_DEFINED_SLOT];
    slot.sIndex = USERFORM_DEFINED_SLOT;
    slot.sReserved = 0;
    slot.sWidth = 2100;
    slot.sLength = 2970;
    // The name is cut to 30 characters to fit CCH_FORMNAME, while UserSizeName below receives the
    // same text up to its own width.
    CopyText(slot.szName, CCH_FORMNAME, g_wszUserSizeName, CCH_PAPERSETTING);

    for (int i = 0; i < 7; ++i) pOut->CurrentUserSize[i] = kCurrentUserSize[i];
    CopyText(pOut->UserSizeName, CCH_USERSIZENAME, g_wszUserSizeName, CCH_PAPERSETTING);
}

// Public DEVMODE: the size of its paper code's row wins over a stale size.
void FixPaperSize(PDEVMODEW pdm) {
    if (!pdm) return;
#if DM_UI_BUILD
    // The two builds look the paper code up differently; the rendering build's lookup also
    // receives the public record.
    const SHORT sRow = PaperRowFromCode(pdm->dmPaperSize);
#else
    const SHORT sRow = GetPaperIndex(pdm, pdm->dmPaperSize);
#endif
    // An unknown code, or a row outside the table, leaves the record's width and length untouched.
    if (sRow < 0 || sRow >= PAPER_TABLE_ROWS) return;
    const PAPERSIZEINFO& row = PaperSizeTable[sRow];
    if (pdm->dmPaperWidth != row.sWidth || pdm->dmPaperLength != row.sLength) {
        pdm->dmPaperWidth = row.sWidth;
        pdm->dmPaperLength = row.sLength;
    }
}

} // namespace

#if DM_UI_BUILD
// Exists only in the UI build, and is zero until the static initializer below runs.
WCHAR g_wszModulePrinterName[CCH_MODULEPRINTERNAME] = {};

void SetModulePrinterName(PCWSTR pwszName) {
    // A null name restores the build's printer name; otherwise the text is cut to 31 characters.
    CopyText(g_wszModulePrinterName, CCH_MODULEPRINTERNAME, pwszName ? pwszName : vmk::kThisBuild.printer.W(),
             kNoBound);
}

namespace {
// Until a resource file names one, the module printer name is this build's printer.
const bool g_bModulePrinterNameSet = (SetModulePrinterName(nullptr), true);
} // namespace

SHORT EnumUserFormsByName(POEMDEV pOemDev) {
    if (!pOemDev) return 0;
    HANDLE hPrinter = nullptr;
    // Opened with no defaults. A failed open, or one that returns no handle, gives 0 forms.
    if (!OpenPrinterW(g_wszModulePrinterName, &hPrinter, nullptr) || !hPrinter) return 0;
    // Passing true lets the size query go on after a failure that reports error code 0.
    const SHORT nForms = StoreUserForms(pOemDev, hPrinter, true);
    ClosePrinter(hPrinter);
    return nForms;
}
#endif

void ResetDevmodeModule() {
    ResetPaperSizeTable();
    // Clears the cached user-size name; the next default record reads it again through
    // ReadPaperSettings.
    std::fill(std::begin(g_wszUserSizeName), std::end(g_wszUserSizeName), WCHAR{0});
#if DM_UI_BUILD
    SetModulePrinterName(nullptr);
#endif
}

// Despite its name, it only validates the record: it traces and returns FALSE for a null, short or
// foreign record, and prints no fields.
BOOL Dump(PCOEMDEV pOemDev) {
    if (!UsableRecord(pOemDev)) {
        DM_ERROR("Dump(POEMDEV) unknown private OEM DEVMODE.\r\n");
        return FALSE;
    }
    return TRUE;
}

// Writes only the three header fields. The rest of the record is left for the copy or default step
// that follows.
BOOL ResetOemDevHeader(POEMDEV pOemDev) {
    if (!pOemDev) return FALSE;
    pOemDev->dwSize = OEMDEV_SIZE;
    pOemDev->dwSignature = OEMDEV_SIGNATURE;
    pOemDev->dwVersion = OEMDEV_VERSION;
    return TRUE;
}

void InitMarkSettings(POEMDEV pOut, PCOEMDEV pIn, int iWhich) {
    // Does nothing for a null output or an unknown mark selector.
    if (!pOut || (iWhich != MARK_LETTERHEAD && iWhich != MARK_WATERMARK)) return;
    MARKSETTINGS& out = iWhich == MARK_LETTERHEAD ? pOut->lh : pOut->wm;
    const MARKSETTINGS* pMarkIn = pIn ? (iWhich == MARK_LETTERHEAD ? &pIn->lh : &pIn->wm) : nullptr;

    if (iWhich == MARK_LETTERHEAD) {
        // The letterhead carries no type, offsets, angle, outline or file.
        if (pMarkIn) {
            out.printing = pMarkIn->printing;
            out.placement = pMarkIn->placement;
            out.firstonly = pMarkIn->firstonly;
            CopyField(out.text, pMarkIn->text);
            CopyField(out.fontname, pMarkIn->fontname);
            out.fontsize = pMarkIn->fontsize;
            out.fontcolor = pMarkIn->fontcolor;
            out.underline = pMarkIn->underline;
            out.bold = pMarkIn->bold;
            out.italic = pMarkIn->italic;
            out.strikeout = pMarkIn->strikeout;
        } else {
            out.printing = 0;
            out.placement = 1;
            out.firstonly = 0;
            // Only the fields listed in this branch are set; type, intensity, offsets, unit,
            // angle, file, format and imagesize keep their prior bytes.
            SetText(out.text, kLetterHeadText);
            SetText(out.fontname, kMarkFontName);
            out.fontsize = 10;
            out.fontcolor = 0x000000;
            out.underline = 0;
            out.italic = 0;
            out.bold = 0;
            out.strikeout = 0;
        }
        return;
    }

    if (pMarkIn) {
        out.printing = pMarkIn->printing;
        out.placement = pMarkIn->placement;
        out.type = pMarkIn->type;
        out.firstonly = pMarkIn->firstonly;
        out.intensity = pMarkIn->intensity;
        out.xoffset = pMarkIn->xoffset;
        out.yoffset = pMarkIn->yoffset;
        out.unit = pMarkIn->unit;
        CopyField(out.text, pMarkIn->text);
        CopyField(out.fontname, pMarkIn->fontname);
        out.fontsize = pMarkIn->fontsize;
        out.fontcolor = pMarkIn->fontcolor;
        out.angle = pMarkIn->angle;
        out.underline = pMarkIn->underline;
        out.bold = pMarkIn->bold;
        out.italic = pMarkIn->italic;
        out.strikeout = pMarkIn->strikeout;
        CopyField(out.file, pMarkIn->file);
        out.format = pMarkIn->format;
        out.imagesize = pMarkIn->imagesize;
    } else {
        out.printing = 0;
        // The only default that differs between builds.
        out.placement = kWaterMarkPlacement;
        out.type = 0;
        out.firstonly = 0;
        out.intensity = 50;
        out.xoffset = 0;
        out.yoffset = 0;
        out.unit = 0;
        SetText(out.text, kWaterMarkText);
        SetText(out.fontname, kMarkFontName);
        out.fontsize = 72;
        out.fontcolor = 0x808080;
        out.angle = 55;
        out.underline = 0;
        out.italic = 0;
        out.bold = 0;
        out.strikeout = 0;
        SetText(out.file, u"");
        out.format = 0;
        out.imagesize = 0;
    }
}

// Does not check pIn's size or signature. ConvertOEMDevmode passes only an input that passed its
// own checks; other callers must do the same.
void SetDefault_OemDev(POEMDEV pOut, PCOEMDEV pIn, HANDLE hPrinter) {
    if (pIn) {
        DM_TRACE("SetDefault_OemDev (DevIn) \r\n");
    } else {
        DM_TRACE("SetDefault_OemDev (NULL) \r\n");
    }
    if (!pOut) {
        DM_TRACE("pOemDMParam->pOEMDMOut is NULL. \r\n");
        return;
    }
    if (pIn) {
        CopyFromInput(pOut, pIn);
    } else {
        // A null input in the UI build lists forms on a printer opened by the module printer name
        // rather than on hPrinter.
        FillDefaults(pOut, hPrinter, DM_UI_BUILD != 0);
    }
}

void DefaultOEMDevmode(POEMDMPARAM pOemDMParam) {
    if (!pOemDMParam) return;
    POEMDEV pOut = static_cast<POEMDEV>(pOemDMParam->pOEMDMOut);
    PCOEMDEV pIn = static_cast<PCOEMDEV>(pOemDMParam->pOEMDMIn);
    if (pOut) {
        // Only a record of ours may be read field by field; any other input
        // counts as none.
        if (PCOEMDEV pUsable = UsableRecord(pIn)) {
            CopyFromInput(pOut, pUsable);
        } else {
            // Passes false, so the block's own printer handle is used even in the UI build.
            FillDefaults(pOut, pOemDMParam->hPrinter, false);
        }
    } else if (!pIn) {
        DM_TRACE("pOemDMParam->pOEMDMOut is NULL. \r\n");
    }
}

BOOL ConvertOEMDevmode(PCOEMDEV pIn, POEMDEV pOut, HANDLE hPrinter) {
    if (!pIn || !pOut) {
        DM_ERROR("ConvertOEMDevmode() invalid parameters.\r\n");
        return FALSE;
    }
    // The check traces a short or foreign input, which then counts as none.
    Dump(pIn);
    PCOEMDEV pSource = nullptr;
    // Compares against pOut's current signature, so pOut must already carry ours. Otherwise the
    // input is treated as none and pOut gets the defaults.
    if (pOut->dwSignature == pIn->dwSignature && pIn->dwSize >= OEMDEV_SIZE) {
        // Copies the shortest of the three lengths. For example, an input claiming 4000 bytes into
        // a full output copies 2408. This raw copy is what carries the header and job fields
        // across, since CopyFromInput skips them.
        const size_t cb = std::min<size_t>({pIn->dwSize, pOut->dwSize, OEMDEV_SIZE});
        std::memmove(pOut, pIn, cb);
        pSource = pIn;
    }
    // The raw copy brought over pIn's size and version, so the header is stamped with this build's
    // values before the field pass.
    ResetOemDevHeader(pOut);
    // Re-copies the settings from pSource, which re-terminates every text, or fills the defaults
    // when the input was rejected.
    SetDefault_OemDev(pOut, pSource, hPrinter);
    return TRUE;
}

SHORT EnumUserForms(POEMDEV pOemDev, HANDLE hPrinter) {
    // Strict mode: the size query must fail with ERROR_INSUFFICIENT_BUFFER for the listing to go
    // on.
    return StoreUserForms(pOemDev, hPrinter, false);
}

BOOL ReadPaperSettings(PWSTR pwszName) {
    // pwszName must hold CCH_PAPERSETTING units. The result is TRUE whenever it is given, even if
    // the resource path could not be built.
    if (!pwszName) return FALSE;
    WCHAR wszPath[MAX_PATH] = {};
    const bool bHavePath = BuildResFilePath(wszPath);
    if (bHavePath) {
        GetPrivateProfileStringW(u"SETDRV", u"PAPER_USERDEFINED", kUserSizeNameDefault, pwszName,
                                 CCH_PAPERSETTING, wszPath);
    } else {
        CopyText(pwszName, CCH_PAPERSETTING, kUserSizeNameDefault, kNoBound);
    }
    // Guarantees termination whichever branch filled the buffer.
    pwszName[CCH_PAPERSETTING - 1] = 0;
#if DM_UI_BUILD
    // InitSettingFiles sets the module printer name once per process; this
    // reader sets it again for each default record, so it is the last before
    // EnumUserFormsByName opens the printer.
    WCHAR wszPrinter[CCH_MODULEPRINTERNAME] = {};
    if (bHavePath) {
        GetPrivateProfileStringW(u"COMMON", u"PRINTER_NAME", vmk::kThisBuild.printer.W(), wszPrinter,
                                 CCH_MODULEPRINTERNAME, wszPath);
    }
    // When no resource path can be built, the module printer name falls back to the build's
    // printer.
    SetModulePrinterName(bHavePath ? wszPrinter : nullptr);
#endif
    return TRUE;
}

HRESULT hrOEMDevMode(DWORD dwMode, POEMDMPARAM pOemDMParam) {
    // Rejects any mode outside the range from OEMDM_SIZE to OEMDM_MERGE and a missing parameter
    // block, before any record is touched.
    if (!pOemDMParam || dwMode < OEMDM_SIZE || dwMode > OEMDM_MERGE) {
        DM_ERROR("DevMode() ERROR_INVALID_PARAMETER.\r\n");
        DM_TRACE("\tdwMode = %d, pOemDMParam = %#lx.\r\n", dwMode,
                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pOemDMParam)));
        SetLastError(ERROR_INVALID_PARAMETER);
        return E_FAIL;
    }

    POEMDEV pOut = static_cast<POEMDEV>(pOemDMParam->pOEMDMOut);
    PCOEMDEV pIn = static_cast<PCOEMDEV>(pOemDMParam->pOEMDMIn);
    // Each step whose target is absent is skipped; the mode still answers S_OK.
    switch (dwMode) {
    case OEMDM_SIZE:
        // Reports the private record's size only; no record is read or written.
        pOemDMParam->cbBufSize = OEMDEV_SIZE;
        break;
    case OEMDM_DEFAULT:
        // The header is stamped first so the output is recognizably ours, then the public paper
        // size is corrected before the private fields are defaulted.
        ResetOemDevHeader(pOut);
        FixPaperSize(pOemDMParam->pPublicDMOut);
        DefaultOEMDevmode(pOemDMParam);
        // Collation is forced off in both public records, the input included.
        if (pOemDMParam->pPublicDMOut) pOemDMParam->pPublicDMOut->dmCollate = DMCOLLATE_FALSE;
        if (pOemDMParam->pPublicDMIn) pOemDMParam->pPublicDMIn->dmCollate = DMCOLLATE_FALSE;
        // Traces a missing or unstamped output; the result does not change the answer.
        Dump(pOut);
        break;
    case OEMDM_CONVERT:
        // Any FALSE from ConvertOEMDevmode is dropped, and the mode still returns S_OK.
        ConvertOEMDevmode(pIn, pOut, pOemDMParam->hPrinter);
        FixPaperSize(pOemDMParam->pPublicDMOut);
        break;
    case OEMDM_MERGE:
        ConvertOEMDevmode(pIn, pOut, pOemDMParam->hPrinter);
        // When ConvertOEMDevmode rejected a null input without touching pOut, this still stamps
        // pOut's header.
        ResetOemDevHeader(pOut);
        FixPaperSize(pOemDMParam->pPublicDMOut);
        break;
    }
    return S_OK;
}
