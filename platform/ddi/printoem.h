// What every universal-driver plug-in shares: the GetInfo modes, the
// publisher record, the plug-in interface version and the records that the
// rendering plug-in's interface passes along.
#pragma once

#include <cstddef>

#include "ddi/devmode.h"
#include "ddi/devobj.h"
#include "ddi/winddi.h"
#include "win32/wintypes.h"

// The interface version a plug-in reports in its enable data.
#define PRINTER_OEMINTF_VERSION 0x00010000

// GetInfo modes.
#define OEMGI_GETSIGNATURE 1
#define OEMGI_GETINTERFACEVERSION 2
#define OEMGI_GETVERSION 3
#define OEMGI_GETPUBLISHERINFO 4

// The per-device record of a plug-in, as the universal driver sees it.
using PDEVOEM = PVOID;

struct PUBLISHERINFO {
    DWORD dwMode;
    WORD wMinoutlinePPEM;
    WORD wMaxbitmapPPEM;
};
using PPUBLISHERINFO = PUBLISHERINFO*;
static_assert(sizeof(PUBLISHERINFO) == 8);

struct OEMMEMORYUSAGE {
    DWORD dwFixedMemoryUsage;
    DWORD dwPercentMemoryUsage;
    DWORD dwMaxBandSize;
};
using POEMMEMORYUSAGE = OEMMEMORYUSAGE*;

// Parameters of the image-processing callback.
struct IPPARAMS {
    DWORD dwSize;
    POINT ptOffset;
    PSTR pOptions;
    BOOL bBanding;
    BOOL bBlankBand;
};
using PIPPARAMS = IPPARAMS*;

struct UNIFONTOBJ;
using PUNIFONTOBJ = UNIFONTOBJ*;
using PFNGETINFO = BOOL (*)(PUNIFONTOBJ pUFObj, DWORD dwInfoID, PVOID pData, DWORD dwDataSize,
                            PDWORD pcbNeeded);
struct UNIFONTOBJ {
    ULONG ulFontID;
    DWORD dwFlags;
    IFIMETRICS* pIFIMetrics;
    PFNGETINFO pfnGetInfo;
};

struct FINVOCATION {
    DWORD dwCount;
    PBYTE pubCommand;
};
using PFINVOCATION = FINVOCATION*;

// The bitmap header of ImageProcessing belongs to the graphics interface.
struct BITMAPINFOHEADER;
using PBITMAPINFOHEADER = BITMAPINFOHEADER*;
