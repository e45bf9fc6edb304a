// The port recorder of the setup program's start: the address of the first
// network printer with jobs in its queue goes to win.ini for the service tools.
#pragma once

#include "win32/windows.h"

// Passes over every failure; when no network printer has jobs (or its port is
// not an address port), PrintPortInUse keeps its value.
void RecordPortInUse();

// A dotted IPv4 address: four decimal numbers of 0 to 255 with one to three
// digits each, nothing else.
BOOL IsDottedIpv4(LPCSTR pszText);

// A port of this printer named by its address: a dotted IPv4 address, with or
// without "IP_" in front (either case).
BOOL IsAddressPort(LPCSTR pszPort);
