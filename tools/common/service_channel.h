// What the two service tools' channels share: the printer's USB device search
// and its pipe names (shared/usb_device_search.h, also the status monitor's),
// the printer's address from win.ini and the Connect key, and the "NET." form
// of a request on TCP port 9100.
#pragma once

#include "shared/usb_device_search.h"
#include "win32/wintypes.h"

#define SERVICE_TCP_PORT 9100
#define SERVICE_TIMEOUT_MS 5000
#define SERVICE_WRITE_TRIES 3
#define SERVICE_PATH_SIZE USB_DEVICE_PATH_SIZE
// A request is at most this long; with "NET." it fits the 260-byte buffer.
#define SERVICE_MAX_REQUEST 255
#define SERVICE_NET_PREFIX "NET."
#define SERVICE_NET_PREFIX_LEN 4
// PrintPortInUse is read into 16 characters: a dotted IPv4 address.
#define SERVICE_ADDRESS_SIZE 16

// The network printer's address when win.ini names none (a build setting).
extern const char FactoryPrinterAddress[];

// win.ini [DRVSTM_VMK731LN] PrintPortInUse into 16 characters, the factory
// address when the key is missing (and, with bEmptyIsDefault, when it is empty).
void ReadPrinterAddress(char* pszAddress, BOOL bEmptyIsDefault);
// [DRVSTM_VMK731LN] Connect = "1" or "0" in "<Windows folder>\win.ini".
BOOL WriteConnectKey(const char* pszWindowsDir, BOOL bConnected);

// "NET." and the request's bytes (raw bytes pass whole) into pOut; the
// length sent, or -1 when the request is longer than SERVICE_MAX_REQUEST.
int BuildNetRequest(char* pOut, DWORD cbOut, const char* pRequest, int cbRequest);
