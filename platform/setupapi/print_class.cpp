// The printer class installer of the Plug and Play update: the model's driver
// (from the INF when the spooler lacks it), the print queue on the plugged
// device's USB port, and the INF's vendor setup.
#include <cstring>
#include <string>
#include <vector>

#include "setupapi/pnp_install.h"
#include "spool/spool_admin.h"
#include "spool/winspool.h"
#include "win32/convert.h"
#include "win32/paths.h"
#include "win32/windows.h"
#include "win32/winver.h"

namespace vmk::setupapi {
namespace {

// The spooler's environment of the machine's own processor.
std::string NativeEnvironment() {
    switch (win32::MachineWindows().arch) {
    case win32::Arch::X86:
        return "Windows NT x86";
    case win32::Arch::X64:
        return "Windows x64";
    case win32::Arch::IA64:
        return "Windows IA64";
    }
    return "Windows NT x86";
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Where the INF says a file of the package lies: the path of its disk
// ([SourceDisksFiles] file = disk, [SourceDisksNames] disk = name,,,path)
// below the INF's folder.
std::string SourceOf(const Inf& inf, const std::string& infPath, const std::string& file) {
    std::string folder = FolderOf(infPath);
    if (auto disk = inf.Value("SourceDisksFiles", file)) {
        const auto* names = inf.Section("SourceDisksNames");
        for (size_t i = 0; names && i < names->size(); i++) {
            const InfLine& l = (*names)[i];
            if (!EqualNoCaseAscii(l.key, *disk)) continue;
            if (l.values.size() >= 4 && !l.values[3].empty())
                folder += (l.values[3][0] == '\\' ? "" : "\\") + l.values[3];
            break;
        }
    }
    return folder + "\\" + file;
}

// One line of a CopyFiles list: "target[,source]"; the source has the
// target's name when the line gives none.
struct PackageFile {
    std::string target, source;
};

// The files of the install section's CopyFiles lists, in order.
std::vector<PackageFile> PackageFiles(const Inf& inf, const std::string& section) {
    std::vector<PackageFile> files;
    for (const std::string& list : inf.Values(section, "CopyFiles"))
        if (const auto* lines = inf.Section(list))
            for (const InfLine& l : *lines) {
                std::vector<std::string> fields = l.values;
                if (!l.key.empty()) fields.insert(fields.begin(), l.key);
                if (fields.empty() || fields[0].empty()) continue;
                files.push_back({fields[0], fields.size() > 1 && !fields[1].empty() ? fields[1] : fields[0]});
            }
    return files;
}

// A name of the INF (ANSI, as the file calls take it) that names one file in
// its folder.
bool IsBareName(const std::string& ansi) {
    return win32::IsBareFileName(win32::AnsiToUtf8(ansi));
}

// Every name of the model that becomes a path is a bare file name: the
// package's files (targets and sources), the driver's own files, the
// language monitor's and the vendor setup's libraries.
bool NamesStayInTheirFolders(const Inf& inf, const std::string& section) {
    for (const PackageFile& f : PackageFiles(inf, section))
        if (!IsBareName(f.target) || !IsBareName(f.source)) return false;
    for (const char* key : {"DriverFile", "DataFile", "ConfigFile", "HelpFile"})
        if (const auto v = inf.Value(section, key); v && !v->empty() && !IsBareName(*v)) return false;
    const std::vector<std::string> monitor = inf.Values(section, "LanguageMonitor");
    if (monitor.size() >= 2 && !monitor[0].empty() && !IsBareName(monitor[1])) return false;
    const std::vector<std::string> vendor = inf.Values(section, "VendorSetup");
    return vendor.size() < 2 || IsBareName(vendor[0]);
}

bool DriverInstalled(const std::string& name, const std::string& environment) {
    for (const spool::Driver& d : spool::ListDrivers())
        if (EqualNoCaseAscii(d.name, name) && EqualNoCaseAscii(d.environment, environment)) return true;
    return false;
}

bool MonitorInstalled(const std::string& name) {
    for (const spool::Monitor& m : spool::ListMonitors())
        if (EqualNoCaseAscii(m.name, name)) return true;
    return false;
}

// The INF's language monitor ("LanguageMonitor = name, dll"), when the spooler
// lacks it: its DLL into the system directory (the native one: the class
// installer runs in a native process), then the monitor. The monitor's name,
// "" when the INF names none.
std::string AddMonitorFromInf(const PrinterInstall& job, const std::string& environment) {
    const std::vector<std::string> monitor = job.inf.Values(job.driver.model.section, "LanguageMonitor");
    if (monitor.size() < 2 || monitor[0].empty()) return "";
    if (MonitorInstalled(monitor[0])) return monitor[0];
    char system[MAX_PATH];
    if (GetSystemDirectoryA(system, MAX_PATH) != 0) {
        const std::string from = SourceOf(job.inf, job.driver.infPath, monitor[1]),
                          to = std::string(system) + "\\" + monitor[1];
        CopyFileA(from.c_str(), to.c_str(), FALSE);
    }
    std::string name = monitor[0], env = environment, dll = monitor[1];
    MONITOR_INFO_2A info = {name.data(), env.data(), dll.data()};
    AddMonitorA(nullptr, 2,
                reinterpret_cast<LPBYTE>(&info)); // a failure leaves the driver without it, as on Windows
    return monitor[0];
}

// The package's files into the driver directory, then the driver.
DWORD AddDriverFromInf(const PrinterInstall& job, const std::string& environment,
                       const std::string& driverDir, const std::string& monitorName) {
    const Inf& inf = job.inf;
    const std::string& section = job.driver.model.section;
    const std::vector<PackageFile> files = PackageFiles(inf, section);
    for (const PackageFile& f : files) {
        const std::string from = SourceOf(inf, job.driver.infPath, f.source),
                          to = driverDir + "\\" + f.target;
        if (!CopyFileA(from.c_str(), to.c_str(), FALSE)) return GetLastError();
    }
    const auto path = [&](const char* key) {
        const auto v = inf.Value(section, key);
        return v && !v->empty() ? driverDir + "\\" + *v : std::string();
    };
    std::string name = job.driver.model.description, env = environment, driverPath = path("DriverFile"),
                data = path("DataFile"), config = path("ConfigFile"), help = path("HelpFile");
    // Every other file of the package is a dependent file.
    std::string dependents;
    for (const PackageFile& f : files) {
        const std::string full = driverDir + "\\" + f.target;
        if (full != driverPath && full != data && full != config && full != help)
            dependents += f.target + '\0';
    }
    dependents += '\0';
    DRIVER_INFO_3A info = {};
    info.cVersion = 3;
    info.pName = name.data();
    info.pEnvironment = env.data();
    info.pDriverPath = driverPath.data();
    info.pDataFile = data.data();
    info.pConfigFile = config.data();
    info.pHelpFile = help.empty() ? nullptr : help.data();
    info.pDependentFiles = dependents.data();
    std::string monitor = monitorName;
    info.pMonitorName = monitor.empty() ? nullptr : monitor.data();
    if (!AddPrinterDriverA(nullptr, 3, reinterpret_cast<LPBYTE>(&info))) return GetLastError();
    return 0;
}

// USB001 for the first listed printer device, USB002 for the second, ...
std::string PortOf(const std::string& device) {
    int n = 0;
    for (const UsbDevice& d : ListDevices()) {
        bool printer = false;
        for (const DeviceFunction& f : d.functions) printer = printer || f.role == "printer";
        if (!printer) continue;
        n++;
        if (EqualNoCaseAscii(d.name, device)) break;
    }
    char port[8];
    snprintf(port, sizeof port, "USB%03d", n < 1 ? 1 : n > 999 ? 999 : n);
    return port;
}

} // namespace

DWORD InstallPrinterPackage(const PrinterInstall& job) {
    // A name that leaves its folder refuses the package before anything is
    // written, as a file the package lacks does.
    if (!NamesStayInTheirFolders(job.inf, job.driver.model.section)) return ERROR_FILE_NOT_FOUND;
    const std::string environment = NativeEnvironment();
    std::string env = environment;
    char driverDir[MAX_PATH];
    DWORD needed = 0;
    if (!GetPrinterDriverDirectoryA(nullptr, env.data(), 1, reinterpret_cast<LPBYTE>(driverDir), MAX_PATH,
                                    &needed))
        return GetLastError();
    std::string name = job.driver.model.description;
    // The monitor is the package's whoever added the driver before (a 32-bit
    // setup program on 64-bit Windows cannot add a native monitor).
    const std::string monitorName = AddMonitorFromInf(job, environment);
    if (!DriverInstalled(name, environment)) {
        const DWORD error = AddDriverFromInf(job, environment, driverDir, monitorName);
        if (error != 0) return error;
    }
    // The queue of the plugged device; one of that name already there stays.
    HANDLE printer = nullptr;
    if (OpenPrinterA(name.data(), &printer, nullptr)) {
        ClosePrinter(printer);
    } else {
        std::string port = PortOf(job.device), processor = "WinPrint", datatype = "RAW";
        PRINTER_INFO_2A info = {};
        info.pPrinterName = name.data();
        info.pPortName = port.data();
        info.pDriverName = name.data();
        info.pPrintProcessor = processor.data();
        info.pDatatype = datatype.data();
        info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
        printer = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
        if (!printer) return GetLastError();
        ClosePrinter(printer);
    }
    const std::vector<std::string> vendor = job.inf.Values(job.driver.model.section, "VendorSetup");
    if (vendor.size() >= 2)
        CallVendorSetup(job.hwndParent, std::string(driverDir) + "\\3\\" + vendor[0], vendor[1]);
    return 0;
}

} // namespace vmk::setupapi
