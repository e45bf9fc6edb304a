// The checked reader of BMP files (1, 4, 8 and 24 bits per pixel, BI_RGB):
// every header field is checked against the file's size and the named limits
// before a pixel is read. LoadImage(IMAGE_BITMAP, LR_LOADFROMFILE) reads
// through it; the parser is public for its tests.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "gdi/wingdi.h"

namespace vmk::gdi {

// The largest bitmap taken: a side of 32768 pixels, 256 MiB of pixels.
inline constexpr int32_t kMaxBmpSide = 32768;
inline constexpr uint64_t kMaxBmpPixelBytes = 256ull << 20;

// A bitmap in its own format: rows of Stride() bytes in the file's order
// (bottom row first when header.biHeight is positive).
struct Dib {
    BITMAPINFOHEADER header{};   // biSize 40, biSizeImage and biClrUsed as read
    std::vector<RGBQUAD> colors; // 2, 16 or 256 entries at most, none for 24 bits
    std::vector<uint8_t> bits;
    size_t Stride() const;
    int32_t Height() const { return header.biHeight < 0 ? -header.biHeight : header.biHeight; }
};

// Where a file's pixels lie, from its headers.
struct BmpLayout {
    BITMAPINFOHEADER header{};
    uint32_t colorsOffset = 0, colorCount = 0;
    uint32_t pixelOffset = 0;
    uint64_t pixelBytes = 0;
};

// The headers (the file's first bytes, at least 54 of them unless the file is
// shorter) checked against the file size; false with *why when the file is
// no bitmap this reader takes.
bool ParseBmpHeaders(std::span<const uint8_t> head, uint64_t fileSize, BmpLayout* layout, std::string* why);
// A whole file in memory.
bool ParseBmp(std::span<const uint8_t> file, Dib* dib, std::string* why);
// A file of the machine by its Windows path: the headers are read and checked
// first, then the colour table and the pixels.
bool ReadBmpFile(LPCWSTR path, Dib* dib, std::string* why);

} // namespace vmk::gdi
