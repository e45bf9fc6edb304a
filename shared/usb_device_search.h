// The printer's USB device search, shared by the status monitor and the service
// tools: the device interface path of the printer's command interface, its
// two pipe names and the test open of the device.
#pragma once

#include "win32/wintypes.h"

// Room for a device path or a pipe name, terminator included.
#define USB_DEVICE_PATH_SIZE 260

// "usb\vid_xxxx&pid_0032&rev_0001&mi_01" with the build's vendor id.
extern const char UsbHardwareIdPrefix[];

// The device interface path of the printer's USB interface: the first present
// device whose first hardware id (lower-cased, not empty) equals the prefix
// or a leading part of it; FALSE when there is none or its path does not fit.
BOOL FindPrinterDevicePath(char* pszPath, DWORD cchPath);
// The pipe names "%s\PIPE00" and "%s\PIPE01" of a device path, each in
// USB_DEVICE_PATH_SIZE characters; FALSE (names untouched) when they do not fit.
BOOL FormatPipeNames(const char* pszDevicePath, char* pszWritePipe, char* pszReadPipe);
// Opens the device path for reading and writing and closes it: TRUE when it opened.
BOOL TestOpenDevice(const char* pszDevicePath);
