// ADO's Connection over the Jet OLE DB provider, as the settings lock uses
// it: Open with "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=...;Jet
// OLEDB:Database Password=...;Mode=...", Execute of a text command (the Jet
// statement ALTER DATABASE PASSWORD [new] [old] among them), Close.
#pragma once

#include <memory>
#include <string>

#include "win32/wintypes.h"

#define adModeUnknown 0
#define adModeRead 1
#define adModeWrite 2
#define adModeReadWrite 3
#define adModeShareDenyRead 4
#define adModeShareDenyWrite 8
#define adModeShareExclusive 12
#define adModeShareDenyNone 16
#define adCmdText 1
#define adExecuteNoRecords 0x80
#define adConnectUnspecified (-1)

// ADO's error results.
#define ADO_E_PROVIDER_NOT_FOUND static_cast<HRESULT>(0x800A0E7Au)
#define ADO_E_OBJECT_CLOSED static_cast<HRESULT>(0x800A0E78u)
#define ADO_E_OBJECT_OPEN static_cast<HRESULT>(0x800A0E79u)
#define DB_SEC_E_AUTH_FAILED static_cast<HRESULT>(0x80040E4Du)
#define DB_E_ERRORSINCOMMAND static_cast<HRESULT>(0x80040E14u)

namespace vmk::db {
class Store;
}

class ADOConnection {
public:
    ADOConnection();
    ~ADOConnection(); // closes
    ADOConnection(const ADOConnection&) = delete;
    ADOConnection& operator=(const ADOConnection&) = delete;

    // The provider must be Microsoft.Jet.OLEDB.4.0 and the data source an
    // existing database file (never created). Mode: adMode names joined by
    // '|' ("Share Deny Read|Share Deny Write") or a number; both denials, or
    // Share Exclusive, open the database for this connection alone.
    HRESULT Open(LPCWSTR connectionString, LPCWSTR userId, LPCWSTR password, long options);
    // A text command; recordsAffected may be null. ALTER DATABASE PASSWORD
    // takes the new and the old password as bracketed names (or NULL).
    HRESULT Execute(LPCWSTR commandText, long* recordsAffected, long options);
    HRESULT Close();
    BOOL IsOpen() const;
    // Jet's error number of the last failure (0 after a success).
    long LastJetError() const { return lastError_; }

private:
    std::unique_ptr<vmk::db::Store> store_;
    long lastError_ = 0;
};
