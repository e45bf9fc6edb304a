// Installs the suite into a machine folder as a Windows install with both
// printers would have it, and describes a machine.
#include "machine/machine_setup.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include "machine/machine.h"
#include "machine/state_file.h"
#include "machine/res_install.h"
#include "security/access_check.h"
#include "security/aclapi.h"
#include "setupapi/devices.h"
#include "shared/variant.h"
#include "spool/spool_admin.h"
#include "win32/registry.h"
#include "win32/windows.h"

namespace vmk::host {
namespace fs = std::filesystem;

namespace {

// Built deliverables and the Windows folder each is installed into.
struct Deliverable {
    // Formed in Deliverables as the build's name plus the kind's extension, so an empty extension
    // leaves the name as it stands.
    std::string file;
    const char* folder;
    bool keepInstalled = false; // data: a copy on the machine is never replaced
};
// Each kind in every build, by the build's name and the file's extension.
struct DeliverableKind {
    // Pointer to the member of BuildRecord that names this kind's file; Deliverables applies it to
    // every entry of kBuilds.
    BuildName BuildRecord::*name;
    const char* extension;
    const char* folder;
    bool keepInstalled = false;
};
// Each kind becomes one deliverable per build, so adding a kind here adds one file per build to
// what init copies and reports.
constexpr DeliverableKind kDeliverableKinds[] = {
    {&BuildRecord::renderPlugin, ".so", kDriverFolder},
    {&BuildRecord::uiPlugin, ".so", kDriverFolder},
    {&BuildRecord::vendorLibrary, ".DLL", kDriverFolder},
    {&BuildRecord::printLogProgram, "", kDataFolder},
    // The status monitors under the names the vendor setup library starts.
    {&BuildRecord::monitorProgram, "", kDataFolder},
    // The print-log templates the build made; a log already there keeps its rows.
    {&BuildRecord::printLogDatabase, "", kDataFolder, true},
};
// The list is ordered kind by kind, with every build inside each kind. For example, a build whose
// vendorLibrary is X yields "X.DLL" in kDriverFolder, while a monitorProgram named Y stays "Y" in
// kDataFolder.
std::vector<Deliverable> Deliverables() {
    std::vector<Deliverable> list;
    for (const DeliverableKind& kind : kDeliverableKinds)
        for (const BuildRecord& build : kBuilds)
            list.push_back(
                {(build.*kind.name).A() + std::string(kind.extension), kind.folder, kind.keepInstalled});
    return list;
}

// The sheets this printer's driver adds (its own paper codes), in 0.001 mm.
struct DriverForm {
    const char* name;
    // Thousandths of a millimetre: Half Letter's 139700 x 215900 is 139.7 mm x 215.9 mm.
    int32_t cx, cy;
};
// Both printers get every one of these forms, with the imageable area set to the whole sheet.
constexpr DriverForm kDriverForms[] = {
    {"Half Letter", 139700, 215900},     {"Govt-Letter", 203200, 266700}, {"Govt-Legal", 215900, 330200},
    {"B 11 x 17 in", 279400, 431800},    {"F4", 210000, 330000},          {"C16K", 194900, 269900},
    {"Envelope ISO B5", 176000, 250000}, {"A3F", 311200, 457200},         {"A3Wide", 328000, 453000},
};

// Stores the message only when the caller passed an error string. It returns false so a caller can
// write `return Fail(...)`.
bool Fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

// A source file that is absent is not an error: it goes into report->missing and is skipped. A
// mapping or copy failure stops at that file, and files already copied stay in place.
bool CopyDeliverables(const fs::path& from, std::string* error, InitReport* report) {
    for (const auto& d : Deliverables()) {
        fs::path src = from / d.file;
        std::error_code ec;
        // Any error while checking the source counts as absent.
        if (!fs::is_regular_file(src, ec)) {
            if (report) report->missing.push_back(d.file);
            continue;
        }
        // An empty mapping means the Windows folder has no place on this machine, which fails the
        // install.
        fs::path folder = machine::MapWindowsPath(d.folder);
        if (folder.empty()) return Fail(error, std::string("cannot map ") + d.folder);
        // The error from making the folder is not checked here; a folder that could not be made
        // shows up as a copy_file failure.
        fs::create_directories(folder, ec);
        // Keep the case of an existing file so a case-insensitive lookup finds one file.
        fs::path dst = machine::MapWindowsPath(std::string(d.folder) + "\\" + d.file);
        // Falls back to joining the mapped folder and the file name when the full path does not
        // map.
        if (dst.empty()) dst = folder / d.file;
        // Data kinds use skip_existing, so a print-log database already installed keeps its rows;
        // everything else is overwritten on each run.
        fs::copy_file(
            src, dst,
            d.keepInstalled ? fs::copy_options::skip_existing : fs::copy_options::overwrite_existing, ec);
        if (ec) return Fail(error, "cannot install " + src.string() + ": " + ec.message());
        // The Windows path is used both for the access list and for the report.
        const std::string placed = std::string(d.folder) + "\\" + d.file;
        // A program in the data folder keeps a list of its own, as the installer gives it.
        if (!d.keepInstalled && std::string_view(d.folder) == kDataFolder &&
            !security::ProtectProgramFile(placed, error))
            return false;
        if (report) report->installed.push_back(placed);
    }
    return true;
}

// What every Windows install has: the access lists of its folders, HKLM's Run key.
bool PrepareWindows(std::string* error) {
    if (!security::ApplyWindowsDefaults(error)) return false;
    HKEY key = nullptr;
    // RegCreateKeyExA also opens an existing key, so a second run succeeds. The key is closed at
    // once because only its existence matters.
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRunKeyA, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return Fail(error, std::string("cannot make HKLM\\") + kRunKeyA);
    RegCloseKey(key);
    return true;
}

// Running it again does nothing: a printer that already has the name is left with its own port,
// forms and attributes, even when the requested port differs.
bool InstallPrinter(const char* name, const std::string& port, uint32_t attributes, std::string* error) {
    if (spool::FindPrinter(name)) return true;
    spool::NewPrinter def;
    def.name = name;
    def.driver = name; // the driver carries the printer's name
    def.port = port;
    def.attributes = attributes;
    for (const auto& f : kDriverForms)
        def.forms.push_back(spool::Form{f.name, FORM_PRINTER, f.cx, f.cy, RECTL{0, 0, f.cx, f.cy}});
    return spool::AddPrinter(def, error);
}

// Both printers go into [Devices] and [PrinterPorts]. The first write that fails stops the rest.
bool WriteWinIni(const std::string& netPort, std::string* error) {
    struct Entry {
        const char* section;
        std::string key;
        std::string value;
    };
    const std::string usb = BuildOf(BuildId::Usb).printer.A();
    const std::string net = BuildOf(BuildId::Network).printer.A();
    // For a USB printer named P, [windows] device becomes "P,winspool," followed by kUsbPort.
    const Entry entries[] = {
        {"windows", "device", usb + ",winspool," + kUsbPort},
        {"Devices", usb, std::string("winspool,") + kUsbPort},
        {"Devices", net, "winspool," + netPort},
        {"PrinterPorts", usb, std::string("winspool,") + kUsbPort + ",15,45"},
        {"PrinterPorts", net, "winspool," + netPort + ",15,45"},
    };
    for (const auto& e : entries) {
        // The default printer is the user's choice once made.
        if (std::string(e.section) == "windows") {
            // An empty default means no default printer is set yet. A value longer than the 511
            // characters that fit is cut, but it is still non-empty and so still counts.
            char current[512] = "";
            GetProfileStringA(e.section, e.key.c_str(), "", current, sizeof current);
            if (current[0]) continue;
        }
        if (!WriteProfileStringA(e.section, e.key.c_str(), e.value.c_str()))
            return Fail(error, "cannot write win.ini [" + std::string(e.section) + "] " + e.key);
    }
    return true;
}

// Makes kDataFolder and one empty data file per build. A file that already exists is left
// untouched but is still reported as installed.
bool MakeDataFolder(std::string* error, InitReport* report) {
    fs::path folder = machine::MapWindowsPath(kDataFolder);
    std::error_code ec;
    // The comma expression makes the folder and then tests its error code in one condition.
    if (folder.empty() || (fs::create_directories(folder, ec), ec))
        return Fail(error, std::string("cannot make ") + kDataFolder);
    for (const BuildRecord& build : kBuilds) {
        const char* file = build.smdFile.A();
        fs::path path = machine::MapWindowsPath(std::string(kDataFolder) + "\\" + file);
        if (path.empty()) path = folder / file;
        // The data files start empty; made whole, never through a link at the name.
        if (!fs::exists(path, ec) && machine::ReplaceFileContents(path, "") != 0)
            return Fail(error, "cannot make " + path.string());
        if (report) report->installed.push_back(std::string(kDataFolder) + "\\" + file);
    }
    return true;
}

// Every user reads and changes the file: the installs' grant of a data file,
// one entry for Everyone merged into the file's list.
bool GrantEveryone(const std::string& windowsPath, std::string* error) {
    // All three start null, so the LocalFree calls at the end only release what was actually
    // allocated; LocalFree accepts null.
    PACL old = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL merged = nullptr;
    DWORD rc = GetNamedSecurityInfoA(windowsPath.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                     nullptr, &old, nullptr, &descriptor);
    if (rc == ERROR_SUCCESS) {
        EXPLICIT_ACCESS_A entry{};
        // A writable array, because BuildExplicitAccessWithNameA takes a non-const name.
        char everyone[] = "EVERYONE";
        BuildExplicitAccessWithNameA(&entry, everyone,
                                     FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE,
                                     GRANT_ACCESS, SUB_CONTAINERS_AND_OBJECTS_INHERIT);
        // Adds the Everyone entry to the file's current list rather than replacing it. old points
        // into descriptor, so descriptor is freed only after this call.
        rc = SetEntriesInAclA(1, &entry, old, &merged);
    }
    if (rc == ERROR_SUCCESS) {
        // A copy, because SetNamedSecurityInfoA takes a non-const path.
        std::string path = windowsPath;
        rc = SetNamedSecurityInfoA(path.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                   merged, nullptr);
    }
    LocalFree(merged);
    LocalFree(descriptor);
    // rc holds the code of the first call that failed.
    if (rc != ERROR_SUCCESS)
        return Fail(error, "cannot open " + windowsPath + " to every user: error " + std::to_string(rc));
    return true;
}

// The six watermark bitmaps as the installs leave them: the data folder
// lets no standard user create a file, so the UI plug-in rewrites these in
// place, and each is open to every user. A bitmap there already holds a
// user's watermark and stays; so does anything else of the name (a link is
// never written through).
bool PlaceWaterMarkBitmaps(std::string* error, InitReport* report) {
    // Mapped once, as the base for names whose full path does not map.
    const fs::path folder = machine::MapWindowsPath(kDataFolder);
    for (const char* name : kWaterMarkBitmaps) {
        const std::string windowsPath = std::string(kDataFolder) + "\\" + name;
        fs::path path = machine::MapWindowsPath(windowsPath);
        if (path.empty()) path = folder / name;
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(path, ec))) {
            const std::string bytes = WaterMarkBitmapStandIn();
            std::ofstream out(path, std::ios::binary);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            // The check after the write covers both a failed open and a failed write.
            if (!out) return Fail(error, "cannot make " + path.string());
        }
        // The grant is applied on every run, including to a bitmap the user already has.
        if (!GrantEveryone(windowsPath, error)) return false;
        if (report) report->installed.push_back(windowsPath);
    }
    return true;
}

// The printer plugged into the USB port: the build's vendor id, product 0032.
// A device already listed under the name is the user's and stays.
bool AddUsbPrinterDevice(std::string* error) {
    // The device is matched by name alone.
    for (const auto& d : setupapi::ListDevices())
        if (d.name == kUsbDeviceName) return true;
    if (!setupapi::AddDevice(setupapi::MakePrinterDevice(kUsbDeviceName, setupapi::BuildVendorId())))
        return Fail(error, "cannot write the machine's USB device list");
    return true;
}

// Prints a value as 0x plus eight upper-case hex digits, for example 2 becomes "0x00000002". Ten
// characters and the terminator fit in the buffer.
std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// Compares the flags for equality, so any combination of flags or unknown value prints "?".
const char* FormKind(uint32_t flags) {
    switch (flags) {
    case FORM_USER:
        return "user";
    case FORM_BUILTIN:
        return "built-in";
    case FORM_PRINTER:
        return "printer";
    default:
        return "?";
    }
}

// Files are listed sorted by name, with their sizes. A folder that does not map, does not exist or
// cannot be read prints "(none)", because iteration errors are swallowed through ec.
void ListFiles(std::ostringstream& out, const char* windowsFolder) {
    out << windowsFolder << ":\n";
    fs::path folder = machine::MapWindowsPath(windowsFolder);
    std::error_code ec;
    std::vector<std::pair<std::string, uintmax_t>> files;
    if (!folder.empty() && fs::is_directory(folder, ec))
        for (const auto& e : fs::directory_iterator(folder, ec))
            if (e.is_regular_file(ec)) files.emplace_back(e.path().filename().string(), e.file_size(ec));
    std::sort(files.begin(), files.end());
    if (files.empty()) out << "  (none)\n";
    for (const auto& [name, size] : files) out << "  " << name << "  " << size << " bytes\n";
}

} // namespace

std::string WaterMarkBitmapStandIn() {
    const unsigned char b[] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0,  0, 54, 0, 0, 0, 40, 0, 0,   0,   1,   0,
                               0,   0,   1,  0, 0, 0, 1, 0, 24, 0, 0,  0, 0, 0, 4,  0, 0,   0,   0,   0,
                               0,   0,   0,  0, 0, 0, 0, 0, 0,  0, 0,  0, 0, 0, 0,  0, 255, 255, 255, 0};
    // The length constructor keeps the zero bytes that a C-string conversion would cut off.
    return std::string(reinterpret_cast<const char*>(b), sizeof b);
}

// Set when the program is built; without it, the result is an empty path, which InitMachine treats
// as no deliverables.
fs::path DefaultDeliverableDir() {
#ifdef VMK_DELIVERABLE_DIR
    return fs::path(VMK_DELIVERABLE_DIR);
#else
    return {};
#endif
}

// The steps run in a fixed order and stop at the first failure without undoing earlier ones.
// win.ini is written last, after both printers exist.
bool InitMachine(const fs::path& dirIn, const InitOptions& options, std::string* error, InitReport* report) {
    if (dirIn.empty()) return Fail(error, "no machine folder given");
    std::error_code ec;
    // An absolute path for ScopedRoot and for the messages.
    fs::path dir = fs::absolute(dirIn, ec);
    if (ec) return Fail(error, "bad machine folder " + dirIn.string());
    // A comma or whitespace in the address would add fields to the "winspool,port" values in
    // win.ini, so such an address is refused.
    if (options.netAddress.empty() || options.netAddress.find_first_of(",\\ \t\r\n") != std::string::npos)
        return Fail(error, "bad network printer address \"" + options.netAddress + "\"");
    if (!machine::Create(dir)) return Fail(error, "cannot make the machine folder " + dir.string());

    // root stays alive until the function returns, across every step below.
    ScopedRoot root(dir);
    if (!PrepareWindows(error)) return false;
    // Only the USB printer is given PRINTER_ATTRIBUTE_DEFAULT.
    if (!InstallPrinter(BuildOf(BuildId::Usb).printer.A(), kUsbPort,
                        PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_DEFAULT, error) ||
        !InstallPrinter(BuildOf(BuildId::Network).printer.A(), options.netAddress, PRINTER_ATTRIBUTE_LOCAL,
                        error))
        return false;
    // A folder given in the options overrides the one set at build time.
    fs::path from = options.deliverables.empty() ? DefaultDeliverableDir() : options.deliverables;
    if (!from.empty() && !CopyDeliverables(from, error, report)) return false;
    // With no folder at all, nothing is copied and every deliverable is reported missing, but init
    // still goes on.
    if (from.empty() && report)
        for (const auto& d : Deliverables()) report->missing.push_back(d.file);
    if (!AddUsbPrinterDevice(error)) return false;
    if (!MakeDataFolder(error, report) || !PlaceWaterMarkBitmaps(error, report)) return false;
    // The driver resource files that ship with the driver.
    if (!InstallDriverResourceFiles(error, report ? &report->installed : nullptr)) return false;
    return WriteWinIni(options.netAddress, error);
}

// Unlike InitMachine, this needs an existing machine and a real deliverables folder, and fails
// without either.
bool InstallDeliverables(const fs::path& dirIn, const fs::path& deliverables, std::string* error,
                         InitReport* report) {
    std::error_code ec;
    fs::path dir = fs::absolute(dirIn, ec);
    // A drive_c folder is what marks a directory as a machine here.
    if (ec || !fs::is_directory(dir / "drive_c", ec)) return Fail(error, "no machine in " + dirIn.string());
    ScopedRoot root(dir);
    fs::path from = deliverables.empty() ? DefaultDeliverableDir() : deliverables;
    if (from.empty() || !fs::is_directory(from, ec))
        return Fail(error, "no deliverables folder " + from.string());
    return CopyDeliverables(from, error, report);
}

// Returns true whenever the machine is found; text may be null.
bool DescribeMachine(const fs::path& dirIn, std::string* text, std::string* error) {
    std::error_code ec;
    fs::path dir = fs::absolute(dirIn, ec);
    if (ec || !fs::is_directory(dir / "drive_c", ec)) return Fail(error, "no machine in " + dirIn.string());
    ScopedRoot root(dir);
    std::ostringstream out;
    out << "Machine " << dir.string() << "\n\nPrinters:\n";
    auto printers = spool::ListPrinters();
    if (printers.empty()) out << "  (none)\n";
    for (const auto& p : printers) {
        out << "  " << p.name << "\n"
            << "    driver: " << p.driver << "\n"
            << "    port: " << p.port << "\n"
            << "    attributes: " << Hex(p.attributes) << "  status: " << Hex(p.status) << "\n";
        out << "    forms: " << p.forms.size() << "\n";
        for (const auto& f : p.forms)
            out << "      " << f.name << "  " << f.cx << " x " << f.cy << "  " << FormKind(f.flags) << "\n";
        out << "    jobs: " << p.jobs.size() << "\n";
        for (const auto& j : p.jobs) {
            // When there are no status words, the parentheses are left out.
            const std::string words = spool::JobStatusWords(j.status);
            out << "      " << j.id << "  \"" << j.document << "\"  status " << Hex(j.status)
                << (words.empty() ? "" : " (" + words + ")") << "  pages " << j.totalPages << "  " << j.size
                << " bytes\n";
            if (!j.statusText.empty()) out << "        " << j.statusText << "\n";
        }
    }
    out << "\nUSB devices:\n";
    auto devices = setupapi::ListDevices();
    if (devices.empty()) out << "  (none)\n";
    for (const auto& d : devices) {
        // A device whose present flag is false shows as unplugged.
        out << "  " << d.name << (d.present ? "" : "  (unplugged)") << "  socket "
            << setupapi::SocketPath(d.name).string() << "\n";
        for (const auto& f : d.functions) {
            out << "    " << f.number << " " << f.role;
            // Only the first hardware ID is shown, and only when the list exists and is non-empty.
            if (f.hardwareIds && !f.hardwareIds->empty()) out << "  " << f.hardwareIds->front();
            out << "\n";
            for (const auto& i : f.interfaces) out << "      " << i.path << "\n";
        }
    }
    out << "\nInstalled files:\n";
    // Written to a separate stream first, so each of its lines can be indented two more spaces
    // below.
    std::ostringstream files;
    ListFiles(files, kDriverFolder);
    ListFiles(files, "C:\\Windows\\System32\\spool\\drivers\\W32X86\\3");
    ListFiles(files, kDataFolder);
    std::istringstream lines(files.str());
    for (std::string line; std::getline(lines, line);) out << "  " << line << "\n";
    if (text) *text = out.str();
    return true;
}

} // namespace vmk::host
