// The registration tool's rows, decoders and steps.
#include "margin_offsets.h"

#include <cstdio>
#include <cstring>

#include "quil_usb.h"

// Twelve state bytes, per paper in the order 16K, B5, A4, each as top coarse,
// left coarse, top fine, left fine.
const MarginRow MarginRows[MARGIN_ROW_COUNT] = {
    {"A4 红色顶边距", 1019, 1003, "RedFeedOffSet", "redtopclip:", 8},
    {"A4 红色左边距", 1004, 1021, "RedScanOffSet", "redleftclip:", 9},
    {"B5 红色顶边距", 1020, 1006, "B5RedFeedOffSet", "B5redtopclip:", 4},
    {"B5 红色左边距", 1005, 1022, "B5RedScanOffSet", "B5redleftclip:", 5},
    {"C16K 红色顶边距", 1024, 1008, "C16KRedFeedOffSet", "C16Kredtopclip:", 0},
    {"C16K 红色左边距", 1007, 1025, "C16KRedScanOffSet", "C16Kredleftclip:", 1},
};

const char* const MarginSteps[STEP_COUNT] = {"-0.2", "-0.1", "+0.0", "+0.1", "+0.2"};

namespace {

// The value part (sign, two digits) of the first item with the key whose sign
// is "+" or "-" and that passes accept; null when none does. Every stored item
// is searched, the one that ";" closed included.
template <class Accept> const char* FindValue(const CQuilUsb& usb, const char* pszKey, Accept accept) {
    const size_t cchKey = strlen(pszKey);
    for (int i = 0; i < MAX_REPLY_ITEMS; i++) {
        const char* pszItem = usb.m_szItems[i];
        if (strncmp(pszItem, pszKey, cchKey) != 0) continue;
        const char* pszValue = pszItem + cchKey;
        if ((pszValue[0] == '-' || pszValue[0] == '+') && accept(pszValue)) return pszValue;
    }
    return nullptr;
}

// The fine index of a second digit, per sign; -1 for another character.
int FineIndex(char cSign, char cDigit) {
    static const char* const kByIndexPlus[FINE_MAX + 1] = {"38", "49", "50", "61", "72"};
    static const char* const kByIndexMinus[FINE_MAX + 1] = {"72", "61", "50", "49", "38"};
    const char* const* table = cSign == '+' ? kByIndexPlus : kByIndexMinus;
    for (int i = 0; i <= FINE_MAX; i++) {
        if (cDigit != '\0' && strchr(table[i], cDigit) != nullptr) return i;
    }
    return -1;
}

} // namespace

BYTE GetClipCoarse(const CQuilUsb& usb, const char* pszReplyKey) {
    const char* v = FindValue(usb, pszReplyKey, [](const char*) { return true; });
    if (v == nullptr) return COARSE_ZERO;
    // The three characters compared as bytes with fixed texts, nearest multiple of 5.
    static const char* const kMinus[] = {"-33", "-28", "-23", "-18", "-13", "-08", "-03"};
    static const char* const kPlus[] = {"+33", "+28", "+23", "+18", "+13", "+08", "+03"};
    for (int i = 0; i < 7; i++) {
        if (v[0] == '-' && strncmp(v, kMinus[i], 3) >= 0) return static_cast<BYTE>(i);
        if (v[0] == '+' && strncmp(v, kPlus[i], 3) >= 0) return static_cast<BYTE>(COARSE_MAX - i);
    }
    return COARSE_ZERO;
}

BYTE GetClipFine(const CQuilUsb& usb, const char* pszReplyKey) {
    const char* v =
        FindValue(usb, pszReplyKey, [](const char* p) { return p[1] != '\0' && FineIndex(p[0], p[2]) >= 0; });
    if (v == nullptr) return FINE_ZERO;
    return static_cast<BYTE>(FineIndex(v[0], v[2]));
}

int MarginOffset(BYTE bCoarse, BYTE bFine) {
    return 5 * (bCoarse - COARSE_ZERO) + (bFine - FINE_ZERO);
}

int ApplyMarginStep(BYTE* pbCoarse, BYTE* pbFine, int nStep) {
    const int b = nStep + *pbFine;
    if (b >= 7) {
        if (++*pbCoarse > COARSE_MAX) {
            *pbCoarse = COARSE_MAX;
            *pbFine = FINE_ZERO;
        } else {
            *pbFine = static_cast<BYTE>(b - 7);
        }
    } else if (b >= 2) {
        *pbFine = static_cast<BYTE>(b - 2);
    } else if (*pbCoarse == COARSE_MIN) {
        *pbFine = FINE_ZERO;
    } else {
        --*pbCoarse;
        *pbFine = static_cast<BYTE>(b + 3);
    }
    int v = MarginOffset(*pbCoarse, *pbFine);
    if (v > MARGIN_OFFSET_LIMIT || v < -MARGIN_OFFSET_LIMIT) {
        *pbFine = FINE_ZERO;
        v = MarginOffset(*pbCoarse, *pbFine);
    }
    return v;
}

int FormatMarginOffsetCommand(char* pszOut, size_t cchOut, const char* pszKey, int nOffset) {
    return snprintf(pszOut, cchOut, "%s=%c%02d;", pszKey, nOffset < 0 ? '-' : '+',
                    nOffset < 0 ? -nOffset : nOffset);
}
