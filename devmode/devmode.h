// The printer's private devmode (OEMDEV) with its two mark records, and the
// devmode module that both plug-ins carry: size, default, convert, merge.
#pragma once

#include <cstddef>

#include "ddi/devmode.h"
#include "win32/wintypes.h"

// Stored in DEVMODEs that outlive both plug-ins: every offset is a file format.
#define OEMDEV_SIZE 2408
#define OEMDEV_SIGNATURE 0x4D534654 // 'MSFT'
#define OEMDEV_VERSION 1

// Text widths in WCHARs, terminator included.
#define CCH_CONTRASTTEXT 10
#define CCH_USERSIZENAME 31
#define CCH_FORMNAME 31
#define CCH_MARKTEXT 121
#define CCH_MARKFONTNAME 33
#define CCH_MARKFILE 261
// The user-size name as ReadPaperSettings hands it out (31 characters at most).
#define CCH_PAPERSETTING 32
// The printer name read from the driver resource file (31 characters at most).
#define CCH_MODULEPRINTERNAME 32

#define USERFORM_SLOTS 6
#define USERFORM_DEFINED_SLOT 5 // the last slot always holds the user-defined size

// Which mark record InitMarkSettings works on.
#define MARK_LETTERHEAD 0
#define MARK_WATERMARK 1

#pragma pack(push, 2)

// Letterhead and watermark share one layout.
struct MARKSETTINGS {
    BYTE printing;
    BYTE placement;
    BYTE type;
    BYTE firstonly;
    SHORT intensity;
    BYTE bReserved6[2];
    SHORT xoffset;
    SHORT yoffset;
    SHORT unit;
    BYTE bReserved14[2];
    WCHAR text[CCH_MARKTEXT];
    WCHAR fontname[CCH_MARKFONTNAME];
    SHORT fontsize;
    BYTE bReserved326[2];
    DWORD fontcolor; // 0x00BBGGRR
    SHORT angle;
    BYTE bReserved334[2];
    signed char underline;
    signed char italic;
    signed char bold;
    signed char strikeout;
    signed char outline;
    BYTE bReserved341[7];
    WCHAR file[CCH_MARKFILE];
    BYTE format;
    BYTE bReserved871;
    SHORT imagesize;
    BYTE bReserved874[2];
};
using PMARKSETTINGS = MARKSETTINGS*;

struct USERFORMSLOT {
    SHORT sIndex;
    SHORT sReserved; // always 0
    SHORT sWidth;    // 0.1 mm
    SHORT sLength;   // 0.1 mm
    WCHAR szName[CCH_FORMNAME];
};

struct OEMDEV {
    DWORD dwSize;
    DWORD dwSignature;
    DWORD dwVersion;
    ULONG ulHorzRes;
    ULONG ulVertRes;
    DWORD JobWorkA;
    WORD JobWorkB;
    BYTE bReserved26[6];
    DWORDLONG JobWorkC;
    SHORT Orientation;
    SHORT PrintQuality;
    SHORT xResolution;
    SHORT yResolution;
    SHORT ColorMode;
    SHORT PaperSize;
    SHORT PaperSource;
    SHORT Copies;
    SHORT Collate;
    SHORT PaperType;
    SHORT Dithering;
    SHORT DitherType;
    SHORT Brightness;
    SHORT PageOrder;
    SHORT TonerSave;
    SHORT PrintLayout;
    SHORT NupPages;
    SHORT NupOrder;
    SHORT NupFrame;
    SHORT ZoomOptions;
    SHORT ZoomPaperSize;
    SHORT ZoomTo;
    SHORT ZoomRatio;
    SHORT ZoomLocation;
    SHORT Rotate180;
    SHORT Poster;
    SHORT DSided;
    SHORT ds_edge;
    SHORT TopMargin;
    SHORT LeftMargin;
    BYTE bReserved100[2];
    SHORT UserWidth;
    SHORT UserLength;
    SHORT MinUserSize[7];
    SHORT AdvancedFlag;
    SHORT sReserved122;
    BYTE bReserved124[6];
    SHORT ContrastOn;
    WCHAR ContrastText[CCH_CONTRASTTEXT];
    SHORT ManuDblPrtFlag;
    SHORT sReserved154;
    SHORT UserFormCount;
    SHORT CurrentUserSize[7];
    WCHAR UserSizeName[CCH_USERSIZENAME];
    USERFORMSLOT UserForms[USERFORM_SLOTS];
    BYTE bReserved654[2];
    MARKSETTINGS lh;
    MARKSETTINGS wm;
};
using POEMDEV = OEMDEV*;
using PCOEMDEV = const OEMDEV*;

#pragma pack(pop)

static_assert(sizeof(MARKSETTINGS) == 876);
static_assert(offsetof(MARKSETTINGS, printing) == 0);
static_assert(offsetof(MARKSETTINGS, placement) == 1);
static_assert(offsetof(MARKSETTINGS, type) == 2);
static_assert(offsetof(MARKSETTINGS, firstonly) == 3);
static_assert(offsetof(MARKSETTINGS, intensity) == 4);
static_assert(offsetof(MARKSETTINGS, bReserved6) == 6);
static_assert(offsetof(MARKSETTINGS, xoffset) == 8);
static_assert(offsetof(MARKSETTINGS, yoffset) == 10);
static_assert(offsetof(MARKSETTINGS, unit) == 12);
static_assert(offsetof(MARKSETTINGS, bReserved14) == 14);
static_assert(offsetof(MARKSETTINGS, text) == 16);
static_assert(offsetof(MARKSETTINGS, fontname) == 258);
static_assert(offsetof(MARKSETTINGS, fontsize) == 324);
static_assert(offsetof(MARKSETTINGS, bReserved326) == 326);
static_assert(offsetof(MARKSETTINGS, fontcolor) == 328);
static_assert(offsetof(MARKSETTINGS, angle) == 332);
static_assert(offsetof(MARKSETTINGS, bReserved334) == 334);
static_assert(offsetof(MARKSETTINGS, underline) == 336);
static_assert(offsetof(MARKSETTINGS, italic) == 337);
static_assert(offsetof(MARKSETTINGS, bold) == 338);
static_assert(offsetof(MARKSETTINGS, strikeout) == 339);
static_assert(offsetof(MARKSETTINGS, outline) == 340);
static_assert(offsetof(MARKSETTINGS, bReserved341) == 341);
static_assert(offsetof(MARKSETTINGS, file) == 348);
static_assert(offsetof(MARKSETTINGS, format) == 870);
static_assert(offsetof(MARKSETTINGS, bReserved871) == 871);
static_assert(offsetof(MARKSETTINGS, imagesize) == 872);
static_assert(offsetof(MARKSETTINGS, bReserved874) == 874);

static_assert(sizeof(USERFORMSLOT) == 70);
static_assert(offsetof(USERFORMSLOT, sIndex) == 0);
static_assert(offsetof(USERFORMSLOT, sReserved) == 2);
static_assert(offsetof(USERFORMSLOT, sWidth) == 4);
static_assert(offsetof(USERFORMSLOT, sLength) == 6);
static_assert(offsetof(USERFORMSLOT, szName) == 8);

static_assert(sizeof(OEMDEV) == OEMDEV_SIZE);
static_assert(offsetof(OEMDEV, dwSize) == 0);
static_assert(offsetof(OEMDEV, dwSignature) == 4);
static_assert(offsetof(OEMDEV, dwVersion) == 8);
static_assert(offsetof(OEMDEV, ulHorzRes) == 12);
static_assert(offsetof(OEMDEV, ulVertRes) == 16);
static_assert(offsetof(OEMDEV, JobWorkA) == 20);
static_assert(offsetof(OEMDEV, JobWorkB) == 24);
static_assert(offsetof(OEMDEV, bReserved26) == 26);
static_assert(offsetof(OEMDEV, JobWorkC) == 32);
static_assert(offsetof(OEMDEV, Orientation) == 40);
static_assert(offsetof(OEMDEV, PrintQuality) == 42);
static_assert(offsetof(OEMDEV, xResolution) == 44);
static_assert(offsetof(OEMDEV, yResolution) == 46);
static_assert(offsetof(OEMDEV, ColorMode) == 48);
static_assert(offsetof(OEMDEV, PaperSize) == 50);
static_assert(offsetof(OEMDEV, PaperSource) == 52);
static_assert(offsetof(OEMDEV, Copies) == 54);
static_assert(offsetof(OEMDEV, Collate) == 56);
static_assert(offsetof(OEMDEV, PaperType) == 58);
static_assert(offsetof(OEMDEV, Dithering) == 60);
static_assert(offsetof(OEMDEV, DitherType) == 62);
static_assert(offsetof(OEMDEV, Brightness) == 64);
static_assert(offsetof(OEMDEV, PageOrder) == 66);
static_assert(offsetof(OEMDEV, TonerSave) == 68);
static_assert(offsetof(OEMDEV, PrintLayout) == 70);
static_assert(offsetof(OEMDEV, NupPages) == 72);
static_assert(offsetof(OEMDEV, NupOrder) == 74);
static_assert(offsetof(OEMDEV, NupFrame) == 76);
static_assert(offsetof(OEMDEV, ZoomOptions) == 78);
static_assert(offsetof(OEMDEV, ZoomPaperSize) == 80);
static_assert(offsetof(OEMDEV, ZoomTo) == 82);
static_assert(offsetof(OEMDEV, ZoomRatio) == 84);
static_assert(offsetof(OEMDEV, ZoomLocation) == 86);
static_assert(offsetof(OEMDEV, Rotate180) == 88);
static_assert(offsetof(OEMDEV, Poster) == 90);
static_assert(offsetof(OEMDEV, DSided) == 92);
static_assert(offsetof(OEMDEV, ds_edge) == 94);
static_assert(offsetof(OEMDEV, TopMargin) == 96);
static_assert(offsetof(OEMDEV, LeftMargin) == 98);
static_assert(offsetof(OEMDEV, bReserved100) == 100);
static_assert(offsetof(OEMDEV, UserWidth) == 102);
static_assert(offsetof(OEMDEV, UserLength) == 104);
static_assert(offsetof(OEMDEV, MinUserSize) == 106);
static_assert(offsetof(OEMDEV, AdvancedFlag) == 120);
static_assert(offsetof(OEMDEV, sReserved122) == 122);
static_assert(offsetof(OEMDEV, bReserved124) == 124);
static_assert(offsetof(OEMDEV, ContrastOn) == 130);
static_assert(offsetof(OEMDEV, ContrastText) == 132);
static_assert(offsetof(OEMDEV, ManuDblPrtFlag) == 152);
static_assert(offsetof(OEMDEV, sReserved154) == 154);
static_assert(offsetof(OEMDEV, UserFormCount) == 156);
static_assert(offsetof(OEMDEV, CurrentUserSize) == 158);
static_assert(offsetof(OEMDEV, UserSizeName) == 172);
static_assert(offsetof(OEMDEV, UserForms) == 234);
static_assert(offsetof(OEMDEV, bReserved654) == 654);
static_assert(offsetof(OEMDEV, lh) == 656);
static_assert(offsetof(OEMDEV, wm) == 1532);

// The DevMode operation behind both plug-ins' DevMode method: modes
// OEMDM_SIZE, OEMDM_DEFAULT, OEMDM_CONVERT, OEMDM_MERGE. S_OK, or E_FAIL with
// ERROR_INVALID_PARAMETER for a missing block or an unknown mode.
HRESULT hrOEMDevMode(DWORD dwMode, POEMDMPARAM pOemDMParam);

// Fills pOut from pIn's fields, or with the defaults when pIn is null (user
// forms enumerated on hPrinter; the UI build opens a printer of its own).
void SetDefault_OemDev(POEMDEV pOut, PCOEMDEV pIn, HANDLE hPrinter);
// The same for the default mode, on the block's records and printer handle.
void DefaultOEMDevmode(POEMDMPARAM pOemDMParam);
// Copies (pIn given) or defaults one mark record: MARK_LETTERHEAD or MARK_WATERMARK.
void InitMarkSettings(POEMDEV pOut, PCOEMDEV pIn, int iWhich);
// FALSE when either record is missing; a foreign or short input gives the defaults.
BOOL ConvertOEMDevmode(PCOEMDEV pIn, POEMDEV pOut, HANDLE hPrinter);
// FALSE for no record, else sets size, signature and version.
BOOL ResetOemDevHeader(POEMDEV pOemDev);
// Stores the printer's user forms (slots 0..5, paper-table rows 22..39);
// returns how many went into the paper table (18 at most). hPrinter stays open.
SHORT EnumUserForms(POEMDEV pOemDev, HANDLE hPrinter);
// The user-size name from the driver resource file into pwszName (32 WCHARs,
// terminator included); the UI build also reads the module printer name.
BOOL ReadPaperSettings(PWSTR pwszName);
// The record check: traces a missing, short or foreign record; changes nothing.
// TRUE when the record is one of ours.
BOOL Dump(PCOEMDEV pOemDev);

// UI build: the user forms on a printer opened by the module printer name and
// closed again; 0 when the printer cannot be opened or its forms listed.
SHORT EnumUserFormsByName(POEMDEV pOemDev);

// UI build: the process-wide printer name from [COMMON] PRINTER_NAME of the
// driver resource file, shared by the UI plug-in and this module. Two readers
// set it: the UI plug-in's InitSettingFiles (native driver folder, once per
// process at its first entry) and ReadPaperSettings (the "Windows NT x86"
// folder, for every default record). ReadPaperSettings runs right before the
// default record's user forms are listed, so it is the one that sets it last
// whenever the name is used for that. Writers go through SetModulePrinterName,
// which bounds the text to 31 characters.
extern WCHAR g_wszModulePrinterName[CCH_MODULEPRINTERNAME];
void SetModulePrinterName(PCWSTR pwszName);

// Puts the module's process-wide state (paper table, names) back to its load
// state. For tests, which register it with the machine's reset hooks; the
// plug-ins never register it, since a plug-in may be unloaded before the
// process's hook list runs.
void ResetDevmodeModule();
