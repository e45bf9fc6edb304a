// The public DEVMODEW with its documented layout, and the OEM devmode parameter
// block that the universal driver hands to a plug-in's DevMode method.
#pragma once

#include <cstddef>

#include "win32/wintypes.h"

// CCHDEVICENAME and CCHFORMNAME count WCHARs, not bytes, so dmDeviceName takes 64 bytes and
// dmFormName 64 bytes; that is why dmSpecVersion lands at offset 64 and dmLogPixels at 102 + 64 =
// 166.
#define CCHDEVICENAME 32
#define CCHFORMNAME 32
// dmSpecVersion should carry this value when a record is built with the layout below.
#define DM_SPECVERSION 0x0401

// dmFields bits.
#define DM_ORIENTATION 0x00000001L
// Each dmFields bit says that one member holds a meaningful value; a member whose bit is clear
// should be ignored even if it is nonzero.
#define DM_PAPERSIZE 0x00000002L
#define DM_PAPERLENGTH 0x00000004L
#define DM_PAPERWIDTH 0x00000008L
#define DM_SCALE 0x00000010L
#define DM_COPIES 0x00000100L
#define DM_DEFAULTSOURCE 0x00000200L
#define DM_PRINTQUALITY 0x00000400L
#define DM_COLOR 0x00000800L
#define DM_DUPLEX 0x00001000L
#define DM_YRESOLUTION 0x00002000L
#define DM_TTOPTION 0x00004000L
#define DM_COLLATE 0x00008000L
#define DM_FORMNAME 0x00010000L
// The jump from DM_FORMNAME to DM_MEDIATYPE leaves out the bits of the display-arm members, which
// this header does not define.
#define DM_MEDIATYPE 0x02000000L
#define DM_DITHERTYPE 0x04000000L

#define DMORIENT_PORTRAIT 1
#define DMORIENT_LANDSCAPE 2
#define DMCOLOR_MONOCHROME 1
#define DMCOLOR_COLOR 2
#define DMCOLLATE_FALSE 0
#define DMCOLLATE_TRUE 1
#define DMDUP_SIMPLEX 1
#define DMDUP_VERTICAL 2
#define DMDUP_HORIZONTAL 3

// The paper codes are sparse; only the sizes this program uses are named, so any other dmPaperSize
// value has no name here.
#define DMPAPER_LETTER 1
#define DMPAPER_LEGAL 5
#define DMPAPER_EXECUTIVE 7
#define DMPAPER_A3 8
#define DMPAPER_A4 9
#define DMPAPER_A5 11
#define DMPAPER_B4 12
#define DMPAPER_B5 13
// With DMPAPER_USER the page size comes from dmPaperLength and dmPaperWidth, which need
// DM_PAPERLENGTH and DM_PAPERWIDTH set in dmFields.
#define DMPAPER_USER 256

// DevMode modes of the OEM plug-in interfaces.
#define OEMDM_SIZE 1
// Only one mode is passed per DevMode call, and each mode decides which of the In and Out members
// of OEMDMPARAM are used.
#define OEMDM_DEFAULT 2
#define OEMDM_CONVERT 3
#define OEMDM_MERGE 4

#pragma pack(push, 2)
// The 2-byte packing lowers the record's alignment to 2, but its fields already fall on their
// natural boundaries, so the offsets asserted below are the same with or without it.
struct DEVMODEW {
    WCHAR dmDeviceName[CCHDEVICENAME];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    WORD dmSize;
    WORD dmDriverExtra;
    DWORD dmFields;
    // The printer arm of the union; the display arm is not used here.
    SHORT dmOrientation;
    SHORT dmPaperSize;
    SHORT dmPaperLength;
    SHORT dmPaperWidth;
    SHORT dmScale;
    SHORT dmCopies;
    SHORT dmDefaultSource;
    SHORT dmPrintQuality;
    SHORT dmColor;
    SHORT dmDuplex;
    SHORT dmYResolution;
    SHORT dmTTOption;
    SHORT dmCollate;
    WCHAR dmFormName[CCHFORMNAME];
    WORD dmLogPixels;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    DWORD dmNup;
    DWORD dmDisplayFrequency;
    DWORD dmICMMethod;
    DWORD dmICMIntent;
    DWORD dmMediaType;
    DWORD dmDitherType;
    DWORD dmReserved1;
    DWORD dmReserved2;
    DWORD dmPanningWidth;
    DWORD dmPanningHeight;
};
#pragma pack(pop)
using PDEVMODEW = DEVMODEW*;
using LPDEVMODEW = DEVMODEW*;

// 220 is the public part alone: dmPanningHeight at 216 plus 4 bytes. A full devmode is dmSize plus
// dmDriverExtra bytes, with the private data starting dmSize bytes after the record's start.
static_assert(sizeof(DEVMODEW) == 220);
static_assert(offsetof(DEVMODEW, dmSize) == 68 && offsetof(DEVMODEW, dmFields) == 72);
static_assert(offsetof(DEVMODEW, dmOrientation) == 76 && offsetof(DEVMODEW, dmPaperSize) == 78);
static_assert(offsetof(DEVMODEW, dmPaperLength) == 80 && offsetof(DEVMODEW, dmPaperWidth) == 82);
static_assert(offsetof(DEVMODEW, dmCopies) == 86 && offsetof(DEVMODEW, dmPrintQuality) == 90);
static_assert(offsetof(DEVMODEW, dmColor) == 92 && offsetof(DEVMODEW, dmYResolution) == 96);
static_assert(offsetof(DEVMODEW, dmCollate) == 100 && offsetof(DEVMODEW, dmFormName) == 102);
static_assert(offsetof(DEVMODEW, dmLogPixels) == 166 && offsetof(DEVMODEW, dmBitsPerPel) == 168);
static_assert(offsetof(DEVMODEW, dmNup) == 180 && offsetof(DEVMODEW, dmMediaType) == 196);
static_assert(offsetof(DEVMODEW, dmPanningHeight) == 216);

// The parameter block of IPrintOemUni::DevMode and IPrintOemUI::DevMode.
struct OEMDMPARAM {
    // cbSize is the size of this block, so a callee can check which layout it was given.
    DWORD cbSize;
    PVOID pdriverobj;
    HANDLE hPrinter;
    HANDLE hModule;
    // The In members describe the devmode being read, and the Out members the buffers being
    // filled.
    PDEVMODEW pPublicDMIn;
    PDEVMODEW pPublicDMOut;
    PVOID pOEMDMIn;
    PVOID pOEMDMOut;
    // cbBufSize is the number of bytes available at pOEMDMOut.
    DWORD cbBufSize;
};
using POEMDMPARAM = OEMDMPARAM*;

// The header the universal driver puts before each plug-in's private devmode.
struct OEM_DMEXTRAHEADER {
    // dwSize counts the whole private devmode, header included.
    DWORD dwSize;
    DWORD dwSignature;
    DWORD dwVersion;
};
using POEM_DMEXTRAHEADER = OEM_DMEXTRAHEADER*;
// Three DWORDs with no padding, so a plug-in's own fields start 12 bytes after the header.
static_assert(sizeof(OEM_DMEXTRAHEADER) == 12);
