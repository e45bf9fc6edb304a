// Lowering and finding ANSI text by the code page's own rules.
#include "shared/ansi_case.h"

#include <cstring>
#include <string>

namespace {

// Bytes of the character at psz: 2 for a lead byte with its trail byte.
size_t CharBytes(LPCSTR psz) {
    return IsDBCSLeadByte(static_cast<BYTE>(psz[0])) && psz[1] != '\0' ? 2 : 1;
}

std::string Lowered(LPCSTR psz) {
    std::string s = psz ? psz : "";
    LowerAnsiText(s.data());
    return s;
}

} // namespace

void LowerAnsiText(LPSTR psz) {
    if (!psz) return;
    while (*psz) {
        const size_t n = CharBytes(psz);
        if (n == 1 && *psz >= 'A' && *psz <= 'Z') *psz = static_cast<char>(*psz - 'A' + 'a');
        psz += n;
    }
}

BOOL ContainsAnsiNoCase(LPCSTR pszText, LPCSTR pszNeedle) {
    const std::string strNeedle = Lowered(pszNeedle);
    if (strNeedle.empty()) return FALSE;
    const std::string strText = Lowered(pszText);
    for (LPCSTR p = strText.c_str(); *p; p += CharBytes(p))
        if (std::strncmp(p, strNeedle.c_str(), strNeedle.size()) == 0) return TRUE;
    return FALSE;
}
