// Making a machine with the suite installed (what `vmk-machine init`
// and `install` do), and describing a machine (`vmk-machine show`).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "shared/build_record.h"

namespace vmk::host {

// The process's machine is dir for the life of the object.
class ScopedRoot {
public:
    explicit ScopedRoot(const std::filesystem::path& dir) : old_(machine::Root()) { machine::SetRoot(dir); }
    ~ScopedRoot() { machine::SetRoot(old_); }
    ScopedRoot(const ScopedRoot&) = delete;
    ScopedRoot& operator=(const ScopedRoot&) = delete;

private:
    std::filesystem::path old_;
};

// Windows folders of an installed suite.
inline constexpr const char* kDriverFolder = "C:\\Windows\\System32\\spool\\drivers\\x64\\3";
// The data folder of both builds below Program Files (x86).
inline constexpr BuildName kDataFolderName = BuildName::Join(
    "C:\\Program Files (x86)\\", BuildOf(BuildId::Usb).vendorFolder, "\\", BuildOf(BuildId::Usb).modelFolder);
inline constexpr const char* kDataFolder = kDataFolderName.A();
inline constexpr const char* kUsbPort = "USB001";
inline constexpr const char* kDefaultNetAddress = "127.0.0.1";
// The USB printer's instance name in the device list; it also names the
// device socket that vmk-printer serves and the USB001 port reaches.
inline constexpr const char* kUsbDeviceName = "vmk731l";

struct InitOptions {
    std::filesystem::path deliverables;          // empty: DefaultDeliverableDir()
    std::string netAddress = kDefaultNetAddress; // port of the network printer
};

struct InitReport {
    std::vector<std::string> installed; // Windows paths of the files placed
    std::vector<std::string> missing;   // deliverables not built (skipped)
};

// A white 1 x 1 bitmap in the place of a shipped watermark bitmap: what the
// install medium carries and `init` places until the watermark dialog writes one.
std::string WaterMarkBitmapStandIn();

// The build tree's deliverables folder (where the plug-ins are built).
std::filesystem::path DefaultDeliverableDir();

// Makes (or completes) the machine in dir: the Windows skeleton, both printers
// with their forms, the USB printer in the device list, the built deliverables in the driver folder, the data
// folder with the shared data files and the six watermark bitmaps (every user may write these, though no
// standard user may create a file in the folder), and win.ini's printer entries. Existing printers and files
// are kept. The process's machine is dir while it runs and is restored afterwards. False with *error on
// failure.
bool InitMachine(const std::filesystem::path& dir, const InitOptions& options, std::string* error,
                 InitReport* report = nullptr);

// Copies whatever deliverables are built into an existing machine's folders.
bool InstallDeliverables(const std::filesystem::path& dir, const std::filesystem::path& deliverables,
                         std::string* error, InitReport* report = nullptr);

// A readable description: printers, ports, forms, jobs, USB devices, installed files.
bool DescribeMachine(const std::filesystem::path& dir, std::string* text, std::string* error);

} // namespace vmk::host
