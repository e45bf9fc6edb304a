// Private, per-device temporary files of the page pipeline: a folder of this
// process under the Windows Temp folder that only this user can enter, and
// per-device names created exclusively, so that two jobs never mix their pages
// and no other user can read or plant them.
#include "temp_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "machine/machine.h"
#include "shared/variant.h"
#include "win32/memoryapi.h"
#include "win32/windows.h"

namespace {

// The base names and extensions of the plug-in's files, by kind.
struct KINDNAME {
    const char* pszBase;
    const char* pszExt;
};
#if defined(VMK_NETWORK_BUILD)
constexpr KINDNAME kKindNames[TEMPFILE_KIND_COUNT] = {
    {"NicTempRedelseFile", "bmp"}, {"NicTempRedFile", "bmp"}, {"RedelseFile001", "jbg"},
    {"NicRedelseFile001", "jbg"},  {"NicRedFile001", "jbg"},  {"Page", "jbg"},
};
#else
constexpr KINDNAME kKindNames[TEMPFILE_KIND_COUNT] = {
    {"TempRedelseFile", "bmp"}, {"TempRedFile", "bmp"}, {"RedelseFile001", "jbg"},
    {"RedelseFile001", "jbg"},  {"RedFile001", "jbg"},  {"Page", "jbg"},
};
#endif

// How many folder names are tried when the first one is taken by someone else.
constexpr int kFolderAttempts = 16;

std::mutex& TempMutex() {
    static std::mutex m;
    return m;
}

// A page buffer is a region of its own: page-sized, it is laid where the
// system can back it with large pages, so that its first touch is cheap.
struct REGIONFREE {
    void operator()(BYTE* p) const { VirtualFree(p, 0, MEM_RELEASE); }
};
using PAGEBUFFER = std::unique_ptr<BYTE, REGIONFREE>;

// What the process keeps of a device: its number, unique within the
// process, and its page buffers.
struct DEVICEENTRY {
    DWORD dwNumber = 0;
    PAGEBUFFER apBuffer[PAGEBUF_KIND_COUNT];
    size_t acbBuffer[PAGEBUF_KIND_COUNT] = {};
};

// Guarded by TempMutex.
std::unordered_map<TEMPFILEOWNER, DEVICEENTRY>& Devices() {
    static std::unordered_map<TEMPFILEOWNER, DEVICEENTRY> map;
    return map;
}
DWORD g_dwNextDevice = 1;

DEVICEENTRY& DeviceLocked(TEMPFILEOWNER pOwner) {
    auto& map = Devices();
    auto it = map.find(pOwner);
    if (it != map.end()) return it->second;
    DEVICEENTRY& e = map[pOwner];
    e.dwNumber = g_dwNextDevice++;
    return e;
}

DWORD DeviceNumberLocked(TEMPFILEOWNER pOwner) {
    return DeviceLocked(pOwner).dwNumber;
}

// The folder is ours when it is a real folder (not a link), owned by this
// user, and closed to everybody else.
bool IsOurPrivateFolder(const std::string& hostPath) {
    struct stat st {};
    if (lstat(hostPath.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// Makes (or finds) the private folder and gives its Windows path with a
// trailing backslash. The Windows file functions have no access lists here, so
// the folder's privacy is set and checked with the host's own rights.
bool EnsureFolderLocked(std::string* pWinFolder) {
    char szWindows[MAX_PATH] = {};
    const UINT cch = GetWindowsDirectoryA(szWindows, MAX_PATH);
    if (cch == 0 || cch >= MAX_PATH) return false;
    const DWORD dwPid = GetCurrentProcessId();
    for (int i = 0; i < kFolderAttempts; ++i) {
        char szFolder[MAX_PATH];
        const int n = i == 0 ? std::snprintf(szFolder, sizeof szFolder, "%s\\Temp\\%sVMK731L-%u", szWindows,
                                             VMK_TEMP_PREFIX_A, static_cast<unsigned>(dwPid))
                             : std::snprintf(szFolder, sizeof szFolder, "%s\\Temp\\%sVMK731L-%u-%d",
                                             szWindows, VMK_TEMP_PREFIX_A, static_cast<unsigned>(dwPid), i);
        if (n <= 0 || n >= MAX_PATH - 1) return false;
        const std::filesystem::path host = vmk::machine::MapWindowsPath(szFolder);
        if (host.empty()) return false;
        const std::string hostPath = host.string();
        // An existing folder is taken only when it is ours and closed (this
        // is every call but the first); lstat never follows a link.
        if (IsOurPrivateFolder(hostPath)) {
            *pWinFolder = std::string(szFolder) + "\\";
            return true;
        }
        // mkdir never follows a link: an existing entry of any kind fails it.
        if (mkdir(hostPath.c_str(), 0700) == 0) {
            // The mode passed to mkdir is masked; the folder must be closed.
            if (chmod(hostPath.c_str(), 0700) != 0 || !IsOurPrivateFolder(hostPath)) return false;
            *pWinFolder = std::string(szFolder) + "\\";
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

bool KindOk(TEMPFILEKIND eKind) {
    return eKind >= 0 && eKind < TEMPFILE_KIND_COUNT;
}

// The Windows path of a device's file, in the folder given.
std::string DevicePath(const std::string& winFolder, DWORD dwDevice, TEMPFILEKIND eKind) {
    char szName[96];
    std::snprintf(szName, sizeof szName, "%s-%u-%u.%s", kKindNames[eKind].pszBase,
                  static_cast<unsigned>(GetCurrentProcessId()), static_cast<unsigned>(dwDevice),
                  kKindNames[eKind].pszExt);
    return winFolder + szName;
}

bool CopyOut(const std::string& s, LPSTR psz, DWORD cch) {
    if (!psz || cch == 0 || s.size() + 1 > cch) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    s.copy(psz, s.size());
    psz[s.size()] = '\0';
    return true;
}

// The device's path, making the folder; empty on failure (last error set).
std::string PathLocked(TEMPFILEOWNER pOwner, TEMPFILEKIND eKind) {
    if (!pOwner || !KindOk(eKind)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return {};
    }
    std::string folder;
    if (!EnsureFolderLocked(&folder)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return {};
    }
    return DevicePath(folder, DeviceNumberLocked(pOwner), eKind);
}

void DeleteAllLocked(TEMPFILEOWNER pOwner) {
    std::string folder;
    if (!EnsureFolderLocked(&folder)) return;
    const DWORD dwDevice = DeviceNumberLocked(pOwner);
    for (int k = 0; k < TEMPFILE_KIND_COUNT; ++k)
        DeleteFileA(DevicePath(folder, dwDevice, static_cast<TEMPFILEKIND>(k)).c_str());
    // Fails while another device of the process still has files in it.
    folder.pop_back();
    RemoveDirectoryA(folder.c_str());
}

} // namespace

BOOL GetPrivateTempFolder(LPSTR pszFolder, DWORD cchFolder) {
    std::lock_guard lock(TempMutex());
    std::string folder;
    if (!EnsureFolderLocked(&folder)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return CopyOut(folder, pszFolder, cchFolder) ? TRUE : FALSE;
}

BOOL GetDeviceTempPath(TEMPFILEOWNER pOwner, TEMPFILEKIND eKind, LPSTR pszPath, DWORD cchPath) {
    std::lock_guard lock(TempMutex());
    const std::string path = PathLocked(pOwner, eKind);
    if (path.empty()) return FALSE;
    return CopyOut(path, pszPath, cchPath) ? TRUE : FALSE;
}

HANDLE CreateDeviceTempFile(TEMPFILEOWNER pOwner, TEMPFILEKIND eKind) {
    std::lock_guard lock(TempMutex());
    const std::string path = PathLocked(pOwner, eKind);
    if (path.empty()) return INVALID_HANDLE_VALUE;
    // Only this device writes this name inside a folder nobody else can
    // enter, so a leftover is our own earlier page's.
    DeleteFileA(path.c_str());
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE OpenDeviceTempFile(TEMPFILEOWNER pOwner, TEMPFILEKIND eKind, DWORD dwDesiredAccess) {
    std::lock_guard lock(TempMutex());
    const std::string path = PathLocked(pOwner, eKind);
    if (path.empty()) return INVALID_HANDLE_VALUE;
    return CreateFileA(path.c_str(), dwDesiredAccess, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

BOOL DeleteDeviceTempFile(TEMPFILEOWNER pOwner, TEMPFILEKIND eKind) {
    std::lock_guard lock(TempMutex());
    const std::string path = PathLocked(pOwner, eKind);
    if (path.empty()) return FALSE;
    if (DeleteFileA(path.c_str())) return TRUE;
    return GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES ? TRUE : FALSE;
}

void DeleteDeviceTempFiles(TEMPFILEOWNER pOwner) {
    if (!pOwner) return;
    std::lock_guard lock(TempMutex());
    DeleteAllLocked(pOwner);
}

void ReleaseDeviceTempFiles(TEMPFILEOWNER pOwner) {
    if (!pOwner) return;
    std::lock_guard lock(TempMutex());
    DeleteAllLocked(pOwner);
    Devices().erase(pOwner);
}

BYTE* GetDevicePageBuffer(TEMPFILEOWNER pOwner, PAGEBUFFERKIND eKind, size_t cb) {
    if (!pOwner || eKind < 0 || eKind >= PAGEBUF_KIND_COUNT) return nullptr;
    std::lock_guard lock(TempMutex());
    DEVICEENTRY& e = DeviceLocked(pOwner);
    if (e.acbBuffer[eKind] < cb || !e.apBuffer[eKind]) {
        // The old one goes first, so that a growing page never holds both.
        e.apBuffer[eKind].reset();
        e.acbBuffer[eKind] = 0;
        e.apBuffer[eKind].reset(static_cast<BYTE*>(
            VirtualAlloc(nullptr, cb > 0 ? cb : 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)));
        if (!e.apBuffer[eKind]) return nullptr;
        e.acbBuffer[eKind] = cb;
    }
    return e.apBuffer[eKind].get();
}
