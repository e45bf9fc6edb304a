// The headers of a BMP file in their little-endian file form: the one writer
// of a 1-bit image's 62 header bytes, and the decoder the reader checks.
#pragma once

#include <cstdint>
#include <span>

#include "gdi/wingdi.h"

namespace vmk::gdi {

inline constexpr WORD kBmpSignature = 0x4D42; // "BM"
inline constexpr uint32_t kBmpFileHeaderBytes = 14;
inline constexpr uint32_t kBmpInfoHeaderBytes = 40;
// File header, info header and a two-entry palette: where a 1-bit image's pixels start.
inline constexpr uint32_t kBmp1HeaderBytes = kBmpFileHeaderBytes + kBmpInfoHeaderBytes + 2 * 4;

// The bytes of a 1-bit row of the width, padded to 4 bytes.
uint32_t Bmp1RowBytes(int32_t width);

// The 62 bytes before the pixels of a width x height 1-bit BI_RGB image (bottom
// row first when height is positive, top row first when negative): bfSize and
// bfOffBits filled, biSizeImage and biClrUsed left 0, palette entry 0 white and
// entry 1 black.
void WriteBmp1Header(int32_t width, int32_t height, uint8_t out[kBmp1HeaderBytes]);

// The file header and the first 40 bytes of the info header, decoded from a
// file's first bytes; false when fewer than 54 bytes or no "BM" signature.
bool ReadBmpHeaders(std::span<const uint8_t> head, BITMAPFILEHEADER* file, BITMAPINFOHEADER* info);

} // namespace vmk::gdi
