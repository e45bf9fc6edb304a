// The user's shell folders as Explorer records them at logon, for the
// programs that read them from the registry instead of asking the shell.
#include <system_error>

#include "machine/machine.h"
#include "shell/shell_links.h"
#include "win32/convert.h"
#include "win32/knownfolders.h"
#include "win32/registry.h"

namespace vmk::shell {

bool RecordShellFolders() {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER,
                        "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0, nullptr,
                        0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const struct {
        const char* value;
        int csidl;
    } folders[] = {
        {"Programs", CSIDL_PROGRAMS},        {"Startup", CSIDL_STARTUP}, {"Start Menu", CSIDL_STARTMENU},
        {"Desktop", CSIDL_DESKTOPDIRECTORY}, {"AppData", CSIDL_APPDATA}, {"Personal", CSIDL_PERSONAL},
    };
    bool ok = true;
    for (const auto& f : folders) {
        const std::string utf8 = win32::KnownFolderPath(f.csidl);
        if (utf8.empty()) continue;
        // A signed-in user's profile has these folders.
        std::error_code ec;
        std::filesystem::create_directories(machine::MapWindowsPath(utf8), ec);
        const std::string path = win32::Utf8ToAnsi(utf8);
        ok = RegSetValueExA(key, f.value, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                            static_cast<DWORD>(path.size() + 1)) == ERROR_SUCCESS &&
             ok;
    }
    RegCloseKey(key);
    return ok;
}

} // namespace vmk::shell
