// What the two service tools' channels share: the printer's USB device search
// and its pipe names (shared/usb_device_search.h, also the status monitor's),
// the printer's address from win.ini and the Connect key, and the network
// printer's form of a request on TCP port 9100.
#pragma once

#include "shared/build_record.h"
#include "shared/usb_device_search.h"
#include "win32/wintypes.h"

// The tools reach the network printer on TCP by the network build's names:
// its monitor section in win.ini and its key prefix before every request.
inline constexpr const vmk::BuildRecord& ServiceNetBuild = vmk::BuildOf(vmk::BuildId::Network);

#define SERVICE_TCP_PORT 9100
#define SERVICE_TIMEOUT_MS 5000
#define SERVICE_WRITE_TRIES 3
#define SERVICE_PATH_SIZE USB_DEVICE_PATH_SIZE
// A request is at most this long; with the key prefix it fits the 260-byte buffer.
#define SERVICE_MAX_REQUEST 255
#define SERVICE_NET_PREFIX (ServiceNetBuild.keyPrefix.A())
#define SERVICE_NET_PREFIX_LEN (ServiceNetBuild.keyPrefix.Length())
static_assert(SERVICE_MAX_REQUEST + SERVICE_NET_PREFIX_LEN < 260);
// The probe both tools send to learn whether the printer answers on TCP.
inline constexpr vmk::BuildName ServiceNetProbe =
    vmk::BuildName::Join(ServiceNetBuild.keyPrefix, "CloseSocket?");
// PrintPortInUse is read into 16 characters: a dotted IPv4 address.
#define SERVICE_ADDRESS_SIZE 16

// The network printer's address when win.ini names none (a build setting).
extern const char FactoryPrinterAddress[];

// PrintPortInUse of the network printer's monitor section in win.ini into 16
// characters, the factory address when the key is missing (and, with
// bEmptyIsDefault, when it is empty).
void ReadPrinterAddress(char* pszAddress, BOOL bEmptyIsDefault);
// Connect = "1" or "0" in that section of "<Windows folder>\win.ini".
BOOL WriteConnectKey(const char* pszWindowsDir, BOOL bConnected);

// The key prefix and the request's bytes (raw bytes pass whole) into pOut; the
// length sent, or -1 when the request is longer than SERVICE_MAX_REQUEST.
int BuildNetRequest(char* pOut, DWORD cbOut, const char* pRequest, int cbRequest);
