// GetPrinterDataW: the value names of a printer handle, answered by the
// component behind the printer (its language monitor) as a DWORD.
#include <cstring>
#include <mutex>

#include "machine/machine.h"
#include "spool/spool_admin.h"
#include "spool/spool_handles.h"
#include "spool/spool_win32.h"
#include "spool/winspool.h"
#include "win32/convert.h"
#include "win32/registry.h"

namespace vmk::spool {

namespace {

// Value names are short command texts; a longer one is refused unread.
constexpr size_t kMaxValueName = 1024;

std::mutex g_answererMutex;
PrinterDataAnswerer g_answerer;

void EnsureResetRegistered() {
    static std::once_flag once;
    std::call_once(once, [] {
        machine::RegisterReset([] {
            std::lock_guard<std::mutex> lock(g_answererMutex);
            g_answerer = nullptr;
        });
    });
}

} // namespace

void SetPrinterDataAnswerer(PrinterDataAnswerer answerer) {
    EnsureResetRegistered();
    std::lock_guard<std::mutex> lock(g_answererMutex);
    g_answerer = std::move(answerer);
}

} // namespace vmk::spool

using namespace vmk::spool;

DWORD GetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                      LPDWORD pcbNeeded) {
    const auto handle = LookupPrinterHandle(hPrinter);
    if (!handle) return ERROR_INVALID_HANDLE;
    if (!pValueName || !pcbNeeded || (nSize && !pData)) return ERROR_INVALID_PARAMETER;
    std::u16string_view name = vmk::win32::WideView(pValueName);
    if (name.empty() || name.size() > kMaxValueName) return ERROR_FILE_NOT_FOUND;
    const auto printer = FindPrinter(handle->printer);
    if (!printer) return ERROR_INVALID_HANDLE; // removed since it was opened
    PrinterDataAnswerer answerer;
    {
        std::lock_guard<std::mutex> lock(g_answererMutex);
        answerer = g_answerer;
    }
    const std::optional<uint32_t> value = answerer ? answerer(*printer, name) : std::nullopt;
    if (!value) return ERROR_FILE_NOT_FOUND;
    *pcbNeeded = sizeof(DWORD);
    if (pType) *pType = REG_DWORD;
    if (nSize < sizeof(DWORD)) return ERROR_MORE_DATA;
    const DWORD v = *value;
    std::memcpy(pData, &v, sizeof v);
    return ERROR_SUCCESS;
}
