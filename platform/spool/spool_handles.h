// Printer handles: what an open printer handle holds (its printer, access and
// the document being written), as objects of the platform's handle table.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "win32/handles.h"

namespace vmk::spool {

struct PrinterHandle : win32::HandleObject {
    std::mutex lock;     // guards the document fields
    std::string printer; // canonical name as installed (UTF-8); "" for a monitor's handle
    std::string xcv;     // the port monitor of a ",XcvMonitor <name>" handle, "" for a printer
    uint32_t access = 0;
    uint32_t jobId = 0;        // the document started by StartDocPrinter, 0 when none
    std::FILE* data = nullptr; // the job file while a document is open
    ~PrinterHandle() override;
    void Close() override;
};

HANDLE RegisterPrinterHandle(std::shared_ptr<PrinterHandle> handle);
// The printer handle behind h; null for any other kind of handle or none.
std::shared_ptr<PrinterHandle> LookupPrinterHandle(HANDLE h);
// Closes h in the handle table.
void UnregisterPrinterHandle(HANDLE h);

} // namespace vmk::spool
