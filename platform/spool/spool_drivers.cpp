// Printer drivers: AddPrinterDriver(Ex) copies a driver's files into its
// environment's version folder and records it in the registry;
// DeletePrinterDriver(Ex) removes the record (and, when asked, the files).
#include <filesystem>
#include <system_error>

#include "machine/machine.h"
#include "spool/spool_store.h"
#include "spool/spool_system.h"
#include "spool/spool_win32.h"
#include "spool/winspool.h"
#include "win32/convert.h"

using namespace vmk::spool;
namespace fs = std::filesystem;

namespace {

// Sets the thread's last error and returns FALSE, so a failing check can return in one line.
BOOL Failed(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Reads a wide text bounded by kMaxText + 1 units and gives it back narrowed.
std::string Text(const WCHAR* s) {
    return store::Narrow(store::ReadWide(s, store::kMaxText + 1));
}

// Keeps what follows the last slash or backslash: "C:\drv\a.dll" gives "a.dll", and a name without
// either comes back whole.
std::string FileName(const std::string& path) {
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Where a file the record names lies: a path as given, a bare name in the
// environment's driver folder.
std::string SourcePath(const std::string& file, const sys::Environment& env) {
    // Only a backslash marks a path, so "sub/a.dll" is looked for inside the environment's folder.
    return file.find('\\') == std::string::npos ? env.folder + "\\" + file : file;
}

// Walks a list of zero-terminated items ended by an empty one. Each step moves past the item and
// its zero. It stops at 256 items, and a null list gives none.
std::vector<std::string> MultiText(const WCHAR* list) {
    std::vector<std::string> out;
    if (!list) return out;
    for (size_t at = 0; list[at] && out.size() < 256;) {
        std::u16string item = store::ReadWide(list + at, store::kMaxText);
        at += item.size() + 1;
        out.push_back(store::Narrow(item));
    }
    return out;
}

// Copies into the folder env.folder\<version>, mapped to a host path. Every source is checked
// first, so a missing file fails before anything is copied. Returns 0 or a Win32 error.
DWORD CopyDriverFiles(const Driver& d, const sys::Environment& env, const std::vector<std::string>& sources) {
    const fs::path target = vmk::machine::MapWindowsPath(env.folder + "\\" + std::to_string(d.version));
    std::error_code ec;
    // An error here is not reported; a folder that cannot be made shows up as a failed copy.
    fs::create_directories(target, ec);
    for (const auto& src : sources) {
        const fs::path from = vmk::machine::MapWindowsPath(src);
        if (!fs::is_regular_file(from, ec)) return ERROR_FILE_NOT_FOUND;
    }
    for (const auto& src : sources) {
        const fs::path from = vmk::machine::MapWindowsPath(src);
        const fs::path to = target / FileName(src);
        // A source that already is the target file is not copied onto itself.
        if (fs::equivalent(from, to, ec)) continue;
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
        // Any copy failure becomes ERROR_ACCESS_DENIED, and files copied before it stay in place.
        if (ec) return ERROR_ACCESS_DENIED;
    }
    return 0;
}

// Shared by the W and A entry points. The order is: injected failure, availability, admin refusal
// for the server, level, record. level3 also takes the help file, dependent files, monitor and
// datatype.
BOOL AddDriver(const std::u16string* server, DWORD level, const DRIVER_INFO_3W* info, bool level3) {
    store::EnsureResetRegistered();
    if (auto e = store::TakeFailure(Call::AddPrinterDriver)) return Failed(*e);
    if (DWORD e = sys::Unavailable()) return Failed(e);
    if (DWORD e = sys::AdminRefusal(server)) return Failed(e);
    if (level != 2 && level != 3) return Failed(ERROR_INVALID_LEVEL);
    if (!info) return Failed(ERROR_INVALID_PARAMETER);
    Driver d;
    d.name = Text(info->pName);
    d.version = info->cVersion;
    const std::string envName = Text(info->pEnvironment);
    const auto env = sys::ResolveEnvironment(info->pEnvironment ? &envName : nullptr);
    if (!env) return Failed(ERROR_INVALID_ENVIRONMENT);
    d.environment = env->name;
    const std::string driver = Text(info->pDriverPath), data = Text(info->pDataFile),
                      config = Text(info->pConfigFile);
    // Example: a name such as "A,B" fails here, and so does version 4 or an empty config file.
    if (d.name.empty() || d.name.find_first_of(",\\") != std::string::npos ||
        store::Utf16Length(d.name) > store::kMaxPrinterName || (d.version != 2 && d.version != 3) ||
        driver.empty() || data.empty() || config.empty())
        return Failed(ERROR_INVALID_PARAMETER);
    // The copy uses the full source paths, while the record keeps only file names, since the files
    // end up in the version folder.
    std::vector<std::string> sources = {SourcePath(driver, *env), SourcePath(data, *env),
                                        SourcePath(config, *env)};
    d.driverPath = FileName(driver);
    d.dataFile = FileName(data);
    d.configFile = FileName(config);
    if (level3) {
        const std::string help = Text(info->pHelpFile);
        if (!help.empty()) {
            sources.push_back(SourcePath(help, *env));
            d.helpFile = FileName(help);
        }
        for (const auto& dep : MultiText(info->pDependentFiles)) {
            sources.push_back(SourcePath(dep, *env));
            d.dependentFiles.push_back(FileName(dep));
        }
        d.monitor = Text(info->pMonitorName);
        d.datatype = Text(info->pDefaultDataType);
    }
    // Files are copied before the record is written, so a failed copy leaves no record; a failed
    // write leaves the copied files behind.
    if (DWORD e = CopyDriverFiles(d, *env, sources)) return Failed(e);
    if (DWORD e = sys::WriteDriver(d)) return Failed(e);
    return TRUE;
}

// The ANSI record as a wide one (level 2 reads the first six fields only).
BOOL AddDriverA(LPSTR pName, DWORD Level, LPBYTE pDriverInfo) {
    // A bad level or null record still goes through AddDriver with a null record, so the
    // injected-failure, availability and admin checks come first, exactly as for the wide call.
    if (!pDriverInfo || (Level != 2 && Level != 3)) {
        std::u16string server = pName ? vmk::win32::AnsiToWide(pName) : u"";
        return AddDriver(pName ? &server : nullptr, Level, nullptr, false);
    }
    const auto* a = reinterpret_cast<const DRIVER_INFO_3A*>(pDriverInfo);
    auto wide = [](LPCSTR s) { return s ? vmk::win32::AnsiToWide(s) : std::u16string(); };
    // These strings stay alive until AddDriver returns, and w points into them. A null ANSI field
    // stays null, so a missing environment still takes the default.
    std::u16string name = wide(a->pName), env = wide(a->pEnvironment), path = wide(a->pDriverPath),
                   data = wide(a->pDataFile), config = wide(a->pConfigFile), help, monitor, datatype;
    std::u16string deps;
    DRIVER_INFO_3W w{};
    w.cVersion = a->cVersion;
    w.pName = a->pName ? name.data() : nullptr;
    w.pEnvironment = a->pEnvironment ? env.data() : nullptr;
    w.pDriverPath = a->pDriverPath ? path.data() : nullptr;
    w.pDataFile = a->pDataFile ? data.data() : nullptr;
    w.pConfigFile = a->pConfigFile ? config.data() : nullptr;
    if (Level == 3) {
        help = wide(a->pHelpFile);
        monitor = wide(a->pMonitorName);
        datatype = wide(a->pDefaultDataType);
        w.pHelpFile = a->pHelpFile ? help.data() : nullptr;
        w.pMonitorName = a->pMonitorName ? monitor.data() : nullptr;
        w.pDefaultDataType = a->pDefaultDataType ? datatype.data() : nullptr;
        if (a->pDependentFiles) {
            // Converts each item on its own and puts a zero after it, and the zero after the loop
            // ends the list: "a\0b\0\0" becomes u"a\0b\0\0".
            for (LPCSTR p = a->pDependentFiles; *p; p += std::char_traits<char>::length(p) + 1)
                deps += vmk::win32::AnsiToWide(p) + u'\0';
            deps += u'\0';
            w.pDependentFiles = deps.data();
        }
    }
    std::u16string server = pName ? vmk::win32::AnsiToWide(pName) : u"";
    return AddDriver(pName ? &server : nullptr, Level, &w, Level == 3);
}

// The server name is read up to 256 units.
std::u16string WideServer(LPWSTR pName) {
    return store::ReadWide(pName, 256);
}

// The files a driver names that no other driver of its folder names.
std::vector<std::string> UnsharedFiles(const Driver& d, const std::vector<Driver>& others) {
    // The driver's own files; empty fields such as a missing help file are skipped.
    std::vector<std::string> files = {d.driverPath, d.dataFile, d.configFile, d.helpFile};
    files.insert(files.end(), d.dependentFiles.begin(), d.dependentFiles.end());
    std::vector<std::string> out;
    for (const auto& f : files) {
        if (f.empty()) continue;
        bool shared = false;
        for (const auto& o : others) {
            // Only drivers of the same version and environment share a folder, so only they count.
            if (o.version != d.version || !store::NameEquals(o.environment, d.environment)) continue;
            std::vector<std::string> theirs = {o.driverPath, o.dataFile, o.configFile, o.helpFile};
            theirs.insert(theirs.end(), o.dependentFiles.begin(), o.dependentFiles.end());
            for (const auto& t : theirs) shared = shared || store::NameEquals(t, f);
        }
        if (!shared) out.push_back(f);
    }
    return out;
}

// Shared by the A and W delete calls; version is only looked at under DPD_DELETE_SPECIFIC_VERSION.
BOOL DeleteDriver(const std::u16string* server, const std::u16string* environment, const std::u16string& name,
                  DWORD flags, DWORD version) {
    store::EnsureResetRegistered();
    if (auto e = store::TakeFailure(Call::DeletePrinterDriver)) return Failed(*e);
    if (DWORD e = sys::Unavailable()) return Failed(e);
    if (DWORD e = sys::AdminRefusal(server)) return Failed(e);
    const std::string envName = environment ? store::Narrow(*environment) : std::string();
    const auto env = sys::ResolveEnvironment(environment ? &envName : nullptr);
    if (!env) return Failed(ERROR_INVALID_ENVIRONMENT);
    const std::string driver = store::Narrow(name);
    std::vector<Driver> found;
    for (auto& d : sys::FindDrivers(env->name, driver))
        if (!(flags & DPD_DELETE_SPECIFIC_VERSION) || d.version == version) found.push_back(d);
    // An empty name fails even if the lookup found drivers.
    if (driver.empty() || found.empty()) return Failed(ERROR_UNKNOWN_PRINTER_DRIVER);
    // Printers use the drivers of the machine's own environment.
    if (store::NameEquals(env->name, sys::NativeEnvironment().name) && sys::DriverInUse(driver))
        return Failed(ERROR_PRINTER_DRIVER_IN_USE);
    // Stops at the first key that cannot be deleted; keys deleted before it stay deleted.
    for (const auto& d : found)
        if (DWORD e = sys::DeleteKeyTree(sys::DriverKey(d.environment, d.version, d.name))) return Failed(e);
    if (flags & (DPD_DELETE_UNUSED_FILES | DPD_DELETE_ALL_FILES)) {
        // Read after the keys are gone, so the deleted drivers no longer count as sharing their
        // own files. Both flags lead here alike.
        const auto others = sys::FindDrivers(env->name, "");
        for (const auto& d : found) {
            const std::string folder = env->folder + "\\" + std::to_string(d.version) + "\\";
            for (const auto& f : UnsharedFiles(d, others)) {
                std::error_code ec;
                // Removal errors are not reported, and a file already gone is passed over.
                fs::remove(vmk::machine::MapWindowsPath(folder + f), ec);
            }
        }
    }
    return TRUE;
}

BOOL DeleteDriverA(LPSTR pName, LPSTR pEnvironment, LPSTR pDriverName, DWORD flags, DWORD version) {
    // Null pointers stay null for the server and environment; a null driver name becomes "" and
    // fails as an unknown driver.
    const std::u16string server = pName ? vmk::win32::AnsiToWide(pName) : u"";
    const std::u16string env = pEnvironment ? vmk::win32::AnsiToWide(pEnvironment) : u"";
    const std::u16string name = pDriverName ? vmk::win32::AnsiToWide(pDriverName) : u"";
    return DeleteDriver(pName ? &server : nullptr, pEnvironment ? &env : nullptr, name, flags, version);
}

BOOL DeleteDriverW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pDriverName, DWORD flags, DWORD version) {
    const std::u16string server = WideServer(pName);
    // The environment is read up to 64 units and the name up to kMaxPrinterName + 1.
    const std::u16string env = store::ReadWide(pEnvironment, 64);
    const std::u16string name = store::ReadWide(pDriverName, store::kMaxPrinterName + 1);
    return DeleteDriver(pName ? &server : nullptr, pEnvironment ? &env : nullptr, name, flags, version);
}

} // namespace

extern "C" {

BOOL AddPrinterDriverW(LPWSTR pName, DWORD Level, LPBYTE pDriverInfo) {
    // The Ex form ignores its flags: files are always copied, overwriting what is there.
    return AddPrinterDriverExW(pName, Level, pDriverInfo, APD_COPY_NEW_FILES);
}

BOOL AddPrinterDriverExW(LPWSTR pName, DWORD Level, LPBYTE pDriverInfo, DWORD) {
    const std::u16string server = WideServer(pName);
    return AddDriver(pName ? &server : nullptr, Level, reinterpret_cast<const DRIVER_INFO_3W*>(pDriverInfo),
                     Level == 3);
}

BOOL AddPrinterDriverA(LPSTR pName, DWORD Level, LPBYTE pDriverInfo) {
    return AddDriverA(pName, Level, pDriverInfo);
}

BOOL AddPrinterDriverExA(LPSTR pName, DWORD Level, LPBYTE pDriverInfo, DWORD) {
    // The flags are ignored, as in the wide form.
    return AddDriverA(pName, Level, pDriverInfo);
}

BOOL DeletePrinterDriverA(LPSTR pName, LPSTR pEnvironment, LPSTR pDriverName) {
    // Flags and version 0: only the records go, and every version of the name is deleted.
    return DeleteDriverA(pName, pEnvironment, pDriverName, 0, 0);
}

BOOL DeletePrinterDriverW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pDriverName) {
    return DeleteDriverW(pName, pEnvironment, pDriverName, 0, 0);
}

BOOL DeletePrinterDriverExA(LPSTR pName, LPSTR pEnvironment, LPSTR pDriverName, DWORD dwDeleteFlag,
                            DWORD dwVersionFlag) {
    return DeleteDriverA(pName, pEnvironment, pDriverName, dwDeleteFlag, dwVersionFlag);
}

BOOL DeletePrinterDriverExW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pDriverName, DWORD dwDeleteFlag,
                            DWORD dwVersionFlag) {
    return DeleteDriverW(pName, pEnvironment, pDriverName, dwDeleteFlag, dwVersionFlag);
}

} // extern "C"
