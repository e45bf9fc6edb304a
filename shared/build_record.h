// One record per build of the suite: every name that a build gives its
// printer, files, programs, sections and prefixes, spelt once. The
// deliverables read their own build's row (kThisBuild, shared/variant.h), the
// setup program, the service tools and host/ read the rows they need; a
// further build is one more row.
#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <string>
#include <utility>

namespace vmk {

// An ASCII name in its ANSI and its wide form, both made at compile time from
// the one spelling (a name that is not ASCII, or too long, does not compile).
class BuildName {
public:
    static constexpr std::size_t kCapacity = 64; // the terminator included

    consteval BuildName(const char* pszName) { Append(pszName); }
    // The parts (names or texts) one after the other: Join(keyPrefix, "Status?").
    template <typename... Parts> static consteval BuildName Join(const Parts&... parts) {
        BuildName joined("");
        (joined.Append(Text(parts)), ...);
        return joined;
    }

    constexpr const char* A() const { return m_szA; }
    constexpr const char16_t* W() const { return m_szW; }
    constexpr std::size_t Length() const { return m_cch; }

private:
    static consteval const char* Text(const char* psz) { return psz; }
    static consteval const char* Text(const BuildName& name) { return name.A(); }
    consteval void Append(const char* psz) {
        for (; *psz; ++psz) {
            if (m_cch + 1 >= kCapacity) throw "a build name longer than BuildName holds";
            if (static_cast<unsigned char>(*psz) >= 0x80) throw "a build name is ASCII";
            m_szA[m_cch] = *psz;
            m_szW[m_cch] = static_cast<char16_t>(*psz);
            ++m_cch;
        }
    }

    char m_szA[kCapacity]{};
    char16_t m_szW[kCapacity]{};
    std::size_t m_cch = 0;
};

// The names of one build. System texts that hold a name (captions such as
// the status monitor's "<printer>状态监视") are composed from these fields.
struct BuildRecord {
    bool network;              // the printer is reached over TCP (else USB)
    BuildName filePrefix;      // of the driver files' names ("<prefix>_DRV_6.DLL")
    BuildName printer;         // the printer's and its driver's name
    BuildName languageMonitor; // the driver's language monitor
    BuildName renderPlugin;    // the rendering plug-in's module
    BuildName uiPlugin;        // the UI plug-in's module
    BuildName vendorLibrary;   // the vendor setup library's module
    BuildName monitorProgram;  // the status monitor as the vendor setup library starts it
    BuildName monitorMutex;    // the status monitor's single-instance mutex
    BuildName printLogProgram; // the print-log recorder
    BuildName printLogDatabase;
    BuildName resFile;        // the driver resource file, in the driver directory's "3" folder
    BuildName smdFile;        // the shared data file, in the data folder
    BuildName runValue;       // the status monitor's HKLM Run value
    BuildName stmSection;     // the monitor's win.ini section
    BuildName setupSection;   // the win.ini section of the setup flags (AUTOSELECT, STM, Driver)
    BuildName keyPrefix;      // before every job-stream key and printer request
    BuildName tempPrefix;     // before the rendering plug-in's temporary files
    BuildName letterHeadText; // the letterhead's default text
    // The data folder, vendorFolder\modelFolder under the 32-bit Program Files folder.
    BuildName vendorFolder;
    BuildName modelFolder;
};

enum class BuildId : std::size_t { Usb, Network, Count };

inline constexpr BuildRecord kBuilds[] = {
    {
        .network = false,
        .filePrefix = "VMK731L",
        .printer = "VMK731L Printer",
        .languageMonitor = "VMK731L Language Monitor",
        .renderPlugin = "VMK731L_DRV",
        .uiPlugin = "VMK731L_PUI",
        .vendorLibrary = "VMK731L_VND_6",
        .monitorProgram = "VMK731L_PSM.EXE",
        .monitorMutex = "VMK731L_PSM_1.EXE",
        .printLogProgram = "VMK731L_EXEPrintLog.DLL",
        .printLogDatabase = "VMK731L_PLg.MDB",
        .resFile = "VMK731L_RES.DAT",
        .smdFile = "VMK731L_SMD.DAT",
        .runValue = "VMK731LPrinterState",
        .stmSection = "DRVSTM",
        .setupSection = "K4Setup",
        .keyPrefix = "",
        .tempPrefix = "",
        .letterHeadText = "Quorlan R8143",
        .vendorFolder = "ZEKA",
        .modelFolder = "VMK731L",
    },
    {
        .network = true,
        .filePrefix = "VMK731LN",
        .printer = "VMK731LN Printer",
        .languageMonitor = "VMK731LN MONITOR Language Monitor",
        .renderPlugin = "VMK731LN_DRV",
        .uiPlugin = "VMK731LN_PUI",
        .vendorLibrary = "VMK731LN_VND_6",
        .monitorProgram = "VMK731LN_PSM.EXE",
        .monitorMutex = "VMK731LN_PSM_1.EXE",
        .printLogProgram = "VMK731LN_EXEPrintLog.DLL",
        .printLogDatabase = "VMK731LN_PLg.MDB",
        .resFile = "VMK731LN_RES.DAT",
        .smdFile = "VMK731LN_SMD.DAT",
        .runValue = "VMK731LNPrinterState",
        .stmSection = "DRVSTM_VMK731LN",
        .setupSection = "VMK731LNSetup",
        .keyPrefix = "NET.",
        .tempPrefix = "Nic",
        .letterHeadText = "Quorlan VMK731LN MONITOR",
        .vendorFolder = "ZEKA",
        .modelFolder = "VMK731L",
    },
};
static_assert(std::size(kBuilds) == static_cast<std::size_t>(BuildId::Count));

// The watermark bitmaps in the data folder, one set of names for every build
// (whose data folder is one folder too), in the order the watermark dialog
// writes them: A4, B5 and 16K at 600 dpi, then the same at 1200 dpi. The UI
// plug-in writes them, the rendering plug-in reads them, and the installs
// place them and let every user write them.
inline constexpr const char* kWaterMarkBitmaps[] = {
    "WaterMarkA4.bmp",      "WaterMarkB5.bmp",      "WaterMarkC16K.bmp",
    "WaterMarkA4_1200.bmp", "WaterMarkB5_1200.bmp", "WaterMarkC16K_1200.bmp",
};
inline constexpr std::size_t kWaterMarkBitmapCount = std::size(kWaterMarkBitmaps);

constexpr const BuildRecord& BuildOf(BuildId id) {
    return kBuilds[static_cast<std::size_t>(id)];
}
// The setup program and the service tools handle two printers, the local (USB)
// one and the network one.
constexpr const BuildRecord& BuildOf(bool bNetwork) {
    return BuildOf(bNetwork ? BuildId::Network : BuildId::Usb);
}

// The status monitor's caption and tray tip, which also name the setup
// program's shortcut to it: the printer's name and "状态监视" (UTF-8 and wide).
inline std::string MonitorTitle(const BuildRecord& build) {
    return std::string(build.printer.A()) + "状态监视";
}
inline std::u16string MonitorTitleW(const BuildRecord& build) {
    return std::u16string(build.printer.W()) + u"状态监视";
}

// The ANSI forms of a table of names, as a table of pointers made at compile
// time (for tables whose entries carry a build's prefix).
template <std::size_t N> constexpr std::array<const char*, N> AnsiNames(const BuildName (&names)[N]) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<const char*, N>{names[I].A()...};
    }
    (std::make_index_sequence<N>());
}

} // namespace vmk
