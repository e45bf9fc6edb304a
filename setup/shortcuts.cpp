// The Start-menu group of the current user named after the local printer: the status
// monitors' shortcuts, the tools' and documents' shortcuts with the first
// printer, and their removal (with the last printer, the data-folder files).
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "driver.h"
#include "setup_names.h"
#include "shell/shlobj.h"

namespace {

// The group bears the local printer's name; each status monitor's link its title.
constexpr const char* kGroup = vmk::BuildOf(vmk::BuildId::Usb).printer.A();
const std::string kUsbMonitorLink = vmk::MonitorTitle(vmk::BuildOf(vmk::BuildId::Usb));
const std::string kNetMonitorLink = vmk::MonitorTitle(vmk::BuildOf(vmk::BuildId::Network));

// The group's path from the Programs folder that Explorer records; without
// one the group lands at the root of the current drive.
std::string GroupPath() {
    char szPrograms[MAX_PATH] = "";
    char szStartup[MAX_PATH] = "";
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER,
                      "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0, KEY_READ,
                      &hKey) == ERROR_SUCCESS) {
        DWORD cb = sizeof(szPrograms);
        if (RegQueryValueExA(hKey, "Programs", nullptr, nullptr, reinterpret_cast<LPBYTE>(szPrograms), &cb) !=
            ERROR_SUCCESS)
            szPrograms[0] = '\0';
        szPrograms[MAX_PATH - 1] = '\0';
        cb = sizeof(szStartup);
        RegQueryValueExA(hKey, "Startup", nullptr, nullptr, reinterpret_cast<LPBYTE>(szStartup), &cb);
        RegCloseKey(hKey);
    }
    return std::string(szPrograms) + "\\" + kGroup;
}

// The data folder; empty when the Program Files folder cannot be read.
std::string DataFolder() {
    char szVendor[MAX_PATH];
    char szData[MAX_PATH];
    return GetDataFolders(szVendor, szData) ? szData : "";
}

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The four tools and documents, in the order of their shortcuts (ANSI names).
std::vector<std::string> Tools() {
    return {SetupAnsi(kRegistrationTool), SetupAnsi(kSampleSheet), SetupAnsi(kUserManual), kAddressTool};
}

void CreateMonitorShortcut(const char* pszMonitorFile, const char* pszLinkUtf8) {
    const std::string group = GroupPath();
    CreateDirectoryA(group.c_str(), nullptr);
    const std::string target = DataFolder() + "\\" + pszMonitorFile;
    const std::string name = SetupAnsi(pszLinkUtf8);
    if (pszMonitorFile[0] && Exists(target))
        CreateShortcut(target.c_str(), (group + "\\" + name + ".lnk").c_str(), name.c_str());
}

void RemoveMonitorShortcut(const char* pszLinkUtf8) {
    DeleteFileA((GroupPath() + "\\" + SetupAnsi(pszLinkUtf8) + ".lnk").c_str());
}

} // namespace

HRESULT CreateShortcut(LPCSTR pszTarget, LPCSTR pszLink, LPCSTR pszDescription) {
    CoInitialize(nullptr);
    IShellLinkA* pLink = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                  reinterpret_cast<void**>(&pLink));
    if (SUCCEEDED(hr)) {
        IPersistFile* pFile = nullptr;
        hr = pLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&pFile));
        if (SUCCEEDED(hr)) {
            pLink->SetPath(pszTarget);
            pLink->SetDescription(pszDescription);
            WCHAR wszLink[MAX_PATH];
            // A link path that does not fit (with its zero) is refused, never saved cut short.
            if (MultiByteToWideChar(CP_ACP, 0, pszLink, -1, wszLink, MAX_PATH) == 0)
                hr = HRESULT_FROM_WIN32(GetLastError());
            else
                hr = pFile->Save(wszLink, TRUE);
            pFile->Release();
        }
        pLink->Release();
    }
    CoUninitialize();
    return hr;
}

void CPrintDriver::CreateToolShortcuts() {
    const std::string group = GroupPath();
    CreateDirectoryA(group.c_str(), nullptr);
    const std::string data = DataFolder();
    for (const std::string& tool : Tools()) {
        const std::string target = data + "\\" + tool;
        if (Exists(target))
            CreateShortcut(target.c_str(), (group + "\\" + tool + ".lnk").c_str(), tool.c_str());
    }
}

void CPrintDriver::RemoveToolShortcuts() {
    const std::string group = GroupPath();
    for (const std::string& tool : Tools()) DeleteFileA((group + "\\" + tool + ".lnk").c_str());
    RemoveDirectoryA(group.c_str()); // stays while another shortcut is in it
    const std::string data = DataFolder();
    // Without the data folder the names would fall on the current drive's root.
    if (data.empty()) return;
    std::vector<std::string> files = Tools();
    files.insert(files.end(), std::begin(vmk::kWaterMarkBitmaps), std::end(vmk::kWaterMarkBitmaps));
    for (const std::string& f : files) {
        const std::string path = data + "\\" + f;
        if (!Exists(path)) continue;
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
    }
}

void CPrintDriver::CreateLocalMonitorShortcut() {
    CreateMonitorShortcut(m_szMonitorFile, kUsbMonitorLink.c_str());
}

void CPrintDriver::RemoveLocalMonitorShortcut() {
    RemoveMonitorShortcut(kUsbMonitorLink.c_str());
}

void CPrintDriver::CreateNetMonitorShortcut() {
    CreateMonitorShortcut(m_szMonitorFile, kNetMonitorLink.c_str());
}

void CPrintDriver::RemoveNetMonitorShortcut() {
    RemoveMonitorShortcut(kNetMonitorLink.c_str());
}
