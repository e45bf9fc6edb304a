// The shell's functions as the deliverables include them: the known folders
// (win32), the folder browser with its item lists (ui), and the shell link
// object (IShellLinkA / IShellLinkW with IPersistFile, made by
// CoCreateInstance of CLSID_ShellLink).
#pragma once

#include "com/objbase.h"
#include "ui/commdlg.h"
#include "win32/files.h"
#include "win32/knownfolders.h"

// {00021401-0000-0000-C000-000000000046}
inline constexpr CLSID CLSID_ShellLink = {
    0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {000214EE-0000-0000-C000-000000000046}
inline constexpr IID IID_IShellLinkA = {
    0x000214EE, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {000214F9-0000-0000-C000-000000000046}
inline constexpr IID IID_IShellLinkW = {
    0x000214F9, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {0000010C-0000-0000-C000-000000000046}
inline constexpr IID IID_IPersist = {
    0x0000010C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {0000010B-0000-0000-C000-000000000046}
inline constexpr IID IID_IPersistFile = {
    0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

#define SLGP_SHORTPATH 0x1
#define SLGP_UNCPRIORITY 0x2
#define SLGP_RAWPATH 0x4
#define STGM_READ 0x00000000L

// The link's texts (ANSI code page); the getters copy at most cch - 1
// characters and a zero.
class IShellLinkA : public IUnknown {
public:
    STDMETHOD(GetPath)(LPSTR pszFile, int cch, WIN32_FIND_DATAA* pfd, DWORD fFlags) PURE;
    STDMETHOD(GetIDList)(LPITEMIDLIST* ppidl) PURE;
    STDMETHOD(SetIDList)(LPCITEMIDLIST pidl) PURE;
    STDMETHOD(GetDescription)(LPSTR pszName, int cch) PURE;
    STDMETHOD(SetDescription)(LPCSTR pszName) PURE;
    STDMETHOD(GetWorkingDirectory)(LPSTR pszDir, int cch) PURE;
    STDMETHOD(SetWorkingDirectory)(LPCSTR pszDir) PURE;
    STDMETHOD(GetArguments)(LPSTR pszArgs, int cch) PURE;
    STDMETHOD(SetArguments)(LPCSTR pszArgs) PURE;
    STDMETHOD(GetHotkey)(WORD* pwHotkey) PURE;
    STDMETHOD(SetHotkey)(WORD wHotkey) PURE;
    STDMETHOD(GetShowCmd)(int* piShowCmd) PURE;
    STDMETHOD(SetShowCmd)(int iShowCmd) PURE;
    STDMETHOD(GetIconLocation)(LPSTR pszIconPath, int cch, int* piIcon) PURE;
    STDMETHOD(SetIconLocation)(LPCSTR pszIconPath, int iIcon) PURE;
    STDMETHOD(SetRelativePath)(LPCSTR pszPathRel, DWORD dwReserved) PURE;
    STDMETHOD(Resolve)(HWND hwnd, DWORD fFlags) PURE;
    STDMETHOD(SetPath)(LPCSTR pszFile) PURE;

protected:
    ~IShellLinkA() = default;
};

class IPersist : public IUnknown {
public:
    STDMETHOD(GetClassID)(CLSID* pClassID) PURE;

protected:
    ~IPersist() = default;
};

class IPersistFile : public IPersist {
public:
    STDMETHOD(IsDirty)() PURE;
    STDMETHOD(Load)(LPCOLESTR pszFileName, DWORD dwMode) PURE;
    STDMETHOD(Save)(LPCOLESTR pszFileName, BOOL fRemember) PURE;
    STDMETHOD(SaveCompleted)(LPCOLESTR pszFileName) PURE;
    STDMETHOD(GetCurFile)(LPOLESTR* ppszFileName) PURE;

protected:
    ~IPersistFile() = default;
};
