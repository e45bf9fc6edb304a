// The device object that the universal driver passes to every plug-in call,
// with its table of helper functions (DrvWriteSpoolBuf carries the job stream).
#pragma once

#include "ddi/devmode.h"
#include "win32/wintypes.h"

struct DEVOBJ;
using PDEVOBJ = DEVOBJ*;

// The helper-function table of the device object.
struct DRVPROCS {
    // Appends cbSize bytes to the spooler's job; returns the count written.
    DWORD (*DrvWriteSpoolBuf)(PDEVOBJ pdevobj, PVOID pBuffer, DWORD cbSize);
    INT (*DrvXMoveTo)(PDEVOBJ pdevobj, INT x, DWORD dwFlags);
    INT (*DrvYMoveTo)(PDEVOBJ pdevobj, INT y, DWORD dwFlags);
    BOOL (*DrvGetDriverSetting)
    (PVOID pdriverobj, PCSTR Feature, PVOID pOutput, DWORD cbSize, PDWORD pcbNeeded,
     PDWORD pdwOptionsReturned);
    BOOL (*DrvGetStandardVariable)
    (PDEVOBJ pdevobj, DWORD dwIndex, PVOID pBuffer, DWORD cbSize, PDWORD pcbNeeded);
    BOOL (*DrvGetGPDData)
    (PDEVOBJ pdevobj, DWORD dwType, PVOID pInputData, PVOID pBuffer, DWORD cbSize, PDWORD pcbNeeded);
    BOOL (*DrvUniTextOut)
    (void* pso, void* pstro, void* pfo, void* pco, RECTL* prclExtra, RECTL* prclOpaque, void* pboFore,
     void* pboOpaque, POINTL* pptlBrushOrg, DWORD mix);
    DWORD (*DrvWriteAbortBuf)(PDEVOBJ pdevobj, PVOID pBuffer, DWORD cbSize, DWORD dwWait);
};
using PDRVPROCS = DRVPROCS*;

struct DEVOBJ {
    DWORD dwSize;
    PVOID pdevOEM;       // the plug-in's per-device record
    HANDLE hEngine;      // the engine's device handle
    HANDLE hPrinter;     // spooler printer handle
    HANDLE hOEM;         // plug-in module handle
    PDEVMODEW pPublicDM; // public DEVMODE of the document
    PVOID pOEMDM;        // this plug-in's private devmode
    PDRVPROCS pDrvProcs; // helper functions
};
