// The JBIG plane encoder: one 1-bit plane in memory becomes a JBIG (T.82)
// stream with JBIG-KIT's default options, in memory or in a temporary file.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "win32/wintypes.h"

// A plane as the page pipeline holds it: lHeight rows of
// JbigPlaneRowBytes(lWidth) bytes, the first row on top, the most significant
// bit of a byte its leftmost pixel, 1 = ink. The encoded width is lWidth
// rounded up to a multiple of 32: the padding bits are encoded as they are.
inline constexpr DWORD JbigPlaneRowBytes(LONG lWidth) {
    return lWidth > 0 ? ((static_cast<DWORD>(lWidth) + 31) / 32) * 4 : 0;
}

// The largest plane side the encoder takes (a page at 1200 dpi is far below).
inline constexpr LONG kJbigMaxPlaneSide = 1 << 20;

// Where the encoder's output goes, in the pieces the library produces.
using PFNJBIGSINK = void (*)(const BYTE* pb, size_t cb, void* pContext);

// Encodes the plane through the sink. FALSE for a null plane or a size that is
// not 1..kJbigMaxPlaneSide on both sides (nothing is written then).
BOOL EncodeJbigPlane(const BYTE* pBits, LONG lWidth, LONG lHeight, PFNJBIGSINK pfnSink, void* pContext);

// Encodes the plane into pStream (replacing its contents). FALSE as above, or
// when the memory for the stream cannot be had (pStream is then empty).
BOOL EncodeJbigPlane(const BYTE* pBits, LONG lWidth, LONG lHeight, std::vector<BYTE>* pStream);

// Write_JBIG_File: encodes the plane into the file pszFile (ANSI Windows path),
// geometry from the page's own width and height. The file is created new and
// exclusive (an existing file of that name is replaced, never a link
// followed). FALSE when the file cannot be created (trace "not found (%s)")
// or cannot be written completely (the file is then removed, so no cut
// stream is ever read back).
BOOL Write_JBIG_File(LPCSTR pszFile, const BYTE* pBits, LONG lWidth, LONG lHeight);

// How often a JBIG file is read back before its plane is given up, and the
// pause between two tries.
inline constexpr int kJbigReadTries = 3;
inline constexpr DWORD kJbigReadRetryMs = 3000;

// Reads the JBIG file pszFile back whole into pStream and deletes the file.
// A read that fails is tried again after kJbigReadRetryMs, kJbigReadTries
// times in all; then pStream is empty, the error is traced and FALSE returned
// (the caller sends no payload for the plane). A file that is not there (it
// was never written) gives the same at once. The file is deleted on every path.
BOOL ReadBackJbigFile(LPCSTR pszFile, std::vector<BYTE>* pStream);
