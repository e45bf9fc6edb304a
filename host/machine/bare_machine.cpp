// A bare Windows machine of a chosen release with the setup program's install
// medium: the built programs under their Windows names, the INF files, the
// per-OS file sets of both builds, the print-log templates and stand-ins for
// the files that are not the suite's own.
#include "machine/bare_machine.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include "machine/machine.h"
#include "machine/machine_setup.h"
#include "machine/res_install.h"
#include "security/access_check.h"
#include "shared/build_record.h"
#include "shell/shell_links.h"
#include "win32/registry.h"
#include "vmk_build_settings.h"
#include "win32/windows.h"

namespace vmk::host {
namespace fs = std::filesystem;

namespace {

bool Fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

// The sub-folder and file index of each OS code with a file set.
struct FileSet {
    const char* folder;
    int index;
};
constexpr FileSet kFileSets[] = {
    {"Setup_XP", 1},       {"Setup_vista_x86", 2}, {"Setup_vista_x64", 3}, {"Setup_vista_IA64", 4},
    {"Setup_win7_x86", 5}, {"Setup_win7_x64", 6},  {"Setup_win7_IA64", 7},
};

// The tools and documents, under the names both builds install them by.
constexpr const char* kRegistrationTool =
    "VMK731L_\xE7\xB2\xBE\xE5\xBA\xA6\xE6\xA0\xA1\xE5\x87\x86\xE5\xB7\xA5"
    "\xE5\x85\xB7.exe"; // 精度校准工具
constexpr const char* kSampleSheet = "VMK731L_\xE7\xB2\xBE\xE5\xBA\xA6\xE6\xA0\xA1\xE5\x87\x86\xE6\xA0\xB7"
                                     "\xE5\xBC\xA0.pdf"; // 精度校准样张
constexpr const char* kManual =
    "VMK731L_\xE4\xBD\xBF\xE7\x94\xA8\xE8\xAF\xB4\xE6\x98\x8E\xE4\xB9\xA6.pdf"; // 使用说明书
constexpr const char* kAddressTool = "VMK731L_IP_Set.exe";

std::string StandIn(const std::string& what) {
    return "stand-in for " + what + ": not one of the VMK731L deliverables\r\n";
}

std::string Pdf(const std::string& title) {
    return "%PDF-1.4\n% " + title + " (a stand-in of the shipped document)\n%%EOF\n";
}

// The decorations of the INFs' models: processor and Windows version of each
// file set (Windows 2000 and XP share the XP set).
struct InfDecoration {
    const char* decoration;
    int index;
};
constexpr InfDecoration kInfDecorations[] = {
    {"NTx86.5.0", 1}, {"NTx86.6.0", 2},   {"NTamd64.6.0", 3}, {"NTia64.6.0", 4},
    {"NTx86.6.1", 5}, {"NTamd64.6.1", 6}, {"NTia64.6.1", 7},
};

std::string DecorationList() {
    std::string list;
    for (const auto& d : kInfDecorations) list += std::string(",") + d.decoration;
    return list;
}

// The printer's INF: one model (the composite device's id) per file set,
// with the driver's files on the set's sub-folder, its language monitor and
// the vendor setup library the printer class installer calls.
std::string PrinterInf(const std::string& vid) {
    const BuildRecord& usb = BuildOf(BuildId::Usb);
    std::ostringstream s;
    s << "; The printer's INF of the VMK731L install medium (USB build)\r\n"
      << "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Printer\r\n"
      << "ClassGuid={4D36E979-E325-11CE-BFC1-08002BE10318}\r\nProvider=%OEM_NAME%\r\n\r\n"
      << "[Manufacturer]\r\n%OEM_NAME%=Models" << DecorationList() << "\r\n";
    for (const auto& d : kInfDecorations)
        s << "\r\n[Models." << d.decoration << "]\r\n\"%OEM_PRINT%\"=VMK731L,USB\\VID_" << vid
          << "&PID_0032&REV_0001\r\n";
    std::ostringstream disks, files;
    for (const auto& d : kInfDecorations) {
        const std::string n = std::to_string(d.index), p = usb.filePrefix.A() + std::string("_");
        const std::string set = kFileSets[d.index - 1].folder;
        s << "\r\n[VMK731L." << d.decoration << "]\r\nCopyFiles=Files_" << n << "\r\nDriverFile=" << p
          << "UNIDRV_" << n << ".DLL\r\nDataFile=" << p << "DRV_" << n << ".GPD\r\nConfigFile=" << p
          << "UNIDRVUI_" << n << ".DLL\r\nHelpFile=" << p << "UNIDRV_" << n
          << ".HLP\r\nLanguageMonitor=%OEM_MONITOR%," << p << "PLM_" << n << ".DLL\r\nVendorSetup=" << p
          << "VND_" << n << ".DLL,SetupUsbPnp\r\n";
        s << "\r\n[Files_" << n << "]\r\n";
        disks << n << "=%DISK%,,,\\" << set << "\r\n";
        for (const std::string& f : {"UNIDRV_" + n + ".DLL", "UNIDRVUI_" + n + ".DLL", "UNIDRV_" + n + ".HLP",
                                     "UNIRES_" + n + ".DLL", "STDNAMES_" + n + ".GPD", std::string("RES.DAT"),
                                     "DRV_" + n + ".DLL", "PUI_" + n + ".DLL", "DRV_" + n + ".INI",
                                     "DRV_" + n + ".GPD", "VND_" + n + ".DLL", std::string("SMD.DAT")}) {
            s << p << f << "\r\n";
            // The two data files are the same in every set: the first set's.
            if (f != "RES.DAT" && f != "SMD.DAT") files << p << f << "=" << n << "\r\n";
        }
        // The language monitor goes to the system directory, not with the driver's files.
        files << p << "PLM_" << n << ".DLL=" << n << "\r\n";
    }
    s << "\r\n[SourceDisksNames]\r\n"
      << disks.str() << "\r\n[SourceDisksFiles]\r\n"
      << files.str() << usb.resFile.A() << "=1\r\n"
      << usb.smdFile.A() << "=1\r\n"
      << "\r\n[Strings]\r\nOEM_NAME=\"ZEKA\"\r\nOEM_PRINT=\"" << usb.printer.A() << "\"\r\n"
      << "OEM_MONITOR=\"" << usb.languageMonitor.A() << "\"\r\nDISK=\"VMK731L install medium\"\r\n";
    return s.str();
}

// The companion scanner's INF: its interface's id on every set; Windows's
// own still-image driver runs it, so it ships no files.
std::string ScannerInf(const std::string& vid) {
    std::ostringstream s;
    s << "; The companion scanner's INF of the VMK731L install medium\r\n"
      << "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Image\r\n"
      << "ClassGuid={6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\r\nProvider=%OEM_NAME%\r\n\r\n"
      << "[Manufacturer]\r\n%OEM_NAME%=Models" << DecorationList() << "\r\n";
    for (const auto& d : kInfDecorations)
        s << "\r\n[Models." << d.decoration << "]\r\n\"%OEM_SCAN%\"=VMK731LScan,USB\\VID_" << vid
          << "&PID_0032&REV_0001&MI_00,USB\\VID_" << vid << "&PID_0032&MI_00\r\n";
    s << "\r\n[VMK731LScan]\r\nInclude=sti.inf\r\nNeeds=STI.USBSection\r\nSubClass=StillImage\r\n"
      << "DeviceType=1\r\n"
      << "\r\n[Strings]\r\nOEM_NAME=\"ZEKA\"\r\nOEM_SCAN=\"ZEKA VMK731L SCAN\"\r\n";
    return s.str();
}

std::string PluginIni(const std::string& prefix, int n) {
    return "[OEMFiles]\r\nOEMDriverFile1=" + prefix + "_DRV_" + std::to_string(n) +
           ".DLL\r\nOEMConfigFile1=" + prefix + "_PUI_" + std::to_string(n) + ".DLL\r\n";
}

std::string Gpd(const std::string& printer) {
    return "*% The printer description of " + printer +
           " (a stand-in of the shipped GPD)\r\n*GPDFileVersion: "
           "\"1.0\"\r\n*ModelName: \"" +
           printer + "\"\r\n";
}

class Medium {
public:
    Medium(const BareOptions& options, BareReport* report) : options_(options), report_(report) {}

    bool Text(const std::string& winPath, const std::string& bytes, std::string* error) {
        const fs::path p = Host(winPath);
        std::error_code ec;
        fs::create_directories(p.parent_path(), ec);
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out << bytes;
        if (!out) return Fail(error, "cannot write " + p.string());
        Placed(winPath);
        return true;
    }

    // A built file by its target name, copied (a link would let a change of
    // the machine's file reach the build).
    bool Built(const std::string& winPath, const std::string& target, std::string* error) {
        auto it = options_.built.find(target);
        std::error_code ec;
        if (it == options_.built.end() || !fs::is_regular_file(it->second, ec)) {
            if (report_) report_->missing.push_back(target + " (for " + winPath + ")");
            return true;
        }
        const fs::path p = Host(winPath);
        fs::create_directories(p.parent_path(), ec);
        fs::copy_file(it->second, p, fs::copy_options::overwrite_existing, ec);
        if (ec) return Fail(error, "cannot place " + it->second.string() + ": " + ec.message());
        Placed(winPath);
        return true;
    }

private:
    static fs::path Host(const std::string& winPath) { return machine::MapWindowsPath(winPath); }
    void Placed(const std::string& winPath) {
        if (report_) report_->placed.push_back(winPath);
    }
    const BareOptions& options_;
    BareReport* report_;
};

bool WriteMedium(const BareOptions& options, BareReport* report, std::string* error) {
    Medium m(options, report);
    const std::string root = kSetupFolder;
    char vid[8];
    std::snprintf(vid, sizeof vid, "%04X", static_cast<unsigned>(VMK_USB_VENDOR_ID));
    const auto tools = [&](const std::string& folder) {
        return m.Built(folder + "\\" + kRegistrationTool, "PlaneAlign", error) &&
               m.Text(folder + "\\" + kSampleSheet, Pdf("registration sample sheet"), error) &&
               m.Text(folder + "\\" + kManual, Pdf("user manual"), error) &&
               m.Built(folder + "\\" + kAddressTool, "NetAddr", error);
    };
    if (!m.Built(root + "\\VMK731LSetup.exe", "VMK731LSetup", error) ||
        !m.Text(root + "\\VMK731L_PrinterINF.INF", PrinterInf(vid), error) ||
        !m.Text(root + "\\VMK731L_ScanINF.INF", ScannerInf(vid), error) || !tools(root))
        return false;
    for (const auto& set : kFileSets) {
        const std::string folder = root + "\\" + set.folder;
        const std::string n = std::to_string(set.index);
        for (const BuildRecord& build : kBuilds) {
            const bool net = build.network;
            const std::string p = build.filePrefix.A();
            const std::string printer = build.printer.A();
            // The programs are built under their names without the extension.
            const auto target = [](const BuildName& name) {
                const std::string file = name.A();
                return file.substr(0, file.rfind('.'));
            };
            const struct {
                std::string name;
                std::string target; // empty: written here
                std::string text;
            } files[] = {
                {p + "_DRV_" + n + ".DLL", build.renderPlugin.A(), ""},
                {p + "_PUI_" + n + ".DLL", build.uiPlugin.A(), ""},
                {p + "_PSM_" + n + ".EXE", target(build.monitorProgram), ""},
                {p + "_VND_" + n + ".DLL", build.vendorLibrary.A(), ""},
                {build.printLogProgram.A(), target(build.printLogProgram), ""},
                {p + "_DRV_" + n + ".INI", "", PluginIni(p, set.index)},
                {p + "_DRV_" + n + ".GPD", "", Gpd(printer)},
                {p + "_PLM_" + n + ".DLL", "", StandIn("the language monitor of " + printer)},
                {build.smdFile.A(), "", ""},
                {build.resFile.A(), "", DriverResourceBytes(net)},
                {p + "_UNIDRV_" + n + ".DLL", "", StandIn("the universal printer driver")},
                {p + "_UNIDRVUI_" + n + ".DLL", "", StandIn("the universal printer driver's interface")},
                {p + "_UNIRES_" + n + ".DLL", "", StandIn("the universal printer driver's resources")},
                {p + "_STDNAMES_" + n + ".GPD", "", StandIn("the universal printer driver's standard names")},
                {p + "_UNIDRV_" + n + ".HLP", "", StandIn("the universal printer driver's help")},
            };
            for (const auto& f : files) {
                const std::string at = folder + "\\" + f.name;
                if (!(f.target.empty() ? m.Text(at, f.text, error) : m.Built(at, f.target, error)))
                    return false;
            }
        }
        // All six watermark bitmaps: the installs place them, as no user may create one.
        for (const char* bitmap : kWaterMarkBitmaps)
            if (!m.Text(folder + "\\" + bitmap, WaterMarkBitmapStandIn(), error)) return false;
        if (!m.Built(folder + "\\PrintInstall.exe", "PnpInstall", error) ||
            !m.Built(folder + "\\ScanInstall.exe", "PnpInstall", error) || !tools(folder))
            return false;
    }
    // The print-log database templates the build made.
    for (const BuildRecord& build : kBuilds)
        if (!m.Built(root + "\\Setup_XP\\" + build.printLogDatabase.A(), build.printLogDatabase.A(), error))
            return false;
    for (const char* f : {"twain.DLL", "twain_32.DLL", "twunk_16.exe", "twunk_32.exe", "comctl32.DLL",
                          "comctl32.OCX", "VMK731L_Scan.ds", "VMK731L_ScanUI.dll"})
        if (!m.Text(root + "\\SCAN\\" + f, StandIn(std::string("the TWAIN runtime's ") + f), error))
            return false;
    return true;
}

// A 32-bit Windows has no 64-bit folders; an Itanium one its own driver folder.
void ShapeForProcessor(vmk::win32::Arch arch) {
    std::error_code ec;
    const auto drivers = machine::MapWindowsPath("C:\\Windows\\System32\\spool\\drivers");
    if (arch == vmk::win32::Arch::X86) {
        for (const char* f : {"C:\\Program Files (x86)", "C:\\Windows\\SysWOW64"})
            fs::remove_all(machine::MapWindowsPath(f), ec);
        fs::remove_all(drivers / "x64", ec);
    } else if (arch == vmk::win32::Arch::IA64) {
        fs::remove_all(drivers / "x64", ec);
        fs::create_directories(drivers / "IA64" / "3", ec);
    }
}

} // namespace

std::map<std::string, fs::path> BuiltPrograms() {
    std::map<std::string, fs::path> out;
#ifdef VMK_BUILT_PROGRAMS
    std::istringstream in(VMK_BUILT_PROGRAMS);
    for (std::string item; std::getline(in, item, '|');) {
        const size_t eq = item.find('=');
        if (eq != std::string::npos) out[item.substr(0, eq)] = item.substr(eq + 1);
    }
#endif
    return out;
}

bool SetWindowsRelease(const fs::path& dir, const std::string& windows, const std::string& arch,
                       std::string* error) {
    auto a = vmk::win32::ArchByName(arch);
    if (!a) return Fail(error, "unknown processor \"" + arch + "\" (x86, x64 or ia64)");
    auto v = vmk::win32::WindowsRelease(windows, *a, error);
    if (!v) return false;
    ScopedRoot root(dir);
    if (!vmk::win32::SetMachineWindows(*v)) return Fail(error, "cannot write the machine's registry");
    return true;
}

bool InitBareMachine(const fs::path& dirIn, const BareOptions& options, std::string* error,
                     BareReport* report) {
    if (dirIn.empty()) return Fail(error, "no machine folder given");
    std::error_code ec;
    const fs::path dir = fs::absolute(dirIn, ec);
    if (ec) return Fail(error, "bad machine folder " + dirIn.string());
    if (fs::exists(dir / "drive_c", ec)) return Fail(error, dir.string() + " holds a machine already");
    auto arch = vmk::win32::ArchByName(options.arch);
    if (!arch) return Fail(error, "unknown processor \"" + options.arch + "\" (x86, x64 or ia64)");
    if (!vmk::win32::WindowsRelease(options.windows, *arch, error)) return false;
    if (!machine::Create(dir)) return Fail(error, "cannot make the machine folder " + dir.string());
    if (!SetWindowsRelease(dir, options.windows, options.arch, error)) return false;
    ScopedRoot root(dir);
    ShapeForProcessor(*arch);
    // The access lists every Windows install carries on its folders (C:\,
    // Program Files, the system folders): an installer finds its data folder
    // closed to standard users.
    if (!security::ApplyWindowsDefaults(error)) return false;
    if (!WriteProfileStringA("windows", "load", "")) return Fail(error, "cannot write win.ini");
    // Windows' Run key is there, empty, on every install.
    HKEY run = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", 0, nullptr,
                        0, KEY_ALL_ACCESS, nullptr, &run, nullptr) != ERROR_SUCCESS)
        return Fail(error, "cannot write the registry");
    RegCloseKey(run);
    // What Explorer records at the user's logon: the shell folders (installers read them).
    if (!vmk::shell::RecordShellFolders()) return Fail(error, "cannot record the user's shell folders");
    return WriteMedium(options, report, error);
}

} // namespace vmk::host
