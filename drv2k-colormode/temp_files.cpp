// Private, per-device temporary files of the page pipeline: a folder of this
// process under the Windows Temp folder that only this user can enter, and
// per-device names created exclusively, so that two jobs never mix their pages
// and no other user can read or plant them.
#include "temp_files.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "security/aclapi.h"
#include "shared/variant.h"
#include "win32/memoryapi.h"
#include "win32/windows.h"

namespace {

// The base names and extensions of the plug-in's files, by kind; the build's
// temporary-file prefix stands before the bitmaps and the colour page's planes.
struct KINDNAME {
    vmk::BuildName base;
    const char* pszExt;
};
#define VMK_PREFIXED(base) vmk::BuildName::Join(vmk::kThisBuild.tempPrefix, base)
constexpr KINDNAME kKindNames[TEMPFILE_KIND_COUNT] = {
    {VMK_PREFIXED("TempRedelseFile"), "bmp"}, {VMK_PREFIXED("TempRedFile"), "bmp"}, {"RedelseFile001", "jbg"},
    {VMK_PREFIXED("RedelseFile001"), "jbg"},  {VMK_PREFIXED("RedFile001"), "jbg"},  {"Page", "jbg"},
};
#undef VMK_PREFIXED

// The private folders are "<prefix><stem><pid>" or "<prefix><stem><pid>-<attempt>".
constexpr vmk::BuildName kFolderStem = vmk::BuildName::Join(vmk::kThisBuild.tempPrefix, "VMK731L-");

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

// The folder this process made, and for which process (a forked child makes
// its own). Guarded by TempMutex.
std::string g_folder;
DWORD g_dwFolderPid = 0;

// A list letting in only this process's user, passed on to the files in the
// folder (LocalFree it); null when it cannot be made.
PACL OwnerOnlyList() {
    EXPLICIT_ACCESS_A ea{};
    char szTrustee[] = "CURRENT_USER";
    BuildExplicitAccessWithNameA(&ea, szTrustee, FILE_ALL_ACCESS, SET_ACCESS,
                                 SUB_CONTAINERS_AND_OBJECTS_INHERIT);
    PACL pAcl = nullptr;
    return SetEntriesInAclA(1, &ea, nullptr, &pAcl) == ERROR_SUCCESS ? pAcl : nullptr;
}

// The folder is still ours when it is a folder this user owns and its list
// lets nobody else in.
bool IsOurPrivateFolder(const std::string& winFolder, PSID pSelf) {
    const DWORD dwAttrs = GetFileAttributesA(winFolder.c_str());
    if (dwAttrs == INVALID_FILE_ATTRIBUTES || !(dwAttrs & FILE_ATTRIBUTE_DIRECTORY)) return false;
    PSID pOwner = nullptr;
    PACL pDacl = nullptr;
    PSECURITY_DESCRIPTOR pSd = nullptr;
    if (GetNamedSecurityInfoA(winFolder.c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &pOwner, nullptr,
                              &pDacl, nullptr, &pSd) != ERROR_SUCCESS)
        return false;
    bool bOurs = pOwner && pDacl && EqualSid(pOwner, pSelf);
    for (DWORD i = 0; bOurs && i < pDacl->AceCount; ++i) {
        LPVOID pAce = nullptr;
        if (!GetAce(pDacl, i, &pAce)) {
            bOurs = false;
            break;
        }
        auto* pAllowed = static_cast<ACCESS_ALLOWED_ACE*>(pAce);
        if (pAllowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && !EqualSid(&pAllowed->SidStart, pSelf))
            bOurs = false;
    }
    LocalFree(pSd);
    return bOurs;
}

// The process id of a folder name this plug-in makes, written exactly as it
// writes them; 0 otherwise.
DWORD PidOfFolderName(const char* pszName) {
    if (std::strncmp(pszName, kFolderStem.A(), kFolderStem.Length()) != 0) return 0;
    // A decimal number without a leading zero; its value through *pValue.
    auto number = [](const char*& p, unsigned long long limit, unsigned long long* pValue) {
        if (*p < '1' || *p > '9') return false;
        unsigned long long v = 0;
        for (; *p >= '0' && *p <= '9'; ++p)
            if ((v = v * 10 + static_cast<unsigned>(*p - '0')) > limit) return false;
        *pValue = v;
        return true;
    };
    const char* p = pszName + kFolderStem.Length();
    unsigned long long pid = 0, attempt = 0;
    if (!number(p, 0xFFFFFFFFull, &pid)) return 0;
    if (*p == '-' && !number(++p, kFolderAttempts - 1, &attempt)) return 0;
    return *p == '\0' ? static_cast<DWORD>(pid) : 0;
}

// The name a process holds from before it makes its first folder for as long
// as it runs: a sign of life for programs the process list may not show (a
// host tool given the machine, a forked process).
std::string LifeMarkName(DWORD dwPid) {
    return std::string(kFolderStem.A()) + "TempFolder-" + std::to_string(dwPid);
}

// This process's mark. Guarded by TempMutex.
HANDLE g_hLifeMark = nullptr;

// Taken anew with every folder (the new one before the old goes), so that it
// is held in the machine the folder is made in.
void HoldLifeMark(DWORD dwPid) {
    HANDLE hOld = g_hLifeMark;
    g_hLifeMark = CreateMutexA(nullptr, FALSE, LifeMarkName(dwPid).c_str());
    if (hOld) CloseHandle(hOld);
}

// A process that no longer runs: the system knows no process of that id (a
// refusal means it runs), and nobody holds its mark.
bool IsDeadProcess(DWORD dwPid) {
    HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, dwPid);
    if (h) {
        CloseHandle(h);
        return false;
    }
    if (GetLastError() != ERROR_INVALID_PARAMETER) return false;
    HANDLE hMark = CreateMutexA(nullptr, FALSE, LifeMarkName(dwPid).c_str());
    const bool bHeld = !hMark || GetLastError() == ERROR_ALREADY_EXISTS;
    if (hMark) CloseHandle(hMark);
    return !bHeld;
}

// Removes the files and the folder (a full Windows path without the trailing
// backslash); what cannot be removed stays (DeleteFile refuses a folder, and
// removes a link, never what it points to).
void RemoveFolderAndFiles(const std::string& winFolder) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((winFolder + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            DeleteFileA((winFolder + "\\" + fd.cFileName).c_str());
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryA(winFolder.c_str());
}

// The folders that processes of this user left behind when they died (their
// files would stay forever): only folders of exactly our names that are ours
// and private, never a link, never a running process's.
void RemoveDeadProcessFolders(const char* pszTemp, PSID pSelf) {
    const std::string temp(pszTemp);
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((temp + "\\" + kFolderStem.A() + "*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        const DWORD dwPid = PidOfFolderName(fd.cFileName);
        if (dwPid == 0) continue;
        if ((fd.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) !=
            FILE_ATTRIBUTE_DIRECTORY)
            continue;
        const std::string folder = temp + "\\" + fd.cFileName;
        if (IsOurPrivateFolder(folder, pSelf) && IsDeadProcess(dwPid)) RemoveFolderAndFiles(folder);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
}

// The process that last cleared dead processes' folders. Guarded by TempMutex.
DWORD g_dwSweptPid = 0;

// Makes (or finds again) the private folder and gives its Windows path with a
// trailing backslash. Only a folder this process made itself is used: any
// entry already at a name (a link, another user's folder) is passed over.
bool EnsureFolderLocked(std::string* pWinFolder) {
    PACL pAcl = OwnerOnlyList();
    if (!pAcl) return false;
    LPVOID pAce = nullptr;
    if (!GetAce(pAcl, 0, &pAce)) {
        LocalFree(pAcl);
        return false;
    }
    PSID pSelf = &static_cast<ACCESS_ALLOWED_ACE*>(pAce)->SidStart;
    const DWORD dwPid = GetCurrentProcessId();
    bool bOk = false;
    if (g_dwFolderPid == dwPid && !g_folder.empty() && IsOurPrivateFolder(g_folder, pSelf)) {
        bOk = true;
    } else {
        g_folder.clear();
        HoldLifeMark(dwPid);
        SECURITY_DESCRIPTOR sd;
        InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
        SetSecurityDescriptorDacl(&sd, TRUE, pAcl, FALSE);
        SetSecurityDescriptorControl(&sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
        SECURITY_ATTRIBUTES sa{sizeof sa, &sd, FALSE};
        char szWindows[MAX_PATH] = {};
        const UINT cch = GetWindowsDirectoryA(szWindows, MAX_PATH);
        for (int i = 0; cch > 0 && cch < MAX_PATH && i < kFolderAttempts; ++i) {
            char szFolder[MAX_PATH];
            const int n = i == 0 ? std::snprintf(szFolder, sizeof szFolder, "%s\\Temp\\%s%u", szWindows,
                                                 kFolderStem.A(), static_cast<unsigned>(dwPid))
                                 : std::snprintf(szFolder, sizeof szFolder, "%s\\Temp\\%s%u-%d", szWindows,
                                                 kFolderStem.A(), static_cast<unsigned>(dwPid), i);
            if (n <= 0 || n >= MAX_PATH - 1) break;
            if (CreateDirectoryA(szFolder, &sa)) {
                g_folder = szFolder;
                g_dwFolderPid = dwPid;
                bOk = IsOurPrivateFolder(g_folder, pSelf);
                // Once per process (the folder is made anew for every page).
                if (bOk && g_dwSweptPid != dwPid) {
                    g_dwSweptPid = dwPid;
                    std::snprintf(szFolder, sizeof szFolder, "%s\\Temp", szWindows);
                    RemoveDeadProcessFolders(szFolder, pSelf);
                }
                break;
            }
            if (GetLastError() != ERROR_ALREADY_EXISTS) break;
        }
    }
    LocalFree(pAcl);
    if (bOk) *pWinFolder = g_folder + "\\";
    return bOk;
}

bool KindOk(TEMPFILEKIND eKind) {
    return eKind >= 0 && eKind < TEMPFILE_KIND_COUNT;
}

// The Windows path of a device's file, in the folder given.
std::string DevicePath(const std::string& winFolder, DWORD dwDevice, TEMPFILEKIND eKind) {
    return winFolder + kKindNames[eKind].base.A() + "-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(dwDevice) + "." + kKindNames[eKind].pszExt;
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
    if (RemoveDirectoryA(folder.c_str())) g_folder.clear();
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
