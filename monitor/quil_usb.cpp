// The channel object's parser of reply records and its reply checks, shared by
// both builds; the network build's exchange, which has no transport.
#include "quil_usb.h"

#include <cstring>

const WORD FatalReplyCodes[] = {3030, 3039, 3040, 3041, 3042, 3043, 3044, 3045, 3046, 3047, 3048, 3049,
                                3050, 3051, 3052, 3053, 3054, 3055, 3056, 3057, 3058, 3059, 3060, 3061,
                                3062, 3063, 3064, 3071, 3072, 3073, 3074, 3171, 3172, 4000};
const int FatalReplyCodeCount = sizeof(FatalReplyCodes) / sizeof(FatalReplyCodes[0]);

BOOL IsFatalReplyCode(int nCode) {
    for (int i = 0; i < FatalReplyCodeCount; i++) {
        if (FatalReplyCodes[i] == nCode) return TRUE;
    }
    return FALSE;
}

namespace {

// The C library's decimal conversion (leading blanks, a sign, digits; no
// digits give 0), saturating like strtol so that long digit runs stay defined.
long DecimalValue(const char* p, size_t n) {
    size_t i = 0;
    while (i < n && (p[i] == ' ' || (p[i] >= '\t' && p[i] <= '\r'))) i++;
    bool bNegative = false;
    if (i < n && (p[i] == '+' || p[i] == '-')) {
        bNegative = p[i] == '-';
        i++;
    }
    long long llValue = 0;
    for (; i < n && p[i] >= '0' && p[i] <= '9'; i++) {
        llValue = llValue * 10 + (p[i] - '0');
        if (llValue > 0x80000000LL) llValue = 0x80000000LL;
    }
    if (bNegative) llValue = -llValue;
    if (llValue > 0x7FFFFFFFLL) llValue = 0x7FFFFFFFLL;
    return static_cast<long>(llValue);
}

// Copies a field into a fixed slot, cut to the slot.
void CopyField(char* pDest, size_t cbDest, const char* pSrc, size_t cchSrc) {
    size_t n = cchSrc < cbDest - 1 ? cchSrc : cbDest - 1;
    memcpy(pDest, pSrc, n);
    pDest[n] = '\0';
}

} // namespace

CQuilUsb::CQuilUsb()
    : m_bDeviceFound(0), m_nPortNumber(1), m_hWrite(nullptr), m_hRead(nullptr), m_hReadEvent(nullptr),
      m_cEntries(0) {
    m_szWritePipe[0] = '\0';
    m_szReadPipe[0] = '\0';
    memset(m_Entries, 0, sizeof(m_Entries));
    memset(m_szReceive, 0, sizeof(m_szReceive));
}

void CQuilUsb::ParseResponse(const char* pText, DWORD cbText) {
    memset(m_Entries, 0, sizeof(m_Entries));
    m_cEntries = 0;
    if (pText == nullptr || cbText == 0) return;
    if (cbText > RECEIVE_BUFFER_SIZE) cbText = RECEIVE_BUFFER_SIZE;

    int nCount = 0;
    int k = 0; // 0 code, 1 name, 2 value
    DWORD dwStart = 0;
    for (DWORD i = 0; i < cbText && pText[i] != '\0'; i++) {
        StatusReplyEntry& e = m_Entries[nCount];
        const char c = pText[i];
        if (c == ',' && k < 2) {
            if (k == 0) {
                e.sCode = (i == dwStart) ? 1 : static_cast<SHORT>(DecimalValue(pText + dwStart, i - dwStart));
            } else {
                CopyField(e.szName, sizeof(e.szName), pText + dwStart, i - dwStart);
            }
            dwStart = i + 1;
            k++;
        } else if (c == ';') {
            CopyField(e.szValue, sizeof(e.szValue), pText + dwStart, i - dwStart);
            dwStart = i + 1;
            k = 0;
            if (++nCount == MAX_REPLY_ENTRIES) break;
        }
    }
    // A record cut off after its code or name still counts.
    if (k > 0 && nCount < MAX_REPLY_ENTRIES) nCount++;
    m_cEntries = static_cast<signed char>(nCount);
}

BOOL CQuilUsb::HasFatalCode() const {
    for (int i = 0; i < m_cEntries; i++) {
        if (IsFatalReplyCode(m_Entries[i].sCode)) return TRUE;
    }
    return FALSE;
}

BOOL CQuilUsb::CheckResponse(BYTE bKind) {
    if (m_cEntries < 1 || HasFatalCode()) {
        m_bDeviceFound = 0;
        return FALSE;
    }
    if (bKind == CHECK_SETTING_RECORD) {
        for (int i = 0; i < m_cEntries; i++) {
            if (m_Entries[i].sCode == 20 || m_Entries[i].sCode == 21) return TRUE;
        }
    }
    return FALSE;
}

void CQuilUsb::SetSingleEntry(SHORT sCode) {
    memset(m_Entries, 0, sizeof(m_Entries));
    m_Entries[0].sCode = sCode;
    m_cEntries = 1;
}

#if defined(VMK_NETWORK_BUILD)

CQuilUsb::~CQuilUsb() {}

// No printer channel: the entries are what the status refresh put in.
BOOL CQuilUsb::SendAndReceive(const char* pszText, int nAttempts) {
    return TRUE;
}

#endif
