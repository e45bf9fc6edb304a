// The address tool's channel: a record that each button press builds anew,
// and the free routines on it: the USB search, the TCP connection and probe,
// the write with its tries and the read, each opening and closing its pipe.
#pragma once

#include "common/service_channel.h"
#include "net/winsock2.h"
#include "win32/wintypes.h"

// The named events of the USB write and read (visible to other programs).
#define WRITE_EVENT_NAME "WriteToUSB"
#define READ_EVENT_NAME "ReadForUSB"
#define WRITE_WAIT_MS 1000
#define READ_WAIT_MS 100

struct ChannelRecord {
    SOCKET socket;
    sockaddr_in addr;
    WSADATA wsaData;
    int bUsb;
    HANDLE hWrite;
    HANDLE hRead;
    char szWritePipe[SERVICE_PATH_SIZE];
    char szReadPipe[SERVICE_PATH_SIZE];
    int bConnected;
};

// Handles null, names empty, not connected, no socket.
void InitChannelRecord(ChannelRecord* pRecord);
// Ends what the press left open: the connection and its Winsock start-up.
void CloseChannelRecord(ChannelRecord* pRecord);

int FindUsbPrinter(ChannelRecord* pRecord);
int ConnectNetPrinter(ChannelRecord* pRecord);
// The TCP probe: connect, ServiceNetProbe, close; the connected flag.
int ProbeNetPrinter(ChannelRecord* pRecord);
// USB search, else the TCP probe: the connected flag.
int FindPrinter(ChannelRecord* pRecord);

int WriteCommand(ChannelRecord* pRecord, const BYTE* pData, int cbData);
int ReadReply(ChannelRecord* pRecord, BYTE* pBuffer, int cbBuffer);
int SendToPrinter(ChannelRecord* pRecord, const BYTE* pData, int cbData);
int ReceiveFromPrinter(ChannelRecord* pRecord, BYTE* pBuffer, int cbBuffer);
