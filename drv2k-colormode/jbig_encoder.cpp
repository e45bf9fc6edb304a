// The JBIG plane encoder over JBIG-KIT: in memory, or into a temporary file
// that is read back with a bounded number of tries.
#include "jbig_encoder.h"

// JBIG-KIT's header has no C++ linkage block of its own.
extern "C" {
#include <jbig.h>
}

#include <algorithm>
#include <new>

#include "trace.h"
#include "win32/windows.h"

namespace {

struct VectorSink {
    std::vector<BYTE>* pStream;
    bool bFailed;
};

void AppendToVector(const BYTE* pb, size_t cb, void* pContext) {
    auto* pSink = static_cast<VectorSink*>(pContext);
    if (pSink->bFailed) return;
    try {
        pSink->pStream->insert(pSink->pStream->end(), pb, pb + cb);
    } catch (...) {
        // Out of memory: the stream is dropped as a whole, never sent cut.
        pSink->bFailed = true;
    }
}

struct SinkThunk {
    PFNJBIGSINK pfn;
    void* pContext;
};

void CallSink(unsigned char* start, size_t len, void* file) {
    auto* pThunk = static_cast<SinkThunk*>(file);
    pThunk->pfn(start, len, pThunk->pContext);
}

struct FileSink {
    HANDLE hFile;
    bool bFailed;
};

void WriteToFile(const BYTE* pb, size_t cb, void* pContext) {
    auto* pSink = static_cast<FileSink*>(pContext);
    while (!pSink->bFailed && cb > 0) {
        const DWORD cbPiece = cb > 0x40000000u ? 0x40000000u : static_cast<DWORD>(cb);
        DWORD cbWritten = 0;
        if (!WriteFile(pSink->hFile, pb, cbPiece, &cbWritten, nullptr) || cbWritten == 0) {
            pSink->bFailed = true;
            return;
        }
        pb += cbWritten;
        cb -= cbWritten;
    }
}

} // namespace

BOOL EncodeJbigPlane(const BYTE* pBits, LONG lWidth, LONG lHeight, PFNJBIGSINK pfnSink, void* pContext) {
    if (!pBits || !pfnSink || lWidth <= 0 || lHeight <= 0 || lWidth > kJbigMaxPlaneSide ||
        lHeight > kJbigMaxPlaneSide)
        return FALSE;
    // The encoded width is the row length in pixels: rows are whole 32-bit words.
    const unsigned long xd = static_cast<unsigned long>(JbigPlaneRowBytes(lWidth)) * 8;
    const unsigned long yd = static_cast<unsigned long>(lHeight);
    // JBIG-KIT does not change the plane when no resolution reduction is asked for.
    unsigned char* apPlanes[1] = {const_cast<unsigned char*>(pBits)};
    SinkThunk thunk{pfnSink, pContext};
    jbg_enc_state state;
    jbg_enc_init(&state, xd, yd, 1, apPlanes, CallSink, &thunk);
    jbg_enc_out(&state);
    jbg_enc_free(&state);
    return TRUE;
}

BOOL EncodeJbigPlane(const BYTE* pBits, LONG lWidth, LONG lHeight, std::vector<BYTE>* pStream) {
    if (!pStream) return FALSE;
    pStream->clear();
    // Room for a typical page's stream up front, so that it rarely moves.
    const size_t cbPlane =
        static_cast<size_t>(JbigPlaneRowBytes(lWidth)) * static_cast<size_t>(lHeight > 0 ? lHeight : 0);
    try {
        pStream->reserve(std::min<size_t>(cbPlane / 16 + 256, size_t{1} << 20));
    } catch (...) {
        return FALSE;
    }
    VectorSink sink{pStream, false};
    if (!EncodeJbigPlane(pBits, lWidth, lHeight, AppendToVector, &sink)) return FALSE;
    if (sink.bFailed) {
        pStream->clear();
        pStream->shrink_to_fit();
        return FALSE;
    }
    return TRUE;
}

BOOL Write_JBIG_File(LPCSTR pszFile, const BYTE* pBits, LONG lWidth, LONG lHeight) {
    if (!pszFile) return FALSE;
    // Replace an old file by removing it first, so that CREATE_NEW never
    // writes through a file or link that someone else put there.
    DeleteFileA(pszFile);
    HANDLE hFile =
        CreateFileA(pszFile, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        UniTraceA("not found (%s)", pszFile);
        return FALSE;
    }
    FileSink sink{hFile, false};
    const BOOL bEncoded = EncodeJbigPlane(pBits, lWidth, lHeight, WriteToFile, &sink);
    const BOOL bClosed = CloseHandle(hFile);
    if (!bEncoded || sink.bFailed || !bClosed) {
        // A cut stream must not reach the printer: no file, no payload.
        DeleteFileA(pszFile);
        if (DebugLevel <= DBG_ERROR)
            UniTraceA("ERROR OEMUNI:  (Write_JBIG_File) write error (%s)\r\n", pszFile);
        return FALSE;
    }
    return TRUE;
}

namespace {

enum class ReadResult { kOk, kMissing, kFailed };

// One try at reading the whole file.
ReadResult ReadWholeFile(LPCSTR pszFile, std::vector<BYTE>* pStream) {
    pStream->clear();
    HANDLE hFile =
        CreateFileA(pszFile, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        const DWORD dwError = GetLastError();
        return dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND ? ReadResult::kMissing
                                                                                  : ReadResult::kFailed;
    }
    DWORD dwHigh = 0;
    const DWORD cbFile = GetFileSize(hFile, &dwHigh);
    BOOL bOk = cbFile != INVALID_FILE_SIZE && dwHigh == 0;
    if (bOk) {
        try {
            pStream->resize(cbFile);
        } catch (...) {
            bOk = FALSE;
        }
    }
    DWORD cbDone = 0;
    while (bOk && cbDone < cbFile) {
        DWORD cbRead = 0;
        if (!ReadFile(hFile, pStream->data() + cbDone, cbFile - cbDone, &cbRead, nullptr) || cbRead == 0)
            bOk = FALSE;
        cbDone += cbRead;
    }
    CloseHandle(hFile);
    if (!bOk) pStream->clear();
    return bOk ? ReadResult::kOk : ReadResult::kFailed;
}

} // namespace

BOOL ReadBackJbigFile(LPCSTR pszFile, std::vector<BYTE>* pStream) {
    if (!pszFile || !pStream) return FALSE;
    ReadResult result = ReadResult::kFailed;
    // A file that is not there was never written: nothing to wait for.
    for (int iTry = 0; iTry < kJbigReadTries && result == ReadResult::kFailed; ++iTry) {
        if (iTry > 0) Sleep(kJbigReadRetryMs);
        result = ReadWholeFile(pszFile, pStream);
    }
    DeleteFileA(pszFile);
    const BOOL bOk = result == ReadResult::kOk;
    if (!bOk) {
        pStream->clear();
        if (DebugLevel <= DBG_ERROR)
            UniTraceA("ERROR OEMUNI:  (ReadBackJbigFile) cannot read %s after %d tries, plane not sent\r\n",
                      pszFile, kJbigReadTries);
    }
    return bOk;
}
