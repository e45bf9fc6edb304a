// Printer handles in the platform's handle table.
#include "spool/spool_handles.h"

#include "spool/spool_store.h"

namespace vmk::spool {

PrinterHandle::~PrinterHandle() {
    Close();
}

// Nulling data under the lock means a later call, as from the destructor, does not close the file
// again.
void PrinterHandle::Close() {
    std::lock_guard<std::mutex> g(lock);
    if (data) std::fclose(data);
    data = nullptr;
}

HANDLE RegisterPrinterHandle(std::shared_ptr<PrinterHandle> handle) {
    store::EnsureResetRegistered();
    return win32::RegisterHandle(std::move(handle));
}

std::shared_ptr<PrinterHandle> LookupPrinterHandle(HANDLE h) {
    return win32::LookupHandle<PrinterHandle>(h);
}

void UnregisterPrinterHandle(HANDLE h) {
    // The handle table drops the object through CloseHandle.
    CloseHandle(h);
}

} // namespace vmk::spool
