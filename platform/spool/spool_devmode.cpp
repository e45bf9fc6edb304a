// Devmodes the spooler keeps for a printer: its own (SetPrinter level 8) and
// each user's printing preferences (level 9), handed out by GetPrinter and
// DocumentProperties.
#include <algorithm>
#include <cstring>

#include "spool/spool_admin.h"
#include "spool/spool_devmode.h"
#include "spool/spool_handles.h"
#include "spool/spool_store.h"
#include "spool/spool_win32.h"
#include "spool/winspool.h"
#include "win32/paths.h"

using namespace vmk::spool;

namespace {

constexpr LONG kDocumentPropertiesOk = 1; // IDOK
// What a printer with nothing stored answers: the public fields it knows.
constexpr DWORD kDefaultFields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_SCALE |
                                 DM_COPIES | DM_DEFAULTSOURCE | DM_PRINTQUALITY | DM_COLOR | DM_YRESOLUTION |
                                 DM_COLLATE | DM_FORMNAME;
constexpr SHORT kDefaultSourceAuto = 7; // DMBIN_AUTO

// Sets the last error and returns FALSE.
BOOL Failed(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Empty when GetUserNameA fails. The empty key is also the printer's own devmode, so lookups under
// an empty user find that instead.
std::string CurrentUser() {
    char buf[256];
    DWORD n = sizeof buf;
    return GetUserNameA(buf, &n) ? std::string(buf) : std::string();
}

// A4 portrait, 600 dpi, colour, one copy; paper length and width are in tenths of a millimetre
// (2970 by 2100 is 297 by 210 mm). The device name is cut to CCHDEVICENAME - 1 units, and
// zero-initialisation leaves it terminated. There are no driver bytes, so the size is exactly
// sizeof(DEVMODEW).
std::vector<uint8_t> DefaultDevmode(const std::string& printer) {
    DEVMODEW dm{};
    const std::u16string name = store::Widen(printer);
    std::copy_n(name.begin(), std::min<size_t>(name.size(), CCHDEVICENAME - 1), dm.dmDeviceName);
    dm.dmSpecVersion = DM_SPECVERSION;
    dm.dmSize = sizeof(DEVMODEW);
    dm.dmFields = kDefaultFields;
    dm.dmOrientation = DMORIENT_PORTRAIT;
    dm.dmPaperSize = DMPAPER_A4;
    dm.dmPaperLength = 2970;
    dm.dmPaperWidth = 2100;
    dm.dmScale = 100;
    dm.dmCopies = 1;
    dm.dmDefaultSource = kDefaultSourceAuto;
    dm.dmPrintQuality = 600;
    dm.dmColor = DMCOLOR_COLOR;
    dm.dmYResolution = 600;
    dm.dmCollate = DMCOLLATE_FALSE;
    // Only two units are copied; the terminator comes from the zeroed struct.
    std::copy_n(u"A4", 2, dm.dmFormName);
    std::vector<uint8_t> bytes(sizeof dm);
    std::memcpy(bytes.data(), &dm, sizeof dm);
    return bytes;
}

// The devmode DocumentProperties starts from: the user's, else the printer's, else the default.
std::vector<uint8_t> BaseDevmode(const Printer& p) {
    if (const auto* dm = store::FindDevmode(p, CurrentUser())) return *dm;
    if (const auto* dm = store::FindDevmode(p, "")) return *dm;
    return DefaultDevmode(p.name);
}

// The public fields an input devmode names in dmFields, over the base.
void MergePublic(DEVMODEW& base, const DEVMODEW& in) {
    // Each entry gives a public member's dmFields bit, its byte offset and its size, so one loop
    // can copy any named field.
    struct Field {
        DWORD bit;
        size_t offset;
        size_t size;
    };
#define VMK_DM_FIELD(bit, member)                                                                            \
    { bit, offsetof(DEVMODEW, member), sizeof(DEVMODEW::member) }
    static const Field kFields[] = {
        VMK_DM_FIELD(DM_ORIENTATION, dmOrientation),
        VMK_DM_FIELD(DM_PAPERSIZE, dmPaperSize),
        VMK_DM_FIELD(DM_PAPERLENGTH, dmPaperLength),
        VMK_DM_FIELD(DM_PAPERWIDTH, dmPaperWidth),
        VMK_DM_FIELD(DM_SCALE, dmScale),
        VMK_DM_FIELD(DM_COPIES, dmCopies),
        VMK_DM_FIELD(DM_DEFAULTSOURCE, dmDefaultSource),
        VMK_DM_FIELD(DM_PRINTQUALITY, dmPrintQuality),
        VMK_DM_FIELD(DM_COLOR, dmColor),
        VMK_DM_FIELD(DM_DUPLEX, dmDuplex),
        VMK_DM_FIELD(DM_YRESOLUTION, dmYResolution),
        VMK_DM_FIELD(DM_TTOPTION, dmTTOption),
        VMK_DM_FIELD(DM_COLLATE, dmCollate),
        VMK_DM_FIELD(DM_FORMNAME, dmFormName),
        VMK_DM_FIELD(DM_MEDIATYPE, dmMediaType),
        VMK_DM_FIELD(DM_DITHERTYPE, dmDitherType),
    };
#undef VMK_DM_FIELD
    // Only fields whose bits the input sets are copied, and each bit is added to the base. For
    // example, input dmFields = DM_COPIES with dmCopies 3 changes the copies to 3 and leaves
    // orientation as stored.
    for (const Field& f : kFields) {
        if (!(in.dmFields & f.bit)) continue;
        std::memcpy(reinterpret_cast<BYTE*>(&base) + f.offset, reinterpret_cast<const BYTE*>(&in) + f.offset,
                    f.size);
        base.dmFields |= f.bit;
    }
    // A form name copied from the input is forced to end within the field.
    base.dmFormName[CCHFORMNAME - 1] = 0;
}

// A handle takes precedence over a device name. The result is a copy from a fresh load of the
// state, and a missing printer is reported as a bad handle or a bad name depending on which was
// given.
std::optional<Printer> PrinterOf(HANDLE hPrinter, LPWSTR pDeviceName, DWORD* error) {
    store::State s = store::Load();
    std::string name;
    if (hPrinter) {
        auto handle = LookupPrinterHandle(hPrinter);
        if (!handle) {
            *error = ERROR_INVALID_HANDLE;
            return std::nullopt;
        }
        name = handle->printer;
    } else {
        name = store::Narrow(store::ReadWide(pDeviceName, store::kMaxPrinterName + 1));
    }
    Printer* p = store::Find(s, name);
    if (!p) {
        *error = hPrinter ? ERROR_INVALID_HANDLE : ERROR_INVALID_PRINTER_NAME;
        return std::nullopt;
    }
    return *p;
}

} // namespace

namespace vmk::spool {

// Only a devmode of exactly sizeof(DEVMODEW) with at most kMaxDriverExtra driver bytes is
// accepted; header and driver bytes are copied as one block.
std::optional<std::vector<uint8_t>> CopyDevmode(const DEVMODEW* dm) {
    if (!dm || dm->dmSize != sizeof(DEVMODEW) || dm->dmDriverExtra > kMaxDriverExtra) return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(dm->dmSize) + dm->dmDriverExtra);
    std::memcpy(bytes.data(), dm, bytes.size());
    return bytes;
}

// Level 9 looks up the current user's preferences and any other level the printer's own devmode.
// An empty vector means nothing is stored.
std::vector<uint8_t> StoredDevmode(const Printer& p, DWORD level) {
    const auto* dm = store::FindDevmode(p, level == 9 ? CurrentUser() : std::string());
    return dm ? *dm : std::vector<uint8_t>();
}

} // namespace vmk::spool

// Only levels 8 and 9 with Command 0 are handled. A null pDevMode passes an empty byte vector to
// store::SetDevmode.
extern "C" BOOL SetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command) {
    if (auto e = store::TakeFailure(Call::SetPrinter)) return Failed(*e);
    auto handle = LookupPrinterHandle(hPrinter);
    if (!handle) return Failed(ERROR_INVALID_HANDLE);
    if (Level != 8 && Level != 9) return Failed(ERROR_INVALID_LEVEL);
    if (!pPrinter || Command != 0) return Failed(ERROR_INVALID_PARAMETER);
    // The printer's own devmode is the administrator's; preferences are the user's.
    if (Level == 8 && !(handle->access & PRINTER_ACCESS_ADMINISTER)) return Failed(ERROR_ACCESS_DENIED);
    LPDEVMODEW dm = Level == 8 ? reinterpret_cast<PRINTER_INFO_8W*>(pPrinter)->pDevMode
                               : reinterpret_cast<PRINTER_INFO_9W*>(pPrinter)->pDevMode;
    std::vector<uint8_t> bytes;
    if (dm) {
        auto copy = CopyDevmode(dm);
        if (!copy) return Failed(ERROR_INVALID_PARAMETER);
        bytes = std::move(*copy);
    }
    // Level 8 stores under the empty user key, the printer's own devmode.
    const std::string user = Level == 9 ? CurrentUser() : std::string();
    if (Level == 9 && user.empty()) return Failed(ERROR_INVALID_PARAMETER);
    std::string why;
    int writeError = 0;
    const bool ok = store::Update(
        [&](store::State& s) {
            Printer* p = store::Find(s, handle->printer);
            if (!p) return false;
            store::SetDevmode(*p, user, std::move(bytes));
            return true;
        },
        &why, &writeError);
    // A write error is mapped from errno; otherwise the handle's printer was no longer in the
    // state.
    if (!ok) return Failed(writeError ? vmk::win32::Win32ErrorFromErrno(writeError) : ERROR_INVALID_HANDLE);
    return TRUE;
}

// fMode 0 returns the byte size of the starting devmode, driver bytes included. DM_IN_BUFFER
// merges the input over it, and DM_OUT_BUFFER copies the whole result out. The caller's output
// buffer must hold as many bytes as the fMode 0 call reported.
extern "C" LONG DocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pDevModeOutput,
                                    PDEVMODEW pDevModeInput, DWORD fMode) {
    if (auto e = store::TakeFailure(Call::DocumentProperties)) {
        SetLastError(*e);
        return -1;
    }
    DWORD error = 0;
    auto printer = PrinterOf(hPrinter, pDeviceName, &error);
    if (!printer) {
        SetLastError(error);
        return -1;
    }
    std::vector<uint8_t> base = BaseDevmode(*printer);
    if (fMode == 0) return static_cast<LONG>(base.size());
    if (fMode & DM_IN_PROMPT) {
        SetLastError(ERROR_NOT_SUPPORTED); // the driver's dialog, not the spooler's
        return -1;
    }
    if (fMode & DM_IN_BUFFER) {
        auto in = CopyDevmode(pDevModeInput);
        if (!in) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return -1;
        }
        // Only when the driver-extra sizes are equal do the input's driver bytes after the header
        // fit exactly into base.
        auto* b = reinterpret_cast<DEVMODEW*>(base.data());
        const auto* i = reinterpret_cast<const DEVMODEW*>(in->data());
        MergePublic(*b, *i);
        // The driver's part is taken whole when it is the same driver's of the same size.
        if (i->dmDriverExtra == b->dmDriverExtra && i->dmDriverVersion == b->dmDriverVersion)
            std::copy(in->begin() + sizeof(DEVMODEW), in->end(), base.begin() + sizeof(DEVMODEW));
    }
    if (fMode & DM_OUT_BUFFER) {
        if (!pDevModeOutput) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return -1;
        }
        // base.size() bytes are written, header plus driver bytes, whatever pDevModeOutput->dmSize
        // says.
        std::memcpy(pDevModeOutput, base.data(), base.size());
    }
    return kDocumentPropertiesOk;
}
