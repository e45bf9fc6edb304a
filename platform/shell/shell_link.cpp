// The shell link object (CLSID_ShellLink): IShellLinkA for the link's texts,
// IPersistFile to save it as a .lnk file of the machine and load it again.
// The file is this shell's own text form (see README), one field a line.
#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "machine/machine.h"
#include "machine/state_file.h"
#include "shell/shell_links.h"
#include "shell/shlobj.h"
#include "win32/convert.h"
#include "win32/windows.h"

namespace vmk::shell {

namespace {

// Keeps one Link in memory, which the IShellLinkA setters change (marking it dirty) and the
// getters copy out into callers' ANSI buffers. IPersistFile Save writes FormatLinkFile's text
// through CreateFileW, and Load opens the named file the same way before ReadLinkFile parses its
// host copy. The file is this header line, then one key=value line per field, each ended with CR
// LF: the five texts escaped as state fields, then icon index, show command and hotkey in decimal.
// Objects come from CreateShellLink, registered for CLSID_ShellLink when the program starts.
constexpr std::string_view kHeader = "# VMK731L shell link, version 1";

// Ties each file key to the Link text member it holds, so writing and reading share one table; the
// order here is the order the lines are written in.
struct Field {
    const char* key;
    std::string Link::*text;
};
constexpr Field kFields[] = {
    {"target", &Link::target},
    {"arguments", &Link::arguments},
    {"working-directory", &Link::workingDirectory},
    {"icon-path", &Link::iconPath},
    {"description", &Link::description},
};

// Any text stoi rejects reads as 0, both "" and "x" and a number out of int range; leading digits
// count, so "12ab" gives 12.
int Number(const std::string& s) {
    try {
        return std::stoi(s);
    } catch (...) {
        return 0;
    }
}

// Copies text into a caller's buffer of cch characters (cut, always ended).
HRESULT Copy(const std::string& utf8, LPSTR out, int cch) {
    // The text is cut to cch - 1 bytes of ANSI and always ended: "abcdef" into cch 4 gives
    // "abc\0", and cch 1 gives just "\0".
    if (!out || cch <= 0) return E_INVALIDARG;
    const std::string ansi = win32::Utf8ToAnsi(utf8);
    const size_t n = std::min(ansi.size(), static_cast<size_t>(cch - 1));
    std::memcpy(out, ansi.data(), n);
    out[n] = '\0';
    return S_OK;
}

// A null pointer becomes an empty string, so a setter given null clears its field.
std::string FromAnsi(LPCSTR s) {
    return s ? win32::AnsiToUtf8(s) : std::string();
}

// One reference count serves both interfaces; it starts at 1 for the creator.
class ShellLink final : public IShellLinkA, public IPersistFile {
public:
    // IUnknown (both bases answer through these).
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // IUnknown is answered with the IShellLinkA pointer every time, so the object's identity
        // stays the same whichever interface is asked.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IShellLinkA))
            *ppv = static_cast<IShellLinkA*>(this);
        else if (IsEqualIID(riid, IID_IPersistFile) || IsEqualIID(riid, IID_IPersist))
            *ppv = static_cast<IPersistFile*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override {
        // The count is read into a local before delete, as the member is gone afterwards.
        const ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }

    // IShellLinkA
    STDMETHODIMP GetPath(LPSTR pszFile, int cch, WIN32_FIND_DATAA* pfd, DWORD) override {
        // The find data is only zeroed, never filled.
        if (pfd) std::memset(pfd, 0, sizeof *pfd);
        const HRESULT hr = Copy(link_.target, pszFile, cch);
        // An empty target still fills the buffer with "" but returns S_FALSE; a bad buffer keeps
        // Copy's E_INVALIDARG.
        return hr == S_OK && link_.target.empty() ? S_FALSE : hr;
    }
    STDMETHODIMP GetIDList(LPITEMIDLIST* ppidl) override {
        if (ppidl) *ppidl = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP SetIDList(LPCITEMIDLIST) override { return E_NOTIMPL; }
    STDMETHODIMP GetDescription(LPSTR psz, int cch) override { return Copy(link_.description, psz, cch); }
    STDMETHODIMP SetDescription(LPCSTR psz) override { return Set(&Link::description, psz); }
    STDMETHODIMP GetWorkingDirectory(LPSTR psz, int cch) override {
        return Copy(link_.workingDirectory, psz, cch);
    }
    STDMETHODIMP SetWorkingDirectory(LPCSTR psz) override { return Set(&Link::workingDirectory, psz); }
    STDMETHODIMP GetArguments(LPSTR psz, int cch) override { return Copy(link_.arguments, psz, cch); }
    STDMETHODIMP SetArguments(LPCSTR psz) override { return Set(&Link::arguments, psz); }
    STDMETHODIMP GetHotkey(WORD* p) override {
        if (!p) return E_INVALIDARG;
        *p = static_cast<WORD>(link_.hotkey);
        return S_OK;
    }
    STDMETHODIMP SetHotkey(WORD w) override {
        link_.hotkey = w;
        dirty_ = true;
        return S_OK;
    }
    STDMETHODIMP GetShowCmd(int* p) override {
        if (!p) return E_INVALIDARG;
        *p = link_.showCommand;
        return S_OK;
    }
    STDMETHODIMP SetShowCmd(int n) override {
        link_.showCommand = n;
        dirty_ = true;
        return S_OK;
    }
    STDMETHODIMP GetIconLocation(LPSTR psz, int cch, int* piIcon) override {
        if (piIcon) *piIcon = link_.iconIndex;
        return Copy(link_.iconPath, psz, cch);
    }
    // The index is stored even when the path is null, which clears the path.
    STDMETHODIMP SetIconLocation(LPCSTR psz, int iIcon) override {
        link_.iconIndex = iIcon;
        return Set(&Link::iconPath, psz);
    }
    // Both calls succeed and change nothing.
    STDMETHODIMP SetRelativePath(LPCSTR, DWORD) override { return S_OK; }
    STDMETHODIMP Resolve(HWND, DWORD) override { return S_OK; }
    STDMETHODIMP SetPath(LPCSTR psz) override {
        // Unlike the other setters, a null path is refused.
        if (!psz) return E_INVALIDARG;
        return Set(&Link::target, psz);
    }

    // IPersistFile
    STDMETHODIMP GetClassID(CLSID* p) override {
        if (!p) return E_POINTER;
        *p = CLSID_ShellLink;
        return S_OK;
    }
    STDMETHODIMP IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
    STDMETHODIMP Load(LPCOLESTR name, DWORD) override {
        if (!name) return E_INVALIDARG;
        const std::string path = win32::ToUtf8(win32::WideView(name));
        // The handle only checks that the file exists and can be read with the caller's rights,
        // giving the Win32 error if not; the contents are read through the mapped host path.
        HANDLE h = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
        CloseHandle(h);
        auto link = ReadLinkFile(machine::MapWindowsPath(path));
        // A missing or wrong header leaves the current link, dirty flag and file untouched.
        if (!link) return E_FAIL;
        link_ = *link;
        dirty_ = false;
        file_ = path;
        return S_OK;
    }
    STDMETHODIMP Save(LPCOLESTR name, BOOL fRemember) override {
        // A null name saves to the remembered file; with none remembered the call fails.
        std::string path = name ? win32::ToUtf8(win32::WideView(name)) : file_;
        if (path.empty()) return E_INVALIDARG;
        // Through the file functions: the user's rights on the folder count.
        const std::u16string wide = win32::FromUtf8(path);
        // CREATE_ALWAYS replaces any existing file.
        HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        if (h == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
        const std::string text = FormatLinkFile(link_);
        DWORD written = 0;
        const BOOL ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        // The error is taken before CloseHandle, which could change the last error.
        const DWORD error = ok ? 0 : GetLastError();
        CloseHandle(h);
        if (!ok) return HRESULT_FROM_WIN32(error);
        // Saving a copy under another name with fRemember false keeps the old file and the dirty
        // flag.
        if (fRemember || !name) {
            file_ = path;
            dirty_ = false;
        }
        return S_OK;
    }
    STDMETHODIMP SaveCompleted(LPCOLESTR) override { return S_OK; }
    STDMETHODIMP GetCurFile(LPOLESTR* pp) override {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        if (file_.empty()) return S_FALSE;
        const std::u16string wide = win32::FromUtf8(file_);
        // The size counts the terminator; the caller frees the string with CoTaskMemFree.
        auto* out = static_cast<WCHAR*>(CoTaskMemAlloc((wide.size() + 1) * sizeof(WCHAR)));
        if (!out) return E_OUTOFMEMORY;
        std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
        *pp = out;
        return S_OK;
    }

private:
    // Private, so only Release deletes the object.
    ~ShellLink() = default;
    HRESULT Set(std::string Link::*field, LPCSTR text) {
        link_.*field = FromAnsi(text);
        dirty_ = true;
        return S_OK;
    }
    std::atomic<ULONG> refs_{1};
    Link link_;
    std::string file_;
    bool dirty_ = false;
};

HRESULT CreateShellLink(REFIID riid, void** ppv) {
    // QueryInterface adds a reference and Release drops the creator's, so on success the caller
    // holds the only one and on failure the object is deleted here.
    auto* link = new ShellLink();
    const HRESULT hr = link->QueryInterface(riid, ppv);
    link->Release();
    return hr;
}

const bool kRegistered = com::RegisterInprocClass(CLSID_ShellLink, CreateShellLink);

} // namespace

std::string FormatLinkFile(const Link& link) {
    std::string out(kHeader);
    out += "\r\n";
    for (const auto& f : kFields)
        out += std::string(f.key) + "=" + machine::EscapeStateField(link.*f.text) + "\r\n";
    // Numbers go out unescaped in decimal: a hotkey of 0x0241 is written as "hotkey=577".
    out += "icon-index=" + std::to_string(link.iconIndex) + "\r\n";
    out += "show-command=" + std::to_string(link.showCommand) + "\r\n";
    out += "hotkey=" + std::to_string(link.hotkey) + "\r\n";
    return out;
}

std::optional<Link> ReadLinkFile(const std::filesystem::path& hostPath) {
    (void)kRegistered;
    std::ifstream in(hostPath, std::ios::binary);
    std::string line;
    // An empty or unreadable file gives nullopt.
    if (!in || !std::getline(in, line)) return std::nullopt;
    // The CR is dropped so files with CR LF or bare LF lines both match the header.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line != kHeader) return std::nullopt;
    Link link;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t eq = line.find('=');
        // Lines without '=' are skipped; the split is at the first '=', so a value may itself
        // contain '='.
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = machine::UnescapeStateField(line.substr(eq + 1));
        // Unknown keys are ignored, a repeated key keeps its last value, and a missing key leaves
        // the Link's default.
        for (const auto& f : kFields)
            if (key == f.key) link.*f.text = value;
        if (key == "icon-index") link.iconIndex = Number(value);
        if (key == "show-command") link.showCommand = Number(value);
        if (key == "hotkey") link.hotkey = static_cast<unsigned>(Number(value));
    }
    return link;
}

} // namespace vmk::shell
