// Known folders of the machine by CSIDL, and the Windows and system folders.
#include "win32/knownfolders.h"

#include <cstring>
#include <system_error>

#include "win32/convert.h"
#include "win32/identity.h"
#include "win32/lasterror.h"
#include "win32/paths.h"
#include "win32/winver.h"

namespace vmk::win32 {

// The flag bits (CSIDL_FLAG_MASK) are stripped before the switch, so CSIDL_APPDATA |
// CSIDL_FLAG_CREATE (0x801a) finds the same path as 0x001a. The user's home is built on every
// call, even for machine folders.
std::string KnownFolderPath(int csidl) {
    const std::string user = "C:\\Users\\" + UserNameUtf8();
    switch (csidl & ~CSIDL_FLAG_MASK) {
    case CSIDL_WINDOWS:
        return "C:\\Windows";
    case CSIDL_SYSTEM:
        return "C:\\Windows\\System32";
    case CSIDL_SYSTEMX86:
        // Depends on the machine's Windows, not on the process: only an x86 machine keeps its
        // 32-bit system files in System32.
        return MachineWindows().arch == Arch::X86 ? "C:\\Windows\\System32" : "C:\\Windows\\SysWOW64";
    case CSIDL_FONTS:
        return "C:\\Windows\\Fonts";
    // A 32-bit program on 64-bit Windows is given the 32-bit folders; 32-bit
    // Windows has only those.
    case CSIDL_PROGRAM_FILES:
        return IsWow64() ? "C:\\Program Files (x86)" : "C:\\Program Files";
    case CSIDL_PROGRAM_FILESX86:
        // Like CSIDL_SYSTEMX86, this follows the machine's architecture, whereas
        // CSIDL_PROGRAM_FILES above follows whether this process runs under WOW64.
        return MachineWindows().arch == Arch::X86 ? "C:\\Program Files" : "C:\\Program Files (x86)";
    case CSIDL_PROGRAM_FILES_COMMON:
        return IsWow64() ? "C:\\Program Files (x86)\\Common Files" : "C:\\Program Files\\Common Files";
    case CSIDL_COMMON_APPDATA:
        return "C:\\ProgramData";
    case CSIDL_COMMON_STARTMENU:
        return "C:\\ProgramData\\Microsoft\\Windows\\Start Menu";
    case CSIDL_COMMON_PROGRAMS:
        return "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
    case CSIDL_COMMON_STARTUP:
        return "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Startup";
    case CSIDL_COMMON_DESKTOPDIRECTORY:
        return "C:\\Users\\Public\\Desktop";
    case CSIDL_COMMON_DOCUMENTS:
        return "C:\\Users\\Public\\Documents";
    case CSIDL_APPDATA:
        return user + "\\AppData\\Roaming";
    case CSIDL_LOCAL_APPDATA:
        return user + "\\AppData\\Local";
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
        return user + "\\Desktop";
    case CSIDL_PERSONAL:
        return user + "\\Documents";
    case CSIDL_STARTMENU:
        return user + "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu";
    case CSIDL_PROGRAMS:
        return user + "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
    case CSIDL_STARTUP:
        return user + "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup";
    default:
        // An empty result is how FolderOf recognises an unknown CSIDL.
        return {};
    }
}

namespace {

// The folder of a CSIDL in UTF-8; E_INVALIDARG for an unknown one, E_FAIL when
// it is missing and cannot or should not be made.
HRESULT FolderOf(int csidl, std::string* out) {
    std::string p = KnownFolderPath(csidl);
    if (p.empty()) return E_INVALIDARG;
    DWORD err = 0;
    // The Windows path is mapped to a host path only for the existence test and the creation; the
    // caller gets the Windows path.
    auto mapped = MapPath(p, &err);
    if (!mapped) return E_FAIL;
    std::error_code ec;
    if (!std::filesystem::is_directory(*mapped, ec)) {
        // Without CSIDL_FLAG_CREATE, a missing folder gives
        // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) rather than E_FAIL.
        if (!(csidl & CSIDL_FLAG_CREATE)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        // This creates the missing parents as well; failures show only through ec.
        std::filesystem::create_directories(*mapped, ec);
        if (ec) return E_FAIL;
    }
    *out = std::move(p);
    return S_OK;
}

template <class Ch> UINT CopyDir(const std::basic_string<Ch>& s, Ch* buf, UINT size) {
    // Windows' size rule: returns the length without the terminator on success, the size with it
    // otherwise. "C:\Windows" has 10 characters, so size 10 gives 11 and writes nothing, and size
    // 11 copies it and gives 10. A null buffer just asks for the size.
    if (!buf || s.size() >= size) return static_cast<UINT>(s.size() + 1);
    std::memcpy(buf, s.data(), s.size() * sizeof(Ch));
    buf[s.size()] = 0;
    return static_cast<UINT>(s.size());
}

} // namespace
} // namespace vmk::win32

using namespace vmk::win32;

extern "C" {

HRESULT WINAPI SHGetFolderPathA(HWND, int csidl, HANDLE, DWORD, LPSTR pszPath) {
    if (!pszPath) return E_INVALIDARG;
    // Emptied first, so each failing call leaves an empty string in the buffer.
    pszPath[0] = 0;
    std::string p;
    const HRESULT hr = FolderOf(csidl, &p);
    if (FAILED(hr)) return hr;
    const std::string a = Utf8ToAnsi(p);
    // The limit is checked on the ANSI bytes, whose count can differ from the UTF-8 count; the
    // ">=" leaves room for the terminator within MAX_PATH.
    if (a.size() >= MAX_PATH) return E_FAIL;
    std::memcpy(pszPath, a.c_str(), a.size() + 1);
    return S_OK;
}

HRESULT WINAPI SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, LPWSTR pszPath) {
    if (!pszPath) return E_INVALIDARG;
    pszPath[0] = 0;
    std::string p;
    const HRESULT hr = FolderOf(csidl, &p);
    if (FAILED(hr)) return hr;
    const std::u16string w = FromUtf8(p);
    // The count here is in UTF-16 units, the unit of the wide buffer.
    if (w.size() >= MAX_PATH) return E_FAIL;
    std::memcpy(pszPath, w.c_str(), (w.size() + 1) * sizeof(WCHAR));
    return S_OK;
}

BOOL WINAPI SHGetSpecialFolderPathA(HWND hwnd, LPSTR pszPath, int csidl, BOOL fCreate) {
    // fCreate becomes CSIDL_FLAG_CREATE; the TRUE/FALSE result drops the HRESULT's reason.
    return SUCCEEDED(SHGetFolderPathA(hwnd, csidl | (fCreate ? CSIDL_FLAG_CREATE : 0), nullptr, 0, pszPath));
}
BOOL WINAPI SHGetSpecialFolderPathW(HWND hwnd, LPWSTR pszPath, int csidl, BOOL fCreate) {
    return SUCCEEDED(SHGetFolderPathW(hwnd, csidl | (fCreate ? CSIDL_FLAG_CREATE : 0), nullptr, 0, pszPath));
}

UINT WINAPI GetWindowsDirectoryA(LPSTR b, UINT n) {
    return CopyDir(std::string("C:\\Windows"), b, n);
}
UINT WINAPI GetWindowsDirectoryW(LPWSTR b, UINT n) {
    return CopyDir(std::u16string(u"C:\\Windows"), b, n);
}
UINT WINAPI GetSystemDirectoryA(LPSTR b, UINT n) {
    return CopyDir(std::string("C:\\Windows\\System32"), b, n);
}
UINT WINAPI GetSystemDirectoryW(LPWSTR b, UINT n) {
    return CopyDir(std::u16string(u"C:\\Windows\\System32"), b, n);
}
UINT WINAPI GetSystemWindowsDirectoryA(LPSTR b, UINT n) {
    // Gives the same folder as GetWindowsDirectoryA, with the same size rule.
    return GetWindowsDirectoryA(b, n);
}
UINT WINAPI GetSystemWindowsDirectoryW(LPWSTR b, UINT n) {
    return GetWindowsDirectoryW(b, n);
}
}
