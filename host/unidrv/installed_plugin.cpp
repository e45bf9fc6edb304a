// The installed driver's plug-ins, found as Unidrv finds them.
#include "unidrv/installed_plugin.h"

#include <strings.h>

#include "spool/spool_admin.h"
#include "spool/winspool.h"
#include "win32/windows.h"

namespace vmk::unidrv {

// Looks at each spooler driver record with this name, one per environment. It builds that
// environment's version folder and reads iniKey from [OEMFiles] of each dependent file ending in
// .INI. The first named file that exists on disk is returned. A failing directory lookup, a
// missing key or an absent file moves on to the next candidate.
std::string InstalledPluginPath(const std::string& driver, const char* iniKey) {
    char native[MAX_PATH];
    DWORD needed = 0;
    for (const auto& d : spool::ListDrivers()) {
        if (d.name != driver) continue;
        std::string env = d.environment;
        // env is copied because the call takes a non-const char pointer.
        if (!GetPrinterDriverDirectoryA(nullptr, env.data(), 1, reinterpret_cast<LPBYTE>(native),
                                        sizeof native, &needed))
            continue;
        // A driver directory D and version 3 give "D\3\", and file names are appended to this.
        const std::string folder = std::string(native) + "\\" + std::to_string(d.version) + "\\";
        for (const auto& f : d.dependentFiles) {
            // The size check keeps the suffix comparison inside the string. The comparison ignores
            // case, so ".ini" matches too.
            if (f.size() < 4 || strcasecmp(f.c_str() + f.size() - 4, ".INI") != 0) continue;
            char plugin[MAX_PATH] = "";
            GetPrivateProfileStringA("OEMFiles", iniKey, "", plugin, sizeof plugin, (folder + f).c_str());
            if (plugin[0] && GetFileAttributesA((folder + plugin).c_str()) != INVALID_FILE_ATTRIBUTES)
                return folder + plugin;
        }
    }
    return {};
}

} // namespace vmk::unidrv
