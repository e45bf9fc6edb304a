// Writes the shipped driver resource files into a machine: each build's text
// in the ANSI code page, as the monitor's ANSI profile reads expect it.
#include "machine/res_install.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "drv2kui-colormode/res/res_text.h"
#include "machine/machine.h"
#include "machine/state_file.h"
#include "machine/machine_setup.h"
#include "security/access_check.h"
#include "shared/variant.h"
#include "win32/convert.h"

namespace vmk::host {
namespace fs = std::filesystem;

namespace {

constexpr const char* kDriverDirectory = "C:\\Windows\\System32\\spool\\drivers\\x64";

bool Fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

} // namespace

std::vector<std::string> DriverResourceFolders() {
    return {kDriverFolder, kDriverDirectory, kDataFolder};
}

std::string DriverResourceBytes(bool networkBuild) {
    const std::string placeholder = res::kPrinterNamePlaceholder;
    const std::string printer = BuildOf(networkBuild).printer.A();
    std::string utf8 = res::DriverResourceTemplate();
    for (size_t at = utf8.find(placeholder); at != std::string::npos; at = utf8.find(placeholder, at)) {
        utf8.replace(at, placeholder.size(), printer);
        at += printer.size();
    }
    std::string crlf;
    crlf.reserve(utf8.size() + utf8.size() / 16);
    for (char c : utf8) {
        if (c == '\r') continue;
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    return win32::Utf8ToAnsi(crlf);
}

bool InstallDriverResourceFiles(std::string* error, std::vector<std::string>* installed) {
    for (const std::string& folder : DriverResourceFolders()) {
        const fs::path dir = machine::MapWindowsPath(folder);
        std::error_code ec;
        if (dir.empty() || (fs::create_directories(dir, ec), ec)) return Fail(error, "cannot make " + folder);
        for (const BuildRecord& build : kBuilds) {
            const std::string windowsPath = folder + "\\" + build.resFile.A();
            fs::path path = machine::MapWindowsPath(windowsPath);
            if (path.empty()) path = dir / build.resFile.A();
            if (!fs::exists(path, ec)) {
                const int e = machine::ReplaceFileContents(path, DriverResourceBytes(build.network));
                if (e != 0) return Fail(error, "cannot install " + windowsPath + ": " + std::strerror(e));
            }
            // The copy in the 3 folder is the one the monitor and the settings
            // lock write: the install gives every user access to it.
            if (folder == kDriverFolder && !security::GrantEveryoneModify(windowsPath, error)) return false;
            if (installed) installed->push_back(windowsPath);
        }
    }
    return true;
}

} // namespace vmk::host
