// Glue between the UI plug-in's lists and the devmode module: the output-paper
// list's indexes and the seven public DEVMODE fields the private devmode shadows.
#pragma once

#include "devmode/devmode.h"
#include "ddi/devmode.h"
#include "win32/wintypes.h"

// Entries of the output-paper list (paper-table rows without A3, B4,
// 11 x 17 in, A3F and A3 Wide).
#define PAPER_COMBO_ENTRIES 38

// CopyDevmodeFields directions.
#define COPY_DM_TO_MY 0 // public values into the private devmode
#define COPY_MY_TO_DM 1 // private values into the public DEVMODE

// Windows paper code -> index into the output-paper list (0 for a row the
// list does not show).
SHORT ComboIndexFromCode(SHORT sDmPaperSize);
// Index into the output-paper list -> Windows paper code (A4 for an index
// outside the list or a row that is never looked up).
SHORT CodeFromComboIndex(SHORT sIndex);
// Copies the seven shadowed fields one way or the other; nothing when either
// record is missing. dmFields is not changed.
void CopyDevmodeFields(PDEVMODEW pdm, POEMDEV pOemDev, DWORD dwDirection);
// The "lpdm" and "lpmy" traces of the shadowed fields, each when its record is there.
void TraceDevmodeFields(PDEVMODEW pdm, PCOEMDEV pOemDev);
