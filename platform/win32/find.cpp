// FindFirstFile / FindNextFile / FindClose: a folder listed at the first call,
// names matched against * and ? case-insensitively, as Windows does.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <vector>

#include "win32/convert.h"
#include "win32/files.h"
#include "win32/files_internal.h"
#include "win32/lasterror.h"
#include "win32/paths.h"
#include "win32/strings.h"

namespace vmk::win32 {

namespace fs = std::filesystem;
using internal::Fail;

namespace {

// Case-insensitive wildcard match of * and ? (on UTF-16, as Windows does).
bool WildMatch(std::u16string_view pat, std::u16string_view name) {
    // p and n walk the pattern and the name; starP keeps the last '*' passed and starN the name
    // position it was first tried at, so a later mismatch can retry with that star covering one
    // more character. For "a*c" on "abbc": the star is first tried as empty, 'c' fails against 'b'
    // twice, and it then covers "bb", leaving 'c' to match 'c'.
    size_t p = 0, n = 0, starP = std::u16string_view::npos, starN = 0;
    // Compares one character at a time by passing each as a one-character string to lstrcmpiW, so
    // case is folded the same way as in that string call.
    auto eq = [](char16_t a, char16_t b) {
        const char16_t x[2] = {a, 0}, y[2] = {b, 0};
        return lstrcmpiW(x, y) == 0;
    };
    while (n < name.size()) {
        if (p < pat.size() && (pat[p] == u'?' || (pat[p] != u'*' && eq(pat[p], name[n])))) {
            ++p, ++n;
        } else if (p < pat.size() && pat[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (starP != std::u16string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == u'*') ++p;
    // "*.*" matches names without a dot too, and "name." a name without extension.
    if (p < pat.size() && pat.substr(p) == u".*") return true;
    // For "name." the name "name" is used up with p on the final '.', so it matches.
    if (p + 1 == pat.size() && pat[p] == u'.') return true;
    return p == pat.size();
}

// One listed entry as it was when FindFirst ran. Folders carry size 0, and written fills all three
// of the find data's times.
struct FoundEntry {
    std::u16string name;
    DWORD attributes;
    uint64_t size;
    FILETIME written;
};

// Holds every match collected by FindFirst; next is the index FindNext hands out and starts at 1,
// since FindFirst has already returned entry 0. Changes to the folder after the first call are not
// seen.
class FindObject : public HandleObject {
public:
    std::vector<FoundEntry> entries;
    size_t next = 0;
};

// Splits at the last backslash or slash, keeping the separator on dir: "C:\Temp\*.txt" gives dir
// "C:\Temp\" and pattern "*.txt". With no separator the current folder "." is listed, and a
// trailing separator leaves an empty pattern, which finds nothing.
HANDLE FindFirst(const std::u16string& searchPath, FoundEntry* first) {
    const size_t cut = searchPath.find_last_of(u"\\/");
    const std::u16string dir = cut == std::u16string::npos ? u"." : searchPath.substr(0, cut + 1);
    const std::u16string pattern = cut == std::u16string::npos ? searchPath : searchPath.substr(cut + 1);
    if (pattern.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    DWORD err = 0;
    auto mapped = MapPathW(dir, &err);
    std::error_code ec;
    if (!mapped || !fs::is_directory(*mapped, ec)) {
        // A failed mapping keeps the mapper's error; a mapped path that is not a folder is
        // ERROR_PATH_NOT_FOUND.
        SetLastError(mapped ? ERROR_PATH_NOT_FOUND : err);
        return INVALID_HANDLE_VALUE;
    }
    auto obj = std::make_shared<FindObject>();
    // The drive root lists no "." or ".."; elsewhere they come first, when the pattern matches
    // them, as folders with zero times.
    const bool atRoot = NormalizeWinPath(ToUtf8(dir)) == "C:\\";
    if (!atRoot) {
        for (const char16_t* dot : {u".", u".."})
            if (WildMatch(pattern, dot)) obj->entries.push_back({dot, FILE_ATTRIBUTE_DIRECTORY, 0, {}});
    }
    // An iteration error ends the listing quietly and keeps the entries gathered so far.
    for (auto it = fs::directory_iterator(*mapped, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::u16string name = FromUtf8(it->path().filename().string());
        if (!WildMatch(pattern, name)) continue;
        struct stat st {};
        // stat follows links, so an entry whose stat fails is left out of the listing.
        if (::stat(it->path().c_str(), &st) != 0) continue;
        DWORD attributes = internal::AttributesAt(it->path(), st);
        if (it->is_symlink(ec)) attributes = internal::AsReparsePoint(attributes);
        obj->entries.push_back({name, attributes, S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size),
                                internal::ToFileTime(st.st_mtime)});
    }
    // Nothing matched: no handle is registered.
    if (obj->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *first = obj->entries[0];
    obj->next = 1;
    return RegisterHandle(obj);
}

bool FindNext(HANDLE h, FoundEntry* e) {
    auto obj = LookupHandle<FindObject>(h);
    if (!obj) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (obj->next >= obj->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return false;
    }
    *e = obj->entries[obj->next++];
    return true;
}

template <class Data, class Ch> void FillFind(const FoundEntry& e, Data* d) {
    // Zeroing first terminates cFileName, because each copy stops at MAX_PATH - 1 characters, and
    // leaves the alternate name empty.
    std::memset(d, 0, sizeof(*d));
    d->dwFileAttributes = e.attributes;
    d->ftCreationTime = d->ftLastAccessTime = d->ftLastWriteTime = e.written;
    d->nFileSizeHigh = static_cast<DWORD>(e.size >> 32);
    d->nFileSizeLow = static_cast<DWORD>(e.size);
    if constexpr (sizeof(Ch) == 2) {
        const size_t n = std::min(e.name.size(), static_cast<size_t>(MAX_PATH - 1));
        std::memcpy(d->cFileName, e.name.data(), n * sizeof(WCHAR));
    } else {
        // For the A form the cap applies to the converted ANSI bytes, not to the UTF-16 length.
        const std::string a = WideToAnsi(e.name);
        const size_t n = std::min(a.size(), static_cast<size_t>(MAX_PATH - 1));
        std::memcpy(d->cFileName, a.data(), n);
    }
}

// The A and W calls over one search: Ch picks the find data's character type.
template <class Ch, class Data>
HANDLE FindFirstAs(const std::optional<std::u16string>& searchPath, Data* data) {
    // A null name or null data buffer is ERROR_INVALID_PARAMETER.
    if (!searchPath || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    FoundEntry e;
    HANDLE h = FindFirst(*searchPath, &e);
    // On failure the caller's find data is left untouched.
    if (h != INVALID_HANDLE_VALUE) FillFind<Data, Ch>(e, data);
    return h;
}

template <class Ch, class Data> BOOL FindNextAs(HANDLE h, Data* data) {
    if (!data) return Fail(ERROR_INVALID_PARAMETER);
    FoundEntry e;
    if (!FindNext(h, &e)) return FALSE;
    FillFind<Data, Ch>(e, data);
    return TRUE;
}

} // namespace
} // namespace vmk::win32

using namespace vmk::win32;

extern "C" {

HANDLE WINAPI FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW data) {
    // A null name is passed as nullopt so that FindFirstAs reports it.
    if (!lpFileName) return FindFirstAs<WCHAR>(std::nullopt, data);
    return FindFirstAs<WCHAR>(std::u16string(WideView(lpFileName)), data);
}
HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA data) {
    if (!lpFileName) return FindFirstAs<char>(std::nullopt, data);
    return FindFirstAs<char>(AnsiToWide(lpFileName), data);
}
BOOL WINAPI FindNextFileW(HANDLE h, LPWIN32_FIND_DATAW data) {
    return FindNextAs<WCHAR>(h, data);
}
BOOL WINAPI FindNextFileA(HANDLE h, LPWIN32_FIND_DATAA data) {
    return FindNextAs<char>(h, data);
}
BOOL WINAPI FindClose(HANDLE h) {
    // Checked first, so only a find handle reaches CloseHandle here; any other handle is
    // ERROR_INVALID_HANDLE.
    if (!LookupHandle<FindObject>(h)) return Fail(ERROR_INVALID_HANDLE);
    return CloseHandle(h);
}
}
